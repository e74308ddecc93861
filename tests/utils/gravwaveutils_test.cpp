// Gravitational-wave strain: a circular equal-mass binary against the quadrupole formula of
// its orbit, a single particle by hand, the scale factor in cgs, and dead particles skipped.
#include "utils/gravwaveutils.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "main/units.hpp"

namespace corvane {
namespace {

constexpr double fac_cgs = 8.259927412052871e-50 / 3.1e24;

struct bodies {
  fort::cols<double, 4> xyzh{2};
  fort::cols<double, 3> v{2}, a{2};
  double hx = 0, hp = 0, hxx = 0, hpp = 0;
  void strain(double pmass, int n) { gravwaveutils::calculate_strain(hx, hp, hxx, hpp, xyzh, v, a, pmass, n); }
};

TEST(GravWaveStrainThreads, CircularBinaryFollowsTheQuadrupoleFormula) {
  units::set_units({.dist = 1.0, .mass = 1.0, .time = 1.0});
  const double m = 3.0, sep = 2.0, omega = 0.7;
  for (const double t : {0.0, 0.4, 1.3, 2.9}) {
    bodies b;
    for (int i = 1; i <= 2; ++i) {
      const double s = i == 1 ? 1.0 : -1.0, ph = omega * t;
      b.xyzh(1, i) = s * sep * std::cos(ph);
      b.xyzh(2, i) = s * sep * std::sin(ph);
      b.xyzh(4, i) = 0.1;
      b.v(1, i) = -s * sep * omega * std::sin(ph);
      b.v(2, i) = s * sep * omega * std::cos(ph);
      b.a(1, i) = -omega * omega * b.xyzh(1, i);
      b.a(2, i) = -omega * omega * b.xyzh(2, i);
    }
    b.strain(m, 2);
    // I_xx - I_yy = 2 m a^2 cos(2 w t), I_xy = m a^2 sin(2 w t), I_xx - I_zz = m a^2 (1 + cos(2 w t))
    const double amp = 8.0 * m * sep * sep * omega * omega * fac_cgs;
    EXPECT_NEAR(b.hp, -amp * std::cos(2 * omega * t), 1e-12 * amp);
    EXPECT_NEAR(b.hx, -amp * std::sin(2 * omega * t), 1e-12 * amp);
    EXPECT_NEAR(b.hpp, -0.5 * amp * std::cos(2 * omega * t), 1e-12 * amp);
    EXPECT_NEAR(b.hxx, 0.0, 1e-12 * amp);
  }
}

TEST(GravWaveStrain, SingleParticleAndDeadParticles) {
  units::set_units({.dist = 1.0, .mass = 1.0, .time = 1.0});
  bodies b;
  b.xyzh(1, 1) = 1.0;
  b.xyzh(4, 1) = 0.1;
  b.v(2, 1) = 1.0;
  b.strain(2.5, 1);  // ddq_yy = 2 m, ddq_xy = 0
  EXPECT_DOUBLE_EQ(b.hp, -2.0 * 2.5 * fac_cgs);
  EXPECT_DOUBLE_EQ(b.hx, 0.0);
  EXPECT_DOUBLE_EQ(b.hpp, 0.0);
  b.xyzh(4, 1) = -0.1;  // accreted
  b.strain(2.5, 1);
  EXPECT_DOUBLE_EQ(b.hp, 0.0);
  EXPECT_DOUBLE_EQ(b.hx, 0.0);
  EXPECT_DOUBLE_EQ(b.hpp, 0.0);
  EXPECT_DOUBLE_EQ(b.hxx, 0.0);
}

}  // namespace
}  // namespace corvane
