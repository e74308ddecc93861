// The force loop: gathering of a cell, the pair sums of its particles, and the timestep
// and bin of each particle from them.
#include "main/force.hpp"

#include <omp.h>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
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
#include "main/utils_indtimesteps.hpp"
#include "main/utils_summary.hpp"
#include "main/utils_supertimestep.hpp"
#include "main/viscosity.hpp"

namespace corvane::forces {

namespace {

using fort::tiny8;  // smallest positive normal double
constexpr double huge8 = DBL_MAX;     // largest finite number
constexpr double epsilon8 = DBL_EPSILON;  // 2^-52
constexpr double bignumber = timestep::bignumber;

bool phase_stored() { return dim::maxphase == dim::maxp; }
bool dvdx_stored() { return dim::maxdvdx == dim::maxp; }
bool alpha_stored() { return dim::maxalpha == dim::maxp; }
// One-fluid dust runs only where the dust fractions are stored for every particle.
bool dustfrac_in_use() { return options::use_dustfrac && dim::maxp_dustfrac == dim::maxp; }

// Raises a neighbour's wake bin to at least ibin. Every writer stores the same value, so the
// result does not depend on the order; a plain read first skips the compare-and-swap for
// the many neighbours that are already awake enough.
inline void raise_wake(std::int8_t& wake, std::int8_t ibin) {
  std::atomic_ref<std::int8_t> w(wake);
  std::int8_t cur = w.load(std::memory_order_relaxed);
  while (cur < ibin && !w.compare_exchange_weak(cur, ibin, std::memory_order_relaxed)) {
  }
}

// Artificial viscosity of one side of a pair over rho^2: the alpha term acts on approaching
// and receding pairs alike, the beta term only on approaching ones.
inline double qrho2(double projv, double rho1, double alpha, double spsound, double beta, double h,
                    double rij1) {
  if (projv < 0.0) return -0.5 * rho1 * (alpha * spsound - beta * projv) * h * rij1 * projv;
  return -0.5 * rho1 * alpha * spsound * h * rij1 * projv;
}

// Per-thread neighbour cache (x, y, z, 1/h) of the current cell.
thread_local fort::array2<double> xyzcache;

// What the pair sums need of a neighbour, worked out once per call for every particle of the
// tree before the cell loop, so that a cell only copies it: the walk lists a particle for
// every cell near it, and reading its values from their arrays each time is what costs.
// They are kept in the tree order, where the particles of a leaf and of nearby leaves lie
// together.
struct neighbour_values {
  double vx, vy, vz;
  double rho1;      // 1/rho from h
  double spsound;   // sound speed, which is also the wave speed (no magnetic field); 0 for non-gas
  double pro2;      // (P + radiation pressure)/rho^2 plus the isotropic stress; 0 for non-gas
  float gradh;      // the stored grad-h term
  float alphaind;   // viscosity parameter, where stored per particle
  std::int8_t ibin_old, itype;
  bool gas, boundary;
  bool wake;  // a pair may have to raise its wake bin
};
// The viscous stresses and second-derivative coefficients of a neighbour: not zero only
// with physical viscosity.
struct neighbour_stress {
  double sxx, sxy, sxz, syy, syz, szz, visctermiso, visctermaniso;
};

// Per particle of the last call: the condition that set its timestep (-1 = not finished)
// and the ratio of its Courant step to the limiting step; the new velocity divergence;
// its position in the tree order. Per position of the tree order: the values of its
// particle as a neighbour.
fort::vec<std::int8_t> limit_of;
fort::vec<double> ratio_of;
fort::vec<float> divv_of;
fort::vec<std::int32_t> position_of;
fort::vec<neighbour_values> values_at;
fort::vec<neighbour_stress> stress_at;
bool values_ready = false;  // values_at holds this sweep's values
// The last position of the tree order that the sweep refreshed: positions past it belong to
// no particle of this tree (they keep the order of an earlier tree, with more particles
// before some were accreted), and their values are stale.
long last_live_position = 0;

void size_work_arrays(int n, bool with_stress) {
  if (limit_of.size() < n) {
    limit_of.allocate(n);
    limit_of.fill(-1);
    ratio_of.allocate(n);
    divv_of.allocate(n);
    position_of.allocate_uninit(n);
    values_at.allocate_uninit(n);
  }
  if (with_stress && stress_at.size() < n) stress_at.allocate_uninit(n);
}

// The values of particle j as a neighbour, with 1/h = hj1 as the distance test reads it.
void work_out_neighbour(int j, double hj1, const force_arrays& a, double stressmax, neighbour_values& v,
                        neighbour_stress* s) {
  bool iactivej = true, iamdustj = false, gasj = true;
  int itypej = part::igas;
  v.boundary = false;
  if (phase_stored()) {
    part::get_partinfo(part::iphase(j), iactivej, gasj, iamdustj, itypej);
    v.boundary = part::iamboundary(itypej);
  }
  v.wake = phase_stored() && !v.boundary;
  v.gas = gasj;
  v.itype = static_cast<std::int8_t>(itypej);
  v.ibin_old = part::ibin_old(j);
  const double pmassj = part::massoftype(itypej);
  v.gradh = part::gradh(1, j);
  v.alphaind = alpha_stored() ? part::alphaind(1, j) : 0.0f;
  v.vx = a.vxyzu(1, j);
  v.vy = a.vxyzu(2, j);
  v.vz = a.vxyzu(3, j);
  const double hj = 1.0 / hj1;
  v.rho1 = 1.0 / part::rhoh(hj, pmassj);
  v.spsound = 0.0;
  stress_terms st{};
  if (gasj) {
    const bool realviscosity = viscosity::irealvisc > 0;
    double dvdxj[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};  // read by the physical viscosity alone
    if (realviscosity && dvdx_stored()) {
      for (int k = 0; k < 9; ++k) dvdxj[k] = static_cast<double>(part::dvdx(k + 1, j));
    }
    // The new divergences go to separate storage, so this is the value from the density pass.
    const double divvj = realviscosity ? static_cast<double>(a.divcurlv(1, j)) : 0.0;
    const double prj = a.eos_vars(part::igasp, j);
    v.spsound = a.eos_vars(part::ics, j);
    st = get_stress(prj, v.spsound, 1.0 / v.rho1, v.rho1, a.xyzh(1, j), a.xyzh(2, j), a.xyzh(3, j), pmassj,
                    realviscosity, divvj, viscosity::bulkvisc, dvdxj, stressmax);
  }
  v.pro2 = st.pro2;
  if (s != nullptr) *s = {st.sxx, st.sxy, st.sxz, st.syy, st.syz, st.szz, st.visctermiso, st.visctermaniso};
}

// The entries of the current cell's neighbour list that can pair with one of its particles,
// in list order, with every value the pair sums read of them in contiguous columns.
struct cell_neighbours {
  std::vector<double> x, y, z, h1, hj, vx, vy, vz, pmass, gradh, rho1, spsound, alpha, pro2, gas;
  std::vector<double> sxx, sxy, sxz, syy, syz, szz, viso, vaniso;
  std::vector<std::int32_t> j, src, pos, sel;
  std::vector<std::int8_t> ibin, wake, inrange;
  int n = 0;
  bool with_stress = false;  // the stress columns are filled

