/*
 * Checks how allocate_memory and deallocate_memory size, grow, report and release the global
 * particle store. The fixture routes unit 6 into a string stream, so the tests compare printed
 * banners and rows with the array sizes and the running byte count. The store, the bounds in dim
 * and the byte count are global, so each test begins and ends with a release.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "main/allocutils.hpp"
#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/linklist.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"

namespace corvane {
namespace {

class Memory : public ::testing::Test {
 protected:
  std::ostringstream log;
  void SetUp() override {
    io::set_io_unit_numbers();
    fort::attach(6, &log);
    memory::deallocate_memory();  // start from no store, whatever ran before
  }
  // The release comes before the detach, so anything it prints still goes to a live stream.
  void TearDown() override {
    memory::deallocate_memory();
    fort::detach(6);
  }
};

const std::string hyphens(60, '-');

TEST_F(Memory, BannerOfTheFullStoreByteForByte) {
  memory::allocate_memory(dim::maxp_hard, {.part_only = true});
  // The total is in units of 1024^2 bytes: 356400000 for the particles plus 224002 for the rest
  // gives 340.103.
  EXPECT_EQ(log.str(), "\n--> ALLOCATING PART ARRAYS\n" + hyphens +
                           "\n Total memory allocated to arrays:  340.103 MB n =      1200000\n" + hyphens + "\n");
  // 297 bytes per particle, the sink arrays and the two one-element super-timestepping arrays
  EXPECT_EQ(allocutils::nbytes_allocated, 297.0 * 1200000 + 8.0 * 1000 * (17 + 3 + 4 + 4) + 2);
  EXPECT_EQ(part::xyzh.size2(), 1200000);
  EXPECT_EQ(part::xyzmh_ptmass.size2(), 1000);
  EXPECT_EQ(part::alphaind.size2(), 0);
  EXPECT_EQ(part::istsactive.size(), 1);
  EXPECT_FALSE(linklist::ifirstincell.allocated());
}

TEST_F(Memory, SameSizeIsSilentLargerSizeReallocates) {
  memory::allocate_memory(100, {.part_only = true});
  const double bytes = allocutils::nbytes_allocated;
  log.str("");
  memory::allocate_memory(100, {.part_only = true});
  // A smaller request keeps the larger store, so maxp stays at 100 and nothing is printed.
  memory::allocate_memory(50, {.part_only = true});
  EXPECT_EQ(log.str(), "");
  EXPECT_EQ(dim::maxp, 100);
  EXPECT_EQ(allocutils::nbytes_allocated, bytes);

  memory::allocate_memory(200, {.part_only = true});
  const std::string out = log.str();
  EXPECT_EQ(out.rfind("\n--> ALLOCATING PART ARRAYS\n", 0), 0u);
  EXPECT_NE(out.find("Attempting to allocate memory, but memory is already allocated.  Deallocating and then allocating again."),
            std::string::npos);
  EXPECT_NE(out.find(" n =          200\n"), std::string::npos);
  EXPECT_EQ(dim::maxp, 200);
  EXPECT_EQ(part::xyzh.size2(), 200);
  // The old store must be subtracted before the new one is counted. The result is 59400 + 224000 +
  // 2 = 283402 bytes, with nothing left over from the 100-particle store.
  EXPECT_EQ(allocutils::nbytes_allocated, 297.0 * 200 + 8.0 * 1000 * 28 + 2);
}

TEST_F(Memory, SameSizeWithoutPartOnlyAddsOnlyTheTreeArrays) {
  memory::allocate_memory(100, {.part_only = true});
  log.str("");
  memory::allocate_memory(100);
  EXPECT_EQ(log.str(), "");
  EXPECT_TRUE(linklist::ifirstincell.allocated());
  EXPECT_EQ(part::xyzh.size2(), 100);
}

TEST_F(Memory, AllArraysBannerAndReleaseToNothing) {
  memory::allocate_memory(10);
  EXPECT_EQ(log.str().rfind("\n--> ALLOCATING ALL ARRAYS\n", 0), 0u);
  EXPECT_TRUE(linklist::ifirstincell.allocated());
  memory::deallocate_memory();
  EXPECT_EQ(allocutils::nbytes_allocated, 0.0);
  // The bounds must return to zero along with the arrays, or code looping up to them would index
  // released storage.
  for (int b : {dim::maxp, dim::maxan, dim::maxphase, dim::maxgradh, dim::maxdvdx, dim::ncellsmax, dim::maxalpha})
    EXPECT_EQ(b, 0);
  EXPECT_FALSE(part::xyzh.allocated());
  EXPECT_FALSE(part::iphase.allocated());
  EXPECT_FALSE(part::xyzmh_ptmass.allocated());
  EXPECT_FALSE(linklist::ifirstincell.allocated());
  // and it can be allocated again
  memory::allocate_memory(10, {.part_only = true});
  EXPECT_EQ(part::xyzh.size2(), 10);
}

TEST_F(Memory, ReportRowsFollowTheAllocationOrder) {
  // Rows are printed at this verbosity. The setting is global, so it is put back straight after
  // the allocation.
  io::iverbose = 2;
  memory::allocate_memory(1000, {.part_only = true});
  io::iverbose = 0;
  // Only arrays with elements print a row.
  const std::vector<std::string> names = {
      "xyzh", "xyzh_soa", "vxyzu", "divcurlv", "dvdx", "divcurlB", "iorig", "eosvars", "xyzmh_ptmass",
      "vxyz_ptmass", "fxyz_ptmass", "fxyz_ptmass_sinksink", "fxyzu", "fext", "vpred", "ibin", "ibin_old",
      "ibin_wake", "dt_in", "twas", "iphase", "iphase_soa", "gradh", "tstop", "ll", "ibelong", "istsactive",
      "ibin_sts"};
  std::istringstream in(log.str());
  std::string line;
  std::vector<std::string> rows;
  while (std::getline(in, line)) {
    // Table rows are picked out by shape: the name occupies 22 columns starting at offset 10,
    // followed by the dimensions in brackets. Banner text and the total are dropped.
    if (line.size() < 32 || line.find("Total") != std::string::npos) continue;
    const std::string name = fort::strip(line.substr(10, 22));
    if (!name.empty() && line.find('(') != std::string::npos) rows.push_back(name);
  }
  EXPECT_EQ(rows, names);
  EXPECT_NE(log.str().find("   real(8)                  xyzh(4,1000)"), std::string::npos);
}

}  // namespace
}  // namespace corvane
