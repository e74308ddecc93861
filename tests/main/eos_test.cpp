// Equation-of-state dispatcher: every analytic choice against its closed form, the derived
// constants of the barotropic and piecewise-polytrope choices, initialisation and stops.
#include "main/eos.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <sstream>
#include <string>
#include <utility>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "eos_parameters.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

// The log captured in memory for the life of the object.
struct log_capture : testing_opts::unit_capture {
  log_capture() : unit_capture(io::iprint) {}
};

// The binary case calls this twice, once per sink, so it relies on the second allocate_memory
// leaving the entries already written for sink 1 in place.
void place_sink(int n, double x, double y, double z, double m) {
  memory::allocate_memory(1, {.part_only = true});  // the sinks' array, through the particle store
  part::xyzmh_ptmass(1, n) = x;
  part::xyzmh_ptmass(2, n) = y;
  part::xyzmh_ptmass(3, n) = z;
  part::xyzmh_ptmass(4, n) = m;
}

// The equation-of-state parameters are globals, so each test starts from a reset and then sets
// gamma to 5/3. Tests that loop over cases call SetUp by hand, because the framework runs it once
// per test and not once per case.
class EosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing_eos::reset_eos_parameters();
    eos::gamma = 5.0 / 3.0;
  }
};

// One row of the closed-form table. ponrho is pressure divided by density, not pressure, and an
// empty eni or gamma_local means that the input is not passed to the dispatcher at all.
struct closed_form_case {
  const char* name;
  int ieos;
  std::function<void()> setup;
  double rho, x, y, z;
  std::optional<double> eni, gamma_local;
  double ponrho;
  double spsound;
};

