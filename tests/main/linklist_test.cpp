#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main/allocutils.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

constexpr double sentinel = -7.0;

// np particles uniform in the unit cube with smoothing lengths spread over a factor of 3,
// a few of them inactive, and the tree built over them.
void spread_set(int np, unsigned seed) {
  TreeStore::uniform(np, seed);
  std::mt19937_64 gen(seed + 100);
  std::uniform_real_distribution<double> u(0.5, 1.5);
  for (int i = 1; i <= np; ++i) {
    part::xyzh(4, i) *= u(gen);
    if (i % 11 == 0) part::iphase(i) = part::isetphase(part::igas, false);
  }
  TreeStore::build();
}

double dist2(int i, int j) {
  const double dx = part::xyzh(1, i) - part::xyzh(1, j), dy = part::xyzh(2, i) - part::xyzh(2, j),
               dz = part::xyzh(3, i) - part::xyzh(3, j);
  return dx * dx + dy * dy + dz * dz;
}

// Checks a list of nneigh entries and its cache: every entry a distinct particle, cache rows
// 1..min(nneigh, ncache) the listed particles' x, y, z (and 1/h with four columns), later
// rows untouched. Returns the membership marks.
std::vector<char> check_list(const fort::vec<std::int32_t>& list, int nneigh, const fort::array2<double>& cache,
                             int ncache) {
  std::vector<char> in(static_cast<std::size_t>(part::npart + 1), 0);
  for (int k = 1; k <= nneigh; ++k) {
    const int j = list(k);
    EXPECT_GE(j, 1);
    EXPECT_LE(j, part::npart);
    if (j < 1 || j > part::npart) return in;
    EXPECT_EQ(in[static_cast<std::size_t>(j)], 0) << "listed twice: " << j;
    in[static_cast<std::size_t>(j)] = 1;
    if (k <= ncache) {
      for (int c = 1; c <= 3; ++c) EXPECT_EQ(cache(k, c), part::xyzh(c, j));
      if (cache.size2() >= 4) {
        EXPECT_EQ(cache(k, 4), 1.0 / part::xyzh(4, j));
      }
    } else if (k <= cache.size1()) {
      for (int c = 1; c <= cache.size2(); ++c) EXPECT_EQ(cache(k, c), sentinel) << "row " << k;
    }
  }
  return in;
}

struct cell_case {
  const char* name;
  int ncache;  // rows that may be written
  int ncols;
  bool getj;
};

void PrintTo(const cell_case& c, std::ostream* os) { *os << c.name; }

class NeighbourCells : public ::testing::TestWithParam<cell_case> {};

TEST_P(NeighbourCells, ListsHoldTheBruteForceSetsOfEveryCell) {
  const cell_case& c = GetParam();
  TreeStore store(3000);
  spread_set(3000, 31);
  fort::array2<double> cache(std::max(c.ncache, 1) + 50, c.ncols);
  long npairs = 0, nlisted = 0;
  bool cache_overflowed = false;
  for (long n = 1; n <= linklist::ncells; ++n) {
    if (linklist::ifirstincell(n) == 0) continue;
    std::fill(cache.data(), cache.data() + cache.size(), sentinel);
    int nneigh = -1;
    linklist::get_neighbour_list(static_cast<int>(n), linklist::listneigh, nneigh, part::xyzh, cache, c.ncache,
                                 {.getj = c.getj});
    cache_overflowed = cache_overflowed || nneigh > c.ncache;
    nlisted += nneigh;
    const std::vector<char> in = check_list(linklist::listneigh, nneigh, cache, c.ncache);
    for (int k = kdtree::inoderange(1, n); k <= kdtree::inoderange(2, n); ++k) {
      const int i = std::abs(kdtree::inodeparts(k));
      EXPECT_EQ(in[static_cast<std::size_t>(i)], 1) << "a cell lists its own particles";
      const double hi = part::xyzh(4, i);
      for (int j = 1; j <= part::npart; ++j) {
        const double r2 = dist2(i, j), hj = part::xyzh(4, j);
        const bool needed = r2 < 4.0 * hi * hi || (c.getj && r2 < 4.0 * hj * hj);
        if (!needed) continue;
        ++npairs;
        EXPECT_EQ(in[static_cast<std::size_t>(j)], 1) << "cell " << n << " particle " << i << " misses " << j;
      }
    }
  }
  EXPECT_GT(npairs, 3000L * 20);
  EXPECT_LT(nlisted, 3000L * 3000 / 4);  // the walk prunes
  if (c.ncache > 0 && c.ncache < 100) {
    EXPECT_TRUE(cache_overflowed);
  }
}

