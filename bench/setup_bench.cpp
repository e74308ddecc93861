// The second run of a 1,000,000-particle single-star disc job, as a user runs it: the whole
// corvanesetup process (allocation of the 1,200,000-particle store included) with 15, 8 and 1
// threads, best and median wall time, the CPU time (user + system) of the same runs and the peak
// resident memory; then, for each thread count, the same run's phases (allocation, placement,
// checker, dump, .in) timed inside one process, with the peak memory after each.
//   setup_bench [repeats] [--floor PATH [--floor-arg ARG]...]
// (7 repeats by default; the thread counts take turns, run by run). With --floor, a program that
// does the same unavoidable work (the same placement, checker, dump and .in, as cheaply as it
// can) runs in turn with the tool, A B A B, with the same thread count and passive waiting, in a
// directory of its own; the report adds its times, the median of the pairwise ratios tool/floor,
// the ratio of the peak memory, and the floor's own phase lines.
#include <omp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/checksetup.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"
#include "main/readwrite_infile.hpp"
#include "main/units.hpp"
#include "setup/setup_disc_driver.hpp"

namespace fs = std::filesystem;
using clk = std::chrono::steady_clock;

namespace {

double seconds_since(clk::time_point t0) { return std::chrono::duration<double>(clk::now() - t0).count(); }

long peak_rss_mb_self() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return ru.ru_maxrss / 1024;
}

double cpu_seconds(const rusage& ru) {
  return static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
         1e-6 * static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec);
}

