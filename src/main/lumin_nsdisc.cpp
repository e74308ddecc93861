// Neutron-star disc luminosity and the attenuation of its radiation by the disc gas.
#include "main/lumin_nsdisc.hpp"

#include <algorithm>
#include <cmath>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::lumin_nsdisc {

namespace {
constexpr std::string_view where = "lumin_nsdisc";
using physcon::pi;
using physcon::twopi;
// Optical depths from here up count as fully opaque in tau_to_beta, and minus half of this value
// is the floor of careful_log for positive arguments.
constexpr double taubig = 706.893623549172;  // ln(1e307)
constexpr double dphi = 0.2617993878;        // 2 pi/24

using infile_utils::option_key;
const option_key keys[] = {
    {.name = "BurstProfile", .var = &burstprofile, .start = defaults.burstprofile, .comment = "Burst Profile",
     .counted = false},
    {.name = "frac_X", .var = &frac_x, .start = defaults.frac_x, .comment = "Hydrogen fraction (-ve for zero opacity)",
     .counted = false},
    {.name = "rad_trans", .var = &rad_trans, .start = defaults.rad_trans,
     .comment = "Radiation transport prescription", .counted = false},
};
const infile_utils::key_block block{where, keys};

// Electron-scattering opacity in code units, with the fixed temperature correction.
double kappa_code() {
  // The opacity starts in cm^2/g. Multiplying by umass/udist^2 turns it into code units, so its
  // product with a code density and a code length is a dimensionless optical depth.
  const double kappa = 0.2 * (1.0 + frac_x) / 1.0773855330803297;
  return kappa * units::umass / (units::udist * units::udist);
}

double tau_to_beta(double tau) { return tau >= taubig ? 0.0 : std::exp(-tau); }

// Accretion luminosity G M Mdot as a fraction of ledd, with G first converted from cgs to code
// units. No radius is divided out, which amounts to a stellar radius of one code length. ledd must
// already hold the value for this mstar, which is why set_lstar assigns it first.
double get_acclum(double dmdt, double mstar) {
  const double gcode = 6.672041e-8 * units::umass * units::utime * units::utime /
                       (units::udist * units::udist * units::udist);
  return gcode * mstar * dmdt / ledd;
}

// Fills the lower edges of the cells in r, theta, z and phi. The bin functions below invert these
// formulas with the same constants (63, 16, 30, 24), so an edge formula and its bin function must
// be changed together.
void make_grid_points() {
  for (int i = 0; i < nr; ++i) {
    // Quadratic spacing makes the shells thinnest next to rmin: 3969 is 63^2, so i = 63 would land
    // on rmax, and the first shell spans 1/3969 of the range.
    ringrid(i) = rmin + (rmax - rmin) * static_cast<double>(i * i) / 3969.0;
    cyl_ringrid(i) = ringrid(i);
  }
  const double dth = thetamax - thetamin;
  for (int i = 0; i <= 8; ++i) {
    const double u = (8.0 - i) / 8.0;
    // 1 - u^2 runs from 0 at i = 0 to 1 at i = 8, which is the middle angle. The steps shrink from
    // 15/64 to 1/64 of the half range, so the cells are narrowest at the mid-plane.
    thmingrid(i) = thetamin + 0.5 * dth * (1.0 - u * u);
  }
  for (int i = 1; i <= 7; ++i) thmingrid(16 - i) = thetamax - thmingrid(i);
  const double dz = zmax - zmin;
  const double zmid = 0.5 * (zmax + zmin);
  for (int i = 0; i <= 15; ++i) {
    const double u = (15.0 - i) / 15.0;
    // The same scheme in height: edge 0 is zmin, edge 15 is the mid-plane, and the layers are
    // thinnest there.
    zmingrid(i) = zmin + 0.5 * dz * (1.0 - u * u);
  }
  for (int i = 1; i <= 14; ++i) zmingrid(30 - i) = zmid - zmingrid(i);
  for (int i = 0; i < nph; ++i) phmingrid(i) = i * dphi;
  // Read by beta and beta_by_interp_cyl, which give no radiation while it is still 0.
  made_grid_points = 1;
}

// Radial bin, clamped to 0..62 (a radius at or below rmin, or not a number, gives 0).
int rbin_of(double r) {
  if (!(r > rmin)) return 0;
  // Inverse of the ringrid formula: the fraction (i/63)^2 of the range gives back i, up to
  // rounding.
  const double f = 63.0 * std::sqrt((r - rmin) / (rmax - rmin));
  return f >= 62.0 ? 62 : static_cast<int>(f);
}

// Vertical bin, inverting the edge formula; clamped to 0..30.
int zbin_of(double z) {
  // With D = zmax - zmin, a is -D/15 and the root in count equals 2 D u, so count returns 15 (1 -
  // u), the edge number. A distance of 0 gives 0 and a distance of D/2 gives 15. The max with 0
  // keeps rounding at the mid-plane from putting a negative number under the root.
  const double a = 2.0 * (zmin - zmax) / 30.0;
  const double zmid = 0.5 * (zmax + zmin);
  auto count = [a](double dist) {
    const double arg = std::max(0.0, dist * 120.0 * a + 900.0 * a * a);
    return (std::sqrt(arg) + 30.0 * a) / (2.0 * a);
  };
  double f;
  if (z < zmid) {
    f = count(z - zmin);
  } else {
    // The upper half is counted down from zmax: a point at zmax has distance 0 and gets layer 29.
    // Heights far enough above zmax come out as 30, which is not a layer of the grid, so callers
    // must cap or skip it.
    f = 29.0 - std::trunc(count(zmax + zmin - z - zmin));
  }
  // Written as a negated comparison so that a NaN height also ends in bin 0.
  if (!(f >= 0.0)) return 0;
  if (f >= 30.0) return 30;
  return static_cast<int>(f);
}

// Polar bin, inverting the edge formula; outside 0..15 is an internal error.
int thbin_of(double theta) {
  // The same inversion as in zbin_of with 8 cells to each half: count returns 8 (1 - u), and the
  // upper half is numbered down from 15 at thetamax.
  const double a = 2.0 * (thetamin - thetamax) / 16.0;
  auto count = [a](double dist) {
    const double arg = std::max(0.0, dist * 64.0 * a + 256.0 * a * a);
    return static_cast<long>((std::sqrt(arg) + 16.0 * a) / (2.0 * a));
  };
  long j;
  if (!std::isfinite(theta)) {
    // A NaN or infinite angle is sent to the fatal error below, because converting it to an
    // integer would be undefined.
    j = -1;
  } else if (theta < 0.5 * (thetamax + thetamin)) {
    j = count(theta - thetamin);
  } else {
    j = 15 - count(thetamax + thetamin - theta - thetamin);
  }
  if (j < 0 || j > 15) io::fatal(where, "Array out of bounds error in get_grid_bins (theta)");
  return static_cast<int>(j);
}

// Azimuthal bin of an angle in [0, 2 pi), kept inside 0..23.
int phbin_of(double phi) {
  if (!std::isfinite(phi)) return 0;
  // Angles formed as atan2 + pi can equal 2 pi exactly; that gives 24, which the modulo wraps to
  // cell 0.
  return static_cast<int>(fort::modulo(static_cast<long>(24.0 * phi / twopi), 24L));
}

// The pair of neighbouring azimuthal cells around phi, with their centres (wrapped by 2 pi).
void azimuth_pair(double phi, int& ka, int& kb, double& pa, double& pb) {
  // The partner is the next cell if phi lies above the centre of its own cell, otherwise the
  // previous one. Across the seam the partner's centre is shifted by 2 pi to keep pa below pb: for
  // phi = 0.05 the pair is cells 23 and 0, with centres near -0.131 and 0.131.
  const int k = phbin_of(phi);
  double pin, pout, pk;
  get_grid_points(phmingrid, k, nph, phimax, pin, pout, pk);
  if (phi > pk) {
    ka = k;
    kb = k + 1;
    pa = pk;
    if (kb == nph) {
      kb = 0;
      get_grid_points(phmingrid, 0, nph, phimax, pin, pout, pb);
      pb += twopi;
    } else {
      get_grid_points(phmingrid, kb, nph, phimax, pin, pout, pb);
    }
  } else {
    ka = k - 1;
    kb = k;
    pb = pk;
    if (ka < 0) {
      ka = nph - 1;
      get_grid_points(phmingrid, ka, nph, phimax, pin, pout, pa);
      pa -= twopi;
    } else {
      get_grid_points(phmingrid, ka, nph, phimax, pin, pout, pa);
    }
  }
}

// The pair of neighbouring cells of an edge array around x, clamped at both ends.
template <long N>
void cell_pair(const fort::arr<double, N, 0>& edges, int j, int n, double maxx, double x, int& ja,
               int& jb, double& xa, double& xb) {
  // At the ends of the grid the pair is the first two or last two cells, so an x in the outer half
  // of an end cell lies outside xa..xb. The bilinear formula then extrapolates rather than holding
  // the end value.
  double xin, xout, xj;
  get_grid_points(edges, j, n, maxx, xin, xout, xj);
  if (x > xj) {
    ja = std::min(j, n - 2);
  } else {
    ja = std::max(j - 1, 0);
  }
  jb = ja + 1;
  get_bracket_grid_points(edges, ja, n, maxx, xa, xb);
}

// Weighted mean of four corner values: lo and hi select the x side, the last letter the y side. At
// x = xlo and y = ya it returns a_lo_a. The two centres in each direction must differ, and nothing
// limits x or y to the interval.
double bilinear(double a_lo_a, double a_hi_a, double a_lo_b, double a_hi_b, double x, double xlo,
                double xhi, double y, double ya, double yb) {
  return (a_lo_a * (xhi - x) * (yb - y) + a_hi_a * (x - xlo) * (yb - y) +
          a_lo_b * (xhi - x) * (y - ya) + a_hi_b * (x - xlo) * (y - ya)) /
         ((xhi - xlo) * (yb - ya));
}

// Shell whose lower edge is r (robust to rounding of the bin formula).
int shell_of(double r) {
  // A radius taken straight from ringrid can come out of rbin_of one too low, for example 9.9999
  // cut to 9 for edge 10. The comparison with the next edge corrects that.
  int k = rbin_of(r);
  if (k < nr - 1 && ringrid(k + 1) <= r) ++k;
  return k;
}

// Fraction of the star's light that reaches (r, theta, phi), from the spherical grid: nothing at
// or inside rmin, everything when a negative frac_x switches the opacity off. lbetagrid and npgrid
// must have been filled by make_beta_grids.
double beta_by_interp(double r, double theta, double phi) {
  if (r <= rmin) return 0.0;
  if (frac_x < 0.0) return 1.0;
  int rbin, j, k;
  rbin = std::min(rbin_of(r), nr - 1);
  j = thbin_of(theta);
  k = phbin_of(phi);
  double win, wout;
  if (rbin == nr - 1) {
    // The outermost shell has no further edge to interpolate towards, so its own cell value serves
    // for both sides.
    win = std::min(1.0, std::exp(lbetagrid(nr - 1, j, k)));
    wout = win;
  } else {
    // The logarithm of beta is interpolated, in angle only, at the inner and outer edges of the
    // shell; the radial dependence comes from the particle count below.
    win = std::exp(bilin_interp(lbetagrid, ringrid(rbin), theta, phi));
    wout = std::exp(bilin_interp(lbetagrid, ringrid(rbin + 1), theta, phi));
  }
  const int n = npgrid(rbin, j, k);
  // The more particles share the cell, the closer the result is to the outer edge's value. With
  // win = 0.9 and wout = 0.5, one particle gives 0.9 and four give 0.6; an empty cell gives win.
  return n > 0 ? wout + (win - wout) / n : win;
}

double beta_by_interp_cyl(double r, double z, double phi) {
  if (r <= rmin) return 0.0;
  if (frac_x < 0.0) return 1.0;
  if (made_grid_points == 0) return 0.0;  // no grid built yet
  // Keeps heights on or beyond the faces just inside the grid, so they use the outermost layers.
  const double zc = std::clamp(z, zmin + eps, zmax - eps);
  return std::exp(bilin_interp_cyl(cyl_lbetagrid, r, zc, phi));
}

// Polar angle of a point, clamped to the grid (0 at the origin).
double polar_angle(double z, double r) {
  // Rounding can push z/r slightly past 1 in size, where acos returns NaN, and thbin_of treats NaN
  // as fatal.
  const double th = r > 0.0 ? std::acos(std::clamp(z / r, -1.0, 1.0)) : 0.0;
  return std::clamp(th, thetamin, thetamax);
}

// A position with a coordinate that is not a number counts as the origin.
void position_of(const fort::cols<double, 4>& xyzh, int i, double& x, double& y, double& z) {
  x = xyzh(1, i);
  y = xyzh(2, i);
  z = xyzh(3, i);
  if (std::isnan(x) || std::isnan(y) || std::isnan(z)) x = y = z = 0.0;
}
}  // namespace