INSTANTIATE_TEST_SUITE_P(Caches, NeighbourCells,
                         ::testing::Values(cell_case{"density", 50000, 3, false}, cell_case{"force", 50000, 4, true},
                                           cell_case{"across_the_cache_limit", 37, 4, false},
                                           cell_case{"one_row", 1, 3, true}, cell_case{"cache_off", 0, 4, false}),
                         [](const ::testing::TestParamInfo<cell_case>& p) { return std::string(p.param.name); });

// The walk over the compact 4-byte copy of the nodes lists every entry of the exact walk, in
// the same order, and few more; as few far from the origin as near it, since the copy is kept
// relative to the root's centre.
TEST(NeighbourCells, CompactWalkListsTheExactWalksEntriesInOrder) {
  struct shifted {
    double shift, most_extra;  // the extra entries the rounding may add, as a fraction
  };
  for (const auto [shift, most_extra] :
       {shifted{0.0, 0.01}, shifted{1.0e4, 0.01}, shifted{1.0e6, 0.01}, shifted{1.0e7, 0.01}}) {
    TreeStore store(3000);
    spread_set(3000, 41);
    for (int i = 1; i <= 3000; ++i)
      for (int c = 1; c <= 3; ++c) part::xyzh(c, i) += shift;
    TreeStore::build();
    kdtree::build_walk_table(linklist::node, linklist::ifirstincell, linklist::ncells);
    ASSERT_TRUE(kdtree::walk_table_ok);
    fort::array2<double> cache(50000, 3), cache2(50000, 3);
    fort::vec<std::int32_t> exact(3000);
    long nexact = 0, ncompact = 0;
    for (long n = 1; n <= linklist::ncells; ++n) {
      if (linklist::ifirstincell(n) == 0) continue;
      fort::arr<double, 3> x;
      double xsize = 0.0, rcut = 0.0;
      linklist::get_cell_location(static_cast<int>(n), x, xsize, rcut);
      for (const double widen : {1.0, 1.3}) {
        int ne = 0, nc = 0;
        linklist::get_neighbour_list(-1, linklist::listneigh, ne, part::xyzh, cache, 50000,
                                     {.cell_xpos = x, .cell_xsizei = xsize, .cell_rcuti = widen * rcut});
        for (int k = 1; k <= ne; ++k) exact(k) = linklist::listneigh(k);
        kdtree::getneigh_table(x, xsize, widen * rcut, linklist::listneigh, nc, cache2, 50000);
        nexact += ne;
        ncompact += nc;
        int k = 1;
        for (int m = 1; m <= nc && k <= ne; ++m) {
          if (linklist::listneigh(m) == exact(k)) ++k;
        }
        EXPECT_EQ(k, ne + 1) << "cell " << n << ": the exact walk's entry " << k << " is missing or out of order";
        for (int m = 1; m <= nc; ++m) {
          const int j = linklist::listneigh(m);
          for (int c = 1; c <= 3; ++c) EXPECT_EQ(cache2(m, c), part::xyzh(c, j));
        }
        // The walk that hands back leaves passes the same ones: their particles, in order,
        // are the list.
        std::vector<std::int32_t> leaves;
        kdtree::getneigh_table_leaves(x, xsize, widen * rcut, leaves);
        std::vector<std::int32_t> from_leaves, listed;
        for (const std::int32_t leaf : leaves) {
          ASSERT_NE(linklist::ifirstincell(leaf), 0);
          for (int ip = kdtree::inoderange(1, leaf); ip <= kdtree::inoderange(2, leaf); ++ip)
            from_leaves.push_back(std::abs(kdtree::inodeparts(ip)));
        }
        for (int m = 1; m <= nc; ++m) listed.push_back(linklist::listneigh(m));
        EXPECT_EQ(from_leaves, listed) << "cell " << n;
      }
    }
    // The box kept for each leaf holds its particles, less the root's centre, and is their
    // box rounded outwards to 4-byte reals, no wider.
    for (long n = 1; n <= linklist::ncells; ++n) {
      if (linklist::ifirstincell(n) == 0) continue;
      const kdtree::leaf_bounds& b = kdtree::leaf_box[static_cast<std::size_t>(n)];
      for (int c = 0; c < 3; ++c) {
        double lo = 1e300, hi = -1e300;
        for (int ip = kdtree::inoderange(1, n); ip <= kdtree::inoderange(2, n); ++ip) {
          const double v = part::xyzh(c + 1, std::abs(kdtree::inodeparts(ip))) - linklist::node(1).xcen[c];
          lo = std::min(lo, v);
          hi = std::max(hi, v);
        }
        EXPECT_LE(static_cast<double>(b.lo[c]), lo) << n;
        EXPECT_GT(static_cast<double>(std::nextafter(b.lo[c], 1e30f)), lo) << n;
        EXPECT_GE(static_cast<double>(b.hi[c]), hi) << n;
        EXPECT_LT(static_cast<double>(std::nextafter(b.hi[c], -1e30f)), hi) << n;
      }
    }
    EXPECT_GT(nexact, 0);
    EXPECT_LT(static_cast<double>(ncompact), (1.0 + most_extra) * static_cast<double>(nexact)) << "shift " << shift;
  }
}

