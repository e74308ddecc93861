#pragma once
// Phase timers of the derivative evaluation and of the sink and external-force sub-steps.
#include "main/utils_timing.hpp"

namespace corvane::derivutils {

inline timing::timer timer_link;   // tree build
inline timing::timer timer_dens;   // density iteration
inline timing::timer timer_force;  // primitive variables and force loop
inline timing::timer timer_extf;   // sink and external-force sub-steps of the time step

}  // namespace corvane::derivutils
