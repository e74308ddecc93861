// Carbon dust formation: abundances, opacity laws, the quadratic root, the analytic moment
// advance against a numerical integration, the equilibrium limits, the branches of one step,
// and the option pair.
#include "main/dust_formation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace df = dust_formation;

class DustFormation : public ::testing::Test {
 protected:
  void SetUp() override {
    options::set_default_options();
    units::set_units({});
    df::reset_read_counts_dust_formation();
    df::set_defaults_dust_formation();
    df::set_abundances();
  }
  void TearDown() override {
    df::reset_read_counts_dust_formation();
    df::set_defaults_dust_formation();
  }
};

TEST_F(DustFormation, AbundancesOfTheWind) {
  EXPECT_DOUBLE_EQ(df::eps(df::iel_c), 1.2e-3);  // wind_CO_ratio 2: carbon not yet in grains
  double wsum = 0.0;
  const double e[10] = {1.0, 0.104, 1.2e-3, 6.0e-4, 2.52e-4, 1.17e-4, 3.58e-5, 1.85e-5, 3.24e-5, 8.6e-8};
  const double w[10] = {1.0079, 4.0026, 12.011, 15.9994, 14.0067, 20.17, 28.0855, 0.0, 55.847, 0.0};
  for (int i = 0; i < 10; ++i) wsum += e[i] * w[i];
  EXPECT_NEAR(df::mass_per_h, 1.660538921e-24 * wsum, 1e-15 * df::mass_per_h);
}

TEST_F(DustFormation, OpacityLawsAndRadiationPressureRatio) {
  // half the step at the condensation temperature, the full opacity far below it
  EXPECT_DOUBLE_EQ(df::kappa_dust_bowen(1500.0), 2.7991 / 2.0 + 2.0e-4);
  EXPECT_NEAR(df::kappa_dust_bowen(0.0), 2.7991 + 2.0e-4, 1e-9);
  EXPECT_NEAR(df::kappa_dust_bowen(1.0e5), 2.0e-4, 1e-12);
  // a step of zero width (an accepted bowen_delta): full below, none above, half at Tcond
  df::bowen_delta = 0.0;
  EXPECT_DOUBLE_EQ(df::kappa_dust_bowen(1499.0), 2.7991 + 2.0e-4);
  EXPECT_DOUBLE_EQ(df::kappa_dust_bowen(1501.0), 2.0e-4);
  EXPECT_DOUBLE_EQ(df::kappa_dust_bowen(1500.0), 2.7991 / 2.0 + 2.0e-4);
  df::bowen_delta = 60.0;
  // a luminosity of 4 pi c G M / kappa balances gravity
  const double mstar = 1.989e33;
  const double kappa = df::kappa_dust_bowen(1500.0);
  const double ledd = 4.0 * 3.1415926536 * 2.997924e10 * 6.672041e-8 * mstar / kappa;
  double alpha = 0.0;
  df::calc_alpha_bowen(mstar, ledd, 1500.0, alpha);
  EXPECT_NEAR(alpha, 1.0, 1e-10);
  df::calc_alpha_dust(mstar, ledd, 2.0 * kappa, alpha);
  EXPECT_NEAR(alpha, 2.0, 2e-10);
  // no grains: the floor of the grain term
  EXPECT_DOUBLE_EQ(df::calc_kappa_dust(0.0, 1000.0), 1.0e-15 * 5.9 * 1000.0 + 2.0e-4);
  const double k3 = 1.0e-5;
  EXPECT_DOUBLE_EQ(df::calc_kappa_dust(k3, 800.0),
                   0.75 * k3 * 1.9926467052e-23 / (2.62 * df::mass_per_h) * 5.9 * 800.0 + 2.0e-4);
}

TEST_F(DustFormation, QuadraticRoot) {
  EXPECT_EQ(df::solve_q(2.0, 1.0, 0.0), 0.0);  // c = 0 takes the linear branch
  struct root_case {
    double a, b, c;
  };
  const root_case cases[] = {{1.0, 1.0, -1.0}, {1.0e10, 1.0, -3.0}, {2.0e-30, 1.0, -1.0e20}, {5.0, 0.5, -1.0e-3}};
  for (const auto& rc : cases) {
    const double q = df::solve_q(rc.a, rc.b, rc.c);
    EXPECT_GT(q, 0.0);
    const double scale = std::abs(rc.b * q) + std::abs(rc.c);
    EXPECT_NEAR(rc.a * q * q + rc.b * q + rc.c, 0.0, 1e-9 * scale) << rc.a << " " << rc.b << " " << rc.c;
  }
}

