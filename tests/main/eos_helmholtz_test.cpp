// Helmholtz free-energy equation of state on generated tables: the composition, the
// biquintic and bicubic interpolation against the polynomial the table was made from,
// radiation, ions and Coulomb terms against their closed forms, thermodynamic derivatives
// against finite differences, the temperature iteration of choice 15, range warnings and
// stops, and missing, placeholder or damaged table files.
#include "main/eos_helmholtz.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>

#include "eos_parameters.hpp"
#include "eos_table_fixture.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "named_pipe.hpp"
#include "option_block_testing.hpp"
#include "tablegen/tablegen.hpp"

namespace corvane {
namespace {

namespace helm = eos_helmholtz;
namespace tg = tablegen;

// A physically tame electron free energy: F = 1e13 d - 0.1 T^2 (a positive pressure and
// entropy, an energy rising with T).
tg::helm_poly tame() {
  tg::helm_poly p;
  p.c[1][0] = 1.0e13;
  p.c[0][2] = -0.1;
  return p;
}

// Every power up to 5 in both variables, with coefficients that make each term of order 1
// near (d0, T0) = (0.1 g/cm^3, 3e7 K), so that every term shows in the interpolated values.
tg::helm_poly quintic() {
  tg::helm_poly p;
  for (int m = 0; m <= 5; ++m)
    for (int n = 0; n <= 5; ++n) p.c[m][n] = ((m + 2 * n) % 3 - 1 + 0.25 * m) / (std::pow(0.1, m) * std::pow(3e7, n));
  return p;
}

// What the log received since the mark was made.
struct log_mark {
  const testing_tables::table_tree& tree;
  std::size_t at;
  explicit log_mark(const testing_tables::table_tree& t) : tree(t), at(t.out().size()) {}
  std::string str() const { return tree.out().substr(at); }
};

class HelmholtzTable : public ::testing::Test {
 protected:
  testing_tables::table_tree tree;

