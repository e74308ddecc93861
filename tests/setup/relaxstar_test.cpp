// Relaxation of a small star of uniform density about a central sink: the iteration log,
// the dumps, the restore of every option it changes, the early exits, and the option block.
#include "setup/relaxstar.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main/damping.hpp"
#include "main/deriv.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/ptmass.hpp"
#include "main/step_lf_global.hpp"
#include "main/timestep.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/units.hpp"
#include "main/tree_fixture.hpp"
#include "setup/rho_profile.hpp"
#include "setup/setup_test_text.hpp"

namespace corvane {
namespace {

using setup_test::lines_of;
using setup_test::slurp;

// np gas particles of total mass 1 uniform in the unit sphere (fixed seed) about a unit
// sink at the centre; isothermal gas, with the profile of the same uniform sphere.
class RelaxStar : public ::testing::Test {
 protected:
  static constexpr int np = 400;
  static constexpr int nt = 50;
  std::unique_ptr<testing::TreeStore> store;
  std::unique_ptr<setup_test::work_dir> dir;
  std::vector<double> r = std::vector<double>(nt), rho = std::vector<double>(nt), pr;

  void make_store(int capacity, int nthreads = 0) {
    store.reset();  // its destructor frees the memory of the store
    store = std::make_unique<testing::TreeStore>(capacity, nthreads);
    reset();
    units::set_units({.dist = physcon::solarr, .mass = physcon::solarm, .G = 1.0});
    eos::ieos = 1;
    eos::gamma = 1.0;
    eos::polyk = 0.05;
    part::hfact = 1.2;
    std::mt19937_64 gen(5);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double h = part::hfact * std::cbrt(4.18879 / np);
    for (int i = 1; i <= np;) {
      const double x = u(gen), y = u(gen), z = u(gen);
      if (x * x + y * y + z * z >= 1.0) continue;
      testing::TreeStore::put(i++, x, y, z, h);
    }
    testing::TreeStore::set_counts(np);
    part::nptmass = 1;
    part::xyzmh_ptmass(4, 1) = 1.0;
    part::xyzmh_ptmass(part::ihacc, 1) = 0.02;
    part::xyzmh_ptmass(part::ihsoft, 1) = 0.1;
    rho_profile::rho_uniform(nt, 1.0, 1.0, r, rho);
    pr.clear();
    for (double d : rho) pr.push_back(eos::polyk * d);
  }
  void SetUp() override {
    dir = std::make_unique<setup_test::work_dir>("relaxstar");
    make_store(2 * np);
  }
  void TearDown() override {
    reset();
    store.reset();
    dir.reset();
  }
  static void reset() {
    options::set_default_options();
    eos::set_defaults_eos();
    part::nptmass = 0;
    part::xyzmh_ptmass.fill(0.0);
    damping::damp = 0.0;
    damping::tdyn_s = 0.0;
    relaxstar::set_defaults_relax();
    extern_binary::set_defaults_externbinary();
    externalforces::set_defaults_externalforces();  // the central mass a set-up may have left
    units::set_units({.dist = 1.0, .mass = 1.0, .time = 1.0});
  }
  void expect_restored(int ieos = 1, double gamma = 1.0) {
    EXPECT_EQ(options::idamp, 0);
    EXPECT_EQ(damping::damp, 0.0);
    EXPECT_EQ(eos::ieos, ieos);
    EXPECT_EQ(eos::gamma, gamma);
    EXPECT_EQ(part::hfact, 1.2);
    for (int i = 1; i <= np; ++i) {
      for (int k = 1; k <= 3; ++k) ASSERT_EQ(part::vxyzu(k, i), 0.0) << i;
    }
  }
};

TEST_F(RelaxStar, OneIterationWritesLogAndDumpAndRestores) {
  relaxstar::maxits = 1;
  const double x1 = part::xyzh(1, 7);
  int ierr = -1;
  relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh, &ierr);
  EXPECT_EQ(ierr, relaxstar::ierr_not_converged);
  expect_restored();
  EXPECT_NE(part::xyzh(1, 7), x1);
  // the dynamical time of the profile, in seconds
  const double tdyn = 6.2831853072 * std::sqrt(1.0 / 32.0);
  EXPECT_NEAR(damping::tdyn_s / (tdyn * units::utime), 1.0, 1e-3);

