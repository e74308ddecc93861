// Molecular cooling and H2 chemistry: the rate tables' limits, the interpolation in
// temperature, the fine-structure term against the statistical equilibrium of a three-level
// atom, the CO term's limits, the chemistry's conservation laws, its equilibrium H2 fraction
// after long steps and its edge cases, and the option lines.
#include "main/h2cooling.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <string>

#include "main/chem.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace h2 = h2cooling;
constexpr double tiny = 2.2250738585072014e-308;
constexpr double kb = 1.38066e-16;

class MolecularCooling : public ::testing::Test {
 protected:
  void SetUp() override {
    units::set_units({});
    units::set_units_extra();
    h2::set_defaults_h2cooling();
    h2::init_h2cooling();
  }
  // the row of the rate table at the first grid temperature at or above t
  static int row_at(double t) {
    for (int i = 1; i <= h2::nmd; ++i) {
      if (h2::temptab(i) >= t) return i;
    }
    return h2::nmd;
  }
  static std::array<double, h2::nrate_terms> terms(double temp, double yn, double divv,
                                                   const std::array<double, h2::nabn>& ab, double dl = 1.0e18) {
    double ylam = 0.0;
    std::array<double, h2::nrate_terms> rates{};
    h2::cool_func(temp, yn, dl, divv, ab, ylam, rates);
    double sum = 0.0;
    for (const double r : rates) sum += r;
    EXPECT_EQ(ylam, sum);
    return rates;
  }
};

TEST_F(MolecularCooling, RateTableLimits) {
  EXPECT_EQ(h2::temptab(1), 1.0);
  EXPECT_NEAR(h2::temptab(h2::nmd), 1.0e8, 1e-6);
  const int cold = row_at(4.0);
  for (int j = 1; j <= 3; ++j) EXPECT_EQ(h2::cltab(j, cold), tiny) << j;
  EXPECT_EQ(h2::cltab(18, cold), 0.0);
  EXPECT_EQ(h2::cltab(19, cold), 0.0);
  const int hot = row_at(1.01e4);
  EXPECT_EQ(h2::cltab(1, hot), 5.584701947368306e-19);
  EXPECT_EQ(h2::cltab(2, hot), 1.140249787561165e-22);
  EXPECT_EQ(h2::cltab(3, hot), 1.7458221529205073e-23);
  for (int j = 1; j <= h2::nrates; ++j) EXPECT_EQ(h2::dtcltab(j, h2::nmd), h2::dtcltab(j, h2::nmd - 1)) << j;
  // unused columns stay 0
  for (const int j : {4, 5, 7, 8, 9, 10, 11, 12, 13, 15}) EXPECT_EQ(h2::cltab(j, 5000), 0.0) << j;
}

TEST_F(MolecularCooling, NoAtomicCoolingChoice) {
  h2::iflag_atom = 3;
  h2::init_h2cooling();
  for (int i = 1; i <= h2::nmd; i += 997) {
    EXPECT_EQ(h2::cltab(6, i), 0.0);
    EXPECT_EQ(h2::cltab(52, i), 0.0);
  }
  h2::iflag_atom = 2;  // metal-free gas: nothing below 10^4.3 K, recombination cooling from 1000 K
  h2::init_h2cooling();
  EXPECT_EQ(h2::cltab(6, row_at(1.9e4)), 0.0);
  EXPECT_GT(h2::cltab(6, row_at(3.0e4)), 0.0);
  EXPECT_EQ(h2::cltab(52, row_at(900.0)), 0.0);
  const double t = h2::temptab(row_at(5.0e4));
  EXPECT_DOUBLE_EQ(h2::cltab(52, row_at(5.0e4)), 7.5e-19 * std::exp(-118348.0 / t) / (1.0 + std::sqrt(t / 1.0e5)));
}

