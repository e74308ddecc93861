// Equation-of-state options: the block written key by key, read back with its completeness
// rule and every fatal check, the printed description, EOS.dat and setpolyk.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "main/eos.hpp"
#include "main/eos_helmholtz.hpp"
#include "main/fort/fort.hpp"
#include "main/dim.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "eos_parameters.hpp"
#include "option_block_testing.hpp"
#include "private_dir.hpp"

namespace corvane {
namespace {

using testing_opts::lines_of;
using testing_opts::unit_capture;

// One option line: key right-aligned in 20 columns, " = ", the value in 10 columns, "! ".
std::string optline(const std::string& key, const std::string& value, const std::string& descr) {
  // Both pads are unsigned subtractions, so a key longer than 20 characters or a value longer than
  // 10 would wrap to a huge count and make std::string throw. The key mu gets 18 leading blanks;
  // the value 1.66666667 fills its 10 columns and gets none.
  return std::string(20 - key.size(), ' ') + key + " =  " + std::string(10 - value.size(), ' ') + value + "    ! " +
         descr;
}

// The equation-of-state parameters are namespace variables shared by the whole test program, so
// the fixture resets them before and after each test. The outcome of a read stays in members,
// which lets a test feed keys one at a time and look at the flags in between.
class EosOptions : public ::testing::Test {
 protected:
  void SetUp() override { testing_eos::reset_eos_parameters(); }
  // the tests after these find the equation of state as it starts, not the values read here
  void TearDown() override { testing_eos::reset_eos_parameters(); }
  // These persist from one read to the next within a test; an expectation on them speaks of the
  // latest call unless that call left the variable alone, as an unknown key does with ierr.
  bool imatch = false, igotall = false;
  int ierr = 0;
  void read(const char* key, const char* value) { eos::read_options_eos(key, value, imatch, igotall, ierr); }
};

// The values are the start values left by the reset, so a changed default shows up here as well as
// a changed format. The capture has to exist on unit 61 before the block is written to it.
TEST_F(EosOptions, BarotropicBlockWrittenKeyByKey) {
  eos::ieos = 8;
  unit_capture out(61);
  eos::write_options_eos(61);
  const std::vector<std::string> expect = {
      "",
      "# options controlling equation of state",
      optline("ieos", "8", "eqn of state (1=isoth;2=adiab;3=locally iso;8=barotropic)"),
      optline("mu", "2.381", "mean molecular weight"),
      optline("drhocrit", "0.500", "transition size between rhocrit0 & 1 (fraction of rhocrit0; barotropic eos)"),
      optline("rhocrit0", "1.000E-18", "critical density 0 in g/cm^3 (barotropic eos)"),
      optline("rhocrit1", "1.000E-14", "critical density 1 in g/cm^3 (barotropic eos)"),
      optline("rhocrit2", "1.000E-10", "critical density 2 in g/cm^3 (barotropic eos)"),
      optline("rhocrit3", "1.000E-03", "critical density 3 in g/cm^3 (barotropic eos)"),
      optline("gamma1", "1.400", "adiabatic index 1 (barotropic eos)"),
      optline("gamma2", "1.100", "adiabatic index 2 (barotropic eos)"),
      optline("gamma3", "1.66666667", "adiabatic index 3 (barotropic eos)"),
  };
  EXPECT_EQ(lines_of(out.str()), expect);
}

// Pins which keys each choice writes and in what order; the values and descriptions are compared
// in full for just two lines of choice 9.
TEST_F(EosOptions, BlocksOfTheOtherChoices) {
  struct block_case {
    int ieos;
    std::vector<std::string> keys;
  };
  const block_case cases[] = {
      {1, {"ieos", "mu"}},
      {3, {"ieos", "mu"}},
      {9, {"ieos", "mu", "rhocrit0pwp", "rhocrit1pwp", "rhocrit2pwp", "gamma0pwp", "gamma1pwp", "gamma2pwp",
           "gamma3pwp", "p1pwp"}},
      {10, {"ieos", "mu", "X", "Z"}},
  };
  for (const auto& c : cases) {
    eos::ieos = c.ieos;
    unit_capture out(61);
    eos::write_options_eos(61);
    const auto lines = lines_of(out.str());
    ASSERT_EQ(lines.size(), c.keys.size() + 2) << c.ieos;
    // The first two lines are the blank one and the heading, hence k + 2. Keys are right-aligned
    // in the first 20 columns, so the blanks in front are shifted to the end and then trimmed.
    for (std::size_t k = 0; k < c.keys.size(); ++k)
      EXPECT_EQ(fort::trim(fort::adjustl(lines[k + 2].substr(0, 20))), c.keys[k]) << c.ieos;
  }
  eos::ieos = 9;
  unit_capture out(61);
  eos::write_options_eos(61);
  const auto lines = lines_of(out.str());
  // Index 6 is the two heading lines plus position 4 in the key list of choice 9; p1pwp at
  // position 9 gives index 11 in the same way.
  EXPECT_EQ(lines[6], optline("rhocrit2pwp", "1.000E+15", "critical density 2 in g/cm^3 (piecewise polytropic eos)"));
  EXPECT_EQ(lines[11],
            optline("p1pwp", "2.466E+34", "pressure at cutoff density rhocrit1pwp (piecewise polytropic eos)"));
}

TEST_F(EosOptions, WrittenBlockReadsBackComplete) {
  for (int choice : {1, 8, 9}) {
    // The framework calls SetUp once per test, so the loop calls it again to clear the values and
    // read counts of the choice before.
    SetUp();
    eos::ieos = choice;
    const auto kv = testing_opts::option_pairs(testing_opts::written(eos::write_options_eos));
    // The choice is put back to 1 after writing, so that for 8 and 9 the final comparison can
    // succeed only if the ieos line was really read.
    eos::ieos = 1;
    for (const auto& [key, value] : kv) {
      read(key.c_str(), value.c_str());
      EXPECT_TRUE(imatch) << key;
      EXPECT_EQ(ierr, 0) << key;
    }
    read("", "");  // the blank tag of the end of the file
    EXPECT_TRUE(igotall) << choice;
    EXPECT_EQ(eos::ieos, choice);
  }
}

// A block counts as complete once the keys its choice needs have been counted. mu is accepted and
// stored without counting, so for choice 1 the ieos line alone completes the block.
TEST_F(EosOptions, CompletenessCountsEveryKeyButMu) {
  read("mu", "2.0");
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);
  EXPECT_EQ(eos::gmw, 2.0);
  read("ieos", "1");
  EXPECT_TRUE(igotall);

