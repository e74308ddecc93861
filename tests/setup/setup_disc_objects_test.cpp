// Central objects, disc-mass normalisation, planets, the atmosphere density law, the planet
// surface and atmosphere and the corotating frame, checked against their formulas.
#include "setup/setup_disc_objects.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "setup/set_disc.hpp"
#include "setup/setup_disc.hpp"

#include "setup_test_text.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

using setup_test::lines_of;
using setup_test::has_line;

// Jupiter's mass in grams. Dividing by units::umass gives the planet's code mass, and the tests
// compare that with the sink mass to within a few rounding steps, so these digits have to agree
// with the ones set_planets uses.
constexpr double jupiter_g = 1.89813e30;
// Degrees to radians with shortened digits. The black-hole case compares the stored spin angle
// exactly with 90 * deg, so writing pi/180 in full here would move the expected value by about 3
// parts in 1e12 and fail that check.
constexpr double deg = 0.01745329252;

// Builds expected numbers with the Fortran g10.3 edit, so padding and rounding come from the
// format and not from hand-typed text. In standard Fortran 2.0 becomes two blanks, 2.00 and four
// trailing blanks, which is why some unit names follow without a separating space.
std::string g103(double v) { return fort::format("(g10.3)", v); }

// Each test in a fresh temporary directory (the triple writes HIERARCHY), with the set-up
// defaults, code units of au and solar masses, a small particle store and the log captured.
class DiscObjects : public ::testing::Test {
 protected:
  setup_test::work_dir wd{"discobjects"};
  std::ostringstream log, err;
  // The set-up defaults are applied after the general options because they also write some of
  // those, iexternalforce among them. The streams are attached last, so the log starts with what
  // the test itself prints.
  void SetUp() override {
    io::set_io_unit_numbers();
    options::set_default_options();
    units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
    setup::set_setup_defaults();
    // The store has to hold the largest test, which places 50 disc particles plus about 1000
    // atmosphere particles.
    memory::allocate_memory(4000, {.part_only = true});
    part::init_part();
    fort::attach(6, &log);
    fort::attach(0, &err);
  }
  // The units were given the addresses of log and err, which are members of the fixture. They are
  // detached here, before those streams are destroyed with it.
  void TearDown() override {
    fort::detach(6);
    fort::detach(0);
  }
  // Must be called after set_setup_defaults, which switches on slot 1 alone. An unused slot gets a
  // star_m of zero, so without this call the checks on slots 2 to 4 would fail.
  static void use_all_slots() { setup::iuse_disc = {{1, 1, 1, 1}}; }
};

// ---------------------------------------------------------------------------------------
// Central objects
// ---------------------------------------------------------------------------------------
struct central_case {
  const char* name;
  // Applied on top of the defaults, so a case names just the settings in which it differs.
  std::function<void()> set;
  double mcentral;
  int nptmass;
  std::vector<std::string> lines;
  // May be left empty; the caller tests it first, because calling an empty std::function throws.
  std::function<void()> check;
};

