// Initialisation of the ionisation library: checks of the settings, the element and
// species tables, grain bins, and every coefficient converted to code units.
#include <cmath>
#include <string>

#include "kelda.hpp"
#include "kelda_io.hpp"

namespace corvane::kelda {
namespace {

double reduced_mass(double a, double b) { return a * b / (a + b); }

}  // namespace

// Prints and counts, without stopping. The total becomes the ierr of kelda_initialise, so that
// value is a number of bad settings and not a sum of the library's error codes.
void kelda_ic_error(int& num_errors, std::string_view wherefrom, std::string_view reason) {
  write_line(iprint, std::string("KELDA: ERROR: ").append(wherefrom).append(": ").append(reason));
  ++num_errors;
}

void kelda_ic_error(int& num_errors, std::string_view wherefrom, std::string_view reason, std::string_view var,
                    double val) {
  write_line(iprint, std::string("KELDA: ERROR: ")
                         .append(wherefrom)
                         .append(": ")
                         .append(reason)
                         .append(". ")
                         .append(var)
                         .append("=")
                         .append(fmt_es(val, 16, 4)));
  ++num_errors;
}

// Reloads the element tables from scratch on each initialisation. This matters for chij, which
// kelda_initialise later converts in place from electronvolts to kelvin: starting from the copied
// state would convert it twice.
void kelda_initialise_species(derived_state& s) {
  s.symj.fill("  ");
  s.log_abunj.fill(0.0);
  s.mj_mp.fill(0.0);
  s.chij.fill(0.0);
  s.gjp1_gj.fill(0.0);
  s.mass_frac.fill(0.0);
  struct element {
    std::string_view sym;
    double log_abun, m_mp, chi1, chi2, g1, g2;
  };
  // Row order must agree with ih2, ih and ihe, which are used as direct subscripts. Abundances are
  // logarithmic with hydrogen at 12; the 0.0 of H2 means none. The zero second weights of H2 and H
  // make their second Saha factor vanish.
  static constexpr element table[nelements_max] = {
      {"H2", 0.0, 2.02, 15.6, 0.0, 0.5, 0.0},     {"H ", 12.0, 1.01, 13.6, 0.0, 0.5, 0.0},
      {"He", 10.93, 4.0, 24.59, 54.42, 2.0, 0.5}, {"Na", 6.24, 22.98, 5.14, 47.29, 0.5, 6.0},
      {"Mg", 7.6, 24.31, 7.65, 15.03, 2.0, 0.5},  {"K ", 5.03, 39.1, 4.34, 31.62, 0.5, 6.0}};
  // Mass-fraction mode keeps only H2, H and He, the first three rows; the entries beyond stay at
  // the zeros filled in above.
  s.nelements = use_massfrac ? 3 : nelements_max;
  for (int j = 1; j <= s.nelements; ++j) {
    const element& e = table[j - 1];
    s.symj(j) = e.sym;
    s.log_abunj(j) = use_massfrac ? 0.0 : e.log_abun;
    s.mj_mp(j) = e.m_mp;
    s.chij(1, j) = e.chi1;
    s.chij(2, j) = e.chi2;
    s.gjp1_gj(1, j) = e.g1;
    s.gjp1_gj(2, j) = e.g2;
  }
  if (use_massfrac) {
    // composition from mass fractions alone: whole proton masses for the hydrogen forms
    s.mj_mp(ih2) = 2.0;
    s.mj_mp(ih) = 1.0;
    // All hydrogen is booked under the atomic entry and the H2 fraction stays zero; the mean mass
    // below then counts the atoms in pairs.
    s.mass_frac(ih) = massfrac_x;
    s.mass_frac(ihe) = massfrac_y;
  }
}

// Checks the settings, then builds abundances, particle masses, grains and unit-converted
// coefficients in that order, since each stage reads the one before. The copy protects only the
// derived state: the switches and mass fractions changed along the way are settings and are
// written directly.
void kelda_initialise(double utime, double udist, double umass, double unit_Bfield, int& ierr,
                      const init_units& opt) {
  // Everything is built in a copy and committed only when the settings are valid, so that a
  // failed call leaves the state of the last successful one in use.
  derived_state s = state;
  kelda_initialise_species(s);

  constexpr std::string_view where = "kelda_initialise";
  ierr = 0;
  if (fdg >= 1.0 || fdg < 0.0) kelda_ic_error(ierr, where, "Invalid dust-to-gas fraction", "fdg", fdg);
  // grain sizes, densities and the ion mass divide the coefficients: zero is refused as well
  if (g_cnst && a0_grain <= 0.0) kelda_ic_error(ierr, where, "Invalid fixed grain radius:", "a_grain", a0_grain);
  if (!g_cnst && an_grain <= 0.0)
    kelda_ic_error(ierr, where, "Invalid minimum MRN grain radius:", "an_grain", an_grain);
  if (!g_cnst && ax_grain <= 0.0)
    kelda_ic_error(ierr, where, "Invalid maximum MRN grain radius:", "ax_grain", ax_grain);
  // equal radii leave the size bins empty: no grains, and a distribution of 0/0
  if (!g_cnst && an_grain >= ax_grain) kelda_ic_error(ierr, where, "Invalid radii ordering of MRN grain radii");
  if (rho_bulk <= 0.0) kelda_ic_error(ierr, where, "Invalid bulk grain density:", "rho_bulk", rho_bulk);
  if (zeta_of_rho && zeta_cr_cgs < 0.0)
    kelda_ic_error(ierr, where, "Invalid unattenuated ionisation rate:", "zetaCR", zeta_cr_cgs);
  if (zeta_of_rho && zeta_r_cgs < 0.0)
    kelda_ic_error(ierr, where, "Invalid radionuclides ionisation rate:", "zetaR", zeta_r_cgs);
  if (!zeta_of_rho && zeta_cgs < 0.0) kelda_ic_error(ierr, where, "Invalid ionisation rate:", "zeta", zeta_cgs);
  // Only the single-size branch can leave the dust fraction out of its grain coefficient and have
  // it multiplied in per particle; the binned branch takes its numbers from the size distribution
  // alone.
  if (use_fdg_in && !g_cnst)
    kelda_ic_error(ierr, where, "Cannot use multiple grain sizes and pass in dust density");
  if (mass_mionr_mp <= 0.0) kelda_ic_error(ierr, where, "Invalid ion mass:", "m_Mion", mass_mionr_mp);
  if (use_massfrac && massfrac_x < 0.0) kelda_ic_error(ierr, where, "Invalid Hydrogen mass fraction:", "X", massfrac_x);
  if (use_massfrac && massfrac_y < 0.0) kelda_ic_error(ierr, where, "Invalid helium mass fraction:", "Y", massfrac_y);
  // neither hydrogen nor helium leaves no gas: its mean molecular mass would be infinite
  if (use_massfrac && (massfrac_x + massfrac_y > 1.0 || (massfrac_x == 0.0 && massfrac_y == 0.0)))
    kelda_ic_error(ierr, where, "Invalid metalicities:", "massfrac_X + massfrac_Y", massfrac_x + massfrac_y);
  if (s.nelements > nelements_max) kelda_ic_error(ierr, where, "nelements > nelements_max");
  // Guards the row order of the element table, since the code below subscripts with ih and ihe
  // without looking at the symbols.
  if (s.symj(ih) != "H " && s.symj(ih) != "H")
    kelda_ic_error(ierr, "kelda_initialise_species", "Hygrogen does not have the correct array number");
  if (s.symj(ihe) != "He")
    kelda_ic_error(ierr, "kelda_initialise_species", "Helium does not have the correct array number");
  if (eta_constant && (eta_const_type < 1 || eta_const_type > 3))
    kelda_ic_error(ierr, where, "Invalid choice of (semi-) constant eta calculations; correct eta_const_type.");
  // every coefficient is a product of the code units: they must be positive numbers
  const std::pair<std::string_view, double> code_units[] = {
      {"utime", utime}, {"udist", udist}, {"umass", umass}, {"unit_Bfield", unit_Bfield}};
  for (const auto& [name, u] : code_units) {
    // Written as !(u > 0.0) so that NaN is refused too, which u <= 0.0 would let through; isfinite
    // then catches infinity.
    if (!(u > 0.0) || !std::isfinite(u)) kelda_ic_error(ierr, where, "Invalid code unit:", name, u);
  }
  // Leaving only here lets one call report all the failed checks, and no setting or derived value
  // has been changed yet.
  if (ierr != 0) return;

  // Terms and sources: nothing to compute turns the rest off.
  if (eta_constant) {
    // These switches are settings, so they stay off in later calls until the caller sets them
    // again or calls set_defaults_kelda.
    ion_rays = false;
    ion_thermal = false;
  } else {
    if (!use_ohm && !use_hall && !use_ambi) {
      ion_rays = false;
      ion_thermal = false;
    }
    // Runs after the test on the terms, so either lack, no terms or no sources, ends with all five
    // switches off.
    if (!ion_rays && !ion_thermal) {
      use_ohm = false;
      use_hall = false;
      use_ambi = false;
    }
  }

  // Tolerances and limits.
  s.epsilonr = 2.220446049250313e-16;
  // About 4.9e-32. kelda_get_eta refuses a temperature or field that is not above this.
  s.small = s.epsilonr * s.epsilonr;
  s.coef_epsilonr = epsilon_coef * s.epsilonr;
  // kelda_get_eta uses this factor to decide whether a stored n_R is usable: the smaller ion
  // density must exceed it times the larger of the first two grain densities.
  s.coef2_epsilonr = epsilon_coef * epsilon_coef * s.epsilonr;
  s.coef4_epsilonr = epsilon_coef * epsilon_coef * epsilon_coef * epsilon_coef * s.epsilonr;
  s.warn_ratio2 = warn_ratio * warn_ratio;
  // With warn_ratio = 0.1 the window is 0.9 to 1.1, its squares are 0.81 and 1.21, and warn_ratio2
  // is 0.01.
  s.warn_ratio_m1 = 1.0 - warn_ratio;
  s.warn_ratio_p1 = 1.0 + warn_ratio;
  s.warn_ratio_m12 = s.warn_ratio_m1 * s.warn_ratio_m1;
  s.warn_ratio_p12 = s.warn_ratio_p1 * s.warn_ratio_p1;
  // The factor 1.0e5 turns km/s into cm/s and utime / udist turns that into code velocity; the
  // limits are kept squared.
  const double vmin = vrms_min_kms * 1.0e5 * utime / udist;
  const double vmax = vrms_max_kms * 1.0e5 * utime / udist;
  s.vrms2_min = vmin * vmin;
  s.vrms2_max = vmax * vmax;
  s.mj_mp1.fill(0.0);
  for (int j = 1; j <= s.nelements; ++j) s.mj_mp1(j) = 1.0 / s.mj_mp(j);

  // Abundances.
  s.abundancej.fill(0.0);
  if (use_massfrac) {
    // hydrogen counted as H2 molecules
    const double m = 1.0 / (massfrac_x / s.mj_mp(ih2) + massfrac_y / s.mj_mp(ihe));
    s.abundancej(ih) = massfrac_x * m / s.mj_mp(ih2);
    s.abundancej(ihe) = massfrac_y * m / s.mj_mp(ihe);
    s.mass_frac(ih2) = 0.0;
  } else {
    farr<double, 1, nelements_max> nj_rel{};
    double n_rel = 0.0;
    for (int j = 1; j <= s.nelements; ++j) {
      // Helium gives 10^(10.93 - 12) = 0.085 per hydrogen atom. The test keeps the zero of H2 from
      // becoming 10^-12.
      nj_rel(j) = s.log_abunj(j) > 0.0 ? std::pow(10.0, s.log_abunj(j) - 12.0) : 0.0;
      n_rel += nj_rel(j);
    }
    double mass_total = 0.0;
    for (int j = 1; j <= s.nelements; ++j) {
      s.abundancej(j) = nj_rel(j) / n_rel;
      mass_total += s.abundancej(j) * s.mj_mp(j);
    }
    // Needs the finished mass_total, hence the separate loop; the mass fractions then add up to 1.
    for (int j = 1; j <= s.nelements; ++j) s.mass_frac(j) = s.mj_mp(j) * s.abundancej(j) / mass_total;
  }

  // Mean molecular mass of the cold gas, atomic hydrogen counted as molecules.
  s.massj_mp.fill(0.0);
  double sum = 0.0;
  s.mfrac_by_m_noth_mp = 0.0;
  for (int j = 1; j <= s.nelements; ++j) {
    if (s.symj(j) == "H " || s.symj(j) == "H") {
      // Doubling the atomic mass counts two atoms as one particle. For X = 0.75 and Y = 0.25 in
      // mass-fraction mode the sum is 0.4375 and the mean mass 2.286, the same as m above.
      sum += s.mass_frac(j) / (2.0 * s.mj_mp(j));
    } else {
      sum += s.mass_frac(j) / s.mj_mp(j);
      s.mfrac_by_m_noth_mp += s.mass_frac(j) / s.mj_mp(j);
    }
    // Taken in mid-loop, so it covers only the elements up to helium; a lighter element placed
    // after helium would be left out.
    if (j == ihe) s.massj_mp(inihr) = 1.0 / sum;  // the light ion: mean mass of H2, H and He
  }
  s.meanmolmass = 1.0 / sum;
  // Copies the fractions derived from the table into the settings, so that later users of
  // massfrac_x and massfrac_y need not know which mode is active.
  if (!use_massfrac) {
    massfrac_x = s.mass_frac(ih);
    massfrac_y = s.mass_frac(ihe);
  }
  const double x_h = massfrac_x;
  const double y_he = massfrac_y;

  // Units and ion masses.
  const double unit_density = umass / (udist * udist * udist);
  const double unit_erg = umass * (udist / utime) * (udist / utime);
  s.unit_eta = udist * udist / utime;
  s.umass0 = umass;
  s.unit_density0 = unit_density;
  s.massj_mp(ine) = mass_electron_cgs / mass_proton_cgs;
  s.massj_mp(inimr) = mass_mionr_mp;
  // Masses in grams, kept for the cgs rates below. The two thermal ion species stay at zero
  // because their mean mass depends on the particle and is worked out in kelda_ionT_get_n.
  farr<double, 1, nspecies_max> massj_cgs{};
  massj_cgs(ine) = mass_electron_cgs;
  massj_cgs(inihr) = s.massj_mp(inihr) * mass_proton_cgs;
  massj_cgs(inimr) = mass_mionr_mp * mass_proton_cgs;

  // Grains.
  s.nspecies = 5;
  s.a_grain_cgs.fill(0.0);
  s.n_grain_dist.fill(1.0);
  farr<double, 1, na_max> n_grain_coef_cgs{};
  double a01_grain = 0.0;
  double mass_grain_mp = 0.0;
  if (ion_rays && g_cnst) {
    s.na = 1;
    s.nspecies = 7;
    s.a_grain_cgs(1) = a0_grain;
    const double m_g = fourpi_3 * a0_grain * a0_grain * a0_grain * rho_bulk;
    massj_cgs(6) = m_g;
    massj_cgs(7) = m_g;
    s.massj_mp(6) = m_g / mass_proton_cgs;
    s.massj_mp(7) = m_g / mass_proton_cgs;
    // With a dust fraction passed in per call, the coefficient is left per unit fraction and
    // multiplied by fdg_local at use; applying fdg here as well would count the dust twice.
    const double f = use_fdg_in ? 1.0 : fdg;
    // Grains per cold gas particle: dust fraction times the mean particle mass, over the mass of
    // one grain.
    n_grain_coef_cgs(1) = f * s.meanmolmass * mass_proton_cgs / m_g;
    mass_grain_mp = m_g / mass_proton_cgs;
  } else if (ion_rays) {
    s.na = na_max;
    s.nspecies = nspecies_max;
    const double loga = std::log10(an_grain);
    // Equal steps in log radius. The 5.0 has to equal na_max, or the last bin edge misses
    // ax_grain.
    const double dloga = (std::log10(ax_grain) - loga) / 5.0;
    double n_grain_coef_tot = 0.0;
    double mass_sum = 0.0;
    for (int k = 1; k <= na_max; ++k) {
      const double e_lo = std::pow(10.0, loga + (k - 1) * dloga);
      const double e_hi = std::pow(10.0, loga + k * dloga);
      // The representative radius is the geometric middle of the bin: edges 1e-6 and 1e-5 give
      // 3.16e-6.
      s.a_grain_cgs(k) = std::pow(10.0, loga + (k - 0.5) * dloga);
      // Integral of amrn * a^-3.5 over the bin, so small radii dominate the grain numbers.
      n_grain_coef_cgs(k) = (amrn / 2.5) * (std::pow(e_lo, -2.5) - std::pow(e_hi, -2.5));
      n_grain_coef_tot += n_grain_coef_cgs(k);
      const double a = s.a_grain_cgs(k);
      const double m_k = fourpi_3 * a * a * a * rho_bulk;
      // Bin k owns species 4 + 2k (negative) and 5 + 2k (positive): 6 and 7 for the first bin, 14
      // and 15 for the fifth.
      massj_cgs(4 + 2 * k) = m_k;
      massj_cgs(5 + 2 * k) = m_k;
      s.massj_mp(4 + 2 * k) = m_k / mass_proton_cgs;
      s.massj_mp(5 + 2 * k) = m_k / mass_proton_cgs;
      a01_grain += a;
      mass_sum += m_k;
    }
    for (int k = 1; k <= na_max; ++k) s.n_grain_dist(k) = n_grain_coef_cgs(k) / n_grain_coef_tot;
    // Plain averages over the bins, not weighted by grain numbers; they serve only the printed
    // summary.
    a01_grain /= na_max;
    mass_grain_mp = mass_sum / na_max / mass_proton_cgs;
  }
  s.neqn = 3 * s.na + 3;

  // Conversions to code units.
  s.csqbyfourpi = 7.152063698867061e19 / s.unit_eta;
  s.one_minus_fdg = 1.0 - fdg;
  // Rates per second times seconds per code time unit give rates per code time.
  s.zeta0 = zeta_cgs * utime;
  s.zetacr = zeta_cr_cgs * utime;
  s.zetar = zeta_r_cgs * utime;
  s.mass_proton = mass_proton_cgs / umass;
  s.mass_proton1 = 1.0 / s.mass_proton;
  s.mass_neutral_cold1 = umass / (s.meanmolmass * mass_proton_cgs);
  for (int j = 1; j <= nspecies_max; ++j) s.massj(j) = massj_cgs(j) / umass;
  for (int k = 1; k <= na_max; ++k) {
    s.a_grain(k) = s.a_grain_cgs(k) / udist;
    s.n_grain_coef(k) = n_grain_coef_cgs(k);
  }
  for (int i = 1; i <= nspecies_max; ++i) s.n_r0(i) = i <= 3 ? 0.5 : s.epsilonr;
  for (int i = 1; i <= neqn_max; ++i) s.n_r0_eqn(i) = i <= 3 ? 0.5 : s.epsilonr;
  s.zetacrcoef = std::sqrt(kboltz / (2.096724069753869e-7 * s.mass_proton * udist * udist * udist)) / sigmacr;

  // Grain capture rates and Coulomb factors per bin.
  const double code_rate = utime / (udist * udist * udist);
  const double eightpik = 8.0 * pi * kboltz;
  for (int k = 1; k <= s.na; ++k) {
    const double a = s.a_grain_cgs(k);
    // e^2 / (k a) is a temperature, to be set against the gas temperature. The radius test avoids
    // a division by zero for bins that hold no grains.
    for (int z = -1; z <= 1; ++z) s.k_fac_coef(z, k) = a > 0.0 ? z * qe * qe / (kboltz * a) : 0.0;
    // Cross section pi a^2 times mean thermal speed sqrt(8 k T / (pi m)) equals a^2 sqrt(8 pi k /
    // m) sqrt(T); the factor sqrt(T) is not included here.
    s.k_eg_coef(k) = a * a * std::sqrt(eightpik / mass_electron_cgs) * code_rate;
    for (int j = 1; j <= 2; ++j) s.k_ig_coef(j, k) = a * a * std::sqrt(eightpik / massj_cgs(1 + j)) * code_rate;
  }
  // Dividing by 300 to the exponent folds the reference temperature of a (T/300) power law into
  // the coefficient, leaving only a power of T.
  s.k_ei_coef(1) = x_h * alpha_h / std::pow(300.0, alpha_expt_h) * code_rate;
  s.k_ei_coef(2) = y_he * alpha_he / std::pow(300.0, alpha_expt_he) * code_rate;
  s.k_ei_coef(3) = alpha_mg / std::pow(300.0, alpha_expt_mg) * code_rate;

  // Collision cross sections with the neutrals (Langevin rates and fits).
  const double m_e = s.massj_mp(ine);
  const double m_h2 = s.mj_mp(ih2), m_h = s.mj_mp(ih), m_he = s.mj_mp(ihe);
  s.sigmavenxh2_lr = 2.81e-9 * std::sqrt(pnh2 / reduced_mass(m_h2, m_e));
  s.sigmavenxh_lr = 2.81e-9 * std::sqrt(pnh / reduced_mass(m_h, m_e));
  // Helium rates already contain the mass fraction y_he, which is why kelda_ion_get_sigma weights
  // only the H2 and H rates. Adding the weight there would apply it twice.
  s.sigmaveny_lr = y_he * 2.81e-9 * std::sqrt(pnhe / reduced_mass(m_he, m_e));
  for (int i = 1; i <= 2; ++i) {
    const double m_i = s.massj_mp(1 + i);
    s.sigmavirn(1, i) = 2.81e-9 * std::sqrt(pnh2 / reduced_mass(m_h2, m_i));
    s.sigmavirn(2, i) = 2.81e-9 * std::sqrt(pnh / reduced_mass(m_h, m_i));
    s.sigmavirn(3, i) = y_he * 2.81e-9 * std::sqrt(pnhe / reduced_mass(m_he, m_i));
  }
  s.sigmavenx_coef = 1.0e-9;
  s.sigmaveny_coef = y_he * 0.428 * 1.0e-9;
  s.nu_ei_coef = 51.0 / (udist * udist * udist);
  s.nu_jn_coef.fill(0.0);
  // These collision frequencies stay per second, not per code time. beta_coef gives gyration
  // frequencies per second too, so the time unit cancels in their ratio.
  for (int j = 1; j <= 3; ++j) s.nu_jn_coef(j) = unit_density / mass_proton_cgs;
  // Thermal ions carry the Langevin constant here because their reduced mass varies by particle;
  // kelda_ion_get_sigma supplies the square root. For species 2 and 3 it is already inside
  // sigmavirn.
  s.nu_jn_coef(inist) = 2.81e-9 * unit_density / mass_proton_cgs;
  s.nu_jn_coef(inidt) = 2.81e-9 * unit_density / mass_proton_cgs;
  const double sigmavgnbyt_coef = delta_gn * (4.0 / 3.0) * std::sqrt(eightpik / mass_proton_cgs);
  for (int k = 1; k <= s.na; ++k) {
    const double a = s.a_grain_cgs(k);
    s.nu_jn_coef(4 + 2 * k) = sigmavgnbyt_coef * a * a / mass_proton_cgs * unit_density;
    // Both charges of a bin must get the same coefficient: the Hall sum pairs them only when their
    // Hall parameters are exactly equal.
    s.nu_jn_coef(5 + 2 * k) = s.nu_jn_coef(4 + 2 * k);
  }

  // Charges and Hall-parameter coefficients.
  constexpr double z5[5] = {-1, 1, 1, 1, 2}, az5[5] = {1, 1, 1, 1, 2}, sz5[5] = {-1, 1, 1, 1, 1};
  for (int j = 1; j <= 5; ++j) {
    s.zj(j) = z5[j - 1];
    s.azj(j) = az5[j - 1];
    s.szj(j) = sz5[j - 1];
  }
  for (int k = 1; k <= s.na; ++k) {
    s.zj(4 + 2 * k) = -1;
    s.zj(5 + 2 * k) = 1;
    s.azj(4 + 2 * k) = 1;
    s.azj(5 + 2 * k) = 1;
    s.szj(4 + 2 * k) = -1;
    s.szj(5 + 2 * k) = 1;
  }
  s.beta_coef.fill(0.0);
  s.beta_coef(ine) = qe / (mass_electron_cgs * c) * unit_Bfield;
  s.beta_coef(inihr) = qe / (massj_cgs(inihr) * c) * unit_Bfield;
  s.beta_coef(inimr) = qe / (massj_cgs(inimr) * c) * unit_Bfield;
  // The ion mass is absent: kelda_ion_get_sigma divides by the mean mass in code units, and umass
  // converts that mass to grams.
  s.beta_coef(inist) = (qe / c) * unit_Bfield / umass;
  s.beta_coef(inidt) = 2.0 * (qe / c) * unit_Bfield / umass;
  for (int j = ing; j <= 5 + 2 * s.na; ++j) s.beta_coef(j) = s.azj(j) * qe / (massj_cgs(j) * c) * unit_Bfield;
  s.sigma_coef = 14.3996489426832 / (udist * udist * udist * unit_Bfield);

  // Thermal ionisation: Saha factors in code units, potentials as temperatures.
  s.saha_coef_hh2 = std::pow(pi * s.mass_proton * kboltz * utime * utime * unit_erg / (planckh * planckh), 1.5);
  const double saha_e =
      std::pow(twopi * s.massj(ine) * kboltz * utime * utime * unit_erg / (planckh * planckh), 1.5);
  for (int j = 1; j <= nelements_max; ++j) {
    for (int l = 1; l <= 2; ++l) {
      s.saha_coef(l, j) = 2.0 * s.gjp1_gj(l, j) * saha_e;
      // Electronvolts to kelvin, in place; the threshold on the next line needs the converted
      // value.
      s.chij(l, j) *= ev / kboltz;
      s.texp_thresh(l, j) = s.chij(l, j) * texp_thresh0;
    }
  }
  s.chij_hh2 = chihh2 * ev / kboltz;

  // Constant coefficients (used only in constant mode).
  s.alpha_ad_p1 = 1.0;
  // Plain constants need only the diffusivity unit. The other types scale with field and density
  // inside kelda_get_eta, so they also absorb the units of B, B^2 and the density power.
  if (eta_const_type == icnst) {
    s.eta_ohm_cnst = c_or / s.unit_eta;
    s.eta_hall_cnst = c_he / s.unit_eta;
    s.eta_ambi_cnst = c_ad / s.unit_eta;
  } else {
    double o = s.eta_ohm_cnst, h = s.eta_hall_cnst, a = s.eta_ambi_cnst, p = 1.0;
    if (eta_const_type == icnstphys) {
      o = 8.187101897587288e-7 / (2.899161674208287e-18 * n_e_cnst);
      h = c / (6.035887678640626e-9 * n_e_cnst);
      if (hall_lt_zero) h = -h;
      a = std::pow(rho_n_cnst, alpha_ad) / (fourpi * gamma_ad * rho_i_cnst);
      // kelda_get_eta divides by this same power of the code density, so p must match it in the
      // conversion below.
      s.alpha_ad_p1 = alpha_ad + 1.0;
      p = s.alpha_ad_p1;
    } else if (eta_const_type == icnstsemi) {
      o = c_or;
      // The divisor is sqrt(4 pi). Together with c_ad / (4 pi) it makes the ambipolar coefficient
      // c_ad times B^2 / (4 pi rho), the squared Alfven speed.
      h = c_he / 3.5449077018167907;
      a = c_ad / fourpi;
    }
    s.eta_ohm_cnst = o / s.unit_eta;
    s.eta_hall_cnst = h * unit_Bfield / s.unit_eta;
    s.eta_ambi_cnst = a * unit_Bfield * unit_Bfield / std::pow(unit_density, p) / s.unit_eta;
  }
  // In constant mode kelda_get_eta returns these values without looking at the switches, so a
  // disabled term has to be zeroed here.
  if (!use_ohm) s.eta_ohm_cnst = 0.0;
  if (!use_hall) s.eta_hall_cnst = 0.0;
  if (!use_ambi) s.eta_ambi_cnst = 0.0;

  // Takes effect at the commit below; errors reported earlier in this call went to the previous
  // unit.
  s.iprint = opt.iprint_in.value_or(6);
  s.iprintw = opt.iprintw_in.value_or(6);
  state = s;

  // Reads the committed values, not the local copy, so it has to follow the assignment to state.
  kelda_print_summary(a01_grain, massj_mp(inihr), mass_grain_mp, meanmolmass);
}

// Also undoes what kelda_initialise wrote into the settings. The derived values are back at their
// defaults until kelda_initialise runs again.
void set_defaults_kelda() {
  settings = settings_t{};
  state = derived_state{};
}

}  // namespace corvane::kelda
