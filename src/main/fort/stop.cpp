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
  if (omp_get_level() > 0) {  // any parallel region, a team of one thread too
    flush_all();
    std::_Exit(status);
  }
  stop(status);
}

}  // namespace corvane::fort
