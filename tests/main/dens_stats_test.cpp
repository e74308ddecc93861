// The trial-neighbour statistics of the density loop against an all-pairs enumeration: a
// cell's trial neighbours are the particles of every leaf whose whole path from the root
// passes the test of the neighbour walk for the cell's sphere, enumerated here leaf by leaf.
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "main/dens.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/kernel.hpp"
#include "main/linklist.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

// The particles of every leaf that the walk for the sphere of radius xsizei + rcut about q
// reaches: a leaf is reached when it and each of its ancestors pass the walk's test,
// |q - centre|^2 < (size + xsizei + rcut)^2, formed here again node by node.
std::int64_t enumerate_list(const std::array<double, 3>& q, double xsizei, double rcut) {
  std::int64_t n = 0;
  for (long leaf = 1; leaf <= linklist::ncells; ++leaf) {
    if (linklist::ifirstincell(leaf) == 0) continue;  // an internal node or a number not in use
    bool reached = true;
    for (long a = leaf; a != 0 && reached; a = linklist::node(a).parent) {
      const kdnode& nd = linklist::node(a);
      const double dx = q[0] - nd.xcen[0], dy = q[1] - nd.xcen[1], dz = q[2] - nd.xcen[2];
      const double r = nd.size + xsizei + rcut;
      reached = dx * dx + dy * dy + dz * dz < r * r;
    }
    if (reached) n += kdtree::inoderange(2, leaf) - kdtree::inoderange(1, leaf) + 1;
  }
  return n;
}

std::vector<long> leaves() {
  std::vector<long> l;
  for (long n = 1; n <= linklist::ncells; ++n)
    if (linklist::ifirstincell(n) != 0) l.push_back(n);
  return l;
}

// ---------------------------------------------------------------------------------------
// The batched count of many spheres

struct count_set {
  std::string name;
  int np;
  std::function<void(int)> fill;
  bool revise = false;  // move the particles and revise the tree before counting
};

// Clumps of sizes from 1 to 1e-3 of the set, some with all particles at one point, and a few
// particles 1e4 away: centres far from the root's, whose 4-byte rounding is comparable to the
// clumps' smallest cells.
void clumps_and_outliers(int np) {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::normal_distribution<double> g(0.0, 1.0);
  int i = 1;
  for (int c = 0; i <= np - 20; ++c) {
    const double cx = u(gen), cy = u(gen), cz = u(gen), w = std::pow(10.0, -(c % 4));
    const bool point = c % 9 == 4;
    for (int k = 0; k < 120 && i <= np - 20; ++k, ++i) {
      TreeStore::put(i, point ? cx : cx + w * g(gen), point ? cy : cy + w * g(gen), point ? cz : cz + w * g(gen),
                     point ? 0.02 : 0.5 * w);
    }
  }
  for (; i <= np; ++i) TreeStore::put(i, 1.0e4 + u(gen), -1.0e4 + u(gen), u(gen), 1.0);
  TreeStore::set_counts(np);
}

// A cubic lattice: many particles on split planes and many equal distances.
void lattice(int np) {
  int i = 1;
  for (int a = 0; a < 16 && i <= np; ++a)
    for (int b = 0; b < 16 && i <= np; ++b)
      for (int c = 0; c < 16 && i <= np; ++c, ++i) TreeStore::put(i, a / 8.0, b / 8.0, c / 8.0, 0.15);
  TreeStore::set_counts(np);
}

// The uniform set scaled by s about the offset o.
void scaled_uniform(int np, double s, double o) {
  TreeStore::uniform(np, 23);
  for (int i = 1; i <= np; ++i)
    for (int c = 1; c <= 4; ++c) part::xyzh(c, i) = (c < 4 ? o : 0.0) + s * part::xyzh(c, i);
}

const std::vector<count_set>& count_sets() {
  static const std::vector<count_set> sets = {
      {"uniform", 3000, [](int n) { TreeStore::uniform(n, 21); }},
      {"disc", 3000, [](int n) { TreeStore::disc(n); }},
      {"clumps_and_outliers", 3000, clumps_and_outliers},
      {"lattice", 4096, lattice},
      {"far_offset", 2000, [](int n) { scaled_uniform(n, 1.0, 1.0e6); }},
      // Cells of 1e-20: their squares are below the least normal 4-byte real.
      {"tiny_scale", 2000, [](int n) { scaled_uniform(n, 1.0e-20, 0.0); }},
      {"revised", 3000, [](int n) { TreeStore::uniform(n, 25); }, true},
  };
  return sets;
}

