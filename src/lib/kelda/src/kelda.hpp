#pragma once
// Non-ideal MHD ionisation library: from density, temperature and magnetic field it finds
// the charged species (ions, electrons, charged grains) in ionisation equilibrium and the
// Ohmic, Hall and ambipolar coefficients of the induction equation.
//
// The library stands on its own: cgs constants inside, the host's code units enter only
// through kelda_initialise. It reports through one additive integer code per call and
// prints on its own message units (kelda_io.hpp).
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>

#include "kelda_arrays.hpp"

namespace corvane::kelda {

// ---------------------------------------------------------------------------------------
// Settings with a key in the runtime input file.
inline constexpr int icnstphys = 1;  // constant coefficients from physical constants, with B and rho
inline constexpr int icnstsemi = 2;  // C_NI with B and rho
inline constexpr int icnst = 3;      // constant C_NI

struct settings_t {
  bool use_ohm = true;          // compute the Ohmic resistivity coefficient
  bool use_hall = true;         // compute the Hall-effect coefficient
  bool use_ambi = true;         // compute the ambipolar-diffusion coefficient
  bool eta_constant = false;    // constant or semi-constant coefficients instead of ionisation
  int eta_const_type = icnstsemi;
  double c_or = 0.1;            // Ohmic coefficient of types 2 and 3
  double c_he = -0.5;           // Hall coefficient of types 2 and 3, sign included
  double c_ad = 0.01;           // ambipolar coefficient of types 2 and 3
  double n_e_cnst = 1.0e19;     // electron number density of type 1 (cm^-3)
  bool hall_lt_zero = true;     // type 1: negative Hall coefficient
  double gamma_ad = 2.6e13;     // ion-neutral coupling coefficient of type 1
  double rho_i_cnst = 3.8e-11;  // ion mass density of type 1
  double rho_n_cnst = 3.8e-8;   // neutral mass density of type 1
  double alpha_ad = 0.0;        // power-law exponent of the type-1 ambipolar coefficient
  double c_nimhd = 0.1591549;   // coefficient of the non-ideal MHD timestep
  bool ion_rays = true;         // ionisation by cosmic rays and radionuclides
  bool ion_thermal = true;      // thermal ionisation
  bool use_massfrac = false;    // composition from X and Y instead of six elements' abundances
  double massfrac_x = 0.7;      // hydrogen mass fraction
  double massfrac_y = 0.28;     // helium mass fraction
  bool g_cnst = true;           // one grain size (true) or an MRN distribution in five bins
  double fdg = 0.01;            // dust-to-gas mass ratio
  double rho_bulk = 3.0;        // bulk density of grain material (g cm^-3)
  double a0_grain = 1.0e-5;     // grain radius of the single size (cm)
  double an_grain = 5.0e-7;     // smallest MRN grain radius (cm)
  double ax_grain = 2.5e-5;     // largest MRN grain radius (cm)
  double zeta_cgs = 1.0e-17;    // cosmic-ray ionisation rate (s^-1)
  double mass_mionr_mp = 24.3;  // metallic ion made by cosmic rays (proton masses)

