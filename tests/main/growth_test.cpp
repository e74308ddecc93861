// Grain growth: unit conversion and checks, the relative velocity, growth and fragmentation
// rates, the snow line, and the option pairs of the .in and .setup files.
#include "main/growth.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/viscosity.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

// Options, thresholds and key counts are globals of the growth module, so they are reset both
// before and after each test. Loops over cases call SetUp again for the same reason: a row must
// not inherit values or counts from the one before.
class Growth : public ::testing::Test {
 protected:
  void SetUp() override {
    options::set_default_options();
    growth::reset_read_counts_growth();
    growth::set_defaults_growth();
    part::nptmass = 0;
  }
  void TearDown() override {
    growth::set_defaults_growth();
    growth::reset_read_counts_growth();
  }
  // The error code starts at -1, so a result of 0 shows that init_growth set it.
  int init() {
    int ierr = -1;
    growth::init_growth(ierr);
    return ierr;
  }
};

// Code units equal cgs here, so 15 m/s becomes 1500 and 5 m/s becomes 500. The snow line has two
// variables: rsnow keeps the 100 au of the input and rsnow_code holds the converted radius, which
// is why repeating the initialisation cannot scale it twice.
TEST_F(Growth, OptionsConvertedOnceToCodeUnits) {
  EXPECT_EQ(init(), 0);
  EXPECT_DOUBLE_EQ(growth::vref, 100.0);
  EXPECT_DOUBLE_EQ(growth::vfrag, 1500.0);
  EXPECT_DOUBLE_EQ(growth::vfragin, 500.0);
  EXPECT_DOUBLE_EQ(growth::rsnow_code, 100.0 * 1.496e13);
  EXPECT_DOUBLE_EQ(growth::grainsizemin, 5.0e-3);
  EXPECT_EQ(init(), 0);  // a second call does not convert the snow line again
  EXPECT_DOUBLE_EQ(growth::rsnow_code, 100.0 * 1.496e13);
  EXPECT_EQ(growth::rsnow, 100.0);
}

TEST_F(Growth, InitialisationChecks) {
  struct check_case {
    const char* name;
    int ifrag, isnow;
    double vfragsi, vfraginsi, tsnow, gsizemin;
    int irealvisc;
    int ierr;
    const char* message;
  };
  // Each row spoils one or two inputs and gives the code and message expected. With both a
  // negative grain floor and an unknown snow line, the returned code is 2, not 1. The last row has
  // a zero threshold and a negative floor, yet passes because ifrag is -1.
  const check_case cases[] = {
      {"uniform threshold", 1, 0, 0.0, 5, 150, 5e-3, 0, 2, "vfrag <= 0"},
      {"snow temperature", 1, 2, 15, 5, 0.0, 5e-3, 0, 2, "Tsnow <= 0"},
      {"inner threshold", 0, 1, 15, 0.0, 150, 5e-3, 0, 3, "vfragin <= 0"},
      {"grain floor kept with bad snow line", 1, 5, 15, 5, 150, -1.0, 0, 2, "unknown snow line choice"},
      {"grain floor", 1, 0, 15, 5, 150, -1.0, 0, 1, "grainsizemin < 0"},
      {"viscosity type", 0, 0, 15, 5, 150, 5e-3, 1, 4, "shearparam should be used for growth when irealvisc /= 1"},
      {"no fragmentation checks nothing", -1, 0, 0.0, 5, 150, -1.0, 0, 0, nullptr},
  };
  for (const auto& c : cases) {
    SetUp();
    growth::ifrag = c.ifrag;
    growth::isnow = c.isnow;
    growth::vfragsi = c.vfragsi;
    growth::vfraginsi = c.vfraginsi;
    growth::tsnow = c.tsnow;
    growth::gsizemincgs = c.gsizemin;
    viscosity::irealvisc = c.irealvisc;
    testing_opts::unit_capture log(io::iprint);
    const int ierr = init();
    EXPECT_EQ(ierr, c.ierr) << c.name;
    // A null message marks the row that expects success, where there is no text to look for.
    if (c.message) {
      EXPECT_NE(log.str().find(std::string("init_growth: ") + c.message), std::string::npos) << c.name;
    }
  }
}

// With a turbulent velocity of 2 and St = 1, zero drift gives Sc = 2, so the result is
// 1.4142135624 * 2 * 1 / 2. The rounded constant is deliberate in the expected value:
// std::sqrt(2.0) differs by more than EXPECT_DOUBLE_EQ tolerates. Zero turbulent velocity must
// give exactly zero.
TEST_F(Growth, RelativeVelocityOfGrains) {
  const double a[4] = {1.0, 1.0, 1.0, 0.0};  // cs, rhogas, St = 1, dv = 0
  EXPECT_DOUBLE_EQ(growth::vrelative(a, 2.0), 1.4142135624 * 2.0 * 1.0 / 2.0);
  EXPECT_EQ(growth::vrelative(a, 0.0), 0.0);
  const double b[4] = {1.0, 1.0, 1.0, 2.0};  // dv = vt: Sc = 2 sqrt 2
  const double sc = 2.0 * std::sqrt(2.0);
  EXPECT_DOUBLE_EQ(growth::vrelative(b, 2.0), 1.4142135624 * 2.0 * std::sqrt(sc - 1.0) / sc);
}

