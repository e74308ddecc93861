#pragma once
// The metric layer the rest of the system calls: the metric and its inverse at a position,
// their derivatives, the packed per-particle blocks and the 3+1 quantities (lapse, shift,
// spatial metric) read back from them.
//
// Packed metric of one particle, metrici(0:3, 0:3, 1:2), 32 values: slot 1 the covariant,
// slot 2 the contravariant metric. Packed derivatives, (0:3, 0:3, 1:3), 48 values: slot c
// holds d g_mu,nu / d x^c. First index fastest, as in the columns of part::metrics and
// part::metricderivs.
#include <array>
#include <span>

#include "main/fort/arrays.hpp"
#include "main/metric.hpp"

namespace corvane::metric_tools {

inline constexpr int imet_minkowski = 1;
inline constexpr int imet_schwarzschild = 2;
inline constexpr int imet_kerr = 3;
inline constexpr int icoord_cartesian = 1;
inline constexpr int icoord_spherical = 2;
inline constexpr int icoordinate = icoord_cartesian;  // coordinates of this build
inline constexpr bool useinv4x4 = true;

inline constexpr int npacked = 32;       // values of one packed metric
inline constexpr int npackedderivs = 48; // values of one packed derivative block

// Spatial 3x3 tensor m(i, j), i, j = 1..3, first index fastest.
struct mat3 {
  std::array<double, 9> a{};
  double& operator()(int i, int j) { return a[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }
  double operator()(int i, int j) const { return a[static_cast<std::size_t>((i - 1) + 3 * (j - 1))]; }
};

// Entry (mu, nu) of slot s of a packed block.
inline double& packed(std::span<double, npacked> m, int mu, int nu, int s) {
  return m[static_cast<std::size_t>(mu + 4 * nu + 16 * (s - 1))];
}
inline double packed(std::span<const double, npacked> m, int mu, int nu, int s) {
  return m[static_cast<std::size_t>(mu + 4 * nu + 16 * (s - 1))];
}
inline double& packed(std::span<double, npackedderivs> m, int mu, int nu, int s) {
  return m[static_cast<std::size_t>(mu + 4 * nu + 16 * (s - 1))];
}
inline double packed(std::span<const double, npackedderivs> m, int mu, int nu, int s) {
  return m[static_cast<std::size_t>(mu + 4 * nu + 16 * (s - 1))];
}

void get_metric(std::span<const double, 3> position, metric::mat4& gcov, metric::mat4& gcon,
                double& sqrtg);
void get_metric_derivs(std::span<const double, 3> position, metric::mat4& dgcovdx1,
                       metric::mat4& dgcovdx2, metric::mat4& dgcovdx3);
// Central differences with step 1e-8 of get_metric in each coordinate.
void numerical_metric_derivs(std::span<const double, 3> position, metric::mat4& dgcovdx,
                             metric::mat4& dgcovdy, metric::mat4& dgcovdz);
void pack_metric(std::span<const double, 3> xyz, std::span<double, npacked> metrici);
void pack_metricderivs(std::span<const double, 3> xyzi, std::span<double, npackedderivs> metricderivsi);

// Outputs of unpack_metric; each is filled only when given.
struct unpack_out {
  metric::mat4* gcov = nullptr;
  metric::mat4* gcon = nullptr;
  mat3* gammaijdown = nullptr;
  mat3* gammaijup = nullptr;
  double* alpha = nullptr;
  std::array<double, 3>* betadown = nullptr;
  std::array<double, 3>* betaup = nullptr;
};
void unpack_metric(std::span<const double, npacked> metrici, const unpack_out& out);

// Packed metric and derivatives of particles 1..npart (dead and accreted ones included).
void init_metric(int npart, const fort::cols<double, 4>& xyzh, fort::cols<double, npacked>& metrics,
                 fort::cols<double, npackedderivs>& metricderivs);
void print_metricinfo(int iprint);

}  // namespace corvane::metric_tools
