// Carbon dust formation: abundances, opacity laws, the quadratic root, the analytic moment
// advance against a numerical integration, the equilibrium limits, the branches of one step,
// and the option pair.
#include "main/dust_formation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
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
