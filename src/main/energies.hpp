#pragma once
// Global quantities of the particle system: energies, momenta, masses, centre of mass, rms
// speed and Mach number, particle counts, and per-particle statistics for the columns of a
// time-series file. One pass over the particles and one over the sinks.
#include <array>
#include <cstdint>

#include "main/fort/arrays.hpp"
#include "main/fort/numeric.hpp"

namespace corvane::energies {

inline constexpr int inumev = 150;  // highest column of the statistics table
inline constexpr int iev_sum = 1, iev_max = 2, iev_min = 3, iev_ave = 4;

// Statistics table (4, 0:inumev): rows sum, max, min, mean; column 0 is scratch.
struct ev_table {
  std::array<double, 4 * (inumev + 1)> d{};
  double& operator()(int row, int col) {
    CORVANE_BOUNDS(row >= 1 && row <= 4, row, 1, 4);
    CORVANE_BOUNDS(col >= 0 && col <= inumev, col, 0, inumev);
    return d[static_cast<std::size_t>(col) * 4 + static_cast<std::size_t>(row - 1)];
  }
  double operator()(int row, int col) const { return const_cast<ev_table&>(*this)(row, col); }
  // sum 0, max -huge, min +huge, mean 0 in every column
  void init();
  // adds the sum rows of columns 1..ncols of o and takes the larger maxima, smaller minima
  void merge(const ev_table& o, int ncols);
};

inline constinit double ekin = 0.0, etherm = 0.0, emag = 0.0, epot = 0.0, erad = 0.0, etot = 0.0;
inline constinit double mtot = 0.0, mgas = 0.0;
inline fort::arr<double, 2> mdust{};
inline fort::arr<double, 3> xyzcom{};
inline constinit double xmom = 0.0, ymom = 0.0, zmom = 0.0, totmom = 0.0, angtot = 0.0;
inline constinit double vrms = 0.0, rmsmach = 0.0;
inline constinit std::int64_t npartall = 0, ndead = 0, np_cs_eq_0 = 0, np_e_eq_0 = 0;
inline constinit double accretedmass = 0.0, totlum = 0.0;
inline constinit bool gas_only = false, track_mass = false, track_lum = false;

inline ev_table ev_data{};
// Column numbers, assigned by the writer of the time-series file (0 = not written).
inline constinit int iquantities = 0;
inline constinit int iev_time = 0, iev_ekin = 0, iev_etherm = 0, iev_emag = 0, iev_epot = 0, iev_etot = 0,
                     iev_erad = 0, iev_totmom = 0, iev_angmom = 0, iev_vrms = 0, iev_rmsmach = 0, iev_rho = 0,
                     iev_dtg = 0, iev_entrop = 0, iev_alpha = 0, iev_viscrat = 0, iev_macc = 0, iev_momall = 0,
                     iev_angall = 0, iev_eacc = 0, iev_totlum = 0;
inline fort::arr<int, 3> iev_com{};
inline fort::arr<int, 2> iev_dm{};
inline fort::arr<int, 4> iev_erot{};
inline fort::arr<int, 6> iev_rhop{};  // gas, dust, boundary, star, dark matter, bulge

// Fills every result above at time t. Fatal when a stored particle type is 0.
void compute_energies(double t);
// Adds val to the sum row of column itag, raises its max row and lowers its min row.
void ev_data_update(ev_table& evdata, int itag, double val);

}  // namespace corvane::energies
