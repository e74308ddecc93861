#pragma once
// Generalised Newtonian potential of a relativistic point mass: a spatial part, a
// velocity-dependent part and its implicit velocity update. The speed of light in code units
// comes from the code units.
#include <span>

namespace corvane::extern_gnewton {

inline constexpr double tolv = 0.01;          // tolerance of the velocity iteration
inline constexpr double tolv2 = tolv * tolv;
inline constexpr int maxitsext = 50;          // largest number of force evaluations

// Subtracts the spatial acceleration M r g^2/r^3, g = 1 - 2M/(c^2 r), from the outputs and
// sets phi = -M/r; nothing changes at r^2 <= epsilon.
void get_gnewton_spatial_force(double xi, double yi, double zi, double mass, double& fextxi,
                               double& fextyi, double& fextzi, double& phi);
// Sets the velocity-dependent acceleration (left unchanged at r^2 <= epsilon).
void get_gnewton_vdependent_force(std::span<const double, 3> xyzi, std::span<const double, 3> veli,
                                  double mass, std::span<double, 3> fexti);
// Implicit velocity-dependent part of the second half-kick, by fixed-point iteration.
void update_gnewton_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                             double& fyi, double& fzi, std::span<double, 3> fexti, double dt,
                             double xi, double yi, double zi, double mass);
// Specific energy and angular momentum of a particle in the potential.
void get_gnewton_energy(std::span<const double, 3> xyzi, std::span<const double, 3> veli,
                        double mass, double& energy, double& angmomx, double& angmomy,
                        double& angmomz);

}  // namespace corvane::extern_gnewton
