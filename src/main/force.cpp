// The force loop: gathering of a cell, the pair sums of its particles, and the timestep
// and bin of each particle from them.
#include "main/force.hpp"

#include <omp.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <span>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/kernel.hpp"
#include "main/linklist.hpp"
#include "main/mpiutils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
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

// Per particle of the last call: the condition that set its timestep (-1 = not finished)
// and the ratio of its Courant step to the limiting step; the new velocity divergence.
fort::vec<std::int8_t> limit_of;
fort::vec<double> ratio_of;
fort::vec<float> divv_of;

void size_work_arrays(int n) {
  if (limit_of.size() < n) {
    limit_of.allocate(n);
    limit_of.fill(-1);
    ratio_of.allocate(n);
    divv_of.allocate(n);
  }
}

// What the pair loop needs of one neighbour, worked out the first time a particle of the
// cell pairs with it and reused by the others of the cell.
struct neighbour {
  double hj1;
  double vx, vy, vz;
  double pmass, gradh;
  double hj, rho1, spsound, alpha;
  stress_terms stress;
  std::int8_t ibin_old;
  bool gas, boundary;
  bool ready;    // the values above are filled
  bool inrange;  // some particle of the cell pairs with it
};

// Per-thread neighbour values of the current cell, with the positions and 1/h apart so
// that the distance test of every pair reads them contiguously.
thread_local std::vector<neighbour> neighbours;
thread_local std::vector<double> neigh_x, neigh_y, neigh_z, neigh_h1;
thread_local std::vector<std::int32_t> neigh_j;

