#pragma once
// Front end of the tabulated stellar equation of state and opacity: loading for a
// composition, and pressure, temperature and the other table variables from density and
// specific energy, all in cgs.
namespace corvane::eos_mesa {

inline bool mesa_initialised = false;

// Status codes of init_eos_mesa besides those of the table reading (mesa_microphysics).
inline constexpr int ierr_composition = -1;  // x + z > 1, x < 0 or z < 0
inline constexpr int ierr_data_dir = 4;      // MESA_DATA_DIR longer than its 200 characters

// Status of get_eos_et_from_rhop_mesa.
inline constexpr int ierr_no_bracket = 1;        // no energies found whose pressures bracket pres
inline constexpr int ierr_no_convergence = 2;    // the bisection ran out of iterations
inline constexpr int max_widen = 2000;           // widenings of the bracket by 1 per cent
inline constexpr int max_bisect = 200;           // bisection steps

// Loads the tables for hydrogen fraction x and metallicity z; ierr is 0 on success. A call
// with the composition already loaded does nothing; another composition loads the tables
// again. After a failure nothing stays loaded.
void init_eos_mesa(double x, double z, int& ierr);
void finish_eos_mesa();

// The hydrogen mass fraction of the loaded tables.
double loaded_x();

// ierr: edge flag of the pressure look-up (0 inside, 1 in a border cell or off the table).
void get_eos_pressure_temp_gamma1_mesa(double den, double eint, double& pres, double& temp, double& gam1,
                                       int& ierr);
void get_eos_pressure_temp_mesa(double den, double eint, double& pres, double& temp);
void get_eos_various_mesa(double den, double eint, double& pres, double& proint, double& peint, double& temp,
                          double& troint, double& teint, double& entrop, double& abad, double& gamma1,
                          double& gam);
// Specific energy and temperature at density rho and pressure pres by bisection in the
// energy, from guesseint when it is given (> 0). Returns 0 or one of the statuses above.
int get_eos_et_from_rhop_mesa(double rho, double pres, double& eint, double& temp, double guesseint = 0.0);
void get_eos_kappa_mesa(double den, double temp, double& kappa, double& kappat, double& kappar);

}  // namespace corvane::eos_mesa