[[noreturn]] void grid_points_out_of_bounds(std::string_view which) {
  io::fatal(where, std::string("Array out of bounds error in ") + std::string(which));
}

// ---------------------------------------------------------------------------------------
// Options

std::span<const infile_utils::option_key> option_keys_lumin_nsdisc() { return keys; }

// None of the keys is required: the block is never complete on its own.
void read_options_lumin_nsdisc(std::string_view name, std::string_view valstring, bool& imatch,
                               bool& igotall, int& ierr) {
  // read_key needs a counter, but the count is dropped because igotall does not depend on it.
  int nread = 0;
  imatch = infile_utils::read_key(block, fort::trim(name), valstring, ierr, nread);
  igotall = false;
}

void write_options_lumin_nsdisc(int iunit) {
  fort::write(iunit, "(/,a)", "# options relating to the neutron star disc");
  infile_utils::write_keys(keys, iunit);
}

// ---------------------------------------------------------------------------------------
// Luminosity

void set_lstar(int iburstprofile, double time, double dmdt, double mstar) {
  // 4 pi M / kappa. It has to precede the get_acclum call at the end, which divides by it.
  ledd = 12.5663706144 * mstar / kappa_code();
  const double t = time * units::utime;
  // Accretion efficiency rising linearly from 0 at t = 0.25 to 1 at t = 1; t = 0.625 gives 0.5.
  // Here t is the time scaled by utime, while profile -1 compares the unscaled code time.
  auto ramp = [t]() { return t < 0.25 ? 0.0 : (t < 1.0 ? (4.0 * t - 1.0) / 3.0 : 1.0); };
  switch (iburstprofile) {
    case -1:
      lstar_burst = time < 9999.0 ? 0.0 : 1.0;
      acclumeff = 0.0;
      break;
    case 0:
      lstar_burst = 0.0;
      acclumeff = 0.0;
      break;
    case 1:
      if (t < 1.0) {
        lstar_burst = 0.0;
      } else if (t < 1.5) {
        lstar_burst = t - 1.0;
      } else if (t < 10.0) {
        // Meets the linear rise at t = 1.5, where 2 * 8.5^2 / 289 = 0.5, and falls to 0 at t = 10.
        lstar_burst = 2.0 * (t - 10.0) * (t - 10.0) / 289.0;
      } else {
        lstar_burst = 0.0;
      }
      acclumeff = ramp();
      break;
    case 2:
      lstar_burst = 0.0;
      acclumeff = ramp();
      break;
    case 3:
      lstar_burst = 0.0;
      acclumeff = t < 0.25 ? 0.0 : (t < 1.75 ? (4.0 * t - 1.0) / 6.0 : 1.0);
      break;
    case 4:
      if (t < 10.0) {
        lstar_burst = 0.0;
      } else if (t < 10.5) {
        lstar_burst = t - 10.0;
      } else if (t < 20.5) {
        // Continues from the peak of 0.5 at t = 10.5 (400/800) down to 0 at t = 20.5. Profile 6
        // has the same shape with twice the height.
        lstar_burst = (2.0 * t - 41.0) * (2.0 * t - 41.0) / 800.0;
      } else {
        lstar_burst = 0.0;
      }
      acclumeff = ramp();
      break;
    case 5:
      lstar_burst = 1.0;
      acclumeff = 1.0;
      break;
    case 6:
      if (t < 10.0) {
        lstar_burst = 0.0;
      } else if (t < 10.5) {
        lstar_burst = 2.0 * (t - 10.0);
      } else if (t < 20.5) {
        lstar_burst = (2.0 * t - 41.0) * (2.0 * t - 41.0) / 400.0;
      } else {
        lstar_burst = 0.0;
      }
      acclumeff = ramp();
      break;
    case 7:
      // The test on t keeps a negative base out of the fractional powers, which would give NaN.
      // The curve peaks at about 0.62 near t = 5.2.
      lstar_burst = t <= 3.0 ? 0.0 : 9.4 * std::pow(t - 3.0, 1.6) * std::exp(-2.9 * std::pow(t - 3.0, 0.4));
      if (t <= 2.0 || t == 3.0) {
        acclumeff = 0.0;
      } else if (t < 3.0) {
        acclumeff = t - 2.0;
      } else {
        acclumeff = 1.0;
      }
      break;
    case 8:
      lstar_burst = 0.1;
      acclumeff = 0.0;
      break;
    default:
      break;  // the stored burst luminosity and efficiency stay
  }
  // Both parts of lstar are in units of ledd. A negligible efficiency skips the accretion term
  // altogether.
  lumacc = acclumeff > 1e-16 ? acclumeff * get_acclum(dmdt, mstar) : 0.0;
  lstar = lstar_burst + lumacc;
}

