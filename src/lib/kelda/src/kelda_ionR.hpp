#pragma once
// Cosmic-ray ionisation equilibrium: light and metallic ions, electrons and grains of
// charge -1, 0, +1 per size bin, balanced by a Newton-Raphson iteration with a restart from
// the default guess and the average-grain-charge method as the last resort.
//
// Charged-species vector n_R (2 + 2 na): 1 light ions, 2 metallic ions, then per bin k
// 2k+1 grains of charge -1 and 2k+2 grains of charge +1. Neutral grains follow from the bin
// total and electrons from charge neutrality.
#include <span>

#include "kelda.hpp"

namespace corvane::kelda {

// Capture and recombination rate coefficients at one temperature.
struct capture_rates {
  farr2<double, -1, 1, 1, na_max> ig1{}, ig2{};  // ion species 1 and 2 on grains of charge Z, bin k
  farr2<double, -1, 1, 1, na_max> eg{};          // electrons on grains of charge Z, bin k
  farr<double, 1, 2> ei{};                       // ion-electron recombination of ion species j
  double& ig(int z, int j, int k) { return j == 1 ? ig1(z, k) : ig2(z, k); }
  double ig(int z, int j, int k) const { return j == 1 ? ig1(z, k) : ig2(z, k); }
};

void kelda_ionT_calc_k(double T, capture_rates& rates);
// Electron density that makes a charged-species vector neutral.
double kelda_ionR_get_ne(std::span<const double> n_R);
// Every entry (or, when conditional, every entry <= small) becomes table(i) n0.
void kelda_ionR_set_guess(std::span<double> n, double n0, bool conditional);
// The default table of the charged-species layout (ions, then grains).
void kelda_ionR_set_guess_species(std::span<double> n_R, double n0, bool conditional);

// Solves jacob dn = feqn by LU factorisation without pivoting (optionally after a full
// pivoting reorder); returns false, with dn zero, when a pivot is below small.
bool get_dn_vialu(int n, std::span<double> dn, std::span<int> feqni, std::span<double> feqn,
                  std::span<double> jacob);

// The equilibrium of one particle; n_R holds the guess on entry and the solution on exit.
// Codes of the fall-back are added to ierr.
void kelda_ionR_get_n(std::span<double> n_R, double T, double rho_gas, double n_total, double fdg_local,
                      double zeta, double& n_e_out, double& f_bdust, int& ierr);
// Average-grain-charge approximation (the fall-back).
void kelda_ionR_get_n_via_zave(std::span<double> n_R, double& n_e, double n0, std::span<const double> n_grain,
                               double T, double zeta, const capture_rates& rates, double& fbdust, int& ierr);

}  // namespace corvane::kelda
