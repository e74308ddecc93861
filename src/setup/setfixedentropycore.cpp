/*
 * Solves for the gas of a constant-entropy core together with the point mass that fits it.
 * set_fixeds_softened_core copies the inner profile into arrays with an added centre point, and
 * calc_rho_and_pres repeats one_shot on them, changing the point mass until almost no gas is left
 * at the centre. Each step of a shot takes its pressure from hydrostatic balance and its density
 * from get_rho_from_p_s. The entropy formula is shared through ientropy, which has to be set
 * before any of this runs; the entry routine does so.
 */
#include "setup/setfixedentropycore.hpp"

#include <cmath>
#include <string>

#include "main/eos.hpp"
#include "main/fort/format.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/physcon.hpp"
#include "main/table_utils.hpp"
#include "setup/setcubiccore.hpp"

namespace corvane::setfixedentropycore {

// Pull of the softened core per unit of point mass and without G, both of which one_shot
// multiplies in. rcore has the unit of r here, not solar radii.
double gcore(double r, double rcore) {
  const double hsoft = 0.5 * rcore;
  const double q = r / hsoft;
  double potensoft = 0.0, fsoft = 0.0;
  kernel::kernel_softening(q * q, q, potensoft, fsoft);
  return fsoft / (hsoft * hsoft);
}

int get_rho_from_p_s(double pres, double s, double& rho) {
  rho = rho_start;
  for (int it = 0; it < max_rho_iterations; ++it) {
    const double rho_plus_drho = rho * (1.0 + dfac);
    const double s_rho = eos::entropy(rho, pres, ientropy);
    const double s_plus_ds = eos::entropy(rho_plus_drho, pres, ientropy);
    // Divides by the difference of the two stored densities, because rounding alters a relative
    // step as small as dfac.
    const double dsdrho = (s_plus_ds - s_rho) / (rho_plus_drho - rho);
    const double corr = (s_rho - s) / dsdrho;
    double rhonew = rho - corr;
    // a step to a density that is not positive (or not a number) is replaced by a halving,
    // so that the entropy stays defined
    if (!(rhonew > 0.0) || !std::isfinite(rhonew)) {
      // For example, rho = 1e-8 with a correction of 3e-8 would give -2e-8, so the next pass
      // starts from 5e-9. A halving uses up an iteration and skips the convergence test.
      rho = 0.5 * rho;
      continue;
    }
    rho = rhonew;
    if (std::abs(corr) <= eoserr * rho) return 0;
  }
  return 1;
}

void calc_mass_from_rho(std::span<const double> r, std::span<const double> rho, std::span<double> m) {
  if (m.empty()) return;
  // The mass starts at 0 whatever the first radius is, so gas inside r[0] is not counted.
  m[0] = 0.0;
  for (std::size_t i = 1; i < m.size(); ++i) {
    m[i] = m[i - 1] + 4.1887902048 * (r[i] * r[i] * r[i] - r[i - 1] * r[i - 1] * r[i - 1]) * 0.5 *
                          (rho[i] + rho[i - 1]);
  }
}

int one_shot(double sc, const fort::vec<double>& r, double mcore, double msoft,
             fort::vec<double>& rho, fort::vec<double>& pres, double& mass) {
  const long icore = r.ubound() - 1;
  fort::vec<double> dr(icore + 1), dvol(icore + 1);
  for (long i = 1; i <= icore + 1; ++i) {
    dr(i) = r(i) - r(i - 1);
    dvol(i) = 4.1887902048 * (r(i) * r(i) * r(i) - r(i - 1) * r(i - 1) * r(i - 1));
  }
  // mass is the gas inside the current point: all of msoft at the core point, and after the last
  // step what is left over at the centre.
  mass = msoft;
  const double rcore = r(icore);
  for (long i = icore; i >= 1; --i) {
    const double e = dr(i), f = dr(i + 1);
    // a profile whose first point is the centre: no pull there (the softened point mass has
    // none either), so the centre takes the pressure and density of that point
    const double g_gas = r(i) > 0.0 ? mass / (r(i) * r(i)) : 0.0;
    const double g = physcon::gg * (g_gas + mcore * gcore(r(i), rcore));
    // The three-point derivative for unequal spacing, set to -rho g and solved for the inner
    // pressure. With e = f it becomes pres(i + 1) + 2 e rho g.
    pres(i - 1) = ((e + f) * f * e * rho(i) * g + e * e * pres(i + 1) + (f * f - e * e) * pres(i)) / (f * f);
    if (get_rho_from_p_s(pres(i - 1), sc, rho(i - 1)) != 0) return ierr_rho_from_p_s;
    mass -= 0.5 * (rho(i) + rho(i - 1)) * dvol(i);
    // The gas ran out before the centre. This is no error: the caller reads the negative sign and
    // lowers the point mass.
    if (mass < 0.0) break;
  }
  return 0;
}

int calc_rho_and_pres(const fort::vec<double>& r, double& mcore, double mh, fort::vec<double>& rho,
                      fort::vec<double>& pres) {
  const long icore = rho.ubound();
  double msoft = mh - mcore;
  const double sc = eos::entropy(rho(icore), pres(icore), ientropy);
  double fac = fac_start;
  double mold = msoft;
  double mass = 0.0;
  for (int shot = 0; shot < max_shots; ++shot) {
    const int ierr = one_shot(sc, r, mcore, msoft, rho, pres, mass);
    if (ierr != 0) return ierr;
    double factor = 1.0;
    if (mass >= 0.0) {
      // This exit needs mass >= 0, hence a shot that went all the way to index 0, so the whole
      // core comes from one shot.
      if (mass / msoft < mass_tol) return 0;
      factor = 1.0 + fac;
    } else {
      factor = 1.0 - fac;
    }
    // Leftover gas makes the point mass heavier, a shortfall lighter, with mh as the fixed sum.
    // The step halves after a change of sign: 1 grows to 1.05, a shortfall then gives 0.9975, and
    // the next step is 0.025.
    mcore = factor * mcore;
    msoft = mh - mcore;
    if (mass * mold < 0.0) fac = 0.5 * fac;
    if (mass == mold) {
      // the factor no longer changes the point mass: the shooting has stalled
      fort::write(io::iprint, "(a,f12.5)", "Warning: Setting fixed entropy for m(r=0)/msoft = ", mass / msoft);
      return 0;
    }
    mold = mass;
  }
  return ierr_shots;
}

void set_fixeds_softened_core(double& mcore, double rcore, std::span<double> rho,
                              std::span<double> r, std::span<double> pres, std::span<double> m,
                              std::span<double> ene, std::span<double> temp, int& ierr) {
  ierr = 0;
  const long n = static_cast<long>(r.size());
  const double rc = rcore * physcon::solarr;
  double mc = mcore * physcon::solarm;
  int ic = 0;
  table_utils::interpolator(r, rc, ic);
  switch (eos::ieos) {
    case eos::ieos_mesa:
    case eos::ieos_idealplusrad:
      ientropy = 2;
      break;
    case eos::ieos_adiabatic:
      ientropy = 1;
      break;
    default:
      io::fatal("setfixedentropycore", "ieos not one of " + std::to_string(eos::ieos_adiabatic) + " (adiabatic), " +
                                           std::to_string(eos::ieos_idealplusrad) + " (ideal plus rad.), or " +
                                           std::to_string(eos::ieos_mesa) + " (MESA)");
  }
  // The point after the core point is read below for its radius and pressure, so it has to exist.
  if (ic < 1 || ic >= n) {
    io::fatal("setfixedentropycore", "core radius must lie inside the outermost point of the profile");
  }
  const long icore = ic;
  // working arrays with a point at the centre, index 0; points not reached by the last shot
  // keep the values of an earlier one (0 before any)
  fort::vec<double> r_alloc(icore + 2, 0), rho_alloc(icore + 1, 0), pres_alloc(icore + 2, 0);
  r_alloc(0) = 0.0;
  for (long i = 1; i <= icore + 1; ++i) r_alloc(i) = r[i - 1];
  rho_alloc(icore) = rho[icore - 1];
  pres_alloc(icore) = pres[icore - 1];
  pres_alloc(icore + 1) = pres[icore];
  ierr = calc_rho_and_pres(r_alloc, mc, m[icore - 1], rho_alloc, pres_alloc);
  // Up to here the work was done on copies, so on an error the profile and mcore are still as
  // given.
  if (ierr != 0) return;
  mcore = mc / physcon::solarm;
  fort::write(io::iprint, "(1x,a,f12.5,a)", "Obtained core mass of ", mcore, " Msun");
  fort::write(io::iprint, "(1x,a,f12.5,a)", "Softened mass is ", m[icore - 1] / physcon::solarm - mcore, " Msun");
  for (long i = 1; i <= icore; ++i) {
    rho[i - 1] = rho_alloc(i);
    pres[i - 1] = pres_alloc(i);
  }
  const auto nc = static_cast<std::size_t>(icore);
  calc_mass_from_rho(r.first(nc), rho.first(nc), m.first(nc));
  // Outside the core m already counts the point mass, and finish_core_profile subtracts mc
  // everywhere, so the new gas masses need it added first.
  for (std::size_t i = 0; i < nc; ++i) m[i] += mc;
  setcubiccore::finish_core_profile(mc, rho, r, pres, m, ene, temp, ierr, "setfixedentropycore");
}

}  // namespace corvane::setfixedentropycore
