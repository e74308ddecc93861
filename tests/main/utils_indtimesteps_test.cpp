// Block timestep bins: the bin of a required step, due particles, changes of the deepest
// bin and of dtmax, stored steps and the limiter record.
#include "main/utils_indtimesteps.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "main/step_lf_global.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

using testing_opts::unit_capture;

// The bin state of the module starts at its load values and is put back after each test.
class TimestepBins : public ::testing::Test {
 protected:
  // get_newbin and set_active_particles take nbinmax and istepfrac from module globals, not from
  // arguments, so values left by an earlier test would change which bins are due.
  void SetUp() override {
    io::set_io_unit_numbers();
    timestep_ind::nbinmax = 0;
    timestep_ind::istepfrac = 0;
    timestep_ind::ibinnow = 0;
  }
  void TearDown() override {
    timestep_ind::nbinmax = 0;
    timestep_ind::istepfrac = 0;
    timestep_ind::ibinnow = 0;
    io::set_io_unit_numbers();
    // set_active_particles writes this flag too, and other tests may rely on its being true.
    part::all_active = true;
  }
};

TEST_F(TimestepBins, NewBinOfARequiredStep) {
  struct bin_case {
    const char* name;
    double dti;  // in units of dtmax
    int expected;
  };
  // Bin b has the step dtmax/2^b and must not exceed the required one. An exact power of two can
  // fall one bin deeper through rounding, as 1/8 does in going to bin 4; that costs a shorter step
  // but still meets the requirement. A zero step goes to the deepest bin, 30.
  const bin_case cases[] = {
      {"dtmax", 1.0, 0},
      {"dtmax/2", 0.5, 1},
      {"dtmax/4", 0.25, 2},
      {"dtmax/8 rounds to the next bin", 0.125, 4},
      {"dtmax/16", 0.0625, 5},
      {"dtmax/32", 0.03125, 5},
      {"just under dtmax/8", 0.99 * 0.125, 4},
      {"longer than dtmax", 2.0, 0},
      {"zero", 0.0, 30},
  };
  for (const double dtmax : {1.0, 0.1}) {
    for (const auto& c : cases) {
      // From bin 0 the only possible move is to a deeper bin, which is made at once, so neither
      // istepfrac nor nbinmax holds the result back.
      std::int8_t ibini = 0;
      timestep_ind::get_newbin(c.dti * dtmax, dtmax, ibini);
      // With dtmax = 0.1 the quotient dtmax/dti may round either way, so the exact bin is compared
      // only where rounding cannot change it; the bounds below cover the other cases.
      if (dtmax == 1.0 || c.dti == 0.0 || c.dti > 1.0) {
        EXPECT_EQ(ibini, c.expected) << c.name;
      }
      // whatever the rounding, the bin's step lies within a factor of two below dti
      if (c.dti > 0.0 && c.dti <= 1.0) {
        const double dtbin = timestep_ind::get_dt(dtmax, ibini);
        EXPECT_LE(dtbin, c.dti * dtmax) << c.name;
        EXPECT_GE(dtbin, 0.25 * c.dti * dtmax) << c.name;
      }
    }
  }
}

TEST_F(TimestepBins, ShallowerOnlyByOneBinWhereItIsDue) {
  struct move_case {
    const char* name;
    int nbinmax, istepfrac, ibin_in;
    double dti;
    bool allow_decrease;
    int expected;
  };
  // A required step of 0.25 asks for bin 2, but a call moves up one bin at most. With nbinmax = 6,
  // bin 4 is due when istepfrac is a multiple of 2^(6-4) = 4, so a particle in bin 5 may move at 8
  // and 4 but not at 2. A shorter step cannot wait: 1.5/128 needs the step 1/128, bin 7, and gets
  // it even at istepfrac 3.
  const move_case cases[] = {
      {"due: one bin up", 6, 8, 5, 0.25, true, 4},
      {"due at a multiple of 4", 6, 4, 5, 0.25, true, 4},
      {"not due", 6, 2, 5, 0.25, true, 5},
      {"decrease not allowed", 6, 8, 5, 0.25, false, 5},
      {"deeper at once", 6, 3, 2, 1.5 / 128.0, true, 7},
      {"above nbinmax is never lowered", 6, 0, 7, 0.25, true, 7},
      {"same bin", 6, 0, 2, 0.25, true, 2},
  };
  for (const auto& c : cases) {
    timestep_ind::nbinmax = static_cast<std::int8_t>(c.nbinmax);
    timestep_ind::istepfrac = c.istepfrac;
    std::int8_t ibini = static_cast<std::int8_t>(c.ibin_in);
    timestep_ind::get_newbin(c.dti, 1.0, ibini, {.allow_decrease = c.allow_decrease});
    EXPECT_EQ(ibini, c.expected) << c.name;
  }
}

