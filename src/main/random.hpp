#pragma once
// Reproducible uniform random numbers for particle placement and the deviates built on them.
// The generator combines two linear congruential streams (L'Ecuyer 1988) without a shuffle
// table, evaluated with Schrage's method so that no product overflows a 32-bit integer.
// The caller owns the first stream's seed; ran2 keeps the second stream's state here.
#include <array>
#include <cstdint>

namespace corvane::random {

// Second stream state of ran2, shared by all callers and never reset.
inline constinit std::int32_t iran2_saved = 123456789;

// Advances both stream states and returns a value in (0, 1). Defined here so that the placement
// loops, which draw several values per particle, have it inlined.
inline double get_random(std::int32_t& s1, std::int32_t& s2) {
  constexpr std::int32_t im1 = 2147483563, ia1 = 40014, iq1 = 53668, ir1 = 12211;
  constexpr std::int32_t im2 = 2147483399, ia2 = 40692, iq2 = 52774, ir2 = 3791;
  constexpr std::int32_t imm1 = im1 - 1;
  std::int32_t k = s1 / iq1;
  s1 = ia1 * (s1 - k * iq1) - k * ir1;
  if (s1 < 0) s1 += im1;
  k = s2 / iq2;
  s2 = ia2 * (s2 - k * iq2) - k * ir2;
  if (s2 < 0) s2 += im2;
  std::int32_t z = s1 - s2;
  if (z <= 0) z += imm1;
  return static_cast<double>(z) / 2147483563.0;
}
// get_random with the saved second stream. Not for use inside parallel regions.
inline double ran2(std::int32_t& iseed) { return get_random(iseed, iran2_saved); }
// A standard normal deviate (one Box-Muller value from two draws).
double gauss_random(std::int32_t& iseed);
// sqrt(-ln u) of one uniform draw u.
double rayleigh_deviate(std::int32_t& iseed);
// A point distributed uniformly on the unit sphere.
std::array<double, 3> get_random_pos_on_sphere(std::int32_t& iseed);

}  // namespace corvane::random