TEST_F(DustFormation, SaturationPressureAndDissociationFits) {
  // the carbon vapour pressure (dyn/cm^2), the TiS fit in th = 5040/T and the Gibbs-energy
  // form Kd = exp(-G/(R T)), G = c1/T + c2 + c3 T + c4 T^2 + c5 T^3, R = 1.987165 cal/(mol K)
  const double h2[5] = {425321.0, -107123.0, 26.998, 0.00054828, -3.81498e-08};
  const double co[5] = {330340.0, -259792.0, 32.3662, 0.000333339, -1.69521e-08};
  for (const double t : {500.0, 1000.0, 1500.0, 2500.0, 4000.0, 7000.0, 1.0e4}) {
    SCOPED_TRACE(t);
    const double psat = std::exp(18.5106 - 86124.0 / t + 5.8798e-4 * t - 2.51549e-7 * t * t +
                                 3.24892e-11 * t * t * t + 13.8287);
    EXPECT_NEAR(df::psat_c(t), psat, 1e-12 * psat);
    const double th = 5040.0 / t;
    const double tis = std::pow(10.0, -(13.316 - 6.2216 * th + 0.45829 * th * th - 0.064903 * th * th * th +
                                        0.0032788 * th * th * th * th));
    EXPECT_NEAR(df::calc_kd_tis(t), tis, 1e-12 * tis);
    for (const double* c : {h2, co}) {
      const double g = c[0] / t + c[1] + c[2] * t + c[3] * t * t + c[4] * t * t * t;
      const double kd = std::exp(-g / (1.987165 * t));
      EXPECT_NEAR(df::calc_kd(std::span<const double, 5>(c, 5), t), kd, 1e-12 * kd);
    }
  }
  // beyond 1e4 K carbon vapour never saturates
  EXPECT_EQ(df::psat_c(1.0001e4), std::numeric_limits<double>::max());
  EXPECT_LT(df::psat_c(1.0e4), 1.0e30);
}

// Fits of the Gibbs energy of formation (cal/mol) of H2, OH, H2O, CO, CO2, CH4, C2H, C2H2, N2,
// NH3, CN, HCN, Si2, Si3, SiO, Si2C, SiH4, S2, HS, H2S, SiS, SiH, TiO, TiO2, C2.
constexpr double gibbs_fits[25][5] = {
    {425321.0, -107123.0, 26.998, 0.00054828, -3.81498e-08},
    {415670.0, -105260.0, 25.4985, 0.00047802, -2.82416e-08},
    {866184.0, -227851.0, 56.1473, 0.000762548, -4.95254e-08},
    {330340.0, -259792.0, 32.3662, 0.000333339, -1.69521e-08},
    {534072.0, -388536.0, 69.5497, 0.0, 0.0},
    {1515910.0, -409711.0, 119.952, 0.000571281, -4.77554e-08},
    {631402.0, -285395.0, 59.7427, 0.000113748, -2.04586e-08},
    {811613.0, -399041.0, 91.525, 2.53889e-05, -2.03949e-08},
    {380144.0, -228698.0, 30.9554, 0.000271276, -6.21348e-09},
    {1236260.0, -289588.0, 85.2686, 0.000566638, -3.66862e-08},
    {451527.0, -183350.0, 29.7771, 0.000158267, -1.7251e-08},
    {602063.0, -308724.0, 60.0139, 0.000166592, -1.13252e-08},
    {-110204.0, -74117.9, 25.747, 0.000137542, -2.83506e-09},
    {60606.6, -171746.0, 57.5688, 0.000118547, -6.23584e-08},
    {182780.0, -192839.0, 30.3804, 0.000416079, -1.91035e-08},
    {234924.0, -260546.0, 62.9047, 0.000275378, -3.6463e-08},
    {983348.0, -316438.0, 113.885, 0.000290172, -2.37569e-08},
    {224963.0, -103636.0, 28.5814, 0.000177872, -8.41752e-09},
    {365656.0, -0.000877172, 24.1557, 0.000340917, -2.09217e-08},
    {741911.0, -181063.0, 53.5114, 0.000494594, -3.39231e-08},
    {144507.0, -149916.0, 28.7381, 0.000396186, -2.18002e-08},
    {245408.0, -71775.2, 22.9449, 0.000452999, -2.69915e-08},
    {-438897.0, -158111.0, 24.9224, 0.00108714, -5.62504e-08},
    {-332351.0, -304694.0, 58.6984, 0.00117096, -5.06729e-08},
    {226786.0, -143775.0, 29.2429, 0.000169434, -1.79867e-08},
};

