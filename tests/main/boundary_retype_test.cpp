// Gas that falls inside the soft accretion radius of a central object becomes boundary
// particles: a cold cloud stepped through the full derivative evaluation keeps its mass, its
// type counts follow the re-typed particles and nothing turns to NaN; boundary particles that
// already have a mass other than the gas mass are refused by the runtime input reader and by
// the particle checker, with both radii named.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>
#include <string>

#include "main/checksetup.hpp"
#include "main/deriv.hpp"
#include "main/energies.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/units.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/readwrite_infile.hpp"
#include "main/stepdriver.hpp"
#include "main/timestep.hpp"
#include "setup/setup_test_text.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

namespace ef = externalforces;

class BoundaryRetype : public ::testing::Test {
 protected:
  testing::TreeStore store{700};
  const double accradius1_0 = extern_binary::accradius1;
  const double hard0 = ef::accradius1_hard, mass1_0 = ef::mass1;
  const double polyk0 = eos::polyk;
  const int ieos0 = eos::ieos, iverbose0 = io::iverbose;
  void SetUp() override {
    testing::reset_loop_settings();
    eos::ieos = 1;
    deriv::stressmax = 0.0;
    io::iverbose = 0;
    ptmass::set_defaults_ptmass();
    part::nptmass = 0;
  }
  void TearDown() override {
    stepdriver::finish_run();
    testing::reset_loop_settings();
    extern_binary::accradius1 = accradius1_0;
    ef::accradius1_hard = hard0;
    ef::mass1 = mass1_0;
    eos::polyk = polyk0;
    eos::ieos = ieos0;
    io::iverbose = iverbose0;
    part::npart = 0;
    part::npartoftype.fill(0);
    part::massoftype.fill(0.0);
  }
  // the central object of mass 1 re-types gas inside r = 0.2 and accretes inside hard
  static void central_object(double hard) {
    options::iexternalforce = ef::iext_star;
    ef::mass1 = 1.0;
    ef::eps_soft = ef::eps2_soft = 0.0;
    extern_binary::accradius1 = 0.2;
    ef::accradius1_hard = hard;
  }
};

// A cold cloud at rest outside r = 0.25 falls onto the central object: the gas that crosses
// r = 0.2 becomes boundary particles. With nothing accreted the mass stays np times the gas
// mass, and every position, velocity and acceleration stays finite.
TEST_F(BoundaryRetype, ColdCloudFallingInsideTheSoftRadiusKeepsItsMass) {
  struct Case {
    const char* name;
    int nbound0;        // boundary particles of the gas mass before the run (far from the centre)
    double mbound0;     // their type mass before the run
  };
  for (const Case c : {Case{"no boundary particles yet", 0, 0.0}, Case{"boundary particles of the gas mass", 12, 1.0}}) {
    SCOPED_TRACE(c.name);
    setup_test::work_dir dir("boundary_cloud");
    constexpr int np = 600;
    const double mgas = 1.0e-4;
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-0.6, 0.6);
    const double h = 1.2 * std::cbrt(1.728 / np);
    int n = 0;
    while (n < np) {
      const double x = u(gen), y = u(gen), z = u(gen);
      const double r = std::sqrt(x * x + y * y + z * z);
      if (r < 0.25 || r > 0.6) continue;
      ++n;
      // the first nbound0 particles, at the outer edge, are boundary particles from the start
      const bool bound = n <= c.nbound0;
      testing::TreeStore::put(n, bound ? 0.6 * x / r : x, bound ? 0.6 * y / r : y, bound ? 0.6 * z / r : z, h,
                              bound ? part::iboundary : part::igas);
      for (int k = 1; k <= 3; ++k) part::vxyzu(k, n) = 0.0;
    }
    testing::TreeStore::set_counts(np, part::igas, mgas);
    part::npartoftype(part::igas) = np - c.nbound0;
    part::npartoftype(part::iboundary) = c.nbound0;
    part::massoftype(part::iboundary) = c.mbound0 * mgas;
    central_object(0.0);
    eos::polyk = 1.0e-4;
    options::alpha = 1.0;
    timestep::dtmax = 0.01;
    timestep::c_cour = 0.3;
    timestep::c_force = 0.25;
    timestep::tolv = 1e-2;
    ASSERT_EQ(ef::boundary_mass_refusal(options::iexternalforce), "");
    stepdriver::run_state state;
    stepdriver::init_run(state, "cloud01.log", "cloud_00000");
    for (int step = 1; step <= 20; ++step) {
      stepdriver::run_steps(state, 1);
      int nbound = 0, nbad = 0;
      for (int i = 1; i <= np; ++i) {
        if (part::iamtype(part::iphase(i)) == part::iboundary) ++nbound;
        bool finite = true;
        for (int k = 1; k <= 4; ++k) finite = finite && std::isfinite(part::xyzh(k, i));
        for (int k = 1; k <= 3; ++k) {
          finite = finite && std::isfinite(part::vxyzu(k, i)) && std::isfinite(part::fxyzu(k, i)) &&
                   std::isfinite(part::fext(k, i));
        }
        if (!finite) ++nbad;
      }
      ASSERT_EQ(nbad, 0) << "step " << step;
      EXPECT_EQ(part::npartoftype(part::iboundary), nbound) << "step " << step;
      EXPECT_EQ(part::npartoftype(part::igas), np - nbound) << "step " << step;
      energies::compute_energies(state.time);
      EXPECT_NEAR(energies::mtot, np * mgas, 1e-14) << "step " << step;
      EXPECT_TRUE(std::isfinite(energies::totmom) && std::isfinite(energies::etot)) << "step " << step;
    }
    EXPECT_EQ(part::massoftype(part::iboundary), mgas);
    EXPECT_GT(part::npartoftype(part::iboundary), c.nbound0 + 10);  // the cloud did fall in
    stepdriver::finish_run();
  }
}

