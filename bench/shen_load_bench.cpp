// Peak memory and time of loading the nuclear-matter equation-of-state table.
//   shen_load_bench [TABLE]
// Without TABLE a generated table is written to a temporary directory first. The peak
// resident memory (VmHWM) is reported before and after the load: the table arrays take
// 8 x 328 x 109 x 53 8-byte reals (121 MB), and the load should add little beyond them.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "main/eos_shen.hpp"
#include "main/io.hpp"
#include "tablegen/tablegen.hpp"

namespace {

long peak_kib() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  namespace shen = corvane::eos_shen;
  std::string path;
  fs::path scratch;
  if (argc > 1) {
    path = argv[1];
  } else {
    std::string tmpl = (fs::temp_directory_path() / "shen_benchXXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) return 1;
    scratch = tmpl;
    path = (scratch / "eos_binary_table.dat").string();
    corvane::tablegen::write_shen_binary(path);
  }
  const long before = peak_kib();
  const auto t0 = std::chrono::steady_clock::now();
  int ierr = 0;
  try {
    ierr = shen::read_binary_table(path);
  } catch (const corvane::io::program_exit& e) {
    ierr = e.status;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const long after = peak_kib();
  const double table_mib = 8.0 * shen::nrecords * 8 / (1024.0 * 1024.0);
  std::printf("shen table load: status %d, %.2f s\n", ierr, secs);
  std::printf("peak resident memory: %.1f MiB before, %.1f MiB after (table arrays %.1f MiB, load adds %.1f MiB)\n",
              before / 1024.0, after / 1024.0, table_mib, (after - before) / 1024.0);
  if (!scratch.empty()) fs::remove_all(scratch);
  return ierr == 0 ? 0 : 1;
}
