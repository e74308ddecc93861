// Poynting-Robertson drag: gravity reduced by radiation pressure, the drag, its implicit
// leapfrog update and the option block.
#include "main/extern_prdrag.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "extern_test_util.hpp"
#include "main/fort/fort.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace pr = extern_prdrag;
namespace ns = lumin_nsdisc;

// Code units with G = c = 1 and a clear grid: beta = lstar inside it.
double set_beta(double lstar) {
  // The units are set before the grid is built and before any force is asked for, since both
  // belong to the G = c = 1 system that the expected values assume.
  units::set_units({.mass = 2.8e33, .c = 1.0});
  ns::rad_trans = 0;
  // An empty particle array with a count of 0 puts no gas in the grid, so nothing dims the light
  // of the star.
  ns::make_beta_grids(fort::cols<double, 4>(), 1.0, 0);
  ns::lstar = lstar;
  return lstar;
}

using PrdragSpatial = testing_util::GalacticAndRadiationState;
using PrdragDrag = testing_util::GalacticAndRadiationState;
using PrdragLeapfrog = testing_util::GalacticAndRadiationState;
using PrdragOptions = testing_util::GalacticAndRadiationState;

TEST_F(PrdragSpatial, GravityReducedByRadiationPressure) {
  const double b = set_beta(0.3);
  const double x = 3.0, y = -4.0, z = 12.0, r = 13.0, m = 1.5;
  struct mult_case {
    double k0, factor;
  };
  // k0 scales the radiation pressure, leaving the fraction 1 - k0 * beta of gravity. With beta =
  // 0.3 the factors are 0.7, 1 and 0.4; the first gives phi = -1.5 * 0.7 / 13 = -0.0808.
  for (const mult_case& c : {mult_case{1.0, 1.0 - b}, mult_case{0.0, 1.0}, mult_case{2.0, 1.0 - 2.0 * b}}) {
    pr::k0 = c.k0;
    double fx = 0.0, fy = 0.0, fz = 0.0, phi = 0.0;
    pr::get_prdrag_spatial_force(x, y, z, m, fx, fy, fz, phi);
    const double gm = m * c.factor;
    EXPECT_NEAR(phi, -gm / r, 1e-12);
    EXPECT_NEAR(fx, -gm * x / (r * r * r), 1e-12);
    EXPECT_NEAR(fy, -gm * y / (r * r * r), 1e-12);
    EXPECT_NEAR(fz, -gm * z / (r * r * r), 1e-12);
  }
  // At the centre the outputs stay as given.
  double fx = 7.0, fy = 7.0, fz = 7.0, phi = 7.0;
  // The radius is 1e-9, not zero, so the cut-off at the centre covers a small region and not just
  // the exact origin.
  pr::get_prdrag_spatial_force(0.0, 0.0, 1e-9, m, fx, fy, fz, phi);
  EXPECT_EQ(fx, 7.0);
  EXPECT_EQ(phi, 7.0);
}

TEST_F(PrdragDrag, ClassicalCombinationAndNoLuminosity) {
  const double b = set_beta(0.4);
  const std::array<double, 3> x = {5.0, 2.0, -1.0}, v = {0.1, -0.3, 0.05};
  const double m = 2.0, r2 = 30.0;
  const double r = std::sqrt(r2), vr = (x[0] * v[0] + x[1] * v[1] + x[2] * v[2]) / r;
  std::array<double, 3> f{};
  pr::get_prdrag_vdependent_force(x, v, m, f);
  // Here beta * m / r2 = 0.8/30 and x.v = -0.15, so the x component is -(0.8/30) * (0.1 - 0.025) =
  // -0.002. No power of c appears because c = 1.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(f[k], -(b * m / r2) * (vr * x[k] / r + v[k]), 1e-14);
  // lstar is changed without rebuilding the grid, and the drag follows at once. f still holds the
  // earlier drag, so the zeros must have been written by this call.
  ns::lstar = 0.0;
  pr::get_prdrag_vdependent_force(x, v, m, f);
  for (double fk : f) EXPECT_EQ(fk, 0.0);
  // No direction at the centre: no drag.
  ns::lstar = 0.4;
  pr::get_prdrag_vdependent_force(std::array<double, 3>{0.0, 0.0, 0.0}, v, m, f);
  for (double fk : f) EXPECT_EQ(fk, 0.0);
}

