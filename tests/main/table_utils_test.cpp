/*
 * Checks the grid, lookup and array helpers on small vectors whose results can be worked by hand.
 * Each test calls the helpers directly and shares no state with the others. Next to the ordinary
 * values stand the degenerate inputs, empty, one-entry, repeated and NaN, since each has a fixed
 * answer that callers may rely on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "main/table_utils.hpp"

namespace corvane {
namespace {

using V = std::vector<double>;

TEST(TableUtilsGrids, LinspaceAndLogspace) {
  V x(5);
  table_utils::linspace(x, 0.0, 1.0);
  // Quarters are exact in binary, so the grid can be compared for equality.
  EXPECT_EQ(x, (V{0, 0.25, 0.5, 0.75, 1}));
  V l(3);
  table_utils::logspace(l, 1.0, 100.0);
  EXPECT_DOUBLE_EQ(l[0], 1.0);
  EXPECT_DOUBLE_EQ(l[1], 10.0);
  EXPECT_DOUBLE_EQ(l[2], 100.0);
  // A grid of one entry is its start value, not 0/0.
  V one(1);
  table_utils::linspace(one, 2.0, 3.0);
  EXPECT_EQ(one[0], 2.0);
  table_utils::logspace(one, 5.0, 50.0);
  EXPECT_DOUBLE_EQ(one[0], 5.0);
  V none;
  table_utils::linspace(none, 0.0, 1.0);
}

TEST(TableUtilsInterp, ClampsEndsAndInterpolatesLinearly) {
  const V xt{1, 2, 4, 8}, yt{10, 20, 0, 4};
  struct Case {
    double x, y;
  };
  // Inside an interval the value is linear: x = 3 lies halfway from 2 to 4 and gives 20 - 20 / 2 =
  // 10.
  const Case cases[] = {{0.5, 10}, {1, 10}, {1.5, 15}, {2, 20}, {3, 10}, {4, 0}, {6, 2}, {8, 4}, {9, 4}};
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(table_utils::yinterp(yt, xt, c.x), c.y) << "x = " << c.x;
  EXPECT_EQ(table_utils::yinterp(V{}, V{}, 1.0), 0.0);
  EXPECT_EQ(table_utils::yinterp(yt, xt, std::nan("")), 0.0);
  // Abscissae out of order: the first interval that holds x is used.
  EXPECT_DOUBLE_EQ(table_utils::yinterp(yt, V{1, 3, 2, 4}, 2.5), 17.5);
}

TEST(TableUtilsNearest, FirstOfEqualDistancesAndNotANumberSkipped) {
  int idx = -1;
  table_utils::interpolator(V{1, 3, 3}, 2.0, idx);
  EXPECT_EQ(idx, 1);
  table_utils::interpolator(V{1, 3, 3}, 3.0, idx);
  EXPECT_EQ(idx, 2);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  table_utils::interpolator(V{nan, 5, 2}, 1.0, idx);
  // Positions count from 1, so 0 is left to mean an empty table.
  EXPECT_EQ(idx, 3);
  table_utils::interpolator(V{nan, nan}, 1.0, idx);
  EXPECT_EQ(idx, 1);
  table_utils::interpolator(V{}, 1.0, idx);
  EXPECT_EQ(idx, 0);
}

TEST(TableUtilsArrays, DiffAndFlip) {
  fort::vec<double> d;
  table_utils::diff(V{1, 4, 9, 16}, d);
  ASSERT_EQ(d.size(), 3);
  EXPECT_EQ(d(1), 3);
  EXPECT_EQ(d(3), 7);
  table_utils::diff(V{1}, d);
  // The output is resized to the new length, dropping the three earlier entries.
  EXPECT_EQ(d.size(), 0);
  V f{1, 2, 3};
  table_utils::flip_array(f);
  EXPECT_EQ(f, (V{3, 2, 1}));
}

}  // namespace
}  // namespace corvane
