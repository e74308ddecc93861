// Sinks and gas in the sub-steps of the drift: a gas particle on an eccentric orbit about a
// sink keeps the two-body energy to the second order of the sub-step; gas falling onto three
// sinks keeps the total mass and momentum, gas that is not accreted the angular momentum
// (sink spins included), two equal sinks taking gas keep the angular momentum as well as one
// sink does, and the sinks come out bit for bit the same on one thread and on several.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/step_lf_global.hpp"
#include "main/timestep.hpp"
#include "main/utils_summary.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

void clear_sink(int j) {
  for (int k = 1; k <= part::nsinkproperties; ++k) part::xyzmh_ptmass(k, j) = 0.0;
  for (int k = 1; k <= 4; ++k) part::fxyz_ptmass(k, j) = 0.0;
  for (int k = 1; k <= 3; ++k) part::vxyz_ptmass(k, j) = 0.0;
}

void step_extern_of_store(double dtsph, double time, double& dtextforce) {
  step_lf_global::step_extern(part::npart, 1, dtsph, dtextforce, part::xyzh, part::vxyzu, part::fext, part::fxyzu, time,
                              part::nptmass, part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, 0,
                              part::ibin_wake);
}

// The sink accelerations of the gas and the reactions on the sinks, as before a first sub-step;
// returns the first sub-step bound.
double start_forces(double hi) {
  for (int j = 1; j <= part::nptmass; ++j) {
    for (int k = 1; k <= 4; ++k) part::fxyz_ptmass(k, j) = 0.0;
  }
  double fonrmax = 0.0, dtphi2 = 1e29;
  for (int i = 1; i <= part::npart; ++i) {
    double fx = 0.0, fy = 0.0, fz = 0.0, phi = 0.0, fonr = 0.0, dtp = 0.0;
    ptmass::get_accel_sink_gas(part::nptmass, part::xyzh(1, i), part::xyzh(2, i), part::xyzh(3, i), hi,
                               part::xyzmh_ptmass, fx, fy, fz, phi,
                               {.pmassi = part::massoftype(1), .fxyz_ptmass = &part::fxyz_ptmass, .fonrmax = &fonr,
                                .dtphi2 = &dtp});
    part::fext(1, i) = fx;
    part::fext(2, i) = fy;
    part::fext(3, i) = fz;
    for (int k = 1; k <= 3; ++k) part::fxyzu(k, i) = 0.0;
    fonrmax = std::max(fonrmax, fonr);
    dtphi2 = std::min(dtphi2, dtp);
  }
  return std::min(timestep::c_force / std::sqrt(fonrmax), timestep::c_force * std::sqrt(dtphi2));
}

class SinkSubSteps : public ::testing::Test {
 protected:
  double c_force0 = timestep::c_force;
  void SetUp() override {
    omputils::init_omp();
    options::set_default_options();
    io_summary::summary_initialise();
  }
  void TearDown() override {
    part::nptmass = 0;
    timestep::c_force = c_force0;
    io_summary::summary_initialise();
  }
};

// largest relative energy error of a gas particle of mass 1e-3 on an orbit of eccentricity 0.5
// about a sink of mass 1, over three orbits in steps of a tenth of the period
double orbit_energy_error(double c_force) {
  testing::TreeStore store(4);
  timestep::c_force = c_force;
  const double msink = 1.0, mgas = 1.0e-3, a = 1.0, e = 0.5, mtot = msink + mgas, h = 0.01;
  const double rapo = a * (1.0 + e), vapo = std::sqrt(mtot / a * (1.0 - e) / (1.0 + e));
  testing::TreeStore::put(1, msink / mtot * rapo, 0.0, 0.0, h);
  testing::TreeStore::set_counts(1, part::igas, mgas);
  part::vxyzu(1, 1) = part::vxyzu(3, 1) = 0.0;
  part::vxyzu(2, 1) = msink / mtot * vapo;
  part::nptmass = 1;
  clear_sink(1);
  part::xyzmh_ptmass(1, 1) = -mgas / mtot * rapo;
  part::xyzmh_ptmass(4, 1) = msink;
  part::xyzmh_ptmass(part::ihacc, 1) = 1.0e-4;
  part::vxyz_ptmass(2, 1) = -mgas / mtot * vapo;
  const auto energy = [&] {
    double fx = 0.0, fy = 0.0, fz = 0.0, phi = 0.0;
    ptmass::get_accel_sink_gas(1, part::xyzh(1, 1), part::xyzh(2, 1), part::xyzh(3, 1), h, part::xyzmh_ptmass, fx, fy,
                               fz, phi);
    double ek = 0.0;
    for (int k = 1; k <= 3; ++k) {
      ek += 0.5 * mgas * part::vxyzu(k, 1) * part::vxyzu(k, 1);
      ek += 0.5 * msink * part::vxyz_ptmass(k, 1) * part::vxyz_ptmass(k, 1);
    }
    return ek + mgas * phi;
  };
  double dtextforce = start_forces(h);
  const double e0 = energy();
  EXPECT_NEAR(e0, -msink * mgas / (2.0 * a), 1e-12 * mgas);
  const double dtsph = 0.1 * 2.0 * std::numbers::pi * std::sqrt(a * a * a / mtot);
  double maxerr = 0.0;
  for (int n = 0; n < 30; ++n) {
    step_extern_of_store(dtsph, n * dtsph, dtextforce);
    maxerr = std::max(maxerr, std::abs(energy() - e0) / std::abs(e0));
  }
  EXPECT_GT(part::xyzh(4, 1), 0.0);  // never accreted
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(mgas * part::vxyzu(k, 1) + msink * part::vxyz_ptmass(k, 1), 0.0, 1e-16);
  }
  return maxerr;
}

