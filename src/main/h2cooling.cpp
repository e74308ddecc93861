// Molecular and atomic cooling of interstellar gas: the rate-coefficient tables (built once),
// the net cooling function with its fine-structure, H2, CO, atomic, grain and cosmic-ray
// terms, and its option lines.
#include "main/h2cooling.hpp"

#include <algorithm>
#include <cmath>
#include <span>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/mol_data.hpp"
#include "main/physcon.hpp"
#include "main/splineutils.hpp"
#include "main/units.hpp"

namespace corvane::h2cooling {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr double kb = 1.38066e-16;
constexpr double mp = 1.67262158e-24;
constexpr double f_o = 12.0 / 17.0;  // ortho fraction of H2 (ortho-to-para ratio 2.4)
constexpr double f_p = 5.0 / 17.0;   // para fraction

// Polynomial with the coefficients c (constant term first) at v.
template <std::size_t N>
double poly(const double (&c)[N], double v) {
  // Horner's scheme from the highest coefficient down. The test k-- > 0 compares before it
  // decrements, so the body sees N-1 down to 0 and the unsigned index never has to pass below
  // zero.
  double s = 0.0;
  for (std::size_t k = N; k-- > 0;) s = s * v + c[k];
  return s;
}

// Each fit goes with its own variable in fill_column: t^-0.75 for fit18 and fit19, t^-0.5 for
// fit20, t^-0.25 for fit30 and fit32, t^(-1/3) for fit31 and ln t for the fits 36 to 38. The
// result is the logarithm of a rate or collision strength, so it goes through exp.
constexpr double fit18[] = {4.581, -156.118, 2679.979, -78996.962, 1308323.468, -13011761.861, 71010784.971,
                            -162826621.855};
constexpr double fit19[] = {3.297, -168.382, 1844.099, -68362.889, 1376864.737, -17964610.169, 134374927.808,
                            -430107587.886};
constexpr double fit20[] = {3.437, 17.443, -618.761, 3757.156, -12736.468, 22785.266, -22759.228, 12668.261};
constexpr double fit30[] = {3.6593, 56.6023, -802.9765, 5025.1882, -17874.4255, 38343.6655, -49249.4895,
                            34789.3941, -10390.9809};
constexpr double fit31[] = {10.8377, -173.4153, 2024.0272, -13391.6549, 52198.5522, -124518.3586, 178182.5823,
                            -140970.6106, 47504.5861};
constexpr double fit32[] = {15.8996, -201.303, 1533.6164, -6491.0083, 15921.9239, -22691.1632, 17334.7529, -5517.936};
constexpr double fit36lo[] = {-9.25141, -0.773782, 0.361184, -0.0150892, -0.000656325};
constexpr double fit37lo[] = {-7.69735, -1.30743, 0.697638, -0.111338, 0.00705277};
constexpr double fit38lo[] = {-7.4387, -0.57443, 0.358264, -0.0418166, 0.00235272};
constexpr double fit36hi[] = {444.6, -227.913, 42.5952, -3.4762, 0.105085};
constexpr double fit37hi[] = {350.609, -187.474, 36.1803, -3.03283, 0.0938138};
constexpr double fit38hi[] = {386.186, -202.192, 38.5049, -3.19268, 0.0978573};

// The analytic coefficients of one temperature into column i of cltab.
void fill_column(int i, double t) {
  using namespace fs_data;
  // The reference writes straight into cltab, so the column numbers used here are the ones
  // cool_func reads back through R(j). Renumbering one means changing both places.
  const auto c = [i](int j) -> double& { return cltab(j, i); };
  const double x = 1.0 + t / 1000.0;
  const double kt = kb * t;
  // H2: LTE rate per molecule and low-density coefficients with H and with H2
  if (t < 5.0) {
    // A floor of tiny instead of zero keeps the divisor l + R(1) of the H2 term in cool_func above
    // zero.
    c(1) = c(2) = c(3) = tiny;
  } else if (t <= 1.0e4) {
    c(1) = std::max(tiny, kb * (1.25 * 1.4995764e-8 * std::exp(-510.06 / t) +
                                1.75 * 4.0219144e-7 * std::exp(-844.94 / t)));
    c(2) = kb * (5.0 * f_p * 510.06 * std::exp(-510.06 / t) * std::pow(10.0, -9.121 - 3.983 / x - 0.1844 / (x * x)) +
                 (7.0 / 3.0) * f_o * 844.94 * std::exp(-844.94 / t) *
                     std::pow(10.0, -9.493 - 4.435 / x + 0.2707 / (x * x)));
    c(3) = kb * (5.0 * f_p * 510.06 * std::exp(-510.06 / t) * std::pow(10.0, -9.946 - 2.688 / x + 0.202 / (x * x)) +
                 (7.0 / 3.0) * f_o * 844.94 * std::exp(-844.94 / t) *
                     std::pow(10.0, -9.785 - 3.024 / x + 0.293 / (x * x)));
  } else {
    c(1) = 5.584701947368306e-19;
    c(2) = 1.140249787561165e-22;
    c(3) = 1.7458221529205073e-23;
  }
  // The dust-to-gas ratio is multiplied in when the table is built, while the photoelectric and
  // recombination terms of cool_func read it at each call. A change of the option therefore
  // reaches column 14 only after init_h2cooling runs again.
  c(14) = 3.8e-33 * std::sqrt(t) * (1.0 - 0.8 * std::exp(-75.0 / t)) * dust_to_gas_ratio;
  c(16) = 2.0 * std::sqrt(t);
  c(17) = 0.037 * std::pow(t / 1.0e4, 0.7);
  // OI by H (the fits at 5 K underflow below it)
  if (t < 5.0) {
    c(18) = c(19) = 0.0;
  } else if (t < 1000.0) {
    // The fit gives the excitation rate in units of 1e-11. The factor exp(E/kt) and the weight
    // ratio turn it into a de-excitation rate: 1e-10/6 is 1e-11 times 5/3, the inverse of the
    // weight 0.6 that cool_func passes for this transition. three_level_cooling multiplies by that
    // weight and by exp(-E/kt) again, so the two must stay a matched pair.
    c(18) = std::exp(poly(fit18, std::pow(t, -0.75))) * (1.0e-10 / 6.0) * std::exp(oxe10 / kt);
    c(19) = std::exp(poly(fit19, std::pow(t, -0.75))) * 5.0e-11 * std::exp(oxe20 / kt);
  } else {
    c(18) = 6.81e-11 * std::pow(t, 0.376);
    c(19) = 6.34e-11 * std::pow(t, 0.36);
  }
  if (t < 50.0) {
    c(20) = 2.62e-12 * std::pow(t, 0.74);
  } else if (t < 1000.0) {
    c(20) = std::exp(poly(fit20, std::pow(t, -0.5))) * 3.0e-11 * std::exp(oxe21 / kt);
  } else {
    c(20) = 3.61e-10 * std::pow(t, 0.158);
  }
  // OI by H2, electrons, protons
  c(21) = f_o * 2.7e-11 * std::pow(t, 0.362) + f_p * 3.46e-11 * std::pow(t, 0.316);
  c(22) = f_o * 5.49e-11 * std::pow(t, 0.317) + f_p * 7.07e-11 * std::pow(t, 0.268);
  c(23) = f_o * 2.74e-14 * std::pow(t, 1.06) + f_p * 3.33e-15 * std::pow(t, 1.36);
  // The twelve OI columns come in threes, each with the transitions 1-0, 2-0 and 2-1: 18 to 20 for
  // H, 21 to 23 for H2, 24 to 26 for electrons and 27 to 29 for protons. CI repeats the pattern
  // from column 30. The lambda collisions in cool_func relies on this stride of three.
  c(24) = 5.12e-10 * std::pow(t, -0.075);
  c(25) = 4.863e-10 * std::pow(t, -0.026);
  c(26) = 1.082e-14 * std::pow(t, 0.926);
  c(27) = t < 194.0 ? 6.38e-11 * std::pow(t, 0.4) : t < 3686.0 ? 7.75e-12 * std::pow(t, 0.8) : 2.65e-10 * std::pow(t, 0.37);
  c(28) = t < 511.0 ? 6.1e-13 * std::pow(t, 1.1) : t < 7510.0 ? 2.12e-12 * std::pow(t, 0.9) : 4.49e-10 * std::pow(t, 0.3);
  c(29) = t < 2090.0 ? 2.029e-11 * std::pow(t, 0.56) : 3.434e-10 * std::pow(t, 0.19);
  // CI by H
  if (t < 5.0) {
    c(30) = 1.4327389412484154e-10;
    c(31) = 7.20735892142228e-11;
    c(32) = 2.0712942398722905e-10;
  } else if (t < 1000.0) {
    // As for oxygen, the prefactor holds the inverse of the statistical weight: 1e-11/3 pairs with
    // the weight 3 given to this transition in cool_func, 2e-12 is 1e-11/5 for the weight 5, and
    // 6e-12 is 1e-11 times 3/5 for the weight 5/3.
    c(30) = std::exp(poly(fit30, std::pow(t, -0.25))) * (1.0e-11 / 3.0) * std::exp(cie10 / kt);
    c(31) = std::exp(poly(fit31, std::pow(t, -1.0 / 3.0))) * 2.0e-12 * std::exp(cie20 / kt);
    c(32) = std::exp(poly(fit32, std::pow(t, -0.25))) * 6.0e-12 * std::exp(cie21 / kt);
  } else {
    c(30) = 2.57e-11 * std::pow(t, 0.31);
    c(31) = 1.69e-11 * std::pow(t, 0.35);
    c(32) = 4.95e-11 * std::pow(t, 0.35);
  }
  // CI by H2
  c(33) = f_o * (8.7e-11 - 6.6e-11 * std::exp(-t / 218.3) + 6.6e-11 * std::exp(-2.0 * t / 218.3)) +
          f_p * (7.9e-11 - 8.7e-11 * std::exp(-t / 126.4) + 1.3e-10 * std::exp(-2.0 * t / 126.4));
  c(34) = f_p * (1.1e-10 - 8.6e-11 * std::exp(-t / 223.0) + 8.7e-11 * std::exp(-2.0 * t / 223.0)) +
          f_o * (1.2e-10 - 6.1e-11 * std::exp(-t / 387.3));
  c(35) = f_p * (2.7e-10 - 2.6e-10 * std::exp(-t / 250.7) + 1.8e-10 * std::exp(-2.0 * t / 250.7)) +
          f_o * (2.9e-10 - 1.9e-10 * std::exp(-t / 348.9));
  // CI by electrons
  const double rt = std::sqrt(t);
  if (t <= 1.0e4) {
    const double lt = std::log(t);
    const bool lo = t < 1000.0;
    // The prefactors are 8.629e-6 divided by the statistical weight of the upper level, 3 here and
    // 5 in the next two lines. The exponential of the fit is the effective collision strength.
    c(36) = 2.8763333333333333e-6 * std::exp(poly(lo ? fit36lo : fit36hi, lt)) / rt;
    c(37) = 1.7258e-6 * std::exp(poly(lo ? fit37lo : fit37hi, lt)) / rt;
    c(38) = 1.7258e-6 * std::exp(poly(lo ? fit38lo : fit38hi, lt)) / rt;
  } else {
    // Above 1e4 K the collision strength stays at its value from the end of the fit, and only the
    // 1/sqrt(t) dependence is left.
    c(36) = 1.068100638973558e-6 / rt;
    c(37) = 4.2540581558152375e-7 / rt;
    c(38) = 1.7603663026142629e-6 / rt;
  }
  // CI by protons
  if (t < 5000.0) {
    c(39) = (9.6e-11 - 1.8e-14 * t + 1.9e-18 * t * t) * std::pow(t, 0.45);
    c(40) = (3.1e-12 - 6.0e-16 * t + 3.9e-20 * t * t) * t;
    c(41) = (1.0e-10 - 2.2e-14 * t + 1.7e-18 * t * t) * std::pow(t, 0.7);
  } else if (t < 20000.0) {
    c(39) = 8.873e-10 * std::pow(t, 0.117);
    c(40) = 2.314e-9 * std::pow(t, 0.0965);
    c(41) = 9.198e-9 * std::pow(t, 0.0535);
  } else {
    // These are the power laws above taken at 20000 K: 8.873e-10 * 20000^0.117 is 2.827e-9. The
    // rates are held there, so the table has no jump at the boundary.
    c(39) = 2.8268e-9;
    c(40) = 6.0175e-9;
    c(41) = 1.5624e-8;
  }
  // SiI by H
  c(42) = 3.5e-10 * std::pow(t / 100.0, -0.03);
  c(43) = 1.7e-11 * std::pow(t / 100.0, 0.17);
  c(44) = 5.0e-10 * std::pow(t / 100.0, 0.17);
  // CII
  c(45) = t > 2000.0 ? 3.113619e-10 * std::pow(t / 100.0, 0.385) : 8.0e-10 * std::pow(t / 100.0, 0.07);
  c(46) = t >= 250.0 ? f_p * 4.85e-10 * std::pow(t, 0.07) + f_o * 5.85e-10 * std::pow(t, 0.07)
                     : f_p * 2.5e-10 * std::pow(t, 0.12) + f_o * (4.7e-10 + 4.6e-13 * t);
  c(47) = t > 2000.0 ? 2.426206e-7 * std::pow(t / 100.0, -0.345) : 3.86e-7 * std::pow(t / 100.0, -0.5);
  // Statistical weight ratio times the Boltzmann factor of the line. Multiplied by the total
  // de-excitation rate in cool_func it gives the excitation rate; column 51 does the same for
  // SiII.
  c(48) = 2.0 * std::exp(-91.25 / t);
  // SiII
  c(49) = 4.95e-10 * std::pow(t / 100.0, 0.24);
  c(50) = 1.2e-6 * std::pow(t / 100.0, -0.5);
  c(51) = 2.0 * std::exp(-412.24 / t);
  // recombination on grains
  c(53) = 0.74 / std::pow(t, 0.068);
  c(54) = 2.325e-30 * std::pow(t, 0.94);
}

// The spline of a table of n values at positions pos, evaluated at every temperature of temptab
// that lies in [tlo, thi], into column j of cltab as 10^value.
void spline_into_column(int j, std::span<const double> pos, std::span<const double> logvals, double tlo, double thi,
                        double add_sqrt = 0.0, double add_above = 0.0) {
  // Only rows with a temperature inside the range are collected, and only they are overwritten at
  // the end. The other rows keep what the column held before, so fill_column or a zero fill has to
  // come first. The spline runs on log10 values, while the optional add_sqrt * sqrt(T) term is
  // added after the return to linear values.
  std::vector<double> tnew, vnew;
  std::vector<int> rows;
  for (int i = 1; i <= nmd; ++i) {
    const double t = temptab(i);
    if (t >= tlo && t <= thi) {
      tnew.push_back(t);
      rows.push_back(i);
    }
  }
  vnew.assign(tnew.size(), 0.0);
  splineutils::spline_eval(static_cast<int>(pos.size()), pos, logvals, static_cast<int>(tnew.size()), tnew, vnew);
  for (std::size_t r = 0; r < rows.size(); ++r) {
    double v = std::pow(10.0, vnew[r]);
    if (tnew[r] > add_above) v += add_sqrt * std::sqrt(tnew[r]);
    cltab(j, rows[r]) = v;
  }
}

// Clearing both columns first means that a flag other than 1 or 2 leaves no atomic cooling, and
// that a rebuild with another flag keeps nothing of the earlier choice. The flag is read here
// only, so a new value takes effect when the tables are built again.
void atomic_cooling() {
  for (int i = 1; i <= nmd; ++i) {
    cltab(6, i) = 0.0;
    cltab(52, i) = 0.0;
  }
  if (iflag_atom == 1) {
    std::vector<double> tgal(81);
    // The step is 8/79 in log10 T, so entry 80 falls on 1e8 K and entry 81 lies a little beyond,
    // at about 10^8.1 K.
    for (int i = 1; i <= 81; ++i) tgal[static_cast<std::size_t>(i - 1)] = std::pow(10.0, 8.0 * (i - 1) / 79.0);
    // free-free emission added above 1e4 K
    spline_into_column(6, tgal, mol_data::cool_gal, tmin, tmax, 1.42e-27, 1.0e4);
  } else if (iflag_atom == 2) {
    std::vector<double> tz(76);
    tz[0] = 1.0;
    tz[1] = std::pow(10.0, 4.25);
    for (int i = 3; i <= 74; ++i) tz[static_cast<std::size_t>(i - 1)] = std::pow(10.0, 4.25 + 0.05 * (i - 2));
    tz[74] = 1.0e8;
    tz[75] = std::pow(10.0, 8.05);
    // The lower limit is 10^4.3 K, the third grid point, so the wide interval between 1 K and
    // 10^4.25 K is never sampled. Column 6 stays zero below it, where column 52 alone supplies the
    // atomic cooling through collisions of electrons with H.
    spline_into_column(6, tz, mol_data::cool_zero, 19952.62314968879, tmax);
    for (int i = 1; i <= nmd; ++i) {
      const double t = temptab(i);
      if (t >= 1000.0) cltab(52, i) = 7.5e-19 * std::exp(-118348.0 / t) / (1.0 + std::sqrt(t / 1.0e5));
    }
  }
}

void co_tables() {
  co_temptab.allocate(nco_t);
  co_colntab.allocate(nco_n);
  // The grid starts at 5 K and advances by 1 K. co_cool depends on that: it finds the row by
  // cutting the temperature to an integer, and it uses the fraction as the interpolation weight.
  for (int i = 1; i <= nco_t; ++i) co_temptab(i) = i + 4;
  for (int i = 1; i <= nco_n; ++i) co_colntab(i) = 14.4 + 0.1 * i;
  co_l0.allocate(nco_t);
  dtco_l0.allocate(nco_t);
  splineutils::spline_eval(12, mol_data::co_temp, mol_data::co_data_l0, nco_t, co_temptab.span(), co_l0.span());
  const double* data[3] = {mol_data::co_data_lte, mol_data::co_data_n05, mol_data::co_data_alp};
  fort::cols<double, nco_n>* table[3] = {&co_lte, &co_n05, &co_alp};
  fort::cols<double, nco_n>* diff[3] = {&dtco_lte, &dtco_n05, &dtco_alp};
  // Each CO table is splined twice: first in temperature for each of the ten column-density
  // blocks, with the results kept here, then across the ten blocks at each temperature of the fine
  // grid.
  std::vector<double> bytemp(static_cast<std::size_t>(10 * nco_t));  // (column block, temperature)
  std::vector<double> col10(10), out46(nco_n);
  for (int q = 0; q < 3; ++q) {
    table[q]->allocate(nco_t);
    diff[q]->allocate(nco_t);
    for (int b = 0; b < 10; ++b) {
      splineutils::spline_eval(12, mol_data::co_temp, std::span<const double>(data[q] + 12 * b, 12), nco_t,
                               co_temptab.span(),
                               std::span<double>(bytemp.data() + static_cast<std::size_t>(b) * nco_t, nco_t));
    }
    for (int k = 1; k <= nco_t; ++k) {
      for (int b = 0; b < 10; ++b) col10[static_cast<std::size_t>(b)] = bytemp[static_cast<std::size_t>(b) * nco_t + k - 1];
      splineutils::spline_eval(10, mol_data::co_column, col10, nco_n, co_colntab.span(), out46);
      for (int m = 1; m <= nco_n; ++m) (*table[q])(m, k) = out46[static_cast<std::size_t>(m - 1)];
    }
    // Differences between neighbouring temperatures, which are also slopes because the spacing is
    // 1 K. The last row has no upper neighbour and repeats the difference before it; co_cool uses
    // that row with a weight of zero.
    for (int k = 1; k <= nco_t; ++k) {
      const int kn = k < nco_t ? k : k - 1;
      for (int m = 1; m <= nco_n; ++m) (*diff[q])(m, k) = (*table[q])(m, kn + 1) - (*table[q])(m, kn);
    }
  }
  for (int k = 1; k <= nco_t; ++k) {
    const int kn = k < nco_t ? k : k - 1;
    dtco_l0(k) = co_l0(kn + 1) - co_l0(kn);
  }
}

// Fraction-weighted population of levels 1 and 2 of a three-level atom times the emission:
// the cooling per atom, 0 when nothing excites it.
double three_level_cooling(double temp, double c10, double c20, double c21, double w1, double w2, double w3,
                           double a10, double a20, double a21, double e10, double e20, double e21) {
  const double kt = kb * temp;
  const double r01 = w1 * c10 * std::exp(-e10 / kt);
  const double r02 = w2 * c20 * std::exp(-e20 / kt);
  const double r12 = w3 * c21 * std::exp(-e21 / kt);
  // With no excitation the level equations below would reduce to zero over zero, so the atom is
  // taken to sit in its ground level.
  if (r01 < tiny && r02 < tiny) return 0.0;
  const double r10 = c10 + a10, r20 = c20 + a20, r21 = c21 + a21;
  const double s = r01 + r02;
  // Statistical equilibrium with the three populations summing to one. d equals -(r10 * r02 + r12
  // * s), so it is never positive; that makes pop2 non-negative and its denominator a sum of
  // non-negative terms. The balance of level 1 gives pop2, and the balance of the ground level
  // then gives pop1.
  const double d = r10 * r01 - (r12 + r10) * s;
  const double pop2 = -s * d / ((r20 * r01 + r21 * s) * (r10 + s) - d * (r20 + s));
  const double pop1 = s / (r10 + s) - ((r20 + s) / (r10 + s)) * pop2;
  return pop1 * a10 * e10 + pop2 * (a20 * e20 + a21 * e21);
}

double co_cool(double temp, double yn, double divv, double ab10, double nh2, double nh, double ne) {
  double lognco = 19.0;
  // CO column per unit velocity: the factor 1e-5 turns cm/s into km/s. The logarithm is capped at
  // 19, the top of the table, and a vanishing velocity divergence also uses 19, as it would
  // otherwise divide by zero.
  if (std::abs(divv) >= tiny) lognco = std::min(19.0, std::log10(ab10 * yn / (std::abs(divv) * 1.0e-5)));
  const double tc = std::max(temp, 5.0);
  int k = 1;
  double f = 0.0;
  if (tc >= 2000.0) {
    k = nco_t;
  } else if (tc > co_temptab(1)) {
    // For tc = 37.6 K this gives k = 33, the row of 37 K, and f = 0.6.
    k = static_cast<int>(tc) - 4;
    f = tc - static_cast<int>(tc);
  }
  int m = 1;
  double g = 0.0;
  if (lognco >= 19.0) {
    m = nco_n;
  } else if (lognco > 14.5) {
    // For lognco = 16.27 this gives m = 18, the entry of 16.2, and g = 0.7. The clamp leaves room
    // for m + 1 when rounding pushes the index to an end.
    m = std::clamp(static_cast<int>(10.0 * lognco - 144.0), 1, nco_n - 1);
    g = (lognco - co_colntab(m)) / 0.1;
  }
  // Bilinear interpolation: in temperature through the stored differences, then linearly between
  // two columns. On the last column there is no m + 1 to read, so the temperature step alone is
  // used.
  const auto value = [&](const fort::cols<double, nco_n>& v, const fort::cols<double, nco_n>& dv) {
    const double a = v(m, k) + dv(m, k) * f;
    if (m >= nco_n) return a;
    const double b = v(m + 1, k) + dv(m + 1, k) * f;
    return a + g * (b - a);
  };
  // co_l0 and co_lte hold minus log10 of their rates, hence the sign change. co_n05 holds plus
  // log10 of a density, and co_alp is the exponent itself.
  const double l0 = std::pow(10.0, -(co_l0(k) + dtco_l0(k) * f));
  const double llte = std::pow(10.0, -value(co_lte, dtco_lte));
  const double n05 = std::pow(10.0, value(co_n05, dtco_n05));
  const double alpha = value(co_alp, dtco_alp);
  const double sigma = 3.3e-16 * std::pow(tc / 1000.0, -0.25);
  // H and electrons are counted as an equivalent number of H2 molecules, by the ratio of their
  // collision rates to that of H2. At 1000 K one H atom counts as about 9.9 molecules and one
  // electron as about 121.
  const double neff = nh2 + std::sqrt(2.0) * (2.3e-15 / sigma) * nh + (1.3e-8 / (sigma * 1.03e4 * std::sqrt(tc))) * ne;
  if (neff == 0.0) return 0.0;
  double term = ab10 * neff * yn /
                (1.0 / l0 + neff / llte + (1.0 / l0) * std::pow(neff / n05, alpha) * (1.0 - n05 * l0 / llte));
  // The tables stop at 5 K, and colder gas takes their 5 K rate times a Boltzmann factor scaled to
  // be 1 at 5 K, so the rate is continuous. At 2.5 K the factor is exp(-4)/exp(-2), about 0.14.
  if (temp <= 5.0) term *= std::exp(-10.0 / temp) / std::exp(-2.0);
  return term;
}

}  // namespace

