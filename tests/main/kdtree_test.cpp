#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/part.hpp"
#include "setup/set_disc.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

constexpr double eps8 = 2.220446049250313e-16;

struct tree_walk {
  int nleaves = 0;
  int ninternal = 0;
  std::vector<int> leaves;  // in walk order
};

// Checks every invariant of a built tree over the live particles of the store and returns
// its leaves. Positions are read from xyzh, so that after a revision (built = false: the
// tree-order copies and the centres are those of the build) sizes and hmax are checked
// against the moved particles.
tree_walk check_tree(bool built = true) {
  tree_walk w;
  std::vector<int> live;
  for (int i = 1; i <= part::npart; ++i)
    if (!part::isdead_or_accreted(part::xyzh(4, i))) live.push_back(i);
  const int nproot = static_cast<int>(live.size());

  // The tree order holds every live particle once, with copies of its data.
  std::vector<int> seen(static_cast<std::size_t>(part::npart + 1), 0);
  for (int k = 1; k <= nproot; ++k) {
    const int p = kdtree::inodeparts(k);
    const int i = std::abs(p);
    EXPECT_GE(i, 1);
    EXPECT_LE(i, part::npart);
    if (i < 1 || i > part::npart) return w;
    ++seen[static_cast<std::size_t>(i)];
    EXPECT_EQ(p > 0, part::iactive(part::iphase(i))) << "position " << k;
    EXPECT_EQ(part::iphase_soa(k), part::iphase(i));
    if (built) {
      for (int r = 1; r <= 4; ++r) EXPECT_EQ(part::xyzh_soa(k, r), part::xyzh(r, i));
    }
  }
  for (int i : live) EXPECT_EQ(seen[static_cast<std::size_t>(i)], 1) << "particle " << i;

  const int root = kdtree::irootnode;
  EXPECT_EQ(root, 1);
  EXPECT_EQ(kdtree::inoderange(1, root), 1);
  EXPECT_EQ(kdtree::inoderange(2, root), nproot);
  const long nfixed = (1L << (kdtree::maxlevel_indexed + 1)) - 1;

  struct item {
    int n, level;
  };
  std::vector<item> stack = {{root, 0}};
  std::vector<int> reached(static_cast<std::size_t>(linklist::ncells + 1), 0);
  while (!stack.empty()) {
    const auto [n, level] = stack.back();
    stack.pop_back();
    EXPECT_LE(n, linklist::ncells);
    if (n > linklist::ncells) return w;
    ++reached[static_cast<std::size_t>(n)];
    const kdnode& nd = linklist::node(n);
    const int i1 = kdtree::inoderange(1, n), i2 = kdtree::inoderange(2, n);
    const int count = i2 - i1 + 1;
    double hmax = 0.0, mass = 0.0, cx = 0.0, cy = 0.0, cz = 0.0;
    bool anyactive = false;
    for (int k = i1; k <= i2; ++k) {
      const int i = std::abs(kdtree::inodeparts(k));
      const double dx = part::xyzh(1, i) - nd.xcen[0], dy = part::xyzh(2, i) - nd.xcen[1],
                   dz = part::xyzh(3, i) - nd.xcen[2];
      EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), nd.size) << "node " << n;
      hmax = std::max(hmax, part::xyzh(4, i));
      const double m = part::massoftype(part::iamtype(part::iphase(i)));
      mass += m;
      cx += m * part::xyzh(1, i);
      cy += m * part::xyzh(2, i);
      cz += m * part::xyzh(3, i);
      anyactive = anyactive || kdtree::inodeparts(k) > 0;
    }
    EXPECT_EQ(nd.hmax, hmax) << "node " << n;
    if (built) {
      const double tol = 1e-12 * (1.0 + nd.size + std::abs(nd.xcen[0]) + std::abs(nd.xcen[1]));
      EXPECT_NEAR(nd.xcen[0], cx / mass, tol) << "node " << n;
      EXPECT_NEAR(nd.xcen[1], cy / mass, tol) << "node " << n;
      EXPECT_NEAR(nd.xcen[2], cz / mass, tol) << "node " << n;
    }
    if (linklist::ifirstincell(n) != 0) {
      ++w.nleaves;
      w.leaves.push_back(n);
      EXPECT_GE(count, 1);
      EXPECT_LE(count, dim::minpart) << "leaf " << n;
      EXPECT_EQ(nd.leftchild, 0);
      EXPECT_EQ(nd.rightchild, 0);
      EXPECT_EQ(linklist::ifirstincell(n), anyactive ? 1 : -1);
    } else {
      ++w.ninternal;
      EXPECT_GT(count, dim::minpart) << "internal node " << n;
      const int l = nd.leftchild, r = nd.rightchild;
      if (level < kdtree::maxlevel_indexed) {
        EXPECT_EQ(l, 2 * n);
        EXPECT_EQ(r, 2 * n + 1);
      } else {
        EXPECT_GT(l, nfixed);
        EXPECT_GT(r, nfixed);
      }
      if (l < 1 || r < 1 || l > linklist::ncells || r > linklist::ncells) {
        ADD_FAILURE() << "children of node " << n << ": " << l << ", " << r;
        return w;
      }
      // The children tile their parent's run, left first.
      EXPECT_EQ(kdtree::inoderange(1, l), i1);
      EXPECT_EQ(kdtree::inoderange(2, l) + 1, kdtree::inoderange(1, r));
      EXPECT_EQ(kdtree::inoderange(2, r), i2);
      EXPECT_LE(kdtree::inoderange(1, l), kdtree::inoderange(2, l));
      EXPECT_LE(kdtree::inoderange(1, r), kdtree::inoderange(2, r));
      EXPECT_EQ(linklist::node(l).parent, n);
      EXPECT_EQ(linklist::node(r).parent, n);
      stack.push_back({l, level + 1});
      stack.push_back({r, level + 1});
    }
  }
  // No leaf flag outside the tree, and every node reached once.
  for (long n = 1; n <= linklist::ncells; ++n) {
    EXPECT_LE(reached[static_cast<std::size_t>(n)], 1);
    if (linklist::ifirstincell(n) != 0) {
      EXPECT_EQ(reached[static_cast<std::size_t>(n)], 1) << "leaf " << n;
    }
  }
  return w;
}