TEST_F(TimestepBins, StepBelowTheDeepestBinStops) {
  unit_capture out(6);
  std::int8_t ibini = 3;
  // A step of 2^-40 needs bin 40, past the limit of 30. The label is printed with its blank
  // padding, so the expected line below ends in blanks.
  EXPECT_THROW(timestep_ind::get_newbin(std::ldexp(1.0, -40), 1.0, ibini, {.dtchar = "dt_courant      "}),
               io::program_exit);
  const auto lines = testing_opts::lines_of(out.str());
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "get_newbin: dt_ibin(0)   =    1.0000000E+00");
  EXPECT_EQ(lines[1], "get_newbin: dt_ibin(max) =    1.8626451E-09");
  EXPECT_EQ(lines[2], "get_newbin: dt = dt_courant      ");
  EXPECT_NE(out.str().find("get_newbin: step too small: bin would exceed maximum"), std::string::npos);
  // The bin is not touched when the call gives up.
  EXPECT_EQ(ibini, 3);
}

TEST_F(TimestepBins, UnlimitedBinsAreKeptAsComputed) {
  std::int8_t ibini = 0;
  // The factor 1.5 keeps the step clear of an exact power of two, where rounding could choose the
  // next bin: 2^-40 fits below it and 2^-39 does not.
  timestep_ind::get_newbin(1.5 * std::ldexp(1.0, -40), 1.0, ibini, {.limit_maxbin = false});
  EXPECT_EQ(ibini, 40);
  // a bin that a byte cannot hold stays at the largest one
  ibini = 0;
  // 1e-300 is near 2^-997, so the bin would be about 997, far beyond the 127 that an int8_t holds;
  // an unchecked cast would wrap.
  timestep_ind::get_newbin(1.0e-300, 1.0, ibini, {.limit_maxbin = false});
  EXPECT_EQ(ibini, 127);
}

TEST_F(TimestepBins, ChangeOfTheDeepestBinRescalesTheStepFraction) {
  struct change_case {
    int from, to, istepfrac, expected;
  };
  // istepfrac counts steps of the deepest bin, so it scales by 2^(to-from) to keep the same time:
  // 3 of 8 becomes 12 of 32, and back again. The last case reaches 2^30, which still fits in an
  // int.
  const change_case cases[] = {{3, 5, 3, 12}, {5, 3, 12, 3}, {4, 4, 7, 7}, {0, 30, 1, 1 << 30}};
  for (const auto& c : cases) {
    int isf = c.istepfrac;
    double dt = 0.0;
    timestep_ind::change_nbinmax(static_cast<std::int8_t>(c.to), static_cast<std::int8_t>(c.from), isf, 2.0, dt);
    EXPECT_EQ(isf, c.expected) << c.from << "->" << c.to;
    // The new step is dtmax/2^to, so going to 5 bins with dtmax = 2 gives 2/32 = 0.0625.
    EXPECT_DOUBLE_EQ(dt, 2.0 / std::ldexp(1.0, c.to)) << c.from << "->" << c.to;
  }
}

