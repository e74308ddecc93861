#pragma once
// Conversion of one particle between primitive variables (velocity, rest-mass density,
// specific internal energy, pressure) and conserved variables (conserved density, canonical
// momentum, energy or entropy variable), by a Newton-Raphson solve on the specific enthalpy.
#include <span>

#include "main/metric_tools.hpp"

namespace corvane::cons2primsolver {

inline constexpr int ien_etotal = 1;   // en = p_i v^i + (1 + u)/u^0
inline constexpr int ien_entropy = 2;  // en = P/rho^gamma
inline constexpr int nitermax = 100;
inline constexpr double tol = 1e-12;

void primitive2conservative(std::span<const double, 3> x,
                            std::span<const double, metric_tools::npacked> metrici,
                            std::span<const double, 3> v, double dens, double u, double p,
                            double& rho, std::span<double, 3> pmom, double& en, int ien_type,
                            double gamma);
// dens and p come in as the previous primitive values (the first guess) and go out new;
// ierr = 1 when the iteration did not converge (the last iterate is returned).
void conservative2primitive(std::span<const double, 3> x,
                            std::span<const double, metric_tools::npacked> metrici,
                            std::span<double, 3> v, double& dens, double& u, double& p,
                            double rho, std::span<const double, 3> pmom, double en, int& ierr,
                            int ien_type, double gamma);

}  // namespace corvane::cons2primsolver
