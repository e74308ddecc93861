#pragma once
// The equation-of-state parameters and options back at their defaults, with the derived state
// of an uninitialised equation of state, for tests that change them.
#include "main/eos.hpp"
#include "main/eos_helmholtz.hpp"
#include "main/options.hpp"

namespace corvane::testing_eos {

inline void reset_eos_parameters() {
  options::set_default_options();
  eos::set_defaults_eos();
  eos::temperature_coef = 0.0;
  eos::done_init_eos = false;
  eos_helmholtz::relaxflag = eos_helmholtz::defaults.relaxflag;
  eos::reset_read_counts_eos();
}

}  // namespace corvane::testing_eos
