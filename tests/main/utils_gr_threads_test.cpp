// The threaded particle loops of the relativistic formulation on one thread and on several:
// the metric of every particle, the geodesic accelerations from given metric derivatives, and
// the conversions between primitive and conserved variables give the same values bit for bit.
#include <gtest/gtest.h>
#include <omp.h>

#include <random>
#include <vector>

#include "main/cons2prim.hpp"
#include "main/eos.hpp"
#include "main/metric_tools.hpp"
#include "main/part.hpp"
#include "main/utils_gr.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

class GrLoopsThreads : public ::testing::Test {
 protected:
  static constexpr int n = 2000;
  testing::TreeStore store{n};
  const int ieos0 = eos::ieos;
  const double gamma0 = eos::gamma;
  const bool done0 = eos::done_init_eos;
  void SetUp() override {
    eos::ieos = 2;
    eos::gamma = 5.0 / 3.0;
    eos::done_init_eos = false;
    part::massoftype(part::igas) = 1e-3;
  }
  void TearDown() override {
    eos::ieos = ieos0;
    eos::gamma = gamma0;
    eos::done_init_eos = done0;
  }

  // Every loop on nthreads threads over the same particles (one accreted); all outputs in turn.
  static std::vector<double> run(int nthreads) {
    omp_set_num_threads(nthreads);
    std::mt19937_64 gen(21);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    fort::cols<double, 4> xyzh(n), vxyzu(n), pxyzu(n), vback(n), eos_vars(n);
    fort::cols<double, 3> vxyz(n), axyz(n);
    fort::cols<double, metric_tools::npacked> metrics(n);
    fort::cols<double, metric_tools::npackedderivs> derivs(n);
    fort::vec<double> dens(n), dens2(n);
    for (int i = 1; i <= n; ++i) {
      for (int k = 1; k <= 3; ++k) xyzh(k, i) = u(gen);
      xyzh(4, i) = 0.1 + 0.05 * (u(gen) + 1.0);
      for (int k = 1; k <= 3; ++k) vxyzu(k, i) = vxyz(k, i) = 0.3 * u(gen);
      vxyzu(4, i) = 0.2 + 0.1 * u(gen);
    }
    xyzh(4, 17) = -0.1;  // accreted: left alone by the conversions
    metric_tools::init_metric(n, xyzh, metrics, derivs);
    // metric derivatives of a weak field, different for every particle
    for (int i = 1; i <= n; ++i) {
      for (auto& d : derivs.col(i)) d = 1e-2 * u(gen);
    }
    axyz.fill(0.0);
    utils_gr::get_geodesic_accel(axyz, n, vxyz, metrics, derivs);
    pxyzu.fill(-7.0);
    cons2prim::prim2consall(n, xyzh, metrics, vxyzu, dens, pxyzu);
    vback.fill(-3.0);
    eos_vars.fill(-5.0);
    for (int i = 1; i <= n; ++i) {
      vback(4, i) = 0.5 * vxyzu(4, i);  // first guesses of the solver
      dens2(i) = 1.2 * dens(i);
    }
    cons2prim::cons2primall(n, xyzh, metrics, pxyzu, vback, dens2, eos_vars);
    std::vector<double> out(metrics.data(), metrics.data() + static_cast<long>(metric_tools::npacked) * n);
    out.insert(out.end(), axyz.data(), axyz.data() + 3L * n);
    out.insert(out.end(), pxyzu.data(), pxyzu.data() + 4L * n);
    out.insert(out.end(), dens.data(), dens.data() + n);
    out.insert(out.end(), vback.data(), vback.data() + 4L * n);
    out.insert(out.end(), dens2.data(), dens2.data() + n);
    out.insert(out.end(), eos_vars.data(), eos_vars.data() + 4L * n);
    return out;
  }
};

TEST_F(GrLoopsThreads, ResultsDoNotDependOnTheThreadCount) {
  const std::vector<double> one = run(1);
  for (const int nt : {4, 8}) EXPECT_EQ(run(nt), one) << nt << " threads";
}

}  // namespace
}  // namespace corvane
