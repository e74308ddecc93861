#include "main/kdtree.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "main/allocutils.hpp"
#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/omputils.hpp"
#include "main/part.hpp"

namespace corvane::kdtree {

namespace {

constexpr double epsilon8 = 2.220446049250313e-16;  // machine epsilon of a real(8)
constexpr int nparallel = 1000;  // a node of more particles may sum them with all threads
// The centre-of-mass sums run over blocks of this many positions, the block sums being added
// in order: the result is the same whether the blocks are summed by one thread or many, so
// the tree does not depend on the thread count.
constexpr int nsumblock = 2048;
constexpr int istacksize_walk = 300;  // node stack of the neighbour walk

// ---------------------------------------------------------------------------------------
// Node construction
// ---------------------------------------------------------------------------------------

// Gathers the live particles among 1..np into the tree order, in increasing particle number,
// and measures their bounding box. The box starts at particle 1, whatever its state.
void construct_root_node(int np, int& nproot, int irootnode_in, int ndim, double xmini[3],
                         double xmaxi[3], const fort::cols<double, 4>& xyzh) {
  double xminpart = 0.0, yminpart = 0.0, zminpart = 0.0;
  if (np >= 1) {
    xminpart = xyzh(1, 1);
    yminpart = xyzh(2, 1);
    zminpart = xyzh(3, 1);
  }
  double xmaxpart = xminpart, ymaxpart = yminpart, zmaxpart = zminpart;

  // The first live particle whose position is not finite: a node holding it would have no
  // finite centre or size, and no walk would open it.
  int ibad = INT_MAX;
#pragma omp parallel for schedule(guided) default(none) shared(xyzh, np) \
    reduction(min : xminpart, yminpart, zminpart, ibad) reduction(max : xmaxpart, ymaxpart, zmaxpart)
  for (int i = 1; i <= np; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i);
    if (!(std::isfinite(x) && std::isfinite(y) && std::isfinite(z))) {
      ibad = std::min(ibad, i);
      continue;
    }
    xminpart = std::min(xminpart, x);
    yminpart = std::min(yminpart, y);
    zminpart = std::min(zminpart, z);
    xmaxpart = std::max(xmaxpart, x);
    ymaxpart = std::max(ymaxpart, y);
    zmaxpart = std::max(zmaxpart, z);
  }
  // Stopped outside the loop: on every thread count the same particle is named, and the stop
  // does not leave a parallel region.
  if (ibad != INT_MAX) {
    const double x = xyzh(1, ibad), y = xyzh(2, ibad), z = xyzh(3, ibad);
    if (std::isnan(x) || std::isnan(y) || std::isnan(z)) {
      io::fatal("maketree", "NaN in particle position, likely caused by NaN in force",
                {.i = ibad, .var = "x", .val = x});
    }
    io::fatal("maketree", "infinite particle position, likely caused by an infinite force",
              {.i = ibad, .var = "x", .val = x});
  }

  nproot = 0;
  for (int i = 1; i <= np; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    ++nproot;
    inodeparts(nproot) = part::iactive(part::iphase(i)) ? i : -i;
    for (int r = 1; r <= 4; ++r) part::xyzh_soa(nproot, r) = xyzh(r, i);
    part::iphase_soa(nproot) = part::iphase(i);
  }
  inoderange(1, irootnode_in) = nproot != 0 ? 1 : 0;
  inoderange(2, irootnode_in) = nproot;

