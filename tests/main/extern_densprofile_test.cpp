// Tabulated density profile: enclosed mass, table file, loader and force.
#include "main/extern_densprofile.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "extern_test_util.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/units.hpp"
#include "named_pipe.hpp"

namespace corvane {
namespace {

namespace dp = extern_densprofile;
constexpr double fourpi3 = 4.1887902048;

class ExternDensprofile : public ::testing::Test {
 protected:
  void SetUp() override {
    units::set_units({.dist = 1.0, .mass = 1.0, .G = 1.0});  // G = 1 in code units
    dp::r2tab.deallocate();
    dp::ftab.deallocate();
    fort::attach(io::iprint, &log_);
    fort::attach(fort::stdout_unit, &log_);
  }
  void TearDown() override {
    units::set_units();
    fort::detach(fort::stdout_unit);
    fort::detach(io::iprint);
    dp::r2tab.deallocate();
    dp::ftab.deallocate();
  }
  // A uniform sphere of density rho0 and radius 1 in n rows.
  void write_uniform(int n, double rho0) {
    std::vector<double> r(static_cast<std::size_t>(n)), rho(static_cast<std::size_t>(n), rho0);
    for (int i = 0; i < n; ++i) r[static_cast<std::size_t>(i)] = (i + 1.0) / n;
    int ierr = 1;
    dp::write_rhotab(dp::rhotabfile, r, rho, n, 0.5, 5. / 3., rho0, ierr);
    ASSERT_EQ(ierr, 0);
  }
  testing_util::scoped_tmpdir tmp_;
  std::ostringstream log_;
};

TEST_F(ExternDensprofile, EnclosedMassOfShells) {
  const std::vector<double> r = {1.0, 2.0, 3.0};
  const std::vector<double> rho = {3.0, 2.0, 1.0};
  std::vector<double> m(3);
  double tot = 0.0;
  dp::calc_menc(3, r, rho, m, &tot);
  EXPECT_DOUBLE_EQ(m[0], fourpi3 * 3.0);
  EXPECT_DOUBLE_EQ(m[1], fourpi3 * (3.0 + 7.0 * 2.0));
  EXPECT_DOUBLE_EQ(m[2], fourpi3 * (3.0 + 14.0 + 19.0));
  EXPECT_EQ(tot, m[2]);
  dp::calc_menc(0, r, rho, {}, &tot);
  EXPECT_EQ(tot, 0.0);
}

TEST_F(ExternDensprofile, TableWrittenReadsBackExactly) {
  const std::vector<double> r = {0.1, 0.2345678901234567, 1.0 / 3.0};
  const std::vector<double> rho = {7.0, 1.0e-20, 3.14159e5};
  int ierr = 1;
  dp::write_rhotab("table.tab", r, rho, 3, 0.123456789, 1.4, 7.0, ierr);
  ASSERT_EQ(ierr, 0);
  std::vector<double> rr(10), rrho(10);
  int nread = 0;
  double polyk = 0, gamma = 0, rhoc = 0;
  dp::read_rhotab("table.tab", 10, rr, rrho, nread, polyk, gamma, rhoc, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nread, 3);
  EXPECT_EQ(polyk, 0.123456789);
  EXPECT_EQ(gamma, 1.4);
  EXPECT_EQ(rhoc, 7.0);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(rr[static_cast<std::size_t>(i)], r[static_cast<std::size_t>(i)]);
    EXPECT_EQ(rrho[static_cast<std::size_t>(i)], rho[static_cast<std::size_t>(i)]);
  }
  EXPECT_NE(log_.str().find("Read density profile...  ierr = "), std::string::npos);
}

// A write that fails only when the data are flushed (a full device) is reported.
TEST_F(ExternDensprofile, FailedWriteIsReported) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const std::vector<double> r = {0.1, 0.2, 0.3}, rho = {3.0, 2.0, 1.0};
  int ierr = 0;
  dp::write_rhotab("/dev/full", r, rho, 3, 1.0, 1.4, 3.0, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_NE(log_.str().find("Error writing /dev/full"), std::string::npos) << log_.str();
}

TEST_F(ExternDensprofile, SearchingReaderFindsTheFileAndItsMass) {
  write_uniform(20, 0.75);
  std::vector<double> r(30), rho(30);
  int npts = 0, ierr = 1;
  double polyk = 0, gamma = 0, rhoc = 0, mstar = 0;
  bool iexist = false;
  dp::read_rhotab_wrapper(dp::rhotabfile, 30, r, rho, npts, polyk, gamma, rhoc, mstar, iexist, ierr);
  EXPECT_TRUE(iexist);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(npts, 20);
  EXPECT_EQ(rhoc, 0.75);
  EXPECT_NEAR(mstar, fourpi3 * 0.75, 1e-13);
}

TEST_F(ExternDensprofile, BadFilesAreReported) {
  struct bad_file {
    std::string text;
    const char* message;
  };
  const bad_file cases[] = {
      {"# 1.0 1.0\n", "Error reading first line of header from bad.tab"},
      {"# 1.0 1.0 1.0\n# many\n", "Error reading second line of header from bad.tab"},
      {"# 1.0 1.0 1.0\n# 5001\n", "Error with too many entries in density profile file"},
      {"# 1.0 1.0 1.0\n# 3\n0.1 1.0\n0.2 1.0\n", "Error reading data from bad.tab"},
      // a line beyond the capacity of the read, and a header that never ends
      {"# 1.0 1.0 1.0\n# 2\n0.1 1.0\n0.2" + std::string(5000, ' ') + "1.0\n",
       "Error reading data from bad.tab: line longer than 4096 characters"},
      {"# 1.0 1.0 1.0\n" + std::string(2'000'000, '\n'),
       "Error reading second line of header from bad.tab: file longer than 1048576 bytes"},
      // a value left out (a null value or a slash) would keep the value the caller's array held
      {"# 1.0 1.0 1.0\n# 3\n0.1 1.0\n0.2,,\n0.3 1.0\n", "Error in density profile bad.tab: row 2: a value is missing"},
      {"# 1.0 1.0 1.0\n# 3\n0.1 1.0\n0.2 /\n0.3 1.0\n", "Error in density profile bad.tab: row 2: a value is missing"},
      {"# 1.0 1.0 1.0\n# 3\n0.1 1.0\n/\n0.3 1.0\n0.4 1.0\n",
       "Error in density profile bad.tab: row 2: a value is missing"},
      {"# 1.0,,1.0\n# 2\n0.1 1.0\n0.2 1.0\n", "Error reading first line of header from bad.tab: a value is missing"},
      {"# 1.0 1.0 1.0\n# 2\n-0.1 1.0\n0.2 1.0\n",
       "Error in density profile bad.tab: row 1: radius and density must not be negative"},
      {"# 1.0 1.0 1.0\n# 2\n0.1 1.0\n0.2 -1.0\n",
       "Error in density profile bad.tab: row 2: radius and density must not be negative"},
  };
  for (const bad_file& c : cases) {
    std::ofstream("bad.tab") << c.text;
    // the arrays hold other values before the read: none of them may be taken for the file's
    std::vector<double> r(dp::nrhotab + 1, 7.0), rho(dp::nrhotab + 1, 7.0);
    int nread = 0, ierr = 0;
    double polyk = 7.0, gamma = 7.0, rhoc = 7.0;
    log_.str("");
    dp::read_rhotab("bad.tab", dp::nrhotab + 1, r, rho, nread, polyk, gamma, rhoc, ierr);
    EXPECT_NE(ierr, 0) << c.message;
    EXPECT_NE(log_.str().find(c.message), std::string::npos) << log_.str();
  }
  int nread = 0, ierr = 0;
  double polyk, gamma, rhoc;
  std::vector<double> r(4), rho(4);
  dp::read_rhotab("missing.tab", 4, r, rho, nread, polyk, gamma, rhoc, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_NE(log_.str().find("Error opening missing.tab"), std::string::npos);
  // a named pipe is refused unread, naming it: with no writer the read would wait for ever
  testing_pipe::named_pipe pipe("pipe.tab");
  ASSERT_TRUE(pipe.made());
  ierr = 0;
  dp::read_rhotab("pipe.tab", 4, r, rho, nread, polyk, gamma, rhoc, ierr);
  EXPECT_EQ(ierr, fort::iostat_not_regular);
  EXPECT_NE(log_.str().find("Error opening pipe.tab: not a regular file"), std::string::npos) << log_.str();
}

TEST_F(ExternDensprofile, UniformSphereForce) {
  write_uniform(100, 3.0);
  double fx = 9, fy = 9, fz = 9, phi = 9;
  // Before loading the force is zero and phi is left alone.
  dp::densityprofile_force(0.3, 0.2, 0.1, fx, fy, fz, phi);
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(phi, 9.0);
  int ierr = 1;
  dp::load_extern_densityprofile(ierr);
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(dp::ntab, 100);
  for (int i = 2; i <= 100; ++i) EXPECT_NEAR(dp::ftab(i), -fourpi3 * 3.0, 1e-12) << i;
  EXPECT_EQ(dp::ftab(1), 0.0);
  // Inside: the acceleration of the uniform sphere, phi = q f.
  dp::densityprofile_force(0.3, 0.2, 0.1, fx, fy, fz, phi);
  EXPECT_NEAR(fx, -fourpi3 * 3.0 * 0.3, 1e-12);
  EXPECT_NEAR(phi, -fourpi3 * 3.0 * 0.14, 1e-12);
  // At and beyond the outer radius the point mass of the whole sphere.
  dp::densityprofile_force(1.0, 0.0, 0.0, fx, fy, fz, phi);
  EXPECT_EQ(fx, dp::fsurf);
  dp::densityprofile_force(0.0, 0.0, 2.0, fx, fy, fz, phi);
  EXPECT_NEAR(fz, -fourpi3 * 3.0 / 4.0, 1e-12);
  EXPECT_NEAR(phi, -fourpi3 * 3.0 / 2.0, 1e-12);
  // Inside the first row: nothing.
  dp::densityprofile_force(0.001, 0.0, 0.0, fx, fy, fz, phi);
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(phi, 0.0);
  // A second load keeps the first tables.
  dp::load_extern_densityprofile(ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_NE(log_.str().find("Error allocating in load_extern_densityprofile"), std::string::npos);
  EXPECT_EQ(dp::ntab, 100);
}

TEST_F(ExternDensprofile, LoaderRefusesMissingAndEmptyTables) {
  int ierr = 0;
  dp::load_extern_densityprofile(ierr);
  EXPECT_EQ(ierr, 1);
  std::ofstream(std::string(dp::rhotabfile)) << "# 1.0 1.0 1.0\n# 0\n";
  dp::load_extern_densityprofile(ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_FALSE(dp::r2tab.allocated());
}

}  // namespace
}  // namespace corvane
