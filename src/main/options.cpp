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

void set_default_options() {
  timestep::set_defaults_timestep();
  units::set_units();

  twallmax = 0.0f;
  nfulldump = 10;
  part::hfact = 1.2;
  part::bextx = 0.0;
  part::bexty = 0.0;
  part::bextz = 0.0;
  nmaxdumps = -1;
  idamp = 0;
  iexternalforce = 0;
  tolh = 1.0e-4;
  calc_erot = false;
  rhofinal_cgs = 0.0;
  eos::ieos = 1;
  ishock_heating = 1;
  ipdv_heating = 1;
  iresistive_heating = 1;
  icooling = 0;
  eos::polyk2 = 0.0;
  // the minimum of the per-particle switches when they are stored for every particle
  alpha = (dim::maxalpha > 0 && dim::maxalpha == dim::maxp) ? 0.1 : 1.0;
  alphamax = 1.0;

  viscosity::set_defaults_viscosity();

  alphau = 1.0;
  alphab = 1.0;
  psidecayfac = 1.0;
  beta = 2.0;
  overcleanfac = 1.0;
  hdivbbmax_max = 1.0;
  rkill = -1.0;
  use_dustfrac = false;
  use_mcfost = false;
  use_mcfost_stellar_parameters = false;
  exchange_radiation_energy = false;
  limit_radiation_flux = false;
  eos::iopacity_type = 0;
  avdecayconst = 0.1;
}

}  // namespace corvane::options