TEST(NeighbourPoints, PointAndSphereSearchesHoldEveryParticleInside) {
  TreeStore store(2000);
  spread_set(2000, 32);
  std::mt19937_64 gen(33);
  std::uniform_real_distribution<double> u(-0.2, 1.2);
  fort::array2<double> cache(12000, 3);
  for (int t = 0; t < 60; ++t) {
    const fort::arr<double, 3> x{{u(gen), u(gen), u(gen)}};
    const double xsize = t % 3 == 0 ? 0.0 : 0.05, rcut = 0.01 * (t % 20);
    std::fill(cache.data(), cache.data() + cache.size(), sentinel);
    int nneigh = -1;
    linklist::getneigh_pos(x, xsize, rcut, 3, linklist::listneigh, nneigh, part::xyzh, cache, 12000,
                           linklist::ifirstincell);
    const std::vector<char> in = check_list(linklist::listneigh, nneigh, cache, 12000);
    for (int j = 1; j <= part::npart; ++j) {
      const double dx = part::xyzh(1, j) - x(1), dy = part::xyzh(2, j) - x(2), dz = part::xyzh(3, j) - x(3);
      const double r = xsize + rcut;
      if (dx * dx + dy * dy + dz * dz < r * r) {
        EXPECT_EQ(in[static_cast<std::size_t>(j)], 1) << t << " misses " << j;
      }
    }
    // The same sphere through the cell interface, no cell named: the same list.
    const std::vector<std::int32_t> first(linklist::listneigh.data(), linklist::listneigh.data() + nneigh);
    int nneigh2 = -1;
    linklist::get_neighbour_list(-1, linklist::listneigh, nneigh2, part::xyzh, cache, 0,
                                 {.cell_xpos = x, .cell_xsizei = xsize, .cell_rcuti = rcut});
    ASSERT_EQ(nneigh2, nneigh);
    EXPECT_TRUE(std::equal(first.begin(), first.end(), linklist::listneigh.data()));
  }
  // far from every particle: nothing
  int nneigh = -1;
  linklist::getneigh_pos(fort::arr<double, 3>{{50.0, 0.0, 0.0}}, 0.0, 1.0, 3, linklist::listneigh, nneigh, part::xyzh,
                         cache, 12000, linklist::ifirstincell);
  EXPECT_EQ(nneigh, 0);
}

