/*
 * Small helpers for three-component vectors and 3x3 matrices, plus the extremes and mean of a
 * list. The cross product is the shared building block: the rotation, the determinant and the
 * inverse all rest on it. Results go to reference arguments, except for the determinant, which is
 * returned.
 */
#include "main/vectorutils.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane::vectorutils {

void cross_product3d(const vec3& a, const vec3& b, vec3& c) {
  const vec3 r = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
  // Going through r lets c be the same object as a or b.
  c = r;
}

// Rotates u about the axis v by theta radians with Rodrigues' formula. v is normalised first, so
// only its direction matters, but it must not be zero.
void rotatevec(vec3& u, const vec3& v, double theta) {
  const double vnorm = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  const vec3 n = {v[0] / vnorm, v[1] / vnorm, v[2] / vnorm};
  vec3 nxu;
  cross_product3d(n, u, nxu);
  const double ndotu = n[0] * u[0] + n[1] * u[1] + n[2] * u[2];
  const double c = std::cos(theta), s = std::sin(theta);
  vec3 r;
  for (std::size_t k = 0; k < 3; ++k) r[k] = u[k] * c + nxu[k] * s + n[k] * ndotu * (1.0 - c);
  u = r;
}

namespace {
vec3 row(const mat3& a, int i) { return {m3(a, i, 1), m3(a, i, 2), m3(a, i, 3)}; }
double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

double det(const mat3& a) {
  vec3 x;
  cross_product3d(row(a, 2), row(a, 3), x);
  return dot(row(a, 1), x);
}

// The cross products of row pairs, divided by the determinant, form the columns of the inverse.
// The rows are copied first, so ainv may be a itself. A determinant that is NaN or no larger than
// the smallest normal double gives ierr = 1 and a zero matrix.
void matrixinvert3d(const mat3& a, mat3& ainv, int& ierr) {
  const vec3 r1 = row(a, 1), r2 = row(a, 2), r3 = row(a, 3);
  vec3 x23, x31, x12;
  cross_product3d(r2, r3, x23);
  cross_product3d(r3, r1, x31);
  cross_product3d(r1, r2, x12);
  const double d = dot(r1, x23);
  if (!(std::fabs(d) > std::numeric_limits<double>::min())) {
    ierr = 1;
    ainv.fill(0.0);
    return;
  }
  ierr = 0;
  for (int i = 1; i <= 3; ++i) {
    const auto k = static_cast<std::size_t>(i - 1);
    m3(ainv, i, 1) = x23[k] / d;
    m3(ainv, i, 2) = x31[k] / d;
    m3(ainv, i, 3) = x12[k] / d;
  }
}

// The first index of g is the direction of the derivative and the second the component of the
// vector.
void curl3d_epsijk(const mat3& g, vec3& curla) {
  curla = {m3(g, 2, 3) - m3(g, 3, 2), m3(g, 3, 1) - m3(g, 1, 3), m3(g, 1, 2) - m3(g, 2, 1)};
}

void minmaxave(std::span<const double> x, double& xmin, double& xmax, double& xav, int npts) {
  xmin = std::numeric_limits<double>::max();
  xmax = -xmin;
  double sum = 0.0;
  for (int i = 0; i < npts; ++i) {
    const double xi = x[static_cast<std::size_t>(i)];
    xmin = std::min(xmin, xi);
    xmax = std::max(xmax, xi);
    sum += xi;
  }
  xav = sum / npts;
}

}  // namespace corvane::vectorutils
