// The evolution driver end to end: an eccentric sink binary without gas over ten orbits
// against its two-body invariants and its sink file, and a small gas set around a central
// sink through the full derivative evaluation against the conservation laws.
#include "main/stepdriver.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>

#include "main/deriv.hpp"
#include "main/energies.hpp"
#include "main/extern_corotate.hpp"
#include "main/externalforces.hpp"
#include "main/eos.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/timestep.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/utils_summary.hpp"
#include "main/viscosity.hpp"
#include "setup/setup_test_text.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

class StepDriver : public ::testing::Test {
 protected:
  testing::TreeStore store{400};
  void SetUp() override { reset(); }
  void TearDown() override {
    stepdriver::finish_run();
    reset();
  }
  static void reset() {
    testing::reset_loop_settings();
    eos::ieos = 1;
    eos::polyk = 0.0;
    deriv::stressmax = 0.0;
    io::iverbose = 0;
    ptmass::set_defaults_ptmass();  // point-mass sinks, no creation
    part::nptmass = 0;
    part::npart = 0;
  }
  static void sink(int n, double x, double y, double m, double vx, double vy, double hacc) {
    part::nptmass = n;
    for (int k = 1; k <= part::nsinkproperties; ++k) part::xyzmh_ptmass(k, n) = 0.0;
    part::xyzmh_ptmass(1, n) = x;
    part::xyzmh_ptmass(2, n) = y;
    part::xyzmh_ptmass(4, n) = m;
    part::xyzmh_ptmass(part::ihacc, n) = hacc;
    part::vxyz_ptmass(1, n) = vx;
    part::vxyz_ptmass(2, n) = vy;
    part::vxyz_ptmass(3, n) = 0.0;
  }
  static std::array<double, 3> angmom() {
    std::array<double, 3> l{};
    for (int i = 1; i <= part::nptmass; ++i) {
      const double m = part::xyzmh_ptmass(4, i);
      const double x = part::xyzmh_ptmass(1, i), y = part::xyzmh_ptmass(2, i), z = part::xyzmh_ptmass(3, i);
      const double vx = part::vxyz_ptmass(1, i), vy = part::vxyz_ptmass(2, i), vz = part::vxyz_ptmass(3, i);
      l[0] += m * (y * vz - z * vy) + part::xyzmh_ptmass(part::ispinx, i);
      l[1] += m * (z * vx - x * vz) + part::xyzmh_ptmass(part::ispiny, i);
      l[2] += m * (x * vy - y * vx) + part::xyzmh_ptmass(part::ispinz, i);
    }
    return l;
  }
};

TEST_F(StepDriver, EccentricSinkBinaryKeepsItsInvariantsOverTenOrbits) {
  setup_test::work_dir dir("stepdriver_binary");
  // masses 1 and 0.5, semi-major axis 1, eccentricity 0.5, started at apocentre
  const double m1 = 1.0, m2 = 0.5, mtot = m1 + m2, a = 1.0, e = 0.5;
  const double rapo = a * (1.0 + e), vapo = std::sqrt(mtot / a * (1.0 - e) / (1.0 + e));
  sink(1, -m2 / mtot * rapo, 0.0, m1, 0.0, -m2 / mtot * vapo, 0.01);
  sink(2, m1 / mtot * rapo, 0.0, m2, 0.0, m1 / mtot * vapo, 0.01);
  const double period = 2.0 * std::numbers::pi * std::sqrt(a * a * a / mtot);
  timestep::dtmax = period / 10.0;
  timestep::c_force = 0.25;
  stepdriver::run_state state;
  stepdriver::init_run(state, "binary01.log", "binary_00000");
  energies::compute_energies(0.0);
  const double e0 = energies::etot;
  EXPECT_NEAR(e0, -m1 * m2 / (2.0 * a), 1e-12);
  const auto l0 = angmom();
  stepdriver::run_steps(state, 100);
  EXPECT_NEAR(state.time, 10.0 * period, 1e-12);
  energies::compute_energies(state.time);
  EXPECT_NEAR(energies::etot, e0, 1e-3 * std::abs(e0));
  const auto l1 = angmom();
  EXPECT_NEAR(l1[2], l0[2], 1e-12 * std::abs(l0[2]));
  EXPECT_NEAR(energies::totmom, 0.0, 1e-14);
  // back at apocentre after ten orbits (the phase error of the leapfrog is small)
  const double sep = part::xyzmh_ptmass(1, 2) - part::xyzmh_ptmass(1, 1);
  EXPECT_NEAR(sep, rapo, 2e-2);
  // one row of the sink file per sub-step: more rows than steps
  stepdriver::finish_run();
  const auto lines = setup_test::lines_of(setup_test::slurp(ptmass::sink_file_name(1)));
  EXPECT_GT(lines.size(), 101u);
}