  EXPECT_TRUE(std::filesystem::exists("relax_00000"));
  EXPECT_FALSE(std::filesystem::exists("relax_00001"));
  const auto lines = lines_of(slurp(relaxstar::evfile));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "# nits,rmax,etherm,epot,ekin/epot,L2_{err}");
  std::istringstream row(lines[1]);
  double nits = 0, rmax = 0, etherm = 0, epot = 0, ratio = 0, rmserr = 0;
  row >> nits >> rmax >> etherm >> epot >> ratio >> rmserr;
  EXPECT_EQ(nits, 1.0);
  EXPECT_LT(epot, 0.0);
  EXPECT_GT(ratio, 0.0);
  // the last two columns are the density error and the radius of the star as it is left
  std::vector<double> mr(nt, 0.0);
  for (int i = 1; i < nt; ++i) {
    mr[i] = mr[i - 1] + 4.1887902048 * rho[i] * (r[i] - r[i - 1]) * (r[i] * r[i] + r[i] * r[i - 1] + r[i - 1] * r[i - 1]);
  }
  double err2 = 0.0, rmax2 = 0.0;
  relaxstar::get_rms_error(np, part::xyzh, mr, rho, mr.back(), err2, rmax2);
  EXPECT_NEAR(rmserr, err2, 1e-12 * err2);
  EXPECT_NEAR(rmax, rmax2, 1e-12 * rmax2);
  const std::string& log = store->log.str();
  EXPECT_NE(log.find(" RELAX-A-STAR-O-MATIC: Etherm:"), std::string::npos);
  EXPECT_NE(log.find(" Relaxing star: Iter   1/   1, dens error:"), std::string::npos) << log;
}

