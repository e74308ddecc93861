#pragma once
// Allocation and release of the particle store and the tree arrays, with the memory banner.
#include <optional>

namespace corvane::memory {

struct memory_opts {
  // Allocate or free the particle store only, leaving out the tree arrays (false when absent).
  std::optional<bool> part_only;
};

// Makes the store hold n particles. When it already holds n or more, only missing tree
// arrays are added (unless part_only) and nothing is printed. A larger n releases the old
// store with a warning and allocates anew; the old contents are not kept.
void allocate_memory(int n, const memory_opts& opts = {});
// Frees the particle store and, unless part_only is true, the tree arrays; the byte counter
// and every run-time bound return to 0.
void deallocate_memory(const memory_opts& opts = {});

}  // namespace corvane::memory
