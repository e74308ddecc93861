// Flat (Minkowski) metric in Cartesian and spherical coordinates.
#include "main/metric.hpp"

#include <cmath>

#include "main/fort/fort.hpp"

namespace corvane::metric {

// Gives the flat metric, its inverse, volume factor and first derivatives in closed form, and
// converts positions between Cartesian and spherical coordinates. The metric functions share no
// state and work from the position alone. Cartesian entries are constants, so the position goes
// unused there, while spherical ones vary with r and theta. The inverse and volume factor are
// written only when the caller passes a pointer for them.
void get_metric_cartesian(std::span<const double, 3> /*position*/, mat4& gcov, const metric_out& out) {
  gcov = mat4{};
  gcov(0, 0) = -1.0;
  gcov(1, 1) = 1.0;
  gcov(2, 2) = 1.0;
  gcov(3, 3) = 1.0;
  if (out.gcon) *out.gcon = gcov;
  if (out.sqrtg) *out.sqrtg = 1.0;
}

void get_metric_spherical(std::span<const double, 3> position, mat4& gcov, const metric_out& out) {
  const double r = position[0];
  const double sint = std::sin(position[1]);
  const double r2 = r * r;
  gcov = mat4{};
  gcov(0, 0) = -1.0;
  gcov(1, 1) = 1.0;
  gcov(2, 2) = r2;
  gcov(3, 3) = r2 * sint * sint;
  // A diagonal metric inverts entry by entry: r = 2, theta = pi/2 gives 4 for both angular entries
  // and 0.25 in the inverse. Here r and sin(theta) must be nonzero.
  if (out.gcon) {
    mat4& g = *out.gcon;
    g = mat4{};
    g(0, 0) = -1.0;
    g(1, 1) = 1.0;
    g(2, 2) = 1.0 / r2;
    g(3, 3) = 1.0 / (r2 * sint * sint);
  }
  // Root of r^4 sin^2(theta), with no absolute value because sin(theta) is not negative for theta
  // in 0..pi.
  if (out.sqrtg) *out.sqrtg = r2 * sint;
}

void metric_cartesian_derivatives(std::span<const double, 3> /*position*/, mat4& dgcovdx,
                                  mat4& dgcovdy, mat4& dgcovdz) {
  dgcovdx = mat4{};
  dgcovdy = mat4{};
  dgcovdz = mat4{};
}

void metric_spherical_derivatives(std::span<const double, 3> position, mat4& dgcovdr,
                                  mat4& dgcovdtheta, mat4& dgcovdphi) {
  const double r = position[0];
  const double sint = std::sin(position[1]);
  const double cost = std::cos(position[1]);
  dgcovdr = mat4{};
  dgcovdtheta = mat4{};
  dgcovdphi = mat4{};
  // Only the two angular entries vary, and neither depends on phi, so dgcovdphi stays zero.
  dgcovdr(2, 2) = 2.0 * r;
  dgcovdr(3, 3) = 2.0 * r * sint * sint;
  dgcovdtheta(3, 3) = 2.0 * r * r * sint * cost;
}

void get_jacobian(std::span<const double, 3> position, mat4& dxdx) {
  const double x = position[0], y = position[1], z = position[2];
  // The position must lie off the z axis, as rho and rho2 are divisors below. At (3, 4, 0) both r
  // and rho are 5, so the r row is 0.6, 0.8, 0, d theta/dz is -0.2 and the phi row is -0.16, 0.12,
  // 0.
  const double rho2 = x * x + y * y;
  const double rho = std::sqrt(rho2);
  const double r2 = rho2 + z * z;
  const double r = std::sqrt(r2);
  dxdx = mat4{};
  dxdx(0, 0) = 1.0;
  dxdx(1, 1) = x / r;
  dxdx(1, 2) = y / r;
  dxdx(1, 3) = z / r;
  dxdx(2, 1) = x * z / (r2 * rho);
  dxdx(2, 2) = y * z / (r2 * rho);
  dxdx(2, 3) = -rho / r2;
  dxdx(3, 1) = -y / rho2;
  dxdx(3, 2) = x / rho2;
  dxdx(3, 3) = 0.0;
}

void cartesian2spherical(std::span<const double, 3> xcart, std::span<double, 3> xspher) {
  const double x = xcart[0], y = xcart[1], z = xcart[2];
  const double r = std::sqrt(x * x + y * y + z * z);
  xspher[0] = r;
  // Theta comes out in 0..pi and needs r > 0; atan2 keeps the quadrant, giving phi in -pi..pi.
  xspher[1] = std::acos(z / r);
  xspher[2] = std::atan2(y, x);
}

void spherical2cartesian(std::span<const double, 3> xspher, std::span<double, 3> xcart) {
  const double r = xspher[0], th = xspher[1], ph = xspher[2];
  xcart[0] = r * std::sin(th) * std::cos(ph);
  xcart[1] = r * std::sin(th) * std::sin(ph);
  xcart[2] = r * std::cos(th);
}

void write_options_metric(int iunit) {
  fort::write(iunit, "(/,a)", "# There are no options relating to the Minkowski metric");
}

void read_options_metric(std::string_view /*name*/, std::string_view /*valstring*/,
                         bool& /*imatch*/, bool& /*igotall*/, int& /*ierr*/) {}

}  // namespace corvane::metric
