// The disc set-up driver end to end on small jobs: the equation of state of each
// configuration, several discs, the output timing, the orbits.dat batch, the first run
// without a set-up file and the refused inputs.
#include "setup/setup_disc_driver.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "setup/setflyby.hpp"
#include "setup/setup_disc.hpp"
#include "setup/setup_disc_file.hpp"

#include "setup_test_text.hpp"

namespace fs = std::filesystem;
using namespace corvane;

namespace {

using setup_test::lines_of;
using setup_test::has_line;
using setup_test::slurp;

// This is not the rounded product 4*pi*pi, which is 39.47841760435743. The difference lies far
// beyond the few last-place units that EXPECT_DOUBLE_EQ accepts, so putting in the rounded product
// would fail the checks of dtmax and tmax.
constexpr double fourpi2 = 39.47841760461396;

// key -> whole line of a set-up file
std::map<std::string, std::string> options_of(const fs::path& p) {
  std::map<std::string, std::string> m;
  for (const auto& l : lines_of(slurp(p))) {
    // The key is what stands before the first equals sign, without its padding. Comment lines and
    // headings are skipped, and a key that occurs twice keeps its last line.
    const auto eq = l.find('=');
    if (eq == std::string::npos || l.empty() || l[0] == '#') continue;
    m[fort::trim(fort::adjustl(l.substr(0, eq)))] = l;
  }
  return m;
}

// Kepler's third law with the gravitational constant equal to 1, where m is the total mass inside
// the orbit. For a = 10 and m = 1.5 it gives about 162.2.
double period(double a, double m) { return std::sqrt(fourpi2 * a * a * a / m); }

// Each test in a fresh temporary directory with the run-time defaults, a particle store of
// 20000 and the log captured; jobs are written as set-up files and run through setpart.
class DiscDriver : public ::testing::Test {
 protected:
  setup_test::work_dir wd{"discdriver"};
  std::ostringstream log, err;
  // The time starts at -1 so that a later 0 shows that the set-up has assigned it.
  double polyk = 0.0, gamma = 0.0, hfact = 0.0, time = -1.0;

  void SetUp() override {
    io::set_io_unit_numbers();
    options::set_default_options();
    // The store is far smaller than the default particle number of 1000000, so a job must lower np
    // before it can be placed.
    memory::allocate_memory(20000, {.part_only = true});
    part::init_part();
    fort::attach(6, &log);
    fort::attach(0, &err);
  }
  void TearDown() override {
    // Two tests attach unit 5 to a local stream that is already gone when TearDown runs. Detaching
    // it keeps the next test from reading through a dead pointer.
    fort::detach(5);
    fort::detach(6);
    fort::detach(0);
    // the central mass, accretion radii, planet switches and frame rotation a job sets in
    // the external-force modules stay behind otherwise
    externalforces::set_defaults_externalforces();
    extern_binary::set_defaults_externbinary();
    extern_corotate::set_defaults_corotate();
    options::set_default_options();
  }

  // Writes <prefix>.setup from the defaults changed by set (np 2000 unless set changes it).
  void write_job(const std::string& prefix, const std::function<void()>& set) {
    // Starting from the defaults keeps settings of an earlier job in the same loop out of this
    // one. Clearing the log afterwards leaves only what the run itself says, but err is not
    // cleared here.
    setup::set_setup_defaults();
    setup::np = 2000;
    set();
    setup::write_setupfile(prefix + ".setup");
    log.str("");
  }

