// The particle loop of the stretch mapping on one thread and on several: for a density
// function and a table, in spherical, cylindrical and Cartesian coordinates, from an offset
// start and with particles that do not converge, the particles and the error code are the
// same bit for bit.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <sstream>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/geometry.hpp"
#include "setup/stretchmap.hpp"

namespace corvane {
namespace {

double rho_steep(double x) { return std::exp(-3.0 * x); }
// a jump by a factor of 1000 that the particles near it cannot resolve
double rho_step(double x) { return x < 0.5 ? 1.0 : 1000.0; }

struct stretch_case {
  const char* name;
  bool table;
  stretchmap::density_func rhofunc;
  int geom, coord, start;
  double xmin, xmax;
  int err;  // the error code the mapping reports (0: none)
};

class StretchMapThreads : public ::testing::Test {
 protected:
  static constexpr int np = 4000;
  std::ostringstream log;
  int threads0 = omp_get_max_threads();
  void SetUp() override { fort::attach(6, &log); }
  void TearDown() override {
    omp_set_num_threads(threads0);
    fort::detach(6);
  }
  // np particles uniform in the unit ball, stretched on nthreads threads; the error code last
  static std::vector<double> run(const stretch_case& c, int nthreads) {
    fort::cols<double, 4> xyzh(np);
    std::mt19937_64 gen(9);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 1; i <= np;) {
      const double x = u(gen), y = u(gen), z = u(gen);
      if (x * x + y * y + z * z > 1.0) continue;
      xyzh(1, i) = x;
      xyzh(2, i) = y;
      xyzh(3, i) = z;
      xyzh(4, i) = 0.1;
      ++i;
    }
    std::vector<double> rhotab(200);
    for (std::size_t k = 0; k < rhotab.size(); ++k) {
      rhotab[k] = rho_steep(c.xmin + (c.xmax - c.xmin) * static_cast<double>(k) / (rhotab.size() - 1));
    }
    int err = 0;
    omp_set_num_threads(nthreads);
    stretchmap::profile_opts opts{.rhofunc = c.table ? nullptr : c.rhofunc,
                                  .start = c.start,
                                  .geom = c.geom,
                                  .coord = c.coord,
                                  .verbose = false,
                                  .err = &err};
    if (c.table) opts.rhotab = std::span<const double>(rhotab);
    stretchmap::set_density_profile(np, xyzh, c.xmin, c.xmax, opts);
    std::vector<double> out(xyzh.data(), xyzh.data() + 4L * np);
    out.push_back(err);
    return out;
  }
};

TEST_F(StretchMapThreads, ParticlesDoNotDependOnTheThreadCount) {
  const stretch_case cases[] = {
      {"spherical radius, density function", false, rho_steep, geometry::igeom_spherical, 1, 0, 0.0, 1.0, 0},
      {"cylindrical radius, table, from particle 1001", true, nullptr, geometry::igeom_cylindrical, 1, 1000, 0.0, 1.0,
       0},
      {"Cartesian y, a jump that does not converge", false, rho_step, geometry::igeom_cartesian, 2, 0, -1.0, 1.0,
       stretchmap::ierr_not_converged},
  };
  for (const stretch_case& c : cases) {
    const std::vector<double> one = run(c, 1);
    EXPECT_EQ(one.back(), c.err) << c.name;
    for (const int nt : {4, 8}) EXPECT_EQ(run(c, nt), one) << c.name << ", " << nt << " threads";
  }
}

}  // namespace
}  // namespace corvane
