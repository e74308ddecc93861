#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "main/vectorutils.hpp"

namespace corvane {
namespace {

using vectorutils::m3;
using vectorutils::mat3;
using vectorutils::vec3;

TEST(VectorUtils, CrossProductAndRotation) {
  vec3 c;
  vectorutils::cross_product3d({1, 0, 0}, {0, 1, 0}, c);
  EXPECT_EQ(c, (vec3{0, 0, 1}));
  // In place: the result may be one of the inputs.
  vec3 a{1, 2, 3};
  vectorutils::cross_product3d(a, {4, 5, 6}, a);
  EXPECT_EQ(a, (vec3{-3, 6, -3}));

  vec3 u{1, 0, 0};
  vectorutils::rotatevec(u, {0, 0, 2}, M_PI / 2);
  EXPECT_NEAR(u[0], 0, 1e-15);
  EXPECT_NEAR(u[1], 1, 1e-15);
  EXPECT_NEAR(u[2], 0, 1e-15);
  // A rotation keeps the length and the component along the axis.
  vec3 w{0.3, -1.2, 2.5};
  const vec3 axis{1, 1, 1};
  vectorutils::rotatevec(w, axis, 0.7);
  EXPECT_NEAR(w[0] * w[0] + w[1] * w[1] + w[2] * w[2], 0.09 + 1.44 + 6.25, 1e-13);
  EXPECT_NEAR(w[0] + w[1] + w[2], 0.3 - 1.2 + 2.5, 1e-13);
  // Three rotations by 2 pi/3 about (1,1,1) cycle the axes: x -> y -> z -> x.
  vec3 e{1, 0, 0};
  vectorutils::rotatevec(e, axis, 2 * M_PI / 3);
  EXPECT_NEAR(e[1], 1, 1e-14);
}

TEST(VectorUtils, DeterminantAndInverseAgainstTheProduct) {
  mat3 a{};
  m3(a, 1, 1) = 2;
  m3(a, 2, 2) = 3;
  m3(a, 3, 3) = 4;
  EXPECT_EQ(vectorutils::det(a), 24.0);

  // a(i, j) row i column j: a general matrix with det = -3.
  const double rows[3][3] = {{1, 2, 3}, {0, 1, 4}, {5, 6, 0}};
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) m3(a, i, j) = rows[i - 1][j - 1];
  EXPECT_DOUBLE_EQ(vectorutils::det(a), 1.0);
  mat3 ainv;
  int ierr = -1;
  vectorutils::matrixinvert3d(a, ainv, ierr);
  EXPECT_EQ(ierr, 0);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) {
      double s = 0;
      for (int k = 1; k <= 3; ++k) s += m3(a, i, k) * m3(ainv, k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-14) << i << "," << j;
    }
  EXPECT_DOUBLE_EQ(m3(ainv, 1, 1), -24.0);  // the known inverse of this matrix
  EXPECT_DOUBLE_EQ(m3(ainv, 1, 2), 18.0);

  mat3 id{};
  for (int i = 1; i <= 3; ++i) m3(id, i, i) = 1;
  vectorutils::matrixinvert3d(id, ainv, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ainv, id);

  for (int j = 1; j <= 3; ++j) m3(a, 2, j) = m3(a, 1, j);  // two equal rows
  ainv.fill(7);
  vectorutils::matrixinvert3d(a, ainv, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(ainv, mat3{});
}

TEST(VectorUtils, CurlOfARigidRotation) {
  // a = omega x r with omega = (0, 0, w): a = (-w y, w x, 0); curl a = (0, 0, 2 w).
  mat3 g{};
  const double w = 1.5;
  m3(g, 2, 1) = -w;  // d a_x / d y
  m3(g, 1, 2) = w;   // d a_y / d x
  vec3 c;
  vectorutils::curl3d_epsijk(g, c);
  EXPECT_EQ(c, (vec3{0, 0, 2 * w}));
}

TEST(VectorUtils, MinMaxAverage) {
  const std::vector<double> x{3, -1, 2};
  double lo, hi, av;
  vectorutils::minmaxave(x, lo, hi, av, 3);
  EXPECT_EQ(lo, -1);
  EXPECT_EQ(hi, 3);
  EXPECT_DOUBLE_EQ(av, 4.0 / 3.0);
  vectorutils::minmaxave(x, lo, hi, av, 0);
  EXPECT_EQ(lo, std::numeric_limits<double>::max());
  EXPECT_EQ(hi, -std::numeric_limits<double>::max());
  EXPECT_TRUE(std::isnan(av));
}

}  // namespace
}  // namespace corvane
