// Time to place the set-up's default disc of 1,000,000 gas particles: R from 1 to 150,
// Sigma ~ R^-1 with a smoothed inner edge, cs ~ R^-0.25, H/R = 0.05, mass 0.05 about unit mass.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "default_disc.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int nrep = argc > 2 ? std::atoi(argv[2]) : 3;
  memory::allocate_memory(n, {.part_only = true});
  double best = 1e30;
  for (int rep = 0; rep < nrep; ++rep) {
    part::init_part();
    int npart = n;
    double polyk = 0.0;
    double alpha = 0.0;
    const auto t0 = std::chrono::steady_clock::now();
    bench_disc::place_default_disc(npart, polyk, alpha);
    const auto t1 = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(t1 - t0).count();
    best = dt < best ? dt : best;
    std::printf("placed %d particles in %.3f s (alpha_AV = %.4f)\n", npart, dt, alpha);
  }
  std::printf("best of %d: %.3f s\n", nrep, best);
  return 0;
}