// ---------------------------------------------------------------------------------------
// Tree invariants on a table of particle sets
// ---------------------------------------------------------------------------------------

struct tree_case {
  std::string name;
  int capacity;
  std::function<void()> fill;
  std::optional<long> ncells = {};            // expected node count
  std::optional<std::array<int, 2>> root_split = {};  // particles of the root's children
  std::optional<int> root_axis = {};          // the root's children separate on this axis
  std::function<void()> extra = {};
};

void disc_set(int n) { TreeStore::disc(n); }

const std::vector<tree_case>& tree_cases() {
  static const std::vector<tree_case> cases = {
      {"uniform", 3000, [] { TreeStore::uniform(3000); }},
      {"disc", 3000, [] { disc_set(3000); }},
      {"all_at_one_point", 200,
       [] {
         for (int i = 1; i <= 200; ++i) TreeStore::put(i, 0.3, -0.7, 0.1, 0.05);
         TreeStore::set_counts(200);
       }},
      {"on_a_line_along_y", 300,
       [] {
         for (int i = 1; i <= 300; ++i) TreeStore::put(i, 0.5, i / 300.0, -0.2, 0.01);
         TreeStore::set_counts(300);
       },
       {}, {}, 2},
      {"ten", 10,
       [] {
         TreeStore::uniform(10, 3);
       },
       1L},
      {"eleven", 11, [] { TreeStore::uniform(11, 4); }, 3L},
      {"eleven_at_one_point", 11,
       [] {
         for (int i = 1; i <= 11; ++i) TreeStore::put(i, 1.0 / 3.0, 0.1, 0.7, 0.2);
         TreeStore::set_counts(11);
       },
       3L, std::array<int, 2>{5, 6}},
      {"one", 1,
       [] {
         TreeStore::put(1, 0.25, 0.5, 0.75, 0.125);
         TreeStore::set_counts(1);
       },
       1L, {}, {},
       [] {
         const kdnode& root = linklist::node(1);
         EXPECT_NEAR(root.xcen[0], 0.25, 1e-16);
         EXPECT_NEAR(root.xcen[2], 0.75, 1e-16);
         EXPECT_EQ(root.size, eps8);
         EXPECT_EQ(root.hmax, 0.125);
         EXPECT_EQ(linklist::ifirstincell(1), 1);
       }},
      {"dead_particle_far_away", 500,
       [] {
         TreeStore::uniform(500, 5);
         part::xyzh(1, 1) = 1000.0;
         part::xyzh(4, 1) = 0.0;  // dead
         part::xyzh(4, 2) = -0.01;  // accreted
         part::xyzh(4, 3) = 1e-310;  // below the smallest normal real
       },
       {}, {}, 1,
       [] {
         EXPECT_EQ(kdtree::inoderange(2, 1), 497);
         EXPECT_GE(part::dxi(1), 999.0);  // the root box still reaches particle 1
       }},
      {"inactive_particles_massless_gas_type", 600,
       [] {
         // every particle dust, the gas type without mass: the dust mass is the reference
         TreeStore::uniform(600, 6);
         for (int i = 1; i <= 600; ++i) {
           const bool active = i % 7 != 0;
           part::iphase(i) = part::isetphase(part::idust, active);
         }
         part::npartoftype.fill(0);
         part::npartoftype(part::idust) = 600;
         part::massoftype(part::igas) = 0.0;
         part::massoftype(part::idust) = 2e-3;
         // a leaf of inactive particles only: twelve inactive grains far off
         for (int i = 589; i <= 600; ++i) {
           TreeStore::put(i, 5.0 + 1e-3 * i, 5.0, 5.0, 0.01, part::idust);
           part::iphase(i) = part::isetphase(part::idust, false);
         }
       },
       {}, {}, {},
       [] {
         int inactive_leaves = 0;
         for (long n = 1; n <= linklist::ncells; ++n) inactive_leaves += linklist::ifirstincell(n) == -1;
         EXPECT_GE(inactive_leaves, 1);
       }},
  };
  return cases;
}

