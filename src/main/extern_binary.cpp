// Fixed central binary potential.
#include "main/extern_binary.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <tuple>
#include <vector>

#include "main/dump_utils.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"

namespace corvane::extern_binary {

namespace {
int ngot = 0;  // readings of "accradius2" and "binarymassr" since the start of the current file

using infile_utils::option_key;
using infile_utils::refuse_below;
constexpr std::string_view where = "read_options_externbinary";
// The block's choice is whether it writes accradius1 (a file whose central object writes it
// already leaves it out). The mass ratio and the secondary's radius make a complete block.
const option_key keys[] = {
    {.name = "binarymassr", .var = &binarymassr, .start = defaults.binarymassr,
     .comment = "m1/(m1+m2) of central binary system (if iexternalforce=binary)",
     .low = refuse_below(fort::epsilon8, "invalid setting for binary mass ratio (<0)"),
     // binarymassr is star 1's share m1/(m1 + m2) of the unit mass: at 1 or above star 2
     // would have no mass or a negative one (refused naming the value, which no limit does).
     .check = [](double v) {
       if (v >= 1.0) {
         io::fatal(where, "invalid setting for binary mass ratio (must be m1/(m1+m2) < 1)",
                   {.var = "binarymassr", .val = v});
       }
     }},
    {.name = "accradius1", .var = &accradius1, .start = defaults.accradius1, .comment = "accretion radius of primary",
     .low = refuse_below(0.0, "negative accretion radius"), .rule = infile_utils::written::when,
     .condition = [](int with_accradius1) { return with_accradius1 != 0; }, .counted = false},
    {.name = "accradius2", .var = &accradius2, .start = defaults.accradius2,
     .comment = "accretion radius of secondary (if iexternalforce=binary)",
     .low = refuse_below(0.0, "negative accretion radius")},
    {.name = "eps_soft1", .var = &eps_soft1, .start = defaults.eps_soft1, .comment = "Plummer softening of primary",
     .low = refuse_below(0.0, "negative eps_soft1"), .counted = false},
    {.name = "eps_soft2", .var = &eps_soft2, .start = defaults.eps_soft2, .comment = "Plummer softening of secondary",
     .low = refuse_below(0.0, "negative eps_soft2"), .counted = false},
    {.name = "ramp", .var = &ramp, .start = defaults.ramp, .comment = "ramp up mass of secondary over first 5 orbits?",
     .counted = false},
};
const infile_utils::key_block block{where, keys};

// Mass fraction of star 1 at time t, with the optional ramp over the first five orbits.
double massfrac(double t) {
  if (ramp && t < tramp_end) {
    const double s = std::sin(t / 20.0);
    return binarymassr * s * s;
  }
  return binarymassr;
}

double dist2_star1(double xi, double yi, double zi) {
  return (xi - x1) * (xi - x1) + (yi - y1) * (yi - y1) + zi * zi;
}
double dist2_star2(double xi, double yi, double zi) {
  return (xi - x2) * (xi - x2) + (yi - y2) * (yi - y2) + zi * zi;
}

// Masses accreted inside parallel regions, held back until they can be added in an order that
// does not depend on which thread took which particle: sorted by star, position and mass.
struct held_mass {
  int star;
  double x, y, z, m;
  bool operator<(const held_mass& o) const {
    return std::tie(star, x, y, z, m) < std::tie(o.star, o.x, o.y, o.z, o.m);
  }
};
std::vector<held_mass> held;

void add_accreted_mass(int star, double mi) {
  if (star == 1) {
    accretedmass1 += mi;
  } else {
    accretedmass2 += mi;
  }
}
}  // namespace

void add_held_accreted_mass() {
  std::sort(held.begin(), held.end());
  for (const held_mass& a : held) add_accreted_mass(a.star, a.m);
  held.clear();
}

void update_binary(double ti) {
  add_held_accreted_mass();
  const double q = massfrac(ti);
  binarymassri = q;
  const double theta = surface_force ? 0.0 : ti;
  const double c = std::cos(theta);
  const double s = std::sin(theta);
  x1 = (1.0 - q) * c;
  y1 = (1.0 - q) * s;
  x2 = -q * c;
  y2 = -q * s;
}

void binary_force(double xi, double yi, double zi, double /*ti*/, double& fxi, double& fyi,
                  double& fzi, double& phi) {
  // At the centre of an unsoftened star (softened distance squared not above epsilon) that
  // star adds no potential and no acceleration, as the single point mass of the other
  // choices; the surface force of star 1 likewise has no direction at its centre.
  constexpr double epsilon = fort::epsilon8;
  const double q = binarymassri;
  const double dx1 = xi - x1, dy1 = yi - y1;
  const double dx2 = xi - x2, dy2 = yi - y2;
  const double d12 = dx1 * dx1 + dy1 * dy1 + zi * zi;
  const double d22 = dx2 * dx2 + dy2 * dy2 + zi * zi;
  const double s12 = d12 + eps_soft1 * eps_soft1;
  const double s22 = d22 + eps_soft2 * eps_soft2;
  const double s1 = std::sqrt(s12);
  const double s2 = std::sqrt(s22);

  phi = 0.0;
  if (s12 > epsilon) phi -= q / s1;
  if (s22 > epsilon) phi -= (1.0 - q) / s2;

  double k1 = 0.0;
  if (surface_force) {
    // Solid surface of star 1: the attraction falls to zero at eps_soft1 and turns outward
    // inside it.
    if (d12 > epsilon) {
      const double d1 = std::sqrt(d12);
      k1 = q / (d1 * d1 * d1);
      if (2.0 * eps_soft1 > d1) {
        const double w = (2.0 * eps_soft1 - d1) / eps_soft1;
        k1 *= 1.0 - fort::ipow<4>(w);
      }
    }
  } else if (s12 > epsilon) {
    k1 = q / (s1 * s1 * s1);
  }
  const double k2 = s22 > epsilon ? (1.0 - q) / (s2 * s2 * s2) : 0.0;

  fxi = -dx1 * k1 - dx2 * k2;
  fyi = -dy1 * k1 - dy2 * k2;
  fzi = -zi * k1 - zi * k2;
}

int binary_accretor(double xi, double yi, double zi) {
  if (dist2_star1(xi, yi, zi) < accradius1 * accradius1) return 1;
  if (dist2_star2(xi, yi, zi) < accradius2 * accradius2) return 2;
  return 0;
}

bool binary_accreted(double xi, double yi, double zi, double mi, double /*ti*/) {
  const int star = binary_accretor(xi, yi, zi);
  if (star == 0) return false;
  if (omp_get_level() > 0) {
    // Inside a parallel region (with one thread or many): held back, so that the totals come
    // out the same whatever the number of threads.
#pragma omp critical(extern_binary_held_mass)
    held.push_back({star, xi, yi, zi, mi});
  } else {
    add_held_accreted_mass();
    add_accreted_mass(star, mi);
  }
  return true;
}

void binary_posvel(double ti, std::span<double, 10> posmh, std::span<double, 6> vels) {
  const double q = binarymassri;
  // The header carries the mass ratio with star 2 counted as 1.
  posmh[0] = x1;
  posmh[1] = y1;
  posmh[2] = 0.0;
  posmh[3] = q / (1.0 - q);
  posmh[4] = accradius1;
  posmh[5] = x2;
  posmh[6] = y2;
  posmh[7] = 0.0;
  posmh[8] = 1.0;
  posmh[9] = accradius2;
  const double s = std::sin(ti);
  const double c = std::cos(ti);
  vels[0] = -(1.0 - q) * s;
  vels[1] = (1.0 - q) * c;
  vels[2] = 0.0;
  vels[3] = q * s;
  vels[4] = -q * c;
  vels[5] = 0.0;
}

void write_headeropts_externbinary(dump_utils::dump_h& hdr, double time, int& ierr) {
  static constexpr std::string_view tags[18] = {
      "x1", "y1", "z1", "m1", "h1", "x2", "y2", "z2", "m2", "h2",
      "vx1", "vy1", "vz1", "vx2", "vy2", "vz2", "accretedmass1", "accretedmass2"};
  double posmh[10];
  double vels[6];
  binary_posvel(time, posmh, vels);
  add_held_accreted_mass();
  double vals[18];
  for (int k = 0; k < 10; ++k) vals[k] = posmh[k];
  for (int k = 0; k < 6; ++k) vals[10 + k] = vels[k];
  vals[16] = accretedmass1;
  vals[17] = accretedmass2;
  ierr = 0;
  for (int k = 0; k < 18; ++k) dump_utils::add_to_rheader(vals[k], tags[k], hdr, ierr);
}

void read_headeropts_externbinary(const dump_utils::dump_h& hdr, int& ierr) {
  int ierr1 = 0, ierr2 = 0;
  ierr = 0;
  held.clear();  // the totals of the dump replace those of this run
  dump_utils::extracthdr_real8("accretedmass1", accretedmass1, hdr, ierr1);
  dump_utils::extracthdr_real8("accretedmass2", accretedmass2, hdr, ierr2);
  if (ierr1 != 0 || ierr2 != 0) {
    fort::write(io::iprint, "(a)", " ERROR extracting accretedmass1 and accretedmass2 from file");
    ierr = 1;
  }
}

std::span<const infile_utils::option_key> option_keys_externbinary() { return keys; }

void write_options_externbinary(int iunit, bool with_accradius1) {
  infile_utils::write_keys(keys, iunit, with_accradius1 ? 1 : 0);
}

void read_options_externbinary(std::string_view name, std::string_view valstring, bool& imatch,
                               bool& igotall, int& ierr) {
  imatch = infile_utils::read_key(block, fort::trim(name), valstring, ierr, ngot);
  igotall = ngot > 1;
}

void set_defaults_externbinary() {
  infile_utils::reset_keys(keys);
  binarymassri = defaults.binarymassri;
  surface_force = defaults.surface_force;
  x1 = defaults.x1;
  y1 = defaults.y1;
  x2 = defaults.x2;
  y2 = defaults.y2;
  accretedmass1 = defaults.accretedmass1;
  accretedmass2 = defaults.accretedmass2;
  held.clear();
}

void reset_read_counts_externbinary() { ngot = 0; }

}  // namespace corvane::extern_binary
