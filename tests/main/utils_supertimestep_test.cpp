// Super-timestepping: the nu table against its defining equation, the sub-step plans, the
// re-plan of a step that no longer fits and the per-particle flags.
#include "main/utils_supertimestep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <numeric>
#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "option_block_testing.hpp"
#include "setup/setup_test_text.hpp"

namespace corvane {
namespace {

using testing_opts::unit_capture;

// The plan and its counters are shared variables of timestep_sts, so every test here starts from a
// reset plan and a freshly built nu table, and leaves a reset plan behind. With sts_it_n true the
// next request for a sub-step starts a new plan; a test sets it to false to continue the one it
// has.
class SuperTimestep : public ::testing::Test {
 protected:
  void SetUp() override {
    io::set_io_unit_numbers();
    reset_plan();
    // The value -1 makes the check below prove that the call itself wrote the status.
    int ierr = -1;
    double dtdiff = 0.0;
    timestep_sts::sts_initialise(ierr, dtdiff);
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(dtdiff, timestep_sts::bigdt);
  }
  void TearDown() override { reset_plan(); }
  static void reset_plan() {
    timestep_sts::sts_it_n = true;
    timestep_sts::nmegasts_done = 0;
    timestep_sts::nmegasts_next = 0;
    timestep_sts::nmegasts_now = 0;
    timestep_sts::print_nu_to_file = false;
  }
  // Bounds are 1-based and both included, like the sub-step numbers; from > to gives 0.
  static double plan_sum(int from, int to) {
    double s = 0.0;
    for (int k = from; k <= to; ++k) s += timestep_sts::dtau(k);
    return s;
  }
};

// Span in explicit steps of a super-step of n sub-steps with damping nu.
double span(int n, double nu) {
  // nu must be above 0, since nu = 0 makes the result 0/0. For small nu the span tends to n
  // squared, which is the gain of a super-step over n explicit steps. For n = 2 the formula
  // reduces to 4(1 + nu)/(1 + 6nu + nu^2), from which the quadratic in the table test follows.
  const double s = std::sqrt(nu);
  const double a = std::pow(1.0 + s, 2 * n), b = std::pow(1.0 - s, 2 * n);
  return (n / (2.0 * s)) * (a - b) / (a + b);
}

TEST_F(SuperTimestep, NuTableSolvesTheSpanEquation) {
  double previous = 0.0;
  for (int j = 1; j <= timestep_sts::dtcoef_max; ++j) {
    // Coefficients fall from 0.90 in steps of 0.05, so j = 9 stands for 0.50 and j = 14 for 0.25.
    const double c = 0.9 - 0.05 * (j - 1);
    EXPECT_NEAR(timestep_sts::dtdiffcoef(j), c, 1e-15) << j;
    EXPECT_EQ(timestep_sts::nu(1, j), 1.0) << j;
    const double nu2 = timestep_sts::nu(2, j);
    // At c = 0.25 the root is exactly nu = 1, and below it the root lies above 1. The margin of
    // 1e-9 keeps rounding in c from moving j = 14 into this branch, as the table holds 0 there.
    if (c > 0.25 + 1e-9) {
      // two sub-steps span 4c explicit steps: nu solves c nu^2 + (6c - 1) nu + c - 1 = 0
      const double exact = (-(6.0 * c - 1.0) + std::sqrt((6.0 * c - 1.0) * (6.0 * c - 1.0) - 4.0 * c * (c - 1.0))) / (2.0 * c);
      EXPECT_NEAR(nu2, exact, 1e-12 * exact) << "c = " << c;
      EXPECT_NEAR(span(2, nu2), 4.0 * c, 1e-10) << "c = " << c;
      // As previous starts at 0, this also demands that the first root is positive.
      EXPECT_GT(nu2, previous) << "nu grows as c falls";
      previous = nu2;
    } else {
      EXPECT_EQ(nu2, 0.0) << "no root in range for c = " << c;
    }
  }
  // For c = 0.50 the quadratic is 0.5 nu^2 + 2 nu - 0.5 = 0, whose positive root is sqrt(5) - 2,
  // about 0.236.
  EXPECT_NEAR(timestep_sts::nu(2, 9), std::sqrt(5.0) - 2.0, 1e-14);
  for (int j = 1; j <= 3; ++j) EXPECT_LT(timestep_sts::nu(2, j), 0.1) << j;
}

// The expected nreal is the whole part of dt/dtdiff plus one: 10/1 gives 11, 0.5/1 gives 1, and a
// ratio of exactly 1 gives 2. A zero diffusion step has no finite ratio, so its count is capped at
// the largest int while the plan remains a single sub-step.
TEST_F(SuperTimestep, PlansForTheRatioOfStepToDiffusionStep) {
  struct plan_case {
    const char* name;
    double dt, dtdiff;
    int icase, nmegasts, nreal;
  };
  const plan_case cases[] = {
      {"10 diffusion steps", 10.0, 1.0, timestep_sts::inostssml, 11, 11},
      {"100 diffusion steps", 100.0, 1.0, timestep_sts::inostsbig, 101, 101},
      {"step within the diffusion step", 0.5, 1.0, timestep_sts::inosts, 1, 1},
      {"step equal to the diffusion step", 1.0, 1.0, timestep_sts::inosts, 1, 2},
      {"no diffusion limit", 3.0, timestep_sts::bigdt, timestep_sts::inosts, 1, 1},
      {"zero diffusion step", 3.0, 0.0, timestep_sts::inosts, 1, std::numeric_limits<int>::max()},
  };
  for (const auto& c : cases) {
    int nmegasts = 0;
    timestep_sts::sts_get_dtau_array(nmegasts, c.dt, c.dtdiff);
    EXPECT_EQ(timestep_sts::icase_sts, c.icase) << c.name;
    EXPECT_EQ(nmegasts, c.nmegasts) << c.name;
    EXPECT_EQ(timestep_sts::nreal, c.nreal) << c.name;
    for (int k = 1; k <= nmegasts; ++k) {
      // Sub-steps are equal here: ten diffusion steps become 11 pieces of 10/11, each just below
      // the diffusion step of 1.
      EXPECT_DOUBLE_EQ(timestep_sts::dtau(k), c.dt / nmegasts) << c.name << " sub-step " << k;
      EXPECT_LE(timestep_sts::dtau(k), std::max(c.dt, c.dtdiff)) << c.name;
      EXPECT_EQ(timestep_sts::isfirstdtau(k), timestep_sts::iyes) << c.name << " sub-step " << k;
    }
    EXPECT_NEAR(plan_sum(1, nmegasts), c.dt, 1e-12 * c.dt) << c.name;
  }
  // the search for ten steps ends at the target ratio 0.10 with N = nreal
  int nmegasts = 0;
  // The loop leaves the result of its last case in the shared state, so the ten-step plan is made
  // again before nsts is read.
  timestep_sts::sts_get_dtau_array(nmegasts, 10.0, 1.0);
  EXPECT_EQ(timestep_sts::nsts, 11);
}

// The count in the message is again the ratio plus one, 1000 + 1 = 1001. A ratio of 1e10 or 1e300
// must be capped at 2147483647 before it becomes an integer, as converting it directly would be
// undefined. These tiny diffusion steps stop the run, unlike one of exactly zero, which is planned
// as one sub-step.
TEST_F(SuperTimestep, PlanBeyondItsArrayStops) {
  // dt/dtdiff of 1000, and ratios whose step count does not fit a 4-byte integer
  const struct {
    double dt, dtdiff;
    const char* count;
  } cases[] = {{1000.0, 1.0, "1001"}, {1.0, 1.0e-10, "2147483647"}, {1.0, 1.0e-300, "2147483647"}};
  for (const auto& c : cases) {
    unit_capture out(6);
    int nmegasts = 0;
    EXPECT_THROW(timestep_sts::sts_get_dtau_array(nmegasts, c.dt, c.dtdiff), io::program_exit) << c.dtdiff;
    const std::string log = out.str();
    EXPECT_NE(log.find("sts_get_dtau_array: dtau array is too small"), std::string::npos) << log;
    EXPECT_NE(log.find("Nmegasts"), std::string::npos) << log;
    EXPECT_NE(log.find(c.count), std::string::npos) << log;
  }
}

// Given a bin, the step comes from dtmax and the bin, and the 99.0 passed as the next step has no
// effect. Without a bin the passed 0.5 counts; it lies within the diffusion step of 2, so one
// sub-step covers it. The fixture leaves sts_it_n true, which is why both calls plan afresh and
// put their count in nmegasts_next.
TEST_F(SuperTimestep, NextSubStepStartsANewPlan) {
  double dtau_next = 0.0;
  // the step is dtmax/2^nbinmax = 40/4 = 10
  timestep_sts::sts_get_dtau_next(dtau_next, 99.0, 40.0, 1.0, std::int8_t{2});
  EXPECT_EQ(timestep_sts::nmegasts_next, 11);
  EXPECT_DOUBLE_EQ(dtau_next, 10.0 / 11.0);
  timestep_sts::sts_get_dtau_next(dtau_next, 0.5, 40.0, 2.0);
  EXPECT_EQ(timestep_sts::nmegasts_next, 1);
  EXPECT_DOUBLE_EQ(dtau_next, 0.5);
}

TEST_F(SuperTimestep, StepThatNoLongerFitsIsRePlanned) {
  int nmegasts = 0;
  timestep_sts::sts_get_dtau_array(nmegasts, 10.0, 1.0);
  // Planning hands back only the count, so the test itself sets the state of a step under way: 11
  // sub-steps planned, three done, number 4 due.
  timestep_sts::nmegasts_now = nmegasts;
  timestep_sts::nmegasts_done = 3;
  timestep_sts::sts_it_n = false;
  // This has to be summed before the next call, which overwrites dtau from sub-step 4 on. Eight
  // sub-steps of 10/11 are left, about 7.27.
  const double remain = plan_sum(4, 11);
  unit_capture out(6);
  double dtau_next = 0.0;
  // Sub-step 4 was planned as 10/11, about 0.91, and exceeds the 0.5 on offer. Sixteen new
  // sub-steps share the remaining 7.27, so each is about 0.45 and fits.
  timestep_sts::sts_get_dtau_next(dtau_next, 0.5, 1.0, 1.0);
  EXPECT_EQ(out.str(), "Super-timestep: sts_get_dtau_next: dtau_next > dt_next thus modifying mid-mega-step\n");
  EXPECT_LE(dtau_next, 0.5);
  EXPECT_DOUBLE_EQ(dtau_next, timestep_sts::dtau(4));
  // the new plan covers the time that was left, from the sub-step reached on
  EXPECT_EQ(timestep_sts::nmegasts_now, 3 + 16);
  EXPECT_NEAR(plan_sum(4, timestep_sts::nmegasts_now), remain, 1e-12);
  // a sub-step that fits is handed out as planned
  out.os.str("");
  // nmegasts_done is still 3, so this asks for sub-step 4 again. It is now about 0.45, so the plan
  // stands and no message appears.
  timestep_sts::sts_get_dtau_next(dtau_next, 0.5, 1.0, 1.0);
  EXPECT_EQ(out.str(), "");
}

// Covering a step of 10 with pieces of at most 1e-6 takes ten million sub-steps, while the dtau
// array cannot hold even 1001. The re-plan therefore has to end the run instead of returning a
// sub-step that is too long.
TEST_F(SuperTimestep, RePlanThatCannotFitStops) {
  int nmegasts = 0;
  timestep_sts::sts_get_dtau_array(nmegasts, 10.0, 1.0);
  timestep_sts::nmegasts_now = nmegasts;
  timestep_sts::sts_it_n = false;
  unit_capture out(6);
  double dtau_next = 0.0;
  EXPECT_THROW(timestep_sts::sts_get_dtau_next(dtau_next, 1.0e-6, 1.0, 1.0), io::program_exit);
  EXPECT_NE(out.str().find("sts_get_dtau_next: no plan of sub-steps fits into the step"), std::string::npos) << out.str();
}

TEST_F(SuperTimestep, NuFileHoldsTheTableAndTheSpansReached) {
  std::vector<std::string> lines;
  {
    setup_test::work_dir dir("sts_nu");
    timestep_sts::print_nu_to_file = true;
    int ierr = -1;
    double dtdiff = 0.0;
    timestep_sts::sts_initialise(ierr, dtdiff);
    // The text is copied out while dir is in scope, so the checks after the block do not depend on
    // the directory.
    lines = testing_opts::lines_of(setup_test::slurp("Nnu.dat"));
  }
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "# N vs nu values");
  EXPECT_EQ(lines[1].substr(0, 39), "# [01 N          ]   [02 coef=0.90  ]  ");
  // the format's 20th group opens before the items run out
  EXPECT_EQ(lines[1].substr(1 + 18 * 19), " [19 coef=0.05  ]   [");
  // N = 2 spans 4c explicit steps for c = 0.50 (column 10)
  EXPECT_EQ(lines[5].substr(0, 18), std::string(17, ' ') + "2");
  // The N field takes 18 characters and each value 19, a blank and 18 digits or padding. Skipping
  // the N field, eight values and one blank gives 19 + 8 * 19, the start of column 10.
  EXPECT_EQ(lines[5].substr(19 + 8 * 19, 18), "  2.0000000000E+00");
  EXPECT_EQ(lines[4].substr(19 + 8 * 19, 18), "  2.3606797750E-01");
}

TEST_F(SuperTimestep, NuFileThatCannotBeWrittenIsReported) {
  setup_test::work_dir dir("sts_nu_fail");
  // a device that takes no data: the file opens, but its writes fail
  std::filesystem::create_symlink("/dev/full", "Nnu.dat");
  // SetUp has already built the table with printing off, so the call below is the first one here
  // to touch the file.
  timestep_sts::print_nu_to_file = true;
  unit_capture out(6);
  int ierr = -1;
  double dtdiff = 0.0;
  timestep_sts::sts_initialise(ierr, dtdiff);
  EXPECT_EQ(ierr, 0);  // the table itself was built
  // Only the text up to the colon is checked; the reason after it is left open.
  EXPECT_NE(out.str().find("Nnu.dat could not be written: "), std::string::npos) << out.str();
}

// Particle flags, with the super-timestepping arrays sized to the particles.
class SuperTimestepParticles : public SuperTimestep {
 protected:
  // The patterns in place() repeat every 4 * 3 * 7 * 11 = 924 particles, so 4000 covers each
  // combination of bins, inactive and accreted at least four times.
  static constexpr int n = 4000;
  // Particle arrays left by an earlier test are released before allocating anew, and the base
  // set-up comes last, once the store exists.
  void SetUp() override {
    memory::deallocate_memory();
    memory::allocate_memory(n, {.part_only = true});
    part::init_part();
    SuperTimestep::SetUp();
  }
  void TearDown() override {
    SuperTimestep::TearDown();
    memory::deallocate_memory({.part_only = true});
  }
  // Kept out of SetUp because one test needs these two arrays unsized to see the call refused.
  static void size_sts_arrays() {
    part::ibin_sts.allocate(n);
    part::istsactive.allocate(n);
  }
  // particle i: bin i mod 4, diffusion bin i mod 3; every 7th inactive, every 11th accreted
  static void place() {
    for (int i = 1; i <= n; ++i) {
      // A negative fourth component marks an accreted particle, and a negative phase below an
      // inactive one. The -1 in twas shows later which entries were left alone.
      part::xyzh(4, i) = i % 11 == 0 ? -1.0 : 1.0;
      part::iphase(i) = static_cast<std::int8_t>(i % 7 == 0 ? -part::igas : part::igas);
      part::ibin(i) = static_cast<std::int8_t>(i % 4);
      part::ibin_sts(i) = static_cast<std::int8_t>(i % 3);
      part::twas(i) = -1.0;
    }
  }
};

TEST_F(SuperTimestepParticles, ArraysThatDoNotCoverTheParticlesAreRefused) {
  unit_capture out(6);
  int nact = 0;
  EXPECT_THROW(timestep_sts::sts_set_active_particles(n, nact, true), io::program_exit);
  EXPECT_NE(out.str().find("super-timestepping arrays are not allocated for all particles"), std::string::npos);
}

using SuperTimestepThreads = SuperTimestepParticles;

TEST_F(SuperTimestepThreads, FlagsAndActivityOfEveryParticle) {
  size_sts_arrays();
  place();
  int nactive_sts = 0;
  timestep_sts::sts_initialise_activity(nactive_sts, n, part::ibin, part::iphase);
  int want_sts = 0;
  for (int i = 1; i <= n; ++i) {
    // Inactivity is decided first: particle 28 has bin 0 below diffusion bin 1, yet is flagged
    // inactive. Among the others, those with i mod 12 equal to 4, 5 or 8 are super-stepped.
    // Accreted particles are flagged and counted as well, for example number 44.
    const std::int8_t want = i % 7 == 0 ? timestep_sts::isactive_no
                           : i % 4 < i % 3 ? timestep_sts::isactive_sts
                                           : timestep_sts::isactive_yes;
    if (want == timestep_sts::isactive_sts) ++want_sts;
    ASSERT_EQ(part::istsactive(i), want) << i;
  }
  EXPECT_EQ(nactive_sts, want_sts);

  // The order matters: the first pass switches on both kinds of active particle, so the second
  // must actively switch the ordinary ones off again. Both passes read the flags in istsactive,
  // which stay as they were.
  for (const bool all : {true, false}) {
    int nactive = 0, want = 0;
    timestep_sts::sts_set_active_particles(n, nactive, all);
    for (int i = 1; i <= n; ++i) {
      // Accreted particles are left out of the expected count, and their phase is not checked.
      if (i % 11 == 0) continue;
      const auto f = part::istsactive(i);
      const bool active = f == timestep_sts::isactive_sts || (all && f == timestep_sts::isactive_yes);
      if (active) ++want;
      ASSERT_EQ(part::iactive(part::iphase(i)), active) << i << " all_active " << all;
    }
    EXPECT_EQ(nactive, want) << all;
  }

  // The expected 2.25 is 2.0 plus half of 0.5. It depends on the two bins alone, so the inactive
  // particle 28 and the accreted 44 receive it too; the rest keep their -1.
  timestep_sts::sts_init_step(n, 2.0, 1.0, 0.5);
  for (int i = 1; i <= n; ++i) {
    ASSERT_EQ(part::twas(i), i % 4 < i % 3 ? 2.25 : -1.0) << i;
  }
}

}  // namespace
}  // namespace corvane
