#pragma once
// Per-particle entries of the ionisation library: charged-species densities, the Ohmic,
// Hall and ambipolar coefficients, and the non-ideal MHD terms of an SPH force loop. They
// only read the library state, so many particles may be evaluated at once on many threads.
#include <array>
#include <optional>
#include <span>

#include "kelda.hpp"

namespace corvane::kelda {

struct ion_n_opts {
  std::optional<double> fdg_in = {};  // the particle's dust-to-gas ratio (needed with use_fdg_in)
  double* f_bdust_out = nullptr;      // charged fraction of the grains
};
// Brings the ionisation state of one particle up to date. n_R is the kept charged-species
// vector, in the full layout (2 + 2 na) or a compact one (ions, then negative and positive
// grains summed over the bins); n_electronT the kept thermal electron density. A density
// below zero or not finite (ierr_rho), a temperature that is not finite (ierr_t_nonfinite)
// and an n_R of fewer than 4 entries with cosmic rays on (ierr_nrlen) are refused: every
// output is zero and the code is fatal.
void kelda_get_ion_n(double rho, double T, std::span<double> n_R, double& n_electronT, int& ierr,
                     const ion_n_opts& opt = {});

struct eta_opts {
  std::array<double, ndata_out>* data_out = nullptr;  // conductivities and species densities
  std::optional<double> fdg_in = {};
};
// The three coefficients of one particle (code units of area per time) from its kept state.
// The refusals of kelda_get_ion_n apply here too, and a field strength that is not finite
// (ierr_b_nonfinite), with zero coefficients and diagnostics.
void kelda_get_eta(double& eta_ohm, double& eta_hall, double& eta_ambi, double Bfield, double rho, double T,
                   std::span<const double> n_R, double n_electronT, int& ierr, const eta_opts& opt = {});

// Whether a sum of codes already holds a code.
bool code_present(int ierr, int code);

// SPH-side terms.
void nimhd_get_dt(double& dtohm, double& dthall, double& dtambi, double h, double eta_ohm, double eta_hall,
                  double eta_ambi);
void nimhd_get_dudt(double& dudtnonideal, double eta_ohm, double eta_ambi, double rho, const std::array<double, 3>& J,
                    const std::array<double, 3>& B);
void nimhd_get_jcbcb(std::array<double, 3>& jcbcb, std::array<double, 3>& jcb, const std::array<double, 3>& jcurrent,
                     double Bx, double By, double Bz, double B1);
void nimhd_get_dcrossr(std::array<double, 3>& dcrossr, const std::array<double, 3>& a, double dxr1, double dyr1,
                       double dzr1, double eta);
void nimhd_get_dbdt(std::array<double, 3>& dBnonideal, double eta_ohm, double eta_hall, double eta_ambi,
                    const std::array<double, 3>& jcurrent, const std::array<double, 3>& jcb,
                    const std::array<double, 3>& jcbcb, double dxr1, double dyr1, double dzr1);
void kelda_get_vdrift(double eta_ambi, double Bx, double By, double Bz, const std::array<double, 3>& jcurrent,
                      std::array<double, 3>& vdrift);
void kelda_get_vion(double eta_ambi, double vx, double vy, double vz, double Bx, double By, double Bz,
                    const std::array<double, 3>& jcurrent, std::array<double, 3>& vion, int& ierr,
                    std::array<double, 3>* vdrift_out = nullptr);
void kelda_get_halldrift(double eta_hall, double Bx, double By, double Bz, const std::array<double, 3>& jcurrent,
                         std::array<double, 3>& vdrift);

}  // namespace corvane::kelda
