#pragma once
// Grain growth and fragmentation in the single-size (monodisperse) growth model.
#include <span>
#include <string_view>

namespace corvane::growth {

// -1 no size change, 0 growth only, 1 growth and fragmentation, 2 with the Kobayashi law
inline constinit int ifrag = 1;
inline constinit int isnow = 0;          // snow line: 0 none, 1 by radius, 2 by temperature
inline constinit double rsnow = 100.0;   // snow-line radius in au (the option value)
inline constinit double tsnow = 150.0;   // snow-line condensation temperature (K)
inline constinit double vfragsi = 15.0;  // uniform fragmentation threshold (m/s)
inline constinit double vfraginsi = 5.0;   // threshold inside the snow line (m/s)
inline constinit double vfragoutsi = 15.0;  // threshold outside the snow line (m/s)
inline constinit double gsizemincgs = 5.0e-3;  // smallest grain size under fragmentation (cm)
inline constinit bool wbymass = true;

// Code-unit copies, set by init_growth.
inline constinit double rsnow_code = 0.0;  // snow-line radius
inline constinit double vfrag = 0.0;
inline constinit double vfragin = 0.0;
inline constinit double vfragout = 0.0;
inline constinit double grainsizemin = 0.0;
inline constinit double vref = 0.0;        // 1 m/s

void init_growth(int& ierr);
// Turbulent relative velocity of grains; dustgasprop holds cs, rhogas, St and |dv| of one particle.
double vrelative(std::span<const double> dustgasprop, double vt);
void read_options_growth(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                         int& ierr);
void write_options_growth(int iunit);
// Sets the count of growth keys seen and the flyby flag back (at the start of each file read).
void reset_read_counts_growth();
void print_growthinfo(int iprint);

}  // namespace corvane::growth
