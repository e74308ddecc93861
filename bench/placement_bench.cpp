// Timings of the placement building blocks on particle sets of production size:
// a close-packed lattice of about 1.2 million particles, the centre-of-mass sums and the reset
// on it (with 1 thread and with all threads), the radial stretch of a sphere to a density
// function and to a table, and the count search of a sphere.
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "main/centreofmass.hpp"
#include "main/fort/fort.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "setup/spherical.hpp"
#include "setup/stretchmap.hpp"
#include "setup/unifdis.hpp"

namespace {

// Times each placement step by passing it as a lambda to seconds, while library output is held
// back in a string stream until the report. The lattice fills the particle store, and the
// centre-of-mass and angular momentum steps then work on it. The stretches and the sphere search
// use separate ball arrays, so they leave the store alone. This density function serves both
// stretches, called directly in one and sampled into a table for the other.
double rho_profile(double r) { return 1.0 / (r * r + 0.01); }

// Calls f once and returns its wall time. The lambdas capture by reference, so what they compute
// outlives the call.
template <class F>
double seconds(F f) {
  const auto t0 = std::chrono::steady_clock::now();
  f();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  using namespace corvane;
  std::ostringstream quiet;
  fort::attach(6, &quiet);
  const int nmax = 1200000;
  memory::allocate_memory(nmax, {.part_only = true});
  part::init_part();
  part::massoftype(1) = 1.0 / nmax;
  const int nthreads = omp_get_max_threads();

  int np = 0;
  const double t_lattice = seconds([&] {
    // The count must stay within the nmax particles allocated. A close-packed lattice holds about
    // sqrt(2)/d^3 points per unit volume, so d = 0.0214 in a box of volume 8 gives about 1.15
    // million.
    unifdis::set_unifdis("closepacked", 0, 0, -1, 1, -1, 1, -1, 1, 0.0214, 1.2, np, part::xyzh, false,
                         {.verbose = false});
  });
  part::npart = np;
  for (int i = 1; i <= np; ++i) {
    part::iphase(i) = part::isetphase(1, true);
    // Rotation about z at unit angular speed plus a drift of 0.1 in x, so that both the angular
    // momentum and the centre-of-mass velocity are non-zero.
    part::vxyzu(1, i) = -part::xyzh(2, i) + 0.1;
    part::vxyzu(2, i) = part::xyzh(1, i);
    part::vxyzu(3, i) = 0.0;
  }

  std::array<double, 3> xcom{}, vcom{}, l{};
  auto com_time = [&](int nt) {
    omp_set_num_threads(nt);
    return seconds([&] {
      // Ten calls are averaged because one is short; each overwrites xcom and vcom.
      for (int k = 0; k < 10; ++k) centreofmass::get_centreofmass(xcom, vcom, np, part::xyzh, part::vxyzu);
    }) / 10.0;
  };
  // The initialisers run left to right, so the thread count ends at nthreads.
  const double t_com1 = com_time(1), t_comn = com_time(nthreads);
  omp_set_num_threads(nthreads);
  const double t_angmom = seconds([&] { centreofmass::get_total_angular_momentum(part::xyzh, part::vxyzu, np, l); });
  // Comes after the other sums because it changes the positions and velocities they read.
  const double t_reset = seconds([&] { centreofmass::reset_centreofmass(np, part::xyzh, part::vxyzu); });

  // radial stretch of a ball of about 30 000 particles
  fort::cols<double, 4> ball(200000);
  int nball = 0;
  unifdis::set_unifdis("closepacked", 0, 0, -1, 1, -1, 1, -1, 1, 0.06, 1.2, nball, ball, false,
                       {.rmax = 1.0, .verbose = false});
  // Copied before the first stretch moves ball, so both stretches start from the same lattice.
  fort::cols<double, 4> ball2 = ball;
  const double t_stretch_func = seconds([&] {
    stretchmap::set_density_profile(nball, ball, 0.0, 1.0, {.rhofunc = rho_profile, .geom = 3, .verbose = false});
  });
  std::vector<double> rtab(1000), rhotab(1000);
  for (std::size_t k = 0; k < rtab.size(); ++k) {
    // Dividing by 999 makes the 1000 points span 0 to 1 with both ends included; the density falls
    // from 100 to about 0.99.
    rtab[k] = static_cast<double>(k) / 999.0;
    rhotab[k] = rho_profile(rtab[k]);
  }
  const double t_stretch_tab = seconds([&] {
    stretchmap::set_density_profile(nball, ball2, 0.0, 1.0,
                                    {.rhotab = rhotab, .xtab = rtab, .geom = 3, .verbose = false});
  });

  int nsphere = 0;
  double delta = 0.1;
  const double t_sphere = seconds([&] {
    // Reuses ball, whose stretched particles are no longer needed; its 200000 columns leave room
    // for the 100000 requested. In a unit sphere, spacing 0.1 would give only about 5900
    // particles, while 100000 need about 0.039.
    spherical::set_sphere("closepacked", 0, 0, 0.0, 1.0, delta, 1.2, nsphere, ball, {.exactn = true, .np_requested = 100000});
  });
  fort::detach(6);

  std::printf("threads: %d\n", nthreads);
  std::printf("closepacked lattice, %d particles:        %8.3f s\n", np, t_lattice);
  std::printf("centre of mass, 1 thread:                  %8.4f s\n", t_com1);
  std::printf("centre of mass, %2d threads:                %8.4f s\n", nthreads, t_comn);
  std::printf("total angular momentum:                    %8.4f s\n", t_angmom);
  std::printf("reset to the centre-of-mass frame:         %8.4f s\n", t_reset);
  std::printf("radial stretch of %d particles, function: %8.3f s\n", nball, t_stretch_func);
  std::printf("radial stretch of %d particles, table:    %8.3f s\n", nball, t_stretch_tab);
  std::printf("sphere count search, %d particles:        %8.3f s\n", nsphere, t_sphere);
  return 0;
}