  const double lo[3] = {xminpart, yminpart, zminpart};
  const double hi[3] = {xmaxpart, ymaxpart, zmaxpart};
  for (int a = 0; a < std::min(ndim, 3); ++a) {
    xmini[a] = lo[a];
    xmaxi[a] = hi[a];
  }
}

// Mass-weighted position sums and the largest smoothing length over positions k1..k2.
struct nodesums {
  double mass = 0.0, sx = 0.0, sy = 0.0, sz = 0.0, hmax = 0.0;
};

nodesums sum_block(int k1, int k2, double dfac) {
  nodesums s;
  for (int k = k1; k <= k2; ++k) {
    const double h = part::xyzh_soa(k, 4);
    const double m = part::massoftype(part::iamtype(part::iphase_soa(k)));
    const double fac = m * dfac;
    s.hmax = std::max(s.hmax, h);
    s.mass += m;
    s.sx += fac * part::xyzh_soa(k, 1);
    s.sy += fac * part::xyzh_soa(k, 2);
    s.sz += fac * part::xyzh_soa(k, 3);
  }
  return s;
}

void add_block(nodesums& total, const nodesums& b) {
  total.mass += b.mass;
  total.sx += b.sx;
  total.sy += b.sy;
  total.sz += b.sz;
  total.hmax = std::max(total.hmax, b.hmax);
}

nodesums sum_node(int i1, int npnode, double dfac, bool doparallel) {
  const int nblocks = (npnode + nsumblock - 1) / nsumblock;
  auto block = [=](int b) {
    const int k1 = i1 + b * nsumblock;
    return sum_block(k1, std::min(k1 + nsumblock, i1 + npnode) - 1, dfac);
  };
  nodesums total;
  if (doparallel && npnode > nparallel && nblocks > 1) {
    std::vector<nodesums> blocks(static_cast<std::size_t>(nblocks));
#pragma omp parallel for schedule(static) default(none) shared(blocks, nblocks, block)
    for (int b = 0; b < nblocks; ++b) blocks[static_cast<std::size_t>(b)] = block(b);
    for (const nodesums& b : blocks) add_block(total, b);
  } else {
    for (int b = 0; b < nblocks; ++b) add_block(total, block(b));
  }
  return total;
}

double largest_r2(int i1, int i2, const double c[3]) {
  double r2max = 0.0;
  for (int k = i1; k <= i2; ++k) {
    const double dx = part::xyzh_soa(k, 1) - c[0], dy = part::xyzh_soa(k, 2) - c[1],
                 dz = part::xyzh_soa(k, 3) - c[2];
    r2max = std::max(r2max, dx * dx + dy * dy + dz * dz);
  }
  return r2max;
}

// Partitions positions imin..imax in place about xpivot on axis iaxis: coordinates at or below
// the pivot go left, the others (NaN included) right. Not stable.
void sort_particles_in_cell(int iaxis, int imin, int imax, int& min_l, int& max_l, int& min_r,
                            int& max_r, int& nl, int& nr, double xpivot) {
  auto below = [&](int k) { return part::xyzh_soa(k, iaxis) <= xpivot; };
  int i = imin, j = imax;
  bool i_lt_pivot = below(i);
  bool j_lt_pivot = below(j);
  while (i < j) {
    if (i_lt_pivot) {
      ++i;
      i_lt_pivot = below(i);
    } else if (!j_lt_pivot) {
      --j;
      j_lt_pivot = below(j);
    } else {
      std::swap(inodeparts(i), inodeparts(j));
      for (int r = 1; r <= 4; ++r) std::swap(part::xyzh_soa(i, r), part::xyzh_soa(j, r));
      std::swap(part::iphase_soa(i), part::iphase_soa(j));
      ++i;
      --j;
      i_lt_pivot = below(i);
      j_lt_pivot = below(j);
    }
  }
  if (!i_lt_pivot) --i;
  if (j_lt_pivot) ++j;
  min_l = imin;
  max_l = i;
  min_r = j;
  max_r = imax;
  if (j != i + 1) fort::write_list(io::iprint, " ERROR ", i, j);
  nl = max_l - min_l + 1;
  nr = max_r - min_r + 1;
}

// Per-axis extremes of a run of positions; NaN coordinates are passed over, and an axis with
// no other coordinate gives NaN.
struct extremes {
  double lo[3] = {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
                  std::numeric_limits<double>::infinity()};
  double hi[3] = {-std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
                  -std::numeric_limits<double>::infinity()};
  void add(int k1, int k2) {
    for (int k = k1; k <= k2; ++k) {
      for (int a = 0; a < 3; ++a) {
        const double x = part::xyzh_soa(k, a + 1);
        lo[a] = x < lo[a] ? x : lo[a];
        hi[a] = x > hi[a] ? x : hi[a];
      }
    }
  }
  void store(double xmin[3], double xmax[3]) const {
    for (int a = 0; a < 3; ++a) {
      const bool none = lo[a] > hi[a];
      xmin[a] = none ? std::numeric_limits<double>::quiet_NaN() : lo[a];
      xmax[a] = none ? std::numeric_limits<double>::quiet_NaN() : hi[a];
    }
  }
};

// Reference mass of the centre-of-mass weights: the gas mass, or that of the most numerous type.
double reference_mass() {
  double pmassi = part::massoftype(1);
  if (pmassi <= 0.0) {
    int itype = 1;
    for (int t = 2; t <= part::maxtypes; ++t)
      if (part::npartoftype(t) > part::npartoftype(itype)) itype = t;
    pmassi = part::massoftype(itype);
  }
  return pmassi;
}

// What construct_node hands back for queuing the children of a split node.
struct split_result {
  int il = 0, ir = 0, nl = 0, nr = 0;
  double xminl[3], xmaxl[3], xminr[3], xmaxr[3];
  bool wassplit = false;
};

// Fills the record of node nnode from its particles, then either marks it a leaf or splits it
// through its centre of mass and numbers and partitions its two children.
void construct_node(kdnode& nodeentry, int nnode, int mymum, int level, const double xmini[3],
                    const double xmaxi[3], int npnode, bool doparallel, split_result& out,
                    std::int64_t& ncells, fort::vec<std::int32_t>& ifirstincell, int& minlevel,
                    int& maxlevel_io, int ndim) {
  const int i1 = inoderange(1, nnode), i2 = inoderange(2, nnode);
  bool nodeisactive = false;
  int npcounter = 0;
  if (i1 > 0) {
    for (int k = i1; k <= i2 && !nodeisactive; ++k) nodeisactive = inodeparts(k) > 0;
    npcounter = i2 - i1 + 1;
  }
  if (npcounter != npnode) {
    fort::write_list(io::iprint, "constructing node ", nnode, ": found ", npcounter,
                     " particles, expected:", npnode, " particles for this node");
    io::fatal("maketree", "expected number of particles in node differed from actual number");
  }
  out = split_result{};
  if (npnode <= 0) return;

  const double pmassi = reference_mass();
  const double dfac = pmassi > 0.0 ? 1.0 / pmassi : 1.0;
  const nodesums s = sum_node(i1, npnode, dfac, doparallel);
  if (s.mass <= 0.0) io::fatal("mtree", "totmass_node==0", {.val = s.mass});
  const double xyzcofm[3] = {s.sx / (s.mass * dfac), s.sy / (s.mass * dfac),
                             s.sz / (s.mass * dfac)};
  const double r2max = largest_r2(i1, i1 + npnode - 1, xyzcofm);

  for (int a = 0; a < 3; ++a) nodeentry.xcen[a] = xyzcofm[a];
  nodeentry.size = std::sqrt(r2max) + epsilon8;
  nodeentry.hmax = s.hmax;
  nodeentry.parent = mymum;

  out.wassplit = npnode > dim::minpart;
  if (!out.wassplit) {
    nodeentry.leftchild = 0;
    nodeentry.rightchild = 0;
    maxlevel_io = std::max(maxlevel_io, level);
    minlevel = std::min(minlevel, level);
    ifirstincell(nnode) = nodeisactive ? 1 : -1;
    return;
  }

  // Longest side of the box; a NaN extent is passed over.
  int iaxis = 1;
  double longest = -1.0;
  for (int a = 0; a < std::min(ndim, 3); ++a) {
    const double extent = xmaxi[a] - xmini[a];
    if (!std::isnan(extent) && extent > longest) {
      longest = extent;
      iaxis = a + 1;
    }
  }
  const double xpivot = xyzcofm[iaxis - 1];

  int il = 0, ir = 0;
  if (level < maxlevel_indexed) {
    il = 2 * nnode;
    ir = 2 * nnode + 1;
  } else {
    bool full = false;
#pragma omp critical(addncells)
    {
      full = ncells + 1 >= dim::ncellsmax;
      if (!full) {
        il = static_cast<int>(ncells + 1);
        ncells += 2;
        ir = static_cast<int>(ncells);
      }
    }
#pragma omp flush
    // Stopped outside the critical section, which a stop must not leave locked.
    if (full) {
      io::fatal("maketree", "number of nodes exceeds array dimensions, increase ncellsmax and recompile",
                {.ival = dim::ncellsmax});
    }
  }
  nodeentry.leftchild = il;
  nodeentry.rightchild = ir;
  ifirstincell(nnode) = 0;

  int min_l, max_l, min_r, max_r, nl, nr;
  sort_particles_in_cell(iaxis, i1, i2, min_l, max_l, min_r, max_r, nl, nr, xpivot);
  if (nl + nr != npnode) {
    io::error("maketree",
              "number of left + right != parent while splitting (likely cause: NaNs in position arrays)");
  }
  if (nl == npnode || nr == npnode) {
    // Every particle fell on one side (they share the pivot coordinate, or it is NaN):
    // split the run into halves by position.
    nl = npnode / 2;
    min_l = i1;
    max_l = i1 + nl - 1;
    min_r = i1 + nl;
    max_r = i2;
    nr = npnode - nl;
  }
  inoderange(1, il) = min_l;
  inoderange(2, il) = max_l;
  inoderange(1, ir) = min_r;
  inoderange(2, ir) = max_r;
  extremes left, right;
  left.add(min_l, max_l);
  right.add(min_r, max_r);
  left.store(out.xminl, out.xmaxl);
  right.store(out.xminr, out.xmaxr);
  out.il = il;
  out.ir = ir;
  out.nl = nl;
  out.nr = nr;
}

void push_onto_stack(kdbuildstack& stackentry, int nodei, int parent, int level, int npnode,
                     const double xmin[3], const double xmax[3]) {
  stackentry.node = nodei;
  stackentry.parent = parent;
  stackentry.level = level;
  stackentry.npnode = npnode;
  for (int a = 0; a < 3; ++a) {
    stackentry.xmin[a] = xmin[a];
    stackentry.xmax[a] = xmax[a];
  }
}

void pop_off_stack(const kdbuildstack& stackentry, int& istack, int& nnode, int& mymum,
                   int& level, int& npnode, double xmini[3], double xmaxi[3]) {
  nnode = stackentry.node;
  mymum = stackentry.parent;
  level = stackentry.level;
  npnode = stackentry.npnode;
  for (int a = 0; a < 3; ++a) {
    xmini[a] = stackentry.xmin[a];
    xmaxi[a] = stackentry.xmax[a];
  }
  --istack;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Allocation
// ---------------------------------------------------------------------------------------

void allocate_kdtree() {
  allocutils::allocate_array("inoderange", inoderange, 2, static_cast<long>(dim::ncellsmax) + 1);
  allocutils::allocate_array("inodeparts", inodeparts, dim::maxp);
  const long n = dim::maxp;
#pragma omp parallel default(none) shared(n)
  {
    // A thread of the pool that sat out the last release (one made on a single thread
    // leaves the pool's other threads as they were) still holds its list: it is given a new
    // one like the others. One thread at a time: the allocator's report rows and its byte
    // total are shared.
    if (list.allocated()) list.deallocate();
#pragma omp critical(allocate_thread_lists)
    allocutils::allocate_array("list", list, n);
  }
}

void deallocate_kdtree() {
  if (inoderange.allocated()) inoderange.deallocate();
  if (inodeparts.allocated()) inodeparts.deallocate();
#pragma omp parallel default(none)
  {
    if (list.allocated()) list.deallocate();
  }
}

// ---------------------------------------------------------------------------------------
// Build
// ---------------------------------------------------------------------------------------

void maketree(fort::vec<kdnode>& node, const fort::cols<double, 4>& xyzh, int np, int ndim,
              fort::vec<std::int32_t>& ifirstincell, std::int64_t& ncells,
              const maketree_opts& opts) {
  irootnode = 1;
  std::fill(ifirstincell.data(), ifirstincell.data() + ifirstincell.size(), 0);

  int nproot = 0;
  double xmini[3] = {0.0, 0.0, 0.0}, xmaxi[3] = {0.0, 0.0, 0.0};
  construct_root_node(np, nproot, irootnode, ndim, xmini, xmaxi, xyzh);
  for (int a = 1; a <= 3; ++a) part::dxi(a) = xmaxi[a - 1] - xmini[a - 1];
  if (inoderange(1, irootnode) == 0 || inoderange(2, irootnode) == 0) {
    io::fatal("maketree", "no particles or all particles dead/accreted");
  }

  maxlevel = 0;
  int minlevel = maxlevelcrazy;
  maxlevel_indexed =
      static_cast<int>(std::log(static_cast<double>(dim::ncellsmax) + 1.0) / std::log(2.0)) - 1;
  ncells = (std::int64_t{1} << (maxlevel_indexed + 1)) - 1;

  if (!done_init_kdtree) {
    int nthreads = 1;
#pragma omp parallel default(none) shared(nthreads)
    {
#pragma omp single
      nthreads = omp_get_num_threads();
    }
    numthreads = nthreads;
    done_init_kdtree = true;
  }

  // Breadth first, until there is one pending subtree per thread.
  const int nqueue = numthreads;
  std::array<kdbuildstack, istacksize> queue;
  push_onto_stack(queue[0], irootnode, 0, 0, nproot, xmini, xmaxi);
  int istack = 1;
  bool finished = false;
  int maxlevel_local = maxlevel;
  while (istack < nqueue) {
    if (istack == 0) {
      finished = true;
      break;
    }
    int nnode, mymum, level, npnode;
    double xmin[3], xmax[3];
    pop_off_stack(queue[0], istack, nnode, mymum, level, npnode, xmin, xmax);
    std::copy(queue.begin() + 1, queue.begin() + 1 + istack, queue.begin());
    split_result s;
    construct_node(node(nnode), nnode, mymum, level, xmin, xmax, npnode, true, s, ncells,
                   ifirstincell, minlevel, maxlevel_local, ndim);
    if (s.wassplit) {
      if (istack == istacksize - 1) {
        io::fatal("maketree", "queue size exceeded in tree build, increase istacksize and recompile");
      }
      push_onto_stack(queue[static_cast<std::size_t>(istack)], s.il, nnode, level + 1, s.nl,
                      s.xminl, s.xmaxl);
      push_onto_stack(queue[static_cast<std::size_t>(istack + 1)], s.ir, nnode, level + 1, s.nr,
                      s.xminr, s.xmaxr);
      istack += 2;
    }
  }

  // Every thread builds whole subtrees depth first, each with its own stack.
  if (!finished) {
    int minlevel_threads = INT_MAX, maxlevel_threads = INT_MIN;
#pragma omp parallel default(none) shared(queue, nqueue, node, ifirstincell, ncells, ndim) \
    reduction(min : minlevel_threads) reduction(max : maxlevel_threads)
    {
      std::array<kdbuildstack, istacksize> stack;
#pragma omp for schedule(static)
      for (int k = 0; k < nqueue; ++k) {
        stack[0] = queue[static_cast<std::size_t>(k)];
        int jstack = 1;
        while (jstack > 0) {
          int nnode, mymum, level, npnode;
          double xmin[3], xmax[3];
          pop_off_stack(stack[static_cast<std::size_t>(jstack - 1)], jstack, nnode, mymum, level,
                        npnode, xmin, xmax);
          split_result s;
          construct_node(node(nnode), nnode, mymum, level, xmin, xmax, npnode, false, s, ncells,
                         ifirstincell, minlevel_threads, maxlevel_threads, ndim);
          if (s.wassplit) {
            if (jstack > istacksize - 2) {
              io::fatal("maketree", "stack size exceeded in tree build, increase istacksize and recompile");
            }
            push_onto_stack(stack[static_cast<std::size_t>(jstack)], s.il, nnode, level + 1, s.nl,
                            s.xminl, s.xmaxl);
            push_onto_stack(stack[static_cast<std::size_t>(jstack + 1)], s.ir, nnode, level + 1,
                            s.nr, s.xminr, s.xmaxr);
            jstack += 2;
          }
        }
      }
    }
    minlevel = std::min(minlevel, minlevel_threads);
    maxlevel_local = std::max(maxlevel_local, maxlevel_threads);
  }
  maxlevel = maxlevel_local;

  if (maxlevel < maxlevel_indexed) {
    ncells = (std::int64_t{1} << (maxlevel + 1)) - 1;
  } else if (maxlevel > maxlevel_indexed && !already_warned) {
    // 2^(levels beyond the fixed range); a factor past 62 levels cannot be held in 8 bytes,
    // and like every value wider than its 10 columns it prints as asterisks.
    const int extra = maxlevel - maxlevel_indexed;
    const std::int64_t factor = extra < 63 ? std::int64_t{1} << extra : std::numeric_limits<std::int64_t>::max();
    const std::string string = fort::format("(i10)", factor);
    if (io::iverbose > 0) {
      io::warning("maketree", "maxlevel > max_indexed: will run faster if recompiled with NCELLSMAX=" +
                                  fort::trim(fort::adjustl(string)) + "*maxp,");
      already_warned = true;
    }
  }
  if (opts.refinelevels != nullptr) *opts.refinelevels = minlevel;
  if (io::iverbose > 2) {
    fort::write(io::iprint, "(a,i10,3(a,i2))", " maketree: nodes = ", ncells, ", max level = ",
                maxlevel, ", min leaf level = ", minlevel, " max level indexed = ", maxlevel_indexed);
  }
}

// ---------------------------------------------------------------------------------------
// Revision and emptying
// ---------------------------------------------------------------------------------------

namespace {
// Whether node n belongs to the last build: the root, or a child of a built internal node.
// Numbers in the fixed range under a leaf were not built and hold stale records.
bool built_internal_or_root(const fort::vec<kdnode>& node,
                            const fort::vec<std::int32_t>& ifirstincell, long n) {
  while (n > 1) {
    const long mum = n / 2;
    if (ifirstincell(mum) != 0) return false;
    if (node(mum).leftchild != n && node(mum).rightchild != n) return false;
    n = mum;
  }
  return n == 1;
}
}  // namespace

void revtree(fort::vec<kdnode>& node, const fort::cols<double, 4>& xyzh,
             const fort::vec<std::int32_t>& ifirstincell, std::int64_t ncells) {
  if (maxlevel - 1 > maxlevel_indexed) {
    io::fatal("revtree", "tree has internal nodes below the indexed levels, rebuild it instead");
  }
  for (std::int64_t n = 1; n <= ncells; ++n) {
    node(n).size = 0.0;
    node(n).hmax = 0.0;
  }
  const int ncellsi = static_cast<int>(ncells);
  const int maxlevel_in = maxlevel;
  const fort::cols<std::int32_t, 2>& range = inoderange;
  const fort::vec<std::int32_t>& parts = inodeparts;
#pragma omp parallel default(none) shared(node, xyzh, ifirstincell, ncellsi, maxlevel_in, range, parts, part::xyzh_soa)
  {
#pragma omp for schedule(guided, 2)
    for (int n = 1; n <= ncellsi; ++n) {
      if (ifirstincell(n) == 0) continue;
      kdnode& nd = node(n);
      double r2max = 0.0, hmax = 0.0;
      for (int k = range(1, n); k <= range(2, n); ++k) {
        const int j = std::abs(parts(k));
        // The tree-ordered copy follows the particles, so that walks cache where they are now.
        for (int r = 1; r <= 4; ++r) part::xyzh_soa(k, r) = xyzh(r, j);
        const double dx = xyzh(1, j) - nd.xcen[0];
        const double dy = xyzh(2, j) - nd.xcen[1];
        const double dz = xyzh(3, j) - nd.xcen[2];
        r2max = std::max(r2max, dx * dx + dy * dy + dz * dz);
        hmax = std::max(hmax, xyzh(4, j));
      }
      nd.size = std::sqrt(r2max) + epsilon8;
      nd.hmax = hmax;
    }
    for (int level = maxlevel_in - 1; level >= 0; --level) {
      int i1, i2;
      omputils::limits_omp(1 << level, (1 << (level + 1)) - 1, i1, i2);
      for (int n = i1; n <= i2; ++n) {
        if (ifirstincell(n) != 0 || !built_internal_or_root(node, ifirstincell, n)) continue;
        kdnode& nd = node(n);
        const int il = nd.leftchild, ir = nd.rightchild;
        if (il > 0 && ir > 0) {
          const kdnode& l = node(il);
          const kdnode& r = node(ir);
          nd.hmax = std::max(r.hmax, l.hmax);
          auto dist = [&](const kdnode& c) {
            const double dx = c.xcen[0] - nd.xcen[0], dy = c.xcen[1] - nd.xcen[1],
                         dz = c.xcen[2] - nd.xcen[2];
            return std::sqrt(dx * dx + dy * dy + dz * dz);
          };
          nd.size = std::max(dist(r) + r.size, dist(l) + l.size);
        } else if (il > 0 || ir > 0) {
          io::fatal("revtree", "node with only one child during tree revision", {.var = "ir", .ival = ir});
        }
      }
#pragma omp barrier
    }
  }
}

void empty_tree(fort::vec<kdnode>& node) {
  const int n = static_cast<int>(node.size());
#pragma omp parallel default(none) shared(node, n)
  {
    int i1, i2;
    omputils::limits_omp(1, n, i1, i2);
    for (int i = i1; i <= i2; ++i) node(i) = kdnode{};
  }
}

// ---------------------------------------------------------------------------------------
// Far-field gravity terms
// ---------------------------------------------------------------------------------------

void compute_fnode(double dx, double dy, double dz, double dr, double totmass,
                   const fort::arr<double, 6>& quads, fort::arr<double, lenfgrav>& fnode) {
  const double d[3] = {dx, dy, dz};
  const double r[3] = {dr * dx, dr * dy, dr * dz};
  const double qxx = quads(1), qxy = quads(2), qxz = quads(3), qyy = quads(4), qyz = quads(5),
               qzz = quads(6);
  const double Q[3][3] = {{qxx, qxy, qxz}, {qxy, qyy, qyz}, {qxz, qyz, qzz}};
  double q[3];
  for (int i = 0; i < 3; ++i) q[i] = Q[i][0] * r[0] + Q[i][1] * r[1] + Q[i][2] * r[2];
  const double s = r[0] * q[0] + r[1] * q[1] + r[2] * q[2];
  const double dr2 = dr * dr, dr3 = dr2 * dr, dr4 = dr2 * dr2, dr5 = dr4 * dr, dr6 = dr3 * dr3;
  auto delta = [](int i, int j) { return i == j ? 1.0 : 0.0; };

  for (int i = 0; i < 3; ++i) fnode(i + 1) += -totmass * dr3 * d[i] + dr4 * (q[i] - 2.5 * r[i] * s);

  constexpr int pairs[6][2] = {{0, 0}, {0, 1}, {0, 2}, {1, 1}, {1, 2}, {2, 2}};
  for (int p = 0; p < 6; ++p) {
    const int i = pairs[p][0], j = pairs[p][1];
    fnode(4 + p) += totmass * dr3 * (3.0 * r[i] * r[j] - delta(i, j)) +
                    dr5 * (Q[i][j] - 5.0 * r[i] * q[j] - 5.0 * r[j] * q[i] - 2.5 * s * delta(i, j) +
                           17.5 * s * r[i] * r[j]);
  }

  constexpr int triples[10][3] = {{0, 0, 0}, {0, 0, 1}, {0, 0, 2}, {0, 1, 1}, {0, 1, 2},
                                  {0, 2, 2}, {1, 1, 1}, {1, 1, 2}, {1, 2, 2}, {2, 2, 2}};
  for (int t = 0; t < 10; ++t) {
    const int i = triples[t][0], j = triples[t][1], k = triples[t][2];
    const double sijk = r[i] * delta(j, k) + r[j] * delta(i, k) + r[k] * delta(i, j);
    const double rrr = r[i] * r[j] * r[k];
    fnode(10 + t) +=
        -3.0 * totmass * dr4 * (5.0 * rrr - sijk) +
        dr6 * (35.0 * (r[i] * r[j] * q[k] + r[i] * r[k] * q[j] + r[j] * r[k] * q[i]) -
               5.0 * (Q[i][j] * r[k] + Q[i][k] * r[j] + Q[j][k] * r[i]) -
               5.0 * (q[i] * delta(j, k) + q[j] * delta(i, k) + q[k] * delta(i, j)) +
               17.5 * s * sijk - 157.5 * s * rrr);
  }

  fnode(20) += -totmass * dr - 0.5 * s * dr3;
}

void expand_fgrav_in_taylor_series(const fort::arr<double, lenfgrav>& fnode, double dx,
                                   double dy, double dz, double& fxi, double& fyi,
                                   double& fzi, double& poti) {
  const auto F = [&](int k) { return fnode(k); };
  const double dfxx = F(4) + 0.5 * (F(10) * dx + F(11) * dy + F(12) * dz);
  const double dfxy = F(5) + 0.5 * (F(11) * dx + F(13) * dy + F(14) * dz);
  const double dfxz = F(6) + 0.5 * (F(12) * dx + F(14) * dy + F(15) * dz);
  const double dfyy = F(7) + 0.5 * (F(13) * dx + F(16) * dy + F(17) * dz);
  const double dfyz = F(8) + 0.5 * (F(14) * dx + F(17) * dy + F(18) * dz);
  const double dfzz = F(9) + 0.5 * (F(15) * dx + F(18) * dy + F(19) * dz);
  fxi = F(1) + dx * dfxx + dy * dfxy + dz * dfxz;
  fyi = F(2) + dx * dfxy + dy * dfyy + dz * dfyz;
  fzi = F(3) + dx * dfxz + dy * dfyz + dz * dfzz;
  poti = F(20) - (dx * fxi + dy * fyi + dz * fzi);
}

// ---------------------------------------------------------------------------------------
// Neighbour walk
// ---------------------------------------------------------------------------------------

namespace {

// One unit in the last place of a 4-byte real of magnitude up to a, over three coordinates:
// a bound on the distance a point moves when its coordinates are rounded to 4-byte reals.
double rounding_shift(double ax, double ay, double az) {
  const double a = std::max({std::fabs(ax), std::fabs(ay), std::fabs(az)});
  return 1.7320508075688772 * a * 0x1p-23;
}

// Each particle of the tree is listed at most once; a thread whose list was never allocated
// (a region larger than the one that allocated the lists) stops here.
void check_thread_list(const fort::vec<std::int32_t>& listneigh) {
  if (listneigh.size() < inoderange(2, irootnode)) {
    io::fatal("getneigh", "neighbour list of this thread is shorter than the tree");
  }
}

// Appends the particles at tree positions i1..i2 (one leaf) to the list, and their positions
// (and 1/h with a fourth column) to the cache while it has rows.
void append_leaf(int i1, int i2, fort::vec<std::int32_t>& listneigh, int& nneigh, fort::array2<double>& xyzcache,
                 int ixyzcachesize, long ncachecols) {
  const int npnode = i2 - i1 + 1;
  int ncached = 0;  // leading particles of this leaf that also go into the cache
  if (nneigh + npnode <= ixyzcachesize) ncached = npnode;
  else if (nneigh < ixyzcachesize) ncached = ixyzcachesize - nneigh;
  for (int k = 0; k < npnode; ++k) listneigh(nneigh + 1 + k) = std::abs(inodeparts(i1 + k));
  for (int k = 0; k < ncached; ++k) {
    xyzcache(nneigh + 1 + k, 1) = part::xyzh_soa(i1 + k, 1);
    xyzcache(nneigh + 1 + k, 2) = part::xyzh_soa(i1 + k, 2);
    xyzcache(nneigh + 1 + k, 3) = part::xyzh_soa(i1 + k, 3);
  }
  if (ncachecols >= 4) {
    for (int k = 0; k < ncached; ++k) xyzcache(nneigh + 1 + k, 4) = 1.0 / part::xyzh_soa(i1 + k, 4);
  }
  nneigh += npnode;
}

// v rounded to a 4-byte real not below it.
float float_up(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) >= v ? f : std::nextafter(f, std::numeric_limits<float>::infinity());
}

// v rounded to a 4-byte real not above it.
float float_down(double v) {
  const float f = static_cast<float>(v);
  return static_cast<double>(f) <= v ? f : std::nextafter(f, -std::numeric_limits<float>::infinity());
}

}  // namespace

namespace {

// Fills the record of node n and, for a leaf, its box; pushes an internal node's children
// onto pending. False when the node cannot be stood for (see build_walk_table).
bool fill_walk_record(int n, const fort::vec<kdnode>& node, const fort::vec<std::int32_t>& ifirstincell,
                      std::vector<std::int32_t>& pending, double& centre_max) {
  // Centres and radii below this keep the squared distances of the 4-byte test (up to three
  // squares of twice this) finite: a square that overflows would drop a node that must be
  // opened.
  constexpr double fits = 1.0e18;
  const kdnode& nd = node(n);
  const double xs[4] = {nd.xcen[0], nd.xcen[1], nd.xcen[2], nd.size};
  for (const double v : xs) {
    if (!(std::fabs(v) < fits)) return false;
  }
  walk_record& w = walk_table[static_cast<std::size_t>(n)];
  const double cx = nd.xcen[0] - walk_origin[0], cy = nd.xcen[1] - walk_origin[1], cz = nd.xcen[2] - walk_origin[2];
  w.x = static_cast<float>(cx);
  w.y = static_cast<float>(cy);
  w.z = static_cast<float>(cz);
  w.r = float_up(nd.size + rounding_shift(cx, cy, cz));
  centre_max = std::max({centre_max, std::fabs(cx), std::fabs(cy), std::fabs(cz)});
  w.flag = ifirstincell(n);
  w.i1 = inoderange(1, n);
  w.i2 = inoderange(2, n);
  w.left = 0;
  if (w.flag == 0) {
    if (nd.leftchild == 0 || nd.rightchild != nd.leftchild + 1) return false;
    w.left = nd.leftchild;
    pending.push_back(nd.leftchild);
    pending.push_back(nd.rightchild);
    return true;
  }
  leaf_bounds& b = leaf_box[static_cast<std::size_t>(n)];
  const long stride = part::xyzh_soa.size1();
  for (int c = 0; c < 3; ++c) {
    // An empty leaf keeps an inverted box, which no query reaches.
    double lo = std::numeric_limits<double>::max(), hi = -std::numeric_limits<double>::max();
    const double* x = part::xyzh_soa.data() - 1 + c * stride;  // tree position k at x[k]
    for (int k = w.i1; k <= w.i2; ++k) {
      lo = std::min(lo, x[k]);
      hi = std::max(hi, x[k]);
    }
    // The subtraction rounds monotonically: every particle's coordinate less the origin
    // stays within the box's.
    if (w.i1 <= w.i2) {
      lo -= walk_origin[static_cast<std::size_t>(c)];
      hi -= walk_origin[static_cast<std::size_t>(c)];
    }
    b.lo[c] = float_down(lo);
    b.hi[c] = float_up(hi);
  }
  return true;
}

}  // namespace

void build_walk_table(const fort::vec<kdnode>& node, const fort::vec<std::int32_t>& ifirstincell,
                      std::int64_t ncells) {
  walk_table_ok = false;
  // Centres and boxes are kept relative to the root's centre, so that their 4-byte
  // precision is that of the tree's extent wherever the tree lies.
  if (ncells >= irootnode) {
    for (int c = 0; c < 3; ++c) walk_origin[static_cast<std::size_t>(c)] = node(irootnode).xcen[c];
  } else {
    walk_origin = {0.0, 0.0, 0.0};
  }
  const auto nrec = static_cast<std::size_t>(ncells + 1);
  if (walk_table.size() < nrec) walk_table.resize(nrec);
  if (leaf_box.size() < nrec) leaf_box.resize(nrec);
  // The top of the tree level by level on this thread, then the subtrees below it side by
  // side, each from its root down.
  constexpr std::size_t nsubtrees = 512;
  std::vector<std::int32_t> level{irootnode}, next;
  bool ok = true;
  double centre_max = 0.0;
  while (ok && !level.empty() && level.size() < nsubtrees) {
    next.clear();
    for (const std::int32_t n : level) ok = ok && fill_walk_record(n, node, ifirstincell, next, centre_max);
    level.swap(next);
  }
  const auto ntop = static_cast<std::int64_t>(level.size());
#pragma omp parallel for schedule(dynamic) default(none) shared(level, ntop, node, ifirstincell) \
    reduction(&& : ok) reduction(max : centre_max)
  for (std::int64_t q = 0; q < ntop; ++q) {
    std::vector<std::int32_t> pending{level[static_cast<std::size_t>(q)]};
    while (ok && !pending.empty()) {
      const int n = pending.back();
      pending.pop_back();
      ok = fill_walk_record(n, node, ifirstincell, pending, centre_max);
    }
  }
  walk_centre_max = centre_max;
  walk_table_ok = ok;
}

namespace {

// The walk over walk_table: calls leaf(n) for every leaf n whose sphere may reach the query
// sphere, in the order of getneigh. A node passes when its rounded centre lies within the
// widened radii of the rounded query point: whatever the exact test takes passes, with a
// relative margin for the 4-byte arithmetic of the test itself.
template <class on_leaf>
void walk_table_leaves(const fort::arr<double, 3>& xpos, double xsizei, double rcuti, on_leaf&& leaf) {
  const double qx = xpos(1) - walk_origin[0], qy = xpos(2) - walk_origin[1], qz = xpos(3) - walk_origin[2];
  const float xp = static_cast<float>(qx), yp = static_cast<float>(qy), zp = static_cast<float>(qz);
  const float rquery = float_up(xsizei + rcuti + rounding_shift(qx, qy, qz));
  constexpr float widen = 1.0f + 1.0e-5f;
  const walk_record* table = walk_table.data();
  std::array<std::int32_t, istacksize_walk> stack;
  int nstack = 1;
  stack[0] = irootnode;
  while (nstack > 0) {
    const int n = stack[static_cast<std::size_t>(--nstack)];
    const walk_record& w = table[n];
    const float dx = xp - w.x, dy = yp - w.y, dz = zp - w.z;
    const float rnode = (w.r + rquery) * widen;
    if (!(dx * dx + dy * dy + dz * dz < rnode * rnode)) continue;
    if (w.flag != 0) {
      leaf(n, w);
    } else {
      if (nstack > istacksize_walk - 2) io::fatal("getneigh", "stack overflow in getneigh");
      stack[static_cast<std::size_t>(nstack++)] = w.left;
      stack[static_cast<std::size_t>(nstack++)] = w.left + 1;
      __builtin_prefetch(&table[w.left]);
    }
  }
}

}  // namespace

void getneigh_table(const fort::arr<double, 3>& xpos, double xsizei, double rcuti,
                    fort::vec<std::int32_t>& listneigh, int& nneigh, fort::array2<double>& xyzcache,
                    int ixyzcachesize) {
  check_thread_list(listneigh);
  const long ncachecols = ixyzcachesize > 0 ? xyzcache.size2() : 0;
  nneigh = 0;
  walk_table_leaves(xpos, xsizei, rcuti, [&](int /*n*/, const walk_record& w) {
    append_leaf(w.i1, w.i2, listneigh, nneigh, xyzcache, ixyzcachesize, ncachecols);
  });
}

void getneigh_table_leaves(const fort::arr<double, 3>& xpos, double xsizei, double rcuti,
                           std::vector<std::int32_t>& leaves) {
  leaves.clear();
  walk_table_leaves(xpos, xsizei, rcuti, [&](int n, const walk_record& /*w*/) { leaves.push_back(n); });
}

namespace {

// The test of the walk of getneigh: whether the sphere of radius xsizei + rcut about
// (xp, yp, zp) reaches node nd's.
inline bool node_reaches(const kdnode& nd, double xp, double yp, double zp, double xsizei, double rcut) {
  const double dx = xp - nd.xcen[0], dy = yp - nd.xcen[1], dz = zp - nd.xcen[2];
  const double rnode = nd.size + xsizei + rcut;
  return dx * dx + dy * dy + dz * dz < rnode * rnode;
}

// The walk of getneigh: calls leaf(n, flag) for every leaf n whose sphere reaches the search
// sphere (with get_hj widened by each node's own 2 hmax), in walk order.
template <class on_leaf>
void walk_nodes(const fort::vec<kdnode>& node, const fort::arr<double, 3>& xpos, double xsizei, double rcuti,
                const fort::vec<std::int32_t>& ifirstincell, bool get_hj, on_leaf&& leaf) {
  std::array<std::int32_t, istacksize_walk> stack;
  int nstack = 1;
  stack[0] = irootnode;
  const double xp = xpos(1), yp = xpos(2), zp = xpos(3);
  // Node numbers come from the tree's own links, which stay within the arrays.
  const kdnode* nodes = node.data() - node.lbound();
  const std::int32_t* flags = ifirstincell.data() - ifirstincell.lbound();

  while (nstack > 0) {
    const int n = stack[static_cast<std::size_t>(--nstack)];
    const kdnode& nd = nodes[n];
    const double rcut = get_hj ? std::max(2.0 * nd.hmax, rcuti) : rcuti;
    if (!node_reaches(nd, xp, yp, zp, xsizei, rcut)) continue;

    const std::int32_t flag = flags[n];
    if (flag != 0) {
      leaf(n, flag);
    } else {
      if (nstack > istacksize_walk - 2) io::fatal("getneigh", "stack overflow in getneigh");
      // The children's records are requested from memory now; the walk reaches them after
      // the nodes already on the stack.
      if (nd.leftchild != 0) {
        stack[static_cast<std::size_t>(nstack++)] = nd.leftchild;
        __builtin_prefetch(nodes + nd.leftchild);
        // The two children's numbers are consecutive: their leaf flags and particle ranges
        // share these lines.
        __builtin_prefetch(flags + nd.leftchild);
        __builtin_prefetch(&inoderange(1, nd.leftchild));
      }
      if (nd.rightchild != 0) {
        stack[static_cast<std::size_t>(nstack++)] = nd.rightchild;
        __builtin_prefetch(nodes + nd.rightchild);
      }
    }
  }
}

}  // namespace

void getneigh(const fort::vec<kdnode>& node, const fort::arr<double, 3>& xpos, double xsizei,
              double rcuti, int /*ndim*/, fort::vec<std::int32_t>& listneigh, int& nneigh,
              const fort::cols<double, 4>& /*xyzh*/, fort::array2<double>& xyzcache,
              int ixyzcachesize, const fort::vec<std::int32_t>& ifirstincell, bool get_hj,
              const getneigh_opts& opts) {
  if (opts.fnode != nullptr) std::fill(opts.fnode->data(), opts.fnode->data() + lenfgrav, 0.0);
  const long ncachecols = ixyzcachesize > 0 ? xyzcache.size2() : 0;
  if (opts.remote_export != nullptr) {
    for (long p = opts.remote_export->lbound(); p <= opts.remote_export->ubound(); ++p)
      (*opts.remote_export)(p) = 0;
  }
  check_thread_list(listneigh);
  nneigh = 0;
  walk_nodes(node, xpos, xsizei, rcuti, ifirstincell, get_hj, [&](int n, std::int32_t flag) {
    if (opts.remote_export != nullptr) {
      // The leaf flag names the owning process (id + 1); flags outside the export array
      // (an inactive leaf's -1) export nothing.
      if (flag != io::id + 1 && flag >= opts.remote_export->lbound() && flag <= opts.remote_export->ubound())
        (*opts.remote_export)(flag) = 1;
      return;
    }
    append_leaf(inoderange(1, n), inoderange(2, n), listneigh, nneigh, xyzcache, ixyzcachesize, ncachecols);
  });
}

long count_neighbours(const fort::vec<kdnode>& node, const fort::arr<double, 3>& xpos, double xsizei, double rcuti,
                      const fort::vec<std::int32_t>& ifirstincell) {
  long n = 0;
  const std::int32_t* range = inoderange.data();  // the first and last position of node k at 2k-2, 2k-1
  walk_nodes(node, xpos, xsizei, rcuti, ifirstincell, false, [&](int leaf, std::int32_t /*flag*/) {
    n += range[2 * leaf - 1] - range[2 * leaf - 2] + 1;
  });
  return n;
}

namespace {

// The spheres of one batched count as lanes of 4-byte reals, relative to walk_origin: the
// centre, and the part of the sphere's own of the radius of each test, the wide one that takes
// whatever the exact test takes and the narrow one that takes only what it takes. Lanes
// without a sphere hold a NaN centre, which no test takes.
struct count_lanes {
  alignas(32) float x[count_batch];
  alignas(32) float y[count_batch];
  alignas(32) float z[count_batch];
  alignas(32) float rwide[count_batch];
  alignas(32) float rnarrow[count_batch];
};

constexpr float count_widen = 1.0f + 1.0e-5f;   // the margin of walk_table_leaves
constexpr float count_narrow = 1.0f - 1.0e-5f;  // the same margin, inwards
// The least radius the 4-byte tests take: its square and those near it are normal 4-byte
// reals, whose rounding is relative. A sphere whose radius is below it is walked exactly.
constexpr float count_least = 0x1p-60f;

// The spheres in m of the wide test (returned) and of the narrow test (sure) at record w:
// a node passes the wide test when its rounded centre lies within (rwide + w.r) widened of
// the rounded sphere centre, and the narrow one when it lies within (rnarrow + w.r) narrowed,
// a sum below count_least (or NaN) taking nothing.
struct lanes_generic {
  std::uint32_t operator()(const walk_record& w, std::uint32_t m, const count_lanes& lanes,
                           std::uint32_t& sure) const {
    std::uint32_t wide = 0, narrow = 0;
    for (int k = 0; k < count_batch; ++k) {
      const float dx = lanes.x[k] - w.x, dy = lanes.y[k] - w.y, dz = lanes.z[k] - w.z;
      const float d2 = dx * dx + dy * dy + dz * dz;
      const float rw = (lanes.rwide[k] + w.r) * count_widen;
      const float rn0 = (lanes.rnarrow[k] + w.r) * count_narrow;
      const float rn = rn0 >= count_least ? rn0 : 0.0f;
      wide |= static_cast<std::uint32_t>(d2 < rw * rw) << k;
      narrow |= static_cast<std::uint32_t>(d2 < rn * rn) << k;
    }
    sure = narrow & m;
    return wide & m;
  }
};

#if defined(__x86_64__) && defined(__GNUC__)
// The same, eight lanes at a time, passing over groups of lanes without a sphere in m.
struct lanes_avx2 {
  __attribute__((target("avx2"))) std::uint32_t operator()(const walk_record& w, std::uint32_t m,
                                                           const count_lanes& lanes, std::uint32_t& sure) const {
    const __m256 cx = _mm256_set1_ps(w.x), cy = _mm256_set1_ps(w.y), cz = _mm256_set1_ps(w.z),
                 cr = _mm256_set1_ps(w.r);
    std::uint32_t wide = 0, narrow = 0;
    for (int k0 = 0; k0 < count_batch; k0 += 8) {
      if (((m >> k0) & 0xffU) == 0) continue;
      const __m256 dx = _mm256_sub_ps(_mm256_load_ps(lanes.x + k0), cx);
      const __m256 dy = _mm256_sub_ps(_mm256_load_ps(lanes.y + k0), cy);
      const __m256 dz = _mm256_sub_ps(_mm256_load_ps(lanes.z + k0), cz);
      const __m256 d2 =
          _mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(dx, dx), _mm256_mul_ps(dy, dy)), _mm256_mul_ps(dz, dz));
      const __m256 rw =
          _mm256_mul_ps(_mm256_add_ps(_mm256_load_ps(lanes.rwide + k0), cr), _mm256_set1_ps(count_widen));
      const __m256 rn0 =
          _mm256_mul_ps(_mm256_add_ps(_mm256_load_ps(lanes.rnarrow + k0), cr), _mm256_set1_ps(count_narrow));
      const __m256 rn = _mm256_and_ps(rn0, _mm256_cmp_ps(rn0, _mm256_set1_ps(count_least), _CMP_GE_OQ));
      wide |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(d2, _mm256_mul_ps(rw, rw), _CMP_LT_OQ)))
              << k0;
      narrow |= static_cast<std::uint32_t>(_mm256_movemask_ps(_mm256_cmp_ps(d2, _mm256_mul_ps(rn, rn), _CMP_LT_OQ)))
                << k0;
    }
    sure = narrow & m;
    return wide & m;
  }
};
#endif

