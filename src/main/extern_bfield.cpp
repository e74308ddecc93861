// Imposed toroidal (tokamak) magnetic field.
#include "main/extern_bfield.hpp"

#include <cmath>
#include <string>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"

namespace corvane::extern_bfield {

namespace {
// Evaluates an analytic magnetic field around a ring and turns it into accelerations and advection
// terms for one particle at a time. A call converts the position to torus coordinates, evaluates
// the chosen profile there along the local unit vectors, and rotates the results back to Cartesian
// components. The profiles depend on the shared atorus and da2, which are derived from rtorus and
// a_on_rtorus. Those two must therefore be set, by reading a_on_R or by check_externb_settings,
// before a field is asked for.
int ngot = 0;              // readings of itype_externB, Rtorus and a_on_R in the current file
bool rtorus_read = false;  // Rtorus has been read in the current file

using infile_utils::option_key;
using infile_utils::refuse_above;
using infile_utils::refuse_at_or_above;
using infile_utils::refuse_at_or_below;
using infile_utils::refuse_below;
constexpr std::string_view where = "read_options_externB";
// The field type, the torus radius and its aspect ratio make a complete block.
const option_key keys[] = {
    {.name = "itype_externB", .var = &itype_externb, .start = defaults.itype_externb,
     .comment = "type of external B field (0=none,1=Wesson torus,2=Gaussian torus)",
     .low = refuse_below(0, "invalid external field setting (itype_externB)"),
     .high = refuse_above(2, "invalid external field setting (itype_externB)")},
    {.name = "Rtorus", .var = &rtorus, .start = defaults.rtorus, .comment = "radius of Torus containing tokamak B field",
     .low = refuse_at_or_below(0.0, "invalid value for Rtorus (must be >0)")},
    {.name = "a_on_R", .var = &a_on_rtorus, .start = defaults.a_on_rtorus,
     .comment = "aspect ratio (a/R) of Torus containing tokamak B field",
     .low = refuse_at_or_below(0.0, "invalid value for a_on_R (must be 0-1)"),
     .high = refuse_at_or_above(1.0, "invalid value for a_on_R (must be 0-1)"),
     .check = [](double) {
       // Reading a_on_R computes atorus from rtorus at once, so an Rtorus that came later would
       // leave atorus and da2 based on the old radius.
       if (!rtorus_read) io::fatal(where, "must read Rtorus before a_on_R in input file");
     }},
    {.name = "nutorus", .var = &nutorus, .start = defaults.nutorus,
     .comment = "winding number of Torus (for itype_externB = 1)",
     .low = refuse_below(1, "invalid setting for nutorus (must be >0)"), .counted = false},
    {.name = "currJ0", .var = &currj0, .start = defaults.currj0, .comment = "normalisation of magnetic current at R=0",
     .counted = false},
    {.name = "Bphi", .var = &bphi, .start = defaults.bphi, .comment = "toroidal magnetic field", .counted = false},
};
const infile_utils::key_block block{where, keys};

// (1 - r^2/a^2)^n for a non-negative integer n.
double ipow_n(double x, int n) {
  // An n of 0 skips the loop and gives 1. The lower limit on the nutorus key keeps the exponent
  // read from a file at 1 or more.
  double p = 1.0;
  for (int k = 0; k < n; ++k) p *= x;
  return p;
}

// Position in torus coordinates: distance r from the ring, poloidal angle theta and azimuth
// phi as cosines and sines, and the guarded reciprocals of r and of the cylindrical radius.
struct torus_coords {
  double r, rinv, rcylinv;
  double costheta, sintheta, cosphi, sinphi;
};

// With rtorus = 1 the point (1.1, 0, 0) gives dr = 0.1, r = 0.1, costheta = 1 and cosphi = 1,
// while (0, 1, 0.1) gives dr = 0, r = 0.1, sintheta = 1 and sinphi = 1.
torus_coords get_torus_coords(double xi, double yi, double zi) {
  constexpr double eps = fort::epsilon8;
  torus_coords c{};
  const double rcyl = std::sqrt(xi * xi + yi * yi);
  // On the z axis the azimuth is undefined. A zero reciprocal makes cosphi and sinphi both 0 and
  // drops the terms divided by the cylindrical radius, instead of producing infinities.
  c.rcylinv = rcyl > eps ? 1.0 / rcyl : 0.0;
  const double dr = rcyl - rtorus;
  c.r = std::sqrt(dr * dr + zi * zi);
  // The same guard on the ring itself: both theta factors become 0, and so does btheta, which is
  // the right limit at the centre of the current.
  c.rinv = c.r > eps ? 1.0 / c.r : 0.0;
  c.costheta = dr * c.rinv;
  c.sintheta = zi * c.rinv;
  c.cosphi = xi * c.rcylinv;
  c.sinphi = yi * c.rcylinv;
  return c;
}

// Current density J_phi, poloidal field B_theta, its radial derivative and the toroidal
// field B_phi of the chosen profile.
struct torus_field {
  double jphi, btheta, dbthetadr, bphi_loc;
};

// In both profiles btheta is the integral of jphi * r from 0 to r, divided by r, so its derivative
// equals jphi - btheta / r. A change to one current profile has to be carried through all three
// expressions.
torus_field get_torus_field(const torus_coords& c) {
  torus_field f{};
  const double r2a2 = c.r * c.r * da2;
  if (itype_externb == 1) {
    const double u = 1.0 - r2a2;
    const double un = ipow_n(u, nutorus);
    const double bfac = atorus * atorus * currj0 / (2.0 * (nutorus + 1.0));
    f.jphi = currj0 * un;
    // For atorus = 0.2, currj0 = 1, nutorus = 2 and r = 0.1: r2a2 = 0.25, u = 0.75, un = 0.5625
    // and bfac = 0.04 / 6, giving btheta of about 0.0385 and dbthetadr of about 0.177, which is
    // 0.5625 - 0.385.
    f.btheta = bfac * (1.0 - un * u) * c.rinv;
    f.dbthetadr = bfac * ((1.0 + (2.0 * nutorus + 1.0) * r2a2) * un - 1.0) * c.rinv * c.rinv;
    // Falls off as one over the cylindrical radius and equals bphi at the ring. The Gaussian
    // profile sets this component to zero, so the Bphi option has no effect there.
    f.bphi_loc = bphi * rtorus * c.rcylinv;
  } else {
    const double e = std::exp(-4.0 * r2a2);
    const double bfac = currj0 * atorus * atorus / 8.0;
    f.jphi = currj0 * e;
    f.btheta = bfac * (1.0 - e) * c.rinv;
    f.dbthetadr = f.jphi - bfac * (1.0 - e) * c.rinv * c.rinv;
    f.bphi_loc = 0.0;
  }
  return f;
}

void cross(const double a[3], const double b[3], double c[3]) {
  c[0] = a[1] * b[2] - a[2] * b[1];
  c[1] = a[2] * b[0] - a[0] * b[2];
  c[2] = a[0] * b[1] - a[1] * b[0];
}
}  // namespace

// The rows are the unit vectors e_r, e_theta and e_phi written out in x, y, z. At theta = 0 and
// phi = 0, for example, vr goes to x, vphi to y and vtheta to z.
void vec_rthetaphi_to_xyz(double vr, double vtheta, double vphi, double& vx, double& vy,
                          double& vz, double costheta, double sintheta, double cosphi,
                          double sinphi) {
  vx = vr * costheta * cosphi - vtheta * sintheta * cosphi - vphi * sinphi;
  vy = vr * costheta * sinphi - vtheta * sintheta * sinphi + vphi * cosphi;
  vz = vr * sintheta + vtheta * costheta;
}

// Multiplies by the transpose of the matrix above, which inverts it as long as each cosine and
// sine pair has unit length.
void vec_xyz_to_rthetaphi(double& vr, double& vtheta, double& vphi, double vx, double vy,
                          double vz, double costheta, double sintheta, double cosphi,
                          double sinphi) {
  vr = vx * costheta * cosphi + vy * costheta * sinphi + vz * sintheta;
  vtheta = -vx * sintheta * cosphi - vy * sintheta * sinphi + vz * costheta;
  vphi = -vx * sinphi + vy * cosphi;
}

void externbfield(double xi, double yi, double zi, double /*hi*/, double vxi, double vyi,
                  double vzi, double rhoi, double bintx, double binty, double bintz,
                  double currjintx, double currjinty, double currjintz, double& bextx,
                  double& bexty, double& bextz, double& fextx, double& fexty, double& fextz,
                  double& vdotgradbx, double& vdotgradby, double& vdotgradbz,
                  std::string_view mode) {
  const torus_coords c = get_torus_coords(xi, yi, zi);
  // The density divides the forces below. This return leaves all outputs as the caller passed
  // them, and it comes before the test of the field type.
  if (rhoi <= fort::epsilon8) {
    io::warning("externB", " rho <= tiny in externalBfield !!!");
    return;
  }
  // With no field all nine outputs are zeroed whatever the mode, whereas the "Bfield" and "fext"
  // branches write only their own three.
  if (itype_externb != 1 && itype_externb != 2) {
    bextx = bexty = bextz = 0.0;
    fextx = fexty = fextz = 0.0;
    vdotgradbx = vdotgradby = vdotgradbz = 0.0;
    return;
  }
  const torus_field f = get_torus_field(c);
  // Acceleration from the imposed current on its own poloidal field. It acts along e_r only, and
  // is negative, towards the ring, when jphi and btheta have the same sign. The toroidal field is
  // parallel to the current and adds nothing.
  const double fr = -f.jphi * f.btheta / rhoi;
  const double ct = c.costheta, st = c.sintheta, cp = c.cosphi, sp = c.sinphi;

  if (fort::eq(mode, "Bfield")) {
    vec_rthetaphi_to_xyz(0.0, f.btheta, f.bphi_loc, bextx, bexty, bextz, ct, st, cp, sp);
  } else if (fort::eq(mode, "fext")) {
    vec_rthetaphi_to_xyz(fr, 0.0, 0.0, fextx, fexty, fextz, ct, st, cp, sp);
  } else if (fort::eq(mode, "all")) {
    vec_rthetaphi_to_xyz(0.0, f.btheta, f.bphi_loc, bextx, bexty, bextz, ct, st, cp, sp);
    double jext[3];
    vec_rthetaphi_to_xyz(0.0, 0.0, f.jphi, jext[0], jext[1], jext[2], ct, st, cp, sp);
    const double bext[3] = {bextx, bexty, bextz};
    const double bint[3] = {bintx, binty, bintz};
    const double jint[3] = {currjintx, currjinty, currjintz};
    double jintxbext[3], jextxbint[3];
    // Only the two mixed terms are added here: internal current on imposed field and imposed
    // current on internal field. The internal current on the internal field is not part of this
    // result.
    cross(jint, bext, jintxbext);
    cross(jext, bint, jextxbint);
    vec_rthetaphi_to_xyz(fr, 0.0, 0.0, fextx, fexty, fextz, ct, st, cp, sp);
    fextx += (jintxbext[0] + jextxbint[0]) / rhoi;
    fexty += (jintxbext[1] + jextxbint[1]) / rhoi;
    fextz += (jintxbext[2] + jextxbint[2]) / rhoi;

    // (v.grad) bext by the chain rule through r, theta and phi. B_theta depends on r only;
    // B_phi is held at its local value; the components turn with the unit vectors.
    double dbdr[3], dbdtheta[3], dbdphi[3];
    vec_rthetaphi_to_xyz(0.0, f.dbthetadr, 0.0, dbdr[0], dbdr[1], dbdr[2], ct, st, cp, sp);
    // Turning theta rotates e_theta into -e_r, so the poloidal field changes along -e_r by its own
    // size.
    vec_rthetaphi_to_xyz(-f.btheta, 0.0, 0.0, dbdtheta[0], dbdtheta[1], dbdtheta[2], ct, st, cp, sp);
    dbdphi[0] = f.btheta * st * sp - f.bphi_loc * cp;
    dbdphi[1] = -f.btheta * st * cp - f.bphi_loc * sp;
    dbdphi[2] = 0.0;
    // Rates of change of r, theta and phi along the velocity. The last two are velocity components
    // divided by their lever arms, so the guarded reciprocals make them 0 on the ring and on the
    // axis.
    const double vdr = vxi * ct * cp + vyi * ct * sp + vzi * st;
    const double vdtheta = (-vxi * st * cp - vyi * st * sp + vzi * ct) * c.rinv;
    const double vdphi = (-vxi * sp + vyi * cp) * c.rcylinv;
    vdotgradbx = vdr * dbdr[0] + vdtheta * dbdtheta[0] + vdphi * dbdphi[0];
    vdotgradby = vdr * dbdr[1] + vdtheta * dbdtheta[1] + vdphi * dbdphi[1];
    vdotgradbz = vdr * dbdr[2] + vdtheta * dbdtheta[2] + vdphi * dbdphi[2];
  } else {
    io::error("externB", "unknown string in call to externBfield");
  }
}

void get_externalb_force(double xi, double yi, double zi, double hi, double rhoi, double& fextx,
                         double& fexty, double& fextz) {
  // Placeholders for the outputs this caller does not need.
  double bx = 0.0, by = 0.0, bz = 0.0;
  double vgx = 0.0, vgy = 0.0, vgz = 0.0;
  externbfield(xi, yi, zi, hi, 0.0, 0.0, 0.0, rhoi, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, bx, by, bz,
               fextx, fexty, fextz, vgx, vgy, vgz, "fext");
}

void check_externb_settings(int& ierr) {
  ierr = 0;
  // Recomputed here so that values which never went through the reader, such as the defaults (1.0
  // * 0.2 = 0.2, da2 = 25), are also in place before the run.
  atorus = a_on_rtorus * rtorus;
  da2 = 1.0 / (atorus * atorus);
  if (atorus <= 0.0) {
    io::error("externB", "atorus not set properly for external Bfield force");
    ierr = 1;
  }
}

std::span<const infile_utils::option_key> option_keys_externb() { return keys; }

void write_options_externb(int iunit) {
  fort::write(iunit, "(/,a)", "# options relating to force from external magnetic field");
  infile_utils::write_keys(keys, iunit);
}

void read_options_externb(std::string_view name, std::string_view valstring, bool& imatch,
                          bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  imatch = infile_utils::read_key(block, key, valstring, ierr, ngot);
  // the torus radius, once read, bounds the minor radius read after it
  if (imatch && key == "Rtorus") rtorus_read = true;
  // Runs after read_key has stored the new ratio.
  if (imatch && key == "a_on_R") {
    atorus = a_on_rtorus * rtorus;
    da2 = 1.0 / (atorus * atorus);
  }
  // Three counted keys complete the block. The keys marked as not counted may be absent and then
  // keep their current values.
  igotall = ngot > 2;
}

// atorus and da2 are not keys, so they keep their values until a_on_R is read or the settings are
// checked again.
void set_defaults_externb() { infile_utils::reset_keys(keys); }

// Needed before each file: a leftover mark would let a_on_R pass on the strength of an Rtorus from
// the previous file, and a leftover count would report the block complete too early.
void reset_read_counts_externb() {
  ngot = 0;
  rtorus_read = false;
}

}  // namespace corvane::extern_bfield
