#pragma once
// Softened stellar core with a cubic density law: inside the core radius rc the gas density
// becomes a + b r^2 + d r^3, matched at rc to the profile's density, density gradient and
// enclosed gas mass, while a point mass mc, softened with the cubic-spline kernel of length
// rc/2, carries the rest of the central mass. All in cgs; rcore crosses the procedure
// boundary in solar radii and mcore in solar masses. Profile arrays run from the centre
// outward (x(1) is x[0]).
#include <span>
#include <vector>

namespace corvane::setcubiccore {

inline constinit int icore = 0;      // point nearest to the core radius (last set_cubic_core)
inline constinit double msoft = 0.0; // gas mass kept inside it, g

inline constexpr double rho_tol_search = 1.3;
inline constexpr double rho_tol_check = 1.5;
inline constexpr double mcore_start_ratio = 0.7;
inline constexpr double mcore_ratio_step = 0.01;
// Largest ratio of point mass to enclosed mass at the core radius, in both searches.
inline constexpr double mcore_max_ratio = 0.98;
inline constexpr double mcore_step = 1e-4;
inline constexpr double hsoft_fraction = 0.5;

// The cubic law up to the point nearest to rc (nothing is changed when that point is not
// inside the outermost one).
void calc_rho_and_m(std::span<double> rho, std::span<double> m, std::span<const double> r,
                    double mc, double rc);
// Potential of the softened point mass plus the gas of enclosed mass mgas.
std::vector<double> calc_phi(std::span<const double> r, double mc, std::span<const double> mgas,
                             double hsoft);
// Hydrostatic pressure, 0 at the outermost point.
void calc_pres(std::span<const double> r, std::span<const double> rho, std::span<const double> phi,
               std::span<double> pres);

// The searches and the test return ierr 1 also when the core point is the outermost point
// (or the profile is empty); the search for mcore also when the enclosed mass at the core
// point is not positive.
void find_rcore_given_mcore(double mcore, std::span<const double> r, std::span<const double> rho0,
                            std::span<const double> m0, double& rcore, int& ierr);
void find_mcore_given_rcore(double rcore, std::span<const double> r, std::span<const double> rho0,
                            std::span<const double> m0, double& mcore, int& ierr);
void check_rcore_and_mcore(double rcore, double mcore, std::span<const double> r,
                           std::span<const double> rho0, std::span<const double> m0, int& ierr);

// Builds the core in the profile arrays and returns them outermost point first, with the
// point mass taken out of m.
void set_cubic_core(double mcore, double rcore, std::span<double> rho, std::span<double> r,
                    std::span<double> pres, std::span<double> m, std::span<double> ene,
                    std::span<double> temp, int& ierr);

// Shared by both core laws: temperature and energy of every point from density and pressure
// (the outermost gets 0), then the six arrays reversed and mc taken out of m.
void finish_core_profile(double mc, std::span<double> rho, std::span<double> r,
                         std::span<double> pres, std::span<double> m, std::span<double> ene,
                         std::span<double> temp, int& ierr, const char* wherefrom);

}  // namespace corvane::setcubiccore