// One iteration shifts each particle by dx = dt^2 (a + a_sink) / 2 with its own timestep
// dt = 0.3 h / c_s, a the SPH acceleration of the placed star and a_sink the softened gravity
// of the sink, and cuts any shift longer than h to h. The sound speed is that of the particle's
// own density m (hfact / h)^3: c_s^2 = K for isothermal gas, gamma K rho^(gamma - 1) for an
// adiabatic polytrope. The velocities the shift leaves, dx / dt, give the kinetic energy of
// the ratio ekin / |epot| in the iteration log.
TEST_F(RelaxStar, OneShiftMovesEachParticleByHalfItsTimestepSquaredTimesItsAcceleration) {
  struct Case {
    const char* name;
    int ieos;
    double gamma;
  };
  const Case cases[] = {{"isothermal", 1, 1.0}, {"adiabatic polytrope", 2, 5.0 / 3.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_store(2 * np);
    std::filesystem::remove(relaxstar::evfile);
    eos::ieos = c.ieos;
    eos::gamma = c.gamma;
    relaxstar::maxits = 1;
    // the star's accelerations and smoothing lengths, as the relaxation finds them before it
    // shifts; the relaxation's own density iteration starts again from these and keeps them
    deriv::get_derivs_global();
    const double pmass = part::massoftype(1);
    std::vector<double> expect(3 * np), x0(3 * np);
    double ekin = 0.0;
    int ncut = 0;
    for (int i = 1; i <= np; ++i) {
      const double h = part::xyzh(4, i);
      const double rhoi = pmass * std::pow(1.2 / h, 3);
      const double cs = c.ieos == 1 ? std::sqrt(eos::polyk)
                                    : std::sqrt(c.gamma * eos::polyk * std::pow(rhoi, c.gamma - 1.0));
      double ax = 0.0, ay = 0.0, az = 0.0, phi = 0.0;
      ptmass::get_accel_sink_gas(1, part::xyzh(1, i), part::xyzh(2, i), part::xyzh(3, i), h, part::xyzmh_ptmass, ax,
                                 ay, az, phi);
      const double dt = 0.3 * h / cs;
      double dx[3] = {0.5 * dt * dt * (part::fxyzu(1, i) + ax), 0.5 * dt * dt * (part::fxyzu(2, i) + ay),
                      0.5 * dt * dt * (part::fxyzu(3, i) + az)};
      const double len = std::sqrt(dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2]);
      if (len > h) {
        ++ncut;
        for (double& d : dx) d *= h / len;
      }
      for (int k = 0; k < 3; ++k) {
        const auto m = static_cast<std::size_t>(3 * (i - 1) + k);
        x0[m] = part::xyzh(k + 1, i);
        expect[m] = x0[m] + dx[k];
        ekin += 0.5 * pmass * (dx[k] / dt) * (dx[k] / dt);
      }
    }
    int ierr = -1;
    relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh, &ierr);
    EXPECT_EQ(ierr, relaxstar::ierr_not_converged);
    expect_restored(c.ieos, c.gamma);
    // the relaxation's density iteration leaves h and a within its tolerance of those above
    double worst = 0.0;
    for (int i = 1; i <= np; ++i) {
      double err2 = 0.0, dx2 = 0.0;
      for (int k = 0; k < 3; ++k) {
        const auto m = static_cast<std::size_t>(3 * (i - 1) + k);
        err2 += (part::xyzh(k + 1, i) - expect[m]) * (part::xyzh(k + 1, i) - expect[m]);
        dx2 += (expect[m] - x0[m]) * (expect[m] - x0[m]);
      }
      ASSERT_GT(dx2, 0.0) << "particle " << i;
      worst = std::max(worst, std::sqrt(err2 / dx2));
    }
    EXPECT_LT(worst, 1e-3);
    const std::string& log = store->log.str();
    const auto at = log.find("Warning: Restricted dx for ");
    if (ncut == 0) {
      EXPECT_EQ(at, std::string::npos);
    } else {
      ASSERT_NE(at, std::string::npos);
      EXPECT_EQ(std::stoi(log.substr(at + 27)), ncut);
    }
    const auto lines = lines_of(slurp(relaxstar::evfile));
    ASSERT_EQ(lines.size(), 2u);
    std::istringstream row(lines[1]);
    double nits = 0, rmax = 0, etherm = 0, epot = 0, ratio = 0;
    row >> nits >> rmax >> etherm >> epot >> ratio;
    ASSERT_LT(epot, 0.0);
    EXPECT_GT(std::abs(std::abs(epot) - 1.0), 0.1);  // a ratio that is not ekin itself
    EXPECT_NEAR(ratio / (ekin / std::abs(epot)), 1.0, 5e-3);
  }
}

