#include "main/random.hpp"

#include <cmath>

#include "main/physcon.hpp"

namespace corvane::random {
namespace {
constexpr std::int32_t im1 = 2147483563, ia1 = 40014, iq1 = 53668, ir1 = 12211;
constexpr std::int32_t im2 = 2147483399, ia2 = 40692, iq2 = 52774, ir2 = 3791;
constexpr std::int32_t imm1 = im1 - 1;
constexpr double twopi = physcon::twopi_double;
}  // namespace

double get_random(std::int32_t& s1, std::int32_t& s2) {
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

double ran2(std::int32_t& iseed) { return get_random(iseed, iran2_saved); }

double gauss_random(std::int32_t& iseed) {
  const double u1 = ran2(iseed);
  const double u2 = ran2(iseed);
  return std::cos(twopi * u2) * std::sqrt(2.0 * std::log(1.0 / u1));
}

double rayleigh_deviate(std::int32_t& iseed) { return std::sqrt(-std::log(ran2(iseed))); }

std::array<double, 3> get_random_pos_on_sphere(std::int32_t& iseed) {
  const double phi = (ran2(iseed) - 0.5) * twopi;
  const double theta = std::acos(2.0 * ran2(iseed) - 1.0);
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

}  // namespace corvane::random