TEST_F(EosTest, AnalyticChoicesMatchClosedForms) {
  // The ramp point lies at unit radius, since (0.6 x07)^2 + (0.8 x07)^2 + z07^2 = 1, so the radial
  // power law contributes a factor of 1 and only the height matters.
  const double z07 = 0.06;
  const double x07 = std::sqrt(1.0 - z07 * z07);
  // Distances from the point (0, 2, 0) to the two sinks of the binary row, at x = -0.5 and x = 1.
  // Their masses, 1 and 0.5, are the numerators in p14.
  const double r1_14 = std::sqrt(0.25 + 4.0), r2_14 = std::sqrt(1.0 + 4.0);
  const double p14 = 0.01 * std::pow(1.0 / r1_14 + 0.5 / r2_14, 1.5) / std::pow(1.0, 1.5);
  const closed_form_case cases[] = {
      {"isothermal", 1, [] { eos::polyk = 0.01; }, 3.0, 1, 2, 3, {}, {}, 0.01, 0.1},
      {"adiabatic without energy", 2, [] { eos::polyk = 2.0; }, 8.0, 0, 0, 0, {}, {}, 8.0,
       std::sqrt(5.0 / 3.0 * 8.0)},
      {"adiabatic with energy", 2, [] { eos::polyk = 2.0; }, 8.0, 0, 0, 0, 3.0, {}, 2.0, std::sqrt(5.0 / 3.0 * 2.0)},
      {"adiabatic gamma 1 with energy", 2, [] { eos::gamma = 1.0; }, 8.0, 0, 0, 0, 3.0, {}, 2.0, std::sqrt(2.0)},
      {"locally isothermal about origin", 3, [] { eos::polyk = 0.0025; }, 1.0, 3, 4, 0, {}, {},
       0.0025 * std::pow(25.0, -0.75), std::sqrt(0.0025 * std::pow(25.0, -0.75))},
      {"choice 4", 4, [] { eos::polyk = 0.5; }, 1.0, 0, 0, 0, {}, {}, 1.0 / 3.0, std::sqrt((1.0 / 3.0) / 1.5)},
      {"locally isothermal about sink", 6,
       [] {
         // The radius is measured from the chosen sink: the point (1, 2, 0) is at r^2 = 4 from (1,
         // 0, 0), and the law is polyk (r^2)^-qfacdisc, here with the exponent 0.75 left by the
         // reset.
         eos::polyk = 0.04;
         eos::isink = 2;
         place_sink(2, 1.0, 0.0, 0.0, 1.0);
       },
       1.0, 1, 2, 0, {}, {}, 0.04 * std::pow(4.0, -0.75), std::sqrt(0.04 * std::pow(4.0, -0.75))},
      {"locally isothermal about sink 1", 6,
       [] {
         // All three coordinates of the sink are off the particle's or shared with it on purpose:
         // the offsets are 2, 0 and 2, so r^2 = 8, and qfacdisc = 0.5 gives polyk / sqrt(8).
         eos::polyk = 0.04;
         eos::qfacdisc = 0.5;
         eos::isink = 1;
         place_sink(1, 0.0, 1.0, -1.0, 1.0);
       },
       1.0, 2, 1, 1, {}, {}, 0.04 / std::sqrt(8.0), std::sqrt(0.04 / std::sqrt(8.0))},
      {"hot layer below H", 7,
       [] {
         eos::polyk = 0.0025;
         eos::qfacdisc = 0.5;
       },
       1.0, std::sqrt(1.0 - 0.0016), 0, 0.04, {}, {}, 0.0025, 0.05},
      {"hot layer ramp", 7,
       [] {
         // With polyk = 0.0025 the sound speed is 0.05, so H = 0.05 at unit radius. Between H and
         // 2H the factor on polyk rises linearly from 1 to 100: at z = 0.06 it is 1 + 0.2 * 99 =
         // 20.8. From 2H upwards it stays at 100, which gives the 0.25 of the next two rows.
         eos::polyk = 0.0025;
         eos::qfacdisc = 0.5;
       },
       1.0, 0.6 * x07, 0.8 * x07, z07, {}, {}, 20.8 * 0.0025, std::sqrt(20.8 * 0.0025)},
      {"hot layer above 2H", 7,
       [] {
         eos::polyk = 0.0025;
         eos::qfacdisc = 0.5;
       },
       1.0, std::sqrt(1.0 - 0.01), 0, 0.1, {}, {}, 0.25, 0.5},
      {"hot layer at 4H", 7,
       [] {
         eos::polyk = 0.0025;
         eos::qfacdisc = 0.5;
       },
       1.0, std::sqrt(1.0 - 0.04), 0, 0.2, {}, {}, 0.25, 0.5},
      {"zero pressure", 11, [] { eos::polyk = 0.09; }, 1.0, 1, 0, 0, {}, {}, 0.0, 0.3},
      {"locally isothermal about binary", 14,
       [] {
         eos::polyk = 0.01;
         place_sink(1, -0.5, 0.0, 0.0, 1.0);
         place_sink(2, 1.0, 0.0, 0.0, 0.5);
       },
       1.0, 0, 2, 0, {}, {}, p14, std::sqrt(p14)},
      {"variable gamma", 19, [] {}, 1.0, 0, 0, 0, 2.0, 1.4, 0.8, std::sqrt(1.4 * 0.8)},
  };
  for (const auto& c : cases) {
    // Undoes what the previous row's setup changed, such as gamma = 1 or qfacdisc = 0.5, which
    // would otherwise carry over into this row.
    SetUp();
    c.setup();
    // init_eos is not run here and the coefficient is 0 until it is, so a non-zero value is needed
    // for the temperature check to tell anything.
    eos::temperature_coef = 0.5;
    double ponrho = -1.0, cs = -1.0, temp = -1.0;
    eos::equationofstate(c.ieos, ponrho, cs, c.rho, c.x, c.y, c.z,
                         {.eni = c.eni, .tempi = &temp, .gamma_local = c.gamma_local});
    // The tolerances are relative, so for the zero-pressure row they shrink to 0 and both ponrho
    // and the temperature must be exactly 0, replacing the -1 they start from.
    EXPECT_NEAR(ponrho, c.ponrho, 1e-12 * std::abs(c.ponrho)) << c.name;
    EXPECT_NEAR(cs, c.spsound, 1e-12 * c.spsound) << c.name;
    const double texpect = c.ieos == 11 ? 0.0 : c.ponrho * 0.5 * eos::gmw;
    EXPECT_NEAR(temp, texpect, 1e-12 * std::abs(texpect)) << c.name;
  }
}