// The density error: the particles in order of radius against the profile at the mass
// they enclose, rms over the particles, as a fraction of the central density.
TEST(RelaxStarDensityError, RmsOverParticlesInOrderOfRadiusAgainstTheProfileAtTheirEnclosedMass) {
  testing::TreeStore store(8);
  part::hfact = 1.2;
  // radii out of order, smoothing lengths that differ
  const double pos[6][4] = {{0.5, 0.1, 0.0, 0.30}, {0.0, 0.05, 0.1, 0.25}, {-0.9, 0.2, 0.1, 0.45},
                            {0.0, -0.3, 0.1, 0.28}, {0.2, 0.2, -0.6, 0.35}, {0.1, 0.0, 0.0, 0.22}};
  const int n = 6;
  for (int i = 1; i <= n; ++i) testing::TreeStore::put(i, pos[i - 1][0], pos[i - 1][1], pos[i - 1][2], pos[i - 1][3]);
  testing::TreeStore::set_counts(n, part::igas, 0.2);
  // a falling profile in enclosed mass: mass 0 to 1.2 over five points
  const std::vector<double> mr = {0.0, 0.1, 0.4, 0.8, 1.2}, rhotab = {3.0, 2.6, 1.5, 0.7, 0.2};
  const double mstar = 1.2;
  double rmserr = 0.0, rmax = 0.0;
  relaxstar::get_rms_error(n, part::xyzh, mr, rhotab, mstar, rmserr, rmax);

  std::vector<std::pair<double, int>> byr;
  for (int i = 0; i < n; ++i) {
    byr.emplace_back(std::sqrt(pos[i][0] * pos[i][0] + pos[i][1] * pos[i][1] + pos[i][2] * pos[i][2]), i);
  }
  std::sort(byr.begin(), byr.end());
  double sum = 0.0;
  for (int k = 1; k <= n; ++k) {
    const double m = mstar * k / n;
    int seg = 0;
    while (seg + 2 < static_cast<int>(mr.size()) && m > mr[static_cast<std::size_t>(seg + 1)]) ++seg;
    const auto s0 = static_cast<std::size_t>(seg);
    const double target = rhotab[s0] + (rhotab[s0 + 1] - rhotab[s0]) * (m - mr[s0]) / (mr[s0 + 1] - mr[s0]);
    const double rhoi = 0.2 * std::pow(1.2 / pos[byr[static_cast<std::size_t>(k - 1)].second][3], 3);
    sum += (target - rhoi) * (target - rhoi);
    EXPECT_EQ(part::ll(k), byr[static_cast<std::size_t>(k - 1)].second + 1) << "place " << k;
  }
  EXPECT_NEAR(rmserr, std::sqrt(sum / n) / 3.0, 1e-14 * rmserr);
  EXPECT_DOUBLE_EQ(rmax, byr.back().first);
}

TEST_F(RelaxStar, EveryFifthIterationDumps) {
  relaxstar::maxits = 6;
  relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh);
  expect_restored();
  EXPECT_EQ(lines_of(slurp(relaxstar::evfile)).size(), 7u);
  EXPECT_TRUE(std::filesystem::exists("relax_00001"));
  EXPECT_FALSE(std::filesystem::exists("relax_00002"));
}

TEST_F(RelaxStar, StoreHoldingOnlyTheStarIsKept) {
  // a store of exactly np particles is not reallocated (which would lose the star): every
  // particle is found within one shift, at most its (re-evaluated) smoothing length, of
  // where it was
  make_store(np);
  relaxstar::maxits = 1;
  std::vector<double> x0, h0;
  for (int i = 1; i <= np; ++i) {
    x0.push_back(part::xyzh(1, i));
    h0.push_back(part::xyzh(4, i));
  }
  relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh);
  EXPECT_EQ(dim::maxp, np);
  int moved_far = 0;
  for (int i = 1; i <= np; ++i) moved_far += std::abs(part::xyzh(1, i) - x0[i - 1]) > 3.0 * h0[i - 1] || part::xyzh(4, i) <= 0.0;
  EXPECT_EQ(moved_far, 0);
}

TEST_F(RelaxStar, EarlyExitsReportAndRestore) {
  struct Case {
    std::string name;
    void (*spoil)(std::vector<double>& pr);
    int ierr;
    std::string message;
  };
  const Case cases[] = {
      {"errors in the particle set", [](std::vector<double>&) { part::massoftype(1) = -1.0; },
       relaxstar::ierr_setup, "cannot relax star because particle setup contains errors"},
      {"a point without pressure", [](std::vector<double>& p) { p[3] = 0.0; }, relaxstar::ierr_pressure,
       "relax-o-matic needs non-zero pressure array set in order to work"},
      {"no potential to bind the star", [](std::vector<double>&) { part::nptmass = 0; }, relaxstar::ierr_unbound,
       "cannot relax star because it is unbound (etherm > epot)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_store(2 * np);
    c.spoil(pr);
    for (int i = 1; i <= np; ++i) part::vxyzu(1, i) = 1.0;
    int ierr = 0;
    relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh, &ierr);
    EXPECT_EQ(ierr, c.ierr);
    expect_restored();
    EXPECT_NE(store->log.str().find(c.message), std::string::npos) << store->log.str();
    EXPECT_FALSE(std::filesystem::exists(relaxstar::evfile));
  }
}

