// The density and smoothing-length iteration over the leaf cells of the tree.
#include "main/dens.hpp"

#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/kernel.hpp"
#include "main/linklist.hpp"
#include "main/mpiutils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/select4.hpp"
#include "main/timestep.hpp"
#include "main/viscosity.hpp"

namespace corvane::densityforce {

namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon();

#if defined(__x86_64__) && defined(__GNUC__)
bool use_avx2() { return detail::vector_variant >= detail::vector_width::avx2; }
bool use_avx512() { return detail::vector_variant >= detail::vector_width::avx512; }
#endif
constexpr double tiny = fort::tiny8;  // smallest positive normal double

// Whether the particles of the tree are of more than one type, so that each pair's types
// must be compared; set at the start of each call of densityiterate. With one type every
// pair passes the test, and the sums skip it.
bool tree_types_differ = true;

bool types_differ_in_tree() {
  if (dim::maxphase != dim::maxp) return false;
  const int first = kdtree::inoderange(1, 1), last = kdtree::inoderange(2, 1);
  if (last < first) return false;
  const int type0 = part::iamtype(part::iphase(std::abs(kdtree::inodeparts(first))));
  bool differ = false;
#pragma omp parallel for default(none) shared(first, last, type0, part::iphase, kdtree::inodeparts) \
    reduction(|| : differ) schedule(static)
  for (int ip = first; ip <= last; ++ip) {
    differ = differ || part::iamtype(part::iphase(std::abs(kdtree::inodeparts(ip)))) != type0;
  }
  return differ;
}

// The position cache of the calling thread: allocated on its first cell and reused.
thread_local fort::array2<double> thread_xyzcache;

fort::array2<double>& thread_cache() {
  if (!thread_xyzcache.allocated()) thread_xyzcache.allocate_uninit(isizecellcache, 3);
  return thread_xyzcache;
}

fort::vec<std::int32_t>& thread_list() { return linklist::listneigh; }

// A walk done because h grew past the list reaches this much further than asked: h may still
// grow on the next passes, and a list reaching further is filtered down at little cost.
constexpr double relink_reach = 1.2;
constexpr double first_reach = 1.2;
// A list filtered for the particles still to be summed covers h this much larger, and each
// particle keeps the entries within 2h times list_margin of it: while its h stays below
// that, the next passes sum over those alone.
constexpr double reach_margin = 1.1;
constexpr double list_margin = 1.1;
// The bound on (r/h)^2 of the entries a particle keeps.
constexpr double q2keep = kernel::radkern2 * list_margin * list_margin * (1.0 + 1e-9);

// Squared distance of a point from the box [lx,hx] x [ly,hy] x [lz,hz] (0 inside it).
inline double box_gap(double x, double l, double h) { return std::max(std::max(l - x, x - h), 0.0); }
inline double box_distance2(double x, double y, double z, double lx, double ly, double lz, double hx, double hy,
                            double hz) {
  const double dx = box_gap(x, lx, hx), dy = box_gap(y, ly, hy), dz = box_gap(z, lz, hz);
  return dx * dx + dy * dy + dz * dz;
}

// The list of the last walk: the leaves of the compact tree it passed, whose particles are
// read from the tree-ordered copies, or (where that tree cannot be used) its particles with
// the positions of the first of them in the cache.
// The leaves a walk passed, in its order: the boxes about their particles and their ranges of
// tree positions, in columns.
struct leaf_list {
  std::vector<std::int32_t> node;
  std::vector<float> lx, ly, lz, hx, hy, hz;
  std::vector<std::int32_t> i1, i2;
  int n = 0;
  int nparticles = 0;

  // From the node numbers in node.
  void fill() {
    n = static_cast<int>(node.size());
    if (lx.size() < node.size()) {
      const std::size_t cap = 2 * node.size();
      for (auto* v : {&lx, &ly, &lz, &hx, &hy, &hz}) v->resize(cap);
      i1.resize(cap);
      i2.resize(cap);
    }
    const kdtree::walk_record* table = kdtree::walk_table.data();
    const kdtree::leaf_bounds* boxes = kdtree::leaf_box.data();
    nparticles = 0;
    for (int q = 0; q < n; ++q) {
      const int leaf = node[static_cast<std::size_t>(q)];
      const kdtree::leaf_bounds& b = boxes[leaf];
      const auto u = static_cast<std::size_t>(q);
      lx[u] = b.lo[0];
      ly[u] = b.lo[1];
      lz[u] = b.lo[2];
      hx[u] = b.hi[0];
      hy[u] = b.hi[1];
      hz[u] = b.hi[2];
      i1[u] = table[leaf].i1;
      i2[u] = table[leaf].i2;
      nparticles += table[leaf].i2 - table[leaf].i1 + 1;
    }
  }
};

struct walk_source {
  bool by_leaves = false;
  const leaf_list* leaves = nullptr;
  const fort::vec<std::int32_t>* listneigh = nullptr;
  int nneigh = 0;
  const fort::array2<double>* xyzcache = nullptr;
};

#if defined(__x86_64__) && defined(__GNUC__)
// box_gap, eight coordinates at a time, with the same selections in the same order. (The
// zero-masked forms with every lane set are the plain ones; gcc 12 warns of an undefined
// value inside the plain ones.)
CORVANE_AVX512_TARGET inline __m512d box_gap_avx512(__m512d x, __m512d l, __m512d h, __m512d zero) {
  return _mm512_maskz_max_pd(0xff, _mm512_maskz_max_pd(0xff, _mm512_sub_pd(l, x), _mm512_sub_pd(x, h)), zero);
}

// Appends the lanes of keep of the positions px, py, pz and numbers pj at m of the columns
// ox, oy, oz and oj (room for eight entries past m), compressed in registers and stored
// whole (a compressing store to memory is slow on some processors): the lanes past the kept
// ones are overwritten by the next append. Returns the new length.
CORVANE_AVX512_TARGET inline int append_compressed_avx512(__mmask8 keep, __m512d px, __m512d py, __m512d pz,
                                                          __m512i pj, double* ox, double* oy, double* oz,
                                                          std::int32_t* oj, int m) {
  _mm512_storeu_pd(ox + m, _mm512_maskz_compress_pd(keep, px));
  _mm512_storeu_pd(oy + m, _mm512_maskz_compress_pd(keep, py));
  _mm512_storeu_pd(oz + m, _mm512_maskz_compress_pd(keep, pz));
  _mm512_mask_storeu_epi32(oj + m, 0xff, _mm512_maskz_compress_epi32(static_cast<__mmask16>(keep), pj));
  return m + __builtin_popcount(keep);
}

// The particles of the leaves sel[0 .. ns-1] (numbered from q0 in the walk's list) within
// sqrt(reach2) of the box lo, hi, in order, appended at m to the list out and its columns
// ox, oy, oz (which have room for eight entries past the last): the same test as
// box_distance2, in the same order of operations, eight particles at a time. Returns the new
// length.
CORVANE_AVX512_TARGET int leaves_within_box_avx512(const double lo[3], const double hi[3], double reach2,
                                                   const leaf_list& leaves, int q0, const int* sel, int ns,
                                                   const double* sx, const double* sy, const double* sz,
                                                   const std::int32_t* parts, std::int32_t* out, double* ox,
                                                   double* oy, double* oz, int m) {
  const __m512d lx = _mm512_set1_pd(lo[0]), ly = _mm512_set1_pd(lo[1]), lz = _mm512_set1_pd(lo[2]);
  const __m512d hx = _mm512_set1_pd(hi[0]), hy = _mm512_set1_pd(hi[1]), hz = _mm512_set1_pd(hi[2]);
  const __m512d vr2 = _mm512_set1_pd(reach2), zero = _mm512_setzero_pd();
  for (int s = 0; s < ns; ++s) {
    const auto q = static_cast<std::size_t>(q0 + sel[s]);
    const int i2 = leaves.i2[q];
    for (int k = leaves.i1[q]; k <= i2; k += 8) {
      const auto lanes = static_cast<__mmask8>(i2 - k >= 7 ? 0xff : (1u << (i2 - k + 1)) - 1u);
      const __m512d px = _mm512_maskz_loadu_pd(lanes, sx + k);
      const __m512d py = _mm512_maskz_loadu_pd(lanes, sy + k);
      const __m512d pz = _mm512_maskz_loadu_pd(lanes, sz + k);
      const __m512d dx = box_gap_avx512(px, lx, hx, zero), dy = box_gap_avx512(py, ly, hy, zero),
                    dz = box_gap_avx512(pz, lz, hz, zero);
      const __m512d d2 =
          _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
      const __mmask8 keep = _mm512_mask_cmp_pd_mask(lanes, d2, vr2, _CMP_LT_OQ);
      const __m512i pj = _mm512_maskz_abs_epi32(0xffff, _mm512_maskz_loadu_epi32(lanes, parts + k));
      m = append_compressed_avx512(keep, px, py, pz, pj, ox, oy, oz, out, m);
    }
  }
  return m;
}
#endif

// The entries of the cell's neighbour list that can lie inside 2h of a particle still to be
// summed: those within 2 hmax of the box about those particles, kept in list order with
// their positions. The walk lists whole leaves, most of whose particles lie beyond that
// reach; every sum is then formed over this shorter list. A particle's entries inside 2h are
// the same, in the same order, in any list that holds them all, so its sums do not change.
struct cell_reach {
  fort::vec<std::int32_t> list;
  fort::array2<double> cache;      // positions of the entries, columns x, y, z
  std::vector<std::int8_t> type;   // types of the entries, where types are stored
  std::vector<std::int32_t> type32, base32;  // the same, and their base types, as 4-byte integers
  int n = 0;
  bool valid = false;
  std::array<double, 3> lo{}, hi{};  // the box the list covers
  double hcover = 0.0;               // the largest h it covers about that box

  void invalidate() { valid = false; }

  void reserve(int nneigh) {
    if (list.allocated() && list.size() >= nneigh) return;
    const long cap = std::max<long>(2L * nneigh, 1024L);
    list.allocate_uninit(cap);
    cache.allocate_uninit(cap, 3);
    type.resize(static_cast<std::size_t>(cap));
    type32.resize(static_cast<std::size_t>(cap));
    base32.resize(static_cast<std::size_t>(cap));
  }

