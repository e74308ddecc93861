// Lense-Thirring precession and the generalised Newtonian forces.
#include "main/extern_lensethirring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "main/extern_gnewton.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/units.hpp"

namespace corvane {
namespace {

namespace lt = extern_lensethirring;
namespace gn = extern_gnewton;

TEST(ExternLenseThirring, ZeroSpinGivesNoForce) {
  lt::blackhole_spin = 0.0;
  const double r[3] = {3.0, 1.0, -2.0};
  const double v[3] = {0.1, 0.5, 0.2};
  double f[3];
  lt::get_lense_thirring_force(r, v, 1.0, f);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[1], 0.0);
  EXPECT_EQ(f[2], 0.0);
  // Starting from 1, 2, 3 instead of zeros shows that the update neither adds to the incoming
  // acceleration nor overwrites it.
  double fx = 1.0, fy = 2.0, fz = 3.0;
  lt::update_ltforce_leapfrog(0.1, 0.5, 0.2, fx, fy, fz, f, 0.1, 3.0, 1.0, -2.0, 1.0);
  EXPECT_EQ(fx, 1.0);
  EXPECT_EQ(fy, 2.0);
  EXPECT_EQ(fz, 3.0);
  lt::blackhole_spin = 1.0;
}

TEST(ExternLenseThirring, PrecessionVectorOfATiltedSpin) {
  lt::blackhole_spin = 0.5;
  lt::sin_spinangle = std::sin(0.3);
  lt::cos_spinangle = std::cos(0.3);
  const double r[3] = {1.0, 2.0, -1.5};
  const auto w = lt::calc_omegap(r, 2.0);
  // The spin lies in the x-z plane, so J has no y part. Its size is the mass squared times the
  // spin, 4.0 * 0.5 = 2, which gives J = (0.591, 0, 1.911) and J.r = -2.275 at this position.
  const double j[3] = {4.0 * 0.5 * std::sin(0.3), 0.0, 4.0 * 0.5 * std::cos(0.3)};
  const double rr2 = 1.0 + 4.0 + 2.25;
  const double rr = std::sqrt(rr2);
  const double jdotr = j[0] * r[0] + j[2] * r[2];
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(w[k], 2.0 * j[k] / (rr2 * rr) - 6.0 * jdotr * r[k] / (rr2 * rr2 * rr), 1e-15);
  }
  // At the hole itself the precession is taken as zero.
  const double r0[3] = {0.0, 0.0, 0.0};
  const auto w0 = lt::calc_omegap(r0, 2.0);
  EXPECT_EQ(w0[0], 0.0);
  EXPECT_EQ(w0[2], 0.0);
  lt::blackhole_spin = 1.0;
  lt::sin_spinangle = 0.0;
  lt::cos_spinangle = 1.0;
}

TEST(ExternLenseThirring, SettingsCheckCountsProblems) {
  units::set_units({.mass = 1.989e33, .c = 1.0});  // G = c = 1
  ASSERT_TRUE(units::g_is_unity());
  ASSERT_TRUE(units::c_is_unity());
  std::ostringstream log;
  // Both units write to one stream, so a message is found whichever unit it goes to. The stream is
  // a local variable, so both units must be detached before it goes out of scope.
  fort::attach(io::iprint, &log);
  fort::attach(fort::stdout_unit, &log);
  int ierr = -1;
  lt::check_lense_thirring_settings(ierr, 0.5);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find("Accretion radius is < R_g"), std::string::npos);
  EXPECT_NE(log.str().find("accradius1 = "), std::string::npos);
  // A radius of 10 draws a warning but no error: ierr goes from 1 back to 0, so the check sets it
  // afresh on each call.
  lt::check_lense_thirring_settings(ierr, 10.0);
  EXPECT_EQ(ierr, 0);
  EXPECT_NE(log.str().find("Accretion radius is < 15 R_Schwarszchild"), std::string::npos);
  // Fixing G = 1 with these length and mass units gives a speed unit of about 2.98e6 cm/s, so c is
  // about 1.0e4 in code units.
  units::set_units({.dist = 1.496e13, .mass = 1.989e33, .G = 1.0});
  lt::check_lense_thirring_settings(ierr, 50.0);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find("c /= 1 in code units"), std::string::npos);
  fort::detach(fort::stdout_unit);
  fort::detach(io::iprint);
  units::set_units();
}

