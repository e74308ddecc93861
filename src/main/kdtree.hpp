#pragma once
// The k-d tree over the live particles: its build, its revision and the neighbour walk.
//
// Every node covers a contiguous run of positions in the tree order, the permutation of the
// live particles kept in inodeparts together with the copies part::xyzh_soa and
// part::iphase_soa. A node of more than dim::minpart particles is split in two along the
// longest side of its particles' bounding box, through their centre of mass. Node 1 is the
// root; the children of node n are 2n and 2n + 1 down to maxlevel_indexed, deeper children
// take the next free numbers after ncells.
#include <array>
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "main/dtype_kdtree.hpp"
#include "main/fort/arrays.hpp"

namespace corvane::kdtree {

inline constexpr int istacksize = 512;    // entries of the build queue and of each build stack
inline constexpr int maxlevelcrazy = 31;  // starting value of the shallowest leaf level
inline constexpr int lenfgrav = 20;       // terms of the far-field gravity expansion

// One node waiting to be built, with the bounding box of its particles (used only to
// choose its split axis).
struct kdbuildstack {
  std::int32_t node;
  std::int32_t parent;
  std::int32_t level;   // the root is level 0
  std::int32_t npnode;  // particles the node must hold
  double xmin[3];
  double xmax[3];
};

// Per node: first and last position of its particles in the tree order, (2, ncellsmax + 1).
inline fort::cols<std::int32_t, 2> inoderange;
// Per position of the tree order: the particle number, negated for an inactive particle.
inline fort::vec<std::int32_t> inodeparts;
// A work list of maxp entries per thread, allocated and released with the tree.
inline thread_local fort::vec<std::int32_t> list;

inline constinit std::int32_t irootnode = 1;
inline constinit std::int32_t maxlevel = 0;          // deepest leaf level of the last build
inline constinit std::int32_t maxlevel_indexed = 0;  // deepest level with fixed node numbers
inline constinit std::int32_t numthreads = 1;        // threads of a parallel region, measured once
inline constinit bool done_init_kdtree = false;
inline constinit bool already_warned = false;

// Allocates inoderange and inodeparts, then every thread's list, through the allocator.
void allocate_kdtree();
// Frees whatever of the above is allocated.
void deallocate_kdtree();

struct maketree_opts {
  std::int32_t* refinelevels = nullptr;  // receives the shallowest leaf level
};

// Builds the tree over particles 1 to np of xyzh (rows x, y, z, h): clears every leaf flag,
// gathers the live particles into the tree order, builds the top of the tree breadth first
// until there is one pending subtree per thread, then every thread builds its subtrees depth
// first. ncells receives the count of node numbers in use.
void maketree(fort::vec<kdnode>& node, const fort::cols<double, 4>& xyzh, int np, int ndim,
              fort::vec<std::int32_t>& ifirstincell, std::int64_t& ncells,
              const maketree_opts& opts = {});

// Recomputes every node's size and hmax from the present positions and smoothing lengths,
// keeping the tree's shape and its node centres, and copies those positions and smoothing
// lengths into the tree-ordered part::xyzh_soa that walks cache from. The tree must have no
// internal node below the fixed-numbered levels.
void revtree(fort::vec<kdnode>& node, const fort::cols<double, 4>& xyzh,
             const fort::vec<std::int32_t>& ifirstincell, std::int64_t ncells);

// Clears every node record.
void empty_tree(fort::vec<kdnode>& node);

// Adds the far field of a node of mass totmass and quadrupole moment quads (xx, xy, xz, yy,
// yz, zz) at offset (dx, dy, dz) from its centre, dr = 1/|d|, to the expansion fnode:
// force (1-3), its first (4-9) and second (10-19) derivatives, and the potential (20).
void compute_fnode(double dx, double dy, double dz, double dr, double totmass,
                   const fort::arr<double, 6>& quads, fort::arr<double, lenfgrav>& fnode);

// Evaluates the expansion fnode at the offset (dx, dy, dz) from its expansion point.
void expand_fgrav_in_taylor_series(const fort::arr<double, lenfgrav>& fnode, double dx,
                                   double dy, double dz, double& fxi, double& fyi,
                                   double& fzi, double& poti);

struct getneigh_opts {
  fort::arr<double, lenfgrav>* fnode = nullptr;     // cleared: no self-gravity here
  fort::vec<std::int8_t>* remote_export = nullptr;  // per-process export flags
};

// A compact copy of the nodes for walks that need neither hmax nor the far field: centre
// (less walk_origin) and enclosing radius in 4-byte reals (the radius widened by the rounding of the centre), the
// first child (the second is the next number), the leaf flag and the particle range; two
// records a cache line. Filled from the root down, so only nodes of the tree are written.
struct walk_record {
  float x, y, z, r;
  std::int32_t left, flag, i1, i2;
};
// Storage on cache-line boundaries: a node's two children (an even number and the next) share
// one line.
template <class T>
struct line_allocator {
  using value_type = T;
  line_allocator() = default;
  template <class U>
  line_allocator(const line_allocator<U>& /*other*/) {}
  T* allocate(std::size_t n) { return static_cast<T*>(::operator new(n * sizeof(T), std::align_val_t{64})); }
  void deallocate(T* p, std::size_t /*n*/) { ::operator delete(p, std::align_val_t{64}); }
  friend bool operator==(const line_allocator& /*a*/, const line_allocator& /*b*/) { return true; }
};
inline std::vector<walk_record, line_allocator<walk_record>> walk_table;
// The box about each leaf's particles, less walk_origin, rounded outwards to 4-byte reals, by
// node number:
// filled with walk_table for its leaves.
struct leaf_bounds {
  float lo[3], hi[3];
};
inline std::vector<leaf_bounds> leaf_box;
inline constinit bool walk_table_ok = false;  // false: the table cannot stand for the tree
// The point (the root's centre) that the centres of walk_table and the boxes of leaf_box are
// taken from: a query point or box is compared with them less this point.
inline constinit std::array<double, 3> walk_origin = {0.0, 0.0, 0.0};

// Fills walk_table from the tree (node, ifirstincell, inoderange) and leaf_box from the
// tree-ordered positions part::xyzh_soa. Leaves walk_table_ok false
// where a node's second child is not the number after its first or a centre or size reaches
// 1e18, beyond which the squared distances of the 4-byte test could overflow; walks then go
// through getneigh.
void build_walk_table(const fort::vec<kdnode>& node, const fort::vec<std::int32_t>& ifirstincell,
                      std::int64_t ncells);

// The walk of getneigh without far field, export or get_hj, over walk_table: every particle
// getneigh lists, in the same order, and now and then a few more (a leaf whose sphere only
// grazes the search sphere may pass the 4-byte test).
void getneigh_table(const fort::arr<double, 3>& xpos, double xsizei, double rcuti,
                    fort::vec<std::int32_t>& listneigh, int& nneigh, fort::array2<double>& xyzcache,
                    int ixyzcachesize);

// The leaves whose particles getneigh_table lists, in the same order: their node numbers,
// which index walk_table, into leaves (cleared first).
void getneigh_table_leaves(const fort::arr<double, 3>& xpos, double xsizei, double rcuti,
                           std::vector<std::int32_t>& leaves);

// Lists the particles of every leaf that may hold a neighbour of the sphere of radius
// xsizei + rcuti about xpos (with get_hj each node's own 2 hmax widens the radius), leaf
// after leaf in walk order, and copies x, y, z (and 1/h when xyzcache has four columns) of
// the first ixyzcachesize of them into xyzcache rows 1, 2, ...
void getneigh(const fort::vec<kdnode>& node, const fort::arr<double, 3>& xpos, double xsizei,
              double rcuti, int ndim, fort::vec<std::int32_t>& listneigh, int& nneigh,
              const fort::cols<double, 4>& xyzh, fort::array2<double>& xyzcache,
              int ixyzcachesize, const fort::vec<std::int32_t>& ifirstincell, bool get_hj,
              const getneigh_opts& opts = {});

// The length of the list getneigh gives for the sphere without get_hj, without the list.
long count_neighbours(const fort::vec<kdnode>& node, const fort::arr<double, 3>& xpos, double xsizei, double rcuti,
                      const fort::vec<std::int32_t>& ifirstincell);

}  // namespace corvane::kdtree
