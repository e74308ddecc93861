// Times reading back a full dump and a small dump of 1,200,000 gas particles with 2 sinks,
// written once to the temporary directory. Prints the best of five reads of each.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"
#include "bench_store.hpp"
#include "main/timestep.hpp"

// Fills the global particle store, writes it once in each dump format, then lets best_of read each
// file back five times through a function pointer, so that both readers are timed by the same
// code. The reads go back into that store, and part::npart is compared with n after each one. File
// sizes are taken before the files are deleted and turn the best times into rates.
int main() {
  using namespace corvane;
  constexpr int n = 1200000;
  std::ostringstream log;
  bench_store::fill(n, log);
  readwrite_dumps::init_readwrite_dumps();
  const auto base = std::filesystem::temp_directory_path() / ("corvane_dump_read_bench_" + std::to_string(getpid()));
  const std::string full = base.string() + "_full", small = base.string() + "_small";
  readwrite_dumps::write_fulldump(0.0, full, {});
  readwrite_dumps::write_smalldump(0.0, small);

  auto best_of = [&](readwrite_dumps::read_dump_proc rd, const std::string& file) {
    double best = 1e30;
    for (int rep = 0; rep < 5; ++rep) {
      // Fresh zeros for each repeat, so no error code carries over from the read before.
      double t = 0, h = 0;
      int ierr = 0;
      const auto t0 = std::chrono::steady_clock::now();
      rd(file, t, h, 17, fort::stdout_unit, 0, 1, ierr, {});
      const auto t1 = std::chrono::steady_clock::now();
      if (ierr != 0 || part::npart != n) std::printf("read of %s failed: ierr = %d\n", file.c_str(), ierr);
      best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
      // Emptied outside the timed span, so that text gathered in log does not build up over the
      // reads.
      log.str("");
    }
    return best;
  };
  const double tfull = best_of(readwrite_dumps::read_dump, full);
  const double tsmall = best_of(readwrite_dumps::read_smalldump, small);
  const auto bfull = std::filesystem::file_size(full), bsmall = std::filesystem::file_size(small);
  std::filesystem::remove(full);
  std::filesystem::remove(small);
  fort::detach(fort::stdout_unit);
  // MB means 1e6 bytes here: 120 MB read in 0.1 s prints as 1200 MB/s.
  std::printf("read full dump of %d particles: %.1f MB in %.3f s (best of 5), %.0f MB/s\n", n, bfull / 1.0e6, tfull,
              bfull / 1.0e6 / tfull);
  std::printf("read small dump of %d particles: %.1f MB in %.3f s (best of 5), %.0f MB/s\n", n, bsmall / 1.0e6,
              tsmall, bsmall / 1.0e6 / tsmall);
  return 0;
}
