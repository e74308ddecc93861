// Dumps whose file cannot be created, or whose records cannot all be written: the writers
// report it and the run stops with status 1 instead of carrying on as if the dump existed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"

namespace fort = corvane::fort;
namespace fs = std::filesystem;
namespace part = corvane::part;
namespace rd = corvane::readwrite_dumps;

namespace {

struct failure_case {
  const char* name;
  bool small;       // the small dump writer, else the full one
  bool full_device; // a device without space, else a directory that does not exist
  const char* log_line;
};

class DumpWriteFailure : public ::testing::TestWithParam<failure_case> {};

TEST_P(DumpWriteFailure, StopsWithStatusOne) {
  const auto& c = GetParam();
  const fs::path dir = fs::temp_directory_path() / ("corvane_dumpfail_" + std::to_string(getpid()));
  const std::string file = c.full_device ? std::string("/dev/full") : (dir / "missing" / "x_00000.tmp").string();
  if (c.full_device && !fs::exists(file)) GTEST_SKIP() << "no " << file;
  // more data than one stdio buffer of the unit, so that the array records meet the full device
  constexpr int n = 150000;
  std::ostringstream log, err;
  fort::attach(fort::stdout_unit, &log);
  fort::attach(fort::stderr_unit, &err);
  corvane::io::set_io_unit_numbers();
  corvane::options::set_default_options();
  corvane::memory::allocate_memory(n);
  part::init_part();
  part::npart = n;
  part::npartoftype(1) = n;
  part::massoftype(1) = 1.0e-6;
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= 4; ++k) part::xyzh(k, i) = 1.0 + i + k;
    part::iorig(i) = i;
  }
  rd::init_readwrite_dumps();
  int status = 0;
  try {
    if (c.small) {
      rd::write_smalldump(0.0, file);
    } else {
      rd::write_fulldump(0.0, file, {.ntotal = n});
    }
  } catch (const corvane::io::program_exit& e) {
    status = e.status;
  }
  fort::detach(fort::stderr_unit);
  fort::detach(fort::stdout_unit);
  corvane::memory::deallocate_memory();
  EXPECT_EQ(status, 1) << log.str();
  EXPECT_NE(log.str().find(c.log_line), std::string::npos) << log.str();
  const std::string where = c.small ? "write_smalldump" : "write_fulldump";
  EXPECT_NE(err.str().find(" ERROR! " + where + ": dump file " + file + " could not be written"), std::string::npos)
      << err.str();
  // a dump is said to be written only once it is
  EXPECT_EQ(log.str().find("dump written to file"), std::string::npos) << log.str();
  if (!c.full_device) {
    EXPECT_FALSE(fs::exists(file));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DumpWriteFailure,
    ::testing::Values(
        failure_case{"FullNotCreated", false, false, " ERROR! write_fulldump: error creating new dumpfile "},
        failure_case{"FullDeviceFull", false, true, " ERROR! write_dump: error writing hydro arrays"},
        failure_case{"SmallNotCreated", true, false, " ERROR! write_smalldump: can't create new dumpfile "},
        // the small writer has no message of its own for its arrays: the stop names the reason
        failure_case{"SmallDeviceFull", true, true,
                     " FATAL ERROR! write_smalldump: dump file /dev/full could not be written: No space left on device"}),
    [](const auto& p) { return std::string(p.param.name); });

}  // namespace
