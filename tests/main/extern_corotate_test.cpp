// Corotating frame: centrifugal, Coriolis and companion terms and the block of the .in file.
#include "main/extern_corotate.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"

namespace corvane {
namespace {

namespace ec = extern_corotate;

// The rotation is about z, so z = 5 has no effect: fx = omega^2 x = 2 and phi = -(x^2 + y^2) / 2 =
// -2. The Coriolis term is -2 omega x v, which turns a velocity along +x into a force of -2 along
// y.
TEST(ExternCorotate, CentrifugalAndCoriolisValues) {
  ec::omega_corotate = 1.0;
  const double r[3] = {2.0, 0.0, 5.0};
  double fx = 0, fy = 0, fz = 0, phi = 0;
  ec::get_centrifugal_force(r, fx, fy, fz, phi);
  EXPECT_EQ(fx, 2.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_EQ(fz, 0.0);
  EXPECT_EQ(phi, -2.0);
  const double v[3] = {1.0, 0.0, 0.0};
  double fcor[3];
  double poti = 0.0;
  ec::get_coriolis_force(r, v, fcor, poti);
  EXPECT_EQ(fcor[0], 0.0);
  EXPECT_EQ(fcor[1], -2.0);
  EXPECT_EQ(fcor[2], 0.0);
}

// The softening ends at two hsoft, so at 1.5 = 3 hsoft the plain point mass must come out: fy =
// -0.4 / 2.25, written as 9 hsoft^2. At zero separation the potential stays finite, -0.4 * 1.4 /
// 0.5 = -1.12.
TEST(ExternCorotate, CompanionBeyondTwoSofteningLengthsIsNewtonian) {
  ec::icompanion_grav = 1;
  ec::companion_mass = 0.4;
  ec::companion_xpos = 1.0;
  ec::hsoft = 0.5;
  const double r[3] = {1.0, 1.5, 0.0};  // 3 hsoft from the companion
  double fx = 0, fy = 0, fz = 0, phi = 0;
  ec::get_companion_force(r, fx, fy, fz, phi);
  EXPECT_NEAR(phi, -0.4 / 1.5, 1e-15);
  EXPECT_NEAR(fy, -0.4 / (9.0 * 0.25), 1e-15);
  EXPECT_EQ(fx, 0.0);
  // At the companion itself: no force, the softened potential's central value.
  const double r0[3] = {1.0, 0.0, 0.0};
  // Cleared so that nothing from the distant point can enter the second result.
  fx = fy = fz = phi = 0.0;
  ec::get_companion_force(r0, fx, fy, fz, phi);
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_NEAR(phi, -0.4 * 1.4 / 0.5, 1e-14);
  ec::icompanion_grav = 0;
}

TEST(ExternCorotate, ImplicitKickWithoutRotationChangesNothing) {
  ec::omega_corotate = 0.0;
  double fx = 1.0, fy = -2.0, fz = 3.0;
  // The nines show that vcross is overwritten, while the forces must come back exactly as they
  // went in.
  double vcross[3] = {9, 9, 9};
  ec::update_coriolis_leapfrog(1.0, 2.0, 3.0, fx, fy, fz, vcross, 0.1);
  EXPECT_EQ(vcross[0], 0.0);
  EXPECT_EQ(vcross[1], 0.0);
  EXPECT_EQ(vcross[2], 0.0);
  EXPECT_EQ(fx, 1.0);
  EXPECT_EQ(fy, -2.0);
  EXPECT_EQ(fz, 3.0);
  // Other tests in the process see this variable, so it does not stay at zero.
  ec::omega_corotate = 1.0;
}

// The lines of the block written for the current values.
std::string corotate_block() {
  std::ostringstream out;
  fort::attach(22, &out);
  ec::write_options_corotate(22);
  fort::detach(22);
  return out.str();
}

TEST(ExternCorotate, BlockLinesDependOnCompanionChoice) {
  // The counts hold for default values only: with choice 0, a changed companion value adds lines,
  // as the next test shows. The totals are 4, 7 and 10 lines.
  ec::set_defaults_corotate();
  for (int ic : {0, 1, 2}) {
    ec::icompanion_grav = ic;
    const std::string text = corotate_block();
    const long nlines = std::count(text.begin(), text.end(), '\n');
    EXPECT_EQ(nlines, 2 + (ic == 0 ? 2 : ic == 1 ? 5 : 8)) << ic;  // empty line and title first
  }
  ec::set_defaults_corotate();
}

TEST(ExternCorotate, CompanionValuesSetWithoutCompanionAreWrittenBack) {
  // a file that switches the companion off keeps its settings
  ec::set_defaults_corotate();
  ec::icompanion_grav = 0;
  ec::companion_mass = 0.25;
  std::string text = corotate_block();
  EXPECT_NE(text.find("      companion_mass =       0.250    ! mass of companion\n"), std::string::npos) << text;
  // hsoft still has its default, yet it is written: one changed companion value brings its
  // neighbour along, but not the primary core line.
  EXPECT_NE(text.find("               hsoft =       1.000    ! softening radius of companion gravity\n"),
            std::string::npos);
  EXPECT_EQ(text.find("primarycore"), std::string::npos);
  ec::set_defaults_corotate();
  // The reverse case: a changed core softening is written without the companion lines.
  ec::primarycore_hsoft = 0.5;
  text = corotate_block();
  EXPECT_EQ(text.find("companion_mass"), std::string::npos);
  EXPECT_NE(text.find("   primarycore_hsoft =       0.500    ! softening radius of primary core\n"), std::string::npos)
      << text;
  ec::set_defaults_corotate();
}

TEST(ExternCorotate, ReaderTakesItsEightKeysAndCountsThem) {
  ec::reset_read_counts_corotate();
  // igotall starts true, so the false after the first key must come from the reader; the second
  // key makes it true.
  bool imatch = false, igotall = true;
  int ierr = 0;
  ec::read_options_corotate("companion_mass", "0.25", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);
  EXPECT_EQ(ec::companion_mass, 0.25);
  ec::read_options_corotate("primarycore_hsoft", "0.125", imatch, igotall, ierr);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(ec::primarycore_hsoft, 0.125);
  // A key of another block must clear imatch, which was true, and leave igotall as it was.
  ec::read_options_corotate("binarymassr", "0.5", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
  EXPECT_TRUE(igotall);
  ec::set_defaults_corotate();
  // Counts and values are both shared state, so both are put back for whichever test runs next.
  ec::reset_read_counts_corotate();
}

}  // namespace
}  // namespace corvane
