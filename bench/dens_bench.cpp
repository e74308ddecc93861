// The density and smoothing-length iteration to tolh on two sets of n particles (default
// 1,000,000): uniform random points in the unit cube, and the set-up's default disc (R from
// 1 to 150, Sigma ~ R^-1 with a smoothed inner edge, H/R = 0.05, mass 0.05 about unit mass).
// Each set is first put into the order of a tree build, as a run keeps its particles. Every
// measurement starts from the set's initial smoothing lengths and a fresh tree (not timed)
// and times one call of densityiterate with icall = 1, with all threads and then with one,
// a few times over (the fastest of each count, and the spread and median of the speed-ups
// of the pairs). Prints particles per second, passes and neighbours per particle, and
// checks that both thread counts give the same smoothing lengths bit for bit. First it times
// two fixed loops, one of arithmetic alone and one of reads from each thread's cache, on one
// thread and on all at once: the speed-ups the processors allow such work at that moment.
// Threads are bound one to a core (OMP_PROC_BIND=close, OMP_PLACES=cores) unless the
// environment sets a binding or places of its own.
//   build-rel/bench/dens_bench [n] [repeats]
#include <omp.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main/dens.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/linklist.hpp"
#include "main/memory.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "default_disc.hpp"

namespace {

using namespace corvane;
using clock_type = std::chrono::steady_clock;

struct result {
  double seconds = 1e30;       // the fastest call
  double last_seconds = 0.0;   // the latest call
  double passes = 0.0, trial = 0.0, actual = 0.0, relinks = 0.0;
  int maxtrial = 0;
  std::vector<double> h;
};

void place_uniform(int n) {
  std::mt19937_64 gen(20261227);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double h = 1.2 * std::cbrt(1.0 / n);
  for (int i = 1; i <= n; ++i) {
    part::xyzh(1, i) = u(gen);
    part::xyzh(2, i) = u(gen);
    part::xyzh(3, i) = u(gen);
    part::xyzh(4, i) = h;
  }
  part::npart = n;
  part::massoftype(part::igas) = 1.0 / n;
}

void place_disc(int n) {
  int npart = n;
  double polyk = 0.0;
  double alpha = 0.0;
  bench_disc::place_default_disc(npart, polyk, alpha);
  part::npart = npart;
}

// Puts the particles into the order of a tree build.
void sort_by_tree() {
  const int n = static_cast<int>(part::npart);
  linklist::set_linklist(n, n, part::xyzh, part::vxyzu);
  std::vector<double> v(static_cast<std::size_t>(3 * n));
  for (int k = 1; k <= n; ++k) {
    const int i = std::abs(kdtree::inodeparts(k));
    for (int c = 1; c <= 3; ++c) v[static_cast<std::size_t>(3 * (k - 1) + c - 1)] = part::vxyzu(c, i);
  }
  for (int k = 1; k <= n; ++k) {
    for (int c = 1; c <= 4; ++c) part::xyzh(c, k) = part::xyzh_soa(k, c);
    for (int c = 1; c <= 3; ++c) part::vxyzu(c, k) = v[static_cast<std::size_t>(3 * (k - 1) + c - 1)];
  }
}

// One timed call of densityiterate with nthreads threads from the initial smoothing lengths
// h0 and a fresh tree; keeps the fastest time in best, with the statistics and the new h.
void measure_once(int nthreads, const std::vector<double>& h0, int nmax, result& best) {
  const int n = static_cast<int>(part::npart);
  for (int i = 1; i <= n; ++i) part::xyzh(4, i) = h0[static_cast<std::size_t>(i - 1)];
  part::set_boundaries_to_active = true;
  omp_set_num_threads(nmax);
  linklist::set_linklist(n, n, part::xyzh, part::vxyzu);
  omp_set_num_threads(nthreads);
  double stressmax = 0.0;
  const auto t0 = clock_type::now();
  densityforce::densityiterate(1, n, n, part::xyzh, part::vxyzu, part::divcurlv, part::divcurlb, part::bevol,
                               stressmax, part::fxyzu, part::fext, part::alphaind, part::gradh, part::rad,
                               part::radprop, part::dvdx);
  const double dt = std::chrono::duration<double>(clock_type::now() - t0).count();
  omp_set_num_threads(nmax);
  best.seconds = std::min(best.seconds, dt);
  best.last_seconds = dt;
  double trial = 0.0, actual = 0.0;
  int maxtrial = 0, maxactual = 0;
  std::int64_t ncalc = 0, nacttot = 0;
  densityforce::get_neighbour_stats(trial, actual, maxtrial, maxactual, ncalc, nacttot);
  best.trial = trial;
  best.maxtrial = maxtrial;
  best.actual = actual;
  best.passes = static_cast<double>(ncalc) / static_cast<double>(densityforce::nptot);
  best.relinks = static_cast<double>(densityforce::nrelink) / static_cast<double>(densityforce::nptot);
  best.h.resize(static_cast<std::size_t>(n));
  for (int i = 1; i <= n; ++i) best.h[static_cast<std::size_t>(i - 1)] = part::xyzh(4, i);
}

// FNV-1a hash of the bits of the smoothing lengths: equal hashes across builds show that a
// change of the loop left every h the same.
std::uint64_t hash_bits(const std::vector<double>& h) {
  std::uint64_t x = 1469598103934665603ULL;
  for (const double v : h) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    for (int k = 0; k < 8; ++k) {
      x ^= (b >> (8 * k)) & 0xffU;
      x *= 1099511628211ULL;
    }
  }
  return x;
}