// the positive root x of a x^2 + b x = c (a >= 0, b > 0, c >= 0), in the form without cancellation
double positive_root(double a, double b, double c) { return 2.0 * c / (b + std::sqrt(b * b + 4.0 * a * c)); }

TEST_F(DustFormation, EquilibriumConservesEachElement) {
  // In carbon-rich gas the solved atomic carbon pressure must close the carbon budget
  // eps_C pH_tot = pC (1 + K_CO pO + K_CO2 pO^2 + K_CH4 pH^4 + K_Si2C pSi^2) + 2 pC^2 (K_C2H pH + K_C2H2 pH^2 + K_C2)
  // with the oxygen, silicon and sulphur pressures that their own budgets give for that pC
  // (solved here to round-off), hydrogen in H + H2, and the mass-action laws K = exp(-G/(R T))
  // of the fits; the C2H2 pressure and the mean molecular weight follow from pC and pH.
  constexpr double kb = 1.38066e-16, patm = 1013250.0;
  enum { H2 = 1, OH, H2O, CO, CO2, CH4, C2H, C2H2, N2, NH3, CN, HCN, Si2, Si3, SiO, Si2C, SiH4, S2, HS, H2S, SiS, SiH };
  const double e_he = 0.104, e_o = 6.0e-4, e_si = 3.58e-5, e_s = 1.85e-5;
  const double e[10] = {1.0, 0.104, 1.2e-3, 6.0e-4, 2.52e-4, 1.17e-4, 3.58e-5, 1.85e-5, 3.24e-5, 8.6e-8};
  const double w[10] = {1.0079, 4.0026, 12.011, 15.9994, 14.0067, 20.17, 28.0855, 0.0, 55.847, 0.0};
  double mass_per_h = 0.0;
  for (int i = 0; i < 10; ++i) mass_per_h += 1.660538921e-24 * e[i] * w[i];
  for (const double t : {500.0, 800.0, 1000.0, 1500.0, 2000.0, 3000.0, 4000.0, 6000.0}) {
    for (const double rho : {1.0e-8, 1.0e-12, 1.0e-16}) {
      for (const double epsc : {1.2e-3, 7.0e-4}) {  // C/O 2, and just above 1
        SCOPED_TRACE(testing::Message() << "T " << t << " rho " << rho << " epsC " << epsc);
        double pc = -1.0, pc2 = -1.0, pc2h = -1.0, pc2h2 = -1.0, mu = 0.0;
        df::chemical_equilibrium_light(rho, t, epsc, pc, pc2, pc2h, pc2h2, mu);
        std::array<double, 26> kd{};
        for (int i = 1; i <= 25; ++i) {
          const double* c = gibbs_fits[i - 1];
          kd[static_cast<std::size_t>(i)] =
              std::exp(-(c[0] / t + c[1] + c[2] * t + c[3] * t * t + c[4] * t * t * t) / (1.987165 * t));
        }
        const auto k = [&kd](int i) { return kd[static_cast<std::size_t>(i)]; };
        const double ph_tot = rho * kb * t / (mass_per_h * patm);  // atm
        const double ph = positive_root(2.0 * k(H2), 1.0, ph_tot);
        const double ph2 = ph * ph, ph4 = ph2 * ph2;
        EXPECT_NEAR(mu, (1.0 + 4.0 * e_he) * ph_tot / (e_he * ph_tot + ph + k(H2) * ph2), 1e-7 * mu);
        EXPECT_EQ(pc2, 0.0);
        EXPECT_EQ(pc2h, 0.0);
        ASSERT_GT(pc, 0.0);
        const double p_c = pc / patm;
        EXPECT_NEAR(pc2h2, k(C2H2) * p_c * p_c * ph2 * patm, 1e-7 * pc2h2);
        // oxygen, sulphur and silicon for this carbon pressure
        double po = 0.0, psi = 0.0, ps = 0.0;
        bool converged = false;
        for (int it = 0; it < 2000 && !converged; ++it) {
          const double psi_before = psi, po_before = po;
          po = positive_root(2.0 * k(CO2) * p_c, 1.0 + k(OH) * ph + k(H2O) * ph2 + k(CO) * p_c + k(SiO) * psi,
                             e_o * ph_tot);
          ps = positive_root(2.0 * k(S2), 1.0 + k(SiS) * psi + k(HS) * ph + k(H2S) * ph2, e_s * ph_tot);
          // silicon: x (lin + quad x + cub x^2) = e_si pH_tot, convex and rising, Newton from above
          const double lin = 1.0 + k(SiO) * po + k(SiH) * ph + k(SiH4) * ph4 + k(SiS) * ps;
          const double quad = 2.0 * (k(Si2C) * p_c + k(Si2)), cub = 3.0 * k(Si3);
          double x = e_si * ph_tot / lin;
          for (int n = 0; n < 500; ++n) {
            const double step = (x * (lin + x * (quad + x * cub)) - e_si * ph_tot) / (lin + x * (2.0 * quad + 3.0 * cub * x));
            x -= step;
            if (std::abs(step) <= 1e-15 * x) break;
          }
          psi = x;
          converged = std::abs(psi - psi_before) <= 1e-14 * psi && std::abs(po - po_before) <= 1e-14 * po;
        }
        ASSERT_TRUE(converged);
        const double carbon = p_c * (1.0 + k(CO) * po + k(CO2) * po * po + k(CH4) * ph4 + k(Si2C) * psi * psi) +
                              2.0 * p_c * p_c * (k(C2H) * ph + k(C2H2) * ph2 + k(25));
        // the solver stops once a pass changes the pressures by 1e-5 in all; its budgets close
        // to within 5e-7 on these cases
        EXPECT_NEAR(carbon / (epsc * ph_tot), 1.0, 2e-6) << "pC " << p_c << " pO " << po << " pSi " << psi;
      }
    }
  }
}

