// Tabulated stellar equation of state and opacity on generated tables: exact look-ups inside
// cells, the bilinear rule and its flag at the border, composition brackets, the inversion
// for the energy, choice 10 of the dispatcher, and damaged or missing table files.
#include "main/eos_mesa.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>

#include "eos_parameters.hpp"
#include "eos_table_fixture.hpp"
#include "main/eos.hpp"
#include "main/io.hpp"
#include "main/mesa_microphysics.hpp"
#include "main/units.hpp"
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
};

TEST_F(MesaTables, InnerCellsAreExactAndBorderCellsBilinearWithTheirFlag) {
  ASSERT_EQ(load(0.3, 0.01), 0) << tree.out();
  EXPECT_TRUE(eos_mesa::mesa_initialised);
  EXPECT_EQ(mm::mesa_eos_ne, grid.ne);
  EXPECT_EQ(mm::mesa_eos_nv, grid.nv);
  EXPECT_TRUE(tree.printed("output_DE_z0.00x0.00.bindata"));
  const double x = 0.3, z = 0.01, comp = 0.12;  // x^2 and 100 z^2 interpolated on 0.2-0.4 and 0-0.02

  struct inner_case {
    const char* name;
    double loge, logv;
  };
  const inner_case inner[] = {
      {"node", grid.loge(5), grid.logv(7)},
      {"inside a cell", 12.13, 4.71},
      {"cell next to the border", grid.loge(2) + 0.01, grid.logv(grid.nv - 2) + 0.37},
  };
  for (const auto& c : inner) {
    const point p = at(c.loge, c.logv);
    for (int k = 1; k <= grid.nvar; ++k) {
      double v = 0.0;
      int flag = -1;
      mm::getvalue_mesa(p.rho, p.eint, k, v, &flag);
      const double want = k == 1 ? comp : tg::mesa_eos_value(k, c.loge, c.logv, x, z);
      EXPECT_NEAR(v, as_returned(k, want), 1e-11 * std::abs(as_returned(k, want))) << c.name << " k=" << k;
      EXPECT_EQ(flag, 0) << c.name;
    }
  }

  // border cells and points off the table: bilinear in the cell, extrapolated, flag 1
  struct edge_case {
    const char* name;
    int ie, iv;
    double fe, fv;
  };
  const edge_case edges[] = {
      {"first energy cell", 1, 10, 0.3, 0.6},
      {"last density cell", 12, grid.nv - 1, 0.25, 0.5},
      {"corner cell", grid.ne - 1, 1, 0.8, 0.1},
      {"below the first energy", 1, 10, -0.5, 0.4},
      {"above the last density", 12, grid.nv - 1, 0.5, 1.75},
  };
  for (const auto& c : edges) {
    const double loge = grid.loge(c.ie) + c.fe * grid.dloge;
    const double logv = grid.logv(c.iv) + c.fv * grid.dlogv;
    const point p = at(loge, logv);
    for (int k : {1, 2, 4, 9, 11, 12}) {
      auto T = [&](int i, int j) { return node(k, i, j, x, z, comp); };
      const double want = (1 - c.fe) * (1 - c.fv) * T(c.ie, c.iv) + c.fe * (1 - c.fv) * T(c.ie + 1, c.iv) +
                          (1 - c.fe) * c.fv * T(c.ie, c.iv + 1) + c.fe * c.fv * T(c.ie + 1, c.iv + 1);
      double v = 0.0;
      int flag = -1;
      mm::getvalue_mesa(p.rho, p.eint, k, v, &flag);
      EXPECT_NEAR(v, as_returned(k, want), 1e-11 * std::abs(as_returned(k, want))) << c.name << " k=" << k;
      EXPECT_EQ(flag, 1) << c.name;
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
  // a pressure that is not a number never brackets: the search gives up
  double eint = -1.0, temp = -1.0;
  EXPECT_EQ(eos_mesa::get_eos_et_from_rhop_mesa(1.0, std::nan(""), eint, temp), eos_mesa::ierr_no_bracket);
}

TEST_F(MesaTables, OpacityAtNodesAndBetween) {
  struct opac_case {
    const char* name;
    double x, z, comp;  // comp: x^2 + 100 z^2 as interpolated on the opacity grid
    double logr, logt;
  };
  const opac_case cases[] = {
      {"node, grid composition", 0.35, 0.01, 0.35 * 0.35 + 0.01, ogrid.logr(4), ogrid.logt(6)},
      {"between nodes", 0.35, 0.01, 0.35 * 0.35 + 0.01, -3.3, 5.12},
      {"between compositions", 0.6, 0.03, 0.5 * (0.25 + 0.49) + 50.0 * (0.0004 + 0.0016), -1.1, 6.61},
      {"below the table in T", 0.1, 0.0, 0.01, -2.0, 3.2},
      {"edge slopes", 0.1, 0.0, 0.01, ogrid.logr(1), ogrid.logt(ogrid.nt)},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(load(c.x, c.z), 0);
    const double temp = std::pow(10.0, c.logt);
    const double rho = std::pow(10.0, c.logr - 18.0 + 3.0 * c.logt);
    double kap = 0, kapt = 0, kapr = 0;
    eos_mesa::get_eos_kappa_mesa(rho, temp, kap, kapt, kapr);
    const double logk = 0.3 + 0.4 * c.logr - 0.6 * c.logt + 0.5 * c.x + 2.0 * c.z + c.comp;
    const double want = std::pow(10.0, logk);
    EXPECT_NEAR(kap / want, 1.0, 1e-12) << c.name;
    EXPECT_NEAR(kapt / (-1.8 * want / temp), 1.0, 1e-10) << c.name;
    EXPECT_NEAR(kapr / (0.4 * want / rho), 1.0, 1e-10) << c.name;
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
  EXPECT_NEAR(std::log10(s), tg::mesa_eos_value(9, 13.4, 6.3, 0.4, 0.02), 1e-10);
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
    const char* file;  // the file the error names
  };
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
      {"first table missing", [&] { fs::remove(table(0.0, 0.0)); }, mm::ierr_table_missing, "z0.00x0.00"},
      {"later table missing", [&] { fs::remove(table(0.04, 0.8)); }, mm::ierr_table_missing, "z0.04x0.80"},
      {"opacity table missing", [&] { fs::remove(tree.file(loc, "opacs.bindata")); }, mm::ierr_table_missing,
       "opacs.bindata"},
      {"short point record",
       [&] {
         rewrite([](tg::mesa_eos_grid& g) { g.short_record = 5; });
         std::ofstream(table(z2, x4), std::ios::app | std::ios::binary) << std::string(8, '\0');  // length kept
       },
       mm::ierr_table_read, "z0.02x0.40"},
      {"damaged record marker",
       [&] {
         std::fstream f(table(z2, x4), std::ios::in | std::ios::out | std::ios::binary);
         f.seekp(4 + 12);  // the closing marker of the size record
         f.put('\x7f');
       },
       mm::ierr_table_read, "z0.02x0.40"},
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
  };
  for (const auto& c : cases) {
    write_set();
    c.damage();
    const std::size_t mark = tree.out().size();
    EXPECT_EQ(load(0.3, 0.01), c.code) << c.name;
    const std::string log = tree.out().substr(mark);
    EXPECT_NE(log.find(c.file), std::string::npos) << c.name << ": " << log;
    EXPECT_FALSE(eos_mesa::mesa_initialised) << c.name;
    EXPECT_TRUE(mm::mesa_de_data.empty()) << c.name;
    EXPECT_FALSE(mm::mesa_opacs_k.allocated()) << c.name;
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
