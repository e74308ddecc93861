#pragma once
// Gas-dust drag: stopping times of grains in gas, Epstein and Stokes regimes.
#include <span>
#include <string_view>

#include "main/dim.hpp"
#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::dust {

// The option defaults, stated once: the options below start at them.
struct default_values {
  int idrag = 1;
  double k_code = 1.0;
  double grainsizecgs = 0.1;
  double graindenscgs = 3.0;
  int irecon = 1;
  bool ilimitdustflux = false;
  int icut_backreaction = 0;
};
inline constexpr default_values defaults{};

// 0 none, 1 Epstein/Stokes, 2 constant drag coefficient K, 3 constant stopping time
inline constinit int idrag = defaults.idrag;
// K or ts per dust species, code units
inline fort::arr<double, dim::maxdusttypes> k_code{{defaults.k_code, defaults.k_code}};
inline constinit double grainsizecgs = defaults.grainsizecgs;  // grain size (cm)
inline constinit double graindenscgs = defaults.graindenscgs;  // intrinsic grain density (g/cm^3)
inline constinit int irecon = defaults.irecon;                 // -1 off, 0 no slope limiter, 1 van Leer MC
inline constinit bool ilimitdustflux = defaults.ilimitdustflux;
inline constinit int icut_backreaction = defaults.icut_backreaction;
inline constinit double seff = 0.0;           // gas mass per collision cross-section (code units)
inline constinit double cste_mu = 0.0;        // sqrt(2/(pi gamma))
inline constinit double coeff_gei_1 = 0.0;    // sqrt(8/(pi gamma))

// Regimes returned by get_ts
inline constexpr int iregime_none = 0;
inline constexpr int iregime_epstein = 1;
inline constexpr int iregime_epstein_supersonic = 2;
inline constexpr int iregime_stokes_low = 3;
inline constexpr int iregime_stokes_mid = 4;
inline constexpr int iregime_stokes_high = 5;

void init_drag(int& ierr);
void get_ts(int idrag, int idust, double sgrain, double densgrain, double rhogas, double rhodust,
            double spsoundgas, double dv2, double& ts, int& iregime);
void read_options_dust(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                       int& ierr);
void write_options_dust(int iunit);
// Sets the counts of dust keys seen back to 0 (at the start of each file read).
void reset_read_counts_dust();
// The key rows of the dust block, in the order they are written.
std::span<const infile_utils::option_key> option_keys_dust();
void print_dustinfo(int iprint);

}  // namespace corvane::dust