void PrintTo(const tree_case& c, std::ostream* os) { *os << c.name; }

class TreeInvariants : public ::testing::TestWithParam<tree_case> {};

TEST_P(TreeInvariants, EveryLiveParticleOnceNodesBoundTheirParticlesChildrenTileParents) {
  const tree_case& c = GetParam();
  TreeStore store(c.capacity);
  c.fill();
  TreeStore::build();
  const tree_walk w = check_tree();
  EXPECT_EQ(w.nleaves, w.ninternal + 1);
  if (c.ncells) {
    EXPECT_EQ(linklist::ncells, *c.ncells);
  }
  if (c.ncells && *c.ncells == 1) {
    EXPECT_EQ(kdtree::maxlevel, 0);
  }
  const kdnode& root = linklist::node(1);
  if (c.root_split) {
    EXPECT_EQ(kdtree::inoderange(2, root.leftchild) - kdtree::inoderange(1, root.leftchild) + 1, (*c.root_split)[0]);
    EXPECT_EQ(kdtree::inoderange(2, root.rightchild) - kdtree::inoderange(1, root.rightchild) + 1, (*c.root_split)[1]);
  }
  if (c.root_axis) {
    const int a = *c.root_axis;
    double lmax = -1e300, rmin = 1e300;
    for (int k = kdtree::inoderange(1, root.leftchild); k <= kdtree::inoderange(2, root.leftchild); ++k)
      lmax = std::max(lmax, part::xyzh_soa(k, a));
    for (int k = kdtree::inoderange(1, root.rightchild); k <= kdtree::inoderange(2, root.rightchild); ++k)
      rmin = std::min(rmin, part::xyzh_soa(k, a));
    EXPECT_LE(lmax, rmin);
    EXPECT_GT(rmin, lmax - 1e-300);
  }
  if (c.extra) c.extra();
  // A tree within the fixed numbering ends at the last node of its deepest level.
  if (kdtree::maxlevel < kdtree::maxlevel_indexed) {
    EXPECT_EQ(linklist::ncells, (1L << (kdtree::maxlevel + 1)) - 1);
  }
}

