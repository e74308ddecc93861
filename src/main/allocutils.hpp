#pragma once
// Allocation of the large arrays, once and by name. Every array allocated here is counted in
// nbytes_allocated and, with iverbose above 1, reported by one row on the log. The contents
// are left uninitialised: the particle store first touches its arrays with all the threads
// (first_touch), so that their pages land on the memory of the threads that use them.
//
//   allocutils::allocate_array("xyzh", part::xyzh, 4, dim::maxp);
//
// Extents run from 1; the first one varies fastest. For a fort::cols<T, N> the extents before
// the last describe one column and must multiply to N (or to 0 for an empty array).
#include <cstddef>
#include <cstdint>
#include <limits>
#include <new>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include "main/fort/arrays.hpp"

namespace corvane::dtypekdtree {
struct kdnode;
}

namespace corvane::allocutils {

// Total bytes of all arrays allocated since the last release (updated atomically).
inline double nbytes_allocated = 0.0;

// Element size of a type text ("real(8)", "real(4)", "integer(8)", "integer(4)",
// "integer(1)", "kdnode"); 0 for an unknown text.
int element_size(std::string_view type);
// Counts the array's bytes and prints its report row (master process, iverbose > 1,
// non-empty arrays only). An unknown type text is a fatal error.
void print_allocation_stats(std::string_view name, std::span<const long> xdim,
                            std::string_view type);
// Writes zeros over the blocks, all in one parallel region: each thread zeroes the same share
// of every block, the share of the particles that a static loop gives it, so that the pages
// of freshly allocated memory land on the memory of the threads that later use them.
void first_touch(std::span<const std::span<std::byte>> blocks);
// "(f8.3,a3)": the size with 3 decimals and the unit " GB", " MB", " KB" or " B ".
std::string bytes2human(double bytes);

namespace detail {
[[noreturn]] void allocation_error(std::string_view name);

template <class T>
constexpr std::string_view type_text() {
  if constexpr (std::is_same_v<T, double>) return "real(8)";
  else if constexpr (std::is_same_v<T, float>) return "real(4)";
  else if constexpr (std::is_same_v<T, std::int64_t>) return "integer(8)";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "integer(4)";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "integer(1)";
  else if constexpr (std::is_same_v<T, dtypekdtree::kdnode>) return "kdnode";
  else static_assert(sizeof(T) == 0, "no allocator for this element type");
}

// Element count of the extents, or -1 when it overflows what can be addressed.
inline long element_count(std::span<const long> ext, std::size_t elsize) {
  long n = 1;
  for (long e : ext) {
    if (e <= 0) return 0;
    if (n > std::numeric_limits<long>::max() / e) return -1;
    n *= e;
  }
  if (static_cast<unsigned long>(n) > std::numeric_limits<std::size_t>::max() / 2 / elsize) return -1;
  return n;
}

template <class F>
void checked_allocate(std::string_view name, bool already, long count, F&& alloc) {
  if (already || count < 0) allocation_error(name);
  try {
    alloc();
  } catch (const std::bad_alloc&) {
    allocation_error(name);
  } catch (const std::length_error&) {
    allocation_error(name);
  }
}
}  // namespace detail

// Rank 1 (lower bound 1).
template <class T>
void allocate_array(std::string_view name, fort::vec<T>& x, long n1) {
  const long ext[] = {n1};
  detail::checked_allocate(name, x.allocated(), detail::element_count(ext, sizeof(T)),
                           [&] { x.allocate_uninit(n1); });
  print_allocation_stats(name, ext, detail::type_text<T>());
}

// Rank 2 with run-time extents, Fortran order.
template <class T>
void allocate_array(std::string_view name, fort::array2<T>& x, long n1, long n2) {
  const long ext[] = {n1, n2};
  detail::checked_allocate(name, x.allocated(), detail::element_count(ext, sizeof(T)),
                           [&] { x.allocate_uninit(n1, n2); });
  print_allocation_stats(name, ext, detail::type_text<T>());
}

// Ranks 2 to 4 stored as columns of N: all extents but the last make one column.
template <class T, int N, class... L>
void allocate_array(std::string_view name, fort::cols<T, N>& x, long n1, L... nrest) {
  static_assert(sizeof...(L) >= 1 && sizeof...(L) <= 3, "ranks 2 to 4");
  const long ext[] = {n1, static_cast<long>(nrest)...};
  constexpr std::size_t rank = 1 + sizeof...(L);
  long column = 1;
  for (std::size_t k = 0; k + 1 < rank; ++k) column *= ext[k] > 0 ? ext[k] : 0;
  const long ncol = column == 0 ? 0 : ext[rank - 1];
  const long count = (column != 0 && column != N) ? -1 : detail::element_count(ext, sizeof(T));
  detail::checked_allocate(name, x.allocated(), count, [&] { x.allocate_uninit(ncol); });
  print_allocation_stats(name, ext, detail::type_text<T>());
}

// Logical arrays are stored one byte per element but counted as 4-byte integers.
void allocate_array_logical(std::string_view name, fort::vec<std::int8_t>& x, long n1);

}  // namespace corvane::allocutils
