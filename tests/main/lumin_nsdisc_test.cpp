// Neutron-star disc luminosity: burst profiles, grid edges and bins, optical depths built from
// particles, and the radiation-to-gravity ratio.
#include "main/lumin_nsdisc.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "extern_test_util.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace ns = lumin_nsdisc;

// The value has to match the grid code digit for digit. Full-precision pi is about 1e-11 smaller,
// which would shift pi / 2 by 5e-12 against the 1e-15 tolerance on the theta edges.
constexpr double pi = 3.1415926536;

// Reads frac_x at the time of the call, so expectations follow any change a test makes to it. With
// frac_x = 0.7 the result is 0.34 / 1.0774, about 0.3156.
double kappa_cgs() { return 0.2 * (1.0 + ns::frac_x) / 1.0773855330803297; }

// One input pair for set_lstar and the two globals it must leave behind, lstar_burst and
// acclumeff.
struct burst_case {
  int profile;
  double t;  // seconds (code unit of time 1)
  double lburst;
  double acclumeff;
};

using NsdiscBurst = testing_util::GalacticAndRadiationState;
using NsdiscGrid = testing_util::GalacticAndRadiationState;
using NsdiscBeta = testing_util::GalacticAndRadiationState;
using NsdiscOptions = testing_util::GalacticAndRadiationState;

// Entries at t and t - 1e-9 straddle a join between two pieces of a profile. Both expect the same
// value, so a jump at the join fails.
TEST_F(NsdiscBurst, ProfilesAndTheirJoins) {
  units::set_units();
  const burst_case cases[] = {
      {0, 5.0, 0.0, 0.0},        {1, 0.5, 0.0, 1.0 / 3.0}, {1, 1.25, 0.25, 1.0},
      {1, 1.5, 0.5, 1.0},        {1, 1.5 - 1e-9, 0.5, 1.0}, {1, 10.0, 0.0, 1.0},
      {2, 0.2, 0.0, 0.0},        {3, 1.0, 0.0, 0.5},       {3, 1.75, 0.0, 1.0},
      {4, 10.5, 0.5, 1.0},       {4, 10.5 - 1e-9, 0.5, 1.0}, {4, 20.5, 0.0, 1.0},
      {5, 0.0, 1.0, 1.0},        {6, 10.5, 1.0, 1.0},      {6, 10.5 - 1e-9, 1.0, 1.0},
      {7, 3.0, 0.0, 0.0},        {7, 2.5, 0.0, 0.5},       {7, 2.0, 0.0, 0.0},
      {7, 4.0, 9.4 * std::exp(-2.9), 1.0},                  {8, 1.0, 0.1, 0.0},
  };
  for (const burst_case& c : cases) {
    ns::set_lstar(c.profile, c.t, 0.0, 1.0);
    // Just before their joins profiles 1 and 4 rise by about 1 per second, so the 1e-9 s offset
    // changes the luminosity by about 1e-9, inside the 1e-8 allowed.
    EXPECT_NEAR(ns::lstar_burst, c.lburst, 1e-8) << c.profile << " t " << c.t;
    EXPECT_NEAR(ns::acclumeff, c.acclumeff, 1e-12) << c.profile << " t " << c.t;
    EXPECT_EQ(ns::lstar, ns::lstar_burst);  // no accretion
  }
  // An unknown profile keeps the stored burst luminosity and efficiency.
  ns::set_lstar(4, 10.25, 0.0, 1.0);
  // The call before this one stored 0.25, halfway up the ramp of profile 4 to 0.5. A reset to 0 or
  // to a full burst would therefore show.
  ns::set_lstar(42, 100.0, 0.0, 1.0);
  EXPECT_EQ(ns::lstar_burst, 0.25);
  EXPECT_EQ(ns::acclumeff, 1.0);
}

// With a time unit of 2, code time 9998.9 is 19997.8 s. A comparison in seconds would already have
// switched the burst on, so the first check fails unless code time is used. The switch includes
// 9999.0 itself.
TEST_F(NsdiscBurst, ProfileMinusOneComparesCodeTime) {
  units::set_units({.dist = 1.0, .mass = 1.0, .time = 2.0});
  ns::set_lstar(-1, 9998.9, 0.0, 1.0);
  EXPECT_EQ(ns::lstar_burst, 0.0);
  ns::set_lstar(-1, 9999.0, 0.0, 1.0);
  EXPECT_EQ(ns::lstar_burst, 1.0);
  EXPECT_EQ(ns::acclumeff, 0.0);
}