  // Makes the list cover every particle l of the cell with need(l), from the walk's list,
  // which holds every particle within radkern hwalk of them. A new list reaches
  // reach_margin times further in h, as far as the walk's list allows.
  void cover(const mpidens::celldens& cell, const fort::arr<bool, dim::minpart>& need, const walk_source& src,
             double hwalk, const fort::cols<double, 4>& xyzh) {
    std::array<double, 3> blo{}, bhi{};
    double hneed = 0.0;
    bool any = false;
    for (int l = 1; l <= cell.npcell; ++l) {
      if (!need(l)) continue;
      const xpartvec_t& v = cell.xpartvec(l);
      const double x[3] = {v(ixi), v(iyi), v(izi)};
      for (int k = 0; k < 3; ++k) {
        blo[k] = any ? std::min(blo[k], x[k]) : x[k];
        bhi[k] = any ? std::max(bhi[k], x[k]) : x[k];
      }
      hneed = std::max(hneed, cell.h(l));
      any = true;
    }
    if (!any) return;
    if (valid && hneed <= hcover && blo[0] >= lo[0] && blo[1] >= lo[1] && blo[2] >= lo[2] && bhi[0] <= hi[0] &&
        bhi[1] <= hi[1] && bhi[2] <= hi[2])
      return;
    lo = blo;
    hi = bhi;
    hcover = std::max(hneed, std::min(reach_margin * hneed, hwalk));
    valid = true;
    if (src.by_leaves) filter_leaves(*src.leaves);
    else filter(*src.listneigh, src.nneigh, *src.xyzcache, xyzh);
    if (tree_types_differ) {
      const std::int32_t* j = list.data();
      for (int m = 0; m < n; ++m) {
        const auto u = static_cast<std::size_t>(m);
        const int t = part::iamtype(part::iphase(j[m]));
        type[u] = static_cast<std::int8_t>(t);
        type32[u] = t;
        base32[u] = part::ibasetype(t);
      }
    }
  }

 private:
  // The squared reach about the box that the entries' test uses: a particle of the box is at
  // least as far from an entry, in each coordinate and in rounded arithmetic, as the box is;
  // the margin covers the rounding of 1/h^2 in the per-particle test.
  double reach_squared() const {
    const double reach = kernel::radkern * hcover;
    return reach * reach * (1.0 + 1e-12);
  }

  void filter(const fort::vec<std::int32_t>& listneigh, int nneigh, const fort::array2<double>& xyzcache,
              const fort::cols<double, 4>& xyzh) {
    reserve(nneigh);
    const double reach2 = reach_squared();
    const std::int32_t* in = listneigh.data() + (1 - listneigh.lbound());
    const int ncached = std::min(nneigh, static_cast<int>(std::min<long>(xyzcache.size1(), isizecellcache)));
    const double* cx = xyzcache.data();
    const double* cy = cx + xyzcache.size1();
    const double* cz = cy + xyzcache.size1();
    std::int32_t* out = list.data();
    double* ox = cache.data();
    double* oy = ox + cache.size1();
    double* oz = oy + cache.size1();
    const double lx = lo[0], ly = lo[1], lz = lo[2], hx = hi[0], hy = hi[1], hz = hi[2];
    int m = 0;
    // The cached stretch in blocks: the entries within reach picked by their distances to
    // the box, then copied in order.
    constexpr int nblock = 256;
    int sel[nblock];
    for (int k0 = 0; k0 < ncached; k0 += nblock) {
      const int nb = std::min(nblock, ncached - k0);
      const int ns = select_box(cx + k0, cy + k0, cz + k0, nb, reach2, sel);
      for (int q = 0; q < ns; ++q) {
        const int k = k0 + sel[q];
        out[m] = in[k];
        ox[m] = cx[k];
        oy[m] = cy[k];
        oz[m] = cz[k];
        ++m;
      }
    }
    for (int k = ncached; k < nneigh; ++k) {
      const int j = in[k];
      const double x = xyzh(1, j), y = xyzh(2, j), z = xyzh(3, j);
      const double d2k = box_distance2(x, y, z, lx, ly, lz, hx, hy, hz);
      out[m] = j;
      ox[m] = x;
      oy[m] = y;
      oz[m] = z;
      m += d2k < reach2 ? 1 : 0;
    }
    n = m;
  }

  // The same entries from the leaves the walk passed, read from the tree-ordered copies of
  // the positions: first the leaves whose boxes (rounded outwards) come within the reach of
  // the cell's box, with a margin for the rounding of the test, then their particles, tested
  // one by one as above, in place (with eight-wide vectors: in one pass over the leaves).
  void filter_leaves(const leaf_list& leaves) {
    reserve(leaves.nparticles + 8);  // room for a whole vector past the last entry
    const double reach2 = reach_squared();
    const double rout = kernel::radkern * hcover * (1.0 + 1e-9);
    const long stride = part::xyzh_soa.size1();
    const double* sx = part::xyzh_soa.data() - 1;  // tree position k at sx[k]
    const double* sy = sx + stride;
    const double* sz = sy + stride;
    const std::int32_t* parts = kdtree::inodeparts.data() + (1 - kdtree::inodeparts.lbound()) - 1;
    std::int32_t* out = list.data();
    double* ox = cache.data();
    double* oy = ox + cache.size1();
    double* oz = oy + cache.size1();
    constexpr int nblock = 256;
    int sel[nblock];
#if defined(__x86_64__) && defined(__GNUC__)
    if (use_avx512()) {
      // Selected and compressed in one pass over the leaves' particles.
      int m = 0;
      for (int q0 = 0; q0 < leaves.n; q0 += nblock) {
        const int nb = std::min(nblock, leaves.n - q0);
        const int ns = select_leaves(leaves, q0, nb, rout * rout, sel);
        m = leaves_within_box_avx512(lo.data(), hi.data(), reach2, leaves, q0, sel, ns, sx, sy, sz, parts, out, ox,
                                     oy, oz, m);
      }
      n = m;
      return;
    }
#endif
    int ncand = 0;
    for (int q0 = 0; q0 < leaves.n; q0 += nblock) {
      const int nb = std::min(nblock, leaves.n - q0);
      const int ns = select_leaves(leaves, q0, nb, rout * rout, sel);
      for (int s = 0; s < ns; ++s) {
        const auto q = static_cast<std::size_t>(q0 + sel[s]);
        for (int k = leaves.i1[q]; k <= leaves.i2[q]; ++k) {
          out[ncand] = std::abs(parts[k]);
          ox[ncand] = sx[k];
          oy[ncand] = sy[k];
          oz[ncand] = sz[k];
          ++ncand;
        }
      }
    }
    int m = 0;
    for (int k0 = 0; k0 < ncand; k0 += nblock) {
      const int nb = std::min(nblock, ncand - k0);
      const int ns = select_box(ox + k0, oy + k0, oz + k0, nb, reach2, sel);
      for (int q = 0; q < ns; ++q) {  // m <= k: entries not yet read are never overwritten
        const int k = k0 + sel[q];
        out[m] = out[k];
        ox[m] = ox[k];
        oy[m] = oy[k];
        oz[m] = oz[k];
        ++m;
      }
    }
    n = m;
  }

  int select_leaves(const leaf_list& leaves, int q0, int nb, double rout2, int* sel) const {
    // The leaves' boxes are kept less the origin of the compact tree.
    const std::array<double, 3>& o = kdtree::walk_origin;
    const double boxlo[3] = {lo[0] - o[0], lo[1] - o[1], lo[2] - o[2]};
    const double boxhi[3] = {hi[0] - o[0], hi[1] - o[1], hi[2] - o[2]};
    const float* blo[3] = {leaves.lx.data() + q0, leaves.ly.data() + q0, leaves.lz.data() + q0};
    const float* bhi[3] = {leaves.hx.data() + q0, leaves.hy.data() + q0, leaves.hz.data() + q0};
#if defined(__x86_64__) && defined(__GNUC__)
    if (use_avx512()) return detail::select_boxes_avx512(boxlo, boxhi, rout2, blo, bhi, nb, sel);
    if (use_avx2()) return detail::select_boxes_avx2(boxlo, boxhi, rout2, blo, bhi, nb, sel);
#endif
    return detail::select_boxes_generic(boxlo, boxhi, rout2, blo, bhi, nb, sel);
  }

  int select_box(const double* x, const double* y, const double* z, int nb, double reach2, int* sel) const {
    const double boxlo[3] = {lo[0], lo[1], lo[2]}, boxhi[3] = {hi[0], hi[1], hi[2]};
#if defined(__x86_64__) && defined(__GNUC__)
    if (use_avx2()) return detail::select_box_avx2(boxlo, boxhi, reach2, x, y, z, nb, sel);
#endif
    return detail::select_box_generic(boxlo, boxhi, reach2, x, y, z, nb, sel);
  }
};

// The entries of the cell's list within 2 hcover of one particle of the cell that count in
// its sums, in list order.
struct particle_list {
  std::vector<double> x, y, z;
  std::vector<std::int32_t> j;
  int n = 0;
  double hcover = -1.0;  // negative: no list

