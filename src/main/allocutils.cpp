/*
 * Keeps a running byte count of named arrays, reports them on the log and zeroes fresh memory in
 * parallel. Logical arrays are checked and allocated before they are counted. Sizes come from a
 * type text and the extents, so the text decides what is counted. The byte total is shared by all
 * threads and updated atomically.
 */
#include "main/allocutils.hpp"

#include <omp.h>

#include <cstring>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::allocutils {

int element_size(std::string_view type) {
  if (type == "real(8)" || type == "integer(8)") return 8;
  if (type == "real(4)" || type == "integer(4)") return 4;
  if (type == "integer(1)") return 1;
  if (type == "kdnode") return 52;  // 3+2 reals of 8 bytes and 3 integers of 4, unpadded
  return 0;
}

void print_allocation_stats(std::string_view name, std::span<const long> xdim,
                            std::string_view type) {
  const int elsize = element_size(type);
  if (elsize == 0) io::fatal("memory", "invalid data type chosen for memory allocation");
  double bytes = elsize;
  // Multiplying in double avoids integer overflow, and a negative extent counts as zero.
  for (long e : xdim) bytes *= static_cast<double>(e > 0 ? e : 0);

  std::string dimstring = "(";
  for (std::size_t k = 0; k < xdim.size(); ++k) {
    if (k > 0) dimstring += ',';
    dimstring += std::to_string(xdim[k]);
  }
  dimstring += ')';

#pragma omp atomic
  nbytes_allocated += bytes;

  // Each process has counted its own bytes by now; only the row is limited to the master.
  if (io::id == io::master && bytes > 0.0 && io::iverbose > 1) {
    fort::write(io::iprint, "(a10,a22,a14,a11)", type, name, fort::fixed(dimstring, 14),
                bytes2human(bytes));
  }
}

void first_touch(std::span<const std::span<std::byte>> blocks) {
#pragma omp parallel default(none) shared(blocks)
  {
    const std::size_t nt = static_cast<std::size_t>(omp_get_num_threads());
    const std::size_t t = static_cast<std::size_t>(omp_get_thread_num());
    for (const std::span<std::byte>& b : blocks) {
      // Shares join without gaps: 10 bytes over 4 threads split at 0, 2, 5, 7 and 10.
      const std::size_t lo = b.size() * t / nt, hi = b.size() * (t + 1) / nt;
      if (hi > lo) std::memset(b.data() + lo, 0, hi - lo);
    }
  }
}

std::string bytes2human(double bytes) {
  constexpr double kb = 1024.0, mb = 1048576.0, gb = 1073741824.0;
  // The comparisons are strict, so exactly 1024 bytes prints as 1024.000 B and 1536 as 1.500 KB.
  if (bytes > gb) return fort::format("(f8.3,a3)", bytes / gb, " GB");
  if (bytes > mb) return fort::format("(f8.3,a3)", bytes / mb, " MB");
  if (bytes > kb) return fort::format("(f8.3,a3)", bytes / kb, " KB");
  return fort::format("(f8.3,a3)", bytes, " B ");
}

void allocate_array_logical(std::string_view name, fort::vec<std::int8_t>& x, long n1) {
  const long ext[] = {n1};
  detail::checked_allocate(name, x.allocated(), detail::element_count(ext, 4),
                           [&] { x.allocate_uninit(n1); });
  print_allocation_stats(name, ext, "integer(4)");
}

namespace detail {
void allocation_error(std::string_view name) {
  io::fatal("memory", std::string(name) + " allocation error");
}
}  // namespace detail

}  // namespace corvane::allocutils
