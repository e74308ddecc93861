#include "setup/stretchmap.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <sstream>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/geometry.hpp"
#include "omp_settings.hpp"
#include "setup/unifdis.hpp"

namespace corvane {
namespace {

using stretchmap::set_density_profile;

double rho_uniform(double) { return 2.0; }
double rho_linear(double r) { return r; }
double rho_steep(double x) { return std::exp(-3.0 * x); }
// A jump by a factor of 1000: the trapezoidal mass on a grid that moves with x is too rough
// to meet the tolerance for the particles near the jump.
double rho_step(double x) { return x < 0.5 ? 1.0 : 1000.0; }

class StretchMap : public ::testing::Test {
 protected:
  void SetUp() override { fort::attach(6, &log); }
  void TearDown() override { fort::detach(6); }
  // A cubic lattice cut to the unit ball.
  int ball(fort::cols<double, 4>& xyzh, double delta) {
    int np = 0;
    xyzh.allocate(20000);
    unifdis::set_unifdis("cubic", 0, 0, -1, 1, -1, 1, -1, 1, delta, 1.2, np, xyzh, false,
                         {.rmax = 1.0, .verbose = false});
    return np;
  }
  std::ostringstream log;
};

TEST_F(StretchMap, UniformProfileAlongXLeavesPositions) {
  fort::cols<double, 4> xyzh(5);
  for (int i = 1; i <= 5; ++i) {
    xyzh(1, i) = -0.4 + 0.2 * i;
    xyzh(2, i) = 0.1 * i;
    xyzh(3, i) = 0.0;
    xyzh(4, i) = 0.3;
  }
  const auto before = xyzh;
  int err = 0;
  set_density_profile(5, xyzh, -0.5, 0.7, {.rhofunc = rho_uniform, .err = &err});
  EXPECT_EQ(err, 0);
  for (int i = 1; i <= 5; ++i) {
    EXPECT_NEAR(xyzh(1, i), before(1, i), 1e-14);
    EXPECT_EQ(xyzh(2, i), before(2, i));
    EXPECT_NEAR(xyzh(4, i), 0.3 * std::cbrt(1.0 - 1.0 / 2048.0), 1e-13);
  }
  EXPECT_NE(log.str().find("stretching to match density profile in x direction"), std::string::npos);
  EXPECT_NE(log.str().find(" >>>>>> done"), std::string::npos);
}

// A sphere stretched to rho = r: the enclosed mass goes as r^4, so a particle at r0 in the
// uniform ball of radius 1 moves to r0^(3/4), and the smoothing length scales with
// (mean density / local density)^(1/3).
TEST_F(StretchMap, SphereFollowsTheTargetEnclosedMass) {
  fort::cols<double, 4> xyzh;
  const int np = ball(xyzh, 0.1);
  const auto before = xyzh;
  int err = 0;
  set_density_profile(np, xyzh, 0.0, 1.0, {.rhofunc = rho_linear, .geom = 3, .coord = 1, .verbose = false, .err = &err});
  EXPECT_EQ(err, 0);
  const double rhozero = 0.75;  // mean of rho = r over the unit ball
  for (int i = 1; i <= np; ++i) {
    const double r0 = std::sqrt(before(1, i) * before(1, i) + before(2, i) * before(2, i) + before(3, i) * before(3, i));
    const double r = std::sqrt(xyzh(1, i) * xyzh(1, i) + xyzh(2, i) * xyzh(2, i) + xyzh(3, i) * xyzh(3, i));
    ASSERT_NEAR(r, std::pow(r0, 0.75), 2e-5) << "particle " << i;
    // the direction is kept
    for (int j = 1; j <= 3; ++j) ASSERT_NEAR(xyzh(j, i) * r0, before(j, i) * r, 1e-12);
    ASSERT_NEAR(xyzh(4, i), before(4, i) * std::cbrt(rhozero / r), 1e-4 * before(4, i));
  }
  // counts: the fraction of particles inside r follows M(r)/M = r^4
  std::vector<double> radii;
  for (int i = 1; i <= np; ++i)
    radii.push_back(std::sqrt(xyzh(1, i) * xyzh(1, i) + xyzh(2, i) * xyzh(2, i) + xyzh(3, i) * xyzh(3, i)));
  std::sort(radii.begin(), radii.end());
  for (const double rq : {0.5, 0.7, 0.9}) {
    const double frac = static_cast<double>(std::lower_bound(radii.begin(), radii.end(), rq) - radii.begin()) / np;
    EXPECT_NEAR(frac, std::pow(rq, 4.0), 0.02) << rq;
  }
}

TEST_F(StretchMap, TableGivesTheSameSphere) {
  fort::cols<double, 4> a, b;
  const int np = ball(a, 0.2);
  ball(b, 0.2);
  std::vector<double> rtab(2001), rhotab(2001);
  for (std::size_t k = 0; k < rtab.size(); ++k) {
    rtab[k] = static_cast<double>(k) / 2000.0;
    rhotab[k] = rtab[k];
  }
  set_density_profile(np, a, 0.0, 1.0, {.rhofunc = rho_linear, .geom = 3, .verbose = false});
  // the table wins when both are given
  set_density_profile(np, b, 0.0, 1.0,
                      {.rhofunc = rho_uniform, .rhotab = rhotab, .xtab = rtab, .geom = 3, .verbose = true});
  EXPECT_NE(log.str().find("stretching to match tabulated density profile in r direction"), std::string::npos);
  for (int i = 1; i <= np; ++i)
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(b(j, i), a(j, i), 1e-3);
}

TEST_F(StretchMap, ParticlesAtOrBelowTheMinimumStayPut) {
  fort::cols<double, 4> xyzh(3);
  xyzh(1, 1) = 0.0, xyzh(4, 1) = 0.5;   // at xmin
  xyzh(1, 2) = -0.2, xyzh(4, 2) = 0.5;  // below
  xyzh(1, 3) = 0.5, xyzh(4, 3) = 0.5;
  set_density_profile(3, xyzh, 0.0, 1.0, {.rhofunc = rho_steep, .verbose = false});
  EXPECT_EQ(xyzh(1, 1), 0.0);
  EXPECT_EQ(xyzh(4, 1), 0.5);
  EXPECT_EQ(xyzh(1, 2), -0.2);
  EXPECT_EQ(xyzh(4, 2), 0.5);
  EXPECT_LT(xyzh(1, 3), 0.5);  // mass piles up at small x
}

// z in cylindrical coordinates is a length: the same result as z in Cartesian coordinates.
// An unknown coordinate index or system falls back to x in Cartesian coordinates.
TEST_F(StretchMap, CoordinateChoices) {
  auto column = [](double x, double y, double z) {
    fort::cols<double, 4> a(1);
    a(1, 1) = x, a(2, 1) = y, a(3, 1) = z, a(4, 1) = 0.1;
    return a;
  };
  auto a = column(0.3, 0.4, 0.6), b = column(0.3, 0.4, 0.6);
  set_density_profile(1, a, 0.0, 1.0, {.rhofunc = rho_steep, .geom = geometry::igeom_cylindrical, .coord = 3, .verbose = false});
  set_density_profile(1, b, 0.0, 1.0, {.rhofunc = rho_steep, .geom = 1, .coord = 3, .verbose = false});
  EXPECT_NEAR(a(3, 1), b(3, 1), 1e-12);
  EXPECT_NE(a(3, 1), 0.6);

  auto c = column(0.3, 0.4, 0.6), d = column(0.3, 0.4, 0.6), e = column(0.3, 0.4, 0.6);
  set_density_profile(1, c, 0.0, 1.0, {.rhofunc = rho_steep, .coord = 5, .verbose = false});
  set_density_profile(1, d, 0.0, 1.0, {.rhofunc = rho_steep, .geom = 0, .verbose = false});
  set_density_profile(1, e, 0.0, 1.0, {.rhofunc = rho_steep, .verbose = false});
  EXPECT_EQ(c(1, 1), e(1, 1));
  EXPECT_EQ(d(1, 1), e(1, 1));
  EXPECT_EQ(c(3, 1), 0.6);
}

TEST_F(StretchMap, TableErrorsReturnBeforeAnyParticleMoves) {
  fort::cols<double, 4> xyzh(1);
  xyzh(1, 1) = 0.5, xyzh(4, 1) = 0.1;
  const std::vector<double> empty, rho3{1, 2, 3}, x2{0, 1};
  struct tcase {
    std::span<const double> rhotab;
    std::optional<std::span<const double>> xtab;
    int err;
    const char* message;
  };
  const tcase cases[] = {{empty, std::nullopt, stretchmap::ierr_zero_size_density_table, "ERROR: zero size density table"},
                         {rho3, std::span<const double>(x2), stretchmap::ierr_table_size_differs,
                          "ERROR: coordinate table different size to density table"}};
  for (const auto& c : cases) {
    int err = 0;
    set_density_profile(1, xyzh, 0.0, 1.0, {.rhotab = c.rhotab, .xtab = c.xtab, .err = &err});
    EXPECT_EQ(err, c.err);
    EXPECT_NE(log.str().find(c.message), std::string::npos);
    EXPECT_EQ(xyzh(1, 1), 0.5);
    // without verbose the code is still set
    err = 0;
    set_density_profile(1, xyzh, 0.0, 1.0, {.rhotab = c.rhotab, .xtab = c.xtab, .verbose = false, .err = &err});
    EXPECT_EQ(err, c.err);
  }
  // no profile at all: nothing happens
  int err = 7;
  set_density_profile(1, xyzh, 0.0, 1.0, {.err = &err});
  EXPECT_EQ(err, 7);
  EXPECT_EQ(xyzh(1, 1), 0.5);
}

TEST_F(StretchMap, UnconvergedParticlesAreCountedAndKeepTheirLastIterate) {
  fort::cols<double, 4> xyzh(100);
  for (int i = 1; i <= 100; ++i) {
    xyzh(1, i) = 0.01 * i - 0.005;
    xyzh(4, i) = 0.1;
  }
  int err = 0;
  set_density_profile(100, xyzh, 0.0, 1.0, {.rhofunc = rho_step, .verbose = false, .err = &err});
  EXPECT_EQ(err, stretchmap::ierr_not_converged);
  EXPECT_EQ(log.str(), "");
  for (int i = 1; i <= 100; ++i) {
    ASSERT_GE(xyzh(1, i), 0.0);
    ASSERT_LE(xyzh(1, i), 1.0);
  }
  // all but a thousandth of the mass lies above the jump, and so do all particles
  EXPECT_GT(xyzh(1, 1), 0.5);
  set_density_profile(100, xyzh, 0.0, 1.0, {.rhofunc = rho_step, .err = &err});
  EXPECT_NE(log.str().find("ERROR: stretch mapping not converged on "), std::string::npos);
}

// The particle loop runs in parallel: every thread count gives the same particles bit for bit.
TEST_F(StretchMap, ResultsDoNotDependOnTheThreadCount) {
  const testing_util::kept_omp_settings kept;
  fort::cols<double, 4> ref;
  const int np = ball(ref, 0.15);
  omp_set_num_threads(1);
  set_density_profile(np, ref, 0.0, 1.0, {.rhofunc = rho_steep, .geom = 3, .verbose = false});
  for (const int nt : {2, 4, 5}) {
    fort::cols<double, 4> xyzh;
    ball(xyzh, 0.15);
    omp_set_num_threads(nt);
    set_density_profile(np, xyzh, 0.0, 1.0, {.rhofunc = rho_steep, .geom = 3, .verbose = false});
    for (int i = 1; i <= np; ++i)
      for (int j = 1; j <= 4; ++j) ASSERT_EQ(xyzh(j, i), ref(j, i)) << nt << " threads";
  }
}

}  // namespace
}  // namespace corvane
