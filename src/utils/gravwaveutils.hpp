#pragma once
// Gravitational-wave strain of the particle system in the quadrupole approximation, for a
// source at 3.1e24 cm seen along the z axis (hp, hx) and along the y axis (hpp, hxx).
#include "main/fort/arrays.hpp"

namespace corvane::gravwaveutils {

inline constexpr double distance_cm = 3.1e24;

// Equal-mass particles 1..npart with positions xyzh, velocities vxyz and accelerations axyz;
// dead and accreted particles are skipped.
void calculate_strain(double& hx, double& hp, double& hxx, double& hpp, const fort::cols<double, 4>& xyzh,
                      const fort::cols<double, 3>& vxyz, const fort::cols<double, 3>& axyz, double pmass, int npart);

}  // namespace corvane::gravwaveutils
