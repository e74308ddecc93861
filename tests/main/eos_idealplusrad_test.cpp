// Ideal gas plus radiation: the temperature from energy and from pressure against their
// forward relations and, from a start at 0 K, against a bisection of the quartic; bad input, choice 12 of the dispatcher, and the cgs conversions of the
// stellar set-ups (entropy, density from pressure and entropy, temperature and energy).
#include "main/eos_idealplusrad.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>

#include "eos_parameters.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/units.hpp"

namespace corvane {
namespace {

namespace ipr = eos_idealplusrad;
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(IdealPlusRad, TemperatureRoundTrips) {
  // gas-dominated, mixed and radiation-dominated states
  for (double rho : {1e-10, 1e-3, 1.0, 1e3}) {
    for (double T : {1e3, 1e5, 1e7, 1e9}) {
      for (double mu : {0.6, 2.381}) {
        double eni = 0.0, pres = 0.0;
        ipr::get_idealplusrad_enfromtemp(rho, T, mu, eni);
        ipr::get_idealplusrad_pres(rho, T, mu, pres);
        double t1 = -1.0;  // the gas-only temperature as the start
        EXPECT_EQ(ipr::get_idealplusrad_temp(rho, eni, mu, t1), ipr::ierr_ok);
        EXPECT_NEAR(t1 / T, 1.0, 4e-15) << rho << " " << T << " " << mu;
        EXPECT_LE(t1, eni * mu / 123817008.26794305 * (1 + 1e-15));  // radiation lowers it below the gas-only value
        double t2 = mu * pres / (82544672.1786287 * rho);  // the ideal-gas temperature as the start
        EXPECT_EQ(ipr::get_idealgasplusrad_tempfrompres(pres, rho, mu, t2), ipr::ierr_ok);
        EXPECT_NEAR(t2 / T, 1.0, 4e-15) << rho << " " << T << " " << mu;
      }
    }
  }
  // the analytic limits, from the energy alone: a cold dense gas has T = 2 mu u / (3 k), a
  // hot thin one a T^4 / rho = u
  struct limit_case {
    double rho, u, mu, T;
  };
  const limit_case limits[] = {
      {1e3, 1e10, 0.6, 2.0 * 0.6 * 1e10 / (3.0 * 82544672.1786287)},
      {1e3, 3e9, 2.381, 2.0 * 2.381 * 3e9 / (3.0 * 82544672.1786287)},
      {1e-15, 1e30, 0.6, std::pow(1e-15 * 1e30 / 7.5646e-15, 0.25)},
  };
  for (const auto& c : limits) {
    double T = -1.0;
    EXPECT_EQ(ipr::get_idealplusrad_temp(c.rho, c.u, c.mu, T), ipr::ierr_ok);
    EXPECT_NEAR(T / c.T, 1.0, 1e-12) << c.rho << " " << c.u;
  }
  // at 1 g/cm^3 and 1e7 K the radiation pressure is (a/3) 1e28 whatever mu
  double p1 = 0.0, p2 = 0.0;
  ipr::get_idealplusrad_pres(1.0, 1e7, 1.0, p1);
  ipr::get_idealplusrad_pres(1.0, 1e7, 1e30, p2);
  EXPECT_NEAR(p2, 2.5215333333333333e13, 1e-3);
  EXPECT_NEAR(p1 - p2, 82544672.1786287 * 1e7, 1e-2);
}

TEST(IdealPlusRad, BadInputIsRefusedWithoutIterating) {
  struct bad_case {
    double rho, x, mu;  // x: energy or pressure
  };
  const bad_case cases[] = {{0.0, 1e12, 1.0}, {-1.0, 1e12, 1.0}, {1.0, -1e12, 1.0}, {1.0, 0.0, 1.0},
                            {1.0, 1e12, 0.0}, {nan, 1e12, 1.0},  {1.0, nan, 1.0},   {1.0, 1e12, nan}};
  for (const auto& c : cases) {
    double t = 123.0;
    EXPECT_EQ(ipr::get_idealplusrad_temp(c.rho, c.x, c.mu, t), ipr::ierr_bad_input);
    EXPECT_EQ(t, 123.0);
    EXPECT_EQ(ipr::get_idealgasplusrad_tempfrompres(c.x, c.rho, c.mu, t), ipr::ierr_bad_input);
    EXPECT_EQ(t, 123.0);
  }
  double t = -1.0;  // a negative start would lead the pressure inversion to the negative root
  EXPECT_EQ(ipr::get_idealgasplusrad_tempfrompres(1e12, 1.0, 1.0, t), ipr::ierr_bad_input);
  EXPECT_EQ(t, -1.0);
  // an infinite energy runs into the cap instead of looping
  t = -1.0;
  EXPECT_EQ(ipr::get_idealplusrad_temp(1.0, std::numeric_limits<double>::max(), 1.0, t), ipr::ierr_no_convergence);
}

// The positive root of P = k rho T / mu + (a/3) T^4 by bisection, with k/m_H and a as
// published: the quartic falls from P at T = 0 and the root lies below both the gas-only and
// the radiation-only temperature.
double bisect_tempfrompres(double pres, double rho, double mu) {
  constexpr double k = 82544672.1786287, a = 7.5646e-15;
  auto g = [&](double T) { return pres - k * rho * T / mu - a / 3.0 * T * T * T * T; };
  double lo = 0.0, hi = std::min(mu * pres / (k * rho), std::pow(3.0 * pres / a, 0.25));
  for (int it = 0; it < 2000 && hi - lo > 0.0; ++it) {
    const double mid = 0.5 * (lo + hi);
    if (mid == lo || mid == hi) break;
    (g(mid) > 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(IdealPlusRad, PressureInversionStartsFromZero) {
  struct start_case {
    double pres, rho, mu;
  };
  const start_case cases[] = {
      {1e12, 1.0, 0.6},      // gas dominated
      {2.5e16, 0.1, 0.62},   // gas and radiation alike
      {1e20, 1e-6, 1.3},     // radiation dominated
      {3.0e13, 1e-3, 2.381},
  };
  for (const auto& c : cases) {
    const double want = bisect_tempfrompres(c.pres, c.rho, c.mu);
    double t = 0.0;
    EXPECT_EQ(ipr::get_idealgasplusrad_tempfrompres(c.pres, c.rho, c.mu, t), ipr::ierr_ok) << c.pres;
    EXPECT_NEAR(t / want, 1.0, 4e-15) << c.pres << " " << c.rho;
  }
}

class StellarConversions : public ::testing::Test {
 protected:
  std::ostringstream out;
  void SetUp() override {
    testing_eos::reset_eos_parameters();
    fort::attach(fort::stdout_unit, &out);
  }
  void TearDown() override {
    fort::detach(fort::stdout_unit);
    testing_eos::reset_eos_parameters();
    units::set_units();
  }
};

TEST_F(StellarConversions, ChoiceTwelveInCodeUnits) {
  units::set_units({.dist = 6.96e10, .mass = 1.989e33, .G = 1.0});
  eos::gmw = 0.6;
  int ierr = 99;
  eos::init_eos(12, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(out.str(), " Initialising ideal plus radiation EoS with mu = 0.60000\n");
  const double rho = 1.4 / units::unit_density;
  for (double T : {1e4, 3e7}) {
    double ucgs = 0.0, pcgs = 0.0;
    ipr::get_idealplusrad_enfromtemp(1.4, T, 0.6, ucgs);
    ipr::get_idealplusrad_pres(1.4, T, 0.6, pcgs);
    for (double guess : {-1.0, 0.5 * T}) {
      double ponrho = 0.0, cs = 0.0, temp = guess;
      eos::equationofstate(12, ponrho, cs, rho, 0, 0, 0, {.eni = ucgs / units::unit_ergg, .tempi = &temp});
      EXPECT_NEAR(temp / T, 1.0, 1e-14);
      EXPECT_NEAR(ponrho * rho * units::unit_pressure / pcgs, 1.0, 1e-13);
      const double gamma_eff = 1.0 + pcgs / (1.4 * ucgs);
      EXPECT_NEAR(cs * units::unit_velocity / std::sqrt(gamma_eff * pcgs / 1.4), 1.0, 1e-13);
    }
  }
  // converged temperatures pass silently; an energy the iteration cannot bring in is reported
  EXPECT_EQ(out.str().find("did not converge"), std::string::npos) << out.str();
  double p = 0, c = 0, temp = -1.0;
  eos::equationofstate(12, p, c, rho, 0, 0, 0,
                       {.eni = std::numeric_limits<double>::max() / units::unit_ergg, .tempi = &temp});
  EXPECT_NE(out.str().find("ideal plus radiation temperature did not converge"), std::string::npos) << out.str();
  EXPECT_THROW(eos::equationofstate(12, p, c, rho, 0, 0, 0), io::program_exit);  // no energy
  EXPECT_THROW(eos::equationofstate(12, p, c, rho, 0, 0, 0, {.eni = -1.0}), io::program_exit);
}

TEST_F(StellarConversions, EntropyDensityTemperatureAndEnergy) {
  eos::gmw = 0.62;
  const double rho0 = 0.3, T0 = 2e6;
  double pres = 0.0;
  ipr::get_idealplusrad_pres(rho0, T0, eos::gmw, pres);
  // density from pressure and entropy inverts the entropy, for gas and gas plus radiation
  for (int ientropy : {1, 2}) {
    const double s = eos::entropy(rho0, pres, ientropy);
    double rho = 0.0;
    EXPECT_EQ(eos::get_rho_from_p_s(pres, s, rho, 0.5 * rho0, ientropy), 0);
    EXPECT_NEAR(rho / rho0, 1.0, 1e-8) << ientropy;
  }
  const double kmu = 82544672.1786287 / 0.62;
  EXPECT_NEAR(eos::entropy(rho0, pres, 2) - eos::entropy(rho0, pres - 2.5215333333333333e-15 * std::pow(T0, 4), 1),
              3.02584e-14 * std::pow(T0, 3) / (3.0 * rho0), 1e-6 * kmu);
  double rho = 0.0;
  EXPECT_EQ(eos::get_rho_from_p_s(pres, nan, rho, rho0, 1), 1);  // no hang on a target that is not a number
  EXPECT_THROW(eos::entropy(rho0, pres, 4), io::program_exit);
  eos::ieos = 2;
  EXPECT_THROW(eos::entropy(rho0, pres, 3), io::program_exit);

  struct calc_case {
    int ieos;
    double temp, ene;
    int ierr;
  };
  double u12 = 0.0;
  ipr::get_idealplusrad_enfromtemp(rho0, T0, eos::gmw, u12);
  eos::gamma = 5.0 / 3.0;
  const calc_case cases[] = {
      {2, pres / (kmu * rho0), 1.5 * pres / rho0, 0},
      {12, T0, u12, 0},
      {1, -7.0, -7.0, eos::calc_no_conversion},
  };
  for (const auto& c : cases) {
    eos::ieos = c.ieos;
    // choice 12 starts from a guess, or from 0
    for (double start : {c.ieos == 12 ? 0.5 * T0 : -7.0, c.ieos == 12 ? 0.0 : -7.0}) {
      double ene = -7.0, temp = start;
      int ierr = 99;
      eos::calc_temp_and_ene(rho0, pres, ene, temp, ierr);
      EXPECT_EQ(ierr, c.ierr) << c.ieos << " " << start;
      EXPECT_NEAR(temp / c.temp, 1.0, 1e-14) << c.ieos << " " << start;
      EXPECT_NEAR(ene / c.ene, 1.0, 1e-14) << c.ieos << " " << start;
    }
  }
  // from 0 at a state of the stellar set-ups, against the root of the quartic
  eos::ieos = 12;
  eos::gmw = 0.6;
  double ene = 0.0, temp = 0.0;
  int ierr = 99;
  eos::calc_temp_and_ene(1e-2, 2.0e14, ene, temp, ierr);
  EXPECT_EQ(ierr, 0);
  const double troot = bisect_tempfrompres(2.0e14, 1e-2, 0.6);
  EXPECT_NEAR(temp / troot, 1.0, 4e-15);
  EXPECT_NEAR(ene / (7.5646e-15 * std::pow(troot, 4) / 1e-2 + 1.5 * 82544672.1786287 * troot / 0.6), 1.0, 1e-14);
  double e_rec = 0.0;
  eos::calc_rec_ene(0.7, 0.28, e_rec);
  EXPECT_DOUBLE_EQ(e_rec, 0.7 * (1.312e13 / 2 + 4.36e12) + (0.28 / 4) * (2.3723e13 + 5.2505e13));
}

}  // namespace
}  // namespace corvane
