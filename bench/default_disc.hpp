#pragma once
// The set-up's default disc: R from 1 to 150, Sigma ~ R^-1 with a smoothed inner edge,
// cs ~ R^-0.25, H/R = 0.05, mass 0.05 about unit mass, in code units with G = 1.
#include <cmath>

#include "main/part.hpp"
#include "main/units.hpp"
#include "setup/set_disc.hpp"

namespace bench_disc {

// Places the disc in the particle store from slot 1; npart is the number asked for on entry
// and placed on return, polyk the disc's cs^2 at R = 1 and alpha its artificial viscosity.
inline void place_default_disc(int& npart, double& polyk, double& alpha) {
  using namespace corvane;
  units::udist = 1.0;
  units::umass = 1.0;
  units::utime = std::sqrt(1.0 / 6.672041e-8);
  units::unit_velocity = units::udist / units::utime;
  polyk = 0.0;
  alpha = 0.005;
  setdisc::disc_opts opts;
  opts.disc_mass = 0.05;
  opts.ismooth = true;
  opts.inclination = 0.0;
  opts.alpha = &alpha;
  opts.verbose = false;
  setdisc::set_disc(0, 0, npart, 1.0, 150.0, 1.0, 0.25, 0.05, part::massoftype(1), 1.2, part::xyzh, part::vxyzu,
                    polyk, opts);
}

}  // namespace bench_disc