  // Runs the set-up; the status of a stop, or nothing when it returns.
  std::optional<int> run(const std::string& prefix, int id = 0) {
    // The particle and sink counts of the previous run are reset here, so several jobs can run in
    // one test.
    part::init_part();
    try {
      setup::setpart(id, part::npart, part::npartoftype, part::xyzh, part::massoftype, part::vxyzu, polyk, gamma,
                     hfact, time, prefix);
    } catch (const io::program_exit& e) {
      return e.status;
    }
    return std::nullopt;
  }
};

// A bound binary of 1 and 0.5 solar masses at 10 au with the discs asked for.
void bound_binary(std::array<std::int8_t, 4> use) {
  setup::nsinks = 2;
  setup::m1 = 1.0;
  setup::m2 = 0.5;
  setup::accr1 = setup::accr2 = 0.1;
  // The four switches stand for the circumbinary, circumprimary, circumsecondary and circumtriple
  // disc, in that order. The radii below use the same slots, and those of a disc that is off have
  // no effect on the job.
  setup::iuse_disc = {{use[0], use[1], use[2], use[3]}};
  setup::r_in = {{25.0, 0.5, 0.5, 1.0}};
  setup::r_ref = setup::r_in;
  setup::r_out = {{50.0, 3.0, 2.0, 150.0}};
}

void triple() {
  setup::nsinks = 3;
  setup::m1 = 1.0;
  setup::m2 = 0.8;
  setup::q2 = 1.0;
  // The secondary, label 12, is replaced by a tight pair that shares m2 = 0.8. The wide orbit thus
  // has a = 20 and mass 1.8, the tight one a = 1 and mass 0.8; the timing tests rely on these
  // numbers.
  setup::subst = 12;
  setup::binary_a = 20.0;
  setup::binary2_a = 1.0;
  setup::binary2_w = 270.0;
  setup::binary2_f = 180.0;
  setup::accr1 = 0.1;
  setup::accr2a = setup::accr2b = 0.05;
  setup::iuse_disc = {{0, 0, 0, 1}};
  setup::r_in(4) = setup::r_ref(4) = 50.0;
  setup::r_out(4) = 100.0;
}

// ---------------------------------------------------------------------------------------
// A single star: the whole road
// ---------------------------------------------------------------------------------------
TEST_F(DiscDriver, SingleStarDiscFromTheWholePrefix) {
  // longer than 20 characters: the file names keep the whole prefix
  const std::string prefix = "a_rather_long_job_name_x";
  // The empty function changes nothing, so this is the default job with np lowered to 2000.
  write_job(prefix, [] {});
  ASSERT_FALSE(run(prefix).has_value()) << log.str();
  const auto l = lines_of(log.str());
  const std::string rule(65, '-');
  // The check on the size guards the iterator arithmetic below, which takes seven lines from each
  // end of the log.
  ASSERT_GE(l.size(), 8u);
  const std::vector<std::string> opening{"", rule, "", "     Welcome to the New Disc Setup", "", rule, ""};
  EXPECT_EQ(std::vector<std::string>(l.begin(), l.begin() + 7), opening);
  const std::vector<std::string> closing{"", rule, "", "     Check output for warnings and errors", "", rule, ""};
  EXPECT_EQ(std::vector<std::string>(l.end() - 7, l.end()), closing);
  EXPECT_TRUE(has_line(log.str(), " There is no dust here!"));
  EXPECT_TRUE(fs::exists(prefix + ".discparams"));

  EXPECT_EQ(part::npart, 2000);
  EXPECT_EQ(part::npartoftype(1), 2000);
  // The default disc mass of 0.05 is shared evenly, so one particle has 0.05 / 2000 = 2.5e-5.
  EXPECT_NEAR(part::massoftype(1) * 2000, 0.05, 1e-15);
  EXPECT_EQ(part::nptmass, 1);
  EXPECT_EQ(gamma, 1.0);
  EXPECT_EQ(hfact, 1.2);
  EXPECT_EQ(time, 0.0);
  EXPECT_GT(options::alpha, 0.0);
  EXPECT_NE(options::alpha, setup::alphass);  // the placement's alpha_AV for the asked alpha_SS
  // centre-of-mass frame: position and momentum of particles and sink sum to zero
  for (int k = 1; k <= 3; ++k) {
    // Row 4 of the sink store is the mass. Each sum starts with the star's share, because only
    // star and gas together are at rest about the origin, not either one alone.
    double x = part::xyzmh_ptmass(k, 1) * part::xyzmh_ptmass(4, 1);
    double p = part::vxyz_ptmass(k, 1) * part::xyzmh_ptmass(4, 1);
    for (int i = 1; i <= part::npart; ++i) {
      x += part::massoftype(1) * part::xyzh(k, i);
      p += part::massoftype(1) * part::vxyzu(k, i);
    }
    EXPECT_NEAR(x, 0.0, 1e-13);
    EXPECT_NEAR(p, 0.0, 1e-13);
  }
  // With one unwarped disc the time scale is the orbit at the outer edge, here 150 about a mass of
  // 1. The period is about 11543, so the default factors 0.1 and 100 give an output interval of
  // about 1154.
  const double p = period(150.0, 1.0);
  EXPECT_DOUBLE_EQ(timestep::dtmax, 0.1 * p);
  EXPECT_DOUBLE_EQ(timestep::tmax, 100 * p);
}

// ---------------------------------------------------------------------------------------
// Equation of state per configuration
// ---------------------------------------------------------------------------------------
struct eos_case {
  const char* name;
  std::function<void()> set;
  // An expected isink of -1 means that the driver leaves it alone, since the test sets -1 before
  // each run. A 0 is a value the driver has written.
  int ieos, isink;
  double qfacdisc;
  // Each of these lines must be present in the log. Further lines are not looked at.
  std::vector<std::string> lines;
};

TEST_F(DiscDriver, EquationOfStateOfEachConfiguration) {
  // When several discs share one equation of state, the first active slot supplies the temperature
  // index: the circumbinary disc's 0.375 if it is there, otherwise the circumprimary disc's 0.5.
  // The discs that follow keep the default 0.25, so a wrong choice would show.
  const eos_case cases[] = {
      {"single_star", [] {}, 3, 0, 0.25, {" setting ieos=3 for locally isothermal disc around origin"}},
      {"circumprimary_only", [] { bound_binary({0, 1, 0, 0}); }, 6, 1, 0.25,
       {" setting ieos=6 for locally isothermal disc around sink"}},
      {"circumsecondary_only", [] { bound_binary({0, 0, 1, 0}); }, 6, 2, 0.25,
       {" setting ieos=6 for locally isothermal disc around sink"}},
      {"circumtriple", triple, 3, 0, 0.25, {" setting ieos=3 for locally isothermal disc around origin"}},
      {"three_discs_locally_isothermal",
       [] {
         bound_binary({1, 1, 1, 0});
         setup::qindex(1) = 0.375;
       },
       14, -1, 0.375,
       {" setting ieos=14 for locally isothermal from Farris et al. (2014)",
        " WARNING! setup_disc: using circumbinary (H/R)_ref to set global temperature"}},
      {"primary_and_secondary_locally_isothermal",
       [] {
         bound_binary({0, 1, 1, 0});
         setup::qindex(2) = 0.5;
       },
       14, -1, 0.5, {" WARNING! setup_disc: using circumprimary (H/R)_ref to set global temperature"}},
      {"three_discs_globally_isothermal",
       [] {
         bound_binary({1, 1, 1, 0});
         setup::use_global_iso = true;
       },
       1, -1, 0.0,
       {" setting ieos=1 for globally isothermal disc",
        " WARNING! setup_disc: using circumbinary (H/R)_ref to set global temperature"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // All cases run in one fixture, so the equation of state chosen by the previous case would
    // still be in force without this reset.
    io::set_io_unit_numbers();
    options::set_default_options();
    eos::isink = -1;
    write_job("job", c.set);
    ASSERT_FALSE(run("job").has_value()) << log.str();
    EXPECT_EQ(eos::ieos, c.ieos);
    EXPECT_EQ(eos::isink, c.isink);
    EXPECT_EQ(eos::qfacdisc, c.qfacdisc);
    for (const auto& l : c.lines) EXPECT_TRUE(has_line(log.str(), l)) << "missing: [" << l << "]";
  }
}

TEST_F(DiscDriver, GloballyIsothermalDiscsShareOneTemperature) {
  write_job("job", [] {
    bound_binary({1, 1, 1, 0});
    setup::use_global_iso = true;
    setup::h_r(1) = 0.1;
  });
  ASSERT_FALSE(run("job").has_value()) << log.str();
  // A single temperature has no radial slope, so the index is forced to 0 in every disc, whatever
  // the set-up file gave.
  for (int i = 1; i <= 3; ++i) EXPECT_EQ(setup::qindex(i), 0.0);
  // cs = (H/R) v_K equal at the three reference radii about their central masses
  EXPECT_DOUBLE_EQ(setup::h_r(2), 0.1 * std::sqrt(0.5 / 25.0 * 1.5 / 1.0));
  EXPECT_DOUBLE_EQ(setup::h_r(3), 0.1 * std::sqrt(0.5 / 25.0 * 1.5 / 0.5));
}

TEST_F(DiscDriver, ZeroTemperatureIndexKeepsTheEquationOfStateInForce) {
  write_job("job", [] { setup::qindex(1) = 0.0; });
  // The order matters: the defaults are restored first and the two values set after them, as
  // otherwise the reset would wipe out what the run is meant to keep.
  options::set_default_options();
  eos::ieos = 2;  // as an existing .in file may give it
  eos::qfacdisc = 0.6;
  ASSERT_FALSE(run("job").has_value()) << log.str();
  EXPECT_EQ(eos::ieos, 2);
  // With an index of 0 the driver chooses no equation of state. Had it copied the index as in the
  // other configurations, qfacdisc would now be 0.
  EXPECT_EQ(eos::qfacdisc, 0.6);
  EXPECT_EQ(log.str().find("setting ieos"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Several discs
// ---------------------------------------------------------------------------------------
TEST_F(DiscDriver, ThreeDiscsOfABoundBinary) {
  write_job("job", [] {
    bound_binary({1, 1, 1, 0});
    setup::np = 3500;
    // Only the three active discs count: 0.02 + 0.01 + 0.005 = 0.035. The 3500 particles split
    // into 2000, 1000 and 500, and the 0.05 of the fourth slot is ignored.
    setup::disc_m = {{0.02, 0.01, 0.005, 0.05}};
    setup::r_out(3) = 5.0;  // beyond the secondary's Roche lobe
    setup::alphass = 0.01;
  });
  ASSERT_FALSE(run("job").has_value()) << log.str();
  // headings in slot order
  const std::string text = log.str();
  const auto h1 = text.find("\n>>> Setting up circumbinary disc <<<\n");
  const auto h2 = text.find("\n>>> Setting up circumprimary disc <<<\n");
  const auto h3 = text.find("\n>>> Setting up circumsecondary disc <<<\n");
  // Each position is checked before the comparison, because npos is the largest value and a
  // missing last heading would otherwise look correctly ordered.
  ASSERT_NE(h1, std::string::npos);
  ASSERT_NE(h2, std::string::npos);
  ASSERT_NE(h3, std::string::npos);
  EXPECT_LT(h1, h2);
  EXPECT_LT(h2, h3);
  EXPECT_TRUE(has_line(text, " WARNING! setup_disc: Outer disc radius for circumsecondary > Roche lobe of secondary"));
  EXPECT_EQ(text.find("Roche lobe of primary"), std::string::npos);
  EXPECT_TRUE(has_line(text, " WARNING! setup_disc: multiple discs: cannot use alpha_AV for alpha_SS, setting equal to 0.1"));
  EXPECT_EQ(options::alpha, 0.1);
  // every disc starts from the alpha_SS asked for, not from the previous disc's alpha_AV
  int nrequested = 0;
  // The comparison adds 1 for each matching line. The number is formatted in the same way as the
  // log writes it, so the whole line has to agree.
  for (const auto& l : lines_of(text)) nrequested += l == " alphaSS requested = " + fort::format("(g11.4)", 0.01);
  EXPECT_EQ(nrequested, 3);
  for (const char* f : {"job-binary.discparams", "job-primary.discparams", "job-secondary.discparams"})
    EXPECT_TRUE(fs::exists(f)) << f;

  // counts in the ratio of the disc masses, one particle mass for all
  EXPECT_EQ(part::npart, 3500);
  // One particle mass serves all three discs, 0.035 / 3500 = 1e-5, which is why their particle
  // counts must follow their masses.
  EXPECT_NEAR(part::massoftype(1), 0.035 / 3500, 1e-18);
  // each disc about its own centre: the origin (the binary's centre of mass), sink 1, sink 2
  const struct {
    // The ranges rely on the discs being stored one after another in slot order. Each rmax is the
    // disc's outer radius with some margin: 50 becomes 60, 3 becomes 3.5 and 5 becomes 5.5.
    int first, last;
    double rmax;
    std::array<double, 3> centre;
  } discs[] = {
      {1, 2000, 60.0, {0, 0, 0}},
      {2001, 3000, 3.5, {part::xyzmh_ptmass(1, 1), part::xyzmh_ptmass(2, 1), part::xyzmh_ptmass(3, 1)}},
      {3001, 3500, 5.5, {part::xyzmh_ptmass(1, 2), part::xyzmh_ptmass(2, 2), part::xyzmh_ptmass(3, 2)}},
  };
  std::array<double, 3> bcom{};
  // The centre of the binary is worked out from the sinks as placed, with their masses 1 and 0.5.
  // It replaces the zeros in the first entry of the table, so a small shift of the whole system
  // does not matter.
  for (int k = 1; k <= 3; ++k) bcom[k - 1] = (part::xyzmh_ptmass(k, 1) * 1.0 + part::xyzmh_ptmass(k, 2) * 0.5) / 1.5;
  for (int d = 0; d < 3; ++d) {
    const auto& c = discs[d];
    const auto centre = d == 0 ? bcom : c.centre;
    int outside = 0;
    for (int i = c.first; i <= c.last; ++i) {
      double r2 = 0.0;
      for (int k = 1; k <= 3; ++k) r2 += std::pow(part::xyzh(k, i) - centre[k - 1], 2);
      if (std::sqrt(r2) > c.rmax) ++outside;
    }
    EXPECT_EQ(outside, 0) << "disc " << d + 1;
  }
  // With a bound binary the clock is its orbital period, about 162.2 for a separation of 10 and a
  // mass of 1.5, and not the period at the edge of one of the discs.
  const double p = period(10.0, 1.5);
  EXPECT_DOUBLE_EQ(timestep::dtmax, 0.1 * p);
  EXPECT_DOUBLE_EQ(timestep::tmax, 100 * p);
}

TEST_F(DiscDriver, InclinedDiscAboutABinary) {
  write_job("job", [] {
    bound_binary({1, 0, 0, 0});
    setup::incl(1) = 30.0;
  });
  ASSERT_FALSE(run("job").has_value()) << log.str();
  EXPECT_NE(log.str().find(" Disc specific angular momentum = ("), std::string::npos);
  EXPECT_NE(log.str().find(" Binary specific angular momentum = ("), std::string::npos);
  const auto at = log.str().find(" Angle between disc and binary = ");
  ASSERT_NE(at, std::string::npos);
  // The label has 33 characters, so reading starts one character after its end and takes six. The
  // earlier assertion is needed because adding 34 to npos would wrap around to a small offset.
  const double angle = std::stod(log.str().substr(at + 34, 6));
  EXPECT_NEAR(angle, 30.0, 0.5);
}

// ---------------------------------------------------------------------------------------
// Output interval and run length
// ---------------------------------------------------------------------------------------
TEST_F(DiscDriver, OutputTimesFollowTheRightPeriod) {
  struct time_case {
    const char* name;
    std::function<void()> set;
    // The periods are functions, not numbers, because they are called after the run: the planets
    // case reads a value that the set-up itself computes.
    std::function<double()> period, period2;  // period2 only for the triple
  };
  // Each case has a time scale of its own: the warp radius of 40 rather than the outer edge, the
  // duration of the flyby, the orbit of the outermost planet, and the wide orbit of the triple.
  const time_case cases[] = {
      {"warped_single_disc",
       [] {
         setup::iwarp(1) = 1;
         setup::r_warp(1) = 40.0;
         setup::h_warp(1) = 10.0;
       },
       [] { return period(40.0, 1.0); }, nullptr},
      {"flyby",
       [] {
         setup::nsinks = 2;
         setup::ibinary = 1;
         setup::m2 = 0.5;
         setup::iuse_disc = {{0, 1, 0, 0}};
         setup::r_out(2) = 50.0;
       },
       [] { return setflyby::get_t_flyby(1.0, 0.5, 200.0, 10.0); }, nullptr},
      {"planets",
       [] {
         setup::setplanets = 1;
         setup::nplanets = 2;
         setup::accr1 = 0.5;
       },
       [] {
         // the outer planet at 20 au, a little faster than Keplerian about the star alone
         EXPECT_NEAR(setup::period_planet_longest, period(20.0, 1.0), 0.05 * period(20.0, 1.0));
         return setup::period_planet_longest;
       },
       nullptr},
      {"triple_positive", triple, [] { return period(20.0, 1.8); }, [] { return period(1.0, 0.8); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_job("job", [&] {
      // The case's own settings come first, so it cannot undo the two factors. Both differ from
      // the defaults 0.1 and 100, which shows that the values in the file are used.
      c.set();
      setup::deltat = 0.25;
      setup::norbits = 7;
    });
    ASSERT_FALSE(run("job").has_value()) << log.str();
    EXPECT_DOUBLE_EQ(timestep::dtmax, 0.25 * c.period());
    EXPECT_DOUBLE_EQ(timestep::tmax, 7 * c.period());
  }
}

TEST_F(DiscDriver, TripleCountsInTightBinaryPeriodsWhenNegative) {
  write_job("job", [] {
    triple();
    setup::deltat = -0.5;
    setup::norbits = -20;
  });
  ASSERT_FALSE(run("job").has_value()) << log.str();
  EXPECT_EQ(part::nptmass, 3);
  // Negative factors select the tight orbit and count by their magnitude. Its period is about
  // 7.02, giving an output interval of 3.51 and a run length of 140.5; the wide orbit, with a
  // period of about 419, would give results some sixty times larger.
  const double p2 = period(1.0, 0.8);
  EXPECT_DOUBLE_EQ(timestep::dtmax, 0.5 * p2);
  EXPECT_DOUBLE_EQ(timestep::tmax, 20 * p2);
}

// ---------------------------------------------------------------------------------------
// Planet with a surface
// ---------------------------------------------------------------------------------------
TEST_F(DiscDriver, AtmosphereStaysOutOfTheCentreOfMassShift) {
  write_job("job", [] {
    setup::icentral = 0;
    setup::ipotential = 2;
    setup::m1 = 0.001;
    setup::m2 = 1.0;
    setup::accr1 = 0.01;
    setup::accr2 = 0.1;
    extern_binary::surface_force = true;
    setup::natmfrac = 0.25;
    setup::r_in(1) = setup::r_ref(1) = 2.0;
    setup::r_out(1) = 10.0;
  });
  ASSERT_FALSE(run("job").has_value()) << log.str();
  EXPECT_EQ(options::iexternalforce, 16);
  // The number of atmosphere particles is known only after the run. They come on top of np and are
  // stored behind the disc, from index 2001 on.
  const int natm = setup::npart_planet_atm;
  ASSERT_GT(natm, 0);
  EXPECT_EQ(part::npart, 2000 + natm);
  EXPECT_EQ(part::npartoftype(1), part::npart);
  // disc centred on the origin, atmosphere on the planet at rest
  std::array<double, 3> xd{}, xa{};
  // Both mean positions are gathered in one pass: a particle up to 2000 adds to the disc's mean, a
  // later one to the atmosphere's.
  for (int i = 1; i <= part::npart; ++i)
    for (int k = 1; k <= 3; ++k) (i <= 2000 ? xd : xa)[k - 1] += part::xyzh(k, i) / (i <= 2000 ? 2000 : natm);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(xd[k], 0.0, 1e-12);
  // The planet sits on the x axis at 1 minus its share of the mass. Had the atmosphere been
  // included in the shift to the centre of mass, the disc's mean would no longer be 0.
  EXPECT_NEAR(xa[0], 1.0 - extern_binary::binarymassr, 1e-3);
  // The velocities must be exactly 0. ASSERT ends the test at the first failure instead of
  // reporting every particle.
  for (int i = 2001; i <= part::npart; ++i)
    for (int k = 1; k <= 3; ++k) ASSERT_EQ(part::vxyzu(k, i), 0.0);
}

// ---------------------------------------------------------------------------------------
// The orbits.dat batch
// ---------------------------------------------------------------------------------------
TEST_F(DiscDriver, OrbitsBatchWritesOneSetupFilePerLine) {
  write_job("job", [] { bound_binary({1, 0, 0, 0}); });
  {
    std::ofstream o("orbits.dat");
    // free format: commas or blanks, a read going on to the next line, a blank line skipped,
    // and blank lines after the last orbit (a seventh value is refused: cli.orbit_batches)
    o << "10. 0.1 5. 0. 270. 180.\n20 0.2 10\n\n 30 90 0\n 30.0, 0.3, 15.0, 60.0, 0.0, 90.0\n\n\n";
  }
  // Status 0 is a deliberate stop: the batch only writes files, so no particle is placed and no
  // disc parameters appear. Three orbits use the letters A to C, hence no D file.
  EXPECT_EQ(run("job"), 0);
  EXPECT_EQ(part::npart, 0);
  EXPECT_FALSE(fs::exists("job.discparams"));
  EXPECT_FALSE(fs::exists("jobD.setup"));
  const auto base = options_of("job.setup");
  const std::set<std::string> elements{"binary_a", "binary_e", "binary_i", "binary_O", "binary_w", "binary_f"};
  const double a[] = {10.0, 20.0, 30.0}, e[] = {0.1, 0.2, 0.3}, inc[] = {5.0, 10.0, 15.0};
  int n = 0;
  for (const char* f : {"jobA.setup", "jobB.setup", "jobC.setup"}) {
    SCOPED_TRACE(f);
    ASSERT_TRUE(fs::exists(f));
    const auto opts = options_of(f);
    // An equal number of keys, together with the lookup of each key of the base file, shows that
    // both files hold the same keys. Outside the six elements the lines must agree character by
    // character.
    ASSERT_EQ(opts.size(), base.size());
    for (const auto& [key, line] : base) {
      if (elements.count(key)) continue;
      EXPECT_EQ(opts.at(key), line);
    }
    // The defaults are restored before each read, so a value cannot be left over from the file
    // read before.
    setup::set_setup_defaults();
    int ierr = 0;
    setup::read_setupfile(f, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(setup::binary_a, a[n]);
    EXPECT_EQ(setup::binary_e, e[n]);
    EXPECT_EQ(setup::binary_i, inc[n]);
    ++n;
  }
  // with the A file present the job's own set-up is placed
  EXPECT_FALSE(run("job").has_value()) << log.str();
  EXPECT_EQ(part::npart, 2000);
  EXPECT_EQ(part::nptmass, 2);
  // Reading jobC.setup has left 30 in this variable, so 10 shows that the run took its values from
  // job.setup again.
  EXPECT_EQ(setup::binary_a, 10.0);
}

TEST_F(DiscDriver, RefusedOrbitsBatchesWriteNothing) {
  struct batch_case {
    const char* name;
    std::string text;
    const char* message;
  };
  std::string many;
  // One orbit more than there are letters, each of them well formed, so only their number can be
  // refused.
  for (int i = 1; i <= 27; ++i) many += std::to_string(10 + i) + " 0 0 0 270 180\n";
  const batch_case cases[] = {
      {"more_than_26", many, "orbits.dat holds more than 26 orbits: one set-up file per letter A to Z"},
      {"no_orbit", "\n\n", "orbits.dat holds no line of six orbital elements"},
      {"header_line", "a e i O w f\n10 0 0 0 270 180\n", "orbits.dat line 1: the value a is not a number"},
      // a bad line in the middle must not end the batch as if the file ended there
      {"bad_middle_line", "10 0 0 0 270 180\n20 0.1 x 0 0 0\n30 0 0 0 0 0\n",
       "orbits.dat line 2: the value x is not a number"},
      {"trailing_word", "10 0 0 0 270 180\nend\n", "orbits.dat line 2: the value end is not a number"},
      {"nan", "10 nan 0 0 270 180\n", "orbits.dat line 1: the value nan is not a finite number"},
      {"infinity_on_a_continuation_line", "10 0 0 0 270 180\n20 0.1 0\n0 Infinity 180\n",
       "orbits.dat line 3: the value Infinity is not a finite number"},
      {"beyond_8_byte_range", "1e400 0 0 0 270 180\n", "orbits.dat line 1: the value 1e400 is not a finite number"},
      {"cut_short_by_the_end", "10 0 0 0 270 180\n20 0.1\n",
       "orbits.dat line 2: fewer than six orbital elements before the end of the file"},
      {"line_beyond_capacity", "10 0 0 0 270 180" + std::string(5000, ' ') + "\n",
       "orbits.dat line 1: line longer than 4096 characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_job("job", [] { bound_binary({1, 0, 0, 0}); });
    std::ofstream("orbits.dat") << c.text;
    EXPECT_EQ(run("job"), 1);
    // Several of these batches begin with a good orbit. Even then no A file may appear, so the
    // whole of orbits.dat has to be checked before the first file is written.
    EXPECT_FALSE(fs::exists("jobA.setup"));
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
  }
  // a batch whose second file cannot be written leaves no file of the batch behind
  log.str("");
  write_job("job", [] { bound_binary({1, 0, 0, 0}); });
  std::ofstream("orbits.dat") << "10 0 0 0 270 180\n20 0 0 0 270 180\n30 0 0 0 270 180\n";
  // A directory under the second name blocks that file after the first one's turn. The A file must
  // therefore be gone again, and the C file never made.
  fs::create_directory("jobB.setup");
  EXPECT_EQ(run("job"), 1);
  EXPECT_FALSE(fs::exists("jobA.setup"));
  EXPECT_FALSE(fs::exists("jobC.setup"));
  EXPECT_NE(log.str().find("cannot create the set-up file jobB.setup: Is a directory"), std::string::npos) << log.str();
  for (const auto& e : fs::directory_iterator("."))
    EXPECT_EQ(e.path().filename().string().rfind(".job", 0), std::string::npos) << e.path();  // no temporary left
}

// ---------------------------------------------------------------------------------------
// First run and refused set-up files
// ---------------------------------------------------------------------------------------
TEST_F(DiscDriver, MissingSetupFileAsksTheQuestionsAndStops) {
  // Each empty line accepts the default offered by a question, so the file written describes the
  // default job.
  std::istringstream answers(std::string(60, '\n'));
  fort::attach(5, &answers);
  // Status 0 marks a normal stop: the first run only writes the set-up file, and the user starts
  // the program again to place the disc.
  EXPECT_EQ(run("job"), 0);
  EXPECT_TRUE(has_line(log.str(), " job.setup not found: using interactive setup")) << log.str();
  EXPECT_NE(log.str().find("\n\n >>> please edit job.setup to set parameters for your problem then rerun "
                           "corvanesetup <<<\n"),
            std::string::npos);
  ASSERT_TRUE(fs::exists("job.setup"));
  EXPECT_EQ(part::npart, 0);
  EXPECT_FALSE(fs::exists("job.discparams"));
  // the file written holds the answers: read back, it places the default single-star disc
  setup::set_setup_defaults();
  int ierr = 0;
  setup::read_setupfile("job.setup", ierr);
  EXPECT_EQ(ierr, 0);
  // The full default of 1000000 is expected, since write_job did not lower it here. It exceeds the
  // test's particle store, so the file is only read back and not run.
  EXPECT_EQ(setup::np, 1000000);

  // a process other than the master (id 0) without the file stops quietly and writes nothing
  log.str("");
  EXPECT_EQ(run("other", 1), 0);
  EXPECT_FALSE(fs::exists("other.setup"));
  EXPECT_EQ(log.str().find("interactive"), std::string::npos);
}

TEST_F(DiscDriver, SetupFileThatCannotBeCreatedStopsBeforeTheQuestions) {
  std::istringstream answers(std::string(60, '\n'));
  fort::attach(5, &answers);
  // The directory nodir does not exist, so the file cannot be created. The driver must find this
  // out first, or the user would answer all the questions for nothing.
  EXPECT_EQ(run("nodir/job"), 1);
  const std::string message = " FATAL ERROR! setup_disc: cannot create nodir/job.setup: No such file or directory";
  EXPECT_NE(log.str().find(message), std::string::npos) << log.str();
  EXPECT_NE(err.str().find(message), std::string::npos) << err.str();
  EXPECT_EQ(log.str().find("CENTRAL OBJECT"), std::string::npos) << log.str();  // no question asked
  // A read position still at 0 shows that not a single answer was taken from the input.
  EXPECT_EQ(answers.tellg(), 0);
}

TEST_F(DiscDriver, RefusedSetupValuesStopWithStatusOne) {
  struct refused_case {
    const char* name;
    std::function<void()> set;
    const char* message;
  };
  const refused_case cases[] = {
      // line 1 of each file is the user's note put in front of the written file
      {"unknown_length_unit", [] { setup::dist_unit = "AU"; },
       " ERROR: length unit not recognised: dist_unit = AU in job.setup line 8"},
      {"unknown_mass_unit", [] { setup::mass_unit = "Msolar"; },
       " ERROR: mass unit not recognised: mass_unit = Msolar in job.setup line 9"},
      {"unknown_black_hole_mass_unit",
       [] {
         setup::icentral = 0;
         setup::ipotential = 3;
         setup::mass_unit = "x";
       },
       " ERROR: mass unit not recognised: mass_unit = x in job.setup line 9"},
      {"no_disc",
       [] {
         bound_binary({0, 0, 0, 0});
       },
       " ERROR: no disc is switched on in job.setup"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_job("job", c.set);
    // every value reads, the checks after the read fail: the user's file must stay as typed
    const std::string text = "# my notes\n" + slurp("job.setup");
    std::ofstream("job.setup") << text;
    log.str("");
    // write_job clears only the log, so err is emptied here to keep the message of the previous
    // case from passing for this one.
    err.str("");
    EXPECT_EQ(run("job"), 1);
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    EXPECT_EQ(slurp("job.setup"), text);
    EXPECT_EQ(part::npart, 0);
    EXPECT_FALSE(fs::exists("job.discparams"));
  }
}

TEST_F(DiscDriver, DamagedSetupFileIsKeptAndTheCompletedOneWrittenBeside) {
  write_job("job", [] {});
  std::string text = slurp("job.setup");
  // The line break and the exact padding in the search text make sure that the key np itself is
  // found, not a longer key or a comment that ends in the same letters.
  const auto at = text.find("\n                  np = ");
  ASSERT_NE(at, std::string::npos) << text;
  // The x goes in front of the number, so the value no longer reads as an integer. This has to
  // happen before the note is added, because the note would shift the position held in at.
  text.insert(text.find('=', at) + 2, "x");
  text.insert(0, "# my notes\n");
  std::ofstream("job.setup") << text;
  EXPECT_EQ(run("job"), 1);
  EXPECT_NE(log.str().find(" 1 error(s) during read of setup file job.setup"), std::string::npos) << log.str();
  EXPECT_NE(err.str().find(" 1 error(s) during read of setup file job.setup"), std::string::npos) << err.str();
  EXPECT_TRUE(has_line(log.str(), "  diff job.setup.new job.setup")) << log.str();
  EXPECT_TRUE(has_line(log.str(), "  mv job.setup.new job.setup")) << log.str();
  EXPECT_EQ(part::npart, 0);
  EXPECT_FALSE(fs::exists("job.discparams"));
  EXPECT_EQ(slurp("job.setup"), text);  // the user's file, comments and all
  // the completed file: every key, the value that could not be read as it was typed
  const auto completed = options_of("job.setup.new");
  // The damaged line still has its key and equals sign, so it counts in both files. Equal sizes
  // show that the completed file has lost no key and gained none.
  EXPECT_EQ(completed.size(), options_of("job.setup").size());
  // The completed file repeats the unreadable value as typed instead of putting a default in its
  // place, so the user can see what has to be corrected.
  EXPECT_NE(completed.at("np").find(" =  x       2000   ! "), std::string::npos) << completed.at("np");
}

// A disc that cannot be placed is named as its section of the set-up file names it.
TEST_F(DiscDriver, DiscThatCannotBePlacedIsNamedAsItsHeading) {
  // Each case makes one disc impossible to place. In the last one, a single particle has to be
  // shared between two discs, and the circumprimary disc is left with none.
  const struct {
    const char* name;
    std::function<void()> set;
    const char* message;
  } cases[] = {
      {"single star", [] { setup::h_r(1) = 5.0; }, "the pressure of the gas accretion disc exceeds its gravity"},
      {"binary",
       [] {
         bound_binary({0, 1, 0, 0});
         setup::h_r(2) = 5.0;
       },
       "the pressure of the circumprimary gas disc exceeds its gravity"},
      {"binary, a disc without particles",
       [] {
         bound_binary({0, 1, 1, 0});
         setup::np = 1;
       },
       "the circumprimary gas disc gets no particle of np: raise np (np = 1 in job.setup line 4)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    write_job("job", c.set);
    EXPECT_EQ(run("job"), 1);
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    // A single star's disc uses slot 1, the same as a circumbinary disc. The check makes sure that
    // no message takes its name from the slot alone.
    EXPECT_EQ(log.str().find("circumbinary"), std::string::npos) << log.str();
  }
}

TEST_F(DiscDriver, EveryDiscSwitchedOffIsSaidOnEveryRun) {
  write_job("job", [] { bound_binary({0, 0, 0, 0}); });
  // The job is written once and run twice. The second pass must give the same refusal, which it
  // would not if the first had changed the file.
  for (int pass = 1; pass <= 2; ++pass) {
    SCOPED_TRACE(pass);
    log.str("");
    EXPECT_EQ(run("job"), 1);
    EXPECT_NE(log.str().find("no disc is switched on in job.setup"), std::string::npos) << log.str();
    // The line about alphaSS is printed when a disc is being placed, so its absence shows that the
    // run stopped before that stage.
    EXPECT_EQ(log.str().find("alphaSS"), std::string::npos) << log.str();
  }
}

}  // namespace
