// General options: the defaults and what set_default_options resets in other modules.
#include "main/options.hpp"

#include <gtest/gtest.h>

#include "main/eos.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "main/viscosity.hpp"

namespace corvane {
namespace {

TEST(OptionsDefaults, ResetStoresEveryDefault) {
  // every field checked below first holds a value other than its default, so that a field the
  // reset forgets keeps that value and fails
  options::twallmax = 5.0f;
  options::nfulldump = 3;
  options::nmaxdumps = 7;
  options::idamp = 2;
  options::iexternalforce = 11;
  options::tolh = 1.0e-6;
  options::calc_erot = true;
  options::ishock_heating = 0;
  options::ipdv_heating = 0;
  options::iresistive_heating = 0;
  options::icooling = 3;
  options::alpha = 7.0;
  options::alphamax = 2.5;
  options::alphau = 0.3;
  options::beta = 4.0;
  options::rkill = 12.0;
  options::avdecayconst = 0.4;
  options::use_dustfrac = true;

  // One call must reach past the options namespace, so settings held by timestep, viscosity, part
  // and units are moved off their defaults too.
  timestep::c_cour = 0.1;
  timestep::c_force = 0.05;
  timestep::tmax = 3.0;
  timestep::dtmax = 0.2;
  timestep::nmax = 100;
  timestep::nout = 4;
  timestep::dtwallmax = 1.0f;
  timestep::tolv = 1.0e-4;
  timestep::xtol = 1.0e-3;
  timestep::dtmax_max = 5.0;

  viscosity::irealvisc = 2;
  viscosity::shearparam = 0.5;
  viscosity::bulkvisc = 0.7;

  // These are globals, and nothing here puts them back by hand: the call itself leaves them at
  // their defaults, hfact at 1.2 and udist at 1.0, for whatever test runs next.
  part::hfact = 1.5;
  units::udist = 1.496e13;
  options::set_default_options();

  // The comparisons are exact, with no tolerance, so the reset must store these very values; a
  // default that picks up a rounding error in its last bit fails.
  EXPECT_EQ(options::twallmax, 0.0f);
  EXPECT_EQ(options::nfulldump, 10);
  EXPECT_EQ(options::nmaxdumps, -1);
  EXPECT_EQ(options::idamp, 0);
  EXPECT_EQ(options::iexternalforce, 0);
  EXPECT_EQ(options::tolh, 1.0e-4);
  EXPECT_FALSE(options::calc_erot);
  EXPECT_EQ(options::ishock_heating, 1);
  EXPECT_EQ(options::ipdv_heating, 1);
  EXPECT_EQ(options::iresistive_heating, 1);
  EXPECT_EQ(options::icooling, 0);
  EXPECT_EQ(options::alpha, 1.0);  // no per-particle viscosity switches in this build
  EXPECT_EQ(options::alphamax, 1.0);
  EXPECT_EQ(options::alphau, 1.0);
  EXPECT_EQ(options::beta, 2.0);
  EXPECT_EQ(options::rkill, -1.0);
  EXPECT_EQ(options::avdecayconst, 0.1);
  EXPECT_FALSE(options::use_dustfrac);

  EXPECT_EQ(timestep::c_cour, 0.3);
  EXPECT_EQ(timestep::c_force, 0.25);
  EXPECT_EQ(timestep::tmax, 10.0);
  EXPECT_EQ(timestep::dtmax, 1.0);
  EXPECT_EQ(timestep::nmax, -1);
  EXPECT_EQ(timestep::nout, -1);
  EXPECT_EQ(timestep::dtwallmax, 43200.0f);
  EXPECT_EQ(timestep::tolv, 1.0e-2);
  EXPECT_EQ(timestep::xtol, 1.0e-7);
  EXPECT_EQ(timestep::dtmax_max, -1.0);

  EXPECT_EQ(viscosity::irealvisc, 0);
  EXPECT_EQ(viscosity::shearparam, 0.1);
  EXPECT_EQ(viscosity::bulkvisc, 0.0);

  EXPECT_EQ(part::hfact, 1.2);
  EXPECT_EQ(units::udist, 1.0);
}

// Two demands meet here: ieos 3, polyk2 1.0e-4 and iopacity_type 2 must go back to 1, 0.0 and 0,
// while polyk 0.0025 and qfacdisc 0.25 must come through the same call untouched. Resetting the
// whole group would fail the last two checks, and leaving it alone would fail the first three.
TEST(OptionsDefaults, ResetsEosChoiceButKeepsItsParameters) {
  eos::ieos = 3;
  eos::polyk = 0.0025;
  eos::polyk2 = 1.0e-4;
  eos::qfacdisc = 0.25;
  eos::iopacity_type = 2;
  options::set_default_options();
  EXPECT_EQ(eos::ieos, 1);
  EXPECT_EQ(eos::polyk2, 0.0);
  EXPECT_EQ(eos::iopacity_type, 0);
  EXPECT_EQ(eos::polyk, 0.0025);
  EXPECT_EQ(eos::qfacdisc, 0.25);
}

}  // namespace
}  // namespace corvane
