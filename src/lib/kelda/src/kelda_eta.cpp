// Ohmic, Hall and ambipolar coefficients of one particle from the conductivities of its
// charged species.
#include <algorithm>
#include <array>
#include <cmath>

#include "kelda_gas.hpp"
#include "kelda_ionR.hpp"
#include "kelda_nonideal.hpp"

namespace corvane::kelda {
namespace {

// Thermal ions at a fixed electron density.
struct thermal_ions {
  farr<double, 1, nelements_max> ns{}, nd{};
  farr<double, 1, 2> n_ion{}, mass_ion{};  // singly and doubly ionised: densities and mean masses
};

void kelda_ionT_get_n(double T, const gas_state& g, double n_electronT, thermal_ions& ti) {
  if (!ion_thermal || n_electronT <= 0.0) return;
  thermal_state t;
  kelda_ionT_get_nj_kjk(T, g, t);
  double nes = 0.0, dnes = 0.0;
  kelda_ionT_get_nion(n_electronT, t, ti.ns, ti.nd, nes, dnes);
  const double m_e = massj_mp(ine);
  double m1 = 0.0, m2 = 0.0;
  for (int j = 1; j <= nelements; ++j) {
    ti.n_ion(1) += ti.ns(j);
    ti.n_ion(2) += ti.nd(j);
    m1 += ti.ns(j) * (mj_mp(j) - m_e);
    m2 += ti.nd(j) * (mj_mp(j) - 2.0 * m_e);
  }
  ti.mass_ion(1) = ti.n_ion(1) > 0.0 ? mass_proton * m1 / ti.n_ion(1) : 0.0;
  ti.mass_ion(2) = ti.n_ion(2) > 0.0 ? mass_proton * m2 / ti.n_ion(2) : 0.0;
}

struct conductivities {
  double sigma_o = 0, sigma_p = 0, sigma_h = 0, sigma_o1 = 0, sigma_perp2_1 = 0, d = 0;
  double rho_n = 0, rho_i = 0, n_e = 0;
};

// A capped collision rate adds its warning when asked to.
double langevin_cap(double sv, double cap, int code, int& ierr) {
  if (sv > cap) {
    if (warn_verbose) ierr += code;
    return cap;
  }
  return sv;
}

void kelda_ion_get_sigma(double B, double T, const gas_state& g, const farr<double, 1, 2>& n_ionR,
                         std::span<const double> n_grainR, double n_electronR, double n_electronT,
                         const thermal_ions& ti, conductivities& s, int& ierr) {
  const int ns_used = nspecies;
  farr<double, 1, nspecies_max> n{}, nu{}, beta{};
  const double n_e = n_electronR + n_electronT;
  n(1) = n_e;
  n(2) = n_ionR(1);
  n(3) = n_ionR(2);
  n(4) = ti.n_ion(1);
  n(5) = ti.n_ion(2);
  for (int j = ing; j <= ns_used; ++j) n(j) = n_grainR[static_cast<std::size_t>(j - ing)];
  double p = sigma_coef / B;
  if (n_e > 0.0) {
    for (int j = 1; j <= ns_used; ++j) n(j) /= n_e;
    p = sigma_coef * n_e / B;
  }

  // mass densities
  const double rho_e = massj(ine) * n_e;
  const double rho_ir = massj(inihr) * n_ionR(1) + massj(inimr) * n_ionR(2);
  const double rho_it = ti.mass_ion(1) * ti.n_ion(1) + ti.mass_ion(2) * ti.n_ion(2);
  const double rho_gas = g.rho_gas;
  double rho_n = rho_gas - rho_e - rho_ir - rho_it;
  if (rho_n < small * rho_gas && n_e > 0.0) {
    rho_n = (rho_gas - rho_e) - (rho_ir * n_electronR + rho_it * n_electronT) / n_e;
  }
  s.rho_n = rho_n;
  s.rho_i = rho_ir + rho_it;
  s.n_e = n_e;
  if (warn_verbose) {
    if (rho_n < warn_ratio_m1 * rho_gas || rho_n > warn_ratio_p1 * rho_gas) ierr += ierr_scn;
    if (rho_gas - rho_n - rho_e > warn_ratio2 * rho_gas) ierr += ierr_sci;
    if (rho_n <= 0.0) ierr += ierr_alion;
  }
  if (rho_n <= 0.0) {
    // fully ionised
    s.sigma_o = s.sigma_p = s.sigma_h = s.sigma_o1 = s.sigma_perp2_1 = s.d = -1.0;
    return;
  }

  // electron-neutral rates, each capped at its Langevin value
  const double lt = std::log10(T);
  const double sqrt_t = std::sqrt(T);
  double sv_h2 = sigmavenx_coef * sqrt_t * (0.535 + 0.203 * lt - 0.163 * lt * lt + 0.05 * lt * lt * lt);
  double sv_h = sigmavenx_coef * sqrt_t * (2.841 + 0.093 * lt - 0.245 * lt * lt + 0.089 * lt * lt * lt);
  double sv_he = sigmaveny_coef * sqrt_t;
  sv_h2 = langevin_cap(sv_h2, sigmavenxh2_lr, ierr_lagh2, ierr);
  sv_h = langevin_cap(sv_h, sigmavenxh_lr, ierr_lagh, ierr);
  sv_he = langevin_cap(sv_he, sigmaveny_lr, ierr_laghe, ierr);

  // collision frequencies with the neutrals
  const double m_n = g.mass_neutral_mp;
  const double mf1 = g.mfrac(1), mf2 = g.mfrac(2);
  auto c_j = [&](int j) { return nu_jn_coef(j) * rho_n / (massj_mp(j) + m_n); };
  nu(1) = c_j(1) * (sv_h2 * mf1 + sv_h * mf2 + sv_he);
  nu(2) = c_j(2) * (sigmavirn(1, 1) * mf1 + sigmavirn(2, 1) * mf2 + sigmavirn(3, 1));
  nu(3) = c_j(3) * (sigmavirn(1, 2) * mf1 + sigmavirn(2, 2) * mf2 + sigmavirn(3, 2));
  for (int k = 1; k <= 2; ++k) {
    if (ion_thermal && ti.mass_ion(k) > 0.0) {
      const double m_i = ti.mass_ion(k) * mass_proton1;
      auto rr = [m_i](double m) { return (m + m_i) / (m * m_i); };
      nu(3 + k) = nu_jn_coef(3 + k) * rho_n *
                  (std::sqrt(rr(mj_mp(ih2)) * pnh2) * mf1 + std::sqrt(rr(mj_mp(ih)) * pnh) * mf2 +
                   std::sqrt(rr(mj_mp(ihe)) * pnhe) * massfrac_y) /
                  (m_i + m_n);
    }
  }
  for (int j = ing; j <= ns_used; ++j) nu(j) = (nu_jn_coef(j) / std::sqrt(m_n)) * sqrt_t * rho_n / (massj_mp(j) + m_n);
  const double nu_ei = nu_ei_coef * n_e / (sqrt_t * sqrt_t * sqrt_t);

  // Hall parameters; a species without collisions with the neutrals gets none
  const double nu_e = mod_beta ? nu(1) + nu_ei : nu(1);
  beta(1) = nu_e > 0.0 ? beta_coef(1) * B / nu_e : 0.0;
  const double rho_j[4] = {massj(inihr) * n_ionR(1), massj(inimr) * n_ionR(2), ti.mass_ion(1) * ti.n_ion(1),
                           ti.mass_ion(2) * ti.n_ion(2)};
  for (int j = 2; j <= 5; ++j) {
    const double rj = rho_j[j - 2];
    const bool on = j <= 3 ? ion_rays : ion_thermal;
    if (!on || rj <= 0.0 || nu(j) <= 0.0) continue;
    beta(j) = beta_coef(j) * B / (mod_beta ? nu(j) + rho_e * nu_ei / rj : nu(j));
    if (j >= 4 && ti.mass_ion(j - 3) > 0.0) beta(j) /= ti.mass_ion(j - 3);
  }
  for (int j = ing; j <= ns_used; ++j) beta(j) = nu(j) > 0.0 ? beta_coef(j) * B / nu(j) : 0.0;

  // sums over the species
  farr<double, 1, nspecies_max> h{}, w{};
  double s_o = 0.0, s_p = 0.0;
  for (int j = 1; j <= ns_used; ++j) {
    h(j) = 1.0 / (1.0 + beta(j) * beta(j));
    s_o += azj(j) * n(j) * beta(j);
    w(j) = azj(j) * n(j) * beta(j) * h(j);
    s_p += w(j);
  }

  // The Hall sum sum(Z n h). In a neutral plasma (sum(Z n) = 0, the electrons being the
  // balance of the other charges) it equals -sum(Z n beta^2 h): in weak fields (h near 1) the
  // first is a difference of nearly equal sums and the second is not, in strong fields the
  // other way round. The form with the smaller sum of magnitudes is taken. The two charges of
  // a grain bin share their Hall parameter, so their net density is formed first: two nearly
  // equal populations then leave their difference exactly.
  double direct_pos = 0.0, direct_neg = 0.0, weak_pos = 0.0, weak_neg = 0.0;  // each form by sign
  for (int j = 1; j <= ns_used; ++j) {
    double zn = zj(j) * n(j);
    if (j >= ing && j < ns_used && (j - ing) % 2 == 0 && beta(j + 1) == beta(j)) {
      zn += zj(j + 1) * n(j + 1);  // the bin's net charge
      ++j;
    }
    const double t_direct = zn * h(j), t_weak = -zn * beta(j) * beta(j) * h(j);
    (t_direct > 0.0 ? direct_pos : direct_neg) += t_direct;
    (t_weak > 0.0 ? weak_pos : weak_neg) += t_weak;
  }
  const bool use_weak = weak_pos - weak_neg < direct_pos - direct_neg;
  const double pos = use_weak ? weak_pos : direct_pos, neg = use_weak ? weak_neg : direct_neg;
  double s_h = pos + neg;
  if (coef_epsilonr * std::max(pos, -neg) > std::abs(s_h)) {
    s_h = 0.0;  // the Hall sum would be round-off
    if (warn_verbose) ierr += ierr_sigh;
  }
  s.sigma_o = p * s_o;
  s.sigma_p = p * s_p;
  s.sigma_h = p * s_h;
  s.sigma_o1 = s.sigma_o > 0.0 ? 1.0 / s.sigma_o : 0.0;
  const double sigma_perp2 = s.sigma_h * s.sigma_h + s.sigma_p * s.sigma_p;
  // sigma_O sigma_P - sigma_perp^2 without cancellation: in a neutral plasma it is
  // P^2 sum over pairs i < j of w_i w_j (s_i beta_i - s_j beta_j)^2, a sum of non-negative
  // terms, formed here as P^2 W sum(w_i (s_i beta_i - b)^2) with W = sum(w_i) and b the mean
  // of the signed Hall parameters weighted by w
  double d = 0.0;
  if (s_p > 0.0) {
    double mean = 0.0;
    for (int j = 1; j <= ns_used; ++j) mean += w(j) * szj(j) * beta(j);
    mean /= s_p;
    for (int j = 1; j <= ns_used; ++j) {
      const double db = szj(j) * beta(j) - mean;
      d += w(j) * db * db;
    }
    d *= p * p * s_p;
  }
  s.sigma_perp2_1 = sigma_perp2 > 0.0 ? 1.0 / sigma_perp2 : 0.0;
  s.d = d;
}

}  // namespace

void kelda_get_eta(double& eta_ohm, double& eta_hall, double& eta_ambi, double Bfield, double rho, double T,
                   std::span<const double> n_R, double n_electronT, int& ierr, const eta_opts& opt) {
  ierr = 0;
  if (eta_constant) {
    eta_ohm = eta_ohm_cnst;
    eta_hall = eta_hall_cnst;
    eta_ambi = eta_ambi_cnst;
    if (eta_const_type != icnst) {
      if (!(rho >= 0.0) || !std::isfinite(rho)) {
        ierr = ierr_rho;  // the ambipolar constant divides by a power of the density
        eta_ohm = eta_hall = eta_ambi = 0.0;
      } else {
        eta_hall *= Bfield;
        // no gas, nothing to diffuse (rather than an infinite coefficient)
        eta_ambi = rho > 0.0 ? eta_ambi_cnst * Bfield * Bfield / std::pow(rho, alpha_ad_p1) : 0.0;
      }
    }
    if (opt.data_out != nullptr) opt.data_out->fill(0.0);
    return;
  }
  if (const int refused = kelda_invalid_call(rho, T, n_R.size()) + (std::isfinite(Bfield) ? 0 : ierr_b_nonfinite);
      refused != 0) {
    // a state that is not physical, or an n_R that does not hold the species: defined zeros
    ierr = refused;
    eta_ohm = eta_hall = eta_ambi = 0.0;
    if (opt.data_out != nullptr) opt.data_out->fill(0.0);
    return;
  }
  if (!(T > small) || !(Bfield > small)) {
    if (!(T > small)) ierr += ierr_t;
    if (!(Bfield > small)) ierr += ierr_b;
    eta_ohm = eta_hall = eta_ambi = 0.0;
    if (opt.data_out != nullptr) opt.data_out->fill(0.0);
    return;
  }
  const auto full = static_cast<std::size_t>(2 + 2 * na);
  gas_state g;
  if (const int e = kelda_gas_state(rho, T, opt.fdg_in, g); e != 0) {
    ierr = e;
    return;
  }
  if (rho == 0.0) {
    // no gas, nothing to diffuse
    eta_ohm = eta_hall = eta_ambi = 0.0;
    if (opt.data_out != nullptr) opt.data_out->fill(0.0);
    return;
  }
  const double n_gas = mass_proton1 * rho / g.mass_neutral_mp;

  // cosmic-ray species: the kept state when it is complete, a fresh solve otherwise
  farr<double, 1, 2> n_ionR{};
  std::array<double, 2 + 2 * na_max> complete{};
  const std::span<double> n_c(complete.data(), full);
  double n_electronR = 0.0;
  double zeta = 0.0;
  if (ion_rays) {
    zeta = kelda_zeta(g, T);
    if (n_R.size() == full && std::min(n_R[0], n_R[1]) > coef2_epsilonr * std::max(n_R[2], n_R[3])) {
      std::copy(n_R.begin(), n_R.end(), n_c.begin());
      n_electronR = kelda_ionR_get_ne(n_R);
    } else {
      kelda_ionR_predict_ng(n_R, n_c);
      double f_bdust = 0.0;
      kelda_ionR_get_n(n_c, T, g.rho_gas, g.n_cold_total, g.fdg_local, zeta, n_electronR, f_bdust, ierr);
    }
    n_ionR(1) = n_c[0];
    n_ionR(2) = n_c[1];
  }
  const std::span<const double> n_grainR(complete.data() + 2, static_cast<std::size_t>(2 * na));

  thermal_ions ti;
  kelda_ionT_get_n(T, g, n_electronT, ti);
  if (warn_verbose && warn_ratio_m1 * n_electronR < n_electronT && n_electronT < warn_ratio_p1 * n_electronR) {
    ierr += ierr_nedec;
  }

  conductivities s;
  kelda_ion_get_sigma(Bfield, T, g, n_ionR, n_grainR, n_electronR, n_electronT, ti, s, ierr);

  eta_ohm = eta_hall = eta_ambi = 0.0;
  if (s.sigma_o1 > 0.0) {
    if (use_ohm) eta_ohm = csqbyfourpi * s.sigma_o1;
    if (use_hall) eta_hall = csqbyfourpi * s.sigma_h * s.sigma_perp2_1;
    if (use_ambi) eta_ambi = csqbyfourpi * s.d * s.sigma_o1 * s.sigma_perp2_1;
  }

  if (opt.data_out != nullptr) {
    auto& d = *opt.data_out;
    d.fill(0.0);
    const bool ionised = s.rho_n <= 0.0;
    d[0] = s.sigma_o;
    d[1] = s.sigma_h;
    d[2] = s.sigma_p;
    d[3] = ionised ? 0.0 : s.rho_n;
    d[4] = s.rho_i;
    d[5] = s.n_e;
    d[6] = ionised ? 0.0 : mass_proton1 * s.rho_n / g.mass_neutral_mp;
    d[7] = n_ionR(1);
    d[8] = n_ionR(2);
    d[9] = ti.n_ion(1);
    d[10] = ti.n_ion(2);
    double grains = 0.0;
    for (int k = 1; k <= na; ++k) {
      d[11] += n_grainR[static_cast<std::size_t>(2 * k - 2)];
      d[13] += n_grainR[static_cast<std::size_t>(2 * k - 1)];
      grains += n_grain_coef(k) * g.n_cold_total * (use_fdg_in ? g.fdg_local : 1.0);
    }
    d[12] = grains - d[11] - d[13];
    d[14] = n_gas * g.afrac(1);
    d[15] = n_gas * g.afrac(2);
    const int nel = nelements;
    for (int j = 1; j <= nel; ++j) d[static_cast<std::size_t>(15 + j)] = ti.ns(j);
    for (int j = 3; j <= nel; ++j) d[static_cast<std::size_t>(nel + 13 + j)] = ti.nd(j);
    if (ion_rays && zeta_of_rho) d[static_cast<std::size_t>(2 * nel + 14)] = zeta;
  }
}

}  // namespace corvane::kelda
