// Named allocation: byte counting, report rows, fatal stops, human-readable sizes.
#include "main/allocutils.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/memory.hpp"

namespace allocutils = corvane::allocutils;
namespace io = corvane::io;
namespace fort = corvane::fort;
namespace dim = corvane::dim;

namespace {
class Alloc : public ::testing::Test {
 protected:
  // The byte count belongs to the particle store: each test starts with no store and a zero
  // count, and leaves none, so that the store's allocation after it does not take the count of
  // these tests' own arrays for a store already there.
  void SetUp() override {
    io::set_io_unit_numbers();
    corvane::memory::deallocate_memory();
    fort::attach(6, &out_);
  }
  void TearDown() override {
    fort::detach(6);
    corvane::memory::deallocate_memory();
  }
  std::ostringstream out_;
};
}  // namespace

TEST(AllocBytes2Human, UnitsAndStrictBounds) {
  struct Case {
    double bytes;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "   0.000 B "},          {1024.0, "1024.000 B "},      {1025.0, "   1.001 KB"},
      {1048576.0, "1024.000 KB"},    {38400000.0, "  36.621 MB"},  {1073741825.0, "   1.000 GB"},
      {5.0 * 1073741824.0, "   5.000 GB"},
  };
  for (const auto& c : cases) EXPECT_EQ(allocutils::bytes2human(c.bytes), c.text) << c.bytes;
}

TEST_F(Alloc, CountsBytesAndPrintsRowsOnlyWhenVerbose) {
  fort::cols<double, 4> xyzh;
  fort::vec<std::int8_t> iphase;
  allocutils::allocate_array("xyzh", xyzh, 4, 1200000);
  allocutils::allocate_array("iphase", iphase, 1200000);
  EXPECT_EQ(allocutils::nbytes_allocated, 4.0 * 1200000 * 8 + 1200000);
  EXPECT_EQ(xyzh.size2(), 1200000);
  EXPECT_EQ(out_.str(), "");

  io::iverbose = 2;
  fort::array2<float> a2;
  allocutils::allocate_array("xyzh_soa_with_a_long_name_cut", a2, 1200000, 4);
  fort::vec<corvane::kdnode> nodes;
  allocutils::allocate_array("node", nodes, 11);
  EXPECT_EQ(out_.str(),
            "   real(4)xyzh_soa_with_a_long_n(1200000,4)     18.311 MB\n"
            "    kdnode                  node(11)           572.000 B \n");
  EXPECT_EQ(allocutils::nbytes_allocated, 4.0 * 1200000 * 8 + 1200000 + 1200000.0 * 4 * 4 + 52 * 11);
}

TEST_F(Alloc, VerboseRowForXyzh) {
  io::iverbose = 2;
  fort::cols<double, 4> xyzh;
  allocutils::allocate_array("xyzh", xyzh, 4, 1200000);
  EXPECT_EQ(out_.str(), "   real(8)                  xyzh(4,1200000)     36.621 MB\n");
}

TEST_F(Alloc, ZeroExtentIsEmptyUncountedAndSilent) {
  io::iverbose = 2;
  fort::cols<float, 1> alphaind;
  allocutils::allocate_array("alphaind", alphaind, 1, 0);
  fort::vec<double> empty;
  allocutils::allocate_array("empty", empty, 0);
  EXPECT_EQ(allocutils::nbytes_allocated, 0.0);
  EXPECT_EQ(alphaind.size(), 0);
  EXPECT_EQ(out_.str(), "");
  fort::vec<std::int8_t> flags;
  allocutils::allocate_array_logical("istsactive", flags, 1);
  EXPECT_EQ(allocutils::nbytes_allocated, 4.0);  // logicals are counted as 4-byte integers
}

TEST_F(Alloc, SecondAllocationIsFatalWithTheName) {
  fort::vec<double> x;
  allocutils::allocate_array("twas", x, 10);
  EXPECT_THROW(allocutils::allocate_array("twas", x, 10), io::program_exit);
  EXPECT_EQ(out_.str(), "\n FATAL ERROR! memory: twas allocation error\n");
}