  // Room for nn entries, and for their stresses if stresses.
  void reserve(std::size_t nn, bool stresses) {
    if (x.size() < nn) {
      for (auto* c : {&x, &y, &z, &h1, &hj, &vx, &vy, &vz, &pmass, &gradh, &rho1, &spsound, &alpha, &pro2, &gas})
        c->resize(nn);
      j.resize(nn);
      src.resize(nn);
      pos.resize(nn);
      sel.resize(nn + 4);  // the four-wide selection stores whole groups
      ibin.resize(nn);
      wake.resize(nn);
      inrange.resize(nn);
    }
    if (stresses && sxx.size() < nn) {
      for (auto* c : {&sxx, &sxy, &sxz, &syy, &syz, &szz, &viso, &vaniso}) c->resize(nn);
    }
  }
};
thread_local cell_neighbours neighbours;

// Distance of a coordinate from the interval [l, h] (0 inside it).
inline double box_gap(double x, double l, double h) {
  const double below = l - x, above = x - h;
  const double d = below > above ? below : above;
  return d > 0.0 ? d : 0.0;
}

// What the pair terms read of particle i of the cell.
struct particle_i {
  double xi, yi, zi, vxi, vyi, vzi, hi, hi1, hi21, hfacgrkern;
  double vwavei, rho1i, spsoundi, alphai, pro2i;
  double sxxi, sxyi, sxzi, syyi, syzi, szzi, visctermiso, visctermaniso;
  double beta;
  bool gasi;
};

// The selected entries k < n: q2 = r^2/h^2 below radkern2 for h of particle i or of the
// entry. Every variant computes the same squared distances and so selects the same.
int select_pairs_generic(double xi, double yi, double zi, double hi21, const cell_neighbours& c, int n, int* sel) {
  constexpr int nchunk = 256;
  bool pass[nchunk];
  const double* px = c.x.data();
  const double* py = c.y.data();
  const double* pz = c.z.data();
  const double* ph1 = c.h1.data();
  int ns = 0;
  for (int k0 = 0; k0 < n; k0 += nchunk) {
    const int nc = std::min(nchunk, n - k0);
#pragma omp simd
    for (int k = 0; k < nc; ++k) {
      const double dx = xi - px[k0 + k], dy = yi - py[k0 + k], dz = zi - pz[k0 + k];
      const double rij2 = dx * dx + dy * dy + dz * dz;
      const double hj1 = ph1[k0 + k];
      const double hj21 = hj1 * hj1;
      pass[k] = rij2 * hi21 < kernel::radkern2 || rij2 * hj21 < kernel::radkern2;
    }
    for (int k = 0; k < nc; ++k) {
      sel[ns] = k0 + k;
      ns += pass[k] ? 1 : 0;
    }
  }
  return ns;
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four entries at a time, compacted through the offset table. No fused multiply-add is
// used, so the squared distances are those of the generic variant bit for bit.
__attribute__((target("avx2"))) int select_pairs_avx2(double xi, double yi, double zi, double hi21,
                                                      const cell_neighbours& c, int n, int* sel) {
  const double* px = c.x.data();
  const double* py = c.y.data();
  const double* pz = c.z.data();
  const double* ph1 = c.h1.data();
  const __m256d vxi = _mm256_set1_pd(xi), vyi = _mm256_set1_pd(yi), vzi = _mm256_set1_pd(zi);
  const __m256d vh = _mm256_set1_pd(hi21), vr2 = _mm256_set1_pd(kernel::radkern2);
  int ns = 0;
  int k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m256d dx = _mm256_sub_pd(vxi, _mm256_loadu_pd(px + k));
    const __m256d dy = _mm256_sub_pd(vyi, _mm256_loadu_pd(py + k));
    const __m256d dz = _mm256_sub_pd(vzi, _mm256_loadu_pd(pz + k));
    const __m256d r2 =
        _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(dx, dx), _mm256_mul_pd(dy, dy)), _mm256_mul_pd(dz, dz));
    const __m256d h1 = _mm256_loadu_pd(ph1 + k);
    const __m256d q2i = _mm256_mul_pd(r2, vh);
    const __m256d q2j = _mm256_mul_pd(r2, _mm256_mul_pd(h1, h1));
    const int mask = _mm256_movemask_pd(
        _mm256_or_pd(_mm256_cmp_pd(q2i, vr2, _CMP_LT_OQ), _mm256_cmp_pd(q2j, vr2, _CMP_LT_OQ)));
    const __m128i idx =
        _mm_add_epi32(_mm_set1_epi32(k), _mm_load_si128(reinterpret_cast<const __m128i*>(select4::offsets.off[mask])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(sel + ns), idx);
    ns += select4::offsets.count[mask];
  }
  for (; k < n; ++k) {
    const double dx = xi - px[k], dy = yi - py[k], dz = zi - pz[k];
    const double rij2 = dx * dx + dy * dy + dz * dz;
    const double hj21 = ph1[k] * ph1[k];
    sel[ns] = k;
    ns += rij2 * hi21 < kernel::radkern2 || rij2 * hj21 < kernel::radkern2 ? 1 : 0;
  }
  return ns;
}
#endif

// At most pair_block pairs of particle i at a time: the neighbour values of each in
// contiguous columns, and the terms, added to the sums afterwards in list order.
constexpr int pair_block = 128;
struct pair_inputs {
  double x[pair_block], y[pair_block], z[pair_block], h1[pair_block], hj[pair_block];
  double vx[pair_block], vy[pair_block], vz[pair_block], pmass[pair_block], gradh[pair_block];
  double rho1[pair_block], spsound[pair_block], alpha[pair_block], pro2[pair_block], gas[pair_block];
  double sxx[pair_block], sxy[pair_block], sxz[pair_block], syy[pair_block], syz[pair_block], szz[pair_block];
  double viso[pair_block], vaniso[pair_block];
};
struct pair_terms {
  double fx[pair_block], fy[pair_block], fz[pair_block], drhodt[pair_block];
  double vsigi[pair_block], vsigj[pair_block];
};


// std::max by value, which vectorises with every compiler.
inline double larger(double a, double b) { return a < b ? b : a; }

// The terms of particle i with the nm pairs of in, in vector form and without branches.
// stress says whether the neighbours carry viscous stresses, visc2 whether the physical
// viscosity is taken from second derivatives of the kernel. A pair that is not gas with gas
// adds nothing (its force terms are +0 and its density term -0, which leave a sum as it is).
template <bool stress, bool visc2>
[[gnu::always_inline]] inline void pair_terms_impl(const particle_i& p, const pair_inputs& c, int nm,
                                                   pair_terms& t) {
  const double* __restrict px = c.x;
  const double* __restrict py = c.y;
  const double* __restrict pz = c.z;
  const double* __restrict ph1 = c.h1;
  const double* __restrict phj = c.hj;
  const double* __restrict pvx = c.vx;
  const double* __restrict pvy = c.vy;
  const double* __restrict pvz = c.vz;
  const double* __restrict pmass = c.pmass;
  const double* __restrict pgradh = c.gradh;
  const double* __restrict prho1 = c.rho1;
  const double* __restrict pcs = c.spsound;
  const double* __restrict palpha = c.alpha;
  const double* __restrict ppro2 = c.pro2;
  const double* __restrict pgas = c.gas;
  const double* __restrict psxx = c.sxx;
  const double* __restrict psxy = c.sxy;
  const double* __restrict psxz = c.sxz;
  const double* __restrict psyy = c.syy;
  const double* __restrict psyz = c.syz;
  const double* __restrict pszz = c.szz;
  const double* __restrict pviso = c.viso;
  const double* __restrict pvaniso = c.vaniso;
  double* __restrict tfx = t.fx;
  double* __restrict tfy = t.fy;
  double* __restrict tfz = t.fz;
  double* __restrict tdrhodt = t.drhodt;
  double* __restrict tvsigi = t.vsigi;
  double* __restrict tvsigj = t.vsigj;
  const double xi = p.xi, yi = p.yi, zi = p.zi, vxi = p.vxi, vyi = p.vyi, vzi = p.vzi;
  const double hi = p.hi, hi1 = p.hi1, hi21 = p.hi21, hfacgrkern = p.hfacgrkern, beta = p.beta;
  const double vwavei = p.vwavei, rho1i = p.rho1i, spsoundi = p.spsoundi, alphai = p.alphai, pro2i = p.pro2i;
  // Without viscous stresses those of a gas particle are +0 and enter as constants (those
  // of another particle are never used).
  const double sxxi = stress ? p.sxxi : 0.0, sxyi = stress ? p.sxyi : 0.0, sxzi = stress ? p.sxzi : 0.0;
  const double syyi = stress ? p.syyi : 0.0, syzi = stress ? p.syzi : 0.0, szzi = stress ? p.szzi : 0.0;
  const double visctermiso = p.visctermiso, visctermaniso = p.visctermaniso;
  const bool gasi = p.gasi;
#pragma omp simd
  for (int k = 0; k < nm; ++k) {
    // Every value of the entry is read whether or not the pair uses it.
    const double hj1 = ph1[k], hj = phj[k], pmassj = pmass[k], gradhj = pgradh[k], rho1j = prho1[k];
    const double spsoundj = pcs[k], alphaj = palpha[k], pro2j = ppro2[k];
    // Without viscous stresses the neighbour's are +0, as stored, and enter as constants.
    const double sxxj = stress ? psxx[k] : 0.0, sxyj = stress ? psxy[k] : 0.0, sxzj = stress ? psxz[k] : 0.0;
    const double syyj = stress ? psyy[k] : 0.0, syzj = stress ? psyz[k] : 0.0, szzj = stress ? pszz[k] : 0.0;
    const double visotermj = visc2 ? pviso[k] : 0.0, vanisotermj = visc2 ? pvaniso[k] : 0.0;

    const double dx = xi - px[k], dy = yi - py[k], dz = zi - pz[k];
    const double rij2 = dx * dx + dy * dy + dz * dz;
    const double q2i = rij2 * hi21;
    const double hj21 = hj1 * hj1;
    const double q2j = rij2 * hj21;
    const bool usei = q2i < kernel::radkern2;
    const bool usej = q2j < kernel::radkern2;
    const bool apart = rij2 > epsilon8;
    const double rij1 = apart ? 1.0 / std::sqrt(rij2) : 0.0;
    const double qi = apart ? rij2 * rij1 * hi1 : 0.0;
    const double grkerni = usei ? kernel::grkern(q2i, qi) * hfacgrkern : 0.0;
    const double runix = dx * rij1, runiy = dy * rij1, runiz = dz * rij1;
    const double qj = rij2 * rij1 * hj1;
    const double grkernj = usej ? kernel::grkern(q2j, qj) * hj21 * hj21 * kernel::cnormk * gradhj : 0.0;

    const double dvx = vxi - pvx[k], dvy = vyi - pvy[k], dvz = vzi - pvz[k];
    const double projv = dvx * runix + dvy * runiy + dvz * runiz;

    const bool gasj = pgas[k] != 0.0;
    const bool bothgas = gasi && gasj;
    const double vsigi = bothgas ? larger(vwavei - beta * projv, 0.0) : larger(-projv, 0.0);
    const double vsigj = gasj ? larger(spsoundj - beta * projv, 0.0) : larger(-projv, 0.0);
    tvsigi[k] = vsigi;
    tvsigj[k] = usej ? vsigj : 0.0;

    const double qrho2i = qrho2(projv, rho1i, alphai, spsoundi, beta, hi, rij1);
    const double qrho2j = usej ? qrho2(projv, rho1j, alphaj, spsoundj, beta, hj, rij1) : 0.0;
    double gradpi = pmassj * (pro2i + qrho2i) * grkerni;
    double gradpj = usej ? pmassj * (pro2j + qrho2j) * grkernj : 0.0;

    double projsxi = (sxxi * runix + sxyi * runiy + sxzi * runiz) * grkerni;
    double projsyi = (sxyi * runix + syyi * runiy + syzi * runiz) * grkerni;
    double projszi = (sxzi * runix + syzi * runiy + szzi * runiz) * grkerni;
    double projsxj = usej ? (sxxj * runix + sxyj * runiy + sxzj * runiz) * grkernj : 0.0;
    double projsyj = usej ? (sxyj * runix + syyj * runiy + syzj * runiz) * grkernj : 0.0;
    double projszj = usej ? (sxzj * runix + syzj * runiy + szzj * runiz) * grkernj : 0.0;
    if constexpr (visc2) {
      const double grgrkerni = -2.0 * grkerni * rij1;
      gradpi += visctermiso * projv * grgrkerni;
      projsxi += visctermaniso * dvx * grgrkerni;
      projsyi += visctermaniso * dvy * grgrkerni;
      projszi += visctermaniso * dvz * grgrkerni;
      const double grgrkernj = -2.0 * grkernj * rij1;
      gradpj = usej ? gradpj + visotermj * projv * grgrkernj : gradpj;
      projsxj = usej ? projsxj + vanisotermj * dvx * grgrkernj : projsxj;
      projsyj = usej ? projsyj + vanisotermj * dvy * grgrkernj : projsyj;
      projszj = usej ? projszj + vanisotermj * dvz * grgrkernj : projszj;
    }
    const double tx = runix * (gradpi + gradpj) + projsxi + projsxj;
    const double ty = runiy * (gradpi + gradpj) + projsyi + projsyj;
    const double tz = runiz * (gradpi + gradpj) + projszi + projszj;
    tfx[k] = bothgas ? tx : 0.0;
    tfy[k] = bothgas ? ty : 0.0;
    tfz[k] = bothgas ? tz : 0.0;
    tdrhodt[k] = bothgas ? projv * grkerni : -0.0;
  }
}

thread_local pair_inputs staged_pairs;
thread_local pair_terms staged_terms;

// The pair terms compiled for the processor's widest vectors that need no fused
// multiply-add (which would round differently), and for any processor.
template <bool stress, bool visc2>
void pair_terms_generic(const particle_i& p, const pair_inputs& c, int nm, pair_terms& t) {
  pair_terms_impl<stress, visc2>(p, c, nm, t);
}
#if defined(__x86_64__) && defined(__GNUC__)
const bool cpu_has_avx2 = __builtin_cpu_supports("avx2");
template <bool stress, bool visc2>
__attribute__((target("avx2"))) void pair_terms_avx2(const particle_i& p, const pair_inputs& c, int nm,
                                                     pair_terms& t) {
  pair_terms_impl<stress, visc2>(p, c, nm, t);
}
#endif

using pair_terms_fn = void (*)(const particle_i&, const pair_inputs&, int, pair_terms&);

template <bool stress, bool visc2>
pair_terms_fn pick_pair_terms() {
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu_has_avx2) return pair_terms_avx2<stress, visc2>;
#endif
  return pair_terms_generic<stress, visc2>;
}

