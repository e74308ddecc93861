// Sink creation: each refusal reason on a small group around the candidate, counted in the
// run summary; a group that passes makes a sink with the group's mass, centre of mass and
// momentum and writes the sink file; a second sink beside the first takes no particle twice,
// and a candidate the first one swallowed is refused; the capacity and index stops.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "main/eos.hpp"
#include "main/options.hpp"
#include "main/ptmass.hpp"
#include "main/utils_summary.hpp"
#include "setup/setup_test_text.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

class PtmassCreate : public ::testing::Test {
 protected:
  testing::TreeStore store{64};
  int ieos0 = eos::ieos;
  double polyk0 = eos::polyk, h_acc0 = ptmass::h_acc;
  int iverbose0 = io::iverbose;
  void SetUp() override {
    io_summary::summary_initialise();
    ptmass::h_acc = 0.1;
    io::iverbose = 1;
    eos::ieos = 1;
    eos::polyk = 0.1;
  }
  void TearDown() override {
    ptmass::finish_ptmass(part::nptmass);
    ptmass::h_acc = h_acc0;
    ptmass::icreate_sinks = 0;
    eos::ieos = ieos0;
    eos::polyk = polyk0;
    io::iverbose = iverbose0;
    io_summary::summary_initialise();
  }
  // candidate 1 at the origin, six neighbours at 0.05 on the axes, one far away at 0.5;
  // all of type itype at rest with h = 0.04
  void group(int itype) {
    const double d = 0.05;
    const double pos[8][3] = {{0, 0, 0}, {d, 0, 0}, {-d, 0, 0}, {0, d, 0}, {0, -d, 0}, {0, 0, d}, {0, 0, -d}, {0.5, 0, 0}};
    for (int i = 1; i <= 8; ++i) {
      testing::TreeStore::put(i, pos[i - 1][0], pos[i - 1][1], pos[i - 1][2], 0.04, itype);
      for (int k = 1; k <= 3; ++k) {
        part::vxyzu(k, i) = 0.0;
        part::fxyzu(k, i) = 0.0;
        part::fext(k, i) = 0.0;
      }
      part::divcurlv(1, i) = -1.0f;
      part::ibin(i) = 2;
      part::ibin_wake(i) = 0;
    }
    part::npart = 8;
    part::npartoftype.fill(0);
    part::npartoftype(itype) = 8;
    part::massoftype(itype) = 0.01;
    part::nptmass = 0;
    testing::TreeStore::build();
  }
  // A ninth dust particle at (x, 0, 0) beside the dust group, at rest and converging.
  static void ninth_dust(double x) {
    testing::TreeStore::put(9, x, 0.0, 0.0, 0.04, part::idust);
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, 9) = part::fxyzu(k, 9) = part::fext(k, 9) = 0.0;
    part::divcurlv(1, 9) = -1.0f;
    part::ibin(9) = 2;
    part::npart = 9;
    part::npartoftype(part::idust) = 9;
    testing::TreeStore::build();
  }
  int create(int itest = 1) {
    int n = part::nptmass;
    ptmass::ptmass_create(n, part::npart, itest, part::xyzh, part::vxyzu, part::fxyzu, part::fext, part::divcurlv,
                          part::poten, part::massoftype, part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, 0.5);
    part::nptmass = n;
    return n;
  }
  static int failures(int code) { return io_summary::iosum_rxf(code, io_summary::iosum_isink); }
};

TEST_F(PtmassCreate, EachRefusalIsCountedUnderItsReason) {
  struct Case {
    const char* what;
    int itype;
    void (*change)();
    int code;
    const char* message;
  };
  const Case cases[] = {
      {"boundary candidate", part::iboundary, [] {}, io_summary::inosink_notgas, "FAILED because not a gas particle"},
      {"diverging flow", part::igas, [] { part::divcurlv(1, 1) = 0.1f; }, io_summary::inosink_divv,
       "FAILED because div v > 0"},
      {"2h > h_acc", part::igas, [] { part::xyzh(4, 1) = 0.0500001; }, io_summary::inosink_h,
       "FAILED because 2h > h_acc ( 1.000E-01 >  1.000E-01)"},
      {"inactive neighbour", part::igas, [] { part::iphase(4) = part::isetphase(part::igas, false); },
       io_summary::inosink_active, "FAILED because not all particles within h_acc are active"},
      // any isothermal group holds thermal energy, which no gravity binds here
      {"isothermal group", part::igas, [] {}, io_summary::inosink_etot, "FAILED because total energy > 0, etot ="},
      {"h = h_acc/2 and div v = 0 pass to the energy test", part::igas,
       [] { part::xyzh(4, 1) = 0.05; part::divcurlv(1, 1) = 0.0f; }, io_summary::inosink_etot, "total energy > 0"},
      {"inactive outside h_acc and a star inside do not matter", part::igas,
       [] { part::iphase(8) = part::isetphase(part::igas, false); part::set_particle_type(3, part::istar); },
       io_summary::inosink_etot, "total energy > 0"},
  };
  for (const auto& c : cases) {
    group(c.itype);
    c.change();
    store.log.str("");
    EXPECT_EQ(create(), 0) << c.what;
    EXPECT_EQ(failures(c.code), 1) << c.what;
    EXPECT_NE(store.log.str().find(c.message), std::string::npos) << c.what << ": " << store.log.str();
    EXPECT_NE(store.log.str().find(" ptmass_create: Testing particle i=         1 on thread  0 for ptmass creation...\n"),
              std::string::npos);
    for (int i = 1; i <= 8; ++i) EXPECT_GT(part::xyzh(4, i), 0.0) << c.what;
    io_summary::summary_initialise();
  }
}

