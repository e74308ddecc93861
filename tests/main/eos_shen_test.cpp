// Nuclear-matter equation of state on a generated table linear in its grid coordinates, so
// that the Catmull-Rom look-up is exact: interior, edge and first-temperature cells, the
// limit messages, the low-density join, choice 16 of the dispatcher, damaged binary tables,
// and the text-to-binary conversion read back.
#include "main/eos_shen.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "eos_parameters.hpp"
#include "eos_table_fixture.hpp"
#include "main/eos.hpp"
#include "main/io.hpp"
#include "main/units.hpp"
#include "tablegen/tablegen.hpp"

namespace corvane {
namespace {

namespace shen = eos_shen;
namespace tg = tablegen;

class ShenTable : public ::testing::Test {
 protected:
  testing_tables::table_tree tree;

  void SetUp() override { testing_eos::reset_eos_parameters(); }
  void TearDown() override {
    shen::finish_eos_shen_nl3();
    testing_eos::reset_eos_parameters();
    units::set_units();
  }
  std::string binary() const { return tree.file("eos/shen", "eos_binary_table.dat"); }
  int load(const tg::shen_layout& how = {}) {
    tg::write_shen_binary(binary(), how);
    int ierr = 99;
    shen::init_eos_shen_nl3(ierr);
    return ierr;
  }
  // The look-up against the linear data at a point.
  static void expect_exact(double T, double ye, double n, const std::string& name) {
    double fer = 0, pre = 0, ent = 0, ene = 0;
    int cont = -1;
    shen::cubic_readeos(T, ye, n, fer, pre, ent, ene, cont);
    ASSERT_EQ(cont, shen::cont_found) << name;
    EXPECT_NEAR(fer, tg::shen_f(n, T, ye), 1e-9) << name;
    EXPECT_NEAR(pre, tg::shen_p(n, T, ye), 1e-9) << name;
    EXPECT_NEAR(ent, tg::shen_s(n, T, ye), 1e-9) << name;
    EXPECT_NEAR(ene, T * ent + fer, 1e-9) << name;
  }
};

TEST_F(ShenTable, LookupIsExactInEveryKindOfCell) {
  ASSERT_EQ(load(), 0);
  EXPECT_TRUE(tree.printed(binary()));
  struct point_case {
    const char* name;
    double T, ye, n;
  };
  const point_case cases[] = {
      {"node", tg::shen_t(50), tg::shen_ye(20), tg::shen_n(100)},
      {"inside", 3.7, 0.21, 0.013},
      {"first temperature cell (linear in T)", 0.05, 0.33, 2e-3},
      {"second temperature cell (cubic, reaching T = 0)", 0.11, 0.33, 2e-3},
      {"last temperature cell", 74.5, 0.2, 0.5},
      {"first and last density cells", 2.0, 0.3, 1.03e-8},
      {"last density cell", 2.0, 0.3, 1.48},
      {"first proton-fraction cell", 2.0, 0.005, 0.1},
      {"last proton-fraction cell", 2.0, 0.555, 0.1},
      {"T = 0", 0.0, 0.1, 1e-4},
  };
  for (const auto& c : cases) expect_exact(c.T, c.ye, c.n, c.name);
}

TEST_F(ShenTable, LimitMessagesAndStatuses) {
  ASSERT_EQ(load(), 0);
  struct limit_case {
    double T, ye, n;
    int cont;
    const char* text;
  };
  const limit_case cases[] = {
      {74.989, 0.1, 0.1, shen::cont_temperature, "Invalid High Temperature"},
      {-1.0, 0.1, 0.1, shen::cont_temperature, "Invalid Low Temperature"},
      {1.0, 0.56, 0.1, shen::cont_proton_fraction, "Invalid proton fraction"},
      {1.0, -0.01, 0.1, shen::cont_proton_fraction, "Invalid proton fraction"},
      {1.0, 0.1, 1.496, shen::cont_density, "Invalid density"},
      {1.0, 0.1, 0.99e-8, shen::cont_density, "Invalid density"},
  };
  for (const auto& c : cases) {
    const std::size_t mark = tree.out().size();
    double fer = 7, pre = 7, ent = 7, ene = 7;
    int cont = -1;
    shen::cubic_readeos(c.T, c.ye, c.n, fer, pre, ent, ene, cont);
    EXPECT_EQ(cont, c.cont) << c.text;
    EXPECT_NE(tree.out().find(c.text, mark), std::string::npos) << c.text;
    EXPECT_EQ(pre, 0.0);  // the outputs are set, not left over
    EXPECT_EQ(fer, 0.0);
  }
}

TEST_F(ShenTable, PressureAndSoundSpeedThroughChoiceSixteen) {
  tg::write_shen_binary(binary());
  const double fm3 = 1.660538921e15, mevfm3 = 1.60217733e33;
  units::set_units({.dist = 1e6, .mass = 1.989e33, .G = 1.0});
  int ierr = 99;
  eos::init_eos(16, ierr);
  ASSERT_EQ(ierr, 0);

  // inside the table: the table pressure and the relativistic sound speed above 0.1 fm^-3
  const double n = 0.3, T = 4.0, rho = n * fm3;
  double ponrho = 0, cs = 0;
  eos::equationofstate(16, ponrho, cs, rho / units::unit_density, 0, 0, 0, {.eni = T * 1.1604e10});
  EXPECT_NEAR(ponrho * units::unit_pressure * rho / units::unit_density / (tg::shen_p(n, T, 0.05) * mevfm3), 1.0,
              1e-12);
  // c^2 dP/de with e = rho (c^2 + ene): both linear in log n over the step
  const double pa = tg::shen_p(n, T, 0.05), pb = tg::shen_p(1.0001 * n, T, 0.05);
  auto ene = [&](double nn) { return T * tg::shen_s(nn, T, 0.05) + tg::shen_f(nn, T, 0.05); };
  auto edens = [&](double nn) { return nn * fm3 * (9e20 + ene(nn) * 1.60217733e-6 / 1.660538921e-24); };
  const double want_cs = std::sqrt(9e20 * (pb - pa) * mevfm3 / (edens(1.0001 * n) - edens(n)));
  EXPECT_NEAR(cs * units::unit_velocity / want_cs, 1.0, 1e-6);

  // at and below the lowest density: the join of the table to an ideal gas
  double p1 = 0, c1 = 0, p2 = 0, c2 = 0;
  int cont = -1;
  shen::eos_shen_nl3(1.0000001e-8 * fm3, T * 1.1604e10, 0.05, p1, c1, &cont);
  EXPECT_EQ(cont, shen::cont_found);
  EXPECT_NEAR(p1 / (tg::shen_p(1.0000001e-8, T, 0.05) * mevfm3), 1.0, 1e-12);
  // at T = 4 MeV the join lies above the table: the table pressure continued linearly
  shen::eos_shen_nl3(0.5e-8 * fm3, T * 1.1604e10, 0.05, p2, c2, &cont);
  EXPECT_EQ(cont, shen::cont_found);
  const double slope = (tg::shen_p(1.000002e-8, T, 0.05) - tg::shen_p(1.000001e-8, T, 0.05)) / 1e-14;
  EXPECT_NEAR(p2 / ((tg::shen_p(1.000001e-8, T, 0.05) + (0.5e-8 - 1.000001e-8) * slope) * mevfm3), 1.0, 1e-6);
  // a cool gas above the join is the ideal gas fitted to the table's lowest density
  shen::eos_shen_nl3(0.5e-8 * fm3, 1e-3 * 1.1604e10, 0.05, p2, c2, &cont);
  EXPECT_NEAR(p2 / (tg::shen_p(1.0001e-8, 1e-3, 0.05) * 0.5e-8 / 1.0001e-8 * mevfm3), 1.0, 1e-10);
  // at T = 0 and the lowest valid density the ideal gas is the table pressure scaled by the
  // density, as at any other temperature, not 0/0
  const double p_t0 = tg::shen_p(1.0001e-8, 0.0, 0.05) * 1e-8 / 1.0001e-8 * mevfm3;
  ASSERT_GT(p_t0, 0.0);
  shen::eos_shen_nl3(1e-8 * fm3, 0.0, 0.05, p2, c2, &cont);
  EXPECT_EQ(cont, shen::cont_found);
  EXPECT_NEAR(p2 / p_t0, 1.0, 1e-10);
  eos::equationofstate(16, ponrho, cs, 1e-8 * fm3 / units::unit_density, 0, 0, 0, {.eni = 0.0});
  EXPECT_NEAR(ponrho * units::unit_pressure * 1e-8 * fm3 / units::unit_density / p_t0, 1.0, 1e-10);

  // outside the table the dispatcher stops instead of using a value that was never set
  EXPECT_THROW(eos::equationofstate(16, ponrho, cs, 0.3 * fm3 / units::unit_density, 0, 0, 0, {.eni = 80 * 1.1604e10}),
               io::program_exit);
  EXPECT_THROW(eos::equationofstate(16, ponrho, cs, 1.0, 0, 0, 0), io::program_exit);  // no temperature

  // the heat capacity from the table entropy, within one temperature cell
  double cv = 0, e = 0;
  shen::find_cv(0.01, 2.0, 0.3, cv, e);
  EXPECT_NEAR(cv, 2.0 * (tg::shen_s(0.01, 2.002, 0.3) - tg::shen_s(0.01, 2.0, 0.3)) / 0.002, 1e-6);
}

TEST_F(ShenTable, MissingOrDamagedBinaryTables) {
  {
    int ierr = 0;
    eos::init_eos(16, ierr);
    EXPECT_EQ(ierr, shen::ierr_table_missing);
    EXPECT_TRUE(tree.printed("could not find eos_binary_table.dat to initialise eos"));
    EXPECT_FALSE(eos::done_init_eos);
  }
  struct damage_case {
    const char* name;
    tg::shen_layout how;
    int ierr;
  };
  const damage_case cases[] = {
      {"too few records", {.records = shen::nrecords - 1}, shen::ierr_table_size},
      {"empty file", {.records = 0}, shen::ierr_table_size},
      {"short record", {.short_record = 1000}, shen::ierr_table_read},
  };
  for (const auto& c : cases) {
    tg::write_shen_binary(binary(), c.how);
    if (c.how.short_record > 0) std::ofstream(binary(), std::ios::app | std::ios::binary) << std::string(8, '\0');
    int ierr = 0;
    shen::init_eos_shen_nl3(ierr);
    EXPECT_EQ(ierr, c.ierr) << c.name;
    EXPECT_FALSE(shen::table_loaded) << c.name;
    EXPECT_FALSE(shen::p1.allocated()) << c.name;
  }
  double p = 0, cs = 0;
  EXPECT_THROW(shen::eos_shen_nl3(1e13, 1e10, 0.05, p, cs), io::program_exit);
}

TEST_F(ShenTable, TextTableConvertsToTheBinaryTable) {
  tg::write_shen_text((tree.work() / "NL3eos1.03.dat").string());
  ASSERT_EQ(shen::read_ascii_all(), 0);
  EXPECT_TRUE(tree.printed("loading NL3eos1.03.dat"));
  EXPECT_TRUE(tree.printed("loading completed: number of points ="));
  EXPECT_TRUE(tree.printed("1894856"));
  ASSERT_EQ(shen::write_binary_table(), 0);
  shen::finish_eos_shen_nl3();
  ASSERT_EQ(shen::read_binary_table("eos_binary_table.dat"), 0);
  expect_exact(3.7, 0.21, 0.013, "after conversion");
  expect_exact(0.05, 0.33, 2e-3, "first temperature cell after conversion");
  // nothing but the table is left in the working directory
  int nfiles = 0;
  for (const auto& f : std::filesystem::directory_iterator(tree.work())) nfiles += f.is_regular_file();
  EXPECT_EQ(nfiles, 2);
}

}  // namespace
}  // namespace corvane