// The pair sums of particle i (column ip of the cell) over the cell's neighbours.
void compute_forces(int i, int ip, mpiforce::cellforce& cell, cell_neighbours& c, pair_terms_fn terms, double hi,
                    double hi1, double hi21, double hi41, double gradhi) {
  const double* xp = cell.xpartvec_col(ip);
  double* fsum = cell.fsums_col(ip);
  for (int k = 0; k < mpiforce::maxfsum; ++k) fsum[k] = 0.0;
  cell.tsmin(ip) = bignumber;

  particle_i p;
  p.xi = xp[ixi - 1];
  p.yi = xp[iyi - 1];
  p.zi = xp[izi - 1];
  p.vxi = xp[ivxi - 1];
  p.vyi = xp[ivyi - 1];
  p.vzi = xp[ivzi - 1];
  p.hi = hi;
  p.hi1 = hi1;
  p.hi21 = hi21;
  p.hfacgrkern = hi41 * kernel::cnormk * gradhi;
  p.vwavei = xp[ivwavei - 1];
  p.rho1i = 1.0 / xp[irhoi - 1];
  p.spsoundi = xp[ispsoundi - 1];
  p.alphai = xp[ialphai - 1];
  p.pro2i = xp[ipro2i - 1];
  p.sxxi = xp[isxxi - 1];
  p.sxyi = xp[isxyi - 1];
  p.sxzi = xp[isxzi - 1];
  p.syyi = xp[isyyi - 1];
  p.syzi = xp[isyzi - 1];
  p.szzi = xp[iszzi - 1];
  p.visctermiso = xp[ivisctermisoi - 1];
  p.visctermaniso = xp[ivisctermanisoi - 1];
  p.beta = options::beta;
  bool iactivei = true, iamgasi = true, iamdusti = false;
  int itypei = part::igas;
  if (phase_stored()) part::get_partinfo(cell.iphase(ip), iactivei, iamgasi, iamdusti, itypei);
  p.gasi = iamgasi;

  // The pairs: the entries inside 2h of the particle or of the entry, the particle itself
  // left out.
  int* sel = c.sel.data();
  int ns = 0;
#if defined(__x86_64__) && defined(__GNUC__)
  if (cpu_has_avx2) ns = select_pairs_avx2(p.xi, p.yi, p.zi, hi21, c, c.n, sel);
  else ns = select_pairs_generic(p.xi, p.yi, p.zi, hi21, c, c.n, sel);
#else
  ns = select_pairs_generic(p.xi, p.yi, p.zi, hi21, c, c.n, sel);
#endif
  const std::int32_t* pj = c.j.data();
  int npair = 0;
  for (int m = 0; m < ns; ++m) {
    const int k = sel[m];
    sel[npair] = k;
    npair += pj[k] != i ? 1 : 0;
  }

  // The sums in list order, as one pair at a time would form them. The largest signal
  // speed does not depend on the order: the i and j sides are kept apart and joined last.
  double fx = 0.0, fy = 0.0, fz = 0.0, drhodt = 0.0, vsa = 0.0, vsb = 0.0;
  std::int8_t ibin_neighi = 0;
  const std::int8_t* pibin = c.ibin.data();
  std::int8_t* pinrange = c.inrange.data();
  const bool with_stress = c.with_stress;
  pair_inputs& in = staged_pairs;
  pair_terms& t = staged_terms;
  for (int m0 = 0; m0 < npair; m0 += pair_block) {
    const int nm = std::min(pair_block, npair - m0);
    const int* s = sel + m0;
    for (int m = 0; m < nm; ++m) {
      const auto k = static_cast<std::size_t>(s[m]);
      in.x[m] = c.x[k];
      in.y[m] = c.y[k];
      in.z[m] = c.z[k];
      in.h1[m] = c.h1[k];
      in.hj[m] = c.hj[k];
      in.vx[m] = c.vx[k];
      in.vy[m] = c.vy[k];
      in.vz[m] = c.vz[k];
      in.pmass[m] = c.pmass[k];
      in.gradh[m] = c.gradh[k];
      in.rho1[m] = c.rho1[k];
      in.spsound[m] = c.spsound[k];
      in.alpha[m] = c.alpha[k];
      in.pro2[m] = c.pro2[k];
      in.gas[m] = c.gas[k];
    }
    if (with_stress) {
      for (int m = 0; m < nm; ++m) {
        const auto k = static_cast<std::size_t>(s[m]);
        in.sxx[m] = c.sxx[k];
        in.sxy[m] = c.sxy[k];
        in.sxz[m] = c.sxz[k];
        in.syy[m] = c.syy[k];
        in.syz[m] = c.syz[k];
        in.szz[m] = c.szz[k];
        in.viso[m] = c.viso[k];
        in.vaniso[m] = c.vaniso[k];
      }
    }
    terms(p, in, nm, t);
    for (int m = 0; m < nm; ++m) {
      fx -= t.fx[m];
      fy -= t.fy[m];
      fz -= t.fz[m];
      drhodt += t.drhodt[m];
      vsa = std::max(vsa, t.vsigi[m]);
      vsb = std::max(vsb, t.vsigj[m]);
      ibin_neighi = std::max(ibin_neighi, pibin[s[m]]);
      pinrange[s[m]] = 1;
    }
  }
  fsum[ifxi - 1] = fx;
  fsum[ifyi - 1] = fy;
  fsum[ifzi - 1] = fz;
  fsum[idrhodti - 1] = drhodt;
  cell.vsigmax(ip) = std::max(vsa, vsb);
  cell.ibinneigh(ip) = ibin_neighi;
}

}  // namespace

