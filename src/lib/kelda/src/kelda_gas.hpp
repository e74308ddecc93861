#pragma once
// Gas state of one particle shared by the species densities and the coefficients: dust
// fraction, gas density, the H2/H dissociation balance, the mean neutral mass, and the
// thermal (Saha) ionisation of the elements.
#include <optional>
#include <span>

#include "kelda.hpp"

namespace corvane::kelda {

struct gas_state {
  double fdg_local = 0.0;
  double rho_gas = 0.0;
  double n_cold_total = 0.0;     // density as passed in, over the mean cold neutral mass
  double x_atomic = 0.0;         // atomic fraction of the hydrogen
  farr<double, 1, 2> afrac{};    // abundances of H2 molecules and H atoms
  farr<double, 1, 2> mfrac{};    // mass fractions of H2 and H
  double mass_neutral_mp = 0.0;  // mean neutral mass (proton masses)
  double n_total = 0.0;          // neutral number density
};

// Codes of a call that cannot be served: ierr_nrlen for an n_R too short for either layout
// (when the cosmic-ray species are stored), ierr_rho for a density below zero or not finite,
// ierr_t_nonfinite for a temperature that is not finite.
int kelda_invalid_call(double rho, double T, std::size_t n_R_size);
// Fills the gas state; returns ierr_fdg_in when the caller's dust fraction is needed and absent.
int kelda_gas_state(double rho, double T, std::optional<double> fdg_in, gas_state& g);
// Cosmic-ray ionisation rate of the gas.
double kelda_zeta(const gas_state& g, double T);

// Element densities and Saha factors of the first (1) and second (2) ionisation.
struct thermal_state {
  farr<double, 1, nelements_max> nj{};
  farr2<double, 1, 2, 1, nelements_max> kjk{};
};
void kelda_ionT_get_nj_kjk(double T, const gas_state& g, thermal_state& t);
// Singly and doubly ionised densities at an electron density, the electrons they supply and
// the derivative of that supply.
void kelda_ionT_get_nion(double n_e, const thermal_state& t, farr<double, 1, nelements_max>& ns,
                         farr<double, 1, nelements_max>& nd, double& nes, double& dnes);

// Complete charged-species vector predicted from the compact entries 1 to 4.
void kelda_ionR_predict_ng(std::span<const double> n_R, std::span<double> n_R_complete);

}  // namespace corvane::kelda
