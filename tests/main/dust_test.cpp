// Gas-dust drag: drag coefficients, stopping times in every regime against their closed
// forms, the option block with numbered species, and the summary.
#include "main/dust.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "kept_values.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

// Sets the drag, gas and species globals, calls the dust module's drag and option routines, and
// compares what they return or write with closed forms worked out in the tests. Drag puts the
// globals in a known state and runs init_drag before each test, since the expected stopping times
// are built from the coefficients it leaves behind. DragOptions adds the flags that successive
// option reads share, so that a written block can be fed back line by line.
constexpr double pi = 3.1415926536;
constexpr double huge = std::numeric_limits<double>::max();

// kept is a member, so it takes its copies when the fixture is constructed, before SetUp
// overwrites the values.
class Drag : public ::testing::Test {
 protected:
  // what the tests set is put back when each ends, so that a later test of the drag options
  // meets the drag form it started with
  testing_util::kept_values<int, double, double, double> kept{dust::idrag, dust::k_code(1), dust::k_code(2),
                                                              eos::gamma};
  void SetUp() override {
    options::set_default_options();
    dust::reset_read_counts_dust();
    dust::idrag = 1;
    dust::k_code(1) = 1.0;
    dust::k_code(2) = 1.0;
    // gamma must be in place before init_drag, which derives the coefficients from it: 5/3 gives
    // about 1.236 for coeff_gei_1 and half that for cste_mu.
    eos::gamma = 5.0 / 3.0;
    int ierr = 0;
    dust::init_drag(ierr);
    ASSERT_EQ(ierr, 0);
  }
};

TEST_F(Drag, CoefficientsFromGammaAndUnits) {
  // The comparison allows 4 ulp, while pi cut to ten decimals is off by about 3e-12 relative, so
  // the test and init_drag must use the same rounded pi.
  EXPECT_DOUBLE_EQ(dust::coeff_gei_1, std::sqrt(8.0 / (pi * 5.0 / 3.0)));
  EXPECT_DOUBLE_EQ(dust::cste_mu, std::sqrt(2.0 / (pi * 5.0 / 3.0)));
  // 5 pi/(64 sqrt 2) m_H2 / sigma_H2 in cgs
  EXPECT_DOUBLE_EQ(dust::seff, 5.0 * pi / (64.0 * std::sqrt(2.0)) * 3.34524316e-24 / 2.367e-15);

  testing_opts::unit_capture log(io::iprint);
  // Two checks fail in one call. Both messages are expected, so init_drag has to go on after the
  // first failure, and it still computes the coefficients from the bad gamma.
  eos::gamma = 0.9;
  dust::idrag = 2;
  dust::k_code(2) = -1.0;
  int ierr = 0;
  dust::init_drag(ierr);
  EXPECT_EQ(ierr, 4);  // the last failed check
  EXPECT_NE(log.str().find("init_drag: gamma < 1"), std::string::npos);
  EXPECT_NE(log.str().find("init_drag: K_code < 0"), std::string::npos);
  EXPECT_DOUBLE_EQ(dust::coeff_gei_1, std::sqrt(8.0 / (pi * 0.9)));
}

TEST_F(Drag, EpsteinRegime) {
  // With the mean free path at 1 the Knudsen number is 9/(4s): 22.5 for s = 0.1, and exactly 1 for
  // the 2.25 used below.
  const double rhog = dust::seff;  // mean free path 1
  const double s = 0.1, rhos = 3.0, rhod = 0.5 * rhog, cs = 2.0;
  double ts = 0;
  int iregime = -1;
  dust::get_ts(1, 1, s, rhos, rhog, rhod, cs, 0.0, ts, iregime);
  EXPECT_EQ(iregime, dust::iregime_epstein);
  EXPECT_NEAR(ts, rhos * s / (dust::coeff_gei_1 * cs * (rhog + rhod)), 1e-13 * ts);

  // The correction is x = 0.2209 dv2/cs^2. Here x = 0.05, which still counts as plain Epstein; x =
  // 1 further down divides the stopping time by sqrt(1 + x) = sqrt 2.
  const double dv2_small = 0.05 / 0.22089323345625 * cs * cs;
  dust::get_ts(1, 1, s, rhos, rhog, rhod, cs, dv2_small, ts, iregime);
  EXPECT_EQ(iregime, dust::iregime_epstein);
  const double dv2 = 1.0 / 0.22089323345625 * cs * cs;  // supersonic correction x = 1
  dust::get_ts(1, 1, s, rhos, rhog, rhod, cs, dv2, ts, iregime);
  EXPECT_EQ(iregime, dust::iregime_epstein_supersonic);
  EXPECT_NEAR(ts, rhos * s / (dust::coeff_gei_1 * cs * std::sqrt(2.0) * (rhog + rhod)), 1e-12 * ts);

  // Knudsen number exactly 1 is still Epstein
  dust::get_ts(1, 1, 2.25, rhos, rhog, rhod, cs, 0.0, ts, iregime);
  EXPECT_EQ(iregime, dust::iregime_epstein);
  // no grain size: Epstein; no grain density: perfect coupling
  dust::get_ts(1, 1, 0.0, 0.0, rhog, rhod, cs, 0.0, ts, iregime);
  // 1/huge is about 5.6e-309, subnormal but not zero, so the stopping time stays positive.
  EXPECT_EQ(ts, 1.0 / huge);
}

