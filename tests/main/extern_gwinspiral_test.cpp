// Gravitational-wave inspiral: scenarios, drag accelerations and the merger test.
#include "main/extern_gwinspiral.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "main/units.hpp"

namespace corvane {
namespace {

namespace gw = extern_gwinspiral;

class ExternGwinspiral : public ::testing::Test {
 protected:
  void SetUp() override {
    units::set_units();
    memory::deallocate_memory();
    memory::allocate_memory(20);
    part::init_part();
    gw::set_defaults_gwinspiral();
    fort::attach(fort::stdout_unit, &out_);
  }
  void TearDown() override {
    gw::set_defaults_gwinspiral();
    fort::detach(fort::stdout_unit);
    memory::deallocate_memory();
  }

  // Two sinks on the x axis at +-sep/2 moving in opposite y directions.
  void two_sinks(double sep, double hacc) {
    part::nptmass = 2;
    part::xyzmh_ptmass.fill(0.0);
    part::vxyz_ptmass.fill(0.0);
    for (int k = 1; k <= 2; ++k) {
      const double s = k == 1 ? -1.0 : 1.0;
      part::xyzmh_ptmass(1, k) = 0.5 * s * sep;
      part::xyzmh_ptmass(4, k) = 1.0;
      part::xyzmh_ptmass(5, k) = hacc;
      part::vxyz_ptmass(2, k) = 0.3 * s;
    }
  }
  bool step() {
    bool stopped = false;
    gw::gw_still_inspiralling(part::npart, part::xyzh, part::vxyzu, part::nptmass, part::xyzmh_ptmass,
                              part::vxyz_ptmass, stopped);
    gw::get_gw_force();
    return stopped;
  }
  std::ostringstream out_;
};

TEST_F(ExternGwinspiral, ScenariosAtTheStartOfARun) {
  int ierr = -1;
  gw::initialise_gwinspiral(100, 2, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(gw::n_threshhold, 1);
  EXPECT_EQ(out_.str(), " Initialising inspiral on two sink particles\n");
  gw::nstar(1) = 50;
  gw::nstar(2) = 30;
  gw::initialise_gwinspiral(1000, 0, ierr);
  EXPECT_EQ(gw::n_threshhold, 5);
  EXPECT_NE(out_.str().find(" Initialising inspiral two stars scenario, Nstar_1 =       50 Nstar_2 =       30"),
            std::string::npos);
  gw::nstar(1) = 0;
  gw::initialise_gwinspiral(1000, 1, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_FALSE(gw::isseparate);
  gw::isseparate = true;
  gw::nstar(2) = 0;
  gw::initialise_gwinspiral(1000, 1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_NE(out_.str().find(" Initialising inspiral star-particle scenario, Nstar_1 =        0"),
            std::string::npos);
  gw::initialise_gwinspiral(1000, 3, ierr);
  EXPECT_EQ(ierr, 1);
}

TEST_F(ExternGwinspiral, TwoSinksMergeAtTheSumOfTheirRadii) {
  part::npart = 0;
  int ierr = 0;
  gw::initialise_gwinspiral(0, 2, ierr);
  gw::n_threshhold = 1;
  two_sinks(0.3, 0.1);
  out_.str("");
  EXPECT_FALSE(step());
  EXPECT_EQ(out_.str().rfind("  SEP is ", 0), 0u) << out_.str();
  // Sink 2 is star 1 and sink 1 is star 2; each drag opposes its own star's velocity.
  const double c = 2.997924e10 / units::unit_velocity;
  const double coef = -6.4 / std::pow(c, 5);
  double fx, fy, fz, phi = 0.0;
  gw::get_gw_force_i(-2, fx, fy, fz, phi);
  EXPECT_NEAR(fy, coef * 0.3 / (0.09 * std::pow(0.3, 5)), std::abs(coef) * 1e-10);
  gw::get_gw_force_i(-1, fx, fy, fz, phi);
  EXPECT_NEAR(fy, -coef * 0.3 / (0.09 * std::pow(0.3, 5)), std::abs(coef) * 1e-10);
  two_sinks(0.2, 0.1);
  EXPECT_TRUE(step());
  EXPECT_FALSE(gw::isseparate);
  for (int i : {-2, -1, 0, 1, 5}) {
    fx = fy = fz = 1.0;
    gw::get_gw_force_i(i, fx, fy, fz, phi);
    EXPECT_EQ(fx, 0.0);
    EXPECT_EQ(fy, 0.0);
    EXPECT_EQ(fz, 0.0);
  }
  out_.str("");
  EXPECT_FALSE(step());
  EXPECT_EQ(out_.str(), "");
}

TEST_F(ExternGwinspiral, GasStarsCrossingTheDividingPlaneMerge) {
  part::npart = 20;
  part::nptmass = 0;
  part::massoftype(1) = 0.1;
  for (int i = 1; i <= 20; ++i) {
    part::set_particle_type(i, 1);
    const bool star1 = i <= 10;
    part::xyzh(1, i) = (star1 ? 1.0 : -1.0) + 0.01 * (i % 5);
    part::xyzh(2, i) = 0.01 * (i % 3);
    part::xyzh(3, i) = 0.0;
    part::xyzh(4, i) = 0.1;
    part::vxyzu(1, i) = 0.0;
    part::vxyzu(2, i) = star1 ? 0.5 : -0.5;
    part::vxyzu(3, i) = 0.0;
  }
  gw::nstar(1) = 10;
  gw::nstar(2) = 8;  // the last two particles belong to no star
  int ierr = 0;
  gw::initialise_gwinspiral(part::npart, part::nptmass, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_FALSE(step());
  double fx, fy, fz, phi = 0.0;
  gw::get_gw_force_i(3, fx, fy, fz, phi);
  EXPECT_LT(fy, 0.0);
  EXPECT_EQ(fx, 0.0);
  double gx, gy, gz;
  gw::get_gw_force_i(12, gx, gy, gz, phi);
  EXPECT_GT(gy, 0.0);
  double hx, hy, hz;
  gw::get_gw_force_i(20, hx, hy, hz, phi);  // after both stars: star 2's drag
  EXPECT_EQ(hy, gy);
  // One particle of star 2 moved across the plane through the centre of mass is a merger.
  part::xyzh(1, 15) = 0.5;
  EXPECT_TRUE(step());
}

// Star counts from a dump header that do not fit the particles (more than npart together, or
// a negative count) use only the particles that exist and never index past the arrays.
TEST_F(ExternGwinspiral, StarCountsBeyondTheParticlesStayWithinThem) {
  part::npart = 12;
  part::nptmass = 0;
  part::massoftype(1) = 0.1;
  for (int i = 1; i <= 12; ++i) {
    part::set_particle_type(i, 1);
    part::xyzh(1, i) = i <= 6 ? 1.0 : -1.0;
    part::xyzh(4, i) = 0.1;
    part::vxyzu(2, i) = i <= 6 ? 0.5 : -0.5;
  }
  gw::n_threshhold = 1;
  struct counts_case {
    int n1, n2;
  };
  for (const counts_case& c : {counts_case{6, 30}, counts_case{25, 25}, counts_case{-4, 10}}) {
    gw::isseparate = true;
    gw::nstar(1) = c.n1;
    gw::nstar(2) = c.n2;
    step();
  }
  // Star 2 then holds particles 7..12, the ones that exist: no crossing, drag on both stars.
  gw::isseparate = true;
  gw::nstar(1) = 6;
  gw::nstar(2) = 30;
  EXPECT_FALSE(step());
  EXPECT_DOUBLE_EQ(gw::comstar2(1), -1.0);
  double fx, fy, fz, phi = 0.0;
  gw::get_gw_force_i(8, fx, fy, fz, phi);
  EXPECT_GT(fy, 0.0);
}

}  // namespace
}  // namespace corvane
