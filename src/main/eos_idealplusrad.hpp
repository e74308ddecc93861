#pragma once
// Ideal gas of mean molecular weight mu in equilibrium with black-body radiation, in cgs:
// P = k rho T / mu + a T^4 / 3 and u = 1.5 k T / mu + a T^4 / rho, with k the Boltzmann
// constant over the hydrogen mass and a the radiation constant.
namespace corvane::eos_idealplusrad {

inline constexpr double tolerance = 1.0e-15;  // relative change of T that ends an iteration
inline constexpr int maxits = 500;            // Newton steps before an iteration gives up

// Status of the temperature solvers.
inline constexpr int ierr_ok = 0;
inline constexpr int ierr_no_convergence = 1;  // tempi holds the last iterate
inline constexpr int ierr_bad_input = 2;       // a non-positive or non-finite input; tempi unchanged

void get_idealplusrad_pres(double rhoi, double tempi, double mu, double& presi);
void get_idealplusrad_enfromtemp(double densi, double tempi, double mu, double& eni);
void get_idealplusrad_spsoundi(double rhoi, double presi, double eni, double& spsoundi);
// Temperature from density and specific energy; tempi is the starting guess (<= 0: the
// gas-only temperature) and the result. Returns one of the statuses above.
int get_idealplusrad_temp(double rhoi, double eni, double mu, double& tempi);
// Temperature from pressure and density, starting from tempi (>= 0; 0 makes the first
// step the ideal-gas temperature).
int get_idealgasplusrad_tempfrompres(double presi, double rhoi, double mu, double& tempi);

}  // namespace corvane::eos_idealplusrad
