#pragma once
// Helmholtz free-energy equation of state of an ionised stellar plasma: ions as an ideal
// gas, radiation, an electron-positron gas whose free energy is tabulated on a grid of
// electron density rho*Ye and temperature, and Coulomb corrections. The table is read from
// "helm_data.tab"; the evaluation interpolates the free energy with a biquintic Hermite
// polynomial and its pressure derivative with a bicubic one. Everything inside is in cgs.
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::eos_helmholtz {

inline constexpr int imax = 271;  // electron-density points
inline constexpr int jmax = 101;  // temperature points
inline constexpr int speciesmax = 15;

// Composition: name, mass number, charge and mass fraction of each species.
inline constexpr std::string_view speciesname[speciesmax] = {
    "hydrogen", "helium",  "carbon",   "oxygen",   "neon", "magnesium", "silicon", "sulphur",
    "argon",    "calcium", "titanium", "chromium", "iron", "nickel",    "zinc"};
inline fort::arr<double, speciesmax> aion{};
inline fort::arr<double, speciesmax> zion{};
inline fort::arr<double, speciesmax> xmass{};
inline double abar = 0.0;  // mean mass number
inline double zbar = 0.0;  // mean charge

// Grid: log10 of the first temperature and electron density and the inverse steps.
inline double tlo = 0.0, tstpi = 0.0, dlo = 0.0, dstpi = 0.0;
inline fort::arr<double, jmax> t{};
inline fort::arr<double, imax> d{};
inline fort::arr<double, jmax> dt_sav{}, dt2_sav{}, dti_sav{}, dt2i_sav{}, dt3i_sav{};
inline fort::arr<double, imax> dd_sav{}, dd2_sav{}, ddi_sav{}, dd2i_sav{}, dd3i_sav{};
inline double tempmin = 0.0, tempmax = 0.0, rhomincgs = 0.0, rhomaxcgs = 0.0;

// A table (1:imax, 1:jmax) indexed (density, temperature).
struct table {
  double v[imax * jmax]{};
  double& operator()(int i, int j) {
    CORVANE_BOUNDS(i >= 1 && i <= imax && j >= 1 && j <= jmax, i, 1, imax);
    return v[(j - 1) * imax + (i - 1)];
  }
  double operator()(int i, int j) const {
    CORVANE_BOUNDS(i >= 1 && i <= imax && j >= 1 && j <= jmax, i, 1, imax);
    return v[(j - 1) * imax + (i - 1)];
  }
};
// Electron-positron free energy and its derivatives (d: density, t: temperature).
inline table f, fd, ft, fdd, ftt, fdt, fddt, fdtt, fddtt;
// Pressure derivative with respect to density and its derivatives.
inline table dpdf, dpdfd, dpdft, dpdfdt;
// Electron chemical potential and number density with their derivatives (kept, not used).
inline table ef, efd, eft, efdt;
inline table xf, xfd, xft, xfdt;
inline bool table_loaded = false;

struct default_values {
  int relaxflag = 1;
};
inline constexpr default_values defaults{};

// 1 keeps the temperature and sets the energy from it, 0 finds the temperature from the energy.
inline constinit int relaxflag = defaults.relaxflag;
inline constexpr int maxits = 10;          // Newton steps of the temperature iteration
inline constexpr double tolerance = 1e-4;  // relative change of T that ends it

// Loads the composition and the table; ierr 0 on success, 1 on any failure (the table is
// then not loaded).
void eos_helmholtz_init(int& ierr);
void eos_helmholtz_calc_abarzbar();
void eos_helmholtz_set_relaxflag(int tmp);
void eos_helmholtz_write_inopt(int iunit);
void eos_helmholtz_eosinfo(int iprint);
double eos_helmholtz_get_mintemp();
double eos_helmholtz_get_maxtemp();
double eos_helmholtz_get_minrho();  // code units
double eos_helmholtz_get_maxrho();

// The interpolated electron-positron free energy at (temp, din = rho*Ye): the free energy,
// its derivatives d/d din, d/dT, d2/dT2, d2/d din dT, and the bicubic pressure derivative.
struct electron_terms {
  double free, df_d, df_t, df_tt, df_dt, dpdd;
};
electron_terms interpolate_electrons(double temp, double din);

// The dispatcher's call, in code units: tempi in K (a starting guess when relaxflag is 0).
void eos_helmholtz_pres_sound(double& tempi, double rhoi, double& ponrhoi, double& spsoundi, double& eni);
// Pressure, sound speed, specific energy and its temperature derivative at (temp, den), cgs.
void eos_helmholtz_compute_pres_sound(double temp, double den, double& pres, double& sound, double& ener,
                                      double& denerdt);
void eos_helmholtz_cv_dpresdt(double temp, double den, double& cv, double& dpresdt);

}  // namespace corvane::eos_helmholtz
