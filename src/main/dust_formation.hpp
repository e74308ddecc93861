#pragma once
// Carbon dust formation in the wind of a cool carbon-rich star, and the dust opacities that
// let the star's radiation push the gas.
//
// Each gas particle carries eight numbers (jkmus): the nucleation rate J* per hydrogen
// nucleus, the moments K0..K3 of the grain-size distribution per hydrogen nucleus (K_i sums
// N^(i/3) over clusters of N carbon atoms), the mean molecular weight, the supersaturation
// ratio of carbon vapour and the dust opacity. One step finds the gas-phase equilibrium of a
// light-element network, the nucleation rate of carbon clusters and their growth, and
// integrates the moments analytically over the step.
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::dust_formation {

// ---- options ----
// The option defaults, stated once: the options below start at them and
// set_defaults_dust_formation puts them back.
struct default_values {
  int idust_opacity = 0;
  double kappa_gas = 2.0e-4;
  double bowen_kmax = 2.7991;
  double bowen_tcond = 1500.0;
  double bowen_delta = 60.0;
  double wind_co_ratio = 2.0;
};
inline constexpr default_values defaults{};

inline constinit int idust_opacity = defaults.idust_opacity;     // dust opacity: 0 off, 1 the Bowen form
inline constinit double kappa_gas = defaults.kappa_gas;          // constant gas opacity (cm^2/g)
inline constinit double bowen_kmax = defaults.bowen_kmax;        // largest dust opacity of the Bowen form (cm^2/g)
inline constinit double bowen_tcond = defaults.bowen_tcond;      // condensation temperature (K)
inline constinit double bowen_delta = defaults.bowen_delta;      // width of the condensation step (K)
inline constinit double wind_co_ratio = defaults.wind_co_ratio;  // carbon-to-oxygen number ratio of the wind

// ---- elements: 1 H, 2 He, 3 C, 4 O, 5 N, 6 Ne, 7 Si, 8 S, 9 Fe, 10 Ti ----
inline constexpr int nelements = 10;
inline constexpr int iel_h = 1, iel_he = 2, iel_c = 3, iel_o = 4, iel_n = 5, iel_ne = 6, iel_si = 7,
                     iel_s = 8, iel_fe = 9, iel_ti = 10;
// Atomic weights; sulphur and titanium carry 0, so they add no mass per hydrogen nucleus.
inline constexpr fort::arr<double, nelements> aw{
    {1.0079, 4.0026, 12.011, 15.9994, 14.0067, 20.17, 28.0855, 0.0, 55.847, 0.0}};
inline fort::arr<double, nelements> eps{};  // number abundance relative to hydrogen
inline constinit double mass_per_h = 0.0;   // gas mass per hydrogen nucleus (g)

// ---- molecules: indices into the dissociation constants Kd(1:26) ----
inline constexpr int nmolecules = 26;
inline constexpr int iH2 = 1, iOH = 2, iH2O = 3, iCO = 4, iCO2 = 5, iCH4 = 6, iC2H = 7, iC2H2 = 8, iN2 = 9,
                     iNH3 = 10, iCN = 11, iHCN = 12, iSi2 = 13, iSi3 = 14, iSiO = 15, iSi2C = 16, iSiH4 = 17,
                     iS2 = 18, iHS = 19, iH2S = 20, iSiS = 21, iSiH = 22, iTiO = 23, iTiO2 = 24, iC2 = 25,
                     iTiS = 26;

// ---- entries of jkmus ----
inline constexpr int n_nucleation = 8;
inline constexpr int idJstar = 1, idK0 = 2, idK1 = 3, idK2 = 4, idK3 = 5, idmu = 6, idsat = 7, idkappa = 8;

// Fills eps and mass_per_h (after the options are read: carbon follows wind_co_ratio).
void set_abundances();

// Advances the state of one particle over dtsph (code units): xyzh its position and h, u its
// thermal energy, tdust its dust temperature (K), rho its density (code units).
void evolve_dust(double dtsph, std::span<const double> xyzh, double u, std::span<double, n_nucleation> jkmus,
                 double tdust, double rho);

// Opacity of the Bowen form at temperature teq (K), in cm^2/g.
double kappa_dust_bowen(double teq);
// Ratio of radiation pressure to gravity of a star of mass mstar_cgs (g) and luminosity
// lstar_cgs (erg/s) on gas at teq with the Bowen opacity, or with a given opacity.
void calc_alpha_bowen(double mstar_cgs, double lstar_cgs, double teq, double& alpha);
void calc_alpha_dust(double mstar_cgs, double lstar_cgs, double kappa_cgs, double& alpha);
// Opacity (cm^2/g) of the grains that hold the third moment k3, at dust temperature tdust.
void calc_kappa_dust(double k3, double tdust, double rho_cgs, double& kappa_cgs);
double calc_kappa_dust(double k3, double tdust);

// ---- the steps of evolve_dust ----
void evolve_chem(double dt, double t, double rho_cgs, std::span<double, n_nucleation> jkmus);
// Gas-phase equilibrium at density rho_cgs and temperature t, for the carbon not in grains
// (epsc): the partial pressures of atomic carbon, C2, C2H and C2H2 (dyn/cm^2) and mu.
void chemical_equilibrium_light(double rho_cgs, double t, double epsc, double& pc, double& pc2, double& pc2h,
                                double& pc2h2, double& mu);
// Nucleation of carbon clusters: the stationary rate per hydrogen nucleus (nh the hydrogen
// number density), the relaxation time of the rate and the growth time of the grains.
void nucleation(double t, double pc, double pc2h2, double s, double nh, double& jstar_s, double& taustar,
                double& taugr);
// Analytic advance of J* and the moments K0..K3 over dt.
void evol_k(double jstar, std::span<const double, 4> k, double jstar_s, double taustar, double taugr, double dt,
            double& jstar_new, std::span<double, 4> k_new);
// The positive root of a q^2 + b q + c = 0 (the linear root when the quadratic term is small).
double solve_q(double a, double b, double c);
// Saturation pressure of carbon vapour (dyn/cm^2).
double psat_c(double t);
// Dissociation constant from a five-term fit of the Gibbs energy of formation.
double calc_kd(std::span<const double, 5> coefs, double t);
double calc_kd_tis(double t);

// ---- the option pair ----
void write_options_dust_formation(int iunit);
void read_options_dust_formation(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                                 int& ierr);
// Puts the options back to their defaults.
void set_defaults_dust_formation();
// Sets the count of keys seen back to 0 (at the start of each file read).
void reset_read_counts_dust_formation();
// The key rows of the block, in the order they are written.
std::span<const infile_utils::option_key> option_keys_dust_formation();

}  // namespace corvane::dust_formation