// ---------------------------------------------------------------------------------------
// Grids

double careful_log(double x) {
  // Zero has no logarithm, so it is stored as -100, the same value that marks empty cells in the
  // log density grids. Taking exp again gives about 4e-44 instead of an exact 0.
  if (x <= 0.0) return -100.0;
  return std::max(std::log(x), -0.5 * taubig);
}

// Analytic disc profile used only by radiation prescription 3. The last factor brings it to 0 at r
// = 1 and the early return keeps it 0 inside.
double calc_sigma(double r) {
  constexpr double rin = 1.0;
  if (r <= rin) return 0.0;
  return (1.4 * physcon::solarm / units::umass) * 5e-16 * std::pow(r, -1.5) * (1.0 - std::sqrt(rin / r));
}

double calc_scaleheight(double r) {
  // The negative value stands in where the power laws cannot be evaluated. It also keeps the
  // division by h in beta finite on the axis, where calc_sigma is 0 and the optical depth
  // therefore vanishes.
  if (r <= 0.0) return -1000.0;
  const double cs = std::sqrt(eos::polyk) * std::pow(r, -eos::qfacdisc);
  const double omega = std::pow(r, -1.5);
  return cs / omega;
}

// zt is a height for prescription 2 and a polar angle otherwise, and an angle outside the grid is
// fatal in thbin_of. phi is not wrapped here, unlike in phbin_of, so it must lie in [0, 2 pi) to
// give 0 to 23.
void get_grid_bins(double r, double zt, int& rbin, int& ztbin, double phi, int& phibin) {
  rbin = rbin_of(r);
  ztbin = rad_trans == 2 ? zbin_of(zt) : thbin_of(zt);
  phibin = static_cast<int>(24.0 * phi / twopi);
}

