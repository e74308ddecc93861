// The particle-set checker on small fixtures: a clean gas disc about one sink, and variants of
// it that each carry one fault, with the exact error and warning counts and the key lines of
// each; and the coincident-particle search against a count of all pairs.
#include "main/checksetup.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/dust.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"

namespace corvane {
namespace {

// The fixture allocates twice this many slots, which is why 1000 and 2000 stand literally in the
// expected messages below.
constexpr int ndisc = 1000;
constexpr double rin = 1.0, rout = 10.0;
constexpr double hdisc = 0.1;  // smallest smoothing length of the disc

// Runs of blanks become one blank and the ends are trimmed, so that lines compare without
// the column widths of free-format numbers.
std::string squeeze(const std::string& s) {
  // A blank is skipped while the output is empty or already ends in one, which removes leading
  // blanks and shortens runs in a single pass.
  std::string out;
  for (const char c : s) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out += c;
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// A newline at the end of the text adds no empty entry, so the last element is the last line
// printed.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts lines, not occurrences: a line that holds the text twice adds one. Both sides are
// squeezed, so expected texts can be written with single blanks.
int count_lines_with(const std::string& text, const std::string& part) {
  int n = 0;
  for (const auto& line : lines_of(text)) n += squeeze(line).find(squeeze(part)) != std::string::npos;
  return n;
}

// Sets position, smoothing length and type only. Velocities and the count per type are left to the
// caller.
void set_gas(int i, double x, double y, double z, double h) {
  part::xyzh(1, i) = x;
  part::xyzh(2, i) = y;
  part::xyzh(3, i) = z;
  part::xyzh(4, i) = h;
  part::iphase(i) = part::isetphase(part::igas, true);
}

// The smoothing length, velocity and type of the target stay as they were, so a copied position
// creates a coincident pair and no other fault.
void copy_position(int from, int to) {
  for (int k = 1; k <= 3; ++k) part::xyzh(k, to) = part::xyzh(k, from);
}

// The sink count can only grow here, so sinks may be set in any order, but removing one needs an
// explicit reset as in disc_without_sink.
void set_sink(int n, double x, double y, double z, double m, double hacc) {
  part::xyzmh_ptmass(1, n) = x;
  part::xyzmh_ptmass(2, n) = y;
  part::xyzmh_ptmass(3, n) = z;
  part::xyzmh_ptmass(4, n) = m;
  part::xyzmh_ptmass(part::ihacc, n) = hacc;
  part::nptmass = std::max(part::nptmass, n);
}

// A thin Keplerian gas disc about a sink of unit mass at the origin: particles on a
// golden-angle spiral with radius growing with the particle number (so particle ndisc is
// the outermost), smoothing lengths 0.1 to 0.106, G = 1 in code units, isothermal gas.
void clean_disc() {
  // Overwrites the counts, the gas mass and the first 1000 particles, then sets sink 1. Test cases
  // call it first and add their fault afterwards, since a later call would wipe most changes out.
  part::npart = ndisc;
  part::npartoftype.fill(0);
  part::npartoftype(part::igas) = ndisc;
  part::massoftype(part::igas) = 1e-6;
  const double golden = 3.141592653589793 * (3.0 - std::sqrt(5.0));
  for (int i = 1; i <= ndisc; ++i) {
    // The square of the radius is spaced evenly, which gives each particle an equal share of the
    // disc's area. Particle 1 lies at sqrt(1 + 99 * 0.0005) = 1.024 and particle 1000 at sqrt(1 +
    // 99 * 0.9995) = 9.998, so none touches either edge.
    const double r = std::sqrt(rin * rin + (rout * rout - rin * rin) * (i - 0.5) / ndisc);
    const double phi = golden * i;
    // The remainder runs from 0 to 6, so the smallest smoothing length, exactly hdisc, occurs at
    // multiples of 7 and survives when a single particle is altered.
    set_gas(i, r * std::cos(phi), r * std::sin(phi), 0.01 * std::sin(0.37 * i), hdisc + 0.001 * (i % 7));
    // Circular speed for G = 1 and unit central mass, turned by a right angle from the radius
    // vector in the two lines below.
    const double v = 1.0 / std::sqrt(r);
    part::vxyzu(1, i) = -v * std::sin(phi);
    part::vxyzu(2, i) = v * std::cos(phi);
    part::vxyzu(3, i) = 0.0;
  }
  // The accretion radius equals the smallest smoothing length, a ratio of 1, which raises no
  // resolution warning. It also lies well inside rin, so no gas starts within the sink.
  set_sink(1, 0.0, 0.0, 0.0, 1.0, hdisc);
}

void disc_without_sink() {
  clean_disc();
  // Clearing the array as well as the count leaves no old mass or radius behind for a later sink
  // check to pick up.
  part::xyzmh_ptmass.fill(0.0);
  part::nptmass = 0;
}

// Particles 1..n moved inside radius r of the point (x0, y0), each at its own place.
void move_inside(int n, double x0, double y0, double r) {
  for (int i = 1; i <= n; ++i) {
    const double phi = 1.3 * i;
    // Half the radius keeps each particle clearly within the boundary, and the changing angle
    // keeps them apart, so the coincident-particle check stays quiet.
    part::xyzh(1, i) = x0 + 0.5 * r * std::cos(phi);
    part::xyzh(2, i) = y0 + 0.5 * r * std::sin(phi);
    part::xyzh(3, i) = 0.0;
  }
}

// One row of the table: build runs after SetUp and before the checker, the counts must match
// exactly, and after runs last on the full log for checks that text lines can't express.
struct checker_case {
  const char* name;
  std::function<void()> build;
  // Left empty, the checker is called without a restart choice. The restart cases pass true.
  std::optional<bool> restart;
  int nerror;
  int nwarn;
  std::vector<std::string> lines;   // each appears on some line (blanks squeezed)
  std::vector<std::string> absent;  // none of these appears
  std::function<void(const std::string& log)> after = {};
};

// Particle, sink, unit and equation-of-state data are global, so SetUp rebuilds them all for each
// test. The result is a state in which clean_disc passes with no error and no warning.
class CheckSetupFixture : public ::testing::Test {
 protected:
  std::ostringstream log;
  std::ostringstream err;  // standard error, which the error and warning lines reach too

  void SetUp() override {
    io::set_io_unit_numbers();
    fort::attach(6, &log);
    fort::attach(0, &err);
    // Releases whatever an earlier test may have left allocated before the store is sized for this
    // one.
    memory::deallocate_memory();
    memory::allocate_memory(2 * ndisc, {.part_only = true});
    options::set_default_options();
    part::init_part();
    // Zeroed in full, beyond the particles a case sets, so that slots past npart hold no
    // leftovers.
    part::xyzh.fill(0.0);
    part::vxyzu.fill(0.0);
    part::xyzmh_ptmass.fill(0.0);
    part::vxyz_ptmass.fill(0.0);
    // The time unit is left to follow from length, mass and G = 1. Sinks need that value of G, and
    // one case below breaks it by giving the time unit instead.
    units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
    eos::ieos = 1;
    eos::gamma = 1.0;
    // Non-zero on purpose: a zero value draws a sound-speed warning, and a negative one an error.
    eos::polyk = 0.0025;
    options::iexternalforce = 0;
    externalforces::accradius1_hard = 0.0;
    extern_binary::accradius1 = 0.5;
    extern_binary::accradius2 = 0.5;
    extern_binary::accretedmass1 = 0.0;
    extern_binary::accretedmass2 = 0.0;
  }
  void TearDown() override {
    memory::deallocate_memory({.part_only = true});
    fort::detach(6);
    fort::detach(0);
  }
};

class CheckSetupCases : public CheckSetupFixture,
                        public ::testing::WithParamInterface<checker_case> {};

TEST_P(CheckSetupCases, CountsAndKeyLines) {
  const checker_case& c = GetParam();
  c.build();
  // Started at -1, which no row expects, so a count the checker failed to set would show up as a
  // mismatch.
  int nerror = -1, nwarn = -1;
  checksetup::check_setup(nerror, nwarn, c.restart);
  const std::string out = log.str();
  EXPECT_EQ(nerror, c.nerror) << out;
  EXPECT_EQ(nwarn, c.nwarn) << out;
  // Expected texts need to appear at least once; where the number of lines matters, the row counts
  // them itself in its after function.
  for (const auto& l : c.lines) EXPECT_GE(count_lines_with(out, l), 1) << "missing: " << l << "\n" << out;
  for (const auto& l : c.absent) EXPECT_EQ(count_lines_with(out, l), 0) << "unexpected: " << l << "\n" << out;
  if (c.after) c.after(out);
}

// These strings must stay above the table: its rows copy them during static initialisation, which
// runs in order of definition within a source file.
const std::string ok_line = "Particle setup OK";
const std::string com_line = "Centre of mass is at (x,y,z) = (";

// Kept at file scope because build and after are separate functions with no other way to hand
// values over.
std::vector<double> saved_h;
void save_h() {
  saved_h.assign(static_cast<std::size_t>(part::npart), 0.0);
  for (int i = 1; i <= part::npart; ++i) saved_h[static_cast<std::size_t>(i - 1)] = part::xyzh(4, i);
}
// Compares for exact equality, since the checker has no reason to touch these values; a tolerance
// could hide a value that was changed and restored by arithmetic.
void expect_h_unchanged() {
  for (int i = 1; i <= part::npart; ++i) {
    ASSERT_EQ(part::xyzh(4, i), saved_h[static_cast<std::size_t>(i - 1)]) << "particle " << i;
  }
}

const checker_case cases[] = {
    {"CleanDisc", clean_disc, {}, 0, 0, {com_line}, {"WARNING", "Warning", "Error", "ERROR"},
     [](const std::string& out) {
       const auto lines = lines_of(out);
       ASSERT_FALSE(lines.empty());
       // The setup line must be the very last one, so nothing may be printed after it.
       EXPECT_EQ(lines.back(), " Particle setup OK");
     }},
    {"NoParticles",
     [] {
       part::npart = 0;
       part::npartoftype.fill(0);
       part::nptmass = 0;
     },
     {}, 0, 1, {"WARNING! setup: npart = 0 (and no sink particles either)"}, {ok_line},
     [](const std::string& out) {
       const auto lines = lines_of(out);
       ASSERT_FALSE(lines.empty());
       // The total mass is 0 here, and the printed centre has to be zeros, not the NaN that a
       // division by it would give.
       EXPECT_EQ(lines.back(), " Centre of mass is at (x,y,z) = ( 0.000E+00,  0.000E+00,  0.000E+00)");
     }},
    {"SinksButNoParticles",
     [] {
       clean_disc();
       // The sink of the disc stays, which separates this warning from the one for a completely
       // empty setup.
       part::npart = 0;
       part::npartoftype.fill(0);
     },
     {}, 0, 1, {"WARNING! setup contains no SPH particles (but has 1 point masses)"}, {ok_line}},
    {"AllTypesUnassigned",
     [] {
       clean_disc();
       for (int i = 1; i <= ndisc; ++i) part::iphase(i) = 0;
     },
     {}, 0, 0, {ok_line}, {},
     [](const std::string&) {
       // Type 0 on all particles is taken as "not assigned yet" and filled in as gas, without an
       // error or warning.
       for (int i = 1; i <= ndisc; ++i) ASSERT_EQ(part::iphase(i), 1) << "particle " << i;
     }},
    {"AllTypesUnassignedWithNonGasCounts",
     [] {
       clean_disc();
       for (int i = 1; i <= ndisc; ++i) part::iphase(i) = 0;
       // The counts still add up to 1000, so the check of their sum against npart passes, and the
       // two errors come from the types alone.
       part::npartoftype(part::igas) = ndisc - 2;
       part::npartoftype(part::istar) = 2;
       part::massoftype(part::istar) = 1e-6;
     },
     // the types are assigned as gas, so the census then disagrees with the counts
     {}, 2, 0,
     {"Error in setup: npartoftype > 0 for non-gas particles, but types have not been assigned",
      "ERROR: sum of types in iphase is not equal to npartoftype"},
     {}},
    {"SomeTypesUnassigned",
     [] {
       clean_disc();
       // A mixture can't be filled in by default, so it is an error. The census finds 1000 - 12 =
       // 988 gas particles, which makes the count comparison fail too.
       for (int i = 1; i <= 12; ++i) part::iphase(i) = 0;
     },
     {}, 3, 0,
     {"Error in setup: types need to be assigned to all particles (or none)",
      "ERROR: unknown particle type 0 on particle 1",
      "ERROR: unknown value of particle type on 12 particles", "n(via iphase)= 988 0 0 0 0 0 0 0",
      "npartoftype = 1000 0 0 0 0 0 0 0", "ERROR: sum of types in iphase is not equal to npartoftype"},
     {ok_line},
     [](const std::string& out) {
       // Fewer lines than the twelve faulty particles: the listing is cut short, while the summary
       // line still gives the full number.
       EXPECT_EQ(count_lines_with(out, "ERROR: unknown particle type"), 9);
       EXPECT_EQ(part::iphase(1), 0);  // nothing repaired
     }},
    {"CountsDisagree",
     [] {
       clean_disc();
       // 1003 - 3 = 1000, so the sum agrees with npart and its error stays absent. The negative
       // count and the comparison with the types must each catch the fault by themselves.
       part::npartoftype(part::igas) = ndisc + 3;
       part::npartoftype(part::istar) = -3;
     },
     {}, 2, 0,
     {"Error in setup: npartoftype -ve: 1003 0 0 -3 0 0 0 0",
      "ERROR: sum of types in iphase is not equal to npartoftype"},
     {"ERROR: sum of npartoftype /= npart"}},
    {"CountAboveCapacity",
     [] {
       // every slot of the store holds a particle, and the count claims one more
       clean_disc();
       // The extra particles sit on a line from 30.01 to 40, outside the disc and 0.01 apart, so
       // they add no coincident pair.
       for (int i = ndisc + 1; i <= dim::maxp; ++i) set_gas(i, 20.0 + 0.01 * i, 0.0, 0.0, hdisc);
       part::npartoftype(part::igas) = dim::maxp;
       part::npart = dim::maxp + 1;
     },
     {}, 2, 0,
     {"Error in setup: npart ( 2001 ) > maxp ( 2000 )",
      "ERROR: sum of npartoftype /= npart: np= 2001 but sum= 2000"},
     {}},
    {"GlobalParametersUnset",
     [] {
       clean_disc();
       eos::gamma = 0.0;
       // A zero value is a warning and not an error, unlike the negative one in the next row. The
       // single error comes from hfact.
       eos::polyk = 0.0;
       part::hfact = 0.9;
     },
     // gamma 0 is also reset to 1 for the isothermal gas
     {}, 1, 3,
     {"WARNING! Error in setup: gamma not set (should be set > 0 even if not used)",
      "Error in setup: hfact =", "in setup, speed of sound will be zero in equation of state",
      "*** Resetting gamma to 1, gamma ="},
     {"Error in setup: polyk"}},
    {"NegativePolyk",
     [] {
       clean_disc();
       eos::polyk = -1.0;
     },
     {}, 1, 1, {"Error in setup: polyk =", "WARNING! polyk ="}, {}},
    {"NonIdealEos",
     [] {
       clean_disc();
       // Gamma stays at 1, so the missing temperature is the only thing to report.
       eos::ieos = 10;
     },
     {}, 0, 1, {"WARNING! Using non-ideal EoS but not storing temperature"}, {}},
    {"CoincidentPairLastInRadius",
     [] {
       clean_disc();
       // The pair is the outermost in radius, so a search that ends one step early would miss it.
       copy_position(ndisc, ndisc - 1);
     },
     {}, 0, 1,
     {"WARNING: particles of same type at same position:", "Error in setup: 1 of 1000 particles have identical or near-identical positions"},
     {ok_line}},
    {"CoincidentPairOfDifferentTypes",
     [] {
       clean_disc();
       copy_position(ndisc, ndisc - 1);
       // A pair counts only if both types agree. The counts and the boundary mass are adjusted
       // with it, so that no other check fires.
       part::iphase(ndisc - 1) = part::isetphase(part::iboundary, true);
       part::npartoftype(part::igas) = ndisc - 1;
       part::npartoftype(part::iboundary) = 1;
       part::massoftype(part::iboundary) = 1e-6;
     },
     {}, 0, 0, {ok_line}, {"same position"}},
    {"ThreeCoincidentGasParticles",
     [] {
       clean_disc();
       // Three particles at one place form three pairs: 100 with 500, 100 with 900 and 500 with
       // 900. The reported number is therefore one of pairs, although the message speaks of
       // particles.
       copy_position(500, 100);
       copy_position(500, 900);
     },
     {}, 0, 1, {"Error in setup: 3 of 1000 particles have identical or near-identical positions"}, {},
     [](const std::string& out) {
       EXPECT_EQ(count_lines_with(out, "WARNING: particles of same type at same position:"), 3);
     }},
    {"CoincidentPairSeparatedInRadiusOrder",
     [] {
       // particle 2 lies between 1 and 3 in distance from the origin, on another axis
       clean_disc();
       // Particles 1 and 3 are 1e-9 apart, below the limit of 2^-26, about 1.5e-8. Sorted by
       // radius, particle 2 falls between them, so comparing only direct neighbours in the sorted
       // order would miss the pair.
       set_gas(1, 20.0, 0.0, 0.0, hdisc);
       set_gas(2, 0.0, 20.0 + 5e-10, 0.0, hdisc);
       set_gas(3, 20.0 + 1e-9, 0.0, 0.0, hdisc);
     },
     {}, 0, 1, {"Error in setup: 1 of 1000 particles have identical or near-identical positions"}, {}},
    {"ZeroSmoothingLength",
     [] {
       clean_disc();
       // Zero marks a dead particle. It is both warned about and counted as an error in a new
       // setup; the dead list is rebuilt with it at the head, and the gas count drops to 999.
       part::xyzh(4, 7) = 0.0;
     },
     {}, 1, 1,
     {"ZOMBIE ALERT: 1 DEAD PARTICLES in particle setup", "REBUILDING DEAD PARTICLE LIST...",
      "particle 7 h =", "Error in setup: negative, zero or ridiculous h on 1 of 1000 particles",
      "hmin ="},
     {ok_line},
     [](const std::string&) {
       EXPECT_EQ(part::ideadhead, 7);
       EXPECT_EQ(part::npartoftype(part::igas), ndisc - 1);
     }},
    {"ZeroSmoothingLengthOnRestart",
     [] {
       clean_disc();
       // With restart true the same value is no longer an error, since a running simulation may
       // hold dead particles; only the warning stays.
       part::xyzh(4, 7) = 0.0;
     },
     true, 0, 1, {"ZOMBIE ALERT: 1 DEAD PARTICLES in particle setup"}, {"ridiculous h"}},
    {"DeadListKeptWhenNotEmpty",
     [] {
       clean_disc();
       part::xyzh(4, 7) = 0.0;
       part::xyzh(4, 9) = 0.0;
       // Particle 9 is the whole list, ended by 0, while particle 7 is dead but not on it. Both
       // are reported, yet an existing list and the counts are left alone.
       part::ll(9) = 0;
       part::ideadhead = 9;
     },
     true, 0, 1, {"ZOMBIE ALERT: 2 DEAD PARTICLES in particle setup"}, {"REBUILDING"},
     [](const std::string&) {
       EXPECT_EQ(part::ideadhead, 9);
       EXPECT_EQ(part::npartoftype(part::igas), ndisc);
     }},
    {"HugeSmoothingLength",
     [] {
       clean_disc();
       // Positive, so the particle isn't dead, but far too large to be a sensible length: an error
       // without the dead-particle warning.
       part::xyzh(4, 3) = 2e20;
     },
     {}, 1, 0, {"Error in setup: negative, zero or ridiculous h on 1 of 1000 particles"}, {}},
    {"NaNValues",
     [] {
       clean_disc();
       // Each affected particle adds one error: two for positions and one for a velocity make
       // three.
       part::xyzh(1, 4) = std::numeric_limits<double>::quiet_NaN();
       part::xyzh(1, 5) = std::numeric_limits<double>::quiet_NaN();
       part::vxyzu(2, 6) = std::numeric_limits<double>::quiet_NaN();
     },
     // two particles with NaN positions are no coincident pair
     {}, 3, 0,
     {"NaN in position/smoothing length (xyzh array) : 4", "NaN in position/smoothing length (xyzh array) : 5",
      "NaN in velocity field (vxyzu array) : 6"},
     {"same position"}},
    {"WrongGamma",
     [] {
       clean_disc();
       // The mismatch is repaired and counted as a warning, so a run could go on with the value
       // checked after the call.
       eos::gamma = 5.0 / 3.0;
     },
     {}, 0, 1,
     {"*** Error in setup: using isothermal EOS, but gamma =", "*** Resetting gamma to 1, gamma ="},
     {ok_line}, [](const std::string&) { EXPECT_EQ(eos::gamma, 1.0); }},
    {"AdiabaticGammaKept",
     [] {
       clean_disc();
       eos::gamma = 5.0 / 3.0;
       // The same gamma is valid with this equation of state and must come through bit for bit,
       // which the exact comparison checks.
       eos::ieos = 2;
     },
     {}, 0, 0, {ok_line}, {}, [](const std::string&) { EXPECT_EQ(eos::gamma, 5.0 / 3.0); }},
    {"ZeroGasMass",
     [] {
       clean_disc();
       // A zero mass is only a warning; the negative mass in the next row is an error.
       part::massoftype(part::igas) = 0.0;
     },
     {}, 0, 1, {"WARNING: npartoftype > 0 for gas particles but massoftype = 0"}, {"Error in setup: massoftype"}},
    {"NegativeGasMass",
     [] {
       clean_disc();
       part::massoftype(part::igas) = -1e-6;
     },
     {}, 1, 0, {"Error in setup: massoftype =", "for gas particles (ngas = 1000 )"}, {}},
    {"SinksOnTopOfEachOther",
     [] {
       clean_disc();
       // At zero separation the error takes the place of the accretion-radius warning, so one
       // fault isn't reported twice.
       set_sink(2, 0.0, 0.0, 0.0, 0.5, hdisc);
     },
     {}, 1, 0, {"Error in setup: sink 2 on top of sink 1 at"}, {"within each others"}},
    {"SinksWithinAccretionRadii",
     [] {
       clean_disc();
       // The separation of 0.05 is below both radii, 0.1 and 0.06. With hmin = 0.1 the smaller
       // sink has a ratio of about 1.7, which still raises no resolution warning.
       set_sink(2, 0.05, 0.0, 0.0, 0.5, 0.6 * hdisc);
     },
     {}, 0, 1, {"Warning: sinks 1 and 2 within each others accretion radii: sep ="}, {"on top of"}},
    {"TooManySinks",
     [] {
       clean_disc();
       // Only the count is raised, past the end of the array. The checks of single sinks must then
       // be skipped, as the absent texts show, because they would read outside it.
       part::nptmass = 1001;
     },
     {}, 1, 0, {"Error in setup: nptmass = 1001 exceeds ptmass array dimensions of 1000 : rebuild with cmake -DCORVANE_MAXPTMASS=1001"},
     {"zero mass", "accretion radius"}},
    {"SinkWithoutMassOrRadius",
     [] {
       clean_disc();
       // Sink 2 gives one warning for its mass and one error for its radius. The infinite mass of
       // sink 3 is the second error.
       set_sink(2, 3.0, 3.0, 0.0, 0.0, 0.0);
       set_sink(3, -3.0, 3.0, 0.0, std::numeric_limits<double>::infinity(), hdisc);
     },
     {}, 2, 1,
     {"WARNING: 1 sink particles have zero mass", "Error in setup: sink 2 has accretion radius",
      "Error in setup: sink 3 mass ="},
     {}},
    {"UnresolvedSinkAccretionRadius",
     [] {
       clean_disc();
       // hmin/racc is 0.1/0.04 = 2.5, enough to trigger the warning. The accretion radius is what
       // changes, so the gas stays as it was.
       part::xyzmh_ptmass(part::ihacc, 1) = 0.04;
     },
     {}, 0, 1,
     {"Warning: sink 1 has unresolved accretion radius: hmin/racc =", "(this makes the code run pointlessly slow)"},
     {}},
    {"AccretedParticleKeepsSinkResolutionCheck",
     [] {
       // hmin is taken over live particles: an accreted one must not hide the warning
       clean_disc();
       // A negative smoothing length marks an accreted particle. With restart true it adds neither
       // an error nor a dead-particle warning, so the one warning left is that of the sink.
       part::xyzh(4, 3) = -0.001;
       part::xyzmh_ptmass(part::ihacc, 1) = 0.04;
     },
     true, 0, 1, {"Warning: sink 1 has unresolved accretion radius: hmin/racc ="}, {}},
    {"ColdLuminousSink",
     [] {
       clean_disc();
       part::xyzmh_ptmass(part::ilum, 1) = 1.0;
       // The luminosity in the line above is set as well, so the sink counts as a source and its
       // low temperature is worth a warning.
       part::xyzmh_ptmass(part::iteff, 1) = 50.0;
     },
     {}, 0, 1, {"WARNING: sink particle temperature less than 100K"}, {}},
    {"SinksWithoutGravitationalUnits",
     [] {
       clean_disc();
       // With the time unit given directly, G in code units follows from the three units and is no
       // longer 1.
       units::set_units({.dist = physcon::au, .mass = physcon::solarm, .time = 1.0});
     },
     {}, 1, 0, {"Error in setup: sink particles used but G /= 1 in code units, got G="}, {}},
    {"PointMassWithParticlesInsideHardRadius",
     [] {
       disc_without_sink();
       options::iexternalforce = externalforces::iext_star;
       externalforces::accradius1_hard = 0.9;
       // The disc starts beyond 1.02, so the five particles moved to a distance of 0.45 are the
       // only ones inside the hard radius of 0.9.
       move_inside(5, 0.0, 0.0, 0.9);
       save_h();
     },
     {}, 0, 2,
     {"WARNING: iexternalforce=1 does not conserve momentum - use a sink particle at r=0 if you care about this",
      "Warning: 5 of 1000 particles setup within the accretion boundary"},
     {"unresolved"},
     [](const std::string&) {
       // The checker has to find out which particles would be accreted without accreting them:
       // smoothing lengths and types must be the same as before.
       expect_h_unchanged();
       for (int i = 1; i <= 5; ++i) EXPECT_EQ(part::iphase(i), 1) << "particle " << i;
     }},
    {"PointMassOnRestart",
     [] {
       disc_without_sink();
       options::iexternalforce = externalforces::iext_star;
       externalforces::accradius1_hard = 0.9;
       // Small enough against hmin = 0.1 to be unresolved, and five particles lie inside the hard
       // radius, yet on a restart neither is reported. The momentum warning is.
       extern_binary::accradius1 = 0.01;
       move_inside(5, 0.0, 0.0, 0.9);
     },
     true, 0, 1, {"WARNING: iexternalforce=1 does not conserve momentum"},
     {"within the accretion boundary", "unresolved"}},
    {"UnresolvedCentralAccretionRadius",
     [] {
       disc_without_sink();
       options::iexternalforce = externalforces::iext_star;
       // Both radii are now at most a tenth of hmin, while no particle is near the origin, so the
       // resolution warning comes without the boundary one.
       externalforces::accradius1_hard = 0.001;
       extern_binary::accradius1 = 0.01;
     },
     {}, 0, 2,
     {"Warning: accretion radius is unresolved by a factor of hmin/racc =",
      "(this will cause the code to run needlessly slow)"},
     {"within the accretion boundary"}},
    {"BinaryPotentialWithParticlesInsideStars",
     [] {
       disc_without_sink();
       options::iexternalforce = externalforces::iext_binary;
       extern_binary::accradius1 = 0.1;
       extern_binary::accradius2 = 0.1;
       // Brings the potential to time 0 before the star positions are read; the particles placed
       // below depend on them.
       externalforces::update_externalforce(options::iexternalforce, 0.0, 0.0);
       move_inside(3, extern_binary::x1, extern_binary::y1, 0.1);
       for (int i = 4; i <= 5; ++i) {
         // Particles 4 and 5 lie 0.04 and 0.05 from the second star. With the three around the
         // first star that makes the five in the message.
         part::xyzh(1, i) = extern_binary::x2 + 0.01 * i;
         part::xyzh(2, i) = extern_binary::y2;
         part::xyzh(3, i) = 0.0;
       }
       save_h();
     },
     {}, 0, 1, {"Warning: 5 of 1000 particles setup within the accretion boundary"}, {"unresolved"},
     [](const std::string&) {
       expect_h_unchanged();
       // The trial accretion must not add to the mass counters either, or the run would start with
       // mass it never accreted.
       EXPECT_EQ(extern_binary::accretedmass1, 0.0);
       EXPECT_EQ(extern_binary::accretedmass2, 0.0);
     }},
    {"DustParticlesWithoutDust",
     [] {
       clean_disc();
       part::iphase(ndisc) = part::isetphase(part::idust, true);
       part::npartoftype(part::igas) = ndisc - 1;
       part::npartoftype(part::idust) = 1;
       // Count, type and mass all agree for the dust particle, so the missing build option is the
       // only error. The one-fluid advice stays absent because dust fractions aren't in use.
       part::massoftype(part::idust) = 1e-8;
     },
     {}, 1, 0, {"Error in setup: dust particles present but -DDUST is not set"},
     {"CORVANE_RESTART_ONEFLUID", "DELETING"}},
    // the dump stores h and the time steps as 4-byte reals: what is 0 or infinite there is
    // an error although it is a sound 8-byte value
    {"SmoothingLengthsVanishInTheDump",
     [] {
       clean_disc();
       // The smallest 4-byte real above 0 is about 1.4e-45, so 1e-50 rounds to 0 there. Particle 6
       // with 1e-40 survives, which is why five particles are reported and not six.
       for (int i = 1; i <= 5; ++i) part::xyzh(4, i) = 1e-50;
       part::xyzh(4, 6) = 1e-40;  // a subnormal 4-byte real, not 0
     },
     {}, 1, 0, {"Error in setup: h is zero in the 4-byte reals of the dump on 5 of 1000 particles"},
     {ok_line, "negative, zero or ridiculous h"},
     [](const std::string& out) { EXPECT_EQ(count_lines_with(out, " h = 1.0000000000000000E-050"), 5) << out; }},
    {"TimeStepsOverflowInTheDump",
     [] {
       clean_disc();
       // Above the largest 4-byte real, about 3.4e38, so the stored step becomes infinite. All
       // 1000 particles are affected, but the fault counts as one error.
       timestep::dtmax = 1e45;
     },
     {}, 1, 0, {"is zero or infinite in the 4-byte reals of the dump on 1000 of 1000 particles"}, {ok_line}},
    {"TimeStepsVanishInTheDump",
     [] {
       clean_disc();
       timestep::dtmax = 1e-50;
     },
     {}, 1, 0, {"is zero or infinite in the 4-byte reals of the dump on 1000 of 1000 particles"}, {ok_line}},
    {"TimeStepAtTheLargestFourByteReal",
     [] {
       clean_disc();
       // Just under that limit, so the conversion stays finite and nothing is reported.
       timestep::dtmax = 3.0e38;
     },
     {}, 0, 0, {ok_line}, {"4-byte reals"}},
};

INSTANTIATE_TEST_SUITE_P(CheckSetup, CheckSetupCases, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<checker_case>& tp) {
                           // The row's name becomes part of the test name, so it must be unique
                           // and made of letters and digits only.
                           return std::string(tp.param.name);
                         });

// One-fluid dust: the species checks, the dust fractions and the mean dust-to-gas ratio.
// The reasons of a refused or doubtful set are seen where the error count is: each error and
// warning line of the log, with the line that goes on with it, is on standard error too; the
// summary lines are not.
TEST_F(CheckSetupFixture, ErrorAndWarningLinesReachStandardError) {
  clean_disc();
  set_sink(2, 3.0, 3.0, 0.0, 0.0, 0.0);             // no mass, no accretion radius
  set_sink(3, 0.05, 0.0, 0.0, 0.5, 0.6 * hdisc);    // inside sink 1's accretion radius
  // This leaves sink 1 with a radius of 1e-4. The warning for sinks 1 and 3, 0.05 apart, now rests
  // on sink 3's own radius of 0.06, so the larger of the two radii decides.
  part::xyzmh_ptmass(part::ihacc, 1) = 1e-3 * hdisc;  // unresolved accretion radius
  part::xyzh(2, 4) = std::numeric_limits<double>::quiet_NaN();
  part::vxyzu(3, 6) = std::numeric_limits<double>::quiet_NaN();
  copy_position(ndisc, ndisc - 1);
  int nerror = -1, nwarn = -1;
  checksetup::check_setup(nerror, nwarn, {});
  const std::string out = log.str();
  // Lower bounds are enough here: they make sure there is something to look for, and the texts
  // below decide the test.
  ASSERT_GE(nerror, 1) << out;
  ASSERT_GE(nwarn, 2) << out;
  const std::vector<std::string> reasons = {
      "Error in setup: sink 2 has accretion radius", "Warning: sinks 1 and 3 within each others accretion radii",
      "WARNING: 1 sink particles have zero mass", "has unresolved accretion radius",
      "(this makes the code run pointlessly slow)", "NaN in position/smoothing length (xyzh array) : 4",
      "NaN in velocity field (vxyzu array) : 6", "WARNING: particles of same type at same position:",
      "Error in setup: 1 of 1000 particles have identical or near-identical positions"};
  for (const auto& l : reasons) {
    EXPECT_GE(count_lines_with(out, l), 1) << "log lacks: " << l << "\n" << out;
    EXPECT_GE(count_lines_with(err.str(), l), 1) << "standard error lacks: " << l << "\n" << err.str();
  }
  EXPECT_EQ(count_lines_with(err.str(), com_line), 0) << err.str();
  // The reverse direction: whatever reaches standard error must be on the log too, so the log
  // remains the complete record.
  for (const auto& line : lines_of(err.str())) EXPECT_GE(count_lines_with(out, line), 1) << "not on the log: " << line;
}

TEST_F(CheckSetupFixture, OneFluidDustFractions) {
  clean_disc();
  options::use_dustfrac = true;
  part::ndustsmall = 1;
  part::ndusttypes = 1;
  part::grainsize(1) = 1.0 / units::udist;  // 1 cm
  part::graindens(1) = 3.0 / units::unit_density;
  // Allocated by this test and released in its last line. The checks in between are EXPECT and not
  // ASSERT, so a failure can't skip the release.
  part::dustfrac.allocate(dim::maxp);
  for (int i = 1; i <= ndisc; ++i) part::dustfrac(1, i) = 0.01;
  part::dustfrac(1, 5) = 1.5;
  // 1.0 is inside the allowed range, so it is a warning and not an error. It is left out of the
  // mean, where f/(1 - f) would divide by zero, and so is the invalid 1.5.
  part::dustfrac(1, 6) = 1.0;
  int nerror = -1, nwarn = -1;
  checksetup::check_setup(nerror, nwarn);
  const std::string out = log.str();
  EXPECT_EQ(nerror, 1) << out;
  EXPECT_EQ(nwarn, 1) << out;
  EXPECT_EQ(count_lines_with(out, "particle 5 dustfrac ="), 1) << out;
  EXPECT_EQ(count_lines_with(out, "ERROR: 1 of 1000 particles with dustfrac outside [0,1]"), 1) << out;
  EXPECT_EQ(count_lines_with(out, "WARNING: 1 of 1000 PARTICLES ARE PURE DUST (dustfrac=1.0)"), 1) << out;
  // 998 particles with f = 0.01: f/(1 - f) averaged over them
  EXPECT_EQ(count_lines_with(out, " Mean dust-to-gas ratio is  1.010E-02"), 1) << out;
  part::dustfrac.deallocate();
}

TEST_F(CheckSetupFixture, OneFluidDustSpeciesUnset) {
  clean_disc();
  dust::idrag = 1;  // the drag law that needs the grain sizes and densities checked here
  options::use_dustfrac = true;
  // These counts give two errors: no small species although dust fractions are in use, and 0 + 1
  // differs from 2. The negative size and the zero density of species 1 bring the total to four.
  part::ndustsmall = 0;
  part::ndustlarge = 1;
  part::ndusttypes = 2;
  part::grainsize(1) = -1.0;
  part::graindens(1) = 0.0;
  part::grainsize(2) = 2e6 / units::udist;  // 20 km
  part::graindens(2) = 1.0;
  int nerror = -1, nwarn = -1;
  checksetup::check_setup(nerror, nwarn);
  const std::string out = log.str();
  EXPECT_EQ(nerror, 4) << out;
  // the huge grain, and no dust fraction stored anywhere
  EXPECT_EQ(nwarn, 2) << out;
  // Each text must appear exactly once. The warning about the previous warning is a continuation
  // and isn't counted, which is why nwarn is 2 while three lines begin with that word.
  for (const char* l : {"ERROR: Using one fluid dust but no dust types have been set (ndustsmall= 0 )",
                        "ERROR: nsmall + nlarge 1 not equal to ndusttypes: 2", "ERROR: grainsize =",
                        "ERROR: graindens =", "WARNING: grainsize is HUGE (>10km) in dust bin 2 : s =",
                        "WARNING: one fluid dust is used but dust fraction is zero everywhere",
                        "WARNING about the previous WARNING: maxdusttypes > 1 so dust arrays are unnecessarily large!",
                        "Recompile with maxdusttypes = 1 for better efficiency."}) {
    EXPECT_EQ(count_lines_with(out, l), 1) << l << "\n" << out;
  }
}

// A two-fluid set restarted with one-fluid dust: CORVANE_RESTART_ONEFLUID=yes deletes the dust
// particles and compacts the store; without it the checker only advises.
TEST_F(CheckSetupFixture, OneFluidRestartDeletesDustParticles) {
  // Both passes share one SetUp, so the log is emptied and the disc rebuilt at the start of each.
  // The second pass also shows that a value which merely begins with yes is accepted.
  for (const bool deleting : {false, true}) {
    SCOPED_TRACE(deleting);
    log.str("");
    clean_disc();
    options::use_dustfrac = true;
    part::ndustsmall = 1;
    part::ndusttypes = 1;
    part::grainsize(1) = 1.0 / units::udist;
    part::graindens(1) = 1.0;
    // One index near the start and one in the middle, so compaction has to fill gaps and not just
    // shorten the count.
    for (const int i : {10, 500}) part::iphase(i) = part::isetphase(part::idust, true);
    part::npartoftype(part::igas) = ndisc - 2;
    part::npartoftype(part::idust) = 2;
    part::massoftype(part::idust) = 1e-8;
    if (deleting) {
      ::setenv("CORVANE_RESTART_ONEFLUID", "yes please", 1);
    } else {
      ::unsetenv("CORVANE_RESTART_ONEFLUID");
    }
    int nerror = -1, nwarn = -1;
    checksetup::check_setup(nerror, nwarn);
    ::unsetenv("CORVANE_RESTART_ONEFLUID");
    const std::string out = log.str();
    // dust particles present; no dust fraction anywhere
    EXPECT_EQ(nerror, 1) << out;
    // The counts are the same in both passes: deleting the dust particles doesn't take back the
    // error for having found them.
    EXPECT_EQ(nwarn, 1) << out;
    EXPECT_EQ(count_lines_with(out, "DELETING DUST PARTICLES (from CORVANE_RESTART_ONEFLUID=yes)"), deleting ? 1 : 0);
    EXPECT_EQ(count_lines_with(out, "** Set CORVANE_RESTART_ONEFLUID=yes to restart a two fluid"), deleting ? 0 : 1);
    EXPECT_EQ(part::npart, deleting ? ndisc - 2 : ndisc);
    EXPECT_EQ(part::npartoftype(part::idust), deleting ? 0 : 2);
    // Compaction leaves no dead slots behind, so the list has to be empty, as it also is when
    // nothing was deleted.
    EXPECT_EQ(part::ideadhead, 0);
    int ndust = 0;
    // The loop ends at the updated npart. Live particles must fill every slot up to it, so a
    // leftover dead entry would show as a smoothing length of 0 or less.
    for (int i = 1; i <= part::npart; ++i) {
      ndust += part::iamdust(part::iphase(i));
      EXPECT_GT(part::xyzh(4, i), 0.0) << "particle " << i;
    }
    EXPECT_EQ(ndust, deleting ? 0 : 2);
  }
}

// Every same-type pair closer than 2^-26 is found, wherever the pair lies in radius order:
// scattered points, points on one sphere (long runs of equal radius) and on one ring, with
// planted exact and near copies, some of another type, against a count over all pairs; once
// about the origin and far from it (positions with few digits below 2^-26), and in sets
// small enough that near copies differ in the leading digits of their 4-byte projections;
// and so far out that the squared distances overflow (a set shifted by 1e300 collapses onto
// one point; at 1e160 the points stay apart and the copies become exact).
struct pair_set {
  double shift;  // centre at shift (1, -3, 2)
  double scale;  // size of the box, sphere and ring
};
class CheckSetupPairs : public CheckSetupFixture, public ::testing::WithParamInterface<pair_set> {};

TEST_P(CheckSetupPairs, IdenticalPositionsMatchAllPairs) {
  const double shift = GetParam().shift, scale = GetParam().scale;
  // A fixed seed gives the same points in each run. The generator's output is fixed by the
  // standard, whereas that of the library distributions isn't, so the raw number is scaled to [0,
  // 1) by hand.
  std::mt19937 gen(20240611u);
  auto uniform = [&gen] { return static_cast<double>(gen()) / 4294967296.0; };
  const int n = 2 * ndisc;
  int k = 0;
  // Raises the index before storing, because particles are numbered from 1. Afterwards k is both
  // the last particle and the number placed so far.
  auto add = [&](double x, double y, double z) {
    ++k;
    set_gas(k, x, y, z, hdisc);
  };
  while (k < 800) {
    add(shift + scale * (4.0 * uniform() - 2.0), -3.0 * shift + scale * (4.0 * uniform() - 2.0),
        2.0 * shift + scale * (4.0 * uniform() - 2.0));
  }
  while (k < 1300) {  // one sphere of radius 3
    // Drawing the cosine of the polar angle evenly spreads the points evenly over the sphere;
    // drawing the angle itself would crowd them at the poles.
    const double ct = 2.0 * uniform() - 1.0, st = std::sqrt(1.0 - ct * ct), ph = 6.283185307179586 * uniform();
    add(shift + 3.0 * scale * st * std::cos(ph), -3.0 * shift + 3.0 * scale * st * std::sin(ph),
        2.0 * shift + 3.0 * scale * ct);
  }
  while (k < 1700) {  // one ring of radius 5 in the y-z plane
    const double ph = 6.283185307179586 * uniform();
    add(shift, -3.0 * shift + 5.0 * scale * std::cos(ph), 2.0 * shift + 5.0 * scale * std::sin(ph));
  }
  // copies of earlier particles: exact, 5e-9 away (a pair) or 2e-8 away (no pair)
  const double offsets[] = {0.0, 5e-9, 2e-8};
  while (k < n) {
    // uniform() is below 1, so src lies between 1 and k and always names a particle already
    // placed. It may itself be a copy, which builds groups of more than two.
    const int src = 1 + static_cast<int>(uniform() * k);
    // The 300 copies go through the three offsets in turn, 100 each. The random direction below
    // keeps the distance at d whatever axis it falls along.
    const double d = offsets[k % 3];
    const double ct = 2.0 * uniform() - 1.0, st = std::sqrt(1.0 - ct * ct), ph = 6.283185307179586 * uniform();
    add(part::xyzh(1, src) + d * st * std::cos(ph), part::xyzh(2, src) + d * st * std::sin(ph),
        part::xyzh(3, src) + d * ct);
  }
  for (int i = 1; i <= n; ++i) {
    // Types are drawn after copying, so the two ends of a pair may differ. They agree with a
    // chance of 0.8 * 0.8 + 0.2 * 0.2 = 0.68, leaving plenty of pairs of both kinds.
    if (uniform() < 0.2) part::iphase(i) = part::isetphase(part::iboundary, true);
  }
  part::npart = n;

  int nbrute = 0;
  for (int i = 1; i <= n; ++i) {
    for (int j = i + 1; j <= n; ++j) {
      const double dx = part::xyzh(1, i) - part::xyzh(1, j);
      const double dy = part::xyzh(2, i) - part::xyzh(2, j);
      const double dz = part::xyzh(3, i) - part::xyzh(3, j);
      // The limit is 2^-52, the square of 2^-26. An offset of 5e-9 gives 2.5e-17 and counts; 2e-8
      // gives 4e-16 and doesn't. Starting j at i + 1 counts each pair once.
      if (dx * dx + dy * dy + dz * dz < 2.220446049250313e-16 && part::iphase(i) == part::iphase(j)) ++nbrute;
    }
  }
  ASSERT_GT(nbrute, 100);  // enough pairs to reach the print cap

  int nbad = -1;
  // Called directly, without the rest of the checker, so the counts per type and the masses need
  // not fit these particles.
  checksetup::check_for_identical_positions(n, part::xyzh, nbad);
  EXPECT_EQ(nbad, nbrute);
  // The cap limits what is printed but not what is counted: nbad above still has to equal the full
  // number of pairs.
  EXPECT_EQ(count_lines_with(log.str(), "WARNING: particles of same type at same position:"), 100);
}

INSTANTIATE_TEST_SUITE_P(CheckSetup, CheckSetupPairs,
                         ::testing::Values(pair_set{0.0, 1.0}, pair_set{1e5, 1.0}, pair_set{0.0, 1e-4},
                                           pair_set{1.0, 1e-3}, pair_set{1e160, 1e150}, pair_set{1e300, 1.0}));

}  // namespace
}  // namespace corvane