// The closures capture nothing and write to global settings, so a case is valid only after the
// caller has reset those globals. The expected masses are in code units.
std::vector<central_case> central_cases() {
  return {
      {"point_mass_potential",
       [] {
         setup::icentral = 0;
         setup::ipotential = 1;
         options::iexternalforce = 1;
         setup::m1 = 2.0;
         setup::accr1 = 0.5;
       },
       2.0, 0,
       {" Central point mass represented by external force with accretion boundary",
        "   Object mass:      " + g103(2.0) + "solarm", "   Accretion Radius: " + g103(0.5) + "au"},
       [] {
         EXPECT_EQ(externalforces::mass1, 2.0);
         EXPECT_EQ(extern_binary::accradius1, 0.5);
       }},
      {"binary_potential",
       [] {
         setup::icentral = 0;
         setup::ipotential = 2;
         options::iexternalforce = 3;
         // The shares follow from the sum 1.25: 0.25 / 1.25 = 0.2 for star 1 and 1.0 / 1.25 = 0.8
         // for star 2.
         setup::m1 = 0.25;
         setup::m2 = 1.0;
         setup::accr1 = 0.1;
         setup::accr2 = 0.2;
       },
       // the potential's two stars have total mass 1 in code units: m1 and m2 give star 1's share
       1.0, 0,
       {" Central binary represented by external force with accretion boundary",
        "   m1 and m2 set only the mass ratio: the potential has total mass 1 and separation 1 in code units",
        "   Star 1 mass m1/(m1+m2): " + g103(0.2), "   Star 2 mass m2/(m1+m2): " + g103(0.8),
        "   Accretion Radius 1: " + g103(0.1) + "au", "   Accretion Radius 2: " + g103(0.2) + "au"},
       [] {
         // the potential's mass parameter is star 1's share of the total mass
         EXPECT_DOUBLE_EQ(extern_binary::binarymassr, 0.2);
         EXPECT_EQ(extern_binary::accradius1, 0.1);
         EXPECT_EQ(extern_binary::accradius2, 0.2);
       }},
      {"binary_potential_planet_with_surface",
       [] {
         setup::icentral = 0;
         setup::ipotential = 2;
         // Same potential as the case before but another external force number. The list of log
         // lines is empty, so only the masses, the sink count and the mass ratio are checked.
         options::iexternalforce = 16;
         setup::m1 = 0.001;
         setup::m2 = 1.0;
       },
       1.0, 0, {}, [] { EXPECT_DOUBLE_EQ(extern_binary::binarymassr, 0.001 / 1.001); }},
      {"black_hole",
       [] {
         setup::icentral = 0;
         setup::ipotential = 3;
         options::iexternalforce = 9;
         setup::m1 = 3.0;
         setup::bhspin = 0.5;
         setup::bhspinangle = 90.0;
       },
       3.0, 0,
       {" Central black hole represented by external force with accretion boundary",
        "   Black hole spin:        " + g103(0.5), "   Black hole spin angle:  " + g103(90.0) + "deg"},
       [] {
         EXPECT_EQ(externalforces::mass1, 3.0);
         EXPECT_EQ(extern_lensethirring::blackhole_spin, 0.5);
         // The angle is printed in degrees but stored in radians.
         EXPECT_EQ(extern_lensethirring::blackhole_spin_angle, 90.0 * deg);
       }},
      {"single_sink",
       [] {
         setup::m1 = 1.5;
         setup::accr1 = 0.3;
       },
       1.5, 1,
       {" Central object represented by a sink at the system origin", "   Object mass:      " + g103(1.5) + "solarm",
        "   Accretion Radius: " + g103(0.3) + "au"},
       [] {
         // Goes through 17 sink columns so that a stray value shows up too: the mass sits in
         // column 4, the accretion radius is also used as softening, and the other columns,
         // position included, stay zero.
         for (int k = 1; k <= 17; ++k) {
           const double want = k == 4 ? 1.5 : (k == part::ihacc || k == part::ihsoft) ? 0.3 : 0.0;
           EXPECT_EQ(part::xyzmh_ptmass(k, 1), want) << "column " << k;
         }
         for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::vxyz_ptmass(k, 1), 0.0);
       }},
      {"bound_binary",
       [] {
         setup::nsinks = 2;
         setup::m1 = 1.0;
         setup::m2 = 0.5;
         setup::accr1 = 0.25;
         setup::accr2 = 0.125;
       },
       1.5, 2,
       {" Central objects represented by two sinks", "   Primary mass:       " + g103(1.0) + "solarm",
        "   Binary mass ratio:  " + g103(0.5)},
       [] {
         EXPECT_EQ(part::xyzmh_ptmass(4, 1), 1.0);
         EXPECT_EQ(part::xyzmh_ptmass(4, 2), 0.5);
         EXPECT_EQ(part::xyzmh_ptmass(part::ihacc, 2), 0.125);
         // circular orbit: separation binary_a, centre of mass at the origin
         double d2 = 0.0, com = 0.0;
         for (int k = 1; k <= 3; ++k) {
           const double dx = part::xyzmh_ptmass(k, 1) - part::xyzmh_ptmass(k, 2);
           d2 += dx * dx;
           const double c = part::xyzmh_ptmass(k, 1) * 1.0 + part::xyzmh_ptmass(k, 2) * 0.5;
           com += c * c;
         }
         // The case does not set binary_a, so 10 is its default value.
         EXPECT_NEAR(std::sqrt(d2), 10.0, 1e-12);
         EXPECT_NEAR(std::sqrt(com), 0.0, 1e-12);
       }},
      {"flyby",
       [] {
         setup::nsinks = 2;
         // Turns the two-sink set-up into a flyby. The perturber is not part of the central mass:
         // mcentral is expected to be 1.0, where a bound pair would give 1.3.
         setup::ibinary = 1;
         setup::m1 = 1.0;
         setup::m2 = 0.3;
       },
       1.0, 2,
       {" Central object represented by a sink at the system origin with a perturber sink",
        "   Perturber mass:     " + g103(0.3) + "solarm"},
       [] { EXPECT_EQ(part::xyzmh_ptmass(4, 2), 0.3); }},
      {"hierarchical_triple",
       [] {
         setup::nsinks = 3;
         setup::m1 = 1.0;
         setup::m2 = 0.6;
         setup::q2 = 0.5;
         setup::subst = 12;
         // The defaults do not reset binary2_a, so a value from an earlier set-up would survive if
         // the case did not give its own.
         setup::binary2_a = 1.0;
         setup::binary2_w = 270.0;
         setup::binary2_f = 180.0;
         setup::accr2a = setup::accr2b = 0.05;
       },
       1.6, 3,
       {" Central objects represented by a hierarchical triple",
        "                    Wide binary mass ratio: " + g103(0.6),
        "                   Tight binary mass ratio: " + g103(0.5),
        "                    Star to be substituted:         12",
        "      Tight binary orientation referred to: substituted star orbital plane"},
       [] {
         // Replacing a star by a tight pair must conserve mass: three sinks together still weigh
         // m1 + m2 = 1.6.
         double mtot = 0.0;
         for (int s = 1; s <= 3; ++s) mtot += part::xyzmh_ptmass(4, s);
         EXPECT_NEAR(mtot, 1.6, 1e-14);
         EXPECT_TRUE(fs::exists("HIERARCHY"));
       }},
  };
}

