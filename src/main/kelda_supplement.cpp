// Runtime-input glue of the ionisation library.
#include "main/kelda_supplement.hpp"

#include <cmath>
#include <span>
#include <string>
#include <type_traits>
#include <variant>

#include "lib/kelda/src/kelda.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/option_keys.hpp"

namespace corvane::kelda_sup {
namespace {

using infile_utils::option_key;
using infile_utils::written;
// Source of the start value in each row of the table below, so a default is changed in the
// library's settings type rather than here.
constexpr kelda::settings_t defaults{};

// The conditions under which a key of the library is written: the constant coefficients of
// their type, or the ionisation model's keys when the coefficients are not constant.
bool constant(int) { return kelda::eta_constant; }
// Excludes c_coefficients, which accepts the other two coefficient types, so the rows of the
// physical type and C_OR, C_HE and C_AD are not written together.
bool physical(int) { return kelda::eta_constant && kelda::eta_const_type == kelda::icnstphys; }
// n_e_cnst serves both the Ohmic and the Hall term, so either switch brings the row in; ambipolar
// diffusion alone does not.
bool ne_physical(int) { return physical(0) && (kelda::use_ohm || kelda::use_hall); }
bool hall_physical(int) { return physical(0) && kelda::use_hall; }
bool ambi_physical(int) { return physical(0) && kelda::use_ambi; }
bool c_coefficients(int) {
  return kelda::eta_constant && (kelda::eta_const_type == kelda::icnstsemi || kelda::eta_const_type == kelda::icnst);
}
// The complement of constant: the rows resting on this test, directly or through massfrac and
// rays, disappear as soon as eta_constant is set.
bool ionisation(int) { return !kelda::eta_constant; }
bool massfrac(int) { return ionisation(0) && kelda::use_massfrac; }
bool rays(int) { return ionisation(0) && kelda::ion_rays; }
// With mrn_grains this splits the rays case in two: a single grain size writes a0_grain, a
// distribution writes the pair an_grain and ax_grain.
bool one_grain(int) { return rays(0) && kelda::g_cnst; }
bool mrn_grains(int) { return rays(0) && !kelda::g_cnst; }

// The library's keys, matched exactly (case included), in the order they are written: the
// non-ideal MHD block, then the ionisation block.
const option_key keys[] = {
    {.name = "use_ohm", .var = &kelda::use_ohm, .start = defaults.use_ohm,
     .comment = "Calculate the coefficient for Ohmic resistivity"},
    {.name = "use_hall", .var = &kelda::use_hall, .start = defaults.use_hall,
     .comment = "Calculate the coefficient for the Hall effect"},
    {.name = "use_ambi", .var = &kelda::use_ambi, .start = defaults.use_ambi,
     .comment = "Calculate the coefficient for ambipolar diffusion"},
    {.name = "eta_constant", .var = &kelda::eta_constant, .start = defaults.eta_constant,
     .comment = "Use constant coefficients for all non-ideal MHD terms"},
    {.name = "eta_const_type", .var = &kelda::eta_const_type, .start = defaults.eta_const_type,
     .comment = "Coefficient type: phys.cnst+B+rho (1), C_NI+B+rho (2), C_NI (3)", .rule = written::when,
     .condition = constant},
    {.name = "n_e_cnst", .var = &kelda::n_e_cnst, .start = defaults.n_e_cnst,
     .comment = "constant electron number density", .rule = written::when, .condition = ne_physical},
    {.name = "hall_lt_zero", .var = &kelda::hall_lt_zero, .start = defaults.hall_lt_zero,
     .comment = "sign of the hall coefficient (<0 if T)", .rule = written::when, .condition = hall_physical},
    {.name = "gamma_AD", .var = &kelda::gamma_ad, .start = defaults.gamma_ad,
     .comment = "ion-neutral coupling coefficient for ambipolar diffusion", .rule = written::when,
     .condition = ambi_physical},
    {.name = "rho_i_cnst", .var = &kelda::rho_i_cnst, .start = defaults.rho_i_cnst,
     .comment = "ionisation density for ambipolar diffusion", .rule = written::when, .condition = ambi_physical},
    {.name = "rho_n_cnst", .var = &kelda::rho_n_cnst, .start = defaults.rho_n_cnst,
     .comment = "neutral density for ambipolar diffusion", .rule = written::when, .condition = ambi_physical},
    {.name = "alpha_AD", .var = &kelda::alpha_ad, .start = defaults.alpha_ad,
     .comment = "power law exponent for ambipolar diffusion", .rule = written::when, .condition = ambi_physical},
    // the coefficients of type 2 are written as semi-constant ones (write_options_kelda)
    {.name = "C_OR", .var = &kelda::c_or, .start = defaults.c_or, .comment = "constant coefficient for ohmic resistivity",
     .rule = written::when, .condition = [](int) { return c_coefficients(0) && kelda::use_ohm; }},
    {.name = "C_HE", .var = &kelda::c_he, .start = defaults.c_he,
     .comment = "constant coefficient for the Hall effect (incl. sign)", .rule = written::when,
     .condition = [](int) { return c_coefficients(0) && kelda::use_hall; }},
    {.name = "C_AD", .var = &kelda::c_ad, .start = defaults.c_ad,
     .comment = "constant coefficient for ambipolar diffusion", .rule = written::when,
     .condition = [](int) { return c_coefficients(0) && kelda::use_ambi; }},
    {.name = "C_nimhd", .var = &kelda::c_nimhd, .start = defaults.c_nimhd,
     .comment = "coefficient to control the non-ideal MHD timestep"},
    {.name = "ion_rays", .var = &kelda::ion_rays, .start = defaults.ion_rays,
     .comment = "Include ionisation from cosmic", .rule = written::when, .condition = ionisation},
    {.name = "ion_thermal", .var = &kelda::ion_thermal, .start = defaults.ion_thermal,
     .comment = "Include thermal ionisation", .rule = written::when, .condition = ionisation},
    {.name = "use_massfrac", .var = &kelda::use_massfrac, .start = defaults.use_massfrac,
     .comment = "Use mass fraction (T) /abundance (F)", .rule = written::when, .condition = ionisation},
    {.name = "massfrac_X", .var = &kelda::massfrac_x, .start = defaults.massfrac_x,
     .comment = "Hydrogen mass fraction", .rule = written::when, .condition = massfrac},
    {.name = "massfrac_Y", .var = &kelda::massfrac_y, .start = defaults.massfrac_y,
     .comment = "Helium mass fraction", .rule = written::when, .condition = massfrac},
    {.name = "g_cnst", .var = &kelda::g_cnst, .start = defaults.g_cnst,
     .comment = "Use constant (T) / MRN (F) grain distribution", .rule = written::when, .condition = rays},
    {.name = "fdg", .var = &kelda::fdg, .start = defaults.fdg, .comment = "dust-to-gas mass ratio",
     .rule = written::when, .condition = rays},
    {.name = "rho_bulk", .var = &kelda::rho_bulk, .start = defaults.rho_bulk,
     .comment = "bulk grain density (g/cm^3)", .rule = written::when, .condition = rays},
    {.name = "a0_grain", .var = &kelda::a0_grain, .start = defaults.a0_grain, .comment = "grain radius (cm)",
     .rule = written::when, .condition = one_grain},
    {.name = "an_grain", .var = &kelda::an_grain, .start = defaults.an_grain, .comment = "minimum grain radius (cm)",
     .rule = written::when, .condition = mrn_grains},
    {.name = "ax_grain", .var = &kelda::ax_grain, .start = defaults.ax_grain, .comment = "maximum grain radius (cm)",
     .rule = written::when, .condition = mrn_grains},
    {.name = "zeta", .var = &kelda::zeta_cgs, .start = defaults.zeta_cgs,
     .comment = "cosmic ray ionisation rate (s^-1)", .rule = written::when, .condition = rays},
    {.name = "mass_MionR_mp", .var = &kelda::mass_mionr_mp, .start = defaults.mass_mionr_mp,
     .comment = "metallic ion mass (m_proton)", .rule = written::when, .condition = rays},
};
// The rows from the key first up to the key last (included), or to the end.
std::span<const option_key> rows(std::string_view first, std::string_view last = {}) {
  const std::span<const option_key> all(keys);
  // Both names must be in the table, with first not after last: the pointers found are used
  // without a check. Since a block is cut out by position, moving a row in keys can move it into
  // another block or out of the file.
  const option_key* from = infile_utils::find_key(all, first);
  // Without a last key this points at the final row, so that the one-past-the-end step below
  // serves both cases.
  const option_key* to = last.empty() ? all.data() + all.size() - 1 : infile_utils::find_key(all, last);
  return {from, to + 1};
}

// Free-format read of one value into its row's variable. A real that is not finite is refused
// with a read status rather than a stop, and leaves the value as it was: read_key would stop
// the run instead.
int read_row(const option_key& k, std::string_view valstring) {
  return std::visit(
      [valstring](auto* p) -> int {
        using T = std::remove_pointer_t<decltype(p)>;
        // Decided at compile time for each pointer type of the variant, so the read below is
        // instantiated for these three types only.
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int> || std::is_same_v<T, double>) {
          // Reading into a copy keeps the setting intact until the value has been accepted; a
          // failed read returns before the assignment.
          T v = *p;
          const int ierr = fort::read_list(valstring, v);
          if (ierr != 0) return ierr;
          if constexpr (std::is_same_v<T, double>) {
            if (!std::isfinite(v)) return 1;
          }
          *p = v;
          return 0;
        } else {
          return 1;  // the library has no key of another kind
        }
      },
      k.var);
}

// Keys needed for a complete block, judged from the key of this call and the values held.
int threshold(std::string_view key) {
  using namespace kelda;
  // Five rows have no condition: use_ohm, use_hall, use_ambi, eta_constant and C_nimhd. Constant
  // coefficients add eta_const_type, giving 6; otherwise ion_rays, ion_thermal and use_massfrac
  // are added, giving 8.
  if (key == "eta_constant") return eta_constant ? 6 : 8;
  if (key == "eta_const_type") {
    if (eta_const_type == icnstphys) {
      // With all three effects on this gives 5 + 1 + 1 + 4 = 11: one for n_e_cnst, one for
      // hall_lt_zero and four for gamma_AD, rho_i_cnst, rho_n_cnst and alpha_AD.
      return 5 + ((use_ohm || use_hall) ? 1 : 0) + (use_hall ? 1 : 0) + (use_ambi ? 4 : 0);
    }
    // One coefficient for each active effect: with Ohmic and ambipolar terms but no Hall term the
    // result is 5 + 1 + 0 + 1 = 7.
    return 5 + (use_ohm ? 1 : 0) + (use_hall ? 1 : 0) + (use_ambi ? 1 : 0);
  }
  if (key == "ion_rays") return ion_rays ? 10 : 5;
  // The two extra keys are massfrac_X and massfrac_Y, which are written only when mass fractions
  // are used.
  if (key == "use_massfrac") return use_massfrac ? 7 : 5;
  // The distribution needs one key more than the single size, two grain radii in place of one.
  if (key == "g_cnst") return g_cnst ? 6 : 7;
  return 5;
}

}  // namespace

