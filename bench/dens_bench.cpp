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
// Given a second benchmark, or a build directory holding one in bench/, it runs this one (A)
// and that one (B) in turns, A B A B, for the given number of turns, each run timing each count
// once; it shows each run's lines, then for each set the medians over the turns of A's
// particles per second over B's at all threads and at one, and of both speed-ups, and whether
// the two hash their smoothing lengths alike. The loads of the machine before and after are
// shown, since runs of other programs slow both.
//   build-rel/bench/dens_bench n turns other-build-rel[/bench/dens_bench]
#include <omp.h>
#include <sched.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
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

// ---------------------------------------------------------------------------------------
// Two benchmarks in turns

extern "C" char** environ;

double median(std::vector<double> v) {
  if (v.empty()) return 0.0;
  std::sort(v.begin(), v.end());
  const std::size_t mid = v.size() / 2;
  return v.size() % 2 == 1 ? v[mid] : 0.5 * (v[mid - 1] + v[mid]);
}

std::string load_average() {
  std::ifstream f("/proc/loadavg");
  std::string a, b, c;
  if (!(f >> a >> b >> c)) return "unknown";
  return a + " " + b + " " + c;
}

// What one run reports of one particle set.
struct set_report {
  double rate_all = 0.0, rate_one = 0.0, speedup = 0.0;
  std::string hash;
};

// What one run reports, set by set in the order it reports them.
using run_report = std::vector<std::pair<std::string, set_report>>;

set_report& report_of(run_report& r, const std::string& name) {
  for (auto& [n, s] : r)
    if (n == name) return s;
  return r.emplace_back(name, set_report{}).second;
}

// Runs the benchmark at path with arguments n and 1 (one timing of each count), its output
// going to ours line by line after a label; returns what it reports of each set.
// The path is handed to the system as it is, never to a shell.
run_report run_benchmark(const std::string& path, const std::string& n, const char* label, bool& ok) {
  run_report sets;
  int fds[2];
  if (pipe(fds) != 0) {
    ok = false;
    return sets;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addclose(&actions, fds[1]);
  std::string p = path, a1 = n, a2 = "1";
  char* args[] = {p.data(), a1.data(), a2.data(), nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, args, environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  std::string out;
  char buf[4096];
  for (ssize_t got; (got = read(fds[0], buf, sizeof buf)) != 0;) {
    if (got < 0) {
      if (errno == EINTR) continue;
      break;
    }
    out.append(buf, static_cast<std::size_t>(got));
  }
  close(fds[0]);
  int status = 0;
  if (rc != 0) {
    std::printf("%s: cannot run %s: %s\n", label, path.c_str(), std::strerror(rc));
    ok = false;
    return sets;
  }
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ok = false;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) {
    std::printf("%s %s\n", label, line.c_str());
    char name[32];
    int np = 0, nthreads = 0;
    double t_all = 0.0, r_all = 0.0, t_one = 0.0, r_one = 0.0, speedup = 0.0;
    if (std::sscanf(line.c_str(), "%31s %d particles: %d threads %lf s = %lf M/s | 1 thread %lf s = %lf M/s | speed-up %lf",
                    name, &np, &nthreads, &t_all, &r_all, &t_one, &r_one, &speedup) == 8) {
      set_report& r = report_of(sets, name);
      r.rate_all = np / t_all;
      r.rate_one = np / t_one;
      r.speedup = speedup;
    }
    const std::size_t at = line.find("hash to ");
    if (at != std::string::npos && std::sscanf(line.c_str(), "%31s", name) == 1) report_of(sets, name).hash = line.substr(at + 8);
  }
  std::fflush(stdout);
  return sets;
}

// Gives the process every processor of the runtime's places: a runtime that binds has pinned
// the initial thread to the first place, and the benchmarks started from it would inherit that.
void use_every_place() {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int p = 0; p < omp_get_num_places(); ++p) {
    std::vector<int> ids(static_cast<std::size_t>(std::max(omp_get_place_num_procs(p), 0)));
    if (!ids.empty()) omp_get_place_proc_ids(p, ids.data());
    for (const int id : ids) {
      if (id >= 0 && id < CPU_SETSIZE) CPU_SET(id, &set);
    }
  }
  if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
}

int compare_in_turns(const std::string& self, std::string other, const std::string& n, int turns) {
  struct stat st {};
  if (stat(other.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) other += "/bench/dens_bench";
  use_every_place();
  std::printf("dens_bench in turns: A %s, B %s, %d turns, load average before %s\n", self.c_str(), other.c_str(),
              turns, load_average().c_str());
  std::fflush(stdout);
  struct series {
    std::vector<double> ratio_all, ratio_one, speedup_a, speedup_b, rate_a, rate_b;
    bool same_hash = true;
  };
  std::map<std::string, series> by_set;
  std::vector<std::string> order;
  bool ok = true;
  for (int t = 1; t <= turns; ++t) {
    const std::string la = "A" + std::to_string(t) + ":", lb = "B" + std::to_string(t) + ":";
    const auto a = run_benchmark(self, n, la.c_str(), ok);
    const auto b = run_benchmark(other, n, lb.c_str(), ok);
    for (const auto& [name, ra] : a) {
      const auto it = std::find_if(b.begin(), b.end(), [&](const auto& e) { return e.first == name; });
      if (it == b.end() || ra.rate_all <= 0.0 || it->second.rate_all <= 0.0) continue;
      const set_report& rb = it->second;
      if (by_set.find(name) == by_set.end()) order.push_back(name);
      series& s = by_set[name];
      s.ratio_all.push_back(ra.rate_all / rb.rate_all);
      s.ratio_one.push_back(ra.rate_one / rb.rate_one);
      s.speedup_a.push_back(ra.speedup);
      s.speedup_b.push_back(rb.speedup);
      s.rate_a.push_back(ra.rate_all);
      s.rate_b.push_back(rb.rate_all);
      s.same_hash = s.same_hash && ra.hash == rb.hash && !ra.hash.empty();
    }
  }
  std::printf("load average after %s\n", load_average().c_str());
  for (const std::string& name : order) {
    const series& s = by_set[name];
    const auto [lo, hi] = std::minmax_element(s.ratio_all.begin(), s.ratio_all.end());
    std::printf("%-8s A/B particles per second, all threads: median %.3f (turns %.3f to %.3f; A %.2f M/s, B %.2f "
                "M/s) | 1 thread: median %.3f | speed-up A %.2f, B %.2f, A/B %.3f | h hashes %s\n",
                name.c_str(), median(s.ratio_all), *lo, *hi, median(s.rate_a) / 1e6, median(s.rate_b) / 1e6,
                median(s.ratio_one), median(s.speedup_a), median(s.speedup_b),
                median(s.speedup_a) / median(s.speedup_b), s.same_hash ? "equal" : "DIFFER");
    if (!s.same_hash) ok = false;
  }
  if (order.empty()) ok = false;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 3) {
    // Before anything binds this process: the runs in turns are bound each by its own runtime.
    if (std::getenv("OMP_PROC_BIND") == nullptr && std::getenv("OMP_PLACES") == nullptr &&
        std::getenv("GOMP_CPU_AFFINITY") == nullptr) {
      setenv("OMP_PROC_BIND", "close", 0);
      setenv("OMP_PLACES", "cores", 0);
    }
    char self[4096];
    const ssize_t len = readlink("/proc/self/exe", self, sizeof self - 1);
    const std::string me = len > 0 ? std::string(self, static_cast<std::size_t>(len)) : std::string(argv[0]);
    return compare_in_turns(me, argv[3], argv[1], std::max(1, std::atoi(argv[2])));
  }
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
