#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "main/splineutils.hpp"

namespace corvane {
namespace {

using V = std::vector<double>;

TEST(SplineCoefficients, NaturalCubicSplineInTheIndex) {
  // The spline is the unique piecewise cubic (in t, unit knot spacing) through the values
  // with continuous first and second derivatives and zero curvature at both ends.
  const V y{0.3, -1.2, 2.5, 2.4, 0.0, 5.0, -3.0};
  const int n = static_cast<int>(y.size());
  std::vector<std::array<double, 4>> c;
  splineutils::spline_coefficients(n, y, c);
  ASSERT_EQ(c.size(), y.size() - 1);
  auto val = [](const std::array<double, 4>& k, double t) { return k[0] + k[1] * t + k[2] * t * t + k[3] * t * t * t; };
  auto d1 = [](const std::array<double, 4>& k, double t) { return k[1] + 2 * k[2] * t + 3 * k[3] * t * t; };
  auto d2 = [](const std::array<double, 4>& k, double t) { return 2 * k[2] + 6 * k[3] * t; };
  for (int i = 0; i < n - 1; ++i) {
    EXPECT_NEAR(val(c[i], 0), y[i], 1e-14);
    EXPECT_NEAR(val(c[i], 1), y[i + 1], 1e-13);
  }
  for (int i = 0; i + 2 < n; ++i) {
    EXPECT_NEAR(d1(c[i], 1), d1(c[i + 1], 0), 1e-12) << "knot " << i + 2;
    EXPECT_NEAR(d2(c[i], 1), d2(c[i + 1], 0), 1e-12) << "knot " << i + 2;
  }
  EXPECT_NEAR(d2(c.front(), 0), 0.0, 1e-12);
  EXPECT_NEAR(d2(c.back(), 1), 0.0, 1e-12);
}

TEST(SplineEval, ReproducesTablesLinesAndSmoothFunctions) {
  const V pos{1, 2, 3, 4, 5}, line{3, 5, 7, 9, 11};
  const V xs{1, 1.5, 2.25, 3, 4.999, 5, 0.999, 5.001};
  V out(xs.size(), -1);
  splineutils::spline_eval(5, pos, line, static_cast<int>(xs.size()), xs, out);
  for (std::size_t j = 0; j < 6; ++j) EXPECT_NEAR(out[j], 2 * xs[j] + 1, 1e-13) << xs[j];
  EXPECT_EQ(out[6], 0.0);
  EXPECT_EQ(out[7], 0.0);

  // Two points: the straight line.
  V two(3);
  splineutils::spline_eval(2, V{0, 2}, V{1, 5}, 3, V{0.5, 1.0, 2.0}, two);
  EXPECT_NEAR(two[0], 2.0, 1e-15);
  EXPECT_NEAR(two[1], 3.0, 1e-15);
  EXPECT_EQ(two[2], 5.0);

  // A smooth function on an even grid: the natural spline error is small away from the ends.
  const int n = 41;
  V p(n), s(n);
  for (int i = 0; i < n; ++i) {
    p[i] = i * 0.1;
    s[i] = std::sin(p[i]);
  }
  V q{1.03, 2.07, 3.01}, r(3);
  splineutils::spline_eval(n, p, s, 3, q, r);
  for (int j = 0; j < 3; ++j) EXPECT_NEAR(r[j], std::sin(q[j]), 1e-5) << q[j];
}

TEST(SplineEval, UnequalSpacingUsesTheIndexCurveAndOddTablesStaySafe) {
  // With positions 0, 1, 3 the curve between 1 and 3 is the index spline at t = (x-1)/2.
  const V pos{0, 1, 3}, y{0, 1, 0};
  std::vector<std::array<double, 4>> c;
  splineutils::spline_coefficients(3, y, c);
  V out(1);
  splineutils::spline_eval(3, pos, y, 1, V{2.0}, out);
  EXPECT_DOUBLE_EQ(out[0], c[1][0] + c[1][1] * 0.5 + c[1][2] * 0.25 + c[1][3] * 0.125);

  // A position in no interval (not a number) is left unchanged.
  V keep{42.0};
  splineutils::spline_eval(3, pos, y, 1, V{std::nan("")}, keep);
  EXPECT_EQ(keep[0], 42.0);

  // One point: its own value at its position, 0 elsewhere; no table at all: 0.
  V one(2, -1);
  splineutils::spline_eval(1, V{2}, V{7}, 2, V{2, 3}, one);
  EXPECT_EQ(one, (V{7, 0}));
  splineutils::spline_eval(0, V{}, V{}, 2, V{2, 3}, one);
  EXPECT_EQ(one, (V{0, 0}));

  // Knot derivatives of a single point are 0; a count below one has no knots to write.
  V d{5.0, 5.0};
  splineutils::spline_derivatives(1, V{7}, d);
  EXPECT_EQ(d, (V{0.0, 5.0}));
  for (const int nval : {0, -1}) {
    V none{5.0, 5.0};
    splineutils::spline_derivatives(nval, V{}, none);
    EXPECT_EQ(none, (V{5.0, 5.0})) << nval;
  }
}

}  // namespace
}  // namespace corvane