  // the piecewise polytropes (8 and 9) need their eight parameters besides the choice
  for (const char* choice : {"8", "9"}) {
    SetUp();
    read("ieos", choice);
    EXPECT_FALSE(igotall) << choice;
    for (const char* k : {"drhocrit", "rhocrit0", "rhocrit1", "rhocrit2", "rhocrit3", "gamma1", "gamma2"}) {
      // The value must pass the range check of its key, or the read would stop the program:
      // drhocrit may not exceed 1, while 1.5 suits both the densities (above 0) and the indices
      // (at least 1). Comparing with a std::string compares the characters and not the pointers.
      read(k, k == std::string("drhocrit") ? "0.5" : "1.5");
      EXPECT_FALSE(igotall) << choice << " " << k;
    }
    // The eighth parameter, after the seven of the loop. Choice 9 is completed here by the same
    // barotropic keys as choice 8.
    read("gamma3", "1.5");
    EXPECT_TRUE(igotall) << choice;
  }

  // a new file read starts counting afresh
  eos::reset_read_counts_eos();
  // igotall was left true by the read before; the blank tag must set it again from the cleared
  // counts.
  read("", "");
  EXPECT_FALSE(igotall);
}

TEST_F(EosOptions, UnknownKeyAndUnreadableValue) {
  // 42 is a marker: an unknown key must leave ierr as the caller had it and report itself through
  // imatch alone.
  ierr = 42;
  read("nokey", "1");
  EXPECT_FALSE(imatch);
  EXPECT_EQ(ierr, 42);
  // The key is known, so it matches, but the conversion fails: ierr becomes non-zero and the
  // stored value stays at its start value 2.381.
  read("mu", "abc");
  EXPECT_TRUE(imatch);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(eos::gmw, 2.381);
  read("drhocrit", "1");  // the upper bound itself is accepted
  EXPECT_EQ(eos::drhocrit0, 1.0);
  // The largest choice accepted; 20 is among the values that stop in the next test.
  read("ieos", "19");
  EXPECT_EQ(eos::ieos, 19);
}

TEST_F(EosOptions, EveryReaderCheckStops) {
  struct bad {
    const char* key;
    const char* value;
    const char* message;
  };
  // Limits that exclude the bound itself are mostly tried with exactly 0. The indices are tried
  // with 0.9, below their inclusive limit of 1, and drhocrit on both sides of its range 0 to 1.
  const bad cases[] = {
      {"ieos", "0", "equation of state choice out of range"},
      {"ieos", "20", "equation of state choice out of range"},
      {"mu", "0", "mu <= 0"},
      {"drhocrit", "-0.1", "drhocrit0 < 0: Negative transition region is nonsense"},
      {"drhocrit", "1.01", "drhocrit0 > 1: Too large of transition region"},
      {"rhocrit1", "0", "rhocrit1 <= 0"},
      {"rhocrit2", "-1e-10", "rhocrit2 <= 0"},
      {"rhocrit3", "0", "rhocrit3 <= 0"},
      {"gamma1", "0.9", "gamma1 < 1.0"},
      {"gamma2", "0.9", "gamma2 < 1.0"},
      {"gamma3", "0.9", "gamma3 < 1.0"},
      {"rhocrit0pwp", "0", "rhocrit0pwp <= 0"},
      {"rhocrit1pwp", "0", "rhocrit1pwp <= 0"},
      {"rhocrit2pwp", "0", "rhocrit2pwp <= 0"},
      {"gamma0pwp", "0.9", "gamma0pwp < 1.0"},
      {"gamma1pwp", "0.9", "gamma1pwp < 1.0"},
      {"gamma2pwp", "0.9", "gamma2pwp < 1.0"},
      {"gamma3pwp", "0.9", "gamma3pwp < 1.0"},
      {"p1pwp", "0", "p1pwp <= 0.0"},
      {"X", "0", "X <= 0.0"},
      {"Z", "-0.02", "Z <= 0.0"},
  };
  for (const auto& c : cases) {
    // Every case starts from the reset parameters, and the capture is made anew inside the loop,
    // so the message found belongs to this case and not to an earlier one.
    SetUp();
    unit_capture log(io::iprint);
    EXPECT_THROW(read(c.key, c.value), io::program_exit) << c.key << " = " << c.value;
    EXPECT_NE(log.str().find(std::string("read_options_eos: ") + c.message), std::string::npos) << log.str();
  }
  // rhocrit0 has no check
  read("rhocrit0", "0");
  EXPECT_EQ(eos::rhocrit0cgs, 0.0);
}

// The choice goes to eosinfo as an argument, so eos::ieos is not set here. Choice 11 adds a line
// to the isothermal text, and choice 14 prints no description, just the line end.
TEST_F(EosOptions, DescriptionOfSimpleChoices) {
  eos::polyk = 0.01;
  eos::gamma = 5.0 / 3.0;
  eos::qfacdisc = 0.75;
  eos::isink = 3;
  struct info_case {
    int ieos;
    std::string text;
  };
  const info_case cases[] = {
      {1, "\n Isothermal equation of state:     cs^2 =   0.010000\n\n"},
      {11, "\n Isothermal equation of state:     cs^2 =   0.010000\n  (ZERO PRESSURE) \n\n"},
      {2, "\n Polytropic equation of state: P =   0.010000*rho^  1.666667\n\n"},
      {3, "\n Locally isothermal eq of state (R_sph): cs^2_0 =   0.010000 qfac =   0.750000\n\n"},
      {6, "\n Locally (on sink  3) isothermal eos (R_sph): cs^2_0 =   0.010000 qfac =   0.750000\n\n"},
      {14, "\n"},
  };
  for (const auto& c : cases) {
    unit_capture out(62);
    eos::eosinfo(c.ieos, 62);
    EXPECT_EQ(out.str(), c.text) << c.ieos;
  }
}

TEST_F(EosOptions, BarotropicDescriptionWithoutWarmMedium) {
  // The sound speed printed is the root of polyk: sqrt(0.01) = 0.1. polyk2 is not set in this
  // test, and the expected text then has no cs_ld, rhocritT or rhocrit0 lines and starts its
  // ranges at rho1.
  eos::polyk = 0.01;
  {
    unit_capture log(io::iprint);
    // The start-up comes before the description in both barotropic tests, after polyk and the
    // units are set. Its own messages go to a separate capture that closes before unit 62 is
    // opened.
    eos::init_eos(8, ierr);
  }
  unit_capture out(62);
  eos::eosinfo(8, 62);
  const std::string p = " Barotropic eq of state: ";
  const std::vector<std::string> expect = {
      " ",
      p + "cs               =  1.000E-01 code units =  1.000E-01 cm/s",
      p + "rhocrit1 == rho1 =  1.000E-14 code units =  1.000E-14 g/cm^3",
      p + "rhocrit2 == rho2 =  1.000E-10 code units =  1.000E-10 g/cm^3",
      p + "rhocrit3 == rho3 =  1.000E-03 code units =  1.000E-03 g/cm^3",
      p,
      p + "P = cs*rho" + std::string(56, ' ') + "for         rho < rho1",
      p + "P = cs*rho1*(rho /rho1)^1.400" + std::string(37, ' ') + "for rho1 <= rho < rho2",
      p + "P = cs*rho1*(rho2/rho1)^1.400*(rho /rho2)^1.100" + std::string(18, ' ') + " for rho2 <= rho < rho3",
      p + "P = cs*rho1*(rho2/rho1)^1.400*(rho3/rho2)^1.100*(rho /rho3)^1.667 for rho3 <= rho",
      "",
  };
  EXPECT_EQ(lines_of(out.str()), expect);
}

TEST_F(EosOptions, BarotropicDescriptionWithTransition) {
  // code units of 1 kg/cm^3 and 100 cm/s: each value in code units, then in cgs
  units::set_units({.dist = 1.0, .mass = 1.0e3, .time = 1.0e-2});
  eos::polyk = 0.01;
  // A non-zero polyk2 brings in the low-density branch. cs_ld = sqrt(1e-4) = 0.01 code units,
  // times 100 cm/s gives 1 cm/s. The transition density is half of rhocrit0 at drhocrit 0.5: 5e-19
  // g/cm^3, divided by the density unit 1000 g/cm^3 gives 5e-22.
  eos::polyk2 = 1.0e-4;
  eos::init_eos(8, ierr);
  unit_capture out(62);
  eos::eosinfo(8, 62);
  // The units are shared state too. They are put back before the first assertion, because a
  // failing ASSERT leaves the test at once and later tests would run in the wrong units.
  units::set_units();
  const auto lines = lines_of(out.str());
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[1], "");
  EXPECT_EQ(lines[2], " Barotropic eq of state: cs_ld            =  1.000E-02 code units =  1.000E+00 cm/s");
  EXPECT_EQ(lines[3], " Barotropic eq of state: cs               =  1.000E-01 code units =  1.000E+01 cm/s");
  EXPECT_EQ(lines[4], " Barotropic eq of state: rhocritT == rhoT =  5.000E-22 code units =  5.000E-19 g/cm^3");
  EXPECT_EQ(lines[5], " Barotropic eq of state: rhocrit0 == rho0 =  1.000E-21 code units =  1.000E-18 g/cm^3");
  EXPECT_EQ(lines[6], " Barotropic eq of state: rhocrit1 == rho1 =  1.000E-17 code units =  1.000E-14 g/cm^3");
  EXPECT_EQ(lines[7], " Barotropic eq of state: rhocrit2 == rho2 =  1.000E-13 code units =  1.000E-10 g/cm^3");
  EXPECT_EQ(lines[8], " Barotropic eq of state: rhocrit3 == rho3 =  1.000E-06 code units =  1.000E-03 g/cm^3");
  EXPECT_EQ(lines[10], " Barotropic eq of state: P = cs_ld*rho" + std::string(53, ' ') + "for         rho < rhoT");
  EXPECT_EQ(lines[11], " Barotropic eq of state: P = 10**(log10(cs_ld**2) + M*(log10(rhoT)-log10(rho)))" +
                           std::string(11, ' ') + " for rhoT <= rho < rho0");
  EXPECT_EQ(lines[12], " Barotropic eq of state: P = cs*rho" + std::string(56, ' ') + "for rho0 <= rho < rho1");
}