TEST_F(MolecularCooling, TermsInterpolateLinearlyInTemperature) {
  // no species at all: only the gas-grain and the atomic term remain
  const std::array<double, h2::nabn> none{};
  const double yn = 100.0;
  const int i = row_at(300.0);
  for (const double f : {0.0, 0.37}) {
    const double t = h2::temptab(i) + f * (h2::temptab(i + 1) - h2::temptab(i));
    const auto r = terms(t, yn, 0.0, none);
    const double r14 = h2::cltab(14, i) + f * (h2::cltab(14, i + 1) - h2::cltab(14, i));
    const double r6 = h2::cltab(6, i) + f * (h2::cltab(6, i + 1) - h2::cltab(6, i));
    EXPECT_NEAR(r[0], (t - h2::tdust) * r14 * yn * yn, 1e-12 * std::abs(r[0]));
    EXPECT_NEAR(r[2], r6 * yn * yn, 1e-12 * std::abs(r[2]) + 1e-300);
    // the tabulated gas-grain coefficient is its formula at the grid temperature
    if (f == 0.0) {
      EXPECT_DOUBLE_EQ(r14, 3.8e-33 * std::sqrt(t) * (1.0 - 0.8 * std::exp(-75.0 / t)));
    }
    for (int k = 1; k < h2::nrate_terms; ++k) {
      if (k != 2) {
        EXPECT_EQ(r[static_cast<std::size_t>(k)], 0.0) << k;
      }
    }
  }
  // below 1 K, and at and above 1e8 K, the table's end rows without interpolation
  const auto low = terms(0.5, yn, 0.0, none);
  EXPECT_DOUBLE_EQ(low[0], (0.5 - h2::tdust) * h2::cltab(14, 1) * yn * yn);
  for (const double t : {1.0e8, 1.0e9}) {
    const auto high = terms(t, yn, 0.0, none);
    EXPECT_DOUBLE_EQ(high[0], (t - h2::tdust) * h2::cltab(14, h2::nmd) * yn * yn) << t;
  }
}

TEST_F(MolecularCooling, OxygenLinesFromThreeLevelEquilibrium) {
  std::array<double, h2::nabn> ab{};
  ab[1] = 1.0;     // atomic hydrogen
  ab[4] = 3.2e-4;  // OI
  const double yn = 1.0e3;
  const int i = row_at(150.0);
  const double t = h2::temptab(i);
  const auto r = terms(t, yn, 0.0, ab);
  // populations of the two excited levels from the rate equations, solved by Cramer's rule
  using namespace fs_data;
  const double nh = yn;
  const double c10 = h2::cltab(18, i) * nh, c20 = h2::cltab(19, i) * nh, c21 = h2::cltab(20, i) * nh;
  const double r01 = 0.6 * c10 * std::exp(-oxe10 / (kb * t)), r02 = 0.2 * c20 * std::exp(-oxe20 / (kb * t));
  const double r12 = c21 / 3.0 * std::exp(-oxe21 / (kb * t));
  const double r10 = c10 + oxa10, r20 = c20 + oxa20, r21 = c21 + oxa21;
  const double m[3][3] = {{1.0, 1.0, 1.0}, {r01, -(r10 + r12), r21}, {r02, r12, -(r20 + r21)}};
  const auto det = [](const double a[3][3]) {
    return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
           a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
  };
  double m1[3][3], m2[3][3];
  for (int a = 0; a < 3; ++a) {
    for (int b = 0; b < 3; ++b) m1[a][b] = m2[a][b] = m[a][b];
  }
  const double rhs[3] = {1.0, 0.0, 0.0};
  for (int a = 0; a < 3; ++a) {
    m1[a][1] = rhs[a];
    m2[a][2] = rhs[a];
  }
  const double pop1 = det(m1) / det(m), pop2 = det(m2) / det(m);
  const double expected = (pop1 * oxa10 * oxe10 + pop2 * (oxa20 * oxe20 + oxa21 * oxe21)) * ab[4] * yn;
  EXPECT_GT(expected, 0.0);
  EXPECT_NEAR(r[6], expected, 1e-10 * expected);
}

TEST_F(MolecularCooling, CarbonMonoxideAndPhotoelectricLimits) {
  std::array<double, h2::nabn> ab{};
  ab[0] = 0.5;     // molecular gas
  ab[2] = 1.0e-4;  // electrons
  ab[9] = 1.0e-4;  // CO
  const double yn = 1.0e4;
  // no velocity divergence: the largest column; a divergence that gives a larger one is cut to it
  const auto still = terms(20.0, yn, 0.0, ab);
  const auto slow = terms(20.0, yn, 1.0e-30, ab);
  EXPECT_GT(still[11], 0.0);
  EXPECT_EQ(still[11], slow[11]);
  // below 5 K the values of 5 K, weakened by exp(-10/T)/exp(-2)
  const auto at5 = terms(5.0, yn, 0.0, ab);
  const auto at4 = terms(4.0, yn, 0.0, ab);
  EXPECT_NEAR(at4[11], at5[11] * std::exp(-2.5) / std::exp(-2.0), 1e-12 * at5[11]);
  // no ultraviolet field: no photoelectric heating and no recombination cooling
  h2::uv_field_strength = 0.0;
  const auto dark = terms(100.0, yn, 0.0, ab);
  EXPECT_EQ(dark[4], 0.0);
  EXPECT_EQ(dark[5], 0.0);
  h2::uv_field_strength = 1.0;
  const auto lit = terms(100.0, yn, 0.0, ab);
  EXPECT_LT(lit[4], 0.0);  // heating
}

