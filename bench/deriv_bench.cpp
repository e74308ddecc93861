// One derivative evaluation (tree, density iteration, primitive variables, forces) on two
// particle sets of n particles (default 1,000,000):
//   disc:    the set-up's default disc (R from 1 to 150, Sigma ~ R^-1 with a smoothed inner
//            edge, cs ~ R^-0.25, H/R = 0.05, mass 0.05 about unit mass), locally isothermal;
//   uniform: uniform random points in the unit cube, at rest, isothermal with cs = 1.
// For each thread count given (default 1 and all), the best of a few repeats of a whole
// call, of the density iteration alone and of the force loop alone, with particles per
// second and the speed-up over the first thread count. After the last thread count, an FNV-1a
// hash of the bits of the accelerations and one of the divergences, bins and wake bins, so
// that a change to the loops can be checked to leave every result as it was.
//   build/bench/deriv_bench [n] [repeats] [threads,...]
#include <omp.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "default_disc.hpp"
#include "main/cons2prim.hpp"
#include "main/dens.hpp"
#include "main/deriv.hpp"
#include "main/eos.hpp"
#include "main/force.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/timestep.hpp"

namespace {

using namespace corvane;
using clock_type = std::chrono::steady_clock;

double seconds_since(clock_type::time_point t0) {
  return std::chrono::duration<double>(clock_type::now() - t0).count();
}

void place_disc(int n) {
  part::init_part();
  int npart = n;
  double polyk = 0.0, alpha = 0.0;
  bench_disc::place_default_disc(npart, polyk, alpha);
  part::npart = npart;
  part::npartoftype(part::igas) = npart;
  eos::ieos = 3;
  eos::polyk = polyk;
  eos::qfacdisc = 0.25;
}

void place_uniform(int n) {
  part::init_part();
  std::mt19937_64 gen(1);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double h = 1.2 * std::cbrt(1.0 / n);
  for (int i = 1; i <= n; ++i) {
    part::xyzh(1, i) = u(gen);
    part::xyzh(2, i) = u(gen);
    part::xyzh(3, i) = u(gen);
    part::xyzh(4, i) = h;
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = 0.0;
    part::set_particle_type(i, part::igas);
  }
  part::npart = n;
  part::npartoftype(part::igas) = n;
  part::massoftype(part::igas) = 1.0 / n;
  eos::ieos = 1;
  eos::polyk = 1.0;
}

void prepare() {
  for (int i = 1; i <= part::npart; ++i) {
    part::ibin(i) = 0;
    part::ibin_old(i) = 0;
    part::ibin_wake(i) = 0;
    part::divcurlv(1, i) = 0.0f;
  }
}

struct times {
  double total = 1e30, dens = 1e30, force = 1e30;
};

times run(int nthreads, int repeats) {
  omp_set_num_threads(nthreads);
  kdtree::done_init_kdtree = false;
  times best;
  double dtnew = 0.0;
  for (int r = 0; r < repeats; ++r) {
    auto t0 = clock_type::now();
    deriv::derivs(1, part::npart, part::npart, part::xyzh, part::vxyzu, part::fxyzu, part::fext, part::divcurlv,
                  part::divcurlb, part::bevol, part::dbevol, part::rad, part::drad, part::radprop, part::dustprop,
                  part::ddustprop, part::dustevol, part::ddustevol, part::dustfrac, part::eos_vars, 0.0, 0.0, dtnew,
                  part::pxyzu, part::dens, part::metrics);
    best.total = std::min(best.total, seconds_since(t0));

    // The two loops alone on the tree of that call.
    double stressmax = 0.0;
    t0 = clock_type::now();
    densityforce::densityiterate(1, part::npart, part::npart, part::xyzh, part::vxyzu, part::divcurlv,
                                 part::divcurlb, part::bevol, stressmax, part::fxyzu, part::fext, part::alphaind,
                                 part::gradh, part::rad, part::radprop, part::dvdx);
    best.dens = std::min(best.dens, seconds_since(t0));
    cons2prim::cons2prim_everything(part::npart, part::xyzh, part::vxyzu, part::dvdx, part::rad, part::eos_vars,
                                    part::radprop, part::gamma_chem, part::bevol, part::bxyz, part::dustevol,
                                    part::dustfrac, part::alphaind);
    t0 = clock_type::now();
    forces::force(1, part::npart, part::xyzh, part::vxyzu, part::fxyzu, part::divcurlv, part::divcurlb,
                  part::bevol, part::dbevol, part::rad, part::drad, part::radprop, part::dustprop,
                  part::dustgasprop, part::dustfrac, part::ddustevol, ptmass::ipart_rhomax, 0.0, 0.0,
                  part::eos_vars, part::dens, part::metrics);
    best.force = std::min(best.force, seconds_since(t0));
  }
  return best;
}

// FNV-1a over the bytes of each value, in order.
struct fnv1a {
  std::uint64_t x = 1469598103934665603ULL;
  template <class T>
  void add(const T& v) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    for (const unsigned char c : b) {
      x ^= c;
      x *= 1099511628211ULL;
    }
  }
};

std::uint64_t hash_forces() {
  fnv1a h;
  for (int i = 1; i <= part::npart; ++i) {
    for (int k = 1; k <= 3; ++k) h.add(part::fxyzu(k, i));
  }
  return h.x;
}

std::uint64_t hash_divv_and_bins() {
  fnv1a h;
  for (int i = 1; i <= part::npart; ++i) {
    h.add(part::divcurlv(1, i));
    h.add(part::ibin(i));
    h.add(part::ibin_wake(i));
  }
  return h.x;
}

std::vector<int> parse_threads(const char* s) {
  std::vector<int> t;
  std::string str(s);
  std::size_t p = 0;
  while (p < str.size()) {
    const std::size_t q = str.find(',', p);
    t.push_back(std::atoi(str.substr(p, q - p).c_str()));
    if (q == std::string::npos) break;
    p = q + 1;
  }
  return t;
}

}  // namespace

int main(int argc, char** argv) {
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::vector<int> threads = argc > 3 ? parse_threads(argv[3]) : std::vector<int>{1, omp_get_max_threads()};
  std::ostringstream log;
  fort::attach(fort::stdout_unit, &log);
  io::set_io_unit_numbers();
  options::set_default_options();
  timestep::set_defaults_timestep();
  timestep::dtmax = 1.0;
  int maxthreads = 1;
  for (const int t : threads) maxthreads = std::max(maxthreads, t);
  omp_set_num_threads(maxthreads);  // every thread gets its neighbour list
  memory::allocate_memory(n);

  for (const char* set : {"disc", "uniform"}) {
    if (std::string(set) == "disc") {
      place_disc(n);
    } else {
      place_uniform(n);
    }
    prepare();
    std::printf("%s: %d particles\n", set, part::npart);
    std::printf("  threads   derivs (s)  particles/s  speed-up   density (s)  force (s)  force/density\n");
    double first = 0.0;
    for (const int t : threads) {
      const times tm = run(t, repeats);
      if (first == 0.0) first = tm.total;
      std::printf("  %7d  %11.3f  %11.3e  %8.2f  %12.3f  %9.3f  %13.2f\n", t, tm.total, part::npart / tm.total,
                  first / tm.total, tm.dens, tm.force, tm.force / tm.dens);
      std::fflush(stdout);
    }
    std::printf("  hash of fxyzu: %016llx   of divv, ibin, ibin_wake: %016llx\n",
                static_cast<unsigned long long>(hash_forces()), static_cast<unsigned long long>(hash_divv_and_bins()));
  }
  memory::deallocate_memory();
  fort::detach(fort::stdout_unit);
  return 0;
}