// Four particles on the x axis at x = 1 to 4, all with u = 1.5. Then 2/3 u = 1 equals the polyk
// set beforehand, so a test that changes nothing sees no difference warning.
class SetPolyk : public EosOptions {
 protected:
  fort::vec<double> u{4};
  fort::cols<double, 4> xyzh{4};
  void SetUp() override {
    // The override hides the base version, so it is called explicitly, and first: its reset would
    // otherwise undo the polyk set below.
    EosOptions::SetUp();
    for (long i = 1; i <= 4; ++i) {
      u(i) = 1.5;
      xyzh(1, i) = static_cast<double>(i);
    }
    eos::polyk = 1.0;
  }
};

TEST_F(SetPolyk, LocallyIsothermalFromReferenceParticle) {
  eos::qfacdisc = 0.75;
  unit_capture out(63);
  xyzh(1, 2) = 2.0;  // the reference particle is npart/2
  u(2) = 3.0;
  eos::setpolyk(3, 63, u, xyzh, 4);
  // With four particles the reference is particle 2, at r = 2 with u = 3: 2/3 * 3 * (r^2)^0.75 = 2
  // * 4^0.75, about 5.66. That differs from the earlier polyk of 1, hence the warning.
  EXPECT_DOUBLE_EQ(eos::polyk, 2.0 * std::pow(4.0, 0.75));
  EXPECT_NE(out.str().find("WARNING! polyk set using RK2 in dump differs from that set using thermal energy"),
            std::string::npos);
}

