// Runtime-input glue of the ionisation library.
#include "main/kelda_supplement.hpp"

#include <cmath>
#include <string>
#include <type_traits>
#include <variant>

#include "lib/kelda/src/kelda.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"

namespace corvane::kelda_sup {
namespace {

using option_ref = std::variant<bool*, int*, double*>;

struct keyed_option {
  std::string_view key;
  option_ref ref;
};

// The library's keys, matched exactly (case included).
const keyed_option* find_key(std::string_view key) {
  using namespace kelda;
  static const keyed_option keys[] = {
      {"use_ohm", &use_ohm},           {"use_hall", &use_hall},
      {"use_ambi", &use_ambi},         {"eta_constant", &eta_constant},
      {"eta_const_type", &eta_const_type}, {"C_OR", &c_or},
      {"C_HE", &c_he},                 {"C_AD", &c_ad},
      {"n_e_cnst", &n_e_cnst},         {"hall_lt_zero", &hall_lt_zero},
      {"gamma_AD", &gamma_ad},         {"rho_i_cnst", &rho_i_cnst},
      {"rho_n_cnst", &rho_n_cnst},     {"alpha_AD", &alpha_ad},
      {"C_nimhd", &c_nimhd},           {"ion_rays", &ion_rays},
      {"ion_thermal", &ion_thermal},   {"use_massfrac", &use_massfrac},
      {"massfrac_X", &massfrac_x},     {"massfrac_Y", &massfrac_y},
      {"g_cnst", &g_cnst},             {"fdg", &fdg},
      {"rho_bulk", &rho_bulk},         {"a0_grain", &a0_grain},
      {"an_grain", &an_grain},         {"ax_grain", &ax_grain},
      {"zeta", &zeta_cgs},             {"mass_MionR_mp", &mass_mionr_mp},
  };
  for (const auto& k : keys) {
    if (k.key == key) return &k;
  }
  return nullptr;
}

// Free-format read of one value; a non-finite real is refused and leaves the value as it was.
int read_value(std::string_view valstring, const option_ref& ref) {
  return std::visit(
      [valstring](auto* p) -> int {
        auto v = *p;
        const int ierr = fort::read_list(valstring, v);
        if (ierr != 0) return ierr;
        if constexpr (std::is_same_v<decltype(v), double>) {
          if (!std::isfinite(v)) return 1;
        }
        *p = v;
        return 0;
      },
      ref);
}

// Keys needed for a complete block, judged from the key of this call and the values held.
int threshold(std::string_view key) {
  using namespace kelda;
  if (key == "eta_constant") return eta_constant ? 6 : 8;
  if (key == "eta_const_type") {
    if (eta_const_type == icnstphys) {
      return 5 + ((use_ohm || use_hall) ? 1 : 0) + (use_hall ? 1 : 0) + (use_ambi ? 4 : 0);
    }
    return 5 + (use_ohm ? 1 : 0) + (use_hall ? 1 : 0) + (use_ambi ? 1 : 0);
  }
  if (key == "ion_rays") return ion_rays ? 10 : 5;
  if (key == "use_massfrac") return use_massfrac ? 7 : 5;
  if (key == "g_cnst") return g_cnst ? 6 : 7;
  return 5;
}

}  // namespace

void read_options_kelda(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  imatch = true;
  igotall = false;
  const std::string key = fort::trim(name);
  if (const keyed_option* opt = find_key(key)) {
    ierr = read_value(valstring, opt->ref);
    ++ngot;
  } else {
    imatch = false;
  }
  igotall = ngot >= threshold(key);
}

void reset_read_counts_kelda() { ngot = 0; }

void write_options_kelda(int iunit) {
  using namespace kelda;
  using infile_utils::write_inopt;
  fort::write(iunit, "(/,a)", "# options controlling non-ideal MHD");
  write_inopt(use_ohm, "use_ohm", "Calculate the coefficient for Ohmic resistivity", iunit);
  write_inopt(use_hall, "use_hall", "Calculate the coefficient for the Hall effect", iunit);
  write_inopt(use_ambi, "use_ambi", "Calculate the coefficient for ambipolar diffusion", iunit);
  write_inopt(eta_constant, "eta_constant", "Use constant coefficients for all non-ideal MHD terms", iunit);
  if (eta_constant) {
    write_inopt(eta_const_type, "eta_const_type", "Coefficient type: phys.cnst+B+rho (1), C_NI+B+rho (2), C_NI (3)",
                iunit);
    if (eta_const_type == icnstphys) {
      if (use_ohm || use_hall) write_inopt(n_e_cnst, "n_e_cnst", "constant electron number density", iunit);
      if (use_hall) write_inopt(hall_lt_zero, "hall_lt_zero", "sign of the hall coefficient (<0 if T)", iunit);
      if (use_ambi) {
        write_inopt(gamma_ad, "gamma_AD", "ion-neutral coupling coefficient for ambipolar diffusion", iunit);
        write_inopt(rho_i_cnst, "rho_i_cnst", "ionisation density for ambipolar diffusion", iunit);
        write_inopt(rho_n_cnst, "rho_n_cnst", "neutral density for ambipolar diffusion", iunit);
        write_inopt(alpha_ad, "alpha_AD", "power law exponent for ambipolar diffusion", iunit);
      }
    } else if (eta_const_type == icnstsemi || eta_const_type == icnst) {
      const std::string kind = eta_const_type == icnstsemi ? "semi-constant" : "constant";
      if (use_ohm) write_inopt(c_or, "C_OR", kind + " coefficient for ohmic resistivity", iunit);
      if (use_hall) write_inopt(c_he, "C_HE", kind + " coefficient for the Hall effect (incl. sign)", iunit);
      if (use_ambi) write_inopt(c_ad, "C_AD", kind + " coefficient for ambipolar diffusion", iunit);
    }
  }
  write_inopt(c_nimhd, "C_nimhd", "coefficient to control the non-ideal MHD timestep", iunit);
  if (eta_constant) return;

  fort::write(iunit, "(/,a)", "# options controlling ionisation");
  write_inopt(ion_rays, "ion_rays", "Include ionisation from cosmic", iunit);
  write_inopt(ion_thermal, "ion_thermal", "Include thermal ionisation", iunit);
  write_inopt(use_massfrac, "use_massfrac", "Use mass fraction (T) /abundance (F)", iunit);
  if (use_massfrac) {
    write_inopt(massfrac_x, "massfrac_X", "Hydrogen mass fraction", iunit);
    write_inopt(massfrac_y, "massfrac_Y", "Helium mass fraction", iunit);
  }
  if (ion_rays) {
    write_inopt(g_cnst, "g_cnst", "Use constant (T) / MRN (F) grain distribution", iunit);
    write_inopt(fdg, "fdg", "dust-to-gas mass ratio", iunit);
    write_inopt(rho_bulk, "rho_bulk", "bulk grain density (g/cm^3)", iunit);
    if (g_cnst) {
      write_inopt(a0_grain, "a0_grain", "grain radius (cm)", iunit);
    } else {
      write_inopt(an_grain, "an_grain", "minimum grain radius (cm)", iunit);
      write_inopt(ax_grain, "ax_grain", "maximum grain radius (cm)", iunit);
    }
    write_inopt(zeta_cgs, "zeta", "cosmic ray ionisation rate (s^-1)", iunit);
    write_inopt(mass_mionr_mp, "mass_MionR_mp", "metallic ion mass (m_proton)", iunit);
  }
}

void use_consistent_gmw(int& ierr, double& gmw_old, double& gmw_new) {
  if (std::abs(kelda::meanmolmass - eos::gmw) > 2.220446049250313e-16) {
    ierr = 1;
    gmw_old = eos::gmw;
    gmw_new = kelda::meanmolmass;
    eos::gmw = kelda::meanmolmass;
  }
}

}  // namespace corvane::kelda_sup
