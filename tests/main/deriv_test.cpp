/*
 * Runs the derivative evaluation on 3000 gas particles and checks which phases each icall value
 * triggers, the stop on an icall out of range, the verbose log, the optional outputs of the global
 * wrapper and independence from the thread count. Particles and settings live in module globals,
 * so the fixture resets settings and timers before and after a test, and successive calls see each
 * other's results. In the phase test icall 1 must come first, because icall 0 and 2 start from the
 * state it leaves. The thread test drives the same fixture by hand to repeat one evaluation under
 * several thread counts.
 */
#include <gtest/gtest.h>

#include <omp.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "main/deriv.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/linklist.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "main/utils_deriv.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/utils_summary.hpp"
#include "main/viscosity.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

// A store of np isothermal gas particles in the unit cube with random velocities, with the
// run settings of a derivative evaluation; every module setting and timer is reset after.
class DerivStore : public ::testing::Test {
 protected:
  static constexpr int np = 3000;
  // Constructed before SetUp and destroyed after TearDown, so both resets run while the store is
  // alive.
  TreeStore store{np};

  void SetUp() override {
    reset();
    timestep::dtmax = 1.0;
    timestep::c_cour = 0.3;
    timestep::c_force = 0.25;
    options::alpha = 1.0;
    options::beta = 2.0;
    eos::ieos = 1;
    eos::polyk = 1.0;
    TreeStore::uniform(np, 4);
    // The fixed seed gives every store the same velocities, which the comparison between thread
    // counts relies on.
    std::mt19937_64 gen(9);
    std::uniform_real_distribution<double> u(-0.1, 0.1);
    for (int i = 1; i <= np; ++i) {
      for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = u(gen);
      part::ibin(i) = part::ibin_old(i) = part::ibin_wake(i) = 0;
    }
  }
  void TearDown() override { reset(); }
  static void reset() {
    testing::reset_loop_settings();
    eos::ieos = 1;
    eos::polyk = 0.0;
    deriv::stressmax = 0.0;
    io::iverbose = 0;
    for (auto* t : {&derivutils::timer_link, &derivutils::timer_dens, &derivutils::timer_force}) timing::reset_timer(*t);
  }
  double derivs(int icall) {
    // If the call left dtnew unset, -1.0 would come back, which no positive step can equal.
    double dtnew = -1.0;
    deriv::derivs(icall, part::npart, part::npart, part::xyzh, part::vxyzu, part::fxyzu, part::fext, part::divcurlv,
                  part::divcurlb, part::bevol, part::dbevol, part::rad, part::drad, part::radprop, part::dustprop,
                  part::ddustprop, part::dustevol, part::ddustevol, part::dustfrac, part::eos_vars, 0.0, 0.0, dtnew,
                  part::pxyzu, part::dens, part::metrics);
    return dtnew;
  }
};

TEST_F(DerivStore, EveryCallRunsThePhasesOfItsKind) {
  // icall 1: the density iteration moves the smoothing lengths off the guess.
  for (int i = 1; i <= np; ++i) part::xyzh(4, i) *= 1.3;
  // Taken after the scaling by 1.3, so a difference can only come from the call.
  const double h_guess = part::xyzh(4, 1);
  const double dtnew = derivs(1);
  EXPECT_NE(part::xyzh(4, 1), h_guess);
  EXPECT_GT(timestep_ind::nbinmax, 0);
  // Exact equality holds because dividing by a power of two does not round: with dtmax 1.0,
  // nbinmax 3 gives 0.125.
  EXPECT_EQ(dtnew, timestep::dtmax / std::pow(2.0, timestep_ind::nbinmax));
  EXPECT_GT(derivutils::timer_dens.wall, 0.0f);
  EXPECT_GT(derivutils::timer_force.wall, 0.0f);
  const double fx1 = part::fxyzu(1, 1);
  EXPECT_NE(fx1, 0.0);

  // icall 0: a new tree but the smoothing lengths and densities kept; no density interval.
  for (int i = 1; i <= np; ++i) part::xyzh(4, i) *= 1.1;
  const double h_kept = part::xyzh(4, 1);
  // The timer accumulates, so an unchanged reading after the next call shows that no density
  // interval was added.
  const float dens_wall = derivutils::timer_dens.wall;
  linklist::ifirstincell.fill(0);  // a tree without leaves: only a rebuild finds the cells
  // With the forces zeroed, a non-zero value afterwards must have been computed by this call.
  part::fxyzu.fill(0.0);
  derivs(0);
  EXPECT_EQ(part::xyzh(4, 1), h_kept);
  EXPECT_EQ(derivutils::timer_dens.wall, dens_wall);
  EXPECT_NE(part::fxyzu(1, 1), 0.0);

  // icall 2: the previous tree, so a tree without leaves leaves the forces alone.
  linklist::ifirstincell.fill(0);
  part::fxyzu.fill(0.0);
  const float force_wall = derivutils::timer_force.wall;
  derivs(2);
  EXPECT_EQ(part::xyzh(4, 1), h_kept);
  EXPECT_EQ(derivutils::timer_dens.wall, dens_wall);
  // Not a strict increase: a force pass over no cells may be too short to register.
  EXPECT_GE(derivutils::timer_force.wall, force_wall);
  EXPECT_EQ(part::fxyzu(1, 1), 0.0);
  EXPECT_EQ(deriv::stressmax, 0.0);
}

