// Initialisation: every check with its error line, the derived composition, grains and
// constant coefficients, and a failed call leaving the previous state in use.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "kelda_reference.hpp"
#include "kelda_testing.hpp"

namespace corvane {
namespace {

using kelda_testing::captured_unit;
using kelda_testing::log_unit;

// Runs the library's initialisation on settings held in global variables and checks what it
// reports and what it derives. Each test changes some of the settings, calls kelda_initialise
// directly or through the fixture's initialise, then reads the derived globals. Because all cases
// share those globals, SetUp is called again by hand wherever a case must start from the defaults.
// Refused settings are compared by their exact error lines and accepted ones by composition, grain
// bins and constant coefficients, partly against independent reference values.
class KeldaInitialise : public kelda_testing::KeldaState {};

TEST_F(KeldaInitialise, EachInvalidSettingGivesItsErrorLine) {
  using namespace kelda;
  struct row {
    const char* what;
    std::function<void()> set;
    // The complete output in order. Its length is also the expected ierr, as the call counts one
    // per failed check.
    std::vector<std::string> lines;
  };
  const std::string e = "KELDA: ERROR: kelda_initialise: ";
  // Numbers are printed right-aligned in 16 characters with four decimals, so the blanks after
  // each equals sign are part of the comparison.
  const row rows[] = {
      {"fdg = 1", [] { fdg = 1.0; }, {e + "Invalid dust-to-gas fraction. fdg=      1.0000E+00"}},
      {"fdg < 0", [] { fdg = -0.1; }, {e + "Invalid dust-to-gas fraction. fdg=     -1.0000E-01"}},
      {"a0_grain < 0", [] { a0_grain = -1e-5; }, {e + "Invalid fixed grain radius:. a_grain=     -1.0000E-05"}},
      {"a0_grain = 0", [] { a0_grain = 0.0; }, {e + "Invalid fixed grain radius:. a_grain=      0.0000E+00"}},
      {"an_grain < 0",
       [] {
         // Selects the MRN size distribution in place of the single grain radius. A negative
         // minimum still lies below the maximum, so only the sign is reported, whereas a negative
         // maximum below breaks the ordering as well and gives two lines.
         g_cnst = false;
         an_grain = -1e-7;
       },
       {e + "Invalid minimum MRN grain radius:. an_grain=     -1.0000E-07"}},
      {"ax_grain < 0",
       [] {
         g_cnst = false;
         ax_grain = -1e-7;
       },
       {e + "Invalid maximum MRN grain radius:. ax_grain=     -1.0000E-07",
        e + "Invalid radii ordering of MRN grain radii"}},
      {"MRN radii reversed",
       [] {
         g_cnst = false;
         an_grain = 1e-4;
       },
       {e + "Invalid radii ordering of MRN grain radii"}},
      {"MRN radii equal: empty bins",
       [] {
         g_cnst = false;
         // Equal radii would give bins of zero width, so the ordering check has to be strict.
         an_grain = ax_grain = 1e-5;
       },
       {e + "Invalid radii ordering of MRN grain radii"}},
      {"rho_bulk < 0", [] { rho_bulk = -3.0; }, {e + "Invalid bulk grain density:. rho_bulk=     -3.0000E+00"}},
      {"rates of zeta_of_rho",
       [] {
         zeta_of_rho = true;
         zeta_cr_cgs = -1.0;
         zeta_r_cgs = -2.0;
         zeta_cgs = -3.0;  // not used with zeta_of_rho
       },
       {e + "Invalid unattenuated ionisation rate:. zetaCR=     -1.0000E+00",
        e + "Invalid radionuclides ionisation rate:. zetaR=     -2.0000E+00"}},
      {"zeta < 0", [] { zeta_cgs = -1e-17; }, {e + "Invalid ionisation rate:. zeta=     -1.0000E-17"}},
      {"fdg_in with MRN",
       [] {
         use_fdg_in = true;
         g_cnst = false;
       },
       {e + "Cannot use multiple grain sizes and pass in dust density"}},
      {"ion mass < 0", [] { mass_mionr_mp = -24.3; }, {e + "Invalid ion mass:. m_Mion=     -2.4300E+01"}},
      {"X + Y > 1",
       [] {
         use_massfrac = true;
         // Each fraction is acceptable alone; only the sum of 1.1 is refused.
         massfrac_x = 0.8;
         massfrac_y = 0.3;
       },
       {e + "Invalid metalicities:. massfrac_X + massfrac_Y=      1.1000E+00"}},
      {"X = Y = 0: no gas",
       [] {
         use_massfrac = true;
         massfrac_x = 0.0;
         massfrac_y = 0.0;
       },
       {e + "Invalid metalicities:. massfrac_X + massfrac_Y=      0.0000E+00"}},
      {"X, Y < 0",
       [] {
         use_massfrac = true;
         // Both signs are reported, but the sum of -0.3 adds no third line, although a sum of zero
         // is refused in the row above.
         massfrac_x = -0.1;
         massfrac_y = -0.2;
       },
       {e + "Invalid Hydrogen mass fraction:. X=     -1.0000E-01", e + "Invalid helium mass fraction:. Y=     -2.0000E-01"}},
      {"constant type 0",
       [] {
         eta_constant = true;
         eta_const_type = 0;
       },
       {e + "Invalid choice of (semi-) constant eta calculations; correct eta_const_type."}},
  };
  for (const row& r : rows) {
    // Puts the defaults back, so that a row fails only through what its own function sets.
    SetUp();
    r.set();
    captured_unit err(0);  // before the first success the lines go to the standard error unit
    // Starts at a value no count of errors can have, so an ierr left unwritten would be noticed.
    int ierr = -1;
    kelda_initialise(1.0, 1.0, 1.0, 1.0, ierr);
    EXPECT_EQ(err.lines(), r.lines) << r.what;
    EXPECT_EQ(ierr, static_cast<int>(r.lines.size())) << r.what;
    EXPECT_EQ(nspecies, 0) << r.what;  // nothing derived
  }
}

TEST_F(KeldaInitialise, AcceptedEdgesAndCodeUnits) {
  using namespace kelda;
  // No dust at all is valid while a fraction of 1 is refused: the accepted range is 0 <= fdg < 1.
  fdg = 0.0;
  EXPECT_EQ(initialise(), 0);
  SetUp();
  eta_const_type = 0;  // only checked for constant coefficients
  EXPECT_EQ(initialise(), 0);
  SetUp();
  captured_unit err(0);
  int ierr = 0;
  // Zero and negative units are both refused, and all units are checked before the call returns,
  // so two lines come from one call. The arguments are the units of time, distance, mass and
  // field.
  kelda_initialise(1.0, 0.0, 1.0, -1.0, ierr);
  EXPECT_EQ(err.lines(), (std::vector<std::string>{
                             "KELDA: ERROR: kelda_initialise: Invalid code unit:. udist=      0.0000E+00",
                             "KELDA: ERROR: kelda_initialise: Invalid code unit:. unit_Bfield=     -1.0000E+00"}));
  EXPECT_EQ(ierr, 2);
}

TEST_F(KeldaInitialise, FailedCallKeepsThePreviousState) {
  using namespace kelda;
  {
    // The scope ends this capture before the next one on the same unit begins; otherwise the lines
    // of the successful call could be mixed up with the single error line counted below.
    captured_unit out(log_unit);
    ASSERT_EQ(initialise(), 0);
  }
  // A derived value makes a good witness: the 13.6 eV of hydrogen are held as a temperature, about
  // 1.58e5 K. Were the failed call to convert again in place, the exact comparison at the end
  // would catch it.
  const double chi_h_kelvin = chij(1, ih);
  EXPECT_NEAR(chi_h_kelvin, 13.6 * ev / kboltz, 1e-9 * chi_h_kelvin);
  fdg = 2.0;
  captured_unit out(log_unit);
  int ierr = 0;
  kelda_initialise(1.0, 1.0, 1.0, 1.0, ierr);  // messages on the unit of the last success
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(out.lines().size(), 1u);
  EXPECT_EQ(chij(1, ih), chi_h_kelvin);
  EXPECT_EQ(iprint, log_unit);
}

TEST_F(KeldaInitialise, AbundanceModeComposition) {
  using namespace kelda;
  captured_unit out(log_unit);
  ASSERT_EQ(initialise(), 0);
  EXPECT_EQ(nelements, 6);
  EXPECT_EQ(abundancej(ih2), 0.0);
  EXPECT_EQ(mass_frac(ih2), 0.0);
  double sum = 0.0;
  for (int j = 1; j <= 6; ++j) sum += mass_frac(j);
  EXPECT_NEAR(sum, 1.0, 1e-15);
  // hydrogen over helium by number from the logarithmic abundances 12 and 10.93
  EXPECT_NEAR(abundancej(ih) / abundancej(ihe), std::pow(10.0, 1.07), 1e-12);
  const kelda_reference::composition solar = kelda_reference::solar();
  for (int j = 2; j <= 6; ++j) {
    EXPECT_NEAR(abundancej(j), solar.abundance[static_cast<std::size_t>(j)], 1e-15) << j;
    EXPECT_NEAR(mass_frac(j), solar.mass_frac[static_cast<std::size_t>(j)], 1e-15) << j;
  }
  EXPECT_NEAR(meanmolmass, solar.mu, 1e-12);
  EXPECT_NEAR(massj_mp(inihr), solar.m_light, 1e-12);  // without the metals' share
  EXPECT_GT(massj_mp(inihr), meanmolmass);
  // In this mode the mass fractions are results, written back over the input settings. With
  // use_massfrac they are input and stay as given.
  EXPECT_EQ(massfrac_x, mass_frac(ih));
  EXPECT_EQ(massfrac_y, mass_frac(ihe));
  // The sizes follow from the number of grain bins: neqn = 3 + 3 na and nspecies = 5 + 2 na fit
  // both the 6 and 7 here and the 18 and 15 of the five MRN bins.
  EXPECT_EQ(na, 1);
  EXPECT_EQ(neqn, 6);
  EXPECT_EQ(nspecies, 7);
}

TEST_F(KeldaInitialise, MassFractionModeComposition) {
  using namespace kelda;
  use_massfrac = true;
  captured_unit out(log_unit);
  ASSERT_EQ(initialise(), 0);
  // The mean mass is the inverse of the particle number per unit mass. Hydrogen counts as
  // molecules, so its fraction 0.7 contributes 0.35; m is 1/0.42, about 2.381, and the abundances
  // are 0.833 and 0.167, which add up to one.
  const double m = 1.0 / (0.35 + 0.07);
  EXPECT_EQ(nelements, 3);
  EXPECT_NEAR(meanmolmass, m, 1e-14);
  EXPECT_NEAR(massj_mp(inihr), m, 1e-14);
  EXPECT_NEAR(abundancej(ih), 0.35 * m, 1e-14);
  EXPECT_NEAR(abundancej(ihe), 0.07 * m, 1e-14);
  EXPECT_EQ(massfrac_x, 0.7);
}

TEST_F(KeldaInitialise, SwitchesTurnEachOtherOff) {
  using namespace kelda;
  captured_unit out(log_unit);
  // Without any source of ionisation there is nothing to compute coefficients from, so all three
  // terms must go off. The next case is the reverse: with no term wanted, the ionisation is
  // switched off.
  ion_rays = false;
  ion_thermal = false;
  ASSERT_EQ(initialise(), 0);
  EXPECT_FALSE(use_ohm || use_hall || use_ambi);
  EXPECT_EQ(eta_ohm_cnst, 0.0);
  EXPECT_EQ(eta_hall_cnst, 0.0);
  EXPECT_EQ(eta_ambi_cnst, 0.0);

  SetUp();
  use_ohm = use_hall = use_ambi = false;
  ASSERT_EQ(initialise(), 0);
  EXPECT_FALSE(ion_rays || ion_thermal);

  SetUp();
  eta_constant = true;
  eta_const_type = icnst;
  ASSERT_EQ(initialise(5.0e6, 1.5e13, 2.0e33, 3.0), 0);
  EXPECT_FALSE(ion_rays || ion_thermal);
  // The constant is stored in code units, and unit_eta brings it back to the 0.1 that was set. The
  // Hall value keeps its negative sign.
  EXPECT_NEAR(eta_ohm_cnst * unit_eta, 0.1, 1e-15);
  EXPECT_NEAR(eta_hall_cnst * unit_eta, -0.5, 1e-15);
}

TEST_F(KeldaInitialise, ConstantCoefficientsScaleWithTheCodeUnits) {
  using namespace kelda;
  // a coefficient evaluated in code units and converted back must equal its cgs value
  const double ut = 5.0e6, ud = 1.5e13, um = 2.0e33, ub = 3.0;
  const double b_cgs = 0.02, rho_cgs = 1.0e-12;
  for (int type : {icnstphys, icnstsemi}) {
    SetUp();
    captured_unit out(log_unit);
    eta_constant = true;
    eta_const_type = type;
    alpha_ad = 0.5;
    ASSERT_EQ(initialise(), 0);
    // The power of the density in the ambipolar term is derived by the initialisation, so it is
    // read only after the call: with alpha_ad = 0.5 it is 1.5 for icnstphys and 1.0 for icnstsemi.
    const double p = alpha_ad_p1;
    // Evaluated now, since the second initialisation overwrites the cgs constants.
    const double ohm = eta_ohm_cnst, hall = eta_hall_cnst * b_cgs,
                 ambi = eta_ambi_cnst * b_cgs * b_cgs / std::pow(rho_cgs, p);
    ASSERT_EQ(initialise(ut, ud, um, ub), 0);
    // The density unit is 2e33 / (1.5e13)^3, about 5.93e-7 g/cm^3, so rho becomes about 1.69e-6
    // and b about 0.0067. The Hall term is linear in b and the ambipolar one quadratic, so a wrong
    // power of the field unit in either constant would show.
    const double b = b_cgs / ub, rho = rho_cgs / (um / (ud * ud * ud));
    EXPECT_NEAR(eta_ohm_cnst * unit_eta / ohm, 1.0, 1e-12) << type;
    EXPECT_NEAR(eta_hall_cnst * b * unit_eta / hall, 1.0, 1e-12) << type;
    EXPECT_NEAR(eta_ambi_cnst * b * b / std::pow(rho, p) * unit_eta / ambi, 1.0, 1e-12) << type;
  }
  // type 1 in cgs: Ohmic resistivity m_e c^2 / (4 pi e^2 n_e)
  SetUp();
  captured_unit out(log_unit);
  eta_constant = true;
  eta_const_type = icnstphys;
  ASSERT_EQ(initialise(), 0);
  namespace ref = kelda_reference;
  EXPECT_NEAR(eta_ohm_cnst / (ref::me * ref::c * ref::c / (4.0 * ref::pi * ref::qe * ref::qe * 1.0e19)), 1.0, 1e-9);
  // Hall c/(4 pi e n_e), negative; ambipolar 1/(4 pi gamma rho_i) with rho_n^0
  EXPECT_NEAR(eta_hall_cnst / (-ref::c / (4.0 * ref::pi * ref::qe * 1.0e19)), 1.0, 1e-9);
  EXPECT_NEAR(eta_ambi_cnst / (1.0 / (4.0 * ref::pi * 2.6e13 * 3.8e-11)), 1.0, 1e-9);
  SetUp();
  eta_constant = true;
  eta_const_type = icnstphys;
  alpha_ad = 0.5;
  hall_lt_zero = false;
  ASSERT_EQ(initialise(), 0);
  EXPECT_NEAR(eta_hall_cnst / (ref::c / (4.0 * ref::pi * ref::qe * 1.0e19)), 1.0, 1e-9);
  // With alpha_ad = 0.5 the reference density 3.8e-8 enters as its square root, about 1.95e-4,
  // where the power zero above left a factor of one.
  EXPECT_NEAR(eta_ambi_cnst / (std::sqrt(3.8e-8) / (4.0 * ref::pi * 2.6e13 * 3.8e-11)), 1.0, 1e-9);
  // type 2: C_OR, C_HE/sqrt(4 pi) and C_AD/(4 pi)
  SetUp();
  eta_constant = true;
  eta_const_type = icnstsemi;
  ASSERT_EQ(initialise(), 0);
  EXPECT_NEAR(eta_ohm_cnst, 0.1, 1e-15);
  EXPECT_NEAR(eta_hall_cnst / (-0.5 / std::sqrt(4.0 * ref::pi)), 1.0, 1e-9);
  EXPECT_NEAR(eta_ambi_cnst / (0.01 / (4.0 * ref::pi)), 1.0, 1e-9);
}

TEST_F(KeldaInitialise, MrnBins) {
  using namespace kelda;
  g_cnst = false;
  captured_unit out(log_unit);
  ASSERT_EQ(initialise(), 0);
  EXPECT_EQ(na, 5);
  EXPECT_EQ(neqn, 18);
  EXPECT_EQ(nspecies, 15);
  double sum = 0.0;
  for (int k = 1; k <= 5; ++k) {
    sum += n_grain_dist(k);
    if (k > 1) {
      EXPECT_LT(n_grain_dist(k), n_grain_dist(k - 1));
    }
    // The radius of a bin lies inside it, so even the first and last stay strictly between the two
    // limits.
    EXPECT_GT(a_grain_cgs(k), an_grain);
    EXPECT_LT(a_grain_cgs(k), ax_grain);
  }
  EXPECT_NEAR(sum, 1.0, 1e-14);
  // the MRN power law n(a) ~ a^-3.5: neighbouring log bins differ by (edge ratio)^2.5
  const double r = std::pow(ax_grain / an_grain, 0.2);
  // Integrating a^-3.5 over a bin gives a^-2.5, hence the exponent. With five bins r is the fifth
  // root of the ratio of the limits: limits a factor of 100 apart would give r = 2.51 and ten
  // times as many grains in each bin as in the next.
  EXPECT_NEAR(n_grain_dist(1) / n_grain_dist(2), std::pow(r, 2.5), 1e-10);
}

}  // namespace
}  // namespace corvane