INSTANTIATE_TEST_SUITE_P(Sets, TreeInvariants, ::testing::ValuesIn(tree_cases()),
                         [](const ::testing::TestParamInfo<tree_case>& p) { return p.param.name; });

struct fatal_case {
  std::string name;
  std::function<void()> fill;
  std::string where, text;
};

void PrintTo(const fatal_case& c, std::ostream* os) { *os << c.name; }

class TreeBuildFatal : public ::testing::TestWithParam<fatal_case> {};

TEST_P(TreeBuildFatal, StopsWithTheMessage) {
  const fatal_case& c = GetParam();
  TreeStore store(100, 2);  // two threads: the root is built outside the thread phase
  c.fill();
  EXPECT_THROW(TreeStore::build(), io::program_exit);
  EXPECT_NE(store.log.str().find("FATAL ERROR! " + c.where + ": " + c.text), std::string::npos) << store.log.str();
}

INSTANTIATE_TEST_SUITE_P(
    Sets, TreeBuildFatal,
    ::testing::Values(
        fatal_case{"all_dead",
                   [] {
                     TreeStore::uniform(100);
                     for (int i = 1; i <= 100; ++i) part::xyzh(4, i) = i % 2 ? 0.0 : -0.1;
                   },
                   "maketree", "no particles or all particles dead/accreted"},
        fatal_case{"no_particles", [] { TreeStore::set_counts(0); }, "maketree",
                   "no particles or all particles dead/accreted"},
        // Stopped outside the parallel loop, naming the first such particle; an infinite
        // coordinate would leave the root without a finite size, and every walk empty.
        fatal_case{"nan_position",
                   [] {
                     TreeStore::uniform(100);
                     part::xyzh(2, 77) = std::nan("");
                     part::xyzh(3, 40) = std::nan("");
                   },
                   "maketree", "NaN in particle position, likely caused by NaN in force on particle 40: x ="},
        fatal_case{"infinite_position",
                   [] {
                     TreeStore::uniform(100);
                     part::xyzh(1, 50) = std::numeric_limits<double>::infinity();
                     part::xyzh(1, 60) = std::nan("");
                     part::xyzh(4, 20) = 0.0;  // dead: its position is not looked at
                     part::xyzh(1, 20) = std::nan("");
                   },
                   "maketree", "infinite particle position, likely caused by an infinite force on particle 50: x ="},
        fatal_case{"massless_type",
                   [] {
                     TreeStore::uniform(100);
                     part::massoftype(part::igas) = 0.0;
                   },
                   "mtree", "totmass_node==0"}),
    [](const ::testing::TestParamInfo<fatal_case>& p) { return p.param.name; });

TEST(TreeBuild, DeeperThanTheFixedNumberingWarnsOnceAndAppendsNodes) {
  // Particles on a geometric line: every split peels off a few, so the tree grows deep. The
  // warning names 2^(levels beyond the fixed range) as the factor; 800 particles give a tree
  // some 96 levels beyond it, whose factor does not fit the 10 columns.
  struct deep_case {
    int np;
    std::string factor;
  };
  for (const deep_case& c : {deep_case{40, ""}, deep_case{800, "**********"}}) {
    TreeStore store(c.np);
    for (int i = 1; i <= c.np; ++i) TreeStore::put(i, std::pow(2.0, i), 0.0, 0.0, 1.0);
    TreeStore::set_counts(c.np);
    const bool warned = kdtree::already_warned;
    kdtree::already_warned = false;
    io::iverbose = 1;
    TreeStore::build();
    EXPECT_GT(kdtree::maxlevel, kdtree::maxlevel_indexed);
    check_tree();
    const std::string factor =
        c.factor.empty() ? std::to_string(1L << (kdtree::maxlevel - kdtree::maxlevel_indexed)) : c.factor;
    const std::string out = store.log.str();
    EXPECT_NE(out.find("WARNING! maketree: maxlevel > max_indexed: will run faster if recompiled with NCELLSMAX=" +
                       factor + "*maxp,"),
              std::string::npos)
        << out;
    store.log.str("");
    TreeStore::build();
    EXPECT_EQ(store.log.str().find("WARNING!"), std::string::npos);
    io::iverbose = 0;
    kdtree::already_warned = warned;
  }
}

