#pragma once
// The force loop: the second sweep of a derivative evaluation. Over every leaf cell of the
// tree that holds active particles it gathers the cell, fetches one neighbour list for the
// whole cell, sums the pressure-gradient, artificial-viscosity and physical-viscosity pair
// terms of each active particle and turns them into accelerations, the velocity divergence,
// a timestep with the name of the condition that set it, and a timestep bin.
//
// Results do not depend on the number of threads or the schedule: every pair sum runs in
// neighbour-list order on one thread, and the statistics are either exact (counts, maxima)
// or summed in particle order after the loop.
#include <array>
#include <cstdint>
#include <string>

#include "main/fort/arrays.hpp"
#include "main/mpi_force.hpp"

namespace corvane::forces {

inline constexpr int maxcellcache = 50000;  // neighbours whose x, y, z, 1/h are cached

// Rows of the gathered per-particle vector xpartvec.
inline constexpr int ixi = 1, iyi = 2, izi = 3, ihi = 4, ivxi = 5, ivyi = 6, ivzi = 7, ieni = 8;
inline constexpr int ibevolxi = 9, ibevolyi = 10, ibevolzi = 11, ipsi = 12;
inline constexpr int igradhi1 = 13, igradhi2 = 14, ialphai = 15, ialphabi = 16, ivwavei = 17;
inline constexpr int irhoi = 18, irhogasi = 19, ispsoundi = 20, itempi = 21;
inline constexpr int isxxi = 22, isxyi = 23, isxzi = 24, isyyi = 25, isyzi = 26, iszzi = 27;
inline constexpr int ivisctermisoi = 28, ivisctermanisoi = 29, ipri = 30, ipro2i = 31;
inline constexpr int ietaohmi = 32, ietahalli = 33, ietaambii = 34;
inline constexpr int ijcbcbxi = 35, ijcbcbyi = 36, ijcbcbzi = 37, ijcbxi = 38, ijcbyi = 39, ijcbzi = 40;
inline constexpr int idivbi = 41, icurlbxi = 42, icurlbyi = 43, icurlbzi = 44;
inline constexpr int igrainsizei = 45, igraindensi = 46;
inline constexpr int idvxdxi = 47, idvxdyi = 48, idvxdzi = 49, idvydxi = 50, idvydyi = 51,
                     idvydzi = 52, idvzdxi = 53, idvzdyi = 54, idvzdzi = 55;
inline constexpr int idustfraci = 56, idustfraciend = 57, itstop = 58, itstopend = 59;
inline constexpr int lastxpvdust = 59;
inline constexpr int iradxii = 60, iradfxi = 61, iradfyi = 62, iradfzi = 63, iradkappai = 64,
                     iradlambdai = 65, iradrbigi = 66, lastxpvrad = 66;
inline constexpr int idensgri = 67, imetricstart = 68, imetricend = 99;

// Rows of the pair sums fsums.
inline constexpr int ifxi = 1, ifyi = 2, ifzi = 3, ipot = 4, idrhodti = 5, idudtdissi = 6;
inline constexpr int idendtdissi = 7, idivbsymi = 8, idbevolxi = 9, idbevolyi = 10, idbevolzi = 11;
inline constexpr int idivbdiffi = 12, ihdivbbmax = 13;
inline constexpr int iddustevoli = 14, iddustevoliend = 14, idudtdusti = 15, idudtdustiend = 15;
inline constexpr int ideltavxi = 16, ideltavxiend = 16, ideltavyi = 17, ideltavyiend = 17;
inline constexpr int ideltavzi = 18, ideltavziend = 18;
inline constexpr int idvix = 19, idviy = 20, idviz = 21, idensgasi = 22, icsi = 23, idradi = 24;

// The conditions that may set a particle's timestep, in the order they are checked: the
// gas conditions first, then those of other particles. none means the Courant step.
enum limiter : std::int8_t {
  lim_none = 0,
  lim_gasforce, lim_cool, lim_visc, lim_gasdrag, lim_ohm, lim_hall, lim_ambi, lim_dust,
  lim_radiation, lim_clean,
  lim_force, lim_drag,
  nlimiters = lim_drag
};
// Label of each condition (index 0: the Courant step).
inline constexpr std::array<const char*, nlimiters + 1> limiter_label{
    "dt_courant", "dt_gasforce", "dt_cool", "dt_visc", "dt_gasdrag", "dt_ohm", "dt_hall",
    "dt_ambi", "dt_dust", "dt_radiation", "dt_clean", "dt_force", "dt_drag"};

// Statistics of one call, kept per thread and merged once per thread. The sums of the
// ratio of Courant step to limiting step are formed after the loop in particle order.
struct force_stats {
  std::array<int, nlimiters + 1> ndt{};         // particles limited by each condition
  std::array<double, nlimiters + 1> facmean{};  // sums of the ratios
  std::array<double, nlimiters + 1> facmax{};   // largest ratio
  int ncheckbin = 0;
  int nbinmaxnew = 0;
  int nbinmaxstsnew = 0;
  force_stats();
  void merge(const force_stats& other);
};

// Pressure term, wave speed and viscous stresses of one particle.
struct stress_terms {
  double pro2 = 0.0;  // (P + radiation pressure)/rho^2 plus the isotropic stress
  double vwave = 0.0;
  double sxx = 0.0, sxy = 0.0, sxz = 0.0, syy = 0.0, syz = 0.0, szz = 0.0;
  double visctermiso = 0.0, visctermaniso = 0.0;  // second-derivative coefficients
};
stress_terms get_stress(double pri, double spsoundi, double rhoi, double rho1i, double xi,
                        double yi, double zi, double pmassi, bool realviscosity, double divvi,
                        double bulkvisc, const double* dvdx, double stressmax);

// The arrays a call of the loop works on.
struct force_arrays {
  const fort::cols<double, 4>& xyzh;
  const fort::cols<double, 3>& vxyzu;
  fort::cols<double, 3>& fxyzu;
  fort::cols<float, 1>& divcurlv;
  fort::cols<double, 2>& dustfrac;
  fort::cols<double, 1>& ddustevol;
  const fort::cols<double, 4>& eos_vars;
  fort::vec<float>& divv_new;  // the new divergences, copied to divcurlv after the loop
};

// Works out every particle's values as a neighbour (velocity, density, pressure term,
// stresses, type and bins) from the arrays of a and the tree, for compute_cell to read
// instead of working out those of each cell's neighbours itself: once per sweep, after the
// tree and the particle values and before the cells. force does so when all are active.
void work_out_neighbours(const force_arrays& a, double stressmax, std::int8_t ibinnow_m1);
// Gathers the active particles of node icell into cell.
void start_cell(mpiforce::cellforce& cell, const force_arrays& a, double stressmax);
// Pair sums of every gathered particle; raises the neighbours' wake bins to ibinnow_m1.
void compute_cell(mpiforce::cellforce& cell, const fort::vec<std::int32_t>& listneigh, int nneigh,
                  const fort::array2<double>& xyzcache, const force_arrays& a, double stressmax,
                  std::int8_t ibinnow_m1);
// Accelerations, divergences, timesteps and bins of the gathered particles. The limiting
// condition and ratio of each particle go to limit and ratio (indexed by particle).
void finish_cell_and_store_results(int icall, mpiforce::cellforce& cell, const force_arrays& a,
                                   force_stats& stats, fort::vec<std::int8_t>& limit,
                                   fort::vec<double>& ratio);

// One sweep over the tree's leaf cells (see the top of this file).
void force(int icall, int npart, const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
           fort::cols<double, 3>& fxyzu, fort::cols<float, 1>& divcurlv, fort::cols<float, 4>& divcurlb,
           fort::cols<double, 4>& bevol, fort::cols<double, 4>& dbevol, fort::cols<double, 1>& rad,
           fort::cols<double, 1>& drad, fort::cols<double, 8>& radprop, fort::cols<double, 2>& dustprop,
           fort::cols<double, 4>& dustgasprop, fort::cols<double, 2>& dustfrac,
           fort::cols<double, 1>& ddustevol, int& ipart_rhomax, double dt, double stressmax,
           const fort::cols<double, 4>& eos_vars, fort::vec<double>& dens, fort::cols<double, 32>& metrics);

}  // namespace corvane::forces
