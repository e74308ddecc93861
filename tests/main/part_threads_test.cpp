// The threaded loops of the particle store: the identities set by init_part and the
// accretion of the particles outside a sphere, checked particle by particle on one thread
// and on several.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>

#include "main/dim.hpp"
#include "main/part.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

class PartThreads : public ::testing::Test {
 protected:
  static constexpr int np = 5000;
  testing::TreeStore store{np};
};

TEST_F(PartThreads, EveryIdentityIsItsSlotNumber) {
  for (const int nt : {1, 4, 8}) {
    omp_set_num_threads(nt);
    for (int i = 1; i <= dim::maxp; ++i) part::iorig(i) = -1;
    part::init_part();
    EXPECT_EQ(part::norig, dim::maxp);
    int nwrong = 0;
    for (int i = 1; i <= dim::maxp; ++i) nwrong += part::iorig(i) == i ? 0 : 1;
    EXPECT_EQ(nwrong, 0) << nt << " threads";
  }
}

// Exactly the particles beyond the radius are marked accreted, with |h| kept; the others,
// those on the sphere and those already accreted inside it, are left as they were.
TEST_F(PartThreads, ParticlesOutsideTheSphereAreAccreted) {
  for (const int nt : {1, 4, 8}) {
    std::mt19937_64 gen(3);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 1; i <= np; ++i) testing::TreeStore::put(i, u(gen), u(gen), u(gen), 0.1 + 0.01 * (i % 7));
    part::xyzh(1, 1) = 0.6;  // on the sphere: r^2 = 0.36 exactly
    part::xyzh(2, 1) = part::xyzh(3, 1) = 0.0;
    part::xyzh(4, 2) = -0.2;  // accreted before
    testing::TreeStore::set_counts(np);
    const fort::cols<double, 4> before = part::xyzh;
    omp_set_num_threads(nt);
    part::accrete_particles_outside_sphere(0.6);
    int nout = 0, nwrong = 0;
    for (int i = 1; i <= np; ++i) {
      const double x = before(1, i), y = before(2, i), z = before(3, i), h = before(4, i);
      const bool outside = x * x + y * y + z * z > 0.36;
      nout += outside ? 1 : 0;
      for (int k = 1; k <= 3; ++k) nwrong += part::xyzh(k, i) == before(k, i) ? 0 : 1;
      nwrong += part::xyzh(4, i) == (outside ? -std::fabs(h) : h) ? 0 : 1;
    }
    EXPECT_EQ(nwrong, 0) << nt << " threads";
    EXPECT_GT(nout, np / 2);
    EXPECT_EQ(part::xyzh(4, 1), 0.1 + 0.01);
  }
}

}  // namespace
}  // namespace corvane