TEST_F(DiscObjects, CentralMassAndStarMassOfEachConfiguration) {
  for (const auto& c : central_cases()) {
    SCOPED_TRACE(c.name);
    // Everything an earlier case left behind is cleared before c.set() runs. The defaults put
    // iexternalforce back to 1, so it is zeroed after them, and init_part drops the sinks of the
    // previous case. Moving c.set() above any of these resets would wipe out the case's own
    // settings.
    setup::set_setup_defaults();
    options::iexternalforce = 0;
    part::init_part();
    log.str("");
    use_all_slots();
    c.set();
    setup::setup_central_objects();
    EXPECT_DOUBLE_EQ(setup::mcentral, c.mcentral);
    EXPECT_EQ(part::nptmass, c.nptmass);
    // slots: circumbinary, circumprimary, circumsecondary, circumtriple
    EXPECT_DOUBLE_EQ(setup::star_m(1), c.mcentral);
    // Slots 2 to 4 follow m1 and m2 whatever the configuration. In the flyby case slot 4 therefore
    // holds 1.0 + 0.3 = 1.3 although the central mass in slot 1 is 1.0.
    EXPECT_EQ(setup::star_m(2), setup::m1);
    EXPECT_EQ(setup::star_m(3), setup::m2);
    EXPECT_EQ(setup::star_m(4), setup::m1 + setup::m2);
    for (const auto& l : c.lines) EXPECT_TRUE(has_line(log.str(), l)) << "missing line: [" << l << "]\n" << log.str();
    if (c.check) c.check();
  }
}

TEST_F(DiscObjects, UnusedSlotsHaveNoCentralMass) {
  setup::nsinks = 2;
  setup::m1 = 1.0;
  setup::m2 = 0.5;
  // Only the circumprimary slot is on. Slot 1 must then read zero even though the binary has a
  // total mass of 1.5.
  setup::iuse_disc = {{0, 1, 0, 0}};
  setup::setup_central_objects();
  EXPECT_EQ(setup::star_m(1), 0.0);
  EXPECT_EQ(setup::star_m(2), 1.0);
  EXPECT_EQ(setup::star_m(3), 0.0);
  EXPECT_EQ(setup::star_m(4), 0.0);
}

struct refused_case {
  const char* name;
  std::function<void()> set;
};