// Runs a program in dir with the given thread count and arguments; returns wall and CPU seconds
// and the peak RSS. Its standard output goes to out (or /dev/null).
bool run_program(const fs::path& dir, int threads, const std::vector<std::string>& args, double& wall, double& cpu,
                 long& rss_mb, const char* out = "/dev/null") {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto t0 = clk::now();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    if (!freopen(out, "w", stdout)) _exit(127);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  wall = seconds_since(t0);
  cpu = cpu_seconds(ru);
  rss_mb = ru.ru_maxrss / 1024;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The tool's second run of the job in dir: the .in of the run before is removed, so that every
// run reads and writes the same files.
bool run_tool(const fs::path& dir, int threads, double& wall, double& cpu, long& rss_mb) {
  fs::remove(dir / "job.in");
  return run_program(dir, threads, {CORVANE_TOOL, "job"}, wall, cpu, rss_mb);
}

// The phases of one run in this process (its thread count given for the report).
void phases(const fs::path& dir, int threads) {
  using namespace corvane;
  const auto cwd = fs::current_path();
  fs::current_path(dir);
  std::ostringstream sink;
  io::set_io_unit_numbers();
  units::set_units();
  fort::attach(6, &sink);
  struct row {
    const char* name;
    double t;
    long rss;
  };
  std::vector<row> rows;
  auto t0 = clk::now();
  memory::allocate_memory(dim::maxp_hard, {.part_only = true});
  options::set_default_options();
  rows.push_back({"allocation", seconds_since(t0), peak_rss_mb_self()});
  t0 = clk::now();
  part::init_part();
  double time = 0.0;
  setup::setpart(0, part::npart, part::npartoftype, part::xyzh, part::massoftype, part::vxyzu, eos::polyk, eos::gamma,
                 part::hfact, time, "job");
  rows.push_back({"placement", seconds_since(t0), peak_rss_mb_self()});
  t0 = clk::now();
  int nerr = 0, nwarn = 0;
  checksetup::check_setup(nerr, nwarn);
  rows.push_back({"checker", seconds_since(t0), peak_rss_mb_self()});
  t0 = clk::now();
  readwrite_dumps::init_readwrite_dumps();
  readwrite_dumps::write_fulldump(time, "job_00000.tmp", {.ntotal = part::npart});
  rows.push_back({"dump", seconds_since(t0), peak_rss_mb_self()});
  t0 = clk::now();
  readwrite_infile::write_infile("job.in", "job01.log", "", "job_00000.tmp", io::iwritein, 6);
  rows.push_back({".in", seconds_since(t0), peak_rss_mb_self()});
  fort::detach(6);
  memory::deallocate_memory({.part_only = true});
  fs::current_path(cwd);
  std::printf("phases in one process, %d thread(s):\n", threads);
  for (const auto& r : rows) std::printf("  %-12s %8.3f s   peak RSS %5ld MB\n", r.name, r.t, r.rss);
}

struct series {
  int threads;
  std::vector<double> wall, cpu;
  long rss = 0;
  std::vector<double> floor_wall, ratio;
  long floor_rss = 0;
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

int usage() {
  std::fprintf(stderr, "usage: setup_bench [repeats] [--floor PATH [--floor-arg ARG]...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--phases") {
    // One thread count's phases, in a process of its own that starts as the tool does.
    corvane::omputils::wait_passively_when_idle(argv);
    phases(argv[2], omp_get_max_threads());
    return 0;
  }
  int repeats = 7;
  std::string floor_path;
  std::vector<std::string> floor_args;
  for (int a = 1; a < argc; ++a) {
    const std::string arg = argv[a];
    if (arg == "--floor" && a + 1 < argc) {
      floor_path = fs::absolute(argv[++a]).string();
    } else if (arg == "--floor-arg" && a + 1 < argc) {
      floor_args.emplace_back(argv[++a]);
    } else if (!arg.empty() && arg.find_first_not_of("0123456789") == std::string::npos) {
      repeats = std::max(std::atoi(arg.c_str()), 1);
    } else {
      return usage();
    }
  }
  const bool with_floor = !floor_path.empty();
  if (with_floor && access(floor_path.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "setup_bench: %s is not an executable program\n", floor_path.c_str());
    return 2;
  }
  const fs::path dir = fs::temp_directory_path() / ("setup_bench_" + std::to_string(getpid()));
  const fs::path floor_dir = dir / "floor";
  fs::create_directories(floor_dir);
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples" / "disc.setup", dir / "job.setup");
  std::vector<std::string> floor_argv{floor_path, "--np", "1000000", "--prefix", "job"};
  floor_argv.insert(floor_argv.end(), floor_args.begin(), floor_args.end());
  // The floor waits passively, as the tool does once it has restarted itself.
  if (with_floor && std::getenv("OMP_WAIT_POLICY") == nullptr) setenv("OMP_WAIT_POLICY", "passive", 1);
  std::array<series, 3> runs{{{15, {}, {}}, {8, {}, {}}, {1, {}, {}}}};
  // The thread counts take turns, and the tool and the floor take turns within each, so that a
  // change in the machine's load falls on all of them.
  for (int r = 0; r < repeats; ++r) {
    for (auto& s : runs) {
      double wall = 0.0, cpu = 0.0;
      long mb = 0;
      if (!run_tool(dir, s.threads, wall, cpu, mb)) {
        std::fprintf(stderr, "corvanesetup failed\n");
        return 1;
      }
      s.wall.push_back(wall);
      s.cpu.push_back(cpu);
      s.rss = std::max(s.rss, mb);
      if (!with_floor) continue;
      double fwall = 0.0, fcpu = 0.0;
      long fmb = 0;
      if (!run_program(floor_dir, s.threads, floor_argv, fwall, fcpu, fmb)) {
        std::fprintf(stderr, "the floor program failed\n");
        return 1;
      }
      s.floor_wall.push_back(fwall);
      s.floor_rss = std::max(s.floor_rss, fmb);
      s.ratio.push_back(wall / fwall);
    }
  }
  std::printf("whole process, 1,000,000-particle single-star disc (%d runs each):\n", repeats);
  std::printf("  threads   wall best  median    CPU best  median   CPU/wall   peak RSS\n");
  for (const auto& s : runs)
    std::printf("  %7d   %7.3f s %7.3f s  %7.3f s %7.3f s   %6.2f   %5ld MB\n", s.threads, best(s.wall),
                median(s.wall), best(s.cpu), median(s.cpu), median(s.cpu) / median(s.wall), s.rss);
  if (with_floor) {
    std::printf("against the floor (%s), run in turns:\n", floor_path.c_str());
    std::printf("  threads   tool median  floor median   ratio median (min-max)   peak RSS tool/floor\n");
    for (const auto& s : runs) {
      const auto [lo, hi] = std::minmax_element(s.ratio.begin(), s.ratio.end());
      std::printf("  %7d   %9.3f s  %10.3f s   %6.3f (%.3f-%.3f)        %5ld / %5ld MB = %.3f\n", s.threads,
                  median(s.wall), median(s.floor_wall), median(s.ratio), *lo, *hi, s.rss, s.floor_rss,
                  static_cast<double>(s.rss) / static_cast<double>(std::max(s.floor_rss, 1L)));
    }
  }
  // Each thread count's phases in a fresh process: this program again, with --phases; then the
  // floor's own phase lines for the same count.
  for (const auto& s : runs) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      setenv("OMP_NUM_THREADS", std::to_string(s.threads).c_str(), 1);
      execl("/proc/self/exe", "setup_bench", "--phases", dir.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      std::fprintf(stderr, "phases failed\n");
      return 1;
    }
    if (!with_floor) continue;
    const std::string out = (dir / "floor.out").string();
    double fwall = 0.0, fcpu = 0.0;
    long fmb = 0;
    if (!run_program(floor_dir, s.threads, floor_argv, fwall, fcpu, fmb, out.c_str())) {
      std::fprintf(stderr, "the floor program failed\n");
      return 1;
    }
    std::printf("floor phases, %d thread(s):\n", s.threads);
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("  ", 0) == 0 && line.find("info:") == std::string::npos) std::printf("%s\n", line.c_str());
  }
  fs::remove_all(dir);
  return 0;
}
