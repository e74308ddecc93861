/*
 * Keeps numerical data in flat contiguous storage and maps Fortran-style indices onto it. The
 * run-time sized containers own a heap buffer that is sized by allocate (filled with T{}) or
 * allocate_uninit (left as the element type's default initialisation leaves it), while the
 * compile-time sized one holds its elements inside the object. Element access subtracts the lower
 * bound and, in two dimensions, multiplies by the length of the first index. Raw pointers and
 * spans handed out refer to that buffer, so a later allocate or deallocate invalidates them.
 */
#pragma once
// Arrays with Fortran bounds. Every index that the system numbers (particles, sinks,
// types, columns) is 1-based and goes through these accessors; with CORVANE_CHECK_BOUNDS
// each access is checked.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#ifdef CORVANE_CHECK_BOUNDS
// The do/while wrapper makes the check a single statement that needs its semicolon. __FILE__ and
// __LINE__ expand inside the accessor, so the message locates the accessor and the call stack is
// needed to find the caller.
#define CORVANE_BOUNDS(cond, ...)                                                      \
  do {                                                                                 \
    if (!(cond)) ::corvane::fort::bounds_failure(__FILE__, __LINE__, __VA_ARGS__);     \
  } while (0)
#else
// The arguments vanish here unevaluated, so a condition must not have side effects, and the caller
// alone keeps the index in range.
#define CORVANE_BOUNDS(cond, ...) ((void)0)
#endif

namespace corvane::fort {

[[noreturn]] inline void bounds_failure(const char* file, int line, long i, long lo, long hi) {
  std::fprintf(stderr, "array index %ld outside bounds %ld:%ld at %s:%d\n", i, lo, hi, file, line);
  std::fflush(stderr);
  // Aborting rather than throwing keeps the call stack intact for a debugger or core dump.
  std::abort();
}

// Storage that is not zeroed on allocation: the large particle arrays are first touched
// by the threads that later use them.
template <class T>
struct uninit_allocator {
  using value_type = T;
  uninit_allocator() = default;
  template <class U>
  uninit_allocator(const uninit_allocator<U>&) {}
  T* allocate(std::size_t n) { return std::allocator<T>{}.allocate(n); }
  void deallocate(T* p, std::size_t n) { std::allocator<T>{}.deallocate(p, n); }
  // std::vector builds its elements through this hook. resize(n) passes no arguments and takes the
  // first branch; assign(n, value) passes the value and takes the second, so one buffer type
  // serves both kinds of allocation.
  template <class U, class... Args>
  void construct(U* p, Args&&... args) {
    if constexpr (sizeof...(Args) == 0) {
      ::new (static_cast<void*>(p)) U;  // default-init: no zero fill
    } else {
      ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
  }
  // The allocator has no state, so memory obtained from one instance may be released by another.
  bool operator==(const uninit_allocator&) const { return true; }
};

template <class T>
using buffer = std::vector<T, uninit_allocator<T>>;

// Rank-1 array with a settable lower bound (default 1): a(lo:hi).
template <class T>
class vec {
 public:
  vec() = default;
  explicit vec(long n, long lo = 1) { allocate(n, lo); }
  void allocate(long n, long lo = 1) {
    lo_ = lo;
    data_.assign(static_cast<std::size_t>(std::max(n, 0L)), T{});
  }
  // Numeric elements hold indeterminate values afterwards and must be written before they are
  // read.
  void allocate_uninit(long n, long lo = 1) {
    lo_ = lo;
    // Emptying first means a growing resize has no old elements to move, which would touch the new
    // pages from this thread.
    data_.clear();
    data_.resize(static_cast<std::size_t>(std::max(n, 0L)));
  }
  void deallocate() {
    // Swapping with an empty temporary returns the memory; clear() would keep the capacity.
    buffer<T>().swap(data_);
    lo_ = 1;
  }
  // An array allocated with zero elements also reports false, unlike Fortran's allocated().
  bool allocated() const { return !data_.empty(); }
  long size() const { return static_cast<long>(data_.size()); }
  long lbound() const { return lo_; }
  // For an empty array this is lo_ - 1, so a loop from lbound() to ubound() does not run.
  // allocate(5, 0) gives bounds 0 to 4.
  long ubound() const { return lo_ + size() - 1; }
  T& operator()(long i) {
    CORVANE_BOUNDS(i >= lo_ && i <= ubound(), i, lo_, ubound());
    return data_[static_cast<std::size_t>(i - lo_)];
  }
  const T& operator()(long i) const {
    CORVANE_BOUNDS(i >= lo_ && i <= ubound(), i, lo_, ubound());
    return data_[static_cast<std::size_t>(i - lo_)];
  }
  void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }
  // The span counts from 0 whatever the lower bound: span()[0] is the element at lbound().
  std::span<T> span() { return {data_.data(), data_.size()}; }
  std::span<const T> span() const { return {data_.data(), data_.size()}; }