// ---------------------------------------------------------------------------------------
// The same tree from 1 and 8 threads
// ---------------------------------------------------------------------------------------

struct tree_snapshot {
  std::vector<std::int32_t> order, flags;
  // the bits of the values, so that a slot the build leaves alone, which may hold NaN from an
  // earlier use of the store, compares equal to itself
  std::vector<std::array<std::uint64_t, 5>> reals;
  std::vector<std::array<std::int32_t, 3>> links;
  std::int64_t ncells = 0;
};

tree_snapshot build_with_threads(int nthreads) {
  omp_set_num_threads(nthreads);
  kdtree::done_init_kdtree = false;
  TreeStore::build();
  tree_snapshot s;
  s.ncells = linklist::ncells;
  for (int k = 1; k <= kdtree::inoderange(2, 1); ++k) s.order.push_back(kdtree::inodeparts(k));
  for (long n = 1; n <= linklist::ncells; ++n) {
    s.flags.push_back(linklist::ifirstincell(n));
    if (linklist::ifirstincell(n) == 0 && n > 1 && linklist::ifirstincell(n / 2) != 0) continue;
    const kdnode& nd = linklist::node(n);
    s.reals.push_back({std::bit_cast<std::uint64_t>(nd.xcen[0]), std::bit_cast<std::uint64_t>(nd.xcen[1]),
                       std::bit_cast<std::uint64_t>(nd.xcen[2]), std::bit_cast<std::uint64_t>(nd.size),
                       std::bit_cast<std::uint64_t>(nd.hmax)});
    s.links.push_back({nd.leftchild, nd.rightchild, nd.parent});
  }
  return s;
}

class TreeBuildThreads : public ::testing::TestWithParam<std::string> {};

TEST_P(TreeBuildThreads, ParticleOrderAndNodesIdenticalForOneAndEightThreads) {
  TreeStore store(60000, 8);
  if (GetParam() == "disc") disc_set(20000);
  else TreeStore::uniform(20000, 11);
  const tree_snapshot one = build_with_threads(1);
  check_tree();
  const tree_snapshot eight = build_with_threads(8);
  check_tree();
  ASSERT_LE(kdtree::maxlevel, kdtree::maxlevel_indexed);  // no appended numbers
  EXPECT_EQ(one.ncells, eight.ncells);
  EXPECT_EQ(one.order, eight.order);
  EXPECT_EQ(one.flags, eight.flags);
  EXPECT_EQ(one.reals, eight.reals);
  EXPECT_EQ(one.links, eight.links);
}

INSTANTIATE_TEST_SUITE_P(Sets, TreeBuildThreads, ::testing::Values("uniform", "disc"));

// ---------------------------------------------------------------------------------------
// Revision and emptying
// ---------------------------------------------------------------------------------------

TEST(TreeRevision, MovedParticleIsEnclosedAgainCentresKept) {
  TreeStore store(2000);
  TreeStore::uniform(2000, 21);
  TreeStore::build();
  std::vector<std::array<double, 3>> centres;
  for (long n = 1; n <= linklist::ncells; ++n)
    centres.push_back({linklist::node(n).xcen[0], linklist::node(n).xcen[1], linklist::node(n).xcen[2]});
  // Move the first particle of some leaf outward and grow every smoothing length.
  int leaf = 0;
  for (long n = linklist::ncells; n >= 1 && leaf == 0; --n)
    if (linklist::ifirstincell(n) != 0) leaf = static_cast<int>(n);
  const int i = std::abs(kdtree::inodeparts(kdtree::inoderange(1, leaf)));
  const double size_before = linklist::node(leaf).size;
  part::xyzh(1, i) += 0.3;
  for (int j = 1; j <= 2000; ++j) part::xyzh(4, j) *= 1.5;
  kdtree::revtree(linklist::node, part::xyzh, linklist::ifirstincell, linklist::ncells);
  EXPECT_GT(linklist::node(leaf).size, size_before + 0.2);
  check_tree(false);  // sizes and hmax bound the moved particles at every level
  // kept bit for bit: slots outside the tree may hold NaN from an earlier use of the store
  for (long n = 1; n <= linklist::ncells; ++n) {
    const kdnode& nd = linklist::node(n);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nd.xcen[0]), std::bit_cast<std::uint64_t>(centres[static_cast<std::size_t>(n - 1)][0]));
    EXPECT_EQ(std::bit_cast<std::uint64_t>(nd.xcen[1]), std::bit_cast<std::uint64_t>(centres[static_cast<std::size_t>(n - 1)][1]));
  }
}

