// External-force dispatcher: forces against potentials, timestep bounds, velocity-dependent
// parts and their implicit updates, accretion boundaries, time update and start-of-run checks.
#include "main/externalforces.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <cmath>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/extern_bfield.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_densprofile.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "extern_test_util.hpp"

namespace corvane {
namespace {

namespace ef = externalforces;

// Captures what is written on standard output while it lives.
struct capture_stdout {
  std::ostringstream out;
  capture_stdout() { fort::attach(fort::stdout_unit, &out); }
  ~capture_stdout() { fort::detach(fort::stdout_unit); }
  std::string text() const { return out.str(); }
};

using testing_util::reset_external_forces;

// ---------------------------------------------------------------------------------------
// Every potential: the acceleration is minus the gradient of the potential.

struct gradient_case {
  const char* label;
  int choice;
  void (*prepare)();
  // The range keeps the sample points and their difference steps on one smooth branch: the toy
  // star stops at 0.49, short of its cut at 0.5, and the density profile starts at 1.05, beyond
  // the end of its table at 1.
  double rmin, rmax;  // radii of the sample points
  double tol;         // relative tolerance of the comparison
};

void prep_none() {}
// eps2_soft is the square of eps_soft and is set by hand here, 0.1 * 0.1 = 0.01; if one is
// changed, the other has to follow.
void prep_star() {
  ef::mass1 = 2.5;
  ef::eps_soft = 0.1;
  ef::eps2_soft = 0.01;
}
void prep_corotate() {
  extern_corotate::omega_corotate = 0.7;
  testing_util::set_companion_and_core();
}
// The mass ratio has to be set before update_binary, which uses it to place the two stars for the
// given time. The time 0.7 puts them off the coordinate axes, so x and y both enter the
// comparison.
void prep_binary() {
  extern_binary::binarymassr = 0.3;
  extern_binary::eps_soft1 = 0.1;
  extern_binary::eps_soft2 = 0.05;
  extern_binary::update_binary(0.7);
}
void prep_corot_binary() {
  prep_binary();
  extern_corotate::omega_corotate = 1.0;
}
void prep_densprofile() {
  // A uniform sphere of radius 1 loaded as a table; outside it the point-mass law holds.
  std::vector<double> r(50), rho(50, 2.0);
  for (int i = 0; i < 50; ++i) r[static_cast<std::size_t>(i)] = 0.02 * (i + 1);
  int ierr = 0;
  // a run loads its table once: no table of an earlier test
  extern_densprofile::r2tab.deallocate();
  extern_densprofile::ftab.deallocate();
  testing_util::scoped_tmpdir tmp;
  extern_densprofile::write_rhotab(extern_densprofile::rhotabfile, r, rho, 50, 1.0, 5. / 3., 2.0,
                                   ierr);
  ASSERT_EQ(ierr, 0);
  capture_stdout cap;
  extern_densprofile::load_extern_densityprofile(ierr);
  ASSERT_EQ(ierr, 0);
}

class ExternalForceGradient : public ::testing::TestWithParam<gradient_case> {};

// Compares the force with a central difference of the potential from the same dispatcher, so the
// two outputs of externalforce are checked against each other and not against a separate formula.
// All 40 points of a case share one setup.
TEST_P(ExternalForceGradient, AccelerationIsMinusGradientOfPotential) {
  const gradient_case& c = GetParam();
  reset_external_forces();
  c.prepare();
  std::mt19937_64 gen(20261226);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  int npoints = 0;
  while (npoints < 40) {
    double x[3] = {u(gen), u(gen), u(gen)};
    const double len = std::sqrt(x[0] * x[0] + x[1] * x[1] + x[2] * x[2]);
    // Keeping just the cube points in the shell between 0.1 and 1 spreads the directions evenly
    // over the sphere, and the lower limit keeps the division by len well away from zero. The
    // radius is drawn separately.
    if (len < 0.1 || len > 1.0) continue;
    const double r = c.rmin + (c.rmax - c.rmin) * std::abs(u(gen));
    for (double& xi : x) xi *= r / len;
    // Close to the z axis the torus potential grows without bound and the difference quotient
    // loses accuracy. The point is dropped before it is counted, so the case still gets its 40
    // points.
    if (c.choice == ef::iext_torus && x[0] * x[0] + x[1] * x[1] < 0.01) continue;
    ++npoints;

    double f[3], phi;
    ef::externalforce(c.choice, x[0], x[1], x[2], 0.1, 0.0, f[0], f[1], f[2], phi);
    const double fmag = std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]);
    // The step scales with the radius, for example 5e-7 at r = 0.05. For a force that varies on
    // the scale of r, the relative truncation error is then of order 1e-10 and round-off near
    // 1e-11, both below the tightest tolerance of 1e-7.
    const double dx = 1.e-5 * r;
    for (int k = 0; k < 3; ++k) {
      double xp[3] = {x[0], x[1], x[2]}, xm[3] = {x[0], x[1], x[2]};
      xp[k] += dx;
      xm[k] -= dx;
      double fp[3], fm[3], phip, phim;
      ef::externalforce(c.choice, xp[0], xp[1], xp[2], 0.1, 0.0, fp[0], fp[1], fp[2], phip);
      ef::externalforce(c.choice, xm[0], xm[1], xm[2], 0.1, 0.0, fm[0], fm[1], fm[2], phim);
      const double dphidx = (phip - phim) / (2.0 * dx);
      EXPECT_NEAR(f[k], -dphidx, c.tol * std::max(fmag, 1.e-3))
          << c.label << " component " << k + 1 << " at (" << x[0] << ", " << x[1] << ", " << x[2]
          << ")";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    AllPotentials, ExternalForceGradient,
    ::testing::Values(
        gradient_case{"star", ef::iext_star, prep_star, 0.05, 3.0, 1.e-7},
        gradient_case{"corotate", ef::iext_corotate, prep_corotate, 0.1, 4.0, 1.e-7},
        gradient_case{"binary", ef::iext_binary, prep_binary, 0.05, 3.0, 1.e-6},
        gradient_case{"torus", ef::iext_torus, prep_none, 0.3, 3.0, 1.e-6},
        gradient_case{"toystar", ef::iext_toystar, prep_none, 0.05, 0.49, 1.e-7},
        gradient_case{"Lense-Thirring", ef::iext_lensethirring, prep_star, 0.05, 3.0, 1.e-7},
        gradient_case{"density profile", ef::iext_densprofile, prep_densprofile, 1.05, 4.0, 1.e-7},
        gradient_case{"Einstein-prec", ef::iext_einsteinprec, prep_star, 0.05, 3.0, 1.e-7},
        gradient_case{"generalised Newtonian", ef::iext_gnewton, prep_none, 0.05, 3.0, 1.e-7},
        gradient_case{"static sinusoid", ef::iext_staticsine, prep_none, 0.1, 5.0, 1.e-7},
        gradient_case{"disc gravity", ef::iext_discgravity, prep_none, 0.1, 8.0, 1.e-7},
        gradient_case{"corotating binary", ef::iext_corot_binary, prep_corot_binary, 0.05, 3.0,
                      1.e-6}),
    [](const ::testing::TestParamInfo<gradient_case>& p) {
      std::string s = p.param.label;
      for (char& ch : s) {
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return s;
    });

// ---------------------------------------------------------------------------------------
// Closed values and the timestep bound.

TEST(ExternalForce, ChoiceOutsideRangeIsFatal) {
  // The choices lie on both sides of the valid range. The fatal path throws io::program_exit,
  // which lets one process test all three; the log is attached anew each time because the stream
  // ends with the iteration.
  for (int choice : {0, -1, 17}) {
    std::ostringstream log;
    fort::attach(io::iprint, &log);
    double fx, fy, fz, phi;
    EXPECT_THROW(ef::externalforce(choice, 1.0, 0.0, 0.0, 0.1, 0.0, fx, fy, fz, phi),
                 io::program_exit);
    fort::detach(io::iprint);
    EXPECT_NE(log.str().find("external force not implemented"), std::string::npos) << choice;
  }
}

TEST(ExternalForce, PointMassAtOriginGivesZeroForceAndHugeTimestep) {
  reset_external_forces();
  for (int choice : {ef::iext_star, ef::iext_lensethirring, ef::iext_einsteinprec}) {
    // The outputs start at values other than the expected ones, so an output left unwritten fails
    // the test. With zero force neither timestep estimate limits the step, hence huge8.
    double fx = 1, fy = 1, fz = 1, phi = 1, dtf = 0;
    ef::externalforce(choice, 0.0, 0.0, 0.0, 0.1, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
    EXPECT_EQ(fx, 0.0);
    EXPECT_EQ(fy, 0.0);
    EXPECT_EQ(fz, 0.0);
    EXPECT_EQ(phi, 0.0);
    EXPECT_EQ(dtf, fort::huge8);
  }
}

TEST(ExternalForce, ClosedValuesOfTheCodedPotentials) {
  reset_external_forces();
  double fx, fy, fz, phi;
  // Point mass: phi = -M/r, |f| = M/r^2.
  ef::mass1 = 2.0;
  ef::externalforce(ef::iext_star, 0.0, 2.0, 0.0, 0.1, 0.0, fx, fy, fz, phi);
  EXPECT_DOUBLE_EQ(phi, -1.0);
  EXPECT_DOUBLE_EQ(fy, -0.5);
  // Einstein precession: phi = -M d (1 + 3d), d = 1/r.
  ef::externalforce(ef::iext_einsteinprec, 2.0, 0.0, 0.0, 0.1, 0.0, fx, fy, fz, phi);
  EXPECT_DOUBLE_EQ(phi, -2.0 * 0.5 * 2.5);
  // The force is -M d^3 (1 + 6d) x: with d = 0.5 and x = 2 this is -2 * 0.125 * 4 * 2 = -2. The
  // factor 6 comes from differentiating the 3d^2 term of the potential.
  EXPECT_DOUBLE_EQ(fx, -2.0 * 0.125 * 4.0 * 2.0);
  // Torus: the midplane force vanishes on the ring R = 1.
  ef::externalforce(ef::iext_torus, 1.0, 0.0, 0.0, 0.1, 0.0, fx, fy, fz, phi);
  EXPECT_NEAR(fx, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(phi, -0.5);
  // Disc gravity: only a y component; at y = 0 zero force, phi = -M/rdisc.
  double dtf = 0.0;
  ef::externalforce(ef::iext_discgravity, 3.0, 0.0, -2.0, 0.1, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_EQ(fz, 0.0);
  EXPECT_DOUBLE_EQ(phi, -2.0 / 5.0);
  EXPECT_EQ(dtf, fort::huge8);
  // x and z do not enter: with rdisc = 5 the distance at y = 1 is sqrt(25 + 1), which gives the 26
  // in the expected value, and M/rdisc = 2/5 at y = 0 above.
  ef::externalforce(ef::iext_discgravity, 3.0, 1.0, -2.0, 0.1, 0.0, fx, fy, fz, phi);
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fz, 0.0);
  EXPECT_DOUBLE_EQ(fy, -2.0 / std::pow(26.0, 1.5));
}

// The torus potential is unbounded towards the z axis; at the origin the acceleration has no
// direction and must not be NaN, nor the timestep bound.
TEST(ExternalForce, TorusAtTheOriginAndOnTheAxis) {
  reset_external_forces();
  double fx, fy, fz, phi, dtf = 0.0;
  ef::externalforce(ef::iext_torus, 0.0, 0.0, 0.0, 0.1, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_EQ(fz, 0.0);
  EXPECT_EQ(phi, std::numeric_limits<double>::infinity());
  EXPECT_EQ(dtf, fort::huge8);
  ef::externalforce(ef::iext_torus, 0.0, 0.0, 0.5, 0.1, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_DOUBLE_EQ(fz, -4.0);
  // |f| = 1/0.5^2 = 4 and h = 0.1 give sqrt(0.025), about 0.158. The other estimate,
  // sqrt(|phi|/f^2), grows without bound with the potential and so cannot be the smaller.
  EXPECT_DOUBLE_EQ(dtf, std::sqrt(0.1 / 4.0));
}

TEST(ExternalForce, ToyStarBoundaryIsInside) {
  reset_external_forces();
  double fx, fy, fz, phi, dtf = 0.0;
  ef::externalforce(ef::iext_toystar, 0.5, 0.0, 0.0, 0.1, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
  EXPECT_EQ(fx, -0.5);
  EXPECT_EQ(phi, 0.125);
  EXPECT_LT(dtf, fort::huge8);
  // nextafter gives the smallest double above 0.5, so the pair of calls tells r <= 0.5 from r <
  // 0.5. On the boundary phi = r^2/2 = 0.125; one step further out, force and potential drop to
  // zero and the timestep bound rises to huge8.
  ef::externalforce(ef::iext_toystar, std::nextafter(0.5, 1.0), 0.0, 0.0, 0.1, 0.0, fx, fy, fz, phi,
                    {.dtf = &dtf});
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(phi, 0.0);
  EXPECT_EQ(dtf, fort::huge8);
}

TEST(ExternalForce, TimestepBoundIsSmallerOfTheTwoEstimates) {
  reset_external_forces();
  double fx, fy, fz, phi, dtf = 0.0;
  // r = 2, M = 1: |f| = 1/4, phi = -1/2. t1 = sqrt(h/|f|), t2 = sqrt(|phi|/f^2).
  ef::externalforce(ef::iext_star, 2.0, 0.0, 0.0, 0.01, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
  // Here t1 = sqrt(0.04) = 0.2 and t2 = sqrt(8), about 2.83, so t1 decides. With h = 10 below, t1
  // is about 6.3 and t2 decides.
  EXPECT_DOUBLE_EQ(dtf, std::sqrt(0.01 / 0.25));
  ef::externalforce(ef::iext_star, 2.0, 0.0, 0.0, 10.0, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
  EXPECT_DOUBLE_EQ(dtf, std::sqrt(0.5 / 0.0625));
  // A smoothing length not above epsilon takes t2 alone.
  ef::externalforce(ef::iext_star, 2.0, 0.0, 0.0, 0.0, 0.0, fx, fy, fz, phi, {.dtf = &dtf});
  // With h = 0, t1 would be 0, a step of no length, so it has to be left out.
  EXPECT_DOUBLE_EQ(dtf, std::sqrt(0.5 / 0.0625));
}

TEST(ExternalForce, InspiralWithoutParticleIndexHasNoForce) {
  reset_external_forces();
  double fx = 1, fy = 1, fz = 1, phi = 1;
  ef::externalforce(ef::iext_gwinspiral, 1.0, 2.0, 3.0, 0.1, 0.0, fx, fy, fz, phi);
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_EQ(fz, 0.0);
  EXPECT_EQ(phi, 0.0);
}

// ---------------------------------------------------------------------------------------
// Velocity-dependent forces and their implicit updates.

TEST(ExternalForceVdependent, WhichChoicesAreVelocityDependent) {
  // The plain numbers pin the choice values themselves, not just the named constants. -1, 0 and 17
  // are included because the query must answer false for choices that make externalforce end the
  // run.
  for (int choice = -1; choice <= 17; ++choice) {
    const bool expected = choice == 2 || choice == 4 || choice == 9 || choice == 11 ||
                          choice == 12 || choice == 16;
    EXPECT_EQ(ef::is_velocity_dependent(choice), expected) << choice;
  }
}

TEST(ExternalForceVdependent, CoriolisAndLenseThirringValues) {
  reset_external_forces();
  const double r[3] = {10.0, 0.0, 0.0};
  const double v[3] = {0.0, 1.0, 0.0};
  double f[3] = {9, 9, 9};
  double poti = 3.0;
  // With v = 1 across r = 10 the expected value is 2/r^3 = 2/1000. The 9s in f show that the
  // result is assigned, not added to what is there.
  ef::externalforce_vdependent(ef::iext_lensethirring, r, v, f, poti);
  EXPECT_NEAR(f[0], 0.002, 1e-15);
  EXPECT_NEAR(f[1], 0.0, 1e-18);
  EXPECT_NEAR(f[2], 0.0, 1e-18);
  const double v2[3] = {1.0, 0.0, 0.0};
  // A rotation rate of 1 about z and v along x give -2 omega x v = (0, -2, 0). f[0] still holds
  // 0.002 from the call above and has to be overwritten.
  ef::externalforce_vdependent(ef::iext_corotate, r, v2, f, poti);
  EXPECT_DOUBLE_EQ(f[0], 0.0);
  EXPECT_DOUBLE_EQ(f[1], -2.0);
  EXPECT_DOUBLE_EQ(f[2], 0.0);
  EXPECT_EQ(poti, 3.0);
  ef::externalforce_vdependent(ef::iext_star, r, v, f, poti);
  EXPECT_EQ(f[0], 0.0);
  EXPECT_EQ(f[1], 0.0);
  EXPECT_EQ(f[2], 0.0);
}

// After the implicit update, v = vhalf + dt/2 (f + fext) and fext must equal the
// velocity-dependent force at that v (exactly for the linear forces, to the iteration
// tolerance for the generalised Newtonian one).
struct implicit_case {
  const char* label;
  int choice;
  double tol;
};

class ExternalForceImplicit : public ::testing::TestWithParam<implicit_case> {};

TEST_P(ExternalForceImplicit, UpdateSatisfiesItsDefiningEquation) {
  const implicit_case& c = GetParam();
  reset_external_forces();
  // All parameters are set for each case, whichever force it tests. The spin axis is tilted by 0.6
  // rad so that the Lense-Thirring update has to couple all velocity components, not just those in
  // one coordinate plane.
  extern_corotate::omega_corotate = 0.9;
  extern_lensethirring::blackhole_spin = 0.8;
  extern_lensethirring::sin_spinangle = std::sin(0.6);
  extern_lensethirring::cos_spinangle = std::cos(0.6);
  // Generalised Newtonian corrections are only visible with c close to the orbital speeds:
  // c = 10 in these units.
  units::set_units({.dist = 2.997924e9, .mass = 1.0, .time = 1.0});
  std::mt19937_64 gen(42);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 0; n < 20; ++n) {
    const double x[3] = {1.5 + u(gen), u(gen), 0.5 * u(gen)};
    const double vhalf[3] = {u(gen), 1.0 + u(gen), 0.2 * u(gen)};
    const double f0[3] = {0.3 * u(gen), 0.3 * u(gen), 0.3 * u(gen)};
    const double dt = 0.05 + 0.2 * std::abs(u(gen));
    double fx = f0[0], fy = f0[1], fz = f0[2];
    double fext[3] = {0, 0, 0};
    ef::update_vdependent_extforce_leapfrog(c.choice, vhalf[0], vhalf[1], vhalf[2], fx, fy, fz,
                                            fext, dt, x[0], x[1], x[2]);
    EXPECT_DOUBLE_EQ(fx, f0[0] + fext[0]);
    EXPECT_DOUBLE_EQ(fy, f0[1] + fext[1]);
    EXPECT_DOUBLE_EQ(fz, f0[2] + fext[2]);
    // The velocity is rebuilt here from the output of the update: if fext had been computed for
    // another velocity, evaluating the force at this v would generally give a different value.
    const double v[3] = {vhalf[0] + 0.5 * dt * fx, vhalf[1] + 0.5 * dt * fy, vhalf[2] + 0.5 * dt * fz};
    double fv[3];
    double poti = 0.0;
    ef::externalforce_vdependent(c.choice, x, v, fv, poti);
    const double scale = std::sqrt(fv[0] * fv[0] + fv[1] * fv[1] + fv[2] * fv[2]) + 1e-300;
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(fext[k], fv[k], c.tol * scale) << c.label << " " << k;
  }
  // The units are shared by all tests in the process. The loop uses EXPECT checks, which carry on
  // after a failure, so this line is still reached.
  units::set_units();
}

INSTANTIATE_TEST_SUITE_P(
    VelocityDependentChoices, ExternalForceImplicit,
    ::testing::Values(implicit_case{"corotate", ef::iext_corotate, 1e-13},
                      implicit_case{"corotating_binary", ef::iext_corot_binary, 1e-13},
                      implicit_case{"Lense_Thirring", ef::iext_lensethirring, 1e-12},
                      implicit_case{"Einstein_prec", ef::iext_einsteinprec, 1e-12},
                      implicit_case{"generalised_Newtonian", ef::iext_gnewton, 2e-2}),
    [](const ::testing::TestParamInfo<implicit_case>& p) { return std::string(p.param.label); });

TEST(ExternalForceImplicit, ChoicesWithoutVelocityDependenceChangeNothing) {
  // 0 and 17 are no valid choices and are passed over without an error. fext keeps its 7 and is
  // not zeroed, unlike in externalforce_vdependent, which writes zeros for the star.
  for (int choice : {0, 1, 3, 5, 13, 17}) {
    double fx = 1.0, fy = 2.0, fz = 3.0;
    double fext[3] = {7.0, 8.0, 9.0};
    ef::update_vdependent_extforce_leapfrog(choice, 1.0, 1.0, 1.0, fx, fy, fz, fext, 0.1, 1.0, 0.0,
                                            0.0);
    EXPECT_EQ(fx, 1.0);
    EXPECT_EQ(fy, 2.0);
    EXPECT_EQ(fz, 3.0);
    EXPECT_EQ(fext[0], 7.0);
  }
}

// ---------------------------------------------------------------------------------------
// Accretion boundaries.

class ExternalForceAccretion : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_external_forces();
    memory::allocate_memory(10);
    part::init_part();
    for (int i = 1; i <= 10; ++i) part::set_particle_type(i, 1);
  }
};

TEST_F(ExternalForceAccretion, NoChoiceAccretesNothing) {
  for (int choice : {0, -3, 17, ef::iext_torus, ef::iext_staticsine}) {
    double h = 0.1;
    bool accreted = true;
    ef::accrete_particles(choice, 0.0, 0.0, 0.0, h, 1.0, 0.0, accreted, 1);
    EXPECT_FALSE(accreted);
    EXPECT_EQ(h, 0.1);
    EXPECT_EQ(part::iamtype(part::iphase(1)), 1);
    // A negative h marks an accreted particle just for choices that can accrete, so the answer
    // here is still false.
    EXPECT_FALSE(ef::was_accreted(choice, -1.0));
    EXPECT_FALSE(ef::inside_accretion_boundary(choice, 0.0, 0.0, 0.0));
  }
}

TEST_F(ExternalForceAccretion, CentralObjectSoftAndHardRadii) {
  extern_binary::accradius1 = 0.5;
  ef::accradius1_hard = 0.2;
  for (int choice : {ef::iext_star, ef::iext_lensethirring, ef::iext_einsteinprec, ef::iext_gnewton}) {
    part::set_particle_type(1, 1);
    part::set_particle_type(2, 1);
    part::set_particle_type(3, 1);
    bool accreted = true;
    // Exactly on the soft radius: neither re-typed nor accreted.
    double h = 0.1;
    ef::accrete_particles(choice, 0.5, 0.0, 0.0, h, 1.0, 0.0, accreted, 1);
    EXPECT_FALSE(accreted);
    EXPECT_EQ(part::iamtype(part::iphase(1)), 1);
    // Inside the soft radius: a boundary particle, alive and in place.
    ef::accrete_particles(choice, 0.0, 0.3, 0.0, h, 1.0, 0.0, accreted, 2);
    EXPECT_FALSE(accreted);
    EXPECT_EQ(h, 0.1);
    EXPECT_EQ(part::iamtype(part::iphase(2)), 3);
    // Exactly on the hard radius: not accreted; inside it: accreted with h < 0.
    ef::accrete_particles(choice, 0.0, 0.0, 0.2, h, 1.0, 0.0, accreted);
    EXPECT_FALSE(accreted);
    ef::accrete_particles(choice, 0.0, 0.0, 0.1, h, 1.0, 0.0, accreted, 3);
    EXPECT_TRUE(accreted);
    EXPECT_EQ(h, -0.1);
    EXPECT_TRUE(ef::was_accreted(choice, h));
    // Without the particle index nothing is re-typed.
    ef::accrete_particles(choice, 0.0, 0.0, 0.1, h, 1.0, 0.0, accreted);
    // h was already -0.1 before this call and stays so: a second accretion does not turn it
    // positive again.
    EXPECT_EQ(h, -0.1);
  }
  // With the hard radius at its start value 0 the central object accretes nothing.
  ef::accradius1_hard = 0.0;
  double h = 0.1;
  bool accreted = true;
  // The test is r < hard radius, so 0 < 0 fails even at the centre.
  ef::accrete_particles(ef::iext_star, 0.0, 0.0, 0.0, h, 1.0, 0.0, accreted);
  EXPECT_FALSE(accreted);
}

TEST_F(ExternalForceAccretion, BinaryStarsTakeParticlesStarOneFirst) {
  extern_binary::binarymassr = 0.5;
  extern_binary::accradius1 = 0.6;
  extern_binary::accradius2 = 0.6;
  ef::update_externalforce(ef::iext_binary, 0.0, 0.0);  // stars at (0.5,0,0) and (-0.5,0,0)
  double h = 0.1;
  bool accreted = false;
  // Inside both radii: star 1 only.
  ef::accrete_particles(ef::iext_binary, 0.0, 0.0, 0.0, h, 0.25, 0.0, accreted);
  EXPECT_TRUE(accreted);
  EXPECT_EQ(h, -0.1);
  // Outside a parallel loop the mass reaches the totals during the call, with no time update
  // needed.
  EXPECT_EQ(extern_binary::accretedmass1, 0.25);
  EXPECT_EQ(extern_binary::accretedmass2, 0.0);
  // Exactly on star 1's radius but inside star 2's.
  h = 0.1;
  // x = 1.1 is 0.6 from star 1 and 1.6 from star 2, so neither takes the particle. x = -0.6 is 1.1
  // from star 1 but 0.1 from star 2, so the next call gives the mass to star 2.
  ef::accrete_particles(ef::iext_corot_binary, 1.1, 0.0, 0.0, h, 0.5, 0.0, accreted);
  EXPECT_FALSE(accreted);
  ef::accrete_particles(ef::iext_binary, -0.6, 0.0, 0.0, h, 0.5, 0.0, accreted);
  EXPECT_TRUE(accreted);
  EXPECT_EQ(extern_binary::accretedmass2, 0.5);
  EXPECT_TRUE(ef::was_accreted(ef::iext_binary, h));
  EXPECT_TRUE(ef::was_accreted(ef::iext_corot_binary, h));
}

TEST_F(ExternalForceAccretion, QueryChangesNothing) {
  extern_binary::accradius1 = 0.5;
  ef::accradius1_hard = 0.2;
  EXPECT_TRUE(ef::inside_accretion_boundary(ef::iext_star, 0.1, 0.0, 0.0));
  EXPECT_FALSE(ef::inside_accretion_boundary(ef::iext_star, 0.3, 0.0, 0.0));
  EXPECT_FALSE(ef::inside_accretion_boundary(ef::iext_star, 0.2, 0.0, 0.0));
  ef::update_externalforce(ef::iext_binary, 0.0, 0.0);
  EXPECT_TRUE(ef::inside_accretion_boundary(ef::iext_binary, 0.5, 0.0, 0.0));
  EXPECT_TRUE(ef::inside_accretion_boundary(ef::iext_corot_binary, -0.5, 0.1, 0.0));
  EXPECT_FALSE(ef::inside_accretion_boundary(ef::iext_binary, 0.0, 2.0, 0.0));
  EXPECT_EQ(extern_binary::accretedmass1, 0.0);
  EXPECT_EQ(extern_binary::accretedmass2, 0.0);
  EXPECT_EQ(part::iamtype(part::iphase(1)), 1);
}

using ExternalForceAccretionThreads = ExternalForceAccretion;

TEST_F(ExternalForceAccretionThreads, AccretedMassIsNotLost) {
  extern_binary::accradius1 = 0.6;
  extern_binary::accradius2 = 0.6;
  ef::update_externalforce(ef::iext_binary, 0.0, 0.0);
  // Every thread takes thousands of particles at once from each star: a lost update of the
  // held masses shows at this count as at any larger one.
  constexpr int n = 20000;
  int naccreted = 0;
#pragma omp parallel for default(none) shared(n) reduction(+ : naccreted) schedule(static)
  for (int i = 0; i < n; ++i) {
    const double x = (i % 2 == 0) ? 0.5 : -0.5;
    double h = 0.1;
    bool accreted = false;
    ef::accrete_particles(ef::iext_binary, x, 0.0, 0.0, h, 0.125, 0.0, accreted);
    if (accreted) ++naccreted;
  }
  EXPECT_EQ(naccreted, n);
  // The masses taken inside the parallel loop reach the totals with the next time update.
  ef::update_externalforce(ef::iext_binary, 0.0, 0.0);
  // 0.125 is a power of two, so 10000 additions give exactly 1250 in any order and plain equality
  // is the right check.
  EXPECT_EQ(extern_binary::accretedmass1, 0.125 * n / 2);
  EXPECT_EQ(extern_binary::accretedmass2, 0.125 * n / 2);
}

// Particles of many different masses accreted by the two stars inside a parallel loop: the
// totals must not depend on the number of threads nor on the order in which the particles are
// taken (a floating-point sum does, unless its order is fixed).
TEST_F(ExternalForceAccretionThreads, AccretedMassDoesNotDependOnThreadsOrOrder) {
  extern_binary::accradius1 = 0.6;
  extern_binary::accradius2 = 0.6;
  ef::update_externalforce(ef::iext_binary, 0.0, 0.0);
  constexpr int n = 20000;
  // The offset from a particle's own star is below 0.4 in the plane and at most 0.012 in z, inside
  // the 0.6 radius; the other star is at least 1 - 0.398 = 0.602 away. Even particles thus go to
  // star 1 and odd ones to star 2.
  auto position = [](int i, double xyz[3]) {
    const double a = 0.37 * i;
    xyz[0] = ((i % 2 == 0) ? 0.5 : -0.5) + 0.4 * std::cos(a) * std::sqrt((i % 97) / 97.0);
    xyz[1] = 0.4 * std::sin(a) * std::sqrt((i % 97) / 97.0);
    xyz[2] = 1e-3 * (i % 13);
  };
  // Masses fall from 1 at i = 0 to about 5e-5 at the end, with a small added pattern, so partial
  // sums round differently when the order changes.
  auto mass = [](int i) { return 1.0 / (1.0 + i) + 1e-9 * (i % 7); };
  // Totals of one parallel accretion loop over all particles; a negative count of threads
  // takes the particles in reverse order on one thread.
  auto accrete_one = [&](int i) {
    double xyz[3];
    position(i, xyz);
    double h = 0.1;
    bool accreted = false;
    ef::accrete_particles(ef::iext_binary, xyz[0], xyz[1], xyz[2], h, mass(i), 0.0, accreted, i + 1);
    return accreted ? 1 : 0;
  };
  // The totals are zeroed before the loop and read after update_externalforce, which brings in the
  // masses taken by the threads; reading them earlier could miss some.
  auto accrete_all = [&](int nthreads) {
    extern_binary::accretedmass1 = 0.0;
    extern_binary::accretedmass2 = 0.0;
    int naccreted = 0;
    if (nthreads > 0) {
#pragma omp parallel for default(none) shared(accrete_one, n) reduction(+ : naccreted) schedule(static, 1) \
    num_threads(nthreads)
      // The chunk size 1 deals out the particles in turn. If all threads are granted, 2 threads
      // serve one star each, 3 threads each meet both stars, and with 8 each star is served by
      // four threads.
      for (int i = 0; i < n; ++i) naccreted += accrete_one(i);
    } else {
#pragma omp parallel default(none) shared(accrete_one, n) reduction(+ : naccreted) num_threads(1)
      // There is no work-sharing directive here, so the one thread runs the whole loop strictly
      // backwards; more threads would each repeat all particles.
      for (int i = n - 1; i >= 0; --i) naccreted += accrete_one(i);
    }
    EXPECT_EQ(naccreted, n);
    ef::update_externalforce(ef::iext_binary, 0.0, 0.0);
    return std::array<double, 2>{extern_binary::accretedmass1, extern_binary::accretedmass2};
  };
  const std::array<double, 2> one = accrete_all(1);
  double sum1 = 0.0, sum2 = 0.0;
  for (int i = 0; i < n; ++i) (i % 2 == 0 ? sum1 : sum2) += mass(i);
  // The plain loop adds in index order and may round differently, so it is compared within 1e-12.
  // The runs compared with each other below have to agree exactly.
  EXPECT_NEAR(one[0], sum1, 1e-12 * sum1);
  EXPECT_NEAR(one[1], sum2, 1e-12 * sum2);
  for (int nthreads : {-1, 2, 3, 8}) {
    const std::array<double, 2> other = accrete_all(nthreads);
    EXPECT_EQ(other[0], one[0]) << nthreads << " threads";
    EXPECT_EQ(other[1], one[1]) << nthreads << " threads";
  }
}

// ---------------------------------------------------------------------------------------
// Start-of-run checks.

TEST(ExternalForceInitialise, GravitationalConstantMustBeOne) {
  reset_external_forces();
  // Distance, mass and time are all given, so G follows from them and is not 1. The later call
  // leaves out the time and asks for G = 1 instead.
  units::set_units({.dist = 1.496e13, .mass = 1.989e33, .time = 1.0});
  std::ostringstream log;
  fort::attach(io::iprint, &log);
  int ierr = -5;
  ef::initialise_externalforces(ef::iext_star, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find("star external force assumes G=1 in code units but we have"),
            std::string::npos);
  ef::initialise_externalforces(ef::iext_binary, ierr);
  EXPECT_EQ(ierr, 1);
  // The torus has no such requirement and passes in the same units. Choice 0 is reported through
  // ierr = 1 and a message, where externalforce would throw.
  ef::initialise_externalforces(ef::iext_torus, ierr);
  EXPECT_EQ(ierr, 0);
  ef::initialise_externalforces(0, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find("externalforce not implemented"), std::string::npos);
  fort::detach(io::iprint);
  units::set_units();
  units::set_units({.dist = 1.496e13, .mass = 1.989e33, .G = 1.0});
  ef::initialise_externalforces(ef::iext_star, ierr);
  EXPECT_EQ(ierr, 0);
  units::set_units();
}

TEST(ExternalForceInitialise, ModuleChecksOfFieldTableAndInspiral) {
  reset_external_forces();
  testing_util::scoped_tmpdir tmp;
  std::ostringstream log;
  fort::attach(io::iprint, &log);
  fort::attach(fort::stdout_unit, &log);
  int ierr = -1;
  ef::initialise_externalforces(ef::iext_externb, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_DOUBLE_EQ(extern_bfield::atorus, 0.2);
  ef::initialise_externalforces(ef::iext_densprofile, ierr);  // no density-profile.tab here
  EXPECT_EQ(ierr, 1);
  // The counts are shared with other tests and are set to zero here so that the inspiral check
  // finds neither gas nor sinks.
  part::npart = 0;
  part::nptmass = 0;
  ef::initialise_externalforces(ef::iext_gwinspiral, ierr);  // neither gas stars nor sinks
  EXPECT_EQ(ierr, 2);
  EXPECT_NE(log.str().find("Require number of particles per star or sink particles"), std::string::npos);
  fort::detach(fort::stdout_unit);
  fort::detach(io::iprint);
}

// ---------------------------------------------------------------------------------------
// Time update.

TEST(ExternalForceUpdate, BinaryStarsMoveWithTime) {
  reset_external_forces();
  extern_binary::binarymassr = 0.25;
  // The time pi/2 is a quarter turn, which moves star 1 from the x axis to the y axis. With mass
  // ratio 0.25 it sits at 1 - 0.25 = 0.75, and star 2 lies opposite at 0.25; x1 may differ from
  // zero by the round-off of the cosine.
  ef::update_externalforce(ef::iext_corot_binary, 0.5 * std::acos(-1.0), 0.0);
  EXPECT_NEAR(extern_binary::x1, 0.0, 1e-15);
  EXPECT_DOUBLE_EQ(extern_binary::y1, 0.75);
  EXPECT_DOUBLE_EQ(extern_binary::y2, -0.25);
  // Other choices leave the binary where it is.
  ef::update_externalforce(ef::iext_star, 0.0, 0.0);
  // An update to time 0 would put star 1 back on the x axis with y1 = 0, so the old value shows
  // that nothing moved.
  EXPECT_DOUBLE_EQ(extern_binary::y1, 0.75);
}

}  // namespace
}  // namespace corvane
