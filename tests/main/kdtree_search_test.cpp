// Every neighbour walk of the tree against an all-pairs count, on particle sets whose
// shapes stress the tree: clumps, coincident particles, particles on the split planes of a
// lattice, dead and accreted particles mixed in, and sets far from unit scale.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "main/dens.hpp"
#include "main/fort/fort.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

struct search_set {
  std::string name;
  int np;
  std::function<void(int)> fill;
  bool table = true;  // the 4-byte walk table can stand for the tree
};

// Clumps of widely different sizes, a tenth of them with all particles at one point.
void clumps(int np, double scale, double shift) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  int i = 1;
  for (int c = 0; i <= np; ++c) {
    const double cx = u(gen), cy = u(gen), cz = u(gen), w = std::pow(10.0, -3.0 * (c % 4) / 3.0 - 0.5);
    const bool point = c % 10 == 3;
    for (int k = 0; k < 150 && i <= np; ++k, ++i) {
      const double x = point ? cx : cx + w * g(gen), y = point ? cy : cy + w * g(gen), z = point ? cz : cz + w * g(gen);
      TreeStore::put(i, shift + scale * x, shift + scale * y, shift + scale * z, scale * (point ? 0.02 : 0.6 * w));
    }
  }
  TreeStore::set_counts(np);
}

// A cubic lattice of spacing 1/8: centres of mass fall on lattice planes, so many particles
// sit exactly on their node's split plane.
void lattice(int np) {
  int i = 1;
  for (int a = 0; a < 16 && i <= np; ++a)
    for (int b = 0; b < 16 && i <= np; ++b)
      for (int c = 0; c < 16 && i <= np; ++c, ++i) TreeStore::put(i, a / 8.0, b / 8.0, c / 8.0, 0.125 * (1 + (i % 3)) / 2.0);
  TreeStore::set_counts(np);
}

// Every seventh particle dead, every eleventh accreted, every fifth inactive.
void with_dead(int np) {
  TreeStore::uniform(np, 5);
  for (int i = 1; i <= np; ++i) {
    if (i % 7 == 0) part::xyzh(4, i) = 0.0;
    if (i % 11 == 0) part::xyzh(4, i) = -std::abs(part::xyzh(4, i));
    if (i % 5 == 0) part::iphase(i) = part::isetphase(part::igas, false);
  }
}

// A uniform set scaled by s about the offset o.
void scaled_uniform(int np, double s, double o) {
  TreeStore::uniform(np, 9);
  for (int i = 1; i <= np; ++i)
    for (int c = 1; c <= 4; ++c) part::xyzh(c, i) = (c < 4 ? o : 0.0) + s * part::xyzh(c, i);
}

const std::vector<search_set>& search_sets() {
  static const std::vector<search_set> sets = {
      {"uniform", 2500, [](int n) { TreeStore::uniform(n, 3); }},
      {"clumps", 3000, [](int n) { clumps(n, 1.0, 0.0); }},
      {"lattice", 2048, lattice},
      {"dead_accreted_inactive", 2500, with_dead},
      // Cells of 1e19 and more: the squares of the 4-byte test would overflow.
      {"huge_scale", 2000, [](int n) { scaled_uniform(n, 1.0e20, 0.0); }, false},
      {"large_scale", 2000, [](int n) { scaled_uniform(n, 1.0e16, 0.0); }},
      {"huge_offset", 2000, [](int n) { scaled_uniform(n, 1.0e14, 3.0e20); }, false},
      {"tiny_scale", 2000, [](int n) { scaled_uniform(n, 1.0e-20, 0.0); }},
  };
  return sets;
}

void PrintTo(const search_set& s, std::ostream* os) { *os << s.name; }

class SearchBruteForce : public ::testing::TestWithParam<search_set> {};

double d2(int i, int j) {
  double s = 0.0;
  for (int c = 1; c <= 3; ++c) s += (part::xyzh(c, i) - part::xyzh(c, j)) * (part::xyzh(c, i) - part::xyzh(c, j));
  return s;
}

// Marks of the entries of a list; each live particle at most once, no dead one.
std::vector<char> marks(const fort::vec<std::int32_t>& list, int nneigh) {
  std::vector<char> in(static_cast<std::size_t>(part::npart + 1), 0);
  for (int k = 1; k <= nneigh; ++k) {
    const int j = list(k);
    EXPECT_TRUE(j >= 1 && j <= part::npart) << j;
    if (j < 1 || j > part::npart) continue;
    EXPECT_FALSE(part::isdead_or_accreted(part::xyzh(4, j))) << "dead particle listed: " << j;
    EXPECT_EQ(in[static_cast<std::size_t>(j)], 0) << "listed twice: " << j;
    in[static_cast<std::size_t>(j)] = 1;
  }
  return in;
}