// k1 scales the drag term along the radius and k2 the term along the whole velocity; dt is the
// full step, of which the update uses half.
struct leapfrog_case {
  double k1, k2, dt;
};

// The update returns the drag at the end-of-step velocity v = v1 + dt/2 f_d(v).
TEST_F(PrdragLeapfrog, SolvesTheImplicitEquation) {
  set_beta(0.6);
  const double x = 4.0, y = 1.0, z = -0.5, m = 3.0;
  const std::array<double, 3> vhalf = {0.2, 0.7, -0.1}, f = {-0.05, 0.02, 0.01};
  // The cases cover the classical drag, each term alone, uneven multipliers with a long step, and
  // a zero step, where the end-of-step velocity is simply the half-step one.
  for (const leapfrog_case& c : {leapfrog_case{1.0, 1.0, 0.5}, leapfrog_case{0.0, 1.0, 2.0},
                                 leapfrog_case{1.0, 0.0, 1.0}, leapfrog_case{2.5, 0.3, 10.0},
                                 leapfrog_case{1.0, 1.0, 0.0}}) {
    pr::k1 = c.k1;
    pr::k2 = c.k2;
    double fx = f[0], fy = f[1], fz = f[2];
    std::array<double, 3> fext{};
    pr::update_prdrag_leapfrog(vhalf[0], vhalf[1], vhalf[2], fx, fy, fz, fext, c.dt, x, y, z, m);
    std::array<double, 3> v{};
    // The velocity is rebuilt from the returned drag, and the drag is then computed again from
    // that velocity. The two agree only if the update solved the implicit equation, so no separate
    // solution is needed.
    for (std::size_t k = 0; k < 3; ++k) v[k] = vhalf[k] + 0.5 * c.dt * (f[k] + fext[k]);
    std::array<double, 3> fd{};
    pr::get_prdrag_vdependent_force(std::array<double, 3>{x, y, z}, v, m, fd);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(fext[k], fd[k], 1e-14) << c.k1 << " " << c.k2 << " " << c.dt;
    EXPECT_NEAR(fx, f[0] + fext[0], 1e-15);
    EXPECT_NEAR(fy, f[1] + fext[1], 1e-15);
    EXPECT_NEAR(fz, f[2] + fext[2], 1e-15);
    if (c.k1 == 0.0) {  // purely transverse: v = v1/(1 + B k2)
      const double r2 = x * x + y * y + z * z;
      // For k1 = 0 and dt = 2, r2 = 17.25 and B = 0.1043, so the x velocity falls from 0.15 to
      // 0.15/1.1043 = 0.1358.
      const double bb = 0.5 * c.dt * 0.6 * m / r2;
      EXPECT_NEAR(v[0], (vhalf[0] + 0.5 * c.dt * f[0]) / (1.0 + bb * c.k2), 1e-14);
    }
  }
}

TEST_F(PrdragOptions, BlockEndsWithTheDiscBlockAndOneMultiplierCompletesIt) {
  const std::string block = testing_opts::written(pr::write_options_prdrag);
  // rfind with position 0 can match just at the start, so this tests that the block opens with its
  // heading.
  EXPECT_EQ(block.rfind("\n# options relating to Poynting-Robertson drag\n", 0), 0u);
  const auto kv = testing_opts::option_pairs(block);
  ASSERT_EQ(kv.size(), 6u);
  EXPECT_EQ(kv[0].first, "RadiationPressure");
  EXPECT_EQ(kv[1].first, "TransverseDrag");
  EXPECT_EQ(kv[2].first, "Redshift");
  EXPECT_EQ(kv[3].first, "BurstProfile");
  EXPECT_NE(block.find("# options relating to the neutron star disc"), std::string::npos);

  bool imatch = false, igotall = true;
  int ierr = 0;
  pr::read_options_prdrag("BurstProfile", "3", imatch, igotall, ierr);  // handed on, not counted
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);
  EXPECT_EQ(ns::burstprofile, 3);
  pr::read_options_prdrag("Redshift", "0.5", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(pr::k1, 0.5);
  // An unknown key clears imatch but leaves igotall true, because the count of options read is
  // kept between calls until it is reset.
  pr::read_options_prdrag("unknown", "1", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
  EXPECT_TRUE(igotall);
  pr::reset_read_counts_prdrag();
  pr::read_options_prdrag("frac_X", "0.5", imatch, igotall, ierr);
  EXPECT_FALSE(igotall);
}

}  // namespace
}  // namespace corvane