// Must run before cool_func, and after the options are read, because the dust-to-gas ratio and the
// atomic cooling flag go into the tables. The order inside matters too: the analytic columns come
// first, the splines then replace parts of them, and the slopes are taken last from the finished
// values.
void init_h2cooling() {
  if (mol_data::placeholder_values) {
    io::warning("init_h2cooling",
                "the molecular and atomic cooling tables of src/main/mol_data.hpp hold placeholder values, "
                "so these cooling rates are not physical: put the measured tables there in its layout "
                "(CO: co_data_l0 at the 12 temperatures co_temp, and co_data_lte, co_data_n05 and co_data_alp "
                "as 10 blocks of those 12 temperatures, one block per log10 column density co_column; "
                "H2: h2_lte, h2_h_rate and h2_h2_rate, log10 of the rates at the 41 temperatures "
                "10^(2 + 0.05 (i - 1)) K; atomic: cool_gal, 81 values of log10 Lambda at 10^(8 (i - 1)/79) K, "
                "and cool_zero, 76 values on the metal-free grid) and set placeholder_values to false");
  }
  temptab.allocate(nmd);
  cltab.allocate(nmd);
  dtcltab.allocate(nmd);
  for (int i = 1; i <= nmd; ++i) temptab(i) = std::pow(10.0, (i - 1) * dtlog);
  for (int i = 1; i <= nmd; ++i) fill_column(i, temptab(i));
  // H2 rates between 100 K and 1e4 K from their tables
  std::vector<double> h2_temp(41);
  for (int i = 1; i <= 41; ++i) h2_temp[static_cast<std::size_t>(i - 1)] = std::pow(10.0, 2.0 + 0.05 * (i - 1));
  spline_into_column(1, h2_temp, mol_data::h2_lte, 100.0, 1.0e4);
  spline_into_column(2, h2_temp, mol_data::h2_h_rate, 100.0, 1.0e4);
  spline_into_column(3, h2_temp, mol_data::h2_h2_rate, 100.0, 1.0e4);
  co_tables();
  atomic_cooling();
  // Slopes per kelvin towards the next row. The last row has none above it and reuses the slope of
  // the interval below.
  for (int i = 1; i <= nmd; ++i) {
    const int in = i < nmd ? i : i - 1;
    const double dt = temptab(in + 1) - temptab(in);
    for (int j = 1; j <= nrates; ++j) dtcltab(j, i) = (cltab(j, in + 1) - cltab(j, in)) / dt;
  }
}

