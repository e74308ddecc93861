// The leapfrog step: the kick-drift-kick update with a stand-in derivative evaluation that
// returns analytic accelerations, the smoothing-length prediction, the corrector's stop when
// the velocity test cannot pass, an empty set, a set that a sink takes whole; and the
// sub-steps of the drift: their schedule, the kick-drift-kick in the sub-step forces, a
// velocity-dependent force, and the stop on a zero sub-step.
#include "main/step_lf_global.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "main/externalforces.hpp"
#include "main/options.hpp"
#include "main/timestep.hpp"
#include "main/utils_summary.hpp"
#include "part_store_fixture.hpp"

namespace corvane {
namespace {

int derivs_calls = 0;
// accelerations of a harmonic potential, a = -x, for every particle
void harmonic_derivs(int /*icall*/, int npart, int /*nactive*/, double /*time*/, double dt, double& dtnew) {
  ++derivs_calls;
  for (int i = 1; i <= npart; ++i) {
    for (int k = 1; k <= 3; ++k) part::fxyzu(k, i) = -part::xyzh(k, i);
  }
  dtnew = dt;
}

class Step : public testing::SmallStore {
 protected:
  double tolv0 = timestep::tolv, c_force0 = timestep::c_force, dterr0 = timestep::dterr;
  std::int8_t nbinmax0 = timestep_ind::nbinmax;
  void SetUp() override {
    SmallStore::SetUp();
    options::set_default_options();
    io_summary::summary_initialise();
    timestep::tolv = 1e-2;
    timestep_ind::nbinmax = 0;
    derivs_calls = 0;
    part::massoftype(part::igas) = 0.1;
  }
  void TearDown() override {
    timestep::tolv = tolv0;
    timestep::c_force = c_force0;
    timestep::dterr = dterr0;
    timestep_ind::nbinmax = nbinmax0;
    options::set_default_options();
    io_summary::summary_initialise();
    SmallStore::TearDown();
  }
  // np gas particles off the origin with velocities and the accelerations of a = -x
  void particles(int np) {
    place(np);
    for (int i = 1; i <= np; ++i) {
      part::xyzh(2, i) = 0.1 * i;
      part::xyzh(3, i) = -0.2;
      part::vxyzu(1, i) = 0.3;
      part::vxyzu(2, i) = -0.1 * i;
      part::vxyzu(3, i) = 0.05;
      for (int k = 1; k <= 3; ++k) {
        part::fxyzu(k, i) = -part::xyzh(k, i);
        part::fext(k, i) = 0.0;
      }
      part::divcurlv(1, i) = static_cast<float>(0.5 - 0.25 * i);
    }
  }
};

TEST_F(Step, StandInDerivativesGiveTheKickDriftKickUpdate) {
  particles(4);
  const double dt = 0.01;
  double x0[5][3], v0[5][3], h0[5];
  for (int i = 1; i <= 4; ++i) {
    h0[i] = part::xyzh(4, i);
    for (int k = 1; k <= 3; ++k) {
      x0[i][k - 1] = part::xyzh(k, i);
      v0[i][k - 1] = part::vxyzu(k, i);
    }
  }
  step_lf_global::init_step(4, 0.0, dt);
  double dtextforce = 1e29, dtnew = 0.0;
  step_lf_global::step(4, 4, 0.0, dt, dtextforce, dtnew, {.derivs = harmonic_derivs});
  EXPECT_EQ(derivs_calls, 1);  // one corrector pass: the velocity test passes at once
  EXPECT_DOUBLE_EQ(dtnew, dt);
  for (int i = 1; i <= 4; ++i) {
    for (int k = 1; k <= 3; ++k) {
      const double vhalf = v0[i][k - 1] - 0.5 * dt * x0[i][k - 1];
      const double x1 = x0[i][k - 1] + dt * vhalf;
      EXPECT_DOUBLE_EQ(part::xyzh(k, i), x1);
      EXPECT_NEAR(part::vxyzu(k, i), vhalf - 0.5 * dt * x1, 1e-15);
      EXPECT_DOUBLE_EQ(part::vpred(k, i), vhalf - 0.5 * dt * x0[i][k - 1]);  // predicted to the end of the step
    }
    // h grows with the expansion: h (1 + dt div v / 3)
    EXPECT_NEAR(part::xyzh(4, i), h0[i] * (1.0 + dt * part::divcurlv(1, i) / 3.0), 1e-15);
    EXPECT_DOUBLE_EQ(part::twas(i), 1.5 * dt);  // the middle of the next step
  }
  EXPECT_EQ(timestep::dterr, std::numeric_limits<double>::max());
}

TEST_F(Step, LeapfrogOfAHarmonicOscillatorKeepsItsEnergyOverManySteps) {
  particles(1);
  const double dt = 0.05;
  const auto energy = [] {
    double e = 0.0;
    for (int k = 1; k <= 3; ++k) e += 0.5 * (part::vxyzu(k, 1) * part::vxyzu(k, 1) + part::xyzh(k, 1) * part::xyzh(k, 1));
    return e;
  };
  part::divcurlv(1, 1) = 0.0f;
  const double e0 = energy();
  step_lf_global::init_step(1, 0.0, dt);
  double dtextforce = 1e29, dtnew = 0.0, t = 0.0;
  for (int n = 0; n < 1257; ++n, t += dt) step_lf_global::step(1, 1, t, dt, dtextforce, dtnew, {.derivs = harmonic_derivs});
  // ten periods: the leapfrog's energy error stays of order (omega dt)^2 / 8 and does not drift
  EXPECT_NEAR(energy(), e0, 0.5 * dt * dt * e0);
}

TEST_F(Step, EmptySetMakesNoEvaluation) {
  double dtextforce = 1e29, dtnew = 7.0;
  step_lf_global::step(0, 0, 0.0, 0.1, dtextforce, dtnew, {.derivs = harmonic_derivs});
  EXPECT_EQ(derivs_calls, 0);
  EXPECT_DOUBLE_EQ(dtnew, 7.0);
  EXPECT_DOUBLE_EQ(timestep::dterr, 1e29);
}

// a sink that takes every particle in the drift leaves nothing to evaluate: the step ends as
// one of the sink alone, with the particles' mass and momentum in the sink
TEST_F(Step, SinkThatTakesEveryParticleEndsTheStepWithoutAnEvaluation) {
  particles(2);
  part::nptmass = 1;
  for (int k = 1; k <= part::nsinkproperties; ++k) part::xyzmh_ptmass(k, 1) = 0.0;
  part::xyzmh_ptmass(4, 1) = 1.0;
  part::xyzmh_ptmass(part::ihacc, 1) = 5.0;  // every particle lies well inside f_acc h_acc
  for (int k = 1; k <= 4; ++k) part::fxyz_ptmass(k, 1) = 0.0;
  for (int k = 1; k <= 3; ++k) part::vxyz_ptmass(k, 1) = 0.0;
  double p0[3] = {};
  for (int i = 1; i <= 2; ++i) {
    for (int k = 1; k <= 3; ++k) {
      part::fxyzu(k, i) = 0.0;
      p0[k - 1] += 0.1 * part::vxyzu(k, i);
    }
  }
  step_lf_global::init_step(2, 0.0, 0.01);
  double dtextforce = 1e29, dtnew = 7.0;
  step_lf_global::step(2, 2, 0.0, 0.01, dtextforce, dtnew, {.derivs = harmonic_derivs});
  part::nptmass = 0;
  EXPECT_EQ(derivs_calls, 0);
  EXPECT_DOUBLE_EQ(dtnew, 7.0);
  EXPECT_LT(part::xyzh(4, 1), 0.0);
  EXPECT_LT(part::xyzh(4, 2), 0.0);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(4, 1), 1.2);
  for (int k = 1; k <= 3; ++k) EXPECT_NEAR(1.2 * part::vxyz_ptmass(k, 1), p0[k - 1], 1e-15);
}

TEST_F(Step, VelocityTestThatCannotPassStopsAfterThirtyPasses) {
  particles(2);
  timestep::tolv = 0.0;
  step_lf_global::init_step(2, 0.0, 0.01);
  double dtextforce = 1e29, dtnew = 0.0;
  EXPECT_THROW(step_lf_global::step(2, 2, 0.0, 0.01, dtextforce, dtnew, {.derivs = harmonic_derivs}),
               io::program_exit);
  EXPECT_EQ(derivs_calls, 1 + step_lf_global::maxits);
  EXPECT_NE(log.str().find("VELOCITY ITERATIONS NOT CONVERGED!!"), std::string::npos);
}

// the same accelerations at each evaluation; the second one lets the velocity test pass
void harmonic_then_pass(int icall, int npart, int nactive, double time, double dt, double& dtnew) {
  harmonic_derivs(icall, npart, nactive, time, dt, dtnew);
  if (icall == 2) timestep::tolv = 1e-2;
}

// A corrector pass that is repeated with the same accelerations ends where one pass ends,
// also for a particle woken into a shorter bin by the first pass.
TEST_F(Step, RepeatedCorrectorPassEndsWhereOnePassEnds) {
  struct state {
    std::vector<double> v, twas;
    std::vector<int> ibin, ibin_wake;
  };
  const auto run = [&](double tolv) {
    particles(2);
    timestep_ind::nbinmax = 3;
    step_lf_global::init_step(2, 0.0, 0.08);  // both in bin 3
    part::ibin(2) = 1;                         // particle 2 in bin 1, in the middle of its step,
    part::twas(2) = 0.02;
    part::iphase(2) = part::isetphase(part::igas, false);  // not due,
    part::ibin_wake(2) = 3;                                 // and asked to wake into bin 3
    timestep::tolv = tolv;
    double dtextforce = 1e29, dtnew = 0.0;
    step_lf_global::step(2, 1, 0.0, 0.01, dtextforce, dtnew, {.derivs = harmonic_then_pass});
    state st;
    for (int i = 1; i <= 2; ++i) {
      for (int k = 1; k <= 3; ++k) st.v.push_back(part::vxyzu(k, i));
      st.twas.push_back(part::twas(i));
      st.ibin.push_back(part::ibin(i));
      st.ibin_wake.push_back(part::ibin_wake(i));
    }
    return st;
  };
  const state once = run(1e-2);
  EXPECT_EQ(io_summary::iosum_nstep(io_summary::iowake), 0);  // one woken particle is not recorded
  derivs_calls = 0;
  const state twice = run(0.0);
  EXPECT_EQ(derivs_calls, 2);
  EXPECT_EQ(io_summary::iosum_nstep(io_summary::iowake), 0);
  EXPECT_EQ(once.ibin[1], 3);
  EXPECT_DOUBLE_EQ(once.twas[1], 0.015);  // the middle of bin 3's step that holds t = 0.01
  EXPECT_EQ(twice.ibin, once.ibin);
  EXPECT_EQ(twice.ibin_wake, once.ibin_wake);
  EXPECT_EQ(twice.twas, once.twas);
  EXPECT_EQ(twice.v, once.v);
}

// the second evaluation puts the due particle 1 into bin 2 and asks particle 2 to wake into
// bin 3, then lets the velocity test pass
void harmonic_then_rebin(int icall, int npart, int nactive, double time, double dt, double& dtnew) {
  harmonic_derivs(icall, npart, nactive, time, dt, dtnew);
  if (icall != 2) return;
  part::ibin(1) = 2;
  part::ibin_wake(2) = 3;
  timestep::tolv = 1e-2;
}

// A repeated pass kicks with the bins and wake-up requests of the evaluation before it.
TEST_F(Step, RepeatedCorrectorPassUsesTheBinsOfTheRepeatedEvaluation) {
  particles(2);
  timestep_ind::nbinmax = 3;
  step_lf_global::init_step(2, 0.0, 0.08);  // bin steps 0.08, 0.04, 0.02, 0.01
  part::ibin(2) = 1;                         // particle 2 in bin 1, in the middle of its step
  part::twas(2) = 0.02;
  part::iphase(2) = part::isetphase(part::igas, false);
  timestep::tolv = 0.0;  // the first pass fails the velocity test
  double dtextforce = 1e29, dtnew = 0.0;
  step_lf_global::step(2, 1, 0.0, 0.01, dtextforce, dtnew, {.derivs = harmonic_then_rebin});
  EXPECT_EQ(derivs_calls, 2);
  EXPECT_EQ(part::ibin(1), 2);
  EXPECT_DOUBLE_EQ(part::twas(1), 0.01 + 0.01);  // the end of the step plus half of bin 2's step
  EXPECT_EQ(part::ibin(2), 3);                   // woken
  EXPECT_EQ(part::ibin_wake(2), 0);
  EXPECT_DOUBLE_EQ(part::twas(2), 0.015);  // the middle of bin 3's step that holds t = 0.01
}

// the toy-star potential a = -x has the constant timestep bound sqrt(|phi|/|a|^2) = sqrt(1/2)
class StepExtern : public Step {
 protected:
  void SetUp() override {
    Step::SetUp();
    options::iexternalforce = externalforces::iext_toystar;
    timestep::c_force = 0.25;
    io::iverbose = 1;
  }
  void TearDown() override {
    io::iverbose = 0;
    Step::TearDown();
  }
};

TEST_F(StepExtern, StepOfTwoAndAHalfSubStepsKicksAndDriftsInEach) {
  particles(1);
  part::xyzh(4, 1) = 1.0;  // h/|x| > 1/2: the potential bound is the smaller one
  part::xyzh(1, 1) = 0.3;
  for (int k = 1; k <= 3; ++k) part::fext(k, 1) = -part::xyzh(k, 1);
  const double dtf = 0.25 * std::sqrt(0.5);
  double x[3], v[3], f[3];
  for (int k = 0; k < 3; ++k) {
    x[k] = part::xyzh(k + 1, 1);
    v[k] = part::vxyzu(k + 1, 1);
    f[k] = -x[k];
  }
  double dtextforce = dtf;
  const double dtsph = 2.5 * dtf;
  step_lf_global::step_extern(1, 1, dtsph, dtextforce, part::xyzh, part::vxyzu, part::fext, part::fxyzu, 0.0, 0,
                              part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, 0, part::ibin_wake);
  // the same three sub-steps by hand: dtf, dtf and what is left of the step
  const double t2 = dtf + dtf;
  for (const double dt : {dtf, dtf, dtsph - t2}) {
    for (int k = 0; k < 3; ++k) {
      v[k] += 0.5 * dt * f[k];
      x[k] += dt * v[k];
      f[k] = -x[k];
      v[k] += 0.5 * dt * f[k];
    }
  }
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(part::xyzh(k + 1, 1), x[k], 1e-15);
    EXPECT_NEAR(part::vxyzu(k + 1, 1), v[k], 1e-15);
  }
  EXPECT_NEAR(dtextforce, dtf, 1e-15);
  EXPECT_NE(log.str().find(" using      3 substeps (dthydro/dtextf =     2.50)"), std::string::npos) << log.str();
  EXPECT_EQ(io_summary::iosum_nstep(io_summary::iosumextr), 1);
}

