#pragma once
// The record of one leaf cell in the density iteration: copies of its particles' inputs,
// their current and starting smoothing lengths, their kernel sums and the cell's search
// sphere. A plain fixed-size value, owned by the thread that works on the cell.
#include <cstdint>

#include "main/dim.hpp"
#include "main/fort/arrays.hpp"

namespace corvane::mpidens {

inline constexpr int size_xpartvecdens = 15;  // per-particle inputs
inline constexpr int size_rhosums = 42;       // per-particle kernel sums

struct celldens {
  fort::arr<double, dim::minpart> h;
  fort::arr<double, dim::minpart> h_old;  // h at the start of the call: the convergence scale
  // xpartvec(l)(k) is input k of cell particle l, rhosums(l)(k) its sum k: the sums of
  // one particle are one contiguous block.
  fort::arr<fort::arr<double, size_xpartvecdens>, dim::minpart> xpartvec;
  fort::arr<fort::arr<double, size_rhosums>, dim::minpart> rhosums;
  fort::arr<double, 3> xpos;  // centre of the search sphere
  double xsizei = 0.0;        // enclosing radius of the cell
  double rcuti = 0.0;         // search radius about the cell: 2 hmax
  double hmax = 0.0;          // the node's hmax; after each pass 1.01 x the largest h
  std::int32_t icell = 0;
  std::int32_t npcell = 0;
  fort::arr<std::int32_t, dim::minpart> arr_index;  // positions in the tree order
  std::int32_t owner = 0;
  std::int32_t nits = 0;
  std::int32_t nneightry = 0;  // length of the current neighbour list
  fort::arr<std::int32_t, dim::minpart> nneigh;  // 1 + same-type neighbours inside 2h
  std::int32_t waiting_index = 0;
  fort::arr<std::int32_t, dim::maxprocs> remote_export;  // logical(4) per process
  fort::arr<std::int8_t, dim::minpart> iphase;
  fort::arr<std::int8_t, 6> pad;
};

// A stack of cells for the exchange between processes (never filled by one process).
struct stackdens {
  fort::vec<celldens> cells;
  std::int32_t maxlength = 0;
  std::int32_t n = 0;
  std::int32_t mem_start = 0;
  std::int32_t mem_end = 0;
};

}  // namespace corvane::mpidens