TEST_F(DerivStore, IcallOutsideZeroToTwoStops) {
  for (const int icall : {-1, 3}) {
    // Cleared so that the message found for 3 cannot be the one logged for -1.
    store.log.str("");
    EXPECT_THROW(derivs(icall), io::program_exit) << icall;
    EXPECT_NE(store.log.str().find("invalid icall on input"), std::string::npos) << store.log.str();
  }
}

TEST_F(DerivStore, VerboseLogNamesThePhases) {
  io::iverbose = 2;
  derivs(1);
  const std::string out = store.log.str();
  for (const char* phase : {"link", "dens", "force", "total"}) {
    EXPECT_NE(out.find(phase), std::string::npos) << phase << " in\n" << out;
  }
}

TEST_F(DerivStore, GlobalDerivativesReportTimeOnlyWhenAsked) {
  double dt_new = -1.0;
  // Only dt_new is requested here; the log must be checked before the second call, which does
  // write the timing line.
  deriv::get_derivs_global({.dt_new = &dt_new});
  EXPECT_EQ(dt_new, timestep::dtmax / std::pow(2.0, timestep_ind::nbinmax));
  EXPECT_EQ(store.log.str().find("completed in"), std::string::npos) << store.log.str();
  float tused = -1.0f;
  deriv::get_derivs_global({.tused = &tused});
  EXPECT_GE(tused, 0.0f);
  EXPECT_NE(store.log.str().find("completed in"), std::string::npos) << store.log.str();
}

// Smoothing lengths, accelerations, divergences and bins of one icall 1 evaluation of the
// DerivStore set on nthreads threads.
struct deriv_result {
  std::vector<double> h, f;
  std::vector<float> divv;
  std::vector<std::int8_t> ibin;
  double dtnew = 0.0;
  // Compares member by member and element by element without tolerance; a NaN would count as a
  // difference.
  bool operator==(const deriv_result&) const = default;
};

class DerivThreadsStore : public DerivStore {
 public:
  // TestBody is pure virtual in the gtest base, so an empty one is needed to create the fixture
  // outside the runner.
  void TestBody() override {}
  void start() { SetUp(); }
  void stop() { TearDown(); }
  deriv_result result() {
    deriv_result r;
    r.dtnew = derivs(1);
    for (int i = 1; i <= np; ++i) {
      r.h.push_back(part::xyzh(4, i));
      for (int k = 1; k <= 3; ++k) r.f.push_back(part::fxyzu(k, i));
      r.divv.push_back(part::divcurlv(1, i));
      r.ibin.push_back(part::ibin(i));
    }
    return r;
  }
};

deriv_result run_derivs(int nthreads) {
  const int saved = omp_get_max_threads();
  omp_set_num_threads(nthreads);
  deriv_result r;
  {
    // The inner scope destroys the store before the saved thread count is restored.
    DerivThreadsStore s;
    s.start();
    r = s.result();
    s.stop();
  }
  omp_set_num_threads(saved);
  return r;
}

TEST(DerivThreads, OneEvaluationDoesNotDependOnTheThreadCount) {
  const deriv_result one = run_derivs(1);
  for (const int n : {3, 8}) EXPECT_TRUE(run_derivs(n) == one) << n << " threads";
}

}  // namespace
}  // namespace corvane
