// Allocation of the particle store for the largest run: wall time of the allocation with its
// parallel first touch, and the peak resident memory against the reported array total.
//   build/bench/memory_bench [n]
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include <omp.h>

#include "main/allocutils.hpp"
#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"

namespace {
double peak_rss_mb() {
  rusage ru{};
  getrusage(RUSAGE_SELF, &ru);
  return static_cast<double>(ru.ru_maxrss) / 1024.0;  // kilobytes on Linux
}
}  // namespace

int main(int argc, char** argv) {
  using namespace corvane;
  const int n = argc > 1 ? std::atoi(argv[1]) : dim::maxp_hard;
  io::set_io_unit_numbers();
  std::ostringstream log;
  fort::attach(6, &log);
  const double rss0 = peak_rss_mb();

  const auto t0 = std::chrono::steady_clock::now();
  memory::allocate_memory(n, {.part_only = true});
  const auto t1 = std::chrono::steady_clock::now();
  part::init_part();
  const auto t2 = std::chrono::steady_clock::now();
  const double rss1 = peak_rss_mb();
  fort::detach(6);

  const double total_mb = allocutils::nbytes_allocated / 1048576.0;
  std::printf("%s", log.str().c_str());
  std::printf("threads                 %d\n", omp_get_max_threads());
  std::printf("allocate_memory         %8.1f ms\n", std::chrono::duration<double, std::milli>(t1 - t0).count());
  std::printf("init_part               %8.1f ms\n", std::chrono::duration<double, std::milli>(t2 - t1).count());
  std::printf("reported total          %8.1f MB\n", total_mb);
  std::printf("peak RSS before / after %8.1f / %.1f MB\n", rss0, rss1);
  std::printf("peak RSS growth / total %8.3f\n", (rss1 - rss0) / total_mb);
  memory::deallocate_memory({.part_only = true});
  return 0;
}