TEST_F(DustFormation, MolecularGasGrowsGrainsFromAcetylene) {
  // At 450 K and below hydrogen is all H2 and the carbon not in CO all C2H2, which grows every
  // grain by the same step r = dt/(3 taugr) in N^(1/3); the moments K_i = sum N^(i/3) follow
  // binomially and no cluster is born. taugr = kT / (a0 vth sqrt(2) alpha2 pC2H2) with
  // vth = sqrt(kT / 5.012240789721436e-22) and pC2H2 = (eps_C - eps_O) nH kT / 2.
  constexpr double kb = 1.38066e-16, a0 = 2.07e-15, alpha2 = 0.34;
  const double e[10] = {1.0, 0.104, 1.2e-3, 6.0e-4, 2.52e-4, 1.17e-4, 3.58e-5, 1.85e-5, 3.24e-5, 8.6e-8};
  const double w[10] = {1.0079, 4.0026, 12.011, 15.9994, 14.0067, 20.17, 28.0855, 0.0, 55.847, 0.0};
  double mass_per_h = 0.0;
  for (int i = 0; i < 10; ++i) mass_per_h += 1.660538921e-24 * e[i] * w[i];
  struct growth_case {
    double t, rho, r;  // r: growth of N^(1/3) over the step
  };
  const growth_case cases[] = {{450.0, 1.0e-12, 0.5}, {300.0, 1.0e-14, 2.0}, {100.0, 1.0e-10, 0.1}, {20.0, 1.0e-16, 5.0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "T " << c.t << " rho " << c.rho);
    const std::array<double, 4> k{2.0e-13, 4.0e-12, 1.0e-10, 3.0e-9};
    const double epsc = 1.2e-3 - k[3];
    const double kt = kb * c.t;
    const double pc2h2 = 0.5 * (epsc - 6.0e-4) * (c.rho / mass_per_h) * kt;
    const double vth = std::sqrt(kt / 5.012240789721436e-22);
    const double taugr = kt / (a0 * vth * std::sqrt(2.0) * alpha2 * pc2h2);
    const double dt = 3.0 * taugr * c.r;
    std::array<double, df::n_nucleation> jk{0.0, k[0], k[1], k[2], k[3], 0.0, 9.0, 0.0};
    df::evolve_chem(dt, c.t, c.rho, jk);
    const double r = c.r;
    const double expect[4] = {k[0], k[1] + r * k[0], k[2] + 2.0 * r * k[1] + r * r * k[0],
                              k[3] + 3.0 * r * k[2] + 3.0 * r * r * k[1] + r * r * r * k[0]};
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(jk[static_cast<std::size_t>(df::idK0 - 1 + i)], expect[i], 1e-12 * expect[i]) << "K" << i;
    EXPECT_EQ(jk[df::idJstar - 1], 0.0);
    EXPECT_EQ(jk[df::idsat - 1], 0.0);
    EXPECT_NEAR(jk[df::idmu - 1], (1.0 + 4.0 * 0.104) / (0.5 + 0.104), 1e-14);
  }
}

