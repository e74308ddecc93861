// Metric at a position, its derivatives, packing per particle and the 3+1 quantities.
#include "main/metric_tools.hpp"

#include <cmath>

#include "main/fort/fort.hpp"
#include "main/inverse4x4.hpp"

namespace corvane::metric_tools {

// Evaluates the Cartesian metric at a position and stores it, with its inverse and derivatives, in
// flat per-particle blocks. init_metric runs the two packing functions for each particle, and they
// obtain their tensors through get_metric and get_metric_derivs. unpack_metric later recovers the
// tensors, lapse, shift and spatial metric from a block without needing the position. The inverse
// comes from the general 4x4 routine rather than the metric's own closed form, and its determinant
// is dropped.
void get_metric(std::span<const double, 3> position, metric::mat4& gcov, metric::mat4& gcon,
                double& sqrtg) {
  metric::get_metric_cartesian(position, gcov, {.sqrtg = &sqrtg});
  double det = 0.0;
  inverse4x4::inv4x4(gcov, gcon, det);
}

void get_metric_derivs(std::span<const double, 3> position, metric::mat4& dgcovdx1,
                       metric::mat4& dgcovdx2, metric::mat4& dgcovdx3) {
  metric::metric_cartesian_derivatives(position, dgcovdx1, dgcovdx2, dgcovdx3);
}

void numerical_metric_derivs(std::span<const double, 3> position, metric::mat4& dgcovdx,
                             metric::mat4& dgcovdy, metric::mat4& dgcovdz) {
  constexpr double h = 1e-8;
  metric::mat4* out[3] = {&dgcovdx, &dgcovdy, &dgcovdz};
  for (std::size_t c = 0; c < 3; ++c) {
    // Both points restart from the original position on each pass, so only coordinate c is
    // displaced and the difference is a partial derivative.
    std::array<double, 3> xp = {position[0], position[1], position[2]};
    std::array<double, 3> xm = xp;
    xp[c] += h;
    xm[c] -= h;
    metric::mat4 gp, gm, gcon;
    double sqrtg = 0.0;
    get_metric(xp, gp, gcon, sqrtg);
    get_metric(xm, gm, gcon, sqrtg);
    for (std::size_t k = 0; k < 16; ++k) out[c]->a[k] = (gp.a[k] - gm.a[k]) * 0.5 / h;
  }
}

void pack_metric(std::span<const double, 3> xyz, std::span<double, npacked> metrici) {
  metric::mat4 gcov, gcon;
  double sqrtg = 0.0;
  get_metric(xyz, gcov, gcon, sqrtg);
  // mat4 and the packed slots share one element order, so a linear copy is enough: gcon(2, 1) is
  // element 6 and lands at 22.
  for (std::size_t k = 0; k < 16; ++k) {
    metrici[k] = gcov.a[k];
    metrici[16 + k] = gcon.a[k];
  }
}

void pack_metricderivs(std::span<const double, 3> xyzi, std::span<double, npackedderivs> metricderivsi) {
  metric::mat4 d1, d2, d3;
  get_metric_derivs(xyzi, d1, d2, d3);
  for (std::size_t k = 0; k < 16; ++k) {
    metricderivsi[k] = d1.a[k];
    metricderivsi[16 + k] = d2.a[k];
    metricderivsi[32 + k] = d3.a[k];
  }
}

void unpack_metric(std::span<const double, npacked> metrici, const unpack_out& out) {
  auto g = [&](int mu, int nu) { return packed(metrici, mu, nu, 1); };
  auto ginv = [&](int mu, int nu) { return packed(metrici, mu, nu, 2); };
  if (out.gcov) {
    for (std::size_t k = 0; k < 16; ++k) out.gcov->a[k] = metrici[k];
  }
  if (out.gcon) {
    for (std::size_t k = 0; k < 16; ++k) out.gcon->a[k] = metrici[16 + k];
  }
  // Needs a negative g^00. With g^00 = -4 and g^01 = 2 the lapse is 0.5 and the first upper shift
  // component is 0.5.
  if (out.alpha) *out.alpha = std::sqrt(-1.0 / ginv(0, 0));
  for (int i = 1; i <= 3; ++i) {
    if (out.betaup) (*out.betaup)[static_cast<std::size_t>(i - 1)] = -ginv(0, i) / ginv(0, 0);
    if (out.betadown) (*out.betadown)[static_cast<std::size_t>(i - 1)] = g(0, i);
    for (int j = 1; j <= 3; ++j) {
      if (out.gammaijdown) (*out.gammaijdown)(i, j) = g(i, j);
      // The inverse spatial metric is not just the spatial part of g^mu,nu: the shift contribution
      // has to be removed. With the numbers above, g^11 gains 2 * 2 / 4 = 1. Without a shift the
      // two agree.
      if (out.gammaijup) (*out.gammaijup)(i, j) = ginv(i, j) - ginv(i, 0) * ginv(j, 0) / ginv(0, 0);
    }
  }
}

void init_metric(int npart, const fort::cols<double, 4>& xyzh, fort::cols<double, npacked>& metrics,
                 fort::cols<double, npackedderivs>& metricderivs) {
#pragma omp parallel for default(none) shared(npart, xyzh, metrics, metricderivs) schedule(static)
  // Each pass writes only column i of both arrays, so threads never touch the same block. The
  // arrays must already hold npart columns.
  for (int i = 1; i <= npart; ++i) {
    const std::array<double, 3> x = {xyzh(1, i), xyzh(2, i), xyzh(3, i)};
    pack_metric(x, metrics.col(i));
    pack_metricderivs(x, metricderivs.col(i));
  }
}

void print_metricinfo(int iprint) { fort::write_list(iprint, "Metric = ", metric::metric_type); }

}  // namespace corvane::metric_tools