TEST_F(MolecularCooling, OptionLinesReadBack) {
  const std::string block = testing_opts::written([](int u) { h2::write_options_h2cooling(u); });
  EXPECT_EQ(testing_opts::lines_of(block).size(), 14u);
  const double saved_dlq = h2::dlq;
  h2::dlq = 1.0;
  h2::iflag_atom = 2;
  for (const auto& [k, v] : testing_opts::option_pairs(block)) {
    bool imatch = false, igotall = false;
    int ierr = -1;
    h2::read_options_h2cooling(k, v, imatch, igotall, ierr);
    EXPECT_TRUE(imatch) << k;
    EXPECT_TRUE(igotall);
    EXPECT_EQ(ierr, 0) << k;
  }
  EXPECT_EQ(h2::dlq, saved_dlq);
  EXPECT_EQ(h2::iflag_atom, 1);
  EXPECT_EQ(testing_opts::written([](int u) { h2::write_options_h2cooling(u); }), block);
}

// ---- the chemistry ----

class H2Chemistry : public MolecularCooling {
 protected:
  struct result {
    std::array<double, chem::nchem_record> rec;
    std::array<double, h2::nabn> abund;
    double mu;
  };
  static result step(std::array<double, chem::nchem_record> rec, double ui, double rhoi, double dt,
                     double dphot = 1.0801e20) {
    result r{rec, {}, 0.0};
    chem::update_abundances(ui, rhoi, r.rec, chem::nchem_record, dphot, dt, r.abund, h2::nabn, r.mu, h2::abundc,
                            h2::abunde, h2::abundo, h2::abundsi);
    return r;
  }
};