TEST_F(SetPolyk, LocallyIsothermalAboutOriginOrSinkFromTheReferenceParticle) {
  // the reference particle 2 at (1, 2, 2), h = 0.7, u = 3: polyk = (2/3) u r^(2q) with r its
  // distance from the origin (choice 3) or from sink isink (choice 6)
  eos::qfacdisc = 0.75;
  xyzh(1, 2) = 1.0;
  xyzh(2, 2) = 2.0;
  xyzh(3, 2) = 2.0;
  // The smoothing length shares the array with the position; a non-zero value shows if it slips
  // into the distance.
  xyzh(4, 2) = 0.7;
  u(2) = 3.0;
  // This must come before the sink positions are written below, as they live in that store.
  memory::allocate_memory(1, {.part_only = true});  // the sinks' array, through the particle store
  struct sink_case {
    int ieos, isink;
    double sx, sy, sz;
    double r2;
  };
  // The squared distances by hand: from the origin 1 + 4 + 4 = 9; from the sink at (1, 0, 4) 0 + 4
  // + 4 = 8; from the one at (-1, 2, 0) 4 + 0 + 4 = 8. The sink numbers 1 and maxptmass are the
  // two ends of the allowed range.
  const sink_case cases[] = {
      {3, 0, 0, 0, 0, 9.0},
      {6, 1, 1.0, 0.0, 4.0, 8.0},
      {6, dim::maxptmass, -1.0, 2.0, 0.0, 8.0},
  };
  for (const auto& c : cases) {
    // setpolyk overwrote this in the case before, so each case starts again from the same value.
    eos::polyk = 1.0;
    eos::isink = c.isink;
    if (c.isink > 0) {
      part::xyzmh_ptmass(1, c.isink) = c.sx;
      part::xyzmh_ptmass(2, c.isink) = c.sy;
      part::xyzmh_ptmass(3, c.isink) = c.sz;
    }
    unit_capture out(63);
    eos::setpolyk(c.ieos, 63, u, xyzh, 4);
    EXPECT_NEAR(eos::polyk, 2.0 * std::pow(c.r2, 0.75), 1e-14) << c.ieos << " " << c.isink;
    // Clears the sink again, so that a later case or test does not find it displaced. The test on
    // isink inside the loop condition keeps choice 3 from touching a column 0.
    for (int k = 1; k <= 3 && c.isink > 0; ++k) part::xyzmh_ptmass(k, c.isink) = 0.0;
  }
  // One below and one above the valid sink numbers: both must stop the run instead of indexing
  // outside the sink array.
  for (int isink : {0, dim::maxptmass + 1}) {
    eos::isink = isink;
    unit_capture out(63);
    EXPECT_THROW(eos::setpolyk(6, 63, u, xyzh, 4), io::program_exit) << isink;
  }
}

