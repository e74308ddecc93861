// Cooling: the exact integration of a cooling-function table against the closed-form
// temperature of a power-law cooling function, the table's row search and size limits, the
// floor, the analytic laws, each explicit term against its law, and the cooling block of the
// option files with the keys of the laws not chosen.
#include "main/cooling.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "main/damping.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/externalforces.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/ptmass.hpp"
#include "main/readwrite_infile.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "eos_parameters.hpp"
#include "named_pipe.hpp"
#include "option_block_testing.hpp"
#include "setup/setup_test_text.hpp"

namespace corvane {
namespace {

class Cooling : public ::testing::Test {
 protected:
  testing_opts::unit_capture* log = nullptr;
  void SetUp() override {
    io::set_io_unit_numbers();
    options::set_default_options();
    units::set_units({});
    units::set_units_extra();
    cooling::reset_read_counts_cooling();
    cooling::set_defaults_cooling();
    cooling::nt = 0;
    eos::gamma = 5.0 / 3.0;
    log = new testing_opts::unit_capture(io::iprint);
  }
  void TearDown() override {
    delete log;
    units::set_units({});
    units::set_units_extra();
    options::set_default_options();
    cooling::reset_read_counts_cooling();
    cooling::set_defaults_cooling();
    cooling::nt = 0;
  }
  // a table of n rows of Lambda = 1e-23 (T/1e4)^alpha from 1e3 K, spaced by a factor 2 (or factor)
  static void write_table(int n, double alpha, const std::string& name = "cooltable.dat", double factor = 2.0) {
    std::ofstream f(name);
    f.precision(17);
    for (int i = 0; i < n; ++i) {
      const double t = 1.0e3 * std::pow(factor, i);
      f << t << " " << 1.0e-23 * std::pow(t / 1.0e4, alpha) << " extra column ignored\n";
    }
  }
  static double temperature(double u) { return u * (eos::gamma - 1.0) * eos::gmw * units::unit_ergg / physcon::rg; }
  static double energy(double t) { return t * physcon::rg / ((eos::gamma - 1.0) * eos::gmw * units::unit_ergg); }
  static int init() {
    int ierr = -1;
    cooling::init_cooling(ierr);
    return ierr;
  }
};

TEST_F(Cooling, TableIntegrationIsExactForAPowerLaw) {
  // dT/dt = -(T_n/t_cool(T_n)) (T/T_n)^alpha has (T/T_n)^(1-alpha) = (T0/T_n)^(1-alpha) - (1-alpha) tau
  setup_test::work_dir dir("cooling_exact");
  options::icooling = 2;
  cooling::temp_floor = 10.0;
  const double rho = 1.0e-24, x = 0.7, mu = eos::gmw, amu = 1.660538921e-24, kb = 1.38066e-16;
  for (const double alpha : {-0.7, 0.5, 1.0, 2.0}) {
    SCOPED_TRACE(alpha);
    write_table(12, alpha);  // 1e3 K to 2.048e6 K
    ASSERT_EQ(init(), 0);
    ASSERT_EQ(cooling::nt, 12);
    const double tn = cooling::temper(12), lamn = cooling::lambda(12);
    for (const double t0 : {1.5e6, 3.0e5, 4.1e4}) {
      const double dt = 1.0e11;
      const double tau = mu * amu / ((2.0 * amu / (1.0 + x)) * (amu / x) * kb) * rho * (eos::gamma - 1.0) * lamn / tn * dt;
      double texact = 0.0;
      if (alpha == 1.0) {
        texact = t0 * std::exp(-tau);
      } else {
        const double w = std::pow(t0 / tn, 1.0 - alpha) - (1.0 - alpha) * tau;
        ASSERT_GT(w, 0.0);
        texact = tn * std::pow(w, 1.0 / (1.0 - alpha));
      }
      ASSERT_GT(texact, cooling::temper(1));
      double dudt = 123.0;
      const double u0 = energy(t0);
      cooling::energ_cooling(0.0, 0.0, 0.0, u0, dudt, rho, dt);
      EXPECT_NEAR(temperature(u0 + dudt * dt), texact, 1e-9 * texact) << "T0 " << t0 << " tau " << tau;
    }
  }
  // Lambda proportional to 1/T, in rows that halve Lambda exactly as T doubles, so that every
  // slope is exactly -1: (T/T_n)^2 = (T0/T_n)^2 - 2 tau
  {
    std::ofstream f("cooltable.dat");
    f.precision(17);
    for (int i = 0; i < 12; ++i) f << 1.0e3 * std::pow(2.0, i) << " " << 1.0e-20 * std::pow(0.5, i) << "\n";
  }
  ASSERT_EQ(init(), 0);
  for (int k = 1; k <= cooling::nt; ++k) ASSERT_EQ(cooling::slope(k), -1.0) << k;
  const double tn = cooling::temper(12), lamn = cooling::lambda(12);
  const double tau_per_dt = mu * amu / ((2.0 * amu / (1.0 + x)) * (amu / x) * kb) * rho * (eos::gamma - 1.0) * lamn / tn;
  // steps within one segment and across several
  const double ends[][2] = {{1.5e6, 1.2e6}, {3.0e5, 1.0e5}, {4.1e4, 3.9e4}, {1.9e6, 2.0e3}};
  for (const auto& e : ends) {
    const double t0 = e[0], tend = e[1];
    const double dt = ((t0 / tn) * (t0 / tn) - (tend / tn) * (tend / tn)) / 2.0 / tau_per_dt;
    double dudt = 0.0;
    const double u0 = energy(t0);
    cooling::energ_cooling(0.0, 0.0, 0.0, u0, dudt, rho, dt);
    EXPECT_NEAR(temperature(u0 + dudt * dt), tend, 1e-9 * tend) << "T0 " << t0;
  }
}

TEST_F(Cooling, TableIntegrationOfALinearLawKeepsItsDigits) {
  // Lambda proportional to T, in rows whose slopes come out within rounding of 1 rather than
  // exactly 1: dT/dt = -T/t_cool with a constant t_cool, so T = T0 exp(-tau)
  setup_test::work_dir dir("cooling_linear");
  options::icooling = 2;
  cooling::temp_floor = 10.0;
  write_table(30, 1.0, "cooltable.dat", 1.37);  // 1e3 K to 9.2e6 K
  ASSERT_EQ(init(), 0);
  int off_one = 0;
  for (int k = 1; k < cooling::nt; ++k) off_one += cooling::slope(k) != 1.0 ? 1 : 0;
  ASSERT_GT(off_one, 0) << "every slope is exactly 1: the table does not show the rounding";
  const double rho = 1.0e-24, x = 0.7, amu = 1.660538921e-24, kb = 1.38066e-16;
  const double tn = cooling::temper(cooling::nt), lamn = cooling::lambda(cooling::nt);
  for (const double t0 : {7.7e6, 1.5e6, 3.0e5, 4.1e4, 5.5e3}) {
    for (const double dt : {1.0e9, 1.0e11}) {
      const double tau =
          eos::gmw * amu / ((2.0 * amu / (1.0 + x)) * (amu / x) * kb) * rho * (eos::gamma - 1.0) * lamn / tn * dt;
      const double texact = t0 * std::exp(-tau);
      ASSERT_GT(texact, cooling::temper(1));
      double dudt = 0.0;
      const double u0 = energy(t0);
      cooling::energ_cooling(0.0, 0.0, 0.0, u0, dudt, rho, dt);
      EXPECT_NEAR(temperature(u0 + dudt * dt), texact, 1e-9 * texact) << "T0 " << t0 << " tau " << tau;
    }
  }
}

TEST_F(Cooling, TableIntegrationFollowsEverySegmentTheStepCrosses) {
  // Lambda constant up to T_b = 6.4e4 K and Lambda_b (T/T_b)^2 above it. With tau = dt/t_cool(T_n)
  // dT/dtau = -T_n Lambda(T)/Lambda_n: above T_b 1/T grows by c tau with c = T_n Lambda_b /
  // (Lambda_n T_b^2), below it T falls by T_n Lambda_b/Lambda_n per unit of tau
  setup_test::work_dir dir("cooling_segments");
  {
    std::ofstream f("cooltable.dat");
    f.precision(17);
    for (int i = 0; i < 12; ++i) {
      const double t = 1.0e3 * std::pow(2.0, i);
      f << t << " " << (t <= 6.4e4 ? 1.0e-23 : 1.0e-23 * std::pow(t / 6.4e4, 2.0)) << "\n";
    }
  }
  options::icooling = 2;
  cooling::temp_floor = 10.0;
  ASSERT_EQ(init(), 0);
  const double tb = 6.4e4, lamb = 1.0e-23, tn = cooling::temper(12), lamn = cooling::lambda(12);
  const double c = tn * lamb / (lamn * tb * tb), drop = tn * lamb / lamn;
  const double rho_cgs = 1.0e-24, x = 0.7, amu = 1.660538921e-24, kb = 1.38066e-16;
  // per second of the step
  const double tau_per_s = eos::gmw * amu / ((2.0 * amu / (1.0 + x)) * (amu / x) * kb) * rho_cgs * (eos::gamma - 1.0) *
                           lamn / tn;
  struct crossing_case {
    double t0, tend;  // the step starts at t0 and ends at tend
  };
  // within the upper law, from it across T_b into the constant law (several rows below T_b),
  // and from above the last row down into the constant law
  const crossing_case cases[] = {{3.0e5, 1.0e5}, {3.0e5, 5.0e4}, {3.0e5, 3.0e3}, {1.1e5, 6.3e4}, {3.0e6, 2.0e4}};
  // in cgs and in code units of au, solar masses and G = 1: density, step and energy converted
  for (const bool au : {false, true}) {
    if (au) {
      units::set_units({.dist = 1.496e13, .mass = 1.989e33, .G = 1.0});
      units::set_units_extra();
    }
    const double rho = rho_cgs / units::unit_density;
    for (const auto& cc : cases) {
      const double tau_b = (1.0 / tb - 1.0 / cc.t0) / c;  // time to reach T_b
      const double tau = cc.tend > tb ? (1.0 / cc.tend - 1.0 / cc.t0) / c : tau_b + (tb - cc.tend) / drop;
      const double dt = tau / tau_per_s / units::utime;
      double dudt = 0.0;
      const double u0 = energy(cc.t0);
      cooling::energ_cooling(0.0, 0.0, 0.0, u0, dudt, rho, dt);
      EXPECT_NEAR(temperature(u0 + dudt * dt), cc.tend, 1e-9 * cc.tend) << "T0 " << cc.t0 << (au ? " in au" : "");
    }
  }
}

TEST_F(Cooling, TableFloorAndLimits) {
  setup_test::work_dir dir("cooling_floor");
  options::icooling = 2;
  write_table(12, 0.5);
  ASSERT_EQ(init(), 0);
  // below the floor: lifted exactly to it within the step
  double dudt = 0.0;
  const double dt = 3.0;
  const double u0 = energy(2.0e3);
  cooling::energ_cooling(0.0, 0.0, 0.0, u0, dudt, 1.0e-24, dt);
  EXPECT_NEAR(temperature(u0 + dudt * dt), 1.0e4, 1e-9);
  // cooling so strong that the power-law inversion runs out ends at the floor
  cooling::energ_cooling(0.0, 0.0, 0.0, energy(2.0e4), dudt, 1.0e-10, 1.0e12);
  EXPECT_NEAR(temperature(energy(2.0e4) + dudt * 1.0e12), 1.0e4, 1e-9);
  // a temperature between the floor and the first row follows the first segment's power law
  cooling::temp_floor = 100.0;
  const double rho = 1.0e-24, dtl = 1.0e10;
  const double amu = 1.660538921e-24, kb = 1.38066e-16, x = 0.7;
  const double tn = cooling::temper(12);
  const double tau = eos::gmw * amu / ((2.0 * amu / (1.0 + x)) * (amu / x) * kb) * rho * (eos::gamma - 1.0) *
                     cooling::lambda(12) / tn * dtl;
  const double texact = tn * std::pow(std::pow(500.0 / tn, 0.5) - 0.5 * tau, 2.0);
  cooling::energ_cooling(0.0, 0.0, 0.0, energy(500.0), dudt, rho, dtl);
  EXPECT_LT(texact, 450.0);
  EXPECT_NEAR(temperature(energy(500.0) + dudt * dtl), texact, 1e-9 * texact);
}

TEST_F(Cooling, TableSizes) {
  setup_test::work_dir dir("cooling_sizes");
  options::icooling = 2;
  write_table(1000, 0.3, "cooltable.dat", 1.01);  // exactly the capacity: every row is kept
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(cooling::nt, 1000);
  EXPECT_EQ(cooling::slope(1000), cooling::slope(999));
  EXPECT_EQ(cooling::yfunc(1000), 0.0);
  // a line that is not two numbers ends the table
  {
    std::ofstream f("stops.dat");
    f << "1e3 1e-23\n2e3 2e-23\n4e3 4e-23\n# a comment\n8e3 8e-23\n";
  }
  cooling::cooltable = "stops.dat";
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(cooling::nt, 3);
  struct bad_case {
    const char* name;
    int rows;
    const char* message;
  };
  const bad_case bad[] = {{"more rows than the table holds", 1001, "has more rows than the table holds"},
                          {"one row", 1, "size of cooling table is too small"},
                          {"no row", 0, "size of cooling table is too small"}};
  for (const auto& b : bad) {
    write_table(b.rows, 0.3, "bad.dat");
    cooling::cooltable = "bad.dat";
    EXPECT_THROW(init(), io::program_exit) << b.name;
    EXPECT_NE(log->str().find(b.message), std::string::npos) << b.name << log->str();
  }
  // a repeated or falling temperature has no power law between its rows
  for (const char* rows : {"1e3 1e-23\n2e3 2e-23\n2e3 3e-23\n4e3 4e-23\n", "1e3 1e-23\n4e3 2e-23\n2e3 3e-23\n"}) {
    {
      std::ofstream f("order.dat");
      f << rows;
    }
    cooling::cooltable = "order.dat";
    EXPECT_THROW(init(), io::program_exit) << rows;
    EXPECT_NE(log->str().find("order.dat line 3: temperatures must increase from row to row"), std::string::npos)
        << log->str();
  }
  // a row with a temperature or a cooling function that is not a positive finite number
  for (const char* rows : {"1e3 1e-23\ninf 2e-23\n4e3 4e-23\n", "1e3 1e-23\n2e3 nan\n4e3 4e-23\n",
                           "-1e3 1e-23\n2e3 2e-23\n4e3 4e-23\n", "1e3 -1e-23\n2e3 2e-23\n4e3 4e-23\n",
                           "0 1e-23\n2e3 2e-23\n4e3 4e-23\n", "1e3 1e-23\n2e3 0\n4e3 4e-23\n"}) {
    {
      std::ofstream f("sign.dat");
      f << rows;
    }
    cooling::cooltable = "sign.dat";
    const std::size_t before = log->str().size();
    EXPECT_THROW(init(), io::program_exit) << rows;
    const std::string said = log->str().substr(before);
    EXPECT_NE(said.find(": temperature and cooling function must be positive numbers"), std::string::npos)
        << rows << said;
  }
  // finite rows whose products or ratios overflow the reals: the row whose value does is named
  struct overflow_case {
    const char* rows;
    const char* message;
  };
  const overflow_case overflows[] = {
      {"1e3 1e-23\n2e3 2e-23\n4e3 1e308\n", "over.dat line 3: its cooling function times its temperature overflows"},
      {"1e3 1e-23\n2e3 1e308\n4e3 4e-23\n", "over.dat line 2: its cooling function times the last row's temperature"},
      {"1e3 1e-300\n2e3 1e-23\n4e3 1e100\n", "over.dat line 1: the ratio of its cooling function to the last row's"},
      {"1e3 1e-250\n2e3 1e100\n4e3 1e-50\n", "over.dat line 1: the power-law index from this row to the next"},
  };
  for (const auto& c : overflows) {
    {
      std::ofstream f("over.dat");
      f << c.rows;
    }
    cooling::cooltable = "over.dat";
    const std::size_t before = log->str().size();
    EXPECT_THROW(init(), io::program_exit) << c.rows;
    EXPECT_NE(log->str().find(c.message, before), std::string::npos) << c.rows << log->str().substr(before);
  }
  cooling::cooltable = "missing.dat";
  EXPECT_THROW(init(), io::program_exit);
  EXPECT_NE(log->str().find("error opening cooling table"), std::string::npos);
}

TEST_F(Cooling, TableLinesWithinTheOptionFileLimits) {
  // A table that is not a regular file, or has a line or a length no table of this layout
  // has, stops with the file and the reason, instead of waiting or reading until memory runs
  // out.
  setup_test::work_dir dir("cooling_limits");
  options::icooling = 2;
  std::filesystem::create_symlink("/dev/zero", "zero.dat");
  {
    std::ofstream f("longline.dat");
    f << "1e3 1e-23\n2e3 2e-23 " << std::string(5000, 'x') << "\n4e3 4e-23\n";
  }
  {
    // 900 good rows of 1200 characters each: more than 1 MiB
    std::ofstream f("huge.dat");
    for (int i = 0; i < 900; ++i) f << 1.0e3 * (i + 1) << " 1e-23 " << std::string(1200, ' ') << "\n";
  }
  struct limit_case {
    const char* file;
    const char* reason;
  };
  // a device or a named pipe is refused unread, naming it (a pipe with no writer would make
  // the read wait for ever)
  testing_pipe::named_pipe pipe("pipe.dat");
  ASSERT_TRUE(pipe.made());
  const limit_case cases[] = {{"zero.dat", "error opening cooling table zero.dat: not a regular file"},
                              {"pipe.dat", "error opening cooling table pipe.dat: not a regular file"},
                              {"longline.dat", "longline.dat line 2: line longer than 4096 characters"},
                              {"huge.dat", "file longer than 1048576 bytes"}};
  for (const auto& c : cases) {
    cooling::cooltable = c.file;
    EXPECT_THROW(init(), io::program_exit) << c.file;
    EXPECT_NE(log->str().find(c.reason), std::string::npos) << c.file << log->str();
  }
}

TEST_F(Cooling, RowSearch) {
  const std::vector<double> up{1.0, 2.0, 4.0, 8.0};
  const std::vector<double> down{8.0, 4.0, 2.0, 1.0};
  struct row_case {
    double val;
    int up, down;
  };
  const row_case cases[] = {{0.5, 0, 4}, {1.0, 1, 3}, {1.5, 1, 3}, {2.0, 2, 2}, {7.9, 3, 1}, {8.0, 3, 1}, {9.0, 4, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(cooling::find_in_table(4, up, c.val), c.up) << c.val;
    EXPECT_EQ(cooling::find_in_table(4, down, c.val), c.down) << c.val;
  }
}

TEST_F(Cooling, AnalyticLaws) {
  // Gammie law: dudt falls by u Omega / beta with the Keplerian Omega = r^(-3/2) about the
  // origin (G M = 1); radius 1 with beta 3 lowers dudt by u/3, and the other radii pin the power
  options::icooling = 3;
  double dudt = 0.25;
  cooling::energ_cooling(0.6, 0.0, 0.8, 1.5, dudt, 1.0, 0.1);
  EXPECT_DOUBLE_EQ(dudt, 0.25 - 0.5);
  struct gammie_case {
    double x, y, z, beta;
  };
  const gammie_case radii[] = {{0.0, 0.25, 0.0, 3.0}, {1.2, -1.6, 0.0, 3.0}, {3.0, 4.0, 12.0, 7.5}, {-40.0, 0.0, 30.0, 1.0}};
  for (const auto& c : radii) {
    cooling::beta_cool = c.beta;
    const double r = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    const double omega = 1.0 / (r * std::sqrt(r));
    dudt = 0.25;
    cooling::energ_cooling(c.x, c.y, c.z, 1.5, dudt, 1.0, 0.1);
    EXPECT_NEAR(dudt, 0.25 - 1.5 * omega / c.beta, 1e-14 * (0.25 + 1.5 * omega / c.beta)) << "r = " << r;
  }
  cooling::set_defaults_cooling();
  // Koyama-Inutsuka: only the cooling term, with the coefficient in code units
  options::icooling = 5;
  units::set_units({.dist = 3.086e18, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  EXPECT_EQ(init(), 0);
  const double mp = 1.67262158e-24;
  EXPECT_NEAR(cooling::crate_coef,
              2.0e-26 * units::umass * std::pow(units::utime, 3) / (std::pow(units::udist, 5) * mp * mp),
              1e-12 * cooling::crate_coef);
  // the Lyman-alpha term dominates the hot gas and the CII term the cold: both shown, from the
  // cold neutral medium to the warm ionised gas, subtracted from the dudt passed in
  for (const double tgas : {10.0, 100.0, 3000.0, 1.0e4, 3.0e4, 1.0e5}) {
    dudt = 0.5;
    cooling::energ_cooling(0.0, 0.0, 0.0, 1.0, dudt, 2.0, 0.1, {.Tgas = tgas});
    const double lambda = 1.0e7 * std::exp(-118400.0 / (tgas + 1000.0)) + 1.4e-2 * std::sqrt(tgas) * std::exp(-92.0 / tgas);
    EXPECT_NEAR(dudt, 0.5 - cooling::crate_coef * 2.0 * lambda, 1e-12 * std::abs(dudt - 0.5)) << "T " << tgas;
  }
  EXPECT_THROW(cooling::energ_cooling(0.0, 0.0, 0.0, 1.0, dudt, 2.0, 0.1), io::program_exit);
  // the preparation: explicit cooling with no term is no cooling, and two relaxations clash
  options::icooling = 1;
  EXPECT_EQ(init(), 0);
  EXPECT_EQ(options::icooling, 0);
  cooling::icool_relax_bowen = cooling::icool_relax_stefan = 1;
  EXPECT_THROW(init(), io::program_exit);
  EXPECT_NE(log->str().find("you can\"t have bowen and stefan cooling at the same time"), std::string::npos);
}

TEST_F(Cooling, ImplicitChoiceByLaw) {
  struct type_case {
    int icooling;
    bool h2, implicit;
  };
  const type_case cases[] = {{0, false, false}, {1, false, true}, {2, false, true}, {3, false, false},
                             {5, false, false}, {-1, false, false}, {3, true, true}, {5, true, true}, {0, true, false}};
  for (const auto& c : cases) {
    options::icooling = c.icooling;
    cooling::init_cooling_type(c.h2);
    EXPECT_EQ(cooling::cooling_implicit, c.implicit) << c.icooling << " " << c.h2;
  }
}

TEST_F(Cooling, ExplicitRelaxationTerms) {
  const double rho = 1.0e-15, t = 2000.0, teq = 1500.0, mu = 2.0, kappa = 3.0;
  double q = 0.0, s = 0.0;
  cooling::icool_relax_bowen = 1;
  cooling::calc_cooling_rate(q, s, rho, t, teq, mu, 0.0, kappa);
  EXPECT_NEAR(q, physcon::rg / ((eos::gamma - 1.0) * mu) * rho * (teq - t) / 3.0e-5, 1e-12 * std::abs(q));
  EXPECT_NEAR(s, -t / (teq - t + 1.0e-10), 1e-12);
  cooling::icool_relax_bowen = 0;
  cooling::icool_relax_stefan = 1;
  cooling::calc_cooling_rate(q, s, rho, t, teq, mu, 0.0, kappa);
  EXPECT_NEAR(q, 2.268204e-4 * (std::pow(teq, 4) - std::pow(t, 4)) * kappa, 1e-12 * std::abs(q));
  // the slope is limited to 50 in magnitude
  cooling::calc_cooling_rate(q, s, rho, 1000.0, 999.99, mu, 0.0, kappa);
  EXPECT_EQ(s, 50.0);
  // no term switched on: no rate and no slope
  cooling::icool_relax_stefan = 0;
  cooling::calc_cooling_rate(q, s, rho, t, teq, mu, 0.0, kappa);
  EXPECT_EQ(q, 0.0);
  EXPECT_EQ(s, 0.0);
  // cooling past zero energy within the step ends exactly at the energy of Trad
  options::icooling = 1;
  cooling::icool_relax_stefan = 1;
  const double coef = physcon::rg / ((eos::gamma - 1.0) * mu * units::unit_ergg);
  const double u0 = coef * 5000.0;
  double dudt = 0.0;
  const double dt = 1.0e6;
  cooling::energ_cooling(0.0, 0.0, 0.0, u0, dudt, rho, dt, {.Trad = 300.0, .mu_in = mu, .K2 = 0.0, .kappa = 10.0});
  EXPECT_NEAR(u0 + dudt * dt, coef * 300.0, 1e-9 * coef * 300.0);
  EXPECT_THROW(cooling::energ_cooling(0.0, 0.0, 0.0, u0, dudt, rho, dt, {.Trad = 300.0}), io::program_exit);
}

// Each explicit term alone, formed again from its published law, at temperatures spread over
// its range (and in cold gas, where the regularising 1e-10 of the slopes shows): the rate in
// erg/g/s over the code energy unit and its logarithmic slope, in a system of code units whose
// density and energy units are not 1.
TEST_F(Cooling, ExplicitTermsFollowTheirLaws) {
  units::set_units({.dist = 1.496e13, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  constexpr double kb = 1.38066e-16, mp = 1.67262158e-24, rg = 8.314e7;
  // electron fraction of gas in ionisation balance
  const auto eps_e = [](double t) {
    const double k1 = 1.88e-10 / std::pow(t, 0.644), k2 = 1.83e-18 * t, k3 = 1.35e-9;
    const double k8 = 5.8e-11 * std::sqrt(t) * std::exp(-1.58e5 / t), k9 = 1.7e-4 * k8;
    const double p = 0.5 * k8 / k9, q = k1 * (k2 + k3) / (k3 * k9);
    return (p + std::sqrt(q + p * p)) / q;
  };
  enum term { h0, bowen, dust, stefan };
  struct term_case {
    term which;
    double t, teq, rho_cgs, mu, k2, kappa;
  };
  const term_case cases[] = {
      {h0, 2999.0, 0.0, 1.0e-12, 1.3, 0.0, 0.0},  // below 3000 K: off
      {h0, 3500.0, 0.0, 1.0e-12, 1.3, 0.0, 0.0},  // slope beyond 50: limited
      {h0, 5000.0, 0.0, 1.0e-12, 1.3, 0.0, 0.0},
      {h0, 1.0e4, 0.0, 3.0e-15, 2.0, 0.0, 0.0},
      {h0, 2.0e4, 0.0, 1.0e-12, 1.3, 0.0, 0.0},
      {h0, 1.0e5, 0.0, 1.0e-18, 0.6, 0.0, 0.0},
      {bowen, 2000.0, 1500.0, 1.0e-15, 2.0, 0.0, 0.0},
      {bowen, 300.0, 4000.0, 1.0e-12, 2.3, 0.0, 0.0},
      {bowen, 1.0, 3.0, 1.0e-12, 1.3, 0.0, 0.0},
      {dust, 1000.0, 1500.0, 1.0e-15, 2.0, 1.0e-4, 0.0},
      {dust, 3000.0, 800.0, 1.0e-14, 2.3, 3.0e-3, 0.0},
      {dust, 40.0, 20.0, 1.0e-12, 1.3, 0.5, 0.0},
      {dust, 2.0, 1.0, 1.0e-12, 1.3, 1.0, 0.0},
      {stefan, 2000.0, 1500.0, 1.0e-15, 2.0, 0.0, 3.0},
      {stefan, 30.0, 100.0, 1.0e-15, 2.0, 0.0, 0.2},
      {stefan, 1.0, 2.0, 1.0e-15, 2.0, 0.0, 5.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "term " << c.which << " T " << c.t << " Teq " << c.teq);
    cooling::set_defaults_cooling();
    double q_cgs = 0.0, slope = 0.0;
    switch (c.which) {
      case h0:
        cooling::icool_radiation_h0 = 1;
        if (c.t > 3000.0) {
          q_cgs = -0.2 * 7.3e-19 * eps_e(c.t) * std::exp(-118400.0 / c.t) * c.rho_cgs / (1.4 * mp * 1.4 * mp);
          slope = 118400.0 / c.t + std::log(eps_e(1.001 * c.t) / eps_e(c.t)) / std::log(1.001);
        }
        break;
      case bowen:
        cooling::icool_relax_bowen = 1;
        q_cgs = rg / ((eos::gamma - 1.0) * c.mu) * c.rho_cgs * (c.teq - c.t) / 3.0e-5;
        slope = -c.t / (c.teq - c.t + 1.0e-10);
        break;
      case dust: {
        cooling::icool_dust_collision = 1;
        // pi as the cooling laws take it, 3.1415926536
        const double a = 2.0 * 0.15 * kb * 1.28e-8 * 1.28e-8 / (c.mu * mp * mp) * (1.05 / 1.54) *
                         std::sqrt(2.0 * 3.1415926536 * kb / mp) * 2.0 * c.k2 * c.rho_cgs;
        q_cgs = a * std::sqrt(c.t) * (c.teq - c.t);
        ASSERT_LT(q_cgs, 1.0e6);  // within the law's range
        slope = c.t / (c.teq - c.t + 1.0e-10) + 0.5;
        break;
      }
      case stefan: {
        cooling::icool_relax_stefan = 1;
        const double t4 = std::pow(c.t, 4), teq4 = std::pow(c.teq, 4);
        q_cgs = 4.0 * 5.67051e-5 * (teq4 - t4) * c.kappa;
        slope = -4.0 * t4 / (teq4 - t4 + 1.0e-10);
        break;
      }
    }
    if (std::abs(slope) > 50.0) slope = std::copysign(50.0, slope);
    double q = 0.0, s = 0.0;
    cooling::calc_cooling_rate(q, s, c.rho_cgs / units::unit_density, c.t, c.teq, c.mu, c.k2, c.kappa);
    EXPECT_NEAR(q * units::unit_ergg, q_cgs, 1e-12 * std::abs(q_cgs));
    EXPECT_NEAR(s, slope, 1e-14 * std::abs(slope));
    if (c.which == h0 && c.t > 3000.0) {
      EXPECT_LT(q, 0.0);
    }
  }
}

TEST_F(Cooling, ExplicitRateIsPerUnitOfCodeTime) {
  // in au, solar masses and G = 1 the Bowen relaxation heats at its cgs rate, in code units
  units::set_units({.dist = 1.496e13, .mass = 1.989e33, .G = 1.0});
  units::set_units_extra();
  options::icooling = 1;
  cooling::icool_relax_bowen = 1;
  const double mu = 2.0, t = 1000.0, trad = 1500.0;
  const double rho_cgs = 1.0e-12, rho = rho_cgs / units::unit_density;
  const double coef = physcon::rg / ((eos::gamma - 1.0) * mu * units::unit_ergg);  // u per kelvin
  const double q_cgs = physcon::rg / ((eos::gamma - 1.0) * mu) * rho_cgs * (trad - t) / 3.0e-5;  // erg/g/s
  const cooling::energ_cooling_opts opts{.Trad = trad, .mu_in = mu, .K2 = 0.0, .kappa = 0.0};
  double dudt = 0.0;
  cooling::energ_cooling(0.0, 0.0, 0.0, coef * t, dudt, rho, 1.0e-12, opts);
  EXPECT_NEAR(dudt * units::unit_ergg / units::utime, q_cgs, 1e-10 * q_cgs);
  // a step of 1e4 code times (5e10 s) would cool below zero energy: it ends at the energy of Trad
  double dudt_cool = 0.0;
  const double u_hot = coef * 1.0e5, dt = 1.0e4;
  cooling::energ_cooling(0.0, 0.0, 0.0, u_hot, dudt_cool, rho, dt, opts);
  EXPECT_NEAR(u_hot + dudt_cool * dt, coef * trad, 1e-9 * coef * trad);
}

std::string line(const std::string& tag, const std::string& value10, const std::string& descr) {
  return std::string(20 - tag.size(), ' ') + tag + " =  " + value10 + "    ! " + descr + "\n";
}

TEST_F(Cooling, OptionBlockOfEachLaw) {
  const auto block = [] { return testing_opts::written([](int u) { cooling::write_options_cooling(u); }); };
  const std::string head = "\n# options controlling cooling\n" +
                           line("C_cool", "     0.050", "factor controlling cooling timestep");
  const std::string ic = "cooling function (0=off, 1=explicit, 2=Townsend table, 3=Gammie, 5=KI02)";
  EXPECT_EQ(block(), head + line("icooling", "         0", ic));
  options::icooling = 3;
  EXPECT_EQ(block(), head + line("icooling", "         3", ic) +
                         line("beta_cool", "     3.000", "beta factor in Gammie (2001) cooling"));
  options::icooling = 2;
  const std::string two = block();
  EXPECT_EQ(two, head + line("icooling", "         2", ic) +
                     "           cooltable =  cooltable.dat   ! data file containing cooling function\n" +
                     line("habund", "     0.700", "Hydrogen abundance assumed in cooling function") +
                     line("temp_floor", " 1.000E+04", "Minimum allowed temperature in K"));
  // read back into other values: every key is the block's, and one key makes it complete
  options::icooling = 0;
  cooling::habund = 0.1;
  cooling::temp_floor = 5.0;
  cooling::cooltable = "x";
  bool igotall = true;
  {
    bool imatch = true;
    int ierr = -1;
    cooling::read_options_cooling("not_a_cooling_key", "1", imatch, igotall, ierr);
    EXPECT_FALSE(imatch);
    EXPECT_FALSE(igotall);  // no key of the block yet: one key short of complete
  }
  for (const auto& [k, v] : testing_opts::option_pairs(two)) {
    bool imatch = false;
    int ierr = -1;
    cooling::read_options_cooling(k, v, imatch, igotall, ierr);
    EXPECT_TRUE(imatch) << k;
    EXPECT_EQ(ierr, 0) << k;
    EXPECT_TRUE(igotall);
  }
  EXPECT_EQ(block(), two);
  bool imatch = false;
  int ierr = 0;
  EXPECT_THROW(cooling::read_options_cooling("beta_cool", "0.5", imatch, igotall, ierr), io::program_exit);
  EXPECT_NE(log->str().find("beta_cool must be >= 1"), std::string::npos);
}

// A key of a law that is not chosen is written back when a file gave it a value other than its
// default, so that a rewrite keeps it, and left out when the value read is its default.
TEST_F(Cooling, KeysOfOtherLawsWrittenBackOnlyWhenGivenOtherValues) {
  struct key_case {
    const char* key;
    const char* other;    // a value other than the default
    const char* default_; // the default, as a file writes it
  };
  const key_case cases[] = {{"icool_radiation_H0", "1", "0"}, {"icool_relax_bowen", "1", "0"},
                            {"icool_relax_stefan", "1", "0"},  {"icool_dust_collision", "1", "0"},
                            {"bowen_Cprime", "5.0E-05", "3.0E-05"}, {"cooltable", "mytable.dat", "cooltable.dat"},
                            {"habund", "0.500", "0.700"},       {"temp_floor", "2.000E+03", "1.000E+04"},
                            {"beta_cool", "5.000", "3.000"}};
  const auto block = [] { return testing_opts::written([](int u) { cooling::write_options_cooling(u); }); };
  for (const auto& c : cases) {
    for (const bool given_other : {true, false}) {
      SCOPED_TRACE(testing::Message() << c.key << " = " << (given_other ? c.other : c.default_));
      options::icooling = 0;  // no law: only keys given are written
      cooling::set_defaults_cooling();
      cooling::reset_read_counts_cooling();
      bool imatch = false, igotall = false;
      int ierr = -1;
      cooling::read_options_cooling(c.key, given_other ? c.other : c.default_, imatch, igotall, ierr);
      ASSERT_TRUE(imatch);
      ASSERT_EQ(ierr, 0);
      const std::string text = block();
      bool written = false;
      for (const auto& kv : testing_opts::option_pairs(text)) written = written || kv.first == c.key;
      EXPECT_EQ(written, given_other) << text;
    }
  }
}

TEST_F(Cooling, BlockKeptInTheRuntimeInputFile) {
  setup_test::work_dir dir("cooling_infile");
  namespace rwi = readwrite_infile;
  // no key of an earlier file read is remembered: the external forces write only their own
  // switch, so the comparison below sees the cooling block alone
  externalforces::set_defaults_externalforces();
  externalforces::reset_read_counts_externalforces();
  // nor any key of the time-step block kept from an earlier read
  timestep::set_defaults_timestep();
  // every other block of the file written and read back starts from its defaults: a value
  // left by an earlier test (a refused metallicity, a sink option) would stop the read
  testing_eos::reset_eos_parameters();
  ptmass::set_defaults_ptmass();
  part::nptmass = 0;
  damping::damp = 0.0;
  damping::tdyn_s = 0.0;
  rwi::incl_runtime2 = false;
  rwi::sink_keys_read = false;
  // a disc set-up writes no cooling block
  rwi::write_infile("run.in", "run01.log", "run01.ev", "run_00000.tmp", io::iwritein, io::iprint);
  EXPECT_EQ(setup_test::slurp("run.in").find("cooling"), std::string::npos);
  // cooling switched on: its block is written, read back and written again unchanged
  eos::ieos = 2;
  options::icooling = 3;
  cooling::beta_cool = 7.5;
  timestep::c_cool = 0.2;
  rwi::write_infile("run.in", "run01.log", "run01.ev", "run_00000.tmp", io::iwritein, io::iprint);
  const std::string first = setup_test::slurp("run.in");
  EXPECT_NE(first.find(line("beta_cool", "     7.500", "beta factor in Gammie (2001) cooling")), std::string::npos);
  options::set_default_options();
  eos::ieos = 2;
  cooling::set_defaults_cooling();
  std::string logfile, evfile, dumpfile;
  rwi::read_infile("run.in", logfile, evfile, dumpfile);
  EXPECT_EQ(options::icooling, 3);
  EXPECT_EQ(cooling::beta_cool, 7.5);
  EXPECT_EQ(timestep::c_cool, 0.2);
  rwi::write_infile("run.in", logfile, evfile, dumpfile, io::iwritein, io::iprint);
  const std::string second = setup_test::slurp("run.in");
  EXPECT_EQ(second.substr(second.find('\n')), first.substr(first.find('\n')));  // all but the date line
  testing_eos::reset_eos_parameters();
  timestep::set_defaults_timestep();
}

}  // namespace
}  // namespace corvane
