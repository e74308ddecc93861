// Defaults of the general run-time options, which also reset the timestep and viscosity
// options, the code units, the smoothing-length factor and the equation-of-state choice.
#include "main/options.hpp"

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "main/viscosity.hpp"

namespace corvane::options {

// Copies from constant default objects, so a repeated call gives the same values and discards what
// an input file had set for these options. It must therefore run before the input file is read.
// The variables that have no entry in default_values, such as damp and use_hybrid, are not
// assigned in this body.
void set_default_options() {
  timestep::set_defaults_timestep();
  units::set_units();

  twallmax = defaults.twallmax;
  nfulldump = defaults.nfulldump;
  // Names qualified with part or eos take their defaults from that module's own object, so such a
  // default is changed there and not in default_values.
  part::hfact = part::defaults.hfact;
  part::bextx = part::defaults.bextx;
  part::bexty = part::defaults.bexty;
  part::bextz = part::defaults.bextz;
  nmaxdumps = defaults.nmaxdumps;
  idamp = defaults.idamp;
  iexternalforce = defaults.iexternalforce;
  tolh = defaults.tolh;
  calc_erot = defaults.calc_erot;
  rhofinal_cgs = defaults.rhofinal_cgs;
  eos::ieos = eos::defaults.ieos;
  ishock_heating = defaults.ishock_heating;
  ipdv_heating = defaults.ipdv_heating;
  iresistive_heating = defaults.iresistive_heating;
  icooling = defaults.icooling;
  eos::polyk2 = eos::defaults.polyk2;
  // Per-particle switches count as stored when maxalpha equals maxp; the test against zero keeps
  // out the case where both are 0. With maxalpha = maxp = 1000 alpha starts at 0.1, with maxalpha
  // = 0 at 1.0.
  alpha = (dim::maxalpha > 0 && dim::maxalpha == dim::maxp) ? defaults.alpha_switches : defaults.alpha;
  alphamax = defaults.alphamax;

  viscosity::set_defaults_viscosity();

  alphau = defaults.alphau;
  alphab = defaults.alphab;
  psidecayfac = defaults.psidecayfac;
  beta = defaults.beta;
  overcleanfac = defaults.overcleanfac;
  hdivbbmax_max = defaults.hdivbbmax_max;
  rkill = defaults.rkill;
  use_dustfrac = defaults.use_dustfrac;
  use_mcfost = defaults.use_mcfost;
  use_mcfost_stellar_parameters = defaults.use_mcfost_stellar_parameters;
  exchange_radiation_energy = defaults.exchange_radiation_energy;
  limit_radiation_flux = defaults.limit_radiation_flux;
  eos::iopacity_type = eos::defaults.iopacity_type;
  avdecayconst = defaults.avdecayconst;
}

}  // namespace corvane::options
