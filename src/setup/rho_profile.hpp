#pragma once
// Radial profiles of spheres and stars. A profile table is a set of parallel arrays of
// 8-byte reals, entry 1 at the centre (x(1) is x[0]), with a separate count of valid entries:
// radius, density and, where a routine provides them, enclosed mass, pressure, specific
// energy and temperature. Analytic profiles (uniform, Evrard, Lane-Emden polytrope, the
// piecewise-polytropic neutron star), the Bonnor-Ebert sphere, and the readers and writer of
// stellar-profile text files. Code units with G = 1 unless a unit is named.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::rho_profile {

void rho_uniform(int ng, double mass, double radius, std::span<double> rtab, std::span<double> rhotab);
void rho_evrard(int ng, double mass, double radius, std::span<double> rtab, std::span<double> rhotab);

struct polytrope_opts {
  double* rhocentre = nullptr;    // receives the central density
  std::optional<bool> set_polyk = {};
  double* rstar = nullptr;        // in: wanted radius with set_polyk; out: radius of the profile
};
// Lane-Emden polytrope of index 1/(gamma-1) and mass mstar, scaled from the dimensionless
// solution on a grid of step 0.001 (doubled until the surface falls inside the table).
// npts = 0 when the index has no finite polytrope of this form (gamma <= 1, gamma = 4/3, or
// an index of 5 and above, gamma <= 1.2) or the table holds fewer than 3 entries; nothing is
// written then.
void rho_polytrope(double gamma, double& polyk, double mstar, std::span<double> rtab,
                   std::span<double> rhotab, int& npts, const polytrope_opts& opt = {});

// Error codes of rho_piecewise_polytrope.
inline constexpr int ierr_pwp_itermax = 2;   // the mass was not met within itermax passes
inline constexpr int ierr_pwp_nosurface = 3; // no surface inside the table however coarse the step
inline constexpr int pwp_itermax = 1000;
inline constexpr int pwp_maxdoublings = 64;
// Hydrostatic star of the four-segment piecewise polytrope with total mass mstar_in.
void rho_piecewise_polytrope(std::span<double> rtab, std::span<double> rhotab, double& rhocentre,
                             double mstar_in, int& npts, int& ierr);

// Cell-centred enclosed mass of the first npts entries (npts >= 2).
void calc_mass_enc(int npts, std::span<const double> rtab, std::span<const double> rhotab,
                   std::span<double> mtab = {}, double* mstar = nullptr);

// Bonnor-Ebert sphere: the questions for the parameter pair and the sphere itself.
void prompt_beparameters(int& ibeparam, double& rho_cen, double& rad_phys, double& rad_norm,
                         double& mass_phys, double& fac, double umass, double udist, double au,
                         double solarm);
inline constexpr const char* befile = "BonnorEbert.txt";
// ierr 1: the sphere cannot be built (no match of mass and radius, a density contrast below
// 14.1 at the edge, a central density that is not finite and positive or an edge density,
// radius or mass that is not finite, fewer than 2 points, or tables shorter than npts).
void rho_bonnorebert(int ibeparam, double& central_density, double& edge_density, double& rbe,
                     double& xbe, double& mbe, double facbe, double csbe, int npts, int& ibelast,
                     std::span<double> rtab, std::span<double> rhotab, int& ierr);

// Labelled column tables. The arrays are filled with one entry per data row, in reverse file
// order. ierr 1: the file is missing, has no data rows, its label line names no known column,
// a row (or the row count of its header) does not match the table, a known column holds a
// value that is not a finite number, or the file is beyond the reader's limits (a line of
// 1 MiB, 256 MiB, a million lines).
void read_mesa(std::string_view filepath, std::vector<double>& rho, std::vector<double>& r,
               std::vector<double>& pres, std::vector<double>& m, std::vector<double>& ene,
               std::vector<double>& temp, std::vector<double>& xfrac, std::vector<double>& yfrac,
               double& mstar, int& ierr, std::optional<bool> cgsunits = {});

inline constexpr int maxstardatacols = 9;
inline constexpr int kepler_nheader = 23;
// Error codes of read_kepler_file.
inline constexpr int ierr_kepler_nofile = 1;
inline constexpr int ierr_kepler_norows = 2;
inline constexpr int ierr_kepler_toomany = 3;
// a row that does not hold nine numbers or holds a used value that is not finite, or a file
// beyond the reader's limits
inline constexpr int ierr_kepler_badrow = 4;
struct kepler_opts {
  std::optional<double> mcut = {};
  double* rcut = nullptr;
};
// KEPLER profile of nine columns after 23 header lines; the rows end at the end of the file
// or at the first blank line. At most ng_max - 1 rows are accepted.
void read_kepler_file(std::string_view filepath, int ng_max, int& n, std::span<double> rtab,
                      std::span<double> rhotab, std::span<double> ptab,
                      std::span<double> temperature, std::span<double> enitab, double& totmass,
                      int& ierr, const kepler_opts& opt = {});

struct softened_profile_opts {
  std::optional<std::span<const double>> xfrac = {};
  std::optional<std::span<const double>> yfrac = {};
  std::optional<std::span<const double>> csound = {};
};
// Writes the profile as a labelled column table to a new file (an existing file stops the
// program with a message that names it).
void write_softened_profile(std::string_view outputpath, std::span<const double> m,
                            std::span<const double> pres, std::span<const double> temp,
                            std::span<const double> r, std::span<const double> rho,
                            std::span<const double> ene, const softened_profile_opts& opt = {});

}  // namespace corvane::rho_profile
