/*
 * Fills boxes with cubic, close-packed, hexagonal and random particle sets through set_unifdis and
 * compares them with positions, counts and neighbour distances worked out independently. Particles
 * are appended after np, so tests either reset it, use a separate count or rely on the offset to
 * tell old from new. Cuts by radius, cylinder or ellipsoid come before the mask, and a density
 * function stretches the new particles. Refused input surfaces as an io::program_exit exception,
 * with the message captured from units 6 and 0. The slab test runs the same machinery through
 * set_slab.
 */
#include "setup/unifdis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/random.hpp"
#include "setup/slab.hpp"

namespace corvane {
namespace {

using unifdis::set_unifdis;

bool mask_none(std::int64_t) { return false; }
// Paired in the mask test with a lambda that accepts even numbers, so that together they claim
// each point once.
bool mask_odd(std::int64_t ip) { return ip % 2 == 1; }
double rho_ramp(double x) { return 1.0 + x; }

class UnifDis : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both units are captured because the fatal message for an unknown lattice is expected on each
    // of them. TearDown detaches them while the streams still exist.
    fort::attach(6, &log);
    fort::attach(0, &errlog);
    xyzh.allocate(20000);
  }
  void TearDown() override {
    fort::detach(6);
    fort::detach(0);
  }
  std::ostringstream log, errlog;
  fort::cols<double, 4> xyzh;
  int np = 0;
};

TEST_F(UnifDis, CubicUnitBox) {
  set_unifdis("cubic", 0, 0, -0.5, 0.5, -0.5, 0.5, -0.5, 0.5, 0.1, 1.2, np, xyzh, false);
  ASSERT_EQ(np, 1000);
  int i = 0;
  // The loops mirror the storage order: x runs fastest, then y, then z. Points sit half a spacing
  // inside the walls, so particle 12 (l = 1, j = 1, k = 0) is at (-0.35, -0.35, -0.45).
  for (int k = 0; k < 10; ++k)
    for (int j = 0; j < 10; ++j)
      for (int l = 0; l < 10; ++l) {
        ++i;
        EXPECT_NEAR(xyzh(1, i), -0.45 + 0.1 * l, 1e-15);
        EXPECT_NEAR(xyzh(2, i), -0.45 + 0.1 * j, 1e-15);
        EXPECT_NEAR(xyzh(3, i), -0.45 + 0.1 * k, 1e-15);
        EXPECT_DOUBLE_EQ(xyzh(4, i), 0.12);
      }
  EXPECT_NE(log.str().find(" particles set on  10 x  10 x  10 uniform cubic lattice "), std::string::npos) << log.str();
}

TEST_F(UnifDis, LatticeNames) {
  int n1 = 0;
  // Trailing blanks in the name are ignored, but the capital in "Cubic" below is not accepted.
  set_unifdis("cubic   ", 0, 0, 0, 1, 0, 1, 0, 1, 0.25, 1.0, n1, xyzh, false, {.verbose = false});
  EXPECT_EQ(n1, 64);
  EXPECT_THROW(set_unifdis("Cubic", 0, 0, 0, 1, 0, 1, 0, 1, 0.25, 1.0, np, xyzh, false), io::program_exit);
  EXPECT_NE(log.str().find("unknown lattice choice 'Cubic' in set_unifdis"), std::string::npos);
  EXPECT_NE(errlog.str().find("unknown lattice choice 'Cubic' in set_unifdis"), std::string::npos);

  fort::cols<double, 4> other(20000);
  int n2 = 0, n3 = 0;
  set_unifdis("hcp", 0, 0, 0, 1, 0, 1, 0, 1, 0.2, 1.0, n2, xyzh, true, {.verbose = false});
  set_unifdis("hexagonal", 0, 0, 0, 1, 0, 1, 0, 1, 0.2, 1.0, n3, other, true, {.verbose = false});
  ASSERT_EQ(n2, n3);
  for (int i = 1; i <= n2; ++i)
    for (int j = 1; j <= 4; ++j) ASSERT_EQ(xyzh(j, i), other(j, i));

  EXPECT_TRUE(unifdis::is_valid_lattice("hcp"));
  EXPECT_TRUE(unifdis::is_valid_lattice("random  "));
  // set_unifdis takes "hexagonal" as another name for "hcp", yet the validity check knows only the
  // short one.
  EXPECT_FALSE(unifdis::is_valid_lattice("hexagonal"));
  EXPECT_TRUE(unifdis::is_closepacked("closepacked   "));
  EXPECT_FALSE(unifdis::is_closepacked("hcp"));
}

