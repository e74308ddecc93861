// Time per particle of the galactic potential (external force 8) for each disc, halo, arm and
// bar model, and of the Poynting-Robertson drag (external force 4): the grid build from
// 1.2 million gas particles and the force evaluation, as the integrator's parallel loop calls it.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <vector>

#include "main/extern_spiral.hpp"
#include "main/externalforces.hpp"
#include "main/io.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/part.hpp"
#include "main/units.hpp"

namespace ef = corvane::externalforces;
namespace sp = corvane::extern_spiral;

namespace {
// Times force evaluations over n positions: disc fills the coordinate vectors, and time_force runs
// the parallel loop and returns the wall time with a checksum. The model choices are global state,
// so main sets them before each initialisation or grid build and only then times the force. The
// drag part also copies the positions into the particle store, from which the grids are built.
constexpr long n = 1200000;

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// A disc on a deterministic spiral, radii rin to rout.
void disc(std::vector<double>& x, std::vector<double>& y, std::vector<double>& z, double rin, double rout) {
  for (long i = 0; i < n; ++i) {
    // The radius grows in equal steps and stops one step short of rout: from 0.5 to 15, i = 600000
    // gives 7.75. The fixed turn of 2.399963 rad per index scatters successive particles around
    // the disc. The vectors must already hold n elements.
    const double r = rin + (rout - rin) * static_cast<double>(i) / n;
    const double phi = 2.399963 * static_cast<double>(i);
    x[i] = r * std::cos(phi);
    y[i] = r * std::sin(phi);
    z[i] = 0.02 * r * std::sin(7.0 * phi);
  }
}

double time_force(int choice, const std::vector<double>& x, const std::vector<double>& y,
                  const std::vector<double>& z, double t, double& checksum) {
  double sum = 0.0;
  const auto t0 = std::chrono::steady_clock::now();
#pragma omp parallel for default(none) shared(x, y, z, choice, t) reduction(+ : sum) schedule(static)
  for (long i = 0; i < n; ++i) {
    double fx, fy, fz, phi, dtf;
    ef::externalforce(choice, x[i], y[i], z[i], 0.01, t, fx, fy, fz, phi, {.dtf = &dtf, .ii = {}});
    // Using the outputs keeps the evaluations from being optimised away. The threads' partial sums
    // are combined in no fixed order, so the last digits can vary.
    sum += fx + phi * 1e-3;
  }
  checksum = sum;
  return seconds_since(t0);
}
}  // namespace

int main() {
  std::vector<double> x(n), y(n), z(n);
  std::printf("threads: %d, particles: %ld\n", omp_get_max_threads(), n);

  corvane::units::set_units({.dist = 3.086e21, .mass = 1.9891e43, .G = 1.0});
  disc(x, y, z, 0.5, 15.0);
  corvane::io::iprint = 6;
  struct model {
    const char* name;
    int idisk, ibulg, ihalo, iarms, ibar;
  };
  const model models[] = {{"log disc", 1, 0, 0, 0, 0},         {"exponential disc", 3, 0, 0, 0, 0},
                          {"disc+bulge+NFW halo", 2, 2, 5, 0, 0}, {"sinusoidal arms", 0, 0, 0, 1, 0},
                          {"spheroid arms", 0, 0, 0, 2, 0},     {"biaxial bar", 0, 0, 0, 0, 1},
                          {"basis-function bar", 0, 0, 0, 0, 3}, {"S-shaped bar", 0, 0, 0, 0, 5}};
  for (const model& m : models) {
    // All five switches are set for every row, so nothing stays on from the model before: the NFW
    // halo row sets 2, 2 and 5 and turns arms and bar off.
    sp::idisk = m.idisk;
    sp::ibulg = m.ibulg;
    sp::ihalo = m.ihalo;
    sp::iarms = m.iarms;
    sp::ibar = m.ibar;
    int ierr = 0;
    sp::initialise_spiral(ierr);
    double sum = 0.0;
    const double dt = time_force(ef::iext_spiral, x, y, z, 40.0, sum);
    // Wall time of the whole loop divided by n, whatever the thread count: 12 ms prints as 10 ns
    // per particle.
    std::printf("spiral %-22s %8.2f ms  (%.1f ns per particle)  checksum %.6e\n", m.name, 1e3 * dt,
                1e9 * dt / n, sum);
  }

  // Poynting-Robertson drag: grids from the gas, then the force.
  corvane::units::set_units({.mass = 2.8e33, .c = 1.0});
  disc(x, y, z, 2.0, 900.0);
  namespace part = corvane::part;
  part::xyzh.allocate(n);
  // The store counts from 1 and the vectors from 0, hence the shift. time_force still reads the
  // vectors, so both must hold the same positions.
  for (long i = 1; i <= n; ++i) {
    part::xyzh(1, i) = x[static_cast<std::size_t>(i - 1)];
    part::xyzh(2, i) = y[static_cast<std::size_t>(i - 1)];
    part::xyzh(3, i) = z[static_cast<std::size_t>(i - 1)];
    part::xyzh(4, i) = 0.1;
  }
  part::npartoftype(1) = static_cast<int>(n);
  part::massoftype(1) = 1e-12;
  corvane::lumin_nsdisc::burstprofile = 5;
  for (int rt : {0, 1, 2}) {
    corvane::lumin_nsdisc::rad_trans = rt;
    const auto t0 = std::chrono::steady_clock::now();
    // Must follow the choice of rad_trans and precede the force timing, which uses the grids built
    // here.
    ef::update_externalforce(ef::iext_prdrag, 0.0, 1e-9);
    const double tgrid = seconds_since(t0);
    double sum = 0.0;
    const double dt = time_force(ef::iext_prdrag, x, y, z, 0.0, sum);
    std::printf("prdrag rad_trans %d: grid build %8.2f ms, force %8.2f ms (%.1f ns per particle)  checksum %.6e\n",
                rt, 1e3 * tgrid, 1e3 * dt, 1e9 * dt / n, sum);
  }
  return 0;
}
