#pragma once
// Two formulas of the time-dependent artificial-viscosity switch: a shock indicator from the
// velocity gradient and the local viscosity parameter it drives.
#include <algorithm>
#include <span>

namespace corvane::cullendehnen {

// dvdx(3(i-1)+j) = dv_i/dx_j. Returns s^2/(|curl v|^2 + s^2) with s = max(-div v, 0): 1 for
// pure compression (or no gradient at all), 0 for pure shear, rotation or expansion.
inline double xi_limiter(std::span<const float, 9> dvdx) {
  const double d = static_cast<double>(dvdx[0]) + static_cast<double>(dvdx[4]) + static_cast<double>(dvdx[8]);
  const double c1 = static_cast<double>(dvdx[7]) - static_cast<double>(dvdx[5]);
  const double c2 = static_cast<double>(dvdx[2]) - static_cast<double>(dvdx[6]);
  const double c3 = static_cast<double>(dvdx[3]) - static_cast<double>(dvdx[1]);
  const double s = std::max(-d, 0.0);
  const double denom = c1 * c1 + c2 * c2 + c3 * c3 + s * s;
  return denom > 0.0 ? s * s / denom : 1.0;
}

// Local viscosity parameter from the rate of change of the velocity divergence.
inline double get_alphaloc(double divvdti, double spsoundi, double hi, double xi_lim, double alphamin,
                           double alphamax) {
  const double cs2 = spsoundi * spsoundi;
  if (cs2 <= 2.220446049250313e-16) return alphamin;
  const double a = 10.0 * hi * hi * xi_lim * std::max(-divvdti, 0.0) / cs2;
  return std::max(alphamin, std::min(a, alphamax));
}

}  // namespace corvane::cullendehnen
