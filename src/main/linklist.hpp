#pragma once
// The neighbour-list module: the one way into the k-d tree. It owns the node array, the leaf
// flags and the node count, one neighbour list per thread and the multi-process top-tree
// arrays; it rebuilds the tree, hands out leaf cells and their neighbour lists with a cache
// of neighbour positions, keeps the cells' largest smoothing lengths, and carries the option
// block of the runtime input file (which holds no key in this build).
#include <cstdint>
#include <optional>
#include <string_view>

#include "main/dtype_kdtree.hpp"
#include "main/fort/arrays.hpp"
#include "main/kdtree.hpp"

namespace corvane::linklist {

// Tree-cell arrays, entries 1 to dim::ncellsmax + 1.
inline fort::vec<std::int32_t> cellatid;
// Per node: 0 internal (or not built), +1 leaf with an active particle, -1 leaf with none.
// Allocated: the tree arrays exist.
inline fort::vec<std::int32_t> ifirstincell;
inline fort::vec<kdnode> nodeglobal;
inline fort::vec<kdnode> node;
inline fort::vec<std::int32_t> nodemap;
inline constinit std::int64_t ncells = 0;  // node numbers in use after the last build
// The calling thread's neighbour list, dim::maxp entries on every thread of the region
// that allocated it.
inline thread_local fort::vec<std::int32_t> listneigh;
// Sizes of the top tree shared between processes (not used by a single process).
inline constinit std::int32_t refinelevels = 0;
inline constinit std::int32_t globallevel = 0;

// Allocates the tree-cell arrays, the k-d tree's arrays and every thread's neighbour list
// through the allocator (each counted and reported).
void allocate_linklist();
// Frees every allocated array above; the byte counter is left to the memory release.
void deallocate_linklist();

// Rebuilds the tree over particles 1 to npart (nactive and vxyzu are not used).
void set_linklist(int npart, int nactive, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, 3>& vxyzu);

// Centre, size and search radius (radkern hmax) of node inode.
void get_cell_location(int inode, fort::arr<double, 3>& xpos, double& xsizei, double& rcuti);

// Gives the calling thread its neighbour list if mylistneigh is that list and the thread
// joined its team after the lists were allocated (a team grown again after it shrank).
void ensure_thread_list(const fort::vec<std::int32_t>& mylistneigh);

struct neighbour_list_opts {
  std::optional<bool> getj = {};  // widen each node test by the node's own 2 hmax
  fort::arr<double, kdtree::lenfgrav>* f = nullptr;  // far-field gravity terms
  fort::vec<std::int8_t>* remote_export = nullptr;   // accepted, not used by one process
  std::optional<fort::arr<double, 3>> cell_xpos = {};  // a sphere instead of the cell's own
  std::optional<double> cell_xsizei = {};
  std::optional<double> cell_rcuti = {};
  std::optional<bool> local_gravity = {};
};

// The neighbour list of leaf cell inode (or of the sphere given instead) into mylistneigh,
// with x, y, z (and 1/h when xyzcache has four columns) of the first ixyzcachesize
// neighbours in xyzcache.
void get_neighbour_list(int inode, fort::vec<std::int32_t>& mylistneigh, int& nneigh,
                        const fort::cols<double, 4>& xyzh, fort::array2<double>& xyzcache,
                        int ixyzcachesize, const neighbour_list_opts& opts = {});

// The same walk about the point or sphere (xpos, xsizei, rcuti).
void getneigh_pos(const fort::arr<double, 3>& xpos, double xsizei, double rcuti, int ndim,
                  fort::vec<std::int32_t>& mylistneigh, int& nneigh,
                  const fort::cols<double, 4>& xyzh, fort::array2<double>& xyzcache,
                  int ixyzcachesize, const fort::vec<std::int32_t>& ifirstincell);

// Stores hmaxcell as the cell's largest smoothing length and raises every ancestor's to it.
void set_hmaxcell(int inode, double hmaxcell);
void get_hmaxcell(int inode, double& hmaxcell);

// (xi, yi, zi) minus the centre xcen, or minus the centre of node inode.
void get_distance_from_centre_of_mass(int inode, double xi, double yi, double zi, double& dx,
                                      double& dy, double& dz,
                                      const std::optional<fort::arr<double, 3>>& xcen = {});

// Replaces the hmax of every leaf by its all-process maximum and raises the ancestors to it.
void update_hmax_remote(std::int64_t ncells_in);
// Mirrors the local top nodes' hmax into the top tree shared between processes (through
// nodemap), takes the all-process maximum, and raises the shared nodes' ancestors to it.
// Map entries outside the shared tree of 2^(refinelevels+globallevel+1) - 1 nodes are skipped.
void sync_hmax_mpi();

// Option block of the neighbour list: no keys in this build. The reader never matches,
// is always complete and never fails; the writer writes nothing.
void read_inopts_link(std::string_view name, std::string_view valstring, bool& imatch,
                      bool& igotall, int& ierr);
void write_inopts_link(int iunit);

}  // namespace corvane::linklist
