// Lense-Thirring precession about a spinning black hole.
#include "main/extern_lensethirring.hpp"

#include <cmath>
#include <string>

#include "main/fort/fort.hpp"
#include "main/extern_leapfrog.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "main/vectorutils.hpp"

namespace corvane::extern_lensethirring {

namespace {
// Gives the acceleration v x Omega that a spinning hole adds to a moving particle. calc_omegap is
// the one source of Omega: the explicit force crosses it with the current velocity, and the
// implicit kick hands it to the shared 3x3 solver. The spin and the sine and cosine of its angle
// are shared state set by the options reader. calc_omegap uses the sine and cosine, not the angle,
// so code changing the angle must refresh both.
int ngot = 0;  // readings of "blackhole_spin" since the start of the current file
using physcon::deg_to_rad;
using physcon::rad_to_deg;

using infile_utils::option_key;
const option_key keys[] = {
    {.name = "blackhole_spin", .var = &blackhole_spin, .start = defaults.blackhole_spin,
     .comment = "spin of central black hole (-1 to 1)",
     .low = infile_utils::refuse_below(-1.0, "invalid spin parameter for black hole"),
     .high = infile_utils::refuse_above(1.0, "invalid spin parameter for black hole")},
};
const infile_utils::key_block block{"read_options_ltforce", keys};
}  // namespace

// G and c do not appear, so the result holds in units where both are 1. With M = 1, spin 1 and
// angle 0, J = (0,0,1): at r = (2,0,0) Omega is (0,0,0.25), while on the axis at (0,0,2) it is
// 0.25 - 0.75 = -0.5 along z, reversed and twice as strong.
std::array<double, 3> calc_omegap(std::span<const double, 3> r, double bh_mass) {
  const double jfac = bh_mass * bh_mass * blackhole_spin;
  const double jx = jfac * sin_spinangle;
  const double jy = 0.0;
  const double jz = jfac * cos_spinangle;
  const double rr2 = r[0] * r[0] + r[1] * r[1] + r[2] * r[2];
  // At the hole itself the precession is undefined; it is taken as zero there, as the
  // point-mass force of the same choices is.
  if (rr2 <= fort::epsilon8) return {0.0, 0.0, 0.0};
  const double rr = std::sqrt(rr2);
  const double r3 = rr2 * rr;
  const double r5 = r3 * rr2;
  const double jdotr = jx * r[0] + jy * r[1] + jz * r[2];
  return {2.0 * jx / r3 - 6.0 * jdotr * r[0] / r5, 2.0 * jy / r3 - 6.0 * jdotr * r[1] / r5,
          2.0 * jz / r3 - 6.0 * jdotr * r[2] / r5};
}

// Overwrites vcrossomega. The result is perpendicular to the velocity, so it turns the motion
// without changing the speed.
void get_lense_thirring_force(std::span<const double, 3> r, std::span<const double, 3> vel,
                              double bh_mass, std::span<double, 3> vcrossomega) {
  const vectorutils::vec3 omegap = calc_omegap(r, bh_mass);
  const vectorutils::vec3 v = {vel[0], vel[1], vel[2]};
  vectorutils::vec3 vxo{};
  vectorutils::cross_product3d(v, omegap, vxo);
  for (int k = 0; k < 3; ++k) vcrossomega[k] = vxo[k];
}

void update_ltforce_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                             double& fyi, double& fzi, std::span<double, 3> vcrossomega,
                             double dt, double xi, double yi, double zi, double bh_mass) {
  // Omega_p at the particle's position stays fixed during the kick.
  const std::array<double, 3> pos = {xi, yi, zi};
  // Omega depends on position alone, which makes the equation linear in the velocity, and one
  // matrix inversion solves it without iterating. The acceleration passed in must not yet include
  // this force, or it would count twice.
  extern_leapfrog::implicit_vcross_kick(vhalfx, vhalfy, vhalfz, fxi, fyi, fzi, vcrossomega, dt,
                                        calc_omegap(pos, bh_mass), "extern_lensethirring");
}