TEST_F(NsdiscBurst, AccretionLuminosityInEddingtonUnits) {
  units::set_units({.dist = 1e6, .mass = 2.8e33, .G = 1.0});
  const double mstar = 1.0, dmdt = 1e-6;
  ns::set_lstar(5, 100.0, dmdt, mstar);
  // The opacity is an area per mass, so going to code units multiplies by umass / udist^2, here
  // 2.8e33 / 1e12 = 2.8e21.
  const double kappa = kappa_cgs() * units::umass / (units::udist * units::udist);
  EXPECT_NEAR(ns::ledd, 12.5663706144 * mstar / kappa, 1e-12 * ns::ledd);
  const double g = 6.672041e-8 * units::umass * units::utime * units::utime / std::pow(units::udist, 3);
  EXPECT_NEAR(ns::lumacc, g * mstar * dmdt / ns::ledd, 1e-15);
  EXPECT_EQ(ns::lstar, 1.0 + ns::lumacc);
  ns::set_lstar(0, 100.0, dmdt, mstar);  // no efficiency: no accretion luminosity
  EXPECT_EQ(ns::lumacc, 0.0);
}

TEST_F(NsdiscGrid, CarefulLogAndEdges) {
  EXPECT_EQ(ns::careful_log(0.0), -100.0);
  EXPECT_EQ(ns::careful_log(-2.0), -100.0);
  EXPECT_EQ(ns::careful_log(1.0), 0.0);
  // A tiny positive argument does not get the -100 of zero and negative ones. It is limited
  // separately: the plain logarithm of 1e-300 would be about -690.8.
  EXPECT_EQ(ns::careful_log(1e-300), -353.446811774586);
  units::set_units();
  ns::make_beta_grids(fort::cols<double, 4>(), 1.0, 0);
  EXPECT_EQ(ns::made_grid_points, 1);
  EXPECT_EQ(ns::ringrid(0), 1.0);
  // The radial edges grow with the square of the index, and 3969 is 63^2. The last edge, index 62,
  // is at about 969.5, and the same formula would reach 1001 at index 63.
  EXPECT_NEAR(ns::ringrid(62), 1.0 + 1000.0 * 62.0 * 62.0 / 3969.0, 1e-12);
  EXPECT_NEAR(ns::thmingrid(8), pi / 2.0, 1e-15);
  // Theta edges mirror about the equator, with index i paired with 16 - i. The z edges below pair
  // i with 30 - i.
  EXPECT_NEAR(ns::thmingrid(15), pi - ns::thmingrid(1), 1e-15);
  EXPECT_EQ(ns::zmingrid(0), -200.0);
  EXPECT_NEAR(ns::zmingrid(15), 0.0, 1e-12);
  EXPECT_NEAR(ns::zmingrid(29), -ns::zmingrid(1), 1e-12);
  EXPECT_NEAR(ns::phmingrid(23), 23 * 0.2617993878, 1e-15);
}

// Sends the midpoint of each cell from get_grid_points back through get_grid_bins, which must
// return the index it started from. An edge formula changed in one of the two without the other
// breaks this.
TEST_F(NsdiscGrid, BinsInvertTheEdges) {
  units::set_units();
  ns::make_beta_grids(fort::cols<double, 4>(), 1.0, 0);
  double a, b, mid;
  int rbin, zbin, phibin;
  for (int i = 0; i < ns::nr; ++i) {
    ns::get_grid_points(ns::ringrid, i, ns::nr, ns::rmax, a, b, mid);
    ns::get_grid_bins(mid, pi / 3.0, rbin, zbin, 1.0, phibin);
    EXPECT_EQ(rbin, i);
  }
  for (int j = 0; j < ns::nth; ++j) {
    ns::get_grid_points(ns::thmingrid, j, ns::nth, ns::thetamax, a, b, mid);
    ns::get_grid_bins(10.0, mid, rbin, zbin, 1.0, phibin);
    EXPECT_EQ(zbin, j);
  }
  // The second argument of get_grid_bins is an angle in the loop above and a height from here on,
  // depending on this global. The theta loop has to run before the switch.
  ns::rad_trans = 2;
  for (int j = 0; j < ns::nz; ++j) {
    ns::get_grid_points(ns::zmingrid, j, ns::nz, ns::zmax, a, b, mid);
    ns::get_grid_bins(10.0, mid, rbin, zbin, 1.0, phibin);
    EXPECT_EQ(zbin, j);
  }
  for (int k = 0; k < ns::nph; ++k) {
    ns::get_grid_points(ns::phmingrid, k, ns::nph, ns::phimax, a, b, mid);
    ns::get_grid_bins(10.0, 0.0, rbin, zbin, mid, phibin);
    EXPECT_EQ(phibin, k);
  }
  // Radii outside the grid are clamped to the first or last bin and are not an error, unlike the
  // negative theta in the next test.
  ns::get_grid_bins(0.5, 0.0, rbin, zbin, 0.0, phibin);  // below rmin
  EXPECT_EQ(rbin, 0);
  ns::get_grid_bins(5000.0, 0.0, rbin, zbin, 0.0, phibin);  // beyond rmax
  EXPECT_EQ(rbin, 62);
}