void PrintTo(const count_set& s, std::ostream* os) { *os << s.name; }

class BatchedCount : public ::testing::TestWithParam<count_set> {};

// Spheres about every leaf: for twice its hmax, for none and for one holding the whole set,
// and, about every fifth leaf, spheres that end within a few units in the last place of
// where the walk's test at some node changes its answer, so that the 4-byte tests cannot
// decide and the exact one must.
std::vector<kdtree::count_sphere> spheres_about_leaves(std::mt19937_64& gen) {
  std::vector<kdtree::count_sphere> s;
  const std::vector<long> l = leaves();
  std::uniform_int_distribution<std::size_t> pick(0, l.size() - 1);
  const double whole = 4.0 * linklist::node(1).size;
  for (std::size_t k = 0; k < l.size(); ++k) {
    const kdnode& c = linklist::node(l[k]);
    const auto at = [&](double rcut) { s.push_back({c.xcen[0], c.xcen[1], c.xcen[2], c.size, rcut}); };
    at(kernel::radkern * c.hmax);
    if (k % 3 == 0) at(0.0);
    if (k % 7 == 0) at(whole);
    if (k % 5 != 0) continue;
    for (int t = 0; t < 3; ++t) {
      // The radius at which node a's test turns, for a leaf or an internal node.
      long a = l[pick(gen)];
      for (int up = t; up > 0 && linklist::node(a).parent != 0; --up) a = linklist::node(a).parent;
      const kdnode& nd = linklist::node(a);
      double d2 = 0.0;
      for (int i = 0; i < 3; ++i) d2 += (c.xcen[i] - nd.xcen[i]) * (c.xcen[i] - nd.xcen[i]);
      const double turn = std::sqrt(d2) - nd.size - c.size;
      if (!(turn > 0.0)) continue;
      double r = turn;
      for (int ulp = 0; ulp < 3; ++ulp) r = std::nextafter(r, 0.0);
      for (int ulp = -3; ulp <= 3; ++ulp, r = std::nextafter(r, 2.0 * turn)) at(r);
    }
  }
  return s;
}

TEST_P(BatchedCount, EqualsTheEnumerationOfEveryLeafPath) {
  const count_set& set = GetParam();
  TreeStore store(set.np);
  set.fill(set.np);
  TreeStore::build();
  if (set.revise) {
    std::mt19937_64 move(26);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 1; i <= part::npart; ++i) {
      for (int c = 1; c <= 3; ++c) part::xyzh(c, i) += 0.5 * part::xyzh(4, i) * u(move);
    }
    kdtree::revtree(linklist::node, part::xyzh, linklist::ifirstincell, linklist::ncells);
  }
  kdtree::build_walk_table(linklist::node, linklist::ifirstincell, linklist::ncells);
  ASSERT_TRUE(kdtree::walk_table_ok);
  std::mt19937_64 gen(27);
  const std::vector<kdtree::count_sphere> spheres = spheres_about_leaves(gen);
  ASSERT_GT(spheres.size(), 3u * kdtree::count_batch);

  std::vector<std::int64_t> expected;
  for (const kdtree::count_sphere& s : spheres) expected.push_back(enumerate_list({s.x, s.y, s.z}, s.xsizei, s.rcuti));
  // With the processor's 8-lane instructions if it has them and in the portable form; all at
  // once (in batches of count_batch and one short batch), in short batches, and alone.
  const bool avx2 = kdtree::detail::count_avx2;
  for (const bool lanes8 : {avx2, false}) {
    kdtree::detail::count_avx2 = lanes8;
    for (const int per_call : {static_cast<int>(spheres.size()), 17, 1}) {
      std::vector<std::int64_t> counts(spheres.size(), -1);
      for (std::size_t k0 = 0; k0 < spheres.size(); k0 += static_cast<std::size_t>(per_call)) {
        const int n = static_cast<int>(std::min(spheres.size() - k0, static_cast<std::size_t>(per_call)));
        kdtree::count_neighbours_table(linklist::node, linklist::ifirstincell, spheres.data() + k0, n,
                                       counts.data() + k0);
      }
      for (std::size_t k = 0; k < spheres.size(); ++k) {
        EXPECT_EQ(counts[k], expected[k]) << (lanes8 ? "8 lanes, " : "portable, ") << per_call
                                          << " spheres a call, sphere " << k << " of rcut " << spheres[k].rcuti;
        if (::testing::Test::HasFailure()) break;
      }
    }
  }
  kdtree::detail::count_avx2 = avx2;
  EXPECT_GT(*std::max_element(expected.begin(), expected.end()), 0);
}