  void SetUp() override {
    testing_eos::reset_eos_parameters();
    units::set_units();
  }
  void TearDown() override {
    helm::table_loaded = false;
    helm::tempmin = helm::tempmax = helm::rhomincgs = helm::rhomaxcgs = 0.0;
    helm::relaxflag = helm::defaults.relaxflag;
    testing_eos::reset_eos_parameters();
  }
  std::string path() const { return tree.file("eos/helmholtz", "helm_data.tab"); }
  int load(const tg::helm_poly& p, const tg::helm_layout& how = {}) {
    tg::write_helm_table(path(), p, how);
    int ierr = 99;
    helm::eos_helmholtz_init(ierr);
    return ierr;
  }
};

TEST_F(HelmholtzTable, CompositionRangesAndDescription) {
  ASSERT_EQ(load(tame()), 0);
  EXPECT_NEAR(helm::abar, 96.0 / 7.0, 1e-13);
  EXPECT_NEAR(helm::zbar, 48.0 / 7.0, 1e-13);
  EXPECT_EQ(helm::eos_helmholtz_get_mintemp(), 1000.0);
  EXPECT_EQ(helm::eos_helmholtz_get_maxtemp(), 1e13);
  units::set_units({.dist = 1e10, .mass = 1e33, .time = 100.0});
  EXPECT_DOUBLE_EQ(helm::eos_helmholtz_get_minrho(), 1e-12 / units::unit_density);
  EXPECT_DOUBLE_EQ(helm::eos_helmholtz_get_maxrho(), 1e15 / units::unit_density);

  // a known mixture: half hydrogen, half helium gives abar = 1.6 and zbar = 1.2
  helm::xmass.fill(0.0);
  helm::xmass(1) = 0.5;
  helm::xmass(2) = 0.5;
  helm::eos_helmholtz_calc_abarzbar();
  EXPECT_NEAR(helm::abar, 1.6, 1e-15);
  EXPECT_NEAR(helm::zbar, 1.2, 1e-15);
  // each species alone: its mass number and charge, hydrogen and helium then the alpha chain
  // from carbon-12 to zinc-60
  const double az[15][2] = {{1, 1},   {4, 2},   {12, 6},  {16, 8},  {20, 10}, {24, 12}, {28, 14}, {32, 16},
                            {36, 18}, {40, 20}, {44, 22}, {48, 24}, {52, 26}, {56, 28}, {60, 30}};
  for (int i = 1; i <= helm::speciesmax; ++i) {
    helm::xmass.fill(0.0);
    helm::xmass(i) = 1.0;
    helm::eos_helmholtz_calc_abarzbar();
    EXPECT_NEAR(helm::abar, az[i - 1][0], 1e-13) << helm::speciesname[i - 1];
    EXPECT_NEAR(helm::zbar, az[i - 1][1], 1e-13) << helm::speciesname[i - 1];
  }
  helm::xmass.fill(0.0);
  helm::xmass(3) = helm::xmass(4) = 0.5;

  const std::string info = testing_opts::written([](int iu) { eos::eosinfo(15, iu); });
  EXPECT_EQ(info, "\n Helmholtz free energy equation of state\n   mass fractions of each species:\n"
                  "     carbon    : 0.500\n     oxygen    : 0.500\n\n");
}

TEST_F(HelmholtzTable, InterpolationIsExactAtNodesAndInsideCells) {
  const tg::helm_poly p = quintic();
  ASSERT_EQ(load(p), 0);
  struct point_case {
    const char* name;
    double T, din;
  };
  const point_case cases[] = {
      {"node", tg::helm_t(46), tg::helm_d(111)},
      {"inside a cell", 3.3e7, 7.1e-2},
      {"inside another", 1.4e7, 0.33},
      {"upper corner of a cell", 0.999 * tg::helm_t(47), 0.999 * tg::helm_d(110)},
  };
  for (const auto& c : cases) {
    const helm::electron_terms e = helm::interpolate_electrons(c.T, c.din);
    struct deriv {
      const char* name;
      double got;
      int dd, dt;
    };
    const deriv ds[] = {{"F", e.free, 0, 0},      {"F_d", e.df_d, 1, 0},  {"F_t", e.df_t, 0, 1},
                        {"F_tt", e.df_tt, 0, 2}, {"F_dt", e.df_dt, 1, 1}};
    // the rounding of the Hermite sum: each tabulated derivative of order (a, b) enters with
    // the cell widths to the power (a - dd, b - dt)
    int i = 1, j = 1;
    while (i < 270 && tg::helm_d(i + 1) <= c.din) ++i;
    while (j < 100 && tg::helm_t(j + 1) <= c.T) ++j;
    const double wd = tg::helm_d(i + 1) - tg::helm_d(i), wt = tg::helm_t(j + 1) - tg::helm_t(j);
    for (const auto& dv : ds) {
      double tol = 0.0;
      for (int a = 0; a <= 2; ++a)
        for (int b = 0; b <= 2; ++b) tol += p.scale(a, b, c.din, c.T) * std::pow(wd, a - dv.dd) * std::pow(wt, b - dv.dt);
      const double want = p.value(dv.dd, dv.dt, c.din, c.T);
      ASSERT_LT(tol, 1e6 * std::abs(want)) << c.name << " " << dv.name;  // the check is a sharp one
      EXPECT_NEAR(dv.got, want, 1e-13 * tol) << c.name << " " << dv.name;
    }
  }
  // the bicubic pressure derivative matches the table at nodes
  const double T = tg::helm_t(17), din = tg::helm_d(201);
  EXPECT_NEAR(helm::interpolate_electrons(T, din).dpdd, p.dpdd(0, 0, din, T), 1e-11 * std::abs(p.dpdd(0, 0, din, T)));
}

TEST_F(HelmholtzTable, ThermodynamicsAndTemperatureIteration) {
  const tg::helm_poly p = tame();
  ASSERT_EQ(load(p), 0);
  // the bicubic pressure derivative is exact inside cells for this free energy
  EXPECT_NEAR(helm::interpolate_electrons(4.4e6, 0.37).dpdd / p.dpdd(0, 0, 0.37, 4.4e6), 1.0, 1e-13);

  // energy and pressure derivatives against central differences, strong and weak Coulomb coupling
  for (const auto& [T, rho] : {std::pair{2e7, 1.0}, {3e5, 50.0}, {1e9, 1e-4}}) {
    double cv = 0, dpdt = 0;
    helm::eos_helmholtz_cv_dpresdt(T, rho, cv, dpdt);
    const double h = 1e-5 * T;
    double pa, ca, ea, da, pb, cb, eb, db;
    helm::eos_helmholtz_compute_pres_sound(T + h, rho, pa, ca, ea, da);
    helm::eos_helmholtz_compute_pres_sound(T - h, rho, pb, cb, eb, db);
    EXPECT_NEAR(cv / ((ea - eb) / (2 * h)), 1.0, 1e-6) << T << " " << rho;
    EXPECT_NEAR(dpdt / ((pa - pb) / (2 * h)), 1.0, 1e-6) << T << " " << rho;
    EXPECT_GT(ca, 0.0);
    EXPECT_LT(ca, physcon::c);
  }

  const double rho = 2.0, tstar = 2.0e7;
  double pres = 0, sound = 0, ener = 0, denerdt = 0;
  helm::eos_helmholtz_compute_pres_sound(tstar, rho, pres, sound, ener, denerdt);

  // relaxation keeps the temperature and hands out the table energy
  double temp = tstar, eni_out = 0, ponrho = 0, cs = 0;
  eos::equationofstate(15, ponrho, cs, rho, 0, 0, 0, {.tempi = &temp, .eni_out = &eni_out});
  EXPECT_EQ(temp, tstar);
  EXPECT_DOUBLE_EQ(eni_out, ener);
  EXPECT_DOUBLE_EQ(ponrho, pres / rho);
  EXPECT_DOUBLE_EQ(cs, sound);

  // evolution finds the temperature of the energy; the pressure is the one at that temperature
  helm::relaxflag = 0;
  temp = 1.5e7;
  eos::equationofstate(15, ponrho, cs, rho, 0, 0, 0, {.eni = ener, .tempi = &temp});
  EXPECT_NEAR(temp / tstar, 1.0, 1e-4);
  double p2 = 0, c2 = 0, e2 = 0, d2 = 0;
  helm::eos_helmholtz_compute_pres_sound(temp, rho, p2, c2, e2, d2);
  EXPECT_DOUBLE_EQ(ponrho, p2 / rho);
  EXPECT_DOUBLE_EQ(cs, c2);

  // an energy beyond the table ends at its top temperature, with a warning
  double emax = 0;
  helm::eos_helmholtz_compute_pres_sound(1e13, rho, p2, c2, emax, d2);
  {
    const log_mark log(tree);
    temp = 5e12;
    eos::equationofstate(15, ponrho, cs, rho, 0, 0, 0, {.eni = 10.0 * emax, .tempi = &temp});
    EXPECT_EQ(temp, 1e13);
    EXPECT_NE(log.str().find("temperature at the limit of the table"), std::string::npos) << log.str();
  }
  // steps limited to a factor 2: ten of them from 1e3 K do not reach 2e7 K
  {
    const log_mark log(tree);
    temp = 1e3;
    eos::equationofstate(15, ponrho, cs, rho, 0, 0, 0, {.eni = ener, .tempi = &temp});
    EXPECT_NEAR(temp, 1e3 * std::pow(2.0, 11), 1e-6);
    EXPECT_NE(log.str().find("Helmholtz eos fail to converge"), std::string::npos) << log.str();
  }
  double tmp = 0;
  EXPECT_THROW(eos::equationofstate(15, ponrho, cs, rho, 0, 0, 0, {.eni = ener}), io::program_exit);
  (void)tmp;
}

// Radiation, the ideal ions and their Coulomb correction as published, with the carbon-oxygen
// mixture (A = 96/7, Z = 48/7): P = a T^4/3 + n k T + P_c, e = a T^4/rho + 1.5 n k T/rho + e_c
// and de/dT, with n = N_A rho/A and a = 4 sigma/c = 7.565915613604614e-15. The Coulomb
// terms follow the fits in the plasma parameter G = Z^2 q^2 / (k T r_i),
// r_i = (4 pi n/3)^(-1/3): for G >= 1, e_c = (N_A k/A) T u(G) with
// u = a1 G + b1 G^(1/4) + c1 G^(-1/4) + d1 and P_c = rho e_c/3; for G < 1, P_c = -n k T w(G)
// with w = c2 G^(3/2) - (a2/3) G^b2 and e_c = 3 P_c/rho. Since G goes as 1/T,
// d(T u)/dT = u - G u' and d(T w)/dT = w - G w'. They are dropped where a total pressure,
// energy or entropy would not be positive.
// An electron free energy F = fd d + ft T + ftt T^2 of the electron density d = rho Ye
// (Ye = Z/A = 1/2) adds P_e = d^2 dF/dd, s_e = -Ye dF/dT and e_e = Ye F + T s_e.
struct electron_gas {
  double fd = 0.0, ft = 0.0, ftt = 0.0;
};
struct ion_radiation {
  double pres, ener, denerdt, coulomb_share;
  double stotal, etotal;  // the totals with the Coulomb terms, before the guard
  double y;               // N_A k / A, the entropy scale of the ions
};
ion_radiation closed_forms(double T, double rho, const electron_gas& el = {}) {
  const double k = physcon::kboltz, na = physcon::avogadro, a = 7.565915613604614e-15;
  const double abar = 96.0 / 7.0, zbar = 48.0 / 7.0, ye = 0.5;
  const double n = na * rho / abar;
  const double prad = a * T * T * T * T / 3.0, erad = 3.0 * prad / rho, derad = 4.0 * erad / T;
  const double pion = n * k * T, eion = 1.5 * pion / rho, deion = 1.5 * n * k / rho;
  const double din = rho * ye;
  const double pele = din * din * el.fd, sele = -ye * (el.ft + 2.0 * el.ftt * T);
  const double eele = ye * (el.fd * din + el.ft * T + el.ftt * T * T) + T * sele, deele = -2.0 * ye * el.ftt * T;
  const double ri = std::cbrt(3.0 / (4.0 * physcon::pi * n));
  const double g = zbar * zbar * physcon::qe * physcon::qe / (k * T * ri);
  const double y = na * k / abar;  // k per unit mass of ions
  double pc = 0.0, ec = 0.0, dec = 0.0, sc = 0.0;
  if (g >= 1.0) {
    const double a1 = -0.898004, b1 = 0.96786, c1 = 0.220703, d1 = -0.86097, e1 = 2.5269;
    const double x = std::pow(g, 0.25);
    const double u = a1 * g + b1 * x + c1 / x + d1, du = a1 + 0.25 * b1 * x / g - 0.25 * c1 / (x * g);
    ec = y * T * u;
    pc = rho * ec / 3.0;
    dec = y * (u - g * du);
    sc = -y * (3.0 * b1 * x - 5.0 * c1 / x + d1 * (std::log(g) - 1.0) - e1);
  } else {
    const double a2 = 0.29561, b2 = 1.9885, c2 = 0.288675;
    const double w = c2 * std::pow(g, 1.5) - a2 / 3.0 * std::pow(g, b2);
    const double dw = 1.5 * c2 * std::sqrt(g) - a2 * b2 / 3.0 * std::pow(g, b2 - 1.0);
    pc = -pion * w;
    ec = 3.0 * pc / rho;
    dec = -3.0 * n * k / rho * (w - g * dw);
    sc = -y * (c2 * std::pow(g, 1.5) - a2 * (b2 - 1.0) / b2 * std::pow(g, b2));
  }
  // entropies of radiation and of the ions (Sackur-Tetrode), for the guard
  const double sioncon = 2.0 * physcon::pi * physcon::atomic_mass_unit * k / (physcon::planckh * physcon::planckh);
  const double srad = 4.0 * prad / (rho * T);
  const double sion = 2.5 * pion / (rho * T) + y * std::log(std::pow(abar, 2.5) / (rho * na) * std::pow(sioncon * T, 1.5));
  const double stotal = srad + sion + sele + sc, etotal = erad + eion + eele + ec;
  if (!(prad + pion + pele + pc > 0.0 && etotal > 0.0 && stotal > 0.0)) pc = ec = dec = 0.0;
  const double pres = prad + pion + pele + pc;
  return {pres, erad + eion + eele + ec, derad + deion + deele + dec, pc / pres, stotal, etotal, y};
}

TEST_F(HelmholtzTable, IonsAndRadiationFollowTheirClosedForms) {
  ASSERT_EQ(load(tg::helm_poly{}), 0);  // no electron-positron free energy
  struct state_case {
    const char* name;
    double T, rho;
    double coulomb_min, coulomb_max;  // the share of the Coulomb pressure the case is meant to have
  };
  const state_case cases[] = {
      {"radiation dominated", 1e9, 1e-6, -1e-15, 0.0},
      {"radiation dominated, denser", 5e9, 1e-3, -1e-15, 0.0},
      {"radiation and weakly coupled ions", 1e7, 1e-2, -1e-3, -1e-6},
      {"ions and radiation alike", 3e7, 1.0, -1e-2, -1e-5},
      {"ions, strong coupling", 2.2e6, 1.0, -1.0, -0.1},
      {"ions, coupling too strong for the fit: dropped", 3e5, 10.0, 0.0, 0.0},
  };
  for (const auto& c : cases) {
    const ion_radiation want = closed_forms(c.T, c.rho);
    EXPECT_GE(want.coulomb_share, c.coulomb_min) << c.name;
    EXPECT_LE(want.coulomb_share, c.coulomb_max) << c.name;
    double pres = 0, sound = 0, ener = 0, denerdt = 0;
    helm::eos_helmholtz_compute_pres_sound(c.T, c.rho, pres, sound, ener, denerdt);
    EXPECT_NEAR(pres / want.pres, 1.0, 1e-12) << c.name;
    EXPECT_NEAR(ener / want.ener, 1.0, 1e-12) << c.name;
    EXPECT_NEAR(denerdt / want.denerdt, 1.0, 1e-10) << c.name;
  }

  // where radiation dominates, the sound speed is the relativistic one of a gas-radiation
  // mixture: Gamma1 = beta + (4 - 3 beta)^2 (gamma - 1)/(beta + 12 (gamma - 1)(1 - beta)),
  // beta = P_gas/P, gamma = 5/3, and c_s = c sqrt(Gamma1 / (1 + (e + c^2) rho/P))
  for (const auto& [T, rho] : {std::pair{1e9, 1e-6}, {3e8, 1e-7}, {5e9, 1e-3}}) {
    const ion_radiation want = closed_forms(T, rho);
    const double beta = physcon::avogadro * rho / (96.0 / 7.0) * physcon::kboltz * T / want.pres;
    const double gam1 = beta + (4 - 3 * beta) * (4 - 3 * beta) * (2.0 / 3.0) / (beta + 8.0 * (1 - beta));
    const double cs = physcon::c * std::sqrt(gam1 / (1 + (want.ener + physcon::c * physcon::c) * rho / want.pres));
    double pres = 0, sound = 0, ener = 0, denerdt = 0;
    helm::eos_helmholtz_compute_pres_sound(T, rho, pres, sound, ener, denerdt);
    EXPECT_NEAR(sound / cs, 1.0, 1e-9) << T << " " << rho;
  }
}

TEST_F(HelmholtzTable, ElectronTermsAddToTheIonsAndRadiation) {
  // F = 1e13 d - 0.1 T^2: an electron pressure 1e13 (rho/2)^2 and an energy rising with T,
  // from a share of the total pressure of a few per cent to most of it
  const electron_gas el{.fd = 1.0e13, .ftt = -0.1};
  ASSERT_EQ(load(tame()), 0);
  for (const auto& [T, rho] : {std::pair{1e6, 1.0}, {1e7, 100.0}, {5e7, 1e4}, {3e7, 1e-2}, {2.2e6, 1.0}}) {
    const ion_radiation want = closed_forms(T, rho, el);
    double pres = 0, sound = 0, ener = 0, denerdt = 0;
    helm::eos_helmholtz_compute_pres_sound(T, rho, pres, sound, ener, denerdt);
    EXPECT_NEAR(pres / want.pres, 1.0, 1e-12) << T << " " << rho;
    EXPECT_NEAR(ener / want.ener, 1.0, 1e-12) << T << " " << rho;
    EXPECT_NEAR(denerdt / want.denerdt, 1.0, 1e-10) << T << " " << rho;
  }
}

TEST_F(HelmholtzTable, CoulombTermsDroppedExactlyWhereTheTotalEntropyIsNotPositive) {
  // F = ft T takes a constant Ye ft from the entropy and adds no pressure or energy: it puts
  // the zero of the total entropy at G = 1.3 at 1 g/cm^3 (strong coupling) and at G = 0.36 at
  // 1e4 g/cm^3 (weak coupling). Scans across both zeros in steps of 1 per cent of T.
  const electron_gas el{.ft = 2.84e8};
  tg::helm_poly p;
  p.c[0][1] = el.ft;
  ASSERT_EQ(load(p), 0);
  struct scan_case {
    double rho, tlo, thi;
    bool strong;  // the coupling at the zero of the entropy
  };
  for (const scan_case& c : {scan_case{1.0, 2.0e6, 8.0e6, true}, {1.0e4, 5.0e7, 4.0e8, false}}) {
    bool kept = false, dropped = false;
    for (double T = c.tlo; T < c.thi; T *= 1.01) {
      const ion_radiation want = closed_forms(T, c.rho, el);
      if (std::abs(want.stotal) < 1e-9 * want.y) continue;  // too close to the zero to tell
      if (want.etotal > 0.0) (want.stotal > 0.0 ? kept : dropped) = true;
      double pres = 0, sound = 0, ener = 0, denerdt = 0;
      helm::eos_helmholtz_compute_pres_sound(T, c.rho, pres, sound, ener, denerdt);
      EXPECT_NEAR(pres / want.pres, 1.0, 1e-12) << T << " " << c.rho << " share " << want.coulomb_share;
      EXPECT_NEAR(ener / want.ener, 1.0, 1e-12) << T << " " << c.rho;
    }
    EXPECT_TRUE(kept && dropped) << c.rho;  // the scan crosses the zero of the entropy
  }
}

TEST_F(HelmholtzTable, RangeWarningsAndStops) {
  ASSERT_EQ(load(tame()), 0);
  double p, c, e, d;
  helm::eos_helmholtz_compute_pres_sound(500.0, 1.0, p, c, e, d);
  EXPECT_TRUE(tree.printed("eos_helmholtz: temperature below range available (min temp = 10^3 K)"));
  helm::eos_helmholtz_compute_pres_sound(1e6, 1e16, p, c, e, d);
  EXPECT_TRUE(tree.printed("WARNING: eos_helmholtz: density exceeds range available (max rho = 10^15 g/cm^3)"));
  helm::eos_helmholtz_compute_pres_sound(2e13, 1.0, p, c, e, d);
  EXPECT_TRUE(tree.printed("WARNING: eos_helmholtz: temperature exceeds range available (max temp = 10^13 K)"));
  struct stop_case {
    double T, rho;
    const char* text;
  };
  for (const auto& s : {stop_case{0.0, 1.0, "temp less than 0 in helmeos"}, {1e6, 0.0, "den less than 0 in helmeos"}}) {
    try {
      helm::eos_helmholtz_compute_pres_sound(s.T, s.rho, p, c, e, d);
      ADD_FAILURE() << s.text;
    } catch (const io::program_exit& ex) {
      EXPECT_EQ(ex.status, 1);
    }
    EXPECT_TRUE(tree.printed(s.text));
  }
  EXPECT_TRUE(tree.printed("density below range available"));
}

TEST_F(HelmholtzTable, MissingPlaceholderOrDamagedFiles) {
  struct damage_case {
    const char* name;
    tg::helm_layout how;
    std::function<void()> damage;
    const char* warning;  // nullptr: the table loads
  };
  const long block = 101 * 271;
  auto line_of = [](int i, int j) { return long(j - 1) * 271 + i; };  // row (i, j) of block 1
  std::optional<testing_pipe::named_pipe> pipe;
  const damage_case cases[] = {
      {"good table", {}, nullptr, nullptr},
      {"good table with blank lines after it", {}, [&] { std::ofstream(path(), std::ios::app) << "\n  \n"; }, nullptr},
      {"placeholder", {.placeholder = true}, nullptr, "full datafile not present. Download using git-lfs"},
      {"ends inside block 3", {.lines = 2 * block + 100}, nullptr, "electron-potential block"},
      {"ends inside block 1", {.lines = 17}, nullptr, "free-energy block"},
      {"unreadable number in block 2", {.bad_line = block + 5}, nullptr, "pressure-derivative block"},
      {"a line written twice", {}, [&] { tg::duplicate_line(path(), line_of(30, 40)); },
       "more lines than its four blocks"},
      {"a line added at the end", {}, [&] { std::ofstream(path(), std::ios::app) << "0 0 0 0\n"; },
       "more lines than its four blocks"},
      {"not a number", {}, [&] { tg::replace_line(path(), line_of(5, 3), "1 2 3 NaN 5 6 7 8 9"); },
       "free-energy block of the table at density 5, temperature 3: it holds a value that is not a finite number"},
      {"infinite", {}, [&] { tg::replace_line(path(), block + line_of(7, 1), "1 Infinity 3 4"); },
       "pressure-derivative block of the table at density 7, temperature 1: it holds a value that is not a finite "
       "number"},
      // a value left out would keep the one of the row before
      {"a null value", {}, [&] { tg::replace_line(path(), line_of(5, 3), "1 2 3 4,,6 7 8 9"); },
       "free-energy block of the table at density 5, temperature 3: a value is missing"},
      {"a slash before the last value", {}, [&] { tg::replace_line(path(), block + line_of(7, 1), "1 2 /"); },
       "pressure-derivative block of the table at density 7, temperature 1: a value is missing"},
      // a device, or a named pipe that would make the read wait for ever, is refused unread
      {"a device", {},
       [&] {
         std::filesystem::remove(path());
         std::filesystem::create_symlink("/dev/zero", path());
       },
       "table file the table: not a regular file"},
      {"a named pipe", {},
       [&] {
         std::filesystem::remove(path());
         pipe.emplace(path());
       },
       "table file the table: not a regular file"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(path());
    tg::write_helm_table(path(), tame(), c.how);
    if (c.damage) c.damage();
    io::warningdb_initialised = false;  // every case's warnings are printed, none buffered as repeats
    helm::tempmax = 0.0;
    const log_mark log(tree);
    int ierr = 99;
    helm::eos_helmholtz_init(ierr);
    pipe.reset();
    std::string text = log.str();  // the table's path stands as "the table"
    for (std::size_t at; (at = text.find(path())) != std::string::npos;) text.replace(at, path().size(), "the table");
    if (c.warning == nullptr) {
      EXPECT_EQ(ierr, 0) << c.name << ": " << text;
      EXPECT_TRUE(helm::table_loaded) << c.name;
      EXPECT_EQ(helm::tempmax, 1e13) << c.name;
      continue;
    }
    EXPECT_EQ(ierr, 1) << c.name;
    EXPECT_NE(text.find(c.warning), std::string::npos) << c.name << ": " << text;
    EXPECT_FALSE(helm::table_loaded) << c.name;
    EXPECT_EQ(helm::tempmax, 0.0) << c.name;
  }
  std::filesystem::remove(path());
  const log_mark log(tree);
  int ierr = 0;
  eos::init_eos(15, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_FALSE(eos::done_init_eos);
  EXPECT_NE(log.str().find("helm_data.tab"), std::string::npos) << log.str();
  double p = 0, cs = 0, T = 1e6;
  EXPECT_THROW(eos::equationofstate(15, p, cs, 1.0, 0, 0, 0, {.eni = 1.0, .tempi = &T}), io::program_exit);
}

}  // namespace
}  // namespace corvane
