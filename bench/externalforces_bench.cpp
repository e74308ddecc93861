// Time of one external-force evaluation per particle for 1.2 million particles, for each
// choice that the disc set-up and the integrator use, as the integrator's parallel loop
// calls it (acceleration, potential and timestep bound), plus the binary accretion test.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"

namespace ef = corvane::externalforces;

int main() {
  constexpr long n = 1200000;
  std::vector<double> x(n), y(n), z(n);
  for (long i = 0; i < n; ++i) {
    // A disc of radii 0.5 to 10 with a small thickness, on a deterministic spiral.
    const double r = 0.5 + 9.5 * static_cast<double>(i) / n;
    const double phi = 2.399963 * static_cast<double>(i);
    x[i] = r * std::cos(phi);
    y[i] = r * std::sin(phi);
    z[i] = 0.05 * r * std::sin(7.0 * phi);
  }
  ef::update_externalforce(ef::iext_binary, 0.3, 0.0);
  std::printf("threads: %d, particles: %ld\n", omp_get_max_threads(), n);
  for (int choice : {ef::iext_star, ef::iext_binary, ef::iext_lensethirring, ef::iext_corot_binary,
                     ef::iext_staticsine}) {
    double sum = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for default(none) shared(x, y, z, choice, n) reduction(+ : sum) schedule(static)
    for (long i = 0; i < n; ++i) {
      double fx, fy, fz, phi, dtf;
      ef::externalforce(choice, x[i], y[i], z[i], 0.01, 0.3, fx, fy, fz, phi, {.dtf = &dtf, .ii = {}});
      sum += fx + dtf * 1e-30;
    }
    const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::printf("choice %2d %-22s %8.2f ms  (%.1f ns per particle)  checksum %.6e\n", choice,
                std::string(ef::externalforcetype[static_cast<std::size_t>(choice - 1)]).c_str(),
                1e3 * dt, 1e9 * dt / n, sum);
  }
  corvane::extern_binary::accradius1 = 0.6;
  long nacc = 0;
  const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for default(none) shared(x, y, z, n) reduction(+ : nacc) schedule(static)
  for (long i = 0; i < n; ++i) {
    double h = 0.01;
    bool accreted = false;
    ef::accrete_particles(ef::iext_binary, x[i], y[i], z[i], h, 1e-6, 0.3, accreted);
    if (accreted) ++nacc;
  }
  const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("binary accretion test  %8.2f ms  accreted %ld, mass %.6e\n", 1e3 * dt, nacc,
              corvane::extern_binary::accretedmass1 + corvane::extern_binary::accretedmass2);
  return 0;
}
