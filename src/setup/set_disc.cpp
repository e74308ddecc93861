/*
 * Builds a disc of particles around a central mass by drawing random positions from an analytic
 * surface density and then giving them near-circular orbital velocities. set_disc drives the
 * stages in a fixed order: the inputs are checked and gathered into disc_args, normalise turns
 * them into gas and dust profiles, and these profiles feed the placement, the velocities and the
 * resolution statistics. Those stages work in the disc's own frame, centred on the origin with z
 * as height, so the tilt and the shift to the final centre follow them. The mass integral, the
 * sampling and the summary share scaled_sigma, so they agree on the profile.
 */
#include "setup/set_disc.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "main/centreofmass.hpp"
#include "main/dim.hpp"
#include "main/domain.hpp"
#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/mpiutils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/random.hpp"
#include "main/units.hpp"
#include "main/vectorutils.hpp"

namespace corvane::setdisc {

namespace {

// Used as a floor for "greater than zero" tests on smoothing lengths and on the spin angle, not as
// a rounding tolerance; epsilon serves that role for the surface density.
constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr double epsilon = 2.220446049250313e-16;
constexpr double huge = 1.7976931348623157e308;
constexpr double sqrt2 = 1.4142135623730951;
constexpr double sqrtpi = 1.7724538509083954;
constexpr double gg_cgs = physcon::gg;
constexpr double c_cgs = physcon::c;
constexpr double kboltz_over_mh = 82544672.1786287;  // k_B / m_H (cgs)
// A rejection draw that has not been accepted after this many trials means the profile
// cannot be sampled (a density that is zero almost everywhere); the set-up stops.
constexpr long max_trials = 100000000L;

// G has dimensions length^3 / (mass time^2), so the cgs value is multiplied by umass utime^2 and
// divided by udist^3. The unit system must be set before any disc is built, as this is evaluated
// afresh at each call.
double g_code() { return gg_cgs * units::umass * units::utime * units::utime / fort::ipow<3>(units::udist); }
double c_code() { return c_cgs * units::utime / units::udist; }

// Profile code from the taper choice and the inner-edge smoothing.
int profile_code(int indexprofile, bool ismooth) {
  // Taper choice 1 is the exponential one and 2 the cut at the outer edge; other values mean a
  // plain power law. Smoothing selects the variant with the inner-edge factor, e.g. choice 2 gives
  // 4 without smoothing and 5 with it. The codes must match the cases of scaled_sigma and
  // write_discinfo.
  switch (indexprofile) {
    case 1: return ismooth ? 3 : 1;
    case 2: return ismooth ? 5 : 4;
    default: return ismooth ? 2 : 0;
  }
}

// The comparison alone would let infinity through, and isfinite alone zero and negative values;
// NaN fails as well.
bool positive_finite(double x) { return std::isfinite(x) && x > 0.0; }

// Extras of a message: a named real value, a particle number, an integer value.
io::msg_opts value_of(std::string_view var, double val) {
  io::msg_opts o;
  o.var = var;
  o.val = val;
  return o;
}
io::msg_opts particle(long i) {
  io::msg_opts o;
  o.i = i;
  return o;
}
io::msg_opts integer_value(long ival) {
  io::msg_opts o;
  o.ival = ival;
  return o;
}

// The surface density of one disc in the form the placement samples: R Sigma(R).
struct profile {
  // normalise fills this struct by position in a braced list, so reordering the fields would
  // silently swap values of the same type.
  int sigmaprofile = 0;
  double sigma_norm = 0.0;
  double pindex = 0.0, r_ref = 1.0, r_in = 0.0, r_out = 0.0, r_c = 0.0;
  // The factor r is the circumference of a ring without its 2 pi: with azimuth drawn uniformly,
  // the mass per unit radius goes as R Sigma, and this is the density from which radii must be
  // drawn.
  double rsigma(double r) const {
    return sigma_norm * r * scaled_sigma(r, sigmaprofile, pindex, r_ref, r_in, r_out, r_c);
  }
  // Both edges count as inside. Callers ask this for the dust disc, whose radii may span only part
  // of the gas disc, and take its density as zero elsewhere.
  bool covers(double r) const { return r >= r_in && r <= r_out; }
};

std::string trimmed_label(int itype) {
  // Labels are indexed from 1 to maxtypes, so the range is checked before the lookup.
  if (itype >= 1 && itype <= part::maxtypes) return fort::trim(part::labeltype(itype));
  return "unknown";
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Surface density and disc mass
// ---------------------------------------------------------------------------------------
double scaled_sigma(double r, int sigmaprofile, double pindex, double r_ref, double r_in,
                    double r_out, double r_c) {
  // The power law equals 1 at r_ref. The factors below then change that value, so sigma_norm is
  // the surface density at r_ref for profile 0 alone.
  const double x = std::pow(r / r_ref, -pindex);
  switch (sigmaprofile) {
    case 0: return x;
    // The exponent 2 - pindex ties the taper to the power law; at r = r_c the factor is exp(-1),
    // about 0.37, whatever the index.
    case 1: return x * std::exp(-std::pow(r / r_c, 2.0 - pindex));
    // The inner-edge factor is 0 at r_in and rises outwards, e.g. to 0.5 at r = 4 r_in. It needs r
    // >= r_in, since a smaller radius makes the density negative.
    case 2: return x * (1.0 - std::sqrt(r_in / r));
    case 3: return x * std::exp(-std::pow(r / r_c, 2.0 - pindex)) * (1.0 - std::sqrt(r_in / r));
    // The cut has a fixed width of one length unit: the factor is 0 at r_out and 1 - exp(-1),
    // about 0.63, one unit inside it. Beyond r_out it turns negative.
    case 4: return x * (1.0 - std::exp(r - r_out));
    case 5: return x * (1.0 - std::exp(r - r_out)) * (1.0 - std::sqrt(r_in / r));
    default:
      io::error("set_disc", "unavailable sigmaprofile; surface density is set to zero");
      return 0.0;
  }
}

// Sums ring masses 2 pi r Sigma dr over maxbins radii and finds the smallest Toomre Q on the same
// grid. On return disc_m is the disc alone, while enc_m holds the running mass including the star.
// The mass is proportional to sigma_norm, which normalise relies on to scale a trial run.
void get_disc_mass(double& disc_m, std::span<double> enc_m, std::span<double> rad, double& toomre_min,
                   int sigmaprofile, double sigma_norm, double star_m, double pindex, double qindex,
                   double r_in, double r_out, double r_ref, double r_c, double h_r) {
  // The loops below write maxbins entries through the spans without further checks.
  if (enc_m.size() < static_cast<std::size_t>(maxbins) || rad.size() < static_cast<std::size_t>(maxbins)) {
    io::fatal("set_disc", "disc mass tables hold fewer than 4096 entries");
  }
  const double g = g_code();
  // cs0 is the sound speed at R = 1, chosen so that cs0 r^-q equals h_r times the Keplerian speed
  // at r_ref. normalise uses the same formula, and the two must stay in step or Q would belong to
  // a different temperature.
  const double cs0 = h_r * std::sqrt(g * star_m / r_ref) * std::pow(r_ref, qindex);

  std::fill(enc_m.begin(), enc_m.begin() + maxbins, 0.0);
  disc_m = 0.0;
  toomre_min = huge;

  // maxbins sample radii include both edges, hence maxbins - 1 intervals between them.
  const double dr = (r_out - r_in) / static_cast<double>(maxbins - 1);
  for (int i = 1; i <= maxbins; ++i) {
    const double r = r_in + static_cast<double>(i - 1) * dr;
    const double sigma = sigma_norm * scaled_sigma(r, sigmaprofile, pindex, r_ref, r_in, r_out, r_c);
    disc_m += twopi * r * sigma * dr;
    const auto k = static_cast<std::size_t>(i - 1);
    enc_m[k] = disc_m;
    // The tabulated radius is half a step beyond the sample, the outer edge of the ring whose mass
    // has just been added to enc_m.
    rad[k] = r + 0.5 * dr;
    // Smoothed or cut profiles reach zero at an edge, where Q would divide by zero. If no radius
    // passes this test, toomre_min keeps its starting value huge.
    if (sigma > epsilon) {
      const double omega = std::sqrt(g * star_m / (r * r * r));
      const double cs = cs0 * std::pow(r, -qindex);
      // Q uses omega in place of the epicyclic frequency; the two are equal for Keplerian
      // rotation.
      const double toomre_q = cs * omega / (pi * g * sigma);
      toomre_min = std::min(toomre_min, toomre_q);
    }
  }
  // The star is added after the sum so that disc_m, from which the normalisation is derived, stays
  // free of it.
  for (int k = 0; k < maxbins; ++k) enc_m[static_cast<std::size_t>(k)] += star_m;
}

// ---------------------------------------------------------------------------------------
// Tilt and warp
// ---------------------------------------------------------------------------------------
template <int NV>
void set_incline_or_warp(fort::cols<double, 4>& xyzh, fort::cols<double, NV>& vxyzu, int npart_tot,
                         int npart_start, double posangl, double incl, double rwarp, double hwarp,
                         double& psimax) {
  // No inclination: every particle's rotation angle is 0 (in the warp too, where it scales
  // with sin(incl)), so nothing moves and the largest warp amplitude stays 0.
  if (npart_tot < npart_start || incl == 0.0) return;
  // The rotation axis is a unit vector in the disc plane, turned by posangl from the y axis: an
  // angle of 0 gives (0, 1, 0), a tilt about y.
  const std::array<double, 3> k{-std::sin(posangl), std::cos(posangl), 0.0};
  const double sinincl = std::sin(incl);
  for (int i = npart_start; i <= npart_tot; ++i) {
    const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i);
    const double r = std::sqrt(x * x + y * y + z * z);
    double angle;
    // Inside the warp the disc stays flat, beyond it the full inclination applies, and the band of
    // half-width hwarp joins the two. With rwarp and hwarp both 0 neither of the first two
    // branches can be taken, so the whole disc tilts rigidly.
    if (r < rwarp - hwarp) {
      angle = 0.0;
    } else if (r < rwarp + hwarp) {
      // The sine of the tilt, not the tilt itself, runs smoothly from 0 to sin(incl) across the
      // band. For incl = 30 degrees a particle at r = rwarp gets asin(0.25), about 14.5 degrees.
      angle = std::asin(0.5 * (1.0 + std::sin(pi * (r - rwarp) / (2.0 * hwarp))) * sinincl);
      // This is r times the gradient of the tilt angle at r = rwarp, where the sine above is
      // steepest. It does not depend on the particle, but psimax is raised only if some particle
      // lies in the band.
      const double psi = rwarp * pi / (4.0 * hwarp) * sinincl / std::sqrt(1.0 - fort::ipow<2>(0.5 * sinincl));
      psimax = std::max(psimax, psi);
    } else {
      angle = incl;
    }
    // a rotation by 0 leaves both vectors exactly as they are
    if (angle == 0.0) continue;
    // Position and velocity must turn by the same angle about the same axis, or the orbit would
    // leave the particle's tilted plane.
    std::array<double, 3> pos{x, y, z};
    std::array<double, 3> vel{vxyzu(1, i), vxyzu(2, i), vxyzu(3, i)};
    vectorutils::rotatevec(pos, k, angle);
    vectorutils::rotatevec(vel, k, angle);
    for (int j = 1; j <= 3; ++j) {
      xyzh(j, i) = pos[static_cast<std::size_t>(j - 1)];
      vxyzu(j, i) = vel[static_cast<std::size_t>(j - 1)];
    }
  }
}

// The template body lives in this source file, so other files can link only to the array widths
// instantiated here; a new NV needs a line of its own, here and for set_disc.
template void set_incline_or_warp<3>(fort::cols<double, 4>&, fort::cols<double, 3>&, int, int, double,
                                     double, double, double, double&);
template void set_incline_or_warp<4>(fort::cols<double, 4>&, fort::cols<double, 4>&, int, int, double,
                                     double, double, double, double&);

// ---------------------------------------------------------------------------------------
// Summary
// ---------------------------------------------------------------------------------------
double get_honr(double r, double cs0, double q_index, double star_m) {
  // H is cs / Omega, divided once more by r for the aspect ratio. Omega is formed from star_m
  // without a factor G, so the result holds for code units in which G is 1.
  return cs0 * std::pow(r, -q_index) / std::sqrt(star_m / (r * r * r)) / r;
}

// Serves the gas and the dust disc, and both a file and standard output, depending on iunit and
// itype. Lengths and masses come in code units, but the inclination must be in degrees and
// l_tot_mag already in cgs. It changes no disc data.
void write_discinfo(int iunit, double r_in, double r_out, double r_ref, double q, int npart,
                    int sigmaprofile, double r_c, double p_index, double q_index, double star_m,
                    double disc_m, double sigma_norm, double inclination, double honh, double cs0,
                    double alphass_min, double alphass_max, double r_warp, double psimax,
                    double l_tot_mag, int itype) {
  using infile_utils::write_inopt_int;
  using infile_utils::write_inopt_real8;
  const double sigma_unit = units::umass / (units::udist * units::udist);
  // Applies the density unit once, so each surface density printed through it is in g/cm^2.
  auto sig = [&](double r) {
    return sigma_norm * scaled_sigma(r, sigmaprofile, p_index, r_ref, r_in, r_out, r_c) * sigma_unit;
  };
  auto honr = [&](double r) { return get_honr(r, cs0, q_index, star_m); };
  // Inverts cs^2 = k_B T / (gmw m_H), with the speed taken to cm/s first because the constant is
  // in cgs.
  auto temp = [&](double r) {
    return fort::ipow<2>(cs0 * std::pow(r, -q_index) * units::unit_velocity) * eos::gmw / kboltz_over_mh;
  };
  double sigmax = 0.0;
  const double dr = (r_out - r_in) / static_cast<double>(maxbins - 1);
  // The maximum is searched on a grid because the inner-edge factor moves the peak away from r_in,
  // where a plain falling power law would have it.
  for (int i = 0; i < maxbins; ++i) sigmax = std::max(sigmax, sig(r_in + static_cast<double>(i) * dr));
  const bool gas = itype == part::igas;

  fort::write_line(iunit, "");
  fort::write_line(iunit, "# " + trimmed_label(itype) + " disc parameters - this file is NOT read by setup");
  write_inopt_real8(r_in, "R_in", "inner disc boundary", iunit);
  write_inopt_real8(r_ref, "R_ref", "reference radius", iunit);
  write_inopt_real8(r_out, "R_out", "outer disc boundary", iunit);
  // The warp entries are left out of the output altogether when there is no warp radius or no
  // particle fell inside the warp band.
  if (r_warp > 0.0) write_inopt_real8(r_warp, "R_warp", "position of warp", iunit);
  if (psimax > 0.0) write_inopt_real8(psimax, "psi_max", "maximum warp amplitude", iunit);
  write_inopt_real8(honr(r_in), "H/R_in", "disc aspect ratio H/R at R=R_in", iunit);
  write_inopt_real8(honr(r_ref), "H/R_ref", "disc aspect ratio H/R at R=R_ref", iunit);
  write_inopt_real8(honr(r_out), "H/R_out", "disc aspect ratio H/R at R=R_out", iunit);
  if (r_warp > 0.0) write_inopt_real8(honr(r_warp), "H/R_warp", "disc aspect ratio H/R at R=R_warp", iunit);
  write_inopt_real8(sig(r_in), "sig_in", "surface density (g/cm^2) at R=R_in", iunit);
  write_inopt_real8(sig(r_ref), "sig_ref", "surface density (g/cm^2) at R=R_ref", iunit);
  write_inopt_real8(sig(r_out), "sig_out", "surface density (g/cm^2) at R=R_out", iunit);
  write_inopt_real8(sigmax, "sig_max", "maximum surface density (g/cm^2)", iunit);
  write_inopt_real8(q, "Qmin", "minimum Toomre Q parameter", iunit);
  write_inopt_int(npart, "n", "number of particles in the disc", iunit);
  write_inopt_real8(p_index, "p_index", "power law index of surface density profile", iunit);
  if (sigmaprofile == 1 || sigmaprofile == 3) {
    write_inopt_real8(r_c, "R_c", "characteristic radius of the exponential taper", iunit);
  }
  write_inopt_real8(q_index, "q_index", "power law index of sound speed profile", iunit);
  write_inopt_real8(star_m, "M_star", "mass of central star", iunit);
  write_inopt_real8(disc_m, "M_disc", "disc mass", iunit);
  write_inopt_real8(disc_m / star_m, "M_disc/M_star", "relative disc mass", iunit);
  // Temperature and sound speed entries are meaningful for the gas; for another type the q_index
  // above still describes the scale height.
  if (gas) {
    write_inopt_real8(cs0, "cs0", "sound speed at R=1", iunit);
    write_inopt_real8(temp(r_in), "T_in", "temperature (K) at R=R_in", iunit);
    write_inopt_real8(temp(r_ref), "T_ref", "temperature (K) at R=R_ref", iunit);
    write_inopt_real8(temp(r_out), "T_out", "temperature (K) at R=R_out", iunit);
  }
  write_inopt_real8(inclination, "inc.deg", "disc inclination in degrees", iunit);
  write_inopt_real8(honh, "<h/H>", "approx. mean smoothing length over disc scale height", iunit);
  write_inopt_real8(alphass_min, "alphaSS_min", "minimum Shakura-Sunyaev alpha viscosity in disc", iunit);
  write_inopt_real8(alphass_max, "alphaSS_max", "maximum Shakura-Sunyaev alpha viscosity in disc", iunit);
  write_inopt_real8(units::udist, "udist", "distance units (cgs)", iunit);
  write_inopt_real8(units::umass, "umass", "mass units (cgs)", iunit);
  write_inopt_real8(units::utime, "utime", "time units (cgs)", iunit);
  write_inopt_real8(gg_cgs / (fort::ipow<3>(units::udist) / (units::utime * units::utime * units::umass)), "G",
                    "in code units", iunit);
  write_inopt_real8(c_cgs / (units::udist / units::utime), "c", "in code units", iunit);
  fort::write_line(iunit, "");

  if (gas) {
    // T goes as cs^2, so its radial exponent is twice that of the sound speed: q_index = 0.25
    // prints as (R/R_ref)^(-0.5).
    fort::write(iunit, "(a,f5.1,a,f5.1,a,f4.1,a,/)", "# Temperature profile  = ", temp(r_ref), "K (R/", r_ref,
                ")^(", -2.0 * q_index, ")");
  }
  // This is the normalisation in front of the formula, not the density at r_ref. For the smoothed
  // profile with r_ref = r_in, sig_ref above is 0 while sigma0 is positive.
  const double sigma0 = sigma_norm * sigma_unit;
  constexpr std::string_view head = "# Surface density      = ";
  // The cases print the same formulas as scaled_sigma evaluates; a profile added there needs its
  // text here.
  switch (sigmaprofile) {
    case 0:
      fort::write(iunit, "(a,es9.2,a,f5.1,a,f4.1,a,/)", head, sigma0, " g/cm^2 (R/", r_ref, ")^(", -p_index, ")");
      break;
    case 1:
      fort::write(iunit, "(a,es9.2,a,f5.1,a,f4.1,a,f5.1,a,f4.1,a,/)", head, sigma0, " g/cm^2 (R/", r_ref, ")^(",
                  -p_index, ") exp[-(R/", r_c, ")^(2-", p_index, ")]");
      break;
    case 2:
      fort::write(iunit, "(a,es9.2,a,f5.1,a,f4.1,a,f4.1,a,/)", head, sigma0, " g/cm^2 (R/", r_ref, ")^(", -p_index,
                  ") (1 - sqrt(", r_in, "/R))");
      break;
    case 3:
      fort::write(iunit, "(a,es9.2,a,f5.1,a,f4.1,a,f5.1,a,f4.1,a,f4.1,a,/)", head, sigma0, " g/cm^2 (R/", r_ref,
                  ")^(", -p_index, ") exp[-(R/", r_c, ")^(2-", p_index, ")] (1 - sqrt(", r_in, "/R))");
      break;
    case 4:
      // fewer items than edit descriptors: the record ends before the final "/"
      fort::write(iunit, "(a,es9.2,a,f5.1,a,f4.1,a,f5.1,a,f4.1,a,f4.1,a,/)", head, sigma0, " g/cm^2 (R/", r_ref,
                  ")^(", -p_index, ") (1-exp(R-", r_out, "))");
      break;
    case 5:
      fort::write(iunit, "(a,es9.2,a,f5.1,a,f4.1,a,f5.1,a,f4.1,a,f4.1,a,/)", head, sigma0, " g/cm^2 (R/", r_ref,
                  ")^(", -p_index, ") (1-exp(R-", r_out, ")) (1 - sqrt(", r_in, "/R))");
      break;
    default:
      break;
  }
  fort::write(iunit, "(a,es9.2,a,/)", "# Disc total angular momentum = ", l_tot_mag, " g*cm^2/sec");
}

// ---------------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------------
namespace {

// The arguments of one disc with the defaults of the absent ones filled in.
struct disc_args {
  bool is_master = true, verbose = true, mixture = false, ismooth = false, writefile = true;
  int npart_tot = 0, first = 1, particle_type = part::igas;
  double phimin = 0.0, phimax = twopi, star_m = 1.0, r_ref = 0.0;
  double rwarp = 0.0, warp_smoothl = 0.0, bh_spin = 0.0, bh_spin_angle = 0.0;
  // The origin offsets are applied after all other stages, so the placement and the velocities
  // never see them.
  std::array<double, 3> xyz_origin{0.0, 0.0, 0.0}, vxyz_origin{0.0, 0.0, 0.0};
  double rmindust = 0.0, rmaxdust = 0.0, p_indexdust = 0.0, q_indexdust = 0.0, hoverrdust = 0.0;
  double disc_massdust = 0.0;
};

// The sampled profiles and what the summary reports of them.
struct disc_profiles {
  // cs0dust stays 0, and the dust profile has zero normalisation, when the disc is not a mixture.
  double cs0 = 0.0, cs0dust = 0.0;
  profile gas, dust;
  double disc_m = 0.0, toomre_min = huge;
};

// Mean h/H within two scale heights over the radial bins.
struct resolution {
  // The extremes start the wrong way round so that the first bin replaces both.
  double honh = 0.0, honhmin = huge, honhmax = -huge;
};

// ---- 1. inputs and checks
// A refused input the caller may recover from: the error on the master, the code in ierr,
// nothing placed. Values that would make the disc's physics singular stop the set-up instead.
bool refused(const disc_args& a, const disc_opts& opts, std::string_view message, int code) {
  // Every process stores the code while one prints, so all of them leave set_disc together. The
  // result is always true, which lets check_inputs return the call directly. Nothing here clears
  // ierr on success, so the caller must initialise it.
  if (a.is_master) io::error("set_disc", message);
  if (opts.ierr) *opts.ierr = code;
  return true;
}

bool check_inputs(int npart, double rmin, double rmax, double p_index, double q_index, double hoverr, double hfact,
                  const disc_opts& opts, disc_args& a) {
  // Returns true if set_disc must give up and false if it may go on. The recoverable refusals of
  // the gas disc are tested first, before the checks that stop the run. The caller's npart stands
  // in for the particle total when nparttot is absent.
  a.npart_tot = opts.nparttot.value_or(npart);
  a.mixture = opts.mixture.value_or(false);
  // a disc of zero width has no area: its surface density would be infinite
  if (rmin > rmax) return refused(a, opts, "outer radius < inner radius", 2);
  // A NaN radius passes this and the previous test, as comparisons with NaN are false, and is
  // caught by the finite checks further down.
  if (rmin == rmax) return refused(a, opts, "outer radius = inner radius", 2);
  // The total later divides the disc mass to give the particle mass.
  if (a.npart_tot <= 0) return refused(a, opts, "nparttot <= 0", 3);
  a.first = opts.npart_start.value_or(1);
  a.phimin = opts.phimin.value_or(0.0);
  a.phimax = opts.phimax.value_or(twopi);
  a.star_m = opts.star_mass.value_or(1.0);
  a.xyz_origin = opts.xyz_origin.value_or(a.xyz_origin);
  a.vxyz_origin = opts.vxyz_origin.value_or(a.vxyz_origin);
  a.particle_type = opts.particle_type.value_or(part::igas);
  a.ismooth = opts.ismooth.value_or(false);
  a.rwarp = opts.rwarp.value_or(0.0);
  a.warp_smoothl = opts.warp_smoothl.value_or(0.0);
  a.bh_spin = opts.bh_spin.value_or(0.0);
  // A NaN spin is treated as no spin; otherwise it would spread into each velocity.
  if (std::isnan(a.bh_spin)) a.bh_spin = 0.0;
  a.bh_spin_angle = opts.bh_spin_angle.value_or(0.0);
  // The aspect ratio hoverr applies at this radius, which is the inner edge unless the caller
  // names another.
  a.r_ref = opts.rref.value_or(rmin);
  a.writefile = opts.writefile.value_or(true);

  // no scale height, no gravity, a surface density that is infinite at the inner edge
  if (!positive_finite(rmin) || !std::isfinite(rmax)) {
    io::fatal("set_disc", "inner disc radius must be positive and finite", value_of("R_in", rmin));
  }
  // The scale height divides the vertical density and the h/H ratios, so zero cannot be used.
  if (!positive_finite(hoverr)) io::fatal("set_disc", "disc aspect ratio must be positive", value_of("H/R", hoverr));
  if (!positive_finite(a.star_m)) io::fatal("set_disc", "central mass must be positive", value_of("M_star", a.star_m));
  if (!positive_finite(a.r_ref)) io::fatal("set_disc", "reference radius must be positive", value_of("R_ref", a.r_ref));
  if (!positive_finite(hfact)) io::fatal("set_disc", "hfact must be positive", value_of("hfact", hfact));
  if (!std::isfinite(p_index) || !std::isfinite(q_index)) {
    io::fatal("set_disc", "power-law indices must be finite", value_of("p_index", p_index));
  }
  if (!std::isfinite(a.phimin) || !std::isfinite(a.phimax)) io::fatal("set_disc", "azimuth range must be finite");
  if (a.is_master && a.verbose) {
    fort::write(io::iprint, "(/,a)", " Corvane: general disc setup (see .discparams file for details)");
  }

  if (a.mixture) {
    // The dust parameters have no defaults, so a mixture must supply all six. They are
    // dereferenced right after this test.
    if (!(opts.rmindust && opts.rmaxdust && opts.p_indexdust && opts.q_indexdust && opts.hoverrdust &&
          opts.disc_massdust)) {
      io::fatal("set_disc", "setup for dusty disc in the mixture is not specified");
    }
    a.rmindust = *opts.rmindust;
    a.rmaxdust = *opts.rmaxdust;
    a.p_indexdust = *opts.p_indexdust;
    a.q_indexdust = *opts.q_indexdust;
    a.hoverrdust = *opts.hoverrdust;
    a.disc_massdust = *opts.disc_massdust;
    if (a.rmindust > a.rmaxdust) return refused(a, opts, "dust outer radius < dust inner radius", 2);
    // The ratio of dust to gas scale height goes as (r/r_ref)^(q_index - q_indexdust), so it must
    // start at or below 1 and must not grow outwards. With equal aspect ratios, q_index = 0.35 and
    // q_indexdust = 0.25 the dust layer would be 10^0.1, about 1.26 times, thicker at 10 r_ref.
    // The placement takes its height range from the gas alone.
    if (a.hoverrdust > hoverr || q_index > a.q_indexdust) {
      return refused(a, opts, "dust scale height > gas scale height", 2);
    }
    // Equal dust radii get past the refusal above and stop the run here, whereas equal gas radii
    // are only refused.
    if (!positive_finite(a.rmindust) || !(a.rmaxdust > a.rmindust) || !std::isfinite(a.rmaxdust)) {
      io::fatal("set_disc", "dust disc radii must be positive and increasing", value_of("R_indust", a.rmindust));
    }
    if (!positive_finite(a.hoverrdust)) {
      io::fatal("set_disc", "dust aspect ratio must be positive", value_of("H/R_dust", a.hoverrdust));
    }
    if (!positive_finite(a.disc_massdust)) {
      io::fatal("set_disc", "dust disc mass must be positive", value_of("M_dust", a.disc_massdust));
    }
  }

  if (a.is_master && a.verbose) {
    if (a.mixture) {
      fort::write(io::iprint, "(a,i8,a)", " Setting up disc mixture containing ", a.npart_tot,
                  " " + trimmed_label(a.particle_type) + "/" + trimmed_label(part::idust) + " particles");
    } else {
      fort::write(io::iprint, "(a,i8,a)", " Setting up disc containing ", a.npart_tot,
                  " " + trimmed_label(a.particle_type) + " particles");
    }
  }
  return false;
}

// ---- 2-4. sound speed cs(R) = cs0 R^-q, profile and normalisation
disc_profiles normalise(double rmin, double rmax, double p_index, double q_index, double hoverr, double& polyk,
                        const disc_opts& opts, const disc_args& a) {
  disc_profiles d;
  const double g = g_code();
  // With G M = 1, hoverr = 0.05, r_ref = 10 and q_index = 0.25 the speed at r_ref is 0.05 /
  // sqrt(10), about 0.0158, and cs0 is that times 10^0.25, about 0.0281.
  d.cs0 = hoverr * std::sqrt(g * a.star_m / a.r_ref) * std::pow(a.r_ref, q_index);
  // The caller receives the squared sound speed at R = 1 and needs q_index alongside it to recover
  // the speed at another radius.
  polyk = d.cs0 * d.cs0;
  if (a.mixture) d.cs0dust = a.hoverrdust * std::sqrt(g * a.star_m / a.r_ref) * std::pow(a.r_ref, a.q_indexdust);

  // Gas and dust choose their tapers separately but share the inner-edge smoothing flag.
  const int sigmaprofile = profile_code(opts.indexprofile.value_or(0), a.ismooth);
  const double r_c = opts.rc.value_or(rmax);
  const int sigmaprofiledust = profile_code(opts.indexprofiledust.value_or(0), a.ismooth);
  const double r_cdust = opts.rcdust.value_or(a.rmaxdust);

  // Scratch space demanded by get_disc_mass; only the total mass and the minimum Q are kept.
  std::array<double, maxbins> enc_m{}, rad{};
  double sigma_norm = 0.0;
  // Each call overwrites d.disc_m and d.toomre_min, so the last one must use the final
  // normalisation.
  const auto disc_mass_of = [&](double norm) {
    get_disc_mass(d.disc_m, enc_m, rad, d.toomre_min, sigmaprofile, norm, a.star_m, p_index, q_index, rmin, rmax,
                  a.r_ref, r_c, hoverr);
  };
  // Exactly one of sig_norm and disc_mass must be given: both together, or neither, stop the run.
  if (opts.sig_norm) {
    if (opts.disc_mass) io::fatal("set_disc", "cannot set disc_mass and sig_norm at same time");
    sigma_norm = *opts.sig_norm;
    if (!positive_finite(sigma_norm)) {
      io::fatal("set_disc", "surface density normalisation must be positive", value_of("sig_norm", sigma_norm));
    }
    disc_mass_of(sigma_norm);
  } else if (opts.disc_mass) {
    const double disc_mass = *opts.disc_mass;
    if (!positive_finite(disc_mass)) io::fatal("set_disc", "disc mass must be positive", value_of("M_disc", disc_mass));
    // A trial with normalisation 1 gives the mass per unit of sigma_norm. If it yields 200 and
    // 0.05 is wanted, sigma_norm becomes 2.5e-4. The second pass is still needed, as the minimum Q
    // of the trial belongs to the wrong density.
    disc_mass_of(1.0);
    if (!positive_finite(d.disc_m)) {
      io::fatal("set_disc", "surface-density profile integrates to no mass", value_of("M_disc(sigma_norm=1)", d.disc_m));
    }
    sigma_norm = disc_mass / d.disc_m;
    disc_mass_of(sigma_norm);
  } else {
    io::fatal("set_disc", "need to set disc mass directly or via sigma normalisation");
  }
  if (!positive_finite(d.disc_m) || !positive_finite(sigma_norm)) {
    io::fatal("set_disc", "disc mass is zero or not finite: check the surface-density profile", value_of("M_disc", d.disc_m));
  }
  double sigma_normdust = 0.0;
  // The dust needs a single pass: its normalisation follows by scaling and its own Toomre value is
  // dropped, so the summaries of both components report the gas value.
  if (a.mixture) {
    double dust_m1 = 0.0, toomre_dust = huge;
    std::array<double, maxbins> enc_md{}, radd{};
    get_disc_mass(dust_m1, enc_md, radd, toomre_dust, sigmaprofiledust, 1.0, a.star_m, a.p_indexdust, a.q_indexdust,
                  a.rmindust, a.rmaxdust, a.r_ref, r_cdust, a.hoverrdust);
    if (!positive_finite(dust_m1)) {
      io::fatal("set_disc", "dust surface-density profile integrates to no mass", value_of("M_dust", dust_m1));
    }
    sigma_normdust = a.disc_massdust / dust_m1;
  }
  d.gas = profile{sigmaprofile, sigma_norm, p_index, a.r_ref, rmin, rmax, r_c};
  d.dust = profile{sigmaprofiledust, sigma_normdust, a.p_indexdust, a.r_ref, a.rmindust, a.rmaxdust, r_cdust};
  return d;
}

// ---- 5-7. particle mass, ownership, capacity: the particles of this process
template <int NV>
int owned_particles(const disc_args& a, const fort::cols<double, 4>& xyzh, const fort::cols<double, NV>& vxyzu,
                    int& npart_set) {
  // The sum is formed as long because first plus the total may exceed the range of int. Starting
  // at 1001 with 500 particles, the last number is 1500.
  const long npart_set_l = static_cast<long>(a.first) + a.npart_tot - 1;
  if (a.first < 1) io::fatal("set_disc", "first particle index must be at least 1", integer_value(a.first));
  // The check uses the last particle number of the whole disc, not of this process, so each
  // process needs room for all of them even if it stores fewer.
  if (npart_set_l > dim::maxp || npart_set_l > xyzh.size2() || npart_set_l > vxyzu.size2()) {
    io::fatal("set_disc", "number of particles > array size (" + std::to_string(dim::maxp_hard) + "): " +
                              dim::rebuild_hint(dim::maxp_setting, npart_set_l));
  }
  npart_set = static_cast<int>(npart_set_l);
  int nowned = 0;
  for (int i = a.first; i <= npart_set; ++i) {
    // place_particles applies the same test to the same numbers, so this count equals the slots it
    // fills. set_disc derives the last slot from it.
    if (domain::i_belong_i4(i)) ++nowned;
  }
  return nowned;
}

// ---- 8. positions, in mirrored pairs; returns the count and sum of h/H of the pairs within
// one scale height
void place_particles(const disc_args& a, const disc_profiles& d, double rmin, double rmax, double q_index,
                     double hfact, double particle_mass, int npart_set, fort::cols<double, 4>& xyzh, long& ninz,
                     double& honh_sum) {
  double fr_max = 0.0;
  {
    // Finds the peak of R Sigma, gas and dust together, on a radial grid. It is the height of the
    // box in which the radius loop below draws its trial points, so it must cover the sum and not
    // just the gas.
    const double dr = (rmax - rmin) / static_cast<double>(maxbins - 1);
    for (int j = 0; j < maxbins; ++j) {
      const double r = rmin + static_cast<double>(j) * dr;
      double f = d.gas.rsigma(r);
      if (a.mixture && d.dust.covers(r)) f += d.dust.rsigma(r);
      fr_max = std::max(fr_max, f);
    }
  }
  if (!positive_finite(fr_max)) {
    io::fatal("set_disc", "surface density is zero or not finite on the disc", value_of("max(R sigma)", fr_max));
  }

  const double g = g_code();
  // The seed depends on the particle type, so discs of different types start from different seeds.
  std::int32_t iseed = a.particle_type - 34599;
  // Zero for fewer than 10 particles. The progress test then switches the reporting off, without
  // which the stepping loop below would never advance.
  const int iprogress = npart_set / 10;
  const double dphi = a.phimax - a.phimin;
  const double drdisc = rmax - rmin;
  int ipart = a.first - 1;
  ninz = 0;
  honh_sum = 0.0;
  // the progress line at every particle number that is a multiple of iprogress, found by
  // stepping to the next multiple rather than dividing for every pair
  const bool progress = io::id == 0 && a.verbose && iprogress > 0;
  long next_progress = progress ? static_cast<long>(iprogress) : 0;
  // One random point serves two particles. With first = 1 and 5 particles, i takes 1, 3 and 5, and
  // the last point has no partner. All draws are made on each process, whoever owns the pair, so
  // the sequence of random numbers does not depend on the ownership.
  for (int i = a.first; i <= npart_set; i += 2) {
    if (progress) {
      while (next_progress < i) next_progress += iprogress;
      if (next_progress == i) fort::write_list(io::iprint, i);
    }
    (void)random::ran2(iseed);
    // The draw discarded above is part of the sequence; removing it would change all positions for
    // a given seed.
    const double phi = a.phimin + dphi * random::ran2(iseed);

    double r = 0.0, fgas = 0.0, fdust = 0.0;
    for (long itry = 0;; ++itry) {
      if (itry >= max_trials) io::fatal("set_disc", "radius rejection sampling does not converge", particle(i));
      // Rejection sampling: a uniform radius is kept with probability R Sigma / fr_max. With
      // fr_max = 2 and a local value of 1.5, three trials in four succeed. Both draws are needed
      // in each trial, and their order fixes the result for a seed.
      r = rmin + drdisc * random::ran2(iseed);
      const double test = fr_max * random::ran2(iseed);
      fgas = d.gas.rsigma(r);
      fdust = (a.mixture && d.dust.covers(r)) ? d.dust.rsigma(r) : 0.0;
      if (test <= fgas + fdust) break;
    }
    // Dividing by r turns the sampled R Sigma back into the surface density. fgas and fdust still
    // hold the values of the accepted trial.
    const double sigma = fgas / r;
    const double sigmadust = fdust / r;

    const double cs = d.cs0 * std::pow(r, -q_index);
    const double omega = std::sqrt(g * a.star_m / (r * r * r));
    const double hscale = cs / omega;
    // The width sqrt(2) H turns the Gaussian exp(-z^2 / (2 H^2)) into exp(-(z/w)^2). Heights are
    // drawn up to 3 w, about 4.24 H, and the thin tails beyond are left empty.
    const double w = sqrt2 * hscale;
    const double zmax = 3.0 * w;
    // The 1.0 is a filler that is never used: without a mixture both dust terms below are skipped.
    const double wdust = a.mixture ? sqrt2 * d.cs0dust * std::pow(r, -a.q_indexdust) / omega : 1.0;
    // The integral of exp(-(z/w)^2) over all heights is w sqrt(pi), so this is the midplane
    // density that gives the column its surface density.
    const double norm_gas = sigma / (w * sqrtpi);
    const double norm_dust = a.mixture ? sigmadust / (wdust * sqrtpi) : 0.0;
    // Both Gaussians peak at z = 0, so the sum of their midplane values bounds the density at any
    // height and serves as the envelope.
    const double rho_max = norm_gas + norm_dust;
    double z = 0.0, rhoz = 0.0;
    for (long itry = 0;; ++itry) {
      if (itry >= max_trials) io::fatal("set_disc", "height rejection sampling does not converge", particle(i));
      z = -zmax + 2.0 * zmax * random::ran2(iseed);
      const double test = rho_max * random::ran2(iseed);
      rhoz = norm_gas * std::exp(-fort::ipow<2>(z / w));
      if (a.mixture) rhoz += norm_dust * std::exp(-fort::ipow<2>(z / wdust));
      if (test <= rhoz) break;
    }
    // The smoothing length comes from the density at the accepted height, dust included. With
    // hfact = 1.2, a mass of 1e-6 and a density of 1e-3 it is 1.2 times the cube root of 1e-3, or
    // 0.12.
    const double h = hfact * std::pow(particle_mass / rhoz, 1.0 / 3.0);

    const double x = r * std::cos(phi);
    const double y = r * std::sin(phi);
    // The slot number advances only when a particle is stored, so the owned ones sit without gaps
    // from a.first on, and ipart is not the global number i. Both partners take the same h, having
    // equal radius and distance from the midplane.
    const auto store = [&](double xi, double yi, double zi) {
      ++ipart;
      xyzh(1, ipart) = xi;
      xyzh(2, ipart) = yi;
      xyzh(3, ipart) = zi;
      xyzh(4, ipart) = h;
      part::set_particle_type(ipart, a.particle_type);
    };
    if (domain::i_belong_i4(i)) store(x, y, z);
    // The partner is the point reflected through the origin, so a full pair has its centre of mass
    // exactly there. The bound on i keeps an odd total from gaining one particle too many.
    if (i < npart_set && domain::i_belong_i4(i + 1)) store(-x, -y, -z);
    // Counted once per pair and before any regard to ownership, so both sums cover the whole disc
    // on each process and need no reduction.
    if (z * z < hscale * hscale) {
      ++ninz;
      honh_sum += h / hscale;
    }
  }
}

// ---- 9. velocities: Keplerian with the pressure and black-hole spin corrections
template <int NV>
void set_velocities(const disc_args& a, const disc_profiles& d, double p_index, double q_index, int ilast,
                    const disc_opts& opts, const fort::cols<double, 4>& xyzh, fort::cols<double, NV>& vxyzu) {
  const double g = g_code();
  const double c = c_code();
  // This external force strengthens gravity by the factor 1 + 6/r, with r in code units: at r = 60
  // the term is 10 per cent larger.
  const bool external11 = options::iexternalforce == externalforces::iext_einsteinprec;
  // The correction below knows only the power-law indices, so it is left out for the exponential
  // taper, whose steeper outer gradient it would miss. Particles other than gas feel no pressure.
  const bool pressure = a.particle_type == part::igas && opts.indexprofile.value_or(0) != 1;
  // Midplane density goes as Sigma / H and pressure as density times cs^2, so pressure falls as
  // r^-(1.5 + p + q). The factor times cs^2 is the change in vphi^2: for p = 1 and q = 0.25 it is
  // -2.75 cs^2, which makes the gas slightly slower than Keplerian.
  const double prfac = -(1.5 + p_index + q_index);
  const bool gas = a.particle_type == part::igas;
  // Copied into locals because default(none) wants each variable named in a clause, and members of
  // a and d cannot be listed there.
  const double star_m = a.star_m, cs0 = d.cs0, bh_spin = a.bh_spin;
  const int first = a.first;
  // Each particle's velocity depends on its own position only: the particles are shared out
  // among the threads, and a pressure correction that leaves no real orbital speed stops the
  // run once they are done.
  int nneg = 0;
#pragma omp parallel for schedule(static) default(none) reduction(+ : nneg) \
    shared(xyzh, vxyzu) firstprivate(first, ilast, g, c, external11, pressure, prfac, gas, star_m, cs0, bh_spin, q_index)
  for (int i = first; i <= ilast; ++i) {
    // The cylindrical radius is used, so a particle's speed does not depend on its height.
    const double x = xyzh(1, i), y = xyzh(2, i);
    const double r = std::sqrt(x * x + y * y);
    const double phi = std::atan2(y, x);
    double term = g * star_m / r;
    if (external11) term = g * star_m / r * (1.0 + 6.0 / r);
    double term_pr = 0.0;
    if (pressure) term_pr = prfac * fort::ipow<2>(cs0 * std::pow(r, -q_index));
    // Only counted here, since the loop must run to its end before the run can be stopped; the
    // square root for such a particle is not a real speed.
    if (gas && term + term_pr < 0.0) ++nneg;
    // without spin the correction is exactly zero
    const double term_bh = bh_spin == 0.0 ? 0.0 : 2.0 * bh_spin * fort::ipow<2>(g * star_m / r) / fort::ipow<3>(c);
    // The positive root of v^2 + term_bh v - (term + term_pr) = 0. Without spin it reduces to the
    // square root of the remaining terms, and a positive spin lowers the speed.
    const double vphi = 0.5 * (std::sqrt(term_bh * term_bh + 4.0 * (term + term_pr)) - term_bh);
    // Counter-clockwise motion in the plane with no vertical or radial part; any tilt is added
    // later by rotation.
    vxyzu(1, i) = -vphi * std::sin(phi);
    vxyzu(2, i) = vphi * std::cos(phi);
    vxyzu(3, i) = 0.0;
  }
  if (nneg > 0) {
    io::fatal("set_disc", "set_disc_velocities: pressure correction causing -ve sqrt while setting velocities");
  }
  // The angle does not enter the velocities above, so a non-zero value can only be reported.
  if (a.bh_spin_angle > tiny && ilast >= a.first) {
    io::warning("set_disc", "set_disc_velocities: assuming that the disc and black hole are aligned");
  }
}

// ---- 10. resolution: mean h/H within two scale heights, in 4096 radial bins
resolution resolution_statistics(const disc_args& a, const disc_profiles& d, double rmin, double rmax,
                                 double p_index, double q_index, int ilast, long ninz, double honh_sum,
                                 const fort::cols<double, 4>& xyzh) {
  if (a.verbose) {
    // These sums come from place_particles and count pairs within one scale height, so this mean
    // differs from the binned one below. No such pair means no division.
    if (ninz > 0) {
      fort::write(io::iprint, "(/,1x,a,f9.4)", "(<h>/H) per particle...: ", honh_sum / static_cast<double>(ninz));
    } else {
      fort::write(io::iprint, "(/,1x,a)", "(<h>/H) per particle...: no particle pair within one scale height");
    }
  }
  double rminav = rmin;
  if (a.ismooth && p_index > 0.0) {
    // The smoothed power law peaks at rmin (1 + 2p)^2 / (4 p^2), which is 2.25 rmin for p = 1.
    // Starting there leaves out the thinned inner edge. For p <= 0 there is no such peak, hence
    // the guard.
    rminav = rmin * fort::ipow<2>(1.0 + 2.0 * p_index) / (4.0 * p_index * p_index);
    // the peak of the smoothed profile lies beyond the disc: take the whole disc
    if (!(rminav < rmax)) rminav = rmin;
  }
  const double rmaxav = rmax;
  const double drav = (rmaxav - rminav) / static_cast<double>(maxbins - 1);
  std::array<double, maxbins> hbin{}, hsum{}, nbin{};
  for (int k = 1; k <= maxbins; ++k) {
    const double rk = rminav + static_cast<double>(k - 1) * drav;
    // Formed without a factor G, as in get_honr.
    hbin[static_cast<std::size_t>(k - 1)] = d.cs0 * std::pow(rk, -q_index) / std::sqrt(a.star_m / (rk * rk * rk));
  }
  for (int i = a.first; i <= ilast; ++i) {
    const double hi = xyzh(4, i);
    if (!(hi > tiny)) continue;
    const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i);
    const double r = std::sqrt(x * x + y * y + z * z);
    // A 1-based position whose whole part is the bin. With rminav = 1, drav = 0.01 and r = 1.025
    // it is 3.5, so the particle goes to array index 2.
    const double kk = (r - rminav) / drav + 1.0;
    // Tested as a double before the conversion, because turning NaN or a value beyond int into an
    // integer is undefined. Particles outside the averaged range are skipped.
    if (!(kk >= 1.0 && kk < static_cast<double>(maxbins + 1))) continue;
    const auto k = static_cast<std::size_t>(static_cast<int>(kk) - 1);
    if (z * z < 4.0 * hbin[k] * hbin[k]) {
      hsum[k] += hi;
      nbin[k] += 1.0;
    }
  }
  {
    // Each process has binned only its own particles, so the sums are combined before any ratio is
    // taken; averaging the means of separate processes would weight them wrongly.
    const auto hsum_all = mpiutils::reduceall_mpi_realarr("+", std::span<const double>(hsum));
    const auto nbin_all = mpiutils::reduceall_mpi_realarr("+", std::span<const double>(nbin));
    for (std::size_t k = 0; k < static_cast<std::size_t>(maxbins); ++k) {
      hsum[k] = hsum_all[k];
      nbin[k] = nbin_all[k];
    }
  }
  std::array<double, maxbins> honh_bin{};
  resolution res;
  for (std::size_t k = 0; k < static_cast<std::size_t>(maxbins); ++k) {
    // An empty bin counts as 0. It still enters the mean, which divides by all maxbins, and it
    // pulls the minimum down to 0.
    double v = nbin[k] > 0.0 ? hsum[k] / nbin[k] : 0.0;
    if (hbin[k] > 0.0) v = v / hbin[k];
    honh_bin[k] = v;
    res.honh += v;
    res.honhmin = std::min(res.honhmin, v);
    res.honhmax = std::max(res.honhmax, v);
  }
  res.honh /= static_cast<double>(maxbins);
  if (a.verbose) {
    fort::write(io::iprint, "(1x,a,f9.4)", "(<h>/H) mean...........: ", res.honh);
    fort::write(io::iprint, "(1x,a,f9.4)", "(<h>/H) minimum........: ", res.honhmin);
    fort::write(io::iprint, "(1x,a,f9.4)", "(<h>/H) maximum........: ", res.honhmax);
    if (a.rwarp > 0.0) {
      const double kk = (a.rwarp - rminav) / drav + 1.0;
      if (kk >= 1.0 && kk < static_cast<double>(maxbins + 1)) {
        fort::write(io::iprint, "(1x,a,f9.4)", "(<h>/H) at R_warp......: ",
                    honh_bin[static_cast<std::size_t>(static_cast<int>(kk) - 1)]);
      }
    }
    // From alpha_SS = alpha_AV <h>/H / 10: with a mean of 0.25, reaching 0.1 takes 0.1 / 0.025 =
    // 4.
    fort::write(io::iprint, "(1x,a,f10.5)", "e.g. for alpha_SS = 0.1,  use alpha_AV = ", 0.1 / (res.honh / 10.0));
    fort::write(io::iprint, "(1x,a,f8.4,a,f8.4)", "   using alpha_AV = 1.0 gives alpha_SS ~ ", res.honhmin / 10.0,
                "->", res.honhmax / 10.0);
  }
  return res;
}

// ---- 16. summary: the .discparams files and, when verbose, the same text on standard output
void write_summary(const disc_args& a, const disc_profiles& d, double q_index, int npart, const resolution& res,
                   double alphass_min, double alphass_max, double psimax, double l_tot_mag, const disc_opts& opts) {
  // The option is in radians, and the summary wants degrees.
  const double inclination_deg = opts.inclination ? *opts.inclination * 180.0 / pi : 0.0;
  auto write_gas = [&](int iunit) {
    write_discinfo(iunit, d.gas.r_in, d.gas.r_out, a.r_ref, d.toomre_min, npart, d.gas.sigmaprofile, d.gas.r_c,
                   d.gas.pindex, q_index, a.star_m, d.disc_m, d.gas.sigma_norm, inclination_deg, res.honh, d.cs0,
                   alphass_min, alphass_max, a.rwarp, psimax, l_tot_mag, a.particle_type);
  };
  // The minimum Q and the mean h/H passed here are those of the gas, while the mass, indices,
  // radii and sound speed are the dust's own.
  auto write_dust = [&](int iunit) {
    write_discinfo(iunit, a.rmindust, a.rmaxdust, a.r_ref, d.toomre_min, npart, d.dust.sigmaprofile, d.dust.r_c,
                   a.p_indexdust, a.q_indexdust, a.star_m, a.disc_massdust, d.dust.sigma_norm, inclination_deg,
                   res.honh, d.cs0dust, alphass_min, alphass_max, a.rwarp, psimax, l_tot_mag, part::idust);
  };
  // One unit number serves both files, so each must be closed before the next is opened.
  constexpr int iunit = 1;
  auto write_file = [&](const std::string& name, const auto& writer) {
    if (fort::open(iunit, name, {.stat = fort::status::replace, .act = fort::action::write, .output = true}) != 0) {
      io::fatal("set_disc", "cannot create " + name + ": " + fort::io_reason());
    }
    writer(iunit);
    // The result of closing is tested too, so a file that could not be completed stops the run.
    if (fort::close(iunit) != 0) io::fatal("set_disc", "could not write " + name + ": " + fort::io_reason());
  };
  if (opts.prefix && a.writefile) {
    std::string stem = fort::trim(*opts.prefix);
    // Type 1 keeps the plain name and higher types add their label, so discs of several types with
    // one prefix do not overwrite each other. A mixture with prefix "disc" and type 1 gives
    // disc.discparams and disc-dust.discparams.
    if (a.particle_type >= 2 && a.particle_type <= part::maxtypes) stem += "-" + trimmed_label(a.particle_type);
    write_file(stem + ".discparams", write_gas);
    if (a.mixture) write_file(fort::trim(*opts.prefix) + "-dust.discparams", write_dust);
  }
  if (a.verbose) {
    write_gas(io::iprint);
    if (a.mixture) write_dust(io::iprint);
  }
}

}  // namespace

template <int NV>
void set_disc(int id, int master, int& npart, double rmin, double rmax, double p_index,
              double q_index, double hoverr, double& particle_mass, double hfact,
              fort::cols<double, 4>& xyzh, fort::cols<double, NV>& vxyzu, double& polyk,
              const disc_opts& opts) {
  disc_args a;
  a.is_master = id == master;
  a.verbose = opts.verbose.value_or(true);
  // A refused input returns before any output is written, so npart, the particle mass, polyk and
  // the arrays keep the caller's values.
  if (check_inputs(npart, rmin, rmax, p_index, q_index, hoverr, hfact, opts, a)) return;

  const disc_profiles d = normalise(rmin, rmax, p_index, q_index, hoverr, polyk, opts, a);

  // In a mixture each particle carries its share of gas and dust: masses of 0.05 and 0.0005 over a
  // million particles give 5.05e-8. It is needed before placement, which derives h from it.
  particle_mass = (a.mixture ? d.disc_m + a.disc_massdust : d.disc_m) / static_cast<double>(a.npart_tot);
  int npart_set = 0;
  const int nowned = owned_particles(a, xyzh, vxyzu, npart_set);
  // npart becomes the number of this disc's particles held here, not counting those in slots
  // before a.first. Without nparttot the caller's value stays as it was.
  if (opts.nparttot) npart = nowned;

  long ninz = 0;
  double honh_sum = 0.0;
  place_particles(a, d, rmin, rmax, q_index, hfact, particle_mass, npart_set, xyzh, ninz, honh_sum);
  // If this process owns none, ilast is a.first - 1 and the particle loops below do nothing.
  const int ilast = a.first + nowned - 1;  // last store slot of this disc

  set_velocities(a, d, p_index, q_index, ilast, opts, xyzh, vxyzu);

  const resolution res = resolution_statistics(a, d, rmin, rmax, p_index, q_index, ilast, ninz, honh_sum, xyzh);

  // ---- 11. tilt or warp
  double psimax = 0.0;
  if (opts.inclination) {
    // Comes after the statistics, which take z as height above the midplane and would count tilted
    // particles wrongly.
    set_incline_or_warp(xyzh, vxyzu, ilast, a.first, opts.position_angle.value_or(0.0), *opts.inclination, a.rwarp,
                        a.warp_smoothl, psimax);
  }

  // ---- 12. viscosity: alpha_SS ~ alpha_AV <h>/H / 10
  double alphass_min = res.honhmin / 10.0, alphass_max = res.honhmax / 10.0;
  // alpha is both input and output: it arrives as the wanted alpha_SS and leaves as the alpha_AV
  // that gives it on average. Passing the converted value in again would convert it twice.
  if (opts.alpha) {
    double& alpha = *opts.alpha;
    if (a.verbose) fort::write(io::iprint, "(a,g11.4)", " alphaSS requested = ", alpha);
    // The mean is the divisor in the conversion, so a disc with no binned particles cannot be
    // converted.
    if (!positive_finite(res.honh)) {
      io::fatal("set_disc", "no particles within two scale heights: cannot convert alpha_SS to alpha_AV",
                value_of("<h/H>", res.honh));
    }
    // For alpha = 0.005 and a mean h/H of 0.25 this gives 0.2; a bin with h/H of 0.2 then has an
    // effective alpha_SS of 0.004. Without the option the range reported is the one for alpha_AV =
    // 1.
    alpha = alpha / (res.honh / 10.0);
    alphass_min = res.honhmin * alpha / 10.0;
    alphass_max = res.honhmax * alpha / 10.0;
    if (a.verbose) fort::write(io::iprint, "(a,g11.4,a)", " Setting alpha_AV  = ", alpha, " to give alphaSS as requested");
  }

  // ---- 13. sector
  if (opts.phimax) fort::write(io::iprint, "(a)", "Setting up disc sector - not adjusting centre of mass");

  // ---- 14. total angular momentum of this disc, in g cm^2/s
  std::array<double, 3> l_tot{0.0, 0.0, 0.0};
  centreofmass::angmom_opts lopts;
  // Starts the sum at this disc's first slot, so particles placed earlier are left out. It is
  // taken before the shift below, which makes it the angular momentum about the disc's own centre.
  lopts.first = a.first;
  centreofmass::get_total_angular_momentum(xyzh, vxyzu, nowned, l_tot, lopts);
  // Angular momentum is mass times length squared over time, so the code value is multiplied by
  // those units to reach cgs.
  const double l_tot_mag = std::sqrt(l_tot[0] * l_tot[0] + l_tot[1] * l_tot[1] + l_tot[2] * l_tot[2]) *
                           units::umass * units::udist * units::udist / units::utime;

  // ---- 15. move the disc to its centre
  for (int i = a.first; i <= ilast; ++i) {
    // A uniform shift and boost leave the internal motion of the disc unchanged, so the speeds
    // relative to its centre stay those set above.
    for (int j = 1; j <= 3; ++j) {
      xyzh(j, i) += a.xyz_origin[static_cast<std::size_t>(j - 1)];
      vxyzu(j, i) += a.vxyz_origin[static_cast<std::size_t>(j - 1)];
    }
  }

  // One process writes, since all would use the same file names. npart is the caller's variable,
  // so it holds the local count if nparttot was given.
  if (a.is_master) write_summary(a, d, q_index, npart, res, alphass_min, alphass_max, psimax, l_tot_mag, opts);
}

template void set_disc<3>(int, int, int&, double, double, double, double, double, double&, double,
                          fort::cols<double, 4>&, fort::cols<double, 3>&, double&, const disc_opts&);
template void set_disc<4>(int, int, int&, double, double, double, double, double, double&, double,
                          fort::cols<double, 4>&, fort::cols<double, 4>&, double&, const disc_opts&);

}  // namespace corvane::setdisc