TEST_F(DiscObjects, RefusedCentralObjectsStopWithStatusOne) {
  const refused_case cases[] = {
      // a zero mass leaves the binary potential with one star
      {"binary_potential_massless_star",
       [] {
         setup::icentral = 0;
         setup::ipotential = 2;
         setup::m1 = 0.0;
       }},
      {"binary_zero_separation",
       [] {
         setup::nsinks = 2;
         setup::binary_a = 0.0;
       }},
      {"binary_unbound_eccentricity",
       [] {
         setup::nsinks = 2;
         // Exactly 1 is the parabolic limit, the smallest eccentricity that is no longer a bound
         // orbit.
         setup::binary_e = 1.0;
       }},
      {"flyby_zero_pericentre",
       [] {
         setup::nsinks = 2;
         setup::ibinary = 1;
         setup::flyby_a = 0.0;
       }},
      {"triple_tight_zero_separation",
       [] {
         setup::nsinks = 3;
         // The mass ratio and the substituted star get usable values, so that the zero separation
         // of the tight pair is what stops the set-up.
         setup::q2 = 1.0;
         setup::subst = 12;
         setup::binary2_a = 0.0;
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A stopped set-up may leave settings and sinks half written, so both are reset before the
    // next case.
    setup::set_setup_defaults();
    part::init_part();
    log.str("");
    c.set();
    try {
      setup::setup_central_objects();
      // Reached only when no exception was thrown. It records a failure without leaving the loop,
      // so the remaining cases still run.
      ADD_FAILURE() << "no stop";
    } catch (const io::program_exit& e) {
      EXPECT_EQ(e.status, 1);
    }
    EXPECT_NE(log.str().find("FATAL ERROR! setup_disc"), std::string::npos) << log.str();
  }
}

// ---------------------------------------------------------------------------------------
// Disc-mass normalisation
// ---------------------------------------------------------------------------------------
double mass_at(int i, double norm, double rin, double rout, double* qmin = nullptr) {
  // Scratch arrays for the sum; their contents are dropped and only the mass and the minimum Q are
  // used.
  std::vector<double> enc(setdisc::maxbins), rad(setdisc::maxbins);
  double m = 0.0, q = 0.0;
  // Repeats the mass sum with the current settings of slot i but with the caller's normalisation
  // and radii. It reads global state, so the profile, indices and R_ref must still be those that
  // calculate_disc_mass saw.
  setdisc::get_disc_mass(m, enc, rad, q, setup::sigmaprofilegas(i), norm, setup::star_m(i), setup::pindex(i),
                         setup::qindex(i), rin, rout, setup::r_ref(i), setup::r_c(i), setup::h_r(i));
  if (qmin) *qmin = q;
  return m;
}

class DiscMass : public DiscObjects {
 protected:
  void SetUp() override {
    DiscObjects::SetUp();
    // Star masses are filled in directly, so these tests need no central objects. Any later call
    // of setup_central_objects would overwrite them.
    setup::star_m = {{1.0, 1.0, 1.0, 1.0}};
    setup::sigmaprofilegas = {{2, 2, 2, 2}};  // smoothed inner edge, the default
    setup::r_in.fill(1.0);
    setup::r_out.fill(100.0);
  }
};

TEST_F(DiscMass, TotalMassIsTheMassOfTheRectangleSum) {
  // Choice 0 takes the total mass as given and solves for sig_norm; the first check below feeds
  // that sig_norm back into the sum.
  setup::isetgas(1) = 0;
  setup::disc_m(1) = 0.01;
  setup::q_min(1) = 7.0;
  setup::calculate_disc_mass();
  EXPECT_NEAR(mass_at(1, setup::sig_norm(1), 1.0, 100.0), 0.01, 1e-15);
  EXPECT_EQ(setup::disc_m(1), 0.01);
  EXPECT_EQ(setup::q_min(1), 7.0);  // not touched by this choice
  EXPECT_EQ(setup::totmass_gas, 0.01);

  // unsmoothed p = 1: every ring carries 2 pi sig_norm R_ref dr, so the sum is known exactly
  setup::sigmaprofilegas(1) = 0;
  setup::calculate_disc_mass();
  // The shortened pi matters. With full digits the expected value would move by about 5e-17, more
  // than the tolerance of 1e-17 allows.
  const double twopi = 2.0 * 3.1415926536;
  // The sum has 4096 rings of width 99 / 4095, so it covers one ring more than the interval from 1
  // to 100. With R_ref = 1 the divisor is 622.035 * 4096 / 4095 = 622.187, which gives sig_norm of
  // about 1.607e-5.
  EXPECT_NEAR(setup::sig_norm(1), 0.01 / (twopi * 99.0 * 4096.0 / 4095.0), 1e-17);
}

TEST_F(DiscMass, RequestedMinimumToomreQComesBack) {
  // Choice 4 takes the minimum Q as given and derives both the normalisation and disc_m from it.
  setup::isetgas(1) = 4;
  setup::q_min(1) = 2.0;
  setup::calculate_disc_mass();
  // The tolerance is 1.8e-15, four rounding steps at 2.0, since q_min is written back from the
  // computed disc and need not be bit-identical to the request.
  EXPECT_NEAR(setup::q_min(1), 2.0, 4.0 * 2.0 * 2.220446049250313e-16);
  const double m_q2 = setup::disc_m(1);
  double qcheck = 0.0;
  EXPECT_NEAR(mass_at(1, setup::sig_norm(1), 1.0, 100.0, &qcheck), m_q2, 1e-15 * m_q2);
  EXPECT_NEAR(qcheck, 2.0, 1e-15);

  setup::q_min(1) = 1.0;
  setup::calculate_disc_mass();
  // Toomre Q is inversely proportional to the surface density, so halving the requested Q from 2
  // to 1 doubles the disc mass.
  EXPECT_NEAR(setup::disc_m(1), 2.0 * m_q2, 1e-14 * m_q2);
  EXPECT_NEAR(setup::q_min(1), 1.0, 1e-15);
}

TEST_F(DiscMass, AnnulusNormalisationAndSurfaceDensitySettings) {
  setup::sigmaprofilegas(1) = 3;  // tapered and smoothed: the shape is taken at the annulus edges
  setup::isetgas(1) = 1;
  setup::annulus_m(1) = 0.002;
  setup::r_inann(1) = 5.0;
  setup::r_outann(1) = 20.0;
  setup::calculate_disc_mass();
  // With choice 1 the mass between 5 and 20 must be the requested 0.002, and sig_norm is scaled to
  // give that.
  EXPECT_NEAR(mass_at(1, setup::sig_norm(1), 5.0, 20.0), 0.002, 1e-17);
  double q = 0.0;
  // The same sig_norm then fixes the whole disc: disc_m becomes the mass from 1 to 100, not that
  // of the annulus, and q_min is overwritten with the value from this wider sum.
  EXPECT_NEAR(setup::disc_m(1), mass_at(1, setup::sig_norm(1), 1.0, 100.0, &q), 1e-17);
  EXPECT_EQ(setup::q_min(1), q);

  // Choice 2 takes sig_norm as given and leaves it untouched; the disc mass is the derived
  // quantity.
  setup::isetgas(1) = 2;
  setup::sig_norm(1) = 3e-4;
  setup::calculate_disc_mass();
  EXPECT_EQ(setup::sig_norm(1), 3e-4);
  EXPECT_EQ(setup::disc_m(1), mass_at(1, 3e-4, 1.0, 100.0));

  setup::isetgas(1) = 3;
  setup::sig_ref(1) = 1e-3;
  setup::r_ref(1) = 10.0;
  setup::calculate_disc_mass();
  // Choice 3 divides the requested density by the shape of the profile at R_ref. Multiplying the
  // two again must return 1e-3.
  EXPECT_NEAR(setup::sig_norm(1) * setdisc::scaled_sigma(10.0, 3, 1.0, 10.0, 1.0, 100.0, setup::r_c(1)), 1e-3, 1e-18);
}

TEST_F(DiscMass, SigmaAtReferenceRadiusOnTheInnerEdge) {
  setup::isetgas(1) = 3;
  setup::r_ref(1) = 1.0;  // = R_in
  setup::sig_ref(1) = 1e-3;
  // unsmoothed: accepted
  setup::sigmaprofilegas(1) = 0;
  // The profile number and the smoothing switch are separate settings and are changed together
  // here. Without smoothing the shape is 1 at R_ref, so sig_norm equals sig_ref.
  setup::ismoothgas(1) = 0;
  setup::calculate_disc_mass();
  EXPECT_NEAR(setup::sig_norm(1), 1e-3, 1e-18);
  // smoothed: the shape vanishes at R_in
  setup::sigmaprofilegas(1) = 2;
  // With a shape of zero at R_ref no finite normalisation can give the requested density there, so
  // the set-up has to stop.
  setup::ismoothgas(1) = 1;
  try {
    setup::calculate_disc_mass();
    ADD_FAILURE() << "no stop";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(log.str().find(" FATAL ERROR! setup_disc: if smoothing inner disc and setting disc mass by sigma(R_ref), "
                           "require R_in < R_ref"),
            std::string::npos)
      << log.str();
}

TEST_F(DiscMass, TotalGasMassCountsUsedSlotsOnly) {
  setup::iuse_disc = {{1, 0, 1, 0}};
  // The unused slots hold large masses, so counting one by mistake would be obvious: the sum is
  // 0.01 + 0.002 = 0.012, not about 5 or 7 more.
  setup::disc_m = {{0.01, 5.0, 0.002, 7.0}};
  setup::calculate_disc_mass();
  EXPECT_DOUBLE_EQ(setup::totmass_gas, 0.012);
}

TEST_F(DiscMass, EmptyAnnulusIsFatal) {
  setup::isetgas(1) = 1;
  setup::r_inann(1) = setup::r_outann(1) = 5.0;  // no area: the trial mass is zero
  EXPECT_THROW(setup::calculate_disc_mass(), io::program_exit);
  EXPECT_NE(log.str().find("disc mass of the circumbinary disc is not a positive number"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Planets
// ---------------------------------------------------------------------------------------
class Planets : public DiscObjects {
 protected:
  void SetUp() override {
    DiscObjects::SetUp();
    setup::m1 = 1.0;
    // Large enough that the default planet at radius 5, with an accretion radius near 0.085, does
    // not set off the warning about exceeding the star's own.
    setup::accr1 = 1.0;
    setup::setup_central_objects();  // one sink at the origin, mcentral = 1
    // Drops the lines about the central sink, so the tests see the output of set_planets alone.
    log.str("");
    setup::setplanets = 1;
  }
  // Computed on demand and not stored, because one test changes the units after SetUp.
  double mjup_code() const { return jupiter_g / units::umass; }
};

TEST_F(Planets, SinkColumnsAndPrintedBlockOfAKnownPlanet) {
  setup::nplanets = 1;
  setup::rplanet(1) = 5.0;
  setup::set_planets(0, part::massoftype, part::xyzh);
  ASSERT_EQ(part::nptmass, 2);
  const double mp = mjup_code();
  // The Hill radius is a * cbrt(mp / (3 M)) with M = 1: about 5 * 0.0683 = 0.341. A quarter of it,
  // 0.085, is the default accretion radius.
  const double hill = 5.0 * std::cbrt(mp / 3.0);
  const double v = std::sqrt(1.0 / 5.0);
  EXPECT_EQ(part::xyzmh_ptmass(1, 2), 5.0);
  EXPECT_EQ(part::xyzmh_ptmass(2, 2), 0.0);
  EXPECT_EQ(part::xyzmh_ptmass(3, 2), 0.0);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(4, 2), mp);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihacc, 2), 0.25 * hill);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihsoft, 2), 0.25 * hill);
  EXPECT_EQ(part::vxyz_ptmass(1, 2), 0.0);
  // The planet starts on the x axis and moves in +y, with the circular speed sqrt(1 / 5) = 0.447.
  EXPECT_DOUBLE_EQ(part::vxyz_ptmass(2, 2), v);
  EXPECT_EQ(part::vxyz_ptmass(3, 2), 0.0);
  const double omega = v / 5.0;
  EXPECT_NEAR(omega, std::sqrt(1.0 / 125.0), 1e-16);
  // Both sides must use the same ten-decimal 2 pi; a longer constant would miss the tight
  // comparison.
  EXPECT_DOUBLE_EQ(setup::period_planet_longest, 6.2831853072 / omega);

  const double period_code = 6.2831853072 * 5.0 / v;
  // A resonance n:1 lies where the orbital frequency is n * omega, at r = (1 / (n omega))^(2/3)
  // for a central mass of 1. For the planet at 5 this gives 2.40 for 3:1 and 1.16 for 9:1. The
  // period of about 70.2 in code units is 11.2 years.
  const std::vector<std::string> expected = {
      " --------- added  1 planets ------------",
      " >>> planet  1 <<<",
      " orbital radius: " + g103(5.0) + " AU",
      "          M(<R): " + g103(1.0) + " MSun, disc mass correction is   0.000%",
      "    planet mass: " + g103(1.0) + " MJup",
      "    planet mass: " + g103(jupiter_g / 5.979e27) + " MEarth",
      "    planet mass: " + g103(jupiter_g / 1.9891e33) + " MSun",
      " orbital period: " + g103(period_code * units::utime / 31556926.0) + " years or " + g103(period_code) +
          " in code units",
      "    Hill radius: " + g103(hill) + " au",
      "   accr. radius: " + g103(0.25 * hill) + " au or  25 % of Hill radius",
      "     resonances:",
      "    3:1 : " + g103(std::pow(1.0 / (3.0 * omega), 2.0 / 3.0)) + " AU",
      "    9:1 : " + g103(std::pow(1.0 / (9.0 * omega), 2.0 / 3.0)) + " AU",
      " ---------------------------------------------",
  };
  for (const auto& l : expected) EXPECT_TRUE(has_line(log.str(), l)) << "missing: [" << l << "]\n" << log.str();
  EXPECT_EQ(log.str().find("WARNING"), std::string::npos) << log.str();
}

TEST_F(Planets, HillRadiusInCodeUnitsPrintedWithTheDistanceUnit) {
  // code units of 10 au and 0.5 solar masses: the Hill radius follows the code masses
  units::set_units({.dist = 10.0 * physcon::au, .mass = 0.5 * physcon::solarm, .G = 1.0});
  // Just the label for printed lengths. It has to be set by hand next to the units, as set_units
  // is not told about it.
  setup::dist_unit = "10au";
  setup::nplanets = 1;
  setup::rplanet(1) = 2.0;
  setup::set_planets(0, part::massoftype, part::xyzh);
  // The sink built in SetUp keeps mass 1 in code units, while Jupiter's code mass doubles because
  // the mass unit was halved. The Hill radius becomes 2 * 0.086 = 0.172 in units of 10 au.
  const double hill = 2.0 * std::cbrt(jupiter_g / units::umass / 3.0);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihacc, 2), 0.25 * hill);
  EXPECT_TRUE(has_line(log.str(), "    Hill radius: " + g103(hill) + " 10au")) << log.str();
  EXPECT_TRUE(has_line(log.str(), " orbital radius: " + g103(20.0) + " AU")) << log.str();
}

