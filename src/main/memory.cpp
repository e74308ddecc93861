/*
 * Sizes, allocates and frees the particle and tree arrays as one unit. Both functions work through
 * shared state, the byte counter and the run-time bounds in dim, which tell a later call whether
 * the present store is large enough.
 */
#include "main/memory.hpp"

#include <string>

#include "main/allocutils.hpp"
#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/linklist.hpp"
#include "main/part.hpp"

namespace corvane::memory {

void allocate_memory(int n, const memory_opts& opts) {
  const bool part_only = opts.part_only.value_or(false);

  // With room for 1000 particles, a request for 800 returns here and the bounds stay as they are.
  if (allocutils::nbytes_allocated > 0.0 && dim::maxp >= n) {
    if (!part_only && !linklist::ifirstincell.allocated()) linklist::allocate_linklist();
    return;
  }

  dim::update_max_sizes(n);
  if (io::nprocs == 1) {
    fort::write(io::iprint, "(a)", "");
    fort::write(io::iprint, "(a)", part_only ? "--> ALLOCATING PART ARRAYS" : "--> ALLOCATING ALL ARRAYS");
  }

  if (allocutils::nbytes_allocated > 0.0) {
    io::warning("memory",
                "Attempting to allocate memory, but memory is already allocated.  "
                "Deallocating and then allocating again.");
    deallocate_memory({.part_only = part_only});
    // deallocate_memory has just set the bounds to 0, so they must be set to n again before the
    // allocators, which take no size argument, are called.
    dim::update_max_sizes(n);
  }

  part::allocate_part();
  if (!part_only) linklist::allocate_linklist();

  const std::string sizestring = allocutils::bytes2human(allocutils::nbytes_allocated);
  if (io::nprocs == 1) {
    const std::string hyphens(60, '-');
    fort::write(io::iprint, "(a)", hyphens);
    fort::write(io::iprint, "(1x,a,a,a,1x,i11)", "Total memory allocated to arrays: ", sizestring, " n = ", n);
    fort::write(io::iprint, "(a)", hyphens);
  } else {
    fort::write(io::iprint, "(1x,i11,1x,a,a)", io::id, "allocated ", sizestring);
  }
}

void deallocate_memory(const memory_opts& opts) {
  part::deallocate_part();
  if (!opts.part_only.value_or(false)) linklist::deallocate_linklist();
  allocutils::nbytes_allocated = 0.0;
  dim::update_max_sizes(0);
}

}  // namespace corvane::memory
