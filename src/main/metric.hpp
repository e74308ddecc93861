#pragma once
// The spacetime metric of this build: flat (Minkowski) space, in Cartesian coordinates
// (t, x, y, z) or spherical coordinates (t, r, theta, phi), with its derivatives, the
// coordinate transforms and their Jacobian. Spacetime indices run 0..3.
#include <array>
#include <span>
#include <string_view>

namespace corvane::metric {

// A 4x4 tensor m(mu, nu), mu, nu = 0..3, first index fastest.
struct mat4 {
  std::array<double, 16> a{};
  double& operator()(int mu, int nu) { return a[static_cast<std::size_t>(mu + 4 * nu)]; }
  double operator()(int mu, int nu) const { return a[static_cast<std::size_t>(mu + 4 * nu)]; }
};

inline constexpr int imetric = 1;
inline constexpr std::string_view metric_type = "Minkowski";

struct metric_out {
  mat4* gcon = nullptr;     // contravariant metric
  double* sqrtg = nullptr;  // sqrt(-det g)
};

void get_metric_cartesian(std::span<const double, 3> position, mat4& gcov,
                          const metric_out& out = {});
// position = (r, theta, phi)
void get_metric_spherical(std::span<const double, 3> position, mat4& gcov,
                          const metric_out& out = {});
void metric_cartesian_derivatives(std::span<const double, 3> position, mat4& dgcovdx,
                                  mat4& dgcovdy, mat4& dgcovdz);
void metric_spherical_derivatives(std::span<const double, 3> position, mat4& dgcovdr,
                                  mat4& dgcovdtheta, mat4& dgcovdphi);
// dxdx(mu, nu) = d(t, r, theta, phi)^mu / d(t, x, y, z)^nu at a Cartesian position.
void get_jacobian(std::span<const double, 3> position, mat4& dxdx);
void cartesian2spherical(std::span<const double, 3> xcart, std::span<double, 3> xspher);
void spherical2cartesian(std::span<const double, 3> xspher, std::span<double, 3> xcart);

void write_options_metric(int iunit);
// The flat metric has no options: the arguments are left as the caller set them.
void read_options_metric(std::string_view name, std::string_view valstring, bool& imatch,
                         bool& igotall, int& ierr);

}  // namespace corvane::metric