// A tree one level deeper than the fixed numbering: its deepest leaves carry appended
// numbers, which the revision reaches through their parents.
TEST(TreeRevision, AppendedLeavesBelowTheFixedLevelsAreRevised) {
  TreeStore store(26);
  for (int i = 1; i <= 26; ++i) TreeStore::put(i, std::pow(2.0, i), 0.1 * i, 0.0, 1.0);
  TreeStore::set_counts(26);
  TreeStore::build();
  ASSERT_EQ(kdtree::maxlevel, kdtree::maxlevel_indexed + 1);
  ASSERT_GT(linklist::ncells, (1L << (kdtree::maxlevel_indexed + 1)) - 1);
  for (int i = 1; i <= 26; ++i) {
    part::xyzh(2, i) += 0.05 * std::pow(2.0, i % 9);
    part::xyzh(4, i) = 1.0 + 0.1 * (i % 4);
  }
  kdtree::revtree(linklist::node, part::xyzh, linklist::ifirstincell, linklist::ncells);
  check_tree(false);
}

// The revision shares leaves and levels among the threads: one thread and eight give the
// same sizes and hmax, and both bound the moved particles.
TEST(TreeRevisionThreads, OneAndEightThreadsReviseAlike) {
  TreeStore store(20000, 8);
  TreeStore::uniform(20000, 24);
  TreeStore::build();
  std::mt19937_64 gen(25);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  for (int i = 1; i <= 20000; ++i) {
    for (int c = 1; c <= 3; ++c) part::xyzh(c, i) += 0.02 * u(gen);
    part::xyzh(4, i) *= 1.0 + 0.2 * u(gen);
  }
  std::vector<std::array<double, 2>> revised[2];
  for (const int t : {0, 1}) {
    omp_set_num_threads(t == 0 ? 1 : 8);
    kdtree::revtree(linklist::node, part::xyzh, linklist::ifirstincell, linklist::ncells);
    for (long n = 1; n <= linklist::ncells; ++n) revised[t].push_back({linklist::node(n).size, linklist::node(n).hmax});
  }
  EXPECT_EQ(revised[0], revised[1]);
  check_tree(false);
}

TEST(TreeRevision, LeafWithAllParticlesAtItsCentreHasSizeEpsilon) {
  TreeStore store(5);
  for (int i = 1; i <= 5; ++i) TreeStore::put(i, 0.5, 0.5, 0.5, 0.1 * i);
  TreeStore::set_counts(5);
  TreeStore::build();
  linklist::node(1).xcen[0] = 0.5;  // exactly on the particles
  linklist::node(1).xcen[1] = 0.5;
  linklist::node(1).xcen[2] = 0.5;
  kdtree::revtree(linklist::node, part::xyzh, linklist::ifirstincell, linklist::ncells);
  EXPECT_EQ(linklist::node(1).size, eps8);
  EXPECT_EQ(linklist::node(1).hmax, 0.5);
}

TEST(TreeRevisionDeathTest, InternalNodeWithOnlyOneChildStops) {
  EXPECT_EXIT(
      {
        TreeStore store(200);
        TreeStore::uniform(200, 22);
        TreeStore::build();
        linklist::node(1).rightchild = 0;
        kdtree::revtree(linklist::node, part::xyzh, linklist::ifirstincell, linklist::ncells);
      },
      ::testing::ExitedWithCode(1), "");
}

