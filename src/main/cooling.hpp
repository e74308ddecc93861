#pragma once
// Cooling of one gas particle: the rate of change of its specific thermal energy for the
// cooling choice options::icooling (0 none, 1 explicit radiative and relaxation terms, 2 a
// cooling-function table integrated exactly over the step, 3 the Gammie law, 5 the
// Koyama-Inutsuka law), the cooling block of the runtime input file and the cooling table.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::cooling {

// ---- options ----
// The option defaults, stated once: the options below start at them and
// set_defaults_cooling puts them back.
struct default_values {
  int icool_radiation_h0 = 0;
  int icool_relax_bowen = 0;
  int icool_relax_stefan = 0;
  int icool_dust_collision = 0;
  double bowen_cprime = 3.0e-5;
  std::string_view cooltable = "cooltable.dat";
  double habund = 0.7;
  double temp_floor = 1.0e4;
  double beta_cool = 3.0;
};
inline constexpr default_values defaults{};

inline constinit int icool_radiation_h0 = defaults.icool_radiation_h0;  // neutral-hydrogen (Lyman-alpha) cooling
inline constinit int icool_relax_bowen = defaults.icool_relax_bowen;  // diffusive (Bowen) relaxation to the equilibrium temperature
inline constinit int icool_relax_stefan = defaults.icool_relax_stefan;  // radiative (Stefan-Boltzmann) relaxation
inline constinit int icool_dust_collision = defaults.icool_dust_collision;  // energy exchange in gas-dust collisions
inline constinit double bowen_cprime = defaults.bowen_cprime;  // rate constant of the Bowen term (g s cm^-3)
inline std::string cooltable{defaults.cooltable};  // file of the cooling function
inline constinit double habund = defaults.habund;  // hydrogen mass fraction assumed by the table
inline constinit double temp_floor = defaults.temp_floor;  // lowest temperature the table law reaches (K)
inline constinit double beta_cool = defaults.beta_cool;  // Gammie cooling time in units of 1/Omega

// ---- the cooling table (choice 2) ----
inline constexpr int maxt = 1000;  // rows the table holds
inline constinit int nt = 0;       // rows in use
inline fort::arr<double, maxt> temper{};  // temperature of each row (K), increasing
inline fort::arr<double, maxt> lambda{};  // cooling function (cgs, used as n_e n_H Lambda)
inline fort::arr<double, maxt> slope{};   // power-law index of the segment from each row
inline fort::arr<double, maxt> yfunc{};   // temporal evolution function of the exact integration

inline constinit double crate_coef = 0.0;       // Koyama-Inutsuka coefficient in code units
inline constinit bool cooling_implicit = false; // cooling applied inside the implicit part of the step

// Checks the switches and prepares the chosen law; ierr is the status of the table read.
void init_cooling(int& ierr);
// Sets cooling_implicit from options::icooling and whether H2 chemistry is in use.
void init_cooling_type(bool h2chemistry);

struct energ_cooling_opts {
  std::optional<double> Trad = {};   // radiation or equilibrium temperature (K)
  std::optional<double> mu_in = {};  // mean molecular weight
  std::optional<double> K2 = {};     // dust moment scaling the gas-dust collision term
  std::optional<double> kappa = {};  // opacity (cm^2/g)
  std::optional<double> Tgas = {};   // gas temperature (K)
};
// dudt of one particle at (xi, yi, zi) with energy ui and density rho over the step dt (code
// units). The Gammie and Koyama-Inutsuka laws subtract from the dudt passed in, the table law
// and the explicit terms replace it.
void energ_cooling(double xi, double yi, double zi, double ui, double& dudt, double rho, double dt,
                   const energ_cooling_opts& opt = {});
// Explicit cooling rate q (per unit mass and per second, divided by units::unit_ergg) and its
// logarithmic slope in temperature, at density rho (code units), temperature t and equilibrium
// teq (K).
void calc_cooling_rate(double& q, double& dlnq_dlnt, double rho, double t, double teq, double mu, double k2,
                       double kappa);
// Bisection in a monotonic table of n values: the row whose segment holds val (1-based; 0
// below the first row, n at or above the last of an increasing table).
int find_in_table(int n, std::span<const double> table, double val);

void write_options_cooling(int iunit);
void read_options_cooling(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                          int& ierr);
// Puts the cooling options back to their defaults.
void set_defaults_cooling();
// Sets the count of cooling keys seen back to 0 (at the start of each file read).
void reset_read_counts_cooling();
// Whether a cooling key was read since the last reset (the runtime input file keeps the
// block then, so that no setting the user wrote is lost).
bool cooling_keys_read();
// The key rows of the cooling block, in the order they are written.
std::span<const infile_utils::option_key> option_keys_cooling();

}  // namespace corvane::cooling