TEST_F(DustFormation, NucleationRateOfClassicalTheory) {
  // Critical cluster, Zeldovich factor, monomer flux onto the cluster surface and the
  // equilibrium cluster density of the classical theory with the cluster surface energy
  // theta_N of a cluster of N carbon atoms, formed again from the published constants.
  constexpr double kb = 1.38066e-16, a0 = 2.07e-15, theta_inf = 2.07e-15 * 1400.0 / kb;
  constexpr double alpha1 = 0.37, alpha2 = 0.34;  // sticking of C and of C2H2
  const double nl13 = std::cbrt(5.0);              // smallest cluster of the nucleation, 5 atoms
  struct nucleation_case {
    double t, pc, pc2h2, s, nh;
  };
  const nucleation_case cases[] = {{1500.0, 1.0e-3, 2.0e-2, 10.0, 1.0e10},
                                   {1200.0, 5.0e-5, 1.0e-1, 40.0, 3.0e9},
                                   {1800.0, 2.0e-2, 0.0, 4.0, 1.0e12},
                                   {1000.0, 1.0e-4, 1.0e-4, 1.0e3, 1.0e8},
                                   {1000.0, 1.0e-4, 1.0e-3, 3.0, 1.0e8}};  // cluster density at its floor
  for (const auto& c : cases) {
    const double kt = kb * c.t, lns = std::log(c.s);
    const double x = 2.0 * theta_inf / (3.0 * c.t * lns);
    const double y = 2.0 * nl13 / x;
    const double nstar = 1.0 + x * x * x / 8.0 * std::pow(1.0 + std::sqrt(1.0 + y) - y, 3);
    const double m = nstar - 1.0;
    const double theta_n = theta_inf / (1.0 + nl13 / std::cbrt(m));
    const double dtheta = theta_n * theta_n * (nl13 / 3.0) / (std::pow(m, 4.0 / 3.0) * theta_inf);
    const double d2 = 2.0 / c.t * std::pow(m, 2.0 / 3.0) * (theta_n / (9.0 * m * m) - dtheta * dtheta / theta_n);
    const double zeldovich = std::sqrt(d2 / 6.2831853072);
    const double area = a0 * std::pow(nstar, 2.0 / 3.0);
    const double beta = (alpha1 * c.pc + 2.0 * std::sqrt(2.0) * alpha2 * c.pc2h2) * std::sqrt(kt / 5.048792854260581e-22) / kt;
    const double expon = lns * m - theta_n * std::pow(m, 2.0 / 3.0) / c.t;
    const double cstar = expon >= -100.0 ? std::exp(expon) * c.pc / kt : 1.0e-99;
    const double jstar_s = beta * area * zeldovich * cstar / c.nh;
    const double taustar = 1.0 / (d2 * beta * area);
    const double taugr = kt / (a0 * std::sqrt(kt / 5.012240789721436e-22) *
                               (alpha1 * c.pc * (1.0 - 1.0 / c.s) + std::sqrt(2.0) * alpha2 * c.pc2h2 * (1.0 - 1.0 / (c.s * c.s))));
    double js = 0.0, ts = 0.0, tg = 0.0;
    df::nucleation(c.t, c.pc, c.pc2h2, c.s, c.nh, js, ts, tg);
    EXPECT_NEAR(js, jstar_s, 1e-10 * jstar_s) << "T " << c.t << " S " << c.s << " expon " << expon;
    EXPECT_NEAR(ts, taustar, 1e-10 * taustar) << "T " << c.t << " S " << c.s;
    EXPECT_NEAR(tg, taugr, 1e-10 * taugr) << "T " << c.t << " S " << c.s;
  }
}

// dJ/dt = (Js - J)/tau*, dK_i/dt = i K_(i-1)/tau + 10^i J, integrated with fourth-order
// Runge-Kutta in many small steps.
void integrate_moments(double jstar, std::array<double, 4> k, double js, double taustar, double taugr, double dt,
                       double& jout, std::array<double, 4>& kout) {
  const double tau = 3.0 * taugr;
  const auto rhs = [&](const std::array<double, 5>& y) {
    std::array<double, 5> d{};
    d[0] = (js - y[0]) / taustar;
    double nl = 1.0;
    for (int i = 0; i < 4; ++i) {
      d[static_cast<std::size_t>(i + 1)] = (i > 0 ? i * y[static_cast<std::size_t>(i)] / tau : 0.0) + nl * y[0];
      nl *= 10.0;
    }
    return d;
  };
  std::array<double, 5> y{jstar, k[0], k[1], k[2], k[3]};
  const int nstep = 20000;
  const double h = dt / nstep;
  for (int s = 0; s < nstep; ++s) {
    const auto k1 = rhs(y);
    std::array<double, 5> y2{}, y3{}, y4{};
    for (int m = 0; m < 5; ++m) y2[m] = y[m] + 0.5 * h * k1[m];
    const auto k2 = rhs(y2);
    for (int m = 0; m < 5; ++m) y3[m] = y[m] + 0.5 * h * k2[m];
    const auto k3 = rhs(y3);
    for (int m = 0; m < 5; ++m) y4[m] = y[m] + h * k3[m];
    const auto k4 = rhs(y4);
    for (int m = 0; m < 5; ++m) y[m] += h / 6.0 * (k1[m] + 2.0 * k2[m] + 2.0 * k3[m] + k4[m]);
  }
  jout = y[0];
  for (int i = 0; i < 4; ++i) kout[static_cast<std::size_t>(i)] = y[static_cast<std::size_t>(i + 1)];
}