TEST(ExternLenseThirring, AngleReadInDegreesHeldInRadians) {
  // The read count outlives a call, so it is cleared first; otherwise options read earlier could
  // make igotall true.
  lt::reset_read_counts_ltforce();
  bool imatch = false, igotall = true;
  int ierr = 0;
  lt::read_options_ltforce("blackhole_spin_angle", "90", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);  // the angle is not counted
  EXPECT_DOUBLE_EQ(lt::blackhole_spin_angle, 90.0 * 0.01745329252);
  EXPECT_NEAR(lt::sin_spinangle, 1.0, 1e-15);
  // The degree factor is pi/180 rounded, so 90 degrees misses pi/2 by about 5e-12. The cosine
  // shows that error in full, hence the wider tolerance; the sine is flat there and does not.
  EXPECT_NEAR(lt::cos_spinangle, 0.0, 1e-10);
  // A value that does not convert keeps the angle held.
  lt::read_options_ltforce("blackhole_spin_angle", "ninety", imatch, igotall, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_DOUBLE_EQ(lt::blackhole_spin_angle, 90.0 * 0.01745329252);
  lt::read_options_ltforce("blackhole_spin", "-0.5", imatch, igotall, ierr);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(lt::blackhole_spin, -0.5);
  lt::set_defaults_ltforce();
}

TEST(ExternGnewton, OriginLeavesOutputsUntouched) {
  units::set_units();
  double fx = 1.0, fy = 2.0, fz = 3.0, phi = 4.0;
  gn::get_gnewton_spatial_force(0.0, 0.0, 0.0, 1.0, fx, fy, fz, phi);
  EXPECT_EQ(fx, 1.0);
  EXPECT_EQ(phi, 4.0);
  const double r0[3] = {0.0, 0.0, 0.0};
  const double v[3] = {1.0, 0.0, 0.0};
  double f[3] = {5.0, 6.0, 7.0};
  gn::get_gnewton_vdependent_force(r0, v, 1.0, f);
  EXPECT_EQ(f[0], 5.0);
}

TEST(ExternGnewton, CircularOrbitHasInwardVelocityForce) {
  // c = 10 in these code units.
  units::set_units({.dist = 2.997924e9, .mass = 1.0, .time = 1.0});
  // The velocity is at right angles to the position, so r.v = 0 and just the angular momentum term
  // is left: eps = 0.02 and l2 = 2.61 give f[1] = -0.00193.
  const double r[3] = {0.0, 3.0, 0.0};
  const double v[3] = {0.5, 0.0, 0.2};
  double f[3];
  gn::get_gnewton_vdependent_force(r, v, 2.0, f);
  const double c = 2.997924e10 / units::udist;
  const double eps = 2.0 / (c * c);
  const double l2 = 9.0 * (0.25 + 0.04);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[2], 0.0);
  EXPECT_NEAR(f[1], -3.0 * eps * l2 * 3.0 / std::pow(3.0, 5), 1e-15);
  units::set_units();
}

TEST(ExternGnewton, ParticleAtRestConverges) {
  // A zero half-step velocity must not stop the run.
  units::set_units({.dist = 2.997924e9, .mass = 1.0, .time = 1.0});
  double fx = 0.1, fy = 0.0, fz = 0.0;
  double fext[3] = {1, 1, 1};
  gn::update_gnewton_leapfrog(0.0, 0.0, 0.0, fx, fy, fz, fext, 0.1, 2.0, 0.0, 0.0, 1.0);
  EXPECT_TRUE(std::isfinite(fx));
  EXPECT_TRUE(std::isfinite(fext[0]));
  // With no other acceleration either, the particle stays at rest, so the velocity-dependent force
  // must be exactly zero.
  fx = fy = fz = 0.0;
  gn::update_gnewton_leapfrog(0.0, 0.0, 0.0, fx, fy, fz, fext, 0.1, 2.0, 0.0, 0.0, 1.0);
  EXPECT_EQ(fext[0], 0.0);
  EXPECT_EQ(fx, 0.0);
  units::set_units();
}

TEST(ExternGnewton, EnergyOfAnOrbit) {
  units::set_units({.dist = 2.997924e9, .mass = 1.0, .time = 1.0});
  const double r[3] = {2.0, 0.0, 0.0};
  const double v[3] = {0.3, 0.4, 0.0};
  double e, lx, ly, lz;
  gn::get_gnewton_energy(r, v, 1.0, e, lx, ly, lz);
  // With c = 10 and r = 2, b = 1/0.99. The squared tangential speed 0.64/4 is weighted by b and
  // the squared radial speed 0.36/4 by b squared, which gives e = -0.3733.
  const double b = 1.0 / (1.0 - 2.0 / (100.0 * 2.0));
  EXPECT_NEAR(lz, b * 0.8, 1e-14);
  EXPECT_EQ(lx, 0.0);
  EXPECT_NEAR(e, 0.5 * (b * 0.64 / 4.0 + b * b * 0.36 / 4.0) - 0.5, 1e-14);
  units::set_units();
}

}  // namespace
}  // namespace corvane
