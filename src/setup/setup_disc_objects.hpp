#pragma once
// What the discs orbit and what is added around them: the central objects (an external
// potential or one to three sinks), the normalisation of each disc's mass, the planets, the
// surface and atmosphere of a planet modelled as the primary of the binary potential, and
// the change to the frame corotating with that planet.
#include <string>

#include "main/fort/arrays.hpp"
#include "setup/setup_disc_file.hpp"

namespace corvane::setup {

// The key suffix of disc slot i as the set-up file's reader takes it ("" for a single disc).
std::string disc_label(int i);
// The key that sets the mass of disc slot i (by its isetgas choice) with its value, for the
// messages that name it; the key's text stays valid until the next call for the same slot.
named_value disc_mass_key(int i);

// Creates the central objects and records the central mass of every disc slot (star_m).
// A placement error of the sink routines stops the run with that routine's code.
void setup_central_objects();
// Turns each used disc's chosen mass setting into sig_norm and disc_m; sums totmass_gas.
void calculate_disc_mass();
// Appends every planet as a sink on a circular orbit.
void set_planets(int npart, const fort::arr<double, 8>& massoftype, const fort::cols<double, 4>& xyzh);
// Unnormalised density of a planet's atmosphere at radius r (atm_type 1: r^-3,
// 2: r^(-1/(gamma-1))).
double atm_dens(double r);
// Surface radius and atmosphere of a planet with a surface, then the corotating frame.
// npart and npartoftype(1) grow by the atmosphere particles.
void planet_atmosphere(int id, int& npart, fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu,
                       fort::arr<int, 8>& npartoftype, double hfact);
// Subtracts the velocity of the frame rotating at sqrt(m/a0^3) about z from particles
// 1..npart_disc and sets particles npart_disc+1..npart at rest in that frame.
void make_corotate(const fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu, double a0, double mass,
                   int npart, int npart_disc);

}  // namespace corvane::setup