// The seconds the slowest of nthreads threads takes for loop(), which each runs at once and
// which returns a positive sum of what it formed (tested, so that the loop is not dropped).
template <class fixed_loop>
double slowest_thread_seconds(int nthreads, fixed_loop loop) {
  double worst = 0.0;
#pragma omp parallel num_threads(nthreads) default(none) shared(worst, loop)
  {
    const auto t0 = clock_type::now();
    const double sum = loop();
    const double dt = std::chrono::duration<double>(clock_type::now() - t0).count();
#pragma omp critical(slowest_thread_seconds)
    worst = std::max(worst, sum > 0.0 ? dt : dt + 1.0);
  }
  return worst;
}

// A fixed arithmetic loop: eight independent multiply-add chains, no memory traffic. Its
// times show how much arithmetic the processors give each thread when all run.
double arithmetic_loop() {
  double a[8] = {1, 1, 1, 1, 1, 1, 1, 1};
  for (long i = 0; i < 100000000L; ++i) {
    for (double& v : a) v = v * 1.0000001 + 1e-9;
  }
  double sum = 0.0;
  for (const double v : a) sum += v;
  return sum;
}

// A fixed loop of reads: eight running sums over a 256 KiB block of the thread's own, about
// the size of a thread's lists and nearby tree data, so held in its core's cache. Its times
// show how much cache bandwidth the processors give each thread when all run; the density
// loop reads its lists this way, so they bound its speed-up more closely than the
// arithmetic loop's do.
double reads_loop() {
  constexpr std::size_t nblock = 256 * 1024 / sizeof(double);
  std::vector<double> block(nblock, 1e-9);
  double a[8] = {};
  for (int r = 0; r < 10000; ++r) {
    for (std::size_t k = 0; k < nblock; k += 8) {
      for (int c = 0; c < 8; ++c) a[c] += block[k + static_cast<std::size_t>(c)];
    }
    block[static_cast<std::size_t>(r) % nblock] = a[r % 8];  // keeps each pass over the block
  }
  double sum = 0.0;
  for (const double v : a) sum += v;
  return sum;
}

}  // namespace