TEST_F(Growth, SnowLineBoundariesAreInside) {
  const double v[3] = {0, 0, 0};
  int izone = -1;
  growth::isnow = 1;
  growth::rsnow_code = 5.0;
  // The radius is sqrt(9 + 16) = 5, exactly the snow line, and counts as zone 1. The next point
  // lies at about 5.41 and falls in zone 2.
  const double at[4] = {3.0, 4.0, 0.0, 0.1};
  growth::comp_snow_line(at, v, 1.0, izone);
  EXPECT_EQ(izone, 1);
  const double out[4] = {3.0, 4.5, 0.0, 0.1};
  growth::comp_snow_line(out, v, 1.0, izone);
  EXPECT_EQ(izone, 2);

  growth::isnow = 2;
  // With these settings the temperature equals temperature_coef, so 150 sits exactly on Tsnow and
  // 149 is just below it.
  eos::ieos = 1;
  eos::polyk = 1.0;
  eos::gmw = 1.0;
  eos::temperature_coef = 150.0;  // T = 150 K, exactly Tsnow
  growth::comp_snow_line(at, v, 1.0, izone);
  EXPECT_EQ(izone, 1);
  eos::temperature_coef = 149.0;
  growth::comp_snow_line(at, v, 1.0, izone);
  EXPECT_EQ(izone, 2);
  // The mean molecular weight is a global, so the 1.0 used above is not left behind.
  eos::gmw = 2.381;
  growth::isnow = 0;
  growth::comp_snow_line(at, v, 1.0, izone);
  EXPECT_EQ(izone, 0);
}

// Four particles take different paths through the rate loop: live dust, accreted dust, gas and
// boundary. The arrays are local to the fixture, but the particle types are read from the global
// store, which must therefore be allocated before iphase is set.
class GrowthRate : public Growth {
 protected:
  static constexpr int n = 4;
  fort::cols<double, 4> xyzh{n};
  fort::cols<double, 3> vxyzu{n};
  fort::cols<double, 4> dgp{n};
  fort::cols<double, 2> dustprop{n};
  fort::vec<double> vrelvf{n}, dsdt{n};
  void SetUp() override {
    Growth::SetUp();
    memory::allocate_memory(n, {.part_only = true});  // the store's iphase, through the store
    part::massoftype.fill(0.0);
    part::massoftype(part::idust) = 1.0e-3;
    part::hfact = 1.2;
    viscosity::shearparam = 1.0e-2;
    for (long i = 1; i <= n; ++i) {
      xyzh(1, i) = 1.0;
      xyzh(4, i) = 0.1;
      dgp(1, i) = 0.05;  // cs
      dgp(2, i) = 1.0;   // rhogas
      dgp(3, i) = 0.5;   // St
      dgp(4, i) = 0.01;  // dv
      dustprop(1, i) = 1.0e-2;
      dustprop(2, i) = 3.0;
      // The marker separates a skipped particle, which keeps -99, from an accreted one, whose rate
      // is set to 0.
      dsdt(i) = -99.0;
    }
    part::iphase(1) = part::idust;
    part::iphase(2) = part::idust;
    xyzh(4, 2) = -0.1;  // accreted
    part::iphase(3) = part::igas;  // one-fluid dust is off: skipped
    part::iphase(4) = 3;           // boundary: skipped
    init();
  }
  // Rebuilds the expected growth rate as dust density over intrinsic grain density times relative
  // velocity. It takes the velocity from get_vrelonvfrag, so it checks how get_growth_rate
  // combines the terms and not the velocity itself.
  double growth_rate(int i) {
    double vrel = 0, ratio = 0;
    growth::get_vrelonvfrag(xyzh.col(i), vxyzu.col(i), vrel, ratio, dgp.col(i));
    return part::rhoh(xyzh(4, i), part::massoftype(part::idust)) / dustprop(2, i) * vrel;
  }
};

