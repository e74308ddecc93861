// External forces 4 (Poynting-Robertson drag) and 8 (galactic potential) through the dispatcher.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "extern_test_util.hpp"
#include "main/extern_prdrag.hpp"
#include "main/extern_spiral.hpp"
#include "main/externalforces.hpp"
#include "main/io.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace ef = externalforces;

// Offers every option line of a written block to the dispatcher's reader; returns igotall.
bool read_block_back(const std::string& block, int& choice) {
  // The reader rewrites this flag as lines go by, so the value returned is the one left by the
  // last line; an empty block gives false.
  bool igotall = false;
  for (const auto& [k, v] : testing_opts::option_pairs(block)) {
    bool imatch = false;
    // Starting from -1 makes the zero check below prove that the reader set the code.
    int ierr = -1;
    ef::read_options_externalforces(k, v, imatch, igotall, ierr, choice);
    EXPECT_TRUE(imatch) << k;
    EXPECT_EQ(ierr, 0) << k;
  }
  return igotall;
}

using ExternalForceGalactic = testing_util::GalacticAndRadiationState;
using ExternalForcePrdrag = testing_util::GalacticAndRadiationState;

TEST_F(ExternalForceGalactic, DispatcherAddsTheChosenComponents) {
  testing_util::reset_external_forces();
  // Must follow the reset, which puts the code units back to 1; the initialisation below accepts
  // this force only when G is 1 in code units.
  units::set_units({.dist = 3.086e21, .mass = 1.9891e43, .G = 1.0});
  extern_spiral::idisk = 2;
  extern_spiral::ihalo = 5;
  extern_spiral::ibar = 1;
  int ierr = -1;
  {
    testing_opts::unit_capture log(io::iprint);
    ef::initialise_externalforces(ef::iext_spiral, ierr);
  }
  EXPECT_EQ(ierr, 0);
  double fx, fy, fz, phi, dtf = 0.0;
  ef::externalforce(ef::iext_spiral, 3.0, -1.0, 0.2, 0.05, 40.0, fx, fy, fz, phi, {.dtf = &dtf});
  // The direct call starts from zeroed totals and takes the same position, h and time, so its
  // results can be compared with the dispatcher's for exact equality.
  double gphi = 0.0, gx = 0.0, gy = 0.0, gz = 0.0;
  extern_spiral::galactic_force(3.0, -1.0, 0.2, 0.05, 40.0, gphi, gx, gy, gz);
  EXPECT_EQ(phi, gphi);
  EXPECT_EQ(fx, gx);
  EXPECT_EQ(fz, gz);
  // dtf began at 0, so a positive value shows that the call wrote a timestep, and the upper bound
  // rules out a huge value that would mean no limit.
  EXPECT_GT(dtf, 0.0);
  EXPECT_LT(dtf, 1e300);
  EXPECT_FALSE(ef::is_velocity_dependent(ef::iext_spiral));
}

TEST_F(ExternalForceGalactic, StartOfRunChecksGravitationalConstant) {
  testing_util::reset_external_forces();  // cgs units: G is not 1
  testing_opts::unit_capture log(io::iprint);
  int ierr = -1;
  ef::initialise_externalforces(ef::iext_spiral, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find("spiral external force assumes G=1 in code units but we have"), std::string::npos);
}

TEST_F(ExternalForceGalactic, OptionBlockThroughTheDispatcher) {
  testing_util::reset_external_forces();
  extern_spiral::reset_read_counts_spiral();
  const std::string block =
      testing_opts::written([](int iunit) { ef::write_options_externalforces(iunit, ef::iext_spiral); });
  EXPECT_NE(block.find("# options relating to spiral potentials"), std::string::npos);
  // Zero is not the choice being written, so the check below shows that the number came back from
  // the block itself.
  int choice = 0;
  bool igotall = read_block_back(block, choice);
  EXPECT_EQ(choice, ef::iext_spiral);
  EXPECT_TRUE(igotall);
  // A new file starts the count again.
  ef::reset_read_counts_externalforces();
  // igotall is still true from the full read. After the reset, the choice and one spiral key are
  // too few to complete the set, so it must turn false; counts left over from the first read would
  // keep it true.
  bool imatch = false;
  int ierr = 0;
  ef::read_options_externalforces("iexternalforce", "8", imatch, igotall, ierr, choice);
  ef::read_options_externalforces("ibar", "2", imatch, igotall, ierr, choice);
  EXPECT_FALSE(igotall);
}

// Code units with G = c = 1, a clear grid and a constant luminosity.
void prdrag_setup() {
  // The reset comes first because it restores default parameters and units, and would undo the
  // units and mass1 set below.
  testing_util::reset_external_forces();
  units::set_units({.mass = 2.8e33, .c = 1.0});
  lumin_nsdisc::rad_trans = 0;
  lumin_nsdisc::burstprofile = 8;  // lstar_burst = 0.1, no accretion luminosity
  part::npartoftype(1) = 0;
  part::massoftype(1) = 1.0;
  ef::mass1 = 2.0;
}