TEST_F(NsdiscGrid, OutOfRangeIndicesAreFatal) {
  ns::rad_trans = 0;
  double a, b, c;
  {
    testing_opts::unit_capture log(io::iprint);
    EXPECT_THROW(ns::get_grid_points(ns::ringrid, 63, ns::nr, ns::rmax, a, b, c), io::program_exit);
    EXPECT_NE(log.str().find("lumin_nsdisc: Array out of bounds error in get_grid_points"), std::string::npos);
  }
  // Index 15 has a theta edge of its own, yet asking for its bracketing points is fatal.
  EXPECT_THROW(ns::get_bracket_grid_points(ns::thmingrid, 15, ns::nth, ns::thetamax, a, b), io::program_exit);
  int r, z, p;
  testing_opts::unit_capture log(io::iprint);
  EXPECT_THROW(ns::get_grid_bins(10.0, -0.5, r, z, 0.0, p), io::program_exit);
  EXPECT_NE(log.str().find("Array out of bounds error in get_grid_bins (theta)"), std::string::npos);
}

TEST_F(NsdiscBeta, TransparentWithoutGas) {
  units::set_units();
  // Profile 5 without accretion gives lstar = 1, so beta can be read directly as the fraction of
  // light that gets through.
  ns::set_lstar(5, 0.0, 0.0, 1.0);
  ASSERT_EQ(ns::lstar, 1.0);
  EXPECT_EQ(ns::beta(10.0, 3.0, 1.0), 0.0);  // before the first build
  for (int rt : {0, 2}) {
    ns::rad_trans = rt;
    ns::make_beta_grids(fort::cols<double, 4>(), 1.0, 0);
    EXPECT_NEAR(ns::beta(10.0, 3.0, 1.0), 1.0, 1e-12) << rt;
    EXPECT_NEAR(ns::beta(-300.0, 40.0, -20.0), 1.0, 1e-12) << rt;
    EXPECT_EQ(ns::beta(0.5, 0.0, 0.0), 0.0) << rt;  // inside rmin
  }
  ns::rad_trans = 0;
  EXPECT_EQ(ns::beta(2000.0, 0.0, 0.0), 0.0);  // beyond rmax
  ns::rad_trans = 7;
  EXPECT_EQ(ns::beta(10.0, 3.0, 1.0), 0.0);
  // beta stays between 0 and max(0, lstar).
  ns::rad_trans = 0;
  // Overwrites the value left by set_lstar, since the profiles tested here give no negative
  // luminosity. An unclamped product would be -0.5.
  ns::lstar = -0.5;
  EXPECT_EQ(ns::beta(10.0, 3.0, 1.0), 0.0);
}