TEST_F(TimestepBins, FewerBinsOffASynchronisationPointStops) {
  unit_capture out(6);
  // Going from 5 bins to 3 divides istepfrac by 2^2 = 4, and 10 leaves a remainder of 2: that time
  // does not exist on the coarser steps.
  int isf = 10;
  double dt = 0.0;
  // The exception is caught by hand rather than with EXPECT_THROW so that its exit status can be
  // read.
  try {
    timestep_ind::change_nbinmax(3, 5, isf, 1.0, dt);
    FAIL() << "change_nbinmax returned";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(out.str(), " error: istepfrac not multiple of            4  when changing nbinmax from     5 ->    3\n");
  EXPECT_EQ(isf, 10);
  // The limit on the number of bins is a separate check: 31 is refused although a deeper bin never
  // needs a division.
  EXPECT_THROW(timestep_ind::change_nbinmax(31, 30, isf, 1.0, dt), io::program_exit);
  EXPECT_NE(out.str().find("step too small: maximum number of timestep bins (30) exceeded"), std::string::npos);
}

TEST_F(TimestepBins, ChangeOfTheDeepestBinVerboseLines) {
  // The report is printed only at a raised verbosity. Its two fractions are the same moment, 3/8 =
  // 12/32.
  io::iverbose = 2;
  unit_capture out(6);
  int isf = 3;
  double dt = 0.0;
  timestep_ind::change_nbinmax(5, 3, isf, 1.0, dt);
  const std::string stars = " " + std::string(45, '*');
  EXPECT_EQ(out.str(), stars + "\n" +
                           " * current step fraction =            3  /            8\n"
                           " * number of timestep bins old =     3 , new =     5\n"
                           " * new istepfrac =           12  /           32\n" +
                           stars + "\n");
}

// Particles 1..8 in bins 0..3 twice; particle 9 dead, 10 accreted, 11 a boundary particle.
struct bin_set {
  fort::vec<std::int8_t> iphase{11}, ibin{11};
  fort::cols<double, 4> xyzh{11};
  // The bins repeat as 0, 1, 2, 3 over the first eight particles, two in each. A fourth value of
  // zero or below takes a particle out of the live count, which leaves these eight and the
  // boundary particle, nine in all.
  bin_set() {
    for (int i = 1; i <= 11; ++i) {
      iphase(i) = part::igas;
      ibin(i) = static_cast<std::int8_t>((i - 1) % 4);
      xyzh(4, i) = 1.0;
    }
    xyzh(4, 9) = 0.0;
    xyzh(4, 10) = -1.0;
    iphase(11) = part::iboundary;
    ibin(11) = 3;
  }
};

TEST_F(TimestepBins, DueParticlesAreActive) {
  struct due_case {
    int istepfrac;
    std::vector<int> active_bins;
    int nactive, ibinnow;
  };
  // Each bin holds two gas particles, so at istepfrac 4 bins 1 to 3 are due and give 6. The
  // boundary particle starts in bin 3, which is due at every step, but is moved to bin 0 before it
  // is counted; that is why it adds one at 8 only. ibinnow is the shallowest bin due.
  const due_case cases[] = {
      {4, {1, 2, 3}, 6, 1},
      {8, {0, 1, 2, 3}, 8 + 1, 0},  // the boundary particle, now in bin 0, is due too
      {1, {3}, 2, 3},
      {6, {2, 3}, 4, 2},
  };
  timestep_ind::nbinmax = 3;
  for (const auto& c : cases) {
    // set_active_particles writes to iphase and ibin, so each case needs a fresh set.
    bin_set s;
    timestep_ind::istepfrac = c.istepfrac;
    int nactive = -1, nalive = -1;
    timestep_ind::set_active_particles(11, nactive, nalive, s.iphase, s.ibin, s.xyzh);
    EXPECT_EQ(nalive, 9) << c.istepfrac;
    EXPECT_EQ(nactive, c.nactive) << c.istepfrac;
    EXPECT_EQ(timestep_ind::ibinnow, c.ibinnow) << c.istepfrac;
    // Only at istepfrac 8 are all nine live particles due, so that is the one case which sets the
    // flag.
    EXPECT_EQ(part::all_active, nactive == nalive) << c.istepfrac;
    for (int i = 1; i <= 8; ++i) {
      const bool want = std::find(c.active_bins.begin(), c.active_bins.end(), s.ibin(i)) != c.active_bins.end();
      // iphase carries the active flag and the particle type together; setting the one must not
      // disturb the other, hence both checks.
      EXPECT_EQ(part::iactive(s.iphase(i)), want) << c.istepfrac << " particle " << i;
      EXPECT_EQ(part::iamtype(s.iphase(i)), part::igas);
    }
    EXPECT_EQ(s.iphase(9), part::igas) << "dead particles are left alone";
    EXPECT_EQ(s.ibin(11), 0) << "boundary particles go to bin 0";
  }
}

TEST_F(TimestepBins, BinAboveTheDeepestStops) {
  bin_set s;
  // Bin 4 is deeper than nbinmax = 3, so its step would be half a unit of istepfrac and no value
  // of istepfrac could tell when it is due.
  s.ibin(5) = 4;
  timestep_ind::nbinmax = 3;
  unit_capture out(6);
  int nactive = 0, nalive = 0;
  EXPECT_THROW(timestep_ind::set_active_particles(11, nactive, nalive, s.iphase, s.ibin, s.xyzh), io::program_exit);
  const auto lines = testing_opts::lines_of(out.str());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], " ERROR in timesteps: ibin =     4  nbinmax =     3");
  EXPECT_NE(out.str().find("set_active_particles: timestep bin exceeds max bins"), std::string::npos);
}

