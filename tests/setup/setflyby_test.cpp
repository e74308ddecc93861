/*
 * Starts a perturber on a parabolic orbit past a primary with set_flyby and checks the two sinks
 * it appends. The primary rests at the origin, so the perturber's columns are at once the relative
 * orbit. The fixture holds the arrays, the count and the log; a loop that calls set_flyby again
 * sets nptmass first. Rejected input must leave the sinks as they were. The flight time is checked
 * apart from the placement, against a parabolic time formula written out here.
 */
#include "setup/setflyby.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"

namespace corvane {
namespace {

using vec3 = std::array<double, 3>;
using setflyby::set_flyby;

class SetFlyby : public ::testing::Test {
 protected:
  void SetUp() override {
    fort::attach(6, &log);
    xyzmh.allocate(1000);
    vxyz.allocate(1000);
  }
  void TearDown() override { fort::detach(6); }
  vec3 pos(int i) const { return {xyzmh(1, i), xyzmh(2, i), xyzmh(3, i)}; }
  vec3 vel(int i) const { return {vxyz(1, i), vxyz(2, i), vxyz(3, i)}; }
  std::ostringstream log;
  fort::cols<double, 17> xyzmh;
  fort::cols<double, 3> vxyz;
  int nptmass = 0;
  int ierr = -1;
};

void expect_vec(const vec3& got, const vec3& want, double tol) {
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], tol) << "component " << k + 1;
}

