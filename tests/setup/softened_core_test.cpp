// Softened stellar cores: the cubic law's matching conditions at the core radius, the
// searches for one core parameter from the other, the returned reversed arrays, the
// constant-entropy shooting on an isentropic polytrope, and the driver's checks and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "setup/rho_profile.hpp"
#include "setup/setcubiccore.hpp"
#include "setup/setfixedentropycore.hpp"
#include "setup/setsoftenedcore.hpp"

namespace corvane {
namespace {

namespace cc = setcubiccore;

// A star in cgs, centre first: r(1) > 0 up to r(n) < R.
struct star {
  std::vector<double> r, rho, pres, m, ene, temp, x, y;
  std::size_t n() const { return r.size(); }
};

// rho = rho_c (1 - (r/R)^2) with its exact enclosed mass; pressure and temperature of an
// ideal gas at 1e7 K scaled with the density (only their sign matters to the cubic law).
star parabolic_star(int n) {
  star s;
  const double rr = physcon::solarr, rhoc = 100.0;
  for (int i = 1; i <= n; ++i) {
    const double ri = i * rr / (n + 1);
    const double q = ri / rr;
    s.r.push_back(ri);
    s.rho.push_back(rhoc * (1.0 - q * q));
    s.m.push_back(physcon::fourpi * rhoc * (ri * ri * ri / 3.0 - std::pow(ri, 5) / (5.0 * rr * rr)));
    s.temp.push_back(1e7 * (1.0 - q * q));
    s.pres.push_back(s.rho.back() * physcon::kb_on_mh * s.temp.back() / 0.6);
    s.ene.push_back(0.0);
    s.x.push_back(0.7);
    s.y.push_back(0.28);
  }
  return s;
}

// A centrally concentrated star, rho = rho_c (1 + r/a)^-3 with a = R/100, with its exact
// enclosed mass: at rc = 30 a a flat core would hold a sixth of the mass inside rc, so point
// masses of 0.7 to 0.98 of it leave a density falling outward.
star concentrated_star(int n) {
  star s = parabolic_star(n);
  const double rr = physcon::solarr, a = rr / 100.0, rhoc = 100.0;
  for (std::size_t i = 0; i < s.n(); ++i) {
    const double ri = s.r[i];
    const double xp = 1.0 + ri / a;
    s.rho[i] = rhoc / (xp * xp * xp);
    s.m[i] = physcon::fourpi * rhoc * a * a * a * (std::log(xp) + 2.0 / xp - 0.5 / (xp * xp) - 1.5);
    s.pres[i] = s.rho[i] * physcon::kb_on_mh * s.temp[i] / 0.6;
  }
  return s;
}

// The concentrated star on the points r = (i-1) R/n, the first at the centre, with the
// pressure of hydrostatic equilibrium under its own gravity (Simpson's rule on fine sub-steps).
star concentrated_star_from_centre(int n) {
  star s = parabolic_star(n);
  const double rr = physcon::solarr, a = rr / 100.0, rhoc = 100.0;
  auto rho_of = [&](double r) { return rhoc / std::pow(1.0 + r / a, 3); };
  auto m_of = [&](double r) {
    const double xp = 1.0 + r / a;
    return physcon::fourpi * rhoc * a * a * a * (std::log(xp) + 2.0 / xp - 0.5 / (xp * xp) - 1.5);
  };
  auto dpdr = [&](double r) { return r > 0.0 ? physcon::gg * m_of(r) * rho_of(r) / (r * r) : 0.0; };
  for (int i = 0; i < n; ++i) {
    s.r[i] = i * rr / n;
    s.rho[i] = rho_of(s.r[i]);
    s.m[i] = m_of(s.r[i]);
  }
  s.pres[n - 1] = 1e3;
  for (int i = n - 2; i >= 0; --i) {
    const int sub = 50;
    const double h = (s.r[i + 1] - s.r[i]) / sub;
    double p = s.pres[i + 1];
    for (int k = 0; k < sub; ++k) {
      const double r1 = s.r[i + 1] - k * h, r2 = r1 - h;
      p += h / 6.0 * (dpdr(r1) + 4.0 * dpdr(0.5 * (r1 + r2)) + dpdr(r2));
    }
    s.pres[i] = p;
  }
  for (int i = 0; i < n; ++i) s.temp[i] = 0.6 * s.pres[i] / (physcon::kb_on_mh * s.rho[i]);
  return s;
}

// Largest relative departure from dP/dr = -rho G (m_gas/r^2 + mc fsoft(r/h)/h^2) over the
// intervals i0..i1-1 of a profile given centre first, the right side averaged over each
// interval.
double hydrostatic_error(const star& s, double mc, double hsoft, std::size_t i0, std::size_t i1) {
  auto g = [&](std::size_t k) {
    const double q = s.r[k] / hsoft;
    double pot = 0.0, fsoft = 0.0;
    kernel::kernel_softening(q * q, q, pot, fsoft);
    const double ggas = s.r[k] > 0.0 ? s.m[k] / (s.r[k] * s.r[k]) : 0.0;
    return physcon::gg * (ggas + mc * fsoft / (hsoft * hsoft));
  };
  double err = 0.0;
  for (std::size_t i = i0; i < i1; ++i) {
    const double lhs = (s.pres[i + 1] - s.pres[i]) / (s.r[i + 1] - s.r[i]);
    const double rhs = -0.5 * (s.rho[i] * g(i) + s.rho[i + 1] * g(i + 1));
    err = std::max(err, std::abs(lhs / rhs - 1.0));
  }
  return err;
}

star reversed(star s) {
  for (auto* v : {&s.r, &s.rho, &s.pres, &s.m, &s.ene, &s.temp}) std::reverse(v->begin(), v->end());
  return s;
}

// Isentropic gamma = 5/3 polytrope of one solar mass and radius in cgs, from the Lane-Emden
// profile in units with G = 1, without its centre point; m by the trapezoid rule.
star polytrope_star(double& polyk_cgs) {
  units::set_units({.dist = physcon::solarr, .mass = physcon::solarm, .G = 1.0});
  std::vector<double> rt(1000), rht(1000);
  double polyk = 1.0, rstar = 1.0;
  int npts = 0;
  rho_profile::rho_polytrope(5.0 / 3.0, polyk, 1.0, rt, rht, npts, {.set_polyk = true, .rstar = &rstar});
  polyk_cgs = polyk * units::unit_pressure / std::pow(units::unit_density, 5.0 / 3.0);
  star s;
  for (int i = 2; i <= npts - 1; ++i) {
    s.r.push_back(rt[i - 1] * units::udist);
    s.rho.push_back(rht[i - 1] * units::unit_density);
    s.pres.push_back(polyk_cgs * std::pow(s.rho.back(), 5.0 / 3.0));
    s.temp.push_back(1e6);
    s.ene.push_back(0.0);
    s.x.push_back(0.7);
    s.y.push_back(0.28);
  }
  const double rhoc = rht[0] * units::unit_density;
  s.m.push_back(4.1887902048 * std::pow(s.r[0], 3) * 0.5 * (rhoc + s.rho[0]));
  for (std::size_t i = 1; i < s.n(); ++i) {
    s.m.push_back(s.m[i - 1] + 4.1887902048 * (std::pow(s.r[i], 3) - std::pow(s.r[i - 1], 3)) * 0.5 *
                                   (s.rho[i] + s.rho[i - 1]));
  }
  units::set_units({.dist = 1.0, .mass = 1.0, .time = 1.0});
  return s;
}

// Coefficients of a + b r^2 + d r^3 through three points.
std::array<double, 3> cubic_through(const star& s, std::size_t i0) {
  // rows (1, r^2, r^3) for points i0, i0+1, i0+2; solved by Cramer's rule
  double a[3][3], y[3];
  for (int k = 0; k < 3; ++k) {
    const double ri = s.r[i0 + k];
    a[k][0] = 1.0;
    a[k][1] = ri * ri;
    a[k][2] = ri * ri * ri;
    y[k] = s.rho[i0 + k];
  }
  auto det = [](double m[3][3]) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  };
  const double d0 = det(a);
  std::array<double, 3> c{};
  for (int j = 0; j < 3; ++j) {
    double t[3][3];
    for (int k = 0; k < 3; ++k)
      for (int l = 0; l < 3; ++l) t[k][l] = l == j ? y[k] : a[k][l];
    c[j] = det(t) / d0;
  }
  return c;
}

class SoftenedCore : public ::testing::Test {
 protected:
  std::ostringstream log;
  int ieos0 = eos::ieos;
  double gamma0 = eos::gamma, gmw0 = eos::gmw, x0 = eos::x_in, z0 = eos::z_in;
  void SetUp() override {
    fort::attach(fort::stdout_unit, &log);
    eos::ieos = 2;
    eos::gamma = 5.0 / 3.0;
    eos::gmw = 0.6;
  }
  void TearDown() override {
    fort::detach(fort::stdout_unit);
    eos::ieos = ieos0;
    eos::gamma = gamma0;
    eos::gmw = gmw0;
    eos::x_in = x0;
    eos::z_in = z0;
    cc::icore = 0;
    cc::msoft = 0.0;
  }
};

// Value, gradient and gas mass at rc, for a core radius on a point and between points.
TEST_F(SoftenedCore, CubicMatchesAtCoreRadius) {
  const star s0 = parabolic_star(200);
  for (double frac : {0.0, 0.3}) {
    const std::size_t k = 60;  // 1-based point 61
    const double rc = s0.r[k] + frac * (s0.r[k + 1] - s0.r[k]);
    const double mc = 0.4 * s0.m[k];
    star s = s0;
    cc::calc_rho_and_m(s.rho, s.m, s.r, mc, rc);
    const auto [a, b, d] = cubic_through(s, 5);
    SCOPED_TRACE(frac);
    const double rho_h = s0.rho[k];
    const double drhodr_h = (s0.rho[k + 1] - s0.rho[k]) / (s0.r[k + 1] - s0.r[k]);
    EXPECT_NEAR((a + b * rc * rc + d * rc * rc * rc) / rho_h, 1.0, 1e-9);
    EXPECT_NEAR((2.0 * b * rc + 3.0 * d * rc * rc) / drhodr_h, 1.0, 1e-7);
    const double mgas = physcon::fourpi * (a * std::pow(rc, 3) / 3.0 + b * std::pow(rc, 5) / 5.0 + d * std::pow(rc, 6) / 6.0);
    EXPECT_NEAR(mgas / (s0.m[k] - mc), 1.0, 1e-8);
    // outside the core nothing changes; m keeps the point mass
    EXPECT_EQ(s.rho[k + 1], s0.rho[k + 1]);
    EXPECT_NEAR(s.m[0] - mc, physcon::fourpi * (a * std::pow(s.r[0], 3) / 3.0 + b * std::pow(s.r[0], 5) / 5.0 +
                                                d * std::pow(s.r[0], 6) / 6.0),
                1e-8 * s.m[0]);
  }
}

TEST_F(SoftenedCore, CubicCoreReturnsReversedGasProfile) {
  star s = concentrated_star(200);
  const star s0 = s;
  const std::size_t k = 60;
  // the matched point is the one nearest to the core radius
  const double rc = s0.r[k] + 0.4 * (s0.r[k + 1] - s0.r[k]);
  const double mcore = 0.75 * s0.m[k] / physcon::solarm;
  star ref = s0;
  cc::calc_rho_and_m(ref.rho, ref.m, ref.r, mcore * physcon::solarm, rc);
  int ierr = -1;
  cc::set_cubic_core(mcore, rc / physcon::solarr, s.rho, s.r, s.pres, s.m, s.ene, s.temp, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(cc::icore, static_cast<int>(k + 1));
  EXPECT_NEAR(cc::msoft, s0.m[k] - mcore * physcon::solarm, 1e-6 * s0.m[k]);
  const std::size_t n = s.n();
  EXPECT_EQ(s.r[0], s0.r[n - 1]);
  EXPECT_EQ(s.r[n - 1], s0.r[0]);
  EXPECT_EQ(s.pres[0], 0.0);
  EXPECT_EQ(s.ene[0], 0.0);
  EXPECT_EQ(s.temp[0], 0.0);
  EXPECT_EQ(s.rho[n - 1], ref.rho[0]);
  EXPECT_NEAR(s.m[n - 1], ref.m[0] - mcore * physcon::solarm, 1e-6 * ref.m[0]);
  EXPECT_NEAR(s.m[0], s0.m[n - 1] - mcore * physcon::solarm, 1e-12 * s0.m[n - 1]);
  // inner points: hydrostatic pressure rising inward, ideal-gas temperature and energy
  for (std::size_t i = 1; i + 1 < n; ++i) {
    ASSERT_GT(s.pres[i], s.pres[i - 1]) << i;
    EXPECT_NEAR(s.temp[i], 0.6 * s.pres[i] / (physcon::kb_on_mh * s.rho[i]), 1e-9 * s.temp[i]);
    EXPECT_NEAR(s.ene[i], 1.5 * s.pres[i] / s.rho[i], 1e-9 * s.ene[i]);
  }
  EXPECT_EQ(s.x, s0.x);

  // no temperature for an equation of state without that conversion
  eos::ieos = 1;
  star t = s0;
  try {
    cc::set_cubic_core(mcore, rc / physcon::solarr, t.rho, t.r, t.pres, t.m, t.ene, t.temp, ierr);
    ADD_FAILURE() << "no stop";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(log.str().find("EoS not one of: adiabatic, ideal gas plus radiation, MESA in set_softened_core"),
            std::string::npos);
}

TEST_F(SoftenedCore, SearchesAndCheck) {
  const star s = concentrated_star(200);
  const double rcore = s.r[60] / physcon::solarr;
  double mcore = 0.0;
  int ierr = -1;
  cc::find_mcore_given_rcore(rcore, s.r, s.rho, s.m, mcore, ierr);
  ASSERT_EQ(ierr, 0);
  const double steps = (mcore * physcon::solarm / s.m[60] - 0.7) / 1e-4;
  EXPECT_NEAR(steps, std::round(steps), 1e-6);
  cc::check_rcore_and_mcore(rcore, mcore, s.r, s.rho, s.m, ierr);
  EXPECT_EQ(ierr, 0);

  double rfound = 0.0;
  cc::find_rcore_given_mcore(mcore, s.r, s.rho, s.m, rfound, ierr);
  ASSERT_EQ(ierr, 0);
  bool on_point = false;
  for (double ri : s.r) on_point = on_point || ri / physcon::solarr == rfound;
  EXPECT_TRUE(on_point);

  // a point mass above the enclosed mass fails the test
  cc::check_rcore_and_mcore(rcore, 1.5 * s.m[60] / physcon::solarm, s.r, s.rho, s.m, ierr);
  EXPECT_NE(ierr, 0);
  // a core at the outermost point has no point outside it
  cc::check_rcore_and_mcore(s.r.back() / physcon::solarr, mcore, s.r, s.rho, s.m, ierr);
  EXPECT_EQ(ierr, 1);

  // density rising outward: no trial is accepted, and the search ends at the centre
  star up = s;
  for (std::size_t i = 0; i < up.n(); ++i) up.rho[i] = 1.0 + i;
  cc::find_rcore_given_mcore(1e-12, up.r, up.rho, up.m, rfound, ierr);
  EXPECT_EQ(ierr, 1);
  cc::find_mcore_given_rcore(rcore, up.r, up.rho, up.m, mcore, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NEAR(mcore * physcon::solarm / s.m[60], 0.98, 2e-4);

  // no enclosed mass at the core point (a table without masses): the point mass cannot step
  star nomass = s;
  std::fill(nomass.m.begin(), nomass.m.end(), 0.0);
  cc::find_mcore_given_rcore(rcore, nomass.r, nomass.rho, nomass.m, mcore, ierr);
  EXPECT_EQ(ierr, 1);
  // an empty profile
  const std::vector<double> none;
  cc::find_mcore_given_rcore(rcore, none, none, none, mcore, ierr);
  EXPECT_EQ(ierr, 1);
  cc::find_rcore_given_mcore(0.1, none, none, none, rfound, ierr);
  EXPECT_EQ(ierr, 1);
  cc::check_rcore_and_mcore(rcore, 0.1, none, none, none, ierr);
  EXPECT_EQ(ierr, 1);
}

TEST_F(SoftenedCore, EntropyShootingRecoversPolytrope) {
  double polyk = 0.0;
  star s = polytrope_star(polyk);
  const star s0 = s;
  const std::size_t n = s.n();
  const std::size_t k = n / 5;  // the core point, 1-based k+1
  double mcore = 0.3 * s0.m[k] / physcon::solarm;
  int ierr = -1;
  setfixedentropycore::set_fixeds_softened_core(mcore, s0.r[k] / physcon::solarr, s.rho, s.r, s.pres, s.m,
                                                s.ene, s.temp, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(setfixedentropycore::ientropy, 1);
  // an isentropic star needs no point mass: the gas alone fills the core
  EXPECT_LT(std::abs(mcore * physcon::solarm) / s0.m[k], 1e-3);
  // arrays come back reversed: entry n-1-i is input point i
  for (std::size_t i = 0; i <= k; ++i) {
    EXPECT_NEAR(s.rho[n - 1 - i] / s0.rho[i], 1.0, 2e-3) << i;
    EXPECT_NEAR(s.pres[n - 1 - i] / s0.pres[i], 1.0, 5e-3) << i;
  }
  EXPECT_EQ(s.pres[0], s0.pres[n - 1]);
  EXPECT_EQ(s.temp[0], 0.0);
  EXPECT_NE(log.str().find(" Obtained core mass of "), std::string::npos);

  // density from pressure and entropy inverts the entropy
  eos::gmw = 0.6;
  setfixedentropycore::ientropy = 1;
  const double sc = eos::entropy(3.0, 1e15, 1);
  double rho = 0.0;
  EXPECT_EQ(setfixedentropycore::get_rho_from_p_s(1e15, sc, rho), 0);
  EXPECT_NEAR(rho, 3.0, 1e-8);

  eos::ieos = 1;
  EXPECT_THROW(setfixedentropycore::set_fixeds_softened_core(mcore, s0.r[k] / physcon::solarr, s.rho, s.r,
                                                             s.pres, s.m, s.ene, s.temp, ierr),
               io::program_exit);
  EXPECT_NE(log.str().find("ieos not one of 2 (adiabatic), 12 (ideal plus rad.), or 10 (MESA)"), std::string::npos);
}

// A profile whose first point is the centre: both laws give finite values there and stand in
// hydrostatic equilibrium with the softened point mass, to first order in the spacing for
// the cubic law's pressure and to the order of the shooting's three-point derivative.
TEST_F(SoftenedCore, CoresOnProfileFromTheCentre) {
  struct Case {
    int n;
    double cubic_tol, entropy_tol;
  };
  for (const Case c : {Case{200, 2.5e-2, 7e-3}, Case{800, 7e-3, 3e-3}}) {
    SCOPED_TRACE(c.n);
    const star s0 = concentrated_star_from_centre(c.n);
    const std::size_t k = static_cast<std::size_t>(0.3 * c.n);  // the core point
    const double rcore = s0.r[k] / physcon::solarr;
    int ierr = -1;

    star cub = s0;
    const double mcore = 0.75 * s0.m[k] / physcon::solarm;
    cc::set_cubic_core(mcore, rcore, cub.rho, cub.r, cub.pres, cub.m, cub.ene, cub.temp, ierr);
    ASSERT_EQ(ierr, 0);
    cub = reversed(cub);
    ASSERT_EQ(cub.r[0], 0.0);
    EXPECT_TRUE(std::isfinite(cub.pres[0]) && cub.pres[0] > cub.pres[1]) << cub.pres[0];
    EXPECT_TRUE(std::isfinite(cub.temp[0]) && std::isfinite(cub.ene[0]));
    // beyond the first few intervals, where the inner-point rule of the gas gravity is coarse
    EXPECT_LT(hydrostatic_error(cub, mcore * physcon::solarm, 0.5 * rcore * physcon::solarr, 5, c.n - 3),
              c.cubic_tol);

    star ent = s0;
    double mc_ent = 0.5 * s0.m[k] / physcon::solarm;
    setfixedentropycore::set_fixeds_softened_core(mc_ent, rcore, ent.rho, ent.r, ent.pres, ent.m, ent.ene,
                                                  ent.temp, ierr);
    ASSERT_EQ(ierr, 0);
    ent = reversed(ent);
    ASSERT_EQ(ent.r[0], 0.0);
    EXPECT_TRUE(std::isfinite(ent.pres[0]) && std::isfinite(ent.rho[0]) && std::isfinite(ent.temp[0]));
    EXPECT_GT(mc_ent * physcon::solarm, 0.5 * s0.m[k]);
    EXPECT_LT(mc_ent * physcon::solarm, s0.m[k]);
    const double sc = eos::entropy(s0.rho[k], s0.pres[k], 1);
    for (std::size_t i = 0; i <= k; ++i) EXPECT_NEAR(eos::entropy(ent.rho[i], ent.pres[i], 1) / sc, 1.0, 1e-9) << i;
    // the returned gas mass starts from the centre here, so it is the whole gas mass
    EXPECT_LT(hydrostatic_error(ent, mc_ent * physcon::solarm, 0.5 * s0.r[k], 0, k), c.entropy_tol);
  }
}

TEST_F(SoftenedCore, DriverSettlesParametersAndStops) {
  const star s0 = concentrated_star(200);
  const double rcore = s0.r[60] / physcon::solarr;

  // isoftcore 3 returns after the search: profile untouched, mcore found, no composition
  star s = s0;
  double rc = rcore, mc = 0.0;
  int ierr = -1;
  setsoftenedcore::set_softened_core(3, 1, s.r, s.rho, s.pres, s.m, s.ene, s.temp, s.x, s.y, rc, mc, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(s.rho, s0.rho);
  EXPECT_GT(mc, 0.0);
  EXPECT_EQ(rc, rcore);
  EXPECT_EQ(log.str().find("Using composition"), std::string::npos);
  EXPECT_EQ(eos::x_in, x0);

  // a whole cubic core: gas mass at the surface is the star less the point mass
  setsoftenedcore::set_softened_core(1, 1, s.r, s.rho, s.pres, s.m, s.ene, s.temp, s.x, s.y, rc, mc, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(s.m[0], s0.m.back() - mc * physcon::solarm, 1e-12 * s0.m.back());
  EXPECT_EQ(s.x, s0.x);

  // composition at R/2 for the equation of state with radiation
  eos::ieos = 12;
  s = s0;
  for (std::size_t i = 0; i < s.n(); ++i) {
    s.temp[i] = 1e5;
    s.pres[i] = s.rho[i] * physcon::kb_on_mh * s.temp[i] / 0.6;
  }
  setsoftenedcore::set_softened_core(0, 0, s.r, s.rho, s.pres, s.m, s.ene, s.temp, s.x, s.y, rc, mc, ierr);
  EXPECT_EQ(eos::x_in, 0.7);
  EXPECT_NEAR(eos::z_in, 0.02, 1e-15);
  EXPECT_NE(log.str().find(" Using composition at R/2: X = 0.70000, Z = 0.02000, mu = "), std::string::npos);
  eos::ieos = 2;

  struct Stop {
    int ieos, isoftcore, opt;
    double rcore, mcore;
    std::string message;
  };
  const Stop stops[] = {
      // twice the enclosed mass: the later test of the pair wins
      {2, 1, 3, rcore, 2.0 * s0.m[60] / physcon::solarm, "setup: drho/dr > 0 found in softened profile"},
      {2, 1, 4, s0.r.back() / physcon::solarr, 0.1, "setup: core radius must lie inside the outermost point of the profile"},
      {2, 2, 4, s0.r.back() / physcon::solarr, 0.1, "setup: core radius must lie inside the outermost point of the profile"},
      // radiation carries the whole pressure at 1e7 K in this thin gas
      {12, 1, 1, rcore, 0.0, "set_softened_core: gas pressure at R/2 is not positive: cannot find mu"},
  };
  // no point to take the composition from
  {
    const std::vector<double> none;
    double xf = 0.0, zf = 0.0, mu = 0.0;
    log.str("");
    EXPECT_THROW(setsoftenedcore::get_composition(none, none, none, none, none, none, xf, zf, mu), io::program_exit);
    EXPECT_NE(log.str().find("the stellar profile has no points"), std::string::npos);
  }
  for (const auto& c : stops) {
    eos::ieos = c.ieos;
    s = s0;
    rc = c.rcore;
    mc = c.mcore;
    log.str("");
    EXPECT_THROW(setsoftenedcore::set_softened_core(c.isoftcore, c.opt, s.r, s.rho, s.pres, s.m, s.ene, s.temp,
                                                    s.x, s.y, rc, mc, ierr),
                 io::program_exit);
    EXPECT_NE(log.str().find("FATAL ERROR! " + c.message), std::string::npos) << log.str();
  }
}

}  // namespace
}  // namespace corvane
