/*
 * Tables addressed by Fortran index ranges, stored inside the object and value-initialised. farr
 * and farr2 subtract each lower bound to reach one flat array, and both pass their indices through
 * KELDA_CHECK first.
 */
#pragma once
// Small fixed-size arrays with Fortran bounds for the library's tables: a(lo:hi) and
// a(lo1:hi1, lo2:hi2), the first index running fastest. With CORVANE_CHECK_BOUNDS every
// access is checked.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace corvane::kelda {

#ifdef CORVANE_CHECK_BOUNDS
[[noreturn]] inline void index_failure(long i, long lo, long hi) {
  std::fprintf(stderr, "kelda: array index %ld outside bounds %ld:%ld\n", i, lo, hi);
  std::abort();
}
// Each argument may be evaluated several times with checking on and not once with it off, so
// indices must be free of side effects.
#define KELDA_CHECK(i, lo, hi) \
  do {                         \
    if ((i) < (lo) || (i) > (hi)) ::corvane::kelda::index_failure((i), (lo), (hi)); \
  } while (0)
#else
#define KELDA_CHECK(i, lo, hi) ((void)0)
#endif

template <class T, long LO, long HI>
struct farr {
  T v[HI - LO + 1]{};
  static constexpr long size() { return HI - LO + 1; }
  constexpr T& operator()(long i) {
    KELDA_CHECK(i, LO, HI);
    return v[i - LO];
  }
  constexpr const T& operator()(long i) const {
    KELDA_CHECK(i, LO, HI);
    return v[i - LO];
  }
  void fill(const T& x) { std::fill(v, v + size(), x); }
};

template <class T, long LO1, long HI1, long LO2, long HI2>
struct farr2 {
  static constexpr long n1 = HI1 - LO1 + 1;
  T v[n1 * (HI2 - LO2 + 1)]{};
  constexpr T& operator()(long i, long j) {
    KELDA_CHECK(i, LO1, HI1);
    KELDA_CHECK(j, LO2, HI2);
    // With bounds 1:2 and 1:6, element (2, 3) sits at 1 + 2 * 2 = 5. Loops that vary i innermost
    // therefore walk memory in order.
    return v[(i - LO1) + n1 * (j - LO2)];
  }
  constexpr const T& operator()(long i, long j) const {
    KELDA_CHECK(i, LO1, HI1);
    KELDA_CHECK(j, LO2, HI2);
    return v[(i - LO1) + n1 * (j - LO2)];
  }
  void fill(const T& x) { std::fill(std::begin(v), std::end(v), x); }
};

}  // namespace corvane::kelda