// The exact test for sphere s, out of line: the few nodes between the two tests meet it, and it
// stays the arithmetic of the walk of getneigh whatever instructions the walk below is built
// for.
[[gnu::noinline]] bool exact_reaches(const kdnode& nd, const count_sphere& s) {
  return node_reaches(nd, s.x, s.y, s.z, s.xsizei, s.rcuti);
}

// Of the spheres in m, those the exact test takes at node nd.
template <class lane_test>
[[gnu::always_inline]] inline std::uint32_t spheres_reaching(lane_test test, int nd, std::uint32_t m,
                                                             const count_lanes& lanes, const count_sphere* spheres,
                                                             const kdnode* nodes) {
  std::uint32_t sure = 0;
  const std::uint32_t wide = test(walk_table.data()[nd], m, lanes, sure);
  for (std::uint32_t between = wide & ~sure; between != 0; between &= between - 1) {
    const int k = std::countr_zero(between);
    if (exact_reaches(nodes[nd], spheres[k])) sure |= std::uint32_t{1} << k;
  }
  return sure;
}

struct count_entry {
  std::int32_t node;
  std::uint32_t mask;  // the spheres that reach it
};

// The parents of one level of the walk, and those of the next.
thread_local std::vector<count_entry> count_level, count_next;

// The walk of one batch for the spheres in all, level by level: the records of a level's
// children are requested from memory as its parents are found, a whole level before they are
// read. A leaf adds its particles to the counts of the spheres that reach it.
template <class lane_test>
[[gnu::always_inline]] inline void count_batch_walk(lane_test test, const kdnode* nodes, const count_lanes& lanes,
                                                    const count_sphere* spheres, std::uint32_t all,
                                                    std::int64_t* counts) {
  const walk_record* table = walk_table.data();
  std::vector<count_entry>& level = count_level;
  std::vector<count_entry>& next = count_next;
  level.clear();
  auto reached = [&](int nd, std::uint32_t m) {
    if (m == 0) return;
    const walk_record& w = table[nd];
    if (w.flag != 0) {
      const std::int64_t npart = w.i2 - w.i1 + 1;
      for (; m != 0; m &= m - 1) counts[std::countr_zero(m)] += npart;
      return;
    }
    next.push_back({nd, m});
    __builtin_prefetch(table + w.left);
  };
  next.clear();
  reached(irootnode, spheres_reaching(test, irootnode, all, lanes, spheres, nodes));
  while (!next.empty()) {
    level.swap(next);
    next.clear();
    for (const count_entry& e : level) {
      const int left = table[e.node].left;
      const std::uint32_t mleft = spheres_reaching(test, left, e.mask, lanes, spheres, nodes);
      const std::uint32_t mright = spheres_reaching(test, left + 1, e.mask, lanes, spheres, nodes);
      reached(left, mleft);
      reached(left + 1, mright);
    }
  }
}

