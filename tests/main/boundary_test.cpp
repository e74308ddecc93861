/*
 * Checks how the box limits are set and how a position that has left the box is moved back by one
 * box length in each periodic direction. The box is shared global state, so each test sets it
 * before reading or using it.
 */
#include <gtest/gtest.h>

#include <array>

#include "main/boundary.hpp"

namespace corvane {
namespace {

TEST(BoundaryBox, DefaultsSingleLimitsAndPos) {
  boundary::set_boundary();
  EXPECT_EQ(boundary::xmin, -0.5);
  EXPECT_EQ(boundary::zmax, 0.5);
  EXPECT_EQ(boundary::dxbound, 1.0);
  EXPECT_EQ(boundary::totvol, 1.0);

  // Limits not given return to their defaults, so y still spans -0.5 to 0.5.
  boundary::set_boundary({.x_min = 0.0, .x_max = 2.0});
  EXPECT_EQ(boundary::xmin, 0.0);
  EXPECT_EQ(boundary::xmax, 2.0);
  EXPECT_EQ(boundary::ymin, -0.5);
  EXPECT_EQ(boundary::dybound, 1.0);
  EXPECT_EQ(boundary::totvol, 2.0);

  // pos wins over the x_min given beside it, and the volume is 2 * 4 * 6 = 48.
  boundary::set_boundary({.x_min = 5.0, .pos = std::array<double, 6>{-1, 1, -2, 2, -3, 3}});
  EXPECT_EQ(boundary::xmin, -1.0);
  EXPECT_EQ(boundary::zmax, 3.0);
  EXPECT_EQ(boundary::totvol, 48.0);
}

TEST(BoundaryCross, OneShiftPerPeriodicDirection) {
  boundary::set_boundary();
  struct Case {
    std::array<bool, 3> periodic;
    std::array<double, 3> in, out;
    int dcross;
  };
  const Case cases[] = {
      {{true, false, false}, {0.7, 0, 0}, {0.7 - 1.0, 0, 0}, 1},
      {{true, false, false}, {1.7, 0, 0}, {0.7, 0, 0}, 1},       // still outside after one shift
      {{true, true, true}, {0.5, -0.5, 0.0}, {0.5, -0.5, 0.0}, 0},  // on a limit: not moved
      {{false, false, false}, {3.0, -3.0, 9.0}, {3.0, -3.0, 9.0}, 0},
      {{false, true, true}, {3.0, -0.6, 0.8}, {3.0, -0.6 + 1.0, 0.8 - 1.0}, 2},
  };
  for (const auto& c : cases) {
    std::array<double, 3> x = c.in;
    // Starting from 5 shows that crossings are added to the counter, not assigned.
    int ncross = 5;
    boundary::cross_boundary(c.periodic, x, ncross);
    EXPECT_EQ(ncross, 5 + c.dcross);
    for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(x[k], c.out[k]) << "component " << k;
  }
}

}  // namespace
}  // namespace corvane
