// Molecular cooling and H2 chemistry: the rate tables against their fits and splines, the
// interpolation in temperature, the fine-structure term against the statistical equilibrium of
// a three-level atom, the CO term between the rows and columns of its table, the cooling of a
// particle in code units, the chemistry's conservation laws, its equilibrium H2 and CO
// abundances, its explicit CO steps, its hydrogen ionisation step against the published rates
// and its edge cases, and the option lines.
#include "main/h2cooling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "main/chem.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mol_data.hpp"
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
  void TearDown() override {
    h2::set_defaults_h2cooling();
    units::set_units({});
    units::set_units_extra();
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

// The analytic rate coefficients of the table, formed again from the published fits: the
// fine-structure de-excitation coefficients of OI, CI, SiI, CII and SiII by H, H2, electrons
// and protons, the H2 rates outside their tabulated range, and the grain, photoelectric and
// recombination coefficients. Each is compared at grid temperatures spread over every range
// of its fit (and on both sides of each range boundary), with the slopes between rows.
namespace rate_fits {

constexpr double kb_fit = 1.38066e-16;
constexpr double fo = 12.0 / 17.0, fp = 5.0 / 17.0;
// level energies (erg) of OI and CI
constexpr double oe10 = 3.143900886e-14, oe20 = 4.508821362e-14, oe21 = 1.364920476e-14;
constexpr double ce10 = 3.2583576e-15, ce20 = 8.62084104e-15, ce21 = 5.36248344e-15;

// sum of c[k] v^k, term by term
double series(std::initializer_list<double> c, double v) {
  double s = 0.0;
  int k = 0;
  for (const double ck : c) s += ck * std::pow(v, k++);
  return s;
}

struct column_fit {
  int column;
  double tlo, thi;  // temperatures where the formula holds
  double (*f)(double t, double d2g);
};

const column_fit fits[] = {
    {1, 0.0, 5.0, [](double, double) { return tiny; }},
    {2, 0.0, 5.0, [](double, double) { return tiny; }},
    {3, 0.0, 5.0, [](double, double) { return tiny; }},
    {1, 5.0, 100.0,
     [](double t, double) {
       return std::max(tiny, kb_fit * (1.25 * 1.4995764e-8 * std::exp(-510.06 / t) +
                                       1.75 * 4.0219144e-7 * std::exp(-844.94 / t)));
     }},
    {2, 5.0, 100.0,
     [](double t, double) {
       const double x = 1.0 + t / 1000.0;
       return kb_fit * (5.0 * fp * 510.06 * std::exp(-510.06 / t) * std::pow(10.0, -9.121 - 3.983 / x - 0.1844 / (x * x)) +
                        (7.0 / 3.0) * fo * 844.94 * std::exp(-844.94 / t) *
                            std::pow(10.0, -9.493 - 4.435 / x + 0.2707 / (x * x)));
     }},
    {3, 5.0, 100.0,
     [](double t, double) {
       const double x = 1.0 + t / 1000.0;
       return kb_fit * (5.0 * fp * 510.06 * std::exp(-510.06 / t) * std::pow(10.0, -9.946 - 2.688 / x + 0.202 / (x * x)) +
                        (7.0 / 3.0) * fo * 844.94 * std::exp(-844.94 / t) *
                            std::pow(10.0, -9.785 - 3.024 / x + 0.293 / (x * x)));
     }},
    {1, 1.0e4, 1.0e9, [](double, double) { return 5.584701947368306e-19; }},
    {2, 1.0e4, 1.0e9, [](double, double) { return 1.140249787561165e-22; }},
    {3, 1.0e4, 1.0e9, [](double, double) { return 1.7458221529205073e-23; }},
    {14, 0.0, 1.0e9, [](double t, double d2g) { return 3.8e-33 * std::sqrt(t) * (1.0 - 0.8 * std::exp(-75.0 / t)) * d2g; }},
    {16, 0.0, 1.0e9, [](double t, double) { return 2.0 * std::sqrt(t); }},
    {17, 0.0, 1.0e9, [](double t, double) { return 0.037 * std::pow(t / 1.0e4, 0.7); }},
    // OI by H
    {18, 0.0, 5.0, [](double, double) { return 0.0; }},
    {19, 0.0, 5.0, [](double, double) { return 0.0; }},
    {18, 5.0, 1000.0,
     [](double t, double) {
       return std::exp(series({4.581, -156.118, 2679.979, -78996.962, 1308323.468, -13011761.861, 71010784.971,
                               -162826621.855},
                              std::pow(t, -0.75))) *
              (1.0e-10 / 6.0) * std::exp(oe10 / (kb_fit * t));
     }},
    {19, 5.0, 1000.0,
     [](double t, double) {
       return std::exp(series({3.297, -168.382, 1844.099, -68362.889, 1376864.737, -17964610.169, 134374927.808,
                               -430107587.886},
                              std::pow(t, -0.75))) *
              5.0e-11 * std::exp(oe20 / (kb_fit * t));
     }},
    {18, 1000.0, 1.0e9, [](double t, double) { return 6.81e-11 * std::pow(t, 0.376); }},
    {19, 1000.0, 1.0e9, [](double t, double) { return 6.34e-11 * std::pow(t, 0.36); }},
    {20, 0.0, 50.0, [](double t, double) { return 2.62e-12 * std::pow(t, 0.74); }},
    {20, 50.0, 1000.0,
     [](double t, double) {
       return std::exp(series({3.437, 17.443, -618.761, 3757.156, -12736.468, 22785.266, -22759.228, 12668.261},
                              std::pow(t, -0.5))) *
              3.0e-11 * std::exp(oe21 / (kb_fit * t));
     }},
    {20, 1000.0, 1.0e9, [](double t, double) { return 3.61e-10 * std::pow(t, 0.158); }},
    // OI by H2, electrons and protons
    {21, 0.0, 1.0e9, [](double t, double) { return fo * 2.7e-11 * std::pow(t, 0.362) + fp * 3.46e-11 * std::pow(t, 0.316); }},
    {22, 0.0, 1.0e9, [](double t, double) { return fo * 5.49e-11 * std::pow(t, 0.317) + fp * 7.07e-11 * std::pow(t, 0.268); }},
    {23, 0.0, 1.0e9, [](double t, double) { return fo * 2.74e-14 * std::pow(t, 1.06) + fp * 3.33e-15 * std::pow(t, 1.36); }},
    {24, 0.0, 1.0e9, [](double t, double) { return 5.12e-10 * std::pow(t, -0.075); }},
    {25, 0.0, 1.0e9, [](double t, double) { return 4.863e-10 * std::pow(t, -0.026); }},
    {26, 0.0, 1.0e9, [](double t, double) { return 1.082e-14 * std::pow(t, 0.926); }},
    {27, 0.0, 194.0, [](double t, double) { return 6.38e-11 * std::pow(t, 0.4); }},
    {27, 194.0, 3686.0, [](double t, double) { return 7.75e-12 * std::pow(t, 0.8); }},
    {27, 3686.0, 1.0e9, [](double t, double) { return 2.65e-10 * std::pow(t, 0.37); }},
    {28, 0.0, 511.0, [](double t, double) { return 6.1e-13 * std::pow(t, 1.1); }},
    {28, 511.0, 7510.0, [](double t, double) { return 2.12e-12 * std::pow(t, 0.9); }},
    {28, 7510.0, 1.0e9, [](double t, double) { return 4.49e-10 * std::pow(t, 0.3); }},
    {29, 0.0, 2090.0, [](double t, double) { return 2.029e-11 * std::pow(t, 0.56); }},
    {29, 2090.0, 1.0e9, [](double t, double) { return 3.434e-10 * std::pow(t, 0.19); }},
    // CI by H
    {30, 0.0, 5.0, [](double, double) { return 1.4327389412484154e-10; }},
    {31, 0.0, 5.0, [](double, double) { return 7.20735892142228e-11; }},
    {32, 0.0, 5.0, [](double, double) { return 2.0712942398722905e-10; }},
    {30, 5.0, 1000.0,
     [](double t, double) {
       return std::exp(series({3.6593, 56.6023, -802.9765, 5025.1882, -17874.4255, 38343.6655, -49249.4895, 34789.3941,
                               -10390.9809},
                              std::pow(t, -0.25))) *
              (1.0e-11 / 3.0) * std::exp(ce10 / (kb_fit * t));
     }},
    {31, 5.0, 1000.0,
     [](double t, double) {
       return std::exp(series({10.8377, -173.4153, 2024.0272, -13391.6549, 52198.5522, -124518.3586, 178182.5823,
                               -140970.6106, 47504.5861},
                              std::pow(t, -1.0 / 3.0))) *
              2.0e-12 * std::exp(ce20 / (kb_fit * t));
     }},
    {32, 5.0, 1000.0,
     [](double t, double) {
       return std::exp(series({15.8996, -201.303, 1533.6164, -6491.0083, 15921.9239, -22691.1632, 17334.7529, -5517.936},
                              std::pow(t, -0.25))) *
              6.0e-12 * std::exp(ce21 / (kb_fit * t));
     }},
    {30, 1000.0, 1.0e9, [](double t, double) { return 2.57e-11 * std::pow(t, 0.31); }},
    {31, 1000.0, 1.0e9, [](double t, double) { return 1.69e-11 * std::pow(t, 0.35); }},
    {32, 1000.0, 1.0e9, [](double t, double) { return 4.95e-11 * std::pow(t, 0.35); }},
    // CI by H2
    {33, 0.0, 1.0e9,
     [](double t, double) {
       return fo * (8.7e-11 - 6.6e-11 * std::exp(-t / 218.3) + 6.6e-11 * std::exp(-2.0 * t / 218.3)) +
              fp * (7.9e-11 - 8.7e-11 * std::exp(-t / 126.4) + 1.3e-10 * std::exp(-2.0 * t / 126.4));
     }},
    {34, 0.0, 1.0e9,
     [](double t, double) {
       return fp * (1.1e-10 - 8.6e-11 * std::exp(-t / 223.0) + 8.7e-11 * std::exp(-2.0 * t / 223.0)) +
              fo * (1.2e-10 - 6.1e-11 * std::exp(-t / 387.3));
     }},
    {35, 0.0, 1.0e9,
     [](double t, double) {
       return fp * (2.7e-10 - 2.6e-10 * std::exp(-t / 250.7) + 1.8e-10 * std::exp(-2.0 * t / 250.7)) +
              fo * (2.9e-10 - 1.9e-10 * std::exp(-t / 348.9));
     }},
    // CI by electrons
    {36, 0.0, 1000.0,
     [](double t, double) {
       return 2.8763333333333333e-6 * std::exp(series({-9.25141, -0.773782, 0.361184, -0.0150892, -0.000656325}, std::log(t))) /
              std::sqrt(t);
     }},
    {37, 0.0, 1000.0,
     [](double t, double) {
       return 1.7258e-6 * std::exp(series({-7.69735, -1.30743, 0.697638, -0.111338, 0.00705277}, std::log(t))) / std::sqrt(t);
     }},
    {38, 0.0, 1000.0,
     [](double t, double) {
       return 1.7258e-6 * std::exp(series({-7.4387, -0.57443, 0.358264, -0.0418166, 0.00235272}, std::log(t))) / std::sqrt(t);
     }},
    {36, 1000.0, 1.0e4,
     [](double t, double) {
       return 2.8763333333333333e-6 * std::exp(series({444.6, -227.913, 42.5952, -3.4762, 0.105085}, std::log(t))) /
              std::sqrt(t);
     }},
    {37, 1000.0, 1.0e4,
     [](double t, double) {
       return 1.7258e-6 * std::exp(series({350.609, -187.474, 36.1803, -3.03283, 0.0938138}, std::log(t))) / std::sqrt(t);
     }},
    {38, 1000.0, 1.0e4,
     [](double t, double) {
       return 1.7258e-6 * std::exp(series({386.186, -202.192, 38.5049, -3.19268, 0.0978573}, std::log(t))) / std::sqrt(t);
     }},
    {36, 1.0e4, 1.0e9, [](double t, double) { return 1.068100638973558e-6 / std::sqrt(t); }},
    {37, 1.0e4, 1.0e9, [](double t, double) { return 4.2540581558152375e-7 / std::sqrt(t); }},
    {38, 1.0e4, 1.0e9, [](double t, double) { return 1.7603663026142629e-6 / std::sqrt(t); }},
    // CI by protons
    {39, 0.0, 5000.0, [](double t, double) { return (9.6e-11 - 1.8e-14 * t + 1.9e-18 * t * t) * std::pow(t, 0.45); }},
    {40, 0.0, 5000.0, [](double t, double) { return (3.1e-12 - 6.0e-16 * t + 3.9e-20 * t * t) * t; }},
    {41, 0.0, 5000.0, [](double t, double) { return (1.0e-10 - 2.2e-14 * t + 1.7e-18 * t * t) * std::pow(t, 0.7); }},
    {39, 5000.0, 20000.0, [](double t, double) { return 8.873e-10 * std::pow(t, 0.117); }},
    {40, 5000.0, 20000.0, [](double t, double) { return 2.314e-9 * std::pow(t, 0.0965); }},
    {41, 5000.0, 20000.0, [](double t, double) { return 9.198e-9 * std::pow(t, 0.0535); }},
    {39, 20000.0, 1.0e9, [](double, double) { return 2.8268e-9; }},
    {40, 20000.0, 1.0e9, [](double, double) { return 6.0175e-9; }},
    {41, 20000.0, 1.0e9, [](double, double) { return 1.5624e-8; }},
    // SiI by H
    {42, 0.0, 1.0e9, [](double t, double) { return 3.5e-10 * std::pow(t / 100.0, -0.03); }},
    {43, 0.0, 1.0e9, [](double t, double) { return 1.7e-11 * std::pow(t / 100.0, 0.17); }},
    {44, 0.0, 1.0e9, [](double t, double) { return 5.0e-10 * std::pow(t / 100.0, 0.17); }},
    // CII
    {45, 0.0, 2000.0, [](double t, double) { return 8.0e-10 * std::pow(t / 100.0, 0.07); }},
    {45, 2000.0, 1.0e9, [](double t, double) { return 3.113619e-10 * std::pow(t / 100.0, 0.385); }},
    {46, 0.0, 250.0, [](double t, double) { return fp * 2.5e-10 * std::pow(t, 0.12) + fo * (4.7e-10 + 4.6e-13 * t); }},
    {46, 250.0, 1.0e9, [](double t, double) { return fp * 4.85e-10 * std::pow(t, 0.07) + fo * 5.85e-10 * std::pow(t, 0.07); }},
    {47, 0.0, 2000.0, [](double t, double) { return 3.86e-7 * std::pow(t / 100.0, -0.5); }},
    {47, 2000.0, 1.0e9, [](double t, double) { return 2.426206e-7 * std::pow(t / 100.0, -0.345); }},
    {48, 0.0, 1.0e9, [](double t, double) { return 2.0 * std::exp(-91.25 / t); }},
    // SiII
    {49, 0.0, 1.0e9, [](double t, double) { return 4.95e-10 * std::pow(t / 100.0, 0.24); }},
    {50, 0.0, 1.0e9, [](double t, double) { return 1.2e-6 * std::pow(t / 100.0, -0.5); }},
    {51, 0.0, 1.0e9, [](double t, double) { return 2.0 * std::exp(-412.24 / t); }},
    // recombination on grains; no atomic recombination term for Galactic gas
    {52, 0.0, 1.0e9, [](double, double) { return 0.0; }},
    {53, 0.0, 1.0e9, [](double t, double) { return 0.74 / std::pow(t, 0.068); }},
    {54, 0.0, 1.0e9, [](double t, double) { return 2.325e-30 * std::pow(t, 0.94); }},
};

// temperature of grid row i
double grid_t(int i) { return std::pow(10.0, (i - 1) * 8.0 / 9999.0); }

// Rows to check: spread over the grid, and the two rows around each range boundary.
std::vector<int> sample_rows() {
  std::vector<int> rows;
  for (int i = 1; i <= h2cooling::nmd; i += 97) rows.push_back(i);
  rows.push_back(h2cooling::nmd);
  for (const double tb : {5.0, 50.0, 100.0, 194.0, 250.0, 511.0, 1000.0, 2000.0, 2090.0, 3686.0, 5000.0, 7510.0, 1.0e4,
                          2.0e4}) {
    const int above = static_cast<int>(std::ceil(std::log10(tb) * 9999.0 / 8.0)) + 1;
    rows.push_back(above - 1);
    rows.push_back(above);
  }
  return rows;
}

}  // namespace rate_fits

TEST_F(MolecularCooling, RateColumnsFollowTheirFits) {
  h2::dust_to_gas_ratio = 0.7;
  h2::init_h2cooling();
  const std::vector<int> rows = rate_fits::sample_rows();
  for (const auto& fit : rate_fits::fits) {
    int nchecked = 0, nslopes = 0;
    for (const int i : rows) {
      const double t = rate_fits::grid_t(i);
      ASSERT_NEAR(h2::temptab(i), t, 1e-13 * t) << i;
      if (!(t >= fit.tlo && t < fit.thi)) continue;
      ++nchecked;
      const double want = fit.f(t, 0.7);
      EXPECT_NEAR(h2::cltab(fit.column, i), want, 1e-10 * std::abs(want))
          << "column " << fit.column << " at T = " << t << " K (row " << i << ")";
      // the slope to the next row, where that row lies in the same range
      if (i < h2::nmd) {
        const double t1 = rate_fits::grid_t(i + 1);
        if (t1 < fit.thi) {
          ++nslopes;
          const double slope = (fit.f(t1, 0.7) - want) / (t1 - t);
          EXPECT_NEAR(h2::dtcltab(fit.column, i), slope, 1e-6 * std::abs(slope) + 1e-300)
              << "slope of column " << fit.column << " at T = " << t << " K";
        }
      }
    }
    EXPECT_GE(nchecked, 2) << "column " << fit.column << " from " << fit.tlo << " K";
    EXPECT_GE(nslopes, 1) << "column " << fit.column << " from " << fit.tlo << " K";
  }
  // atomic recombination cooling of metal-free gas, from 1000 K on
  h2::iflag_atom = 2;
  h2::init_h2cooling();
  for (const int i : rows) {
    const double t = rate_fits::grid_t(i);
    const double want = t >= 1000.0 ? 7.5e-19 * std::exp(-118348.0 / t) / (1.0 + std::sqrt(t / 1.0e5)) : 0.0;
    EXPECT_NEAR(h2::cltab(52, i), want, 1e-10 * want) << "T = " << t;
  }
}

TEST_F(MolecularCooling, PlaceholderTablesAreReportedWhenTheTablesAreBuilt) {
  io::set_io_unit_numbers();
  testing_opts::unit_capture log(io::iprint);
  h2::init_h2cooling();
  const std::string text = log.str();
  EXPECT_NE(text.find("WARNING"), std::string::npos) << text;
  for (const char* part : {"init_h2cooling", "src/main/mol_data.hpp hold placeholder values",
                           "co_data_l0 at the 12 temperatures co_temp", "10 blocks of those 12 temperatures",
                           "the 41 temperatures 10^(2 + 0.05 (i - 1)) K", "cool_gal, 81 values", "cool_zero, 76 values"}) {
    EXPECT_NE(text.find(part), std::string::npos) << part << "\n" << text;
  }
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

TEST_F(MolecularCooling, FineStructureLinesOfEverySpeciesAndPartner) {
  // Each fine-structure term against the statistical equilibrium of its levels, solved here
  // from the rate equations, with the Einstein coefficients, level energies and weight factors
  // typed from the published atomic data, in gas with all four collision partners.
  std::array<double, h2::nabn> ab{};
  ab[0] = 0.2;      // H2
  ab[1] = 0.5;      // H
  ab[2] = 0.01;     // electrons
  ab[3] = 0.1;      // H+
  ab[4] = 3.2e-4;   // OI
  ab[5] = 1.4e-4;   // CI
  ab[6] = 1.4e-4;   // CII
  ab[7] = 1.5e-5;   // SiI
  ab[8] = 1.5e-5;   // SiII
  const double yn = 1.0e3;
  const double nh2 = ab[0] * yn, nh = ab[1] * yn, ne = ab[2] * yn, nhp = ab[3] * yn;
  struct three_level_species {
    const char* name;
    std::size_t term, iab;
    int first;  // column of c10 by H; by H2, electrons and protons 3, 6 and 9 further on
    double w1, w2, w3, a10, a20, a21, e10, e20, e21;
  };
  const three_level_species three[] = {
      {"OI", 6, 4, 18, 0.6, 0.2, 1.0 / 3.0, 8.865e-5, 1.275e-10, 1.772e-5, 3.143900886e-14, 4.508821362e-14,
       1.364920476e-14},
      {"CI", 7, 5, 30, 3.0, 5.0, 5.0 / 3.0, 7.932e-8, 2.054e-14, 2.654e-7, 3.2583576e-15, 8.62084104e-15,
       5.36248344e-15},
      {"SiI", 8, 7, 42, 3.0, 5.0, 5.0 / 3.0, 8.4e-6, 2.4e-10, 4.2e-5, 1.518726e-14, 4.418112e-14, 2.899386e-14},
  };
  struct two_level_species {
    const char* name;
    std::size_t term, iab;
    double a10, e10;
  };
  const two_level_species two[] = {{"CII", 9, 6, 2.291e-6, 1.25985225e-14}, {"SiII", 10, 8, 2.17e-4, 5.691632784e-14}};
  for (const double tsample : {30.0, 150.0, 2500.0, 2.0e4}) {
    const int i = row_at(tsample);
    const double t = h2::temptab(i);
    const auto r = terms(t, yn, 0.0, ab);
    const auto R = [i](int j) { return h2::cltab(j, i); };
    for (const auto& sp : three) {
      double c10 = 0.0, c20 = 0.0, c21 = 0.0;
      if (sp.first == 42) {  // SiI: by H, and by protons with fixed coefficients
        c10 = R(42) * nh + 7.2e-9 * nhp;
        c20 = R(43) * nh + 7.2e-9 * nhp;
        c21 = R(44) * nh + 2.2e-8 * nhp;
      } else {
        const auto c = [&](int level) {
          const int j = sp.first + level;
          return R(j) * nh + R(j + 3) * nh2 + R(j + 6) * ne + R(j + 9) * nhp;
        };
        c10 = c(0);
        c20 = c(1);
        c21 = c(2);
      }
      const double r01 = sp.w1 * c10 * std::exp(-sp.e10 / (kb * t)), r02 = sp.w2 * c20 * std::exp(-sp.e20 / (kb * t));
      const double r12 = sp.w3 * c21 * std::exp(-sp.e21 / (kb * t));
      const double r10 = c10 + sp.a10, r20 = c20 + sp.a20, r21 = c21 + sp.a21;
      // n0 + n1 + n2 = 1 and the balance of levels 1 and 2, by Cramer's rule
      const double m[3][3] = {{1.0, 1.0, 1.0}, {r01, -(r10 + r12), r21}, {r02, r12, -(r20 + r21)}};
      const auto det = [](const double a[3][3]) {
        return a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) - a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
               a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
      };
      double m1[3][3], m2[3][3];
      for (int a = 0; a < 3; ++a) {
        for (int b = 0; b < 3; ++b) m1[a][b] = m2[a][b] = m[a][b];
        m1[a][1] = a == 0 ? 1.0 : 0.0;
        m2[a][2] = a == 0 ? 1.0 : 0.0;
      }
      const double pop1 = det(m1) / det(m), pop2 = det(m2) / det(m);
      const double expected = (pop1 * sp.a10 * sp.e10 + pop2 * (sp.a20 * sp.e20 + sp.a21 * sp.e21)) * ab[sp.iab] * yn;
      EXPECT_GT(expected, 0.0) << sp.name;
      EXPECT_NEAR(r[sp.term], expected, 1e-9 * expected) << sp.name << " at " << t << " K";
    }
    for (const auto& sp : two) {
      // upper level population n1/n = c_up/(c_up + c + A10), c_up = c times the excitation factor
      const double c = sp.iab == 6 ? R(45) * nh + R(46) * nh2 + R(47) * ne : R(49) * nh + R(50) * ne;
      const double cup = c * (sp.iab == 6 ? R(48) : R(51));
      const double expected = cup / (cup + c + sp.a10) * sp.a10 * sp.e10 * ab[sp.iab] * yn;
      EXPECT_GT(expected, 0.0) << sp.name;
      EXPECT_NEAR(r[sp.term], expected, 1e-12 * expected) << sp.name << " at " << t << " K";
    }
  }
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

TEST_F(MolecularCooling, ConstantPiecesHoldTheirPublishedValues) {
  // the pieces of the fits that are constants (or constants over sqrt(T)) hold exactly the
  // published numbers, to the last digit
  const int cold[] = {1, row_at(2.0), row_at(4.99) - 1};
  for (const int i : cold) {
    ASSERT_LT(h2::temptab(i), 5.0);
    EXPECT_EQ(h2::cltab(30, i), 1.4327389412484154e-10) << i;
    EXPECT_EQ(h2::cltab(31, i), 7.20735892142228e-11) << i;
    EXPECT_EQ(h2::cltab(32, i), 2.0712942398722905e-10) << i;
  }
  const int hot[] = {row_at(1.01e4), row_at(2.01e4), row_at(3.0e6), h2::nmd};
  for (const int i : hot) {
    const double t = h2::temptab(i);
    ASSERT_GT(t, 1.0e4);
    EXPECT_EQ(h2::cltab(36, i), 1.068100638973558e-6 / std::sqrt(t)) << t;
    EXPECT_EQ(h2::cltab(37, i), 4.2540581558152375e-7 / std::sqrt(t)) << t;
    EXPECT_EQ(h2::cltab(38, i), 1.7603663026142629e-6 / std::sqrt(t)) << t;
    if (t > 2.0e4) {
      EXPECT_EQ(h2::cltab(39, i), 2.8268e-9) << t;
      EXPECT_EQ(h2::cltab(40, i), 6.0175e-9) << t;
      EXPECT_EQ(h2::cltab(41, i), 1.5624e-8) << t;
    }
  }
}

// The natural cubic spline built in the table index through the values y at the ascending
// positions pos, at t (between the first and the last position): the knot derivatives from
// their tridiagonal system, D(i-1) + 4 D(i) + D(i+1) = 3 (y(i+1) - y(i-1)) with 2 D + D = 3 dy
// at the ends, and on each interval the cubic Hermite curve through both knots, in the
// fraction of the interval's width.
double index_spline(const std::vector<double>& pos, const double* y, double t) {
  const std::size_t n = pos.size();
  std::vector<double> diag(n), rhs(n), d(n);
  for (std::size_t i = 0; i < n; ++i) {
    diag[i] = (i == 0 || i == n - 1) ? 2.0 : 4.0;
    rhs[i] = 3.0 * (y[std::min(i + 1, n - 1)] - y[i == 0 ? 0 : i - 1]);
  }
  for (std::size_t i = 1; i < n; ++i) {  // forward elimination, unit off-diagonals
    const double w = 1.0 / diag[i - 1];
    diag[i] -= w;
    rhs[i] -= w * rhs[i - 1];
  }
  d[n - 1] = rhs[n - 1] / diag[n - 1];
  for (std::size_t i = n - 1; i-- > 0;) d[i] = (rhs[i] - d[i + 1]) / diag[i];
  if (t == pos[n - 1]) return y[n - 1];
  std::size_t k = 0;
  while (!(pos[k] <= t && t < pos[k + 1])) ++k;
  const double s = (t - pos[k]) / (pos[k + 1] - pos[k]);
  const double h00 = (1.0 + 2.0 * s) * (1.0 - s) * (1.0 - s), h10 = s * (1.0 - s) * (1.0 - s);
  const double h01 = s * s * (3.0 - 2.0 * s), h11 = s * s * (s - 1.0);
  return h00 * y[k] + h10 * d[k] + h01 * y[k + 1] + h11 * d[k + 1];
}

// Between 100 K and 1e4 K the H2 columns are 10 raised to the spline through the log10 rates
// tabulated at 10^(2 + 0.05 (i - 1)) K.
TEST_F(MolecularCooling, MolecularHydrogenRatesFollowTheirTablesBetween100KAnd1e4K) {
  std::vector<double> pos(41);
  for (std::size_t i = 0; i < pos.size(); ++i) pos[i] = std::pow(10.0, 2.0 + 0.05 * static_cast<double>(i));
  const auto spline = [&pos](const double* y, double t) { return index_spline(pos, y, t); };
  const struct {
    int column;
    const double* table;
  } columns[] = {{1, mol_data::h2_lte}, {2, mol_data::h2_h_rate}, {3, mol_data::h2_h2_rate}};
  std::vector<int> rows;
  for (int i = row_at(100.0); h2::temptab(i) <= 1.0e4; i += 37) rows.push_back(i);
  rows.push_back(row_at(100.0));            // first row at or above 100 K
  rows.push_back(row_at(1.0e4) - 1);        // last row below 1e4 K
  rows.push_back(row_at(std::pow(10.0, 2.1)));  // next to a knot
  for (const auto& c : columns) {
    for (const int i : rows) {
      const double t = h2::temptab(i);
      ASSERT_GE(t, 100.0);
      ASSERT_LE(t, 1.0e4);
      const double want = std::pow(10.0, spline(c.table, t));
      EXPECT_NEAR(h2::cltab(c.column, i), want, 1e-11 * want) << "column " << c.column << " at T = " << t << " K";
    }
  }
}

// The atomic cooling of Galactic gas (free-free emission added above 1e4 K) and of metal-free
// gas (nothing below 10^4.3 K), and the CO parameters at the columns of their data (a spline in
// temperature through each column's 12 values), against the same spline formed here.
TEST_F(MolecularCooling, AtomicAndCarbonMonoxideTablesFollowTheirSplines) {
  std::vector<double> gal(81), zero(76);
  for (std::size_t i = 0; i < gal.size(); ++i) gal[i] = std::pow(10.0, 8.0 * static_cast<double>(i) / 79.0);
  zero[0] = 1.0;
  zero[1] = std::pow(10.0, 4.25);
  for (std::size_t i = 2; i < 74; ++i) zero[i] = std::pow(10.0, 4.25 + 0.05 * static_cast<double>(i - 1));
  zero[74] = 1.0e8;
  zero[75] = std::pow(10.0, 8.05);
  std::vector<int> rows;
  for (int i = 1; i <= h2::nmd; i += 211) rows.push_back(i);
  for (const double t : {1.0e4, 19952.62314968879, 1.0e8}) {
    rows.push_back(row_at(t) - 1);
    rows.push_back(row_at(t));
  }
  for (const int flag : {1, 2}) {
    h2::iflag_atom = flag;
    h2::init_h2cooling();
    for (const int i : rows) {
      const double t = h2::temptab(i);
      double want = 0.0;
      if (flag == 1) {
        want = std::pow(10.0, index_spline(gal, mol_data::cool_gal, t)) + (t > 1.0e4 ? 1.42e-27 * std::sqrt(t) : 0.0);
      } else if (t >= 19952.62314968879) {
        want = std::pow(10.0, index_spline(zero, mol_data::cool_zero, t));
      }
      EXPECT_NEAR(h2::cltab(6, i), want, 1e-11 * want) << "iflag_atom " << flag << " T = " << t << " K";
    }
  }
  const std::vector<double> co_t(std::begin(mol_data::co_temp), std::end(mol_data::co_temp));
  for (const int k : {1, 2, 16, 95, 296, 997, 1496, 1500, 1777, h2::nco_t}) {
    const double t = k + 4.0;
    ASSERT_EQ(h2::co_temptab(k), t);
    EXPECT_NEAR(h2::co_l0(k), index_spline(co_t, mol_data::co_data_l0, t), 1e-12 * h2::co_l0(k)) << t << " K";
    for (int j = 0; j < 10; ++j) {
      const int m = 1 + 5 * j;  // log10 N = 14.5 + 0.5 j
      EXPECT_NEAR(h2::co_lte(m, k), index_spline(co_t, mol_data::co_data_lte + 12 * j, t), 1e-10) << t << " K, " << m;
      EXPECT_NEAR(h2::co_n05(m, k), index_spline(co_t, mol_data::co_data_n05 + 12 * j, t), 1e-10) << t << " K, " << m;
      EXPECT_NEAR(h2::co_alp(m, k), index_spline(co_t, mol_data::co_data_alp + 12 * j, t), 1e-10) << t << " K, " << m;
    }
  }
}

// The H2, atomic, cosmic-ray, photoelectric and grain-recombination terms against their laws,
// from the coefficients of the table row (at grid temperatures and between them).
TEST_F(MolecularCooling, MolecularAtomicAndGrainTerms) {
  h2::iflag_atom = 2;  // with the atomic recombination term
  h2::init_h2cooling();
  struct term_case {
    double t, yn, xh2, xh, xe, xhp;  // abundances of H2, H, electrons, H+
    double g0, dtg;
    int iphoto;
  };
  const term_case cases[] = {
      {30.0, 1.0e3, 0.45, 0.1, 1.0e-4, 0.0, 1.0, 1.0, 1},    {300.0, 100.0, 0.2, 0.55, 1.0e-3, 5.0e-4, 3.0, 0.5, 0},
      {2.0e3, 10.0, 0.05, 0.8, 0.05, 0.05, 1.0, 1.0, 1},     {1.2e4, 1.0, 0.0, 0.5, 0.5, 0.5, 10.0, 2.0, 1},
      {8.0e3, 30.0, 1.0e-3, 0.9, 0.1, 0.1, 1.0e-3, 1.0, 0},  {123.4, 300.0, 0.3, 0.4, 2.0e-4, 1.0e-4, 1.0, 1.0, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.t << " yn " << c.yn);
    h2::uv_field_strength = c.g0;
    h2::dust_to_gas_ratio = c.dtg;
    h2::iphoto = c.iphoto;
    std::array<double, h2::nabn> ab{};
    ab[0] = c.xh2;
    ab[1] = c.xh;
    ab[2] = c.xe;
    ab[3] = c.xhp;
    const double dl = 3.0e18;
    const auto r = terms(c.t, c.yn, 0.0, ab, dl);
    // the row below the temperature, and the coefficients interpolated to it
    int i = 1;
    while (i < h2::nmd && h2::temptab(i + 1) <= c.t) ++i;
    const auto R = [&](int j) {
      return h2::cltab(j, i) + (h2::cltab(j, i + 1) - h2::cltab(j, i)) / (h2::temptab(i + 1) - h2::temptab(i)) *
                                   (c.t - h2::temptab(i));
    };
    const double nh2 = c.xh2 * c.yn, nh = c.xh * c.yn, ne = c.xe * c.yn;
    const double tol = 1e-12;
    // H2: LTE rate per molecule limited by the low-density rate
    if (nh2 > 0.0) {
      const double low = R(3) * nh2 + R(2) * nh;
      const double want = nh2 * R(1) * low / (low + R(1));
      EXPECT_NEAR(r[1], want, tol * want);
    } else {
      EXPECT_EQ(r[1], 0.0);
    }
    const double atomic = R(52) * nh * ne + R(6) * c.yn * c.yn;
    EXPECT_NEAR(r[2], atomic, tol * atomic);
    EXPECT_DOUBLE_EQ(r[3], -3.2e-11 * 1.0e-17 * (nh2 + nh));
    // photoelectric heating and grain recombination, the field dimmed by the dust column
    const double av = c.iphoto != 0 ? 5.348e-22 * c.dtg * 0.5 * dl * c.yn * (2.0 * c.xh2 + c.xh + c.xhp) : 0.0;
    const double g = c.g0 * std::exp(-2.5 * av);
    if (ne < 1.0e-9 * c.g0 * R(16)) {
      EXPECT_EQ(r[4], 0.0);
      EXPECT_EQ(r[5], 0.0);
      continue;
    }
    const double psi = R(16) * g / ne;
    const double heat =
        -1.3e-24 * g * (R(17) / (1.0 + 2.0e-4 * psi) + 0.049 / (1.0 + 0.004 * std::pow(psi, 0.73))) * c.yn * c.dtg;
    const double rec = R(54) * std::pow(psi, R(53)) * ne * c.yn * c.dtg;
    EXPECT_NEAR(r[4], heat, tol * std::abs(heat));
    EXPECT_NEAR(r[5], rec, tol * rec);
    EXPECT_LT(heat, 0.0);
  }
}

// The CO term at temperatures between the rows of the CO table and at column densities between
// its columns: each of the four parameters linearly interpolated in temperature, then in log10
// of the column, from the table's entries, and the term formed from them. First on the tables
// built from the data, then on tables curved in both temperature and column, on which a wrong
// row or column would show (the data tables are straight in the column).
TEST_F(MolecularCooling, CarbonMonoxideInterpolatesInTemperatureAndColumn) {
  std::array<double, h2::nabn> ab{};
  ab[0] = 0.3;     // H2
  ab[1] = 0.3;     // H
  ab[2] = 1.0e-3;  // electrons
  ab[9] = 1.0e-4;  // CO
  const double yn = 3.0e3;
  const double nh2 = ab[0] * yn, nh = ab[1] * yn, ne = ab[2] * yn;
  const auto check = [&] {
    for (const double temp : {7.5, 20.37, 517.6, 1234.25, 1999.5, 2500.0}) {
      for (const double logn : {19.0, 18.95, 16.37, 14.73}) {
        SCOPED_TRACE(testing::Message() << "T " << temp << " K, log10 N " << logn);
        // the velocity divergence (s^-1) that gives this column of CO
        const double divv = logn >= 19.0 ? 0.0 : ab[9] * yn / (std::pow(10.0, logn) * 1.0e-5);
        // row and fraction in temperature (rows 1 K apart from 5 K), column and weight in log10 N
        const int k = temp >= 2000.0 ? h2::nco_t : static_cast<int>(std::floor(temp)) - 4;
        const double f = temp >= 2000.0 ? 0.0 : temp - std::floor(temp);
        ASSERT_NEAR(h2::co_temptab(k), std::floor(std::min(temp, 2000.0)), 1e-12);
        int m = h2::nco_n;
        for (int j = 1; j < h2::nco_n; ++j) {
          if (logn < 19.0 && 14.4 + 0.1 * j <= logn + 1e-12) m = j;
        }
        const double g = m < h2::nco_n ? (logn - (14.4 + 0.1 * m)) / 0.1 : 0.0;
        const auto in_t = [&](const fort::cols<double, h2::nco_n>& v, int col) {
          return k < h2::nco_t ? v(col, k) + (v(col, k + 1) - v(col, k)) * f : v(col, k);
        };
        const auto value = [&](const fort::cols<double, h2::nco_n>& v) {
          const double a = in_t(v, m);
          return m < h2::nco_n ? a + g * (in_t(v, m + 1) - a) : a;
        };
        const double l0_log = k < h2::nco_t ? h2::co_l0(k) + (h2::co_l0(k + 1) - h2::co_l0(k)) * f : h2::co_l0(k);
        const double l0 = std::pow(10.0, -l0_log);
        const double llte = std::pow(10.0, -value(h2::co_lte));
        const double n05 = std::pow(10.0, value(h2::co_n05));
        const double alpha = value(h2::co_alp);
        const double sigma = 3.3e-16 * std::pow(temp / 1000.0, -0.25);
        const double neff =
            nh2 + std::sqrt(2.0) * (2.3e-15 / sigma) * nh + (1.3e-8 / (sigma * 1.03e4 * std::sqrt(temp))) * ne;
        const double want = ab[9] * neff * yn /
                            (1.0 / l0 + neff / llte + (1.0 / l0) * std::pow(neff / n05, alpha) * (1.0 - n05 * l0 / llte));
        ASSERT_GT(want, 0.0);
        const auto r = terms(temp, yn, divv, ab);
        EXPECT_NEAR(r[11], want, 1e-11 * want);
      }
    }
  };
  check();
  // curved tables, with their differences to the next temperature: the trends of the data
  // tables in temperature and column, with a bend in the column
  for (int k = 1; k <= h2::nco_t; ++k) {
    const double s = static_cast<double>(k) / h2::nco_t;
    h2::co_l0(k) = 24.8 - 2.78 * std::sqrt(s);
    for (int m = 1; m <= h2::nco_n; ++m) {
      const double u = (m - 1.0) / (h2::nco_n - 1.0);
      h2::co_lte(m, k) = 21.5 - 2.34 * std::sqrt(s) + 0.45 * u + 0.3 * u * (1.0 - u);
      h2::co_n05(m, k) = 3.3 + 0.78 * s * s - 1.125 * u - 0.3 * u * (1.0 - u);
      h2::co_alp(m, k) = 0.4 + 0.078 * std::sqrt(s) + 0.045 * u + 0.05 * u * (1.0 - u);
    }
  }
  for (int k = 1; k <= h2::nco_t; ++k) {
    const int kn = k < h2::nco_t ? k : k - 1;
    h2::dtco_l0(k) = h2::co_l0(kn + 1) - h2::co_l0(kn);
    for (int m = 1; m <= h2::nco_n; ++m) {
      h2::dtco_lte(m, k) = h2::co_lte(m, kn + 1) - h2::co_lte(m, kn);
      h2::dtco_n05(m, k) = h2::co_n05(m, kn + 1) - h2::co_n05(m, kn);
      h2::dtco_alp(m, k) = h2::co_alp(m, kn + 1) - h2::co_alp(m, kn);
    }
  }
  check();
  h2::init_h2cooling();  // the tables built from the data again
}

// The cooling of one particle in code units: the net rate per unit volume of the gas at the
// particle's temperature and hydrogen density, over its mass density, is the fall of its
// specific energy per second.
TEST_F(MolecularCooling, ParticleCoolingInCodeUnits) {
  constexpr double mp = 1.67262158e-24, rg = 8.314e7;
  std::array<double, h2::nabn> ab{};
  ab[0] = 0.3;
  ab[1] = 0.35;
  ab[2] = 2.0e-4;
  ab[3] = 5.0e-5;
  ab[4] = 3.2e-4;
  ab[6] = 1.4e-4;
  ab[9] = 1.0e-4;
  struct system_case {
    double udist, umass;
  };
  const system_case systems[] = {{3.086e18, 1.989e33}, {1.496e13, 1.989e33}, {3.086e21, 1.0e10 * 1.989e33}};
  for (const auto& sys : systems) {
    units::set_units({.dist = sys.udist, .mass = sys.umass, .G = 1.0});
    units::set_units_extra();
    for (const double temp : {30.0, 300.0, 5000.0}) {
      for (const double n : {10.0, 1.0e4}) {
        SCOPED_TRACE(testing::Message() << "udist " << sys.udist << " T " << temp << " n " << n);
        const double gmw = 1.4 / (1.1 - ab[0]);
        const double ui = temp * rg / ((2.0 / 3.0) * gmw * units::unit_ergg);
        const double rho_cgs = n * mp * 7.0 / 5.0;  // helium with 0.4 mass units per hydrogen nucleus
        const double rhoi = rho_cgs / units::unit_density;
        const auto divv = static_cast<float>(3.0e-14 * units::utime);  // s^-1, in code units
        double ylam = 0.0;
        std::array<double, h2::nrate_terms> rates{};
        h2::cool_func(temp, n, h2::dlq, static_cast<double>(divv) / units::utime, ab, ylam, rates);
        ASSERT_NE(ylam, 0.0);
        const double want = -ylam / rho_cgs;  // erg g^-1 s^-1
        const double dudt0 = 0.25 * std::abs(want) * units::utime / units::unit_ergg;  // added to
        double dudt = dudt0;
        h2::energ_h2cooling(ui, rhoi, divv, gmw, ab, dudt);
        EXPECT_NEAR((dudt - dudt0) * units::unit_ergg / units::utime, want, 1e-9 * std::abs(want));
      }
    }
  }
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

namespace chem_rates {

constexpr double mp = 1.67262158e-24, rg = 8.314e7;

// Specific energy (code units) of gas at temperature t with molecular fraction x.
double energy_at(double t, double x) { return t * rg / ((2.0 / 3.0) * (1.4 / (1.1 - x)) * units::unit_ergg); }

// Molecular fraction at which H2 formation on grains balances shielded photodissociation and
// cosmic rays, for n hydrogen nuclei per cm^3 at temperature t behind the length dphot (cm).
double h2_equilibrium(double n, double t, double dphot) {
  const double e_h2 = std::exp(-3.74 * h2cooling::av_conversion_factor * n * dphot);
  const auto rate = [&](double x) {
    const double y = x * n * dphot * 2.0e-15;
    const double f = 0.965 / ((1.0 + y / 3.0) * (1.0 + y / 3.0)) + 0.035 / std::sqrt(1.0 + y) * std::exp(-8.5e-4 * std::sqrt(1.0 + y));
    return 6.6e-19 * std::sqrt(t) * n * n * (1.0 - 2.0 * x) - (4.17e-11 * e_h2 * f + h2cooling::cosmic_ray_ion_rate) * x * n;
  };
  double lo = 0.0, hi = 0.5;
  for (int it = 0; it < 200; ++it) (rate(0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
  return lo;
}

}  // namespace chem_rates

TEST_F(H2Chemistry, CarbonMonoxideSettlesWhereFormationBalancesPhotodissociation) {
  // With H2 held at its own balance, CO forms from CII through CHx at the rate
  // (C - c) k0 n^2 beta/(beta + Gamma), beta = k1 (O - c), Gamma = 5 D_CO e_CO / n_H2, and is
  // photodissociated at D_CO e_CO n c; over a hundred photodissociation times it settles at the
  // root of the two, whether CHx photodissociation (Gamma) or the reaction with oxygen (beta)
  // limits the formation.
  units::set_units({.dist = 3.086e18, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  const double temp = 50.0;
  const double ac = h2::abundc, ao = h2::abundo;
  struct co_case {
    double n, dphot;  // hydrogen nuclei (cm^-3), photodissociation length (cm)
    bool from_below;  // CO starts below its balance, or above it
  };
  const co_case cases[] = {{1.0e3, 1.0e16, true}, {1.0e4, 1.0e17, false}, {300.0, 3.0e16, true},
                           {1.0e4, 3.0e15, false}, {3.0e3, 1.0e15, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " dphot " << c.dphot);
    const double x = chem_rates::h2_equilibrium(c.n, temp, c.dphot);
    const double nh2 = x * c.n;
    const double e_co = std::exp(-2.5 * h2::av_conversion_factor * c.n * c.dphot);
    const double gamma = 5.0 * 1.56e-10 * e_co / nh2;
    const auto rate = [&](double cc) {
      const double beta = 5.0e-10 * (ao - cc);
      return std::max(ac - cc, 0.0) * 5.0e-16 * c.n * c.n * beta / (beta + gamma) - 1.56e-10 * e_co * c.n * cc;
    };
    double lo = 0.0, hi = std::min(ac, ao);
    for (int it = 0; it < 200; ++it) (rate(0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
    const double balance = lo;
    const double dt_s = 100.0 / (1.56e-10 * e_co * c.n);
    const double rho = c.n * chem_rates::mp * 7.0 / 5.0 / units::unit_density;
    const double c0 = c.from_below ? 0.2 * balance : 3.0 * balance;
    const auto r = step({x, 1.0, 0.0, 2.0e-4, c0}, chem_rates::energy_at(temp, x), rho, dt_s / units::utime, c.dphot);
    EXPECT_NEAR(r.rec[0], x, 1e-9 * x);  // H2 held
    EXPECT_NEAR(r.rec[4], balance, 1e-9 * balance);
    EXPECT_NEAR(r.abund[9], balance, 1e-9 * balance);
  }
}

TEST_F(H2Chemistry, CarbonMonoxideFormsByExplicitStepsWithoutPhotodissociation) {
  // Deep inside a cloud (A_V of hundreds) nothing is photodissociated, and the CO rate is linear,
  // k0 n^2 (C - c): each explicit CO step of length h multiplies C - c by (1 - k0 n^2 h). A
  // growing abundance takes one CO step per H2 sub-step; CO starting from none takes one step
  // per 1e-3 solar masses per cubic parsec of density in the first sub-step, and none below
  // that density (a hydrogen density of about 0.029 cm^-3), whatever the code units.
  // Without cosmic rays growing H2 takes 201 sub-steps.
  h2::cosmic_ray_ion_rate = 0.0;
  const double temp = 100.0, x0 = 0.2;
  const double ac = h2::abundc;
  const double rho_start = 1.0e-3 * 1.9891e33 / std::pow(3.086e18, 3);  // g/cm^3
  struct start_case {
    double n;   // hydrogen nuclei per cm^3
    double c0;  // CO abundance at the start
  };
  const start_case cases[] = {{0.0453, 0.0}, {2.87, 0.0}, {100.3, 0.0}, {100.3, 2.0e-5}, {31.0, 1.0e-6}, {0.0214, 0.0}};
  struct unit_system {
    double udist, umass;
  };
  const unit_system systems[] = {{3.086e18, 1.9891e33}, {1.496e13, 1.9891e33}, {1.0, 1.0}};
  for (const auto& sys : systems) {
    if (sys.udist == 1.0) {
      units::set_units({});
    } else {
      units::set_units({.dist = sys.udist, .mass = sys.umass, .G = 1.0});
    }
    units::set_units_extra();
    for (const auto& c : cases) {
      SCOPED_TRACE(testing::Message() << "udist " << sys.udist << " n " << c.n << " c0 " << c.c0);
      const double rho_cgs = c.n * chem_rates::mp * 7.0 / 5.0;
      const double a = 5.0e-16 * c.n * c.n;
      const double dt_s = 3.0 / a;
      const double dphot = 400.0 / (h2::av_conversion_factor * c.n);
      constexpr int nsub = 201;
      ASSERT_LT(10.0 * dt_s * 2.0 * 6.6e-19 * std::sqrt(temp) * c.n, nsub);
      const double h = dt_s / nsub;
      const double steps = rho_cgs / rho_start;
      ASSERT_GT(std::abs(steps - std::round(steps)), 1e-3);  // no count at the edge of an integer
      const int first = static_cast<int>(std::floor(steps));
      double deficit = ac - c.c0;  // C - c
      if (c.c0 > 0.0) {
        deficit *= std::pow(1.0 - a * h, nsub);
      } else if (first >= 1) {
        deficit *= std::pow(1.0 - a * h / first, first) * std::pow(1.0 - a * h, nsub - 1);
      }
      const auto r = step({x0, 1.0, 0.0, 2.0e-4, c.c0}, chem_rates::energy_at(temp, x0), rho_cgs / units::unit_density,
                          dt_s / units::utime, dphot);
      if (first < 1 && c.c0 == 0.0) {
        EXPECT_EQ(r.rec[4], 0.0);
      } else {
        EXPECT_GT(deficit, 0.01 * ac);
        EXPECT_NEAR(ac - r.rec[4], deficit, 1e-9 * deficit);
      }
    }
  }
}

TEST_F(H2Chemistry, HydrogenIonisationStepFollowsThePublishedRates) {
  // One explicit step of the hydrogen not in H2: collisional ionisation exp(P8(ln T_eV)),
  // radiative recombination 2.753e-14 (315614/T)^1.5 / (1 + (115188/T)^0.407)^2.242, grain
  // recombination 1.225e-13 (dust to gas) / (1 + 8.074e-6 phi^1.378 (1 + 508.7 T^0.01586
  // phi^(-0.4723 - 1.102e-5 ln T))) with phi = G sqrt(T)/n_e, and cosmic rays. H2 is held at its
  // balance, so that the hydrogen not in H2 is known.
  units::set_units({.dist = 3.086e18, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  const double n = 1.0, dphot = 1.0e16;
  struct ion_case {
    double t, f1, f2, efrac;  // temperature, neutral and ionised fractions, electrons per nucleus
    double g0, dtg;           // ultraviolet field, dust to gas
    int iphoto;
    double dt;   // s
    bool still;  // the neutral fraction hardly moves
  };
  const ion_case cases[] = {
      // collisional ionisation alone (no H+ to recombine), from warm to hot gas
      {3.0e4, 0.9, 0.0, 1.0e-2, 1.0, 1.0, 1, 7.0e11, false},
      {1.0e5, 0.9, 0.0, 1.0e-2, 1.0, 1.0, 1, 8.0e9, false},
      {1.0e6, 0.9, 0.0, 1.0e-2, 1.0, 1.0, 1, 1.0e9, false},
      {1.0e7, 0.9, 0.0, 1.0e-2, 1.0, 1.0, 1, 1.5e9, false},
      // recombination in the gas and on grains, over the range of the grain charging parameter
      {1.0e4, 0.2, 0.8, 0.5, 0.0, 1.0, 1, 1.0e12, false},
      {1.0e4, 0.2, 0.8, 0.5, 1.0, 1.0, 1, 1.0e12, false},
      {1.0e4, 0.2, 0.8, 0.5, 1.0, 0.5, 1, 1.0e12, false},
      {1.0e4, 0.3, 0.7, 0.05, 1.0, 0.5, 0, 1.0e12, false},
      {3000.0, 0.3, 0.7, 0.5, 50.0, 1.0, 1, 1.0e12, false},
      {100.0, 0.3, 0.7, 0.5, 1.0, 2.0, 0, 3.0e10, false},
      {100.0, 0.3, 0.7, 1.0e-3, 1.0, 1.0, 1, 1.0e13, false},
      {8000.0, 0.3, 0.7, 0.05, 300.0, 1.0, 1, 3.0e12, false},
      // almost no electrons, in no field: a fraction of exactly 1e-20 still takes phi from the
      // field (phi = 0, the full grain rate), one below it takes phi = 1e20 (no grain rate)
      {1.0e4, 0.3, 0.7, 1.0e-20, 0.0, 1.0, 1, 1.0e12, false},
      {1.0e4, 0.3, 0.7, 1.0e-21, 0.0, 1.0, 1, 1.0e12, true},
  };
  constexpr double pci[9] = {-32.71396786,   13.536556,    -5.73932875,     1.56315498,    -0.2877056,
                             0.0348255977,   -0.00263197617, 0.000111954395, -2.03914985e-6};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.t << " ne/n " << c.efrac << " G0 " << c.g0 << " dust " << c.dtg
                                    << " iphoto " << c.iphoto);
    h2::set_defaults_h2cooling();
    h2::uv_field_strength = c.g0;
    h2::dust_to_gas_ratio = c.dtg;
    h2::iphoto = c.iphoto;
    const double x = chem_rates::h2_equilibrium(n, c.t, dphot);
    const double rho = n * chem_rates::mp * 7.0 / 5.0 / units::unit_density;
    const auto r = step({x, c.f1, c.f2, c.efrac, 0.0}, chem_rates::energy_at(c.t, x), rho, c.dt / units::utime, dphot);
    ASSERT_NEAR(r.rec[0], x, 1e-9 * x);
    const double na = n * (1.0 - 2.0 * r.rec[0]);
    const double nhi = c.f1 * na, nhp = c.f2 * n, ne = c.efrac * n;
    double p = 0.0;
    const double lt = std::log(c.t * 8.617330029522092e-05);
    for (int k = 0; k < 9; ++k) p += pci[k] * std::pow(lt, k);
    const double k_ci = std::exp(p);
    const double k_rec = 2.753e-14 * std::pow(315614.0 / c.t, 1.5) / std::pow(1.0 + std::pow(115188.0 / c.t, 0.407), 2.242);
    double k_gr = 0.0;
    if (c.efrac < 1.0e-20) {
      // phi = 1e20, with 8.074e-6 phi^1.378 as its published value
      k_gr = 1.225e-13 * c.dtg /
             (1.0 + 2.9314922142137837e22 * (1.0 + 508.7 * std::pow(c.t, 0.01586) *
                                                        std::pow(1.0e20, -0.4723 - 1.102e-5 * std::log(c.t))));
    } else {
      const double g = c.g0 * (c.iphoto != 0 ? std::exp(-2.5 * h2::av_conversion_factor * c.dtg * nhi * h2::dchem) : 1.0);
      const double phi = g * std::sqrt(c.t) / ne;
      k_gr = phi == 0.0 ? 1.225e-13 * c.dtg
                        : 1.225e-13 * c.dtg /
                              (1.0 + 8.074e-6 * std::pow(phi, 1.378) *
                                         (1.0 + 508.7 * std::pow(c.t, 0.01586) * std::pow(phi, -0.4723 - 1.102e-5 * std::log(c.t))));
    }
    const double nhi_new = nhi + c.dt * (k_gr * n * nhp + k_rec * ne * nhp - (k_ci * ne + h2::cosmic_ray_ion_rate) * nhi);
    const double fr = std::min(nhi_new / na, 1.0);
    // a step that changes the neutral fraction well, without running out of either kind
    if (!c.still) {
      EXPECT_GT(std::abs(fr - c.f1), 0.05 * c.f1);
    }
    EXPECT_LT(fr, 0.99);
    EXPECT_NEAR(r.rec[1], fr, 1e-11 * fr);
    EXPECT_NEAR(r.rec[2], 1.0 - fr, 1e-11 * fr);
    EXPECT_NEAR(r.rec[3], h2::abunde + 1.0 - fr, 1e-11 * fr);
    // the hydrogen not in H2 (1 - 2x of the nuclei) split into H and H+, with its electrons
    const double w = 1.0 - 2.0 * r.rec[0];
    EXPECT_NEAR(r.abund[1], fr * w, 1e-11 * fr);
    EXPECT_NEAR(r.abund[2], h2::abunde + (1.0 - fr) * w, 1e-11 * fr);
    EXPECT_NEAR(r.abund[3], (1.0 - fr) * w, 1e-11 * fr);
  }
}

TEST_F(H2Chemistry, CosmicRaysSetTheSubStepsOfShieldedGas) {
  // Deep in a cloud photodissociation is shielded away and cosmic rays destroy H2 far faster
  // than it forms: the sub-steps must still resolve a tenth of the cosmic-ray destruction time,
  // so that a step of a thousand such times ends at the balance rather than swinging about it.
  units::set_units({.dist = 3.086e18, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  h2::cosmic_ray_ion_rate = 1.0e-15;
  const double temp = 10.0;
  struct shielded_case {
    double n, dphot, x0;
  };
  const shielded_case cases[] = {{10.0, 1.0e21, 0.0}, {3.0, 4.0e21, 0.1}, {30.0, 4.0e20, 0.01}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << " dphot " << c.dphot << " x0 " << c.x0);
    ASSERT_LT(4.17e-11 * std::exp(-3.74 * h2::av_conversion_factor * c.n * c.dphot), 1.0e-3 * h2::cosmic_ray_ion_rate);
    const double x = chem_rates::h2_equilibrium(c.n, temp, c.dphot);
    const double rho = c.n * chem_rates::mp * 7.0 / 5.0 / units::unit_density;
    const double dt_s = 1000.0 / h2::cosmic_ray_ion_rate;
    const auto r = step({c.x0, 1.0, 0.0, 2.0e-4, 0.0}, chem_rates::energy_at(temp, c.x0), rho, dt_s / units::utime, c.dphot);
    EXPECT_NEAR(r.rec[0], x, 1e-9 * x);
  }
}

TEST_F(H2Chemistry, CarbonMonoxideStaysNearItsBalanceUnderFastPhotodissociation) {
  // CO photodissociated many times within one H2 sub-step: the CO steps are shortened so that
  // none removes more than a tenth of the CO there is, and the abundance ends near the balance
  // of formation and photodissociation instead of being driven to zero (from which it would
  // not start again: the density is below 0.001 in these code units).
  units::set_units({.dist = 3.086e18, .mass = 1.0e6 * 1.989e33, .G = 1.0});
  units::set_units_extra();
  const double temp = 50.0, n = 300.0, dphot = 1.0e16;
  const double x = chem_rates::h2_equilibrium(n, temp, dphot);
  const double nh2 = x * n;
  const double e_co = std::exp(-2.5 * h2::av_conversion_factor * n * dphot);
  const double gamma = 5.0 * 1.56e-10 * e_co / nh2;
  const double ac = h2::abundc, ao = h2::abundo;
  const auto rate = [&](double cc) {
    const double beta = 5.0e-10 * (ao - cc);
    return std::max(ac - cc, 0.0) * 5.0e-16 * n * n * beta / (beta + gamma) - 1.56e-10 * e_co * n * cc;
  };
  double lo = 0.0, hi = std::min(ac, ao);
  for (int it = 0; it < 200; ++it) (rate(0.5 * (lo + hi)) > 0.0 ? lo : hi) = 0.5 * (lo + hi);
  const double rho = n * chem_rates::mp * 7.0 / 5.0 / units::unit_density;
  ASSERT_LT(rho, 0.001);
  for (const double photo_per_substep : {20.0, 200.0}) {
    const double dt_s = 201.0 * photo_per_substep / (1.56e-10 * e_co * n);
    for (const double c0 : {30.0 * lo, 1.0e3 * lo}) {
      const auto r = step({x, 1.0, 0.0, 2.0e-4, c0}, chem_rates::energy_at(temp, x), rho, dt_s / units::utime, dphot);
      EXPECT_GT(r.rec[4], 0.5 * lo) << photo_per_substep << " " << c0;
      EXPECT_LT(r.rec[4], 2.0 * lo) << photo_per_substep << " " << c0;
    }
  }
}

TEST_F(H2Chemistry, AdaptivePhotodissociationLengthFollowsTheGalacticDisc) {
  // The length is (1e-4 rho / (Msun pc^-3))^(-1/3) pc, that is (1e-4 rho / Msun)^(-1/3) cm
  // with rho in g/cm^3, for the Miyamoto-Nagai disc density of the Galaxy
  // rho = b^2 M / (4 pi) (a R^2 + (a + 3 s)(a + s)^2) / ((R^2 + (a + s)^2)^(5/2) s^3),
  // s = sqrt(z^2 + b^2), a = 5.3 kpc, b = 0.25 kpc, M = 8.56e10 solar masses, formed here in
  // cgs: the same in cm in every system of code units.
  constexpr double kpc = 3.086e21, msun = 1.9891e33;
  const double a = 5.3 * kpc, b = 0.25 * kpc, mdisc = 8.56e10 * msun;
  struct place {
    double r, z;  // cm
  };
  const place places[] = {{8.0 * kpc, 0.1 * kpc}, {3.0 * kpc, -1.0 * kpc}, {0.0, 0.0}, {15.0 * kpc, 2.5 * kpc}};
  struct unit_case {
    double udist, umass;
    bool g1;  // time unit from G = 1, or a year
  };
  const unit_case systems[] = {{3.086e18, msun, true}, {kpc, msun, true},      {1.496e13, msun, true},
                               {kpc, msun, false},     {3.086e18, 1.0, true}, {kpc, 1.0e10 * msun, false}};
  for (const auto& p : places) {
    const double s = std::sqrt(p.z * p.z + b * b);
    const double rho_cgs = b * b * mdisc / (4.0 * 3.141592653589793) * (a * p.r * p.r + (a + 3.0 * s) * (a + s) * (a + s)) /
                           (std::pow(p.r * p.r + (a + s) * (a + s), 2.5) * s * s * s);
    const double want = std::pow(1.0e-4 * rho_cgs / msun, -1.0 / 3.0);
    for (const auto& u : systems) {
      if (u.g1) {
        units::set_units({.dist = u.udist, .mass = u.umass, .G = 1.0});
      } else {
        units::set_units({.dist = u.udist, .mass = u.umass, .time = 3.15576e7});
      }
      units::set_units_extra();
      // the position along a direction off the axes
      const double x = 0.6 * p.r / u.udist, y = -0.8 * p.r / u.udist, z = p.z / u.udist;
      const double got = chem::get_dphot(1, 1.0801e20, x, y, z);
      EXPECT_NEAR(got, want, 1e-9 * want) << "R " << p.r / kpc << " kpc z " << p.z / kpc << " kpc, udist "
                                          << u.udist << " umass " << u.umass;
    }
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
  // destruction over a step of no length or of negative length: no destruction time to resolve
  EXPECT_EQ(chem::h2_substeps(1.0, -1.0e-3, 0.0), 201);
  EXPECT_EQ(chem::h2_substeps(1.0, -1.0e-3, -1.0e6), 5000);
  // no H2 (cold gas that forms none): no CO
  const auto none = step({0.0, 1.0, 0.0, 2.0e-4, 1.0e-4}, 0.0, 1.0e-6, 1.0e-3, 1.0e10);
  EXPECT_EQ(none.rec[4], 0.0);
  // no CO and a density below 1e-3 solar masses per cubic parsec: CO does not start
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
