#pragma once
// Fixed central binary: two Plummer-softened point masses of total mass 1 on a circular orbit
// of separation 1 and angular speed 1 about the origin (G = 1), each with its own accretion
// radius. The mass of star 1 can be ramped up over the first five orbits, and star 1 can be
// given a solid surface (a planet), in which case both stars stand still on the x axis.
// accradius1 is also the soft accretion radius of the single central object of the other
// accreting external forces.
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::dump_utils {
struct dump_h;
}

namespace corvane::extern_binary {

// The defaults, stated once: the variables below start at them and
// set_defaults_externbinary puts them back.
struct default_values {
  double binarymassr = 0.5;
  double binarymassri = 0.0;
  double accradius1 = 0.5;
  double accradius2 = 0.5;
  double eps_soft1 = 0.0;
  double eps_soft2 = 0.0;
  bool ramp = false;
  bool surface_force = false;
  double x1 = 0.0;
  double y1 = 0.0;
  double x2 = 0.0;
  double y2 = 0.0;
  double accretedmass1 = 0.0;
  double accretedmass2 = 0.0;
};
inline constexpr default_values defaults{};

inline constinit double binarymassr = defaults.binarymassr;      // q = m1/(m1 + m2), star 1's share of the unit mass
inline constinit double binarymassri = defaults.binarymassri;    // the mass fraction in force at the current time
inline constinit double accradius1 = defaults.accradius1;        // accretion radius of star 1 (and of a central object)
inline constinit double accradius2 = defaults.accradius2;        // accretion radius of star 2
inline constinit double eps_soft1 = defaults.eps_soft1;          // Plummer softening of star 1 (surface radius scale)
inline constinit double eps_soft2 = defaults.eps_soft2;          // Plummer softening of star 2
inline constinit bool ramp = defaults.ramp;                      // ramp the mass of star 1 up over five orbits
inline constinit bool surface_force = defaults.surface_force;    // star 1 has a solid surface; the stars stand still
inline constinit double x1 = defaults.x1;                        // star 1 at the last update (z = 0)
inline constinit double y1 = defaults.y1;
inline constinit double x2 = defaults.x2;                        // star 2
inline constinit double y2 = defaults.y2;
inline constinit double accretedmass1 = defaults.accretedmass1;  // total mass accreted by star 1
inline constinit double accretedmass2 = defaults.accretedmass2;  // total mass accreted by star 2

// End of the mass ramp: five orbits, 10 pi.
inline constexpr double tramp_end = 31.415926536;

// Mass fraction and star positions at time ti (the held accreted masses are added first).
void update_binary(double ti);

// Acceleration and potential at a position from the state of the last update (overwrites).
void binary_force(double xi, double yi, double zi, double ti, double& fxi, double& fyi,
                  double& fzi, double& phi);

// Which star would take a particle at this position: 1 or 2, 0 for neither. Star 1 is tested
// first. Changes nothing.
int binary_accretor(double xi, double yi, double zi);

// Accretion test: true when a star takes the particle, whose mass mi is then added to that
// star's total. Safe to call from many threads at once. Called inside a parallel region, the
// mass is held back and added, with the others held, by the next update_binary, header write,
// serial call or add_held_accreted_mass, in an order fixed by the stars, positions and masses,
// so that the totals do not depend on the number of threads.
bool binary_accreted(double xi, double yi, double zi, double mi, double ti);
// Adds the masses held back by binary_accreted to the totals. Call outside parallel regions.
void add_held_accreted_mass();

// Positions, mass ratio and accretion radii (posmh) and velocities (vels) of the two stars
// as written to the dump header.
void binary_posvel(double ti, std::span<double, 10> posmh, std::span<double, 6> vels);

void write_headeropts_externbinary(dump_utils::dump_h& hdr, double time, int& ierr);
void read_headeropts_externbinary(const dump_utils::dump_h& hdr, int& ierr);

// The keys of the block: the mass ratio, the stars' accretion radii and softenings, the ramp.
std::span<const infile_utils::option_key> option_keys_externbinary();
void read_options_externbinary(std::string_view name, std::string_view valstring, bool& imatch,
                               bool& igotall, int& ierr);
// with_accradius1 false leaves out the line of accradius1, for a file whose central object
// writes it already.
void write_options_externbinary(int iunit, bool with_accradius1 = true);
// Puts the options back to their defaults and the stars and their accreted mass back to zero.
void set_defaults_externbinary();
void reset_read_counts_externbinary();

}  // namespace corvane::extern_binary