TEST(NeighbourCells, FarFieldComesBackClearedAndExportFlagsStayInBounds) {
  TreeStore store(500);
  spread_set(500, 34);
  fort::array2<double> cache(100, 3);
  fort::arr<double, kdtree::lenfgrav> f;
  std::fill(f.data(), f.data() + kdtree::lenfgrav, 3.0);
  int nneigh = 0;
  linklist::get_neighbour_list(1, linklist::listneigh, nneigh, part::xyzh, cache, 100, {.f = &f});
  EXPECT_GT(nneigh, 0);
  for (int k = 1; k <= kdtree::lenfgrav; ++k) EXPECT_EQ(f(k), 0.0);
  // Leaf flags are +1 and -1 here: none names another process, and the -1 of an inactive
  // leaf is no index into the export flags.
  fort::vec<std::int8_t> remote(2);
  remote(1) = remote(2) = 1;
  fort::arr<double, 3> centre;
  double size = 0.0, rcut = 0.0;
  linklist::get_cell_location(1, centre, size, rcut);
  kdtree::getneigh(linklist::node, centre, size, rcut, 3, linklist::listneigh, nneigh, part::xyzh, cache, 100,
                   linklist::ifirstincell, false, {.remote_export = &remote});
  EXPECT_EQ(nneigh, 0);
  EXPECT_EQ(remote(1), 0);
  EXPECT_EQ(remote(2), 0);
}

TEST(NeighbourCells, SetHmaxcellRaisesAncestorsAndNeverLowersThem) {
  TreeStore store(500);
  spread_set(500, 35);
  int leaf = 0;
  for (long n = linklist::ncells; n >= 1 && leaf == 0; --n)
    if (linklist::ifirstincell(n) != 0) leaf = static_cast<int>(n);
  double h0 = 0.0;
  linklist::get_hmaxcell(leaf, h0);
  const double hroot = linklist::node(1).hmax;
  linklist::set_hmaxcell(leaf, 10.0 * hroot);
  for (int n = leaf; n != 0; n = linklist::node(n).parent) EXPECT_EQ(linklist::node(n).hmax, 10.0 * hroot);
  linklist::set_hmaxcell(leaf, 0.5 * h0);
  double h = 0.0;
  linklist::get_hmaxcell(leaf, h);
  EXPECT_EQ(h, 0.5 * h0);
  for (int n = linklist::node(leaf).parent; n != 0; n = linklist::node(n).parent)
    EXPECT_EQ(linklist::node(n).hmax, 10.0 * hroot);
  fort::arr<double, 3> x;
  double xsize = 0.0, rcut = 0.0;
  linklist::get_cell_location(leaf, x, xsize, rcut);
  EXPECT_EQ(rcut, 2.0 * 0.5 * h0);
  EXPECT_EQ(xsize, linklist::node(leaf).size);
}

// The local top nodes 2 and 3 mirrored into the shared top tree of 2^(levels+1) - 1 nodes
// (shared node n has the parent n/2), the shared nodes 2 nprocs on given the result, and the
// ancestors of nodes 2 nprocs to 4 nprocs raised to it. Map entries that point outside the
// shared tree give nothing.
TEST(NeighbourCells, TopTreeHmaxMirroredIntoTheSharedTree) {
  struct Case {
    const char* name;
    int refine, global, map2, map3;
    std::array<double, 7> hmax;  // of shared nodes 1..7 after the call
  };
  const Case cases[] = {
      {"two levels", 1, 1, 2, 3, {0.5, 0.3, 0.5, 0.0, 0.0, 0.0, 0.0}},
      {"swapped places", 1, 1, 3, 2, {0.5, 0.5, 0.3, 0.0, 0.0, 0.0, 0.0}},
      {"places outside the shared tree", 1, 1, 0, 8, {0.1, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0}},
      {"no local top nodes", 0, 0, 2, 3, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}},
  };
  TreeStore store(100);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    linklist::refinelevels = c.refine;
    linklist::globallevel = c.global;
    linklist::node(2).hmax = 0.3;
    linklist::node(3).hmax = 0.5;
    linklist::nodemap(2) = c.map2;
    linklist::nodemap(3) = c.map3;
    for (int n = 1; n <= 8; ++n) {
      linklist::nodeglobal(n).hmax = 0.1;
      linklist::nodeglobal(n).parent = n / 2;
    }
    linklist::sync_hmax_mpi();
    for (int n = 1; n <= 7; ++n) EXPECT_EQ(linklist::nodeglobal(n).hmax, c.hmax[n - 1]) << "shared node " << n;
    EXPECT_EQ(linklist::nodeglobal(8).hmax, 0.1);  // past the shared tree
  }
  linklist::refinelevels = 0;
  linklist::globallevel = 0;
}