TEST_F(GrowthRate, GrowthBelowAndFragmentationAtThreshold) {
  const double rate = growth_rate(1);
  ASSERT_GT(rate, 0.0);
  growth::get_growth_rate(n, xyzh, vxyzu, dgp, vrelvf, dustprop, dsdt);
  EXPECT_LT(vrelvf(1), 1.0);
  EXPECT_DOUBLE_EQ(dsdt(1), rate);
  EXPECT_EQ(dsdt(2), 0.0);
  EXPECT_EQ(dsdt(3), -99.0);
  EXPECT_EQ(dsdt(4), -99.0);

  // threshold equal to the relative velocity: vrelvf exactly 1
  double vrel = 0, ratio = 0;
  growth::get_vrelonvfrag(xyzh.col(1), vxyzu.col(1), vrel, ratio, dgp.col(1));
  // A ratio of exactly 1 already counts as fragmentation, so the rate keeps its size and changes
  // sign.
  growth::vfrag = vrel;
  growth::get_growth_rate(n, xyzh, vxyzu, dgp, vrelvf, dustprop, dsdt);
  EXPECT_EQ(vrelvf(1), 1.0);
  EXPECT_DOUBLE_EQ(dsdt(1), -rate);
  // The second fragmentation model weakens the loss near the threshold: at a ratio of 1 it is half
  // the full rate.
  growth::ifrag = 2;
  growth::get_growth_rate(n, xyzh, vxyzu, dgp, vrelvf, dustprop, dsdt);
  EXPECT_DOUBLE_EQ(dsdt(1), -0.5 * rate);
  // Without fragmentation the velocity is divided by vref instead, and the grain grows although
  // vfrag still equals its velocity.
  growth::ifrag = 0;
  growth::get_growth_rate(n, xyzh, vxyzu, dgp, vrelvf, dustprop, dsdt);
  EXPECT_DOUBLE_EQ(vrelvf(1), vrel / growth::vref);
  EXPECT_DOUBLE_EQ(dsdt(1), rate);
  growth::ifrag = -1;
  growth::get_growth_rate(n, xyzh, vxyzu, dgp, vrelvf, dustprop, dsdt);
  EXPECT_EQ(dsdt(1), 0.0);
}

// The drift dv is still 0.01 here, but without turbulence the relative velocity vanishes, and with
// it both the ratio and the rate.
TEST_F(GrowthRate, NoTurbulenceNoGrowth) {
  viscosity::shearparam = 0.0;
  growth::get_growth_rate(n, xyzh, vxyzu, dgp, vrelvf, dustprop, dsdt);
  EXPECT_EQ(dsdt(1), 0.0);
  EXPECT_EQ(vrelvf(1), 0.0);
}

// The floor of 5.0e-3 applies only when fragmentation is on: the dust grain of 1.0e-4 is left
// alone with ifrag 0 and raised with ifrag 1. A grain exactly at the floor stays there.
TEST_F(GrowthRate, SmallestGrainSizeUnderFragmentation) {
  dustprop(1, 1) = 1.0e-4;
  dustprop(1, 3) = 1.0e-4;  // gas without one-fluid dust keeps its value
  dustprop(1, 2) = growth::grainsizemin;
  growth::ifrag = 0;
  growth::check_dustprop(n, dustprop);
  EXPECT_EQ(dustprop(1, 1), 1.0e-4);
  growth::ifrag = 1;
  growth::check_dustprop(n, dustprop);
  EXPECT_EQ(dustprop(1, 1), growth::grainsizemin);
  EXPECT_EQ(dustprop(1, 2), growth::grainsizemin);
  EXPECT_EQ(dustprop(1, 3), 1.0e-4);
}

// The three flags persist between calls to read, as they would for a caller going through an input
// file line by line.
class GrowthOptions : public Growth {
 protected:
  bool imatch = false, igotall = false;
  int ierr = 0;
  void read(const std::string& key, const std::string& value) {
    growth::read_options_growth(key, value, imatch, igotall, ierr);
  }
  static std::vector<std::pair<std::string, std::string>> written(void (*writer)(int)) {
    return testing_opts::option_pairs(testing_opts::written(writer));
  }
};

// The keys written depend on the state: flyby appears in the rows with sinks, and a snow line
// replaces vfrag by its position or temperature and two thresholds. The reader must ask for the
// same set, or a file just written would count as incomplete.
TEST_F(GrowthOptions, WrittenInputBlocksReadBackComplete) {
  struct block_case {
    int ifrag, isnow, nptmass;
    std::vector<std::string> keys;
  };
  const block_case cases[] = {
      {0, 0, 0, {"wbymass", "ifrag"}},
      {0, 0, 2, {"wbymass", "flyby", "ifrag"}},
      {1, 0, 0, {"wbymass", "ifrag", "grainsizemin", "isnow", "vfrag"}},
      {1, 1, 0, {"wbymass", "ifrag", "grainsizemin", "isnow", "rsnow", "vfragin", "vfragout"}},
      {-1, 2, 3, {"wbymass", "flyby", "ifrag", "grainsizemin", "isnow", "Tsnow", "vfragin", "vfragout"}},
  };
  for (const auto& c : cases) {
    SetUp();
    growth::ifrag = c.ifrag;
    growth::isnow = c.isnow;
    part::nptmass = c.nptmass;
    const auto kv = written(growth::write_options_growth);
    std::vector<std::string> keys;
    for (const auto& [k, v] : kv) keys.push_back(k);
    EXPECT_EQ(keys, c.keys) << c.ifrag << " " << c.isnow;
    // Both choices are changed before reading, so in the rows with ifrag 0 or -1 the final
    // comparison shows that the reader restored the value.
    growth::ifrag = 1;
    growth::isnow = 0;
    for (const auto& [k, v] : kv) {
      read(k, v);
      EXPECT_TRUE(imatch) << k;
      EXPECT_EQ(ierr, 0) << k;
    }
    EXPECT_TRUE(igotall) << c.ifrag << " " << c.isnow;
    EXPECT_EQ(growth::ifrag, c.ifrag);
  }
}

