#pragma once
// Index sorts: the data stay in place and indx(1..n) lists the entries in ascending order of
// their keys. Quicksort with median-of-three pivots, straight insertion below 7 entries and
// an explicit stack of sub-array bounds (the smaller part is always sorted first). Not stable.
#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "main/fort/arrays.hpp"

namespace corvane::sortutils {

inline constinit double x0 = 0.0, y0 = 0.0, z0 = 0.0;

inline constexpr int m = 7;
inline constexpr int nstack = 500;

// Squared distance of a particle column (x, y, z, h) from the origin.
inline double r2func(std::span<const double, 4> xyzh) {
  return xyzh[0] * xyzh[0] + xyzh[1] * xyzh[1] + xyzh[2] * xyzh[2];
}
void set_r2func_origin(double xorigin, double yorigin, double zorigin);
// Squared distance from the point set by set_r2func_origin.
inline double r2func_origin(std::span<const double, 4> xyzh) {
  const double dx = xyzh[0] - x0, dy = xyzh[1] - y0, dz = xyzh[2] - z0;
  return dx * dx + dy * dy + dz * dz;
}

namespace detail {
// Prints the stack-overflow message and stops with status 1.
[[noreturn]] void stack_exceeded(std::string_view routine);

// key(p) is the key of entry p (1-based); indx has at least n entries, indx[p-1] = indx(p).
template <class Key>
void index_sort(int n, Key&& key, std::span<std::int32_t> indx_out, std::string_view routine) {
  auto indx = [&](int p) -> std::int32_t& { return indx_out[static_cast<std::size_t>(p - 1)]; };
  for (int p = 1; p <= n; ++p) indx(p) = p;
  std::array<int, nstack + 1> istack{};
  int l = 1, ir = n, jstack = 0;
  for (;;) {
    if (ir - l < m) {
      for (int j = l + 1; j <= ir; ++j) {
        const std::int32_t indxt = indx(j);
        const double a = key(indxt);
        int i = j - 1;
        for (; i >= 1; --i) {
          if (key(indx(i)) <= a) break;
          indx(i + 1) = indx(i);
        }
        indx(i + 1) = indxt;
      }
      if (jstack == 0) return;
      ir = istack[static_cast<std::size_t>(jstack)];
      l = istack[static_cast<std::size_t>(jstack - 1)];
      jstack -= 2;
    } else {
      const int k = (l + ir) / 2;
      std::swap(indx(k), indx(l + 1));
      if (key(indx(l + 1)) > key(indx(ir))) std::swap(indx(l + 1), indx(ir));
      if (key(indx(l)) > key(indx(ir))) std::swap(indx(l), indx(ir));
      if (key(indx(l + 1)) > key(indx(l))) std::swap(indx(l + 1), indx(l));
      int i = l + 1, j = ir;
      const std::int32_t indxt = indx(l);
      const double a = key(indxt);
      for (;;) {
        do ++i; while (key(indx(i)) < a);
        do --j; while (key(indx(j)) > a);
        if (j < i) break;
        std::swap(indx(i), indx(j));
      }
      indx(l) = indx(j);
      indx(j) = indxt;
      jstack += 2;
      if (jstack > nstack) stack_exceeded(routine);
      if (ir - i + 1 >= j - l) {
        istack[static_cast<std::size_t>(jstack)] = ir;
        istack[static_cast<std::size_t>(jstack - 1)] = i;
        ir = j - 1;
      } else {
        istack[static_cast<std::size_t>(jstack)] = j - 1;
        istack[static_cast<std::size_t>(jstack - 1)] = l;
        l = i;
      }
    }
  }
}
}  // namespace detail

// indx(1..n) such that arr(indx(1)) <= arr(indx(2)) <= ...
void indexx(int n, std::span<const double> arr, std::span<std::int32_t> indx);

// As indexx with the key of entry p = func(column p of xyzh); func is evaluated at every
// comparison and must give the same value for the same column every time.
template <class Func>
void indexxfunc(int n, Func&& func, const fort::cols<double, 4>& xyzh, std::span<std::int32_t> indx) {
  detail::index_sort(
      n, [&](int p) { return func(xyzh.col(p)); }, indx, "indexxfunc");
}

}  // namespace corvane::sortutils
