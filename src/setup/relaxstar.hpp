#pragma once
// Relaxation of an SPH star, already placed by a set-up, towards a tabulated radial profile
// of density and pressure. Each iteration shifts every particle along its SPH acceleration
// (plus the gravity of any sinks) by a step of its own local timestep and recomputes the
// derivatives, until the kinetic energy of the shifts is small against the binding energy
// and the particle densities match the profile. With an external force the star is evolved
// in time instead, with the leapfrog step and velocity damping. Writes relax.ev and the dumps relax_00000,
// relax_00001, ... (every fifth iteration) in the working directory.
#include <span>

#include "main/fort/arrays.hpp"
#include "main/infile_utils.hpp"

namespace corvane::relaxstar {

// Options of a star set-up's .setup file, with their defaults stated once: the options start at
// them and set_defaults_relax puts them back.
struct default_values {
  double tol_ekin = 1e-7;
  double tol_dens = 1.0;
  int maxits = 1000;
};
inline constexpr default_values defaults{};

inline constinit double tol_ekin = defaults.tol_ekin;  // stop only when ekin/|epot| is below it
inline constinit double tol_dens = defaults.tol_dens;  // percent: stop only when the density error is below it
inline constinit int maxits = defaults.maxits;

// Values saved on entry and restored at every exit.
inline constinit int ieos_prev = 0;
inline constinit double gammaprev = 0.0;
inline constinit double hfactprev = 0.0;

inline constexpr const char* evfile = "relax.ev";

// Outcome codes (through the optional ierr of relax_star).
inline constexpr int ierr_setup = 1;          // the particle set has errors
inline constexpr int ierr_pressure = 2;       // a profile point without positive thermal energy
inline constexpr int ierr_unbound = 3;        // etherm > |epot| at the start
inline constexpr int ierr_not_converged = 4;  // maxits reached before the stop tests held
inline constexpr int ierr_profile = 5;        // fewer than two profile points, or tables shorter than nt

// nt profile points r, rho, pr (radius increasing); npart particles of the store's xyzh.
// On return the particles are at rest and every option changed for the relaxation is back.
void relax_star(int nt, std::span<const double> rho, std::span<const double> pr, std::span<const double> r,
                int npart, fort::cols<double, 4>& xyzh, int* ierr = nullptr);

// Density error of the particles against the profile (rmserr a fraction of the central
// density) and the largest particle radius; leaves part::ll sorted by radius.
void get_rms_error(int npart, const fort::cols<double, 4>& xyzh, std::span<const double> mr,
                   std::span<const double> rho, double mstar, double& rmserr, double& rmax);

// Puts the options back to their defaults.
void set_defaults_relax();
void read_options_relax(infile_utils::inopts_db& db, int& nerr);
void write_options_relax(int iunit);

}  // namespace corvane::relaxstar