TEST_F(Alloc, FailuresAreFatal) {
  // an element count beyond the address range
  fort::array2<double> big;
  EXPECT_THROW(allocutils::allocate_array("big", big, 1L << 40, 1L << 40), io::program_exit);
  // a column that does not match the array's components
  fort::cols<double, 3> v;
  EXPECT_THROW(allocutils::allocate_array("vxyzu", v, 4, 10), io::program_exit);
  const long ext[] = {3};
  EXPECT_THROW(allocutils::print_allocation_stats("x", ext, "complex(8)"), io::program_exit);
  EXPECT_EQ(out_.str(),
            "\n FATAL ERROR! memory: big allocation error\n"
            "\n FATAL ERROR! memory: vxyzu allocation error\n"
            "\n FATAL ERROR! memory: invalid data type chosen for memory allocation\n");
}

using AllocThreads = Alloc;

TEST_F(AllocThreads, ListsAreCountedAtomically) {
  double total = 0.0;
#pragma omp parallel num_threads(4) reduction(+ : total)
  {
    fort::vec<std::int32_t> list;
    for (int k = 0; k < 100; ++k) {
      list.deallocate();
      allocutils::allocate_array("list", list, 1000);
      total += 4000.0;
    }
  }
  EXPECT_EQ(allocutils::nbytes_allocated, total);
}

TEST(DimBounds, UpdateMaxSizes) {
  dim::update_max_sizes(1000);
  EXPECT_EQ(dim::maxp, 1000);
  EXPECT_EQ(dim::maxan, 1000);
  EXPECT_EQ(dim::maxphase, 1000);
  EXPECT_EQ(dim::maxgradh, 1000);
  EXPECT_EQ(dim::maxdvdx, 1000);
  EXPECT_EQ(dim::ncellsmax, 2000);
  EXPECT_EQ(dim::maxalpha, 0);
  EXPECT_EQ(dim::maxsts, 1);
  dim::update_max_sizes(0);
  EXPECT_EQ(dim::maxp, 0);
  EXPECT_EQ(dim::ncellsmax, 0);
}

TEST_F(Alloc, LinklistCellArrays) {
  dim::update_max_sizes(100);
  corvane::linklist::allocate_linklist();
  EXPECT_EQ(corvane::linklist::ifirstincell.size(), 201);
  EXPECT_EQ(corvane::linklist::node.size(), 201);
  // cell arrays, inoderange and inodeparts, then a list and a neighbour list per thread
  const double nthreads = omp_get_max_threads();
  const double bytes = 201.0 * (4 + 4 + 52 + 52 + 4) + 201.0 * 2 * 4 + 100.0 * 4 + nthreads * 2 * 100 * 4;
  EXPECT_EQ(allocutils::nbytes_allocated, bytes);
  corvane::linklist::deallocate_linklist();
  EXPECT_FALSE(corvane::linklist::ifirstincell.allocated());
  EXPECT_FALSE(corvane::kdtree::inodeparts.allocated());
  EXPECT_EQ(allocutils::nbytes_allocated, bytes);
  bool imatch = true, igotall = false;
  int ierr = 5;
  corvane::linklist::read_inopts_link("ncellsmax", "3", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(ierr, 0);
  dim::update_max_sizes(0);
}

// Each thread zeroes its share of every block in one region; shares of uneven sizes (an
// empty block, blocks shorter than the thread count, blocks that do not divide evenly) must
// still tile every block, at any thread count.
TEST(AllocFirstTouchThreads, ZeroesEveryByteOfEveryBlock) {
  const int threads = omp_get_max_threads();
  for (int nt : {1, 3, 4, 16}) {
    omp_set_num_threads(nt);
    std::vector<std::vector<std::byte>> store;
    for (std::size_t n : {0, 1, 3, 1001, 4 * 1001 * 8 + 5}) store.emplace_back(n, std::byte{0xff});
    std::vector<std::span<std::byte>> blocks(store.begin(), store.end());
    allocutils::first_touch(blocks);
    for (const auto& b : store)
      EXPECT_EQ(std::count(b.begin(), b.end(), std::byte{0}), static_cast<std::ptrdiff_t>(b.size()))
          << b.size() << " bytes with " << nt << " threads";
  }
  omp_set_num_threads(threads);
}
