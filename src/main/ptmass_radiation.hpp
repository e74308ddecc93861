#pragma once
// Radiation from sink particles: luminous sinks push the gas outward as a fraction of their
// gravity, and the dust temperature of the gas follows from the first sink (the star), by a
// radius law or by a radiative-equilibrium profile of the Lucy form computed along a line
// through the star.
#include <array>
#include <span>
#include <string_view>
#include <vector>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::ptmass_radiation {

// The option defaults, stated once: the options below start at them and
// set_defaults_ptmass_radiation puts them back.
struct default_values {
  int isink_radiation = 0;
  double alpha_rad = 0.0;
  int iget_tdust = 0;
};
inline constexpr default_values defaults{};

inline constinit int isink_radiation = defaults.isink_radiation;  // 0 off, 1 fixed fraction alpha_rad, 2 from the dust opacity
inline constinit double alpha_rad = defaults.alpha_rad;           // radiation pressure over gravity (isink_radiation 1)
inline constinit int iget_tdust = defaults.iget_tdust;  // dust temperature: 0 none, 1 radius law, 2 Lucy profile

inline constexpr int n_radial = 1024;                    // radial points of the equilibrium profile
inline constexpr std::array<double, 3> u{0.0, 0.0, 1.0};  // direction of the sampling line

// Adds the radiative acceleration of every luminous sink to fext of particles 1..npart.
void get_rad_accel_from_ptmass(int nptmass, int npart, const fort::cols<double, 4>& xyzh,
                               const fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& fext);
// Dust temperature (K) of particles 1..npart from the first sink, as iget_tdust says.
void get_dust_temperature_from_ptmass(int npart, const fort::cols<double, 4>& xyzh, int nptmass,
                                      const fort::cols<double, 17>& xyzmh_ptmass, fort::vec<double>& dust_temp);

// ---- the Lucy profile ----
// Equilibrium temperature of the gas around a star at (xa, ya, za) of radius r_star and
// effective temperature t_star, interpolated onto the particles.
void get_teq_from_lucy(int npart, const fort::cols<double, 4>& xyzh, double xa, double ya, double za, double r_star,
                       double t_star, fort::vec<double>& dust_temp);
// Squared distance of a point (offset d from a point of the line) from the line along u.
double sq_distance_to_line(const std::array<double, 3>& d);
// Density rho/s^2 at the 2 n_radial + 1 points of the line from -dmax to dmax (0 inside the
// star), summed over the kernels of the listed particles (1-based numbers).
void density_along_line(const fort::cols<double, 4>& xyzh, const std::array<double, 3>& r0, double dmax,
                        double r_star, const std::vector<int>& list, std::vector<double>& f);
// Radiative-equilibrium temperature at radii i dr, i = 0..n_radial (entry 0 is the star's).
void calculate_teq(double r_star, double t_star, double dr, const std::vector<double>& f, std::vector<double>& teq);
void interpolate_on_particles(int npart, const fort::cols<double, 4>& xyzh, const std::array<double, 3>& r0,
                              double dr, const std::vector<double>& teq, fort::vec<double>& dust_temp);

// ---- the option pair ----
// The keys of the pair, in the order they are written.
std::span<const infile_utils::option_key> option_keys_ptmass_radiation();
void write_options_ptmass_radiation(int iunit);
void read_options_ptmass_radiation(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                                   int& ierr);
// Puts the options back to their defaults.
void set_defaults_ptmass_radiation();
// Sets the count of keys seen back to 0 (at the start of each file read).
void reset_read_counts_ptmass_radiation();

}  // namespace corvane::ptmass_radiation
