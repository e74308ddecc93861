// Fixed central binary: geometry, mass ramp, surface force and header values.
#include "main/extern_binary.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "extern_test_util.hpp"

namespace corvane {
namespace {

namespace eb = extern_binary;

void reset_binary() { testing_util::reset_external_forces(); }

TEST(ExternBinary, EqualMassesAtStartOfOrbit) {
  reset_binary();
  eb::update_binary(0.0);
  EXPECT_EQ(eb::x1, 0.5);
  EXPECT_EQ(eb::y1, 0.0);
  EXPECT_EQ(eb::x2, -0.5);
  EXPECT_EQ(eb::y2, 0.0);
  double fx, fy, fz, phi;
  eb::binary_force(0.0, 0.0, 0.0, 0.0, fx, fy, fz, phi);
  EXPECT_EQ(phi, -2.0);
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_EQ(fz, 0.0);
}

TEST(ExternBinary, OrbitKeepsCentreOfMassAndSeparation) {
  reset_binary();
  eb::binarymassr = 0.2;
  for (double t : {0.3, 1.7, 4.0, 100.0}) {
    eb::update_binary(t);
    EXPECT_NEAR(0.2 * eb::x1 + 0.8 * eb::x2, 0.0, 1e-15);
    EXPECT_NEAR(0.2 * eb::y1 + 0.8 * eb::y2, 0.0, 1e-15);
    EXPECT_NEAR(std::hypot(eb::x1 - eb::x2, eb::y1 - eb::y2), 1.0, 1e-15);
    EXPECT_NEAR(std::atan2(eb::y1, eb::x1), std::remainder(t, 2.0 * std::acos(-1.0)), 1e-12);
  }
}

TEST(ExternBinary, MassRampOverFiveOrbits) {
  reset_binary();
  eb::ramp = true;
  eb::binarymassr = 0.4;
  eb::update_binary(0.0);
  EXPECT_EQ(eb::binarymassri, 0.0);
  EXPECT_EQ(eb::x2, 0.0);  // all the mass in star 2, at the origin
  eb::update_binary(5.0 * std::acos(-1.0));
  EXPECT_NEAR(eb::binarymassri, 0.4 * std::pow(std::sin(std::acos(-1.0) / 4.0), 2), 1e-15);
  eb::update_binary(eb::tramp_end);
  EXPECT_EQ(eb::binarymassri, 0.4);
  eb::update_binary(eb::tramp_end + 1.0);
  EXPECT_EQ(eb::binarymassri, 0.4);
}

TEST(ExternBinary, SolidSurfaceOfStarOne) {
  reset_binary();
  eb::surface_force = true;
  eb::binarymassr = 0.3;
  eb::eps_soft1 = 0.1;
  for (double t : {0.0, 2.0, 7.5}) {
    eb::update_binary(t);
    EXPECT_DOUBLE_EQ(eb::x1, 0.7);
    EXPECT_EQ(eb::y1, 0.0);
    EXPECT_DOUBLE_EQ(eb::x2, -0.3);
    EXPECT_EQ(eb::y2, 0.0);
  }
  // Star 2's pull alone at distance eps_soft1 from star 1, outward push inside it.
  double fx, fy, fz, phi;
  eb::binary_force(0.7, 0.0, 0.1, 0.0, fx, fy, fz, phi);
  const double s2 = std::hypot(1.0, 0.1);
  EXPECT_NEAR(fz, -0.1 * 0.7 / (s2 * s2 * s2), 1e-14);
  EXPECT_NEAR(phi, -0.3 / std::sqrt(0.02) - 0.7 / s2, 1e-14);
  eb::binary_force(0.7, 0.0, 0.05, 0.0, fx, fy, fz, phi);
  EXPECT_GT(fz, 0.0);
  // Beyond twice eps_soft1 the unsoftened point mass.
  eb::binary_force(0.7, 0.0, 0.3, 0.0, fx, fy, fz, phi);
  EXPECT_NEAR(fz, -0.3 * 0.3 / 0.027 - 0.3 * 0.7 / std::pow(1.09, 1.5), 1e-12);
}

// A particle at the centre of an unsoftened star (or of a star without mass, at the start of
// the ramp) feels only the other star, and no component is NaN.
TEST(ExternBinary, ParticleOnAStarFeelsOnlyTheOther) {
  struct on_star_case {
    const char* label;
    bool ramp, surface;
    double eps1;
    double x;             // position on the x axis, at star 1 or star 2
    double fx, phi;       // expected acceleration and potential
  };
  const on_star_case cases[] = {
      {"on star 1", false, false, 0.0, 0.5, -0.5, -0.5},
      {"on star 2", false, false, 0.0, -0.5, 0.5, -0.5},
      {"massless star 1 at t = 0 of the ramp", true, false, 0.0, 1.0, -1.0, -1.0},
      {"centre of the surface of star 1", false, true, 0.1, 0.5, -0.5, -0.5 / 0.1 - 0.5},
  };
  for (const on_star_case& c : cases) {
    reset_binary();
    eb::ramp = c.ramp;
    eb::surface_force = c.surface;
    eb::eps_soft1 = c.eps1;
    eb::update_binary(0.0);
    double fx, fy, fz, phi;
    eb::binary_force(c.x, 0.0, 0.0, 0.0, fx, fy, fz, phi);
    EXPECT_DOUBLE_EQ(fx, c.fx) << c.label;
    EXPECT_EQ(fy, 0.0) << c.label;
    EXPECT_EQ(fz, 0.0) << c.label;
    EXPECT_DOUBLE_EQ(phi, c.phi) << c.label;
  }
  reset_binary();
}

TEST(ExternBinary, AccretionRadiusIsExclusive) {
  reset_binary();
  eb::update_binary(0.0);
  EXPECT_EQ(eb::binary_accretor(1.0, 0.0, 0.0), 0);
  EXPECT_EQ(eb::binary_accretor(0.5, 0.0, 0.4999), 1);
  EXPECT_EQ(eb::binary_accretor(0.0, 0.0, 0.0), 0);  // exactly on both radii
  EXPECT_EQ(eb::binary_accretor(0.1, 0.0, 0.0), 1);
  EXPECT_EQ(eb::binary_accretor(-0.5, 0.3, 0.0), 2);
  EXPECT_FALSE(eb::binary_accreted(1.0, 0.0, 0.0, 2.0, 0.0));
  EXPECT_TRUE(eb::binary_accreted(-0.5, 0.0, 0.0, 2.0, 0.0));
  EXPECT_EQ(eb::accretedmass1, 0.0);
  EXPECT_EQ(eb::accretedmass2, 2.0);
}

TEST(ExternBinary, HeaderValuesOfTheCircularOrbit) {
  reset_binary();
  eb::binarymassr = 0.25;
  const double t = 1.2;
  eb::update_binary(t);
  double posmh[10], vels[6];
  eb::binary_posvel(t, posmh, vels);
  EXPECT_DOUBLE_EQ(posmh[0], 0.75 * std::cos(t));
  EXPECT_DOUBLE_EQ(posmh[1], 0.75 * std::sin(t));
  EXPECT_EQ(posmh[2], 0.0);
  EXPECT_DOUBLE_EQ(posmh[3], 0.25 / 0.75);
  EXPECT_EQ(posmh[4], 0.5);
  EXPECT_DOUBLE_EQ(posmh[5], -0.25 * std::cos(t));
  EXPECT_EQ(posmh[8], 1.0);
  // The velocities are the time derivatives of the positions (angular speed 1).
  EXPECT_DOUBLE_EQ(vels[0], -0.75 * std::sin(t));
  EXPECT_DOUBLE_EQ(vels[1], 0.75 * std::cos(t));
  EXPECT_DOUBLE_EQ(vels[3], 0.25 * std::sin(t));
  EXPECT_DOUBLE_EQ(vels[4], -0.25 * std::cos(t));
  EXPECT_EQ(vels[2], 0.0);
  EXPECT_EQ(vels[5], 0.0);
}

}  // namespace
}  // namespace corvane