TEST_F(UnifDis, UnusableSpacingOrBoxIsRefused) {
  struct tcase {
    double delta, hfact, zmax;
  };
  // Each case spoils one value: zero spacing, negative spacing, zero smoothing factor, then a box
  // without height. np must still be 0 afterwards, so nothing was added before the refusal.
  for (const auto& c : {tcase{0.0, 1.0, 1.0}, tcase{-0.1, 1.0, 1.0}, tcase{0.1, 0.0, 1.0}, tcase{0.1, 1.0, 0.0}}) {
    log.str("");
    EXPECT_THROW(set_unifdis("cubic", 0, 0, 0, 1, 0, 1, 0, c.zmax, c.delta, c.hfact, np, xyzh, false),
                 io::program_exit);
    EXPECT_NE(log.str().find("FATAL ERROR! set_unifdis"), std::string::npos);
    EXPECT_EQ(np, 0);
  }
}

TEST_F(UnifDis, CapacityOverflowStops) {
  fort::cols<double, 4> small(10);
  // A spacing of 0.25 asks for 64 points where there is room for 10. The message must appear even
  // with verbose off.
  EXPECT_THROW(set_unifdis("cubic", 0, 0, 0, 1, 0, 1, 0, 1, 0.25, 1.0, np, small, false, {.verbose = false}),
               io::program_exit);
  EXPECT_NE(log.str().find("ipart > maxp: rebuild with cmake -DCORVANE_MAXP=<larger number>"), std::string::npos);
}

// On a lattice of integer points (box -0.5..3.5, spacing 1) the cut bounds are exact numbers:
// points on the sphere, the cylinder and the ellipsoid surface are kept, and the counts
// agree with a brute-force count over the lattice.
TEST_F(UnifDis, CutsKeepTheirBoundaries) {
  auto count = [](auto keep) {
    int n = 0;
    for (int z = 0; z <= 3; ++z)
      for (int y = 0; y <= 3; ++y)
        for (int x = 0; x <= 3; ++x) n += keep(x, y, z) ? 1 : 0;
    return n;
  };
  auto has_point = [&](int n, double x, double y, double z) {
    // Comparing doubles with == works here because the lattice coordinates are small integers,
    // which are represented exactly.
    for (int i = 1; i <= n; ++i)
      if (xyzh(1, i) == x && xyzh(2, i) == y && xyzh(3, i) == z) return true;
    return false;
  };
  struct tcase {
    unifdis::unifdis_opts opts;
    int expected;
    std::array<double, 3> surface_point;
  };
  // The expected counts use the bounds in integer form: semi-axes 2, 4, 1 give x^2/4 + y^2/16 +
  // z^2 <= 1, or 4x^2 + y^2 + 16z^2 <= 16. The point (2, 0, 0) gives exactly 16 and is kept by
  // both the inside and the outside cut. (3, 3, 3) is far outside, so finding it shows that the
  // last case cuts nothing.
  const tcase cases[] = {
      {{.rmin = 1.0, .rmax = 3.0}, count([](int x, int y, int z) { return x * x + y * y + z * z <= 9 && x * x + y * y + z * z >= 1; }),
       {2, 1, 2}},
      {{.rcylmin = 1.0, .rcylmax = 3.0}, count([](int x, int y, int) { return x * x + y * y <= 9 && x * x + y * y >= 1; }),
       {3, 0, 1}},
      {{.rellipsoid = std::array<double, 3>{2.0, 4.0, 1.0}, .in_ellipsoid = true},
       count([](int x, int y, int z) { return 4 * x * x + y * y + 16 * z * z <= 16; }), {2, 0, 0}},
      {{.rellipsoid = std::array<double, 3>{2.0, 4.0, 1.0}, .in_ellipsoid = false},
       count([](int x, int y, int z) { return 4 * x * x + y * y + 16 * z * z >= 16; }), {2, 0, 0}},
      // an ellipsoid without the inside/outside choice cuts nothing
      {{.rellipsoid = std::array<double, 3>{2.0, 4.0, 1.0}}, 64, {3, 3, 3}},
  };
  for (const auto& c : cases) {
    np = 0;
    unifdis::unifdis_opts o = c.opts;
    o.verbose = false;
    set_unifdis("cubic", 0, 0, -0.5, 3.5, -0.5, 3.5, -0.5, 3.5, 1.0, 1.0, np, xyzh, false, o);
    EXPECT_EQ(np, c.expected);
    EXPECT_TRUE(has_point(np, c.surface_point[0], c.surface_point[1], c.surface_point[2]));
  }
}

