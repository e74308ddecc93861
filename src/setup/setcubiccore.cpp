/*
 * Replaces the centre of a stellar profile by a smooth gas core around a point mass, and searches
 * for a core radius or a point mass that gives an acceptable one. set_cubic_core rewrites density
 * and mass inside the core, then derives potential, pressure, temperature and energy in that
 * order, since each step reads the results before it. The two searches and the check run the same
 * density step on copies, so the caller's profile stays as given. The mass array m includes the
 * point mass until finish_core_profile takes it out.
 */
#include "setup/setcubiccore.hpp"

#include <algorithm>
#include <cmath>

#include "main/eos.hpp"
#include "main/fort/arrays.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/physcon.hpp"
#include "main/table_utils.hpp"

namespace corvane::setcubiccore {

namespace {

// The index counts from 1, so the point itself is a[idx - 1]; it starts at 0, which stands for no
// point.
int nearest(std::span<const double> a, double value) {
  int idx = 0;
  table_utils::interpolator(a, value, idx);
  return idx;
}

// Trial core accepted: softened density below tol times the unsoftened one everywhere, and
// strictly falling from the centre into the point outside the core point.
bool accepted(std::span<const double> rho, std::span<const double> rho0, int ic, double tol) {
  for (std::size_t i = 0; i < rho.size(); ++i) {
    // The negated comparison also refuses a ratio that is not a number; the slope test below has
    // the same form.
    if (!(rho[i] / rho0[i] < tol)) return false;
  }
  fort::vec<double> drho;
  table_utils::diff(rho, drho);
  for (int i = 1; i <= ic; ++i) {
    if (!(drho(i) < 0.0)) return false;
  }
  return true;
}

}  // namespace

void calc_rho_and_m(std::span<double> rho, std::span<double> m, std::span<const double> r,
                    double mc, double rc) {
  const int n = static_cast<int>(r.size());
  const int ic = nearest(r, rc);
  if (ic < 1 || ic >= n) return;
  // Density and mass of the core point are read before the loop overwrites them; the gradient uses
  // the first point outside, which stays unchanged.
  const double rho_h = rho[ic - 1];
  const double drhodr_h = (rho[ic] - rho[ic - 1]) / (r[ic] - r[ic - 1]);
  const double ms = m[ic - 1] - mc;
  const double rc2 = rc * rc, rc3 = rc2 * rc, rc6 = rc3 * rc3;
  // Density and slope at rc give a and b in terms of d. Put into 4 pi (a rc^3/3 + b rc^5/5 + d
  // rc^6/6) = ms, they leave d with the factor 4 pi rc^6/30, so d is solved first, then b and a.
  const double d = 2.387324146370674 * ms / rc6 + 2.0 * drhodr_h / rc2 - 10.0 * rho_h / rc3;
  const double b = drhodr_h / (2.0 * rc) - 1.5 * d * rc;
  const double a = rho_h - 0.5 * drhodr_h * rc + 0.5 * d * rc3;
  for (int i = 1; i <= ic; ++i) {
    const double ri = r[i - 1];
    const double r2 = ri * ri, r3 = r2 * ri;
    rho[i - 1] = a + b * r2 + d * r3;
    m[i - 1] = mc + physcon::fourpi * (a * r3 / 3.0 + b * r3 * r2 / 5.0 + d * r3 * r3 / 6.0);
  }
}

std::vector<double> calc_phi(std::span<const double> r, double mc, std::span<const double> mgas,
                             double hsoft) {
  const std::size_t n = r.size();
  std::vector<double> phi(n, 0.0);
  if (n == 0) return phi;
  std::vector<double> phi_gas(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const double q = r[i] / hsoft;
    double potensoft = 0.0, fsoft = 0.0;
    kernel::kernel_softening(q * q, q, potensoft, fsoft);
    phi[i] = physcon::gg * mc * potensoft / hsoft;
  }
  // The gas potential is fixed at the outermost point as -G M/R and summed inward from there, so r
  // must rise outward and end above 0.
  phi_gas[n - 1] = -physcon::gg * mgas[n - 1] / r[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) {
    // the gas exerts no pull at the centre (m/r^2 goes as r there), where 0/0 would stand
    const double g_gas = r[i] > 0.0 ? physcon::gg * mgas[i] / (r[i] * r[i]) : 0.0;
    phi_gas[i] = phi_gas[i + 1] - g_gas * (r[i + 1] - r[i]);
  }
  for (std::size_t i = 0; i < n; ++i) phi[i] += phi_gas[i];
  return phi;
}

void calc_pres(std::span<const double> r, std::span<const double> rho, std::span<const double> phi,
               std::span<double> pres) {
  const std::size_t n = r.size();
  if (n == 0) return;
  pres[n - 1] = 0.0;
  // Each step takes the density of the outer point: density 2 and a potential rise of 3 add 6 to
  // the pressure. Points outside the core are rewritten too.
  for (std::size_t i = n - 1; i-- > 0;) pres[i] = pres[i + 1] + rho[i + 1] * (phi[i + 1] - phi[i]);
}

void find_rcore_given_mcore(double mcore, std::span<const double> r, std::span<const double> rho0,
                            std::span<const double> m0, double& rcore, int& ierr) {
  ierr = 0;
  const int n = static_cast<int>(r.size());
  const double mc = mcore * physcon::solarm;
  double mh = mc / mcore_start_ratio;
  std::vector<double> rho(rho0.begin(), rho0.end()), m(m0.begin(), m0.end());
  double h = 0.0;
  while (true) {
    const int ic = nearest(m0, mh);
    if (ic < 1 || ic >= n) {  // the cubic needs the point outside the core
      if (ic >= 1) h = r[ic - 1];
      ierr = 1;
      break;
    }
    h = r[ic - 1];
    // calc_rho_and_m works in place, so each trial restarts from the given profile; otherwise it
    // would be matched to the core of the trial before.
    std::copy(rho0.begin(), rho0.end(), rho.begin());
    std::copy(m0.begin(), m0.end(), m.begin());
    calc_rho_and_m(rho, m, r, mc, h);
    if (accepted(rho, rho0, ic, rho_tol_search)) break;
    // the innermost point refused: every later trial would test it again
    if (mc > mcore_max_ratio * m0[ic - 1] || ic == 1) {
      ierr = 1;
      break;
    }
    // Raises mc/mh by mcore_ratio_step: with mc = 0.7, mh goes from 1 to 1/(1 + 0.01/0.7) = 0.986,
    // a ratio of 0.71. The search thus works from wide cores inward.
    mh = 1.0 / (1.0 / mh + mcore_ratio_step / mc);
  }
  rcore = h / physcon::solarr;
}

// Keeps the radius and raises the point mass, so the first accepted value is the smallest one
// tried. mcore is written on ierr 1 as well, with the last value tried, or the start value if no
// trial ran.
void find_mcore_given_rcore(double rcore, std::span<const double> r, std::span<const double> rho0,
                            std::span<const double> m0, double& mcore, int& ierr) {
  ierr = 0;
  const int n = static_cast<int>(r.size());
  const double rc = rcore * physcon::solarr;
  const int ic = nearest(r, rc);
  const double m_h = ic >= 1 ? m0[ic - 1] : 0.0;
  double mc = mcore_start_ratio * m_h;
  std::vector<double> rho(rho0.begin(), rho0.end()), m(m0.begin(), m0.end());
  // without a positive enclosed mass at the core point (a profile without masses, or a core at
  // a first point of radius 0) the steps of the point mass are 0 and the search never ends
  if (ic < 1 || ic >= n || !(m_h > 0.0 && std::isfinite(m_h))) {
    ierr = 1;
  } else {
    while (true) {
      std::copy(rho0.begin(), rho0.end(), rho.begin());
      std::copy(m0.begin(), m0.end(), m.begin());
      calc_rho_and_m(rho, m, r, mc, rc);
      if (accepted(rho, rho0, ic, rho_tol_search)) break;
      // Tested after a refusal, which bounds the climb from 0.7 to 0.98 of m_h at about 2800
      // steps.
      if (mc > mcore_max_ratio * m_h) {
        ierr = 1;
        break;
      }
      mc += mcore_step * m_h;
    }
  }
  mcore = mc / physcon::solarm;
}

// A later failure replaces an earlier one, so a core that is both too dense and rising outward
// reports 3, not 2.
void check_rcore_and_mcore(double rcore, double mcore, std::span<const double> r,
                           std::span<const double> rho0, std::span<const double> m0, int& ierr) {
  ierr = 0;
  const int n = static_cast<int>(r.size());
  const double rc = rcore * physcon::solarr;
  const double mc = mcore * physcon::solarm;
  const int ic = nearest(r, rc);
  if (ic >= n) {
    ierr = 1;
    return;
  }
  if (m0[ic - 1] < mc) ierr = 1;
  std::vector<double> rho(rho0.begin(), rho0.end()), m(m0.begin(), m0.end());
  calc_rho_and_m(rho, m, r, mc, rc);
  for (std::size_t i = 0; i < rho.size(); ++i) {
    if (rho[i] / rho0[i] > rho_tol_check) {
      ierr = 2;
      break;
    }
  }
  fort::vec<double> drho;
  table_utils::diff(rho, drho);
  for (int i = 1; i <= ic; ++i) {
    if (drho(i) > 0.0) {
      ierr = 3;
      break;
    }
  }
}

void finish_core_profile(double mc, std::span<double> rho, std::span<double> r,
                         std::span<double> pres, std::span<double> m, std::span<double> ene,
                         std::span<double> temp, int& ierr, const char* wherefrom) {
  const std::size_t n = r.size();
  eos::calc_temp_and_ene(rho[0], pres[0], ene[0], temp[0], ierr);
  if (ierr != 0) {
    io::fatal(wherefrom, "EoS not one of: adiabatic, ideal gas plus radiation, MESA in set_softened_core");
  }
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // Each point is given the energy of its inner neighbour, so the loop must run outward and
    // before the arrays are reversed.
    eos::calc_temp_and_ene(rho[i], pres[i], ene[i], temp[i], ierr, ene[i - 1]);
  }
  if (n >= 2) {
    ene[n - 1] = 0.0;
    temp[n - 1] = 0.0;
  }
  for (auto a : {m, pres, temp, r, rho, ene}) table_utils::flip_array(a);
  for (auto& x : m) x -= mc;
}

void set_cubic_core(double mcore, double rcore, std::span<double> rho, std::span<double> r,
                    std::span<double> pres, std::span<double> m, std::span<double> ene,
                    std::span<double> temp, int& ierr) {
  const double rc = rcore * physcon::solarr;
  const double hsoft_cm = hsoft_fraction * rc;
  const double mc = mcore * physcon::solarm;
  // icore counts from the centre. After the final reversal of n points the same point is number n
  // - icore + 1, for example 71 for n = 100 and icore = 30.
  icore = nearest(r, rc);
  msoft = icore >= 1 ? m[icore - 1] - mc : 0.0;
  calc_rho_and_m(rho, m, r, mc, rc);
  // calc_phi adds the softened point mass itself, so it needs the gas alone, while m keeps mc for
  // finish_core_profile to subtract.
  std::vector<double> mgas(m.begin(), m.end());
  for (auto& x : mgas) x -= mc;
  const std::vector<double> phi = calc_phi(r, mc, mgas, hsoft_cm);
  calc_pres(r, rho, phi, pres);
  finish_core_profile(mc, rho, r, pres, m, ene, temp, ierr, "set_cubic_core");
}

}  // namespace corvane::setcubiccore