using batch_walk = void (*)(const kdnode*, const count_lanes&, const count_sphere*, std::uint32_t, std::int64_t*);

void count_batch_generic(const kdnode* nodes, const count_lanes& lanes, const count_sphere* spheres,
                         std::uint32_t all, std::int64_t* counts) {
  count_batch_walk(lanes_generic{}, nodes, lanes, spheres, all, counts);
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) void count_batch_avx2(const kdnode* nodes, const count_lanes& lanes,
                                                       const count_sphere* spheres, std::uint32_t all,
                                                       std::int64_t* counts) {
  count_batch_walk(lanes_avx2{}, nodes, lanes, spheres, all, counts);
}
#endif


// One batch of at most count_batch spheres.
void count_batch_table(const kdnode* nodes, const count_sphere* spheres, int n, std::int64_t* counts) {
#if defined(__x86_64__) && defined(__GNUC__)
  const batch_walk walk = detail::count_avx2 ? count_batch_avx2 : count_batch_generic;
#else
  const batch_walk walk = count_batch_generic;
#endif
  // No centre of the table moved further than this when it was rounded.
  const double centre_shift = rounding_shift(walk_centre_max, 0.0, 0.0);
  // The narrow test takes node w only where the exact test does: the exact distance is at
  // most the rounded one plus the rounding of both centres, and the exact radius at least
  // w.r (rounded up from size plus the rounding of the centre) shrunk by one part in 2^22,
  // less twice centre_shift. The radii keep 2e-15 of themselves in hand for the
  // rounding of the exact test's own sums; the sum of the two parts, which may fall to zero
  // or below, is narrowed by the same factor as the wide test is widened, far more than the
  // 4-byte arithmetic of the test and the shrinking of w.r need.
  constexpr double shrink = 1.0 - 0x1p-22 - 2.0e-15;
  count_lanes lanes;
  for (int k = 0; k < count_batch; ++k) {
    if (k < n) {
      const count_sphere& s = spheres[k];
      const double qx = s.x - walk_origin[0], qy = s.y - walk_origin[1], qz = s.z - walk_origin[2];
      const double shift = rounding_shift(qx, qy, qz);
      const double reach = s.xsizei + s.rcuti;
      lanes.x[k] = static_cast<float>(qx);
      lanes.y[k] = static_cast<float>(qy);
      lanes.z[k] = static_cast<float>(qz);
      lanes.rwide[k] = float_up(reach + shift);
      lanes.rnarrow[k] = float_down((reach - shift - 2.0e-15 * reach - 2.0 * centre_shift) / shrink);
      counts[k] = 0;
    } else {
      lanes.x[k] = lanes.y[k] = lanes.z[k] = std::numeric_limits<float>::quiet_NaN();
      lanes.rwide[k] = lanes.rnarrow[k] = 0.0f;
    }
  }
  walk(nodes, lanes, spheres, n == count_batch ? ~std::uint32_t{0} : (std::uint32_t{1} << n) - 1, counts);
}

}  // namespace