  void reserve(int m) {
    if (static_cast<int>(x.size()) >= m) return;
    const auto cap = static_cast<std::size_t>(std::max(2 * m, 256));
    x.resize(cap);
    y.resize(cap);
    z.resize(cap);
    j.resize(cap);
  }
};
using particle_lists = std::array<particle_list, dim::minpart>;
thread_local particle_lists thread_plists_data;

// The leaves that share the walk of cell icell, in order, and the node whose sphere holds
// them: the highest ancestor whose subtree holds nothing but leaves with active particles,
// at most max_group of them; icell alone when its parent's subtree is not such.
constexpr int max_group = 16;
constexpr int cells_per_item = 32;  // node numbers handed out at a time
using walk_group_t = std::array<int, max_group>;
// Appends the leaves of node n in order; false when one is not an active leaf or there
// are more than max_group.
bool collect_leaves(int n, walk_group_t& group, int& ngroup) {
  if (n <= 0) return false;
  const std::int32_t flag = linklist::ifirstincell(n);
  if (flag != 0) {
    if (flag < 0 || ngroup == max_group) return false;
    group[static_cast<std::size_t>(ngroup++)] = n;
    return true;
  }
  return collect_leaves(linklist::node(n).leftchild, group, ngroup) &&
         collect_leaves(linklist::node(n).rightchild, group, ngroup);
}
int walk_group(int icell, walk_group_t& group, int& ngroup) {
  int top = icell;
  group[0] = icell;
  ngroup = 1;
  for (;;) {
    const int up = linklist::node(top).parent;
    if (up == 0) break;
    walk_group_t g{};
    int ng = 0;
    if (!collect_leaves(up, g, ng)) break;
    top = up;
    group = g;
    ngroup = ng;
  }
  return top;
}

thread_local cell_reach thread_reach_data;
thread_local leaf_list thread_leaves_data;
leaf_list& thread_leaves() { return thread_leaves_data; }
cell_reach& thread_reach() { return thread_reach_data; }
particle_lists& thread_plists() { return thread_plists_data; }

void sum_cell_over_reach(mpidens::celldens& cell, const fort::arr<bool, dim::minpart>& need,
                         const cell_reach& reach, particle_lists& plists, bool getdv,
                         const fort::cols<double, 3>& vxyzu);

// Type of a particle from its stored phase, or active gas when types are not stored.
void decode(std::int8_t iphasei, bool& active, int& itype) {
  if (dim::maxphase == dim::maxp) {
    bool isgas = false, isdust = false;
    part::get_partinfo(iphasei, active, isgas, isdust, itype);
  } else {
    active = true;
    itype = part::igas;
  }
}

// Mass, density and grad-h terms of cell particle l from its sums at smoothing length hi.
struct particle_density {
  int itype = part::igas;
  double pmassi = 0.0, rhoi = 0.0, rhohi = 0.0, gradhi = 0.0, gradsofti = 0.0, dhdrhoi = 0.0, omegai = 0.0;
};

particle_density cell_particle_density(const mpidens::celldens& cell, int l, double hi, bool iterating) {
  particle_density d;
  bool active = true;
  decode(cell.iphase(l), active, d.itype);
  d.pmassi = part::massoftype(d.itype);
  finish_rhosum(cell.rhosums(l), d.pmassi, hi, iterating, d.rhoi, d.rhohi, d.gradhi, d.gradsofti, d.dhdrhoi,
                d.omegai);
  return d;
}

// Copies the active particles of leaf icell into the cell record.
void start_cell(mpidens::celldens& cell, const fort::cols<double, 4>& xyzh,
                const fort::cols<double, 3>& vxyzu) {
  cell.npcell = 0;
  for (int ip = kdtree::inoderange(1, cell.icell); ip <= kdtree::inoderange(2, cell.icell); ++ip) {
    const int i = kdtree::inodeparts(ip);
    if (i < 0) continue;  // inactive
    std::int8_t iphasei = part::igas;
    if (dim::maxphase == dim::maxp) {
      iphasei = part::iphase(i);
      bool active = true;
      int itype = part::igas;
      decode(iphasei, active, itype);
      if (!active) continue;
    }
    const int l = ++cell.npcell;
    cell.arr_index(l) = ip;
    cell.iphase(l) = iphasei;
    xpartvec_t& v = cell.xpartvec(l);
    v.fill(0.0);
    v(ixi) = xyzh(1, i);
    v(iyi) = xyzh(2, i);
    v(izi) = xyzh(3, i);
    v(ivxi) = vxyzu(1, i);
    v(ivyi) = vxyzu(2, i);
    v(ivzi) = vxyzu(3, i);
    cell.h(l) = xyzh(4, i);
    cell.h_old(l) = xyzh(4, i);
    cell.rhosums(l).fill(0.0);  // each pass clears again only the sums it forms
  }
}

// hmax of the cell from its present smoothing lengths; true when it grew past the one the
// current neighbour list was fetched for.
bool compute_hmax(mpidens::celldens& cell) {
  double hmax_new = 0.0;
  for (int l = 1; l <= cell.npcell; ++l) hmax_new = std::max(hmax_new, cell.h(l));
  hmax_new *= 1.01;
  const bool redo_neighbours = hmax_new > cell.hmax;
  cell.hmax = hmax_new;
  cell.rcuti = kernel::radkern * hmax_new;
  return redo_neighbours;
}

// Counters, sums and maxima of one thread, merged once at the end of the loop.
struct thread_stats {
  std::int64_t np = 0, ncalc = 0, nneightry = 0, nneighact = 0;
  std::int64_t maxneightry = std::numeric_limits<std::int64_t>::min();
  std::int32_t maxneighact = std::numeric_limits<std::int32_t>::min();
  std::int32_t nrelink = 0;
  double rhomax = -std::numeric_limits<double>::infinity();
};

struct store_arrays {
  fort::cols<double, 4>& xyzh;
  fort::cols<float, 1>& divcurlv;
  fort::cols<float, 1>& gradh;
  fort::cols<float, 9>& dvdx;
  bool getdv;
};

// Stores h, grad-h and the velocity derivatives of the cell's particles.
void store_results(const mpidens::celldens& cell, store_arrays& out, thread_stats& st) {
  for (int l = 1; l <= cell.npcell; ++l) {
    const int i = kdtree::inodeparts(cell.arr_index(l));
    const double hi = cell.h(l);
    if (hi < 0.0) io::fatal("densityiterate", "hi < 0 after iterations", {.i = i, .var = "h", .val = hi});
    const particle_density d = cell_particle_density(cell, l, hi, false);
    const double pmassi = d.pmassi, rhoi = d.rhoi, gradhi = d.gradhi;

    // The stored h is the one that belongs to the summed density.
    const double hnew = part::hrho8_pmass(rhoi, pmassi);
    out.xyzh(4, i) = hnew;
    part::xyzh_soa(cell.arr_index(l), 4) = hnew;
    if (hnew < 0.0)
      io::fatal("densityiterate", "setting negative h from hrho", {.i = i, .var = "rhoi", .val = rhoi});
    if (dim::maxgradh == dim::maxp) out.gradh(1, i) = static_cast<float>(gradhi);

    st.rhomax = std::max(st.rhomax, rhoi);
    const double hi21 = 1.0 / (hi * hi);
    const double termnorm = kernel::cnormk * pmassi * gradhi / rhoi * hi21 * hi21;
    calculate_divcurlv_from_sums(cell.rhosums(l), termnorm, out.divcurlv(1, i));
    if (out.getdv && dim::maxdvdx == dim::maxp) {
      fort::arr<float, 9> dvdxi;
      calculate_strain_from_sums(cell.rhosums(l), termnorm, dvdxi);
      for (int k = 1; k <= 9; ++k) out.dvdx(k, i) = dvdxi(k);
    }

    st.nneighact += cell.nneigh(l);
    st.maxneighact = std::max(st.maxneighact, cell.nneigh(l));
  }
}

// The trial neighbours of a cell: the length of its own list, counted for each of its
// particles.
void add_trial_neighbours(std::int64_t nlist, int npcell, thread_stats& st) {
  st.maxneightry = std::max(st.maxneightry, nlist);
  st.nneightry += nlist * npcell;
}

// The spheres of the cells a thread has finished whose lists are still to be counted: they
// are counted together, by one walk of the compact tree for up to count_batch of them. The
// tree's shape, centres and sizes, all the count depends on, stay as they are through the
// loop.
struct pending_counts {
  std::array<kdtree::count_sphere, kdtree::count_batch> sphere;
  std::array<int, kdtree::count_batch> npcell;
  int n = 0;

  void count(thread_stats& st) {
    std::array<std::int64_t, kdtree::count_batch> nlist;
    kdtree::count_neighbours_table(linklist::node, linklist::ifirstincell, sphere.data(), n, nlist.data());
    for (int k = 0; k < n; ++k) add_trial_neighbours(nlist[k], npcell[k], st);
    n = 0;
  }
  void add(const kdtree::count_sphere& s, int np, thread_stats& st) {
    sphere[n] = s;
    npcell[n] = np;
    if (++n == kdtree::count_batch) count(st);
  }
};

void reset_neighbour_stats() {
  nneightry = 0;
  nneighact = 0;
  maxneightry = 0;
  maxneighact = 0;
  ncalc = 0;
  nrelink = 0;
}

void reduce_and_print_neighbour_stats(std::int64_t np) {
  mpiutils::barrier_mpi();
  nptot = mpiutils::reduce_mpi_int8("+", np);
  mpiutils::barrier_mpi();
  nneightry = mpiutils::reduce_mpi_int8("+", nneightry);
  mpiutils::barrier_mpi();
  nneighact = mpiutils::reduce_mpi_int8("+", nneighact);
  mpiutils::barrier_mpi();
  maxneightry = mpiutils::reduce_mpi_int8("max", maxneightry);
  mpiutils::barrier_mpi();
  maxneighact = static_cast<std::int32_t>(mpiutils::reduce_mpi_int("max", maxneighact));
  mpiutils::barrier_mpi();
  nrelink = static_cast<std::int32_t>(mpiutils::reduce_mpi_int("+", nrelink));
  mpiutils::barrier_mpi();
  ncalc = mpiutils::reduce_mpi_int8("+", ncalc);

  if (io::id == io::master && io::iverbose >= 2 && nptot > 0 && nneighact > 0) {
    const double np8 = static_cast<double>(nptot);
    fort::write(io::iprint, "(1x,a,f11.2,2(a,f7.2))", "trial neigh mean  :",
                static_cast<double>(nneightry) / np8, ", real neigh mean = ",
                static_cast<double>(nneighact) / np8, " ratio try/act= ",
                static_cast<double>(nneightry) / static_cast<double>(nneighact));
    fort::write(io::iprint, "(1x,a,i11,a,i8)", "trial neigh max   :", maxneightry,
                ", max real neigh = ", maxneighact);
    fort::write(io::iprint, "(1x,a,i11,a,f7.3)", "n neighbour calls :", nrelink,
                ", mean per part   = ", static_cast<double>(nrelink) / np8 + 1.0);
    fort::write(io::iprint, "(1x,a,i11,a,f7.3)", "n density calcs   :", ncalc,
                ", mean per part   = ", static_cast<double>(ncalc) / np8);
  }
}

}  // namespace

