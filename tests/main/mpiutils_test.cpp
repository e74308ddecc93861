// Single-process message passing, domains and thread ranges.
#include "main/mpiutils.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <sstream>
#include <climits>
#include <vector>

#include "main/domain.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/omputils.hpp"
#include "omp_settings.hpp"

namespace mpiutils = corvane::mpiutils;
namespace domain = corvane::domain;
namespace omputils = corvane::omputils;
namespace io = corvane::io;

// With a single process there is nothing to combine, so each reduction must hand back its input.
// INT_MAX is compared as a 64-bit value because the integer results are wider than the arguments.
TEST(MpiutilsSingleProcess, ReductionsReturnTheirInput) {
  const std::int64_t r = mpiutils::reduceall_mpi_int("+", INT_MAX);
  EXPECT_EQ(r, 2147483647LL);
  EXPECT_EQ(mpiutils::reduce_mpi_real("max", -3.5), -3.5);
  const std::array<std::int32_t, 3> a{INT_MAX, -1, 7};
  const auto w = mpiutils::reduceall_mpi_int4arr("+", a);
  EXPECT_EQ(w, (std::vector<std::int64_t>{2147483647LL, -1, 7}));
  io::set_io_unit_numbers();
  double x = 2.0;
  int loc = -1;
  mpiutils::reduceloc_mpi_real8("max", x, loc);
  EXPECT_EQ(loc, 0);
  EXPECT_EQ(x, 2.0);
  std::int32_t iv = 3;
  mpiutils::bcast_mpi_int(iv, 0);
  EXPECT_EQ(iv, 3);
}

// One cursor counts the slots filled and another the slots read. Both move with each call, so
// values must be unpacked in the order they were packed.
TEST(MpiutilsBuffers, PackAndUnpackInOrder) {
  std::array<double, 6> buf{};
  int nbuf = 0;
  const std::array<double, 3> xyz{1.5, -2.0, 3.25};
  mpiutils::fill_buffer_r8(buf, xyz, nbuf);
  // The small integer takes one double slot, moving nbuf from 3 to 4.
  mpiutils::fill_buffer_ival(buf, std::int8_t{-4}, nbuf);
  EXPECT_EQ(nbuf, 4);
  int ioff = 0;
  const auto back = mpiutils::unfill_bufarr(buf, ioff, 3);
  EXPECT_EQ(std::vector<double>(back.begin(), back.end()), std::vector<double>(xyz.begin(), xyz.end()));
  EXPECT_EQ(mpiutils::unfill_buf1(buf, ioff), -4.0);
  EXPECT_EQ(ioff, 4);
  const std::array<float, 2> f{0.1f, 2.0f};
  mpiutils::fill_buffer_r4(buf, f, nbuf);
  // 0.1f widened to double differs from the double 0.1, so the expected value goes through float
  // too.
  EXPECT_EQ(buf[4], static_cast<double>(0.1f));
  EXPECT_EQ(nbuf, 6);
  // no room left: stop instead of writing past the buffer
  std::ostringstream out;
  corvane::fort::attach(6, &out);
  // nbuf is 6, the size of buf, so one more value has no slot.
  EXPECT_THROW(mpiutils::fill_buffer_r8val(buf, 1.0, nbuf), io::program_exit);
  corvane::fort::detach(6);
}

TEST(DomainOwnership, RoundRobinOverProcesses) {
  io::set_io_unit_numbers();
  for (std::int64_t i = 1; i <= 10; ++i) EXPECT_TRUE(domain::i_belong(i));
  io::nprocs = 3;
  io::id = 0;
  // Process 0 of 3 owns the multiples of 3: particles 3, 6, 9 and 12 of these twelve.
  for (std::int32_t i = 1; i <= 12; ++i) EXPECT_EQ(domain::i_belong_i4(i), i % 3 == 0) << i;
  io::set_io_unit_numbers();
  EXPECT_EQ(domain::assign_to_domain(5, 2), 2);
}

TEST(OmputilsLimits, OutsideParallelRegion) {
  int i1 = -1, i2 = -1;
  // The lower limit passed is 0, yet the range expected back starts at 1.
  omputils::limits_omp(0, 50, i1, i2);
  EXPECT_EQ(i1, 1);
  EXPECT_EQ(i2, 50);
}