TEST_F(Planets, InclinationDiscMassAndInnerPlanets) {
  // four disc particles of mass 1e-3: three inside 5, one outside 10
  const double pos[4][3] = {{1, 0, 0}, {0, -2, 1}, {3, 3, 0}, {20, 0, 0}};
  // set_planets adds up disc particles by distance from the centre: these lie at 1, 2.24, 4.24 and
  // 20.
  part::npart = 4;
  part::massoftype(1) = 1e-3;
  for (int j = 1; j <= 4; ++j) {
    for (int k = 1; k <= 3; ++k) part::xyzh(k, j) = pos[j - 1][k - 1];
    part::xyzh(4, j) = 0.1;
    part::iphase(j) = part::isetphase(1, true);
  }
  setup::nplanets = 2;
  setup::rplanet(1) = 5.0;
  setup::rplanet(2) = 10.0;
  setup::inclplan(2) = 30.0;
  setup::mplanet(1) = 2.0;
  setup::set_planets(4, part::massoftype, part::xyzh);
  ASSERT_EQ(part::nptmass, 3);
  // inner planet: the three particles inside it only
  EXPECT_DOUBLE_EQ(part::vxyz_ptmass(2, 2), std::sqrt((1.0 + 3e-3) / 5.0));
  // outer planet: those particles and the inner planet's mass
  const double m_in = 3e-3 + 2.0 * mjup_code();
  const double v = std::sqrt((1.0 + m_in) / 10.0);
  // Uses the full pi of physcon, because the converted angle, about 0.5236, is compared exactly
  // further down.
  const double i = 30.0 * physcon::pi / 180.0;
  // The tilt turns the position about the y axis, from (10, 0, 0) to (8.66, 0, 5). The velocity
  // points along y and is therefore unchanged.
  EXPECT_NEAR(part::xyzmh_ptmass(1, 3), 10.0 * std::cos(i), 1e-14);
  EXPECT_NEAR(part::xyzmh_ptmass(2, 3), 0.0, 1e-14);
  EXPECT_NEAR(part::xyzmh_ptmass(3, 3), 10.0 * std::sin(i), 1e-14);
  EXPECT_NEAR(part::vxyz_ptmass(1, 3), 0.0, 1e-15);
  EXPECT_NEAR(part::vxyz_ptmass(2, 3), v, 1e-15);
  EXPECT_NEAR(part::vxyz_ptmass(3, 3), 0.0, 1e-15);
  EXPECT_EQ(setup::inclplan(2), i);  // converted in place
  EXPECT_DOUBLE_EQ(setup::period_planet_longest, 6.2831853072 * 10.0 / v);
  // The correction is the enclosed mass without the star, here 0.00491. The 2p scale factor
  // multiplies it by 100, so it prints as 0.491 percent.
  EXPECT_TRUE(has_line(log.str(), "          M(<R): " + g103((1.0 + m_in) * units::umass / 1.9891e33) +
                                      " MSun, disc mass correction is " + fort::format("(2pf7.3)", m_in) + "%"))
      << log.str();
}