TEST_F(SinkSubSteps, GasOrbitAboutASinkKeepsItsEnergyToSecondOrder) {
  const double err1 = orbit_energy_error(0.2), err2 = orbit_energy_error(0.1);
  EXPECT_LT(err1, 1.0e-4);
  // halving every sub-step quarters the error
  EXPECT_NEAR(err1 / err2, 4.0, 0.2);
}

struct totals {
  double mass = 0.0;
  std::array<double, 3> mom{}, angmom{};
};

totals totals_of_store() {
  totals t;
  const auto add = [&](double m, double x, double y, double z, double vx, double vy, double vz) {
    t.mass += m;
    t.mom[0] += m * vx;
    t.mom[1] += m * vy;
    t.mom[2] += m * vz;
    t.angmom[0] += m * (y * vz - z * vy);
    t.angmom[1] += m * (z * vx - x * vz);
    t.angmom[2] += m * (x * vy - y * vx);
  };
  for (int i = 1; i <= part::npart; ++i) {
    if (part::isdead_or_accreted(part::xyzh(4, i))) continue;
    add(part::massoftype(1), part::xyzh(1, i), part::xyzh(2, i), part::xyzh(3, i), part::vxyzu(1, i), part::vxyzu(2, i),
        part::vxyzu(3, i));
  }
  for (int j = 1; j <= part::nptmass; ++j) {
    add(part::xyzmh_ptmass(4, j), part::xyzmh_ptmass(1, j), part::xyzmh_ptmass(2, j), part::xyzmh_ptmass(3, j),
        part::vxyz_ptmass(1, j), part::vxyz_ptmass(2, j), part::vxyz_ptmass(3, j));
    for (int k = 0; k < 3; ++k) t.angmom[static_cast<std::size_t>(k)] += part::xyzmh_ptmass(part::ispinx + k, j);
  }
  return t;
}

struct fall_result {
  totals before, after;
  int naccreted = 0;
  std::vector<double> sinks;  // every property, velocity and acceleration of every sink
};

// 2000 gas particles in a cube about three sinks of accretion radius hacc, three steps of
// sub-steps on nthreads threads (0: as many as the run has)
fall_result gas_falling_onto_sinks(int nthreads, double hacc = 0.3) {
  testing::TreeStore store(2000, nthreads);
  timestep::c_force = 0.25;
  constexpr int np = 2000;
  const double h = 0.05;
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 1; i <= np; ++i) {
    testing::TreeStore::put(i, u(gen), u(gen), u(gen), h);
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = 0.1 * u(gen);
  }
  testing::TreeStore::set_counts(np, part::igas, 1.0e-3);
  part::nptmass = 3;
  for (int j = 1; j <= 3; ++j) {
    clear_sink(j);
    part::xyzmh_ptmass(1, j) = 0.3 * j - 0.6;
    part::xyzmh_ptmass(2, j) = 0.1 * j;
    part::xyzmh_ptmass(4, j) = 0.5;
    part::xyzmh_ptmass(part::ihacc, j) = hacc;
    part::vxyz_ptmass(3, j) = 0.05 * j;
  }
  double dtextforce = start_forces(h);
  fall_result r;
  r.before = totals_of_store();
  for (int n = 0; n < 3; ++n) step_extern_of_store(0.01, 0.01 * n, dtextforce);
  r.after = totals_of_store();
  for (int i = 1; i <= np; ++i) r.naccreted += part::xyzh(4, i) < 0.0 ? 1 : 0;
  for (int j = 1; j <= 3; ++j) {
    for (int k = 1; k <= part::nsinkproperties; ++k) r.sinks.push_back(part::xyzmh_ptmass(k, j));
    for (int k = 1; k <= 3; ++k) r.sinks.push_back(part::vxyz_ptmass(k, j));
    for (int k = 1; k <= 4; ++k) r.sinks.push_back(part::fxyz_ptmass(k, j));
  }
  return r;
}

