#pragma once
// The record of one leaf cell of the force loop: the gathered values of its active
// particles, their pair sums and timestep information, the cell's place in the tree, and
// the storage a multi-process run would use to exchange cells.
#include <cstdint>

#include "main/dim.hpp"
#include "main/kdtree.hpp"

namespace corvane::mpiforce {

inline constexpr int maxxpartvec = dim::maxxpartveciforce;  // rows of xpartvec
inline constexpr int maxfsum = dim::maxfsum;                 // rows of fsums
inline constexpr int maxcellpart = dim::minpart;             // particles in the largest leaf

struct cellforce {
  double xpartvec_[maxcellpart][maxxpartvec];  // column ip holds particle ip of the cell
  double fsums_[maxcellpart][maxfsum];
  double fgrav[kdtree::lenfgrav];  // far-field gravity of the cell (no self-gravity here)
  double xpos[3];                  // cell centre
  double xsizei;                   // radius of the cell about its centre
  double rcuti;                    // search radius, 2 x largest h of the cell
  double tsmin_[maxcellpart];      // smallest dust stopping time seen by each particle
  double vsigmax_[maxcellpart];    // largest signal speed of each particle
  std::int32_t icell;              // node number
  std::int32_t npcell;             // active particles gathered
  std::int32_t arr_index_[maxcellpart];  // position of each particle in kdtree::inodeparts
  std::int32_t ndrag, nstokes, nsuper;   // dust-regime counters
  std::int32_t owner, waiting_index;     // multi-process bookkeeping
  std::int32_t remote_export[dim::maxprocs];
  std::int8_t iphase_[maxcellpart];
  std::int8_t ibinneigh_[maxcellpart];  // deepest previous bin among each particle's neighbours
  std::int8_t pad[8];

  // 1-based views: row, then particle of the cell.
  double& xpartvec(int row, int ip) { return xpartvec_[ip - 1][row - 1]; }
  double xpartvec(int row, int ip) const { return xpartvec_[ip - 1][row - 1]; }
  double* xpartvec_col(int ip) { return xpartvec_[ip - 1]; }
  const double* xpartvec_col(int ip) const { return xpartvec_[ip - 1]; }
  double& fsums(int row, int ip) { return fsums_[ip - 1][row - 1]; }
  double fsums(int row, int ip) const { return fsums_[ip - 1][row - 1]; }
  double* fsums_col(int ip) { return fsums_[ip - 1]; }
  const double* fsums_col(int ip) const { return fsums_[ip - 1]; }
  double& tsmin(int ip) { return tsmin_[ip - 1]; }
  double& vsigmax(int ip) { return vsigmax_[ip - 1]; }
  std::int32_t& arr_index(int ip) { return arr_index_[ip - 1]; }
  std::int8_t& iphase(int ip) { return iphase_[ip - 1]; }
  std::int8_t& ibinneigh(int ip) { return ibinneigh_[ip - 1]; }
};

// Stack of cells exchanged between processes; a single process never fills it.
struct stackforce {
  cellforce* cells = nullptr;
  std::int32_t maxlength = 0;
  std::int32_t n = 0;
  std::int32_t mem_start = 0;
  std::int32_t mem_end = 0;
};

}  // namespace corvane::mpiforce
