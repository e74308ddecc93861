#pragma once
// Corotating frame: the centrifugal and Coriolis forces of a frame turning about z with the
// angular speed omega_corotate, and optionally the kernel-softened gravity of a companion and
// of a primary core held at fixed points on the x axis of that frame.
#include <array>
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::extern_corotate {

// The defaults, stated once: the variables below start at them and
// set_defaults_corotate puts them back.
struct default_values {
  double omega_corotate = 1.0;
  int icompanion_grav = 0;
  double companion_mass = 1.0;
  double companion_xpos = 1.0;
  double hsoft = 1.0;
  double primarycore_mass = 1.0;
  double primarycore_xpos = 1.0;
  double primarycore_hsoft = 1.0;
};
inline constexpr default_values defaults{};

inline constinit double omega_corotate = defaults.omega_corotate;  // angular speed of the frame
inline constinit int icompanion_grav = defaults.icompanion_grav;   // 0 none, 1 companion, 2 companion and core
inline constinit double companion_mass = defaults.companion_mass;
inline constinit double companion_xpos = defaults.companion_xpos;  // companion at (companion_xpos, 0, 0)
inline constinit double hsoft = defaults.hsoft;                    // softening length of the companion
inline constinit double primarycore_mass = defaults.primarycore_mass;
inline constinit double primarycore_xpos = defaults.primarycore_xpos;
inline constinit double primarycore_hsoft = defaults.primarycore_hsoft;

// Omega = (0, 0, omega_corotate).
std::array<double, 3> get_omega();

// Adds the centrifugal acceleration at r to (fextxi, fextyi, fextzi) and its potential to phi.
void get_centrifugal_force(std::span<const double, 3> r, double& fextxi, double& fextyi,
                           double& fextzi, double& phi);
// Adds the companion's (and for icompanion_grav = 2 the primary core's) acceleration and potential.
void get_companion_force(std::span<const double, 3> r, double& fextxi, double& fextyi,
                         double& fextzi, double& phi);
// Sets f_cor to the Coriolis acceleration 2 vel x Omega.
void get_coriolis_force(std::span<const double, 3> r, std::span<const double, 3> vel,
                        std::span<double, 3> f_cor, double& poti);
// Implicit Coriolis part of the second half-kick: vcrossomega = v x 2 Omega at the end of the
// step, added to (fxi, fyi, fzi).
void update_coriolis_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                              double& fyi, double& fzi, std::span<double, 3> vcrossomega,
                              double dt);

// The keys of the block: the frame's angular speed, the companion's form icompanion_grav and
// the companion's and primary core's masses, positions and softenings.
std::span<const infile_utils::option_key> option_keys_corotate();
void read_options_corotate(std::string_view name, std::string_view valstring, bool& imatch,
                           bool& igotall, int& ierr);
void write_options_corotate(int iunit);
// Puts the options back to their defaults.
void set_defaults_corotate();
void reset_read_counts_corotate();

}  // namespace corvane::extern_corotate
