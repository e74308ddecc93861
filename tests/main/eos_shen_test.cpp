// Nuclear-matter equation of state on a generated table whose node values are curved in all
// three grid directions: the look-up against the cell rule formed again here (linear in edge
// cells, Catmull-Rom elsewhere) in interior, edge and first-temperature cells, the limit
// messages, the low-density join, choice 16 of the dispatcher, damaged binary tables, and
// the text-to-binary conversion read back.
#include "main/eos_shen.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <system_error>

#include "eos_parameters.hpp"
#include "eos_table_fixture.hpp"
#include "main/eos.hpp"
#include "main/io.hpp"
#include "main/units.hpp"
#include "named_pipe.hpp"
#include "tablegen/tablegen.hpp"

namespace corvane {
namespace {

namespace shen = eos_shen;
namespace tg = tablegen;

using node_fn = double (*)(int, int, int);

// A grid value as the table's messages give it: one digit before the point and seven after
// it, with a signed two-digit exponent.
std::string grid_value(double v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7E", v);
  return buf;
}

// Weights of the nodes m-1 .. m+2 at fraction u of cell m: the linear rule (1 - u, u) on the
// cell's own two nodes, or the Catmull-Rom spline, whose node weights are
// (-u + 2u^2 - u^3)/2, (2 - 5u^2 + 3u^3)/2, (u + 4u^2 - 3u^3)/2 and (u^3 - u^2)/2.
struct axis {
  int m;
  double w[4];
};
axis weights(int m, double u, bool linear) {
  if (linear) return {m, {0.0, 1.0 - u, u, 0.0}};
  const double u2 = u * u, u3 = u2 * u;
  return {m, {0.5 * (-u + 2 * u2 - u3), 0.5 * (2 - 5 * u2 + 3 * u3), 0.5 * (u + 4 * u2 - 3 * u3), 0.5 * (u3 - u2)}};
}

// The first m in 1..n-1 with g(m) <= x < g(m+1).
template <class G>
int cell_of(G g, int n, double x) {
  for (int m = 1; m < n; ++m)
    if (g(m) <= x && x < g(m + 1)) return m;
  return 0;
}

// The look-up formed again from the node values of the generated table. The fractions are
// in log10 n, in T in the first temperature cell and in log10 T above it, and in Ye; the
// first and last cell of each direction take the linear rule. swap (0, 1, 2 for density,
// temperature, proton fraction; -1 for none) exchanges the rules along one direction, to
// show that the data tell them apart.
struct lookup_point {
  double T, ye, n;
};
double reference(node_fn node, const lookup_point& q, int swap = -1) {
  const int k = cell_of(tg::shen_n, 328, q.n), i = cell_of(tg::shen_t, 109, q.T), j = cell_of(tg::shen_ye, 53, q.ye);
  EXPECT_TRUE(k > 0 && i > 0 && j > 0) << q.T << " " << q.ye << " " << q.n;
  const double ur = (std::log10(q.n) - std::log10(tg::shen_n(k))) / (std::log10(tg::shen_n(k + 1)) - std::log10(tg::shen_n(k)));
  const double ut = i == 1 ? q.T / tg::shen_t(2)
                           : (std::log10(q.T) - std::log10(tg::shen_t(i))) /
                                 (std::log10(tg::shen_t(i + 1)) - std::log10(tg::shen_t(i)));
  const double uy = (q.ye - tg::shen_ye(j)) / (tg::shen_ye(j + 1) - tg::shen_ye(j));
  const axis ar = weights(k, ur, (k == 1 || k == 327) != (swap == 0));
  const axis at = weights(i, ut, (i == 1 || i == 108) != (swap == 1));
  const axis ay = weights(j, uy, (j == 1 || j == 52) != (swap == 2));
  double v = 0.0;
  for (int a = 0; a < 4; ++a)
    for (int b = 0; b < 4; ++b)
      for (int c = 0; c < 4; ++c) {
        const double w = ar.w[a] * at.w[b] * ay.w[c];
        if (w != 0.0) v += w * node(k - 1 + a, i - 1 + b, j - 1 + c);
      }
  return v;
}
double ref_p(double T, double ye, double n) { return reference(tg::shen_node_p, {T, ye, n}); }
double ref_s(double T, double ye, double n) { return reference(tg::shen_node_s, {T, ye, n}); }
double ref_f(double T, double ye, double n) { return reference(tg::shen_node_f, {T, ye, n}); }

// The full-size binary table of the usual layout, written once per process into a folder
// of its own and removed at exit. It is only copied: every damage is done to a test's copy.
const std::filesystem::path& shared_binary() {
  struct shared_table {
    std::filesystem::path dir, file;
    shared_table()
        : dir(std::filesystem::temp_directory_path() / ("corvane_shen_table_" + std::to_string(::getpid()))),
          file(dir / "eos_binary_table.dat") {
      std::filesystem::remove_all(dir);
      std::filesystem::create_directories(dir);
      tg::write_shen_binary(file.string());
    }
    ~shared_table() {
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static const shared_table table;
  return table.file;
}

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
  // The binary table in the test's tree: the shared one copied, or one of another layout.
  void put_binary(const tg::shen_layout& how = {}) const {
    if (how.records >= 0 || how.short_record != 0) {
      tg::write_shen_binary(binary(), how);
    } else {
      std::filesystem::copy_file(shared_binary(), binary(), std::filesystem::copy_options::overwrite_existing);
    }
  }
  int load(const tg::shen_layout& how = {}) {
    put_binary(how);
    int ierr = 99;
    shen::init_eos_shen_nl3(ierr);
    return ierr;
  }
  // The look-up against the rule formed again at a point.
  static void expect_rule(const lookup_point& q, const std::string& name) {
    double fer = 0, pre = 0, ent = 0, ene = 0;
    int cont = -1;
    shen::cubic_readeos(q.T, q.ye, q.n, fer, pre, ent, ene, cont);
    ASSERT_EQ(cont, shen::cont_found) << name;
    const double f = reference(tg::shen_node_f, q), p = reference(tg::shen_node_p, q), s = reference(tg::shen_node_s, q);
    EXPECT_NEAR(fer, f, 1e-9) << name;
    EXPECT_NEAR(pre, p, 1e-9) << name;
    EXPECT_NEAR(ent, s, 1e-9) << name;
    EXPECT_NEAR(ene, q.T * s + f, 1e-9) << name;
  }
};

TEST_F(ShenTable, LookupFollowsTheCellRuleInEveryKindOfCell) {
  ASSERT_EQ(load(), 0);
  EXPECT_TRUE(tree.printed(binary()));
  struct point_case {
    const char* name;
    lookup_point q;
    int apart;  // directions (bits 0, 1, 2: density, temperature, Ye) off the nodes
  };
  const point_case cases[] = {
      {"node", {tg::shen_t(50), tg::shen_ye(20), tg::shen_n(100)}, 0},
      {"inside", {3.7, 0.21, 0.013}, 7},
      {"first temperature cell (linear in T)", {0.05, 0.33, 2e-3}, 7},
      {"second temperature cell (cubic, reaching T = 0)", {0.11, 0.33, 2e-3}, 7},
      {"last temperature cell", {74.5, 0.2, 0.5}, 7},
      {"first density cell", {2.0, 0.3, 1.03e-8}, 7},
      {"last density cell", {2.0, 0.3, 1.48}, 7},
      {"first proton-fraction cell", {2.0, 0.005, 0.13}, 7},
      {"last proton-fraction cell", {2.0, 0.555, 0.13}, 7},
      {"corner of three edges", {0.07, 0.551, 1.2e-8}, 7},
      {"T = 0", {0.0, 0.1, 1.3e-4}, 5},
  };
  for (const auto& c : cases) {
    expect_rule(c.q, c.name);
    // the other rule along any one direction gives another value: the data tell them apart
    for (int d = 0; d < 3; ++d) {
      if (!(c.apart >> d & 1)) continue;
      double diff = 0.0;
      for (node_fn node : {tg::shen_node_f, tg::shen_node_p, tg::shen_node_s})
        diff = std::max(diff, std::abs(reference(node, c.q) - reference(node, c.q, d)));
      EXPECT_GT(diff, 1e-3) << c.name << " direction " << d;
    }
  }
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
  put_binary();
  const double fm3 = 1.660538921e15, mevfm3 = 1.60217733e33;
  units::set_units({.dist = 1e6, .mass = 1.989e33, .G = 1.0});
  int ierr = 99;
  eos::init_eos(16, ierr);
  ASSERT_EQ(ierr, 0);

  // inside the table: the table pressure and the relativistic sound speed above 0.1 fm^-3
  const double n = 0.3, T = 4.0, rho = n * fm3;
  double ponrho = 0, cs = 0;
  eos::equationofstate(16, ponrho, cs, rho / units::unit_density, 0, 0, 0, {.eni = T * 1.1604e10});
  EXPECT_NEAR(ponrho * units::unit_pressure * rho / units::unit_density / (ref_p(T, 0.05, n) * mevfm3), 1.0,
              1e-12);
  // c^2 dP/de with e = rho (c^2 + ene): both linear in log n over the step
  const double pa = ref_p(T, 0.05, n), pb = ref_p(T, 0.05, 1.0001 * n);
  auto ene = [&](double nn) { return T * ref_s(T, 0.05, nn) + ref_f(T, 0.05, nn); };
  auto edens = [&](double nn) { return nn * fm3 * (9e20 + ene(nn) * 1.60217733e-6 / 1.660538921e-24); };
  const double want_cs = std::sqrt(9e20 * (pb - pa) * mevfm3 / (edens(1.0001 * n) - edens(n)));
  EXPECT_NEAR(cs * units::unit_velocity / want_cs, 1.0, 1e-6);

  // at and below the lowest density: the join of the table to an ideal gas
  double p1 = 0, c1 = 0, p2 = 0, c2 = 0;
  int cont = -1;
  shen::eos_shen_nl3(1.0000001e-8 * fm3, T * 1.1604e10, 0.05, p1, c1, &cont);
  EXPECT_EQ(cont, shen::cont_found);
  EXPECT_NEAR(p1 / (ref_p(T, 0.05, 1.0000001e-8) * mevfm3), 1.0, 1e-12);
  // at T = 4 MeV the join lies above the table: the table pressure continued linearly
  shen::eos_shen_nl3(0.5e-8 * fm3, T * 1.1604e10, 0.05, p2, c2, &cont);
  EXPECT_EQ(cont, shen::cont_found);
  const double slope = (ref_p(T, 0.05, 1.000002e-8) - ref_p(T, 0.05, 1.000001e-8)) / 1e-14;
  EXPECT_NEAR(p2 / ((ref_p(T, 0.05, 1.000001e-8) + (0.5e-8 - 1.000001e-8) * slope) * mevfm3), 1.0, 1e-6);
  // a cool gas above the join is the ideal gas fitted to the table's lowest density
  shen::eos_shen_nl3(0.5e-8 * fm3, 1e-3 * 1.1604e10, 0.05, p2, c2, &cont);
  EXPECT_NEAR(p2 / (ref_p(1e-3, 0.05, 1.0001e-8) * 0.5e-8 / 1.0001e-8 * mevfm3), 1.0, 1e-10);
  // at T = 0 and the lowest valid density the ideal gas is the table pressure scaled by the
  // density, as at any other temperature, not 0/0
  const double p_t0 = ref_p(0.0, 0.05, 1.0001e-8) * 1e-8 / 1.0001e-8 * mevfm3;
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
  EXPECT_NEAR(cv, 2.0 * (ref_s(2.002, 0.3, 0.01) - ref_s(2.0, 0.3, 0.01)) / 0.002, 1e-6);

  // dT/du = |d ln P / d ln T| / cv from cgs density and temperature, and the temperature step
  // T/cv dP/dT par_rt/n^2, with the slopes over T..1.0001 T and cv over T..1.001 T; at the
  // table's own densities, in three different cells of temperature and proton fraction
  for (const lookup_point& q : {lookup_point{2.0, 0.3, 0.01}, {0.5, 0.2, 0.1}, {10.0, 0.45, 1e-3}}) {
    const double t2 = 1.0001 * q.T, t3 = 1.001 * q.T;
    const double cvq = q.T * (ref_s(t3, q.ye, q.n) - ref_s(q.T, q.ye, q.n)) / (t3 - q.T);
    const double p_t = ref_p(q.T, q.ye, q.n), p_t2 = ref_p(t2, q.ye, q.n);
    const double dtdu = std::abs((std::log(p_t) - std::log(p_t2)) / (std::log(q.T) - std::log(t2))) / cvq;
    double got = 0.0;
    shen::eos_shen_get_dtdu(q.n * 1.660538921e15, q.T * 1.1604e10, q.ye, got);
    EXPECT_NEAR(got / dtdu, 1.0, 1e-5) << q.T << " " << q.ye << " " << q.n;
    const double step = q.T / cvq * (p_t - p_t2) / (q.T - t2) * 0.7 / (q.n * q.n);
    shen::temp_step(q.T, q.ye, q.n, 0.7, got);
    EXPECT_NEAR(got / step, 1.0, 1e-5) << q.T << " " << q.ye << " " << q.n;
  }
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
    std::function<void()> damage;
    int ierr;
    std::string message;  // what the error says
  };
  const long n_rec = 51 * 328 + 7;  // temperature 1, proton fraction 52, density 7
  const long t3_rec = 2L * 53 * 328 + 1;  // temperature 3, proton fraction 1, density 1
  std::optional<testing_pipe::named_pipe> pipe;
  const damage_case cases[] = {
      {"good table", {}, nullptr, 0, ""},
      {"too few records", {.records = shen::nrecords - 1}, nullptr, shen::ierr_table_size,
       "holds 106111880 bytes, the table's 1894856 records of six reals take 106111936"},
      {"empty file", {.records = 0}, nullptr, shen::ierr_table_size, "holds 0 bytes"},
      {"short record", {.short_record = 1000},
       [&] { std::ofstream(binary(), std::ios::app | std::ios::binary) << std::string(8, '\0'); },
       shen::ierr_table_read, "cannot read record 1000"},
      {"a record written twice", {}, [&] { tg::duplicate_record(binary(), 5000); }, shen::ierr_table_size,
       "holds 106111992 bytes"},
      {"not a number", {}, [&] { tg::set_record_value(binary(), n_rec, 4, std::nan("")); }, shen::ierr_table_read,
       "record 16735 (temperature 1, proton fraction 52, density 7)"},
      {"infinite", {}, [&] { tg::set_record_value(binary(), 1, 0, -std::numeric_limits<double>::infinity()); },
       shen::ierr_table_read, "record 1 (temperature 1, proton fraction 1, density 1)"},
      // the length is kept, every record after the doubled one carries the point before its own
      {"a record written twice and the last left out", {},
       [&] {
         tg::duplicate_record(binary(), 5000);
         tg::truncate_file(binary(), std::uintmax_t(shen::nrecords) * 56);
       },
       shen::ierr_table_read,
       "record 5001 (temperature 1, proton fraction 16, density 81) of " + binary() + ": its density " +
           grid_value(tg::shen_n(80)) + " is not the grid's " + grid_value(tg::shen_n(81))},
      {"a negative temperature off the grid's first row", {}, [&] { tg::set_record_value(binary(), n_rec, 0, -0.5); },
       shen::ierr_table_read, "record 16735 (temperature 1, proton fraction 52, density 7) of " + binary() +
                                  ": its temperature -5.0000000E-01 is not the grid's 0.0000000E+00"},
      {"a negative density on the grid's first row", {}, [&] { tg::set_record_value(binary(), 1, 2, -1e-8); },
       shen::ierr_table_read, "record 1 (temperature 1, proton fraction 1, density 1) of " + binary() +
                                  ": its density -1.0000000E-08 is not positive"},
      {"a negative proton fraction on the grid's first row", {}, [&] { tg::set_record_value(binary(), 1, 1, -0.01); },
       shen::ierr_table_read, "record 1 (temperature 1, proton fraction 1, density 1) of " + binary() +
                                  ": its proton fraction -1.0000000E-02 is negative"},
      {"temperatures out of order", {}, [&] { tg::set_record_value(binary(), t3_rec, 0, tg::shen_t(2) / 2); },
       shen::ierr_table_read, "record 34769 (temperature 3, proton fraction 1, density 1) of " + binary() +
                                  ": its temperature " + grid_value(tg::shen_t(2) / 2) +
                                  " does not exceed that of the grid point before it"},
      // a named pipe would make the read wait for ever: it is refused unread, naming it
      {"a named pipe", {},
       [&] {
         std::filesystem::remove(binary());
         pipe.emplace(binary());
       },
       shen::ierr_table_missing, "cannot open " + binary() + ": not a regular file"},
  };
  for (const auto& c : cases) {
    put_binary(c.how);
    if (c.damage) c.damage();
    io::warningdb_initialised = false;  // every case's messages are printed, none buffered as repeats
    const std::size_t mark = tree.out().size();
    int ierr = 99;
    shen::init_eos_shen_nl3(ierr);
    pipe.reset();
    EXPECT_EQ(ierr, c.ierr) << c.name;
    EXPECT_NE(tree.out().find(c.message, mark), std::string::npos) << c.name << ": " << tree.out().substr(mark);
    EXPECT_EQ(shen::table_loaded, c.ierr == 0) << c.name;
    EXPECT_EQ(shen::p1.allocated(), c.ierr == 0) << c.name;
    shen::finish_eos_shen_nl3();
  }
  double p = 0, cs = 0;
  EXPECT_THROW(shen::eos_shen_nl3(1e13, 1e10, 0.05, p, cs), io::program_exit);
}

TEST_F(ShenTable, TextTableConvertsToTheBinaryTable) {
  const std::string text = (tree.work() / "NL3eos1.03.dat").string();
  tg::write_shen_text(text);
  std::ofstream(text, std::ios::app) << "\n \n";  // blank lines after the last row are no rows
  ASSERT_EQ(shen::read_ascii_all(), 0);
  EXPECT_TRUE(tree.printed("loading NL3eos1.03.dat"));
  EXPECT_TRUE(tree.printed("loading completed: number of points ="));
  EXPECT_TRUE(tree.printed("1894856"));
  ASSERT_EQ(shen::write_binary_table(), 0);
  shen::finish_eos_shen_nl3();
  // a row more than the table holds is refused
  std::ofstream(text, std::ios::app) << "0 0 1e-8 1 100 10 0 0 0 0 0 0 0 0 0 0\n";
  EXPECT_EQ(shen::read_ascii_all(), shen::ierr_table_read);
  EXPECT_TRUE(tree.printed("rejected NL3eos1.03.dat: more lines than its 1894856 rows"));
  EXPECT_FALSE(shen::table_loaded);
  ASSERT_EQ(shen::read_binary_table("eos_binary_table.dat"), 0);
  expect_rule({3.7, 0.21, 0.013}, "after conversion");
  expect_rule({0.05, 0.33, 2e-3}, "first temperature cell after conversion");
  // nothing but the table is left in the working directory
  int nfiles = 0;
  for (const auto& f : std::filesystem::directory_iterator(tree.work())) nfiles += f.is_regular_file();
  EXPECT_EQ(nfiles, 2);
}

TEST_F(ShenTable, DamagedTextTablesAreRefusedNamingTheRow) {
  const std::string text = (tree.work() / "NL3eos1.03.dat").string();
  struct damage_case {
    const char* name;
    std::function<void()> damage;
    const char* message;
    int ierr = shen::ierr_table_read;
  };
  std::optional<testing_pipe::named_pipe> pipe;
  const damage_case cases[] = {
      {"not a number", [&] { tg::replace_line(text, 3, "0 0 1.1e-8 NaN 100 10 0 0 0 0 0 0 0 0 0 0"); },
       "row 3 (temperature 1, proton fraction 1, density 3) of NL3eos1.03.dat: it holds a value that is not a finite"},
      {"infinite", [&] { tg::replace_line(text, 2, "0 0 1.1e-8 1 100 -Infinity 0 0 0 0 0 0 0 0 0 0"); },
       "row 2 (temperature 1, proton fraction 1, density 2) of NL3eos1.03.dat: it holds a value that is not a finite"},
      // a value left out would keep the one of the row before
      {"a null value", [&] { tg::replace_line(text, 4, "0 0 1.1e-8 1 100,,0 0 0 0 0 0 0 0 0 0"); },
       "row 4 (temperature 1, proton fraction 1, density 4) of NL3eos1.03.dat: a value is missing"},
      {"a slash", [&] { tg::replace_line(text, 5, "0 0 1.1e-8 1 /"); },
       "row 5 (temperature 1, proton fraction 1, density 5) of NL3eos1.03.dat: a value is missing"},
      // a device, or a named pipe that would make the read wait for ever, is refused unread
      {"a device",
       [&] {
         std::filesystem::remove(text);
         std::filesystem::create_symlink("/dev/zero", text);
       },
       "cannot open NL3eos1.03.dat: not a regular file", shen::ierr_table_missing},
      {"a named pipe",
       [&] {
         std::filesystem::remove(text);
         pipe.emplace(text);
       },
       "cannot open NL3eos1.03.dat: not a regular file", shen::ierr_table_missing},
      {"the file ends", [] {}, "row 11 (temperature 1, proton fraction 1, density 11) of NL3eos1.03.dat: the file ends"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(text);
    tg::write_shen_text(text, 10);
    c.damage();
    io::warningdb_initialised = false;  // every case's messages are printed, none buffered as repeats
    const std::size_t mark = tree.out().size();
    EXPECT_EQ(shen::read_ascii_all(), c.ierr) << c.name;
    pipe.reset();
    EXPECT_NE(tree.out().find(c.message, mark), std::string::npos) << c.name << ": " << tree.out().substr(mark);
    EXPECT_FALSE(shen::table_loaded) << c.name;
  }
  std::filesystem::remove(text);
}

}  // namespace
}  // namespace corvane
