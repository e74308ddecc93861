#pragma once
// Stretch mapping: moves particles along one coordinate of one coordinate system so that a
// uniform distribution follows a given density profile. Each particle keeps the fraction of the
// total mass below it, and its smoothing length is scaled by the local density ratio.
#include <cstdint>
#include <optional>
#include <span>

#include "main/fort/arrays.hpp"
#include "main/physcon.hpp"

namespace corvane::stretchmap {

// Density as a function of the stretched coordinate. The particle loop calls it from all
// threads at once: it must be safe to call concurrently.
using density_func = double (*)(double);

// Integration cells used for the enclosed mass of a density function.
inline int ngrid = 1024;

inline constexpr double tol = 1e-9;   // relative tolerance on the enclosed mass
inline constexpr int maxits = 100;    // iterations per particle
inline constexpr int maxits_nr = 30;  // Newton steps before bisection is forced
inline constexpr double pi = physcon::pi_double;

inline constexpr int ierr_zero_size_density_table = 1;
inline constexpr int ierr_memory_allocation = 2;
inline constexpr int ierr_table_size_differs = 3;
inline constexpr int ierr_not_converged = -1;

struct profile_opts {
  density_func rhofunc = nullptr;
  // Tabulated density and its coordinates; the table wins over rhofunc. Without xtab the
  // table is evenly spaced from min to max.
  std::optional<std::span<const double>> rhotab{};
  std::optional<std::span<const double>> xtab{};
  std::optional<int> start{};  // particles start+1..np are moved (default 0)
  std::optional<int> geom{};   // coordinate system 1..7 (default 1)
  std::optional<int> coord{};  // coordinate index 1..3 (default 1)
  std::optional<bool> verbose{};
  int* err = nullptr;        // set only on failure
};

// Stretches particles start+1..np of xyzh in coordinate coord of system geom between min and max.
void set_density_profile(int np, fort::cols<double, 4>& xyzh, double min, double max,
                         const profile_opts& opts = {});

// Mass of a density profile from rmin to r: per unit solid angle times 4 pi for a spherical
// radius, per unit height times 2 pi for a cylindrical radius, per unit area otherwise
// (trapezoidal rule on ngrid cells).
double get_mass_r(density_func rhofunc, double r, double rmin);
double get_mass_rcyl(density_func rhofunc, double rcyl, double rmin);
double get_mass(density_func rhofunc, double x, double xmin);

// Enclosed-mass tables of a tabulated density (masstab(1) = 0).
void get_mass_tab_r(std::span<double> masstab, std::span<const double> rhotab,
                    std::span<const double> rtab);
void get_mass_tab_rcyl(std::span<double> masstab, std::span<const double> rhotab,
                       std::span<const double> rtab);
void get_mass_tab(std::span<double> masstab, std::span<const double> rhotab,
                  std::span<const double> xtab);

bool is_rspherical(int igeom, int icoord);
bool is_rcylindrical(int igeom, int icoord);

}  // namespace corvane::stretchmap