TEST_F(Planets, CircumprimaryPlanetOfABoundBinary) {
  // Removes the single sink made in SetUp; otherwise the binary would not start at sink 1 and the
  // planets would not be sinks 3 and 4.
  part::init_part();
  setup::nsinks = 2;
  setup::m1 = 1.0;
  setup::m2 = 0.5;
  setup::accr1 = setup::accr2 = 0.1;
  setup::setup_central_objects();
  setup::nplanets = 2;
  setup::rplanet(1) = 2.0;   // inside the separation of 10: about sink 1
  setup::rplanet(2) = 30.0;  // outside: about the origin with the whole binary
  setup::set_planets(0, part::massoftype, part::xyzh);
  ASSERT_EQ(part::nptmass, 4);
  const double mp = mjup_code();
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(1, 3), part::xyzmh_ptmass(1, 1) + 2.0);
  // Position and velocity are both taken relative to sink 1, and only its mass of 1.0 enters the
  // orbital speed.
  EXPECT_DOUBLE_EQ(part::vxyz_ptmass(2, 3), part::vxyz_ptmass(2, 1) + std::sqrt(1.0 / 2.0));
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihacc, 3), 0.25 * 2.0 * std::cbrt(mp / 3.0));
  EXPECT_EQ(part::xyzmh_ptmass(1, 4), 30.0);
  // The outer orbit encloses both stars and the inner planet, 1.5 + mp.
  EXPECT_DOUBLE_EQ(part::vxyz_ptmass(2, 4), std::sqrt((1.5 + mp) / 30.0));
  // Unlike the speed, the Hill radius leaves out the inner planet: 3 * 1.5 = 4.5.
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihacc, 4), 0.25 * 30.0 * std::cbrt(mp / 4.5));
}