TEST_F(StepExtern, StepNoLongerThanTheSubStepIsOneSubStep) {
  particles(1);
  part::xyzh(4, 1) = 1.0;
  part::xyzh(1, 1) = 0.3;
  double dtextforce = 0.5;
  step_lf_global::step_extern(1, 1, 0.1, dtextforce, part::xyzh, part::vxyzu, part::fext, part::fxyzu, 0.0, 0,
                              part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, 0, part::ibin_wake);
  EXPECT_EQ(log.str().find("substeps"), std::string::npos);
  EXPECT_EQ(io_summary::iosum_nstep(io_summary::iosumextr), 0);
  EXPECT_NEAR(dtextforce, 0.25 * std::sqrt(0.5), 1e-15);
}

// A particle at rest in the inertial frame circles the origin backwards in the frame that
// rotates with omega = 1: from (1, 0, 0) with v = (0, -1, 0) it is at (0, -1, 0) after a
// quarter turn. The Coriolis part of the sub-step acceleration counts once.
TEST_F(StepExtern, CoriolisForceOfTheRotatingFrameCountsOnce) {
  particles(1);
  externalforces::set_defaults_externalforces();  // omega = 1 and no companion, as a run starts
  options::iexternalforce = externalforces::iext_corotate;
  const double x0[3] = {1.0, 0.0, 0.0}, v0[3] = {0.0, -1.0, 0.0};
  for (int k = 1; k <= 3; ++k) {
    part::xyzh(k, 1) = x0[k - 1];
    part::vxyzu(k, 1) = v0[k - 1];
  }
  part::xyzh(4, 1) = 0.1;
  // centrifugal (1, 0, 0) plus Coriolis v x (0, 0, 2): the centripetal pull (-1, 0, 0)
  part::fext(1, 1) = -1.0;
  part::fext(2, 1) = part::fext(3, 1) = 0.0;
  const int nsub = 2000;
  const double dt = 0.5 * 3.141592653589793 / nsub;
  for (int n = 0; n < nsub; ++n) {
    double dtextforce = 1e29;
    step_lf_global::step_extern(1, 1, dt, dtextforce, part::xyzh, part::vxyzu, part::fext, part::fxyzu, n * dt, 0,
                                part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, 0, part::ibin_wake);
  }
  EXPECT_NEAR(part::xyzh(1, 1), 0.0, 1e-5);
  EXPECT_NEAR(part::xyzh(2, 1), -1.0, 1e-5);
  EXPECT_NEAR(part::vxyzu(1, 1), -1.0, 1e-5);
  EXPECT_NEAR(part::vxyzu(2, 1), 0.0, 1e-5);
  // the stored acceleration is still the centripetal one
  EXPECT_NEAR(part::fext(1, 1), 0.0, 1e-5);
  EXPECT_NEAR(part::fext(2, 1), 1.0, 1e-5);
}