void densityiterate(int icall, int /*npart*/, int /*nactive*/, fort::cols<double, 4>& xyzh,
                    const fort::cols<double, 3>& vxyzu, fort::cols<float, 1>& divcurlv,
                    fort::cols<float, 4>& /*divcurlb*/, fort::cols<double, 4>& /*bevol*/,
                    double& stressmax, const fort::cols<double, 3>& /*fxyzu*/,
                    const fort::cols<double, 3>& /*fext*/, fort::cols<float, 1>& /*alphaind*/,
                    fort::cols<float, 1>& gradh, fort::cols<double, 1>& /*rad*/,
                    fort::cols<double, 8>& /*radprop*/, fort::cols<float, 9>& dvdx) {
  if (io::iverbose >= 3 && io::id == io::master) {
    fort::write_list(io::iprint, " cell cache =", isizecellcache, " neigh cache = ", isizeneighcache,
                     " icall = ", icall);
  }
  std::int64_t np = 0;
  if (icall == 0 || icall == 1) reset_neighbour_stats();

  const bool realviscosity = viscosity::irealvisc > 0;
  const bool getdv = (dim::maxalpha == dim::maxp && icall <= 1) ||
                     (dim::maxdvdx == dim::maxp && realviscosity);
  if (part::all_active) stressmax = 0.0;
  double rhomax = 0.0;

  const int ncells = static_cast<int>(linklist::ncells);
  store_arrays out{xyzh, divcurlv, gradh, dvdx, getdv};
  tree_types_differ = types_differ_in_tree();
  // The walks below read the compact copy of the nodes (the loop changes only their hmax).
  kdtree::build_walk_table(linklist::node, linklist::ifirstincell, linklist::ncells);
  // The loop hands out runs of node numbers: one number at a time, the shared counter that
  // gives them out would cost more than many small cells.
  const int nwork = (ncells + cells_per_item - 1) / cells_per_item;

#pragma omp parallel default(none) shared(ncells, nwork, icall, getdv, xyzh, vxyzu, out, np, rhomax, \
                                              linklist::ifirstincell, linklist::node, ncalc, nneightry, nneighact, \
                                              nrelink, maxneightry, maxneighact, kdtree::walk_table_ok)
  {
    thread_stats st;
    fort::array2<double>& cache = thread_cache();
    fort::vec<std::int32_t>& listneigh = thread_list();
    cell_reach& reach = thread_reach();
    particle_lists& plists = thread_plists();
    mpidens::celldens cell;
    pending_counts pending;

    // The list of the last walk: for one cell, or for the leaves of a group at once.
    leaf_list& leaves = thread_leaves();
    walk_source src;
    int nneigh = 0;
    double rcut_walked = 0.0;  // the list holds every particle within this of the cells' particles
    int list_for = 0;          // the cell it was walked for, or -1: for all leaves of the group

    auto walk = [&](const fort::arr<double, 3>& xpos, double xsize, double rcut) {
      if (kdtree::walk_table_ok) {
        kdtree::getneigh_table_leaves(xpos, xsize, rcut, leaves.node);
        leaves.fill();
        src = {.by_leaves = true, .leaves = &leaves};
      } else {
        linklist::get_neighbour_list(-1, listneigh, nneigh, xyzh, cache, isizecellcache,
                                     {.getj = false, .cell_xpos = xpos, .cell_xsizei = xsize, .cell_rcuti = rcut});
        src = {.listneigh = &listneigh, .nneigh = nneigh, .xyzcache = &cache};
      }
      rcut_walked = rcut;
      reach.invalidate();
    };

    auto iterate_cell = [&](int icell, bool in_group) {
      cell.icell = icell;
      cell.nits = 0;
      cell.nneigh.fill(0);
      start_cell(cell, xyzh, vxyzu);
      if (cell.npcell == 0) return;  // only particles that count as inactive here
      linklist::get_cell_location(icell, cell.xpos, cell.xsizei, cell.rcuti);
      linklist::get_hmaxcell(icell, cell.hmax);
      // The radius of the cell's own neighbour list, fetched first for the node's hmax and
      // again whenever the cell's hmax grows past it: its length is the cell's count of
      // trial neighbours (the walks here reach further and are shared between leaves).
      double rcut_list = cell.rcuti;
      if (!(in_group && list_for == -1)) {
        walk(cell.xpos, cell.xsizei, first_reach * cell.rcuti);
        list_for = icell;
      }
      reach.invalidate();

      fort::arr<double, dim::minpart> hsummed;  // the h of each particle's present sums
      hsummed.fill(-1.0);                       // none yet
      for (particle_list& own : plists) own.hcover = -1.0;
      for (;;) {
        // Sums formed with the same h over a list holding the same entries inside 2h would
        // come out the same: only particles whose h changed are summed again.
        fort::arr<bool, dim::minpart> need, need_reach;
        for (int l = 1; l <= cell.npcell; ++l) {
          need(l) = hsummed(l) != cell.h(l);
          need_reach(l) = need(l) && !(plists[static_cast<std::size_t>(l - 1)].hcover >= cell.h(l));
        }
        reach.cover(cell, need_reach, src, rcut_walked / kernel::radkern, xyzh);
        sum_cell_over_reach(cell, need, reach, plists, getdv, vxyzu);
        hsummed = cell.h;
        bool converged = false;
        finish_cell(cell, converged);
        const bool redo_neighbours = compute_hmax(cell);
        if (icall == 0) converged = true;
        if (converged) break;
        if (redo_neighbours) {
          linklist::set_hmaxcell(icell, cell.hmax);
          rcut_list = cell.rcuti;
          ++st.nrelink;
          // A list fetched for a larger radius holds every particle the new one would, in
          // the same order; a new walk reaches a little further than needed, since h may
          // still grow on the next passes.
          if (cell.rcuti > rcut_walked) {
            walk(cell.xpos, cell.xsizei, relink_reach * cell.rcuti);
            list_for = icell;
          }
        }
      }
      if (kdtree::walk_table_ok) {
        pending.add({cell.xpos(1), cell.xpos(2), cell.xpos(3), cell.xsizei, rcut_list}, cell.npcell, st);
      } else {
        add_trial_neighbours(
            kdtree::count_neighbours(linklist::node, cell.xpos, cell.xsizei, rcut_list, linklist::ifirstincell),
            cell.npcell, st);
      }
      store_results(cell, out, st);
      st.np += cell.npcell;
      st.ncalc += static_cast<std::int64_t>(cell.npcell) * cell.nits;
    };

    // The group this thread found last: every leaf of a group finds the same group, so its
    // later leaves need not climb the tree again.
    walk_group_t last_group{};
    int nlast = 0;
#pragma omp for schedule(runtime)
    for (int w = 0; w < nwork; ++w) {
      for (int icell = w * cells_per_item + 1; icell <= std::min(ncells, (w + 1) * cells_per_item); ++icell) {
        if (linklist::ifirstincell(icell) <= 0) continue;
        // Neighbouring leaves share one walk, about the sphere of the node above them: the
        // iteration of the first works on all of them, those of the others have nothing
        // left to do.
        if (nlast > 1 && std::find(last_group.begin() + 1, last_group.begin() + nlast, icell) !=
                             last_group.begin() + nlast) {
          continue;
        }
        walk_group_t group{};
        int ngroup = 0;
        const int top = walk_group(icell, group, ngroup);
        last_group = group;
        nlast = ngroup;
        if (ngroup == 1) {
          iterate_cell(icell, false);
          continue;
        }
        if (icell != group[0]) continue;
        // Only this iteration raises the group's hmax, so it is read here without a race.
        fort::arr<double, 3> xtop;
        double sizetop = 0.0, rcuttop = 0.0;
        linklist::get_cell_location(top, xtop, sizetop, rcuttop);
        walk(xtop, sizetop, first_reach * rcuttop);
        list_for = -1;
        for (int g = 0; g < ngroup; ++g) iterate_cell(group[static_cast<std::size_t>(g)], true);
      }
    }

    if (pending.n > 0) pending.count(st);

    // Integer sums and maxima only: the merged values do not depend on the merge order.
#pragma omp critical(densityiterate_stats)
    {
      np += st.np;
      ncalc += st.ncalc;
      nneightry += st.nneightry;
      nneighact += st.nneighact;
      nrelink += st.nrelink;
      maxneightry = std::max(maxneightry, st.maxneightry);
      maxneighact = std::max(maxneighact, st.maxneighact);
      rhomax = std::max(rhomax, st.rhomax);
    }
  }

  if (realviscosity && dim::maxdvdx == dim::maxp) stressmax = mpiutils::reduceall_mpi_real("max", stressmax);
  rhomax = mpiutils::reduceall_mpi_real("max", rhomax);
  timestep::rhomaxnow = rhomax;
  part::set_boundaries_to_active = false;

  if (realviscosity && dim::maxdvdx == dim::maxp && stressmax > 0.0 && io::iverbose > 0 &&
      io::id == io::master) {
    io::warning("force", "applying negative stress correction", {.var = "max", .val = -stressmax});
  }
  if (icall == 0 || icall == 1) reduce_and_print_neighbour_stats(np);
}

void get_neighbour_stats(double& trialmean, double& actualmean, int& maxtrial, int& maxactual,
                         std::int64_t& nrhocalc, std::int64_t& nactualtot) {
  if (nptot < 1) {
    trialmean = -1.0;
    actualmean = -1.0;
    maxtrial = -1;
    maxactual = -1;
    nrhocalc = -1;
    nactualtot = -1;
    return;
  }
  trialmean = static_cast<double>(nneightry) / static_cast<double>(nptot);
  actualmean = static_cast<double>(nneighact) / static_cast<double>(nptot);
  maxtrial = static_cast<int>(maxneightry);
  maxactual = maxneighact;
  nrhocalc = ncalc;
  nactualtot = nneighact;
}

// ---------------------------------------------------------------------------------------

