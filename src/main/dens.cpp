// The density and smoothing-length iteration over the leaf cells of the tree.
#include "main/dens.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>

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
#include "main/viscosity.hpp"

namespace corvane::densityforce {

namespace {

constexpr double epsilon = std::numeric_limits<double>::epsilon();
constexpr double tiny = fort::tiny8;  // smallest positive normal double

// The position cache of the calling thread: allocated on its first cell and reused.
thread_local fort::array2<double> thread_xyzcache;

fort::array2<double>& thread_cache() {
  if (!thread_xyzcache.allocated()) thread_xyzcache.allocate_uninit(isizecellcache, 3);
  return thread_xyzcache;
}

fort::vec<std::int32_t>& thread_list() { return linklist::listneigh; }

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

// The sums of the cell's particles over the list; with hsummed, only of the particles whose
// h differs from the one their present sums were formed with over this same list.
void sum_cell_particles(mpidens::celldens& cell, const fort::vec<std::int32_t>& listneigh, int nneigh,
                        bool getdv, const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
                        const fort::array2<double>& xyzcache, const fort::arr<double, dim::minpart>* hsummed);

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
    st.maxneightry = std::max(st.maxneightry, static_cast<std::int64_t>(cell.nneightry));
    st.nneightry += cell.nneightry;
  }
}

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

#pragma omp parallel default(none) shared(ncells, icall, getdv, xyzh, vxyzu, out, np, rhomax, \
                                              linklist::ifirstincell, ncalc, nneightry, nneighact, \
                                              nrelink, maxneightry, maxneighact)
  {
    thread_stats st;
    fort::array2<double>& cache = thread_cache();
    fort::vec<std::int32_t>& listneigh = thread_list();
    mpidens::celldens cell;

#pragma omp for schedule(runtime)
    for (int icell = 1; icell <= ncells; ++icell) {
      if (linklist::ifirstincell(icell) <= 0) continue;
      int nneigh = 0;
      linklist::get_neighbour_list(icell, listneigh, nneigh, xyzh, cache, isizecellcache, {.getj = false});
      cell.icell = icell;
      cell.nits = 0;
      cell.nneigh.fill(0);
      start_cell(cell, xyzh, vxyzu);
      if (cell.npcell == 0) continue;  // only particles that count as inactive here
      linklist::get_cell_location(icell, cell.xpos, cell.xsizei, cell.rcuti);
      linklist::get_hmaxcell(icell, cell.hmax);

      compute_cell(cell, listneigh, nneigh, getdv, xyzh, vxyzu, cache);
      fort::arr<double, dim::minpart> hsummed;  // the h of each particle's present sums
      for (;;) {
        hsummed = cell.h;
        bool converged = false;
        finish_cell(cell, converged);
        const bool redo_neighbours = compute_hmax(cell);
        if (icall == 0) converged = true;
        if (converged) break;
        if (redo_neighbours) {
          linklist::set_hmaxcell(icell, cell.hmax);
          linklist::get_neighbour_list(-1, listneigh, nneigh, xyzh, cache, isizecellcache,
                                       {.getj = false,
                                        .cell_xpos = cell.xpos,
                                        .cell_xsizei = cell.xsizei,
                                        .cell_rcuti = cell.rcuti});
          ++st.nrelink;
          compute_cell(cell, listneigh, nneigh, getdv, xyzh, vxyzu, cache);
        } else {
          sum_cell_particles(cell, listneigh, nneigh, getdv, xyzh, vxyzu, cache, &hsummed);
        }
      }
      store_results(cell, out, st);
      st.np += cell.npcell;
      st.ncalc += static_cast<std::int64_t>(cell.npcell) * cell.nits;
    }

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
  sum_cell_particles(cell, listneigh, nneigh, getdv, xyzh, vxyzu, xyzcache, nullptr);
}

