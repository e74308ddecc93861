// Primitive/conservative conversion of one particle.
#include "main/cons2primsolver.hpp"

#include <cmath>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/utils_gr.hpp"

namespace corvane::cons2primsolver {

// Builds the conserved set by lowering the four-velocity with the covariant metric, and
// conservative2primitive inverts it for the same ien_type and gamma. The inverse has no closed
// form here: it iterates on the specific enthalpy w, then derives density, pressure, velocity and
// energy from the final w.
void primitive2conservative(std::span<const double, 3> /*x*/,
                            std::span<const double, metric_tools::npacked> metrici,
                            std::span<const double, 3> v, double dens, double u, double p,
                            double& rho, std::span<double, 3> pmom, double& en, int ien_type,
                            double gamma) {
  // Vanishing pressure means w = 1 without dividing by dens.
  const double w = std::abs(p) < fort::tiny8 ? 1.0 : 1.0 + gamma / (gamma - 1.0) * p / dens;
  metric::mat4 gcov;
  metric_tools::unpack_metric(metrici, {.gcov = &gcov});
  double u0 = 0.0;
  int ierr = 0;
  utils_gr::get_u0(gcov, v, u0, ierr);
  if (ierr > 0) io::error("get_u0 in prim2cons", "1/sqrt(-v_mu v^mu) ---> non-negative: v_mu v^mu");
  rho = dens * u0;
  for (int i = 1; i <= 3; ++i) {
    // Index 0 is time, so the sum starts from the time-space term, which a shifted metric makes
    // nonzero.
    double s = gcov(i, 0);
    for (int j = 1; j <= 3; ++j) s += gcov(i, j) * v[static_cast<std::size_t>(j - 1)];
    pmom[static_cast<std::size_t>(i - 1)] = w * u0 * s;
  }
  if (ien_type == ien_entropy) {
    en = p / std::pow(dens, gamma);
  } else {
    en = pmom[0] * v[0] + pmom[1] * v[1] + pmom[2] * v[2] + (1.0 + u) / u0;
  }
}

// Each trial w gives a Lorentz factor, hence a density and a pressure, and the Newton step drives
// the enthalpy they imply back to w. dens and p are read for the first guess before being
// overwritten.
void conservative2primitive(std::span<const double, 3> /*x*/,
                            std::span<const double, metric_tools::npacked> metrici,
                            std::span<double, 3> v, double& dens, double& u, double& p,
                            double rho, std::span<const double, 3> pmom, double en, int& ierr,
                            int ien_type, double gamma) {
  ierr = 0;
  metric_tools::mat3 gammaijup;
  double alpha = 0.0;
  std::array<double, 3> betadown{}, betaup{};
  metric_tools::unpack_metric(metrici, {.gammaijup = &gammaijup, .alpha = &alpha,
                                        .betadown = &betadown, .betaup = &betaup});
  double pmom2 = 0.0, pdotbeta = 0.0;
  for (int i = 1; i <= 3; ++i) {
    const double pi_ = pmom[static_cast<std::size_t>(i - 1)];
    pdotbeta += pi_ * betaup[static_cast<std::size_t>(i - 1)];
    for (int j = 1; j <= 3; ++j) pmom2 += pi_ * gammaijup(i, j) * pmom[static_cast<std::size_t>(j - 1)];
  }
  // Since u0 = lorentz / alpha, dens = rho / u0 becomes a / lorentz.
  const double a = alpha * rho;
  const double d = gamma / (gamma - 1.0);
  const bool constant_u = ien_type == ien_etotal && eos::ieos == eos::ieos_constant_energy;

  // Solves the definition of en for the pressure, using p_i v^i and w^2 + pmom2 = (lorentz w)^2; a
  // negative result is cut to zero.
  auto energy_pressure = [&](double lorentz, double w) {
    return std::max(0.0, (lorentz * w * alpha - en - pdotbeta) * rho);
  };

  double w = std::abs(p) < fort::tiny8 ? 1.0 : 1.0 + d * p / dens;
  for (int niter = 1; niter <= nitermax; ++niter) {
    // Momentum is w times lorentz times velocity: pmom2 = 0.5625 with w = 1 gives g2 = 1.5625 and
    // lorentz = 1.25.
    const double g2 = 1.0 + pmom2 / (w * w);
    const double lorentz = std::sqrt(g2);
    const double rhoi = a / lorentz;
    double pres, dfdw;
    if (ien_type == ien_entropy) {
      pres = en * std::pow(rhoi, gamma);
      dfdw = gamma * pres * pmom2 / (rhoi * g2 * w * w * w) - 1.0;
    } else if (constant_u) {
      pres = (gamma - 1.0) * rhoi * eos::polyk;
      // Here pres / rhoi does not depend on w, so one Newton step lands on the root and the next
      // pass confirms it.
      dfdw = -1.0;
    } else {
      pres = energy_pressure(lorentz, w);
      dfdw = d * (1.0 - pres * pmom2 / (rhoi * g2 * w * w * w)) - 1.0;
    }
    // Residual of w = 1 + D P/rho (1 - w where the pressure vanishes).
    const double f = 1.0 + d * pres / rhoi - w;
    if (std::abs(w - 1.0) < fort::tiny8) {
      w = 1.0;
      break;
    }
    // The enthalpy of a non-negative pressure is at least 1: a step below it ends on w = 1.
    const double wnew = std::max(1.0, w - f / dfdw);
    const bool converged = std::abs(wnew - w) / wnew < tol;
    w = wnew;
    if (converged) break;
    if (niter == nitermax) ierr = 1;
  }

  // w may have changed since the loop's last Lorentz factor, so it is recomputed to keep the
  // outputs consistent.
  const double lorentz = std::sqrt(1.0 + pmom2 / (w * w));
  dens = a / lorentz;
  if (ien_type == ien_entropy) {
    p = en * std::pow(dens, gamma);
  } else if (constant_u) {
    p = (gamma - 1.0) * dens * eos::polyk;  // consistent with u = polyk below
  } else {
    p = energy_pressure(lorentz, w);
  }
  for (int i = 1; i <= 3; ++i) {
    double s = 0.0;
    for (int j = 1; j <= 3; ++j) {
      // Raising the index of betadown along with the momentum subtracts the shift from the
      // velocity.
      s += gammaijup(i, j) * (alpha * pmom[static_cast<std::size_t>(j - 1)] / (lorentz * w) -
                              betadown[static_cast<std::size_t>(j - 1)]);
    }
    v[static_cast<std::size_t>(i - 1)] = s;
  }
  if (eos::ieos == eos::ieos_constant_energy) {
    u = eos::polyk;
  } else {
    // Zero pressure gives zero energy without dividing by the density.
    u = (p == 0.0 || std::abs(p) < fort::tiny8) ? 0.0 : p / ((gamma - 1.0) * dens);
  }
}

}  // namespace corvane::cons2primsolver
