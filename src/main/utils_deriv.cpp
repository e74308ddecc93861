// Timing of the phases of a derivative evaluation.
#include "main/utils_deriv.hpp"

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mpiutils.hpp"

namespace corvane::derivutils {

void do_timing(std::string_view label, float& tlast, float& tcpulast, const do_timing_opts& opts) {
  float t2 = 0.0f, tcpu2 = 0.0f;
  timing::get_timings(t2, tcpu2);
  const float dwall = t2 - tlast;
  const float dcpu = tcpu2 - tcpulast;
  // The reduction is collective, so every process has to reach it even though only process 0 logs
  // the sum. The timers below get the local CPU time.
  const float dcpusum = mpiutils::reduce_mpi_real4("+", dcpu);
  const std::string_view name = fort::trim_view(label);
  if (name == "dens") {
    timing::increment_timer(timer_dens, dwall, dcpu);
  } else if (name == "force") {
    timing::increment_timer(timer_force, dwall, dcpu);
  } else if (name == "link") {
    timing::increment_timer(timer_link, dwall, dcpu);
  }
  if (io::iverbose > 1 && io::id == 0) {
    // Presence decides, not the value: a start of false still opens a series, and start takes
    // precedence over lunit.
    if (opts.start) {
      timing::log_timing(label, dwall, dcpusum, {.start = true});
    } else if (opts.lunit) {
      timing::log_timing(label, dwall, dcpusum, {.iunit = *opts.lunit});
    } else {
      timing::log_timing(label, dwall, dcpusum);
    }
  }
  // Reusing the reading from the top leaves no gap between phases; the time spent logging counts
  // towards the next one.
  tlast = t2;
  tcpulast = tcpu2;
}

}  // namespace corvane::derivutils