force_stats::force_stats() {
  facmax.fill(-std::numeric_limits<double>::infinity());
  nbinmaxnew = std::numeric_limits<int>::min();
  nbinmaxstsnew = std::numeric_limits<int>::min();
}

void force_stats::merge(const force_stats& o) {
  for (std::size_t k = 0; k < ndt.size(); ++k) {
    ndt[k] += o.ndt[k];
    facmean[k] += o.facmean[k];
    facmax[k] = std::max(facmax[k], o.facmax[k]);
  }
  ncheckbin += o.ncheckbin;
  nbinmaxnew = std::max(nbinmaxnew, o.nbinmaxnew);
  nbinmaxstsnew = std::max(nbinmaxstsnew, o.nbinmaxstsnew);
}

stress_terms get_stress(double pri, double spsoundi, double rhoi, double rho1i, double xi, double yi,
                        double zi, double pmassi, bool realviscosity, double divvi, double bulkvisc,
                        const double* dvdx, double stressmax) {
  stress_terms s;
  double stressiso = 0.0;
  if (realviscosity) {
    const double shearvisc = viscosity::shearfunc(xi, yi, zi, spsoundi);
    const double etavisc = rhoi * shearvisc;
    if (dvdx_stored()) {
      const auto strain = part::strain_from_dvdx(std::span<const double, 9>(dvdx, 9));
      const double term = -shearvisc * pmassi * rho1i;
      s.sxx = term * strain[0];
      s.sxy = term * strain[1];
      s.sxz = term * strain[2];
      s.syy = term * strain[3];
      s.syz = term * strain[4];
      s.szz = term * strain[5];
      stressiso = (2.0 / 3.0 * shearvisc - bulkvisc) * divvi * rho1i + stressmax;
    } else {
      const double graddivvcoeff = 0.5 * (bulkvisc * rhoi + etavisc / 3.0);
      const double del2vcoeff = 0.5 * etavisc;
      s.visctermiso = 2.5 * graddivvcoeff * pmassi * rho1i * rho1i;
      s.visctermaniso = (del2vcoeff - 0.5 * graddivvcoeff) * pmassi * rho1i * rho1i;
    }
  }
  constexpr double radpi = 0.0;  // no radiation pressure
  s.pro2 = (pri + radpi) * rho1i * rho1i + stressiso;
  s.vwave = spsoundi;  // no magnetic field
  return s;
}