TEST_F(UnifDis, MaskSeesTheRunningCountOfPointsThatPassTheCuts) {
  np = 5;
  std::int64_t nptot = 100;
  set_unifdis("cubic", 0, 0, -0.5, 3.5, -0.5, 3.5, -0.5, 3.5, 1.0, 1.0, np, xyzh, false,
              {.rmax = 3.0, .nptot = &nptot, .verbose = false, .mask = mask_none});
  EXPECT_EQ(np, 5);
  // The mask rejects all points, so np stays at 5 while nptot still advances by those within the
  // radius: 29 lattice points have x^2 + y^2 + z^2 <= 9, taking it from 100 to 129.
  const std::int64_t inside = nptot - 100;
  EXPECT_GT(inside, 0);
  // two processes with complementary masks share the same points without gaps or overlap
  std::int64_t t1 = 0, t2 = 0;
  int n1 = 0, n2 = 0;
  fort::cols<double, 4> b(20000);
  set_unifdis("cubic", 0, 0, -0.5, 3.5, -0.5, 3.5, -0.5, 3.5, 1.0, 1.0, n1, xyzh, false,
              {.rmax = 3.0, .nptot = &t1, .verbose = false, .mask = mask_odd});
  set_unifdis("cubic", 0, 0, -0.5, 3.5, -0.5, 3.5, -0.5, 3.5, 1.0, 1.0, n2, b, false,
              {.rmax = 3.0, .nptot = &t2, .verbose = false, .mask = [](std::int64_t ip) { return ip % 2 == 0; }});
  EXPECT_EQ(n1 + n2, inside);
  EXPECT_EQ(t1, inside);
  EXPECT_EQ(t2, inside);
}