// A free sink seen from a frame rotating at omega = 1 moves on the inertial straight line
// turned back by the frame's angle. The driver's first half kick takes the Coriolis force too,
// so the error falls as the square of the step; without it the first step leaves an error
// of the order of the step, which every later step carries.
TEST_F(StepDriver, FreeSinkInARotatingFrameConvergesAtSecondOrder) {
  setup_test::work_dir dir("stepdriver_rotating");
  const double omega0 = extern_corotate::omega_corotate;
  const int icomp0 = extern_corotate::icompanion_grav;
  const int iext0 = options::iexternalforce;
  extern_corotate::omega_corotate = 1.0;
  extern_corotate::icompanion_grav = 0;
  const std::array<double, 3> x0{0.5, -0.2, 0.1}, v0{0.3, 0.4, -0.2};
  const double tend = 1.0;
  auto error_after = [&](int nsteps) {
    reset();
    options::iexternalforce = externalforces::iext_corotate;
    sink(1, x0[0], x0[1], 1.0, v0[0], v0[1], 0.01);
    part::xyzmh_ptmass(3, 1) = x0[2];
    part::vxyz_ptmass(3, 1) = v0[2];
    timestep::dtmax = tend / nsteps;
    timestep::c_force = 1e10;  // one sub-step per step
    stepdriver::run_state state;
    stepdriver::init_run(state, "rot01.log", "rot_00000");
    stepdriver::run_steps(state, nsteps);
    stepdriver::finish_run();
    // inertial velocity u = v + omega x x at the start; the line x + u t turned by -t
    const double ux = v0[0] - x0[1], uy = v0[1] + x0[0];
    const double xin = x0[0] + ux * state.time, yin = x0[1] + uy * state.time;
    const double ct = std::cos(state.time), st = std::sin(state.time);
    return std::hypot(part::xyzmh_ptmass(1, 1) - (ct * xin + st * yin),
                      part::xyzmh_ptmass(2, 1) - (-st * xin + ct * yin),
                      part::xyzmh_ptmass(3, 1) - (x0[2] + v0[2] * state.time));
  };
  const double coarse = error_after(50), fine = error_after(100);
  EXPECT_LT(fine, 1e-3);
  EXPECT_GT(coarse / fine, 3.5);
  extern_corotate::omega_corotate = omega0;
  extern_corotate::icompanion_grav = icomp0;
  options::iexternalforce = iext0;
}

// the threaded loops of the step, the sub-steps and the derivatives on one run
class StepDriverThreads : public StepDriver {};

TEST_F(StepDriverThreads, GasAroundACentralSinkConservesMassAndMomentum) {
  struct Case {
    double dtmax;
    bool one_bin;   // every particle keeps the longest step
    double momtol;  // pairwise forces in one global step conserve momentum to round-off
  };
  for (const Case c : {Case{0.002, true, 1e-15}, Case{0.02, false, 1e-3}}) {
    setup_test::work_dir dir("stepdriver_gas");
    reset();
    constexpr int np = 300;
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(-0.5, 0.5);
    const double h = 1.2 * std::cbrt(1.0 / np);
    for (int i = 1; i <= np; ++i) {
      testing::TreeStore::put(i, u(gen), u(gen), u(gen), h);
      for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = 0.0;
    }
    testing::TreeStore::set_counts(np, part::igas, 1.0 / np);
    sink(1, 0.0, 0.0, 0.1, 0.0, 0.0, 0.05);
    eos::ieos = 1;
    eos::polyk = 0.1;
    options::alpha = 1.0;
    timestep::dtmax = c.dtmax;
    timestep::c_cour = 0.3;
    timestep::c_force = 0.25;
    timestep::tolv = 1e-2;
    stepdriver::run_state state;
    stepdriver::init_run(state, "gas01.log", "gas_00000");
    energies::compute_energies(0.0);
    const double mass0 = energies::mtot;
    stepdriver::run_steps(state, 10);
    EXPECT_EQ(state.nsteps, 10);
    EXPECT_EQ(timestep_ind::nbinmax == 0, c.one_bin);
    if (c.one_bin) {
      EXPECT_NEAR(state.time, 10 * c.dtmax, 1e-15);
    }
    energies::compute_energies(state.time);
    // accreted gas has moved its mass and momentum into the sink
    EXPECT_NEAR(energies::mtot, mass0, 1e-12);
    EXPECT_NEAR(energies::totmom, 0.0, c.momtol);
    EXPECT_GT(energies::ekin, 0.0);
    if (!c.one_bin) {
      EXPECT_GT(energies::ndead, 0);  // gas has fallen into the sink
    }
    stepdriver::finish_run();
  }
}

}  // namespace
}  // namespace corvane
