// The additive error codes and their messages.
#include <string>

#include "kelda.hpp"
#include "kelda_io.hpp"
#include "kelda_nonideal.hpp"

namespace corvane::kelda {
namespace {

struct coded_message {
  int code;
  std::string_view text;
};
// Each code is 1, 2 or 5 times a power of ten, so codes add up in one integer. A code must be
// added at most once: 1 + 1 would read as the code 2.
constexpr coded_message messages[] = {
    {ierr_nrconv, "kelda_ionR_get_n: n_{i,e,g} did not converge"},
    {ierr_netconv, "kelda_ionT_get_ne: n_electronT did not converge"},
    {ierr_netle0, "kelda_ionT_get_ne: n_electronT < 0"},
    {ierr_nrle0, "kelda_ionR_get_n: unrealistic n_R value (i.e. n_R < 0)"},
    {ierr_zge0, "kelda_ionR_get_n: invalid Z_g > 0 in average Z_grain method"},
    {ierr_fdg_in, "calling error: use_fdg_in=.true., but fdg_in not passed in"},
    {ierr_t, "input error: T == 0.  Verify your code can legitimately input this."},
    {ierr_b, "input error: B == 0.  Verify your code can legitimately input this."},
    {ierr_zave, "Using average-grain-charge method to approximate densities for cosmic rays."},
    {ierr_lagh2, "kelda_ion_get_sigma: Using Langevin cross section for molecular Hydrogen."},
    {ierr_lagh, "kelda_ion_get_sigma: Using Langevin cross section for atomic Hydrogen."},
    {ierr_laghe, "kelda_ion_get_sigma: Using Langevin cross section for Helium."},
    {ierr_sigh, "sigma_Hall == 0 (would otherwise be dominate by round-off errors)"},
    {ierr_scn, "strong coupling approximation (rho_n~ rho) invalid since rho_n < 0.1rho"},
    {ierr_sci, "strong coupling approximation (rho_i<<rho) invalid since rho_i > 0.01rho"},
    {ierr_drift, "drift velocity ~ 0 approximation invalid since v_d > 0.1v"},
    {ierr_vrms, "vrms_min < v < vrms_max is not true"},
    {ierr_nedec, "thermal/cosmic ray decoupling approximation invalid since (n_eI ~ n_eR)"},
    {ierr_alion, "gas is fully ionised"},
    {ierr_rho, "input error: rho < 0 or not finite.  A density must be a finite number >= 0."},
    {ierr_nrlen, "calling error: n_R has fewer than 4 entries (full layout 2+2na, compact 4)"},
    {ierr_t_nonfinite, "input error: T is not finite.  A temperature must be a finite number > 0."},
    {ierr_b_nonfinite, "input error: B is not finite.  A field strength must be a finite number > 0."},
};
constexpr std::size_t message_width = 96;

// Whether decimal digit d holds the code whose leading digit is u (1, 2 or 5): the digit
// is a sum of distinct members of {1, 2, 5}.
bool digit_holds(int d, int u) {
  for (int mask = 1; mask < 8; ++mask) {
    const int sum = ((mask & 1) ? 1 : 0) + ((mask & 2) ? 2 : 0) + ((mask & 4) ? 5 : 0);
    const bool has_u = (u == 1 && (mask & 1)) || (u == 2 && (mask & 2)) || (u == 5 && (mask & 4));
    if (sum == d && has_u) return true;
  }
  return false;
}

}  // namespace

// An unknown code gives an empty view, which kelda_translate_error takes as nothing to print.
std::string_view error_message(int code) {
  for (const auto& m : messages) {
    if (m.code == code) return m.text;
  }
  return {};
}

bool code_present(int ierr, int code) {
  // A sum that kelda_translate_error has made negative answers false here, so test for single
  // codes before translating.
  if (ierr <= 0 || code <= 0) return false;
  int scale = 1;
  // Splits the code into leading digit and position: 200 becomes 2 with scale 100, and in ierr =
  // 700 the digit 7 at that position holds it.
  while (code >= 10 && code % 10 == 0) {
    code /= 10;
    scale *= 10;
  }
  return digit_holds((ierr / scale) % 10, code);
}

void kelda_translate_error(int& ierr) {
  bool fatal = false;
  bool warning = false;
  int rest = ierr > 0 ? ierr : 0;
  int scale = 1;  // 10^p, formed only up to the last position that holds codes
  // The scale stops at 10^8, where the largest product 5 * 10^8 still fits an int; a tenth digit
  // is visited without forming 10^9.
  for (int p = 0; rest > 0; ++p, rest /= 10, scale = p <= 8 ? scale * 10 : scale) {
    const int d = rest % 10;
    if (d == 0) continue;
    // the calling and input errors of the ten- and hundred-millions are fatal like the two
    // lowest positions
    const bool fatal_position = p <= 1 || p == 7 || p == 8;
    if (fatal_position) {
      fatal = true;
    } else {
      warning = true;
    }
    if (p > 8) continue;  // no code above the hundred-millions
    // Fatal messages ignore warn_verbose. Silenced warnings have still set the flag above, so the
    // sign change at the end does not depend on printing.
    const bool print = fatal_position || warn_verbose;
    if (!print) continue;
    // A digit of 3 prints two messages, those of codes 1 and 2 at this position.
    for (const int u : {1, 2, 5}) {
      if (!digit_holds(d, u)) continue;
      const std::string_view text = error_message(u * scale);
      if (text.empty()) continue;  // the highest positions do not hold all three
      std::string field(text);
      // Pads short messages to a common width; a text longer than message_width would be cut.
      field.resize(message_width, ' ');
      write_line(fatal_position ? iprint : iprintw,
                 (fatal_position ? "KELDA: FATAL ERROR: " : "KELDA: WARNING: ") + field);
    }
  }
  // Negative means warnings only; a single fatal code keeps the whole sum positive. Translating a
  // negative value again changes and prints nothing.
  if (warning && !fatal) ierr = -ierr;
}

}  // namespace corvane::kelda
