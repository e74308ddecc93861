// Non-ideal MHD terms for the SPH side, on fields and currents worked out by hand.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>

#include "kelda_testing.hpp"
#include "lib/kelda/src/kelda_nonideal.hpp"

namespace corvane {
namespace {

using kelda_testing::captured_unit;
using vec3 = std::array<double, 3>;

class KeldaSphTerms : public kelda_testing::KeldaState {
 protected:
  void SetUp() override {
    KeldaState::SetUp();
    captured_unit out(kelda_testing::log_unit);
    ASSERT_EQ(initialise(), 0);
  }
};

TEST_F(KeldaSphTerms, TimestepLimits) {
  using namespace kelda;
  constexpr double huge = std::numeric_limits<double>::max();
  double to = 0, th = 0, ta = 0;
  nimhd_get_dt(to, th, ta, 2.0, 0.5, -0.25, 4.0);
  EXPECT_DOUBLE_EQ(to, c_nimhd * 4.0 / 0.5);
  EXPECT_DOUBLE_EQ(th, c_nimhd * 4.0 / 0.25);  // positive for a negative Hall coefficient
  EXPECT_DOUBLE_EQ(ta, c_nimhd * 4.0 / 4.0);
  nimhd_get_dt(to, th, ta, 2.0, 0.0, 1e-310, -1.0);  // nothing above the smallest normal double
  EXPECT_EQ(to, huge);
  EXPECT_EQ(th, huge);
  EXPECT_EQ(ta, huge);
  use_ohm = use_hall = use_ambi = false;
  nimhd_get_dt(to, th, ta, 2.0, 0.5, -0.25, 4.0);
  EXPECT_EQ(to, huge);
  EXPECT_EQ(th, huge);
  EXPECT_EQ(ta, huge);
}

TEST_F(KeldaSphTerms, Heating) {
  using namespace kelda;
  const double eo = 0.3, ea = 0.7, rho = 2.0;
  struct row {
    vec3 J, B;
    double expected;
  };
  const row rows[] = {
      {{1, 2, 2}, {0, 0, 0}, (eo + ea) * 9.0 / rho},  // no field: the whole current heats
      {{0, 0, 3}, {0, 0, 5}, eo * 9.0 / rho},         // current along the field: Ohmic only
      {{3, 0, 0}, {0, 0, 5}, (eo + ea) * 9.0 / rho},  // across it: both
      {{1, 0, 1}, {0, 0, 2}, (eo * 2.0 + ea * 1.0) / rho},
  };
  for (const row& r : rows) {
    double dudt = -1.0;
    nimhd_get_dudt(dudt, eo, ea, rho, r.J, r.B);
    EXPECT_NEAR(dudt, r.expected, 1e-15);
  }
  double dudt = -1.0;
  nimhd_get_dudt(dudt, eo, ea, 0.0, {1, 0, 0}, {0, 0, 1});
  EXPECT_EQ(dudt, 0.0);
}

TEST_F(KeldaSphTerms, InductionTermOfAPair) {
  using namespace kelda;
  // J = z, B = 2x, 1/|B| = 1/2: J x B = 2y, so jcb = y and jcbcb = y x 2x / 2 = -z
  vec3 jcb{}, jcbcb{};
  nimhd_get_jcbcb(jcbcb, jcb, {0, 0, 1}, 2.0, 0.0, 0.0, 0.5);
  EXPECT_EQ(jcb, (vec3{0, 1, 0}));
  EXPECT_EQ(jcbcb, (vec3{0, 0, -1}));
  const double eo = 0.5, eh = 3.0, ea = 7.0;
  struct row {
    bool ohm, hall, ambi;
    vec3 r, expected;
  };
  // with r = x: J x r = y, jcb x r = -z, jcbcb x r = -y; with r = 2z only jcb x r = 2x remains
  const row rows[] = {
      {true, true, true, {1, 0, 0}, {0, -ea - eo, eh}},
      {true, false, true, {1, 0, 0}, {0, -ea - eo, 0}},
      {false, true, false, {1, 0, 0}, {0, 0, eh}},
      {true, true, true, {0, 0, 2}, {-2.0 * eh, 0, 0}},
  };
  for (const row& c : rows) {
    use_ohm = c.ohm;
    use_hall = c.hall;
    use_ambi = c.ambi;
    vec3 db{};
    nimhd_get_dbdt(db, eo, eh, ea, {0, 0, 1}, jcb, jcbcb, c.r[0], c.r[1], c.r[2]);
    EXPECT_EQ(db, c.expected);
  }
}

TEST_F(KeldaSphTerms, DriftVelocities) {
  using namespace kelda;
  // ambipolar drift eta_A (J x B)/|B|^2 and Hall drift -eta_H J/|B|, worked out by hand, for
  // fields along each axis, a weak field and an oblique one (|B| = 3)
  struct row {
    double eta;
    vec3 B, J, ambipolar, hall;
  };
  const row rows[] = {
      {0.8, {2, 0, 0}, {0, 0, 1}, {0, 0.4, 0}, {0, 0, -0.4}},
      {-0.8, {2, 0, 0}, {0, 0, 1}, {0, -0.4, 0}, {0, 0, 0.4}},
      {0.8, {0, 0.25, 0}, {0, 0, 1}, {-3.2, 0, 0}, {0, 0, -3.2}},  // |B|^2 = 1/16
      {0.8, {0, 0, 2}, {1, 0, 0}, {0, -0.4, 0}, {-0.4, 0, 0}},
      {0.9, {1, 2, 2}, {0, 0, 1}, {-0.2, 0.1, 0}, {0, 0, -0.3}},
      {0.8, {0, 0, 0}, {0, 0, 1}, {0, 0, 0}, {0, 0, 0}},  // no field, no drift
  };
  for (const row& r : rows) {
    vec3 vd{1, 1, 1}, vh{1, 1, 1};
    kelda_get_vdrift(r.eta, r.B[0], r.B[1], r.B[2], r.J, vd);
    kelda_get_halldrift(r.eta, r.B[0], r.B[1], r.B[2], r.J, vh);
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_NEAR(vd[i], r.ambipolar[i], 1e-15) << "ambipolar " << i << " B " << r.B[0] << " " << r.B[1] << " " << r.B[2];
      EXPECT_NEAR(vh[i], r.hall[i], 1e-15) << "Hall " << i << " B " << r.B[0] << " " << r.B[1] << " " << r.B[2];
    }
  }
}

TEST_F(KeldaSphTerms, IonVelocityWarnings) {
  using namespace kelda;
  // in cgs the valid range of |v_ion| is 20 to 500 km/s
  struct row {
    bool verbose;
    vec3 v;
    double eta_a;
    int ierr;
  };
  const row rows[] = {
      {false, {0, 0, 0}, 8e6, 0},                     // quiet: never a code
      {true, {0, 0, 0}, 8e6, ierr_drift},             // no flow, drift of 40 km/s
      {true, {0, 0, 0}, 8e2, ierr_drift + ierr_vrms},  // and slower than the range
      {true, {1e7, 0, 0}, 8e2, 0},                     // 100 km/s flow, tiny drift
      {true, {1e9, 0, 0}, 8e2, ierr_vrms},             // faster than the range
      // the drift (0, eta/2, 0) against a 100 km/s flow along y: |v|^2/|v_ion|^2 must stay
      // within 0.9^2 and 1.1^2
      {true, {0, -1e7, 0}, 1.35e6, 0},           // ratio 1.150
      {true, {0, -1e7, 0}, 2.2e6, ierr_drift},   // ratio 1.262
      {true, {0, 1e7, 0}, 1.35e6, 0},            // ratio 0.878
      {true, {0, 1e7, 0}, 2.6e6, ierr_drift},    // ratio 0.783
  };
  for (const row& r : rows) {
    warn_verbose = r.verbose;
    vec3 vion{}, vd{};
    int ierr = 0;
    kelda_get_vion(r.eta_a, r.v[0], r.v[1], r.v[2], 2.0, 0.0, 0.0, {0, 0, 1}, vion, ierr, &vd);
    EXPECT_EQ(ierr, r.ierr) << r.v[0] << " " << r.v[1] << " " << r.eta_a;
    for (int i = 0; i < 3; ++i) EXPECT_EQ(vion[i], r.v[i] + vd[i]);
  }
  // a code the caller's sum already holds is not added again
  warn_verbose = true;
  vec3 vion{};
  int ierr = ierr_drift + ierr_t;
  kelda_get_vion(8e6, 0, 0, 0, 2.0, 0.0, 0.0, {0, 0, 1}, vion, ierr);
  EXPECT_EQ(ierr, ierr_drift + ierr_t);
}

// The valid range of the ion speed, 20 to 500 km/s, holds in code units too.
TEST_F(KeldaSphTerms, IonSpeedRangeInCodeUnits) {
  using namespace kelda;
  const double ut = 5.0226e6, ud = 1.496e13;  // the orbital time unit and the au
  {
    captured_unit out(kelda_testing::log_unit);
    ASSERT_EQ(initialise(ut, ud, 1.989e33, 3.7e2), 0);
  }
  warn_verbose = true;
  struct row {
    double kms;
    int ierr;
  };
  for (const row& r : {row{15.0, ierr_vrms}, row{25.0, 0}, row{450.0, 0}, row{550.0, ierr_vrms}}) {
    const double v = r.kms * 1e5 * ut / ud;
    vec3 vion{};
    int ierr = 0;
    kelda_get_vion(0.0, 0.0, 0.0, v, 1.0, 0.0, 0.0, {0, 0, 1}, vion, ierr);  // no drift
    EXPECT_EQ(ierr, r.ierr) << r.kms << " km/s";
  }
}

}  // namespace
}  // namespace corvane