TEST_F(SinkSubSteps, AccretionKeepsMassAndMomentumAndGravityKeepsAngularMomentum) {
  const fall_result r = gas_falling_onto_sinks(0);
  EXPECT_GT(r.naccreted, 50);
  EXPECT_NEAR(r.after.mass, r.before.mass, 1e-14 * r.before.mass);
  // pairwise forces and the sums carried into the sinks: conserved to round-off
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(r.after.mom[k], r.before.mom[k], 1e-15) << k;
  // without accretion the central pair forces keep the angular momentum to round-off as well
  const fall_result q = gas_falling_onto_sinks(0, 1.0e-6);
  EXPECT_EQ(q.naccreted, 0);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(q.after.angmom[k], q.before.angmom[k], 1e-15) << k;
}

// A rotating slab of 1500 gas particles about a circular binary of two sinks of mass 0.5 at
// separation 0.3 (nsink 2) or one sink of mass 1 at its centre (nsink 1), accretion radius
// hacc, five steps of sub-steps: the particles accreted and the changes of |L| (relative) and
// of the momentum.
struct slab_result {
  int naccreted = 0;
  double dl = 0.0;
  std::array<double, 3> dmom{};
};
slab_result slab_onto_sinks(int nsink, double hacc) {
  testing::TreeStore store(1500);
  timestep::c_force = 0.25;
  constexpr int np = 1500;
  const double h = 0.03, a = 0.3, omega = std::sqrt(1.0 / (a * a * a));
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int n = 1; n <= np;) {
    const double x = 0.6 * u(gen), y = 0.6 * u(gen), z = 0.2 * u(gen);
    if (x * x + y * y > 0.36) continue;
    testing::TreeStore::put(n, x, y, z, h);
    part::vxyzu(1, n) = -0.7 * omega * y;
    part::vxyzu(2, n) = 0.7 * omega * x;
    part::vxyzu(3, n) = 0.0;
    ++n;
  }
  testing::TreeStore::set_counts(np, part::igas, 1.0e-5);
  part::nptmass = nsink;
  for (int j = 1; j <= nsink; ++j) {
    clear_sink(j);
    const double side = nsink == 2 ? (j == 1 ? 1.0 : -1.0) : 0.0;
    part::xyzmh_ptmass(1, j) = 0.5 * a * side;
    part::xyzmh_ptmass(4, j) = 1.0 / nsink;
    part::xyzmh_ptmass(part::ihacc, j) = hacc;
    part::vxyz_ptmass(2, j) = 0.5 * a * omega * side;
  }
  double dtextforce = start_forces(h);
  // the pair's mutual pull
  if (nsink == 2) {
    part::fxyz_ptmass(1, 1) -= 0.5 / (a * a);
    part::fxyz_ptmass(1, 2) += 0.5 / (a * a);
  }
  const totals before = totals_of_store();
  for (int n = 0; n < 5; ++n) step_extern_of_store(0.01, 0.01 * n, dtextforce);
  const totals after = totals_of_store();
  slab_result r;
  for (int i = 1; i <= np; ++i) r.naccreted += part::xyzh(4, i) < 0.0 ? 1 : 0;
  const auto size = [](const std::array<double, 3>& l) { return std::hypot(l[0], l[1], l[2]); };
  r.dl = (size(after.angmom) - size(before.angmom)) / size(before.angmom);
  for (std::size_t k = 0; k < 3; ++k) r.dmom[k] = after.mom[k] - before.mom[k];
  return r;
}

// Two equal sinks whose accretion spheres overlap keep the angular momentum of the gas they
// take as well as one sink of their mass keeps it, and the momentum to round-off.
TEST_F(SinkSubSteps, PairOfSinksAccretingKeepsAngularMomentumAsOneSinkDoes) {
  const slab_result one = slab_onto_sinks(1, 0.2);
  const slab_result two = slab_onto_sinks(2, 0.2);
  const slab_result none = slab_onto_sinks(2, 1.0e-6);
  EXPECT_GT(one.naccreted, 100);
  EXPECT_GT(two.naccreted, 200);
  EXPECT_LT(std::abs(one.dl), 1.0e-8);  // the level that one sink keeps
  EXPECT_LT(std::abs(two.dl), std::abs(one.dl)) << "two sinks " << two.dl << ", one sink " << one.dl;
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(two.dmom[k], 0.0, 1e-14) << k;
  EXPECT_EQ(none.naccreted, 0);
  EXPECT_LT(std::abs(none.dl), 1.0e-13);
}

TEST_F(SinkSubSteps, SinksDoNotDependOnTheThreadCount) {
  const fall_result one = gas_falling_onto_sinks(1);
  for (const int nt : {3, 4}) {
    const fall_result many = gas_falling_onto_sinks(nt);
    EXPECT_EQ(many.naccreted, one.naccreted);
    ASSERT_EQ(many.sinks.size(), one.sinks.size());
    for (std::size_t k = 0; k < one.sinks.size(); ++k) {
      EXPECT_EQ(many.sinks[k], one.sinks[k]) << nt << " threads, entry " << k;
    }
  }
}

}  // namespace
}  // namespace corvane