// The rows are constant but point at the library's live variables, so writing through a row's
// pointer changes the setting itself.
std::span<const infile_utils::option_key> option_keys_kelda() { return keys; }

// Handles one name and value pair per call. The value is stored before the threshold is taken, so
// a switch read now already counts in its own threshold. igotall is worked out afresh on each call
// and can fall back to false when a later key has a higher threshold. For an unknown name imatch
// is false, and ierr and the count stay as they were.
void read_options_kelda(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  imatch = true;
  igotall = false;
  // The table lookup is exact, so blanks left around the name would keep a valid key from
  // matching.
  const std::string key = fort::trim(name);
  if (const option_key* k = infile_utils::find_key(keys, key)) {
    ierr = read_row(*k, valstring);
    // Counts matched calls, not distinct keys: a repeated key counts again, and so does one whose
    // value was refused, which the caller learns from ierr.
    ++ngot;
  } else {
    imatch = false;
  }
  igotall = ngot >= threshold(key);
}

// The count carries over from call to call. Call this before reading another set of options, or
// the earlier keys would count towards the new thresholds.
void reset_read_counts_kelda() { ngot = 0; }

// Writes the blocks in table order, relying on the conditions of the rows to drop keys that do not
// apply to the present settings.
void write_options_kelda(int iunit) {
  fort::write(iunit, "(/,a)", "# options controlling non-ideal MHD");
  infile_utils::write_keys(rows("use_ohm", "alpha_AD"), iunit);
  // the coefficients of type 2 are semi-constant, those of type 3 constant
  const std::string kind = kelda::eta_const_type == kelda::icnstsemi ? "semi-" : "";
  // Written row by row rather than with write_keys because the comment depends on the type: with
  // icnstsemi, C_OR is described as "semi-constant coefficient for ohmic resistivity".
  for (const option_key& k : rows("C_OR", "C_AD")) {
    if (infile_utils::is_written(k)) {
      // std::get throws if the row holds another type, so a row placed between C_OR and C_AD must
      // point at a double.
      infile_utils::write_inopt(*std::get<double*>(k.var), k.name, kind + std::string(k.comment), iunit);
    }
  }
  infile_utils::write_keys(rows("C_nimhd", "C_nimhd"), iunit);
  // Every row from ion_rays on requires varying coefficients, so going on would only print a
  // heading with nothing under it.
  if (kelda::eta_constant) return;

  fort::write(iunit, "(/,a)", "# options controlling ionisation");
  infile_utils::write_keys(rows("ion_rays"), iunit);
}

// Makes the equation of state follow the library's mean molecular mass. The three arguments are
// set only when the values differ, so the caller must initialise ierr to tell the cases apart.
void use_consistent_gmw(int& ierr, double& gmw_old, double& gmw_new) {
  // An absolute tolerance of one double-precision epsilon. From 2 upwards neighbouring doubles lie
  // further apart than this, so there any difference at all triggers the replacement.
  if (std::abs(kelda::meanmolmass - eos::gmw) > 2.220446049250313e-16) {
    ierr = 1;
    // Saved before eos::gmw is overwritten below, so the caller can still report the former value.
    gmw_old = eos::gmw;
    gmw_new = kelda::meanmolmass;
    eos::gmw = kelda::meanmolmass;
  }
}

}  // namespace corvane::kelda_sup
