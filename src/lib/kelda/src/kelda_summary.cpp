// The report printed at the end of a successful initialisation.
#include <string>

#include "kelda.hpp"
#include "kelda_io.hpp"

namespace corvane::kelda {
namespace {

void line(std::string_view text) { write_line(iprint, text); }
// a label, a number in ES10.3 and a unit text
void value_line(std::string_view label, double v, std::string_view unit = "") {
  line(std::string(label).append(fmt_es(v, 10, 3)).append(unit));
}

std::string rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace

// Constant coefficients get a short report and an early return; otherwise the species table, the
// grain and ionisation settings and the list of terms follow.
void kelda_print_summary(double a01_grain, double mass_hionr_mp, double mass_grain_mp, double meanmolmass_in) {
  // the list of terms: the separator starts as two blanks
  std::string terms;
  // The blanks remain when the first listed term is not the Ohmic one: with Hall alone the list is
  // two blanks and "Hall Effect", while Ohmic and Hall give "Ohmic Resistivity, Hall Effect".
  std::string sep = "  ";
  if (use_ohm) {
    terms = "Ohmic Resistivity";
    sep = ", ";
  }
  if (use_hall) {
    terms = rtrim(terms) + sep + "Hall Effect";
    sep = ", ";
  }
  if (use_ambi) terms = rtrim(terms) + sep + "Ambipolar diffusion";
  terms = rtrim(terms);
  // Built before the branch because both kinds of report print it.
  const std::string terms_line = "KELDA: Non-ideal terms used: " + terms;

  if (eta_constant) {
    line(terms_line);
    line("KELDA: All resistivity coefficients are constant.");
    // For icnst the printed numbers are the coefficients themselves. Otherwise they are
    // prefactors, and the unit text names the field and density factors still to be applied. Those
    // texts are padded to equal length so that the units line up.
    const bool type3 = eta_const_type == icnst;
    if (use_ohm)
      value_line("KELDA: eta_ohm  = ", eta_ohm_cnst * unit_eta, type3 ? " cm^2 s^{-1}" : "           cm^2 s^{-1}");
    if (use_hall)
      value_line("KELDA: eta_Hall = ", eta_hall_cnst * unit_eta, type3 ? " cm^2 s^{-1}" : "*|B|       cm^2 s^{-1}");
    if (use_ambi)
      value_line("KELDA: eta_ambi = ", eta_ambi_cnst * unit_eta, type3 ? " cm^2 s^{-1}" : "*|B|^2/rho cm^2 s^{-1}");
    // The argument is printed as given, as in the full report, where only the label differs.
    value_line("KELDA: Mean molecular mass:             ", meanmolmass_in, " m_proton");
    // Nothing about species, grains or ionisation is reported when the coefficients are constant.
    return;
  }

  if (ion_rays) {
    line(g_cnst ? "KELDA: Using constant grain size."
                : "KELDA: Approximating grain distribution with MRN distribution.");
  }
  line("KELDA: Species  abundance   mass fraction");
  // Starts at 2, so the first element gets no row.
  for (int j = 2; j <= nelements; ++j) {
    // A fraction of 0.25 prints as 0.250, while 0.004 would lose digits with three decimals and
    // goes to scientific notation if it exceeds small. The value 0.01 itself fails the first test.
    const double mf = mass_frac(j);
    // small fractions in scientific notation, zero and the main ones in fixed notation
    const std::string frac = (mf > 0.01 || mf <= small) ? fmt_f(mf, 6, 3) : fmt_es(mf, 10, 3);
    line(std::string("KELDA: ").append(symj(j)).append("     ").append(fmt_es(abundancej(j), 10, 3)).append("    ")
             .append(frac));
  }
  value_line("KELDA: Mean molecular mass of cold gas: ", meanmolmass_in, " m_proton");
  // Grain properties and cosmic ray rates are reported only when ion_rays is on.
  if (ion_rays) {
    value_line("KELDA: Light element ion mass for CR's: ", mass_hionr_mp, " m_proton");
    value_line("KELDA: Metallic ion mass for CR's:      ", mass_mionr_mp, " m_proton");
    // With an imported ratio, fdg is not printed, since each particle brings its own value.
    if (use_fdg_in) {
      line("KELDA: Importing grain mass density from parent code");
    } else {
      value_line("KELDA: Dust-to-gas fraction:            ", fdg);
    }
    if (!rho_is_rhogas) line("KELDA: rho_gas = rho_in*(1 - fdg)");
    // mass_grain_mp is printed in both cases, as the mass of the single grain size or as the
    // average over the distribution. The average radius a01_grain is used only for the
    // distribution.
    if (g_cnst) {
      value_line("KELDA: Grain mass:                      ", mass_grain_mp, " m_proton");
      value_line("KELDA: Grain radius:                    ", a0_grain, " cm");
    } else {
      value_line("KELDA: Average grain mass:              ", mass_grain_mp, " m_proton");
      value_line("KELDA: Minimum grain radius:            ", an_grain, " cm");
      value_line("KELDA: Average grain radius:            ", a01_grain, " cm");
      value_line("KELDA: Maximum grain radius:            ", ax_grain, " cm");
    }
    // With a density-dependent rate the two contributions are listed apart; otherwise one rate is
    // printed.
    if (zeta_of_rho) {
      value_line("KELDA: Unattenuated cosmic ray ionisation rate:     ", zeta_cr_cgs, " s^{-1}");
      value_line("KELDA: Ionisation rate from decaying radionuclides: ", zeta_r_cgs, " s^{-1}");
    } else {
      value_line("KELDA: Cosmic ray ionisation rate:      ", zeta_cgs, " s^{-1}");
    }
    line("KELDA: Including ionisation from Cosmic rays");
  }
  if (ion_thermal) line("KELDA: Including thermal ionisation");
  // Left out when no term is enabled, unlike in the constant case, which prints the line even with
  // an empty list.
  if (use_ohm || use_hall || use_ambi) line(terms_line);
  if (!ion_thermal && !ion_rays) {
    line("KELDA: WARNING! No ionisation sources included!");
    line("KELDA: WARNING! No non-ideal MHD coefficients will be calculated!");
    line("KELDA: WARNING! This is Ideal MHD!");
  }
}

}  // namespace corvane::kelda