void compute_cell(mpidens::celldens& cell, const fort::vec<std::int32_t>& listneigh, int nneigh,
                  bool getdv, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, 3>& vxyzu, const fort::array2<double>& xyzcache) {
  for (int l = 1; l <= cell.npcell; ++l) {
    const int i = kdtree::inodeparts(cell.arr_index(l));
    bool active = true;
    int iamtypei = part::igas;
    decode(cell.iphase(l), active, iamtypei);
    const double hi1 = 1.0 / cell.h(l);
    const double hi21 = hi1 * hi1;
    int nneighi = 0;
    get_density_sums(i, cell.xpartvec(l), hi1, hi21, iamtypei, listneigh, nneigh, nneighi, xyzcache,
                     cell.rhosums(l), getdv, xyzh, vxyzu);
    cell.nneigh(l) = nneighi;
  }
  cell.nneightry = nneigh;
}

namespace detail {

vector_width widest_vector_width() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (__builtin_cpu_supports("avx512f")) return vector_width::avx512;
  if (__builtin_cpu_supports("avx2")) return vector_width::avx2;
#endif
  return vector_width::generic;
}

// The entries k < n with (dx^2 + dy^2 + dz^2)/h^2 < q2max, in order, into sel; returns
// their number. Every variant computes the same squared distances, so all select the same.
int select_inside_generic(double xi, double yi, double zi, double hi21, double q2max, const double* x,
                          const double* y, const double* z, int n, int* sel) {
  constexpr int nchunk = 256;
  double q2[nchunk];
  int ns = 0;
  for (int k0 = 0; k0 < n; k0 += nchunk) {
    const int nc = std::min(nchunk, n - k0);
#pragma omp simd
    for (int k = 0; k < nc; ++k) {
      const double dx = xi - x[k0 + k], dy = yi - y[k0 + k], dz = zi - z[k0 + k];
      q2[k] = (dx * dx + dy * dy + dz * dz) * hi21;
    }
    for (int k = 0; k < nc; ++k) {
      sel[ns] = k0 + k;
      ns += q2[k] < q2max ? 1 : 0;
    }
  }
  return ns;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four entries at a time, compacted through the offset table. No fused multiply-add is
// used, so the squared distances are those of the generic variant bit for bit.

__attribute__((target("avx2"))) int select_inside_avx2(double xi, double yi, double zi, double hi21,
                                                       double q2max, const double* x, const double* y,
                                                       const double* z, int n, int* sel) {
  const __m256d vxi = _mm256_set1_pd(xi), vyi = _mm256_set1_pd(yi), vzi = _mm256_set1_pd(zi);
  const __m256d vh = _mm256_set1_pd(hi21), vr2 = _mm256_set1_pd(q2max);
  int ns = 0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d dx = _mm256_sub_pd(vxi, _mm256_loadu_pd(x + k));
    const __m256d dy = _mm256_sub_pd(vyi, _mm256_loadu_pd(y + k));
    const __m256d dz = _mm256_sub_pd(vzi, _mm256_loadu_pd(z + k));
    const __m256d r2 =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
    const __m256d q2 = _mm256_mul_pd(r2, vh);
    const int mask = _mm256_movemask_pd(_mm256_cmp_pd(q2, vr2, _CMP_LT_OQ));
    const __m128i idx = _mm_add_epi32(_mm_set1_epi32(k),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(select4::offsets.off[mask])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sel + ns), idx);
    ns += select4::offsets.count[mask];
  }
  for (; k < n; ++k) {
    const double dx = xi - x[k], dy = yi - y[k], dz = zi - z[k];
    sel[ns] = k;
    ns += (dx * dx + dy * dy + dz * dz) * hi21 < q2max ? 1 : 0;
  }
  return ns;
}

#endif

int select_box_generic(const double lo[3], const double hi[3], double reach2, const double* x, const double* y,
                       const double* z, int n, int* sel) {
  constexpr int nchunk = 256;
  double d2[nchunk];
  int ns = 0;
  for (int k0 = 0; k0 < n; k0 += nchunk) {
    const int nc = std::min(nchunk, n - k0);
#pragma omp simd
    for (int k = 0; k < nc; ++k) {
      d2[k] = box_distance2(x[k0 + k], y[k0 + k], z[k0 + k], lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]);
    }
    for (int k = 0; k < nc; ++k) {
      sel[ns] = k0 + k;
      ns += d2[k] < reach2 ? 1 : 0;
    }
  }
  return ns;
}

#if defined(__x86_64__) && defined(__GNUC__)
// The gap below the box or above it, whichever is larger, and not below zero: the same
// selections, in the same order of operations, as box_gap.
__attribute__((target("avx2"))) inline __m256d box_gap_avx2(__m256d x, __m256d l, __m256d h) {
  const __m256d d = _mm256_max_pd(_mm256_sub_pd(l, x), _mm256_sub_pd(x, h));
  return _mm256_max_pd(d, _mm256_setzero_pd());
}

__attribute__((target("avx2"))) int select_box_avx2(const double lo[3], const double hi[3], double reach2,
                                                    const double* x, const double* y, const double* z, int n,
                                                    int* sel) {
  const __m256d lx = _mm256_set1_pd(lo[0]), ly = _mm256_set1_pd(lo[1]), lz = _mm256_set1_pd(lo[2]);
  const __m256d hx = _mm256_set1_pd(hi[0]), hy = _mm256_set1_pd(hi[1]), hz = _mm256_set1_pd(hi[2]);
  const __m256d vr2 = _mm256_set1_pd(reach2);
  int ns = 0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d dx = box_gap_avx2(_mm256_loadu_pd(x + k), lx, hx);
    const __m256d dy = box_gap_avx2(_mm256_loadu_pd(y + k), ly, hy);
    const __m256d dz = box_gap_avx2(_mm256_loadu_pd(z + k), lz, hz);
    const __m256d d2 =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
    const int mask = _mm256_movemask_pd(_mm256_cmp_pd(d2, vr2, _CMP_LT_OQ));
    const __m128i idx = _mm_add_epi32(_mm_set1_epi32(k),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(select4::offsets.off[mask])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sel + ns), idx);
    ns += select4::offsets.count[mask];
  }
  for (; k < n; ++k) {
    sel[ns] = k;
    ns += box_distance2(x[k], y[k], z[k], lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]) < reach2 ? 1 : 0;
  }
  return ns;
}
#endif

// The boxes k < n (corners blo, bhi in 4-byte reals) that come closer than sqrt(reach2) to
// the box lo, hi, in order, into sel; returns their number.
int select_boxes_generic(const double lo[3], const double hi[3], double reach2, const float* const blo[3],
                         const float* const bhi[3], int n, int* sel) {
  constexpr int nchunk = 256;
  double d2[nchunk];
  int ns = 0;
  for (int k0 = 0; k0 < n; k0 += nchunk) {
    const int nc = std::min(nchunk, n - k0);
#pragma omp simd
    for (int k = 0; k < nc; ++k) {
      double s2 = 0.0;
      for (int c = 0; c < 3; ++c) {
        const double g = std::max(std::max(static_cast<double>(blo[c][k0 + k]) - hi[c],
                                           lo[c] - static_cast<double>(bhi[c][k0 + k])),
                                  0.0);
        s2 += g * g;
      }
      d2[k] = s2;
    }
    for (int k = 0; k < nc; ++k) {
      sel[ns] = k0 + k;
      ns += d2[k] < reach2 ? 1 : 0;
    }
  }
  return ns;
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int select_boxes_avx2(const double lo[3], const double hi[3], double reach2,
                                                      const float* const blo[3], const float* const bhi[3], int n,
                                                      int* sel) {
  const __m256d vr2 = _mm256_set1_pd(reach2);
  const __m256d zero = _mm256_setzero_pd();
  __m256d vlo[3], vhi[3];
  for (int c = 0; c < 3; ++c) {
    vlo[c] = _mm256_set1_pd(lo[c]);
    vhi[c] = _mm256_set1_pd(hi[c]);
  }
  int ns = 0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    __m256d s2 = zero;
    for (int c = 0; c < 3; ++c) {
      const __m256d bl = _mm256_cvtps_pd(_mm_loadu_ps(blo[c] + k));
      const __m256d bh = _mm256_cvtps_pd(_mm_loadu_ps(bhi[c] + k));
      const __m256d g = _mm256_max_pd(_mm256_max_pd(_mm256_sub_pd(bl, vhi[c]), _mm256_sub_pd(vlo[c], bh)), zero);
      s2 = _mm256_add_pd(s2, _mm256_mul_pd(g, g));
    }
    const int mask = _mm256_movemask_pd(_mm256_cmp_pd(s2, vr2, _CMP_LT_OQ));
    const __m128i idx = _mm_add_epi32(_mm_set1_epi32(k),
                                      _mm_load_si128(reinterpret_cast<const __m128i*>(select4::offsets.off[mask])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sel + ns), idx);
    ns += select4::offsets.count[mask];
  }
  for (; k < n; ++k) {
    double s2 = 0.0;
    for (int c = 0; c < 3; ++c) {
      const double g = std::max(
          std::max(static_cast<double>(blo[c][k]) - hi[c], lo[c] - static_cast<double>(bhi[c][k])), 0.0);
      s2 += g * g;
    }
    sel[ns] = k;
    ns += s2 < reach2 ? 1 : 0;
  }
  return ns;
}

