// Ionisation-library coefficients for the particles of a synthetic disc (100,000 by
// default): species densities and the three resistivities per particle, timed on 1 and on
// 15 threads (or the counts given), from an empty kept state and again from the state the
// first pass left, as a running calculation has it. Prints particles per second.
#include <omp.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "../tests/lib/kelda/src/kelda_disc.hpp"
#include "lib/kelda/src/kelda.hpp"
#include "lib/kelda/src/kelda_io.hpp"
#include "lib/kelda/src/kelda_nonideal.hpp"

namespace {

using namespace corvane;

struct particle_state {
  std::array<double, 4> n_R{};
  double n_eT = 0.0;
  std::array<double, 3> eta{};
};

// One pass over the particles; returns the number of particles with a non-zero code.
long pass(const std::vector<kelda_testing::disc_particle>& code, std::vector<particle_state>& s, int nthreads) {
  const long n = static_cast<long>(code.size());
  long nbad = 0;
#pragma omp parallel for default(none) shared(code, s, n) reduction(+ : nbad) schedule(dynamic, 256) \
    num_threads(nthreads)
  for (long i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    int e1 = 0, e2 = 0;
    kelda::kelda_get_ion_n(code[k].rho, code[k].T, s[k].n_R, s[k].n_eT, e1);
    kelda::kelda_get_eta(s[k].eta[0], s[k].eta[1], s[k].eta[2], code[k].B, code[k].rho, code[k].T, s[k].n_R,
                         s[k].n_eT, e2);
    if (e1 != 0 || e2 != 0) ++nbad;
  }
  return nbad;
}

}  // namespace

int main(int argc, char** argv) {
  const long n = argc > 1 ? std::atol(argv[1]) : 100000;
  std::vector<int> threads = {1, 15};
  if (argc > 2) {
    threads.clear();
    for (int a = 2; a < argc; ++a) threads.push_back(std::atoi(argv[a]));
  }
  // code units of a disc: au, solar mass, G = 1, and the field unit that goes with them
  const double udist = 1.495978707e13, umass = 1.98847e33;
  const double utime = std::sqrt(udist * udist * udist / (6.67430e-8 * umass));
  const double unit_density = umass / (udist * udist * udist);
  const double unit_bfield = std::sqrt(4.0 * 3.141592653589793 * unit_density) * udist / utime;
  std::ostringstream summary;
  kelda::attach_unit(6, &summary);
  int ierr = 0;
  kelda::kelda_initialise(utime, udist, umass, unit_bfield, ierr);
  kelda::attach_unit(6, nullptr);
  if (ierr != 0) return 1;

  auto disc = kelda_testing::synthetic_disc(static_cast<std::size_t>(n), 20261227);
  for (auto& p : disc) {
    p.rho /= unit_density;
    p.B /= unit_bfield;
  }
  std::printf("kelda_bench: %ld particles of a synthetic disc, constant grain size\n", n);
  for (const int nt : threads) {
    std::vector<particle_state> state(disc.size());
    for (const char* label : {"empty kept state", "kept state"}) {
      const auto t0 = std::chrono::steady_clock::now();
      const long nbad = pass(disc, state, nt);
      const double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
      std::printf("  %2d threads, %-16s: %9.3f s  %12.0f particles/s  (%ld with a code)\n", nt, label, dt,
                  static_cast<double>(n) / dt, nbad);
    }
  }
  return 0;
}