TEST_F(SetFlyby, PerturberStartsOnTheParabolaTheDefaultsGive) {
  set_flyby(1.0, 1.0, 1.0, 2.0, 0.1, 0.2, xyzmh, vxyz, nptmass, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nptmass, 2);
  // a half turn about -y with the 10-digit pi
  expect_vec(pos(2), {2.0, 0.0, 0.0}, 1e-9);
  // Speed squared is 2 M/r = 2 x 2/2 = 2 at distance n0 d = 2, shared equally by the two
  // components.
  expect_vec(vel(2), {-1.0, 1.0, 0.0}, 1e-9);
  EXPECT_EQ(pos(1), (vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(vel(1), (vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(xyzmh(4, 2), 1.0);
  EXPECT_EQ(xyzmh(5, 1), 0.1);
  EXPECT_EQ(xyzmh(5, 2), 0.2);
}

TEST_F(SetFlyby, InclinationOf180KeepsTheUnrotatedOrbit) {
  // n0 = 1 starts the perturber at pericentre itself, at distance d = 2 and with speed sqrt(2 x
  // 4/2) = 2 at right angles to the line between the sinks.
  set_flyby(1.0, 3.0, 2.0, 1.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr, {.inclination = 180.0});
  expect_vec(pos(2), {0.0, 2.0, 0.0}, 1e-15);
  expect_vec(vel(2), {std::sqrt(2.0 * 4.0 / 2.0), 0.0, 0.0}, 1e-15);
}

// Whatever the angles, the perturber is on a parabola: zero orbital energy, pericentre d, and the
// angular momentum of a parabola, sqrt(2 M d); its distance is n0 d.
TEST_F(SetFlyby, OrbitIsParabolicForEveryOrientation) {
  struct tcase {
    double m1, m2, d, n0, o, i;
  };
  for (const auto& c : {tcase{1.0, 0.5, 200.0, 10.0, 0.0, 0.0}, tcase{2.0, 1.0, 3.0, 4.0, 35.0, 60.0},
                        tcase{1.0, 0.1, 1.0, 1.5, 300.0, 135.0}}) {
    nptmass = 0;
    set_flyby(c.m1, c.m2, c.d, c.n0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
              {.posang_ascnode = c.o, .inclination = c.i});
    ASSERT_EQ(ierr, 0);
    const vec3 r = pos(2), v = vel(2);
    const double rr = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
    const double v2 = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double mtot = c.m1 + c.m2;
    EXPECT_NEAR(rr, c.n0 * c.d, 1e-12 * rr);
    EXPECT_NEAR(0.5 * v2 - mtot / rr, 0.0, 1e-12 * mtot / rr);
    const vec3 h{r[1] * v[2] - r[2] * v[1], r[2] * v[0] - r[0] * v[2], r[0] * v[1] - r[1] * v[0]};
    // The semi-latus rectum is h^2/M = 2 d, so together with zero energy this fixes the pericentre
    // distance at d.
    EXPECT_NEAR(std::sqrt(h[0] * h[0] + h[1] * h[1] + h[2] * h[2]), std::sqrt(2.0 * mtot * c.d), 1e-12 * c.d);
    // the perturber approaches: r . v < 0 before pericentre
    EXPECT_LT(r[0] * v[0] + r[1] * v[1] + r[2] * v[2], 0.0);
  }
}

TEST_F(SetFlyby, RejectedInputChangesNothing) {
  struct tcase {
    double m1, m2, d, n0;
    int nptmass, ierr;
    std::vector<std::string> messages;
  };
  // In the second case both faults are printed and ierr keeps the code of the pericentre distance.
  // An n0 below 1 would start closer than pericentre, where the parabola has no point.
  const tcase cases[] = {
      {1.0, 0.0, 1.0, 2.0, 0, setflyby::ierr_m2, {"ERROR: set_flyby: secondary mass <= 0"}},
      {0.0, 1.0, 0.0, 2.0, 0, setflyby::ierr_peri,
       {"ERROR: set_flyby: primary mass <= 0", "ERROR: set_flyby: distance of min approach <= 0"}},
      {1.0, 1.0, 1.0, 0.5, 0, setflyby::ierr_dist, {"initial distance must be at least"}},
      {1.0, 1.0, 1.0, 2.0, 999, setflyby::ierr_room, {"no room for two more sinks"}},
  };
  for (const auto& c : cases) {
    log.str("");
    xyzmh.fill(3.0);
    nptmass = c.nptmass;
    set_flyby(c.m1, c.m2, c.d, c.n0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr);
    EXPECT_EQ(ierr, c.ierr);
    EXPECT_EQ(nptmass, c.nptmass);
    for (const auto& m : c.messages) EXPECT_NE(log.str().find(m), std::string::npos) << m;
    EXPECT_LT(log.str().find("flyby parameters"), log.str().find("ERROR"));
    for (long i = 1; i <= 1000; ++i) ASSERT_EQ(xyzmh(1, i), 3.0);
  }
}

// Time from pericentre to true anomaly nu on a parabola of semi-latus rectum p (Barker).
double barker(double p, double mtot, double nu) {
  const double d = std::tan(0.5 * nu);
  return 0.5 * std::sqrt(p * p * p / mtot) * (d + d * d * d / 3.0);
}

TEST(FlybyTime, BarkersEquationOnBothSidesOfTwoPericentreDistances) {
  // n0 = 2: the perturber starts at right angles to pericentre
  EXPECT_NEAR(setflyby::get_t_flyby(0.5, 0.5, 1.0, 2.0), 4.0 / 3.0 * std::sqrt(8.0), 1e-9);
  // M = 2 and n0 = 10: cos nu = -0.8 gives tan(nu/2) = 3, and with p = 2 one side takes 3 + 27/3 =
  // 12, both sides 24.
  EXPECT_NEAR(setflyby::get_t_flyby(1.0, 1.0, 1.0, 10.0), 24.0, 1e-8);
  EXPECT_EQ(setflyby::get_t_flyby(1.0, 1.0, 1.0, 1.0), 0.0);
  // the true anomaly at distance n0 d has cos nu = (2 - n0)/n0, also below n0 = 2
  for (const double n0 : {1.2, 1.9, 2.1, 5.0, 10.0}) {
    const double d = 3.0, mtot = 1.7;
    // Comes from setting r = 2 d/(1 + cos nu) equal to n0 d. The values 1.9 and 2.1 lie on either
    // side of nu = 90 degrees, where cos nu changes sign.
    const double nu = std::acos((2.0 - n0) / n0);
    // Doubled because the orbit is symmetric: the time in from n0 d equals the time out to it.
    EXPECT_NEAR(setflyby::get_t_flyby(1.0, 0.7, d, n0), 2.0 * barker(2.0 * d, mtot, nu), 1e-8) << n0;
  }
}

}  // namespace
}  // namespace corvane
