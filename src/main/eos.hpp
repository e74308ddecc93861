#pragma once
// Equation of state: pressure over density, sound speed and temperature of one particle
// for the chosen equation of state, with the parameters of the analytic choices.
#include <optional>
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::eos {

// The equation-of-state choices (eos::ieos). The values between them (5, 13, 17, 18) are not
// choices: the dispatcher stops on them.
inline constexpr int ieos_isothermal = 1;                 // cs^2 = polyk everywhere
inline constexpr int ieos_adiabatic = 2;                  // P = (gamma - 1) rho u, or polyk rho^gamma
inline constexpr int ieos_locally_isothermal = 3;         // cs^2 = polyk r^-2q about the origin
inline constexpr int ieos_constant_energy = 4;            // P/rho = (gamma - 1) polyk, a fixed specific energy
inline constexpr int ieos_locally_isothermal_sink = 6;    // cs^2 = polyk r^-2q about sink isink
inline constexpr int ieos_locally_isothermal_layer = 7;   // as 3, with a hot layer above |z| = H
inline constexpr int ieos_barotropic = 8;                 // P/rho in density pieces at rhocrit0..3
inline constexpr int ieos_piecewise_polytrope = 9;        // polytropic pieces at rhocrit0pwp..2pwp
inline constexpr int ieos_mesa = 10;                      // the MESA tables
inline constexpr int ieos_zero_pressure = 11;             // P = 0, cs^2 = polyk
inline constexpr int ieos_idealplusrad = 12;              // ideal gas plus radiation
inline constexpr int ieos_locally_isothermal_binary = 14; // cs^2 from the potential of sinks 1 and 2
inline constexpr int ieos_helmholtz = 15;                 // Helmholtz free energy tables
inline constexpr int ieos_shen = 16;                      // Shen table of hot nuclear matter
inline constexpr int ieos_variable_gamma = 19;            // P = (gamma_local - 1) rho u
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
  int ieos = ieos_isothermal;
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
// One row per choice: what the initialisation, the runtime input file, the printed description
// and the code outside the module need to know of it. The pressure and sound speed themselves,
// evaluated per particle, are the cases of the switch in equationofstate. Every function of a
// row is given, a choice with nothing to do there naming the function that does nothing.
enum class init_need {
  nothing,  // no precondition
  units,    // code units: its critical densities (and pressures) are converted from cgs
  sink,     // a reference sink isink
  tables,   // its tables, read from table_file in the data tree
};
// What equationofstate must be passed for the choice (bits of choice_row::inputs).
inline constexpr unsigned input_energy = 1u;       // eni (the temperature for the Shen table)
inline constexpr unsigned input_temperature = 2u;  // tempi
inline constexpr unsigned input_gamma_local = 4u;  // gamma_local
struct choice_row {
  int choice;
  std::string_view name;
  bool non_ideal;         // eos_is_non_ideal
  bool pressure_in_dump;  // the dump carries the pressure column of eos_vars
  unsigned inputs;        // bits input_*
  init_need needs;
  std::string_view table_file;  // the first table its initialisation reads (init_need::tables)
  // The keys of the runtime input file written for this choice, beside "ieos" and "mu", in their
  // order (a key belongs to one choice, and is written for another while it differs from its
  // default); with all_keys_to_complete a block read is complete only when it counted more keys
  // than these (every one of them and "ieos"), otherwise one counted key completes it.
  std::span<const infile_utils::option_key> keys;
  bool all_keys_to_complete;
  // Prepares the choice (ierr 0, or the reason it cannot be); false leaves it unprepared.
  bool (*initialise)(int& ierr);
  void (*finish)();                     // releases what initialise took
  void (*describe)(int iprint);         // its lines of eosinfo
  // The options of its back end, which close the block: written for this choice, and for any
  // other while they differ from their defaults.
  void (*write_own_options)(int iunit);
  bool (*own_options_at_defaults)();
};
std::span<const choice_row> choice_table();
// The row of choice ieos, or nullptr for a value that is not a choice.
const choice_row* find_choice(int ieos);
// True when the dump of a run with choice ieos carries the pressure column.
bool pressure_in_dump(int ieos);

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
// The keys of the block that every choice writes ("ieos" and "mu"); the others are the rows' keys.
std::span<const infile_utils::option_key> option_keys_eos();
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
