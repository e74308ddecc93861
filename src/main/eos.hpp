#pragma once
// Equation of state: pressure over density, sound speed and temperature of one particle
// for the chosen equation of state, with the parameters of the analytic choices.
#include <optional>
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::eos {

inline constexpr int maxeos = 19;     // highest valid choice
inline constexpr int maxeosopt = 4;   // piecewise-polytrope presets
inline constexpr int ierr_file_not_found = 1;
inline constexpr int ierr_option_conflict = 2;
inline constexpr int ierr_units_not_set = 3;
inline constexpr int ierr_isink_not_set = 4;
inline constexpr bool use_entropy = false;  // the evolved energy is the specific thermal energy

// The parameter defaults, stated once: the parameters below start at them and
// set_defaults_eos puts them back (set_default_options puts back ieos, polyk2 and
// iopacity_type alone).
struct default_values {
  int ieos = 1;
  double polyk = 0.0;
  double polyk2 = 0.0;
  double gamma = 0.0;
  double gmw = 2.381;
  double qfacdisc = 0.75;
  int isink = 0;
  double x_in = 0.74;
  double z_in = 0.02;
  int iopacity_type = 0;
  double drhocrit0 = 0.5;
  double rhocrit0cgs = 1.0e-18;
  double rhocrit1cgs = 1.0e-14;
  double rhocrit2cgs = 1.0e-10;
  double rhocrit3cgs = 1.0e-3;
  double gamma1 = 1.4;
  double gamma2 = 1.1;
  double gamma3 = 5.0 / 3.0;
  double gamma0pwp = 5.0 / 3.0;
  double gamma1pwp = 3.166;
  double gamma2pwp = 3.573;
  double gamma3pwp = 3.281;
  double rhocrit0pwpcgs = 2.6278e12;
  double rhocrit1pwpcgs = 5.01187e14;
  double rhocrit2pwpcgs = 1.0e15;
  double p1pwpcgs = 2.46604e34;
};
inline constexpr default_values defaults{};

inline constinit int ieos = defaults.ieos;
inline constinit double polyk = defaults.polyk;        // cs^2 of the isothermal choices, K of P = K rho^gamma
inline constinit double polyk2 = defaults.polyk2;      // cs^2 of the warm low-density medium (barotropic)
inline constinit double gamma = defaults.gamma;        // adiabatic index
inline constinit double gmw = defaults.gmw;            // mean molecular weight
inline constinit double qfacdisc = defaults.qfacdisc;  // cs proportional to r^-q
inline constinit int isink = defaults.isink;           // sink of the locally isothermal choice 6, 0 = none
inline constinit double temperature_coef = 0.0;  // code-unit P/rho to K per unit of mu
inline constinit double x_in = defaults.x_in;  // hydrogen mass fraction
inline constinit double z_in = defaults.z_in;  // metallicity
inline constinit int iopacity_type = defaults.iopacity_type;
inline constinit bool done_init_eos = false;
inline constinit bool extract_eos_from_hdr = false;

// Barotropic equation of state (choice 8)
inline constinit double drhocrit0 = defaults.drhocrit0;  // transition width below rhocrit0, fraction of it
inline constinit double rhocrit0cgs = defaults.rhocrit0cgs;
inline constinit double rhocrit1cgs = defaults.rhocrit1cgs;
inline constinit double rhocrit2cgs = defaults.rhocrit2cgs;
inline constinit double rhocrit3cgs = defaults.rhocrit3cgs;
inline constinit double gamma1 = defaults.gamma1;
inline constinit double gamma2 = defaults.gamma2;
inline constinit double gamma3 = defaults.gamma3;
inline constinit double rhocrit0 = 0.0;
inline constinit double rhocrit1 = 0.0;
inline constinit double rhocrit2 = 0.0;
inline constinit double rhocrit3 = 0.0;
inline constinit double rhocritt = 0.0;
inline constinit double log10polyk2 = 0.0;
inline constinit double log10rhocritt = 0.0;
inline constinit double rhocritt0slope = 0.0;
inline constinit double fac2 = 0.0;
inline constinit double fac3 = 0.0;

// Piecewise polytrope (choice 9)
inline constinit double gamma0pwp = defaults.gamma0pwp;
inline constinit double gamma1pwp = defaults.gamma1pwp;
inline constinit double gamma2pwp = defaults.gamma2pwp;
inline constinit double gamma3pwp = defaults.gamma3pwp;
inline constinit double rhocrit0pwpcgs = defaults.rhocrit0pwpcgs;
inline constinit double rhocrit1pwpcgs = defaults.rhocrit1pwpcgs;
inline constinit double rhocrit2pwpcgs = defaults.rhocrit2pwpcgs;
inline constinit double p1pwpcgs = defaults.p1pwpcgs;
inline constinit double rhocrit0pwp = 0.0;
inline constinit double rhocrit1pwp = 0.0;
inline constinit double rhocrit2pwp = 0.0;
inline constinit double p0pwp = 0.0;
inline constinit double p1pwp = 0.0;
inline constinit double p2pwp = 0.0;
inline constinit double k0pwp = 0.0;
inline constinit double k1pwp = 0.0;
inline constinit double k2pwp = 0.0;
inline constinit double k3pwp = 0.0;

// Optional arguments of equationofstate: the specific thermal energy, the temperature in
// kelvin (in/out: written when given) and the local adiabatic index. The Helmholtz choice
// keeping the temperature (relaxation) writes the energy of the table to eni_out.
struct eos_opts {
  std::optional<double> eni = {};
  double* tempi = nullptr;
  std::optional<double> gamma_local = {};
  double* eni_out = nullptr;
};
void equationofstate(int eos_type, double& ponrhoi, double& spsoundi, double rhoi, double xi,
                     double yi, double zi, const eos_opts& opt = {});

struct spsound_opts {
  double* tempi = nullptr;
  std::optional<double> gammai = {};
};
// xyzi holds at least x, y, z; vxyzui the velocity. No energy is passed on.
double get_spsound(int eos_type, std::span<const double> xyzi, double rhoi,
                   std::span<const double> vxyzui, const spsound_opts& opt = {});
double get_temperature(int eos_type, std::span<const double> xyzi, double rhoi,
                       std::span<const double> vxyzui, std::optional<double> gammai = {});
double get_temperature_from_ponrho(double ponrho);

void init_eos(int eos_type, int& ierr);
void finish_eos(int eos_type, int& ierr);
void init_eos_9(int eosopt);
bool eos_is_non_ideal(int ieos);
double gamma_pwp(double rhoi);
double utherm(double en, double rho);
double en_from_utherm(double utherm, double rho);

// Conversions in cgs for the stellar set-ups. Specific entropy from density and pressure:
// ientropy 1 ideal gas, 2 gas plus radiation, 3 the MESA tables (ierr: the table look-up's
// edge flag, or a failed inversion).
double entropy(double rho, double pres, int ientropy, int* ierr = nullptr);
// Density with pressure pres and entropy s by Newton iteration on sqrt(rho) from rhoguess;
// returns 0, or 1 when it has not converged in max_rho_iterations steps (rho is the last iterate).
inline constexpr int max_rho_iterations = 500;
int get_rho_from_p_s(double pres, double s, double& rho, double rhoguess, int ientropy);
// Temperature and specific energy from density and pressure for the current choice: ierr 0,
// calc_no_conversion for a choice without this conversion, calc_failed when the inversion fails.
inline constexpr int calc_no_conversion = 1;
inline constexpr int calc_failed = 2;
void calc_temp_and_ene(double rho, double pres, double& ene, double& temp, int& ierr,
                       std::optional<double> guesseint = {});
// Recombination energy per gram for hydrogen and helium mass fractions xx and yy.
void calc_rec_ene(double xx, double yy, double& e_rec);

// Option block of the runtime input file.
void read_options_eos(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                      int& ierr);
void write_options_eos(int iunit);
// Puts the parameters back to their defaults (the derived constants are set by init_eos).
void set_defaults_eos();
// Sets the count of equation-of-state keys seen back to 0 (at the start of each file read).
void reset_read_counts_eos();

void eosinfo(int eos_type, int iprint);
// Sets polyk from the specific thermal energies utherm(1:npart) and positions xyzhi(1:4, 1:npart).
void setpolyk(int eos_type, int iprint, const fort::vec<double>& utherm, const fort::cols<double, 4>& xyzhi,
              int npart);
void print_eos_to_file(double logrhomin, double logrhomax, double unit_density, double unit_velocity);

}  // namespace corvane::eos