TEST_F(H2Chemistry, MeanMolecularWeightAndConservation) {
  units::set_units({.dist = 3.086e18, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  const double rho = 1.0e-20 / units::unit_density;
  const double u = 100.0 * 8.314e7 / units::unit_ergg;  // about 100 K
  const auto r = step({0.1, 0.9, 0.1, 0.1, 1.0e-6}, u, rho, 1.0e13 / units::utime);
  EXPECT_DOUBLE_EQ(r.mu, 1.4 / (1.1 - r.rec[0]));
  // every hydrogen nucleus is in H2, H or H+; every carbon atom in CII or CO
  EXPECT_NEAR(2.0 * r.abund[0] + r.abund[1] + r.abund[3], 1.0, 1e-14);
  EXPECT_NEAR(r.abund[6] + r.abund[9], h2::abundc, 1e-18);
  EXPECT_NEAR(r.abund[4] + r.abund[9], h2::abundo, 1e-18);
  EXPECT_GE(r.rec[0], 0.0);
  EXPECT_LE(r.rec[0], 0.5);
  // atomic and fully molecular gas
  const auto atomic = step({0.0, 1.0, 0.0, 2.0e-4, 0.0}, u, 1.0e-30, 1.0e-20);
  EXPECT_DOUBLE_EQ(atomic.mu, 1.4 / 1.1);
}

TEST_F(H2Chemistry, LongStepsEndAtTheEquilibriumFraction) {
  // Over many relaxation times the H2 fraction settles where formation on grains balances
  // shielded photodissociation and cosmic rays, whatever the length of the step.
  units::set_units({.dist = 3.086e18, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  constexpr double mp = 1.67262158e-24;
  const double temp = 100.0;
  const double u = temp * 8.314e7 / ((2.0 / 3.0) * (1.4 / 1.1) * units::unit_ergg);
  struct chem_case {
    double n, dphot, dt;  // hydrogen nuclei (cm^-3), photodissociation length (cm), step (s)
  };
  const chem_case cases[] = {{1.0, 1.0e16, 1.0e12}, {1.0, 1.0e16, 1.0e14}, {1.0, 1.0e18, 1.0e14}, {10.0, 1.0e16, 3.0e13}};
  for (const auto& c : cases) {
    const double e_h2 = std::exp(-3.74 * h2::av_conversion_factor * c.n * c.dphot);
    const auto rate = [&](double x) {
      const double y = x * c.n * c.dphot * 2.0e-15;
      const double f = 0.965 / ((1.0 + y / 3.0) * (1.0 + y / 3.0)) +
                       0.035 / std::sqrt(1.0 + y) * std::exp(-8.5e-4 * std::sqrt(1.0 + y));
      return 6.6e-19 * std::sqrt(temp) * c.n * c.n * (1.0 - 2.0 * x) - (4.17e-11 * e_h2 * f + 1.0e-17) * x * c.n;
    };
    double lo = 0.0, hi = 0.5;
    for (int it = 0; it < 200; ++it) (rate(0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
    const double rho = c.n * mp * 7.0 / 5.0 / units::unit_density;
    const auto r = step({0.0, 1.0, 0.0, 2.0e-4, 0.0}, u, rho, c.dt / units::utime, c.dphot);
    EXPECT_NEAR(r.rec[0], lo, 1e-6 * lo) << "n " << c.n << " dphot " << c.dphot << " dt " << c.dt;
  }
}

TEST_F(H2Chemistry, EdgeCases) {
  units::set_units({.dist = 3.086e18, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  const double u = 20.0 * 8.314e7 / units::unit_ergg;
  // fully molecular, no photodissociation and no cosmic rays: stays at n/2
  h2::cosmic_ray_ion_rate = 0.0;
  const auto mol = step({0.5, 1.0, 0.0, 2.0e-4, 1.0e-5}, u, 1.0, 1.0, 1.0e30);
  EXPECT_EQ(mol.rec[0], 0.5);
  EXPECT_DOUBLE_EQ(mol.mu, 1.4 / 0.6);
  h2::cosmic_ray_ion_rate = 1.0e-17;
  // an initial H2 rate of exactly zero takes 5000 sub-steps, growth 201
  EXPECT_EQ(chem::h2_substeps(0.0, 0.0, 1.0), 5000);
  EXPECT_EQ(chem::h2_substeps(1.0, 2.0, 1.0), 201);
  EXPECT_EQ(chem::h2_substeps(1.0, -1.0e-3, 1.0e6), 10001);  // a tenth of the destruction time
  EXPECT_EQ(chem::h2_substeps(1.0, -1.0, 1.0e30), chem::max_substeps);  // limited, and reported
  // no H2 (cold gas that forms none): no CO
  const auto none = step({0.0, 1.0, 0.0, 2.0e-4, 1.0e-4}, 0.0, 1.0e-6, 1.0e-3, 1.0e10);
  EXPECT_EQ(none.rec[4], 0.0);
  // no CO and density below 0.001 (code units): CO does not start
  const auto thin = step({0.3, 1.0, 0.0, 2.0e-4, 0.0}, u, 5.0e-4, 1.0);
  EXPECT_EQ(thin.rec[4], 0.0);
  // ionisation that would drive the neutral density negative: all neutral
  const auto hot = step({0.0, 0.0, 1.0, 1.0, 0.0}, 1.0e6 * 8.314e7 / units::unit_ergg, 1.0e-6, 1.0e5);
  EXPECT_EQ(hot.rec[1], 1.0);
  EXPECT_EQ(hot.rec[2], 0.0);
  EXPECT_EQ(hot.abund[3], 0.0);
  // gas of zero density: nothing reacts, the molecular fraction and CO stay, and all is finite
  const auto empty = step({0.3, 0.9, 0.1, 0.1, 1.0e-5}, u, 0.0, 1.0);
  EXPECT_EQ(empty.rec[0], 0.3);
  EXPECT_EQ(empty.rec[4], 1.0e-5);
  EXPECT_DOUBLE_EQ(empty.mu, 1.4 / 0.8);
  for (const double v : empty.rec) EXPECT_TRUE(std::isfinite(v));
  for (const double v : empty.abund) EXPECT_TRUE(std::isfinite(v));
  // a static photodissociation length
  EXPECT_EQ(chem::get_dphot(0, 1.0801e20, 3.0, -2.0, 0.5), 1.0801e20);
  EXPECT_GT(chem::get_dphot(1, 1.0801e20, 3.0, -2.0, 0.5), 0.0);
}

}  // namespace
}  // namespace corvane