// Exact volume between two radii, two polar angles and two azimuths: a full unit sphere gives 1/3
// * 2 * 2 pi = 4 pi/3.
double sphere_segment(double rin, double rout, double thin, double thout, double phin,
                      double phout) {
  return (rout * rout * rout - rin * rin * rin) / 3.0 * (std::cos(thin) - std::cos(thout)) * (phout - phin);
}

double cylinder_segment(double rin, double rout, double zin, double zout, double phin,
                        double phout) {
  return std::abs(zout - zin) * (phout - phin) * (rout * rout - rin * rin) / 2.0;
}

// Interpolates in theta and phi within a single shell. r only selects that shell, so callers
// wanting a radial dependence pass two shell edges, as beta_by_interp does.
double bilin_interp(const sgrid& array, double r, double theta, double phi) {
  const int k = shell_of(r);
  int ja, jb, pa_, pb_;
  double tha, thb, pa, pb;
  cell_pair(thmingrid, thbin_of(theta), nth, thetamax, theta, ja, jb, tha, thb);
  azimuth_pair(phi, pa_, pb_, pa, pb);
  return bilinear(array(k, ja, pa_), array(k, jb, pa_), array(k, ja, pb_), array(k, jb, pb_), theta,
                  tha, thb, phi, pa, pb);
}

