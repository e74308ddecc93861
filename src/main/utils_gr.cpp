// Relativistic utilities.
#include "main/utils_gr.hpp"

#include <cmath>

#include "main/io.hpp"
#include "main/part.hpp"

namespace corvane::utils_gr {

// The four-dimensional metric is indexed from 0, with 0 as time, while the spatial one in the
// overload below is indexed from 1.
double dot_product_gr(std::span<const double, 4> vec1, std::span<const double, 4> vec2,
                      const metric::mat4& gcov) {
  double s = 0.0;
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) s += vec1[static_cast<std::size_t>(i)] * gcov(j, i) * vec2[static_cast<std::size_t>(j)];
  }
  return s;
}

double dot_product_gr(std::span<const double, 3> vec1, std::span<const double, 3> vec2,
                      const metric_tools::mat3& gcov) {
  double s = 0.0;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) s += vec1[static_cast<std::size_t>(i - 1)] * gcov(j, i) * vec2[static_cast<std::size_t>(j - 1)];
  }
  return s;
}

void get_u0(const metric::mat4& gcov, std::span<const double, 3> v, double& u0, int& ierr) {
  const std::array<double, 4> vv4 = {1.0, v[0], v[1], v[2]};
  const double vv = dot_product_gr(vv4, vv4, gcov);
  // The norm is negative for a speed below light: in flat space v = (0.6, 0, 0) gives -1 + 0.36 =
  // -0.64 and u0 = 1/0.8 = 1.25. When ierr is 1 the root has a negative argument and u0 is not a
  // number.
  u0 = 1.0 / std::sqrt(-vv);
  ierr = vv > 0.0 ? 1 : 0;
}

void get_bigv(std::span<const double, metric_tools::npacked> metrici, std::span<const double, 3> v,
              std::span<double, 3> bigv, double& bigv2, double& alpha, double& lorentz) {
  metric_tools::mat3 gammaijdown;
  std::array<double, 3> betaup{};
  // alpha is written straight into the caller's output and the loop below divides by it, so the
  // unpacking has to come first.
  metric_tools::unpack_metric(metrici, {.gammaijdown = &gammaijdown, .alpha = &alpha, .betaup = &betaup});
  for (std::size_t i = 0; i < 3; ++i) bigv[i] = (v[i] + betaup[i]) / alpha;
  bigv2 = dot_product_gr(std::span<const double, 3>(bigv.data(), 3), std::span<const double, 3>(bigv.data(), 3),
                         gammaijdown);
  if (bigv2 > 1.0) io::fatal("get_bigv", "velocity faster than speed of light -- bigv2", {.val = bigv2});
  lorentz = 1.0 / std::sqrt(1.0 - bigv2);
}

void rho2dens(double& dens, double rho, std::span<const double, 3> /*position*/,
              std::span<const double, metric_tools::npacked> metrici, std::span<const double, 3> v) {
  metric::mat4 gcov;
  metric_tools::unpack_metric(metrici, {.gcov = &gcov});
  double u0 = 0.0;
  int ierr = 0;
  get_u0(gcov, v, u0, ierr);
  if (ierr > 0) io::error("get_u0 in rho2dens", "1/sqrt(-v_mu v^mu) ---> non-negative: v_mu v^mu");
  dens = rho / u0;
}

void h2dens(double& dens, std::span<const double, 4> xyzh,
            std::span<const double, metric_tools::npacked> metrici, std::span<const double, 3> v) {
  // The gas particle mass is used whatever the particle's type, so the result holds only for
  // particles of that mass.
  const double rho = part::rhoh(xyzh[3], part::massoftype(part::igas));
  rho2dens(dens, rho, xyzh.first<3>(), metrici, v);
}

void get_geodesic_accel(fort::cols<double, 3>& axyz, int npart, const fort::cols<double, 3>& vxyz,
                        const fort::cols<double, metric_tools::npacked>& metrics,
                        const fort::cols<double, metric_tools::npackedderivs>& metricderivs) {
#pragma omp parallel for default(none) shared(axyz, npart, vxyz, metrics, metricderivs) schedule(static)
  for (int i = 1; i <= npart; ++i) {
    const double u[4] = {1.0, vxyz(1, i), vxyz(2, i), vxyz(3, i)};
    metric::mat4 gcon;
    metric_tools::unpack_metric(metrics.col(i), {.gcon = &gcon});
    // dg(alpha, mu, beta) = d g_alpha,mu / d x^beta; no time derivatives.
    const auto derivs = metricderivs.col(i);
    // The packed derivatives are read only for the spatial directions 1 to 3; index 0 is answered
    // here with zero, which makes the metric stationary.
    auto dg = [&](int a, int m, int b) {
      return b == 0 ? 0.0 : metric_tools::packed(derivs, a, m, b);
    };
    double s[4];
    for (int mu = 0; mu < 4; ++mu) {
      double sum = 0.0;
      for (int a = 0; a < 4; ++a) {
        // The Christoffel symbol has two such first terms with a and b swapped, each with a factor
        // 1/2. Since u[a] * u[b] is symmetric they sum to the same value, so one term without the
        // half is enough.
        for (int b = 0; b < 4; ++b) sum += (dg(a, mu, b) - 0.5 * dg(a, b, mu)) * u[a] * u[b];
      }
      s[mu] = sum;
    }
    for (int k = 1; k <= 3; ++k) {
      double acc = 0.0;
      // The first part raises the index of s; the second changes from proper time to coordinate
      // time. Each component mixes all four entries of s, so they must be complete before this
      // loop.
      for (int mu = 0; mu < 4; ++mu) acc += (gcon(k, mu) - u[k] * gcon(0, mu)) * s[mu];
      axyz(k, i) = acc;
    }
  }
}

}  // namespace corvane::utils_gr
