// Times the full dump of 1,000,000 gas particles with 2 sinks, written through the dump
// procedure slot to a file in the temporary directory. Prints the best of five writes.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"
#include "bench_store.hpp"
#include "main/timestep.hpp"

int main() {
  using namespace corvane;
  constexpr int n = 1000000;
  std::ostringstream log;
  bench_store::fill(n, log);
  readwrite_dumps::init_readwrite_dumps();
  const auto file = (std::filesystem::temp_directory_path() / ("corvane_dump_bench_" + std::to_string(getpid()))).string();
  double best = 1e30;
  for (int rep = 0; rep < 5; ++rep) {
    const auto t0 = std::chrono::steady_clock::now();
    readwrite_dumps::write_fulldump(0.0, file, {.ntotal = n});
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
  }
  const auto bytes = std::filesystem::file_size(file);
  std::filesystem::remove(file);
  fort::detach(fort::stdout_unit);
  std::printf("full dump of %d particles: %.1f MB in %.3f s (best of 5), %.0f MB/s\n", n, bytes / 1.0e6, best,
              bytes / 1.0e6 / best);
  return 0;
}