TEST(TreeEmpty, EveryNodeClearedWithNoChildrenAndNoParent) {
  TreeStore store(500, 3);
  TreeStore::uniform(500, 23);
  TreeStore::build();
  kdtree::empty_tree(linklist::node);
  for (long n = 1; n <= linklist::node.size(); ++n) {
    const kdnode& nd = linklist::node(n);
    EXPECT_EQ(nd.xcen[0] + nd.xcen[1] + nd.xcen[2] + nd.size + nd.hmax, 0.0);
    EXPECT_EQ(nd.leftchild | nd.rightchild | nd.parent, 0) << n;
  }
}

// ---------------------------------------------------------------------------------------
// Far-field expansion
// ---------------------------------------------------------------------------------------

struct cluster {
  std::vector<std::array<double, 4>> p;  // x, y, z, m about the centre of mass
  double mass = 0.0;
  fort::arr<double, 6> quads{};
};

// Six random masses and their mirror images through the origin: the centre of mass is the
// origin and the octupole moment vanishes, so the expansion's error is of fourth order.
cluster make_cluster(unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), um(0.5, 1.5);
  cluster c;
  for (int k = 0; k < 6; ++k) {
    const double x = u(gen), y = 0.5 * u(gen), z = 0.3 * u(gen), m = um(gen);
    c.p.push_back({x, y, z, m});
    c.p.push_back({-x, -y, -z, m});
    c.mass += 2 * m;
  }
  // Trace-free quadrupole Q_ij = sum m (3 x_i x_j - r^2 delta_ij): xx, xy, xz, yy, yz, zz.
  const int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (const auto& q : c.p) {
    const double r2 = q[0] * q[0] + q[1] * q[1] + q[2] * q[2];
    for (int t = 0; t < 6; ++t) {
      const auto i = static_cast<std::size_t>(pairs[t][0]), j = static_cast<std::size_t>(pairs[t][1]);
      c.quads(t + 1) += q[3] * (3.0 * q[i] * q[j] - (i == j ? r2 : 0.0));
    }
  }
  return c;
}

void direct(const cluster& c, const std::array<double, 3>& x, double& fx, double& fy, double& fz, double& pot) {
  fx = fy = fz = pot = 0.0;
  for (const auto& q : c.p) {
    const double dx = x[0] - q[0], dy = x[1] - q[1], dz = x[2] - q[2];
    const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
    fx -= q[3] * dx / (r * r * r);
    fy -= q[3] * dy / (r * r * r);
    fz -= q[3] * dz / (r * r * r);
    pot -= q[3] / r;
  }
}

fort::arr<double, kdtree::lenfgrav> fnode_at(const cluster& c, const std::array<double, 3>& d) {
  fort::arr<double, kdtree::lenfgrav> f{};
  const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  kdtree::compute_fnode(d[0], d[1], d[2], 1.0 / r, c.mass, c.quads, f);
  return f;
}

TEST(FarField, TaylorExpansionOfTheNodeFieldMatchesDirectSums) {
  // A cluster of size ~1 seen from 20 away, evaluated 0.2 from the expansion point: the
  // quadrupole term is ~(1/20)^2 of the monopole and each order of the Taylor series
  // ~(0.2/20) of the one before, so a wrong term shows far above the truncation error
  // (a few 1e-6).
  for (unsigned seed : {1u, 2u, 3u}) {
    const cluster c = make_cluster(seed);
    const std::array<double, 3> d = {14.0, -9.0, 11.0};
    const fort::arr<double, kdtree::lenfgrav> f = fnode_at(c, d);
    for (const std::array<double, 3>& delta : {std::array<double, 3>{0.2, 0.0, 0.0}, {0.0, -0.16, 0.12}, {0.12, 0.12, -0.12}}) {
      double fx, fy, fz, pot;
      kdtree::expand_fgrav_in_taylor_series(f, delta[0], delta[1], delta[2], fx, fy, fz, pot);
      double gx, gy, gz, gpot;
      direct(c, {d[0] + delta[0], d[1] + delta[1], d[2] + delta[2]}, gx, gy, gz, gpot);
      const double fmag = std::sqrt(gx * gx + gy * gy + gz * gz);
      EXPECT_NEAR(fx, gx, 2e-5 * fmag);
      EXPECT_NEAR(fy, gy, 2e-5 * fmag);
      EXPECT_NEAR(fz, gz, 2e-5 * fmag);
      // poti = F20 - delta . f(delta): the potential at the expansion point, shifted
      double p0x, p0y, p0z, pot0;
      direct(c, d, p0x, p0y, p0z, pot0);
      EXPECT_NEAR(pot, pot0 - (delta[0] * fx + delta[1] * fy + delta[2] * fz), 1e-5 * std::abs(pot0));
    }
  }
}

