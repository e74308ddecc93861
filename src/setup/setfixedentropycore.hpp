#pragma once
// Softened stellar core of constant specific entropy: inside the core point the gas keeps
// the profile's entropy there and stands in hydrostatic equilibrium with its own gravity and
// that of a point mass softened with the cubic-spline kernel. The point mass is found by
// shooting inward until the gas mass left over at the centre vanishes. cgs inside; rcore in
// solar radii and mcore in solar masses at the boundary.
#include <span>

#include "main/fort/arrays.hpp"

namespace corvane::setfixedentropycore {

inline constinit int ientropy = 0;  // entropy formula of eos::entropy: 1 ideal gas, 2 plus radiation

inline constexpr double fac_start = 0.05;
inline constexpr double mass_tol = 1e-10;
inline constexpr double rho_start = 1e-8;
inline constexpr double dfac = 1e-12;
inline constexpr double eoserr = 1e-9;
// Caps of the density iteration and of the shooting.
inline constexpr int max_rho_iterations = 500;
inline constexpr int max_shots = 100000;

// Error codes (besides those of the temperature inversion).
inline constexpr int ierr_rho_from_p_s = 10;  // the density iteration did not converge
inline constexpr int ierr_shots = 11;         // the shooting reached its cap

void set_fixeds_softened_core(double& mcore, double rcore, std::span<double> rho,
                              std::span<double> r, std::span<double> pres, std::span<double> m,
                              std::span<double> ene, std::span<double> temp, int& ierr);
// Shooting on the working arrays (index 0 at the centre, icore the core point); mcore in g.
// Returns 0 or one of the codes above.
int calc_rho_and_pres(const fort::vec<double>& r, double& mcore, double mh, fort::vec<double>& rho,
                      fort::vec<double>& pres);
// One inward integration; returns 0 or ierr_rho_from_p_s.
int one_shot(double sc, const fort::vec<double>& r, double mcore, double msoft,
             fort::vec<double>& rho, fort::vec<double>& pres, double& mass);
double gcore(double r, double rcore);
// Density with pressure pres and entropy s, Newton iteration from 1e-8 g/cm^3; returns 0,
// or 1 when it does not converge within max_rho_iterations (rho then holds the last iterate).
int get_rho_from_p_s(double pres, double s, double& rho);
void calc_mass_from_rho(std::span<const double> r, std::span<const double> rho, std::span<double> m);

}  // namespace corvane::setfixedentropycore