TEST_F(StepExtern, ZeroSubStepWithForcesIsFatal) {
  particles(1);
  double dtextforce = 0.0;
  EXPECT_THROW(step_lf_global::step_extern(1, 1, 0.1, dtextforce, part::xyzh, part::vxyzu, part::fext, part::fxyzu,
                                           0.0, 0, part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, 0,
                                           part::ibin_wake),
               io::program_exit);
  EXPECT_NE(log.str().find("dt <= 0 in sink-gas substepping"), std::string::npos);
}

// gas taken by the central object in a sub-step is not also given to a sink next to it
TEST_F(Step, ParticleAccretedByTheCentralObjectIsNotAccretedByASinkToo) {
  particles(1);
  part::xyzh(1, 1) = 0.01;
  part::xyzh(2, 1) = 0.0;
  part::xyzh(3, 1) = 0.0;
  for (int k = 1; k <= 3; ++k) part::vxyzu(k, 1) = part::fext(k, 1) = 0.0;
  options::iexternalforce = externalforces::iext_star;
  const double hard0 = externalforces::accradius1_hard;
  externalforces::accradius1_hard = 0.1;
  timestep::c_force = 0.25;
  part::nptmass = 1;
  for (int k = 1; k <= part::nsinkproperties; ++k) part::xyzmh_ptmass(k, 1) = 0.0;
  part::xyzmh_ptmass(1, 1) = 0.02;
  part::xyzmh_ptmass(4, 1) = 1e-3;
  part::xyzmh_ptmass(part::ihacc, 1) = 0.1;
  for (int k = 1; k <= 3; ++k) part::vxyz_ptmass(k, 1) = 0.0;
  double dtextforce = 1e-6;
  step_lf_global::step_extern(1, 1, 1e-6, dtextforce, part::xyzh, part::vxyzu, part::fext, part::fxyzu, 0.0, 1,
                              part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, 0, part::ibin_wake);
  externalforces::accradius1_hard = hard0;
  EXPECT_LT(part::xyzh(4, 1), 0.0);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(4, 1), 1e-3);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::imacc, 1), 0.0);
}

}  // namespace
}  // namespace corvane