  // Settings without a key; a host may assign them before kelda_initialise.
  double delta_gn = 1.3;        // enhancement of the grain-neutral collision rate
  double zeta_cr_cgs = 9.24e-18;  // unattenuated cosmic-ray rate (s^-1), with zeta_of_rho
  double zeta_r_cgs = 7.6e-19;  // rate from decaying radionuclides (s^-1), with zeta_of_rho
  double sigmacr = 96.0;        // attenuation column of cosmic rays (g cm^-2)
  double alpha_h = 3.5e-12, alpha_expt_h = -0.7;     // H+ recombination, alpha (T/300 K)^expt
  double alpha_he = 4.5e-12, alpha_expt_he = -0.67;  // He+
  double alpha_mg = 2.8e-12, alpha_expt_mg = -0.86;  // Mg+, the metallic ion
  double pnh = 0.667, pnh2 = 0.804, pnhe = 0.207;     // polarisabilities (1e-24 cm^3)
  double texp_thresh0 = 0.005;  // fraction of an ionisation temperature below which it is off
  bool use_fdg_in = false;      // the caller passes each particle's dust fraction
  bool zeta_of_rho = false;     // attenuated cosmic-ray rate plus radionuclides
  bool rho_is_rhogas = false;   // the density passed in is the gas density
  bool mod_beta = false;        // electron-ion collisions in the Hall parameters
  bool reorder_jacobian = false;  // full pivoting of the equilibrium Jacobian
  bool warn_verbose = false;    // print (and partly raise) the warnings
};
inline settings_t settings{};

inline auto& use_ohm = settings.use_ohm;
inline auto& use_hall = settings.use_hall;
inline auto& use_ambi = settings.use_ambi;
inline auto& eta_constant = settings.eta_constant;
inline auto& eta_const_type = settings.eta_const_type;
inline auto& c_or = settings.c_or;
inline auto& c_he = settings.c_he;
inline auto& c_ad = settings.c_ad;
inline auto& n_e_cnst = settings.n_e_cnst;
inline auto& hall_lt_zero = settings.hall_lt_zero;
inline auto& gamma_ad = settings.gamma_ad;
inline auto& rho_i_cnst = settings.rho_i_cnst;
inline auto& rho_n_cnst = settings.rho_n_cnst;
inline auto& alpha_ad = settings.alpha_ad;
inline auto& c_nimhd = settings.c_nimhd;
inline auto& ion_rays = settings.ion_rays;
inline auto& ion_thermal = settings.ion_thermal;
inline auto& use_massfrac = settings.use_massfrac;
inline auto& massfrac_x = settings.massfrac_x;
inline auto& massfrac_y = settings.massfrac_y;
inline auto& g_cnst = settings.g_cnst;
inline auto& fdg = settings.fdg;
inline auto& rho_bulk = settings.rho_bulk;
inline auto& a0_grain = settings.a0_grain;
inline auto& an_grain = settings.an_grain;
inline auto& ax_grain = settings.ax_grain;
inline auto& zeta_cgs = settings.zeta_cgs;
inline auto& mass_mionr_mp = settings.mass_mionr_mp;
inline auto& delta_gn = settings.delta_gn;
inline auto& zeta_cr_cgs = settings.zeta_cr_cgs;
inline auto& zeta_r_cgs = settings.zeta_r_cgs;
inline auto& sigmacr = settings.sigmacr;
inline auto& alpha_h = settings.alpha_h;
inline auto& alpha_expt_h = settings.alpha_expt_h;
inline auto& alpha_he = settings.alpha_he;
inline auto& alpha_expt_he = settings.alpha_expt_he;
inline auto& alpha_mg = settings.alpha_mg;
inline auto& alpha_expt_mg = settings.alpha_expt_mg;
inline auto& pnh = settings.pnh;
inline auto& pnh2 = settings.pnh2;
inline auto& pnhe = settings.pnhe;
inline auto& texp_thresh0 = settings.texp_thresh0;
inline auto& use_fdg_in = settings.use_fdg_in;
inline auto& zeta_of_rho = settings.zeta_of_rho;
inline auto& rho_is_rhogas = settings.rho_is_rhogas;
inline auto& mod_beta = settings.mod_beta;
inline auto& reorder_jacobian = settings.reorder_jacobian;
inline auto& warn_verbose = settings.warn_verbose;

// ---------------------------------------------------------------------------------------
// Physical constants (cgs) and capacities.
inline constexpr double c = 2.997924e10;
inline constexpr double kboltz = 1.38066e-16;
inline constexpr double mass_proton_cgs = 1.67262158e-24;
inline constexpr double mass_electron_cgs = 9.10938291e-28;
inline constexpr double qe = 4.8032068e-10;
inline constexpr double planckh = 6.6260755e-27;
inline constexpr double ev = 1.60217657e-12;
inline constexpr double ggrav = 6.67408e-8;
inline constexpr double pi = 3.1415926536;
inline constexpr double twopi = 6.2831853072;
inline constexpr double fourpi = 12.5663706144;
inline constexpr double fourpi_3 = 4.1887902048;
inline constexpr double amrn = 1.5e-25;  // MRN normalisation (cm^2.5 per hydrogen nucleus)
inline constexpr double epsilon_coef = 10.0;
inline constexpr double warn_ratio = 0.1;
inline constexpr double vrms_min_kms = 20.0;
inline constexpr double vrms_max_kms = 500.0;
inline constexpr double chihh2 = 4.476;  // dissociation energy of H2 (eV)
inline constexpr double fdg_min = 1e-14;
inline constexpr double fdg_max = 0.99999999999999;
inline constexpr double nrtol = 1e-8;  // relative tolerance of the equilibrium iterations
inline constexpr int nrctrmax = 200;   // iteration limit of the equilibrium iterations
inline constexpr int nelements_max = 6;
inline constexpr int nspecies_max = 15;
inline constexpr int na_max = 5;
inline constexpr int neqn_max = 3 * na_max + 3;
inline constexpr int ndata_out = 27;

// Species positions and elements.
inline constexpr int ine = 1;    // electrons
inline constexpr int inihr = 2;  // light-element ion made by cosmic rays
inline constexpr int inimr = 3;  // metallic ion made by cosmic rays
inline constexpr int inist = 4;  // thermal ion, ionised once
inline constexpr int inidt = 5;  // thermal ion, ionised twice
inline constexpr int ing = 6;    // first grain species (charge -1 of bin 1)
inline constexpr int ih2 = 1, ih = 2, ihe = 3;

// ---------------------------------------------------------------------------------------
// Additive error codes. Each owns one decimal position and one of the values 1, 2, 5 in it.
// Fatal (the results are not to be trusted): the units, the tens and the ten-millions;
// warnings: the hundreds to the millions.
inline constexpr int ierr_nrconv = 1;
inline constexpr int ierr_netconv = 2;
inline constexpr int ierr_netle0 = 5;
inline constexpr int ierr_nrle0 = 10;
inline constexpr int ierr_zge0 = 20;
inline constexpr int ierr_fdg_in = 50;
inline constexpr int ierr_t = 100;
inline constexpr int ierr_b = 200;
inline constexpr int ierr_zave = 500;
inline constexpr int ierr_lagh2 = 1000;
inline constexpr int ierr_lagh = 2000;
inline constexpr int ierr_laghe = 5000;
inline constexpr int ierr_sigh = 10000;
inline constexpr int ierr_scn = 20000;
inline constexpr int ierr_sci = 50000;
inline constexpr int ierr_drift = 100000;
inline constexpr int ierr_vrms = 200000;
inline constexpr int ierr_nedec = 500000;
inline constexpr int ierr_alion = 1000000;
inline constexpr int ierr_rho = 10000000;    // fatal: a density below zero or not finite
inline constexpr int ierr_nrlen = 20000000;  // fatal: n_R too short for either layout
inline constexpr int ierr_t_nonfinite = 50000000;   // fatal: a temperature that is not finite
inline constexpr int ierr_b_nonfinite = 100000000;  // fatal: a field strength that is not finite

// ---------------------------------------------------------------------------------------
// State derived by kelda_initialise. It is one record so that a failed initialisation
// can leave the previous state intact; the names below refer into it.
struct derived_state {
  int nelements = 0, nspecies = 0, na = 0, neqn = 0;
  // element table: H2, H, He, Na, Mg, K
  farr<std::string_view, 1, nelements_max> symj{};
  farr<double, 1, nelements_max> log_abunj{}, mj_mp{}, mj_mp1{}, abundancej{}, mass_frac{};
  farr2<double, 1, 2, 1, nelements_max> chij{}, gjp1_gj{}, texp_thresh{}, saha_coef{};
  double meanmolmass = 0, mfrac_by_m_noth_mp = 0, chij_hh2 = 0, saha_coef_hh2 = 0;
  // species
  farr<double, 1, nspecies_max> zj{}, azj{}, szj{}, massj_mp{}, massj{}, beta_coef{}, nu_jn_coef{}, n_r0{};
  farr<double, 1, neqn_max> n_r0_eqn{};  // default guess of the solver's unknown vector
  // grains
  farr<double, 1, na_max> a_grain_cgs{}, a_grain{}, n_grain_dist{}, n_grain_coef{};
  // cosmic-ray chemistry
  double zeta0 = 0, zetacr = 0, zetar = 0, zetacrcoef = 0;
  farr<double, 1, 3> k_ei_coef{};
  farr<double, 1, na_max> k_eg_coef{};
  farr2<double, 1, 2, 1, na_max> k_ig_coef{};
  farr2<double, -1, 1, 1, na_max> k_fac_coef{};
  // collision rates
  double sigmavenxh2_lr = 0, sigmavenxh_lr = 0, sigmaveny_lr = 0, sigmavenx_coef = 0, sigmaveny_coef = 0,
         nu_ei_coef = 0;
  farr2<double, 1, 3, 1, 2> sigmavirn{};
  // units and constant coefficients
  double unit_eta = 0, unit_density0 = 0, umass0 = 0, mass_proton = 0, mass_proton1 = 0, mass_neutral_cold1 = 0,
         csqbyfourpi = 0, sigma_coef = 0, one_minus_fdg = 0, eta_ohm_cnst = 0, eta_hall_cnst = 0,
         eta_ambi_cnst = 0, alpha_ad_p1 = 0;
  // tolerances and limits
  double epsilonr = 0, small = 0, coef_epsilonr = 0, coef2_epsilonr = 0, coef4_epsilonr = 0, warn_ratio2 = 0,
         warn_ratio_m1 = 0, warn_ratio_p1 = 0, warn_ratio_m12 = 0, warn_ratio_p12 = 0, vrms2_min = 0, vrms2_max = 0;
  int iprint = 0, iprintw = 0;  // message units; 0 is the standard error stream
};
inline derived_state state{};

inline auto& nelements = state.nelements;
inline auto& nspecies = state.nspecies;
inline auto& na = state.na;
inline auto& neqn = state.neqn;
inline auto& symj = state.symj;
inline auto& log_abunj = state.log_abunj;
inline auto& mj_mp = state.mj_mp;
inline auto& mj_mp1 = state.mj_mp1;
inline auto& abundancej = state.abundancej;
inline auto& mass_frac = state.mass_frac;
inline auto& chij = state.chij;
inline auto& gjp1_gj = state.gjp1_gj;
inline auto& texp_thresh = state.texp_thresh;
inline auto& saha_coef = state.saha_coef;
inline auto& meanmolmass = state.meanmolmass;
inline auto& mfrac_by_m_noth_mp = state.mfrac_by_m_noth_mp;
inline auto& chij_hh2 = state.chij_hh2;
inline auto& saha_coef_hh2 = state.saha_coef_hh2;
inline auto& zj = state.zj;
inline auto& azj = state.azj;
inline auto& szj = state.szj;
inline auto& massj_mp = state.massj_mp;
inline auto& massj = state.massj;
inline auto& beta_coef = state.beta_coef;
inline auto& nu_jn_coef = state.nu_jn_coef;
inline auto& n_r0 = state.n_r0;
inline auto& n_r0_eqn = state.n_r0_eqn;
inline auto& a_grain_cgs = state.a_grain_cgs;
inline auto& a_grain = state.a_grain;
inline auto& n_grain_dist = state.n_grain_dist;
inline auto& n_grain_coef = state.n_grain_coef;
inline auto& zeta0 = state.zeta0;
inline auto& zetacr = state.zetacr;
inline auto& zetar = state.zetar;
inline auto& zetacrcoef = state.zetacrcoef;
inline auto& k_ei_coef = state.k_ei_coef;
inline auto& k_eg_coef = state.k_eg_coef;
inline auto& k_ig_coef = state.k_ig_coef;
inline auto& k_fac_coef = state.k_fac_coef;
inline auto& sigmavenxh2_lr = state.sigmavenxh2_lr;
inline auto& sigmavenxh_lr = state.sigmavenxh_lr;
inline auto& sigmaveny_lr = state.sigmaveny_lr;
inline auto& sigmavirn = state.sigmavirn;
inline auto& sigmavenx_coef = state.sigmavenx_coef;
inline auto& sigmaveny_coef = state.sigmaveny_coef;
inline auto& nu_ei_coef = state.nu_ei_coef;
inline auto& unit_eta = state.unit_eta;
inline auto& unit_density0 = state.unit_density0;
inline auto& umass0 = state.umass0;
inline auto& mass_proton = state.mass_proton;
inline auto& mass_proton1 = state.mass_proton1;
inline auto& mass_neutral_cold1 = state.mass_neutral_cold1;
inline auto& csqbyfourpi = state.csqbyfourpi;
inline auto& sigma_coef = state.sigma_coef;
inline auto& one_minus_fdg = state.one_minus_fdg;
inline auto& eta_ohm_cnst = state.eta_ohm_cnst;
inline auto& eta_hall_cnst = state.eta_hall_cnst;
inline auto& eta_ambi_cnst = state.eta_ambi_cnst;
inline auto& alpha_ad_p1 = state.alpha_ad_p1;
inline auto& epsilonr = state.epsilonr;
inline auto& small = state.small;
inline auto& coef_epsilonr = state.coef_epsilonr;
inline auto& coef2_epsilonr = state.coef2_epsilonr;
inline auto& coef4_epsilonr = state.coef4_epsilonr;
inline auto& warn_ratio2 = state.warn_ratio2;
inline auto& warn_ratio_m1 = state.warn_ratio_m1;
inline auto& warn_ratio_p1 = state.warn_ratio_p1;
inline auto& warn_ratio_m12 = state.warn_ratio_m12;
inline auto& warn_ratio_p12 = state.warn_ratio_p12;
inline auto& vrms2_min = state.vrms2_min;
inline auto& vrms2_max = state.vrms2_max;
inline auto& iprint = state.iprint;
inline auto& iprintw = state.iprintw;

// ---------------------------------------------------------------------------------------
// Initialisation (kelda_init.cpp) and its summary (kelda_summary.cpp).

struct init_units {
  std::optional<int> iprint_in = {};   // unit of messages (6 when absent)
  std::optional<int> iprintw_in = {};  // unit of warnings (6 when absent)
};
// Checks the settings, builds elements, species and grain bins and converts every
// coefficient to the code units given in cgs. ierr is the number of invalid settings;
// on failure nothing of the derived state changes.
void kelda_initialise(double utime, double udist, double umass, double unit_Bfield, int& ierr,
                      const init_units& opt = {});
// One error line on iprint; adds 1 to num_errors.
void kelda_ic_error(int& num_errors, std::string_view wherefrom, std::string_view reason);
void kelda_ic_error(int& num_errors, std::string_view wherefrom, std::string_view reason, std::string_view var,
                    double val);
// Fills the element table of a derived state.
void kelda_initialise_species(derived_state& s);
void kelda_print_summary(double a01_grain, double mass_hionr_mp, double mass_grain_mp, double meanmolmass_in);

// Settings back to their defaults and the derived state to what it is at program start.
void set_defaults_kelda();

// ---------------------------------------------------------------------------------------
// Error codes (kelda_errors.cpp).

// The message of a code, without its trailing blanks ("" for a value that is not a code).
std::string_view error_message(int code);
// Prints one line per code held in ierr (fatal on iprint, warnings on iprintw when
// warn_verbose), each message in a 96-character field; makes ierr negative when it holds
// warnings only.
void kelda_translate_error(int& ierr);

}  // namespace corvane::kelda