void cool_func(double temp, double yn, double dl, double divv, const std::array<double, nabn>& ab, double& ylam,
               std::array<double, nrate_terms>& rates) {
  using namespace fs_data;
  int i = 1;
  double dtemp = 0.0;
  if (temp >= tmax) {
    i = nmd;
  } else if (temp > tmin) {
    // Rows are evenly spaced in log10 T, so the row follows by division instead of a search. The
    // range check comes before the cast, as converting an out-of-range value to int is undefined.
    const double li = std::floor(std::log10(temp) / dtlog);
    if (!(li >= 0.0 && li <= nmd - 1)) {
      io::fatal("cool_func", "bad temperature in cooling function", {.var = "temp", .val = temp});
    }
    i = static_cast<int>(li) + 1;
    dtemp = temp - temptab(i);
  } else if (!(temp <= tmin)) {
    // Only a NaN gets here, since it fails all the comparisons before. Temperatures beyond either
    // end of the table use the end row with dtemp = 0.
    io::fatal("cool_func", "bad temperature in cooling function", {.var = "temp", .val = temp});
  }
  std::array<double, nrates + 1> r{};
  for (int j = 1; j <= nrates; ++j) r[static_cast<std::size_t>(j)] = cltab(j, i) + dtcltab(j, i) * dtemp;
  const auto R = [&r](int j) { return r[static_cast<std::size_t>(j)]; };

  // The first four entries of ab are H2, H, electrons and protons; then come O, C, C+, Si, Si+ and
  // CO. Each is an abundance relative to yn, so the product is a number density. In rates a
  // positive term cools the gas and a negative one heats it.
  const double nh2 = yn * ab[0], nh = yn * ab[1], ne = yn * ab[2], nhp = yn * ab[3];
  rates.fill(0.0);
  // Changes sign with the temperature difference: gas colder than the dust is heated by it.
  rates[0] = (temp - tdust) * R(14) * yn * yn;
  if (nh2 != 0.0) {
    // l is the low-density cooling per molecule and R(1) the LTE value. The form l * R(1) / (l +
    // R(1)) follows the smaller of the two and gives half of either when they are equal.
    const double l = R(3) * nh2 + R(2) * nh;
    rates[1] = nh2 * R(1) * l / (l + R(1));
  }
  rates[2] = R(52) * nh * ne + R(6) * yn * yn;
  // 3.2e-11 erg, about 20 eV, of heat for each cosmic-ray ionisation.
  rates[3] = -3.2e-11 * cosmic_ray_ion_rate * (nh2 + nh);
  const double g0 = uv_field_strength;
  // The electron test compares ne with the numerator of psi, so psi is neither a division by zero
  // nor far above 1e9.
  if (!(g0 < tiny || dust_to_gas_ratio < tiny || ne < 1.0e-9 * g0 * R(16))) {
    double g = g0;
    if (iphoto != 0) {
      // The weights count hydrogen nuclei, two for each H2, over half of the length dl.
      const double ncol = 0.5 * dl * yn * (2.0 * ab[0] + ab[1] + ab[3]);
      g *= std::exp(-2.5 * av_conversion_factor * dust_to_gas_ratio * ncol);
    }
    const double psi = R(16) * g / ne;
    rates[4] = -1.3e-24 * g * (R(17) / (1.0 + 2.0e-4 * psi) + 0.049 / (1.0 + 0.004 * std::pow(psi, 0.73))) * yn *
               dust_to_gas_ratio;
    rates[5] = R(54) * std::pow(psi, R(53)) * ne * yn * dust_to_gas_ratio;
  }
  // Fine-structure lines of a three-level atom: the de-excitation rates c10, c20, c21, the
  // statistical weight factors, the Einstein coefficients and the level energies.
  struct three_level {
    double c10, c20, c21, w1, w2, w3, a10, a20, a21, e10, e20, e21;
  };
  const auto line_cooling = [temp](const three_level& t) {
    if (t.c10 == 0.0 && t.c20 == 0.0 && t.c21 == 0.0) return 0.0;
    return three_level_cooling(temp, t.c10, t.c20, t.c21, t.w1, t.w2, t.w3, t.a10, t.a20, t.a21, t.e10, t.e20, t.e21);
  };
  // de-excitation by H, H2, electrons and protons, from the four coefficient columns starting at
  // column first (c10), first + 1 (c20) and first + 2 (c21)
  const auto collisions = [&](int first, int level) {
    const int j = first + level;
    return R(j) * nh + R(j + 3) * nh2 + R(j + 6) * ne + R(j + 9) * nhp;
  };
  if (ab[4] > 1.0e-5 * abundo) {
    rates[6] = line_cooling({collisions(18, 0), collisions(18, 1), collisions(18, 2), 0.6, 0.2, 1.0 / 3.0, oxa10, oxa20,
                             oxa21, oxe10, oxe20, oxe21}) *
               ab[4] * yn;
  }
  if (ab[5] > 1.0e-5 * abundc) {
    rates[7] = line_cooling({collisions(30, 0), collisions(30, 1), collisions(30, 2), 3.0, 5.0, 5.0 / 3.0, cia10, cia20,
                             cia21, cie10, cie20, cie21}) *
               ab[5] * yn;
  }
  if (ab[7] > 1.0e-5 * abundsi) {
    rates[8] = line_cooling({R(42) * nh + 7.2e-9 * nhp, R(43) * nh + 7.2e-9 * nhp, R(44) * nh + 2.2e-8 * nhp, 3.0, 5.0,
                             5.0 / 3.0, siia10, siia20, siia21, siie10, siie20, siie21}) *
               ab[7] * yn;
  }
  const double cii = R(45) * nh + R(46) * nh2 + R(47) * ne;
  if (cii != 0.0 && ab[6] > 1.0e-5 * abundc) {
    // Two-level atom: rx is the excitation rate, and rx / (cii + rx + ciia10) is the fraction in
    // the upper level. When collisions far outpace the radiative decay the fraction depends on
    // temperature alone; at 91.25 K R(48) is about 0.74 and the fraction about 0.42.
    const double rx = R(48) * cii;
    rates[9] = rx / (cii + rx + ciia10) * ciia10 * ciie10 * ab[6] * yn;
  }
  const double siii = R(49) * nh + R(50) * ne;
  if (siii != 0.0 && ab[8] > 1.0e-5 * abundsi) {
    const double rx = R(51) * siii;
    rates[10] = rx / (siii + siiia10 + rx) * siiia10 * siiie10 * ab[8] * yn;
  }
  // co_cool already contains the CO abundance and yn, so unlike the atomic lines its result is not
  // multiplied again.
  if (ab[9] > 1.0e-4 * abundo) rates[11] = co_cool(temp, yn, divv, ab[9], nh2, nh, ne);
  ylam = 0.0;
  for (const double t : rates) ylam += t;
}