// Two of the four energies differ from the 1.5 of the first two particles, yet the warning must
// appear a single time; the second search starts one character after the first hit to prove it.
TEST_F(SetPolyk, IsothermalWarnsOnceAboutDifferentEnergies) {
  u(3) = 2.0;
  u(4) = 2.5;
  unit_capture out(63);
  eos::setpolyk(1, 63, u, xyzh, 4);
  EXPECT_DOUBLE_EQ(eos::polyk, 1.0);
  const std::string s = out.str();
  const auto first = s.find("WARNING! different utherms but run is isothermal");
  ASSERT_NE(first, std::string::npos);
  EXPECT_EQ(s.find("WARNING! different utherms", first + 1), std::string::npos);
  // the same polyk gives no difference warning
  EXPECT_EQ(s.find("differs"), std::string::npos);
}

TEST_F(SetPolyk, StopsOnGammaOneAndNegativeEnergy) {
  {
    // An adiabatic pressure formed as (gamma - 1) rho u vanishes at gamma = 1, so choice 2 has to
    // stop. gamma keeps this value in the blocks below, which use the isothermal choice.
    eos::gamma = 1.0;
    unit_capture out(63);
    try {
      eos::setpolyk(2, 63, u, xyzh, 4);
      ADD_FAILURE() << "no stop";
    } catch (const io::program_exit& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_NE(out.str().find("silly to use gamma==1 without using isothermal eos"), std::string::npos);
  }
  {
    // One negative energy, that of particle 2, is enough to stop the run.
    u(2) = -1.0;
    unit_capture out(63);
    EXPECT_THROW(eos::setpolyk(1, 63, u, xyzh, 4), io::program_exit);
    EXPECT_NE(out.str().find("ERROR: polyk < 0 in setting equation of state"), std::string::npos);
  }
  {
    // Zero is the boundary case: it is reported, but the call returns normally, so nothing is
    // caught here.
    u.fill(0.0);
    unit_capture out(63);
    eos::setpolyk(1, 63, u, xyzh, 4);
    EXPECT_NE(out.str().find("WARNING: polyk = 0 in equation of state"), std::string::npos);
  }
}

TEST_F(EosOptions, TableFileOfIsothermalChoice) {
  const corvane::testing_util::private_dir tmp("eos_dat");
  const auto& dir = tmp.path();
  const auto old = std::filesystem::current_path();
  // The table is written under a fixed name into the working directory, so the test moves to a
  // private one. It moves back once the lines are read and before the assertions, since a failing
  // ASSERT would leave later tests in the wrong place.
  std::filesystem::current_path(dir);
  eos::ieos = 1;
  eos::polyk = 1.0;
  eos::temperature_coef = 0.25;
  // The last argument scales speeds: with polyk = 1, P/rho is 3^2 = 9 and the sound speed is 3.
  // The factor 2 leaves no trace in the values compared. The temperature is 0.25 * 2.381 =
  // 0.59525, formed from P/rho before scaling.
  eos::print_eos_to_file(-20.0, -10.0, 2.0, 3.0);
  std::ifstream in("EOS.dat");
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  std::filesystem::current_path(old);

  // Two heading lines and 1000 rows. The density rises by 0.01 in log10 per row, so the last row,
  // index 1001, is at -20 + 9.99 = -10.01 and the upper end -10 itself is not tabulated.
  ASSERT_EQ(lines.size(), 1002u);
  EXPECT_EQ(lines[0], "# Equation of state properties; all values in cgs");
  EXPECT_EQ(fort::trim(lines[1]),
            "# [01         rho]   [02           P]   [03       P/rho]   [04         c_s]   [05           T]");
  for (std::size_t k : {std::size_t{2}, std::size_t{1001}}) {
    std::istringstream row(lines[k]);
    double rho, p, ponrho, cs, t;
    row >> rho >> p >> ponrho >> cs >> t;
    const double rho_expect = std::pow(10.0, -20.0 + static_cast<double>(k - 2) * 0.01);
    EXPECT_NEAR(rho / rho_expect, 1.0, 1e-9);
    EXPECT_NEAR(ponrho, 9.0, 1e-9);
    EXPECT_NEAR(p / (9.0 * rho), 1.0, 1e-9);
    EXPECT_NEAR(cs, 3.0, 1e-9);
    EXPECT_NEAR(t, 0.25 * 2.381, 1e-9);
  }
  EXPECT_EQ(lines[2].substr(0, 19), "  1.0000000000E-20 ");
}

TEST_F(EosOptions, TableFileThatCannotBeWrittenStops) {
  // EOS.dat naming a device that takes no data: every write fails
  const corvane::testing_util::private_dir tmp("eos_dat_full");
  const auto& dir = tmp.path();
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  // The link can be opened like an ordinary file and the error comes with the data, so what is
  // tested is the check of the writes and not that of the open.
  std::filesystem::create_symlink("/dev/full", "EOS.dat");
  unit_capture log(io::iprint);
  eos::ieos = 1;
  eos::polyk = 1.0;
  // The stop is caught and remembered, so the working directory is restored before anything is
  // asserted.
  bool stopped = false;
  try {
    eos::print_eos_to_file(-20.0, -10.0, 1.0, 1.0);
  } catch (const io::program_exit&) {
    stopped = true;
  }
  std::filesystem::current_path(old);
  EXPECT_TRUE(stopped);
  EXPECT_NE(log.str().find("EOS.dat could not be written"), std::string::npos) << log.str();
}

// relaxflag belongs to the Helmholtz equation of state: its block ends with it, and a value
// read under another choice is written back too.
TEST_F(EosOptions, RelaxflagIsCheckedAndWrittenBack) {
  const std::string line = optline("relaxflag", "0", "0=evolve, 1=relaxation on (keep T const)");
  eos::ieos = 3;
  // With nothing read, choice 3 does not write the key. After the read below it must be the last
  // line of the block, although the choice is still 3.
  EXPECT_EQ(testing_opts::written(eos::write_options_eos).find("relaxflag"), std::string::npos);
  read("relaxflag", "0");
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(eos_helmholtz::relaxflag, 0);
  auto lines = lines_of(testing_opts::written(eos::write_options_eos));
  EXPECT_EQ(lines.back(), line);
  eos::ieos = 15;
  lines = lines_of(testing_opts::written(eos::write_options_eos));
  // Under choice 15 the key belongs to the block and has also been read as an extra one; it must
  // not be written by both routes.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 1);
  EXPECT_EQ(lines.back(), line);
  for (const char* bad : {"2", "-1"}) {
    unit_capture log(io::iprint);
    EXPECT_THROW(read("relaxflag", bad), io::program_exit) << bad;
    EXPECT_NE(log.str().find("read_options_eos_helmholtz: relax flag incorrect, try using 0 (evolve) or 1 (relaxation)"),
              std::string::npos)
        << log.str();
  }
  testing_eos::reset_eos_parameters();
}

TEST_F(EosOptions, KeysOfAnotherChoiceReadWithNewValuesAreWrittenBack) {
  // a file of choice 3 that also sets the hydrogen fraction and a barotropic index
  eos::ieos = 3;
  read("X", "0.7");
  read("gamma2", "1.25");
  read("gamma1", "1.4");  // its start value: nothing to keep
  read("Z", "abc");       // not read: nothing to keep
  const auto kv = testing_opts::option_pairs(testing_opts::written(eos::write_options_eos));
  // The two kept keys follow the choice's own block in a fixed order: gamma2 comes before X
  // although X was read first.
  const std::vector<std::pair<std::string, std::string>> expect = {
      {"ieos", "3"}, {"mu", "2.381"}, {"gamma2", "1.250"}, {"X", "0.700"}};
  EXPECT_EQ(kv, expect);

  // under their own choice they stand in their block's order, once
  eos::ieos = 10;
  const auto kv10 = testing_opts::option_pairs(testing_opts::written(eos::write_options_eos));
  // X now stands inside the block of choice 10, next to Z at its start value, and is not repeated;
  // gamma2 is still foreign to this choice and follows at the end.
  const std::vector<std::pair<std::string, std::string>> expect10 = {
      {"ieos", "10"}, {"mu", "2.381"}, {"X", "0.700"}, {"Z", "0.020"}, {"gamma2", "1.250"}};
  EXPECT_EQ(kv10, expect10);
}

}  // namespace
}  // namespace corvane
