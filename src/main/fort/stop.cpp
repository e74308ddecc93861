// Program stops: flush every unit, then unwind to main() or, inside a parallel region,
// end the process at once (an exception must not leave an OpenMP region).
#include "main/fort/stop.hpp"

#include <omp.h>

#include <cstdlib>

#include "main/fort/units.hpp"

namespace corvane::fort {

void stop(int status) {
  flush_all();
  throw io::program_exit{status};
}

void stop_anywhere(int status) {
  if (omp_in_parallel() != 0) {
    flush_all();
    std::_Exit(status);
  }
  stop(status);
}

}  // namespace corvane::fort