// Boundary particles that already have another mass cannot take the gas: the combination is
// refused wherever re-typing can happen; the message names both radii and both masses.
TEST_F(BoundaryRetype, BoundaryParticlesOfAnotherMassAreRefused) {
  struct Case {
    const char* name;
    int iexternalforce;
    double hard, mbound;
    bool refused;
  };
  const Case cases[] = {
      {"another boundary mass between the radii", ef::iext_star, 0.1, 2.0e-3, true},
      {"another boundary mass, no hard radius", ef::iext_star, 0.0, 2.0e-3, true},
      {"boundary particles of the gas mass", ef::iext_star, 0.1, 1.0e-3, false},
      {"boundary particles without mass", ef::iext_star, 0.1, 0.0, false},
      {"hard radius on the soft one: every re-typed particle is accreted", ef::iext_star, 0.2, 2.0e-3, false},
      {"no central object", ef::iext_binary, 0.1, 2.0e-3, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    central_object(c.hard);
    options::iexternalforce = c.iexternalforce;
    part::massoftype(part::igas) = 1.0e-3;
    part::massoftype(part::iboundary) = c.mbound;
    const std::string why = ef::boundary_mass_refusal(options::iexternalforce);
    EXPECT_EQ(!why.empty(), c.refused) << why;
    if (c.refused) {
      const std::string hard = c.hard == 0.0 ? "0.000E+00" : "1.000E-01";
      EXPECT_EQ(why, "gas inside accradius1 = 2.000E-01 and outside accradius1_hard = " + hard +
                         " becomes boundary particles, but their mass 2.000E-03 is not the gas mass 1.000E-03");
    }
  }
}

// The runtime input file that sets up the combination stops the reader; the particle checker
// counts it as an error.
TEST_F(BoundaryRetype, ReaderAndCheckerRefuseTheCombination) {
  setup_test::work_dir dir("boundary_refused");
  namespace rwi = readwrite_infile;
  central_object(0.1);
  part::massoftype(part::igas) = 1.0e-3;
  part::massoftype(part::iboundary) = 2.0e-3;
  const std::string message = "gas inside accradius1 = 2.000E-01 and outside accradius1_hard = 1.000E-01 becomes "
                              "boundary particles, but their mass 2.000E-03 is not the gas mass 1.000E-03";
  rwi::write_infile("run.in", "run01.log", "run01.ev", "run_00000.tmp", io::iwritein, io::iprint);
  std::string logfile, evfile, dumpfile;
  EXPECT_THROW(rwi::read_infile("run.in", logfile, evfile, dumpfile), io::program_exit);
  EXPECT_NE(store.log.str().find(message), std::string::npos) << store.log.str();
  // the start of a run from such a state stops before its first step
  stepdriver::run_state state;
  EXPECT_THROW(stepdriver::init_run(state, "run01.log", "run_00000.tmp"), io::program_exit);
  EXPECT_NE(store.log.str().rfind(message), store.log.str().find(message)) << store.log.str();
  // the same file with boundary particles of the gas mass is read
  part::massoftype(part::iboundary) = 1.0e-3;
  EXPECT_NO_THROW(rwi::read_infile("run.in", logfile, evfile, dumpfile));

  // the checker: twenty gas particles far out and two boundary particles of another mass
  for (int i = 1; i <= 22; ++i) {
    testing::TreeStore::put(i, 1.0 + 0.1 * i, 0.3 * (i % 3), 0.2 * (i % 5), 0.2, i > 20 ? part::iboundary : part::igas);
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = 0.0;
  }
  part::npart = 22;
  part::npartoftype(part::igas) = 20;
  part::npartoftype(part::iboundary) = 2;
  // the refusal is on standard error too, where a run with its log sent to a file shows it
  std::ostringstream err;
  fort::attach(0, &err);
  for (const double mbound : {1.0e-3, 2.0e-3}) {
    part::massoftype(part::iboundary) = mbound;
    store.log.str("");
    err.str("");
    int nerror = 0, nwarn = 0;
    checksetup::check_setup(nerror, nwarn);
    const bool said = store.log.str().find("Error in setup: " + message) != std::string::npos;
    EXPECT_EQ(said, mbound != 1.0e-3) << store.log.str();
    EXPECT_EQ(err.str().find("Error in setup: " + message) != std::string::npos, mbound != 1.0e-3) << err.str();
    EXPECT_EQ(nerror, mbound != 1.0e-3 ? 1 : 0) << store.log.str();
  }
  fort::detach(0);
}

}  // namespace
}  // namespace corvane