TEST_F(ExternalForcePrdrag, UpdateThenForcesThroughTheDispatcher) {
  prdrag_setup();
  // Raised for the update whose log message is checked, then put back to 0 before the force
  // checks.
  io::iverbose = 1;
  {
    testing_opts::unit_capture log(io::iprint);
    ef::update_externalforce(ef::iext_prdrag, 0.5, 1e-3);
    EXPECT_NE(log.str().find("updating prdrag at t ="), std::string::npos);
  }
  io::iverbose = 0;
  EXPECT_EQ(lumin_nsdisc::made_grid_points, 1);
  // The expected forces below are all built on b = 0.1, so the test stops here if the luminosity
  // differs.
  ASSERT_NEAR(lumin_nsdisc::lstar, 0.1, 1e-15);
  // The position gives r = sqrt(36 + 64) = 10. Radiation offsets the fraction b of gravity from
  // mass1 = 2, so phi = -2 * 0.9 / 10 = -0.18 and fz = -2 * 0.9 * 8 / 1000 = -0.0144.
  const double b = 0.1, x = 6.0, y = 0.0, z = 8.0, r = 10.0;
  double fx, fy, fz, phi;
  ef::externalforce(ef::iext_prdrag, x, y, z, 0.1, 0.5, fx, fy, fz, phi);
  EXPECT_NEAR(phi, -2.0 * (1.0 - b) / r, 1e-12);
  EXPECT_NEAR(fz, -2.0 * (1.0 - b) * z / (r * r * r), 1e-12);
  EXPECT_TRUE(ef::is_velocity_dependent(ef::iext_prdrag));
  // The velocity lies along y and the position has y = 0, so there is no radial motion and the
  // drag on y is just -0.1 * 2 * 0.1 / 100 = -2e-4.
  const std::array<double, 3> pos = {x, y, z}, vel = {0.0, 0.1, 0.0};
  std::array<double, 3> fext{};
  double poti = 0.0;
  ef::externalforce_vdependent(ef::iext_prdrag, pos, vel, fext, poti);
  EXPECT_NEAR(fext[1], -b * 2.0 * 0.1 / (r * r), 1e-14);  // purely transverse here
  // Starting from zero leaves only the drag in gy, so the leapfrog update must give the same -2e-4
  // as the direct call for this velocity and position.
  double gx = 0.0, gy = 0.0, gz = 0.0;
  ef::update_vdependent_extforce_leapfrog(ef::iext_prdrag, 0.0, 0.1, 0.0, gx, gy, gz, fext, 0.0, x, y, z);
  EXPECT_NEAR(gy, -b * 2.0 * 0.1 / (r * r), 1e-14);
}

TEST_F(ExternalForcePrdrag, AccretionAndStartOfRunChecks) {
  prdrag_setup();
  ef::accradius1_hard = 0.5;
  double h = 0.1;
  bool accreted = false;
  // The particle sits at r = sqrt(0.01 + 0.04), about 0.22, inside the hard radius of 0.5. h is
  // passed as a variable because accretion is marked in it: was_accreted below has only h to judge
  // by.
  ef::accrete_particles(ef::iext_prdrag, 0.1, 0.2, 0.0, h, 1.0, 0.0, accreted);
  EXPECT_TRUE(accreted);
  EXPECT_TRUE(ef::was_accreted(ef::iext_prdrag, h));
  int ierr = -1;
  ef::initialise_externalforces(ef::iext_prdrag, ierr);
  EXPECT_EQ(ierr, 0);
  // Replaces the units from the setup, under which the first initialisation passed, so that this
  // time only the check on c can fail.
  units::set_units({.dist = 1.0, .mass = 1.0, .G = 1.0});  // G = 1 but c is not
  testing_opts::unit_capture log(io::iprint);
  ef::initialise_externalforces(ef::iext_prdrag, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find("prdrag external force assumes c=1 in code units but we have"), std::string::npos);
}

TEST_F(ExternalForcePrdrag, OptionBlockThroughTheDispatcher) {
  prdrag_setup();
  const std::string block =
      testing_opts::written([](int iunit) { ef::write_options_externalforces(iunit, ef::iext_prdrag); });
  EXPECT_NE(block.find("# options relating to Poynting-Robertson drag"), std::string::npos);
  EXPECT_NE(block.find("# options relating to the neutron star disc"), std::string::npos);
  int choice = 0;
  bool igotall = read_block_back(block, choice);
  EXPECT_EQ(choice, ef::iext_prdrag);
  EXPECT_TRUE(igotall);
  // The setup chose 8 before the block was written, so the value must survive both writing and
  // reading.
  EXPECT_EQ(lumin_nsdisc::burstprofile, 8);
}

}  // namespace
}  // namespace corvane