bool detail::has_avx2() {
#if defined(__x86_64__) && defined(__GNUC__)
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
#else
  return false;
#endif
}

void count_neighbours_table(const fort::vec<kdnode>& node, const fort::vec<std::int32_t>& ifirstincell,
                            const count_sphere* spheres, int n, std::int64_t* counts) {
  const kdnode* nodes = node.data() - node.lbound();
  std::array<count_sphere, count_batch> batch;
  std::array<int, count_batch> from;  // the number of each sphere of the batch among spheres
  std::array<std::int64_t, count_batch> nbatch;
  int nb = 0;
  auto count_batch_now = [&] {
    count_batch_table(nodes, batch.data(), nb, nbatch.data());
    for (int b = 0; b < nb; ++b) counts[from[static_cast<std::size_t>(b)]] = nbatch[static_cast<std::size_t>(b)];
    nb = 0;
  };
  for (int k = 0; k < n; ++k) {
    const count_sphere& s = spheres[k];
    if (!(s.xsizei + s.rcuti >= count_least)) {
      counts[k] = count_neighbours(node, fort::arr<double, 3>{{s.x, s.y, s.z}}, s.xsizei, s.rcuti, ifirstincell);
      continue;
    }
    batch[static_cast<std::size_t>(nb)] = s;
    from[static_cast<std::size_t>(nb++)] = k;
    if (nb == count_batch) count_batch_now();
  }
  if (nb > 0) count_batch_now();
}

}  // namespace corvane::kdtree