int main(int argc, char** argv) {
  // Each thread on a core of its own for the whole run, as production runs are started, so
  // that a thread's lists and tree data stay in its core's cache; settings of the user's are
  // kept. The restart for the passive wait policy starts the runtime with these.
  if (std::getenv("OMP_PROC_BIND") == nullptr && std::getenv("OMP_PLACES") == nullptr &&
      std::getenv("GOMP_CPU_AFFINITY") == nullptr) {
    setenv("OMP_PROC_BIND", "close", 0);
    setenv("OMP_PLACES", "cores", 0);
  }
  omputils::wait_passively_when_idle(argv);
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;  // at least one timing of each count
  const int nmax = omp_get_max_threads();
  io::set_io_unit_numbers();
  std::ostringstream log;
  fort::attach(6, &log);
  options::set_default_options();
  memory::allocate_memory(n);
  std::printf("dens_bench: %d particles, tolh = %g, best of %d, %d threads against 1, threads %s\n", n, options::tolh,
              repeats, nmax, omp_get_proc_bind() == omp_proc_bind_false ? "not bound" : "bound to places");
  const struct {
    const char* name;
    double (*loop)();
  } fixed_loops[] = {{"arithmetic loop per thread:", arithmetic_loop}, {"cache reads per thread:    ", reads_loop}};
  for (const auto& f : fixed_loops) {
    const double one = slowest_thread_seconds(1, f.loop), all = slowest_thread_seconds(nmax, f.loop);
    std::printf("%s %.3f s on 1 thread, %.3f s with %d threads at once (%.2f times slower: the most the "
                "processors allow is a speed-up of %.1f)\n",
                f.name, one, all, nmax, all / one, nmax * one / all);
  }
  int failures = 0;
  for (const std::string set : {"uniform", "disc"}) {
    part::init_part();
    part::npartoftype.fill(0);
    if (set == "uniform") place_uniform(n);
    else place_disc(n);
    const int np = static_cast<int>(part::npart);
    part::npartoftype(part::igas) = np;
    for (int i = 1; i <= np; ++i) part::iphase(i) = part::isetphase(part::igas, true);
    sort_by_tree();
    std::vector<double> h0(static_cast<std::size_t>(np));
    for (int i = 1; i <= np; ++i) h0[static_cast<std::size_t>(i - 1)] = part::xyzh(4, i);

    // Each repeat times all threads and then one thread (a team that shrinks ends its surplus
    // threads), so that both counts are timed over the same span of the machine's load; the
    // ratio of each pair is kept as well as the fastest of each count.
    result all, one;
    std::vector<double> ratios;
    bool same = true;
    for (int r = 0; r < repeats; ++r) {
      measure_once(nmax, h0, nmax, all);
      measure_once(1, h0, nmax, one);
      ratios.push_back(one.last_seconds / all.last_seconds);
      same = same && all.h == one.h;
    }
    std::sort(ratios.begin(), ratios.end());
    const std::size_t mid = ratios.size() / 2;
    const double median_ratio = ratios.size() % 2 == 1 ? ratios[mid] : 0.5 * (ratios[mid - 1] + ratios[mid]);
    if (!same) ++failures;
    std::printf("%-8s %8d particles: %2d threads %7.3f s = %6.2f M/s | 1 thread %7.3f s = %5.2f M/s | "
                "speed-up %5.2f (repeats %.2f to %.2f, median %.2f)\n",
                set.c_str(), np, nmax, all.seconds, np / all.seconds / 1e6, one.seconds, np / one.seconds / 1e6,
                one.seconds / all.seconds, ratios.front(), ratios.back(), median_ratio);
    std::printf("%-8s passes per particle %.3f, list re-fetches per particle %.3f, trial neighbours %.1f, actual "
                "neighbours %.1f, longest list %d, h %s, bits of h hash to %016llx\n",
                set.c_str(), all.passes, all.relinks, all.trial, all.actual, all.maxtrial,
                same ? "identical" : "DIFFERENT", static_cast<unsigned long long>(hash_bits(all.h)));
  }
  return failures == 0 ? 0 : 1;
}
