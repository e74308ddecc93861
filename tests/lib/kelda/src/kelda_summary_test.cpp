// The initialisation report in its layouts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "kelda_testing.hpp"

namespace corvane {
namespace {

using kelda_testing::captured_unit;
using kelda_testing::log_unit;
using lines = std::vector<std::string>;

// Each test sets library switches first and calls report() after them, because the lines are
// printed while the library initialises. The inherited SetUp and TearDown put the defaults back,
// so a switch set in one test does not reach the next.
class KeldaSummary : public kelda_testing::KeldaState {
 protected:
  // The captured unit lives only for this call: its constructor attaches the log stream before
  // initialise() runs and its destructor detaches it after the lines have been copied out. A
  // non-zero error code fails the test without ending it, so the lines printed so far are still
  // returned.
  lines report() {
    captured_unit out(log_unit);
    EXPECT_EQ(initialise(), 0);
    return out.lines();
  }
};

// Composition rows of the default abundances (computed from the element table).
const lines species_rows = {
    "KELDA: Species  abundance   mass fraction",
    "KELDA: H       9.215E-01     0.747",
    "KELDA: He      7.843E-02     0.252",
    "KELDA: Na      1.601E-06     2.955E-05",
    "KELDA: Mg      3.669E-05     7.161E-04",
    "KELDA: K       9.874E-08     3.100E-06",
    "KELDA: Mean molecular mass of cold gas:  2.310E+00 m_proton",
};

// Concatenates the parts in the order given, which lets the tests put their own rows before and
// after the shared species_rows.
lines joined(std::initializer_list<lines> parts) {
  lines out;
  for (const lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The grain mass can be traced from the radius: a sphere of 1.0E-05 cm at 3 g/cm^3 holds 4.189E-15
// * 3 = 1.257E-14 g, which is 7.513E+09 proton masses. The light ion mass equals the mean
// molecular mass of the cold gas in the last species row.
TEST_F(KeldaSummary, Defaults) {
  EXPECT_EQ(report(), joined({{"KELDA: Using constant grain size."},
                              species_rows,
                              {"KELDA: Light element ion mass for CR's:  2.310E+00 m_proton",
                               "KELDA: Metallic ion mass for CR's:       2.430E+01 m_proton",
                               "KELDA: Dust-to-gas fraction:             1.000E-02",
                               "KELDA: rho_gas = rho_in*(1 - fdg)",
                               "KELDA: Grain mass:                       7.513E+09 m_proton",
                               "KELDA: Grain radius:                     1.000E-05 cm",
                               "KELDA: Cosmic ray ionisation rate:       1.000E-17 s^{-1}",
                               "KELDA: Including ionisation from Cosmic rays",
                               "KELDA: Including thermal ionisation",
                               "KELDA: Non-ideal terms used: Ohmic Resistivity, Hall Effect, Ambipolar diffusion"}}));
}

TEST_F(KeldaSummary, MrnDistributionAndAttenuatedRates) {
  // g_cnst swaps the opening line and the grain rows, zeta_of_rho splits the single rate row in
  // two. The two rates, 9.240E-18 and 7.600E-19, add up to the constant 1.000E-17 of the default
  // report. The average grain mass is not that of a grain of average radius, which would be
  // 0.6106^3 * 7.513E+09 = 1.710E+09, so neither row can be checked from the other.
  kelda::g_cnst = false;
  kelda::zeta_of_rho = true;
  kelda::use_ohm = false;  // the list then begins with the two blanks of the first separator
  EXPECT_EQ(report(), joined({{"KELDA: Approximating grain distribution with MRN distribution."},
                              species_rows,
                              {"KELDA: Light element ion mass for CR's:  2.310E+00 m_proton",
                               "KELDA: Metallic ion mass for CR's:       2.430E+01 m_proton",
                               "KELDA: Dust-to-gas fraction:             1.000E-02",
                               "KELDA: rho_gas = rho_in*(1 - fdg)",
                               "KELDA: Average grain mass:               8.028E+09 m_proton",
                               "KELDA: Minimum grain radius:             5.000E-07 cm",
                               "KELDA: Average grain radius:             6.106E-06 cm",
                               "KELDA: Maximum grain radius:             2.500E-05 cm",
                               "KELDA: Unattenuated cosmic ray ionisation rate:      9.240E-18 s^{-1}",
                               "KELDA: Ionisation rate from decaying radionuclides:  7.600E-19 s^{-1}",
                               "KELDA: Including ionisation from Cosmic rays",
                               "KELDA: Including thermal ionisation",
                               "KELDA: Non-ideal terms used:   Hall Effect, Ambipolar diffusion"}}));
}

TEST_F(KeldaSummary, EverythingOff) {
  // With both sources off, the grain-size line, the ion masses and the rate row disappear as well,
  // and the warnings replace the list of terms although the switches of the three terms are left
  // at their defaults.
  kelda::ion_rays = false;
  kelda::ion_thermal = false;
  kelda::use_fdg_in = true;  // grain lines are not printed without cosmic rays
  EXPECT_EQ(report(), joined({species_rows,
                              {"KELDA: WARNING! No ionisation sources included!",
                               "KELDA: WARNING! No non-ideal MHD coefficients will be calculated!",
                               "KELDA: WARNING! This is Ideal MHD!"}}));
}

TEST_F(KeldaSummary, MassFractionsAndImportedDust) {
  kelda::use_massfrac = true;
  kelda::massfrac_y = 0.3;
  kelda::massfrac_x = 0.0;  // a zero fraction is printed in fixed notation
  kelda::use_fdg_in = true;
  kelda::rho_is_rhogas = true;
  kelda::ion_thermal = false;
  // The whole report is not compared here, only rows picked by index. Without hydrogen, helium has
  // abundance 1 while its mass fraction stays at the 0.3 that was set. The dust line stands at
  // index 7, against 10 in the default report, and the import line takes the place of both the
  // dust-to-gas and the rho_gas rows, so the grain mass follows it directly.
  const lines out = report();
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ(out[2], "KELDA: H       0.000E+00     0.000");
  EXPECT_EQ(out[3], "KELDA: He      1.000E+00     0.300");
  EXPECT_EQ(out[7], "KELDA: Importing grain mass density from parent code");
  EXPECT_EQ(out[8], "KELDA: Grain mass:                       7.513E+09 m_proton");
}

TEST_F(KeldaSummary, ConstantCoefficients) {
  kelda::eta_constant = true;
  kelda::eta_const_type = kelda::icnst;
  kelda::use_hall = false;
  // Constant coefficients leave out the composition, grain and ionisation rows, and a term that is
  // off loses its eta line too. The parentheses around the braced list are needed because the
  // preprocessor would otherwise split the macro arguments at its commas.
  EXPECT_EQ(report(), (lines{"KELDA: Non-ideal terms used: Ohmic Resistivity, Ambipolar diffusion",
                             "KELDA: All resistivity coefficients are constant.",
                             "KELDA: eta_ohm  =  1.000E-01 cm^2 s^{-1}",
                             "KELDA: eta_ambi =  1.000E-02 cm^2 s^{-1}",
                             "KELDA: Mean molecular mass:              2.310E+00 m_proton"}));
  // Restores the defaults within the same test, so that the Hall term is on again and the
  // coefficient type is no longer icnst.
  SetUp();
  kelda::eta_constant = true;  // type 2: C_HE/sqrt(4 pi) per gauss, C_AD/(4 pi) per gauss^2 / density
  // From the coefficients -0.5 and 0.01: -0.5 / 3.545 = -1.410E-01 and 0.01 / 12.566 = 7.958E-04.
  // The Ohmic value has no such factor and reads the same for both types.
  EXPECT_EQ(report(), (lines{"KELDA: Non-ideal terms used: Ohmic Resistivity, Hall Effect, Ambipolar diffusion",
                             "KELDA: All resistivity coefficients are constant.",
                             "KELDA: eta_ohm  =  1.000E-01           cm^2 s^{-1}",
                             "KELDA: eta_Hall = -1.410E-01*|B|       cm^2 s^{-1}",
                             "KELDA: eta_ambi =  7.958E-04*|B|^2/rho cm^2 s^{-1}",
                             "KELDA: Mean molecular mass:              2.310E+00 m_proton"}));
}

// Constant coefficients are reported in cm^2/s whatever the code units: a type-3 coefficient
// is the value that was set.
TEST_F(KeldaSummary, ConstantCoefficientsInCgsWhateverTheCodeUnits) {
  kelda::eta_constant = true;
  kelda::eta_const_type = kelda::icnst;
  // report() always initialises in cgs units, so this test captures the log itself in order to
  // pass its own units.
  captured_unit out(log_unit);
  // au, solar mass, the orbital time unit and a field unit of its own
  ASSERT_EQ(initialise(5.0226e6, 1.496e13, 1.989e33, 3.7e2), 0);
  // The three values must match those of a cgs run digit for digit; a conversion to code units
  // left in the printed figure would show here.
  EXPECT_EQ(out.lines(), (lines{"KELDA: Non-ideal terms used: Ohmic Resistivity, Hall Effect, Ambipolar diffusion",
                                "KELDA: All resistivity coefficients are constant.",
                                "KELDA: eta_ohm  =  1.000E-01 cm^2 s^{-1}",
                                "KELDA: eta_Hall = -5.000E-01 cm^2 s^{-1}",
                                "KELDA: eta_ambi =  1.000E-02 cm^2 s^{-1}",
                                "KELDA: Mean molecular mass:              2.310E+00 m_proton"}));
}

// A mass fraction above 1 per cent is printed in fixed notation, one of 1 per cent or less in
// scientific notation (and zero in fixed notation again).
TEST_F(KeldaSummary, MassFractionNotationChangesAtOnePerCent) {
  // column is the tail of the helium row, including the one blank that leads it in either
  // notation.
  struct row {
    double y;
    const char* column;
  };
  // The limit is strict: 0.0101 is above it and prints as 0.010, while 0.01 itself already prints
  // as 1.000E-02.
  const row rows[] = {{0.3, " 0.300"}, {0.019, " 0.019"}, {0.0101, " 0.010"}, {0.01, " 1.000E-02"}, {0.009, " 9.000E-03"}};
  for (const row& r : rows) {
    // All rows run inside one test, so the defaults have to be restored by hand before each of
    // them.
    SetUp();
    kelda::use_massfrac = true;
    kelda::massfrac_y = r.y;
    const lines out = report();
    ASSERT_GE(out.size(), 4u);
    // Checks that the row starts with the helium label, 15 characters long. The abundance takes 9
    // more, up to position 24, and four blanks lead to position 28, where the mass fraction is cut
    // out below.
    ASSERT_EQ(out[3].rfind("KELDA: He      ", 0), 0u) << out[3];
    EXPECT_EQ(out[3].substr(28), r.column) << r.y;  // after the abundance and four blanks
  }
}

// The term line follows the terms in use, whichever of them it is, and the warnings come only
// when both ionisation sources are off.
TEST_F(KeldaSummary, TermLineAndWarningsFollowTheSettings) {
  struct row {
    bool ohm, hall, ambi, rays, thermal;
    const char* last;
  };
  // The first three rows use one term each, and without the Ohmic term the list starts with two
  // extra blanks. The last two rows switch off one ionisation source at a time, which must not
  // bring up a warning.
  const row rows[] = {
      {true, false, false, true, true, "KELDA: Non-ideal terms used: Ohmic Resistivity"},
      {false, true, false, true, true, "KELDA: Non-ideal terms used:   Hall Effect"},
      {false, false, true, true, true, "KELDA: Non-ideal terms used:   Ambipolar diffusion"},
      {true, true, true, false, true, "KELDA: Non-ideal terms used: Ohmic Resistivity, Hall Effect, Ambipolar diffusion"},
      {true, false, true, true, false, "KELDA: Non-ideal terms used: Ohmic Resistivity, Ambipolar diffusion"},
  };
  for (const row& r : rows) {
    SetUp();
    kelda::use_ohm = r.ohm;
    kelda::use_hall = r.hall;
    kelda::use_ambi = r.ambi;
    kelda::ion_rays = r.rays;
    kelda::ion_thermal = r.thermal;
    const lines out = report();
    ASSERT_FALSE(out.empty());
    // The term line is the last one as long as the coefficients are not constant and at least one
    // ionisation source is on, which holds for every row here.
    EXPECT_EQ(out.back(), r.last) << r.ohm << r.hall << r.ambi << r.rays << r.thermal;
    for (const std::string& l : out) EXPECT_EQ(l.find("WARNING"), std::string::npos) << l;
    const std::string thermal_line = "KELDA: Including thermal ionisation";
    // Counting, instead of searching, also catches a line that is printed twice.
    EXPECT_EQ(std::count(out.begin(), out.end(), thermal_line), r.thermal ? 1 : 0);
  }
}

}  // namespace
}  // namespace corvane