// The star of the profile: its radius is the outermost point, its mass the shells 4 pi/3
// rho_i (r_i^3 - r_(i-1)^3) with the density of their outer point (nothing inside the first
// point), and its dynamical time 2 pi sqrt(R^3 / (32 M)), which the damping gets in seconds.
// The set-up check that follows ends the relaxation here, before any derivative.
TEST_F(RelaxStar, DynamicalTimeOfTheProfileSetsTheDamping) {
  struct Case {
    double radius, mass;
    int npoints;
  };
  const Case cases[] = {{1.0, 1.0, 50}, {2.5, 1.0, 50}, {0.4, 3.0, 20}, {3.0, 0.2, 7}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "R = " << c.radius << ", M = " << c.mass);
    make_store(2 * np);
    part::massoftype(1) = -1.0;  // an error of the particle set: the relaxation ends after the damping is set
    std::vector<double> rr(static_cast<std::size_t>(c.npoints)), dd(rr.size()), pp(rr.size());
    rho_profile::rho_uniform(c.npoints, c.mass, c.radius, rr, dd);
    for (std::size_t i = 0; i < rr.size(); ++i) pp[i] = eos::polyk * dd[i];
    const double dens = 3.0 * c.mass / (4.0 * M_PI * c.radius * c.radius * c.radius);
    const double mprof = 4.0 * M_PI / 3.0 * dens * (std::pow(c.radius, 3) - std::pow(rr[0], 3));
    const double tdyn = 2.0 * M_PI * std::sqrt(std::pow(c.radius, 3) / (32.0 * mprof));
    store->log.str("");
    int ierr = 0;
    relaxstar::relax_star(c.npoints, dd, pp, rr, np, part::xyzh, &ierr);
    EXPECT_EQ(ierr, relaxstar::ierr_setup);
    EXPECT_NEAR(damping::tdyn_s / (tdyn * units::utime), 1.0, 1e-9);
    const std::string log = store->log.str();
    const auto at = log.find("rstar  = ");
    ASSERT_NE(at, std::string::npos) << log;
    std::istringstream line(log.substr(at + 9));
    double rstar = 0.0, mstar = 0.0, tdyn_printed = 0.0;
    std::string word;
    line >> rstar >> word >> word >> mstar >> word >> word >> tdyn_printed;
    EXPECT_NEAR(rstar, c.radius, 1e-14 * c.radius);
    EXPECT_NEAR(mstar / mprof, 1.0, 1e-9);
    EXPECT_NEAR(tdyn_printed / tdyn, 1.0, 1e-9);
  }
}

// Profiles the relaxation takes: two points (the fewest that hold mass), tables longer than
// the nt points of the profile (what lies beyond them, here a point without pressure, is no
// part of it), and a small but positive thermal energy u = P / ((gamma - 1) rho).
TEST_F(RelaxStar, ProfilesThatAreRelaxed) {
  struct Case {
    const char* name;
    int npoints;
    std::size_t length;
    double gamma, pfac;
  };
  const Case cases[] = {
      {"two points", 2, 2, 1.0, 1.0},
      {"tables longer than the profile", nt, nt + 1, 1.0, 1.0},
      {"small thermal energy", nt, nt, 5.0 / 3.0, 1e-4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    make_store(2 * np);
    std::filesystem::remove(relaxstar::evfile);
    eos::gamma = c.gamma;
    relaxstar::maxits = 1;
    std::vector<double> rr(c.length), dd(c.length), pp(c.length, 0.0);
    rho_profile::rho_uniform(c.npoints, 1.0, 1.0, rr, dd);
    for (int i = 0; i < c.npoints; ++i) pp[static_cast<std::size_t>(i)] = c.pfac * eos::polyk * dd[static_cast<std::size_t>(i)];
    // the last case has u = 1e-4 K / (gamma - 1) = 7.5e-6: small, but positive
    int ierr = -1;
    relaxstar::relax_star(c.npoints, dd, pp, rr, np, part::xyzh, &ierr);
    EXPECT_EQ(ierr, relaxstar::ierr_not_converged);
    expect_restored(1, c.gamma);
    EXPECT_EQ(lines_of(slurp(relaxstar::evfile)).size(), 2u);
  }
}

// A log that cannot be written (a full disc: the link sends it to /dev/full) is reported with
// its name when it is closed, and the relaxation still ends with the star at rest.
TEST_F(RelaxStar, UnwritableLogIsReported) {
  std::filesystem::create_symlink("/dev/full", relaxstar::evfile);
  relaxstar::maxits = 1;
  int ierr = -1;
  relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh, &ierr);
  EXPECT_EQ(ierr, relaxstar::ierr_not_converged);
  expect_restored();
  EXPECT_NE(store->log.str().find("cannot write relax.ev: "), std::string::npos) << store->log.str();
}

