/*
 * Places pairs of sinks with set_binary and checks them by going the other way: recover turns
 * positions and velocities back into orbital elements, in units with G = 1, for comparison with
 * the input. The fixture owns the sink arrays, the sink count and the captured log; set_binary
 * appends two columns after nptmass, so a test that calls it again sets the count first. Rejected
 * input must leave the sinks alone. The tests at the end need no fixture and compare formulas with
 * closed forms or residuals.
 */
#include "setup/setbinary.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "main/binaryutils.hpp"
#include "main/fort/fort.hpp"

namespace corvane {
namespace {

using vec3 = std::array<double, 3>;
using setbinary::set_binary;
constexpr double pi = 3.141592653589793;

vec3 cross(const vec3& a, const vec3& b) {
  return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
double dot(const vec3& a, const vec3& b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const vec3& a) { return std::sqrt(dot(a, a)); }
vec3 sub(const vec3& a, const vec3& b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
vec3 scale(const vec3& a, double s) { return {a[0] * s, a[1] * s, a[2] * s}; }

// Angle in degrees reduced to [0, 360).
double deg(double rad) {
  double d = rad * 180.0 / pi;
  d = std::fmod(d, 360.0);
  if (d < 0.0) d += 360.0;
  return d;
}
// Difference of two angles in degrees, taken the short way round.
double angle_diff(double a, double b) {
  // Needed near the wrap: 359.9 against 0.1 gives 359.8, which becomes -0.2, a small error instead
  // of nearly a full turn.
  double d = std::fmod(a - b, 360.0);
  if (d > 180.0) d -= 360.0;
  if (d < -180.0) d += 360.0;
  return d;
}

// Angles are in degrees; f is the angle from pericentre to the current position. The cases fill
// the struct by position, so the member order matters.
struct elements {
  double a, e, incl, posang_ascnode, arg_peri, f;
};

// Orbital elements of the pair in sink columns i1, i2 from their positions and velocities.
elements recover(const fort::cols<double, 17>& xyzmh, const fort::cols<double, 3>& vxyz, int i1, int i2) {
  // Second sink relative to the first. With the order reversed, the pericentre direction would
  // flip and arg_peri would come out half a turn off.
  const vec3 r = sub({xyzmh(1, i2), xyzmh(2, i2), xyzmh(3, i2)}, {xyzmh(1, i1), xyzmh(2, i1), xyzmh(3, i1)});
  const vec3 v = sub({vxyz(1, i2), vxyz(2, i2), vxyz(3, i2)}, {vxyz(1, i1), vxyz(2, i1), vxyz(3, i1)});
  const double mtot = xyzmh(4, i1) + xyzmh(4, i2);
  const vec3 h = cross(r, v);
  // The eccentricity vector (v x h)/M - r/|r| points to pericentre and has length e, wherever on
  // the orbit the pair is.
  const vec3 evec = sub(scale(cross(v, h), 1.0 / mtot), scale(r, 1.0 / norm(r)));
  const vec3 hhat = scale(h, 1.0 / norm(h));
  // z x h points to the ascending node. It vanishes for inclinations of 0 and 180, and evec
  // vanishes for a circular orbit; both are normalised below, so recover needs a tilted, eccentric
  // orbit.
  const vec3 node = cross({0.0, 0.0, 1.0}, h);
  const vec3 nhat = scale(node, 1.0 / norm(node));
  const vec3 ehat = scale(evec, 1.0 / norm(evec));
  const vec3 rhat = scale(r, 1.0 / norm(r));
  elements el{};
  // The energy equation v^2 = M (2/r - 1/a) solved for a.
  el.a = 1.0 / (2.0 / norm(r) - dot(v, v) / mtot);
  el.e = norm(evec);
  el.incl = deg(std::acos(h[2] / norm(h)));
  // the node angle of the placement is measured from +y towards -x
  el.posang_ascnode = deg(std::atan2(node[1], node[0]) - 0.5 * pi);
  // atan2 with the sine taken along h covers the full circle; an acos would return 60 for a
  // pericentre argument of 300.
  el.arg_peri = deg(std::atan2(dot(cross(nhat, ehat), hhat), dot(nhat, ehat)));
  el.f = deg(std::atan2(dot(cross(ehat, rhat), hhat), dot(ehat, rhat)));
  return el;
}

class SetBinary : public ::testing::Test {
 protected:
  void SetUp() override {
    fort::attach(6, &log);
    xyzmh.allocate(1000);
    vxyz.allocate(1000);
  }
  void TearDown() override { fort::detach(6); }
  std::ostringstream log;
  fort::cols<double, 17> xyzmh;
  fort::cols<double, 3> vxyz;
  int nptmass = 0;
  int ierr = -1;
};

TEST_F(SetBinary, ElementsAreRecoveredFromThePlacedOrbit) {
  struct tcase {
    double m1, m2;
    elements el;
  };
  const tcase cases[] = {
      {1.0, 0.3, {1.0, 0.3, 30.0, 40.0, 50.0, 60.0}},
      {0.7, 0.7, {2.5, 0.7, 120.0, 200.0, 300.0, 10.0}},
      {2.0, 0.01, {0.1, 0.5, 75.0, 350.0, 15.0, 250.0}},
      {1.0, 1e-3, {3.0, 0.05, 170.0, 90.0, 180.0, 180.0}},
      {1.0, 0.5, {1.0, 0.9, 45.0, 10.0, 90.0, 359.0}},
      {1.0, 0.5, {1.0, 0.9, 45.0, 10.0, 90.0, 1.0}},
  };
  for (const auto& c : cases) {
    // Puts each pair in columns 1 and 2, the ones recover is given; otherwise the second case
    // would land in columns 3 and 4.
    nptmass = 0;
    set_binary(c.m1, c.m2, c.el.a, c.el.e, 0.01, 0.01, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = c.el.posang_ascnode, .arg_peri = c.el.arg_peri, .incl = c.el.incl, .f = c.el.f});
    ASSERT_EQ(ierr, 0);
    ASSERT_EQ(nptmass, 2);
    const elements got = recover(xyzmh, vxyz, 1, 2);
    const std::string what = "a=" + std::to_string(c.el.a) + " e=" + std::to_string(c.el.e);
    EXPECT_NEAR(got.a, c.el.a, 1e-10 * c.el.a) << what;
    EXPECT_NEAR(got.e, c.el.e, 1e-10) << what;
    EXPECT_NEAR(angle_diff(got.incl, c.el.incl), 0.0, 1e-10) << what;
    EXPECT_NEAR(angle_diff(got.posang_ascnode, c.el.posang_ascnode), 0.0, 1e-10) << what;
    EXPECT_NEAR(angle_diff(got.arg_peri, c.el.arg_peri), 0.0, 1e-10) << what;
    EXPECT_NEAR(angle_diff(got.f, c.el.f), 0.0, 1e-10) << what;
  }
}

TEST_F(SetBinary, PairOrbitsItsCentreOfMassAtRestWithClearedColumns) {
  // Three sinks are taken as present, so the new pair goes to columns 4 and 5.
  nptmass = 3;
  xyzmh.fill(7.0);  // stale values in the columns about to be used
  set_binary(1.3, 0.4, 2.0, 0.6, 0.1, 0.2, xyzmh, vxyz, nptmass, ierr,
             {.posang_ascnode = 30.0, .arg_peri = 20.0, .incl = 10.0, .f = 100.0});
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nptmass, 5);
  for (int j = 1; j <= 3; ++j) {
    EXPECT_NEAR(1.3 * xyzmh(j, 4) + 0.4 * xyzmh(j, 5), 0.0, 1e-15);
    EXPECT_NEAR(1.3 * vxyz(j, 4) + 0.4 * vxyz(j, 5), 0.0, 1e-15);
  }
  EXPECT_EQ(xyzmh(4, 4), 1.3);
  EXPECT_EQ(xyzmh(5, 5), 0.2);
  for (int j = 6; j <= 17; ++j) {
    EXPECT_EQ(xyzmh(j, 4), 0.0);
    EXPECT_EQ(xyzmh(j, 5), 0.0);
  }
  EXPECT_EQ(xyzmh(1, 3), 7.0);  // the sinks already present are untouched
  const vec3 ecc = setbinary::get_eccentricity_vector_sinks(xyzmh, vxyz, 4, 5);
  EXPECT_NEAR(norm(ecc), 0.6, 1e-12);
  EXPECT_EQ(setbinary::get_eccentricity_vector_sinks(xyzmh, vxyz, 0, 5), (vec3{0.0, 0.0, 0.0}));
}

TEST_F(SetBinary, CircularOrbitWithoutAnglesStartsOnTheXAxis) {
  double omega = 0.0;
  set_binary(1.0, 0.5, 1.0, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr, {.omega_corotate = &omega});
  ASSERT_EQ(ierr, 0);
  // omega = sqrt(M/a^3) with M = 1.5 and a = 1. The separation is shared in inverse ratio to the
  // masses: the primary at -0.5/1.5 = -1/3, the secondary at 1/1.5 = 2/3.
  EXPECT_DOUBLE_EQ(omega, std::sqrt(1.5));
  EXPECT_NEAR(xyzmh(1, 1), -1.0 / 3.0, 1e-15);
  EXPECT_NEAR(xyzmh(1, 2), 2.0 / 3.0, 1e-15);
  // corotating frame: the y velocities lose omega x, here they vanish
  EXPECT_NEAR(vxyz(2, 1), 0.0, 1e-15);
  EXPECT_NEAR(vxyz(2, 2), 0.0, 1e-15);
  EXPECT_NE(log.str().find("SETTING VELOCITIES FOR COROTATING FRAME"), std::string::npos);

  // The same orbit in the inertial frame, reusing columns 1 and 2. Each y velocity is now omega x,
  // for the secondary 2/3 sqrt(1.5).
  nptmass = 0;
  set_binary(1.0, 0.5, 1.0, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr);
  EXPECT_NEAR(vxyz(2, 1), -std::sqrt(1.5) / 3.0, 1e-15);
  EXPECT_NEAR(vxyz(2, 2), 2.0 * std::sqrt(1.5) / 3.0, 1e-15);
}

TEST_F(SetBinary, ZeroAnglesStartAtApocentreOnTheMinusYSide) {
  set_binary(1.0, 0.5, 1.0, 0.2, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
             {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0});
  const vec3 dx = sub({xyzmh(1, 2), xyzmh(2, 2), xyzmh(3, 2)}, {xyzmh(1, 1), xyzmh(2, 1), xyzmh(3, 1)});
  const vec3 dv = sub({vxyz(1, 2), vxyz(2, 2), vxyz(3, 2)}, {vxyz(1, 1), vxyz(2, 1), vxyz(3, 1)});
  EXPECT_NEAR(dx[0], 0.0, 1e-15);
  // Pericentre lies on the node line at +y, so apocentre is opposite, at a(1 + e) = 1.2. The
  // angles are given without f, and that starts the pair at apocentre.
  EXPECT_NEAR(dx[1], -1.2, 1e-15);
  EXPECT_GT(dv[0], 0.0);
  EXPECT_GT(cross(dx, dv)[2], 0.0);  // anticlockwise seen from +z
}

TEST_F(SetBinary, TrueAnomalyZeroIsPericentre) {
  set_binary(1.0, 0.5, 2.0, 0.4, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
             {.posang_ascnode = 12.0, .arg_peri = 34.0, .incl = 56.0, .f = 0.0});
  const vec3 dx = sub({xyzmh(1, 2), xyzmh(2, 2), xyzmh(3, 2)}, {xyzmh(1, 1), xyzmh(2, 1), xyzmh(3, 1)});
  // The pericentre distance is a(1 - e) = 2 x 0.6. Rotations keep lengths, so the three angles can
  // be arbitrary.
  EXPECT_NEAR(norm(dx), 2.0 * 0.6, 1e-14);
}

TEST_F(SetBinary, InclinationAloneTiltsAboutY) {
  set_binary(1.0, 0.5, 1.0, 0.2, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr, {.incl = 90.0});
  EXPECT_NEAR(xyzmh(1, 2), 0.0, 1e-15);
  // The separation is 1.2 at apocentre and the secondary has 1/1.5 of it, 0.8. A quarter turn
  // about y takes +x to -z and leaves the y velocity alone.
  EXPECT_NEAR(xyzmh(3, 2), -1.2 / 1.5, 1e-15);
  EXPECT_GT(vxyz(2, 2), 0.0);
  EXPECT_NEAR(vxyz(1, 2), 0.0, 1e-15);
  EXPECT_NEAR(vxyz(3, 2), 0.0, 1e-15);
}

TEST_F(SetBinary, RejectedElementsChangeNothing) {
  struct tcase {
    double m1, m2, a, e;
    int nptmass, ierr;
    std::vector<std::string> messages;
  };
  // Faults add up: with m1 = 0 and a = -1 both messages are expected, while ierr holds the code of
  // the semi-major axis. NaN has its own case because a check for e < 0 or e >= 1 is false for it
  // and would let it through. With 999 of 1000 columns in use one is free, and a pair needs two.
  const tcase cases[] = {
      {1.0, 0.0, 1.0, 0.1, 0, setbinary::ierr_m2, {"ERROR: set_binary: secondary mass <= 0"}},
      {0.0, 1.0, 1.0, 0.1, 0, setbinary::ierr_m1, {"ERROR: set_binary: primary mass <= 0"}},
      {0.0, 1.0, -1.0, 0.1, 0, setbinary::ierr_semi,
       {"ERROR: set_binary: primary mass <= 0", "ERROR: set_binary: semi-major axis <= 0"}},
      {1.0, 1.0, 1.0, 1.5, 0, setbinary::ierr_ecc, {"ERROR: set_binary: eccentricity must be between 0 and 1"}},
      {1.0, 1.0, 1.0, 1.0, 0, setbinary::ierr_ecc, {"ERROR: set_binary: eccentricity must be between 0 and 1"}},
      {1.0, 1.0, 1.0, -0.1, 0, setbinary::ierr_ecc, {"ERROR: set_binary: eccentricity must be between 0 and 1"}},
      {1.0, 1.0, 1.0, std::nan(""), 0, setbinary::ierr_ecc, {"eccentricity must be between 0 and 1"}},
      {1.0, 1.0, 1.0, 0.1, 999, setbinary::ierr_room, {"no room for two more sinks"}},
  };
  for (const auto& c : cases) {
    log.str("");
    xyzmh.fill(3.0);
    vxyz.fill(3.0);
    nptmass = c.nptmass;
    set_binary(c.m1, c.m2, c.a, c.e, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr);
    EXPECT_EQ(ierr, c.ierr) << c.m1 << " " << c.m2 << " " << c.a << " " << c.e;
    EXPECT_EQ(nptmass, c.nptmass);
    for (const auto& m : c.messages) EXPECT_NE(log.str().find(m), std::string::npos) << m;
    // the parameter block comes first, also for rejected elements
    EXPECT_LT(log.str().find("binary parameters"), log.str().find("ERROR"));
    for (long i = 1; i <= 1000; ++i) ASSERT_EQ(xyzmh(1, i), 3.0);
  }
}

TEST(BinaryUtils, KeplerEquationIsSolved) {
  for (const double e : {0.0, 0.3, 0.9, 0.99}) {
    double ea = 0.0;
    binaryutils::get_e(2.0, e, 1.0, ea);
    EXPECT_EQ(ea, binaryutils::pi) << "half a period is apocentre";
    for (const double t : {0.1, 0.77, 1.9, 2.5, -0.3}) {
      binaryutils::get_e(2.0, e, t, ea);
      // Period 2 gives the mean anomaly 2 pi t/2 = pi t, wrapped to [0, 2 pi): t = -0.3 becomes
      // 1.7 pi, t = 2.5 becomes 0.5 pi. The residual below vanishes only if get_e returns the same
      // branch.
      double mean = std::fmod(pi * t, 2.0 * pi);
      if (mean < 0.0) mean += 2.0 * pi;
      EXPECT_NEAR(ea - e * std::sin(ea), mean, 1e-10) << "e=" << e << " t=" << t;
    }
  }
}

TEST(BinaryUtils, OrbitBitsOfACircularAndAnEccentricOrbit) {
  double a = 0, e = 0, ra = 0, rp = 0;
  binaryutils::get_orbit_bits({0.0, 1.0, 0.0}, {1.0, 0.0, 0.0}, 1.0, 0, a, e, ra, rp);
  EXPECT_NEAR(a, 1.0, 1e-15);
  EXPECT_NEAR(e, 0.0, 1e-7);
  // pericentre of an orbit with a = 2, e = 0.5 about unit mass
  const double vp = std::sqrt(1.0 * (1.0 + 0.5) / (2.0 * (1.0 - 0.5)));
  // Velocity comes before position. From r = 1 and vp^2 = 1.5, 1/a = 2 - 1.5 gives a = 2, with
  // extremes a(1 + e) = 3 and a(1 - e) = 1.
  binaryutils::get_orbit_bits({0.0, vp, 0.0}, {1.0, 0.0, 0.0}, 1.0, 0, a, e, ra, rp);
  EXPECT_NEAR(a, 2.0, 1e-14);
  EXPECT_NEAR(e, 0.5, 1e-14);
  EXPECT_NEAR(ra, 3.0, 1e-14);
  EXPECT_NEAR(rp, 1.0, 1e-14);
}

TEST(BinaryFormulas, RocheLobeL1PeriodAndAngularMomentum) {
  EXPECT_DOUBLE_EQ(setbinary::rochelobe_estimate(1.0, 1.0, 1.0), 0.49 / (0.6 + std::log(2.0)));
  // the lobe of the lighter star is the smaller one and scales with the separation
  EXPECT_LT(setbinary::rochelobe_estimate(1.0, 0.1, 1.0), setbinary::rochelobe_estimate(0.1, 1.0, 1.0));
  EXPECT_DOUBLE_EQ(setbinary::rochelobe_estimate(1.0, 0.3, 5.0), 5.0 * setbinary::rochelobe_estimate(1.0, 0.3, 1.0));

  EXPECT_NEAR(setbinary::l1_point(1.0), 0.5, 1e-12);
  for (const double q : {0.1, 0.5, 3.0, 20.0}) {
    const double l = setbinary::l1_point(q);
    // Force balance in the rotating frame at unit separation: gravity of mass q at distance l, of
    // mass 1 at 1 - l, and the centrifugal term (1 + q) l - 1. For q = 1, l = 0.5 gives 4 - 4 - 1
    // + 1 = 0.
    const double fl = q / (l * l) - 1.0 / ((1.0 - l) * (1.0 - l)) - (1.0 + q) * l + 1.0;
    EXPECT_NEAR(fl, 0.0, 1e-6) << q;
  }

  // Kepler's third law, P^2 = 4 pi^2 a^3/M, with a = 2 and M = 1.5, so the inverse must return 2.
  const double period = std::sqrt(39.47841760435743 * 8.0 / 1.5);
  EXPECT_NEAR(setbinary::get_a_from_period(1.0, 0.5, period), 2.0, 1e-14);

  fort::cols<double, 4> xyz(2);
  fort::cols<double, 3> v(2);
  xyz(1, 1) = 1.0;
  v(2, 1) = 1.0;
  EXPECT_EQ(setbinary::get_mean_angmom_vector(1, xyz, v), (vec3{0.0, 0.0, 1.0}));
  EXPECT_EQ(setbinary::get_mean_angmom_vector(0, xyz, v), (vec3{0.0, 0.0, 0.0}));
}

}  // namespace
}  // namespace corvane
