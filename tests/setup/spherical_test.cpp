/*
 * Fills spheres and ellipsoids with particles and checks the result against geometry, requested
 * counts and printed messages. The fixture supplies a particle array, a running count np and a
 * spacing delta; set_sphere appends after np, so tests that fill the same array again reset it.
 * Text written to unit 6 lands in log, and the count searches also report through ierr.
 */
#include "setup/spherical.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "main/fort/fort.hpp"

namespace corvane {
namespace {

using spherical::set_sphere;

double rho_inverse(double r) { return 1.0 / (r + 0.1); }

double radius(const fort::cols<double, 4>& xyzh, long i) {
  return std::sqrt(xyzh(1, i) * xyzh(1, i) + xyzh(2, i) * xyzh(2, i) + xyzh(3, i) * xyzh(3, i));
}

class Spherical : public ::testing::Test {
 protected:
  void SetUp() override {
    // Unit 6 writes into log from here on, so TearDown must detach it before the stream is
    // destroyed with the fixture.
    fort::attach(6, &log);
    xyzh.allocate(50000);
  }
  void TearDown() override { fort::detach(6); }
  std::ostringstream log;
  fort::cols<double, 4> xyzh;
  int np = 0;
  double delta = 0.1;
};

TEST_F(Spherical, RandomModePlacesMirroredPairs) {
  np = 3;
  std::int64_t nptot = 0;
  set_sphere("random", 0, 0, 0.0, 1.0, delta, 1.2, np, xyzh, {.nptot = &nptot, .np_requested = 5});
  // Points come in mirrored pairs, so a request for 5 becomes 6, appended after the 3 already
  // counted. nptot started at 0 yet returns 9, so it includes those 3 as well.
  ASSERT_EQ(np, 3 + 6);
  EXPECT_EQ(nptot, 9);
  for (int j = 1; j <= 3; ++j) {
    double sum = 0.0;
    // The sum is exactly zero when mirror partners are neighbours in the array: a pair cancels
    // before the next is added, and no rounding error builds up.
    for (int i = 4; i <= np; ++i) sum += xyzh(j, i);
    EXPECT_EQ(sum, 0.0);
  }
  EXPECT_NE(log.str().find(" placed          6 particles in random-but-symmetric sphere"), std::string::npos) << log.str();
  // h from the spacing of 5 particles in the unit ball
  EXPECT_DOUBLE_EQ(xyzh(4, 4), 1.2 * std::pow(4.1887902048 / 5.0, 1.0 / 3.0));
}

TEST_F(Spherical, RandomModeIgnoresTheHoleExceptInTheSpacing) {
  set_sphere("random", 0, 0, 0.9, 1.0, delta, 1.0, np, xyzh, {.np_requested = 2000});
  ASSERT_EQ(np, 2000);
  double rmin = 1.0;
  for (int i = 1; i <= np; ++i) {
    rmin = std::min(rmin, radius(xyzh, i));
    ASSERT_LE(radius(xyzh, i), 1.0);
  }
  // With 2000 points spread through the whole ball about 250 are expected inside r = 0.5; a
  // respected hole of 0.9 would leave none there.
  EXPECT_LT(rmin, 0.5);
  EXPECT_DOUBLE_EQ(xyzh(4, 1), std::pow(4.1887902048 * (1.0 - 0.729) / 2000.0, 1.0 / 3.0));
}

TEST_F(Spherical, LatticeModeCutsTheShellThenShifts) {
  set_sphere("closepacked", 0, 0, 0.3, 1.0, delta, 1.2, np, xyzh, {.xyz_origin = std::array<double, 3>{5.0, 0.0, -1.0}});
  // Keeps the loop below from passing on an empty set.
  ASSERT_GT(np, 1000);
  for (int i = 1; i <= np; ++i) {
    // Undoes the shift to (5, 0, -1), so the radii are measured from the centre of the shell.
    const double dx = xyzh(1, i) - 5.0, dy = xyzh(2, i), dz = xyzh(3, i) + 1.0;
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    ASSERT_GE(r, 0.3 - 1e-12);
    ASSERT_LE(r, 1.0 + 1e-12);
  }
  EXPECT_NE(log.str().find(" shifting origin to  5.000E+00  0.000E+00 -1.000E+00\n"), std::string::npos) << log.str();
}

// The radial stretch is centred on the lattice origin and the shift comes after it.
TEST_F(Spherical, StretchHappensBeforeTheShift) {
  fort::cols<double, 4> ref(50000);
  int nref = 0;
  // The call can change the spacing, so the reference run gets its own copy and both runs start
  // from 0.1.
  double dref = delta;
  set_sphere("closepacked", 0, 0, 0.0, 1.0, dref, 1.2, nref, ref, {.rhofunc = rho_inverse});
  set_sphere("closepacked", 0, 0, 0.0, 1.0, delta, 1.2, np, xyzh,
             {.rhofunc = rho_inverse, .xyz_origin = std::array<double, 3>{2.0, 3.0, 4.0}});
  ASSERT_EQ(np, nref);
  for (int i = 1; i <= np; ++i) {
    EXPECT_NEAR(xyzh(1, i), ref(1, i) + 2.0, 1e-14);
    EXPECT_NEAR(xyzh(3, i), ref(3, i) + 4.0, 1e-14);
    EXPECT_EQ(xyzh(4, i), ref(4, i));
  }
  // the density law: more particles inside r = 0.5 than the uniform eighth
  int inner = 0;
  for (int i = 1; i <= nref; ++i) inner += radius(ref, i) < 0.5 ? 1 : 0;
  // Integrating r^2 / (r + 0.1) gives about 0.093 up to r = 0.5 and 0.424 up to r = 1, or 22
  // percent of the mass inside, just above the bound of 20.
  EXPECT_GT(inner, nref / 5);
}

TEST_F(Spherical, CountSearchReachesTheRequestOrTheSmallestCountAbove) {
  for (const int request : {1000, 4321}) {
    for (const char* lattice : {"cubic", "closepacked"}) {
      // np and log start afresh for each run; delta does not, so the spacing found by one search
      // is passed into the next.
      np = 0;
      log.str("");
      int ierr = -1;
      set_sphere(lattice, 0, 0, 0.4, 1.0, delta, 1.2, np, xyzh, {.exactn = true, .np_requested = request, .ierr = &ierr});
      EXPECT_EQ(ierr, 0);
      EXPECT_GE(np, request) << lattice;
      // the report names the count placed
      EXPECT_NE(log.str().find(fort::format("(a,I10,2a)", " set_sphere: Iterations complete: added ", np,
                                            " particles in the ", "sphere")),
                std::string::npos);
      // the shell hole is filled: the search works on the whole ball
      double rmin = 1.0;
      for (int i = 1; i <= np; ++i) rmin = std::min(rmin, radius(xyzh, i));
      EXPECT_LT(rmin, 0.4) << lattice;
    }
    // delta comes back as the spacing used; the close-packed lattice keeps it exactly
    EXPECT_DOUBLE_EQ(xyzh(4, 1), 1.2 * delta);
  }
}

TEST_F(Spherical, CountSearchFailures) {
  int ierr = 0;
  std::int64_t nptot = 0;
  double psep = 0.1;
  // neither a sphere nor an ellipsoid
  spherical::set_unifdis_spheren("cubic", 0, 0, -1, 1, -1, 1, -1, 1, psep, 1.0, np, 100, xyzh, 1.0, nptot, nullptr,
                                 ierr);
  EXPECT_EQ(ierr, spherical::ierr_notashape);
  EXPECT_NE(log.str().find(" ERROR: set_sphere: This must either be a sphere or ellipsoid."), std::string::npos);
  EXPECT_EQ(np, 0);
  // too few particles for any lattice spacing
  spherical::set_unifdis_spheren("cubic", 0, 0, -1, 1, -1, 1, -1, 1, psep, 1.0, np, 7, xyzh, 4.1887902048, nptot,
                                 nullptr, ierr, {.r_sphere = 1.0});
  EXPECT_EQ(ierr, spherical::ierr_notinrange);
  EXPECT_EQ(np, 0);
  // below 20 the one-sided step is 0: unless the first trial is exact the search cannot move
  spherical::set_unifdis_spheren("cubic", 0, 0, -1, 1, -1, 1, -1, 1, psep, 1.0, np, 15, xyzh, 4.1887902048, nptot,
                                 nullptr, ierr, {.r_sphere = 1.0});
  EXPECT_EQ(ierr, spherical::ierr_not_converged);
  // set_sphere hands the code on when asked
  int ierr_sphere = 0;
  // set_sphere appends after np, so start from 0 whatever the previous search left there.
  np = 0;
  set_sphere("cubic", 0, 0, 0.0, 1.0, psep, 1.0, np, xyzh, {.exactn = true, .np_requested = 15, .ierr = &ierr_sphere});
  EXPECT_EQ(ierr_sphere, spherical::ierr_not_converged);
  EXPECT_NE(log.str().find("Failed to converge to the correct number of particles"), std::string::npos);
}

TEST_F(Spherical, EllipsoidIsFilledWithTheRequestedCount) {
  std::int64_t nptot = 0;
  const std::array<double, 3> semi{1.0, 0.5, 0.25};
  int ierr = -1;
  spherical::set_ellipse("closepacked", 0, 0, semi, delta, 1.2, xyzh, np, nptot, 800, nullptr, &ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_GE(np, 800);
  EXPECT_EQ(nptot, np);
  for (int i = 1; i <= np; ++i) {
    // The factors are 1 / semi^2: 1, 4 and 16. The tip (0, 0.5, 0) gives 4 * 0.25 = 1, the
    // surface.
    const double e = xyzh(1, i) * xyzh(1, i) + 4.0 * xyzh(2, i) * xyzh(2, i) + 16.0 * xyzh(3, i) * xyzh(3, i);
    ASSERT_LE(e, 1.0 + 1e-12);
  }
  EXPECT_NE(log.str().find("particles in the ellipsoid"), std::string::npos);
}

}  // namespace
}  // namespace corvane
