#pragma once
// General run-time options: switches, dissipation parameters and dump control.
// The main program calls options::set_default_options once before any input file is read;
// the runtime input file then overrides the options key by key.
#include <string>

namespace corvane::options {

// The option defaults, stated once: the options below start at them and
// set_default_options puts them back.
struct default_values {
  float twallmax = 0.0f;
  int nfulldump = 10;
  int nmaxdumps = -1;
  int idamp = 0;
  int iexternalforce = 0;
  double tolh = 1.0e-4;
  bool calc_erot = false;
  double rhofinal_cgs = 0.0;
  int ishock_heating = 1;
  int ipdv_heating = 1;
  int iresistive_heating = 1;
  int icooling = 0;
  double alpha = 1.0;
  double alpha_switches = 0.1;  // alpha with per-particle switches stored: their minimum
  double alphamax = 1.0;
  double alphau = 1.0;
  double alphab = 1.0;
  double psidecayfac = 1.0;
  double beta = 2.0;
  double overcleanfac = 1.0;
  double hdivbbmax_max = 1.0;
  double rkill = -1.0;
  bool use_dustfrac = false;
  bool use_mcfost = false;
  bool use_mcfost_stellar_parameters = false;
  bool exchange_radiation_energy = false;
  bool limit_radiation_flux = false;
  double avdecayconst = 0.1;
};
inline constexpr default_values defaults{};

inline constinit float twallmax = defaults.twallmax;            // maximum wall time of a run (s), 0 = no limit
inline constinit int nfulldump = defaults.nfulldump;            // a full dump every n dumps
inline constinit int nmaxdumps = defaults.nmaxdumps;            // stop after n full dumps, negative = no limit
inline constinit int idamp = defaults.idamp;                    // damping form, 0 = none
inline constinit int iexternalforce = defaults.iexternalforce;  // external potential, 0 = none
inline constinit double tolh = defaults.tolh;                   // tolerance of the h-rho iteration
inline constinit bool calc_erot = defaults.calc_erot;           // rotational energy in the energy log
inline constinit double rhofinal_cgs = defaults.rhofinal_cgs;   // maximum allowed density (g/cm^3), <= 0 = no limit
inline constinit double rhofinal1 = 0.0;
inline constinit int ishock_heating = defaults.ishock_heating;
inline constinit int ipdv_heating = defaults.ipdv_heating;
inline constinit int iresistive_heating = defaults.iresistive_heating;
inline constinit int icooling = defaults.icooling;             // cooling law, 0 = none
inline constinit double alpha = defaults.alpha;  // artificial viscosity (the minimum with per-particle switches)
inline constinit double alphamax = defaults.alphamax;          // maximum of the per-particle viscosity switches
inline constinit double alphau = defaults.alphau;
inline constinit double alphab = defaults.alphab;
inline constinit double psidecayfac = defaults.psidecayfac;
inline constinit double overcleanfac = defaults.overcleanfac;
inline constinit double hdivbbmax_max = defaults.hdivbbmax_max;
inline constinit double beta = defaults.beta;                  // beta viscosity
inline constinit double avdecayconst = defaults.avdecayconst;  // decay time constant of the viscosity switches
inline constinit double damp = 0.0;
inline constinit double rkill = defaults.rkill;              // particles outside this radius are deactivated, < 0 = off
inline constinit bool use_dustfrac = defaults.use_dustfrac;  // one-fluid dust carried as dust fractions
inline constinit bool use_mcfost = defaults.use_mcfost;
inline constinit bool use_mcfost_stellar_parameters = defaults.use_mcfost_stellar_parameters;
inline constinit bool use_hybrid = false;
inline constinit bool exchange_radiation_energy = defaults.exchange_radiation_energy;
inline constinit bool limit_radiation_flux = defaults.limit_radiation_flux;
inline constinit bool use_voronoi_limits_file = false;
inline std::string voronoi_limits_file;    // 80 characters in the file layout

// Stores the defaults of this module, of timestep and viscosity, and resets the code units,
// part::hfact, the external magnetic field, eos::ieos, eos::polyk2 and eos::iopacity_type.
void set_default_options();

}  // namespace corvane::options
