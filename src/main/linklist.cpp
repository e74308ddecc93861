#include "main/linklist.hpp"

#include <algorithm>
#include <atomic>
#include <vector>

#include "main/allocutils.hpp"
#include "main/dim.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/mpiutils.hpp"

namespace corvane::linklist {

void allocate_linklist() {
  const long ncellsp1 = static_cast<long>(dim::ncellsmax) + 1;
  allocutils::allocate_array("cellatid", cellatid, ncellsp1);
  allocutils::allocate_array("ifirstincell", ifirstincell, ncellsp1);
  allocutils::allocate_array("nodeglobal", nodeglobal, ncellsp1);
  allocutils::allocate_array("node", node, ncellsp1);
  allocutils::allocate_array("nodemap", nodemap, ncellsp1);
  kdtree::allocate_kdtree();
  const long n = dim::maxp;
#pragma omp parallel default(none) shared(n)
  {
    // A thread of the pool that sat out the last release still holds its list: it is
    // given a new one like the others (see kdtree::allocate_kdtree).
    if (listneigh.allocated()) listneigh.deallocate();
#pragma omp critical(allocate_thread_lists)
    allocutils::allocate_array("listneigh", listneigh, n);
  }
}

void deallocate_linklist() {
  if (cellatid.allocated()) cellatid.deallocate();
  if (ifirstincell.allocated()) ifirstincell.deallocate();
  if (nodeglobal.allocated()) nodeglobal.deallocate();
  if (node.allocated()) node.deallocate();
  if (nodemap.allocated()) nodemap.deallocate();
#pragma omp parallel default(none)
  {
    if (listneigh.allocated()) listneigh.deallocate();
  }
  kdtree::deallocate_kdtree();
}

void set_linklist(int npart, int /*nactive*/, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, 3>& /*vxyzu*/) {
  kdtree::maketree(node, xyzh, npart, 3, ifirstincell, ncells);
}

void get_cell_location(int inode, fort::arr<double, 3>& xpos, double& xsizei, double& rcuti) {
  const kdnode& nd = node(inode);
  for (int a = 1; a <= 3; ++a) xpos(a) = nd.xcen[a - 1];
  xsizei = nd.size;
  rcuti = kernel::radkern * nd.hmax;
}

// Threads that join a team after the lists were allocated (a team grown again after it
// shrank starts new threads) have no list of their own yet: such a thread allocates its list
// on its first walk, through the allocator like the others.
void ensure_thread_list(const fort::vec<std::int32_t>& mylistneigh) {
  if (&mylistneigh != &listneigh || listneigh.size() >= dim::maxp) return;
  const long n = dim::maxp;
#pragma omp critical(allocate_thread_lists)
  allocutils::allocate_array("listneigh", listneigh, n);
}

void get_neighbour_list(int inode, fort::vec<std::int32_t>& mylistneigh, int& nneigh,
                        const fort::cols<double, 4>& xyzh, fort::array2<double>& xyzcache,
                        int ixyzcachesize, const neighbour_list_opts& opts) {
  ensure_thread_list(mylistneigh);
  fort::arr<double, 3> xpos{};
  double xsizei = 0.0, rcuti = 0.0;
  if (opts.cell_xpos) {
    xpos = *opts.cell_xpos;
    xsizei = opts.cell_xsizei.value_or(0.0);
    rcuti = opts.cell_rcuti.value_or(0.0);
  } else {
    get_cell_location(inode, xpos, xsizei, rcuti);
  }
  const bool get_hj = opts.getj.value_or(false);
  if (opts.f != nullptr) {
    fort::arr<double, kdtree::lenfgrav> fnode{};
    kdtree::getneigh(node, xpos, xsizei, rcuti, 3, mylistneigh, nneigh, xyzh, xyzcache,
                     ixyzcachesize, ifirstincell, get_hj, {.fnode = &fnode});
    // A single process has no global part of the far field to add.
    *opts.f = fnode;
  } else {
    kdtree::getneigh(node, xpos, xsizei, rcuti, 3, mylistneigh, nneigh, xyzh, xyzcache,
                     ixyzcachesize, ifirstincell, get_hj);
  }
}

void getneigh_pos(const fort::arr<double, 3>& xpos, double xsizei, double rcuti, int ndim,
                  fort::vec<std::int32_t>& mylistneigh, int& nneigh,
                  const fort::cols<double, 4>& xyzh, fort::array2<double>& xyzcache,
                  int ixyzcachesize, const fort::vec<std::int32_t>& ifirstincell_in) {
  ensure_thread_list(mylistneigh);
  kdtree::getneigh(node, xpos, xsizei, rcuti, ndim, mylistneigh, nneigh, xyzh, xyzcache,
                   ixyzcachesize, ifirstincell_in, false);
}

void set_hmaxcell(int inode, double hmaxcell) {
  node(inode).hmax = hmaxcell;
  // A node's hmax is never below its children's, so the climb stops at the first ancestor
  // that already holds hmaxcell: the nodes near the root, which every neighbour walk reads,
  // are then rarely written.
  // Each ancestor is raised by a compare-and-swap of its hmax alone: of two threads raising
  // one node at once, the larger value stays, and the other thread sees it and stops.
  for (int n = node(inode).parent; n != 0; n = node(n).parent) {
    std::atomic_ref<double> h(node(n).hmax);
    double held = h.load(std::memory_order_relaxed);
    bool raised = false;
    while (held < hmaxcell && !raised) raised = h.compare_exchange_weak(held, hmaxcell, std::memory_order_relaxed);
    if (!raised) break;
  }
}

void get_hmaxcell(int inode, double& hmaxcell) { hmaxcell = node(inode).hmax; }

void get_distance_from_centre_of_mass(int inode, double xi, double yi, double zi, double& dx,
                                      double& dy, double& dz,
                                      const std::optional<fort::arr<double, 3>>& xcen) {
  if (xcen) {
    dx = xi - (*xcen)(1);
    dy = yi - (*xcen)(2);
    dz = zi - (*xcen)(3);
  } else {
    dx = xi - node(inode).xcen[0];
    dy = yi - node(inode).xcen[1];
    dz = zi - node(inode).xcen[2];
  }
}

void update_hmax_remote(std::int64_t ncells_in) {
  for (std::int64_t i = 1; i <= ncells_in; ++i) {
    if (ifirstincell(i) <= 0) continue;
    const double h = mpiutils::reduceall_mpi_real("max", node(i).hmax);
    node(i).hmax = h;
    for (int n = node(i).parent; n != 0; n = node(n).parent) node(n).hmax = std::max(node(n).hmax, h);
  }
}

void sync_hmax_mpi() {
  const int rl = refinelevels, gl = globallevel;
  if (rl < 0 || gl < 0 || rl + gl + 1 > 30 || !node.allocated() || !nodeglobal.allocated() || !nodemap.allocated()) {
    return;
  }
  const long nwork = (1L << (rl + gl + 1)) - 1;
  std::vector<double> work(static_cast<std::size_t>(nwork), 0.0);
  // the local top nodes, each at its place in the shared top tree; a node that has no place
  // there (its map entry never set, as with one process) gives nothing
  const long nlocal = std::min<long>((1L << (rl + 1)) - 1, std::min(node.ubound(), nodemap.ubound()));
  for (long i = 2; i <= nlocal; ++i) {
    const long g = nodemap(i);
    if (g >= 1 && g <= nwork) work[static_cast<std::size_t>(g - 1)] = node(i).hmax;
  }
  work = mpiutils::reduceall_mpi_realarr("max", work);
  const long nprocs = io::nprocs;
  const long nglobal = std::min(nwork, nodeglobal.ubound());
  for (long i = 2 * nprocs; i <= nglobal; ++i) nodeglobal(i).hmax = work[static_cast<std::size_t>(i - 1)];
  for (long i = 2 * nprocs; i <= std::min(4 * nprocs, nglobal); ++i) {
    const double h = work[static_cast<std::size_t>(i - 1)];
    for (long n = nodeglobal(i).parent; n >= 1 && n <= nodeglobal.ubound(); n = nodeglobal(n).parent) {
      nodeglobal(n).hmax = std::max(nodeglobal(n).hmax, h);
    }
  }
}

void read_inopts_link(std::string_view /*name*/, std::string_view /*valstring*/, bool& imatch,
                      bool& igotall, int& ierr) {
  imatch = false;
  igotall = true;
  ierr = 0;
}

void write_inopts_link(int /*iunit*/) {}

}  // namespace corvane::linklist