TEST(TimestepBinsThreads, DueParticlesCountedOnceEach) {
  const int n = 20000;
  fort::vec<std::int8_t> iphase(n), ibin(n);
  fort::cols<double, 4> xyzh(n);
  for (int i = 1; i <= n; ++i) {
    iphase(i) = part::igas;
    // 7i and i leave the same remainder by 6, so the bins 0 to 5 fill evenly. Every 13th particle
    // is dead, and as 13 and 6 share no factor the dead ones are spread over all bins.
    ibin(i) = static_cast<std::int8_t>((i * 7) % 6);
    xyzh(4, i) = (i % 13 == 0) ? 0.0 : 1.0;
  }
  timestep_ind::nbinmax = 5;
  timestep_ind::istepfrac = 12;
  int nactive = 0, nalive = 0;
  timestep_ind::set_active_particles(n, nactive, nalive, iphase, ibin, xyzh);
  int want_active = 0, want_alive = 0;
  for (int i = 1; i <= n; ++i) {
    if (xyzh(4, i) <= 0.0) continue;
    ++want_alive;
    // The rule is worked out here one particle at a time, as a serial check on the parallel count.
    // 12 is a multiple of 4 but not of 8, so bins 3, 4 and 5 are due, and the shallowest is 3.
    const bool due = 12 % (1 << (5 - ibin(i))) == 0;
    if (due) ++want_active;
    EXPECT_EQ(part::iactive(iphase(i)), due) << i;
  }
  EXPECT_EQ(nalive, want_alive);
  EXPECT_EQ(nactive, want_active);
  EXPECT_EQ(timestep_ind::ibinnow, 3);
  // No fixture runs here, so these globals are put back by hand for the tests that follow.
  timestep_ind::nbinmax = 0;
  timestep_ind::istepfrac = 0;
  part::all_active = true;
}

// A small particle store for the stored steps.
class TimestepBinsStore : public TimestepBins {
 protected:
  void SetUp() override {
    TimestepBins::SetUp();
    // Freeing comes first so that the allocation starts from an empty store whatever ran before.
    // The eight places limit how many particles a test may use; the longest table below has seven.
    memory::deallocate_memory();
    memory::allocate_memory(8, {.part_only = true});
    part::init_part();
  }
  void TearDown() override {
    memory::deallocate_memory({.part_only = true});
    TimestepBins::TearDown();
  }
};

// init_ibin and decrease_dtmax loop over the particles in parallel.
using TimestepBinsStoreThreads = TimestepBinsStore;
using TimestepDtmaxThreads = TimestepBins;

TEST_F(TimestepBinsStoreThreads, BinsFromStoredSteps) {
  struct stored_case {
    double dtmax;
    float dt_in;
    int expected;  // -1: bins unchanged
  };
  // The bin is log2(dtmax/dt) cut to a whole number: 0.25 gives 2, and 0.3 gives 1.74 and so 1.
  // This differs from get_newbin, which would choose bin 2 for 0.3 to stay below it. A zero step
  // or one longer than dtmax says nothing about a bin and changes nothing.
  const stored_case cases[] = {
      {1.0, 0.25f, 2}, {1.0, 1.0f, 0}, {1.0, 0.3f, 1}, {1.0, 0.0f, -1},
      {1.0, 2.0f, -1}, {1.0, std::ldexp(1.0f, -21), 21},
      {1.0, std::ldexp(1.0f, -22), -1},  // at most the tolerance: kept
  };
  const int n = static_cast<int>(std::size(cases));
  for (int i = 1; i <= n; ++i) {
    part::dt_in(i) = cases[i - 1].dt_in;
    // 17 and 18 are results of no case, so an untouched entry is easy to tell, and they differ so
    // that a mix-up of the two arrays would show.
    part::ibin(i) = 17;
    part::ibin_old(i) = 18;
  }
  timestep_ind::init_ibin(n, 1.0);
  for (int i = 1; i <= n; ++i) {
    const auto& c = cases[i - 1];
    EXPECT_EQ(part::ibin(i), c.expected < 0 ? 17 : c.expected) << c.dt_in;
    EXPECT_EQ(part::ibin_old(i), c.expected < 0 ? 18 : c.expected) << c.dt_in;
  }
}

