// Tabulated stellar equation of state and opacity on generated tables curved along their
// grids: the bicubic rule inside and the bilinear one with its flag at the border, the
// opacity slopes inside and at the edges, each formed again here from the node values;
// composition brackets, the inversion for the energy, choice 10 of the dispatcher, and
// damaged or missing table files.
#include "main/eos_mesa.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>

#include "eos_parameters.hpp"
#include "eos_table_fixture.hpp"
#include "main/eos.hpp"
#include "main/io.hpp"
#include "main/mesa_microphysics.hpp"
#include "main/units.hpp"
#include "named_pipe.hpp"
#include "tablegen/tablegen.hpp"

namespace corvane {
namespace {

namespace mm = mesa_microphysics;
namespace tg = tablegen;
namespace fs = std::filesystem;

constexpr const char* loc = "eos/mesa";

// Density and energy of a point given by its table coordinates.
struct point {
  double rho, eint;
};
point at(double loge, double logv) { return {std::pow(10.0, logv - 20.0 + 0.7 * loge), std::pow(10.0, loge)}; }

// The cubic Hermite step formed again in its basis form: the values y1, y2 at the ends of
// the interval x1..x2 and the centred slopes m1 = (y2 - y0)/(x2 - x0), m2 = (y3 - y1)/(x3 - x1)
// with the weights 2t^3 - 3t^2 + 1, -2t^3 + 3t^2, h (t^3 - 2t^2 + t) and h (t^3 - t^2).
double hermite(double t, const double x[4], const double y[4]) {
  const double h = x[2] - x[1], t2 = t * t, t3 = t2 * t;
  const double m1 = (y[2] - y[0]) / (x[2] - x[0]), m2 = (y[3] - y[1]) / (x[3] - x[1]);
  return (2 * t3 - 3 * t2 + 1) * y[1] + (3 * t2 - 2 * t3) * y[2] + h * (t3 - 2 * t2 + t) * m1 + h * (t3 - t2) * m2;
}

class MesaTables : public ::testing::Test {
 protected:
  testing_tables::table_tree tree;
  tg::mesa_eos_grid grid;
  tg::mesa_opacs_grid ogrid;

  void SetUp() override {
    testing_eos::reset_eos_parameters();
    write_set();
  }
  void TearDown() override {
    eos_mesa::finish_eos_mesa();
    testing_eos::reset_eos_parameters();
  }
  void write_set() {
    tg::write_mesa_eos_set(tree.dir(loc).string(), grid);
    tg::write_mesa_opacs_table(tree.file(loc, "opacs.bindata"), ogrid);
  }
  std::string table(double z, double x) const { return tree.file(loc, tg::mesa_eos_name(z, x)); }
  int load(double x, double z) {
    int ierr = 99;
    eos_mesa::init_eos_mesa(x, z, ierr);
    return ierr;
  }
  // Stored value of variable k at a node of the working table for (x, z), whose composition
  // part is the interpolated one (comp).
  double node(int k, int ie, int iv, double x, double z, double comp) const {
    if (k == 1) return comp;
    return tg::mesa_eos_value(k, grid.loge(ie), grid.logv(iv), x, z);
  }
  static double as_returned(int k, double v) { return k <= 4 ? std::pow(10.0, v) : v; }