void fill_neighbour(neighbour& nj, int j, const force_arrays& a, double alphai, double stressmax) {
  bool iactivej = true, iamdustj = false;
  int itypej = part::igas;
  nj.gas = true;
  nj.boundary = false;
  if (phase_stored()) {
    part::get_partinfo(part::iphase(j), iactivej, nj.gas, iamdustj, itypej);
    nj.boundary = part::iamboundary(itypej);
  }
  nj.ibin_old = part::ibin_old(j);
  nj.pmass = part::massoftype(itypej);
  nj.gradh = static_cast<double>(part::gradh(1, j));
  nj.vx = a.vxyzu(1, j);
  nj.vy = a.vxyzu(2, j);
  nj.vz = a.vxyzu(3, j);
  nj.hj = 1.0 / nj.hj1;
  nj.rho1 = 1.0 / part::rhoh(nj.hj, nj.pmass);
  nj.alpha = alpha_stored() ? static_cast<double>(part::alphaind(1, j)) : alphai;
  nj.spsound = 0.0;
  nj.stress = stress_terms{};
  if (nj.gas) {
    double dvdxj[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
    if (dvdx_stored()) {
      for (int k = 0; k < 9; ++k) dvdxj[k] = static_cast<double>(part::dvdx(k + 1, j));
    }
    const bool realviscosity = viscosity::irealvisc > 0;
    // The new divergences go to separate storage, so this is the value from the density pass.
    const double divvj = realviscosity ? static_cast<double>(a.divcurlv(1, j)) : 0.0;
    const double prj = a.eos_vars(part::igasp, j);
    nj.spsound = a.eos_vars(part::ics, j);
    nj.stress = get_stress(prj, nj.spsound, 1.0 / nj.rho1, nj.rho1, a.xyzh(1, j), a.xyzh(2, j), a.xyzh(3, j),
                           nj.pmass, realviscosity, divvj, viscosity::bulkvisc, dvdxj, stressmax);
  }
  nj.ready = true;
}

// The pair loop of particle i over its neighbour list (i is in column ip of the cell).
void compute_forces(int i, int ip, mpiforce::cellforce& cell, int nneigh, const force_arrays& a, double stressmax, double hi, double hi1, double hi21, double hi41, double gradhi) {
  const double* xp = cell.xpartvec_col(ip);
  double* fsum = cell.fsums_col(ip);
  for (int k = 0; k < mpiforce::maxfsum; ++k) fsum[k] = 0.0;
  double vsigmax = 0.0;
  std::int8_t ibin_neighi = 0;
  cell.tsmin(ip) = bignumber;

  const double beta = options::beta;
  const bool realviscosity = viscosity::irealvisc > 0;
  const bool has_dvdx = dvdx_stored();

  const double hfacgrkern = hi41 * kernel::cnormk * gradhi;
  const double xi = xp[ixi - 1], yi = xp[iyi - 1], zi = xp[izi - 1];
  const double vxi = xp[ivxi - 1], vyi = xp[ivyi - 1], vzi = xp[ivzi - 1];
  const double vwavei = xp[ivwavei - 1];
  const double rho1i = 1.0 / xp[irhoi - 1];
  const double spsoundi = xp[ispsoundi - 1];
  const double sxxi = xp[isxxi - 1], sxyi = xp[isxyi - 1], sxzi = xp[isxzi - 1];
  const double syyi = xp[isyyi - 1], syzi = xp[isyzi - 1], szzi = xp[iszzi - 1];
  const double visctermiso = xp[ivisctermisoi - 1], visctermaniso = xp[ivisctermanisoi - 1];
  const double pro2i = xp[ipro2i - 1];
  const double alphai = xp[ialphai - 1];

  bool iactivei = true, iamgasi = true, iamdusti = false;
  int itypei = part::igas;
  const bool has_phase = phase_stored();
  if (has_phase) part::get_partinfo(cell.iphase(ip), iactivei, iamgasi, iamdusti, itypei);

  double fx = 0.0, fy = 0.0, fz = 0.0, drhodt = 0.0;
  neighbour* nb = neighbours.data();
  const double* px = neigh_x.data();
  const double* py = neigh_y.data();
  const double* pz = neigh_z.data();
  const double* ph1 = neigh_h1.data();
  const std::int32_t* pj = neigh_j.data();

  for (int n = 1; n <= nneigh; ++n) {
    const int j = pj[n - 1];
    if (j == i) continue;
    const double dx = xi - px[n - 1], dy = yi - py[n - 1], dz = zi - pz[n - 1];
    const double rij2 = dx * dx + dy * dy + dz * dz;
    const double q2i = rij2 * hi21;
    const double hj1 = ph1[n - 1];
    const double hj21 = hj1 * hj1;
    const double q2j = rij2 * hj21;
    if (!(q2i < kernel::radkern2 || q2j < kernel::radkern2)) continue;
    neighbour& nj = nb[n - 1];
    if (!nj.ready) {
      nj.hj1 = hj1;
      fill_neighbour(nj, j, a, alphai, stressmax);
    }
    nj.inrange = true;

    double rij1 = 0.0, qi = 0.0;
    if (rij2 > epsilon8) {
      rij1 = 1.0 / std::sqrt(rij2);
      qi = rij2 * rij1 * hi1;
    }
    const double grkerni = q2i < kernel::radkern2 ? kernel::grkern(q2i, qi) * hfacgrkern : 0.0;
    const double runix = dx * rij1, runiy = dy * rij1, runiz = dz * rij1;

    const bool usej = q2j < kernel::radkern2;
    double grkernj = 0.0;
    if (usej) {
      const double qj = rij2 * rij1 * hj1;
      grkernj = kernel::grkern(q2j, qj) * hj21 * hj21 * kernel::cnormk * nj.gradh;
    }
    if (has_phase && !nj.boundary && nj.ibin_old > ibin_neighi) ibin_neighi = nj.ibin_old;
    const double pmassj = nj.pmass;

    const double dvx = vxi - nj.vx, dvy = vyi - nj.vy, dvz = vzi - nj.vz;
    const double projv = dvx * runix + dvy * runiy + dvz * runiz;

    const bool bothgas = iamgasi && nj.gas;
    const double vsigi = bothgas ? std::max(vwavei - beta * projv, 0.0) : std::max(-projv, 0.0);
    vsigmax = std::max(vsigmax, vsigi);
    if (usej) {
      const double vsigj = nj.gas ? std::max(nj.stress.vwave - beta * projv, 0.0) : std::max(-projv, 0.0);
      vsigmax = std::max(vsigmax, vsigj);
    }

    if (!bothgas) continue;  // no force between gas and other particles here

    const stress_terms& sj = nj.stress;
    const double qrho2i = qrho2(projv, rho1i, alphai, spsoundi, beta, hi, rij1);
    const double qrho2j = usej ? qrho2(projv, nj.rho1, nj.alpha, nj.spsound, beta, nj.hj, rij1) : 0.0;
    double gradpi = pmassj * (pro2i + qrho2i) * grkerni;
    double gradpj = usej ? pmassj * (sj.pro2 + qrho2j) * grkernj : 0.0;

    double projsxi = (sxxi * runix + sxyi * runiy + sxzi * runiz) * grkerni;
    double projsyi = (sxyi * runix + syyi * runiy + syzi * runiz) * grkerni;
    double projszi = (sxzi * runix + syzi * runiy + szzi * runiz) * grkerni;
    double projsxj = 0.0, projsyj = 0.0, projszj = 0.0;
    if (usej) {
      projsxj = (sj.sxx * runix + sj.sxy * runiy + sj.sxz * runiz) * grkernj;
      projsyj = (sj.sxy * runix + sj.syy * runiy + sj.syz * runiz) * grkernj;
      projszj = (sj.sxz * runix + sj.syz * runiy + sj.szz * runiz) * grkernj;
    }
    if (realviscosity && !has_dvdx) {
      const double grgrkerni = -2.0 * grkerni * rij1;
      gradpi += visctermiso * projv * grgrkerni;
      projsxi += visctermaniso * dvx * grgrkerni;
      projsyi += visctermaniso * dvy * grgrkerni;
      projszi += visctermaniso * dvz * grgrkerni;
      if (usej) {
        const double grgrkernj = -2.0 * grkernj * rij1;
        gradpj += sj.visctermiso * projv * grgrkernj;
        projsxj += sj.visctermaniso * dvx * grgrkernj;
        projsyj += sj.visctermaniso * dvy * grgrkernj;
        projszj += sj.visctermaniso * dvz * grgrkernj;
      }
    }
    fx -= runix * (gradpi + gradpj) + projsxi + projsxj;
    fy -= runiy * (gradpi + gradpj) + projsyi + projsyj;
    fz -= runiz * (gradpi + gradpj) + projszi + projszj;
    drhodt += projv * grkerni;
  }
  fsum[ifxi - 1] = fx;
  fsum[ifyi - 1] = fy;
  fsum[ifzi - 1] = fz;
  fsum[idrhodti - 1] = drhodt;
  cell.vsigmax(ip) = vsigmax;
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

void compute_cell(mpiforce::cellforce& cell, const fort::vec<std::int32_t>& listneigh, int nneigh,
                  const fort::array2<double>& cache, const force_arrays& a, double stressmax,
                  std::int8_t ibinnow_m1) {
  const bool has_phase = phase_stored();
  // Positions and 1/h of the neighbours: the first maxcellcache from the cache, the rest
  // from the particle arrays.
  const auto nn = static_cast<std::size_t>(nneigh);
  if (neighbours.size() < nn) {
    neighbours.resize(nn);
    neigh_x.resize(nn);
    neigh_y.resize(nn);
    neigh_z.resize(nn);
    neigh_h1.resize(nn);
    neigh_j.resize(nn);
  }
  // The walk lists every particle of every node that may reach the cell. Only those within
  // 2 max(hi, hj) of some particle of the cell can pair with it: keep, in list order, the
  // ones within that reach of the sphere about the cell centre that holds its particles.
  const double xc = cell.xpos[0], yc = cell.xpos[1], zc = cell.xpos[2];
  double rcell2 = 0.0, hmax = 0.0;
  for (int ip = 1; ip <= cell.npcell; ++ip) {
    const double ddx = cell.xpartvec(ixi, ip) - xc, ddy = cell.xpartvec(iyi, ip) - yc, ddz = cell.xpartvec(izi, ip) - zc;
    rcell2 = std::max(rcell2, ddx * ddx + ddy * ddy + ddz * ddz);
    hmax = std::max(hmax, cell.xpartvec(ihi, ip));
  }
  const double rcell = std::sqrt(rcell2);
  const int ncache = static_cast<int>(std::min<long>(cache.size1(), maxcellcache));
  int nkeep = 0;
  for (int n = 1; n <= nneigh; ++n) {
    const int j = std::abs(listneigh(n));
    double xj, yj, zj, hj1;
    if (n <= ncache) {
      xj = cache(n, 1);
      yj = cache(n, 2);
      zj = cache(n, 3);
      hj1 = cache(n, 4);
    } else {
      xj = a.xyzh(1, j);
      yj = a.xyzh(2, j);
      zj = a.xyzh(3, j);
      hj1 = 1.0 / a.xyzh(4, j);
    }
    const double ddx = xj - xc, ddy = yj - yc, ddz = zj - zc;
    const double reach = rcell + kernel::radkern * std::max(hmax, 1.0 / hj1);
    if (ddx * ddx + ddy * ddy + ddz * ddz > 1.000001 * reach * reach) continue;
    const auto k = static_cast<std::size_t>(nkeep++);
    neigh_x[k] = xj;
    neigh_y[k] = yj;
    neigh_z[k] = zj;
    neigh_h1[k] = hj1;
    neigh_j[k] = j;
    neighbours[k].ready = false;
    neighbours[k].inrange = false;
  }
  for (int ip = 1; ip <= cell.npcell; ++ip) {
    if (has_phase) {
      bool iactivei, iamgasi, iamdusti;
      int itypei;
      part::get_partinfo(cell.iphase(ip), iactivei, iamgasi, iamdusti, itypei);
      if (!iactivei) continue;
    }
    const double hi = cell.xpartvec(ihi, ip);
    const double hi1 = 1.0 / hi, hi21 = hi1 * hi1, hi41 = hi21 * hi21;
    const int i = kdtree::inodeparts(cell.arr_index(ip));
    double gradhi = cell.xpartvec(igradhi1, ip);
    if (!(gradhi > 0.0)) {
#pragma omp critical(force_messages)
      io::error("force", "stored gradh is zero, resetting to 1");
      gradhi = 1.0;
    }
    compute_forces(i, ip, cell, nkeep, a, stressmax, hi, hi1, hi21, hi41, gradhi);
  }
  // Every neighbour that pairs with a particle of the cell is woken to ibinnow_m1 at least.
  if (has_phase) {
    for (int n = 1; n <= nkeep; ++n) {
      const auto k = static_cast<std::size_t>(n - 1);
      if (neighbours[k].inrange && !neighbours[k].boundary) raise_wake(part::ibin_wake(neigh_j[k]), ibinnow_m1);
    }
  }
}

void finish_cell_and_store_results(int icall, mpiforce::cellforce& cell, const force_arrays& a,
                                   force_stats& stats, fort::vec<std::int8_t>& limit,
                                   fort::vec<double>& ratio) {
  const bool has_phase = phase_stored();
  const bool use_dust = dustfrac_in_use();
  const double dtmax = timestep::dtmax;
  const bool allow_decrease = icall <= 1 && timestep_sts::sts_it_n;
  std::string dtchar(16, ' ');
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
      dtchar = fort::fixed(limiter_label[lim_none], 16);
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
  size_work_arrays(nwork);
  const force_arrays a{xyzh, vxyzu, fxyzu, divcurlv, dustfrac, ddustevol, eos_vars, divv_of};
  const long ncells = linklist::ncells;

#pragma omp parallel default(none) shared(a, total, icall, ncells, stressmax, ibinnow_m1, limit_of, ratio_of) \
    shared(linklist::ifirstincell)
  {
    force_stats mine;
    mpiforce::cellforce cell;
    if (xyzcache.size1() != maxcellcache) xyzcache.allocate(maxcellcache, 4);
    fort::vec<std::int32_t>& listneigh = linklist::listneigh;
#pragma omp for schedule(runtime)
    for (long icell = 1; icell <= ncells; ++icell) {
      if (linklist::ifirstincell(icell) <= 0) continue;
      cell.icell = static_cast<std::int32_t>(icell);
      start_cell(cell, a, stressmax);
      if (cell.npcell == 0) continue;
      fort::arr<double, 3> xpos;
      linklist::get_cell_location(cell.icell, xpos, cell.xsizei, cell.rcuti);
      for (int k = 1; k <= 3; ++k) cell.xpos[k - 1] = xpos(k);
      int nneigh = 0;
      linklist::get_neighbour_list(cell.icell, listneigh, nneigh, a.xyzh, xyzcache, maxcellcache,
                                   {.getj = true});
      compute_cell(cell, listneigh, nneigh, xyzcache, a, stressmax, ibinnow_m1);
      finish_cell_and_store_results(icall, cell, a, mine, limit_of, ratio_of);
    }
#pragma omp critical(force_merge)
    total.merge(mine);
  }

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