void start_cell(mpiforce::cellforce& cell, const force_arrays& a, double stressmax) {
  cell.npcell = 0;
  const bool realviscosity = viscosity::irealvisc > 0;
  const bool has_phase = phase_stored();
  const bool has_dvdx = dvdx_stored();
  const bool has_alpha = alpha_stored();
  const bool use_dust = dustfrac_in_use();
  const int icell = cell.icell;
  for (int ipos = kdtree::inoderange(1, icell); ipos <= kdtree::inoderange(2, icell); ++ipos) {
    const int i = kdtree::inodeparts(ipos);
    if (i < 0) continue;
    bool iactivei = true, iamgasi = true, iamdusti = false;
    int iamtypei = part::igas;
    if (has_phase) {
      part::get_partinfo(part::iphase(i), iactivei, iamgasi, iamdusti, iamtypei);
      if (!iactivei) continue;
    }
    const double pmassi = part::massoftype(iamtypei);
    const double hi = a.xyzh(4, i);
    if (hi < 0.0) io::fatal("force", "negative smoothing length", {.i = i, .var = "h", .val = hi});
    double hi1, rhoi, rho1i, dhdrhoi;
    part::rhoanddhdrho(hi, pmassi, hi1, rhoi, rho1i, dhdrhoi);
    double dvdxi[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (has_dvdx) {
      for (int k = 0; k < 9; ++k) dvdxi[k] = static_cast<double>(part::dvdx(k + 1, i));
    }
    double dustfraci[2] = {0.0, 0.0};
    double rhogasi = rhoi, spsoundi = 0.0, tempi = 0.0, pri = 0.0, vwavei = 0.0;
    stress_terms si;
    if (iamgasi) {
      const double divvi = static_cast<double>(a.divcurlv(1, i));
      if (use_dust) {
        dustfraci[0] = a.dustfrac(1, i);
        dustfraci[1] = a.dustfrac(2, i);
        rhogasi = rhoi * (1.0 - dustfraci[0] - dustfraci[1]);
        for (int k = 0; k < part::ndustsmall && k < 2; ++k) {
          if (dustfraci[k] < 0.0 || dustfraci[k] > 1.0)
            io::fatal("force", "invalid eps", {.var = "dustfrac", .val = dustfraci[k]});
        }
      }
      pri = a.eos_vars(part::igasp, i);
      spsoundi = a.eos_vars(part::ics, i);
      tempi = a.eos_vars(part::itemp, i);
      si = get_stress(pri, spsoundi, rhoi, rho1i, a.xyzh(1, i), a.xyzh(2, i), a.xyzh(3, i), pmassi,
                      realviscosity, divvi, viscosity::bulkvisc, dvdxi, stressmax);
      vwavei = si.vwave;
    }
    cell.npcell += 1;
    const int ip = cell.npcell;
    cell.arr_index(ip) = ipos;
    cell.iphase(ip) = has_phase ? part::iphase(i) : static_cast<std::int8_t>(part::igas);
    double* xp = cell.xpartvec_col(ip);
    for (int k = 1; k <= 4; ++k) xp[k - 1] = a.xyzh(k, i);
    for (int k = 1; k <= 3; ++k) xp[ivxi + k - 2] = a.vxyzu(k, i);
    xp[igradhi1 - 1] = static_cast<double>(part::gradh(1, i));
    xp[ialphai - 1] = has_alpha ? static_cast<double>(part::alphaind(1, i)) : options::alpha;
    xp[irhoi - 1] = rhoi;
    xp[idustfraci - 1] = dustfraci[0];
    xp[idustfraciend - 1] = dustfraci[1];
    for (int k = 0; k < 9; ++k) xp[idvxdxi - 1 + k] = dvdxi[k];
    if (iamgasi) {
      xp[ivwavei - 1] = vwavei;
      xp[irhogasi - 1] = rhogasi;
      xp[ispsoundi - 1] = spsoundi;
      xp[itempi - 1] = tempi;
      xp[isxxi - 1] = si.sxx;
      xp[isxyi - 1] = si.sxy;
      xp[isxzi - 1] = si.sxz;
      xp[isyyi - 1] = si.syy;
      xp[isyzi - 1] = si.syz;
      xp[iszzi - 1] = si.szz;
      xp[ivisctermisoi - 1] = si.visctermiso;
      xp[ivisctermanisoi - 1] = si.visctermaniso;
      xp[ipri - 1] = pri;
      xp[ipro2i - 1] = si.pro2;
    }
  }
}

void work_out_neighbours(const force_arrays& a, double stressmax, std::int8_t ibinnow_m1) {
  const bool realviscosity = viscosity::irealvisc > 0;
  size_work_arrays(static_cast<int>(std::max<long>(kdtree::inodeparts.size(), a.xyzh.size2())), realviscosity);
  // The positions of the tree order, whose particles are the ones a walk can list.
  const bool have_tree = kdtree::inoderange.allocated() && kdtree::inoderange.size2() >= kdtree::irootnode;
  const int pfirst = have_tree ? kdtree::inoderange(1, kdtree::irootnode) : 1;
  const int plast = have_tree ? kdtree::inoderange(2, kdtree::irootnode) : 0;
  values_ready = true;
  last_live_position = plast;
  const long nj = position_of.size();
#pragma omp parallel default(none) shared(a, stressmax, ibinnow_m1, pfirst, plast, nj, realviscosity) \
    shared(kdtree::inodeparts, part::xyzh_soa, part::ibin_wake, position_of, values_at, stress_at)
  {
#pragma omp for schedule(static)
    for (long j = 1; j <= nj; ++j) position_of(j) = 0;  // not in the tree
#pragma omp for schedule(static)
    for (int p = pfirst; p <= plast; ++p) position_of(std::abs(kdtree::inodeparts(p))) = p;
    // In particle order, which reads the particle arrays in turn.
#pragma omp for schedule(static)
    for (long j = 1; j <= nj; ++j) {
      const int p = position_of(j);
      if (p == 0) continue;
      neighbour_values& v = values_at(p);
      // 1/h as the walk caches it.
      work_out_neighbour(static_cast<int>(j), 1.0 / part::xyzh_soa(p, 4), a, stressmax, v,
                         realviscosity ? &stress_at(p) : nullptr);
      // Wake bins only rise during the loop, so one already high enough needs no raise.
      v.wake = v.wake && part::ibin_wake(j) < ibinnow_m1;
    }
  }
}

namespace {

// compute_cell for ncell cells at once, over one list that holds every neighbour of each:
// the list is filtered and its values gathered once for all of them.
void compute_cells(mpiforce::cellforce* const* cells, int ncell, const fort::vec<std::int32_t>& listneigh,
                   int nneigh, const fort::array2<double>& cache, const force_arrays& a, double stressmax,
                   std::int8_t ibinnow_m1) {
  const bool has_phase = phase_stored();
  const bool has_alpha = alpha_stored();
  const bool realviscosity = viscosity::irealvisc > 0;
  const bool has_dvdx = dvdx_stored();
  const bool stress = realviscosity && has_dvdx;
  cell_neighbours& c = neighbours;
  c.reserve(static_cast<std::size_t>(nneigh), realviscosity);
  c.with_stress = realviscosity;

  // The walk lists every particle of every node that may reach the cells. An entry can pair
  // with a particle of a cell only within 2 max(hi, hj) of it, so only if it lies within
  // that reach of the box about the cells' particles; keep those, in list order. In rounded
  // arithmetic too a particle of the box is at least as far from the entry in each
  // coordinate as the box is, and 1/hi^2 of every particle is at least that of the largest h.
  constexpr double inf = std::numeric_limits<double>::infinity();
  double lo[3] = {inf, inf, inf}, hi[3] = {-inf, -inf, -inf}, hmax = 0.0;
  for (int ic = 0; ic < ncell; ++ic) {
    const mpiforce::cellforce& cell = *cells[ic];
    for (int ip = 1; ip <= cell.npcell; ++ip) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], cell.xpartvec(ixi + k, ip));
        hi[k] = std::max(hi[k], cell.xpartvec(ixi + k, ip));
      }
      hmax = std::max(hmax, cell.xpartvec(ihi, ip));
    }
  }
  const double hmax1 = 1.0 / hmax, hmax21 = hmax1 * hmax1;
  const double lx = lo[0], ly = lo[1], lz = lo[2], hx = hi[0], hy = hi[1], hz = hi[2];
  auto within_reach = [=](double xj, double yj, double zj, double hj1) {
    const double gx = box_gap(xj, lx, hx), gy = box_gap(yj, ly, hy), gz = box_gap(zj, lz, hz);
    const double d2 = gx * gx + gy * gy + gz * gz;
    return d2 * hmax21 < kernel::radkern2 || d2 * (hj1 * hj1) < kernel::radkern2;
  };

  const int ncache = static_cast<int>(std::min<long>({cache.size1(), maxcellcache, nneigh}));
  const std::int32_t* in = listneigh.data() + (1 - listneigh.lbound());
  const double* cx = cache.data();
  const double* cy = cx + cache.size1();
  const double* cz = cy + cache.size1();
  const double* ch1 = cz + cache.size1();
  int m = 0;
  constexpr int nblock = 256;
  double keep[nblock];
  for (int k0 = 0; k0 < ncache; k0 += nblock) {
    const int nb = std::min(nblock, ncache - k0);
#pragma omp simd
    for (int k = 0; k < nb; ++k) keep[k] = within_reach(cx[k0 + k], cy[k0 + k], cz[k0 + k], ch1[k0 + k]) ? 1.0 : 0.0;
    for (int k = 0; k < nb; ++k) {
      const auto s = static_cast<std::size_t>(m);
      c.j[s] = std::abs(in[k0 + k]);
      c.x[s] = cx[k0 + k];
      c.y[s] = cy[k0 + k];
      c.z[s] = cz[k0 + k];
      c.h1[s] = ch1[k0 + k];
      c.src[s] = k0 + k;
      m += keep[k] != 0.0 ? 1 : 0;
    }
  }
  const int nkeep_cached = m;
  for (int k = ncache; k < nneigh; ++k) {
    const int j = std::abs(in[k]);
    const double xj = a.xyzh(1, j), yj = a.xyzh(2, j), zj = a.xyzh(3, j), hj1 = 1.0 / a.xyzh(4, j);
    const auto s = static_cast<std::size_t>(m);
    c.j[s] = j;
    c.x[s] = xj;
    c.y[s] = yj;
    c.z[s] = zj;
    c.h1[s] = hj1;
    m += within_reach(xj, yj, zj, hj1) ? 1 : 0;
  }
  c.n = m;

  // Their values: those of the cached stretch as worked out before the loop, if they were,
  // the others (past the cache, where 1/h is taken from the particle arrays) worked out here. The walk
  // lists whole leaves, runs of the tree order: an entry of the same leaf as the last one
  // looked up lies as many places after it in the tree order as in the list, which one
  // read of the tree order confirms. Only positions of the live tree are guessed: past them
  // the order still names particles of an earlier tree, whose values were not refreshed.
  // The arrays are indexed from their lower bounds: the bound is taken off each index, never
  // off the start of the storage, which is empty (no address at all) before the first sweep.
  const std::int32_t* order = kdtree::inodeparts.data();
  const long order_lo = kdtree::inodeparts.lbound();
  const long lastpos = last_live_position;
  // The look-ups are requested from memory first, and the values once their place is known.
  const std::int32_t* posj = position_of.data();
  const long posj_lo = position_of.lbound();
  const neighbour_values* vals = values_at.data();
  const long vals_lo = values_at.lbound();
  const int nready = values_ready ? nkeep_cached : 0;
  for (int k = 0; k < nready; ++k) __builtin_prefetch(posj + (c.j[static_cast<std::size_t>(k)] - posj_lo));
  int p = 0, psrc = 0;
  for (int k = 0; k < nready; ++k) {
    const auto s = static_cast<std::size_t>(k);
    const int j = c.j[s];
    const long guess = static_cast<long>(p) + (c.src[s] - psrc);
    p = p > 0 && guess <= lastpos && std::abs(order[guess - order_lo]) == j ? static_cast<int>(guess)
                                                                             : posj[j - posj_lo];
    psrc = c.src[s];
    c.pos[s] = p;
    __builtin_prefetch(vals + (p - vals_lo));
  }
  for (int k = 0; k < c.n; ++k) {
    const auto s = static_cast<std::size_t>(k);
    const int j = c.j[s];
    neighbour_values vfresh;
    neighbour_stress sfresh;
    const neighbour_values* v = &vfresh;
    const neighbour_stress* st = &sfresh;
    if (k < nkeep_cached && values_ready) {
      v = &values_at(c.pos[s]);
      if (realviscosity) st = &stress_at(c.pos[s]);
    } else {
      work_out_neighbour(j, c.h1[s], a, stressmax, vfresh, &sfresh);
    }
    c.hj[s] = 1.0 / c.h1[s];
    c.vx[s] = v->vx;
    c.vy[s] = v->vy;
    c.vz[s] = v->vz;
    c.pmass[s] = part::massoftype(v->itype);
    c.gradh[s] = static_cast<double>(v->gradh);
    c.rho1[s] = v->rho1;
    c.spsound[s] = v->spsound;
    c.alpha[s] = has_alpha ? static_cast<double>(v->alphaind) : options::alpha;
    c.pro2[s] = v->pro2;
    c.gas[s] = v->gas ? 1.0 : 0.0;
    c.ibin[s] = has_phase && !v->boundary ? v->ibin_old : std::int8_t{0};
    c.wake[s] = v->wake ? 1 : 0;
    c.inrange[s] = 0;
    if (realviscosity) {
      c.sxx[s] = st->sxx;
      c.sxy[s] = st->sxy;
      c.sxz[s] = st->sxz;
      c.syy[s] = st->syy;
      c.syz[s] = st->syz;
      c.szz[s] = st->szz;
      c.viso[s] = st->visctermiso;
      c.vaniso[s] = st->visctermaniso;
    }
  }

  const pair_terms_fn terms = stress ? pick_pair_terms<true, false>()
                              : realviscosity ? pick_pair_terms<false, true>()
                                              : pick_pair_terms<false, false>();
  for (int ic = 0; ic < ncell; ++ic) {
    mpiforce::cellforce& cell = *cells[ic];
    for (int ip = 1; ip <= cell.npcell; ++ip) {
      if (has_phase) {
        bool iactivei, iamgasi, iamdusti;
        int itypei;
        part::get_partinfo(cell.iphase(ip), iactivei, iamgasi, iamdusti, itypei);
        if (!iactivei) continue;
      }
      const double hi_ = cell.xpartvec(ihi, ip);
      const double hi1 = 1.0 / hi_, hi21 = hi1 * hi1, hi41 = hi21 * hi21;
      const int i = kdtree::inodeparts(cell.arr_index(ip));
      double gradhi = cell.xpartvec(igradhi1, ip);
      if (!(gradhi > 0.0)) {
#pragma omp critical(force_messages)
        io::error("force", "stored gradh is zero, resetting to 1");
        gradhi = 1.0;
      }
      compute_forces(i, ip, cell, c, terms, hi_, hi1, hi21, hi41, gradhi);
    }
  }
  // Every neighbour that pairs with a particle of the cells is woken to ibinnow_m1 at least.
  for (int k = 0; k < c.n; ++k) {
    const auto s = static_cast<std::size_t>(k);
    if (c.inrange[s] != 0 && c.wake[s] != 0) raise_wake(part::ibin_wake(c.j[s]), ibinnow_m1);
  }
}

}  // namespace