TEST_P(SearchBruteForce, EveryWalkListsEveryParticleWithinReachOfTheCell) {
  const search_set& s = GetParam();
  TreeStore store(s.np);
  s.fill(s.np);
  TreeStore::build();
  kdtree::build_walk_table(linklist::node, linklist::ifirstincell, linklist::ncells);
  const bool table = kdtree::walk_table_ok;
  EXPECT_EQ(table, s.table);
  fort::array2<double> cache(50000, 4);
  std::vector<int> live;
  for (int j = 1; j <= part::npart; ++j)
    if (!part::isdead_or_accreted(part::xyzh(4, j))) live.push_back(j);
  long nneeded = 0;
  for (long n = 1; n <= linklist::ncells; ++n) {
    if (linklist::ifirstincell(n) == 0) continue;
    fort::arr<double, 3> x;
    double xsize = 0.0, rcut = 0.0;
    linklist::get_cell_location(static_cast<int>(n), x, xsize, rcut);
    for (const bool getj : {false, true}) {
      int nneigh = 0;
      linklist::get_neighbour_list(static_cast<int>(n), linklist::listneigh, nneigh, part::xyzh, cache, 50000,
                                   {.getj = getj});
      const std::vector<char> in = marks(linklist::listneigh, nneigh);
      std::vector<char> in_table;
      if (table && !getj) {
        int nt = 0;
        kdtree::getneigh_table(x, xsize, rcut, linklist::listneigh, nt, cache, 50000);
        in_table = marks(linklist::listneigh, nt);
      }
      for (int k = kdtree::inoderange(1, n); k <= kdtree::inoderange(2, n); ++k) {
        const int i = std::abs(kdtree::inodeparts(k));
        const double hi = part::xyzh(4, i);
        for (const int j : live) {
          const double r2 = d2(i, j), hj = part::xyzh(4, j);
          if (!(r2 < 4.0 * hi * hi || (getj && r2 < 4.0 * hj * hj))) continue;
          ++nneeded;
          EXPECT_EQ(in[static_cast<std::size_t>(j)], 1) << "cell " << n << " getj " << getj << ": " << i << " misses " << j;
          if (!in_table.empty()) {
            EXPECT_EQ(in_table[static_cast<std::size_t>(j)], 1) << "table walk, cell " << n << ": " << i << " misses " << j;
          }
          if (::testing::Test::HasFailure()) return;
        }
      }
    }
  }
  EXPECT_GT(nneeded, static_cast<long>(live.size()));
}

