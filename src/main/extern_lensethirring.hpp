#pragma once
// Lense-Thirring precession of a spinning black hole of mass M and dimensionless spin a whose
// spin axis lies in the x-z plane, at angle blackhole_spin_angle from z towards +x.
// Assumes G = c = 1 in code units.
#include <array>
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::extern_lensethirring {

inline constexpr double bigg = 1.0;
inline constexpr double clight = 1.0;

// The defaults, stated once: the variables below start at them and
// set_defaults_ltforce puts them back.
struct default_values {
  double blackhole_spin = 1.0;
  double blackhole_spin_angle = 0.0;
  double sin_spinangle = 0.0;
  double cos_spinangle = 1.0;
};
inline constexpr default_values defaults{};

inline constinit double blackhole_spin = defaults.blackhole_spin;              // a, from -1 to 1
inline constinit double blackhole_spin_angle = defaults.blackhole_spin_angle;  // radians in memory, degrees in the .in file
inline constinit double sin_spinangle = defaults.sin_spinangle;  // set when the angle is read from the .in file
inline constinit double cos_spinangle = defaults.cos_spinangle;

// Precession vector Omega_p = 2J/r^3 - 6 (J.r) r/r^5 with J = M^2 a (sin, 0, cos).
std::array<double, 3> calc_omegap(std::span<const double, 3> r, double bh_mass);

// vcrossomega = vel x Omega_p(r).
void get_lense_thirring_force(std::span<const double, 3> r, std::span<const double, 3> vel,
                              double bh_mass, std::span<double, 3> vcrossomega);
// Implicit Lense-Thirring part of the second half-kick; vcrossomega is added to (fxi, fyi, fzi).
void update_ltforce_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                             double& fyi, double& fzi, std::span<double, 3> vcrossomega,
                             double dt, double xi, double yi, double zi, double bh_mass);
// Start-of-run checks (G = c = 1, accretion radius outside R_g); ierr = number of problems.
void check_lense_thirring_settings(int& ierr, double accradius1);

// The key of the block held as written, the spin blackhole_spin (the block's angle, held in
// radians and written in degrees, is written and read by the block itself).
std::span<const infile_utils::option_key> option_keys_ltforce();
void read_options_ltforce(std::string_view name, std::string_view valstring, bool& imatch,
                          bool& igotall, int& ierr);
void write_options_ltforce(int iunit);
// Puts the spin and its angle back to their defaults.
void set_defaults_ltforce();
void reset_read_counts_ltforce();

}  // namespace corvane::extern_lensethirring