TEST_F(UnifDis, ClosePackedCountsAndPeriodicAdjustment) {
  set_unifdis("closepacked", 0, 0, 0, 1, 0, 1, 0, 1, 0.3, 1.0, np, xyzh, false, {.verbose = false});
  // The counts match rounding up: 1 / 0.3 = 3.33 gives 4 per row, 1 / 0.2598 = 3.85 gives 4 rows
  // and 1 / 0.2449 = 4.08 gives 5 layers.
  EXPECT_EQ(np, 4 * 4 * 5);

  np = 0;
  set_unifdis("closepacked", 0, 0, 0, 1, 0, 1, 0, 1, 0.3, 1.0, np, xyzh, true);
  // The stacking repeats after 2 rows and 3 layers, so a periodic box needs an even number of rows
  // and a multiple of 3 layers; the 5 layers above become 3.
  ASSERT_EQ(np, 4 * 4 * 3);
  EXPECT_NE(log.str().find(fort::format("(1x,'enforcing periodicity: nx, ny, nz = ',i6,2(' x',i6),',  np = ',i8)", 4,
                                        4, 3, 48)),
            std::string::npos);
  // row 1 starts at delx/2, row 2 is shifted by delx = 0.15 and the spacing along x is 0.25
  EXPECT_NEAR(xyzh(1, 1), 0.075, 1e-15);
  EXPECT_NEAR(xyzh(1, 2), 0.325, 1e-15);
  EXPECT_NEAR(xyzh(1, 5), 0.225, 1e-15);
  // The smoothing length follows the adjusted spacing 1 / 4, not the requested 0.3.
  EXPECT_DOUBLE_EQ(xyzh(4, 1), 0.25);

  // rows and layers given: 7 rows become 6, 4 layers become 3, and the x spacing stays delta
  np = 0;
  set_unifdis("closepacked", 0, 0, 0, 1, 0, 1, 0, 1, 0.3, 1.0, np, xyzh, true, {.npy = 7, .npz = 4, .verbose = false});
  EXPECT_EQ(np, 4 * 6 * 3);
  EXPECT_NEAR(xyzh(1, 2) - xyzh(1, 1), 0.3, 1e-15);

  int ny = 0, nz = 0;
  unifdis::get_ny_nz_closepacked(0.3, 0, 1, 0, 1, ny, nz);
  EXPECT_EQ(ny, 4);
  EXPECT_EQ(nz, 3);
}

// Every particle well inside a close-packed block has twelve neighbours at exactly the lattice
// spacing and none closer (brute force over all pairs).
TEST_F(UnifDis, ClosePackedLatticesHaveTwelveNearestNeighbours) {
  for (const char* lattice : {"closepacked", "hcp"}) {
    np = 0;
    const double delta = 0.5;
    set_unifdis(lattice, 0, 0, 0, 3, 0, 3, 0, 3, delta, 1.0, np, xyzh, false, {.verbose = false});
    int tested = 0;
    for (int i = 1; i <= np; ++i) {
      const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i);
      // Points within two spacings of a wall are skipped, since their neighbour shell could be cut
      // off by the edge of the block.
      if (x < 1.0 || x > 2.0 || y < 1.0 || y > 2.0 || z < 1.0 || z > 2.0) continue;
      ++tested;
      int nnear = 0;
      double dmin = std::numeric_limits<double>::max();
      for (int j = 1; j <= np; ++j) {
        if (j == i) continue;
        const double d = std::hypot(xyzh(1, j) - x, xyzh(2, j) - y, xyzh(3, j) - z);
        dmin = std::min(dmin, d);
        if (std::abs(d - delta) < 1e-9) ++nnear;
      }
      EXPECT_NEAR(dmin, delta, 1e-9) << lattice;
      EXPECT_EQ(nnear, 12) << lattice << " particle " << i;
    }
    // Guards against a pass in which no particle was far enough inside to be tested.
    EXPECT_GT(tested, 10) << lattice;
  }
}

