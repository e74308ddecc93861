#include "main/omputils.hpp"

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "main/fort/fort.hpp"

namespace corvane::omputils {

namespace {
bool locks_initialised = false;
}

void wait_passively_when_idle(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (omp_get_max_threads() <= 1) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) return;
  execv("/proc/self/exe", argv);
  // Still here: the restart failed; the policy already loaded stays, and so does the
  // environment the program was given.
  unsetenv("OMP_WAIT_POLICY");
}

void init_omp() {
  if (locks_initialised) return;
  for (long j = 0; j <= nlocks; ++j) omp_init_lock(&ipart_omp_lock(j));
  locks_initialised = true;
}

void info_omp() {
#pragma omp parallel default(none)
  {
    if (omp_get_thread_num() == 0) {
      fort::write(6, "(a,i4,a)", " Running in openMP on", omp_get_num_threads(), " threads");
    }
  }
}

void limits_omp(int n1, int n2, int& i1, int& i2) {
  if (omp_in_parallel() == 0) {
    i1 = std::max(n1, 1);
    i2 = n2;
    return;
  }
  const std::int64_t nthreads = omp_get_num_threads();
  const std::int64_t t = omp_get_thread_num();
  // Thread t takes entries n1 + t*len/T ... n1 - 1 + (t+1)*len/T: with n1 = 1 these are the
  // shares t*n2/T + 1 ... (t+1)*n2/T, and for any n1 they tile n1..n2 without overlap.
  const std::int64_t len = std::max<std::int64_t>(static_cast<std::int64_t>(n2) - n1 + 1, 0);
  i1 = static_cast<int>(n1 + (t * len) / nthreads);
  i2 = static_cast<int>(n1 - 1 + ((t + 1) * len) / nthreads);
}

void limits_omp_work(int n1, int n2, int& i1, int& i2, std::span<const double> work,
                     std::span<const std::int32_t> mask, int& iskip) {
  const bool parallel = omp_in_parallel() != 0;
  const int nthreads = parallel ? omp_get_num_threads() : 1;
  const int t = parallel ? omp_get_thread_num() : 0;
  const auto cost = [&](int i) {
    return mask[static_cast<std::size_t>(i - 1)] > 0 ? work[static_cast<std::size_t>(i - 1)] : 0.0;
  };
  iskip = 1;
  // The total and the running sums below use the same cost of entry i, work(i), so that
  // the shares add up to the whole range.
  double total = 0.0;
  for (int i = 1; i <= n2; ++i) total += cost(i);
  const double average = total / nthreads;
  if (average < 0x1p-52) {
    i1 = t + 1;
    i2 = n2;
    iskip = nthreads;
    return;
  }
  i1 = std::max(n1, 1);
  i2 = 0;
  double accumulated = 0.0;
  int share = 0;
  for (int i = std::max(n1, 1); i <= n2; ++i) {
    accumulated += cost(i);
    if (accumulated >= average) {
      if (share == t) {
        i2 = i;
        break;
      }
      ++share;
      i1 = i + 1;
      accumulated = 0.0;
    }
  }
  if (t == nthreads - 1) i2 = n2;
}

}  // namespace corvane::omputils