CORVANE_AVX512_TARGET int select_boxes_avx512(const double lo[3], const double hi[3], double reach2,
                                              const float* const blo[3], const float* const bhi[3], int n,
                                              int* sel) {
  const __m512d vr2 = _mm512_set1_pd(reach2);
  const __m512d zero = _mm512_setzero_pd();
  const __m512i step = _mm512_set_epi32(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  __m512d vlo[3], vhi[3];
  for (int c = 0; c < 3; ++c) {
    vlo[c] = _mm512_set1_pd(lo[c]);
    vhi[c] = _mm512_set1_pd(hi[c]);
  }
  int ns = 0;
  for (int k = 0; k < n; k += 8) {
    const auto lanes = static_cast<__mmask8>(n - k >= 8 ? 0xff : (1u << (n - k)) - 1u);
    const __m256i load = _mm256_cmpgt_epi32(_mm256_set1_epi32(n - k), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    __m512d s2 = zero;
    for (int c = 0; c < 3; ++c) {
      const __m512d bl = _mm512_maskz_cvtps_pd(0xff, _mm256_maskload_ps(blo[c] + k, load));
      const __m512d bh = _mm512_maskz_cvtps_pd(0xff, _mm256_maskload_ps(bhi[c] + k, load));
      const __m512d g = _mm512_maskz_max_pd(
          0xff, _mm512_maskz_max_pd(0xff, _mm512_sub_pd(bl, vhi[c]), _mm512_sub_pd(vlo[c], bh)), zero);
      s2 = _mm512_add_pd(s2, _mm512_mul_pd(g, g));
    }
    const __mmask8 m = _mm512_mask_cmp_pd_mask(lanes, s2, vr2, _CMP_LT_OQ);
    const __m512i idx = _mm512_add_epi32(_mm512_set1_epi32(k), step);
    const int nm = __builtin_popcount(m);
    _mm512_mask_storeu_epi32(sel + ns, static_cast<__mmask16>((1u << nm) - 1u),
                             _mm512_maskz_compress_epi32(static_cast<__mmask16>(m), idx));
    ns += nm;
  }
  return ns;
}
#endif

}  // namespace detail

namespace {

using detail::select_inside_generic;
#if defined(__x86_64__) && defined(__GNUC__)
using detail::select_inside_avx2;
#endif

// A stretch of at most sum_block_size entries of a neighbour list, with their positions in
// contiguous columns and, where the list carries them, their types.
constexpr int sum_block_size = 256;
struct entry_block {
  const std::int32_t* j = nullptr;  // particle numbers
  const double* x = nullptr;
  const double* y = nullptr;
  const double* z = nullptr;
  const std::int8_t* type = nullptr;  // types of the entries; null: from iphase
  int n = 0;
};

// Adds to the sums of a particle its pair terms with nsel entries, given their offsets
// dx, dy, dz and take (1 where the entry counts: neither the particle itself nor, with types
// stored, a particle of another type; 0 where not). The kernel terms of the entries inside
// 2h that count are formed in vector loops, exact zeros for the others: the sums start at +0
// and adding a zero leaves any of them as it is. The sums are then formed entry by entry in
// list order, so that they are the same as one entry at a time would give. jof(m) is the
// particle number of entry m (for its velocity).
template <class entry_number>
[[gnu::always_inline]] inline void add_pair_terms(const xpartvec_t& xpartveci, double hi1, double hi21, int nsel,
                                                  double* dx, double* dy, double* dz, double* take, bool getdv,
                                                  const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum,
                                                  int& nneighi, entry_number jof) {
  double w[sum_block_size], gw[sum_block_size], rr[sum_block_size], gk[sum_block_size];
#pragma omp simd
  for (int m = 0; m < nsel; ++m) {
    const double rij2 = dx[m] * dx[m] + dy[m] * dy[m] + dz[m] * dz[m];
    const double q2i = rij2 * hi21;
    const double rij = std::sqrt(rij2);
    const double qi = rij * hi1;
    const double wabi = kernel::wkern(q2i, qi);
    const double grkerni = kernel::grkern(q2i, qi);
    const bool inside = q2i < kernel::radkern2 && take[m] != 0.0;
    w[m] = inside ? wabi : 0.0;
    gw[m] = inside ? -qi * grkerni - 3.0 * wabi : 0.0;
    rr[m] = rij;
    gk[m] = inside ? grkerni : 0.0;
    take[m] = inside ? 1.0 : 0.0;
  }
  if (getdv) {
#pragma omp simd
    for (int m = 0; m < nsel; ++m) {
      // The unit vector times the kernel gradient, kept in place of the offsets.
      const double rij1 = 1.0 / (rr[m] + epsilon);
      dx[m] = dx[m] * rij1 * gk[m];
      dy[m] = dy[m] * rij1 * gk[m];
      dz[m] = dz[m] * rij1 * gk[m];
    }
  }
  double ninside = 0.0;  // a count, exact in a double
  for (int m = 0; m < nsel; ++m) {
    rhosum(irhoi) += w[m];
    rhosum(igradhi) += gw[m];
    ninside += take[m];
  }
  nneighi += static_cast<int>(ninside);
  if (!getdv) return;
  const double vxi = xpartveci(ivxi), vyi = xpartveci(ivyi), vzi = xpartveci(ivzi);
  for (int m = 0; m < nsel; ++m) {
    const int j = jof(m);
    const double vxj = vxyzu(1, j), vyj = vxyzu(2, j), vzj = vxyzu(3, j);
    const double runix = dx[m], runiy = dy[m], runiz = dz[m];
    const double dvx = vxi - vxj, dvy = vyi - vyj, dvz = vzi - vzj;
    rhosum(idivvi) += dvx * runix + dvy * runiy + dvz * runiz;
    if (dim::maxdvdx > 0) {
      rhosum(idvxdxi) += dvx * runix;
      rhosum(idvxdyi) += dvx * runiy;
      rhosum(idvxdzi) += dvx * runiz;
      rhosum(idvydxi) += dvy * runix;
      rhosum(idvydyi) += dvy * runiy;
      rhosum(idvydzi) += dvy * runiz;
      rhosum(idvzdxi) += dvz * runix;
      rhosum(idvzdyi) += dvz * runiy;
      rhosum(idvzdzi) += dvz * runiz;
    }
  }
}

// Adds the entries of the block that lie inside 2h of particle i and are of its type to
// its sums, in list order: the distance test runs over contiguous columns, the kernel over
// the entries that passed it. With keep, the entries that count and lie within list_margin
// times 2h are appended to the particle's own list for its next passes.
template <bool typed, bool avx2>
[[gnu::always_inline]] inline void sum_block_impl(int i, const xpartvec_t& xpartveci, double hi1, double hi21,
                                                  int iamtypei, const entry_block& b, bool getdv,
                                                  const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum,
                                                  int& nneighi, particle_list* keep) {
  const double xi = xpartveci(ixi), yi = xpartveci(iyi), zi = xpartveci(izi);
  int sel[sum_block_size];
  int ns = 0;
  const double q2max = keep != nullptr ? q2keep : kernel::radkern2;
#if defined(__x86_64__) && defined(__GNUC__)
  if constexpr (avx2) ns = select_inside_avx2(xi, yi, zi, hi21, q2max, b.x, b.y, b.z, b.n, sel);
  else ns = select_inside_generic(xi, yi, zi, hi21, q2max, b.x, b.y, b.z, b.n, sel);
#else
  ns = select_inside_generic(xi, yi, zi, hi21, q2max, b.x, b.y, b.z, b.n, sel);
#endif
  const int nsel = ns;
  if (nsel == 0) return;
  double dx[sum_block_size], dy[sum_block_size], dz[sum_block_size];
  double take[sum_block_size];
  for (int m = 0; m < nsel; ++m) {
    const int k = sel[m];
    const int j = b.j[k];
    bool t = j != i;
    if constexpr (typed) {
      const int iamtypej = b.type != nullptr ? b.type[k] : part::iamtype(part::iphase(j));
      t = t && (iamtypei == iamtypej || part::ibasetype(iamtypej) == iamtypei);
    }
    take[m] = t ? 1.0 : 0.0;
    dx[m] = xi - b.x[k];
    dy[m] = yi - b.y[k];
    dz[m] = zi - b.z[k];
  }
  if (keep != nullptr) {
    // Entries that do not count add only zeros to every sum, so the own list leaves them out.
    keep->reserve(keep->n + nsel);
    double* kx = keep->x.data() + keep->n;
    double* ky = keep->y.data() + keep->n;
    double* kz = keep->z.data() + keep->n;
    std::int32_t* kj = keep->j.data() + keep->n;
    int nk = 0;
    for (int m = 0; m < nsel; ++m) {
      const int k = sel[m];
      kx[nk] = b.x[k];
      ky[nk] = b.y[k];
      kz[nk] = b.z[k];
      kj[nk] = b.j[k];
      nk += take[m] != 0.0 ? 1 : 0;
    }
    keep->n += nk;
  }
  add_pair_terms(xpartveci, hi1, hi21, nsel, dx, dy, dz, take, getdv, vxyzu, rhosum, nneighi,
                 [&](int m) { return b.j[sel[m]]; });
}

// The same over entries n0 .. n0 + nb - 1 of a particle's own list, every one of which
// counts: no selection, the offsets straight from the list's columns.
[[gnu::always_inline]] inline void sum_own_impl(const xpartvec_t& xpartveci, double hi1, double hi21,
                                                const particle_list& own, int n0, int nb, bool getdv,
                                                const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum,
                                                int& nneighi) {
  const double xi = xpartveci(ixi), yi = xpartveci(iyi), zi = xpartveci(izi);
  const double* x = own.x.data() + n0;
  const double* y = own.y.data() + n0;
  const double* z = own.z.data() + n0;
  double dx[sum_block_size], dy[sum_block_size], dz[sum_block_size];
  double take[sum_block_size];
#pragma omp simd
  for (int m = 0; m < nb; ++m) {
    dx[m] = xi - x[m];
    dy[m] = yi - y[m];
    dz[m] = zi - z[m];
    take[m] = 1.0;
  }
  const std::int32_t* j = own.j.data() + n0;
  add_pair_terms(xpartveci, hi1, hi21, nb, dx, dy, dz, take, getdv, vxyzu, rhosum, nneighi,
                 [&](int m) { return j[m]; });
}

// The block sums compiled for the processor's widest vectors that need no fused
// multiply-add (which would round differently), and for any processor.
template <bool typed>
void sum_block_generic(int i, const xpartvec_t& xpartveci, double hi1, double hi21, int iamtypei,
                       const entry_block& b, bool getdv, const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum,
                       int& nneighi, particle_list* keep) {
  sum_block_impl<typed, false>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi, keep);
}
#if defined(__x86_64__) && defined(__GNUC__)
template <bool typed>
__attribute__((target("avx2"))) void sum_block_avx2(int i, const xpartvec_t& xpartveci, double hi1, double hi21,
                                                    int iamtypei, const entry_block& b, bool getdv,
                                                    const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum,
                                                    int& nneighi, particle_list* keep) {
  sum_block_impl<typed, true>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi, keep);
}
// Eight-wide vectors where the processor has them (still no fused multiply-add: the file is
// compiled without contraction).
template <bool typed>
CORVANE_AVX512_TARGET void sum_block_avx512(
    int i, const xpartvec_t& xpartveci, double hi1, double hi21, int iamtypei, const entry_block& b, bool getdv,
    const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum, int& nneighi, particle_list* keep) {
  sum_block_impl<typed, true>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi, keep);
}
// The density sums (no velocity terms) over entries n0 .. n0 + nb - 1 of a particle's own
// list, eight entries at a time: the kernel terms with the operations, in the order, of
// kernel::wkern, kernel::grkern and add_pair_terms, then those of the entries inside 2h
// compressed in registers, so that the sums run over them alone (the others add only
// zeros) and no entry is left to a scalar loop.
CORVANE_AVX512_TARGET void sum_own_density_avx512(double xi, double yi, double zi, double hi1, double hi21,
                                                  const particle_list& own, int n0, int nb, rhosum_t& rhosum,
                                                  int& nneighi) {
  const double* x = own.x.data() + n0;
  const double* y = own.y.data() + n0;
  const double* z = own.z.data() + n0;
  const __m512d vxi = _mm512_set1_pd(xi), vyi = _mm512_set1_pd(yi), vzi = _mm512_set1_pd(zi);
  const __m512d vh1 = _mm512_set1_pd(hi1), vh21 = _mm512_set1_pd(hi21);
  const __m512d one = _mm512_set1_pd(1.0), two = _mm512_set1_pd(2.0), three = _mm512_set1_pd(3.0);
  const __m512d radkern2 = _mm512_set1_pd(kernel::radkern2);
  const __m512d c15 = _mm512_set1_pd(1.5), c075 = _mm512_set1_pd(0.75), c225 = _mm512_set1_pd(2.25);
  const __m512d c025 = _mm512_set1_pd(0.25), cm075 = _mm512_set1_pd(-0.75);
  const __m512i sign = _mm512_set1_epi64(static_cast<long long>(0x8000000000000000ULL));
  double w[sum_block_size + 8], gw[sum_block_size + 8];
  int nin = 0;
  for (int k = 0; k < nb; k += 8) {
    const auto lanes = static_cast<__mmask8>(nb - k >= 8 ? 0xff : (1u << (nb - k)) - 1u);
    const __m512d dx = _mm512_sub_pd(vxi, _mm512_maskz_loadu_pd(lanes, x + k));
    const __m512d dy = _mm512_sub_pd(vyi, _mm512_maskz_loadu_pd(lanes, y + k));
    const __m512d dz = _mm512_sub_pd(vzi, _mm512_maskz_loadu_pd(lanes, z + k));
    const __m512d rij2 =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
    const __m512d q2 = _mm512_mul_pd(rij2, vh21);
    const __m512d q = _mm512_mul_pd(_mm512_maskz_sqrt_pd(0xff, rij2), vh1);
    const __mmask8 inside = _mm512_mask_cmp_pd_mask(lanes, q2, radkern2, _CMP_LT_OQ);
    const __mmask8 lt1 = _mm512_cmp_pd_mask(q, one, _CMP_LT_OQ);
    const __mmask8 lt2 = _mm512_cmp_pd_mask(q, two, _CMP_LT_OQ);
    // q < 1: 1 - 1.5 q^2 + 0.75 q^2 q and q (2.25 q - 3); 1 <= q < 2: 0.25 t^3 and -0.75 t^2
    // with t = 2 - q; 0 beyond.
    const __m512d w1 = _mm512_add_pd(_mm512_sub_pd(one, _mm512_mul_pd(c15, q2)),
                                     _mm512_mul_pd(_mm512_mul_pd(c075, q2), q));
    const __m512d g1 = _mm512_mul_pd(q, _mm512_sub_pd(_mm512_mul_pd(c225, q), three));
    const __m512d t = _mm512_sub_pd(two, q);
    const __m512d w2 = _mm512_mul_pd(_mm512_mul_pd(_mm512_mul_pd(c025, t), t), t);
    const __m512d g2 = _mm512_mul_pd(_mm512_mul_pd(cm075, t), t);
    const __m512d wk = _mm512_mask_blend_pd(lt1, _mm512_maskz_mov_pd(lt2, w2), w1);
    const __m512d gk = _mm512_mask_blend_pd(lt1, _mm512_maskz_mov_pd(lt2, g2), g1);
    const __m512d minusq = _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(q), sign));
    const __m512d gwk = _mm512_sub_pd(_mm512_mul_pd(minusq, gk), _mm512_mul_pd(three, wk));
    _mm512_storeu_pd(w + nin, _mm512_maskz_compress_pd(inside, wk));
    _mm512_storeu_pd(gw + nin, _mm512_maskz_compress_pd(inside, gwk));
    nin += __builtin_popcount(inside);
  }
  double rho = rhosum(irhoi), grad = rhosum(igradhi);
  for (int m = 0; m < nin; ++m) {
    rho += w[m];
    grad += gw[m];
  }
  rhosum(irhoi) = rho;
  rhosum(igradhi) = grad;
  nneighi += nin;
}
CORVANE_AVX512_TARGET void sum_own_avx512(const xpartvec_t& xpartveci, double hi1, double hi21,
                                                  const particle_list& own, int n0, int nb, bool getdv,
                                                  const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum,
                                                  int& nneighi) {
  if (!getdv) {
    sum_own_density_avx512(xpartveci(ixi), xpartveci(iyi), xpartveci(izi), hi1, hi21, own, n0, nb, rhosum,
                           nneighi);
    return;
  }
  sum_own_impl(xpartveci, hi1, hi21, own, n0, nb, getdv, vxyzu, rhosum, nneighi);
}
__attribute__((target("avx2"))) void sum_own_avx2(const xpartvec_t& xpartveci, double hi1, double hi21,
                                                  const particle_list& own, int n0, int nb, bool getdv,
                                                  const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum,
                                                  int& nneighi) {
  sum_own_impl(xpartveci, hi1, hi21, own, n0, nb, getdv, vxyzu, rhosum, nneighi);
}
// The entries k < n within q2keep of the particle (at xi, yi, zi, number i, type itype) that
// count in its sums, in order, appended to its own list (which has room for eight more
// entries than it receives): the same entries the selection and the type test of sum_block
// keep.
CORVANE_AVX512_TARGET int keep_within_avx512(double xi, double yi, double zi, double hi21, int i, int itype,
                                             bool typed, const double* x, const double* y, const double* z,
                                             const std::int32_t* j, const std::int32_t* t, const std::int32_t* bt,
                                             int n, particle_list& own) {
  const __m512d vxi = _mm512_set1_pd(xi), vyi = _mm512_set1_pd(yi), vzi = _mm512_set1_pd(zi);
  const __m512d vh = _mm512_set1_pd(hi21), vq = _mm512_set1_pd(q2keep);
  const __m512i vi = _mm512_set1_epi32(i), vt = _mm512_set1_epi32(itype);
  double* ox = own.x.data();
  double* oy = own.y.data();
  double* oz = own.z.data();
  std::int32_t* oj = own.j.data();
  int nk = own.n;
  for (int k = 0; k < n; k += 8) {
    const auto lanes = static_cast<__mmask8>(n - k >= 8 ? 0xff : (1u << (n - k)) - 1u);
    const __m512d px = _mm512_maskz_loadu_pd(lanes, x + k);
    const __m512d py = _mm512_maskz_loadu_pd(lanes, y + k);
    const __m512d pz = _mm512_maskz_loadu_pd(lanes, z + k);
    const __m512d dx = _mm512_sub_pd(vxi, px), dy = _mm512_sub_pd(vyi, py), dz = _mm512_sub_pd(vzi, pz);
    const __m512d r2 =
        _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(dx, dx), _mm512_mul_pd(dy, dy)), _mm512_mul_pd(dz, dz));
    __mmask8 m = _mm512_mask_cmp_pd_mask(lanes, _mm512_mul_pd(r2, vh), vq, _CMP_LT_OQ);
    const __m512i pj = _mm512_maskz_loadu_epi32(lanes, j + k);
    __mmask16 c = _mm512_cmpneq_epi32_mask(pj, vi);
    if (typed) {
      const __m512i pt = _mm512_maskz_loadu_epi32(lanes, t + k);
      const __m512i pb = _mm512_maskz_loadu_epi32(lanes, bt + k);
      c = static_cast<__mmask16>(c & (_mm512_cmpeq_epi32_mask(pt, vt) | _mm512_cmpeq_epi32_mask(pb, vt)));
    }
    m = static_cast<__mmask8>(m & c);
    nk = append_compressed_avx512(m, px, py, pz, pj, ox, oy, oz, oj, nk);
  }
  return nk;
}
#endif
void sum_own_generic(const xpartvec_t& xpartveci, double hi1, double hi21, const particle_list& own, int n0, int nb,
                     bool getdv, const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum, int& nneighi) {
  sum_own_impl(xpartveci, hi1, hi21, own, n0, nb, getdv, vxyzu, rhosum, nneighi);
}
void sum_own(const xpartvec_t& xpartveci, double hi1, double hi21, const particle_list& own, bool getdv,
             const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum, int& nneighi) {
  for (int n0 = 0; n0 < own.n; n0 += sum_block_size) {
    const int nb = std::min(sum_block_size, own.n - n0);
#if defined(__x86_64__) && defined(__GNUC__)
    if (use_avx512()) {
      sum_own_avx512(xpartveci, hi1, hi21, own, n0, nb, getdv, vxyzu, rhosum, nneighi);
      continue;
    }
    if (use_avx2()) {
      sum_own_avx2(xpartveci, hi1, hi21, own, n0, nb, getdv, vxyzu, rhosum, nneighi);
      continue;
    }
#endif
    sum_own_generic(xpartveci, hi1, hi21, own, n0, nb, getdv, vxyzu, rhosum, nneighi);
  }
}
template <bool typed>
void sum_block(int i, const xpartvec_t& xpartveci, double hi1, double hi21, int iamtypei, const entry_block& b,
               bool getdv, const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum, int& nneighi,
               particle_list* keep = nullptr) {
#if defined(__x86_64__) && defined(__GNUC__)
  if (use_avx512()) {
    sum_block_avx512<typed>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi, keep);
    return;
  }
  if (use_avx2()) {
    sum_block_avx2<typed>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi, keep);
    return;
  }
