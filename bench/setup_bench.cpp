// The second run of a 1,000,000-particle single-star disc job, as a user runs it: the whole
// corvanesetup process (allocation of the 1,200,000-particle store included) with 15, 8 and 1
// threads, best and median wall time, the CPU time (user + system) of the same runs and the peak
// resident memory; then, for each thread count, the same run's phases (allocation, placement,
// checker, dump, .in) timed inside one process, with the peak memory after each.
//   setup_bench [repeats]      (7 by default; the thread counts take turns, run by run)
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

// Runs the tool on job in dir with the given thread count; returns wall and CPU seconds and
// the peak RSS.
bool run_tool(const fs::path& dir, int threads, double& wall, double& cpu, long& rss_mb) {
  fs::remove(dir / "job.in");
  const auto t0 = clk::now();
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return false;
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(127);
    setenv("OMP_NUM_THREADS", std::to_string(threads).c_str(), 1);
    if (!freopen("/dev/null", "w", stdout)) _exit(127);
    execl(CORVANE_TOOL, "corvanesetup", "job", static_cast<char*>(nullptr));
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
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

double best(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--phases") {
    // One thread count's phases, in a process of its own that starts as the tool does.
    corvane::omputils::wait_passively_when_idle(argv);
    phases(argv[2], omp_get_max_threads());
    return 0;
  }
  const int repeats = std::max(argc > 1 ? std::atoi(argv[1]) : 7, 1);
  const fs::path dir = fs::temp_directory_path() / ("setup_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples" / "disc.setup", dir / "job.setup");
  std::array<series, 3> runs{{{15, {}, {}}, {8, {}, {}}, {1, {}, {}}}};
  // The thread counts take turns so that a change in the machine's load falls on all of them.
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
    }
  }
  std::printf("whole process, 1,000,000-particle single-star disc (%d runs each):\n", repeats);
  std::printf("  threads   wall best  median    CPU best  median   CPU/wall   peak RSS\n");
  for (const auto& s : runs)
    std::printf("  %7d   %7.3f s %7.3f s  %7.3f s %7.3f s   %6.2f   %5ld MB\n", s.threads, best(s.wall),
                median(s.wall), best(s.cpu), median(s.cpu), median(s.cpu) / median(s.wall), s.rss);
  // Each thread count's phases in a fresh process: this program again, with --phases.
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
  }
  fs::remove_all(dir);
  return 0;
}