  // The look-up of variable k formed again at (log E, log V), with its edge flag: the cell
  // from the even grid, bicubic (Hermite along log E on four rows, then along log V) in a
  // cell whose 4 x 4 stencil lies on the table, bilinear otherwise. bilinear = true takes the
  // bilinear rule in every cell, to show that the data tell the rules apart.
  struct looked_up {
    double value;
    int flag;
  };
  looked_up reference(int k, double loge, double logv, double x, double z, double comp, bool bilinear = false) const {
    auto cell = [](double c, double c1, double dc, int n) {
      return std::clamp(static_cast<int>(std::floor((c - c1) / dc)) + 1, 1, n - 1);
    };
    const int ie = cell(loge, grid.loge1, grid.dloge, grid.ne), iv = cell(logv, grid.logv1, grid.dlogv, grid.nv);
    const double fe = (loge - grid.loge(ie)) / grid.dloge, fv = (logv - grid.logv(iv)) / grid.dlogv;
    auto T = [&](int i, int j) { return node(k, i, j, x, z, comp); };
    if (!bilinear && ie > 1 && ie < grid.ne - 1 && iv > 1 && iv < grid.nv - 1) {
      const double xe[4] = {grid.loge(ie - 1), grid.loge(ie), grid.loge(ie + 1), grid.loge(ie + 2)};
      const double xv[4] = {grid.logv(iv - 1), grid.logv(iv), grid.logv(iv + 1), grid.logv(iv + 2)};
      double q[4];
      for (int j = 0; j < 4; ++j) {
        const double y[4] = {T(ie - 1, iv - 1 + j), T(ie, iv - 1 + j), T(ie + 1, iv - 1 + j), T(ie + 2, iv - 1 + j)};
        q[j] = hermite(fe, xe, y);
      }
      return {as_returned(k, hermite(fv, xv, q)), 0};
    }
    const double v = (1 - fe) * (1 - fv) * T(ie, iv) + fe * (1 - fv) * T(ie + 1, iv) + (1 - fe) * fv * T(ie, iv + 1) +
                     fe * fv * T(ie + 1, iv + 1);
    return {as_returned(k, v), 1};
  }
};

TEST_F(MesaTables, LookupFollowsTheBicubicRuleInsideAndTheBilinearOneAtTheBorder) {
  ASSERT_EQ(load(0.3, 0.01), 0) << tree.out();
  EXPECT_TRUE(eos_mesa::mesa_initialised);
  EXPECT_EQ(mm::mesa_eos_ne, grid.ne);
  EXPECT_EQ(mm::mesa_eos_nv, grid.nv);
  EXPECT_TRUE(tree.printed("output_DE_z0.00x0.00.bindata"));
  const double x = 0.3, z = 0.01, comp = 0.12;  // x^2 and 100 z^2 interpolated on 0.2-0.4 and 0-0.02

  // points given by their cell and fractions; off the table the fractions leave 0..1
  struct point_case {
    const char* name;
    int ie, iv;
    double fe, fv;
    bool inner;
  };
  const point_case cases[] = {
      {"node", 5, 7, 0.0, 0.0, true},
      {"inside a cell", 9, 10, 0.52, 0.42, true},
      {"inner cell next to the first energy", 2, 14, 0.7, 0.3, true},
      {"inner cell next to the first density", 11, 2, 0.35, 0.65, true},
      {"inner cell next to the last density", 20, grid.nv - 2, 0.2, 0.74, true},
      {"inner cell next to both last ones", grid.ne - 2, grid.nv - 2, 0.61, 0.18, true},
      {"first energy cell", 1, 10, 0.3, 0.6, false},
      {"last energy cell", grid.ne - 1, 8, 0.45, 0.35, false},
      {"first density cell", 12, 1, 0.55, 0.4, false},
      {"last density cell", 12, grid.nv - 1, 0.25, 0.5, false},
      {"corner cell", grid.ne - 1, 1, 0.8, 0.1, false},
      {"below the first energy", 1, 10, -0.5, 0.4, false},
      {"above the last density", 12, grid.nv - 1, 0.5, 1.75, false},
  };
  for (const auto& c : cases) {
    const double loge = grid.loge(c.ie) + c.fe * grid.dloge;
    const double logv = grid.logv(c.iv) + c.fv * grid.dlogv;
    const point p = at(loge, logv);
    for (int k = 1; k <= grid.nvar; ++k) {
      const looked_up want = reference(k, loge, logv, x, z, comp);
      double v = 0.0;
      int flag = -1;
      mm::getvalue_mesa(p.rho, p.eint, k, v, &flag);
      EXPECT_NEAR(v, want.value, 1e-11 * std::abs(want.value)) << c.name << " k=" << k;
      EXPECT_EQ(flag, want.flag) << c.name;
      EXPECT_EQ(flag, c.inner ? 0 : 1) << c.name;
    }
    // off the nodes the curved variables tell the bicubic rule from the bilinear one
    if (c.inner && (c.fe != 0.0 || c.fv != 0.0)) {
      for (int k : {3, 5, 9, 12}) {
        const double apart = reference(k, loge, logv, x, z, comp, true).value - reference(k, loge, logv, x, z, comp).value;
        EXPECT_GT(std::abs(apart), 1e-4 * std::abs(reference(k, loge, logv, x, z, comp).value)) << c.name << " k=" << k;
      }
    }
  }
  // far off the table (or not a number) the cell stays on the table
  for (double e : {1e-300, 1e300, std::numeric_limits<double>::quiet_NaN()}) {
    double v = 0.0;
    mm::getvalue_mesa(1.0, e, 11, v);
  }
}

TEST_F(MesaTables, CompositionBracketsAtAndBetweenGridValues) {
  struct comp_case {
    double x, z, comp;  // the interpolated x^2 + 100 z^2 of variable 1
  };
  const comp_case cases[] = {
      {0.2, 0.02, 0.08},               // grid values: the tables themselves
      {0.0, 0.0, 0.0},  {0.8, 0.04, 0.8},
      {0.3, 0.01, 0.12},               // halfway in both
      {0.1, 0.03, 0.02 + 0.1},         // X 0-0.2, Z 0.02-0.04
      {0.9, 0.0, 0.36 + 1.5 * 0.28},   // beyond the last X: extrapolated from 0.6 and 0.8
  };
  const point p = at(13.0, 5.0);
  for (const auto& c : cases) {
    ASSERT_EQ(load(c.x, c.z), 0) << c.x << " " << c.z;
    double v1 = 0.0, g1 = 0.0;
    mm::getvalue_mesa(p.rho, p.eint, 1, v1);
    mm::getvalue_mesa(p.rho, p.eint, 11, g1);
    EXPECT_NEAR(std::log10(v1), c.comp, 1e-12) << c.x << " " << c.z;
    EXPECT_NEAR(g1, 5.0 / 3.0 + 0.01 * c.x + 0.02 * c.z, 1e-13) << c.x << " " << c.z;
  }
  // the last composition asked for is the one loaded
  EXPECT_EQ(eos_mesa::loaded_x(), 0.9);
  // an impossible composition loads nothing
  eos_mesa::finish_eos_mesa();
  EXPECT_EQ(load(0.7, 0.31), eos_mesa::ierr_composition);
  EXPECT_EQ(load(-0.1, 0.0), eos_mesa::ierr_composition);
  EXPECT_FALSE(eos_mesa::mesa_initialised);
  EXPECT_TRUE(mm::mesa_de_data.empty());
}

TEST_F(MesaTables, EnergyFromDensityAndPressureRoundTrip) {
  ASSERT_EQ(load(0.6, 0.02), 0);
  for (double rho : {1e-8, 1e-3, 1.0}) {
    for (double e : {3e12, 7.7e14}) {
      const double pres = 2.0 / 3.0 * rho * e;  // the tables hold an ideal gas
      for (double guess : {0.0, 1.3 * e}) {
        double eint = 0.0, temp = 0.0;
        EXPECT_EQ(eos_mesa::get_eos_et_from_rhop_mesa(rho, pres, eint, temp, guess), 0);
        EXPECT_NEAR(eint / e, 1.0, 1e-12) << rho << " " << e << " " << guess;
        double p2 = 0.0, t2 = 0.0;
        eos_mesa::get_eos_pressure_temp_mesa(rho, eint, p2, t2);
        EXPECT_NEAR(p2 / pres, 1.0, 1e-12);
        EXPECT_EQ(temp, t2);
        EXPECT_NEAR(std::log10(temp), std::log10(e) - std::log10(1.5 * 82544672.1786287) + 0.06 - 0.004, 1e-12);
      }
    }
  }
  // a pressure met exactly at an end of the starting bracket (0.995 or 1.005 times the guess)
  // is found there
  for (double end : {0.995, 1.005}) {
    const double rho = 1e-3, guess = 1e13;
    double pres = 0.0, tend = 0.0, eint = 0.0, temp = 0.0;
    eos_mesa::get_eos_pressure_temp_mesa(rho, end * guess, pres, tend);
    EXPECT_EQ(eos_mesa::get_eos_et_from_rhop_mesa(rho, pres, eint, temp, guess), 0) << end;
    EXPECT_EQ(eint, end * guess) << end;
    EXPECT_EQ(temp, tend) << end;
  }
  // a pressure met exactly at the first midpoint ends the bisection there
  {
    const double rho = 1e-3, guess = 4e13, emid = 0.5 * (0.995 * guess + 1.005 * guess);
    double pres = 0.0, tmid = 0.0, eint = 0.0, temp = 0.0;
    eos_mesa::get_eos_pressure_temp_mesa(rho, emid, pres, tmid);
    EXPECT_EQ(eos_mesa::get_eos_et_from_rhop_mesa(rho, pres, eint, temp, guess), 0);
    EXPECT_EQ(eint, emid);
    EXPECT_EQ(temp, tmid);
  }
  // a pressure that is not a number never brackets: the search gives up
  double eint = -1.0, temp = -1.0;
  EXPECT_EQ(eos_mesa::get_eos_et_from_rhop_mesa(1.0, std::nan(""), eint, temp), eos_mesa::ierr_no_bracket);
  // any positive guess starts the bracket: one eleven decades below the root is not reached
  // by 2000 widenings of 1 per cent (a factor 4e8), where the start from 1.5 P/rho would be
  EXPECT_EQ(eos_mesa::get_eos_et_from_rhop_mesa(1e-3, 2.0 / 3.0 * 1e-3 * 3e12, eint, temp, 0.1),
            eos_mesa::ierr_no_bracket);
  EXPECT_EQ(eos_mesa::get_eos_et_from_rhop_mesa(1e-3, 2.0 / 3.0 * 1e-3 * 3e12, eint, temp), 0);
}

TEST_F(MesaTables, EveryVariableOfTheStateInOneLookUp) {
  ASSERT_EQ(load(0.6, 0.02), 0);
  const double x = 0.6, z = 0.02, comp = 0.36 + 100.0 * 0.02 * 0.02;
  // an inner cell (bicubic) and one at the border (bilinear)
  for (const auto& [loge, logv] : {std::pair{13.3, 7.2}, {10.1, 0.3}}) {
    const point p = at(loge, logv);
    double v[10] = {};
    eos_mesa::get_eos_various_mesa(p.rho, p.eint, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9]);
    // pressure, its derivatives in rho and e, temperature, its derivatives, entropy,
    // adiabatic gradient, gamma1 and gamma
    const int k[10] = {2, 5, 6, 4, 7, 8, 9, 10, 11, 12};
    for (int i = 0; i < 10; ++i) {
      const double want = reference(k[i], loge, logv, x, z, comp).value;
      EXPECT_NEAR(v[i], want, 1e-11 * std::abs(want)) << "variable " << k[i] << " at " << loge << " " << logv;
    }
  }
}

// The opacity look-up formed again from the node values of log kappa (composition part
// comp): slopes in log R centred inside and extrapolated linearly to the first and last
// column, slopes in log T centred inside and extrapolated linearly from the two nearest
// inner columns at constant R, each less 3 times its own density slope; then the bilinear
// rule in (log R, log T) for log kappa and both slopes.
struct opacity {
  double kap, kapt, kapr;
};
opacity reference_opacity(const tg::mesa_opacs_grid& g, double x, double z, double comp, double rho, double temp) {
  const int nr = g.nr, nt = g.nt;
  auto K = [&](int ir, int it) {
    return tg::mesa_log_kappa(g.logr(ir), g.logt(it), x, z) - tg::mesa_comp_term(x, z) + comp;
  };
  auto kd = [&](int ir, int it) {
    auto centred = [&](int r) { return (K(r + 1, it) - K(r - 1, it)) / (2 * g.dlogr); };
    if (ir == 1) return 2 * centred(2) - centred(3);  // even grid: linear extrapolation
    if (ir == nr) return 2 * centred(nr - 1) - centred(nr - 2);
    return centred(ir);
  };
  auto kt = [&](int ir, int it) {
    auto centred = [&](int t) { return (K(ir, t + 1) - K(ir, t - 1)) / (2 * g.dlogt); };
    double at_constant_r = 0.0;
    if (it == 1) at_constant_r = 2 * centred(2) - centred(3);
    else if (it == nt) at_constant_r = 2 * centred(nt - 1) - centred(nt - 2);
    else at_constant_r = centred(it);
    return at_constant_r - 3 * kd(ir, it);
  };
  const double logt = std::log10(temp), logr = std::log10(rho) + 18 - 3 * logt;
  const int ir = std::clamp(static_cast<int>(std::floor((logr - g.logr1) / g.dlogr)) + 1, 1, nr - 1);
  const int it = std::clamp(static_cast<int>(std::floor((logt - g.logt1) / g.dlogt)) + 1, 1, nt - 1);
  const double fr = (logr - g.logr(ir)) / g.dlogr, ft = (logt - g.logt(it)) / g.dlogt;
  auto bilinear = [&](auto A) {
    return (1 - fr) * (1 - ft) * A(ir, it) + (1 - fr) * ft * A(ir, it + 1) + fr * (1 - ft) * A(ir + 1, it) +
           fr * ft * A(ir + 1, it + 1);
  };
  const double kap = std::pow(10.0, bilinear(K));
  return {kap, bilinear(kt) * kap / temp, bilinear(kd) * kap / rho};
}

TEST_F(MesaTables, OpacityAndItsSlopesInEveryKindOfCell) {
  struct opac_case {
    const char* name;
    double x, z, comp;  // comp: x^2 + 100 z^2 as interpolated on the opacity grid
    double logr, logt;
  };
  const int nr = ogrid.nr, nt = ogrid.nt;
  const double off = 0.37;  // a fraction of a cell
  const opac_case cases[] = {
      {"node, grid composition", 0.35, 0.01, 0.35 * 0.35 + 0.01, ogrid.logr(4), ogrid.logt(6)},
      {"between nodes", 0.35, 0.01, 0.35 * 0.35 + 0.01, -3.3, 5.12},
      {"between compositions", 0.6, 0.03, 0.5 * (0.25 + 0.49) + 50.0 * (0.0004 + 0.0016), -1.1, 6.61},
      {"first log R cell", 0.1, 0.0, 0.01, ogrid.logr(1) + off * ogrid.dlogr, 5.12},
      {"last log R cell", 0.1, 0.0, 0.01, ogrid.logr(nr - 1) + off * ogrid.dlogr, 5.12},
      {"first log T cell", 0.1, 0.0, 0.01, -3.3, ogrid.logt(1) + off * ogrid.dlogt},
      {"last log T cell", 0.1, 0.0, 0.01, -3.3, ogrid.logt(nt - 1) + off * ogrid.dlogt},
      {"first corner cell", 0.1, 0.0, 0.01, ogrid.logr(1) + off * ogrid.dlogr, ogrid.logt(1) + 0.6 * ogrid.dlogt},
      {"last corner cell", 0.1, 0.0, 0.01, ogrid.logr(nr - 1) + 0.8 * ogrid.dlogr, ogrid.logt(nt - 1) + off * ogrid.dlogt},
      {"edge nodes", 0.1, 0.0, 0.01, ogrid.logr(1), ogrid.logt(nt)},
      {"below the table in T", 0.1, 0.0, 0.01, -2.0, 3.2},
      {"above the table in R", 0.1, 0.0, 0.01, 1.4, 6.0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(load(c.x, c.z), 0);
    const double temp = std::pow(10.0, c.logt);
    const double rho = std::pow(10.0, c.logr - 18.0 + 3.0 * c.logt);
    double kap = 0, kapt = 0, kapr = 0;
    eos_mesa::get_eos_kappa_mesa(rho, temp, kap, kapt, kapr);
    const opacity want = reference_opacity(ogrid, c.x, c.z, c.comp, rho, temp);
    EXPECT_NEAR(kap / want.kap, 1.0, 1e-12) << c.name;
    EXPECT_NEAR(kapt / want.kapt, 1.0, 1e-10) << c.name;
    EXPECT_NEAR(kapr / want.kapr, 1.0, 1e-10) << c.name;
    eos_mesa::finish_eos_mesa();
  }
}

TEST_F(MesaTables, ChoiceTenThroughTheDispatcher) {
  units::set_units();
  eos::ieos = 10;
  eos::x_in = 0.4;
  eos::z_in = 0.02;
  int ierr = 99;
  eos::init_eos(10, ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_TRUE(eos::done_init_eos);
  EXPECT_TRUE(tree.printed(" Initialising MESA EoS with X = 0.40000, Z = 0.02000\n"));
  const point p = at(13.4, 6.3);
  double ponrho = 0, cs = 0, temp = 0;
  eos::equationofstate(10, ponrho, cs, p.rho, 0, 0, 0, {.eni = p.eint, .tempi = &temp});
  EXPECT_NEAR(ponrho / (2.0 / 3.0 * p.eint), 1.0, 1e-12);
  EXPECT_NEAR(cs / std::sqrt((5.0 / 3.0 + 0.004 + 0.0004) * ponrho), 1.0, 1e-12);
  EXPECT_NEAR(std::log10(temp), 13.4 - std::log10(1.5 * 82544672.1786287) + 0.04 - 0.004, 1e-12);

  // the entropy of the tables and the energy and temperature from density and pressure
  const double pres = ponrho * p.rho;
  const double s = eos::entropy(p.rho, pres, 3);
  EXPECT_NEAR(std::log10(s), reference(9, 13.4, 6.3, 0.4, 0.02, 0.0).value, 1e-10);
  double ene = 0, t2 = 0;
  eos::calc_temp_and_ene(p.rho, pres, ene, t2, ierr, p.eint * 1.01);
  EXPECT_EQ(ierr, 0);
  EXPECT_NEAR(ene / p.eint, 1.0, 1e-12);

  // a point in a border cell is extrapolated with a warning
  const std::size_t mark = tree.out().size();
  const point q = at(grid.loge(1) + 0.1, 6.3);
  eos::equationofstate(10, ponrho, cs, q.rho, 0, 0, 0, {.eni = q.eint});
  EXPECT_NEAR(ponrho / (2.0 / 3.0 * q.eint), 1.0, 1e-12);
  EXPECT_NE(tree.out().find("extrapolating off tables", mark), std::string::npos) << tree.out();

  eos::finish_eos(10, ierr);
  EXPECT_FALSE(eos_mesa::mesa_initialised);
  EXPECT_FALSE(eos::done_init_eos);
}

TEST_F(MesaTables, DamagedOrMissingTablesAreRefusedWithTheirCodes) {
  struct damage_case {
    const char* name;
    std::function<void()> damage;
    int code;
    const char* file;  // the file (or the row of it) the error names
  };
  // A named pipe would make the read wait for ever: it is refused unread, naming it.
  std::optional<testing_pipe::named_pipe> pipe;
  auto make_pipe = [&](const std::string& name) {
    fs::remove(name);
    pipe.emplace(name);
  };
  // Record n of a table, counted from 1, for its grid point (ie, iv) or its log kappa row
  // (iz, ix, it).
  auto point_record = [&](int ie, int iv) { return 3L + long(iv - 1) * grid.ne + ie; };
  auto kappa_record = [&](int iz, int ix, int it) {
    return 5L + (long(iz - 1) * long(ogrid.xs.size()) + (ix - 1)) * ogrid.nt + it;
  };
  const std::string opacs = tree.file(loc, "opacs.bindata");
  const double z2 = 0.02, x4 = 0.4;
  auto rewrite = [&](auto change) {
    tg::mesa_eos_grid g = grid;
    change(g);
    tg::write_mesa_eos_table(table(z2, x4), z2, x4, g);
  };
  auto header_only = [&](std::int32_t ne, std::int32_t nv, std::int32_t nvar) {
    tg::record_file f(table(0.0, 0.0));
    const std::vector<std::int32_t> n = {ne, nv, nvar};
    f.record(n);
  };
  const damage_case cases[] = {
      {"good set", [] {}, 0, "output_DE_z0.04x0.80.bindata"},
      {"first table missing", [&] { fs::remove(table(0.0, 0.0)); }, mm::ierr_table_missing, "z0.00x0.00"},
      {"later table missing", [&] { fs::remove(table(0.04, 0.8)); }, mm::ierr_table_missing, "z0.04x0.80"},
      {"opacity table missing", [&] { fs::remove(tree.file(loc, "opacs.bindata")); }, mm::ierr_table_missing,
       "opacs.bindata"},
      {"short point record",
       [&] {
         rewrite([](tg::mesa_eos_grid& g) { g.short_record = 5; });
         std::ofstream(table(z2, x4), std::ios::app | std::ios::binary) << std::string(8, '\0');  // length kept
       },
       mm::ierr_table_read, "z0.02x0.40.bindata: the record is shorter than its contents"},
      {"damaged record marker",
       [&] {
         std::fstream f(table(z2, x4), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4 + 12);  // the closing marker of the size record
         f.put('\x7f');
       },
       mm::ierr_table_read, "z0.02x0.40.bindata: its record markers are damaged"},
      {"sizes differ from the first table", [&] { rewrite([](tg::mesa_eos_grid& g) { g.nv = 30; }); },
       mm::ierr_table_header, "z0.02x0.40"},
      {"grid differs from the first table", [&] { rewrite([](tg::mesa_eos_grid& g) { g.loge1 = 10.5; }); },
       mm::ierr_table_header, "z0.02x0.40"},
      {"grid not increasing", [&] { rewrite([](tg::mesa_eos_grid& g) { g.dloge = 0.0; }); }, mm::ierr_table_header,
       "z0.02x0.40"},
      {"size above the limit", [&] { header_only(1 << 30, 31, 12); }, mm::ierr_table_header, "z0.00x0.00"},
      {"too few variables", [&] { header_only(29, 31, 11); }, mm::ierr_table_header, "z0.00x0.00"},
      {"negative size", [&] { header_only(-29, 31, 12); }, mm::ierr_table_header, "z0.00x0.00"},
      {"truncated table", [&] { tg::truncate_file(table(z2, x4), 5000); }, mm::ierr_table_header, "z0.02x0.40"},
      {"truncated opacity table", [&] { tg::truncate_file(tree.file(loc, "opacs.bindata"), 700); },
       mm::ierr_table_header, "opacs.bindata"},
      {"opacity grid too small",
       [&] {
         tg::mesa_opacs_grid g = ogrid;
         g.nt = 3;
         tg::write_mesa_opacs_table(tree.file(loc, "opacs.bindata"), g);
       },
       mm::ierr_table_header, "opacs.bindata"},
      {"point record written twice", [&] { tg::duplicate_record(table(z2, x4), point_record(5, 8)); },
       mm::ierr_table_read, "z0.02x0.40.bindata: 104 bytes after the last record"},
      {"last point record written twice", [&] { tg::duplicate_record(table(z2, x4), point_record(grid.ne, grid.nv)); },
       mm::ierr_table_read, "z0.02x0.40.bindata: 104 bytes after the last record"},
      {"grid point not a number", [&] { tg::set_record_value(table(z2, x4), point_record(9, 2), 4, std::nan("")); },
       mm::ierr_table_read, "grid point (logE 9, logV 2)"},
      {"grid point infinite",
       [&] { tg::set_record_value(table(0.0, 0.0), point_record(1, 1), 0, std::numeric_limits<double>::infinity()); },
       mm::ierr_table_read, "grid point (logE 1, logV 1)"},
      {"log kappa row written twice", [&] { tg::duplicate_record(opacs, kappa_record(2, 3, 5)); }, mm::ierr_table_read,
       "opacs.bindata: 160 bytes after the last record"},
      {"log kappa not a number", [&] { tg::set_record_value(opacs, kappa_record(2, 3, 5), 7, std::nan("")); },
       mm::ierr_table_read, "log kappa row (Z 2, X 3, log T 5)"},
      {"opacity sizes beyond the memory limit",
       [&] {
         // 40 x 40 compositions of 1000 x 1000 points and three working arrays: 8 bytes each
         tg::record_file f(opacs);
         const std::vector<std::int32_t> n = {40, 40, 1000, 1000};
         f.record(n);
       },
       mm::ierr_table_header, "40 x 40 x 1000 x 1000 need 12824000000 bytes"},
      {"first table a named pipe", [&] { make_pipe(table(0.0, 0.0)); }, mm::ierr_table_missing,
       "output_DE_z0.00x0.00.bindata: not a regular file"},
      {"opacity table a named pipe", [&] { make_pipe(opacs); }, mm::ierr_table_missing,
       "opacs.bindata: not a regular file"},
      // the look-up finds its cell from the spacing: one grid point off it takes values from
      // the wrong place (record 2 is the log V grid, 3 the log E grid; 4 and 5 the log T and
      // log R grids of the opacity table)
      {"log E grid not evenly spaced", [&] { tg::set_record_value(table(z2, x4), 3, 6, grid.loge(7) + 0.1); },
       mm::ierr_table_header, "z0.02x0.40.bindata: its logE grid is not evenly spaced: point 7"},
      {"log V grid not evenly spaced", [&] { tg::set_record_value(table(0.0, 0.0), 2, 30, grid.logv(31) - 0.2); },
       mm::ierr_table_header, "z0.00x0.00.bindata: its logV grid is not evenly spaced: point 31"},
      {"log T grid not evenly spaced", [&] { tg::set_record_value(opacs, 4, 3, ogrid.logt(4) + 0.05); },
       mm::ierr_table_header, "opacs.bindata: its log T grid is not evenly spaced: point 4"},
      {"log R grid not evenly spaced", [&] { tg::set_record_value(opacs, 5, 2, ogrid.logr(3) - 0.1); },
       mm::ierr_table_header, "opacs.bindata: its log R grid is not evenly spaced: point 3"},
  };
  for (const auto& c : cases) {
    write_set();
    c.damage();
    io::warningdb_initialised = false;  // every case's messages are printed, none buffered as repeats
    const std::size_t mark = tree.out().size();
    EXPECT_EQ(load(0.3, 0.01), c.code) << c.name;
    pipe.reset();
    const std::string log = tree.out().substr(mark);
    EXPECT_NE(log.find(c.file), std::string::npos) << c.name << ": " << log;
    EXPECT_EQ(eos_mesa::mesa_initialised, c.code == 0) << c.name;
    EXPECT_EQ(mm::mesa_de_data.empty(), c.code != 0) << c.name;
    EXPECT_EQ(mm::mesa_opacs_k.allocated(), c.code == 0) << c.name;
    eos_mesa::finish_eos_mesa();
  }
  // a sound set loads after a failed load, and a look-up without tables stops
  double v = 0.0;
  EXPECT_THROW(mm::getvalue_mesa(1.0, 1e13, 2, v), io::program_exit);
  write_set();
  EXPECT_EQ(load(0.3, 0.01), 0);
}

TEST_F(MesaTables, TablesFromMesaDataDir) {
  const fs::path own = tree.work() / "own";
  fs::create_directories(own);
  tg::write_mesa_eos_set(own.string(), grid);
  tg::write_mesa_opacs_table((own / "opacs.bindata").string(), ogrid);
  fs::remove(table(0.0, 0.0));  // the data tree alone would fail
  setenv("MESA_DATA_DIR", own.c_str(), 1);
  EXPECT_EQ(load(0.2, 0.02), 0);
  eos_mesa::finish_eos_mesa();
  setenv("MESA_DATA_DIR", std::string(201, 'd').c_str(), 1);
  EXPECT_EQ(load(0.2, 0.02), eos_mesa::ierr_data_dir);
}

}  // namespace
}  // namespace corvane