TEST_F(DustFormation, AnalyticMomentAdvanceSolvesTheMomentEquations) {
  struct step_case {
    double jstar, js, taustar, taugr, dt;
    std::array<double, 4> k;
  };
  const step_case cases[] = {
      {1.0e-10, 3.0e-9, 50.0, 400.0, 100.0, {1.0e-8, 2.0e-7, 5.0e-6, 1.0e-4}},
      {0.0, 1.0e-9, 1.0, 1.0e3, 10.0, {0.0, 0.0, 0.0, 0.0}},
      {2.0e-9, 0.0, 5.0, 20.0, 3.0, {1.0e-6, 1.0e-5, 1.0e-4, 1.0e-3}},  // decaying rate
      {1.0e-10, 3.0e-9, 12.0, 400.0, 11.0, {1.0e-8, 2.0e-7, 5.0e-6, 1.0e-4}},  // dt just below tau*
      // steps much shorter than the relaxation time of the rate, as for slow nucleation: the
      // integrals of the exponential are tiny and tau*^4 may not be representable
      {0.0, 1.0e-9, 1.0e6, 1.0e3, 10.0, {0.0, 0.0, 0.0, 0.0}},
      {1.0e-12, 1.0e-9, 1.0e10, 500.0, 10.0, {1.0e-8, 2.0e-7, 5.0e-6, 1.0e-4}},
      {0.0, 1.0e-9, 1.0e30, 1.0e3, 10.0, {1.0e-8, 2.0e-7, 5.0e-6, 1.0e-4}},
      {0.0, 1.0e-9, 1.0e80, 1.0e3, 10.0, {1.0e-8, 2.0e-7, 5.0e-6, 1.0e-4}},
  };
  for (const auto& c : cases) {
    double jnew = 0.0, jref = 0.0;
    std::array<double, 4> knew{}, kref{};
    df::evol_k(c.jstar, c.k, c.js, c.taustar, c.taugr, c.dt, jnew, knew);
    integrate_moments(c.jstar, c.k, c.js, c.taustar, c.taugr, c.dt, jref, kref);
    EXPECT_NEAR(jnew, jref, 1e-9 * std::abs(jref) + 1e-30);
    for (int i = 0; i < 4; ++i) {
      EXPECT_NEAR(knew[static_cast<std::size_t>(i)], kref[static_cast<std::size_t>(i)],
                  1e-7 * std::abs(kref[static_cast<std::size_t>(i)]) + 1e-30)
          << "K" << i << " dt " << c.dt;
    }
  }
  // a very long step loses the exponential: the rate is the stationary one
  double jnew = 0.0;
  std::array<double, 4> knew{};
  const std::array<double, 4> k0{};
  df::evol_k(1.0, k0, 3.0, 1.0, 1.0, 600.0, jnew, knew);
  EXPECT_EQ(jnew, 3.0);
}

