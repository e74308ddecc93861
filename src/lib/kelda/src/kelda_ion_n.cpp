// Charged-species number densities of one particle: cosmic-ray equilibrium and thermal
// ionisation, with the previous state of the particle as the starting point.
#include <algorithm>
#include <array>
#include <cmath>

#include "kelda_gas.hpp"
#include "kelda_ionR.hpp"
#include "kelda_nonideal.hpp"

namespace corvane::kelda {
namespace {

// Thermal electron density n_e = nes(n_e) by Newton iteration from `start`: true when it
// settled within its limit. Free, an update to zero or below ends it, a failure unless the
// elements supply no electrons at all (then zero is the answer). Bracketed, `start` is an
// upper bound and the root is kept between the iterates with nes above and below them: a
// step that leaves the bracket is replaced by halving it (geometrically, since it may span
// many decades).
bool thermal_newton(double start, const thermal_state& t, double& n_e_out, bool bracketed) {
  farr<double, 1, nelements_max> ns{}, nd{};
  double lo = 0.0, hi = start;
  double n_e = start;
  const int limit = bracketed ? 4 * nrctrmax : nrctrmax + 1;
  for (int step = 1; step <= limit; ++step) {
    double nes = 0.0, dnes = 0.0;
    kelda_ionT_get_nion(n_e, t, ns, nd, nes, dnes);
    double n_e_new = n_e - (n_e - nes) / (1.0 - dnes);
    if (bracketed) {
      (n_e - nes > 0.0 ? hi : lo) = n_e;
      if (!(n_e_new > lo && n_e_new < hi)) n_e_new = lo > 0.0 ? std::sqrt(lo * hi) : 0.5 * hi;
    } else if (n_e_new <= 0.0) {
      n_e_out = 0.0;
      return nes <= 0.0;
    }
    if (std::abs(1.0 - n_e / n_e_new) < nrtol) {
      n_e_out = n_e_new;
      return true;
    }
    n_e = n_e_new;
  }
  n_e_out = n_e;
  return false;
}

// Thermal electron density; the caller's value is the starting point. When that run fails,
// a second one keeps the root bracketed between zero and the most electrons the elements
// can supply.
void kelda_ionT_get_ne(double T, const gas_state& g, double& n_electronT, int& ierr) {
  if (n_electronT <= small) n_electronT = small;
  thermal_state t;
  kelda_ionT_get_nj_kjk(T, g, t);
  double n_e = 0.0;
  if (thermal_newton(n_electronT, t, n_e, false)) {
    n_electronT = n_e;
    return;
  }
  double n_max = 0.0;
  for (int j = 1; j <= nelements; ++j) n_max += t.nj(j) * ((t.kjk(2, j) > 0.0) ? 2.0 : 1.0);
  const bool settled = thermal_newton(std::max(n_max, small), t, n_e, true);
  if (n_e < 0.0) {
    n_electronT = 0.0;
    ierr += ierr_netle0;
  } else {
    n_electronT = n_e;
    if (!settled) ierr += ierr_netconv;
  }
}

}  // namespace

int kelda_gas_state(double rho, double T, std::optional<double> fdg_in, gas_state& g) {
  if (use_fdg_in) {
    if (!fdg_in || std::isnan(*fdg_in)) return ierr_fdg_in;  // a fraction that is not a number is none
    g.fdg_local = std::max(std::min(*fdg_in, fdg_max), fdg_min);
    g.rho_gas = rho_is_rhogas ? rho : (1.0 - g.fdg_local) * rho;
  } else {
    g.fdg_local = fdg;
    g.rho_gas = rho_is_rhogas ? rho : one_minus_fdg * rho;
  }
  g.n_cold_total = rho * mass_neutral_cold1;

  // hydrogen dissociation
  const double a_h = abundancej(ih);
  if (T > texp_thresh0 * chij_hh2) {
    const double k = saha_coef_hh2 * std::pow(T, 1.5) * std::exp(-chij_hh2 / T);
    const double a = 0.5 * a_h * g.rho_gas * mass_neutral_cold1;
    if (k > 8e7 * a) {
      g.x_atomic = 1.0;
      g.afrac(1) = 0.0;
      g.afrac(2) = a_h;
    } else {
      g.x_atomic = (std::sqrt((4.0 * a + k) * k) - k) / (2.0 * a);
      g.afrac(1) = 0.5 * (1.0 - g.x_atomic) * a_h;
      g.afrac(2) = g.x_atomic * a_h;
    }
  } else {
    g.x_atomic = 0.0;
    g.afrac(1) = 0.5 * a_h;
    g.afrac(2) = 0.0;
  }

  // mean neutral mass and neutral density
  const double x = g.x_atomic;
  const double d = (1.0 - x) * mj_mp(ih2) + x * mj_mp(ih);
  g.mfrac(1) = mass_frac(ih) * (1.0 - x) * mj_mp(ih2) / d;
  g.mfrac(2) = mass_frac(ih) * x * mj_mp(ih) / d;
  g.mass_neutral_mp = 1.0 / (g.mfrac(1) * mj_mp1(ih2) + mfrac_by_m_noth_mp + g.mfrac(2) * mj_mp1(ih));
  g.n_total = mass_proton1 * g.rho_gas / g.mass_neutral_mp;
  return 0;
}

double kelda_zeta(const gas_state& g, double T) {
  if (!zeta_of_rho) return zeta0;
  return zetacr * std::exp(-zetacrcoef * std::sqrt(g.rho_gas * T / g.mass_neutral_mp)) + zetar;
}

void kelda_ionT_get_nj_kjk(double T, const gas_state& g, thermal_state& t) {
  double afrac_total = g.afrac(2) + g.afrac(1);
  for (int j = 3; j <= nelements; ++j) afrac_total += abundancej(j);
  t.nj(1) = g.afrac(1) * g.n_total / afrac_total;
  t.nj(2) = g.afrac(2) * g.n_total / afrac_total;
  for (int j = 3; j <= nelements; ++j) t.nj(j) = abundancej(j) * g.n_total / afrac_total;
  const double sqrt_t3 = std::sqrt(T) * std::sqrt(T) * std::sqrt(T);
  for (int j = 1; j <= nelements; ++j) {
    for (int k = 1; k <= 2; ++k) {
      t.kjk(k, j) = (T > texp_thresh(k, j) && chij(k, j) > small)
                        ? saha_coef(k, j) * sqrt_t3 * std::exp(-chij(k, j) / T)
                        : 0.0;
    }
  }
}

void kelda_ionT_get_nion(double n_e, const thermal_state& t, farr<double, 1, nelements_max>& ns,
                         farr<double, 1, nelements_max>& nd, double& nes, double& dnes) {
  nes = 0.0;
  dnes = 0.0;
  ns.fill(0.0);
  nd.fill(0.0);
  if (n_e <= 0.0) return;
  for (int j = 1; j <= nelements; ++j) {
    const double a = t.kjk(1, j), b = t.kjk(2, j);
    const double q = a * b / n_e;
    const double den = a + n_e + q;
    const double f = den > 0.0 ? 1.0 / den : 0.0;
    ns(j) = a > 0.0 ? t.nj(j) * a * f : 0.0;
    nd(j) = b > 0.0 ? b * ns(j) / n_e : 0.0;
    nes += ns(j) + 2.0 * nd(j);
    dnes += -ns(j) * f * (1.0 - q / n_e) - 2.0 * nd(j) * f * (a + 2.0 * n_e) / n_e;
  }
}

int kelda_invalid_call(double rho, double T, std::size_t n_R_size) {
  int ierr = 0;
  if (ion_rays && n_R_size < 4) ierr += ierr_nrlen;  // the full layout has at least 4 entries too
  if (!(rho >= 0.0) || !std::isfinite(rho)) ierr += ierr_rho;
  if (!std::isfinite(T)) ierr += ierr_t_nonfinite;
  return ierr;
}

void kelda_ionR_predict_ng(std::span<const double> n_R, std::span<double> n_R_complete) {
  n_R_complete[0] = n_R[0];
  n_R_complete[1] = n_R[1];
  for (int k = 1; k <= na; ++k) {
    n_R_complete[static_cast<std::size_t>(2 * k)] = n_R[2] * n_grain_dist(k);
    n_R_complete[static_cast<std::size_t>(2 * k + 1)] = n_R[3] * n_grain_dist(k);
  }
}

void kelda_get_ion_n(double rho, double T, std::span<double> n_R, double& n_electronT, int& ierr,
                     const ion_n_opts& opt) {
  ierr = 0;
  if (eta_constant) return;
  if (const int refused = kelda_invalid_call(rho, T, n_R.size()); refused != 0) {
    // a state that is not physical, or an n_R that cannot hold the species: defined zeros
    ierr = refused;
    std::fill(n_R.begin(), n_R.end(), 0.0);
    n_electronT = 0.0;
    if (opt.f_bdust_out != nullptr) *opt.f_bdust_out = 0.0;
    return;
  }
  // no charged grains where the state is refused, missing its dust fraction or without gas
  const auto no_charged_grains = [&opt] {
    if (ion_rays && opt.f_bdust_out != nullptr) *opt.f_bdust_out = 0.0;
  };
  if (!(T > small)) {
    ierr = ierr_t;
    std::fill(n_R.begin(), n_R.end(), 0.0);
    n_electronT = 0.0;
    no_charged_grains();
    return;
  }
  const auto full = static_cast<std::size_t>(2 + 2 * na);
  gas_state g;
  if (const int e = kelda_gas_state(rho, T, opt.fdg_in, g); e != 0) {
    ierr = e;  // the kept state stays as it is
    no_charged_grains();
    return;
  }
  if (rho == 0.0) {
    // no gas: no charged species
    std::fill(n_R.begin(), n_R.end(), 0.0);
    n_electronT = 0.0;
    no_charged_grains();
    return;
  }

  if (ion_rays) {
    const double zeta = kelda_zeta(g, T);
    std::array<double, 2 + 2 * na_max> complete{};
    const std::span<double> n_c(complete.data(), full);
    if (n_R.size() == full) {
      std::copy(n_R.begin(), n_R.end(), n_c.begin());
    } else {
      kelda_ionR_predict_ng(n_R, n_c);
    }
    kelda_ionR_set_guess_species(n_c, g.n_total, true);
    double n_electronR = 0.0, f_bdust = 0.0;
    kelda_ionR_get_n(n_c, T, g.rho_gas, g.n_cold_total, g.fdg_local, zeta, n_electronR, f_bdust, ierr);
    n_R[0] = n_c[0];
    n_R[1] = n_c[1];
    if (n_R.size() == full) {
      std::copy(n_c.begin() + 2, n_c.end(), n_R.begin() + 2);
    } else {
      n_R[2] = 0.0;
      n_R[3] = 0.0;
      for (int k = 1; k <= na; ++k) {
        n_R[2] += n_c[static_cast<std::size_t>(2 * k)];
        n_R[3] += n_c[static_cast<std::size_t>(2 * k + 1)];
      }
    }
    if (opt.f_bdust_out != nullptr) *opt.f_bdust_out = f_bdust;
  }

  if (ion_thermal) kelda_ionT_get_ne(T, g, n_electronT, ierr);
}

}  // namespace corvane::kelda
