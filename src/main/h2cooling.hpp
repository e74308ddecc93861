#pragma once
// Net radiative cooling of interstellar gas whose hydrogen, carbon, oxygen and silicon
// chemistry is followed per particle: molecular hydrogen, fine-structure lines of OI, CI,
// SiI, CII and SiII, CO rotational lines, atomic cooling, gas-grain exchange, photoelectric
// heating, recombination on grains and cosmic-ray heating. The temperature-dependent
// coefficients are tabulated once (init_h2cooling) and interpolated linearly in temperature.
#include <array>
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::h2cooling {

// ---- options ----
// The option defaults, stated once: the options below start at them and
// set_defaults_h2cooling puts them back.
struct default_values {
  double dlq = 3.086e19;
  double dphot0 = 1.0801e20;
  int dphotflag = 0;
  double dchem = 3.086e20;
  double abundc = 1.4e-4;
  double abundo = 3.2e-4;
  double abundsi = 1.5e-5;
  double abunde = 2.0e-4;
  double uv_field_strength = 1.0;
  double dust_to_gas_ratio = 1.0;
  double av_conversion_factor = 5.348e-22;
  double cosmic_ray_ion_rate = 1.0e-17;
  int iphoto = 1;
  int iflag_atom = 1;
  double tdust = 10.0;
};
inline constexpr default_values defaults{};

inline constinit double dlq = defaults.dlq;  // length for the dust column of photoelectric heating (cm)
inline constinit double dphot0 = defaults.dphot0;  // photodissociation length for CO and H2 (cm)
inline constinit int dphotflag = defaults.dphotflag;  // photodissociation length static (0) or by radius (1)
inline constinit double dchem = defaults.dchem;  // length in the chemistry of atomic hydrogen (cm)
inline constinit double abundc = defaults.abundc;                              // carbon abundance per hydrogen nucleus
inline constinit double abundo = defaults.abundo;                              // oxygen abundance
inline constinit double abundsi = defaults.abundsi;                            // silicon abundance
inline constinit double abunde = defaults.abunde;                              // electron abundance
inline constinit double uv_field_strength = defaults.uv_field_strength;        // ultraviolet field G0 (Habing units)
inline constinit double dust_to_gas_ratio = defaults.dust_to_gas_ratio;        // relative to the standard value
inline constinit double av_conversion_factor = defaults.av_conversion_factor;  // visual extinction per H column (mag cm^2)
inline constinit double cosmic_ray_ion_rate = defaults.cosmic_ray_ion_rate;    // cosmic-ray ionisation rate of H (1/s)
inline constinit int iphoto = defaults.iphoto;  // photoelectric heating optically thin (0) or with extinction (1)
inline constinit int iflag_atom = defaults.iflag_atom;  // atomic cooling: 1 Galactic gas, 2 metal-free gas, other none
inline constinit double tdust = defaults.tdust;  // dust temperature of the gas-grain exchange (K)

// ---- tables ----
inline constexpr int nmd = 10000;   // temperatures of the rate table
inline constexpr int nrates = 54;   // coefficients per temperature
inline constexpr double tmin = 1.0;
inline constexpr double tmax = 1.0e8;
inline constexpr double dtlog = 8.0 / 9999.0;  // log10(tmax/tmin)/(nmd - 1)
inline constexpr int nco_t = 1996;  // CO table temperatures, 5 to 2000 K
inline constexpr int nco_n = 46;    // CO column densities, log10 N = 14.5 to 19.0
inline fort::vec<double> temptab;                 // (nmd)
inline fort::cols<double, nrates> cltab;          // (54, nmd): coefficient j at temperature i
inline fort::cols<double, nrates> dtcltab;        // slopes in temperature
inline fort::vec<double> co_temptab;              // (1996)
inline fort::vec<double> co_colntab;              // (46)
inline fort::vec<double> co_l0, dtco_l0;          // (1996)
inline fort::cols<double, nco_n> co_lte, co_n05, co_alp;        // (46, 1996)
inline fort::cols<double, nco_n> dtco_lte, dtco_n05, dtco_alp;  // per-kelvin differences

// ---- abundance vector: 1 H2, 2 H, 3 e, 4 H+, 5 OI, 6 CI, 7 CII, 8 SiI, 9 SiII, 10 CO ----
inline constexpr int nabn = 10;
inline constexpr int nrate_terms = 12;

// Builds every table (after the options are read: it uses dust_to_gas_ratio and iflag_atom).
void init_h2cooling();
// Net cooling rate ylam (erg cm^-3 s^-1, positive for cooling) at temperature temp (K),
// hydrogen-nucleus density yn (cm^-3), shielding length dl (cm), velocity divergence divv
// (1/s) and abundances; rates holds the twelve terms whose sum is ylam.
void cool_func(double temp, double yn, double dl, double divv, const std::array<double, nabn>& abundances,
               double& ylam, std::array<double, nrate_terms>& rates);
// Adds the cooling of one particle (code units) to dudti.
void energ_h2cooling(double ui, double rhoi, float divv, double gmwvar, const std::array<double, nabn>& abund,
                     double& dudti);

// Puts the options back to their defaults (the tables are built by init_h2cooling).
void set_defaults_h2cooling();
void write_options_h2cooling(int iunit);
void read_options_h2cooling(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                            int& ierr);
// The key rows of the block, in the order they are written.
std::span<const infile_utils::option_key> option_keys_h2cooling();

}  // namespace corvane::h2cooling

// Fine-structure constants: Einstein coefficients (1/s) and level energies (erg).
namespace corvane::fs_data {
inline constexpr double oxa10 = 8.865e-5, oxa20 = 1.275e-10, oxa21 = 1.772e-5;
inline constexpr double oxe10 = 3.143900886e-14, oxe20 = 4.508821362e-14, oxe21 = 1.364920476e-14;
inline constexpr double cia10 = 7.932e-8, cia20 = 2.054e-14, cia21 = 2.654e-7;
inline constexpr double cie10 = 3.2583576e-15, cie20 = 8.62084104e-15, cie21 = 5.36248344e-15;
inline constexpr double siia10 = 8.4e-6, siia20 = 2.4e-10, siia21 = 4.2e-5;
inline constexpr double siie10 = 1.518726e-14, siie20 = 4.418112e-14, siie21 = 2.899386e-14;
inline constexpr double ciia10 = 2.291e-6, ciie10 = 1.25985225e-14;
inline constexpr double siiia10 = 2.17e-4, siiie10 = 5.691632784e-14;
}  // namespace corvane::fs_data
