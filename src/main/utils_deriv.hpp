#pragma once
// Phase timers of the derivative evaluation and of the sink and external-force sub-steps.
#include <optional>
#include <string_view>

#include "main/utils_timing.hpp"

namespace corvane::derivutils {

inline timing::timer timer_link;   // tree build
inline timing::timer timer_dens;   // density iteration
inline timing::timer timer_force;  // primitive variables and force loop
inline timing::timer timer_extf;   // sink and external-force sub-steps of the time step

struct do_timing_opts {
  std::optional<bool> start = {};  // present: this phase opens a new series of the log
  std::optional<int> lunit = {};   // unit of the log line
};
// Books the wall and CPU time since (tlast, tcpulast) to the timer of the phase label
// ("dens", "force" or "link"; any other label books nothing), logs it when verbose, and
// moves (tlast, tcpulast) to now.
void do_timing(std::string_view label, float& tlast, float& tcpulast, const do_timing_opts& opts = {});

}  // namespace corvane::derivutils