// The input file must show 100 au even after initialisation. Writing the converted radius would
// make the next run convert it again.
TEST_F(GrowthOptions, SnowLineRadiusStaysInAuThroughInitialisation) {
  growth::isnow = 1;
  init();
  const auto kv = written(growth::write_options_growth);
  bool found = false;
  for (const auto& [k, v] : kv) {
    if (k == "rsnow") {
      EXPECT_EQ(v, "100.");
      found = true;
    }
  }
  EXPECT_TRUE(found);
}

TEST_F(GrowthOptions, FragmentationNeedsItsFurtherKeys) {
  read("wbymass", "T");
  read("ifrag", "0");
  EXPECT_TRUE(igotall);  // growth alone: two keys
  // The key counts start afresh, but igotall is still true from the first half, so the last check
  // also shows that the reader clears it.
  SetUp();
  read("wbymass", "T");
  read("ifrag", "1");
  EXPECT_FALSE(igotall);  // fragmentation also needs grainsizemin, isnow and vfrag
}

// Once flyby has been read, two keys no longer complete the set, even though nptmass is 0; ifrag
// is needed as the third.
TEST_F(GrowthOptions, FlybyKeyWithOneSinkCounts) {
  read("wbymass", "T");
  read("flyby", "F");
  EXPECT_FALSE(igotall);
  read("ifrag", "0");
  EXPECT_TRUE(igotall);
  // An unknown key must leave an earlier error code as it was, hence the nonzero start value.
  ierr = 3;
  read("vfragx", "1");
  EXPECT_FALSE(imatch);
  EXPECT_EQ(ierr, 3);
}

// Unlike the input file, the setup file lists the keys for both kinds of snow line and for the
// uniform threshold at once, although isnow is 0.
TEST_F(GrowthOptions, SetupFileOptions) {
  const auto kv = written(growth::write_growth_setup_options);
  std::vector<std::string> keys;
  infile_utils::inopts_db db;
  for (const auto& [k, v] : kv) {
    keys.push_back(k);
    db.push_back({k, v, false});
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"ifrag", "isnow", "rsnow", "Tsnow", "vfrag", "vfragin", "vfragout",
                                            "grainsizemin"}));
  // These values differ from the written ones, so finding 1 and 15 afterwards shows they came from
  // the database.
  growth::ifrag = 0;
  growth::vfragsi = 0.0;
  int nerr = 0;
  growth::read_growth_setup_options(db, nerr);
  EXPECT_EQ(nerr, 0);
  EXPECT_EQ(growth::ifrag, 1);
  EXPECT_EQ(growth::vfragsi, 15.0);

  // out of range: counted
  for (auto& e : db)
    if (e.tag == "isnow") e.val = "3";
  {
    // The capture takes whatever the reader prints to this unit about the bad value. Only isnow
    // was changed, so the count rises from 0 to exactly 1.
    testing_opts::unit_capture out(io::iprint);
    growth::read_growth_setup_options(db, nerr);
  }
  EXPECT_EQ(nerr, 1);
}

// Initialisation must come first, because the code-unit figures are the converted variables: 100
// au prints as 1.496E+15 and 15 m/s as 1.500E+03. The text is compared exactly, including trailing
// blanks.
TEST_F(GrowthOptions, Summary) {
  growth::isnow = 1;
  init();
  EXPECT_EQ(testing_opts::written(growth::print_growthinfo),
            " Using growth/frag where ds = (+ or -) vrel*rhod/graindens*dt   \n"
            " Computing Vrel with alphaSS =  0.100    \n"
            " grainsizemin =  5.000E-03 cm =  5.000E-03 (code units)\n"
            " ===> Using position based snow line <=== \n"
            " rsnow =   100.        AU =  1.496E+15 (code units)\n"
            " vfragin =   5.00     m/s =   500.     (code units)\n"
            " vfragout =   15.0     m/s =  1.500E+03 (code units)\n");
}

}  // namespace
}  // namespace corvane