TEST(FarField, DerivativesAreTheGradientsOfForceAndPotential) {
  const cluster c = make_cluster(7);
  const std::array<double, 3> d = {3.0, 2.0, -2.5};
  const fort::arr<double, kdtree::lenfgrav> f = fnode_at(c, d);
  const double e = 1e-4;
  auto at = [&](int a, double s) {
    std::array<double, 3> x = d;
    x[static_cast<std::size_t>(a)] += s;
    return fnode_at(c, x);
  };
  // first derivatives (4-9) from the forces, second (10-19) from the first, force from potential
  const int pair_entry[3][3] = {{4, 5, 6}, {5, 7, 8}, {6, 8, 9}};
  const int triple_entry[3][3][3] = {{{10, 11, 12}, {11, 13, 14}, {12, 14, 15}},
                                     {{11, 13, 14}, {13, 16, 17}, {14, 17, 18}},
                                     {{12, 14, 15}, {14, 17, 18}, {15, 18, 19}}};
  for (int j = 0; j < 3; ++j) {
    const auto fp = at(j, e), fm = at(j, -e);
    EXPECT_NEAR(-(fp(20) - fm(20)) / (2 * e), f(1 + j), 1e-7 * std::abs(f(1 + j)) + 1e-10);
    for (int i = 0; i < 3; ++i) {
      const double dfi = (fp(1 + i) - fm(1 + i)) / (2 * e);
      EXPECT_NEAR(dfi, f(pair_entry[i][j]), 1e-6 * std::abs(f(pair_entry[i][j])) + 1e-9) << i << j;
      for (int k = 0; k < 3; ++k) {
        const double d2 = (fp(pair_entry[i][k]) - fm(pair_entry[i][k])) / (2 * e);
        EXPECT_NEAR(d2, f(triple_entry[i][j][k]), 1e-6 * std::abs(f(triple_entry[i][j][k])) + 1e-9) << i << j << k;
      }
    }
  }
}

TEST(FarField, PointMassTermsAndZeroOffset) {
  const fort::arr<double, 6> noquad{};
  fort::arr<double, kdtree::lenfgrav> f{};
  const double dx = 1.0, dy = -2.0, dz = 2.0, r = 3.0, m = 2.5;
  kdtree::compute_fnode(dx, dy, dz, 1.0 / r, m, noquad, f);
  EXPECT_NEAR(f(1), -m * dx / 27.0, 1e-15);
  EXPECT_NEAR(f(3), -m * dz / 27.0, 1e-15);
  EXPECT_NEAR(f(4), m * (3 * dx * dx - r * r) / 243.0, 1e-15);  // d fx / dx
  EXPECT_NEAR(f(8), m * (3 * dy * dz) / 243.0, 1e-15);          // d fy / dz
  EXPECT_NEAR(f(20), -m / r, 1e-15);
  // added to what was there
  kdtree::compute_fnode(dx, dy, dz, 1.0 / r, m, noquad, f);
  EXPECT_NEAR(f(20), -2 * m / r, 1e-15);
  double fx, fy, fz, pot;
  kdtree::expand_fgrav_in_taylor_series(f, 0.0, 0.0, 0.0, fx, fy, fz, pot);
  EXPECT_EQ(fx, f(1));
  EXPECT_EQ(fy, f(2));
  EXPECT_EQ(fz, f(3));
  EXPECT_EQ(pot, f(20));
}

}  // namespace
}  // namespace corvane
