#pragma once
// A synthetic disc for the ionisation library's threaded tests and its benchmark.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace corvane::kelda_testing {

// Density (g/cm^3), temperature (K) and field (G) of particles of a flared disc from 1 to
// 100 au, hot inside and cold outside, with a plasma beta spread over four decades.
struct disc_particle {
  double rho, T, B;
};
inline std::vector<disc_particle> synthetic_disc(std::size_t n, std::uint64_t seed) {
  std::mt19937_64 gen(seed);
  auto uniform = [&gen] { return static_cast<double>(gen() >> 11) * 0x1.0p-53; };
  std::vector<disc_particle> p(n);
  for (auto& q : p) {
    const double r = std::pow(10.0, 2.0 * uniform());
    const double zh = std::sqrt(-2.0 * std::log(1.0 - uniform())) * std::cos(6.283185307179586 * uniform());
    q.rho = std::max(1e-9 * std::pow(r, -2.75) * std::exp(-0.5 * zh * zh), 1e-20);
    q.T = std::max(1500.0 * std::pow(r, -0.75), 10.0);
    const double beta = std::pow(10.0, 1.0 + 4.0 * uniform());
    q.B = std::sqrt(8.0 * 3.141592653589793 * q.rho * 1.380649e-16 * q.T / (2.31 * 1.6726e-24) / beta);
  }
  return p;
}

}  // namespace corvane::kelda_testing