double bilin_interp_cyl(const cgrid& array, double r, double z, double phi) {
  // The height only selects a layer; interpolation is in r and phi. The cap is needed because
  // zbin_of can return 30.
  const int layer = std::min(zbin_of(z), nz - 1);
  int ia, ib, pa_, pb_;
  double ra, rb, pa, pb;
  cell_pair(cyl_ringrid, rbin_of(r), nr, rmax, r, ia, ib, ra, rb);
  azimuth_pair(phi, pa_, pb_, pa, pb);
  return bilinear(array(ia, layer, pa_), array(ib, layer, pa_), array(ia, layer, pb_),
                  array(ib, layer, pb_), r, ra, rb, phi, pa, pb);
}

// Rebuilds the grids from the particles in a fixed order: edges, cell densities, optical depth,
// then beta and the logarithms that the interpolation reads. Only the grids of the current
// rad_trans are integrated, so it must run again after that option changes.
void make_beta_grids(const fort::cols<double, 4>& xyzh, double particlemass, int npart) {
  const double kappa = kappa_code();
  make_grid_points();

  npgrid.fill(0);
  densitygrid.fill(0.0);
  ldensitygrid.fill(-100.0);
  cyl_npgrid.fill(0);
  cyl_densitygrid.fill(0.0);
  cyl_ldensitygrid.fill(-100.0);

  for (int i = 1; i <= npart; ++i) {
    double x, y, z;
    position_of(xyzh, i, x, y, z);
    const double r = std::sqrt(x * x + y * y + z * z);
    if (!(r > rmin && r < rmax)) continue;
    const double rcyl = std::sqrt(x * x + y * y);
    const double theta = polar_angle(z, r);
    const double phi = std::atan2(y, x) + pi;
    if (rad_trans == 0 || rad_trans == 1) {
      const int rb = rbin_of(r), j = thbin_of(theta), k = phbin_of(phi);
      double rin, rout, rmid, thin, thout, thmid, phin, phout, phmid;
      get_grid_points(ringrid, rb, nr, rmax, rin, rout, rmid);
      get_grid_points(thmingrid, j, nth, thetamax, thin, thout, thmid);
      get_grid_points(phmingrid, k, nph, phimax, phin, phout, phmid);
      npgrid(rb, j, k) += 1;
      // Each particle adds its mass over the cell volume, so the sum is the mean density of the
      // cell.
      densitygrid(rb, j, k) += particlemass / sphere_segment(rin, rout, thin, thout, phin, phout);
    } else if (rad_trans == 2) {
      const double zc = std::clamp(z, zmin + eps, zmax - eps);
      const int rb = rbin_of(rcyl), j = zbin_of(zc), k = phbin_of(phi);
      // Layer 30 does not exist in the grid arrays.
      if (j >= nz) continue;
      double rin, rout, rmid, zin, zout, zmid_, phin, phout, phmid;
      get_grid_points(cyl_ringrid, rb, nr, rmax, rin, rout, rmid);
      get_grid_points(zmingrid, j, nz, zmax, zin, zout, zmid_);
      get_grid_points(phmingrid, k, nph, phimax, phin, phout, phmid);
      cyl_npgrid(rb, j, k) += 1;
      cyl_densitygrid(rb, j, k) += particlemass / cylinder_segment(rin, rout, zin, zout, phin, phout);
    }
  }

  if (rad_trans == 0 || rad_trans == 1) {
    for (int k = 0; k < nph; ++k) {
      for (int j = 0; j < nth; ++j) {
        // Integrates outwards along one direction by the trapezium rule. The sum starts at shell
        // 1, which leaves shell 0 transparent with beta = 1.
        double tau = 0.0;
        tauradgrid(0, j, k) = 0.0;
        betagrid(0, j, k) = 1.0;
        for (int i = 1; i < nr - 1; ++i) {
          tau += kappa * (ringrid(i + 1) - ringrid(i)) * 0.5 * (densitygrid(i, j, k) + densitygrid(i + 1, j, k));
          tauradgrid(i, j, k) = tau;
          betagrid(i, j, k) = tau_to_beta(tau);
        }
        // There is no shell beyond this one to average with, so its own density is used over the
        // width left up to rmax, with a weight of 1/4.
        tau += kappa * densitygrid(nr - 1, j, k) * (rmax - ringrid(nr - 1)) / 4.0;
        tauradgrid(nr - 1, j, k) = tau;
        betagrid(nr - 1, j, k) = tau_to_beta(tau);
        for (int i = 0; i < nr; ++i) {
          ldensitygrid(i, j, k) = careful_log(densitygrid(i, j, k));
          ltauradgrid(i, j, k) = careful_log(tauradgrid(i, j, k));
          lbetagrid(i, j, k) = careful_log(betagrid(i, j, k));
        }
      }
    }
  }

  // Averages beta over the particles of each cylindrical ring. beta_by_interp reads lbetagrid and
  // npgrid, so this must follow the spherical integration above.
  if (rad_trans == 1) {
    rcyl_sumbeta.fill(0.0);
    rcyl_npart.fill(0);
    for (int i = 1; i <= npart; ++i) {
      double x, y, z;
      position_of(xyzh, i, x, y, z);
      const double r = std::sqrt(x * x + y * y + z * z);
      const double rcyl = std::sqrt(x * x + y * y);
      const int b = rbin_of(rcyl);
      // No radius test here: particles at or inside rmin count in the average with beta = 0, and
      // rings beyond rmax go to the last bin.
      rcyl_npart(b) += 1;
      rcyl_sumbeta(b) += beta_by_interp(r, polar_angle(z, r), std::atan2(y, x) + pi);
    }
    // A bin without particles gets no radiation.
    for (int b = 0; b < nr; ++b) rcyl_betagrid(b) = rcyl_npart(b) > 0 ? rcyl_sumbeta(b) / rcyl_npart(b) : 0.0;
  }

  if (rad_trans == 2) {
    for (int k = 0; k < nph; ++k) {
      for (int i = 0; i < nr; ++i) {
        double tau = 0.0;
        cyl_tauradgrid(i, 0, k) = 0.0;
        cyl_betagrid(i, 0, k) = 1.0;
        // Light enters through both faces, so the depth is summed from the bottom layer up to the
        // mid-plane here and separately from the top layer down below. Layers 0 and 29 are left
        // transparent.
        for (int j = 1; j <= 14; ++j) {
          tau += kappa * (zmingrid(j + 1) - zmingrid(j)) * 0.5 *
                 (cyl_densitygrid(i, j, k) + cyl_densitygrid(i, j + 1, k));
          cyl_tauradgrid(i, j, k) = tau;
          cyl_betagrid(i, j, k) = tau_to_beta(tau);
        }
        // The sum restarts for the upper half. Layer 28 is the first one whose width can be
        // formed, as edge 29 is the last one stored.
        tau = 0.0;
        cyl_tauradgrid(i, 29, k) = 0.0;
        cyl_betagrid(i, 29, k) = 1.0;
        for (int j = 28; j >= 15; --j) {
          tau += kappa * (zmingrid(j + 1) - zmingrid(j)) * 0.5 *
                 (cyl_densitygrid(i, j, k) + cyl_densitygrid(i, j - 1, k));
          cyl_tauradgrid(i, j, k) = tau;
          cyl_betagrid(i, j, k) = tau_to_beta(tau);
        }
        for (int j = 0; j < nz; ++j) {
          cyl_ldensitygrid(i, j, k) = careful_log(cyl_densitygrid(i, j, k));
          cyl_ltauradgrid(i, j, k) = careful_log(cyl_tauradgrid(i, j, k));
          cyl_lbetagrid(i, j, k) = careful_log(cyl_betagrid(i, j, k));
        }
      }
    }
  }
}