void compute_cell(mpiforce::cellforce& cell, const fort::vec<std::int32_t>& listneigh, int nneigh,
                  const fort::array2<double>& cache, const force_arrays& a, double stressmax,
                  std::int8_t ibinnow_m1) {
  mpiforce::cellforce* const one[] = {&cell};
  compute_cells(one, 1, listneigh, nneigh, cache, a, stressmax, ibinnow_m1);
}

void finish_cell_and_store_results(int icall, mpiforce::cellforce& cell, const force_arrays& a,
                                   force_stats& stats, fort::vec<std::int8_t>& limit,
                                   fort::vec<double>& ratio) {
  const bool has_phase = phase_stored();
  const bool use_dust = dustfrac_in_use();
  const double dtmax = timestep::dtmax;
  const bool allow_decrease = icall <= 1 && timestep_sts::sts_it_n;
  std::string dtchar(16, ' ');
  // The Courant label as the message shows it, made once: copied into dtchar, it needs no
  // new storage for each particle.
  static const std::string courant_label = fort::fixed(limiter_label[lim_none], 16);
  for (int ip = 1; ip <= cell.npcell; ++ip) {
    bool iactivei = true, iamgasi = true, iamdusti = false;
    int iamtypei = part::igas;
    if (has_phase) {
      part::get_partinfo(cell.iphase(ip), iactivei, iamgasi, iamdusti, iamtypei);
      if (!iactivei) continue;
    }
    const double pmassi = part::massoftype(iamtypei);
    const double* fsum = cell.fsums_col(ip);
    const double* xp = cell.xpartvec_col(ip);
    const std::int8_t ibin_neighi = cell.ibinneigh(ip);
    const int i = kdtree::inodeparts(cell.arr_index(ip));

    double dtc = dtmax, dtf = bignumber, dtvisci = bignumber, dtcool = bignumber, dtdrag = bignumber;
    double dtohmi = bignumber, dthalli = bignumber, dtambii = bignumber, dtdusti = bignumber;
    double dtradi = bignumber, dtclean = bignumber, dtdiffi = bignumber;

    const double xi = xp[ixi - 1], yi = xp[iyi - 1], zi = xp[izi - 1], hi = xp[ihi - 1];
    double spsoundi = xp[ispsoundi - 1];
    const double vsigmax = cell.vsigmax(ip);
    double rho1i = 0.0, vwavei = 0.0, dustfracisum = 0.0;
    double dustfraci[2] = {0.0, 0.0}, tstopi[2] = {0.0, 0.0};
    if (iamgasi) {
      rho1i = 1.0 / xp[irhoi - 1];
      vwavei = xp[ivwavei - 1];
      if (use_dust) {
        dustfraci[0] = xp[idustfraci - 1];
        dustfraci[1] = xp[idustfraciend - 1];
        dustfracisum = dustfraci[0] + dustfraci[1];
        tstopi[0] = xp[itstop - 1];
        tstopi[1] = xp[itstopend - 1];
      }
    }

    const double f2i = fsum[ifxi - 1] * fsum[ifxi - 1] + fsum[ifyi - 1] * fsum[ifyi - 1] +
                       fsum[ifzi - 1] * fsum[ifzi - 1];
    a.fxyzu(1, i) = fsum[ifxi - 1];
    a.fxyzu(2, i) = fsum[ifyi - 1];
    a.fxyzu(3, i) = fsum[ifzi - 1];
    const double drhodti = pmassi * fsum[idrhodti - 1];

    if (iamgasi) {
      a.divv_new(i) = static_cast<float>(-drhodti * rho1i);
      if (use_dust) {
        a.ddustevol(1, i) = 0.5 * rho1i * fsum[iddustevoli - 1] / ((1.0 - dustfraci[0]) * (1.0 - dustfraci[0]));
        for (int k = 1; k <= 3; ++k) part::deltav(k, i) = fsum[ideltavxi + k - 2];
      }
      const double vsigdtc = std::max(vsigmax, vwavei);
      if (vsigdtc > tiny8) dtc = timestep::c_cour * hi / (vsigdtc * std::max(options::alpha, 1.0));
      dtvisci = viscosity::dt_viscosity(xi, yi, zi, hi, spsoundi);
    } else {
      a.divv_new(i) = a.divcurlv(1, i);  // kept as it was
      if (vsigmax > tiny8) dtc = timestep::c_cour * hi / vsigmax;
    }

    double dti = dtc;
    if (dtc < tiny8 || dtc > huge8) io::fatal("force", "invalid dtc", {.var = "dtc", .val = dtc});
    if (f2i > epsilon8) dtf = timestep::c_force * std::sqrt(hi / std::sqrt(f2i));

    if (use_dust && iamgasi) {
      if (std::min(dustfraci[0], dustfraci[1]) > 0.0 && spsoundi > 0.0 && dustfracisum > epsilon8) {
        const double tseff =
            (1.0 - dustfracisum) / dustfracisum * (dustfraci[0] * tstopi[0] + dustfraci[1] * tstopi[1]);
        const double dtdustdenom = dustfracisum * tseff * spsoundi * spsoundi;
        if (dtdustdenom > tiny8) dtdusti = timestep::c_force * hi * hi / dtdustdenom;
      }
    }

    // Candidates in the order of limiter (index 0 unused).
    const std::array<double, nlimiters + 1> cand{0.0,     dtf,     dtcool,  dtvisci, dtdrag, dtohmi, dthalli,
                                                 dtambii, dtdusti, dtradi,  dtclean, dtf,    dtdrag};
    const double dtmin = std::min({dtf, dtcool, dtvisci, dtdrag, dtohmi, dthalli, dtambii, dtdusti, dtradi, dtclean});
    std::int8_t which = lim_none;
    double dtrat = 0.0;
    if (dtmin < dtc && dtmin < dtmax) {
      dti = dtmin;
      if (dti < tiny8 || dti > huge8) io::fatal("force", "invalid dti", {.var = "dti", .val = dti});
      dtrat = dtc / dti;
      bool dtcheck = true;
      const int first = iamgasi ? lim_gasforce : lim_force;
      const int last = iamgasi ? lim_clean : lim_drag;
      for (int k = first; k <= last && dtcheck; ++k) {
        timestep_ind::check_dtmin(dtcheck, dti, cand[static_cast<std::size_t>(k)], dtrat,
                                  stats.ndt[static_cast<std::size_t>(k)], stats.facmean[static_cast<std::size_t>(k)],
                                  stats.facmax[static_cast<std::size_t>(k)], dtchar,
                                  limiter_label[static_cast<std::size_t>(k)]);
        if (!dtcheck) which = static_cast<std::int8_t>(k);
      }
      if (dtcheck) io::fatal("force", "unknown dti", {.var = "dti", .val = dti});
    } else {
      dtchar = courant_label;
    }
    limit(i) = which;
    ratio(i) = dtrat;

    timestep_ind::get_newbin(dti, dtmax, part::ibin(i), {.allow_decrease = allow_decrease, .dtchar = dtchar});
    if (static_cast<int>(ibin_neighi) - 1 > part::ibin(i)) part::ibin(i) = static_cast<std::int8_t>(ibin_neighi - 1);
    stats.nbinmaxnew = std::max(stats.nbinmaxnew, static_cast<int>(part::ibin(i)));
    stats.ncheckbin += 1;

    if (timestep_sts::use_sts) {
      // The diffusion bin is kept per particle only where the array is sized for it.
      std::int8_t ibin_stsi = 0;
      timestep_ind::get_newbin(dtdiffi, dtmax, ibin_stsi, {.allow_decrease = allow_decrease, .limit_maxbin = false});
      if (i <= part::ibin_sts.ubound()) part::ibin_sts(i) = ibin_stsi;
      stats.nbinmaxstsnew = std::max(stats.nbinmaxstsnew, static_cast<int>(ibin_stsi));
    }
  }
}