#endif
  sum_block_generic<typed>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi, keep);
}

template <bool typed>
void density_sums_over_list(int i, const xpartvec_t& xpartveci, double hi1, double hi21, int iamtypei,
                            const fort::vec<std::int32_t>& listneigh, int nneigh, int& nneighi,
                            const fort::array2<double>& xyzcache, rhosum_t& rhosum, bool getdv,
                            const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu) {
  const int ncached = std::min(nneigh, static_cast<int>(std::min<long>(xyzcache.size1(), isizecellcache)));
  const std::int32_t* list = listneigh.data() + (1 - listneigh.lbound());
  const double* cx = xyzcache.data();
  const double* cy = cx + xyzcache.size1();
  const double* cz = cy + xyzcache.size1();
  for (int n0 = 0; n0 < ncached; n0 += sum_block_size) {
    entry_block b;
    b.j = list + n0;
    b.x = cx + n0;
    b.y = cy + n0;
    b.z = cz + n0;
    b.n = std::min(sum_block_size, ncached - n0);
    sum_block<typed>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi);
  }
  // Entries past the cache: their positions copied block by block from the particle arrays.
  double px[sum_block_size], py[sum_block_size], pz[sum_block_size];
  for (int n0 = ncached; n0 < nneigh; n0 += sum_block_size) {
    entry_block b;
    b.j = list + n0;
    b.n = std::min(sum_block_size, nneigh - n0);
    for (int k = 0; k < b.n; ++k) {
      const int j = b.j[k];
      px[k] = xyzh(1, j);
      py[k] = xyzh(2, j);
      pz[k] = xyzh(3, j);
    }
    b.x = px;
    b.y = py;
    b.z = pz;
    sum_block<typed>(i, xpartveci, hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi);
  }
}

}  // namespace