// Luminosity reaching (x, y, z): the attenuation factor of the chosen prescription times lstar.
// set_lstar must have run, and for prescriptions 0 to 2 make_beta_grids as well, since the factor
// is read from its grids.
double beta(double x, double y, double z) {
  const double rcyl = std::sqrt(x * x + y * y);
  const double phi = std::atan2(y, x) + pi;
  const double r = std::sqrt(x * x + y * y + z * z);
  double w = 0.0;
  switch (rad_trans) {
    case 0:
      if (r > rmin && r < rmax && made_grid_points != 0) w = beta_by_interp(r, polar_angle(z, r), phi);
      break;
    case 1:
      if (rcyl > rmin && rcyl < rmax) w = rcyl_betagrid(rbin_of(rcyl));
      break;
    case 2:
      w = beta_by_interp_cyl(rcyl, z, phi);
      break;
    case 3: {
      const double h = calc_scaleheight(rcyl);
      // Depth of a Gaussian layer from |z| outwards: 1.2533 is sqrt(pi/2) and 1.4142 is sqrt(2),
      // so the factors after calc_sigma are the integral of exp(-z^2/(2 h^2)) from |z| to
      // infinity. At z = 0 it is the whole half column; far above the disc it tends to 0 and w to
      // 1.
      const double tau = kappa_code() * calc_sigma(rcyl) * 1.2533141373 * h *
                         (1.0 - std::erf(std::abs(z) / (1.4142135624 * h)));
      w = std::exp(-tau);
      break;
    }
    default:
      w = 0.0;
  }
  // Extrapolation at the grid ends can carry the interpolated logarithm above 0, so the result is
  // held between 0 and lstar.
  return std::max(0.0, std::min(lstar, w * lstar));
}

}  // namespace corvane::lumin_nsdisc