TEST_F(Planets, AccretionRadiusWarnings) {
  struct warn_case {
    double accrplanet, accr1;
    const char* warning;  // nullptr: none
  };
  const warn_case cases[] = {
      {0.25, 1.0, nullptr},
      {0.01, 1.0, "accretion radius of planet < 1/20 Hill radius: unnecessarily small"},
      {0.6, 1.0, "accretion radius of planet > Hill radius: too large"},
      {0.25, 1e-4, "accretion radius of planet > accretion radius of primary star: this is unphysical"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.accrplanet);
    io::set_io_unit_numbers();  // a fresh warning buffer
    // Forgets the planet of the previous case but keeps the star in sink 1.
    part::nptmass = 1;
    log.str("");
    // The star's sink is not rebuilt, so the last case shows that the comparison uses this
    // setting: 0.085 is larger than 1e-4.
    setup::accr1 = c.accr1;
    setup::nplanets = 1;
    setup::rplanet(1) = 5.0;
    setup::accrplanet(1) = c.accrplanet;
    setup::set_planets(0, part::massoftype, part::xyzh);
    if (c.warning) {
      EXPECT_TRUE(has_line(log.str(), std::string(" WARNING! setup_disc: ") + c.warning)) << log.str();
    } else {
      EXPECT_EQ(log.str().find("WARNING"), std::string::npos) << log.str();
    }
  }
}

TEST_F(Planets, NothingWithoutTheSwitch) {
  setup::setplanets = 0;
  setup::nplanets = 3;
  // A leftover value from an earlier set-up. It has to be cleared even when planets are switched
  // off.
  setup::period_planet_longest = 5.0;
  setup::set_planets(0, part::massoftype, part::xyzh);
  EXPECT_EQ(part::nptmass, 1);
  EXPECT_EQ(setup::period_planet_longest, 0.0);
  EXPECT_EQ(log.str(), "");
}

// ---------------------------------------------------------------------------------------
// Atmosphere density law
// ---------------------------------------------------------------------------------------
TEST_F(DiscObjects, AtmosphereDensityLaws) {
  setup::atm_type = 1;
  // Type 1 falls off as r^-3, so 2^-3 = 0.125.
  EXPECT_EQ(setup::atm_dens(2.0), 0.125);
  setup::atm_type = 2;
  eos::gamma = 5.0 / 3.0;
  // For gamma = 5/3 the exponent -1 / (gamma - 1) is -1.5, giving 0.354.
  EXPECT_NEAR(setup::atm_dens(2.0), std::pow(2.0, -1.5), 1e-15);
  // isothermal: r^(-1/(gamma-1)) has no meaning
  eos::gamma = 1.0;
  EXPECT_THROW(setup::atm_dens(2.0), io::program_exit);
  EXPECT_NE(log.str().find("atmosphere type 2 needs gamma > 1"), std::string::npos);
  setup::atm_type = 3;
  log.str("");
  err.str("");
  try {
    setup::atm_dens(2.0);
    ADD_FAILURE() << "no stop";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  // This stop writes the same message to both units, 6 and 0.
  EXPECT_EQ(log.str(), "atmosphere not yet implemented...stopping!\n");
  EXPECT_EQ(err.str(), "atmosphere not yet implemented...stopping!\n");
}

// ---------------------------------------------------------------------------------------
// Planet surface, atmosphere and the corotating frame
// ---------------------------------------------------------------------------------------
// A small ring of disc particles on circular orbits with a vertical velocity.
void place_ring(int n) {
  part::npart = n;
  // Clearing the counts and resetting npart also discards atmosphere particles added by an earlier
  // pass, so the ring can be placed again inside a loop.
  part::npartoftype.fill(0);
  part::npartoftype(1) = n;
  for (int j = 1; j <= n; ++j) {
    const double phi = 6.283185307179586 * j / n;
    const double r = 2.0 + 0.1 * j;
    part::xyzh(1, j) = r * std::cos(phi);
    part::xyzh(2, j) = r * std::sin(phi);
    part::xyzh(3, j) = 0.01 * j;
    part::xyzh(4, j) = 0.2;
    part::vxyzu(1, j) = -std::sin(phi) / std::sqrt(r);
    part::vxyzu(2, j) = std::cos(phi) / std::sqrt(r);
    // Not part of a circular orbit: it lets the tests tell an untouched vertical velocity from one
    // that was set to zero.
    part::vxyzu(3, j) = 0.001 * j;
    part::iphase(j) = part::isetphase(1, true);
  }
}

TEST_F(DiscObjects, CorotatingFrameSubtractsOmegaCrossR) {
  place_ring(12);
  auto v0 = part::vxyzu;
  // the last two particles stand for an atmosphere
  setup::make_corotate(part::xyzh, part::vxyzu, 1.0, 0.25, 12, 10);
  // The square root of the 0.25 passed to make_corotate, at a distance of 1.
  const double om = 0.5;
  EXPECT_EQ(extern_corotate::omega_corotate, om);
  for (int j = 1; j <= 10; ++j) {
    // With Omega along z, Omega x r = (-om y, om x, 0). Subtracting it adds om * y to vx and takes
    // om * x from vy.
    EXPECT_NEAR(part::vxyzu(1, j), v0(1, j) + om * part::xyzh(2, j), 1e-15);
    EXPECT_NEAR(part::vxyzu(2, j), v0(2, j) - om * part::xyzh(1, j), 1e-15);
    EXPECT_EQ(part::vxyzu(3, j), v0(3, j));
  }
  // Atmosphere particles are not transformed but put at rest in the rotating frame, so their
  // vertical velocity is lost as well.
  for (int j = 11; j <= 12; ++j)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::vxyzu(k, j), 0.0);
  EXPECT_NE(log.str().find("Transforming to corotating frame: angular velocity "), std::string::npos);
}

