#include "main/omputils.hpp"
#include "main/io.hpp"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/fort/fort.hpp"

namespace corvane::omputils {

namespace {

// Gives the calling thread every processor of the runtime's places, which are the processors
// the program was started with (or those the user's places name): a runtime that binds has
// pinned the initial thread to the first place alone. No places: nothing was bound.
void unbind_from_first_place() {
  const int nplaces = omp_get_num_places();
  if (nplaces <= 0) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> ids;
  for (int p = 0; p < nplaces; ++p) {
    ids.assign(static_cast<std::size_t>(std::max(omp_get_place_num_procs(p), 0)), -1);
    if (!ids.empty()) omp_get_place_proc_ids(p, ids.data());
    for (const int id : ids) {
      if (id >= 0 && id < CPU_SETSIZE) CPU_SET(id, &set);
    }
  }
  if (CPU_COUNT(&set) > 0) sched_setaffinity(0, sizeof set, &set);
}
}  // namespace

void wait_passively_when_idle(char** argv) {
  if (std::getenv("OMP_WAIT_POLICY") != nullptr || std::getenv("GOMP_SPINCOUNT") != nullptr) return;
  if (omp_get_max_threads() <= 1) return;
  if (setenv("OMP_WAIT_POLICY", "passive", 0) != 0) return;
  cpu_set_t bound;
  const bool have_bound = sched_getaffinity(0, sizeof bound, &bound) == 0;
  unbind_from_first_place();
  execv("/proc/self/exe", argv);
  // Still here: the restart failed; the policy already loaded stays, and so do the
  // environment the program was given and the thread's binding.
  unsetenv("OMP_WAIT_POLICY");
  if (have_bound) sched_setaffinity(0, sizeof bound, &bound);
}

void init_omp() {
  // A local static is initialised exactly once, and every other caller, on any thread, waits
  // until it is: the first lock taken from inside a parallel loop initialises them all safely.
  static const bool initialised = [] {
    for (long j = 0; j <= nlocks; ++j) omp_init_lock(&ipart_omp_lock(j));
    return true;
  }();
  static_cast<void>(initialised);
}

void info_omp() {
  const int iprint = io::iprint;
#pragma omp parallel default(none) shared(iprint)
  {
    if (omp_get_thread_num() == 0) {
      fort::write(iprint, "(a,i4,a)", " Running in openMP on", omp_get_num_threads(), " threads");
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
