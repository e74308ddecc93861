#pragma once
// Compaction of the entries that pass a test done four at a time in vector registers: the
// comparison's bit mask picks, from a table, the offsets of the entries that passed, which
// are then stored together in one go. The order of the entries is kept.
#include <cstdint>

namespace corvane::select4 {

struct offset_table {
  alignas(16) std::int32_t off[16][4];  // offsets of the set bits of each mask, in order
  std::int8_t count[16];                // number of set bits of each mask
  constexpr offset_table() : off{}, count{} {
    for (int mask = 0; mask < 16; ++mask) {
      int n = 0;
      for (int b = 0; b < 4; ++b) {
        if ((mask >> b) & 1) off[mask][n++] = b;
      }
      count[mask] = static_cast<std::int8_t>(n);
    }
  }
};
inline constexpr offset_table offsets{};

}  // namespace corvane::select4
