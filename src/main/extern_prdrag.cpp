// Poynting-Robertson drag: gravity reduced by radiation pressure and the radiation drag.
#include "main/extern_prdrag.hpp"

#include <cmath>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/option_keys.hpp"
#include "main/units.hpp"

namespace corvane::extern_prdrag {

namespace {
// Models a star whose radiation both offsets its gravity and drags on moving particles, with
// strengths scaled by beta from lumin_nsdisc at the particle's position. The position-only force
// covers gravity and radiation pressure; the drag comes either from a given velocity or from an
// implicit solve for the end-of-step velocity. The multipliers k0, k1 and k2 are shared state set
// through the options, and the options block continues into that of lumin_nsdisc.
int ngot = 0;  // multipliers read since the start of the current file

using infile_utils::option_key;
const option_key keys[] = {
    {.name = "RadiationPressure", .var = &k0, .start = defaults.k0, .comment = "Radiation pressure multiplier"},
    {.name = "TransverseDrag", .var = &k2, .start = defaults.k2, .comment = "Transverse multiplier"},
    {.name = "Redshift", .var = &k1, .start = defaults.k1, .comment = "Redshift multiplier"},
};
const infile_utils::key_block block{"read_options_prdrag", keys};

double gcode() {
  return 6.672041e-8 * units::umass * units::utime * units::utime /
         (units::udist * units::udist * units::udist);
}
double ccode() { return 2.997924e10 / (units::udist / units::utime); }
}  // namespace

void get_prdrag_spatial_force(double xi, double yi, double zi, double mstar, double& fextxi,
                              double& fextyi, double& fextzi, double& phi) {
  const double betai = lumin_nsdisc::beta(xi, yi, zi);
  const double r2 = xi * xi + yi * yi + zi * zi;
  if (r2 <= fort::epsilon8) return;
  const double r = std::sqrt(r2);
  // Pressure and gravity share the same radial form, so one factor covers both. With k0 = 1, beta
  // = 0.25 leaves 75% of gravity, beta = 1 cancels it and a larger beta pushes outwards.
  const double g = gcode() * mstar * (1.0 - k0 * betai);
  phi = -g / r;
  const double fac = g / (r2 * r);
  fextxi -= fac * xi;
  fextyi -= fac * yi;
  fextzi -= fac * zi;
}

void get_prdrag_vdependent_force(std::span<const double, 3> xyzi, std::span<const double, 3> vel,
                                 double mstar, std::span<double, 3> fexti) {
  const double betai = lumin_nsdisc::beta(xyzi[0], xyzi[1], xyzi[2]);
  const double r2 = xyzi[0] * xyzi[0] + xyzi[1] * xyzi[1] + xyzi[2] * xyzi[2];
  if (!(r2 > 0.0)) {  // no direction at the centre: no drag
    fexti[0] = fexti[1] = fexti[2] = 0.0;
    return;
  }
  const double gam = betai * gcode() * mstar / ccode();
  const double rdotv = xyzi[0] * vel[0] + xyzi[1] * vel[1] + xyzi[2] * vel[2];
  for (std::size_t k = 0; k < 3; ++k) {
    // The k1 term acts on the radial velocity alone and the k2 term on all of it. With k1 = k2 =
    // 1, radial motion is therefore damped twice as strongly as transverse motion.
    fexti[k] = -gam * (k2 * vel[k] / r2 + k1 * xyzi[k] * rdotv / (r2 * r2));
  }
}

void update_prdrag_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi, double& fyi,
                            double& fzi, std::span<double, 3> fexti, double dt, double xi,
                            double yi, double zi, double mstar) {
  const double betai = lumin_nsdisc::beta(xi, yi, zi);
  const double r2 = xi * xi + yi * yi + zi * zi;
  if (!(r2 > 0.0)) {  // no direction at the centre: no drag
    fexti[0] = fexti[1] = fexti[2] = 0.0;
    return;
  }
  const double r = std::sqrt(r2);
  const double rhat[3] = {xi / r, yi / r, zi / r};
  const double gamp = betai * mstar / (ccode() * r2);
  const double b = 0.5 * gamp * dt;
  const double v1[3] = {vhalfx + 0.5 * dt * fxi, vhalfy + 0.5 * dt * fyi, vhalfz + 0.5 * dt * fzi};
  // Solves v = v1 - b (k2 v + k1 vr rhat). Projecting onto rhat gives vr first, after which each
  // component follows directly. With b = 0.1, k1 = k2 = 1 and v1 = rhat = (1,0,0), vr = 1/1.2 =
  // 0.833, and the loop gives v = (1 - 0.0833)/1.1 = 0.833 as well.
  const double vr = (v1[0] * rhat[0] + v1[1] * rhat[1] + v1[2] * rhat[2]) / (1.0 + b * (k1 + k2));
  for (std::size_t k = 0; k < 3; ++k) {
    const double v = (v1[k] - b * k1 * vr * rhat[k]) / (1.0 + b * k2);
    fexti[k] = -gamp * (k2 * v + k1 * vr * rhat[k]);
  }
  fxi += fexti[0];
  fyi += fexti[1];
  fzi += fexti[2];
}

std::span<const infile_utils::option_key> option_keys_prdrag() { return keys; }

void write_options_prdrag(int iunit) {
  fort::write(iunit, "(/,a)", "# options relating to Poynting-Robertson drag");
  infile_utils::write_keys(keys, iunit);
  lumin_nsdisc::write_options_lumin_nsdisc(iunit);
}

void read_options_prdrag(std::string_view name, std::string_view valstring, bool& imatch,
                         bool& igotall, int& ierr) {
  imatch = infile_utils::read_key(block, fort::trim(name), valstring, ierr, ngot);
  // Names not in this table are offered to lumin_nsdisc, whose answer replaces imatch. Its own
  // completeness flag is dropped.
  if (!imatch) {
    bool igotall_ns = false;
    lumin_nsdisc::read_options_lumin_nsdisc(name, valstring, imatch, igotall_ns, ierr);
  }
  // True after any one of the three multipliers has been read.
  igotall = ngot > 0;
}

// Call before each new file so that igotall does not carry over.
void reset_read_counts_prdrag() { ngot = 0; }

}  // namespace corvane::extern_prdrag