// Lists allocated on two threads, then a walk from each thread of a region of four.
// A walk handed a list shorter than the tree stops rather than write past it.
TEST(NeighbourCells, ShortListStops) {
  TreeStore store(300, 2);
  spread_set(300, 36);
  fort::vec<std::int32_t> shortlist(10);
  fort::array2<double> mine(10, 3);
  fort::arr<double, 3> x{};
  int nneigh = 0;
  EXPECT_THROW(kdtree::getneigh(linklist::node, x, 0.0, 1.0, 3, shortlist, nneigh, part::xyzh, mine, 0,
                                linklist::ifirstincell, false),
               io::program_exit);
  EXPECT_NE(store.log.str().find("neighbour list of this thread is shorter than the tree"), std::string::npos);
}

TEST(NeighbourCells, TreeArraysInTheMemoryReport) {
  io::set_io_unit_numbers();
  std::ostringstream log;
  fort::attach(6, &log);
  memory::deallocate_memory();
  io::iverbose = 2;
  memory::allocate_memory(100);
  io::iverbose = 0;
  const std::string out = log.str();
  const int nthreads = omp_get_max_threads();
  std::vector<std::string> names = {"cellatid", "ifirstincell", "nodeglobal", "node", "nodemap", "inoderange",
                                    "inodeparts"};
  for (int t = 0; t < nthreads; ++t) names.push_back("list");
  for (int t = 0; t < nthreads; ++t) names.push_back("listneigh");
  std::vector<std::string> rows;
  std::istringstream in(out.substr(out.find("cellatid") - 30));
  std::string line;
  while (std::getline(in, line))
    if (line.size() > 32 && line.find('(') != std::string::npos) rows.push_back(fort::strip(line.substr(10, 22)));
  EXPECT_EQ(rows, names);
  EXPECT_NE(out.find("    kdnode                  node(201)           10.207 KB"), std::string::npos) << out;
  EXPECT_NE(out.find("integer(4)            inoderange(2,201)"), std::string::npos) << out;
  memory::deallocate_memory();
  fort::detach(6);
}

// ---------------------------------------------------------------------------------------
// Walks from many threads at once
// ---------------------------------------------------------------------------------------

// The force loop's walk of cell n on the calling thread's list, summed with weights of the
// list positions.
long force_walk_checksum(int n, fort::array2<double>& cache) {
  int nneigh = 0;
  linklist::get_neighbour_list(n, linklist::listneigh, nneigh, part::xyzh, cache, 50000, {.getj = true});
  long sum = 0;
  for (int k = 1; k <= nneigh; ++k) sum += linklist::listneigh(k) * static_cast<long>(k % 7 + 1);
  return sum;
}