INSTANTIATE_TEST_SUITE_P(Sets, BatchedCount, ::testing::ValuesIn(count_sets()),
                         [](const ::testing::TestParamInfo<count_set>& p) { return p.param.name; });

// ---------------------------------------------------------------------------------------
// The statistics of the density loop

class DensStatsStore : public TreeStore {
 public:
  explicit DensStatsStore(int capacity) : TreeStore(capacity) {}
  ~DensStatsStore() {
    options::tolh = tolh_;
    io::iverbose = iverbose_;
    part::hfact = hfact_;
    part::set_boundaries_to_active = true;
    densityforce::nptot = -1;
  }
  DensStatsStore(const DensStatsStore&) = delete;
  DensStatsStore& operator=(const DensStatsStore&) = delete;

 private:
  double tolh_ = options::tolh;
  int iverbose_ = io::iverbose;
  double hfact_ = part::hfact;
};

struct stats_case {
  std::string name;
  std::function<void()> fill;
  int nthreads;
};

// Smoothing lengths 5 % short, so that most cells fetch their lists again as h grows.
void short_uniform() {
  TreeStore::uniform(3000, 31);
  for (int i = 1; i <= 3000; ++i) part::xyzh(4, i) *= 0.95;
}

void active_disc() {
  TreeStore::disc(3000);
  for (int i = 1; i <= part::npart; ++i) part::iphase(i) = part::isetphase(part::igas, true);
}

// Few particles: every thread finishes fewer cells than make up one batch.
void few() { TreeStore::uniform(300, 33); }

class DensityTrialNeighbours : public ::testing::TestWithParam<stats_case> {};

void PrintTo(const stats_case& c, std::ostream* os) { *os << c.name; }

// After the loop each cell's hmax in the tree is the one its last list was fetched for: its
// trial neighbours are the enumeration for that radius, once for each of its particles, and
// the longest list is the largest enumeration.
TEST_P(DensityTrialNeighbours, AreEachCellsEnumeratedListForItsFinalHmax) {
  const stats_case& c = GetParam();
  DensStatsStore store(3000);
  c.fill();
  options::tolh = 1.0e-4;
  part::set_boundaries_to_active = true;
  TreeStore::build();
  omp_set_num_threads(c.nthreads);
  double stressmax = 0.0;
  densityforce::densityiterate(1, static_cast<int>(part::npart), static_cast<int>(part::npart), part::xyzh,
                               part::vxyzu, part::divcurlv, part::divcurlb, part::bevol, stressmax, part::fxyzu,
                               part::fext, part::alphaind, part::gradh, part::rad, part::radprop, part::dvdx);
  std::int64_t trial = 0, longest = 0, np = 0;
  for (const long n : leaves()) {
    if (linklist::ifirstincell(n) <= 0) continue;
    const kdnode& nd = linklist::node(n);
    const std::int64_t len = enumerate_list({nd.xcen[0], nd.xcen[1], nd.xcen[2]}, nd.size, kernel::radkern * nd.hmax);
    const int npcell = kdtree::inoderange(2, n) - kdtree::inoderange(1, n) + 1;
    trial += len * npcell;
    longest = std::max(longest, len);
    np += npcell;
  }
  ASSERT_EQ(densityforce::nptot, np);
  EXPECT_EQ(densityforce::nneightry, trial);
  EXPECT_EQ(densityforce::maxneightry, longest);
}

INSTANTIATE_TEST_SUITE_P(Sets, DensityTrialNeighbours,
                         ::testing::Values(stats_case{"short_uniform_1", short_uniform, 1},
                                           stats_case{"short_uniform_4", short_uniform, 4},
                                           stats_case{"disc_3", active_disc, 3},
                                           stats_case{"few_4", few, 4}),
                         [](const ::testing::TestParamInfo<stats_case>& p) { return p.param.name; });

}  // namespace
}  // namespace corvane