TEST_F(DustFormation, EquilibriumMeanMolecularWeightLimits) {
  const double ehe = df::eps(df::iel_he);
  double pc = 0.0, pc2 = 0.0, pc2h = 0.0, pc2h2 = 0.0, mu = 0.0;
  const double epsc = df::eps(df::iel_c);
  // above 1e5 K no molecule: fully atomic
  df::chemical_equilibrium_light(1.0e-10, 1.0001e5, epsc, pc, pc2, pc2h, pc2h2, mu);
  EXPECT_DOUBLE_EQ(mu, (1.0 + 4.0 * ehe) / (1.0 + ehe));
  EXPECT_EQ(pc, 0.0);
  EXPECT_EQ(pc2h2, 0.0);
  // gas of zero density: the atomic limit of thin gas, not 0/0
  df::chemical_equilibrium_light(0.0, 1000.0, epsc, pc, pc2, pc2h, pc2h2, mu);
  EXPECT_DOUBLE_EQ(mu, (1.0 + 4.0 * ehe) / (1.0 + ehe));
  EXPECT_EQ(pc, 0.0);
  // dense and cool: hydrogen molecular
  df::chemical_equilibrium_light(1.0e-8, 1000.0, epsc, pc, pc2, pc2h, pc2h2, mu);
  EXPECT_NEAR(mu, (1.0 + 4.0 * ehe) / (0.5 + ehe), 1e-3);
  EXPECT_GT(pc2h2, 0.0);
  // 1e5 K exactly is still solved rather than taken as atomic
  df::chemical_equilibrium_light(1.0e-16, 1.0e5, epsc, pc, pc2, pc2h, pc2h2, mu);
  EXPECT_GT(pc, 0.0);
  // hot and thin: hydrogen atomic, carbon neither in molecules nor in CO
  df::chemical_equilibrium_light(1.0e-16, 5000.0, epsc, pc, pc2, pc2h, pc2h2, mu);
  EXPECT_NEAR(mu, (1.0 + 4.0 * ehe) / (1.0 + ehe), 1e-6);
  // pressures handed on in dyn/cm^2: atomic carbon cannot exceed the carbon pressure
  const double ph_tot = 1.0e-16 * 1.38066e-16 * 5000.0 / df::mass_per_h;
  EXPECT_LE(pc, epsc * ph_tot * (1.0 + 1e-12));
  EXPECT_GT(pc, 0.99 * epsc * ph_tot);
}

TEST_F(DustFormation, StepBranchesByTemperature) {
  const double ehe = df::eps(df::iel_he);
  std::array<double, df::n_nucleation> jk{};
  // 450 K exactly is molecular: all carbon not in CO in C2H2, no nucleation, grains only grow
  jk = {5.0, 1.0e-12, 1.0e-11, 1.0e-10, 1.0e-9, 0.0, 9.0, 0.0};
  df::evolve_chem(1.0e3, 450.0, 1.0e-12, jk);
  EXPECT_DOUBLE_EQ(jk[df::idmu - 1], (1.0 + 4.0 * ehe) / (0.5 + ehe));
  EXPECT_EQ(jk[df::idsat - 1], 0.0);
  EXPECT_EQ(jk[df::idJstar - 1], 0.0);
  EXPECT_GT(jk[df::idK3 - 1], 1.0e-9);
  EXPECT_EQ(jk[df::idK0 - 1], 1.0e-12);  // no new clusters
  // no C2H2 to grow from: oxygen-rich gas, gas at zero temperature, gas of zero density
  struct still_case {
    const char* name;
    double co_ratio, t, rho;
  };
  for (const auto& c : {still_case{"C/O 0.5", 0.5, 300.0, 1.0e-12}, still_case{"T = 0", 2.0, 0.0, 1.0e-12},
                        still_case{"rho = 0", 2.0, 300.0, 0.0}}) {
    SCOPED_TRACE(c.name);
    df::wind_co_ratio = c.co_ratio;
    df::set_abundances();
    jk = {0.0, 1.0e-12, 1.0e-11, 1.0e-10, 1.0e-9, 0.0, 9.0, 0.0};
    df::evolve_chem(1.0e10, c.t, c.rho, jk);
    EXPECT_EQ(jk[df::idK0 - 1], 1.0e-12);
    EXPECT_EQ(jk[df::idK1 - 1], 1.0e-11);
    EXPECT_EQ(jk[df::idK2 - 1], 1.0e-10);
    EXPECT_EQ(jk[df::idK3 - 1], 1.0e-9);
  }
  df::wind_co_ratio = 2.0;
  df::set_abundances();
  // above 1e5 K: atomic gas, moments unchanged, no supersaturation
  jk = {5.0, 1.0e-12, 1.0e-11, 1.0e-10, 1.0e-9, 0.0, 9.0, 0.0};
  df::evolve_chem(1.0e3, 2.0e5, 1.0e-12, jk);
  EXPECT_DOUBLE_EQ(jk[df::idmu - 1], (1.0 + 4.0 * ehe) / (1.0 + ehe));
  EXPECT_EQ(jk[df::idsat - 1], 0.0);
  EXPECT_EQ(jk[df::idJstar - 1], 5.0);
  EXPECT_EQ(jk[df::idK3 - 1], 1.0e-9);
  // cool dense supersaturated carbon gas nucleates: finite, positive rate and moments
  jk = {};
  df::evolve_chem(1.0e4, 1100.0, 1.0e-13, jk);
  EXPECT_GT(jk[df::idsat - 1], 2.0);
  for (int i = df::idJstar; i <= df::idK3; ++i) {
    EXPECT_TRUE(std::isfinite(jk[static_cast<std::size_t>(i - 1)]));
    EXPECT_GT(jk[static_cast<std::size_t>(i - 1)], 0.0) << i;
  }
}