TEST_F(Drag, StokesRegimes) {
  const double rhog = dust::seff;  // mean free path 1
  // s = 4 gives a Knudsen number of 0.5625, below 1, which selects the Stokes branch.
  const double s = 4.0, rhos = 3.0, rhod = 0.25 * rhog, cs = 1.0;
  const double nu = dust::cste_mu * cs;
  const double rhosum = rhog + rhod;
  struct stokes_case {
    double dv;
    int iregime;
    double ts;
  };
  auto re = [&](double dv) { return 2.0 * s * dv / nu; };
  // Speeds are chosen backwards from the Reynolds number 2 s dv/nu, here 10 and 1000. At Re = 1
  // the low and middle forms give the same time, so there only iregime tells which branch ran. The
  // low form has no dv in it, which keeps dv = 0 finite.
  const double dv_mid = 10.0 * nu / (2.0 * s), dv_high = 1000.0 * nu / (2.0 * s);
  const stokes_case cases[] = {
      {0.0, dust::iregime_stokes_low, rhos * s * s / (4.5 * nu * rhosum)},
      {nu / 8.0, dust::iregime_stokes_low, rhos * s * s / (4.5 * nu * rhosum)},  // Re exactly 1
      {dv_mid, dust::iregime_stokes_mid, rhos * s * std::pow(re(dv_mid), 0.6) / (9.0 * dv_mid * rhosum)},
      {dv_high, dust::iregime_stokes_high, rhos * s / (0.163075 * dv_high * rhosum)},
  };
  for (const auto& c : cases) {
    double ts = 0;
    int iregime = -1;
    dust::get_ts(1, 1, s, rhos, rhog, rhod, cs, c.dv * c.dv, ts, iregime);
    EXPECT_EQ(iregime, c.iregime) << c.dv;
    EXPECT_NEAR(ts, c.ts, 1e-12 * c.ts) << c.dv;
  }
}

TEST_F(Drag, ConstantDragLaws) {
  double ts = 0;
  int iregime = -1;
  // Species 2 gets a constant unlike species 1's, so using the wrong species would show: 1.0 * 0.5
  // / (4 * 1.5) = 0.0833.
  dust::k_code(2) = 4.0;
  dust::get_ts(2, 2, 0.1, 3.0, 1.0, 0.5, 1.0, 0.0, ts, iregime);
  EXPECT_DOUBLE_EQ(ts, 0.5 / (4.0 * 1.5));
  EXPECT_EQ(iregime, 0);
  // Zero K means no drag, and the time becomes the largest double instead of a division by zero.
  dust::k_code(1) = 0.0;
  dust::get_ts(2, 1, 0.1, 3.0, 1.0, 0.5, 1.0, 0.0, ts, iregime);
  EXPECT_EQ(ts, huge);
  // Under law 3 the constant is itself the stopping time, whatever the densities.
  dust::get_ts(3, 2, 0.1, 3.0, 1.0, 0.5, 1.0, 0.0, ts, iregime);
  EXPECT_EQ(ts, 4.0);
  dust::get_ts(0, 2, 0.1, 3.0, 1.0, 0.5, 1.0, 0.0, ts, iregime);
  EXPECT_EQ(ts, 0.0);
  EXPECT_EQ(iregime, 0);
}

class DragOptions : public Drag {
 protected:
  // These persist from one read to the next within a test, so igotall tells whether the block is
  // complete after the latest key.
  bool imatch = false, igotall = false;
  int ierr = 0;
  void read(const char* key, const char* value) { dust::read_options_dust(key, value, imatch, igotall, ierr); }
  static std::string block() { return testing_opts::written(dust::write_options_dust); }
  void read_back(const std::string& text) {
    for (const auto& [key, value] : testing_opts::option_pairs(text)) {
      read(key.c_str(), value.c_str());
      EXPECT_EQ(ierr, 0) << key;
    }
  }
};

