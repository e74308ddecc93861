#pragma once
// Gravity of a fixed, spherically symmetric mass distribution given by a table of density
// against radius (the text file density-profile.tab). The loader integrates the enclosed mass
// and stores the acceleration per unit radius against radius squared; the force interpolates
// in that table inside the outer radius and uses the point-mass law outside it.
//
// Table file: line 1 "# polyk gamma rhoc", line 2 "# n", then n lines "r rho" in increasing r.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::extern_densprofile {

inline constexpr int nrhotab = 5000;                          // largest number of table rows
inline constexpr std::string_view rhotabfile = "density-profile.tab";

inline constinit int ntab = 0;           // rows of the loaded table
inline fort::vec<double> r2tab;          // squared radius of each row, ascending
inline fort::vec<double> ftab;           // -G M(<r)/r^3 at each row (0 for the first)
inline constinit double r2surf = 0.0;    // r2tab(ntab)
inline constinit double fsurf = 0.0;     // ftab(ntab)

// Enclosed mass at each radius of a density table (shells with the density of their outer row).
void calc_menc(int n, std::span<const double> r, std::span<const double> rho,
               std::span<double> menc_out = {}, double* totmass = nullptr);

// Writes a table file, replacing an existing one; ierr = 0, or non-zero with a message when
// the file cannot be opened or written (a failed write keeps the previous file).
void write_rhotab(std::string_view filename, std::span<const double> rtab,
                  std::span<const double> rhotab, int ntab_in, double polyk, double gamma,
                  double rhoc, int& ierr);
// Reads a table file of at most rsize rows; ierr = 0 on success. A table whose header values
// or rows are not finite numbers, whose radii do not increase, or that holds more rows than
// its header gives is refused with a message naming the row (ierr 1).
void read_rhotab(std::string_view filename, int rsize, std::span<double> rtab,
                 std::span<double> rhotab, int& nread, double& polyk, double& gamma,
                 double& rhoc, int& ierr);
// Finds the file by the data-file search (subdirectory neutronstar), reads it and returns its
// total mass; iexist says whether the file was found.
void read_rhotab_wrapper(std::string_view densityfile, int ng, std::span<double> r,
                         std::span<double> den, int& npts, double& polyk, double& gamma,
                         double& rhoc, double& mstar, bool& iexist, int& ierr);

// Loads density-profile.tab from the working directory for the force; ierr = 0 when ready.
void load_extern_densityprofile(int& ierr);

// Acceleration and potential at a position (set, not added to); zero before loading.
void densityprofile_force(double xi, double yi, double zi, double& fxi, double& fyi, double& fzi,
                          double& phi);

}  // namespace corvane::extern_densprofile
