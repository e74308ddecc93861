#pragma once
// State of the leapfrog step shared with the timestep bookkeeping.
#include "main/utils_indtimesteps.hpp"

namespace corvane::step_lf_global {

// Per-bin table: step, half step, inverse step and mid-step time of bins 0..30
// (rows timestep_ind::itdt, ithdt, itdt1, ittwas).
inline timestep_ind::bin_table ibin_dts{};

}  // namespace corvane::step_lf_global
