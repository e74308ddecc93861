#pragma once
// The start values of the equation-of-state parameters, for tests that change them: the
// option defaults reset only the choice and polyk2.
#include "main/eos.hpp"
#include "main/eos_helmholtz.hpp"
#include "main/options.hpp"

namespace corvane::testing_eos {

inline void reset_eos_parameters() {
  options::set_default_options();
  eos::polyk = 0.0;
  eos::gamma = 0.0;
  eos::gmw = 2.381;
  eos::qfacdisc = 0.75;
  eos::isink = 0;
  eos::temperature_coef = 0.0;
  eos::x_in = 0.74;
  eos::z_in = 0.02;
  eos::done_init_eos = false;
  eos::drhocrit0 = 0.5;
  eos::rhocrit0cgs = 1.0e-18;
  eos::rhocrit1cgs = 1.0e-14;
  eos::rhocrit2cgs = 1.0e-10;
  eos::rhocrit3cgs = 1.0e-3;
  eos::gamma1 = 1.4;
  eos::gamma2 = 1.1;
  eos::gamma3 = 5.0 / 3.0;
  eos::gamma0pwp = 5.0 / 3.0;
  eos::gamma1pwp = 3.166;
  eos::gamma2pwp = 3.573;
  eos::gamma3pwp = 3.281;
  eos::rhocrit0pwpcgs = 2.6278e12;
  eos::rhocrit1pwpcgs = 5.01187e14;
  eos::rhocrit2pwpcgs = 1.0e15;
  eos::p1pwpcgs = 2.46604e34;
  eos_helmholtz::relaxflag = 1;
  eos::reset_read_counts_eos();
}

}  // namespace corvane::testing_eos