// Searches about arbitrary points and spheres (the sink-creation search): random points,
// points on particles, and radii that end exactly at a particle.
TEST_P(SearchBruteForce, PointSearchesListEveryParticleInsideTheSphere) {
  const search_set& s = GetParam();
  TreeStore store(s.np);
  s.fill(s.np);
  TreeStore::build();
  fort::array2<double> cache(12000, 3);
  std::mt19937_64 gen(11);
  std::uniform_int_distribution<int> pick(1, part::npart);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const double scale = linklist::node(1).size;
  for (int t = 0; t < 200; ++t) {
    const int i = pick(gen), j = pick(gen);
    fort::arr<double, 3> x;
    for (int c = 1; c <= 3; ++c)
      x(c) = t % 2 ? part::xyzh(c, i) : linklist::node(1).xcen[c - 1] + scale * (2.0 * u(gen) - 1.0);
    const double xsize = t % 3 == 0 ? 0.0 : 0.01 * scale * u(gen);
    double rcut = 0.05 * scale * u(gen) * u(gen);
    if (t % 5 == 0) {  // the sphere ends at particle j
      double r2 = 0.0;
      for (int c = 1; c <= 3; ++c) r2 += (part::xyzh(c, j) - x(c)) * (part::xyzh(c, j) - x(c));
      rcut = std::max(std::sqrt(r2) - xsize, 0.0);
    }
    int nneigh = 0;
    linklist::getneigh_pos(x, xsize, rcut, 3, linklist::listneigh, nneigh, part::xyzh, cache, 12000,
                           linklist::ifirstincell);
    const std::vector<char> in = marks(linklist::listneigh, nneigh);
    const double r = xsize + rcut;
    for (int k = 1; k <= part::npart; ++k) {
      if (part::isdead_or_accreted(part::xyzh(4, k))) continue;
      double r2 = 0.0;
      for (int c = 1; c <= 3; ++c) r2 += (part::xyzh(c, k) - x(c)) * (part::xyzh(c, k) - x(c));
      if (r2 < r * r) {
        EXPECT_EQ(in[static_cast<std::size_t>(k)], 1) << "search " << t << " misses " << k;
      }
    }
    if (::testing::Test::HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, SearchBruteForce, ::testing::ValuesIn(search_sets()),
                         [](const ::testing::TestParamInfo<search_set>& p) { return p.param.name; });

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// After the particles move and their smoothing lengths change, a revised tree (same shape and
// centres) lists every neighbour within reach of each cell, and its cache holds the present
// positions and 1/h, not those of the build.
TEST(SearchAfterRevision, ListsAndCachesThePresentPositions) {
  constexpr int np = 2000;
  TreeStore store(np);
  TreeStore::uniform(np, 13);
  TreeStore::build();
  std::mt19937_64 gen(14);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 1; i <= np; ++i) {
    const double h = part::xyzh(4, i);
    for (int c = 1; c <= 3; ++c) part::xyzh(c, i) += 0.4 * h * u(gen);
    part::xyzh(4, i) = h * (1.05 + 0.15 * u(gen));
  }
  kdtree::revtree(linklist::node, part::xyzh, linklist::ifirstincell, linklist::ncells);
  fort::array2<double> cache(50000, 4);
  long nneeded = 0;
  for (long n = 1; n <= linklist::ncells; ++n) {
    if (linklist::ifirstincell(n) == 0) continue;
    int nneigh = 0;
    linklist::get_neighbour_list(static_cast<int>(n), linklist::listneigh, nneigh, part::xyzh, cache, 50000,
                                 {.getj = true});
    for (int k = 1; k <= nneigh; ++k) {
      const int j = linklist::listneigh(k);
      for (int c = 1; c <= 3; ++c) ASSERT_EQ(cache(k, c), part::xyzh(c, j)) << "cell " << n << " entry " << k;
      ASSERT_EQ(cache(k, 4), 1.0 / part::xyzh(4, j)) << "cell " << n << " entry " << k;
    }
    const std::vector<char> in = marks(linklist::listneigh, nneigh);
    for (int k = kdtree::inoderange(1, n); k <= kdtree::inoderange(2, n); ++k) {
      const int i = std::abs(kdtree::inodeparts(k));
      const double hi = part::xyzh(4, i);
      for (int j = 1; j <= np; ++j) {
        const double r2 = d2(i, j), hj = part::xyzh(4, j);
        if (!(r2 < 4.0 * hi * hi || r2 < 4.0 * hj * hj)) continue;
        ++nneeded;
        ASSERT_EQ(in[static_cast<std::size_t>(j)], 1) << "cell " << n << ": " << i << " misses " << j;
      }
    }
  }
  EXPECT_GT(nneeded, 20L * np);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The density iteration walks the tree through its 4-byte copy wherever that can stand for
// it: a set of 1e20 across (where the squares of the 4-byte test would overflow) gets the
// smoothing lengths of the same set at unit scale, scaled.
TEST(SearchDensityScale, SmoothingLengthsScaleWithTheSet) {
  const double hfact = part::hfact;
  constexpr int np = 3000;
  std::vector<double> h[2];
  for (const int t : {0, 1}) {
    const double scale = t == 0 ? 1.0 : 1.0e20;
    TreeStore store(np);
    TreeStore::uniform(np, 3);
    part::hfact = 1.2;
    for (int i = 1; i <= np; ++i)
      for (int c = 1; c <= 4; ++c) part::xyzh(c, i) *= scale;
    part::set_boundaries_to_active = true;
    TreeStore::build();
    double stressmax = 0.0;
    densityforce::densityiterate(1, np, np, part::xyzh, part::vxyzu, part::divcurlv, part::divcurlb, part::bevol,
                                 stressmax, part::fxyzu, part::fext, part::alphaind, part::gradh, part::rad,
                                 part::radprop, part::dvdx);
    for (int i = 1; i <= np; ++i) h[t].push_back(part::xyzh(4, i) / scale);
  }
  int moved = 0;  // the iteration ran: h left its starting value
  for (std::size_t i = 0; i < static_cast<std::size_t>(np); ++i) {
    ASSERT_NEAR(h[1][i], h[0][i], 1e-12 * h[0][i]) << i + 1;
    moved += std::abs(h[0][i] / (1.2 * std::cbrt(1.0 / np)) - 1.0) > 1e-3;
  }
  EXPECT_GT(moved, np / 2);
  part::hfact = hfact;
  part::set_boundaries_to_active = true;
  timestep::rhomaxnow = 0.0;
  densityforce::nptot = -1;
}

}  // namespace
}  // namespace corvane
