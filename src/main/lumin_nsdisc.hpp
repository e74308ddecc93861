#pragma once
// Radiation field of a luminous neutron star at the centre of a gas disc: the ratio beta of
// radiation force to gravity at a point, the star's luminosity in Eddington units times the
// fraction exp(-tau) of it that reaches the point through the disc gas.
//
// make_beta_grids bins the gas particles into a spherical (or cylindrical) density grid and
// integrates the electron-scattering optical depth outward from the star (or vertically from
// the grid surfaces); set_lstar sets the burst and accretion luminosity. Both run outside
// parallel regions; beta only reads the module state and is called from particle loops.
#include <algorithm>
#include <cstddef>
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"
#include "main/physcon.hpp"

namespace corvane::lumin_nsdisc {

// Fixed-size grid a(0:N1-1, 0:N2-1, 0:N3-1), first index fastest, in static storage.
template <class T, long N1, long N2, long N3>
struct grid3 {
  T v[N1 * N2 * N3]{};
  T& operator()(long i, long j, long k) { return v[offset(i, j, k)]; }
  const T& operator()(long i, long j, long k) const { return v[offset(i, j, k)]; }
  void fill(const T& x) { std::fill(v, v + N1 * N2 * N3, x); }
  static std::size_t offset(long i, long j, long k) {
    CORVANE_BOUNDS(i >= 0 && i < N1, i, 0, N1 - 1);
    CORVANE_BOUNDS(j >= 0 && j < N2, j, 0, N2 - 1);
    CORVANE_BOUNDS(k >= 0 && k < N3, k, 0, N3 - 1);
    return static_cast<std::size_t>(i + N1 * (j + N2 * k));
  }
};

// ---------------------------------------------------------------------------------------
// Options (block "# options relating to the neutron star disc"), and their defaults, stated
// once: the variables below start at them.
struct default_values {
  int burstprofile = 0;
  double frac_x = 0.7;
  int rad_trans = 0;
};
inline constexpr default_values defaults{};
inline constinit int burstprofile = defaults.burstprofile;  // burst profile of the luminosity
inline constinit double frac_x = defaults.frac_x;           // hydrogen fraction (negative: transparent gas)
// Attenuation: 0 spherical grid, radial optical depth; 1 the same averaged over each
// cylindrical-radius bin; 2 cylindrical grid, vertical optical depth; 3 analytic model disc.
inline constinit int rad_trans = defaults.rad_trans;

// Grid limits (code units and radians)
inline constinit double rmin = 1.0;
inline constinit double rmax = 1001.0;
inline constinit double thetamin = 0.0;
inline constinit double thetamax = physcon::pi;
inline constinit double phimax = physcon::twopi;
inline constinit double zmin = -200.0;
inline constinit double zmax = 200.0;
inline constexpr int nr = 63;   // radial cells
inline constexpr int nth = 16;  // polar cells
inline constexpr int nph = 24;  // azimuthal cells
inline constexpr int nz = 30;   // vertical cells
inline constexpr double eps = 1e-6;

// Lower cell edges (the upper edge of the last cell is the limit)
inline fort::arr<double, nr + 1, 0> ringrid;
inline fort::arr<double, nr + 1, 0> cyl_ringrid;
inline fort::arr<double, nth + 1, 0> thmingrid;
inline fort::arr<double, nz + 1, 0> zmingrid;
inline fort::arr<double, nph + 1, 0> phmingrid;

using sgrid_int = grid3<int, nr, nth, nph>;
using sgrid = grid3<double, nr, nth, nph>;
using cgrid_int = grid3<int, nr, nz + 1, nph>;
using cgrid = grid3<double, nr, nz + 1, nph>;

// Spherical grids (radius, polar angle, azimuth)
inline sgrid_int npgrid;       // particles binned into the cell
inline sgrid densitygrid;      // gas density
inline sgrid ldensitygrid;     // careful_log of the density
inline sgrid tauradgrid;       // optical depth from the star
inline sgrid ltauradgrid;      // careful_log of tau
inline sgrid betagrid;         // attenuation factor exp(-tau)
inline sgrid lbetagrid;        // careful_log of the factor (interpolated by the look-ups)
// Cylindrical grids (radius, height, azimuth); layers 0..29 are used
inline cgrid_int cyl_npgrid;
inline cgrid cyl_densitygrid;
inline cgrid cyl_ldensitygrid;
inline cgrid cyl_tauradgrid;
inline cgrid cyl_ltauradgrid;
inline cgrid cyl_betagrid;
inline cgrid cyl_lbetagrid;
// Averages over the cylindrical-radius bins (rad_trans 1)
inline fort::arr<double, nr, 0> rcyl_sumbeta;
inline fort::arr<int, nr, 0> rcyl_npart;
inline fort::arr<double, nr, 0> rcyl_betagrid;

// Luminosity state, in units of the Eddington luminosity except ledd itself
inline constinit double ledd = 0.0;         // Eddington luminosity in code units
inline constinit double lstar_burst = 0.0;  // burst luminosity
inline constinit double acclumeff = 1.0;    // efficiency of the accretion luminosity
inline constinit double lumacc = 0.0;       // accretion luminosity
inline constinit double lstar = 0.0;        // total luminosity seen by beta
inline constinit int made_grid_points = 0;  // 1 once the grids have been built

// ---------------------------------------------------------------------------------------
// The keys of the block: BurstProfile, frac_X and rad_trans.
std::span<const infile_utils::option_key> option_keys_lumin_nsdisc();
void read_options_lumin_nsdisc(std::string_view name, std::string_view valstring, bool& imatch,
                               bool& igotall, int& ierr);
void write_options_lumin_nsdisc(int iunit);

// Eddington, burst and accretion luminosity at time (code units) for accretion rate dmdt
// onto a star of mass mstar.
void set_lstar(int iburstprofile, double time, double dmdt, double mstar);
// Rebuilds every grid from particles 1..npart of xyzh, all of mass particlemass.
void make_beta_grids(const fort::cols<double, 4>& xyzh, double particlemass, int npart);
// Ratio of radiation force to gravity at (x, y, z): between 0 and max(0, lstar).
double beta(double x, double y, double z);

double calc_sigma(double r);        // surface density of the model disc
double calc_scaleheight(double r);  // scale height of the model disc
double careful_log(double x);       // ln x, -100 for x <= 0, never below -353.446811774586

// Cell indices of a point: radius r, second coordinate zt (height for rad_trans 2, else the
// polar angle) and azimuth phi in [0, 2 pi).
void get_grid_bins(double r, double zt, int& rbin, int& ztbin, double phi, int& phibin);
// Edges and centre of cell ix of an edge array with nx cells whose last cell ends at maxx.
template <long N>
void get_grid_points(const fort::arr<double, N, 0>& array, int ix, int nx, double maxx,
                     double& xin, double& xout, double& xmid);
// Centres of cells ix and ix + 1.
template <long N>
void get_bracket_grid_points(const fort::arr<double, N, 0>& array, int ix, int nx, double maxx,
                             double& x1, double& x2);
double sphere_segment(double rin, double rout, double thin, double thout, double phin,
                      double phout);
double cylinder_segment(double rin, double rout, double zin, double zout, double phin,
                        double phout);
// Value of a spherical grid on the shell whose lower edge is r, interpolated in angle.
double bilin_interp(const sgrid& array, double r, double theta, double phi);
// Value of a cylindrical grid on the layer of height z, interpolated in radius and azimuth.
double bilin_interp_cyl(const cgrid& array, double r, double z, double phi);

// Out-of-range cell index: fatal (internal error of a caller).
[[noreturn]] void grid_points_out_of_bounds(std::string_view which);

template <long N>
void get_grid_points(const fort::arr<double, N, 0>& array, int ix, int nx, double maxx,
                     double& xin, double& xout, double& xmid) {
  if (ix < 0 || ix >= nx || ix >= N) grid_points_out_of_bounds("get_grid_points");
  xin = array(ix);
  xout = ix == nx - 1 ? maxx : array(ix + 1);
  xmid = 0.5 * (xin + xout);
}

template <long N>
void get_bracket_grid_points(const fort::arr<double, N, 0>& array, int ix, int nx, double maxx,
                             double& x1, double& x2) {
  if (ix < 0 || ix >= nx - 1 || ix + 1 >= N) grid_points_out_of_bounds("get_bracket_grid_points");
  double xin = 0.0, xout = 0.0;
  get_grid_points(array, ix, nx, maxx, xin, xout, x1);
  get_grid_points(array, ix + 1, nx, maxx, xin, xout, x2);
}

}  // namespace corvane::lumin_nsdisc