TEST(OmputilsLimitsThreads, SharesTileTheRange) {
  struct Case {
    int n1, n2, nthreads;
  };
  // With {1, 2, 4} there are more threads than iterations, so some threads must get an empty
  // range, i1 > i2.
  const Case cases[] = {{1, 100, 4}, {1, 7, 3}, {1, 2, 4}, {5, 23, 4}, {10, 10, 3}};
  for (const auto& c : cases) {
    // Indices run from 0 to n2 + 1, leaving a slot past the upper end to show a share that
    // overruns by one.
    std::vector<int> hits(static_cast<std::size_t>(c.n2 + 2), 0);
#pragma omp parallel num_threads(c.nthreads) default(none) shared(c, hits)
    {
      int i1 = 0, i2 = 0;
      omputils::limits_omp(c.n1, c.n2, i1, i2);
      for (int i = i1; i <= i2; ++i) {
#pragma omp atomic
        hits[static_cast<std::size_t>(i)] += 1;
      }
    }
    for (int i = 0; i <= c.n2 + 1; ++i) {
      // A gap between shares shows as 0 and an overlap as 2 or more.
      EXPECT_EQ(hits[static_cast<std::size_t>(i)], (i >= c.n1 && i <= c.n2) ? 1 : 0) << c.n1 << " " << i;
    }
  }
}

TEST(OmputilsLimitsThreads, WeightedSharesTileTheMaskedRange) {
  const int n = 40;
  std::vector<double> work(n);
  std::vector<std::int32_t> mask(n);
  for (int i = 0; i < n; ++i) {
    work[static_cast<std::size_t>(i)] = 1.0 + (i % 5);
    mask[static_cast<std::size_t>(i)] = (i % 3 == 0) ? 0 : 1;
  }
  std::vector<int> hits(n + 1, 0);
#pragma omp parallel num_threads(4) default(none) shared(work, mask, hits, n)
  {
    int i1 = 0, i2 = 0, iskip = 0;
    omputils::limits_omp_work(1, n, i1, i2, work, mask, iskip);
    // The stride comes from the call. Left at its initial 0, it would keep a non-empty loop from
    // ending.
    for (int i = i1; i <= i2; i += iskip) {
#pragma omp atomic
      hits[static_cast<std::size_t>(i)] += 1;
    }
  }
  // Entries with a zero mask must be visited too, since the mask only weights the split.
  for (int i = 1; i <= n; ++i) EXPECT_EQ(hits[static_cast<std::size_t>(i)], 1) << i;

  // no work at all: round-robin with the thread count as stride
  std::fill(mask.begin(), mask.end(), 0);
  // Without clearing, the counts of the first pass would add up to 2.
  std::fill(hits.begin(), hits.end(), 0);
#pragma omp parallel num_threads(3) default(none) shared(work, mask, hits, n)
  {
    int i1 = 0, i2 = 0, iskip = 0;
    omputils::limits_omp_work(1, n, i1, i2, work, mask, iskip);
    for (int i = i1; i <= i2; i += iskip) {
#pragma omp atomic
      hits[static_cast<std::size_t>(i)] += 1;
    }
  }
  for (int i = 1; i <= n; ++i) EXPECT_EQ(hits[static_cast<std::size_t>(i)], 1) << i;
}

TEST(OmputilsLocksThreads, InitialisedLocksSerialiseUpdates) {
  omputils::init_omp();
  omputils::init_omp();  // a second call leaves the locks as they are
  double acc = 0.0;
  // Threads get a copy of the pointer, not of the lock, so they all contend for the same one.
  omp_lock_t* lock = &omputils::ipart_omp_lock(omputils::nlocks);
#pragma omp parallel for num_threads(4) default(none) shared(acc) firstprivate(lock)
  for (int k = 0; k < 4000; ++k) {
    omp_set_lock(lock);
    acc += 1.0;
    omp_unset_lock(lock);
  }
  // Sums of ones this small are exact in a double, so any lost update shows.
  EXPECT_EQ(acc, 4000.0);
}

TEST(OmputilsInfo, ReportsThreadCount) {
  std::ostringstream out;
  const corvane::testing_util::kept_omp_settings kept;
  corvane::fort::attach(6, &out);
  // Fixing the count keeps the expected text independent of the machine's cores.
  omp_set_num_threads(3);
  omputils::info_omp();
  corvane::fort::detach(6);
  EXPECT_EQ(out.str(), " Running in openMP on   3 threads\n");
}