void get_density_sums(int i, const xpartvec_t& xpartveci, double hi1, double hi21, int iamtypei,
                      const fort::vec<std::int32_t>& listneigh, int nneigh, int& nneighi,
                      const fort::array2<double>& xyzcache, rhosum_t& rhosum, bool getdv,
                      const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu) {
  rhosum.fill(0.0);
  nneighi = 1;  // the particle itself
  if (dim::maxphase == dim::maxp) {
    density_sums_over_list<true>(i, xpartveci, hi1, hi21, iamtypei, listneigh, nneigh, nneighi, xyzcache,
                                 rhosum, getdv, xyzh, vxyzu);
  } else {
    density_sums_over_list<false>(i, xpartveci, hi1, hi21, iamtypei, listneigh, nneigh, nneighi, xyzcache,
                                  rhosum, getdv, xyzh, vxyzu);
  }
}

namespace {

// The sums of every particle l of the cell with need(l): over its own list while that covers
// its h, else over the cell's filtered list, keeping its own list for the next passes.
template <bool typed>
void sum_cell_over_reach_typed(mpidens::celldens& cell, const fort::arr<bool, dim::minpart>& need,
                               const cell_reach& reach, particle_lists& plists, bool getdv,
                               const fort::cols<double, 3>& vxyzu) {
  for (int l = 1; l <= cell.npcell; ++l) {
    if (!need(l)) continue;
    const int i = kdtree::inodeparts(cell.arr_index(l));
    bool active = true;
    int iamtypei = part::igas;
    decode(cell.iphase(l), active, iamtypei);
    const double hi = cell.h(l);
    const double hi1 = 1.0 / hi;
    const double hi21 = hi1 * hi1;
    rhosum_t& rhosum = cell.rhosums(l);
    // The sums a pass forms: the velocity sums only where they are asked for.
    rhosum(irhoi) = 0.0;
    rhosum(igradhi) = 0.0;
    if (getdv) {
      for (int k = idivvi; k <= idvzdzi; ++k) rhosum(k) = 0.0;
    }
    int nneighi = 1;  // the particle itself
    particle_list& own = plists[static_cast<std::size_t>(l - 1)];
    if (own.hcover >= hi) {
      sum_own(cell.xpartvec(l), hi1, hi21, own, getdv, vxyzu, rhosum, nneighi);
    } else {
      own.n = 0;
      const double* cx = reach.cache.data();
      const double* cy = cx + reach.cache.size1();
      const double* cz = cy + reach.cache.size1();
#if defined(__x86_64__) && defined(__GNUC__)
      if (use_avx512()) {
        // The particle's own list first, then its sums over it: the same entries that count,
        // in the same order, as the sums over the filtered list.
        own.reserve(reach.n + 8);  // room for a whole vector past the last kept entry
        const xpartvec_t& v = cell.xpartvec(l);
        own.n = keep_within_avx512(v(ixi), v(iyi), v(izi), hi21, i, iamtypei, typed, cx, cy, cz,
                                   reach.list.data(), reach.type32.data(), reach.base32.data(), reach.n, own);
        sum_own(v, hi1, hi21, own, getdv, vxyzu, rhosum, nneighi);
        own.hcover = std::min(list_margin * hi, reach.hcover);
        cell.nneigh(l) = nneighi;
        continue;
      }
#endif
      for (int n0 = 0; n0 < reach.n; n0 += sum_block_size) {
        entry_block b;
        b.j = reach.list.data() + n0;
        b.x = cx + n0;
        b.y = cy + n0;
        b.z = cz + n0;
        if (typed) b.type = reach.type.data() + n0;
        b.n = std::min(sum_block_size, reach.n - n0);
        sum_block<typed>(i, cell.xpartvec(l), hi1, hi21, iamtypei, b, getdv, vxyzu, rhosum, nneighi, &own);
      }
      // The filtered list holds every entry within 2 hcover of the particle, so its own list
      // does as far as the smaller of the two reaches.
      own.hcover = std::min(list_margin * hi, reach.hcover);
    }
    cell.nneigh(l) = nneighi;
  }
}

void sum_cell_over_reach(mpidens::celldens& cell, const fort::arr<bool, dim::minpart>& need,
                         const cell_reach& reach, particle_lists& plists, bool getdv,
                         const fort::cols<double, 3>& vxyzu) {
  if (tree_types_differ) sum_cell_over_reach_typed<true>(cell, need, reach, plists, getdv, vxyzu);
  else sum_cell_over_reach_typed<false>(cell, need, reach, plists, getdv, vxyzu);
}

}  // namespace

void finish_rhosum(const rhosum_t& rhosum, double pmassi, double hi, bool iterating,
                   double& rhoi, double& rhohi, double& gradhi, double& gradsofti,
                   double& dhdrhoi_out, double& omegai_out) {
  const double hi1 = 1.0 / hi;
  const double hi21 = hi1 * hi1;
  const double hi31 = hi1 * hi21;
  const double hi41 = hi21 * hi21;
  rhoi = kernel::cnormk * pmassi * (rhosum(irhoi) + kernel::wab0) * hi31;
  gradhi = kernel::cnormk * pmassi * (rhosum(igradhi) + kernel::gradh0) * hi41;
  gradsofti = 0.0;  // no self-gravity
  const double dhdrhoi = part::dhdrho(hi, pmassi);
  const double omegai = 1.0 - dhdrhoi * gradhi;
  gradhi = 1.0 / omegai;
  if (iterating) {
    rhohi = part::rhoh(hi, pmassi);
    dhdrhoi_out = dhdrhoi;
    omegai_out = omegai;
  }
}

void finish_cell(mpidens::celldens& cell, bool& cell_converged) {
  ++cell.nits;
  cell_converged = true;
  for (int l = 1; l <= cell.npcell; ++l) {
    const double hi = cell.h(l);
    const double hi_old = cell.h_old(l);
    const particle_density d = cell_particle_density(cell, l, hi, true);
    const double rhoi = d.rhoi, rhohi = d.rhohi, gradhi = d.gradhi, dhdrhoi = d.dhdrhoi, omegai = d.omegai;
    const int itype = d.itype;

    const double func = rhohi - rhoi;
    const double dfdh1 = omegai > tiny ? dhdrhoi / omegai : dhdrhoi / std::fabs(omegai + epsilon);
    double hnew = hi - func * dfdh1;
    if (hnew > 1.2 * hi) hnew = 1.2 * hi;
    else if (hnew < 0.8 * hi) hnew = 0.8 * hi;

    const double err = std::fabs(hnew - hi) / hi_old;
    const bool converged = err < options::tolh && omegai > 0.0 && hi > 0.0;
    if (converged) continue;
    if (cell.nits >= maxdensits) {
      const int i = kdtree::inodeparts(cell.arr_index(l));
      const xpartvec_t& v = cell.xpartvec(l);
#pragma omp critical(densityiterate_failure)
      {
        fort::write_list(io::iprint, "ERROR: density iteration failed after ", cell.nits, " iterations");
        fort::write_list(io::iprint, "hnew = ", hnew, " hi_old = ", hi_old, " nneighi = ", cell.nneigh(l));
        fort::write_list(io::iprint, "rhoi = ", rhoi, " gradhi = ", gradhi);
        fort::write_list(io::iprint, "error = ", err, " tolh = ", options::tolh);
        fort::write_list(io::iprint, "itype = ", itype);
        fort::write_list(io::iprint, "x,y,z = ", v(ixi), v(iyi), v(izi));
        fort::write_list(io::iprint, "vx,vy,vz = ", v(ivxi), v(ivyi), v(ivzi));
        io::fatal("densityiterate", "could not converge in density", {.i = i, .var = "error", .val = err});
      }
    }
    cell.h(l) = hnew;
    cell_converged = false;
  }
}

void calculate_divcurlv_from_sums(const rhosum_t& rhosum, double termnorm, float& divvi) {
  divvi = static_cast<float>(-termnorm * rhosum(idivvi));
}

void calculate_strain_from_sums(const rhosum_t& rhosum, double termnorm,
                                fort::arr<float, 9>& dvdxi) {
  for (int k = 1; k <= 9; ++k) dvdxi(k) = static_cast<float>(-termnorm * rhosum(idvxdxi + k - 1));
}

}  // namespace corvane::densityforce
