// Analytic profiles against their closed forms and Lane-Emden solutions, the Bonnor-Ebert
// sphere and its file, and the stellar-profile readers and writer on small fixture files.
#include "setup/rho_profile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "main/eos.hpp"
#include "main/extern_densprofile.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/named_pipe.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "setup/setup_test_text.hpp"

namespace corvane {
namespace {

namespace rp = rho_profile;
using setup_test::has_line;
using setup_test::lines_of;
using setup_test::slurp;
using setup_test::spit;

// Standard output in memory, code units reset to cgs around each test.
class RhoProfile : public ::testing::Test {
 protected:
  std::ostringstream log;
  void SetUp() override {
    units::set_units({.dist = 1.0, .mass = 1.0, .time = 1.0});
    fort::attach(fort::stdout_unit, &log);
  }
  void TearDown() override {
    fort::detach(fort::stdout_unit);
    units::set_units({.dist = 1.0, .mass = 1.0, .time = 1.0});
  }
};

TEST_F(RhoProfile, UniformAndEvrardSpheres) {
  std::vector<double> r(4), rho(4);
  rp::rho_uniform(4, 1.0, 1.0, r, rho);
  EXPECT_EQ(r, (std::vector<double>{0.25, 0.5, 0.75, 1.0}));
  for (double d : rho) EXPECT_DOUBLE_EQ(d, 3.0 / 12.5663706144);

  std::vector<double> re(7), rhoe(7);
  rp::rho_evrard(7, 2.0, 3.0, re, rhoe);
  for (int i = 0; i < 7; ++i) {
    EXPECT_DOUBLE_EQ(re[i], (i + 1) * 3.0 / 7.0);
    EXPECT_NEAR(re[i] * rhoe[i], 2.0 / (6.2831853072 * 9.0), 1e-15);
  }
}

TEST_F(RhoProfile, EnclosedMassOfUniformTable) {
  const double h = 0.1, rho0 = 2.0;
  std::vector<double> r(5), rho(5, rho0), m(5);
  for (int i = 0; i < 5; ++i) r[i] = (i + 1) * h;
  double mstar = 0.0;
  rp::calc_mass_enc(5, r, rho, m, &mstar);
  double expect = 12.5663706144 * std::pow(1.5 * h, 3) * rho0 / 3.0;
  EXPECT_NEAR(m[0], expect, 1e-15);
  for (int i = 2; i <= 4; ++i) {
    expect += 12.5663706144 * r[i - 1] * r[i - 1] * rho0 * h;
    EXPECT_NEAR(m[i - 1], expect, 1e-14);
  }
  expect += 12.5663706144 * r[4] * r[4] * rho0 * 0.5 * h;
  EXPECT_NEAR(m[4], expect, 1e-14);
  EXPECT_EQ(mstar, m[4]);
}

// Radius and central density against Lane-Emden solutions: first zero xi1 and the mass
// -xi^2 theta'(xi1) of index 1 (pi, pi), 1.5 and 2.5. With a^2 = gamma K rho_c^(gamma-2) /
// (4 pi (gamma-1)), R = a xi1 and M = 4 pi a^3 rho_c w.
TEST_F(RhoProfile, PolytropeAgainstLaneEmden) {
  struct Case {
    double gamma, xi1, w;
  };
  const Case cases[] = {{2.0, M_PI, M_PI}, {5.0 / 3.0, 3.65375374, 2.71405512}, {1.4, 5.35527546, 2.18719860}};
  for (const auto& c : cases) {
    std::vector<double> r(20000), rho(20000);
    double polyk = 0.7, rhoc = 0.0, rstar = 0.0;
    const double mstar = 2.5;
    int npts = 0;
    rp::rho_polytrope(c.gamma, polyk, mstar, r, rho, npts, {.rhocentre = &rhoc, .rstar = &rstar});
    const double fac = c.gamma * polyk / (4.0 * M_PI * (c.gamma - 1.0));
    const double rhoc_true = std::pow(mstar / (4.0 * M_PI * c.w * std::pow(fac, 1.5)), 1.0 / (1.5 * c.gamma - 2.0));
    const double a = std::sqrt(fac * std::pow(rhoc_true, c.gamma - 2.0));
    SCOPED_TRACE(c.gamma);
    EXPECT_NEAR(rhoc / rhoc_true, 1.0, 3e-3);
    EXPECT_NEAR(rstar / (a * c.xi1), 1.0, 1e-3);
    EXPECT_EQ(polyk, 0.7);
    EXPECT_EQ(r[0], 0.0);
    EXPECT_EQ(rho[0], rhoc);
    EXPECT_EQ(rstar, r[npts - 1]);
    if (c.gamma == 2.0) {
      // theta = sin(xi)/xi inside the star
      const int k = npts / 2;
      const double xi = r[k] / a;
      EXPECT_NEAR(rho[k] / rhoc, std::sin(xi) / xi, 2e-3);
    }
  }
}

TEST_F(RhoProfile, PolytropeSetPolykSmallTableAndRefusedIndex) {
  std::vector<double> r(5000), rho(5000);
  double polyk = 1.0, rstar = 3.7;
  int npts = 0;
  rp::rho_polytrope(5.0 / 3.0, polyk, 1.0, r, rho, npts, {.set_polyk = true, .rstar = &rstar});
  EXPECT_NEAR(rstar, 3.7, 1e-13);
  EXPECT_NE(polyk, 1.0);

  std::vector<double> rs(10), rhos(10);
  double k = 1.0;
  rp::rho_polytrope(5.0 / 3.0, k, 1.0, rs, rhos, npts);
  EXPECT_GT(npts, 1);
  EXPECT_LE(npts, 8);
  EXPECT_EQ(rhos[npts - 1] > 0.0, true);

  // index 5 and above (gamma <= 1.2) has no finite surface: no profile, and no NaN radius
  std::vector<double> rl(2000, -1.0), rhol(2000, -1.0);
  for (double g : {1.0, 4.0 / 3.0, 0.5, 1.2, 1.1}) {
    npts = 99;
    double rs_out = -1.0, rhoc = -1.0;
    rp::rho_polytrope(g, k, 1.0, rl, rhol, npts, {.rhocentre = &rhoc, .rstar = &rs_out});
    EXPECT_EQ(npts, 0) << g;
    EXPECT_EQ(rs_out, -1.0) << g;
    EXPECT_EQ(rhoc, -1.0) << g;
    EXPECT_EQ(rhol[0], -1.0) << g;
  }
}

// A table too short for the step 0.001 is filled with the step doubled until the surface
// falls inside it: the step, r(2) over the radial scale sqrt(rho_c^(gamma-2) gamma K /
// (4 pi (gamma-1))) formed from the returned central density, is 0.001 times a power of two,
// and half of it would not have reached the first zero xi1 of the Lane-Emden solution.
TEST_F(RhoProfile, PolytropeStepDoublesUntilTheSurfaceIsInTheTable) {
  struct Case {
    double gamma, xi1;
    int n;
  };
  const Case cases[] = {{5.0 / 3.0, 3.65375374, 10}, {2.0, M_PI, 12}, {1.4, 5.35527546, 30}, {5.0 / 3.0, 3.65375374, 40}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "gamma " << c.gamma << ", " << c.n << " entries");
    std::vector<double> r(static_cast<std::size_t>(c.n)), rho(r.size());
    double polyk = 0.3, rhoc = 0.0;
    int npts = 0;
    rp::rho_polytrope(c.gamma, polyk, 1.7, r, rho, npts, {.rhocentre = &rhoc});
    ASSERT_GT(npts, 2);
    EXPECT_LE(npts, c.n - 2);
    const double rfac = std::sqrt(std::pow(rhoc, c.gamma - 2.0) * c.gamma * polyk / (4.0 * M_PI * (c.gamma - 1.0)));
    const double dr = r[1] / rfac;
    const double doublings = std::log2(dr / 0.001);
    EXPECT_NEAR(doublings, std::round(doublings), 1e-6) << "step " << dr;
    EXPECT_GE(std::round(doublings), 1.0);
    EXPECT_LT((c.n - 2) * 0.5 * dr, c.xi1);
    // the radius, to the step of the grid
    EXPECT_NEAR(r[static_cast<std::size_t>(npts - 1)] / rfac, c.xi1, dr);
  }
}

TEST_F(RhoProfile, PiecewisePolytropeMeetsMass) {
  // neutron-star units: G = 1, a solar mass and 10 km
  units::set_units({.dist = 1e6, .mass = physcon::solarm, .G = 1.0});
  std::vector<double> r(2000), rho(2000);
  double rhoc = -1.0;
  int npts = 0, ierr = -1;
  rp::rho_piecewise_polytrope(r, rho, rhoc, 1.4, npts, ierr);
  ASSERT_EQ(ierr, 0);
  ASSERT_GT(npts, 2);
  EXPECT_EQ(rho[npts - 1], 0.0);
  for (int i = 0; i < npts - 1; ++i) ASSERT_GT(rho[i], 0.0) << i;
  double mass = 0.0;
  rp::calc_mass_enc(npts, r, rho, {}, &mass);
  EXPECT_LT(std::abs(mass - 1.4), 2.220446049250313e-12);
  EXPECT_GT(rhoc, 0.0);

  std::vector<double> r3(3), rho3(3);
  rp::rho_piecewise_polytrope(r3, rho3, rhoc, 1.4, npts, ierr);
  EXPECT_EQ(ierr, rp::ierr_pwp_nosurface);
}

// The piecewise-polytropic star is in hydrostatic equilibrium, dP/dr = -m(r) rho / r^2, with
// the pressure law of its four segments formed here from the dividing densities, the
// pressure at the second one and the indices (the lowest segment with index 5/3, each K
// making P continuous), and the mass m(r) summed from the returned table. In units of 10 km
// and a solar mass, the default parameters put the centre of a 1.4 solar-mass star in the
// third segment and a lower third dividing density puts it in the fourth; a first dividing
// density above the centre leaves the whole star in the lowest segment, a polytrope of
// index 3/2 with the Lane-Emden radius xi1 sqrt(5 K rho_c^(-1/3) / (8 pi)), xi1 = 3.65375374,
// too long for the 30 units of the first table. The grid step is the start step 30 / n,
// doubled whenever a pass found no surface inside the table.
TEST_F(RhoProfile, PiecewisePolytropeIsInHydrostaticEquilibrium) {
  struct Case {
    const char* name;
    double rhocrit0cgs, rhocrit2cgs;
    int core_segment;  // the segment (0 to 3) of the central density
    double tol;        // of the first-order steps: the doubled step leaves some 200 points
  };
  const Case cases[] = {{"default segments", 2.6278e12, 1e15, 2, 0.02},
                        {"core in the fourth segment", 2.6278e12, 5.5e14, 3, 0.02},
                        {"all in the lowest segment", 1e16, 1e15, 0, 0.05}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    units::set_units({.dist = 1e6, .mass = physcon::solarm, .G = 1.0});
    eos::set_defaults_eos();
    eos::rhocrit0pwpcgs = c.rhocrit0cgs;
    eos::rhocrit2pwpcgs = c.rhocrit2cgs;
    const double ud = units::unit_density;
    const double rc0 = c.rhocrit0cgs / ud, rc1 = 5.01187e14 / ud, rc2 = c.rhocrit2cgs / ud;
    const double p1 = 2.46604e34 / units::unit_pressure;
    const double g0 = 5.0 / 3.0, g1 = 3.166, g2 = 3.573, g3 = 3.281;
    const double k1 = p1 / std::pow(rc1, g1), k2 = p1 / std::pow(rc1, g2);
    const double k3 = k2 * std::pow(rc2, g2 - g3), k0 = k1 * std::pow(rc0, g1 - g0);
    const auto segment = [&](double d) { return d < rc0 ? 0 : d < rc1 ? 1 : d < rc2 ? 2 : 3; };
    const auto pressure = [&](double d) {
      const int s = segment(d);
      return s == 0 ? k0 * std::pow(d, g0) : s == 1 ? k1 * std::pow(d, g1) : s == 2 ? k2 * std::pow(d, g2) : k3 * std::pow(d, g3);
    };
    const int n = 20000;
    std::vector<double> r(n), rho(n);
    double rhoc = -1.0;
    int npts = 0, ierr = -1;
    rp::rho_piecewise_polytrope(r, rho, rhoc, 1.4, npts, ierr);
    eos::set_defaults_eos();
    ASSERT_EQ(ierr, 0);
    ASSERT_GT(npts, 200);
    EXPECT_EQ(segment(rho[0]), c.core_segment);
    const double dr = r[1] - r[0], radius = r[static_cast<std::size_t>(npts - 1)];
    const double doublings = std::log2(dr * n / 30.0);
    EXPECT_NEAR(doublings, std::round(doublings), 1e-9);
    EXPECT_GE(std::round(doublings), 0.0);
    if (c.core_segment == 0) {
      EXPECT_GE(std::round(doublings), 1.0);
      const double a = std::sqrt(2.5 * k0 * std::pow(rho[0], -1.0 / 3.0) / (4.0 * M_PI));
      EXPECT_NEAR(radius / (3.65375374 * a), 1.0, c.tol);
    }
    double m = 0.0, worst = 0.0;
    int nchecked = 0;
    for (int i = 1; i < npts - 1; ++i) {
      m += 2.0 * M_PI * (r[i] * r[i] * rho[i] + r[i - 1] * r[i - 1] * rho[i - 1]) * (r[i] - r[i - 1]);
      // away from the centre and the surface, where the first-order steps are least exact, and
      // not across a dividing density
      if (i < npts / 10 || i > 0.85 * npts || segment(rho[i - 1]) != segment(rho[i + 1])) continue;
      const double dpdr = (pressure(rho[i + 1]) - pressure(rho[i - 1])) / (r[i + 1] - r[i - 1]);
      worst = std::max(worst, std::abs(dpdr / (-m * rho[i] / (r[i] * r[i])) - 1.0));
      ++nchecked;
    }
    EXPECT_GT(nchecked, npts / 2);
    EXPECT_LT(worst, c.tol);
  }
}

// --- Bonnor-Ebert sphere ---

struct be_result {
  double rhoc = 1.0, edge = 0.0, rbe = 0.0, xbe = 0.0, mbe = 0.0;
  int ibelast = 0, ierr = -1;
  std::vector<double> r = std::vector<double>(1000), rho = std::vector<double>(1000);
};

be_result build_be(int choice, be_result in, double facbe = 1.0, double csbe = 1.0) {
  rp::rho_bonnorebert(choice, in.rhoc, in.edge, in.rbe, in.xbe, in.mbe, facbe, csbe, 1000, in.ibelast,
                      in.r, in.rho, in.ierr);
  return in;
}

TEST_F(RhoProfile, BonnorEbertNormalisedRadius) {
  setup_test::work_dir dir("bonnorebert");
  be_result crit;
  crit.xbe = 6.45;
  crit = build_be(2, crit);
  EXPECT_EQ(crit.ierr, 1);
  EXPECT_EQ(crit.ibelast, 200);
  EXPECT_NEAR(crit.xbe, 6.43, 0.01);
  EXPECT_NEAR(crit.rhoc / crit.edge, 13.9, 0.1);
  EXPECT_TRUE(has_line(log.str(), " The density ratio between the central and edge densities is too low and the sphere will not collapse."));
  EXPECT_FALSE(std::filesystem::exists(rp::befile));

  be_result d;
  d.xbe = 7.45;
  d = build_be(2, d);
  ASSERT_EQ(d.ierr, 0);
  EXPECT_EQ(d.ibelast, 231);
  EXPECT_NEAR(d.xbe, 7.43, 0.01);
  EXPECT_NEAR(d.rhoc / d.edge, 19.9, 0.1);
  const auto lines = lines_of(slurp(rp::befile));
  ASSERT_EQ(lines.size(), 232u);
  EXPECT_EQ(lines[0], "# [01     r(code)]   [02 M_enc(code)]   [03   rho(code)]");
  EXPECT_EQ(lines[1], "  0.0000000000E+00   0.0000000000E+00   1.0000000000E+00");
  // the last line is the edge: radius rbe, mass mbe, density edge
  std::istringstream last(lines[231]);
  double rl = 0, ml = 0, dl = 0;
  last >> rl >> ml >> dl;
  EXPECT_NEAR(rl / d.rbe, 1.0, 1e-10);
  EXPECT_NEAR(ml / d.mbe, 1.0, 1e-10);
  EXPECT_NEAR(dl / d.edge, 1.0, 1e-10);
  EXPECT_TRUE(has_line(log.str(), "------ BE sphere properties --------") ||
              has_line(log.str(), " ------ BE sphere properties --------"));
}

TEST_F(RhoProfile, BonnorEbertCasesAgree) {
  setup_test::work_dir dir("bonnorebert_cases");
  be_result ref;
  ref.xbe = 7.45;
  ref = build_be(2, ref);
  ASSERT_EQ(ref.ierr, 0);

  // the radius and mass of the reference sphere give it back through the other pairs
  be_result c1;
  c1.rbe = ref.rbe * 1.0000001;
  c1 = build_be(1, c1);
  EXPECT_EQ(c1.ibelast, ref.ibelast);
  be_result c3;
  c3.mbe = ref.mbe * 1.0000001;
  c3 = build_be(3, c3);
  EXPECT_EQ(c3.ibelast, ref.ibelast);
  be_result c6;
  c6.rbe = ref.rbe;
  c6.mbe = ref.mbe;
  c6 = build_be(6, c6);
  EXPECT_EQ(c6.ierr, 0);
  EXPECT_NEAR(c6.ibelast, ref.ibelast, 1);

  // a radius beyond the table keeps the whole table
  be_result big;
  big.rbe = 1e10;
  big = build_be(1, big);
  EXPECT_EQ(big.ibelast, 1000);

  // overdensity factor 2 doubles densities and the edge mass, keeping the contrast
  be_result f1, f2;
  f1.xbe = f2.xbe = 7.45;
  f1.rbe = f2.rbe = 3.0;
  f1 = build_be(4, f1, 1.0);
  f2 = build_be(4, f2, 2.0);
  EXPECT_DOUBLE_EQ(f2.rhoc, 2.0 * f1.rhoc);
  EXPECT_DOUBLE_EQ(f2.rho[10], 2.0 * f1.rho[10]);
  EXPECT_DOUBLE_EQ(f2.mbe, 2.0 * f1.mbe);
  EXPECT_DOUBLE_EQ(f2.rhoc / f2.edge, f1.rhoc / f1.edge);

  // choice 5 with factor 4: densities halved
  be_result g1, g4;
  g1.xbe = g4.xbe = 7.45;
  g1.mbe = g4.mbe = 2.0;
  g1 = build_be(5, g1, 1.0);
  g4 = build_be(5, g4, 4.0);
  EXPECT_EQ(g4.ierr, 0);
  EXPECT_NEAR(g4.rho[5] / g4.rhoc, g1.rho[5] / g1.rhoc, 1e-14);

  // mass and radius that no sphere joins
  log.str("");
  be_result bad;
  bad.rbe = 1.0;
  bad.mbe = 1e6;
  bad = build_be(6, bad);
  EXPECT_EQ(bad.ierr, 1);
  EXPECT_TRUE(has_line(log.str(), " A BE sphere with the requested mass and radius cannot be constructed.  Aborting."));
  EXPECT_EQ(bad.rbe, 1.0);
}

// The isothermal Lane-Emden equation psi'' + 2 psi' / xi = exp(-psi), integrated here with
// fourth-order Runge-Kutta steps from the series psi = xi^2/6 - xi^4/120: psi and the
// dimensionless mass xi^2 psi' at xi.
std::pair<double, double> isothermal_lane_emden(double xi_end) {
  double xi = 1e-3, psi = xi * xi / 6.0 - std::pow(xi, 4) / 120.0, dpsi = xi / 3.0 - std::pow(xi, 3) / 30.0;
  const int nstep = 20000;
  const double h = (xi_end - xi) / nstep;
  const auto f = [](double x, double p, double dp) { return std::exp(-p) - 2.0 * dp / x; };
  for (int k = 0; k < nstep; ++k) {
    const double k1p = dpsi, k1d = f(xi, psi, dpsi);
    const double k2p = dpsi + 0.5 * h * k1d, k2d = f(xi + 0.5 * h, psi + 0.5 * h * k1p, dpsi + 0.5 * h * k1d);
    const double k3p = dpsi + 0.5 * h * k2d, k3d = f(xi + 0.5 * h, psi + 0.5 * h * k2p, dpsi + 0.5 * h * k2d);
    const double k4p = dpsi + h * k3d, k4d = f(xi + h, psi + h * k3p, dpsi + h * k3d);
    psi += h / 6.0 * (k1p + 2.0 * k2p + 2.0 * k3p + k4p);
    dpsi += h / 6.0 * (k1d + 2.0 * k2d + 2.0 * k3d + k4d);
    xi += h;
  }
  return {psi, xi_end * xi_end * dpsi};
}

// A sphere of central density rho_c and sound speed c_s has the length scale a = c_s /
// sqrt(4 pi rho_c): its radius is a xi, its edge density rho_c exp(-psi(xi)) and its mass
// 4 pi rho_c a^3 xi^2 psi'(xi), against the Lane-Emden solution above (to the accuracy of the
// table's steps of 32.3145 / npts); the mass is also the sum of 4 pi r^2 rho dr over the
// returned table. The three choices that take the central density give the same sphere.
TEST_F(RhoProfile, BonnorEbertSphereScalesTheIsothermalSolution) {
  setup_test::work_dir dir("bonnorebert_scaling");
  const double rhoc = 2.3, cs = 0.37, npts = 1000.0;
  const double a = cs / std::sqrt(4.0 * M_PI * rhoc);
  be_result by_x;
  by_x.rhoc = rhoc;
  by_x.xbe = 7.45;
  by_x = build_be(2, by_x, 1.0, cs);
  ASSERT_EQ(by_x.ierr, 0);
  const double xi = (by_x.ibelast - 1) * 32.3145 / npts;
  EXPECT_NEAR(by_x.xbe, xi, 1e-12);
  EXPECT_NEAR(by_x.rbe / (a * xi), 1.0, 1e-9);
  const auto [psi, mu] = isothermal_lane_emden(xi);
  EXPECT_NEAR(by_x.edge / (rhoc * std::exp(-psi)), 1.0, 0.01);
  EXPECT_NEAR(by_x.mbe / (4.0 * M_PI * rhoc * a * a * a * mu), 1.0, 0.01);
  double msum = 0.0;
  for (int i = 2; i <= by_x.ibelast; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    EXPECT_NEAR(by_x.r[k] / (a * (i - 1) * 32.3145 / npts), 1.0, 1e-10);
    msum += 4.0 * M_PI * by_x.r[k] * by_x.r[k] * by_x.rho[k] * (by_x.r[1] - by_x.r[0]);
  }
  EXPECT_NEAR(by_x.mbe / msum, 1.0, 1e-9);

  be_result by_r, by_m;
  by_r.rhoc = by_m.rhoc = rhoc;
  by_r.rbe = by_x.rbe * 1.0000001;
  by_m.mbe = by_x.mbe * 1.0000001;
  by_r = build_be(1, by_r, 1.0, cs);
  by_m = build_be(3, by_m, 1.0, cs);
  for (const auto* b : {&by_r, &by_m}) {
    EXPECT_EQ(b->ierr, 0);
    EXPECT_EQ(b->ibelast, by_x.ibelast);
    EXPECT_NEAR(b->rbe / by_x.rbe, 1.0, 1e-12);
    EXPECT_NEAR(b->mbe / by_x.mbe, 1.0, 1e-12);
  }
}

// The summary in physical units: with code units of an au and a solar mass, each printed
// value is the code value converted with the constants of the summary.
TEST_F(RhoProfile, BonnorEbertSummaryInPhysicalUnits) {
  setup_test::work_dir dir("bonnorebert_summary");
  units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
  const double udist = 1.496e13, umass = 1.9891e33;
  be_result b;
  b.rhoc = 3.8e-18 * udist * udist * udist / umass;
  b.xbe = 7.45;
  b = build_be(2, b, 1.0, 0.2);
  ASSERT_EQ(b.ierr, 0);
  const double rho_cgs = b.rhoc * umass / (udist * udist * udist);
  const double msun = b.mbe * umass / 1.9891e33, rpc = b.rbe * udist / 3.086e18;
  struct Line {
    const char* text;
    double value;
  };
  const Line lines[] = {
      {" Value of central density (code units) = ", b.rhoc},
      {" Value of central density (g/cm^3)     = ", rho_cgs},
      {" Value of central density (1/cm^3)     = ", rho_cgs / (eos::gmw * 1.67262158e-24)},
      {" Radius (dimensionless) = ", b.xbe},
      {" Radius (code)          = ", b.rbe},
      {" Radius (cm)            = ", b.rbe * udist},
      {" Radius (au)            = ", b.rbe * udist / 1.496e13},
      {" Radius (pc)            = ", rpc},
      {" Total mass (Msun)      = ", msun},
      {" rho_c/rho_outer             = ", b.rhoc / b.edge},
      {" Equilibrium temperature (K) = ", msun / (2.02 * rpc)},
  };
  const std::string out = log.str();
  for (const auto& l : lines) {
    SCOPED_TRACE(l.text);
    const auto at = out.find(l.text);
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream in(out.substr(at + std::string(l.text).size()));
    double v = 0.0;
    in >> v;
    EXPECT_NEAR(v / l.value, 1.0, 1e-12);
  }
  EXPECT_NEAR(rho_cgs, 3.8e-18, 1e-30);
}

TEST_F(RhoProfile, BonnorEbertRefusesShortTables) {
  be_result b;
  std::vector<double> r(10), rho(10);
  int ibelast = 0, ierr = 0;
  rp::rho_bonnorebert(2, b.rhoc, b.edge, b.rbe, b.xbe, b.mbe, 1.0, 1.0, 20, ibelast, r, rho, ierr);
  EXPECT_EQ(ierr, 1);
}

// Answers of 0 (allowed by the questions) scale the table to zeros, infinities and NaNs.
TEST_F(RhoProfile, BonnorEbertRefusesDegenerateParameters) {
  setup_test::work_dir dir("bonnorebert_degenerate");
  struct Case {
    std::string name;
    int choice;
    double rhoc, rbe, xbe, mbe;
  };
  const Case cases[] = {
      {"zero central density with a radius", 1, 0.0, 3.0, 0.0, 0.0},
      {"zero central density with a normalised radius", 2, 0.0, 0.0, 7.45, 0.0},
      {"zero central density with a mass", 3, 0.0, 0.0, 0.0, 2.0},
      {"zero physical radius", 4, 1.0, 0.0, 7.45, 0.0},
      {"zero physical mass", 5, 1.0, 0.0, 7.45, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    log.str("");
    be_result b;
    b.rhoc = c.rhoc;
    b.rbe = c.rbe;
    b.xbe = c.xbe;
    b.mbe = c.mbe;
    b = build_be(c.choice, b);
    EXPECT_EQ(b.ierr, 1);
    EXPECT_FALSE(std::filesystem::exists(rp::befile));
    EXPECT_TRUE(has_line(log.str(), " The BE sphere parameters give no sphere of finite, positive central density."))
        << log.str();
  }
}

TEST_F(RhoProfile, BonnorEbertQuestions) {
  struct Case {
    std::string answers;
    int choice;
    std::vector<std::string> asked, not_asked;
  };
  const Case cases[] = {
      {"6\n\n\n", 6, {"Enter the physical radius [code]: ", "Enter the physical mass [code]: "}, {"Enter the central density"}},
      {"4\n\n\n2\n", 4, {"Enter the physical radius", "Enter the normalised radius", "enhancement factor"},
       {"Enter the central density", "Enter the physical mass"}},
      {"1\n1e-17\n\n", 1, {"Enter the central density [cgs]: "}, {"Enter the normalised"}},
  };
  units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
  for (const auto& c : cases) {
    std::istringstream in(c.answers);
    fort::attach(fort::stdin_unit, &in);
    log.str("");
    int ibe = 0;
    double rho_cen = 0, rad_phys = 0, rad_norm = 0, mass_phys = 0, fac = 0;
    rp::prompt_beparameters(ibe, rho_cen, rad_phys, rad_norm, mass_phys, fac, units::umass, units::udist,
                            physcon::au, physcon::solarm);
    fort::detach(fort::stdin_unit);
    SCOPED_TRACE(c.choice);
    EXPECT_EQ(ibe, c.choice);
    for (const auto& q : c.asked) EXPECT_NE(log.str().find(q), std::string::npos) << q;
    for (const auto& q : c.not_asked) EXPECT_EQ(log.str().find(q), std::string::npos) << q;
    EXPECT_TRUE(has_line(log.str(), " Please select parameters used to fit the BE sphere:"));
    const double rho_cgs = c.choice == 1 ? 1e-17 : 3.8e-18;
    EXPECT_NEAR(rho_cen / (rho_cgs * std::pow(physcon::au, 3) / physcon::solarm), 1.0, 1e-14);
    EXPECT_NEAR(rad_phys, 7000.0, 1e-9);
    EXPECT_EQ(mass_phys, 1.0);
    EXPECT_EQ(fac, c.choice == 4 ? 2.0 : 1.0);
  }
}

// --- stellar-profile files ---

class ProfileFiles : public RhoProfile {
 protected:
  std::unique_ptr<setup_test::work_dir> dir;
  std::vector<double> rho, r, pres, m, ene, temp, xfrac, yfrac;
  double mstar = 0.0;
  int ierr = -1;
  void SetUp() override {
    RhoProfile::SetUp();
    dir = std::make_unique<setup_test::work_dir>("profiles");
    // the data search looks here and downloads nothing
    setenv("CORVANE_DIR", dir->path().c_str(), 1);
    setenv("CORVANE_DATA_URL", "none", 1);
  }
  void TearDown() override {
    unsetenv("CORVANE_DIR");
    unsetenv("CORVANE_DATA_URL");
    dir.reset();
    RhoProfile::TearDown();
  }
  void read(const std::string& name, std::optional<bool> cgs = true) {
    for (auto* a : {&rho, &r, &pres, &m, &ene, &temp, &xfrac, &yfrac}) a->clear();
    rp::read_mesa(name, rho, r, pres, m, ene, temp, xfrac, yfrac, mstar, ierr, cgs);
  }
};

// Six header lines: the row count on line 3, labels on line 6, surface first, mass in Msun.
const char* mesa_file =
    "   1   2   3\n"
    " model_number  num_zones  star_age\n"
    "   7   3   1.5\n"
    "\n"
    "   1   2   3   4\n"
    " mass  radius  rho  pressure\n"
    "  1.0  7.0e10  1.0e-7  1.0e5\n"
    "  0.5  3.0e10  1.0e-2  1.0e14\n"
    "  0.1  1.0e10  1.0e+1  1.0e17\n";

TEST_F(ProfileFiles, MesaLayoutComesBackCentreFirst) {
  spit("prof.data", mesa_file);
  read("prof.data");
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(r, (std::vector<double>{1.0e10, 3.0e10, 7.0e10}));
  EXPECT_EQ(rho, (std::vector<double>{1.0e1, 1.0e-2, 1.0e-7}));
  EXPECT_EQ(pres, (std::vector<double>{1.0e17, 1.0e14, 1.0e5}));
  EXPECT_EQ(m, (std::vector<double>{0.1 * physcon::solarm, 0.5 * physcon::solarm, physcon::solarm}));
  EXPECT_EQ(mstar, physcon::solarm);
  EXPECT_EQ(xfrac, (std::vector<double>(3, 0.74)));
  EXPECT_NEAR(yfrac[0], 0.24, 1e-15);
  EXPECT_EQ(ene, (std::vector<double>(3, 0.0)));

  // in code units
  units::set_units({.dist = physcon::solarr, .mass = physcon::solarm, .G = 1.0});
  read("prof.data", std::nullopt);
  ASSERT_EQ(ierr, 0);
  EXPECT_NEAR(r[2], 7.0e10 / physcon::solarr, 1e-15);
  EXPECT_NEAR(mstar, 1.0, 1e-15);
  EXPECT_NEAR(rho[0], 10.0 / units::unit_density, 1e-12 * rho[0]);
}

TEST_F(ProfileFiles, LabelLineCases) {
  struct Case {
    std::string name, text;
    std::vector<double> r, m, x;
  };
  const std::vector<Case> cases = {
      {"bracketed labels, one header line",
       "[radius] [density] [pressure] [mass]\n3.0 1.0 2.0 9.0\n2.0 4.0 5.0 6.0\n1.0 7.0 8.0 3.0\n",
       {1.0, 2.0, 3.0}, {3.0, 6.0, 9.0}, {0.74, 0.74, 0.74}},
      {"trailing blank line is not a row",
       "[radius] [density] [pressure] [mass]\n3.0 1.0 2.0 9.0\n1.0 7.0 8.0 3.0\n\n",
       {1.0, 3.0}, {3.0, 9.0}, {0.74, 0.74}},
      {"last row without a newline",
       "[radius] [density] [pressure] [mass]\n3.0 1.0 2.0 9.0\n1.0 7.0 8.0 3.0",
       {1.0, 3.0}, {3.0, 9.0}, {0.74, 0.74}},
      {"a label that is no key, and composition columns",
       "# a star\n radius velocity mass_grams x_mass_fraction_h\n2.0 -5.0 4.0 0.7\n1.0 -6.0 2.0 0.6\n",
       {1.0, 2.0}, {2.0, 4.0}, {0.6, 0.7}},
      {"the later of two columns of one key wins",
       "radius mass Mass\n2.0 1.0 5.0\n1.0 1.0 4.0\n",
       {1.0, 2.0}, {4.0, 5.0}, {0.74, 0.74}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit("t.dat", c.text);
    read("t.dat");
    ASSERT_EQ(ierr, 0);
    EXPECT_EQ(r, c.r);
    EXPECT_EQ(m, c.m);
    EXPECT_EQ(xfrac, c.x);
    EXPECT_EQ(mstar, c.m.back());
  }
}

TEST_F(ProfileFiles, BadTablesGiveAnError) {
  struct Case {
    std::string name, text;
  };
  const std::vector<Case> cases = {
      {"row count of line 3 beyond the file",
       "   1   2   3\n names\n   7   30   1.5\n\n   1   2\n mass  radius\n 1.0 2.0\n 3.0 4.0\n"},
      {"a short last row", "[radius] [density]\n1.0 2.0\n3.0 4.0\n5.0\n"},
      {"an unreadable last row", "[radius] [density]\n1.0 2.0\n3.0 4.0\n5.0 abc\n"},
      // the header count then takes the blank line, or the bad first row, as the label line
      {"a blank line among the rows", "[radius] [density]\n1.0 2.0\n\n3.0 4.0\n"},
      {"an unreadable first row", "[radius] [density]\n1.0 abc\n3.0 4.0\n5.0 6.0\n"},
      {"no known label", "[r] [d]\n1.0 2.0\n3.0 4.0\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit("bad.dat", c.text);
    read("bad.dat");
    EXPECT_EQ(ierr, 1);
    EXPECT_TRUE(r.empty());
  }
  read("no_such_profile.dat");
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(rho.empty());
}

// A label line names at most 499 columns: with 499 labels the known ones are read, with
// 500 or more none is used (a warning), and the table then has no known column.
TEST_F(ProfileFiles, LabelCountLimit) {
  io::set_io_unit_numbers();
  for (const int nlabels : {498, 499, 500, 501}) {
    SCOPED_TRACE(nlabels);
    std::string text = "radius density";
    std::string row1 = "2.0 5.0", row2 = "1.0 7.0";
    for (int j = 3; j <= nlabels; ++j) {
      text += " c" + std::to_string(j);
      row1 += " 0.5";
      row2 += " 0.5";
    }
    spit("wide.dat", text + "\n" + row1 + "\n" + row2 + "\n");
    log.str("");
    read("wide.dat");
    if (nlabels < 500) {
      EXPECT_EQ(ierr, 0);
      EXPECT_EQ(r, (std::vector<double>{1.0, 2.0}));
      EXPECT_EQ(rho, (std::vector<double>{7.0, 5.0}));
    } else {
      EXPECT_EQ(ierr, 1);
      EXPECT_NE(log.str().find("has 500 or more labels: none are used"), std::string::npos) << log.str();
    }
  }
}

std::string kepler_text(int nrows, bool blank_end) {
  std::string s;
  for (int i = 0; i < rp::kepler_nheader; ++i) s += "header line " + std::to_string(i + 1) + "\n";
  for (int i = 1; i <= nrows; ++i) {
    // col1 mcut quantity, col3 mass, col4 radius, col6 density, col7 T, col8 P, col9 e
    s += std::to_string(i * 0.1) + " 0 " + std::to_string(i * 10.0) + " " + std::to_string(i * 1.0) +
         " 0 " + std::to_string(100.0 / i) + " 1e6 " + std::to_string(1e3 / i) + " 5.0\n";
  }
  if (blank_end) s += "\n";
  return s;
}

TEST_F(ProfileFiles, KeplerRowsAndCodes) {
  struct Case {
    std::string name;
    int nrows, ng_max;
    bool blank_end;
    int ierr, n;
  };
  const std::vector<Case> cases = {
      {"ng_max - 1 rows are accepted", 9, 10, false, 0, 9},
      {"ng_max rows are too many", 10, 10, false, rp::ierr_kepler_toomany, 10},
      {"a blank line ends the rows", 6, 10, true, 0, 6},
      {"no rows", 0, 10, false, rp::ierr_kepler_norows, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    spit("k.dat", kepler_text(c.nrows, c.blank_end));
    std::vector<double> rt(c.ng_max), rh(c.ng_max), pt(c.ng_max), tt(c.ng_max), et(c.ng_max);
    int n = -1, kerr = -1;
    double totmass = -1.0;
    rp::read_kepler_file("k.dat", c.ng_max, n, rt, rh, pt, tt, et, totmass, kerr);
    EXPECT_EQ(kerr, c.ierr);
    EXPECT_EQ(n, c.n);
    if (c.ierr == 0) {
      EXPECT_EQ(rt[n - 1], n * 1.0);
      EXPECT_EQ(totmass, n * 10.0);
      EXPECT_NEAR(rh[1], 50.0, 1e-12);
      EXPECT_EQ(tt[0], 1e6);
      EXPECT_EQ(et[0], 5.0);
    }
  }
  int n = 0, kerr = 0;
  double totmass = 0;
  std::vector<double> a(10), b(10), c(10), d(10), e(10);
  rp::read_kepler_file("none.dat", 10, n, a, b, c, d, e, totmass, kerr);
  EXPECT_EQ(kerr, rp::ierr_kepler_nofile);

  std::string bad = kepler_text(4, false);
  bad.insert(bad.rfind("4.0"), "x");
  spit("kb.dat", bad);
  rp::read_kepler_file("kb.dat", 10, n, a, b, c, d, e, totmass, kerr);
  EXPECT_EQ(kerr, rp::ierr_kepler_badrow);
}

TEST_F(ProfileFiles, KeplerCutRadius) {
  spit("k.dat", kepler_text(8, false));
  std::vector<double> rt(20), rh(20), pt(20), tt(20), et(20);
  int n = 0, kerr = 0;
  double totmass = 0, rcut = 0;
  rp::read_kepler_file("k.dat", 20, n, rt, rh, pt, tt, et, totmass, kerr, {.mcut = 0.5, .rcut = &rcut});
  ASSERT_EQ(kerr, 0);
  EXPECT_EQ(rcut, rt[4]);
  EXPECT_NE(log.str().find("rcut = "), std::string::npos);
}

// The three readers of stellar profiles on a good file and on damaged copies of it: rows
// beyond the count, radii out of order, entries that are not finite numbers, and files beyond
// the reader's line limits (a device that never ends). Every damaged file is refused with a
// message that names the file and the place; the good files give the mass of their rows.
TEST_F(ProfileFiles, DamagedProfilesAreRefused) {
  io::set_io_unit_numbers();
  enum class reader { density_table, mesa, kepler };
  // density-profile table: radius and density rows, in increasing radius
  const std::vector<std::pair<double, double>> rows = {{0.1, 9.0}, {0.2, 7.5}, {0.35, 5.0},
                                                       {0.5, 3.25}, {0.8, 1.0}, {1.2, 0.5}};
  const auto table = [](const std::vector<std::pair<double, double>>& rr, std::size_t count,
                        const std::string& polyk = "0.5") {
    std::string t = "# " + polyk + " 1.6666666666666667 9.0\n# " + std::to_string(count) + "\n";
    for (const auto& [rad, den] : rr) t += std::to_string(rad) + " " + std::to_string(den) + "\n";
    return t;
  };
  double mass_shells = 0.0, rprev = 0.0;  // shells with the density of their outer row
  for (const auto& [rad, den] : rows) {
    mass_shells += 4.1887902048 * (rad * rad * rad - rprev * rprev * rprev) * den;
    rprev = rad;
  }
  auto duplicated = rows;
  duplicated.insert(duplicated.begin() + 3, rows[2]);
  duplicated.pop_back();  // the count stays: the last row falls beyond it
  auto swapped = rows;
  std::swap(swapped[1], swapped[2]);
  auto longer = rows;
  longer.push_back({1.5, 0.1});
  const std::string good_table = table(rows, rows.size());
  std::string nan_radius = good_table, inf_density = good_table;
  nan_radius.replace(nan_radius.find("0.200000"), 8, "NaN");
  inf_density.replace(inf_density.find("1.000000\n"), 8, "Infinity");

  // labelled column table with one header line; NaN is allowed in a column no key reads
  const std::string good_mesa =
      "[radius] [density] [mass] [velocity]\n"
      "5.0e10 1.0e-6 2.0e33 1.0\n4.0e10 1.0e-3 1.5e33 2.0\n3.0e10 1.0e-1 1.0e33 3.0\n"
      "2.0e10 1.0e0 5.0e32 4.0\n1.0e10 1.0e1 1.0e32 NaN\n";
  std::string mesa_nan = good_mesa;
  mesa_nan.replace(mesa_nan.find("2.0e10"), 6, "NaN");
  std::string mesa_null = good_mesa;
  mesa_null.replace(mesa_null.find("2.0e10 1.0e0 "), 13, "2.0e10,, ");

  // KEPLER: 23 header lines, nine columns; column 1 may be NaN (it is only compared with mcut)
  const std::string good_kepler = kepler_text(5, false);
  std::string kepler_inf = good_kepler, kepler_col1 = good_kepler;
  {
    const std::size_t row3 = kepler_inf.find("0.300000");
    const std::size_t col6 = kepler_inf.find(std::to_string(100.0 / 3), row3);
    kepler_inf.replace(col6, std::to_string(100.0 / 3).size(), "Infinity");
    kepler_col1.replace(kepler_col1.find("0.200000"), 8, "NaN");
  }
  std::string kepler_null = good_kepler;
  kepler_null.replace(kepler_null.find("0 50.000000"), 11, "0,,");
  std::filesystem::create_symlink("/dev/zero", "zero.dat");
  const std::string long_line = "# 0.5 1.6 9.0\n# 2\n0.1 1.0 " + std::string(5000, ' ') + "\n0.2 1.0\n";

  struct profile_case {
    const char* name;
    reader kind;
    std::string text;  // empty: the device zero.dat, which the data search passes as it is; "|": a named pipe
    int ierr;
    const char* message;  // expected in the log, or nullptr for a good file
    double mass;
  };
  const std::vector<profile_case> cases = {
      {"good density table", reader::density_table, good_table, 0, nullptr, mass_shells},
      {"duplicated row", reader::density_table, table(duplicated, rows.size()), 1,
       "Error in density profile p.tab: row 4: radii must increase from row to row", 0.0},
      {"two rows swapped", reader::density_table, table(swapped, rows.size()), 1,
       "Error in density profile p.tab: row 3: radii must increase from row to row", 0.0},
      {"a row beyond the count", reader::density_table, table(longer, rows.size()), 1,
       "Error in density profile p.tab: more rows than the 6 of its header", 0.0},
      {"radius NaN", reader::density_table, nan_radius, 1,
       "Error in density profile p.tab: row 2: radius and density must be finite numbers", 0.0},
      {"density Infinity", reader::density_table, inf_density, 1,
       "Error in density profile p.tab: row 5: radius and density must be finite numbers", 0.0},
      {"polyk NaN", reader::density_table, table(rows, rows.size(), "NaN"), 1,
       "Error in density profile p.tab: polyk, gamma and rhoc of the first header line must be finite", 0.0},
      {"a line beyond the limit", reader::density_table, long_line, fort::iostat_line_too_long,
       "Error reading data from p.tab: line longer than 4096 characters", 0.0},
      {"density table on a device", reader::density_table, "", fort::iostat_not_regular,
       "Error opening zero.dat: not a regular file", 0.0},
      {"density table a named pipe", reader::density_table, "|", fort::iostat_not_regular,
       "Error opening pipe.dat: not a regular file", 0.0},
      {"good labelled table", reader::mesa, good_mesa, 0, nullptr, 2.0e33},
      {"labelled table radius NaN", reader::mesa, mesa_nan, 1,
       "profile p.tab data row 4 (line 5): radius is not a finite number", 0.0},
      {"labelled table on a device", reader::mesa, "", 1, "profile zero.dat is not read: not a regular file", 0.0},
      {"labelled table a named pipe", reader::mesa, "|", 1, "profile pipe.dat is not read: not a regular file", 0.0},
      {"labelled table with a value left out", reader::mesa, mesa_null, 1,
       "profile p.tab data row 4 (line 5): fewer values than columns, one left out or one that is not a number", 0.0},
      {"labelled table of too many lines", reader::mesa, good_mesa + std::string(1000000, '\n'), 1,
       "is not read: the file has more than 1000000 lines", 0.0},
      {"good KEPLER profile", reader::kepler, good_kepler, 0, nullptr, 50.0},
      {"KEPLER column 1 NaN", reader::kepler, kepler_col1, 0, nullptr, 50.0},
      {"KEPLER density Infinity", reader::kepler, kepler_inf, rp::ierr_kepler_badrow,
       "profile p.tab row 3 (line 26): column 6 is not a finite number", 0.0},
      {"KEPLER profile on a device", reader::kepler, "", rp::ierr_kepler_badrow,
       "profile zero.dat is not read: not a regular file", 0.0},
      {"KEPLER profile a named pipe", reader::kepler, "|", rp::ierr_kepler_badrow,
       "profile pipe.dat is not read: not a regular file", 0.0},
      {"KEPLER density left out", reader::kepler, kepler_null, rp::ierr_kepler_badrow,
       "profile p.tab row 2 (line 25): fewer values than columns, one left out or one that is not a number", 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const bool special = c.text.empty() || c.text == "|";
    const std::string file = c.text.empty() ? "zero.dat" : c.text == "|" ? "pipe.dat" : "p.tab";
    std::optional<testing_pipe::named_pipe> pipe;
    if (c.text == "|") pipe.emplace(file);
    if (!special) spit(file, c.text);
    if (special) unsetenv("CORVANE_DIR");
    log.str("");
    double mass = -1.0;
    int kerr = -1;
    if (c.kind == reader::density_table) {
      std::vector<double> rr(100), den(100);
      int npts = 0;
      double polyk = 0.0, gamma = 0.0, rhoc = 0.0;
      bool iexist = false;
      extern_densprofile::read_rhotab_wrapper(file, 100, rr, den, npts, polyk, gamma, rhoc, mass, iexist, kerr);
      EXPECT_TRUE(iexist);
    } else if (c.kind == reader::mesa) {
      read(file);
      kerr = ierr;
      mass = mstar;
      if (kerr != 0) {
        EXPECT_TRUE(r.empty());
      }
    } else {
      std::vector<double> rt(20), rh(20), pt(20), tt(20), et(20);
      int n = 0;
      rp::read_kepler_file(file, 20, n, rt, rh, pt, tt, et, mass, kerr);
    }
    setenv("CORVANE_DIR", dir->path().c_str(), 1);
    EXPECT_EQ(kerr, c.ierr);
    if (c.message) {
      EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    } else {
      EXPECT_NEAR(mass, c.mass, 1e-12 * c.mass);
    }
  }
}

TEST_F(ProfileFiles, SoftenedProfileFormsAndReadBack) {
  const std::vector<double> mm{1.0, 2.0}, p{3.0, 4.0}, t{5.0, 6.0}, rr{7.0, 8.0}, d{9.0, 10.0}, e{11.0, 12.0};
  const std::vector<double> x{0.7, 0.7}, y{0.28, 0.28}, cs{1e5, 2e5};
  const std::string lab6 = "[    Mass   ]  [  Pressure ]  [Temperature]  [   Radius  ]  [  Density  ]  [   E_int   ]";
  rp::write_softened_profile("six.dat", mm, p, t, rr, d, e, {.csound = std::span<const double>(cs)});
  rp::write_softened_profile("eight.dat", mm, p, t, rr, d, e, {.xfrac = std::span<const double>(x), .yfrac = std::span<const double>(y)});
  rp::write_softened_profile("nine.dat", mm, p, t, rr, d, e,
                             {.xfrac = std::span<const double>(x), .yfrac = std::span<const double>(y),
                              .csound = std::span<const double>(cs)});
  const auto six = lines_of(slurp("six.dat"));
  ASSERT_EQ(six.size(), 3u);
  EXPECT_EQ(six[0], lab6);
  EXPECT_EQ(six[1], " 1.000000E+00   3.000000E+00   5.000000E+00   7.000000E+00   9.000000E+00   1.100000E+01");
  const auto eight = lines_of(slurp("eight.dat"));
  EXPECT_EQ(eight[0], lab6 + "  [   Xfrac   ]  [   Yfrac   ]");
  EXPECT_EQ(eight[2].size(), 8u * 13u + 7u * 2u);
  const auto nine = lines_of(slurp("nine.dat"));
  EXPECT_EQ(nine[0], lab6 + "  [   Xfrac   ]  [   Yfrac   ]  [Sound speed]");
  EXPECT_EQ(nine[1].substr(nine[1].size() - 13), " 1.000000E+05");

  // the 8-column file reads back; its fractions are not keys
  read("eight.dat");
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(r, (std::vector<double>{8.0, 7.0}));
  EXPECT_EQ(ene, (std::vector<double>{12.0, 11.0}));
  EXPECT_EQ(xfrac, (std::vector<double>{0.74, 0.74}));

  // an existing file is never overwritten
  const std::string before = slurp("six.dat");
  EXPECT_THROW(rp::write_softened_profile("six.dat", mm, p, t, rr, d, e), io::program_exit);
  EXPECT_EQ(slurp("six.dat"), before);
  EXPECT_NE(log.str().find("six.dat"), std::string::npos);
}

}  // namespace
}  // namespace corvane
