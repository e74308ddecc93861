#pragma once
// Relativistic utilities: the metric dot product, the time component of the four-velocity,
// the velocity seen by the normal observer, the rest-mass density and the geodesic
// acceleration of all particles. Code units with c = 1.
#include <span>

#include "main/fort/arrays.hpp"
#include "main/metric.hpp"
#include "main/metric_tools.hpp"

namespace corvane::utils_gr {

// sum_i sum_j vec1(i) g(j, i) vec2(j)
double dot_product_gr(std::span<const double, 4> vec1, std::span<const double, 4> vec2,
                      const metric::mat4& gcov);
double dot_product_gr(std::span<const double, 3> vec1, std::span<const double, 3> vec2,
                      const metric_tools::mat3& gcov);

// u^0 = 1/sqrt(-g_mu,nu V^mu V^nu) with V = (1, v); ierr = 1 when that is positive.
void get_u0(const metric::mat4& gcov, std::span<const double, 3> v, double& u0, int& ierr);
// Normal-observer velocity (v + beta)/alpha, its square, the lapse and the Lorentz factor;
// a speed above light is fatal.
void get_bigv(std::span<const double, metric_tools::npacked> metrici, std::span<const double, 3> v,
              std::span<double, 3> bigv, double& bigv2, double& alpha, double& lorentz);
// Rest-mass density from the conserved density rho = dens u^0.
void rho2dens(double& dens, double rho, std::span<const double, 3> position,
              std::span<const double, metric_tools::npacked> metrici, std::span<const double, 3> v);
// Rest-mass density from the smoothing length (gas particle mass).
void h2dens(double& dens, std::span<const double, 4> xyzh,
            std::span<const double, metric_tools::npacked> metrici, std::span<const double, 3> v);

// For every particle: sum_mu (g^k mu - v^k g^0 mu) S_mu with
// S_mu = sum (d_beta g_alpha mu - 1/2 d_mu g_alpha beta) u^alpha u^beta, u = (1, v), that is
// (Gamma^k - v^k Gamma^0)_alpha beta u^alpha u^beta: minus the coordinate acceleration
// d^2 x^k/dt^2 of the geodesic.
void get_geodesic_accel(fort::cols<double, 3>& axyz, int npart, const fort::cols<double, 3>& vxyz,
                        const fort::cols<double, metric_tools::npacked>& metrics,
                        const fort::cols<double, metric_tools::npackedderivs>& metricderivs);

}  // namespace corvane::utils_gr
