// Generalised Newtonian potential.
#include "main/extern_gnewton.hpp"

#include <cmath>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/units.hpp"

namespace corvane::extern_gnewton {

namespace {
// Computes the acceleration around a point mass as a position-only pull and a velocity-dependent
// part, with the matching energy and angular momentum. The implicit update evaluates the
// velocity-dependent part repeatedly until the end-of-step velocity settles, then adds it to the
// caller's acceleration. No state is kept here; the speed of light is derived from the code units
// on each call.
double clight_code() { return 2.997924e10 / (units::udist / units::utime); }

double dot3(const double* a, const double* b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
}  // namespace

void get_gnewton_spatial_force(double xi, double yi, double zi, double mass, double& fextxi,
                               double& fextyi, double& fextzi, double& phi) {
  const double r2 = xi * xi + yi * yi + zi * zi;
  if (r2 <= fort::epsilon8) return;
  const double r = std::sqrt(r2);
  const double c = clight_code();
  // g weakens the pull close to the mass and reaches 0 at r = 2M/c^2. With c = 1, M = 1 and r = 4,
  // g = 0.5 and the pull is a quarter of M/r^2.
  const double g = 1.0 - 2.0 * mass / (c * c * r);
  const double fac = mass * g * g / (r2 * r);
  phi = -mass / r;
  fextxi -= fac * xi;
  fextyi -= fac * yi;
  fextzi -= fac * zi;
}

void get_gnewton_vdependent_force(std::span<const double, 3> xyzi, std::span<const double, 3> veli,
                                  double mass, std::span<double, 3> fexti) {
  const double* r = xyzi.data();
  const double* v = veli.data();
  const double r2 = dot3(r, r);
  if (r2 <= fort::epsilon8) return;
  const double rr = std::sqrt(r2);
  const double c = clight_code();
  const double eps = mass / (c * c);
  const double g = 1.0 - 2.0 * mass / (c * c * rr);
  const double rdotv = dot3(r, v);
  const double lx = r[1] * v[2] - r[2] * v[1];
  const double ly = r[2] * v[0] - r[0] * v[2];
  const double lz = r[0] * v[1] - r[1] * v[0];
  const double l2 = lx * lx + ly * ly + lz * lz;
  const double r3 = r2 * rr;
  const double r5 = r3 * r2;
  const double cv = 2.0 * eps * rdotv / (r3 * g);
  const double cr = 3.0 * eps * l2 / r5;
  // Overwrites fexti, whereas the spatial force is subtracted from its outputs. With c = 1, M = 1,
  // r = (4,0,0) and v = (0,0.5,0), rdotv = 0 and l2 = 4, so cr = 12/1024 and the result is
  // (-0.047,0,0).
  for (int k = 0; k < 3; ++k) fexti[k] = cv * v[k] - cr * r[k];
}

void update_gnewton_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                             double& fyi, double& fzi, std::span<double, 3> fexti, double dt,
                             double xi, double yi, double zi, double mass) {
  const double h = 0.5 * dt;
  const std::array<double, 3> pos = {xi, yi, zi};
  const double vhalf[3] = {vhalfx, vhalfy, vhalfz};
  const double f[3] = {fxi, fyi, fzi};
  const double vhalf2 = dot3(vhalf, vhalf);
  std::array<double, 3> w = {vhalfx, vhalfy, vhalfz};
  // Starts at zero because the force routine leaves its output untouched at the centre, and the
  // loop reads it regardless.
  std::array<double, 3> fext = {0.0, 0.0, 0.0};
  bool converged = false;
  for (int n = 1; n <= maxitsext; ++n) {
    get_gnewton_vdependent_force(pos, w, mass, fext);
    double vnew[3];
    double dv[3];
    for (int k = 0; k < 3; ++k) {
      // Uses the copy of the incoming acceleration, which must not yet contain the
      // velocity-dependent part; fxi, fyi and fzi are raised once, after the loop.
      vnew[k] = vhalf[k] + h * (f[k] + fext[k]);
      dv[k] = vnew[k] - w[k];
    }
    // Change relative to the half-step speed; a particle starting from rest is measured
    // against its new speed instead (and is converged when both are zero).
    double scale2 = vhalf2;
    if (scale2 < fort::tiny8) scale2 = dot3(vnew, vnew);
    const double dv2 = dot3(dv, dv);
    const double err = scale2 < fort::tiny8 ? (dv2 < fort::tiny8 ? 0.0 : fort::huge8) : dv2 / scale2;
    // Both sides are squared, so this accepts a relative change below tolv = 0.01. The force kept
    // is the one evaluated at w, the last guess but one.
    if (err < tolv2) {
      converged = true;
      break;
    }
    for (int k = 0; k < 3; ++k) w[k] = vnew[k];
  }
  if (!converged) {
    io::fatal("update_gnewton_leapfrog", "VELOCITY ITERATIONS ON EXTERNAL FORCE NOT CONVERGED!!");
  }
  fxi += fext[0];
  fyi += fext[1];
  fzi += fext[2];
  for (int k = 0; k < 3; ++k) fexti[k] = fext[k];
}

void get_gnewton_energy(std::span<const double, 3> xyzi, std::span<const double, 3> veli,
                        double mass, double& energy, double& angmomx, double& angmomy,
                        double& angmomz) {
  const double* r = xyzi.data();
  const double* v = veli.data();
  const double r2 = dot3(r, r);
  const double rr = std::sqrt(r2);
  const double c = clight_code();
  // b tends to 1 far from the mass, leaving v^2/2 - M/r. With c = 1, M = 1, r = (4,0,0) and v =
  // (0,0.5,0), b = 2, angmomz = 4 and energy = 0.25 - 0.25 = 0.
  const double b = 1.0 / (1.0 - 2.0 * mass / (c * c * rr));
  const double lx = r[1] * v[2] - r[2] * v[1];
  const double ly = r[2] * v[0] - r[0] * v[2];
  const double lz = r[0] * v[1] - r[1] * v[0];
  angmomx = b * lx;
  angmomy = b * ly;
  angmomz = b * lz;
  const double l2 = lx * lx + ly * ly + lz * lz;
  const double rdotv = dot3(r, v);
  energy = 0.5 * (b * l2 / r2 + b * b * rdotv * rdotv / r2) - mass / rr;
}

}  // namespace corvane::extern_gnewton