void energ_h2cooling(double ui, double rhoi, float divv, double gmwvar, const std::array<double, nabn>& abund,
                     double& dudti) {
  // The factor 2/3 is gamma - 1 for a monatomic gas with gamma = 5/3.
  const double t = (2.0 / 3.0) * ui * gmwvar * units::unit_ergg / physcon::rg;
  // Dividing by 7/5 of a proton mass per hydrogen nucleus allows for the helium; a density of
  // 2.34e-24 g/cm^3 gives n = 1.
  const double n = rhoi * units::unit_density / mp * 5.0 / 7.0;
  const double divv_cgs = static_cast<double>(divv) / units::utime;
  double ylam = 0.0;
  std::array<double, nrate_terms> rates{};
  cool_func(t, n, dlq, divv_cgs, abund, ylam, rates);
  // The cooling per volume becomes a rate per gram and then a code-unit rate. It is subtracted
  // from dudti, so the caller's other contributions remain and net heating raises the value.
  dudti -= ylam / (rhoi * units::unit_density) * std::pow(units::utime, 3) / (units::udist * units::udist);
}

namespace {
using infile_utils::option_key;
// Reading, writing, resetting and the list given out by option_keys_h2cooling all use this one
// table, so a new row reaches all four. The variable pointers must refer to objects that live as
// long as the program.
const option_key keys[] = {
    {.name = "dlq", .var = &dlq, .start = defaults.dlq, .comment = "distance for column density in cooling function"},
    {.name = "dphot", .var = &dphot0, .start = defaults.dphot0, .comment = "photodissociation distance used for CO/H2"},
    {.name = "dphotflag", .var = &dphotflag, .start = defaults.dphotflag,
     .comment = "photodissociation distance static or radially adaptive (0/1)"},
    {.name = "dchem", .var = &dchem, .start = defaults.dchem, .comment = "distance for chemistry of HI"},
    {.name = "abundc", .var = &abundc, .start = defaults.abundc, .comment = "Carbon abundance"},
    {.name = "abundo", .var = &abundo, .start = defaults.abundo, .comment = "Oxygen abundance"},
    {.name = "abundsi", .var = &abundsi, .start = defaults.abundsi, .comment = "Silicon abundance"},
    {.name = "abunde", .var = &abunde, .start = defaults.abunde, .comment = "electron abundance"},
    {.name = "uv_field_strength", .var = &uv_field_strength, .start = defaults.uv_field_strength,
     .comment = "Strength of UV field (in Habing units)"},
    {.name = "dust_to_gas_ratio", .var = &dust_to_gas_ratio, .start = defaults.dust_to_gas_ratio,
     .comment = "dust to gas ratio"},
    {.name = "AV_conversion_factor", .var = &av_conversion_factor, .start = defaults.av_conversion_factor,
     .comment = "Extinction per unit column density (cm^-2)"},
    {.name = "cosmic_ray_ion_rate", .var = &cosmic_ray_ion_rate, .start = defaults.cosmic_ray_ion_rate,
     .comment = "Cosmic ray ionisation rate of H1 (in s^-1)"},
    {.name = "iphoto", .var = &iphoto, .start = defaults.iphoto,
     .comment = "Photoelectric heating treatment (0=optically thin, 1=w/extinction)"},
    {.name = "iflag_atom", .var = &iflag_atom, .start = defaults.iflag_atom,
     .comment = "Which atomic cooling (1:Gal ISM, 2:Z=0 gas)"},
};
const infile_utils::key_block block{"read_options_h2cooling", keys};
}  // namespace

std::span<const infile_utils::option_key> option_keys_h2cooling() { return keys; }

void set_defaults_h2cooling() {
  infile_utils::reset_keys(keys);
  tdust = defaults.tdust;  // an option without a key in the block
}

void write_options_h2cooling(int iunit) { infile_utils::write_keys(keys, iunit); }

void read_options_h2cooling(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                            int& ierr) {
  igotall = true;  // no key of the block is required
  int nread = 0;
  imatch = infile_utils::read_key(block, fort::trim(name), valstring, ierr, nread);
}

}  // namespace corvane::h2cooling
