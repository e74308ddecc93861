#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "main/random.hpp"

namespace corvane {
namespace {

// Reference streams in 64-bit arithmetic, with no Schrage decomposition.
struct Ref {
  std::int64_t s1, s2;
  double next() {
    s1 = (40014 * s1) % 2147483563;
    s2 = (40692 * s2) % 2147483399;
    std::int64_t z = s1 - s2;
    if (z <= 0) z += 2147483562;
    return static_cast<double>(z) / 2147483563.0;
  }
};

TEST(RandomRan2, FirstCallFromSeedOne) {
  random::iran2_saved = 123456789;
  std::int32_t iseed = 1;
  const double r = random::ran2(iseed);
  EXPECT_EQ(iseed, 40014);
  EXPECT_EQ(random::iran2_saved, 739987727);
  EXPECT_EQ(r, 1407535849.0 / 2147483563.0);
  EXPECT_NEAR(r, 0.655434981320041, 1e-15);
}

TEST(RandomRan2, MatchesWideArithmeticAndStaysInsideOpenInterval) {
  for (std::int32_t seed : {1, 12345, -7, 2147483562, 42}) {
    random::iran2_saved = 123456789;
    std::int32_t iseed = seed;
    // A negative first seed is the caller's state as it is: the stream maps it like any
    // other value (its first product is negative and brought back by adding the modulus).
    Ref ref{seed, 123456789};
    if (ref.s1 < 0) ref.s1 = ref.s1 % 2147483563 + 2147483563;
    for (int n = 0; n < 20000; ++n) {
      const double r = random::ran2(iseed);
      ASSERT_EQ(r, ref.next()) << "seed " << seed << " draw " << n;
      ASSERT_GT(r, 0.0);
      ASSERT_LT(r, 1.0);
    }
  }
}

TEST(RandomGetRandom, BothStatesBelongToTheCaller) {
  std::int32_t a = 5, b = 9;
  const std::int32_t saved = random::iran2_saved;
  Ref ref{5, 9};
  for (int n = 0; n < 100; ++n) EXPECT_EQ(random::get_random(a, b), ref.next());
  EXPECT_EQ(random::iran2_saved, saved);
  EXPECT_EQ(a, ref.s1);
  EXPECT_EQ(b, ref.s2);
}

TEST(RandomDeviates, MomentsOfGaussRayleighAndSphere) {
  random::iran2_saved = 123456789;
  std::int32_t iseed = -3;
  const int n = 200000;
  double m = 0, v = 0, ray = 0, ray2 = 0;
  double sx = 0, sy = 0, sz = 0, zz = 0;
  for (int k = 0; k < n; ++k) {
    const double g = random::gauss_random(iseed);
    m += g;
    v += g * g;
    const double r = random::rayleigh_deviate(iseed);
    ray += r;
    ray2 += r * r;
    const auto p = random::get_random_pos_on_sphere(iseed);
    ASSERT_NEAR(p[0] * p[0] + p[1] * p[1] + p[2] * p[2], 1.0, 1e-14);
    sx += p[0];
    sy += p[1];
    sz += p[2];
    zz += p[2] * p[2];
  }
  // sampling errors: about 1/sqrt(n) = 2.2e-3
  EXPECT_NEAR(m / n, 0.0, 0.01);
  EXPECT_NEAR(v / n, 1.0, 0.01);
  EXPECT_NEAR(ray / n, std::sqrt(M_PI) / 2.0, 0.01);  // mean of sqrt(-ln u)
  EXPECT_NEAR(ray2 / n, 1.0, 0.01);                   // mean of -ln u
  EXPECT_NEAR(sx / n, 0.0, 0.01);
  EXPECT_NEAR(sy / n, 0.0, 0.01);
  EXPECT_NEAR(sz / n, 0.0, 0.01);
  EXPECT_NEAR(zz / n, 1.0 / 3.0, 0.01);  // uniform on the sphere: <z^2> = 1/3
}

TEST(RandomDeviates, SameSeedSameSequence) {
  random::iran2_saved = 123456789;
  std::int32_t s = 77;
  double a[3];
  for (double& x : a) x = random::gauss_random(s);
  random::iran2_saved = 123456789;
  s = 77;
  for (double x : a) EXPECT_EQ(random::gauss_random(s), x);
}

}  // namespace
}  // namespace corvane
