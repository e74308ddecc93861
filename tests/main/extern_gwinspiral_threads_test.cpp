// The per-step update of the gravitational-wave inspiral on two overlapping gas stars: the
// centres of mass, the drag coefficients and the count of particles across the plane between
// the stars (a threaded loop) are the same bit for bit on any number of threads, and the
// merger is found exactly when that count reaches the threshold.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "main/extern_gwinspiral.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

namespace gw = extern_gwinspiral;

class ExternGwinspiralThreads : public ::testing::Test {
 protected:
  static constexpr int n1 = 1500, n2 = 1100, np = n1 + n2;
  testing::TreeStore store{np};

  void SetUp() override {
    units::set_units();
    gw::set_defaults_gwinspiral();
    part::nptmass = 0;
    // two Gaussian blobs about (-0.3, 0, 0) and (0.4, 0.1, 0), wide enough that each has
    // particles on the other side of the plane through the centre of mass
    std::mt19937_64 gen(5);
    std::normal_distribution<double> g(0.0, 0.25);
    for (int i = 1; i <= np; ++i) {
      const bool first = i <= n1;
      testing::TreeStore::put(i, (first ? -0.3 : 0.4) + g(gen), (first ? 0.0 : 0.1) + g(gen), 0.5 * g(gen), 0.1);
      part::vxyzu(1, i) = 0.1 * g(gen);
      part::vxyzu(2, i) = (first ? -0.5 : 0.6) + 0.1 * g(gen);
      part::vxyzu(3, i) = 0.1 * g(gen);
    }
    testing::TreeStore::set_counts(np, part::igas, 1e-4);
    part::xyzh(4, 9) = -0.1;  // accreted: counted in neither mass, still in the crossing count
    gw::nstar(1) = n1;
    gw::nstar(2) = n2;
  }
  void TearDown() override { gw::set_defaults_gwinspiral(); }

  // Particles first..last on the given side of the plane through gw::com normal to the line
  // from it to star 1, counted one by one.
  static int crossed(int first, int last, double side) {
    int n = 0;
    for (int i = first; i <= last; ++i) {
      double proj = 0.0;
      for (int k = 1; k <= 3; ++k) proj += (part::xyzh(k, i) - gw::com(k)) * (gw::comstar1(k) - gw::com(k));
      if (side * proj > 0.0) ++n;
    }
    return n;
  }
  // One update on nthreads threads with the given merger threshold: the stars' state, the
  // drag coefficients, and whether the stars are still separate and merged in this call.
  static std::vector<double> update(int nthreads, int threshold) {
    omp_set_num_threads(nthreads);
    gw::isseparate = true;
    gw::n_threshhold = threshold;
    bool stopped = false;
    gw::gw_still_inspiralling(np, part::xyzh, part::vxyzu, 0, part::xyzmh_ptmass, part::vxyz_ptmass, stopped);
    std::vector<double> out;
    for (int k = 1; k <= 3; ++k) {
      for (const auto* a : {&gw::comstar1, &gw::comstar2, &gw::vcomstar1, &gw::vcomstar2, &gw::com}) out.push_back((*a)(k));
    }
    out.push_back(gw::fstar1_coef);
    out.push_back(gw::fstar2_coef);
    out.push_back(gw::isseparate ? 1.0 : 0.0);
    out.push_back(stopped ? 1.0 : 0.0);
    return out;
  }
};

TEST_F(ExternGwinspiralThreads, UpdateDoesNotDependOnTheThreadCount) {
  const std::vector<double> probe = update(1, np + 1);
  const int ncross = crossed(1, n1, -1.0) + crossed(n1 + 1, np, 1.0);
  ASSERT_GT(ncross, 20);  // both blobs reach across the plane
  ASSERT_LT(ncross, np / 2);
  for (const int threshold : {ncross, ncross + 1}) {
    const std::vector<double> one = update(1, threshold);
    if (threshold > ncross) {
      EXPECT_EQ(one, probe);
    }
    const bool merged = threshold <= ncross;
    EXPECT_EQ(one.back(), merged ? 1.0 : 0.0) << "threshold " << threshold << ", crossed " << ncross;
    EXPECT_EQ(one[one.size() - 2], merged ? 0.0 : 1.0);
    EXPECT_LT(one[15], 0.0);  // the drag coefficient of star 1: the drag opposes the motion
    for (const int nt : {3, 4, 8}) EXPECT_EQ(update(nt, threshold), one) << nt << " threads, threshold " << threshold;
  }
}

}  // namespace
}  // namespace corvane
