#include "main/binaryutils.hpp"

#include <cmath>

#include "main/externalforces.hpp"
#include "main/physcon.hpp"

namespace corvane::binaryutils {

void get_e(double period, double ecc, double deltat, double& e) {
  constexpr double twopi = physcon::twopi_double;
  constexpr double tol = 1e-10;
  // Bisection halves a bracket of width 2 pi: 200 halvings are far more than the tolerance
  // needs, and bound the loop for input without a solution (a period that is not positive).
  constexpr int maxiter = 200;
  double mean = twopi / period * deltat;
  // Kepler's equation is periodic in the mean anomaly: reduce it into the bracket [0, 2 pi).
  if (mean < 0.0 || mean >= twopi) {
    mean = std::fmod(mean, twopi);
    if (mean < 0.0) mean += twopi;
  }
  double lo = 0.0, hi = twopi;
  e = pi;
  for (int iter = 0; iter < maxiter; ++iter) {
    const double mguess = e - ecc * std::sin(e);
    if (std::abs(mean - mguess) <= tol) return;
    if (mguess > mean) {
      hi = e;
    } else {
      lo = e;
    }
    e = 0.5 * (lo + hi);
  }
}

void get_orbit_bits(const std::array<double, 3>& vel, const std::array<double, 3>& rad, double m1,
                    int iexternalforce, double& semia, double& ecc, double& ra, double& rp) {
  const std::array<double, 3> hvec{rad[1] * vel[2] - rad[2] * vel[1], rad[2] * vel[0] - rad[0] * vel[2],
                                   rad[0] * vel[1] - rad[1] * vel[0]};
  const double h2 = hvec[0] * hvec[0] + hvec[1] * hvec[1] + hvec[2] * hvec[2];
  const double r = std::sqrt(rad[0] * rad[0] + rad[1] * rad[1] + rad[2] * rad[2]);
  const double v2 = vel[0] * vel[0] + vel[1] * vel[1] + vel[2] * vel[2];
  const double energy = 0.5 * v2 - m1 / r;
  if (iexternalforce == externalforces::iext_einsteinprec) {
    // point mass with the Einstein-precession term, potential -M/r (1 + 3/r)
    const double eprime = energy - 3.0 * m1 / (r * r);
    ecc = std::sqrt(2.0 * eprime * (h2 - 6.0 * m1 * m1) / (m1 * m1) + 1.0);
    semia = -m1 / (2.0 * eprime);
  } else {
    ecc = std::sqrt(2.0 * energy * h2 / (m1 * m1) + 1.0);
    semia = -m1 / (2.0 * energy);
  }
  ra = (1.0 + ecc) * semia;
  rp = semia * (1.0 - ecc);
}

}  // namespace corvane::binaryutils