namespace {

void sum_cell_particles(mpidens::celldens& cell, const fort::vec<std::int32_t>& listneigh, int nneigh,
                        bool getdv, const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
                        const fort::array2<double>& xyzcache, const fort::arr<double, dim::minpart>* hsummed) {
  for (int l = 1; l <= cell.npcell; ++l) {
    // Sums formed with the same h over the same list would come out the same.
    if (hsummed != nullptr && (*hsummed)(l) == cell.h(l)) continue;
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

}  // namespace

namespace {

// Adds neighbour j at offset (dx, dy, dz) to the sums of a particle; false when it lies
// outside 2h or is of another type.
template <bool typed>
[[gnu::always_inline]] inline void add_neighbour(int j, double dx, double dy, double dz, double hi1, double hi21,
                          int iamtypei, const xpartvec_t& xpartveci, bool getdv,
                          const fort::cols<double, 3>& vxyzu, rhosum_t& rhosum, int& nneighi) {
  const double rij2 = dx * dx + dy * dy + dz * dz;
  const double q2i = rij2 * hi21;
  if (!(q2i < kernel::radkern2)) return;
  if constexpr (typed) {
    const int iamtypej = part::iamtype(part::iphase(j));
    if (!(iamtypei == iamtypej || part::ibasetype(iamtypej) == iamtypei)) return;
  }
  const double rij = std::sqrt(rij2);
  const double qi = rij * hi1;
  double wabi = 0.0, grkerni = 0.0;
  kernel::get_kernel(q2i, qi, wabi, grkerni);
  rhosum(irhoi) += wabi;
  rhosum(igradhi) += -qi * grkerni - 3.0 * wabi;
  ++nneighi;
  if (getdv) {
    const double rij1 = 1.0 / (rij + epsilon);
    const double runix = dx * rij1 * grkerni, runiy = dy * rij1 * grkerni, runiz = dz * rij1 * grkerni;
    const double dvx = xpartveci(ivxi) - vxyzu(1, j);
    const double dvy = xpartveci(ivyi) - vxyzu(2, j);
    const double dvz = xpartveci(ivzi) - vxyzu(3, j);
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

template <bool typed>
void density_sums_over_list(int i, const xpartvec_t& xpartveci, double hi1, double hi21, int iamtypei,
                            const fort::vec<std::int32_t>& listneigh, int nneigh, int& nneighi,
                            const fort::array2<double>& xyzcache, rhosum_t& rhosum, bool getdv,
                            const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu) {
  const double xi = xpartveci(ixi), yi = xpartveci(iyi), zi = xpartveci(izi);
  const int ncached = std::min(nneigh, static_cast<int>(std::min<long>(xyzcache.size1(), isizecellcache)));
  const std::int32_t* list = listneigh.data() + (1 - listneigh.lbound());
  const double* cx = xyzcache.data();
  const double* cy = cx + xyzcache.size1();
  const double* cz = cy + xyzcache.size1();
  // The cached stretch in blocks: a branch-free test of the squared distances over
  // contiguous columns of the cache picks the entries inside 2h, which are then added in
  // list order (the sums are formed in the same order as entry by entry).
  constexpr int nblock = 256;
  double q2[nblock];
  for (int n0 = 0; n0 < ncached; n0 += nblock) {
    const int nb = std::min(nblock, ncached - n0);
    const double* bx = cx + n0;
    const double* by = cy + n0;
    const double* bz = cz + n0;
#pragma omp simd
    for (int k = 0; k < nb; ++k) {
      const double dx = xi - bx[k], dy = yi - by[k], dz = zi - bz[k];
      q2[k] = (dx * dx + dy * dy + dz * dz) * hi21;
    }
    int inside[nblock];
    int ninside = 0;
    for (int k = 0; k < nb; ++k) {
      inside[ninside] = k;
      ninside += q2[k] < kernel::radkern2 ? 1 : 0;
    }
    for (int m = 0; m < ninside; ++m) {
      const int n = n0 + inside[m];
      const int j = list[n];
      if (j == i) continue;
      add_neighbour<typed>(j, xi - cx[n], yi - cy[n], zi - cz[n], hi1, hi21, iamtypei, xpartveci, getdv, vxyzu,
                           rhosum, nneighi);
    }
  }
  for (int n = ncached; n < nneigh; ++n) {
    const int j = list[n];
    if (j == i) continue;
    add_neighbour<typed>(j, xi - xyzh(1, j), yi - xyzh(2, j), zi - xyzh(3, j), hi1, hi21, iamtypei,
                         xpartveci, getdv, vxyzu, rhosum, nneighi);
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