void check_lense_thirring_settings(int& ierr, double accradius1) {
  static constexpr std::string_view where = "Lense-Thirring";
  // Tight enough that the units must be built from the same digits of G and c as used here: a unit
  // set based on c = 2.99792458e10 would be off by about 2e-7 and be refused.
  constexpr double tol = 1.e-10;
  ierr = 0;
  const double ccode = 2.997924e10 / (units::udist / units::utime);
  if (std::abs(ccode - 1.0) > tol) {
    io::error(where, "c /= 1 in code units, but assumed for Lense-Thirring force",
              {.var = "c", .val = ccode});
    ierr = 1;
  }
  // Converts G from cgs, whose dimensions are length^3 / (mass time^2), into code units.
  const double gcode =
      6.672041e-8 * units::umass * units::utime * units::utime / fort::ipow<3>(units::udist);
  if (std::abs(gcode - 1.0) > tol) {
    io::error(where, "G /= 1 in code units, but assumed for Lense-Thirring force",
              {.var = "G", .val = gcode});
    ++ierr;
  }
  // R_g is taken as 1, which with G = c = 1 means a hole of mass 1 in code units.
  if (accradius1 < 1.0) {
    fort::write_list(io::iprint, "accradius1 = ", accradius1);
    fort::write_list(io::iprint, "R_g        = ", 1.0);
    io::error(where, "Accretion radius is < R_g", {.var = "accradius1", .val = accradius1});
    ++ierr;
  } else if (accradius1 < 30.0) {
    // The limit of 30 is 15 Schwarzschild radii of 2 R_g each. This range is only warned about and
    // does not raise ierr.
    io::warning(where,
                "Accretion radius is < 15 R_Schwarszchild, but Lense-Thirring not good this close "
                "to the BH",
                {.var = "accradius1", .val = accradius1});
  }
}

std::span<const infile_utils::option_key> option_keys_ltforce() { return keys; }

void write_options_ltforce(int iunit) {
  fort::write(iunit, "(/,a)", "# options relating to Lense-Thirring precession");
  infile_utils::write_keys(keys, iunit);
  // The angle is held in radians and written in degrees, which no row converts; the value
  // held is not touched.
  const double angle_deg = blackhole_spin_angle * rad_to_deg;
  infile_utils::write_inopt_real8(angle_deg, "blackhole_spin_angle",
                                  "black hole spin angle w.r.t. x-y plane (0 to 180)", iunit);
}

void read_options_ltforce(std::string_view name, std::string_view valstring, bool& imatch,
                          bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  // Holds for the angle key; for other names the table lookup below replaces it.
  imatch = true;
  if (key == "blackhole_spin_angle") {
    // Read in degrees; a value text that does not convert leaves the angle held (in radians)
    // as it was.
    double angle_deg = blackhole_spin_angle * rad_to_deg;
    ierr = fort::read_list(valstring, angle_deg);
    if (ierr == 0) {
      // Checked in degrees, before conversion, with both ends allowed.
      if (angle_deg > 180.0 || angle_deg < 0.0) {
        io::fatal(block.where, "invalid spin angle for black hole (should be between 0 and 180 degrees)");
      }
      // The angle, sine and cosine change together. An input of 90 stores about 1.5708 with sine 1
      // and cosine near 0, which puts the spin along +x.
      blackhole_spin_angle = angle_deg * deg_to_rad;
      sin_spinangle = std::sin(blackhole_spin_angle);
      cos_spinangle = std::cos(blackhole_spin_angle);
    }
  } else {
    imatch = infile_utils::read_key(block, key, valstring, ierr, ngot);
  }
  // Just the spin advances ngot, so a file without the angle still counts as complete and keeps
  // the angle already held.
  igotall = ngot > 0;
}

void set_defaults_ltforce() {
  infile_utils::reset_keys(keys);
  // The three defaults must agree with one another, as nothing here recomputes the sine and
  // cosine: angle 0 goes with 0 and 1.
  blackhole_spin_angle = defaults.blackhole_spin_angle;
  sin_spinangle = defaults.sin_spinangle;
  cos_spinangle = defaults.cos_spinangle;
}

// Without this, a spin read from an earlier file would satisfy igotall for the next one.
void reset_read_counts_ltforce() { ngot = 0; }

}  // namespace corvane::extern_lensethirring