TEST_F(EosTest, SoundSpeedAndTemperatureOfParticle) {
  eos::ieos = 2;
  eos::polyk = 2.0;
  const double xyz[4] = {1.0, 2.0, 3.0, 0.1};
  const double v[3] = {0.0, 0.0, 0.0};
  // no energy is passed: the polytropic form
  EXPECT_DOUBLE_EQ(eos::get_spsound(2, xyz, 8.0, v), std::sqrt(5.0 / 3.0 * 2.0 * 4.0));
  EXPECT_EQ(eos::get_temperature(2, xyz, 8.0, v), 0.0);  // temperature_coef is 0 before init_eos
  int ierr = 1;
  // Initialising choice 1 is enough to set temperature_coef, which the temperature of choice 2
  // then uses: ponrho is 2 * 8^(2/3) = 8, multiplied by the coefficient and the mean molecular
  // weight 2.381.
  eos::init_eos(1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_DOUBLE_EQ(eos::temperature_coef, 1.2114652267756001e-8);  // m_p/k_B, unit velocity 1 cm/s
  EXPECT_DOUBLE_EQ(eos::get_temperature(2, xyz, 8.0, v), 8.0 * 1.2114652267756001e-8 * 2.381);
  EXPECT_DOUBLE_EQ(eos::get_temperature_from_ponrho(3.0), 3.0 * 1.2114652267756001e-8 * 2.381);
}

TEST_F(EosTest, BarotropicSegmentsAndContinuity) {
  eos::polyk = 1.0e-2;
  eos::polyk2 = 1.0e-4;
  eos::drhocrit0 = 0.5;
  eos::rhocrit0cgs = 1.0e-18;
  int ierr = -1;
  eos::init_eos(8, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_TRUE(eos::done_init_eos);
  // rhoT is rho0 (1 - drhocrit0), the lower end of the transition between the two isothermal
  // values.
  EXPECT_DOUBLE_EQ(eos::rhocritt, 0.5e-18);
  auto ponrho = [](double rho) {
    double p = 0, c = 0;
    eos::equationofstate(8, p, c, rho, 0, 0, 0);
    return p;
  };
  auto cs = [](double rho) {
    double p = 0, c = 0;
    eos::equationofstate(8, p, c, rho, 0, 0, 0);
    return c;
  };
  EXPECT_DOUBLE_EQ(ponrho(1.0e-20), 1.0e-4);
  EXPECT_NEAR(ponrho(0.5e-18), 1.0e-4, 1e-16);
  // log-linear from polyk2 at rhoT to polyk at rho0
  const double rmid = std::sqrt(0.5e-18 * 1.0e-18);
  EXPECT_NEAR(ponrho(rmid), 1.0e-3, 1e-12);
  EXPECT_NEAR(ponrho(1.0e-18 * (1.0 - 1e-13)), 1.0e-2, 1e-12);
  EXPECT_DOUBLE_EQ(ponrho(1.0e-16), 1.0e-2);
  EXPECT_DOUBLE_EQ(cs(1.0e-16), 0.1);
  // Above rho1 = 1e-14 each segment multiplies the value reached at its lower end by a power of
  // the density ratio. In powers of ten, fac2 is -2 + 1.6 = -0.4, the value at 1e-6 is -0.4 + 0.4
  // = 0, and fac3 is -0.4 + 0.7 = 0.3.
  EXPECT_NEAR(ponrho(1.0e-12), 1.0e-2 * std::pow(100.0, 0.4), 1e-14);
  EXPECT_NEAR(cs(1.0e-12), std::sqrt(1.4 * 1.0e-2 * std::pow(100.0, 0.4)), 1e-14);
  const double fac2 = 1.0e-2 * std::pow(1.0e4, 0.4);
  EXPECT_NEAR(eos::fac2, fac2, 1e-14 * fac2);
  EXPECT_NEAR(ponrho(1.0e-6), fac2 * std::pow(1.0e4, 0.1), 1e-12 * fac2);
  const double fac3 = fac2 * std::pow(1.0e7, 0.1);
  EXPECT_NEAR(ponrho(1.0), fac3 * std::pow(1.0e3, 2.0 / 3.0), 1e-12 * fac3 * 100);
  // the pressure is continuous at rho1, rho2 and rho3
  for (double rc : {1.0e-14, 1.0e-10, 1.0e-3}) {
    EXPECT_NEAR(ponrho(rc * (1.0 - 1e-13)) / ponrho(rc), 1.0, 1e-10) << rc;
  }
}

TEST_F(EosTest, BarotropicTransitionFromZeroDensity) {
  // drhocrit = 1, the largest the input file accepts: the log-linear law from polyk2 at rhoT
  // to polyk at rho0 tends to polyk at every density below rho0 as rhoT goes to zero
  eos::polyk = 1.0e-2;
  eos::polyk2 = 1.0e-4;
  eos::rhocrit0cgs = 1.0e-18;
  const auto ponrho = [](double rho) {
    double p = 0, c = 0;
    eos::equationofstate(8, p, c, rho, 0, 0, 0);
    return std::pair{p, c};
  };
  for (const double drho : {1.0 - 1.0e-6, 1.0 - 1.0e-12}) {
    eos::drhocrit0 = drho;
    int ierr = -1;
    eos::init_eos(8, ierr);
    ASSERT_EQ(ierr, 0);
    // halfway in log density between rhoT and rho0: sqrt(polyk polyk2)
    EXPECT_NEAR(ponrho(std::sqrt(eos::rhocritt * 1.0e-18)).first, 1.0e-3, 1e-12) << drho;
  }
  // Exactly 1 puts rhoT at 0, where the logarithm of rho0 / rhoT is no longer finite. The limit
  // polyk is expected exactly, at zero density too, and polyk2 has no effect.
  eos::drhocrit0 = 1.0;
  int ierr = -1;
  eos::init_eos(8, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(eos::rhocritt, 0.0);
  for (const double rho : {0.0, 1.0e-40, 1.0e-20, 0.9e-18, 1.0e-16}) {
    const auto [p, c] = ponrho(rho);
    EXPECT_EQ(p, 1.0e-2) << rho;
    EXPECT_DOUBLE_EQ(c, 0.1) << rho;
  }
}

TEST_F(EosTest, BarotropicWithoutWarmMediumWarnsAndUsesPolykBelowRho1) {
  log_capture log;
  eos::polyk = 4.0e-2;
  eos::polyk2 = 0.0;
  eos::drhocrit0 = 0.5;
  eos::rhocrit0cgs = 1.0e-18;
  int ierr = -1;
  eos::init_eos(8, ierr);
  // The missing polyk2 is a warning and not an error: ierr stays 0, and init_eos overwrites the
  // input parameter rhocrit0cgs itself.
  EXPECT_EQ(ierr, 0);
  EXPECT_NE(log.str().find("warm medium defined by critical density rho0 but not polyk2.  Resetting rho0 = 0."),
            std::string::npos);
  EXPECT_EQ(eos::rhocrit0cgs, 0.0);
  EXPECT_EQ(eos::rhocritt, 0.0);
  for (double rho : {1.0e-30, 1.0e-18, 1.0e-15}) {
    double p = 0, c = 0;
    eos::equationofstate(8, p, c, rho, 0, 0, 0);
    EXPECT_DOUBLE_EQ(p, 4.0e-2) << rho;
  }
}

TEST_F(EosTest, BarotropicMisorderedDensitiesCountedOneEach) {
  log_capture log;
  eos::polyk = 1.0;
  eos::polyk2 = 0.0;
  eos::rhocrit0cgs = 1.0e-8;   // above rhocrit1
  eos::rhocrit2cgs = 1.0e-16;  // below rhocrit1
  int ierr = 0;
  eos::init_eos(8, ierr);
  // For misordered densities ierr is a count and not a code. polyk2 is 0 here as well, which
  // resets rho0 in the test above, so reaching 2 requires the order to be judged on the value set
  // here and not on the reset one.
  EXPECT_EQ(ierr, 2);
  // The flag is set even though ierr is 2, so it does not by itself show that the parameters were
  // accepted.
  EXPECT_TRUE(eos::done_init_eos);
  std::size_t n = 0;
  for (std::size_t p = log.str().find("incorrect ordering of rhocrit"); p != std::string::npos;
       p = log.str().find("incorrect ordering of rhocrit", p + 1))
    ++n;
  EXPECT_EQ(n, 2u);

  // equal neighbouring densities are in order
  testing_eos::reset_eos_parameters();
  eos::polyk = 1.0;
  eos::rhocrit2cgs = eos::rhocrit3cgs;
  eos::init_eos(8, ierr);
  EXPECT_EQ(ierr, 0);
}

TEST_F(EosTest, PiecewisePolytropeIsContinuousAtEveryDividingDensity) {
  int ierr = -1;
  eos::init_eos(9, ierr);
  ASSERT_EQ(ierr, 0);
  // The dispatcher returns pressure over density, so it is multiplied by rho to compare pressures
  // across a dividing density.
  auto pressure = [](double rho) {
    double p = 0, c = 0;
    eos::equationofstate(9, p, c, rho, 0, 0, 0);
    return p * rho;
  };
  for (double rc : {eos::rhocrit0pwp, eos::rhocrit1pwp, eos::rhocrit2pwp}) {
    EXPECT_NEAR(pressure(rc * (1.0 - 1e-14)) / pressure(rc), 1.0, 1e-11) << rc;
  }
  EXPECT_NEAR(pressure(eos::rhocrit1pwpcgs) / eos::p1pwpcgs, 1.0, 1e-12);
  EXPECT_EQ(eos::gamma_pwp(1.0), eos::gamma0pwp);
  EXPECT_EQ(eos::gamma_pwp(1.0e13), eos::gamma1pwp);
  EXPECT_EQ(eos::gamma_pwp(6.0e14), eos::gamma2pwp);
  EXPECT_EQ(eos::gamma_pwp(1.0e15), eos::gamma3pwp);
  double p = 0, c = 0;
  eos::equationofstate(9, p, c, 1.0e13, 0, 0, 0);
  EXPECT_DOUBLE_EQ(c, std::sqrt(eos::gamma1pwp * p));

  // in code units: the pressure at the first dividing density is still p1 in cgs, and the
  // law is P = K1 rho^Gamma1 on the segment above it, K1 = p1 / rho1^Gamma1 in cgs
  units::set_units({.dist = 1.0e6, .mass = 1.989e33, .G = 1.0});
  // The dividing densities and constants are held in code units, so init_eos has to run again
  // after the units change.
  eos::init_eos(9, ierr);
  ASSERT_EQ(ierr, 0);
  const double rho1 = eos::rhocrit1pwpcgs / units::unit_density;
  EXPECT_NEAR(pressure(rho1) * units::unit_pressure / eos::p1pwpcgs, 1.0, 1e-12);
  for (double rhocgs : {1.0e13, 3.0e14}) {
    const double want = eos::p1pwpcgs * std::pow(rhocgs / eos::rhocrit1pwpcgs, eos::gamma1pwp);
    EXPECT_NEAR(pressure(rhocgs / units::unit_density) * units::unit_pressure / want, 1.0, 1e-12) << rhocgs;
  }
  units::set_units();

  eos::init_eos_9(3);
  EXPECT_EQ(eos::p1pwpcgs, 7.211074791828946e34);
  EXPECT_EQ(eos::gamma1pwp, 3.224);
  EXPECT_EQ(eos::gamma2pwp, 3.033);
  EXPECT_EQ(eos::gamma3pwp, 1.325);
  EXPECT_EQ(eos::gamma0pwp, 5.0 / 3.0);
}

// The four published presets: p1 is 10 to the power of its tabulated logarithm, the indices
// are those of the table; an index outside 1 to 4 stops.
TEST_F(EosTest, PiecewisePolytropePresets) {
  struct preset_case {
    int eosopt;
    double log10_p1, gamma1, gamma2, gamma3;
  };
  const preset_case cases[] = {
      {1, 34.392, 3.166, 3.573, 3.281},
      {2, 34.384, 3.005, 2.988, 2.851},
      {3, 34.858, 3.224, 3.033, 1.325},
      {4, 34.437, 3.514, 3.130, 3.168},
  };
  for (const auto& c : cases) {
    eos::init_eos_9(c.eosopt);
    // Compared as a ratio because p1 is of order 1e34, where an absolute tolerance would mean
    // nothing.
    EXPECT_NEAR(eos::p1pwpcgs / std::pow(10.0, c.log10_p1), 1.0, 1e-12) << c.eosopt;
    EXPECT_EQ(eos::gamma1pwp, c.gamma1) << c.eosopt;
    EXPECT_EQ(eos::gamma2pwp, c.gamma2) << c.eosopt;
    EXPECT_EQ(eos::gamma3pwp, c.gamma3) << c.eosopt;
  }
  // The nearest indices outside the accepted range, one on each side.
  for (int bad : {0, eos::maxeosopt + 1}) {
    log_capture log;
    EXPECT_THROW(eos::init_eos_9(bad), io::program_exit) << bad;
    EXPECT_NE(log.str().find("unknown piecewise polytrope preset"), std::string::npos) << log.str();
  }
}

TEST_F(EosTest, InitialisationFailures) {
  log_capture log;
  int ierr = 0;
  eos::done_init_eos = false;
  eos::isink = 0;
  eos::init_eos(6, ierr);
  EXPECT_EQ(ierr, eos::ierr_isink_not_set);
  EXPECT_FALSE(eos::done_init_eos);
  EXPECT_NE(log.str().find("ieos=6, but isink is not set"), std::string::npos);

  // Zero marks the units as not set. Choices 8 and 9 are refused because their densities are given
  // in cgs and must be converted, while choice 1 below still initialises with the density unit at
  // 0.
  units::unit_density = 0.0;
  eos::init_eos(8, ierr);
  EXPECT_EQ(ierr, eos::ierr_units_not_set);
  eos::init_eos(9, ierr);
  EXPECT_EQ(ierr, eos::ierr_units_not_set);
  EXPECT_FALSE(eos::done_init_eos);

  eos::init_eos(1, ierr);
  EXPECT_TRUE(eos::done_init_eos);
  eos::finish_eos(1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_FALSE(eos::done_init_eos);
}

TEST_F(EosTest, InvalidChoicesStop) {
  for (int choice : {0, 5, 13, 17, 18, 20, -1}) {
    log_capture log;
    // Non-zero starting values show that the dispatcher clears both outputs before it stops.
    double p = 1, c = 1;
    EXPECT_THROW(eos::equationofstate(choice, p, c, 1.0, 1, 0, 0), io::program_exit) << choice;
    EXPECT_EQ(p, 0.0);
    EXPECT_EQ(c, 0.0);
    EXPECT_NE(log.str().find("unknown equation of state"), std::string::npos) << choice;
  }
}

TEST_F(EosTest, AdiabaticAndVariableGammaStops) {
  struct stop_case {
    const char* text;
    std::function<void()> call;
  };
  const stop_case cases[] = {
      {"gamma not set for adiabatic eos",
       [] {
         eos::gamma = 0.0;
         double p, c;
         eos::equationofstate(2, p, c, 1.0, 0, 0, 0);
       }},
      {"utherm < 0",
       [] {
         double p, c;
         eos::equationofstate(2, p, c, 1.0, 0, 0, 0, {.eni = -1.0});
       }},
      {"invoking KROME to calculate local gamma",
       [] {
         double p, c;
         // Energy is given but gamma_local is not, and it is the absence of the latter that stops
         // choice 19.
         eos::equationofstate(19, p, c, 1.0, 0, 0, 0, {.eni = 1.0});
       }},
      {"ieos=6, but isink is not set",
       [] {
         eos::isink = 0;
         double p, c;
         eos::equationofstate(6, p, c, 1.0, 1, 0, 0);
       }},
  };
  for (const auto& c : cases) {
    // The first case leaves gamma at 0, which would affect the next one, also for choice 2, so the
    // parameters are reset before each call.
    SetUp();
    log_capture log;
    EXPECT_THROW(c.call(), io::program_exit) << c.text;
    EXPECT_NE(log.str().find(c.text), std::string::npos) << log.str();
  }
}

TEST_F(EosTest, NonIdealChoices) {
  // The range also takes in values that are no choice at all, such as -1, 5 and 20, which must
  // come out as not non-ideal instead of stopping.
  for (int i = -2; i <= 22; ++i) EXPECT_EQ(eos::eos_is_non_ideal(i), i == 10 || i == 12 || i == 15) << i;
  EXPECT_EQ(eos::utherm(3.5, 2.0), 3.5);
  EXPECT_EQ(eos::en_from_utherm(3.5, 2.0), 3.5);
}

}  // namespace
}  // namespace corvane
