// The second run of a 1,000,000-particle single-star disc job, as a user runs it: the whole
// corvanesetup process (allocation of the 1,200,000-particle store included) with 1 and with
// 8 threads, wall time and peak resident memory; then the same run's phases in this process
// (allocation, placement, checker, dump, .in) with their times and the peak memory after each.
//   setup_bench [repeats]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Runs the tool on job in dir with the given thread count; returns wall seconds and peak RSS.
bool run_tool(const fs::path& dir, int threads, double& wall, long& rss_mb) {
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
  rss_mb = ru.ru_maxrss / 1024;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void phases(const fs::path& dir) {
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
  std::printf("phases in one process (threads = OMP_NUM_THREADS of this run):\n");
  for (const auto& r : rows) std::printf("  %-12s %8.3f s   peak RSS %5ld MB\n", r.name, r.t, r.rss);
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::atoi(argv[1]) : 3;
  const fs::path dir = fs::temp_directory_path() / ("setup_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  fs::copy_file(fs::path(CORVANE_SOURCE_DIR) / "examples" / "disc.setup", dir / "job.setup");
  std::printf("whole process, 1,000,000-particle single-star disc (best of %d):\n", repeats);
  for (int threads : {8, 1}) {
    double best = 1e30;
    long rss = 0;
    for (int r = 0; r < repeats; ++r) {
      double wall = 0.0;
      long mb = 0;
      if (!run_tool(dir, threads, wall, mb)) {
        std::fprintf(stderr, "corvanesetup failed\n");
        return 1;
      }
      if (wall < best) best = wall;
      rss = std::max(rss, mb);
    }
    std::printf("  %d thread(s): %7.3f s wall   peak RSS %5ld MB\n", threads, best, rss);
  }
  phases(dir);
  fs::remove_all(dir);
  return 0;
}