class PtmassCreateThreads : public PtmassCreate {};

TEST_F(PtmassCreateThreads, NeighboursInsideTheRadiusAreWokenUp) {
  group(part::igas);
  part::ibin(1) = 5;
  create();
  for (int i = 2; i <= 7; ++i) EXPECT_EQ(part::ibin_wake(i), 5);
  EXPECT_EQ(part::ibin_wake(8), 0);
}

TEST_F(PtmassCreate, ColdDustGroupBecomesASinkAndItsFileIsWritten) {
  setup_test::work_dir dir("ptmass_create");
  ptmass::icreate_sinks = 1;
  ptmass::init_ptmass(0, "disc01.log", "disc_00000", 0.0);
  group(part::idust);
  // dust carries no thermal energy, and a common velocity no kinetic energy relative to the candidate
  for (int i = 1; i <= 8; ++i) part::vxyzu(1, i) = 0.1;
  part::xyzh(1, 2) = 0.06;  // off-centre group: the sink sits at its centre of mass
  testing::TreeStore::build();
  EXPECT_EQ(create(), 1);
  EXPECT_NE(store.log.str().find("ptmass_create: OK"), std::string::npos);
  EXPECT_NE(store.log.str().find(" created ptmass #  1 at (x,y,z,t)=("), std::string::npos);
  EXPECT_NEAR(part::xyzmh_ptmass(4, 1), 0.07, 1e-15);  // seven particles, the far one left
  EXPECT_NEAR(part::xyzmh_ptmass(1, 1), 0.01 * (0.06 - 0.05) / 0.07, 1e-15);
  EXPECT_NEAR(part::vxyz_ptmass(1, 1), 0.1, 1e-15);
  EXPECT_NEAR(part::xyzmh_ptmass(part::ispinz, 1), 0.0, 1e-18);  // common velocity: no spin
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihacc, 1), 0.1);
  for (int i = 1; i <= 7; ++i) EXPECT_LT(part::xyzh(4, i), 0.0);
  EXPECT_GT(part::xyzh(4, 8), 0.0);
  ptmass::finish_ptmass(1);
  const auto lines = setup_test::lines_of(setup_test::slurp(ptmass::sink_file_name(1)));
  ASSERT_EQ(lines.size(), 3u);  // first line, title, one row
  EXPECT_EQ(lines[1].substr(0, 3), "# [");
}

// A second sink made next to the first before the tree is rebuilt takes only live particles:
// the particles the first one swallowed stay in the tree's lists but are not counted again.
TEST_F(PtmassCreate, SecondSinkDoesNotTakeParticlesOfTheFirstAgain) {
  setup_test::work_dir dir("ptmass_create_two");
  ptmass::icreate_sinks = 1;
  ptmass::init_ptmass(0, "disc01.log", "disc_00000", 0.0);
  group(part::idust);
  // particle 9 at 0.12: outside the first sink's radius, 0.07 from particle 2 inside it
  ninth_dust(0.12);
  EXPECT_EQ(create(1), 1);
  EXPECT_NEAR(part::xyzmh_ptmass(4, 1), 0.07, 1e-15);
  EXPECT_EQ(create(9), 2);
  EXPECT_NEAR(part::xyzmh_ptmass(4, 2), 0.01, 1e-15);
  EXPECT_NEAR(part::xyzmh_ptmass(1, 2), 0.12, 1e-15);
  // the mass of the nine particles, all in the two sinks
  EXPECT_NEAR(part::xyzmh_ptmass(4, 1) + part::xyzmh_ptmass(4, 2), 0.08, 1e-15);
  EXPECT_GT(part::xyzh(4, 8), 0.0);
}

// A candidate that the first sink has swallowed is refused as no longer gas: it neither seeds
// a sink of live neighbours (particle 9 here) nor, with none left, stops the run.
TEST_F(PtmassCreate, AccretedCandidateIsRefused) {
  setup_test::work_dir dir("ptmass_create_accreted");
  ptmass::icreate_sinks = 1;
  ptmass::init_ptmass(0, "disc01.log", "disc_00000", 0.0);
  for (const bool live_neighbour : {true, false}) {
    SCOPED_TRACE(live_neighbour ? "a live particle within h_acc" : "no live particle within h_acc");
    group(part::idust);
    ninth_dust(live_neighbour ? 0.12 : 0.9);
    ASSERT_EQ(create(1), 1);
    ASSERT_LT(part::xyzh(4, 2), 0.0);
    EXPECT_NO_THROW(EXPECT_EQ(create(2), 1));
    EXPECT_EQ(failures(io_summary::inosink_notgas), 1);
    EXPECT_GT(part::xyzh(4, 9), 0.0);
    EXPECT_NEAR(part::xyzmh_ptmass(4, 1), 0.07, 1e-15);
    ptmass::finish_ptmass(part::nptmass);
    io_summary::summary_initialise();
  }
}

TEST_F(PtmassCreate, CapacityAndIndexStops) {
  group(part::idust);
  EXPECT_THROW(create(9), io::program_exit);
  EXPECT_NE(store.log.str().find("index out of range testing for sink creation"), std::string::npos);
  part::nptmass = part::maxptmass;
  EXPECT_THROW(create(), io::program_exit);
  EXPECT_NE(store.log.str().find("nptmass > maxptmass"), std::string::npos);
  part::nptmass = 0;
}

}  // namespace
}  // namespace corvane
