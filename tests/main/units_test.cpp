// Code units: the G and c switches, unit names with multipliers, the printed table.
#include "main/units.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "main/physcon.hpp"

namespace units = corvane::units;
namespace physcon = corvane::physcon;
namespace fort = corvane::fort;

namespace {
// Runs f with unit 6 redirected to a local stream and returns what was written. The unit is
// detached before the stream goes out of scope, so later output can't reach a dead object.
std::string captured_stdout(auto&& f) {
  std::ostringstream out;
  fort::attach(6, &out);
  f();
  fort::detach(6);
  return out.str();
}
}  // namespace

TEST(UnitsSetUnits, NoArgumentsGivesOnes) {
  units::set_units();
  EXPECT_EQ(units::udist, 1.0);
  EXPECT_EQ(units::umass, 1.0);
  EXPECT_EQ(units::utime, 1.0);
  // The charge unit is derived with a constant divisor, so it is about 0.28 even when length, mass
  // and time are all 1.
  EXPECT_EQ(units::unit_charge, std::sqrt(1.0 / 12.5663706144));
  EXPECT_EQ(units::unit_density, 1.0);
  EXPECT_EQ(units::unit_opacity, 1.0);
}

TEST(UnitsSetUnits, GravitationalConstantOne) {
  units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
  // G = 1 requires utime squared to equal udist cubed over G times umass in cgs, so length and
  // mass fix the time.
  EXPECT_DOUBLE_EQ(units::utime, std::sqrt(std::pow(physcon::au, 3) / (physcon::gg * physcon::solarm)));
  EXPECT_TRUE(units::g_is_unity());
  EXPECT_FALSE(units::c_is_unity());
  EXPECT_DOUBLE_EQ(units::unit_velocity, physcon::au / units::utime);

  // all three given: the time is replaced, with the warning on standard output
  const std::string out = captured_stdout(
      [] { units::set_units({.dist = physcon::au, .mass = physcon::solarm, .time = 7.0, .G = 1.0}); });
  // Three given units leave no freedom for G = 1; the time of 7 is the one dropped, and the user
  // is told.
  EXPECT_EQ(out, " WARNING: over-riding time unit with G=1 assumption\n");
  EXPECT_TRUE(units::g_is_unity());

  // dist and time: the mass follows
  units::set_units({.dist = physcon::au, .time = physcon::years, .G = 1.0});
  EXPECT_TRUE(units::g_is_unity());
  // The given time must come through unchanged, hence the exact comparison; only the mass is
  // solved for.
  EXPECT_EQ(units::utime, physcon::years);
  // mass and time: the length follows
  units::set_units({.mass = physcon::solarm, .time = physcon::days, .G = 1.0});
  EXPECT_TRUE(units::g_is_unity());
  EXPECT_EQ(units::umass, physcon::solarm);
}

TEST(UnitsSetUnits, SpeedOfLightOne) {
  const std::string out = captured_stdout(
      [] { units::set_units({.dist = 5.0, .mass = physcon::solarm, .c = 1.0}); });
  EXPECT_EQ(out, " WARNING: over-riding length unit with c=1 assumption\n");
  // With c = 1 the mass sets the length as G M / c^2, the divisor being c squared in cgs, and the
  // given 5.0 is discarded.
  EXPECT_DOUBLE_EQ(units::udist, physcon::gg * physcon::solarm / 8.987548309776e20);
  EXPECT_TRUE(units::in_geometric_units());
  // A single given unit is enough with c = 1: the other two follow from it, whether it is a length
  // or a time.
  units::set_units({.dist = physcon::km, .c = 1.0});
  EXPECT_TRUE(units::in_geometric_units());
  units::set_units({.time = 1e-3, .c = 1.0});
  EXPECT_TRUE(units::in_geometric_units());
}

TEST(UnitsSteBoltz, ScalesWithTheEnergyFlux) {
  units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
  // The constant is an energy flux per temperature to the fourth power. Temperature has no code
  // unit, so multiplying by the flux unit alone must bring back the cgs value.
  const double flux_unit = units::unit_energ / (units::udist * units::udist * units::utime);
  EXPECT_DOUBLE_EQ(units::get_steboltz_code() * flux_unit, physcon::steboltz);
}

TEST(UnitsSelectUnit, NamesAndMultipliers) {
  struct Case {
    const char* text;
    double unit;
    int ierr;
  };
  // The star is optional, trailing blanks are ignored and names are case-sensitive. An unknown
  // name counts as 1 but keeps its multiplier, so 3furlong returns 3 along with the error.
  const Case cases[] = {
      {"10au", 10.0 * 1.496e13, 0},  {"2*msun", 2.0 * 1.9891e33, 0}, {"1.5au", 1.5 * 1.496e13, 0},
      {"1e10cm", 1e10, 0},           {"au", 1.496e13, 0},            {"mjup", 1.89813e30, 0},
      {"kpc  ", 3.086e21, 0},        {"furlong", 1.0, 1},            {"AU", 1.0, 1},
      {"", 1.0, 1},                  {"3furlong", 3.0, 1},           {"*au", 1.0, 1},
  };
  for (const auto& c : cases) {
    // Neither starting value is an expected result, so an output left unwritten fails the case.
    double u = -1.0;
    int ierr = -5;
    units::select_unit(c.text, u, ierr);
    EXPECT_DOUBLE_EQ(u, c.unit) << c.text;
    EXPECT_EQ(ierr, c.ierr) << c.text;
  }
  // a multiplier that is NaN or infinite, or overflows with the unit, names no unit
  for (const char* text : {"nan*au", "inf*msun", "1e400au", "1e300*msun"}) {
    double u = -1.0;
    int ierr = 0;
    units::select_unit(text, u, ierr);
    EXPECT_EQ(ierr, 1) << text;
  }
}

TEST(UnitsSelectUnit, SplitsTheMultiplier) {
  std::string name;
  double fac = 0.0;
  int ierr = -1;
  units::get_unit_multiplier("10*au", name, fac, ierr);
  EXPECT_EQ(fort::trim(name), "au");
  EXPECT_EQ(fac, 10.0);
  EXPECT_EQ(ierr, 0);
  // A multiplier that can't be read falls back to 1 and is reported through ierr.
  units::get_unit_multiplier("x*au", name, fac, ierr);
  EXPECT_GT(ierr, 0);
  EXPECT_EQ(fac, 1.0);
}

TEST(UnitsPrintUnits, TableForAuSolarMassAndGOne) {
  // The table is printed from the units currently set, so they must be set before the capture.
  units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
  const std::string out = captured_stdout([] { units::print_units(); });
  std::ifstream f(std::string(CORVANE_TEST_DATA_DIR) + "/units/print_units_au_msun.txt");
  const std::string expected((std::istreambuf_iterator<char>(f)), {});
  // A reference file that can't be opened reads as empty text; stopping here tells that apart from
  // a wrong table.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(out, expected);
}