// A profile of one point has no mass, and tables shorter than nt cannot be read: refused
// before anything changes.
TEST_F(RelaxStar, ShortProfileIsRefused) {
  const double x1 = part::xyzh(1, 1);
  for (int ntry : {0, 1, nt + 1}) {
    SCOPED_TRACE(ntry);
    int ierr = 0;
    relaxstar::relax_star(ntry, rho, pr, r, np, part::xyzh, &ierr);
    EXPECT_EQ(ierr, relaxstar::ierr_profile);
    EXPECT_EQ(part::xyzh(1, 1), x1);
    EXPECT_EQ(options::idamp, 0);
    EXPECT_FALSE(std::filesystem::exists(relaxstar::evfile));
    EXPECT_FALSE(std::filesystem::exists("relax_00000"));
  }
  EXPECT_NE(store->log.str().find("the profile needs at least two points"), std::string::npos);
}

TEST_F(RelaxStar, ExternalForceEvolvesInTime) {
  // the central point mass of the external force takes the sink's place: a unit mass, as the
  // external forces start
  externalforces::set_defaults_externalforces();
  part::nptmass = 0;
  options::iexternalforce = externalforces::iext_star;
  extern_binary::accradius1 = 0.01;
  relaxstar::maxits = 2;
  int ierr = -1;
  relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh, &ierr);
  EXPECT_EQ(ierr, relaxstar::ierr_not_converged);
  options::iexternalforce = 0;
  expect_restored();
  const std::string& log = store->log.str();
  EXPECT_NE(log.find("asynchronous shifting not implemented with external forces: evolving in time instead"),
            std::string::npos);
  EXPECT_EQ(log.find(" Relaxing star: Iter"), std::string::npos);
  EXPECT_EQ(lines_of(slurp(relaxstar::evfile)).size(), 3u);
  // the time grows from the first step of one machine epsilon: t / tdyn, with the dynamical
  // time 2 pi sqrt(R^3 / (32 M)) of the unit sphere without its innermost shell
  const double tdyn = 2.0 * M_PI * std::sqrt(1.0 / (32.0 * (1.0 - std::pow(1.0 / nt, 3))));
  std::vector<double> tt;
  for (std::size_t at = log.find(" Relaxing star: t/dyn:"); at != std::string::npos;
       at = log.find(" Relaxing star: t/dyn:", at + 1)) {
    tt.push_back(std::stod(log.substr(at + 22, 10)));
  }
  ASSERT_EQ(tt.size(), 2u) << log;
  EXPECT_NEAR(tt[0] / (2.220446049250313e-16 / tdyn), 1.0, 1e-3);  // printed to four digits
  EXPECT_GT(tt[1], tt[0]);
}

