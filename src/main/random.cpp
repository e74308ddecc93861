/*
 * Builds normal, sqrt(-ln u) and spherical deviates from ran2 draws, each of which advances the
 * caller's seed and the shared second stream.
 */
#include "main/random.hpp"

#include <cmath>

#include "main/physcon.hpp"

namespace corvane::random {
namespace {
constexpr double twopi = physcon::twopi_double;
}  // namespace

double gauss_random(std::int32_t& iseed) {
  const double u1 = ran2(iseed);
  const double u2 = ran2(iseed);
  return std::cos(twopi * u2) * std::sqrt(2.0 * std::log(1.0 / u1));
}

double rayleigh_deviate(std::int32_t& iseed) { return std::sqrt(-std::log(ran2(iseed))); }

std::array<double, 3> get_random_pos_on_sphere(std::int32_t& iseed) {
  const double phi = (ran2(iseed) - 0.5) * twopi;
  // Drawing cos(theta) uniformly gives equal areas equal chances; a uniform theta would crowd the
  // poles.
  const double theta = std::acos(2.0 * ran2(iseed) - 1.0);
  return {std::sin(theta) * std::cos(phi), std::sin(theta) * std::sin(phi), std::cos(theta)};
}

}  // namespace corvane::random
