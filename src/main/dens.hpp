#pragma once
// The density and smoothing-length iteration: for every active particle a smoothing length h
// and a density rho that agree, rho being the kernel sum over the neighbours inside 2h and
// h = hfact (m/rho)^(1/3). The leaf cells of the tree are worked on in parallel; the
// particles of one cell share one neighbour list and are iterated together by Newton-Raphson
// until all of them have converged.
//
// Every cell is worked on by one thread from its own data, and the merged statistics are
// integer sums and maxima, so h, rho and the neighbour counts do not depend on the number
// of threads or on the schedule.
#include <cstdint>

#include "main/fort/arrays.hpp"
#include "main/mpi_dens.hpp"

namespace corvane::densityforce {

// Rows of the per-particle input vector of a cell.
inline constexpr int ixi = 1, iyi = 2, izi = 3;
inline constexpr int ivxi = 4, ivyi = 5, ivzi = 6;
inline constexpr int ieni = 7;
inline constexpr int ibevolxi = 8, ibevolyi = 9, ibevolzi = 10;
inline constexpr int ipsi = 11;
inline constexpr int ifxi = 12, ifyi = 13, ifzi = 14;
inline constexpr int iradxii = 15;

// Rows of the per-particle kernel sums of a cell.
inline constexpr int irhoi = 1, igradhi = 2, igradsofti = 3, idivvi = 4;
inline constexpr int idvxdxi = 5, idvxdyi = 6, idvxdzi = 7, idvydxi = 8, idvydyi = 9,
                     idvydzi = 10, idvzdxi = 11, idvzdyi = 12, idvzdzi = 13;
inline constexpr int idaxdxi = 14, idaxdyi = 15, idaxdzi = 16, idaydxi = 17, idaydyi = 18,
                     idaydzi = 19, idazdxi = 20, idazdyi = 21, idazdzi = 22;
inline constexpr int irxxi = 23, irxyi = 24, irxzi = 25, iryyi = 26, iryzi = 27, irzzi = 28;
inline constexpr int idivbi = 29;
inline constexpr int idbxdxi = 30, idbxdyi = 31, idbxdzi = 32, idbydxi = 33, idbydyi = 34,
                     idbydzi = 35, idbzdxi = 36, idbzdyi = 37, idbzdzi = 38;
inline constexpr int irhodusti = 39, irhodustiend = 39;
inline constexpr int iradfxi = 40, iradfyi = 41, iradfzi = 42;

inline constexpr int maxdensits = 50;          // passes allowed per cell
inline constexpr int isizecellcache = 50000;   // rows of the neighbour-position cache
inline constexpr int isizeneighcache = 0;      // no per-particle neighbour cache

using rhosum_t = fort::arr<double, mpidens::size_rhosums>;
using xpartvec_t = fort::arr<double, mpidens::size_xpartvecdens>;

// Neighbour statistics of the last call with icall 0 or 1.
inline constinit std::int64_t nptot = -1;
inline constinit std::int64_t nneightry = 0;
inline constinit std::int64_t nneighact = 0;
inline constinit std::int64_t maxneightry = 0;
inline constinit std::int32_t maxneighact = 0;
inline constinit std::int64_t ncalc = 0;
inline constinit std::int32_t nrelink = 0;

// The iteration over every leaf cell with an active particle. icall 0: one pass per cell
// with no convergence required; 1: a full iteration with statistics and reports; 2: a
// full iteration that neither resets nor reports the statistics. Writes h (in xyzh and
// the tree-ordered copy), gradh, divcurlv and, with velocity derivatives, dvdx of every
// active particle; sets timestep::rhomaxnow and clears part::set_boundaries_to_active.
// npart, nactive, fxyzu, fext and the magnetic, viscosity-switch and radiation arrays are
// not used by this build.
void densityiterate(int icall, int npart, int nactive, fort::cols<double, 4>& xyzh,
                    const fort::cols<double, 3>& vxyzu, fort::cols<float, 1>& divcurlv,
                    fort::cols<float, 4>& divcurlb, fort::cols<double, 4>& bevol,
                    double& stressmax, const fort::cols<double, 3>& fxyzu,
                    const fort::cols<double, 3>& fext, fort::cols<float, 1>& alphaind,
                    fort::cols<float, 1>& gradh, fort::cols<double, 1>& rad,
                    fort::cols<double, 8>& radprop, fort::cols<float, 9>& dvdx);

// Means and maxima of the trial and actual neighbour counts of the last call; -1 when no
// particle has been stored yet.
void get_neighbour_stats(double& trialmean, double& actualmean, int& maxtrial, int& maxactual,
                         std::int64_t& nrhocalc, std::int64_t& nactualtot);

// ---- per-particle numerics of one pass ----

// Kernel sums and same-type neighbour counts of every particle of the cell over the list
// listneigh(1..nneigh); positions of the first isizecellcache entries come from xyzcache
// (isizecellcache x 3), later ones from xyzh.
void compute_cell(mpidens::celldens& cell, const fort::vec<std::int32_t>& listneigh, int nneigh,
                  bool getdv, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, 3>& vxyzu, const fort::array2<double>& xyzcache);

// The sums rhosum of particle i (input vector xpartveci, smoothing length hi, 1/hi, 1/hi^2)
// over its neighbours, and its count 1 + same-type neighbours inside 2 hi. The particle's
// own entry is skipped; its self term is added by finish_rhosum.
void get_density_sums(int i, const xpartvec_t& xpartveci, double hi1, double hi21, int iamtypei,
                      const fort::vec<std::int32_t>& listneigh, int nneigh, int& nneighi,
                      const fort::array2<double>& xyzcache, rhosum_t& rhosum, bool getdv,
                      const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu);

// Density, grad-h term 1/omega and (when iterating) the density h implies, dh/drho and
// omega, from the sums of a particle of mass pmassi and smoothing length hi.
void finish_rhosum(const rhosum_t& rhosum, double pmassi, double hi, bool iterating,
                   double& rhoi, double& rhohi, double& gradhi, double& gradsofti,
                   double& dhdrhoi_out, double& omegai_out);

// One Newton-Raphson update of every particle of the cell; cell_converged when every
// particle has. A particle still unconverged on the maxdensits-th pass stops the program
// after a report of its state.
void finish_cell(mpidens::celldens& cell, bool& cell_converged);

// Velocity divergence and the nine velocity gradients from the sums, with
// termnorm = cnormk m (1/omega) / (rho h^4).
void calculate_divcurlv_from_sums(const rhosum_t& rhosum, double termnorm, float& divvi);
void calculate_strain_from_sums(const rhosum_t& rhosum, double termnorm,
                                fort::arr<float, 9>& dvdxi);

namespace detail {
// The vector variants of the density loop's selections and sums, which all give the same
// bits; the loop uses vector_variant, at start the widest the processor has (tests lower it
// to compare the variants).
enum class vector_width { generic, avx2, avx512 };
vector_width widest_vector_width();
inline vector_width vector_variant = widest_vector_width();
// The entries k < n of the columns x, y, z whose squared distance from (xi, yi, zi) times
// hi21 is below q2max, in order, into sel (room for n); returns their number. The
// AVX2 variant (x86-64 processors that have it) selects exactly what the generic one does.
int select_inside_generic(double xi, double yi, double zi, double hi21, double q2max, const double* x,
                          const double* y, const double* z, int n, int* sel);
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int select_inside_avx2(double xi, double yi, double zi, double hi21,
                                                       double q2max, const double* x, const double* y,
                                                       const double* z, int n, int* sel);
#endif
// The entries k < n of the columns x, y, z whose squared distance from the box
// [lo, hi] is below reach2, in order, into sel (room for n); returns their number.
int select_box_generic(const double lo[3], const double hi[3], double reach2, const double* x, const double* y,
                       const double* z, int n, int* sel);
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int select_box_avx2(const double lo[3], const double hi[3], double reach2,
                                                    const double* x, const double* y, const double* z, int n,
                                                    int* sel);
#endif
// The boxes k < n, with corners (blo[0][k], blo[1][k], blo[2][k]) and the like for bhi,
// whose squared distance from the box [lo, hi] is below reach2, in order, into sel (room
// for n); returns their number.
int select_boxes_generic(const double lo[3], const double hi[3], double reach2, const float* const blo[3],
                         const float* const bhi[3], int n, int* sel);
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("avx2"))) int select_boxes_avx2(const double lo[3], const double hi[3], double reach2,
                                                      const float* const blo[3], const float* const bhi[3], int n,
                                                      int* sel);
// The functions compiled for eight-wide vectors; gcc is asked to use the full width.
#if defined(__clang__)
#define CORVANE_AVX512_TARGET __attribute__((target("avx512f")))
#else
#define CORVANE_AVX512_TARGET __attribute__((target("avx512f,prefer-vector-width=512")))
#endif
CORVANE_AVX512_TARGET int select_boxes_avx512(const double lo[3], const double hi[3], double reach2,
                                              const float* const blo[3], const float* const bhi[3], int n,
                                              int* sel);
#endif
}  // namespace detail

}  // namespace corvane::densityforce