// All particles in one spherical cell: the optical depth outward along its ray.
TEST_F(NsdiscBeta, RadialOpticalDepthOfOneCell) {
  units::set_units();
  ns::rad_trans = 0;
  // The particle positions below are derived from the cell edges, so a first build without
  // particles has to come before them.
  ns::make_beta_grids(fort::cols<double, 4>(), 1.0, 0);  // the edges
  const int i0 = 30, j = 5, k = 7;
  double rin, rout, rmid, thin, thout, thmid, phin, phout, phmid;
  ns::get_grid_points(ns::ringrid, i0, ns::nr, ns::rmax, rin, rout, rmid);
  ns::get_grid_points(ns::thmingrid, j, ns::nth, ns::thetamax, thin, thout, thmid);
  ns::get_grid_points(ns::phmingrid, k, ns::nph, ns::phimax, phin, phout, phmid);
  const int npart = 10;
  const double pmass = 1000.0;
  fort::cols<double, 4> xyzh(npart);
  // Inverts the spherical coordinates of the grid, so a cell midpoint becomes a Cartesian position
  // that is binned back into the same cell.
  auto place = [](double r, double th, double ph, double& x, double& y, double& z) {
    const double az = ph - pi;  // the grid azimuth is atan2(y, x) + pi
    x = r * std::sin(th) * std::cos(az);
    y = r * std::sin(th) * std::sin(az);
    z = r * std::cos(th);
  };
  for (int n = 1; n <= npart; ++n) {
    place(rmid, thmid, phmid, xyzh(1, n), xyzh(2, n), xyzh(3, n));
    xyzh(4, n) = 1.0;
  }
  ns::make_beta_grids(xyzh, pmass, npart);
  EXPECT_EQ(ns::npgrid(i0, j, k), npart);
  // All ten particles share one point, so the density is the whole mass of 10000 over the volume
  // of that one cell.
  const double rho = npart * pmass / ns::sphere_segment(rin, rout, thin, thout, phin, phout);
  EXPECT_NEAR(ns::densitygrid(i0, j, k), rho, 1e-12 * rho);
  const double kappa = kappa_cgs();
  // Trapezoidal rule with density in one cell only, so each of the two steps touching it counts
  // half. Edges 29, 30 and 31 are near 212.9, 227.8 and 243.1, giving path lengths of about 7.43
  // for tau1 and a further 7.68 for tau2.
  const double tau1 = kappa * (ns::ringrid(i0) - ns::ringrid(i0 - 1)) * rho / 2.0;
  const double tau2 = tau1 + kappa * (ns::ringrid(i0 + 1) - ns::ringrid(i0)) * rho / 2.0;
  EXPECT_EQ(ns::tauradgrid(i0 - 2, j, k), 0.0);
  EXPECT_NEAR(ns::tauradgrid(i0 - 1, j, k), tau1, 1e-12 * tau1);
  EXPECT_NEAR(ns::tauradgrid(i0, j, k), tau2, 1e-12 * tau2);
  // No gas lies farther out on this ray, so the depth stays at tau2 up to index 50.
  EXPECT_NEAR(ns::tauradgrid(50, j, k), tau2, 1e-12 * tau2);
  EXPECT_NEAR(ns::betagrid(50, j, k), std::exp(-tau2), 1e-14);
  EXPECT_EQ(ns::tauradgrid(50, j + 1, k), 0.0);  // the neighbouring ray is clear

  // beta at the angular centre of the shadowed ray, in an empty shell beyond the cell.
  ns::set_lstar(5, 0.0, 0.0, 1.0);
  double x, y, z, a, b, rm;
  ns::get_grid_points(ns::ringrid, 50, ns::nr, ns::rmax, a, b, rm);
  place(rm, thmid, phmid, x, y, z);
  EXPECT_NEAR(ns::beta(x, y, z), std::exp(-tau2), 1e-10);
  // Two azimuth bins of pi / 12 away, the point is clear of the shadowed ray and its direct
  // neighbour.
  place(rm, thmid, phmid + 2.0 * 0.2617993878, x, y, z);
  EXPECT_NEAR(ns::beta(x, y, z), 1.0, 1e-10);

  // A transparent gas lets everything through inside the grids.
  ns::frac_x = -1.0;
  // With frac_x = -1 the factor 1 + frac_x is zero. The grids are not rebuilt and still hold tau2,
  // so the exact 1 has to come from beta itself.
  place(rm, thmid, phmid, x, y, z);
  EXPECT_EQ(ns::beta(x, y, z), 1.0);
}

TEST_F(NsdiscBeta, OpaqueCellGivesZeroFactor) {
  units::set_units();
  ns::rad_trans = 0;
  fort::cols<double, 4> xyzh(1);
  xyzh(1, 1) = 50.0;
  xyzh(2, 1) = 0.1;
  xyzh(3, 1) = 0.2;
  xyzh(4, 1) = 1.0;
  ns::make_beta_grids(xyzh, 1e12, 1);
  int rb, j, k;
  // Repeats the binning of the particle by hand: r^2 = 50^2 + 0.1^2 + 0.2^2 = 2500.05. That radius
  // falls in bin 13, between about 43.6 and 50.4, so index 60 looks through the whole cell.
  ns::get_grid_bins(std::sqrt(2500.05), std::acos(0.2 / std::sqrt(2500.05)), rb, j, std::atan2(0.1, 50.0) + pi, k);
  EXPECT_GE(ns::tauradgrid(60, j, k), 706.893623549172);
  // At such depths the stored factor is exactly 0 and its logarithm is the -100 that careful_log
  // gives for zero.
  EXPECT_EQ(ns::betagrid(60, j, k), 0.0);
  EXPECT_EQ(ns::lbetagrid(60, j, k), -100.0);
}

