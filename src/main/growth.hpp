#pragma once
// Grain growth and fragmentation in the single-size (monodisperse) growth model.
#include <cstdint>
#include <span>
#include <vector>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/infile_utils.hpp"
#include "main/option_keys.hpp"

namespace corvane::growth {

// The option defaults, stated once: the options below start at them and
// set_defaults_growth puts them back.
struct default_values {
  int ifrag = 1;
  int isnow = 0;
  double rsnow = 100.0;
  double tsnow = 150.0;
  double vfragsi = 15.0;
  double vfraginsi = 5.0;
  double vfragoutsi = 15.0;
  double gsizemincgs = 5.0e-3;
  bool wbymass = true;
};
inline constexpr default_values defaults{};

// -1 no size change, 0 growth only, 1 growth and fragmentation, 2 with the Kobayashi law
inline constinit int ifrag = defaults.ifrag;
inline constinit int isnow = defaults.isnow;                 // snow line: 0 none, 1 by radius, 2 by temperature
inline constinit double rsnow = defaults.rsnow;              // snow-line radius in au (the option value)
inline constinit double tsnow = defaults.tsnow;              // snow-line condensation temperature (K)
inline constinit double vfragsi = defaults.vfragsi;          // uniform fragmentation threshold (m/s)
inline constinit double vfraginsi = defaults.vfraginsi;      // threshold inside the snow line (m/s)
inline constinit double vfragoutsi = defaults.vfragoutsi;    // threshold outside the snow line (m/s)
inline constinit double gsizemincgs = defaults.gsizemincgs;  // smallest grain size under fragmentation (cm)
inline constinit bool wbymass = defaults.wbymass;

// Code-unit copies, set by init_growth.
inline constinit double rsnow_code = 0.0;  // snow-line radius
inline constinit double vfrag = 0.0;
inline constinit double vfragin = 0.0;
inline constinit double vfragout = 0.0;
inline constinit double grainsizemin = 0.0;
inline constinit double vref = 0.0;        // 1 m/s

// Converts the options to code units and checks them; ierr 0 or the code of the last failed
// check (1 grain-size floor, 2 threshold or snow line, 3 inner or outer threshold, 4 viscosity).
void init_growth(int& ierr);
// Rate of change of the grain size of particles 1..npart; updates vrelvf and, for one-fluid
// dust, the gas properties seen by the grains.
void get_growth_rate(int npart, const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
                     fort::cols<double, 4>& dustgasprop, fort::vec<double>& vrelvf,
                     const fort::cols<double, 2>& dustprop, fort::vec<double>& dsdt);
// Relative grain velocity of one particle and its ratio to the fragmentation threshold.
void get_vrelonvfrag(std::span<const double> xyzh, std::span<const double> vxyzu, double& vrel, double& vrelvf,
                     std::span<const double> dustgasprop);
// 1 inside the snow line, 2 outside, 0 without a snow line.
void comp_snow_line(std::span<const double> xyzh, std::span<const double> vxyzu, double rhogas, int& izone);
// Grain size and intrinsic density of every particle from the cgs values of the drag module.
void set_dustprop(int npart);
// Raises grain sizes (row 1 of dustprop) below the minimum, for dust and one-fluid gas.
void check_dustprop(int npart, fort::cols<double, 2>& dustprop);
// Turbulent relative velocity of grains; dustgasprop holds cs, rhogas, St and |dv| of one particle.
double vrelative(std::span<const double> dustgasprop, double vt);
void read_options_growth(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                         int& ierr);
void write_options_growth(int iunit);
// Puts the growth options back to their defaults.
void set_defaults_growth();
// Sets the count of growth keys seen and the flyby flag back (at the start of each file read).
void reset_read_counts_growth();
// The key rows of the growth block of the runtime input file, in the order they are written.
std::span<const infile_utils::option_key> option_keys_growth();
// The option pair of the .setup file of the dust set-up.
void read_growth_setup_options(infile_utils::inopts_db& db, int& nerr);
void write_growth_setup_options(int iunit);
void print_growthinfo(int iprint);

// ---- reshaping a grown dust population ----
// One-fluid to two-fluid: one dust particle for every np_ratio gas particles, carrying a
// dust-to-gas mass ratio dust_to_gas; the gas loses its dust fraction. The arrays must have
// room for the new particles (a fatal error otherwise).
void convert_to_twofluid(int& npart, fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu,
                         fort::arr<double, 8>& massoftype, fort::arr<std::int32_t, 8>& npartoftype, int np_ratio,
                         double dust_to_gas);
// Sorts the dust particles (type 7) into logarithmic grain-size bins, one particle type per
// bin, merging bins of fewer than 50 particles; reports the bins, and with verbose writes
// them to "bin_distrib.dat". force_smax (in/out) makes smax_user (cm) the upper edge.
void bin_to_multi(int bins_per_dex, bool& force_smax, double smax_user, bool verbose);
// Merges one dust bin of fewer than npartmin particles into its neighbour; grid holds the
// bin edges (1..ndusttypes+1, 0-based storage) and loses the merged edge.
void merge_bins(int npart, std::vector<double>& grid, int npartmin);

}  // namespace corvane::growth