// Evolved in time, the star is held by the softened sink and the harmonic toy-star force,
// with damping on: its kinetic energy can only come from the potential energy it has lost
// and the thermal energy that does the pressure work. The kicks of each step must span the
// step that the force loop puts the particle on, whose longest is timestep::dtmax.
TEST_F(RelaxStar, EvolvedStarTakesStepsOfTheForceLoopsBinsAndStaysBound) {
  externalforces::set_defaults_externalforces();
  timestep::set_defaults_timestep();
  options::iexternalforce = externalforces::iext_toystar;
  timestep::dtmax = 0.1;  // well below the dynamical time of 1.11
  relaxstar::maxits = 5;
  int ierr = -1;
  EXPECT_NO_THROW(relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh, &ierr));
  options::iexternalforce = 0;
  const double dtmax = timestep::dtmax;
  timestep::set_defaults_timestep();
  EXPECT_EQ(ierr, relaxstar::ierr_not_converged);
  expect_restored();
  for (int b = 0; b <= timestep_ind::maxbins; ++b) {
    EXPECT_EQ(step_lf_global::ibin_dts(b)(timestep_ind::itdt), std::ldexp(dtmax, -b)) << "bin " << b;
  }
  const auto lines = lines_of(slurp(relaxstar::evfile));
  ASSERT_EQ(lines.size(), 6u);
  double epot0 = 0.0;
  for (std::size_t n = 1; n < lines.size(); ++n) {
    std::istringstream row(lines[n]);
    double nits = 0, rmax = 0, etherm = 0, epot = 0, ratio = 0, rmserr = 0;
    row >> nits >> rmax >> etherm >> epot >> ratio >> rmserr;
    if (n == 1) epot0 = epot;
    const double ekin = ratio * std::abs(epot);
    EXPECT_LE(ekin, epot0 - epot + etherm) << "iteration " << nits;
    EXPECT_LT(rmax, 1.05) << "iteration " << nits;
  }
}

class RelaxStarThreads : public RelaxStar {};

TEST_F(RelaxStarThreads, OneIterationDoesNotDependOnTheThreadCount) {
  std::vector<std::vector<double>> results;
  for (const int nthreads : {1, 4}) {
    make_store(2 * np, nthreads);  // the tree's per-thread lists are sized for its threads
    relaxstar::maxits = 1;
    relaxstar::relax_star(nt, rho, pr, r, np, part::xyzh);
    std::vector<double> x;
    for (int i = 1; i <= np; ++i) {
      for (int k = 1; k <= 4; ++k) x.push_back(part::xyzh(k, i));
    }
    results.push_back(x);
  }
  EXPECT_TRUE(results[0] == results[1]);
}

TEST_F(RelaxStar, OptionBlock) {
  relaxstar::tol_ekin = 2e-6;
  relaxstar::maxits = 7;
  std::ostringstream out;
  fort::attach(81, &out);
  relaxstar::write_options_relax(81);
  fort::detach(81);
  const auto lines = lines_of(out.str());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("tol_ekin"), std::string::npos);
  EXPECT_NE(lines[0].find("tolerance on ekin/epot to stop relaxation"), std::string::npos);
  EXPECT_NE(lines[1].find("% error in density to stop relaxation"), std::string::npos);
  EXPECT_NE(lines[2].find("maximum number of relaxation iterations"), std::string::npos);

  setup_test::spit("star.setup", out.str());
  relaxstar::tol_ekin = 0.0;
  relaxstar::maxits = 0;
  infile_utils::inopts_db db;
  int ierr = 0, nerr = 0;
  infile_utils::open_db_from_file(db, "star.setup", 82, ierr);
  ASSERT_EQ(ierr, 0);
  relaxstar::read_options_relax(db, nerr);
  EXPECT_EQ(nerr, 0);
  EXPECT_EQ(relaxstar::tol_ekin, 2e-6);
  EXPECT_EQ(relaxstar::maxits, 7);
  infile_utils::close_db(db);

  setup_test::spit("short.setup", lines[0] + "\n");
  infile_utils::open_db_from_file(db, "short.setup", 82, ierr);
  relaxstar::read_options_relax(db, nerr);
  EXPECT_EQ(nerr, 2);
  infile_utils::close_db(db);
}

}  // namespace
}  // namespace corvane