TEST_F(UnifDis, RandomDrawsThreeNumbersPerCandidateWhateverTheCuts) {
  // the generator's second stream lives in random: start both calls from the same state
  const std::int32_t saved = random::iran2_saved;
  set_unifdis("random", 0, 0, -1, 1, -1, 1, -1, 1, 0.2, 1.0, np, xyzh, false, {.inputiseed = -77});
  // One candidate per delta^3 of volume: 8 / 0.008 = 1000.
  EXPECT_EQ(np, 1000);
  EXPECT_NE(log.str().find("random seed = "), std::string::npos);
  fort::cols<double, 4> cut(20000);
  int ncut = 0;
  // The first call advanced this state, and the seed alone does not restore it; without this line
  // the two sequences could differ.
  random::iran2_saved = saved;
  set_unifdis("random", 0, 0, -1, 1, -1, 1, -1, 1, 0.2, 1.0, ncut, cut, false,
              {.rmax = 0.8, .inputiseed = -77, .verbose = false});
  // the cut set is the uncut set with the outer points left out, in the same order
  int k = 0;
  for (int i = 1; i <= np; ++i) {
    const double r = std::hypot(xyzh(1, i), xyzh(2, i), xyzh(3, i));
    // Compares squares: 0.64 is rmax^2 for rmax = 0.8.
    if (r * r > 0.64) continue;
    ++k;
    // Stops before reading past the cut set; the equality after the loop then rules out surplus
    // particles.
    ASSERT_LE(k, ncut);
    for (int j = 1; j <= 3; ++j) ASSERT_EQ(cut(j, k), xyzh(j, i));
  }
  EXPECT_EQ(k, ncut);
  for (int i = 1; i <= np; ++i) EXPECT_EQ(xyzh(4, i), 0.2);
}

TEST_F(UnifDis, StretchOnlyMovesTheNewParticlesAndKeepsErr) {
  np = 0;
  set_unifdis("cubic", 0, 0, 0, 1, 0, 1, 0, 1, 0.25, 1.0, np, xyzh, false, {.verbose = false});
  const double x1 = xyzh(2, 1);
  // A successful stretch leaves err untouched, so the arbitrary 17 must survive.
  int err = 17;
  set_unifdis("cubic", 0, 0, 0, 1, 0, 1, 0, 1, 0.25, 1.0, np, xyzh, false,
              {.rhofunc = rho_ramp, .verbose = false, .dir = 2, .err = &err});
  EXPECT_EQ(np, 128);
  EXPECT_EQ(err, 17);
  EXPECT_EQ(xyzh(2, 1), x1);
  // along y with rho = 1 + y the enclosed mass is y + y^2/2: a particle at uniform position u
  // moves to -1 + sqrt(1 + 3u); x and z are kept. The integral leaves out the half cell at
  // the lower end, an error of about rho(0) (y/ngrid)/2 in the enclosed mass.
  for (int i = 65; i <= 128; ++i) {
    // Particle i - 64 is the unstretched twin from the first call. For u = 0.125 the target is -1
    // + sqrt(1.375) = 0.1726, lower than u because the total mass 1.5 is weighted towards large y.
    const double u = xyzh(2, i - 64);
    EXPECT_NEAR(xyzh(2, i), -1.0 + std::sqrt(1.0 + 3.0 * u), 1e-4);
    EXPECT_EQ(xyzh(1, i), xyzh(1, i - 64));
  }
}

TEST_F(UnifDis, SlabIsAPeriodicClosePackedBox) {
  double deltax = 0.0;
  slab::set_slab(0, 0, 8, 0.0, 1.0, 0.0, 1.0, deltax, 1.2, np, xyzh);
  // deltax is an output: the x length divided by the 8 particles asked for, so doubling the length
  // below gives 0.25.
  EXPECT_DOUBLE_EQ(deltax, 1.0 / 8.0);
  EXPECT_GT(np, 0);
  for (int i = 1; i <= np; ++i) {
    EXPECT_GE(xyzh(3, i), -9.797958971132712 / 8.0);
    EXPECT_LE(xyzh(3, i), 9.797958971132712 / 8.0);
  }
  // A fresh count makes the second slab overwrite the first one in xyzh instead of following it.
  int np2 = 0;
  slab::set_slab(0, 0, 8, 0.0, 2.0, 0.0, 1.0, deltax, 1.2, np2, xyzh, "cubic");
  EXPECT_DOUBLE_EQ(deltax, 0.25);
  EXPECT_EQ(np2, 8 * 4 * 12);
}

}  // namespace
}  // namespace corvane
