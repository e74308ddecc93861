#pragma once
// Placement of one disc of SPH particles about a central mass: the surface-density profiles
// and the disc mass, the tilt and warp of a placed disc, the .discparams summary, and the
// placement itself (radii by the surface density, heights by the vertical Gaussian of a
// vertically isothermal disc, Keplerian velocities with the pressure and black-hole
// corrections, smoothing lengths from the local density, mirrored pairs of particles).
//
// Code units with G = 1 are assumed for the aspect ratios of the summary; the physics itself
// takes G from the current code units. pi is 3.1415926536 throughout.
#include <array>
#include <optional>
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/physcon.hpp"

namespace corvane::setdisc {

// Number of radial points of every radial table: the disc-mass integration, the resolution
// statistics and the search of the largest surface density.
inline constexpr int maxbins = 4096;
using physcon::pi;
using physcon::twopi;

// Dimensionless surface-density shape at cylindrical radius r, with x = (r/r_ref)^-p:
//   0 x                               1 x exp[-(r/r_c)^(2-p)]
//   2 x (1 - sqrt(r_in/r))            3 x exp[-(r/r_c)^(2-p)] (1 - sqrt(r_in/r))
//   4 x (1 - exp(r - r_out))          5 x (1 - exp(r - r_out)) (1 - sqrt(r_in/r))
// Any other profile number reports an error and gives 0.
double scaled_sigma(double r, int sigmaprofile, double pindex, double r_ref, double r_in,
                    double r_out, double r_c);

// Disc mass by the 4096-point rectangle sum of 2 pi R Sigma dR from r_in to r_out, the
// cumulative table enc_m (central mass plus the disc inside each ring) with the radius rad
// of each entry, and the smallest Toomre Q = cs Omega / (pi G Sigma) over the points where
// Sigma exceeds machine epsilon (the largest real when there is none). enc_m and rad must
// hold at least maxbins entries. disc_m is exactly proportional to sigma_norm.
void get_disc_mass(double& disc_m, std::span<double> enc_m, std::span<double> rad, double& toomre_min,
                   int sigmaprofile, double sigma_norm, double star_m, double pindex, double qindex,
                   double r_in, double r_out, double r_ref, double r_c, double h_r);

// Rotates particles npart_start..npart_tot (npart_tot is the index of the disc's last
// particle) about the line of nodes k = (-sin posangl, cos posangl, 0): by incl outside the
// warp zone, not at all inside it, and across rwarp +- hwarp by a smooth transition.
// psimax is raised to the warp amplitude when a particle lies in the warp zone.
template <int NV>
void set_incline_or_warp(fort::cols<double, 4>& xyzh, fort::cols<double, NV>& vxyzu, int npart_tot,
                         int npart_start, double posangl, double incl, double rwarp, double hwarp,
                         double& psimax);
extern template void set_incline_or_warp<3>(fort::cols<double, 4>&, fort::cols<double, 3>&, int, int,
                                            double, double, double, double, double&);
extern template void set_incline_or_warp<4>(fort::cols<double, 4>&, fort::cols<double, 4>&, int, int,
                                            double, double, double, double, double&);

// Aspect ratio H/R at radius r of a disc with sound speed cs0 r^-q about mass star_m (G = 1).
double get_honr(double r, double cs0, double q_index, double star_m);

// Writes the summary of one disc on the open formatted unit iunit: radii, aspect ratios,
// surface densities (g/cm^2), Toomre Q, particle count, indices, masses, temperatures (gas
// only), inclination (degrees), resolution, viscosity range, code units, the analytic
// profiles and the total angular momentum l_tot_mag (g cm^2/s). q is the minimum Toomre Q.
void write_discinfo(int iunit, double r_in, double r_out, double r_ref, double q, int npart,
                    int sigmaprofile, double r_c, double p_index, double q_index, double star_m,
                    double disc_m, double sigma_norm, double inclination, double honh, double cs0,
                    double alphass_min, double alphass_max, double r_warp, double psimax,
                    double l_tot_mag, int itype);

// Optional arguments of set_disc, in the order of the argument list.
struct disc_opts {
  std::optional<bool> mixture{};          // gas and dust in one particle set (default false)
  std::optional<int> nparttot{};          // total count over all processes; npart becomes an output
  std::optional<int> npart_start{};       // index of the disc's first particle (default 1)
  std::optional<double> rmindust{};       // dust disc of a mixture: radii
  std::optional<double> rmaxdust{};
  std::optional<double> phimin{};         // azimuth range (radians), default 0 to 2 pi
  std::optional<double> phimax{};
  std::optional<int> indexprofile{};      // 1 exponential taper, 2 [1 - exp(R - R_out)] taper
  std::optional<int> indexprofiledust{};
  std::optional<double> rc{};             // taper radius (default R_out)
  std::optional<double> rcdust{};
  std::optional<double> p_indexdust{};
  std::optional<double> q_indexdust{};
  std::optional<double> hoverrdust{};
  std::optional<double> gamma{};          // adiabatic index (not used: no thermal energy)
  std::optional<double> disc_mass{};      // requested disc mass
  std::optional<double> disc_massdust{};
  std::optional<double> sig_norm{};       // surface-density normalisation instead of disc_mass
  std::optional<double> star_mass{};      // central mass (default 1)
  std::optional<std::array<double, 3>> xyz_origin{};   // centre of the disc (default 0)
  std::optional<std::array<double, 3>> vxyz_origin{};  // velocity of the centre (default 0)
  std::optional<int> particle_type{};     // type of every particle (default 1, gas)
  std::optional<double> position_angle{};  // line of nodes (radians, default 0)
  std::optional<double> inclination{};    // radians; absent: no tilt step
  std::optional<bool> ismooth{};          // smooth the inner edge (default false)
  double* alpha = nullptr;              // in: requested alpha_SS; out: the alpha_AV giving it
  std::optional<double> rwarp{};          // warp radius and half-width (default 0: no warp)
  std::optional<double> warp_smoothl{};
  std::optional<double> bh_spin{};        // black-hole spin a (default 0; not a number counts as 0)
  std::optional<double> bh_spin_angle{};  // only selects the alignment warning
  std::optional<double> rref{};           // reference radius of the power laws (default R_in)
  std::optional<bool> writefile{};        // write the .discparams file (default true)
  int* ierr = nullptr;                  // set to 2 or 3 on the refused inputs, else untouched
  std::optional<std::string_view> prefix{};  // prefix of the .discparams file name
  std::optional<bool> verbose{};          // progress and statistics (default true)
};

// Places one disc in the particles npart_start..npart_start+npart-1 of xyzh and vxyzu (types
// through part::set_particle_type), returns the particle mass and polyk = cs0^2, and writes
// the summary. Inputs that make the physics singular stop with a fatal error.
template <int NV>
void set_disc(int id, int master, int& npart, double rmin, double rmax, double p_index,
              double q_index, double hoverr, double& particle_mass, double hfact,
              fort::cols<double, 4>& xyzh, fort::cols<double, NV>& vxyzu, double& polyk,
              const disc_opts& opts = {});
extern template void set_disc<3>(int, int, int&, double, double, double, double, double, double&,
                                 double, fort::cols<double, 4>&, fort::cols<double, 3>&, double&,
                                 const disc_opts&);
extern template void set_disc<4>(int, int, int&, double, double, double, double, double, double&,
                                 double, fort::cols<double, 4>&, fort::cols<double, 4>&, double&,
                                 const disc_opts&);

}  // namespace corvane::setdisc
