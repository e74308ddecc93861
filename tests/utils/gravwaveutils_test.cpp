// Gravitational-wave strain: a circular equal-mass binary against the quadrupole formula of
// its orbit, a single particle by hand, the scale factor in cgs, and dead particles skipped.
#include "utils/gravwaveutils.hpp"

#include <gtest/gtest.h>

#include <omp.h>

#include <array>
#include <cmath>

#include "main/random.hpp"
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

// the particle sums are the same bit for bit whatever the number of threads
TEST(GravWaveStrainThreads, ResultsDoNotDependOnTheThreadCount) {
  units::set_units({.dist = 1.0, .mass = 1.0, .time = 1.0});
  constexpr int n = 5000;
  fort::cols<double, 4> xyzh(n);
  fort::cols<double, 3> v(n), a(n);
  std::int32_t seed = -29;
  for (int i = 1; i <= n; ++i) {
    const double scale = std::pow(10.0, 4.0 * random::ran2(seed) - 2.0);
    for (int k = 1; k <= 3; ++k) {
      xyzh(k, i) = scale * (random::ran2(seed) - 0.5);
      v(k, i) = scale * (random::ran2(seed) - 0.5);
      a(k, i) = random::ran2(seed) - 0.5;
    }
    xyzh(4, i) = 0.1;
  }
  const auto run = [&] {
    std::array<double, 4> h{};
    gravwaveutils::calculate_strain(h[0], h[1], h[2], h[3], xyzh, v, a, 1.0, n);
    return h;
  };
  const int nthreads = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto serial = run();
  for (const int nt : {2, 3, 7, 8}) {
    omp_set_num_threads(nt);
    for (int repeat = 0; repeat < 3; ++repeat) EXPECT_EQ(run(), serial) << nt << " threads";
  }
  omp_set_num_threads(nthreads);
}

}  // namespace
}  // namespace corvane