TEST_F(DragOptions, EpsteinBlockWrittenAndReadBack) {
  // One species gives keys without a number; with two, the constants are written as K_code1 and
  // K_code2.
  part::ndusttypes = 1;
  const std::string text = block();
  EXPECT_EQ(text,
            "\n# options controlling dust (1 dust species)\n"
            "               idrag =           1    ! gas/dust drag (0=off,1=Epstein/Stokes,2=const K,3=const ts)\n"
            "           grainsize =       0.100    ! Grain size in cm\n"
            "           graindens =       3.000    ! Intrinsic grain density in g/cm^3\n"
            "              irecon =           1    ! use reconstruction in gas/dust drag (-1=off,0=no slope "
            "limiter,1=van leer MC)\n"
            "   icut_backreaction =           0    ! cut the drag on the gas phase (0=no, 1=yes)\n");
  read_back(text);
  EXPECT_TRUE(igotall);
  EXPECT_DOUBLE_EQ(part::grainsize(1), 0.1);
  EXPECT_DOUBLE_EQ(part::graindens(1), 3.0);
}

TEST_F(DragOptions, NumberedSpeciesConstantsReadBackComplete) {
  part::ndusttypes = 2;
  dust::idrag = 2;
  dust::k_code(1) = 0.5;
  dust::k_code(2) = 2.0;
  const std::string text = block();
  EXPECT_NE(text.find("             K_code1 =       0.500"), std::string::npos) << text;
  EXPECT_NE(text.find("             K_code2 =       2.000"), std::string::npos) << text;
  EXPECT_EQ(text.find("grainsize"), std::string::npos);
  // Clearing the constants first means the values checked below can only come from the text. Both
  // 0.5 and 2.0 survive three decimals exactly, hence the exact comparison.
  dust::k_code.fill(0.0);
  read_back(text);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(dust::k_code(1), 0.5);
  EXPECT_EQ(dust::k_code(2), 2.0);
}

TEST_F(DragOptions, SpeciesNumberOfConstantKeys) {
  read("K_code2", "7.0");
  EXPECT_TRUE(imatch);
  EXPECT_EQ(dust::k_code(2), 7.0);
  // A key without a number addresses species 1, while K_code0 is recognised but leaves both
  // constants as they were.
  read("K_code", "3.0");
  EXPECT_EQ(dust::k_code(1), 3.0);
  read("K_code0", "9.0");
  EXPECT_TRUE(imatch);
  EXPECT_EQ(dust::k_code(1), 3.0);
  EXPECT_EQ(dust::k_code(2), 7.0);
  read("K_code3", "9.0");  // no third species in this build
  EXPECT_NE(ierr, 0);
  // K_code seen while the drag law is Epstein/Stokes keeps the block incomplete
  read("idrag", "1");
  read("icut_backreaction", "0");
  EXPECT_FALSE(igotall);
}

TEST_F(DragOptions, InvalidDragLawStopsWithStatusOne) {
  testing_opts::unit_capture err(io::istderr);
  try {
    read("idrag", "0");
    // Reached only if read returns instead of throwing.
    ADD_FAILURE() << "no stop";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(err.str().find("Error! Invalid idrag option passed to read_dust_infile_options"), std::string::npos);
}

TEST_F(DragOptions, SummaryOfConstantDrag) {
  part::ndusttypes = 2;
  dust::idrag = 2;
  dust::k_code(1) = 1.0;
  dust::k_code(2) = 2.0;
  const std::string text = testing_opts::written([](int iunit) {
    dust::print_dustinfo(iunit);
    // Assigned directly, because reading idrag = 0 as an option stops the program. Both summaries
    // land in one capture: a line per species for constant K, then a single line for the unset
    // law.
    dust::idrag = 0;
    dust::print_dustinfo(iunit);
  });
  EXPECT_EQ(text,
            "\n Using K=const drag with K =   1.0000    \n"
            "\n Using K=const drag with K =   2.0000    \n"
            "\n Drag regime not set\n");
}

TEST_F(DragOptions, SummaryOfEpsteinStokesDrag) {
  part::ndusttypes = 1;
  part::grainsize(1) = 0.1;
  part::graindens(1) = 3.0;
  const std::string s = testing_opts::written(dust::print_dustinfo);
  // The nested find locates the second newline, so just the first two lines are compared. The
  // rhocrit check below matches the label and not the number.
  EXPECT_EQ(s.substr(0, s.find('\n', s.find('\n') + 1) + 1),
            " Using Epstein/Stokes drag with constant grain size: \n"
            "        Grain size =  0.100     cm     =  0.100     (code units)\n");
  EXPECT_NE(s.find("\n Density above which Stokes drag is used:\n           rhocrit = "), std::string::npos);
}

}  // namespace
}  // namespace corvane