TEST_F(NsdiscBeta, CylindricalAveragesAndModelDisc) {
  units::set_units();
  ns::set_lstar(5, 0.0, 0.0, 1.0);
  ns::rad_trans = 1;
  fort::cols<double, 4> xyzh(2);
  xyzh(1, 1) = 20.0;
  xyzh(1, 2) = -20.0;
  xyzh(2, 1) = xyzh(2, 2) = 0.0;
  xyzh(3, 1) = xyzh(3, 2) = 0.0;
  ns::make_beta_grids(xyzh, 1e-30, 2);  // negligible gas: factors 1
  // The particles sit at azimuths 0 and 180 degrees and the query at 90, all at cylindrical radius
  // 20. The result must come from the average over the ring.
  EXPECT_NEAR(ns::beta(0.0, 20.0, 5.0), 1.0, 1e-12);
  // In this mode an empty bin blocks the light, whereas modes 0 and 2 treat empty space as
  // transparent.
  EXPECT_EQ(ns::beta(300.0, 0.0, 0.0), 0.0);  // a bin without particles

  ns::rad_trans = 3;
  eos::polyk = 0.01;
  eos::qfacdisc = 0.25;
  const double r = 50.0;
  // Sound speed over orbital frequency: sqrt(polyk) = 0.1 times r^-qfacdisc, divided by r^-1.5. At
  // r = 50 this is about 13.3.
  const double h = 0.1 * std::pow(r, -0.25) / std::pow(r, -1.5);
  EXPECT_NEAR(ns::calc_scaleheight(r), h, 1e-12 * h);
  const double sigma = 1.4 * 1.9891e33 * 5e-16 * std::pow(r, -1.5) * (1.0 - std::sqrt(1.0 / r));
  EXPECT_NEAR(ns::calc_sigma(r), sigma, 1e-12 * sigma);
  // Inside r = 1 the factor 1 - sqrt(1 / r) would be negative, so the surface density is cut to
  // zero there.
  EXPECT_EQ(ns::calc_sigma(0.5), 0.0);
  // The factor 1.2533141373 is sqrt(pi / 2), the integral of exp(-z^2 / (2 h^2)) from the midplane
  // to infinity in units of h.
  const double tau0 = kappa_cgs() * sigma * 1.2533141373 * h;
  EXPECT_NEAR(ns::beta(r, 0.0, 0.0), std::exp(-tau0), 1e-12);
  // One scale height up, erf(1 / sqrt(2)) = 0.683 of the column lies below the point, leaving
  // about 0.317 of tau0.
  EXPECT_NEAR(ns::beta(r, 0.0, h), std::exp(-tau0 * (1.0 - std::erf(1.0 / 1.4142135624))), 1e-12);
}

TEST_F(NsdiscOptions, BlockAndReader) {
  const std::string block = testing_opts::written(ns::write_options_lumin_nsdisc);
  EXPECT_EQ(block.rfind("\n# options relating to the neutron star disc\n", 0), 0u);
  const auto kv = testing_opts::option_pairs(block);
  ASSERT_EQ(kv.size(), 3u);
  EXPECT_EQ(kv[0].first, "BurstProfile");
  EXPECT_EQ(kv[1].first, "frac_X");
  EXPECT_EQ(kv[2].first, "rad_trans");
  bool imatch = false, igotall = true;
  int ierr = 5;
  // igotall starts true and must turn false, because one of the three options alone does not
  // complete the block.
  ns::read_options_lumin_nsdisc("rad_trans", "2", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(ns::rad_trans, 2);
  // A value that does not parse sets ierr and leaves the stored option at 0.7.
  ns::read_options_lumin_nsdisc("frac_X", "x", imatch, igotall, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(ns::frac_x, 0.7);
  ierr = 7;
  // An unknown name clears imatch, still set by the calls before, and must not touch the ierr of
  // 7.
  ns::read_options_lumin_nsdisc("other", "1", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
  EXPECT_EQ(ierr, 7);
}

}  // namespace
}  // namespace corvane