TEST_F(TimestepBinsStore, StoredStepRoundedUpByMoreThanTheToleranceGoesOneBinShallower) {
  // a large dtmax whose quarter rounds up in 4 bytes by more than 2^-22
  double dtmax = 1.0e6 / 3.0;
  while (static_cast<double>(static_cast<float>(dtmax / 4.0)) <= dtmax / 4.0 + 1.0e-3) dtmax += 1.0;
  // The stored step is a little longer than dtmax/4, so the quotient is just under 4, its log2
  // just under 2, and the cut gives bin 1.
  part::dt_in(1) = static_cast<float>(dtmax / 4.0);
  timestep_ind::init_ibin(1, dtmax);
  EXPECT_EQ(part::ibin(1), 1);
}

struct dtmax_set {
  fort::vec<std::int8_t> ibin{4}, ibin_wake{4}, ibin_sts{1};
  timestep_ind::bin_table table{};
  dtmax_set() {
    const int bins[] = {0, 1, 3, 6};
    for (int i = 1; i <= 4; ++i) {
      ibin(i) = static_cast<std::int8_t>(bins[i - 1]);
      // The wake bins lie one deeper than the particle bins, so the two arrays cannot be swapped
      // unnoticed.
      ibin_wake(i) = static_cast<std::int8_t>(bins[i - 1] + 1);
    }
    // This bin has to come out unchanged, whatever the factor.
    ibin_sts(1) = 9;
    // old table: column b holds b in every row, to trace the shift
    for (int b = 0; b <= 30; ++b) table(b).fill(b);
  }
};

TEST_F(TimestepDtmaxThreads, ChangeOfDtmaxShiftsBinsAndTable) {
  struct dtmax_case {
    int factor;
    double dtmax;      // from 1
    int shift;         // new bin = old bin - shift (at least 0)
  };
  // A positive factor divides dtmax and a negative one multiplies it. Between powers of two the
  // shift is chosen so that steps do not grow: with 3, bin 3 goes to bin 2 and its step from 1/8
  // to 1/12, while a shift of 2 would give 1/6. With -3, bin 0 goes to bin 2 with the step 3/4,
  // while bin 1 would give 1.5.
  const dtmax_case cases[] = {
      {2, 0.5, 1}, {4, 0.25, 2}, {8, 0.125, 3},
      {3, 1.0 / 3.0, 1},  // not a power of two: steps get shorter, never longer
      {5, 0.2, 2},        {-2, 2.0, -1}, {-4, 4.0, -2},
      {-3, 3.0, -2},      // a longer dtmax, the bins moved down far enough
      {0, 1.0, 0},        {1, 1.0, 0},   {-1, 1.0, 0},
  };
  for (const auto& c : cases) {
    dtmax_set s;
    timestep_ind::nbinmax = 6;
    double dtmax = 1.0;
    timestep_ind::decrease_dtmax(4, 30, 10.0, c.factor, dtmax, s.ibin, s.ibin_wake, s.ibin_sts, s.table);
    EXPECT_DOUBLE_EQ(dtmax, c.dtmax) << c.factor;
    const int bins[] = {0, 1, 3, 6};
    for (int i = 1; i <= 4; ++i) {
      const int old = bins[i - 1];
      EXPECT_EQ(s.ibin(i), std::max(old - c.shift, 0)) << c.factor << " bin " << old;
      EXPECT_EQ(s.ibin_wake(i), std::max(old + 1 - c.shift, 0)) << c.factor << " bin " << old;
      if (old - c.shift >= 0) {
        EXPECT_LE(timestep_ind::get_dt(dtmax, s.ibin(i)), timestep_ind::get_dt(1.0, static_cast<std::int8_t>(old)))
            << c.factor << ": a step never grows";
      }
    }
    EXPECT_EQ(s.ibin_sts(1), 9);
    EXPECT_EQ(timestep_ind::nbinmax, std::max(6 - c.shift, 0)) << c.factor;
    for (int b = 0; b <= 30; ++b) {
      // The contents of column b move over from column b + shift. Some columns have no source:
      // with factor 2, column 30 would need 31, and with -4, columns 0 and 1 would need -2 and -1.
      const int from = b + c.shift;
      if (from >= 0 && from <= 30) {
        EXPECT_EQ(s.table(b)(timestep_ind::itdt), from) << c.factor << " column " << b;
        EXPECT_EQ(s.table(b)(timestep_ind::ittwas), from) << c.factor << " column " << b;
      } else {
        // rebuilt for the new dtmax
        const double dtb = dtmax / std::ldexp(1.0, b);
        EXPECT_DOUBLE_EQ(s.table(b)(timestep_ind::itdt), dtb) << c.factor << " column " << b;
        EXPECT_DOUBLE_EQ(s.table(b)(timestep_ind::ithdt), 0.5 * dtb);
        EXPECT_DOUBLE_EQ(s.table(b)(timestep_ind::itdt1), 1.0 / dtb);
        // 10 is the time passed to decrease_dtmax; the entry lies half a step of the bin after it.
        EXPECT_DOUBLE_EQ(s.table(b)(timestep_ind::ittwas), 10.0 + 0.5 * dtb);
      }
    }
  }
}

