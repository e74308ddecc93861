// Initial velocity fields (rotation, rest, rescaling to each kind of target and its errors)
// and magnetic fields set up through scripted answers on standard input.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "../main/part_store_fixture.hpp"
#include "main/energies.hpp"
#include "main/setup_params.hpp"
#include "main/units.hpp"
#include "setup/setbfield.hpp"
#include "setup/setvfield.hpp"

namespace corvane {
namespace {

class VField : public testing::SmallStore {
 protected:
  void velocities(double v) {
    place(4);
    part::massoftype(part::igas) = 0.5;
    for (int i = 1; i <= 4; ++i) {
      part::vxyzu(1, i) = i % 2 ? v : -v;
      part::vxyzu(2, i) = 0.0;
      part::vxyzu(3, i) = 0.0;
    }
  }
};

TEST_F(VField, RotationAboutZOrRest) {
  place(2);
  part::xyzh(1, 1) = 1.0;
  part::xyzh(3, 1) = 5.0;
  setvfield::set_vfield(setvfield::iuniform_rotation_z, 2.0, 2, part::npartoftype, part::xyzh, part::massoftype,
                        part::vxyzu);
  EXPECT_DOUBLE_EQ(part::vxyzu(1, 1), 0.0);
  EXPECT_DOUBLE_EQ(part::vxyzu(2, 1), 2.0);
  EXPECT_DOUBLE_EQ(part::vxyzu(3, 1), 0.0);
  setvfield::set_vfield(0, 2.0, 2, part::npartoftype, part::xyzh, part::massoftype, part::vxyzu);
  for (int i = 1; i <= 2; ++i)
    for (int k = 1; k <= 3; ++k) EXPECT_DOUBLE_EQ(part::vxyzu(k, i), 0.0);
}

TEST_F(VField, NormalisationToEachTargetAndItsErrors) {
  struct Case {
    double v;  // speed of every particle (rms speed v, kinetic energy v^2 with total mass 2)
    setvfield::vfield_target target;
    int ierr;
    double vafter;
  };
  const Case cases[] = {
      {1.0, {.rms = 2.0}, 0, 2.0},
      {1.0, {.ke = 4.0}, 0, 2.0},
      {1.0, {.rms = 2.0, .ke = 4.0}, 1, 1.0},
      {1.0, {.ke = 4.0, .rmsmach_in = 1.0}, 1, 1.0},
      {0.0, {.rms = 2.0}, 2, 0.0},
      {1.0, {.rms = -2.0}, 2, 1.0},
      {1.0, {}, 1, 1.0},
  };
  for (const auto& c : cases) {
    velocities(c.v);
    int ierr = -1;
    setvfield::normalise_vfield(4, part::vxyzu, ierr, c.target);
    EXPECT_EQ(ierr, c.ierr) << "v " << c.v;
    EXPECT_DOUBLE_EQ(std::abs(part::vxyzu(1, 3)), c.vafter);
    EXPECT_DOUBLE_EQ(std::abs(part::vxyzu(1, 4)), c.vafter);
  }
  EXPECT_NE(log.str().find("Values from normalised v-field: Ekin =  4.000E+00 rms v =  2.000E+00"),
            std::string::npos);
}

// With moving sinks the kinetic energy holds theirs too: the gas velocities are scaled so
// that the whole, with the sinks' orbits kept, meets the target, or the target is refused
// when the sinks alone exceed it.
TEST_F(VField, KineticEnergyTargetCountsTheSinksWithoutChangingThem) {
  struct Case {
    double ke;
    int ierr;
    double vafter;
  };
  // gas: kinetic energy v^2 = 1; the sink: mass 1 at speed 1, kinetic energy 0.5
  for (const Case c : {Case{4.0, 0, std::sqrt(3.5)}, Case{0.3, 2, 1.0}}) {
    SCOPED_TRACE(c.ke);
    velocities(1.0);
    part::nptmass = 1;
    part::xyzmh_ptmass.fill(0.0);
    part::xyzmh_ptmass(2, 1) = 5.0;
    part::xyzmh_ptmass(4, 1) = 1.0;
    part::vxyz_ptmass(1, 1) = 0.6;
    part::vxyz_ptmass(2, 1) = 0.8;
    part::vxyz_ptmass(3, 1) = 0.0;
    int ierr = -1;
    setvfield::normalise_vfield(4, part::vxyzu, ierr, {.ke = c.ke});
    EXPECT_EQ(ierr, c.ierr);
    for (int i = 1; i <= 4; ++i) EXPECT_DOUBLE_EQ(std::abs(part::vxyzu(1, i)), c.vafter) << i;
    EXPECT_EQ(part::vxyz_ptmass(1, 1), 0.6);
    EXPECT_EQ(part::vxyz_ptmass(2, 1), 0.8);
    if (c.ierr == 0) {
      EXPECT_NEAR(energies::ekin, c.ke, 1e-14);
    }
  }
  part::nptmass = 0;
}

class BField : public testing::SmallStore {
 protected:
  std::istringstream in;
  double rhozero0 = setup_params::rhozero, rmax0 = setup_params::rmax, ub0 = units::unit_bfield;
  fort::cols<double, 3> b{capacity};
  double bext[3] = {-1, -1, -1};
  void TearDown() override {
    fort::detach(fort::stdin_unit);
    setup_params::rhozero = rhozero0;
    setup_params::rmax = rmax0;
    units::unit_bfield = ub0;
    SmallStore::TearDown();
  }
  void run(const std::string& answers, double polyk = 1.0) {
    in.str(answers);
    fort::attach(fort::stdin_unit, &in);
    setbfield::set_bfield(part::npart, part::npartoftype, part::xyzh, part::massoftype, part::vxyzu, polyk, b,
                          bext[0], bext[1], bext[2]);
  }
};

TEST_F(BField, UniformFieldFromEachKindOfStrength) {
  struct Case {
    std::string answers;
    double bx, by, bz;
  };
  const Case cases[] = {
      {"1\nc\n5\n3\n4\n0\n", 3.0, 4.0, 0.0},      // code units, fractions 3:4:0
      {"1\nc\n5\n0\n0\n0\n", 0.0, 0.0, 0.0},      // zero fractions: zero field
      {"1\nb\n2\n\n\n\n", 1.0, 0.0, 0.0},         // beta 2 at pressure 1: B = 1 along x
      {"1\nb\n0\n\n\n\n", 0.0, 0.0, 0.0},         // beta 0: hydro
      {"1\nm\n4\n0\n1\n0\n", 0.0, 2.0, 0.0},      // 4 G at 2 G per code unit
      {"1\na\n3\n\n\n\n", 3.0, 0.0, 0.0},         // Alfven speed 3 at density 1
  };
  for (const auto& c : cases) {
    place(3);
    setup_params::rhozero = 1.0;
    units::unit_bfield = 2.0;
    run(c.answers);
    for (int i = 1; i <= 3; ++i) {
      EXPECT_NEAR(b(1, i), c.bx, 1e-14) << c.answers;
      EXPECT_NEAR(b(2, i), c.by, 1e-14) << c.answers;
      EXPECT_NEAR(b(3, i), c.bz, 1e-14) << c.answers;
    }
    EXPECT_NEAR(bext[0], c.bx, 1e-14);
    EXPECT_NEAR(bext[1], c.by, 1e-14);
    fort::detach(fort::stdin_unit);
  }
  EXPECT_NE(log.str().find(" --- MAGNETIC FIELD SETUP --- "), std::string::npos);
}

TEST_F(BField, ToroidalFieldRunsAnticlockwiseUnlessAskedOtherwise) {
  for (const auto& [answer, sign] : {std::pair{"\n", 1.0}, std::pair{"y\n", -1.0}}) {
    place(2);
    part::xyzh(1, 1) = 1.0;  // on the +x axis
    part::xyzh(1, 2) = 0.0;
    part::xyzh(2, 2) = 2.0;  // on the +y axis
    run(std::string("2\nc\n5\n") + answer);
    EXPECT_NEAR(b(1, 1), 0.0, 1e-14);
    EXPECT_NEAR(b(2, 1), sign * 5.0, 1e-14);
    EXPECT_NEAR(b(1, 2), -sign * 5.0, 1e-14);
    EXPECT_NEAR(b(2, 2), 0.0, 1e-14);
    EXPECT_DOUBLE_EQ(bext[0], 0.0);
    fort::detach(fort::stdin_unit);
  }
}

TEST_F(BField, MissingPressureAndRadiusAreAskedFor) {
  place(4);
  part::massoftype(1) = 0.25;  // total mass 1
  setup_params::rhozero = 0.0;
  run("1\nb\n8\n2\n\n\n\n", 1.0);  // pressure asked: 8, beta 2 gives B = sqrt(8)... = 2*sqrt(2)
  EXPECT_NEAR(b(1, 1), std::sqrt(8.0), 1e-14);
  EXPECT_NE(log.str().find(" ERROR: przero ="), std::string::npos);
  fort::detach(fort::stdin_unit);
  setup_params::rmax = 0.0;
  run("1\nf\n1\n1\n\n\n\n", 1.0);  // rmax 1, ratio 1: B = M/(pi rcrit)
  EXPECT_NEAR(b(1, 1), 1.0 / (setbfield::pi * setbfield::rmasstoflux_crit), 1e-12);
}

}  // namespace
}  // namespace corvane
