// A full dump whose records cannot all be written: the writer reports the arrays that did
// not reach the file and the run stops with status 1 instead of carrying on as if the dump
// existed.
#include <gtest/gtest.h>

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
namespace part = corvane::part;

TEST(FullDumpWriteFailure, DeviceWithoutSpaceStopsWithStatusOne) {
  const std::string full = "/dev/full";
  if (!std::filesystem::exists(full)) GTEST_SKIP() << "no " << full;
  // more data than one stdio buffer of the unit, so that the array records meet the full device
  constexpr int n = 60000;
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
  corvane::readwrite_dumps::init_readwrite_dumps();
  int status = 0;
  try {
    corvane::readwrite_dumps::write_fulldump(0.0, full, {.ntotal = n});
  } catch (const corvane::io::program_exit& e) {
    status = e.status;
  }
  fort::detach(fort::stderr_unit);
  fort::detach(fort::stdout_unit);
  corvane::memory::deallocate_memory();
  EXPECT_EQ(status, 1) << log.str();
  EXPECT_NE(log.str().find(" ERROR! write_dump: error writing hydro arrays"), std::string::npos) << log.str();
  EXPECT_NE(err.str().find("dump file /dev/full could not be written"), std::string::npos) << err.str();
}
