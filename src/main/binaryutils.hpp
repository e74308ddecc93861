#pragma once
// Kepler's equation and the orbital elements of a test particle about a point mass (G = 1).
#include <array>

#include "main/physcon.hpp"

namespace corvane::binaryutils {

inline constexpr double pi = physcon::pi_double;

// Eccentric anomaly e (radians) at time deltat after pericentre of an orbit of the given period
// and eccentricity: Kepler's equation solved by bisection, the mean anomaly first reduced to
// [0, 2 pi).
void get_e(double period, double ecc, double deltat, double& e);

// Semi-major axis, eccentricity, apocentre and pericentre of a test particle at rad moving with
// vel about a mass m1 at the origin; iexternalforce 11 adds the Einstein-precession term.
void get_orbit_bits(const std::array<double, 3>& vel, const std::array<double, 3>& rad, double m1,
                    int iexternalforce, double& semia, double& ecc, double& ra, double& rp);

}  // namespace corvane::binaryutils