void force(int icall, int npart, const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
           fort::cols<double, 3>& fxyzu, fort::cols<float, 1>& divcurlv, fort::cols<float, 4>& /*divcurlb*/,
           fort::cols<double, 4>& /*bevol*/, fort::cols<double, 4>& /*dbevol*/, fort::cols<double, 1>& /*rad*/,
           fort::cols<double, 1>& /*drad*/, fort::cols<double, 8>& /*radprop*/, fort::cols<double, 2>& /*dustprop*/,
           fort::cols<double, 4>& /*dustgasprop*/, fort::cols<double, 2>& dustfrac,
           fort::cols<double, 1>& ddustevol, int& ipart_rhomax, double /*dt*/, double stressmax,
           const fort::cols<double, 4>& eos_vars, fort::vec<double>& /*dens*/, fort::cols<double, 32>& /*metrics*/) {
  (void)npart;
  force_stats total;
  const std::int8_t ibinnow_m1 = static_cast<std::int8_t>(timestep_ind::ibinnow - 1);
  timestep::dtcourant = bignumber;
  timestep::dtforce = bignumber;
  timestep::dtrad = bignumber;
  if (io::iverbose >= 3 && io::id == 0) fort::write_list(io::iprint, "forces: cell cache =", maxcellcache);
  ipart_rhomax = 0;
  if (dim::maxgradh != dim::maxp) io::fatal("force", "need storage of gradh (maxgradh=maxp)");

  // Work arrays cover every particle the tree can hold.
  const int nwork = static_cast<int>(std::max<long>(kdtree::inodeparts.size(), xyzh.size2()));
  size_work_arrays(nwork, viscosity::irealvisc > 0);
  const force_arrays a{xyzh, vxyzu, fxyzu, divcurlv, dustfrac, ddustevol, eos_vars, divv_of};
  const long ncells = linklist::ncells;
  // With every particle active, each one's values as a neighbour are worked out before the
  // loop; with few active, only those of the neighbours of active cells, by each cell.
  values_ready = false;
  if (part::all_active) work_out_neighbours(a, stressmax, ibinnow_m1);

#pragma omp parallel default(none) shared(a, total, icall, ncells, stressmax, ibinnow_m1, limit_of, ratio_of) \
    shared(linklist::ifirstincell, linklist::node)
  {
    force_stats mine;
    // The pair terms read, and then mask, the gas-only rows that a particle of another type
    // leaves unset: they hold zeros, not indeterminate values, before a thread's first cell.
    std::array<mpiforce::cellforce, 4> cells{};
    if (xyzcache.size1() != maxcellcache) xyzcache.allocate(maxcellcache, 4);
    fort::vec<std::int32_t>& listneigh = linklist::listneigh;
    int nneigh = 0;
    // Gathers cell icell into cf; false when it has no active particle.
    auto gather = [&](mpiforce::cellforce& cf, int icell) {
      cf.icell = icell;
      start_cell(cf, a, stressmax);
      if (cf.npcell == 0) return false;
      fort::arr<double, 3> xpos;
      linklist::get_cell_location(cf.icell, xpos, cf.xsizei, cf.rcuti);
      for (int k = 1; k <= 3; ++k) cf.xpos[k - 1] = xpos(k);
      return true;
    };
#pragma omp for schedule(runtime)
    for (long icell = 1; icell <= ncells; ++icell) {
      if (linklist::ifirstincell(icell) <= 0) continue;
      // The leaves under one node share one walk, about the node's sphere. It need not list
      // every particle a leaf's own walk would, but it lists every one that pairs with a
      // particle of the leaves: a pair lies within 2 max(hi, hj), hi is at most the node's
      // hmax and hj at most that of every node above j, by which the walk widens its test.
      // Any walk lists leaves in the one order of the tree, so the pairing particles come
      // in the same order as in a leaf's own list, and each leaf's pairs and sums are those
      // its own list gives. The four leaves under a node two levels up, or else two sibling
      // leaves, go together; the first one's turn does them all.
      int group[4];
      int ngroup = 0, about = 0;
      auto active_leaf = [&](int n) { return n > 0 && linklist::ifirstincell(n) > 0; };
      const int mum = linklist::node(icell).parent;
      const int gran = mum != 0 ? linklist::node(mum).parent : 0;
      if (gran != 0) {
        const int l = linklist::node(gran).leftchild, r = linklist::node(gran).rightchild;
        if (l > 0 && r > 0 && linklist::ifirstincell(l) == 0 && linklist::ifirstincell(r) == 0) {
          const int q[4] = {linklist::node(l).leftchild, linklist::node(l).rightchild, linklist::node(r).leftchild,
                            linklist::node(r).rightchild};
          if (active_leaf(q[0]) && active_leaf(q[1]) && active_leaf(q[2]) && active_leaf(q[3])) {
            for (int k = 0; k < 4; ++k) group[k] = q[k];
            ngroup = 4;
            about = gran;
          }
        }
      }
      if (ngroup == 0 && mum != 0) {
        const int l = linklist::node(mum).leftchild, r = linklist::node(mum).rightchild;
        if (active_leaf(l) && active_leaf(r)) {
          group[0] = l;
          group[1] = r;
          ngroup = 2;
          about = mum;
        }
      }
      if (ngroup == 0) {
        if (!gather(cells[0], static_cast<int>(icell))) continue;
        linklist::get_neighbour_list(cells[0].icell, listneigh, nneigh, a.xyzh, xyzcache, maxcellcache,
                                     {.getj = true});
        compute_cell(cells[0], listneigh, nneigh, xyzcache, a, stressmax, ibinnow_m1);
        finish_cell_and_store_results(icall, cells[0], a, mine, limit_of, ratio_of);
        continue;
      }
      if (icell != group[0]) continue;
      mpiforce::cellforce* these[4];
      int nthese = 0;
      for (int k = 0; k < ngroup; ++k) {
        if (gather(cells[nthese], group[k])) {
          these[nthese] = &cells[nthese];
          ++nthese;
        }
      }
      if (nthese == 0) continue;
      fort::arr<double, 3> xabout;
      double sizeabout = 0.0, rcutabout = 0.0;
      linklist::get_cell_location(about, xabout, sizeabout, rcutabout);
      linklist::get_neighbour_list(
          -1, listneigh, nneigh, a.xyzh, xyzcache, maxcellcache,
          {.getj = true, .cell_xpos = xabout, .cell_xsizei = sizeabout, .cell_rcuti = rcutabout});
      compute_cells(these, nthese, listneigh, nneigh, xyzcache, a, stressmax, ibinnow_m1);
      for (int k = 0; k < nthese; ++k) finish_cell_and_store_results(icall, *these[k], a, mine, limit_of, ratio_of);
    }
#pragma omp critical(force_merge)
    total.merge(mine);
  }

  values_ready = false;  // they change with the particles

  // The new divergences replace the old ones only now, and the ratio sums are formed in
  // particle order, so that neither depends on the threads.
  total.facmean.fill(0.0);
  for (long i = 1; i <= limit_of.size(); ++i) {
    const int which = limit_of(i);
    if (which < 0) continue;
    if (which > 0) total.facmean[static_cast<std::size_t>(which)] += ratio_of(i);
    divcurlv(1, i) = divv_of(i);
    limit_of(i) = -1;
  }

  if (total.ncheckbin == 0) {
    total.nbinmaxnew = timestep_ind::nbinmax;
    total.nbinmaxstsnew = timestep_sts::nbinmaxsts;
  }
  timestep_ind::nbinmax = static_cast<std::int8_t>(mpiutils::reduceall_mpi_int("max", total.nbinmaxnew));
  timestep_sts::nbinmaxsts = static_cast<std::int8_t>(mpiutils::reduceall_mpi_int("max", total.nbinmaxstsnew));
  for (const int k : {lim_gasforce, lim_force, lim_cool, lim_gasdrag, lim_drag, lim_dust, lim_radiation, lim_clean}) {
    auto& n = total.ndt[static_cast<std::size_t>(k)];
    n = static_cast<int>(mpiutils::reduce_mpi_int("+", n));
  }

  const auto& nd = total.ndt;
  if (io::iverbose > 0 && io::id == 0) {
    struct line { int lim; const char* before; const char* after; };
    static constexpr line lines[] = {
        {lim_gasforce, "force controlling timestep on ", " gas particles"},
        {lim_force, "force controlling timestep on ", " non-gas particles"},
        {lim_cool, "cooling controlling timestep on ", " particles"},
        {lim_gasdrag, "drag controlling timestep on ", " gas particles"},
        {lim_drag, "drag controlling timestep on ", " dust particles"},
        {lim_dust, "dust diffusion controlling timestep on ", " particles"},
        {lim_radiation, "radiation diffusion controlling timestep on ", " particles"},
        {lim_clean, "B-cleaning controlling timestep on ", " particles"}};
    for (const auto& l : lines) {
      const int n = nd[static_cast<std::size_t>(l.lim)];
      if (n > 0) fort::write_list(io::iprint, l.before, n, l.after);
    }
    if (nd[lim_visc] > 0) {
      fort::write_list(io::iprint, "thread ", io::id, " WARNING: viscosity           constraining timestep on ",
                       nd[lim_visc], " particles by factor ", total.facmean[lim_visc] / nd[lim_visc]);
    }
  }

  struct entry { int lim; int ival; };
  static constexpr entry entries[] = {
      {lim_gasforce, io_summary::iosumdtf}, {lim_force, io_summary::iosumdtfng}, {lim_cool, io_summary::iosumdtc},
      {lim_gasdrag, io_summary::iosumdtd},  {lim_drag, io_summary::iosumdtdd},   {lim_visc, io_summary::iosumdtv},
      {lim_dust, io_summary::iosumdte},     {lim_radiation, io_summary::iosumdtr}, {lim_clean, io_summary::iosumdtb}};
  for (const auto& e : entries) {
    const auto k = static_cast<std::size_t>(e.lim);
    if (nd[k] > 0) {
      io_summary::summary_variable("dt", e.ival, nd[k], total.facmean[k] / nd[k], {.maxvalue = total.facmax[k]});
    }
  }
}

}  // namespace corvane::forces