 private:
  buffer<T> data_;
  long lo_ = 1;
};

// (N, n) array with the N components of one element stored together: a(k, i), k in 1..N,
// i in 1..n. Column i starts at data()[(i-1)*N].
template <class T, int N>
class cols {
 public:
  static constexpr int ncomp = N;
  cols() = default;
  explicit cols(long n) { allocate(n); }
  void allocate(long n) { data_.assign(static_cast<std::size_t>(std::max(n, 0L)) * N, T{}); n_ = std::max(n, 0L); }
  void allocate_uninit(long n) {
    data_.clear();
    data_.resize(static_cast<std::size_t>(std::max(n, 0L)) * N);
    n_ = std::max(n, 0L);
  }
  void deallocate() {
    buffer<T>().swap(data_);
    n_ = 0;
  }
  bool allocated() const { return n_ > 0; }
  long size2() const { return n_; }
  long size() const { return n_ * N; }
  T& operator()(int k, long i) {
    CORVANE_BOUNDS(k >= 1 && k <= N, k, 1, N);
    CORVANE_BOUNDS(i >= 1 && i <= n_, i, 1, n_);
    // With N = 4, a(2, 3) is at offset 2*4 + 1 = 9.
    return data_[static_cast<std::size_t>(i - 1) * N + static_cast<std::size_t>(k - 1)];
  }
  const T& operator()(int k, long i) const {
    CORVANE_BOUNDS(k >= 1 && k <= N, k, 1, N);
    CORVANE_BOUNDS(i >= 1 && i <= n_, i, 1, n_);
    return data_[static_cast<std::size_t>(i - 1) * N + static_cast<std::size_t>(k - 1)];
  }
  // The N components of element i.
  std::span<T, N> col(long i) {
    CORVANE_BOUNDS(i >= 1 && i <= n_, i, 1, n_);
    // The extent is part of the span's type, and its indices start at 0: col(i)[0] is a(1, i).
    return std::span<T, N>(data_.data() + static_cast<std::size_t>(i - 1) * N, N);
  }
  std::span<const T, N> col(long i) const {
    CORVANE_BOUNDS(i >= 1 && i <= n_, i, 1, n_);
    return std::span<const T, N>(data_.data() + static_cast<std::size_t>(i - 1) * N, N);
  }
  void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

 private:
  buffer<T> data_;
  // Counts columns, not values of T; the buffer holds n_ * N values.
  long n_ = 0;
};

// Rank-2 array with run-time extents a(1:n1, 1:n2), first index fastest (Fortran order).
template <class T>
class array2 {
 public:
  array2() = default;
  array2(long n1, long n2) { allocate(n1, n2); }
  void allocate(long n1, long n2) {
    n1_ = std::max(n1, 0L);
    n2_ = std::max(n2, 0L);
    data_.assign(static_cast<std::size_t>(n1_ * n2_), T{});
  }
  void allocate_uninit(long n1, long n2) {
    n1_ = std::max(n1, 0L);
    n2_ = std::max(n2, 0L);
    data_.clear();
    data_.resize(static_cast<std::size_t>(n1_ * n2_));
  }
  void deallocate() {
    buffer<T>().swap(data_);
    n1_ = n2_ = 0;
  }
  // False if either extent is zero.
  bool allocated() const { return !data_.empty(); }
  long size1() const { return n1_; }
  long size2() const { return n2_; }
  long size() const { return n1_ * n2_; }
  T& operator()(long i, long j) {
    CORVANE_BOUNDS(i >= 1 && i <= n1_, i, 1, n1_);
    CORVANE_BOUNDS(j >= 1 && j <= n2_, j, 1, n2_);
    // With n1_ = 3, a(2, 3) is at offset 2*3 + 1 = 7. Keeping i in the inner loop walks memory in
    // order.
    return data_[static_cast<std::size_t>((j - 1) * n1_ + (i - 1))];
  }
  const T& operator()(long i, long j) const {
    CORVANE_BOUNDS(i >= 1 && i <= n1_, i, 1, n1_);
    CORVANE_BOUNDS(j >= 1 && j <= n2_, j, 1, n2_);
    return data_[static_cast<std::size_t>((j - 1) * n1_ + (i - 1))];
  }
  void fill(const T& v) { std::fill(data_.begin(), data_.end(), v); }
  T* data() { return data_.data(); }
  const T* data() const { return data_.data(); }

 private:
  buffer<T> data_;
  long n1_ = 0, n2_ = 0;
};

}  // namespace corvane::fort

namespace corvane::fort {
// Fixed-size rank-1 array a(LO:LO+N-1), for module arrays with compile-time extents
// (npartoftype(1:8), the 120,001 locks indexed 0..120000 and so on).
template <class T, long N, long LO = 1>
struct arr {
  // The braces zero numeric elements even for a local variable. Copying the struct copies all N
  // elements.
  T v[N]{};
  static constexpr long lbound() { return LO; }
  static constexpr long ubound() { return LO + N - 1; }
  static constexpr long size() { return N; }
  constexpr T& operator()(long i) {
    CORVANE_BOUNDS(i >= LO && i < LO + N, i, LO, LO + N - 1);
    // With LO = 0 the index is used unchanged; with the default LO = 1, a(1) is v[0].
    return v[i - LO];
  }
  constexpr const T& operator()(long i) const {
    CORVANE_BOUNDS(i >= LO && i < LO + N, i, LO, LO + N - 1);
    return v[i - LO];
  }
  void fill(const T& x) { std::fill(v, v + N, x); }
  T* data() { return v; }
  const T* data() const { return v; }
  std::span<T> span() { return {v, static_cast<std::size_t>(N)}; }
  std::span<const T> span() const { return {v, static_cast<std::size_t>(N)}; }
};
}  // namespace corvane::fort