TEST_F(TimestepDtmaxThreads, IncreaseOfDtmaxBeyondTheLastBinIsRefused) {
  dtmax_set s;
  s.ibin(4) = 28;
  // The wake bin decides here: a factor of -4 adds 2 to each bin, which takes 28 to 30, still
  // allowed, but 29 to 31.
  s.ibin_wake(4) = 29;
  timestep_ind::nbinmax = 28;
  unit_capture out(6);
  double dtmax = 1.0;
  // A copy from before the call. A refusal has to leave dtmax, bins and table all as they were,
  // since a partial change would give particles steps that do not match their bins.
  const auto table = s.table;
  timestep_ind::decrease_dtmax(4, 30, 0.0, -4, dtmax, s.ibin, s.ibin_wake, s.ibin_sts, s.table);
  io::flush_warnings(true);
  EXPECT_DOUBLE_EQ(dtmax, 1.0);
  EXPECT_EQ(s.ibin(4), 28);
  EXPECT_EQ(s.ibin_wake(4), 29);
  EXPECT_EQ(timestep_ind::nbinmax, 28);
  for (int b = 0; b <= 30; ++b) EXPECT_EQ(s.table(b)(1), table(b)(1));
  EXPECT_NE(out.str().find("dtmax not increased: timestep bins would exceed maximum"), std::string::npos);
  // one bin up still fits
  timestep_ind::decrease_dtmax(4, 30, 0.0, -2, dtmax, s.ibin, s.ibin_wake, s.ibin_sts, s.table);
  EXPECT_DOUBLE_EQ(dtmax, 2.0);
  EXPECT_EQ(s.ibin_wake(4), 30);
}

TEST(TimestepLimiter, FirstMatchingLimiterIsRecorded) {
  bool dtcheck = true;
  int n = 0;
  double mean = 1.0, fmax = 1.5;
  std::string label(16, ' ');
  // The limiter's 0.25 is not the step of 0.5 in use, so it did not set the step and nothing is
  // recorded.
  timestep_ind::check_dtmin(dtcheck, 0.5, 0.25, 2.0, n, mean, fmax, label, "dt_gasforce");
  EXPECT_TRUE(dtcheck);
  EXPECT_EQ(n, 0);
  timestep_ind::check_dtmin(dtcheck, 0.5, 0.5, 2.0, n, mean, fmax, label, "dt_visc");
  EXPECT_FALSE(dtcheck);
  EXPECT_EQ(n, 1);
  // Despite its name, mean gathers a sum, 1 + 2 = 3, which needs dividing by n later; fmax keeps
  // the larger of 1.5 and 2.
  EXPECT_DOUBLE_EQ(mean, 3.0);
  EXPECT_DOUBLE_EQ(fmax, 2.0);
  // The name is padded to the 16 characters of the label. dtcheck is now false, which is what
  // shuts out the later limiters.
  EXPECT_EQ(label, "dt_visc         ");
  // a later limiter with the same step is not counted
  int n2 = 0;
  timestep_ind::check_dtmin(dtcheck, 0.5, 0.5, 4.0, n2, mean, fmax, label, "dt_dust");
  EXPECT_EQ(n2, 0);
  EXPECT_EQ(label, "dt_visc         ");
}

}  // namespace
}  // namespace corvane
