// Relaxation of a small star of uniform density about a central sink: the iteration log,
// the dumps, the restore of every option it changes, the early exits, and the option block.
#include "setup/relaxstar.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main/damping.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/timestep.hpp"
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
  void expect_restored() {
    EXPECT_EQ(options::idamp, 0);
    EXPECT_EQ(damping::damp, 0.0);
    EXPECT_EQ(eos::ieos, 1);
    EXPECT_EQ(eos::gamma, 1.0);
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
  EXPECT_NE(log.find(" Relaxing star: t/dyn:"), std::string::npos) << log;
  EXPECT_EQ(log.find(" Relaxing star: Iter"), std::string::npos);
  EXPECT_EQ(lines_of(slurp(relaxstar::evfile)).size(), 3u);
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
