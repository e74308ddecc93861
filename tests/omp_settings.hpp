#pragma once
// The OpenMP thread count and loop schedule of the runtime, saved for the length of a scope
// and put back when it ends (a failed assertion or an exception included), for tests that run
// the same work at several thread counts or schedules.
#include <omp.h>

namespace corvane::testing_util {

class kept_omp_settings {
 public:
  kept_omp_settings() : threads_(omp_get_max_threads()) { omp_get_schedule(&kind_, &chunk_); }
  ~kept_omp_settings() {
    omp_set_num_threads(threads_);
    omp_set_schedule(kind_, chunk_);
  }
  kept_omp_settings(const kept_omp_settings&) = delete;
  kept_omp_settings& operator=(const kept_omp_settings&) = delete;
  int threads() const { return threads_; }

 private:
  int threads_;
  omp_sched_t kind_ = omp_sched_static;
  int chunk_ = 0;
};

}  // namespace corvane::testing_util
