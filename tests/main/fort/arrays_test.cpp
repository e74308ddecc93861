// The 1-based array types: each Fortran index reaches the storage element its layout
// promises, allocation sets the extents and bounds, and with CORVANE_CHECK_BOUNDS an index
// outside them stops the program with a message naming the index and the bounds.
#include "main/fort/arrays.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <numeric>

namespace fort = corvane::fort;

namespace {

// Fills the storage with its own offsets, so that an element's value is where it lives.
template <class A>
void number_storage(A& a, std::size_t n) {
  std::iota(a.data(), a.data() + n, 0L);
}

TEST(FortArrays, EveryIndexReachesItsStorageElement) {
  // cols: the components of one element together, a(k, i) at (i-1)*N + k-1
  fort::cols<long, 4> c(3);
  number_storage(c, 12);
  for (long i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(c(k, i), (i - 1) * 4 + (k - 1)) << k << "," << i;
    EXPECT_EQ(c.col(i)[0], (i - 1) * 4);
    EXPECT_EQ(&c.col(i)[3], &c(4, i));
  }
  // array2: Fortran order, first index fastest, a(i, j) at (j-1)*n1 + i-1
  fort::array2<long> a(3, 5);
  number_storage(a, 15);
  for (long j = 1; j <= 5; ++j)
    for (long i = 1; i <= 3; ++i) EXPECT_EQ(a(i, j), (j - 1) * 3 + (i - 1)) << i << "," << j;
  // vec with lower bound 0 (as the lock array runs 0 to its last index) and with the default 1
  fort::vec<long> v0(6, 0), v1(6);
  number_storage(v0, 6);
  number_storage(v1, 6);
  for (long i = 0; i <= 5; ++i) EXPECT_EQ(v0(i), i);
  for (long i = 1; i <= 6; ++i) EXPECT_EQ(v1(i), i - 1);
  EXPECT_EQ(v0.ubound(), 5);
  EXPECT_EQ(v1.ubound(), 6);
  // arr: fixed extents a(LO:LO+N-1)
  fort::arr<long, 8> t;
  fort::arr<long, 3, -1> m;
  number_storage(t, 8);
  number_storage(m, 3);
  EXPECT_EQ(t(1), 0);
  EXPECT_EQ(t(8), 7);
  EXPECT_EQ(m(-1), 0);
  EXPECT_EQ(m(1), 2);
  EXPECT_EQ(m.ubound(), 1);
}

TEST(FortArrays, AllocationSetsExtentsAndReleaseEmpties) {
  fort::vec<double> v;
  EXPECT_FALSE(v.allocated());
  v.allocate(4, 0);
  v(3) = 2.5;
  v.allocate(4, 0);  // a new allocation starts from zeros
  EXPECT_EQ(v(3), 0.0);
  v.deallocate();
  EXPECT_FALSE(v.allocated());
  EXPECT_EQ(v.lbound(), 1);  // back to the default lower bound
  EXPECT_EQ(v.ubound(), 0);
  v.allocate(-3);  // a negative extent is an empty array
  EXPECT_EQ(v.size(), 0);

  fort::cols<float, 3> c(5);
  EXPECT_EQ(c.size2(), 5);
  EXPECT_EQ(c.size(), 15);
  c.deallocate();
  EXPECT_FALSE(c.allocated());
  EXPECT_EQ(c.size2(), 0);

  fort::array2<int> a(2, 7);
  EXPECT_EQ(a.size1(), 2);
  EXPECT_EQ(a.size2(), 7);
  a.allocate(0, 7);  // no rows: nothing stored
  EXPECT_FALSE(a.allocated());
  EXPECT_EQ(a.size(), 0);
}

#ifdef CORVANE_CHECK_BOUNDS
// Each index just outside its bounds, on either side and in either dimension, stops the
// program; the message names the index and the bounds that it missed.
TEST(FortArraysDeathTest, IndexOutsideTheBoundsStops) {
  fort::vec<int> v(10, 0);
  fort::cols<double, 4> c(5);
  fort::array2<double> a(3, 2);
  fort::arr<int, 8> t;
  EXPECT_DEATH(v(10), "array index 10 outside bounds 0:9");
  EXPECT_DEATH(v(-1), "array index -1 outside bounds 0:9");
  EXPECT_DEATH(c(5, 1), "array index 5 outside bounds 1:4");
  EXPECT_DEATH(c(1, 6), "array index 6 outside bounds 1:5");
  EXPECT_DEATH(c(1, 0), "array index 0 outside bounds 1:5");
  EXPECT_DEATH(c.col(6), "array index 6 outside bounds 1:5");
  EXPECT_DEATH(a(4, 1), "array index 4 outside bounds 1:3");
  EXPECT_DEATH(a(1, 3), "array index 3 outside bounds 1:2");
  EXPECT_DEATH(t(0), "array index 0 outside bounds 1:8");
  EXPECT_DEATH(t(9), "array index 9 outside bounds 1:8");
}
#endif

}  // namespace
