#pragma once
// Initial magnetic field of a particle set, asked on the terminal: a uniform cartesian or a
// toroidal field, its strength given in Gauss, in code units, as an Alfven speed, a plasma
// beta or a mass-to-flux ratio.
#include <cstdint>

#include "main/fort/arrays.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"

namespace corvane::setbfield {

using physcon::pi;
// critical mass-to-flux ratio of a uniform sphere, in code units: (2/3) 0.53 sqrt(5/pi)
inline constexpr double rmasstoflux_crit = 0.44575341222283754;

// Fills rows 1-3 of Bxyz for particles 1..npart and returns the uniform external field.
void set_bfield(int npart, const fort::arr<std::int32_t, part::maxtypes>& npartoftype, const fort::cols<double, 4>& xyzh,
                const fort::arr<double, part::maxtypes>& massoftype, const fort::cols<double, 3>& vxyzu, double polyk,
                fort::cols<double, 3>& Bxyz, double& Bextx, double& Bexty, double& Bextz);

}  // namespace corvane::setbfield
