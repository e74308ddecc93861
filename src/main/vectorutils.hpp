#pragma once
// Small 3-vector and 3x3-matrix operations. Matrices are stored with the first index fastest:
// a(i, j), row i and column j, is a[(j-1)*3 + (i-1)].
#include <array>
#include <span>

namespace corvane::vectorutils {

using vec3 = std::array<double, 3>;
using mat3 = std::array<double, 9>;

// a(i, j) of a matrix stored first index fastest, 1-based.
constexpr double& m3(mat3& a, int i, int j) { return a[static_cast<std::size_t>((j - 1) * 3 + (i - 1))]; }
constexpr double m3(const mat3& a, int i, int j) { return a[static_cast<std::size_t>((j - 1) * 3 + (i - 1))]; }

// vecc = veca x vecb
void cross_product3d(const vec3& veca, const vec3& vecb, vec3& vecc);
// Rotates u in place about the axis v (any non-zero length) by theta radians, right-handed.
void rotatevec(vec3& u, const vec3& v, double theta);
// Determinant of a 3x3 matrix.
double det(const mat3& a);
// ainv = a^-1 with ierr 0, or ierr 1 and ainv = 0 for a singular matrix.
void matrixinvert3d(const mat3& a, mat3& ainv, int& ierr);
// curl a from its gradient gradavec(i, j) = d a_j / d x_i.
void curl3d_epsijk(const mat3& gradavec, vec3& curla);
// Smallest, largest and mean of x(1..npts).
void minmaxave(std::span<const double> x, double& xmin, double& xmax, double& xav, int npts);

}  // namespace corvane::vectorutils
