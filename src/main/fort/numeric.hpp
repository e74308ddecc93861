#pragma once
// Fortran intrinsic arithmetic with the Fortran rules.
#include <cmath>
#include <cstdint>
#include <limits>

namespace corvane::fort {

// Integer power by multiplication: ipow<3>(x) = x*x*x.
template <int N, class T>
constexpr T ipow(T x) {
  if constexpr (N == 0) {
    return T(1);
  } else if constexpr (N < 0) {
    return T(1) / ipow<-N>(x);
  } else if constexpr (N % 2 == 0) {
    T h = ipow<N / 2>(x);
    return h * h;
  } else {
    return x * ipow<N - 1>(x);
  }
}

// MODULO: result has the sign of p.
template <class T>
constexpr T modulo(T a, T p) {
  if constexpr (std::is_integral_v<T>) {
    T r = a % p;
    if (r != 0 && ((r < 0) != (p < 0))) r += p;
    return r;
  } else {
    T r = std::fmod(a, p);
    if (r != 0 && ((r < 0) != (p < 0))) r += p;
    return r;
  }
}

// MOD: result has the sign of a.
template <class T>
constexpr T mod(T a, T p) {
  if constexpr (std::is_integral_v<T>) {
    return a % p;
  } else {
    return std::fmod(a, p);
  }
}

// NINT: nearest integer, halves away from zero.
inline long nint(double x) { return std::lround(x); }
// INT into the integer type I, saturating at its limits instead of overflowing (a NaN gives
// the largest value): for counts and bins formed from ratios that can be huge.
template <class I>
constexpr I ftrunc_sat(double x) {
  if (!(x < static_cast<double>(std::numeric_limits<I>::max()))) return std::numeric_limits<I>::max();
  if (x <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  return static_cast<I>(x);
}

// TINY and EPSILON and HUGE of the 8-byte and 4-byte reals.
inline constexpr double tiny8 = std::numeric_limits<double>::min();
inline constexpr double epsilon8 = std::numeric_limits<double>::epsilon();
inline constexpr double huge8 = std::numeric_limits<double>::max();
inline constexpr float tiny4 = std::numeric_limits<float>::min();
inline constexpr float epsilon4 = std::numeric_limits<float>::epsilon();
inline constexpr float huge4 = std::numeric_limits<float>::max();

}  // namespace corvane::fort
