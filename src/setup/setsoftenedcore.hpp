#pragma once
// Replaces the centre of a tabulated stellar profile (cgs, centre first) by a softened core:
// a point mass mcore (solar masses) inside the core radius rcore (solar radii), surrounded by
// gas in hydrostatic equilibrium with it, by the cubic density law (isoftcore 1) or the
// constant-entropy law (isoftcore 2). isofteningopt: 1 rcore given, mcore found; 2 mcore
// given, rcore found; 3 both given and tested. On return from a call that builds a core the
// six arrays r, den, pres, m, ene, temp run outermost point first and m excludes the point
// mass; x and y keep their order. Every failure stops the program.
#include <span>

namespace corvane::setsoftenedcore {

void set_softened_core(int isoftcore, int isofteningopt, std::span<double> r, std::span<double> den,
                       std::span<double> pres, std::span<double> m, std::span<double> ene,
                       std::span<double> temp, std::span<double> x, std::span<double> y,
                       double& rcore, double& mcore, int& ierr);
// Composition at the point nearest to half the stellar radius.
void get_composition(std::span<const double> r, std::span<const double> den,
                     std::span<const double> pres, std::span<const double> temp,
                     std::span<const double> x, std::span<const double> y, double& xfixed,
                     double& zfixed, double& mu);

}  // namespace corvane::setsoftenedcore