class PlanetSurface : public DiscObjects {
 protected:
  void SetUp() override {
    DiscObjects::SetUp();
    setup::icentral = 0;
    setup::ipotential = 2;
    setup::m1 = 0.001;
    setup::m2 = 1.0;
    options::iexternalforce = 16;
    // Has to follow the base SetUp, because the set-up defaults switch surface_force off.
    extern_binary::surface_force = true;
    extern_binary::ramp = false;
    setup::setup_central_objects();
    place_ring(50);
  }
  double r_surface() const {
    // Converts a density of 5 g/cm^3 to code units. The radius is that of a uniform sphere of mass
    // 0.001 with this density, about 3.05e-4 au.
    const double udens = units::umass / std::pow(units::udist, 3);
    return std::cbrt(3.0 / (4.0 * physcon::pi) * 0.001 / (5.0 / udens));
  }
};

TEST_F(PlanetSurface, SurfaceWithoutAtmosphereTransformsTheWholeDisc) {
  // With no atmosphere fraction nothing is appended and all 50 particles count as disc.
  setup::natmfrac = 0.0;
  auto v0 = part::vxyzu;
  setup::planet_atmosphere(0, part::npart, part::xyzh, part::vxyzu, part::npartoftype, 1.2);
  EXPECT_NEAR(extern_binary::eps_soft1, r_surface(), 1e-12 * r_surface());
  EXPECT_EQ(part::npart, 50);
  EXPECT_EQ(setup::npart_planet_atm, 0);
  EXPECT_EQ(extern_corotate::omega_corotate, 1.0);  // sqrt(m2)
  for (int j = 1; j <= 50; ++j) EXPECT_NEAR(part::vxyzu(2, j), v0(2, j) - part::xyzh(1, j), 1e-13);
}

TEST_F(PlanetSurface, AtmosphereHasItsOwnParticlesAtRestAroundThePlanet) {
  for (bool ramp : {false, true}) {
    SCOPED_TRACE(ramp);
    extern_binary::ramp = ramp;
    // On input both radii are multiples of the surface radius; planet_atmosphere replaces them
    // with code lengths. They must be set again in each pass, or the second one would scale
    // lengths that are already converted.
    setup::ratm_in = 1.0;
    setup::ratm_out = 3.0;
    setup::np = 20000;
    setup::natmfrac = 0.05;  // about 1000 atmosphere particles
    place_ring(50);
    auto v0 = part::vxyzu;
    setup::planet_atmosphere(0, part::npart, part::xyzh, part::vxyzu, part::npartoftype, 1.2);
    const int natm = setup::npart_planet_atm;
    // A loose bound: the number placed is only near np * natmfrac = 1000, so later checks use the
    // count reported by the set-up.
    EXPECT_GT(natm, 500);
    EXPECT_EQ(part::npart, 50 + natm);
    EXPECT_EQ(part::npartoftype(1), part::npart);
    const double rs = r_surface();
    EXPECT_NEAR(setup::ratm_in, rs, 1e-12 * rs);
    EXPECT_NEAR(setup::ratm_out, 3.0 * rs, 1e-12 * rs);
    // The centre of the planet depends on ramp: x = 1 with it, otherwise 1 - 0.001 / 1.001 =
    // 0.999.
    const double xc = ramp ? 1.0 : 1.0 - extern_binary::binarymassr;
    // The atmosphere is appended behind the disc, so its particles start at index 51.
    for (int j = 51; j <= part::npart; ++j) {
      const double dx = part::xyzh(1, j) - xc, dy = part::xyzh(2, j), dz = part::xyzh(3, j);
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      EXPECT_GE(r, rs * (1.0 - 1e-9));
      EXPECT_LE(r, 3.0 * rs * (1.0 + 1e-9));
      EXPECT_EQ(part::iamtype(part::iphase(j)), part::igas);
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::vxyzu(k, j), 0.0);
    }
    // every disc particle stays a disc particle and is transformed
    for (int j = 1; j <= 50; ++j) EXPECT_NEAR(part::vxyzu(1, j), v0(1, j) + part::xyzh(2, j), 1e-13);
  }
}

TEST_F(DiscObjects, CorotatingForceAloneTransformsAndNoSurfaceNoForceChangesNothing) {
  place_ring(20);
  auto v0 = part::vxyzu;
  extern_binary::surface_force = false;
  options::iexternalforce = 1;
  const double eps0 = extern_binary::eps_soft1;
  // A marker value: with neither a surface nor a corotating force it must still be there after the
  // call.
  extern_corotate::omega_corotate = 7.0;
  setup::planet_atmosphere(0, part::npart, part::xyzh, part::vxyzu, part::npartoftype, 1.2);
  for (int j = 1; j <= 20; ++j)
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::vxyzu(k, j), v0(k, j));
  EXPECT_EQ(extern_corotate::omega_corotate, 7.0);
  EXPECT_EQ(extern_binary::eps_soft1, eps0);
  EXPECT_EQ(log.str(), "");

  options::iexternalforce = 2;
  // The frame turns at sqrt(m2) = 2. The first call left the velocities alone, so v0 still serves
  // as the reference here.
  setup::m2 = 4.0;
  setup::planet_atmosphere(0, part::npart, part::xyzh, part::vxyzu, part::npartoftype, 1.2);
  EXPECT_EQ(extern_corotate::omega_corotate, 2.0);
  for (int j = 1; j <= 20; ++j) EXPECT_NEAR(part::vxyzu(2, j), v0(2, j) - 2.0 * part::xyzh(1, j), 1e-14);
}

}  // namespace