// The lists allocated on four threads and released on one, which leaves the pool's other
// threads and their lists as they were: the next allocation on two threads gives the second
// thread a new list instead of stopping on a second allocation, and its walks use it.
TEST(NeighbourSearchThreads, ListsLeftByAReleaseOnOneThreadAreReplaced) {
  TreeStore store(200, 4);
#pragma omp parallel num_threads(4)
  {
    // every thread of the pool takes part
  }
  omp_set_num_threads(1);
  linklist::deallocate_linklist();
  omp_set_num_threads(2);
  linklist::allocate_linklist();
  spread_set(200, 37);
  int ok = 0;
#pragma omp parallel num_threads(2) reduction(+ : ok)
  {
    fort::array2<double> mine(200, 3);
    int nneigh = 0;
    linklist::get_neighbour_list(1, linklist::listneigh, nneigh, part::xyzh, mine, 200);
    ok += (nneigh == 200 && kdtree::list.size() >= 200) ? 1 : 0;
  }
  EXPECT_EQ(ok, 2);
}

TEST(NeighbourSearchThreads, ParallelCellLoopListsWhatTheSerialOneLists) {
  TreeStore store(20000, 8);
  spread_set(20000, 37);
  std::vector<long> serial(static_cast<std::size_t>(linklist::ncells + 1), -1), parallel = serial;
  const int ncells = static_cast<int>(linklist::ncells);
  {
    fort::array2<double> cache(50000, 4);
    for (int n = 1; n <= ncells; ++n)
      if (linklist::ifirstincell(n) > 0) serial[static_cast<std::size_t>(n)] = force_walk_checksum(n, cache);
  }
#pragma omp parallel num_threads(8) default(none) shared(ncells, parallel, linklist::ifirstincell)
  {
    fort::array2<double> cache(50000, 4);
#pragma omp for schedule(runtime)
    for (int n = 1; n <= ncells; ++n)
      if (linklist::ifirstincell(n) > 0) parallel[static_cast<std::size_t>(n)] = force_walk_checksum(n, cache);
  }
  EXPECT_EQ(serial, parallel);

  // A team that shrinks and grows again starts threads that had no list when the lists were
  // allocated: their walks list the same as the serial one.
  for (const int nt : {2, 12}) {
    std::vector<long> again(serial.size(), -1);
#pragma omp parallel num_threads(nt) default(none) shared(ncells, again, linklist::ifirstincell)
    {
      fort::array2<double> cache(50000, 4);
#pragma omp for schedule(runtime)
      for (int n = 1; n <= ncells; ++n)
        if (linklist::ifirstincell(n) > 0) again[static_cast<std::size_t>(n)] = force_walk_checksum(n, cache);
    }
    EXPECT_EQ(serial, again) << nt << " threads";
  }

  // The density loop's pattern: every cell raises its largest smoothing length and searches
  // the grown sphere, while other threads raise the same ancestors.
#pragma omp parallel num_threads(8) default(none) shared(ncells, part::xyzh, linklist::ifirstincell)
  {
    fort::array2<double> cache(50000, 3);
#pragma omp for schedule(runtime)
    for (int n = 1; n <= ncells; ++n) {
      if (linklist::ifirstincell(n) == 0) continue;
      double hmax = 0.0;
      linklist::get_hmaxcell(n, hmax);
      linklist::set_hmaxcell(n, 1.5 * hmax);
      fort::arr<double, 3> x;
      double xsize = 0.0, rcut = 0.0;
      linklist::get_cell_location(n, x, xsize, rcut);
      int nneigh = 0;
      linklist::get_neighbour_list(-1, linklist::listneigh, nneigh, part::xyzh, cache, 50000,
                                   {.cell_xpos = x, .cell_xsizei = xsize, .cell_rcuti = rcut});
    }
  }
  // Every node the tree holds, reached from the root (numbers the build did not use keep
  // whatever the memory held), has at least its children's hmax.
  std::vector<int> stack{kdtree::irootnode};
  while (!stack.empty()) {
    const int mum = stack.back();
    stack.pop_back();
    if (linklist::ifirstincell(mum) != 0) continue;
    for (const int child : {linklist::node(mum).leftchild, linklist::node(mum).rightchild}) {
      if (child == 0) continue;
      EXPECT_GE(linklist::node(mum).hmax, linklist::node(child).hmax) << child;
      stack.push_back(child);
    }
  }
}

}  // namespace
}  // namespace corvane
