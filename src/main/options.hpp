#pragma once
// General run-time options: switches, dissipation parameters and dump control.
// Every default is stored by options::set_default_options, which the main program calls
// once before any input file is read; the runtime input file then overrides them key by key.
#include <string>

namespace corvane::options {

inline constinit float twallmax = 0.0f;    // maximum wall time of a run (s), 0 = no limit
inline constinit int nfulldump = 0;        // a full dump every n dumps
inline constinit int nmaxdumps = 0;        // stop after n full dumps, negative = no limit
inline constinit int idamp = 0;            // damping form, 0 = none
inline constinit int iexternalforce = 0;   // external potential, 0 = none
inline constinit double tolh = 0.0;        // tolerance of the h-rho iteration
inline constinit bool calc_erot = false;   // rotational energy in the energy log
inline constinit double rhofinal_cgs = 0.0;  // maximum allowed density (g/cm^3), <= 0 = no limit
inline constinit double rhofinal1 = 0.0;
inline constinit int ishock_heating = 0;
inline constinit int ipdv_heating = 0;
inline constinit int iresistive_heating = 0;
inline constinit int icooling = 0;         // cooling law, 0 = none
inline constinit double alpha = 0.0;       // artificial viscosity (the minimum with per-particle switches)
inline constinit double alphamax = 0.0;    // maximum of the per-particle viscosity switches
inline constinit double alphau = 0.0;
inline constinit double alphab = 0.0;
inline constinit double psidecayfac = 0.0;
inline constinit double overcleanfac = 0.0;
inline constinit double hdivbbmax_max = 0.0;
inline constinit double beta = 0.0;        // beta viscosity
inline constinit double avdecayconst = 0.0;  // decay time constant of the viscosity switches
inline constinit double damp = 0.0;
inline constinit double rkill = 0.0;       // particles outside this radius are deactivated, < 0 = off
inline constinit bool use_dustfrac = false;  // one-fluid dust carried as dust fractions
inline constinit bool use_mcfost = false;
inline constinit bool use_mcfost_stellar_parameters = false;
inline constinit bool use_hybrid = false;
inline constinit bool exchange_radiation_energy = false;
inline constinit bool limit_radiation_flux = false;
inline constinit bool use_voronoi_limits_file = false;
inline std::string voronoi_limits_file;    // 80 characters in the file layout

// Stores the defaults of this module, of timestep and viscosity, and resets the code units,
// part::hfact, the external magnetic field, eos::ieos, eos::polyk2 and eos::iopacity_type.
void set_default_options();

}  // namespace corvane::options
