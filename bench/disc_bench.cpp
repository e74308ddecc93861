// Time to place the set-up's default disc of 1,000,000 gas particles: R from 1 to 150,
// Sigma ~ R^-1 with a smoothed inner edge, cs ~ R^-0.25, H/R = 0.05, mass 0.05 about unit mass.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "main/memory.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "setup/set_disc.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int nrep = argc > 2 ? std::atoi(argv[2]) : 3;
  memory::allocate_memory(n, {.part_only = true});
  // code units with G = 1
  units::udist = 1.0;
  units::umass = 1.0;
  units::utime = std::sqrt(1.0 / 6.672041e-8);
  units::unit_velocity = units::udist / units::utime;

  double best = 1e30;
  for (int rep = 0; rep < nrep; ++rep) {
    part::init_part();
    int npart = n;
    double polyk = 0.0;
    double alpha = 0.005;
    setdisc::disc_opts opts;
    opts.disc_mass = 0.05;
    opts.ismooth = true;
    opts.inclination = 0.0;
    opts.alpha = &alpha;
    opts.verbose = false;
    const auto t0 = std::chrono::steady_clock::now();
    setdisc::set_disc(0, 0, npart, 1.0, 150.0, 1.0, 0.25, 0.05, part::massoftype(1), 1.2, part::xyzh,
                      part::vxyzu, polyk, opts);
    const auto t1 = std::chrono::steady_clock::now();
    const double dt = std::chrono::duration<double>(t1 - t0).count();
    best = dt < best ? dt : best;
    std::printf("placed %d particles in %.3f s (alpha_AV = %.4f)\n", npart, dt, alpha);
  }
  std::printf("best of %d: %.3f s\n", nrep, best);
  return 0;
}