TEST_F(DustFormation, CarbonBeyondTheBudgetStops) {
  std::array<double, df::n_nucleation> jk{};
  jk[df::idK3 - 1] = 2.0 * df::eps(df::iel_c);
  testing_opts::unit_capture err(io::istderr);
  testing_opts::unit_capture log(io::iprint);
  try {
    df::evolve_chem(1.0, 1000.0, 1.0e-12, jk);
    FAIL() << "no stop";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(err.str().find("[S-dust_formation] epsC < 0!"), std::string::npos);
}

std::string line(const std::string& tag, const std::string& value10, const std::string& descr) {
  return std::string(20 - tag.size(), ' ') + tag + " =  " + value10 + "    ! " + descr + "\n";
}

TEST_F(DustFormation, OptionBlockWrittenAndReadBack) {
  const auto block = [] { return testing_opts::written([](int u) { df::write_options_dust_formation(u); }); };
  const std::string head = "\n# options controlling dust\n";
  EXPECT_EQ(block(), head + line("idust_opacity", "         0", "compute dust opacity (0=off,1=on (bowen))"));
  df::idust_opacity = 1;
  const std::string on = block();
  EXPECT_EQ(on, head + line("idust_opacity", "         1", "compute dust opacity (0=off,1=on (bowen))") +
                    line("kappa_gas", " 2.000E-04", "constant gas opacity (cm²/g)") +
                    line("bowen_kmax", "    2.7991", "maximum dust opacity (cm²/g)") +
                    line("bowen_Tcond", "     1500.", "dust condensation temperature (K)") +
                    line("bowen_delta", "       60.", "condensation temperature range (K)"));
  // read back into changed values: every key is the module's and the block is complete at the end
  df::kappa_gas = 0.0;
  df::bowen_kmax = 0.0;
  df::bowen_tcond = 0.0;
  df::bowen_delta = 0.0;
  const auto kv = testing_opts::option_pairs(on);
  bool igotall = true;
  {
    // opacity off: the block needs its switch, and no other key counts for it
    df::idust_opacity = 0;
    bool imatch = true;
    int ierr = -1;
    df::read_options_dust_formation("not_a_dust_key", "1", imatch, igotall, ierr);
    EXPECT_FALSE(imatch);
    EXPECT_FALSE(igotall);
    df::read_options_dust_formation("idust_opacity", "0", imatch, igotall, ierr);
    EXPECT_TRUE(igotall);
    df::reset_read_counts_dust_formation();
  }
  for (std::size_t n = 0; n < kv.size(); ++n) {
    bool imatch = false;
    int ierr = -1;
    df::read_options_dust_formation(kv[n].first, kv[n].second, imatch, igotall, ierr);
    EXPECT_TRUE(imatch);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(igotall, n + 1 == kv.size()) << kv[n].first;
  }
  EXPECT_EQ(block(), on);
}

TEST_F(DustFormation, OptionValuesOutOfRangeAreFatal) {
  struct read_case {
    const char* key;
    const char* value;
    const char* message;  // empty: accepted
  };
  const read_case cases[] = {
      {"wind_CO_ratio", "0.", "invalid setting for wind_CO_ratio (must be > 0)"},
      {"wind_CO_ratio", "1.5", ""},
      {"kappa_gas", "-1.", "invalid setting for kappa_gas (<0)"},
      {"bowen_kmax", "-0.1", "invalid setting for bowen_kmax (<0)"},
      {"bowen_Tcond", "-5", "invalid setting for bowen_Tcond (<0)"},
      {"bowen_delta", "-1e-3", "invalid setting for bowen_delta (<0)"},
      {"bowen_delta", "0.", ""},
  };
  for (const auto& c : cases) {
    bool imatch = false, igotall = false;
    int ierr = 0;
    testing_opts::unit_capture log(io::iprint);
    if (c.message[0] == '\0') {
      df::read_options_dust_formation(c.key, c.value, imatch, igotall, ierr);
      EXPECT_TRUE(imatch);
      EXPECT_EQ(ierr, 0);
    } else {
      EXPECT_THROW(df::read_options_dust_formation(c.key, c.value, imatch, igotall, ierr), io::program_exit);
      EXPECT_NE(log.str().find("read_options_nucleation"), std::string::npos) << log.str();
      EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    }
  }
  bool imatch = true, igotall = false;
  int ierr = 0;
  df::read_options_dust_formation("alpha_rad", "1.", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
}

}  // namespace
}  // namespace corvane
