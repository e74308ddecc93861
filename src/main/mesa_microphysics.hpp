#pragma once
// Tabulated stellar microphysics: the equation-of-state tables on a grid of log10 specific
// energy and the density-like coordinate logV = log10(rho) + 20 - 0.7 log10(e), one table per
// (X, Z) of a fixed 5 x 3 composition grid, interpolated once to the run's composition; and
// the opacity table in (Z, X, log R, log T) with R = rho / T6^3. Everything is in cgs.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "main/fort/arrays.hpp"

namespace corvane::mesa_microphysics {

// Composition grid of the equation-of-state tables.
inline constexpr int mesa_eos_nz = 3;
inline constexpr double mesa_eos_z1 = 0.0;
inline constexpr double mesa_eos_dz = 0.02;
inline constexpr int mesa_eos_nh = 5;
inline constexpr double mesa_eos_h1 = 0.0;
inline constexpr double mesa_eos_dh = 0.2;
inline fort::arr<double, mesa_eos_nz> mesa_eos_z{};
inline fort::arr<double, mesa_eos_nh> mesa_eos_h{};
inline std::string mesa_eos_prefix = "output_DE_";

// Fixed limits a table file is checked against before anything is allocated from its sizes.
inline constexpr int mesa_eos_nmin = 2;       // points along either axis
inline constexpr int mesa_eos_nmax = 4000;
inline constexpr int mesa_eos_nvar_min = 12;  // variables the front end reads
inline constexpr int mesa_eos_nvar_max = 100;
inline constexpr int mesa_opacs_ncomp_max = 100;  // Z or X values of the opacity table
inline constexpr int mesa_opacs_nmin = 4;         // log R or log T values (edge slopes need 4)
inline constexpr int mesa_opacs_nmax = 4000;
// Memory the tables of one kind may take: the 15 equation-of-state tables with the working
// table, and the opacity file with its three tables at the run's composition. A pipe cannot
// tell its length, so its sizes are checked against this before anything is allocated.
inline constexpr std::int64_t mesa_table_max_bytes = std::int64_t{2} << 30;
// Length of the texts that hold the opacity-name suffix and MESA_DATA_DIR.
inline constexpr std::size_t mesa_text_len = 200;

// Status codes of the loading.
inline constexpr int ierr_table_missing = 1;  // a table file cannot be found or opened
inline constexpr int ierr_table_read = 2;     // a record missing, shorter than its contents or damaged, a
                                              // value that is not a finite number, or records left over
inline constexpr int ierr_table_header = 3;   // sizes outside the limits, grids or sizes that differ from
                                              // the first table, or a file too short for its sizes

// Equation-of-state tables, from the files.
inline std::int32_t mesa_eos_ne = 0;
inline std::int32_t mesa_eos_nv = 0;
inline std::int32_t mesa_eos_nvar2 = 0;
inline fort::vec<double> mesa_eos_loges;
inline fort::vec<double> mesa_eos_logvs;
inline double mesa_eos_e1 = 0.0;
inline double mesa_eos_de = 0.0;
inline double mesa_eos_v1 = 0.0;
inline double mesa_eos_dv = 0.0;
// mesa_de_data0(iz, ih, ie, iv, k) and mesa_de_data(ie, iv, k), first index fastest.
inline std::vector<double> mesa_de_data0;
inline std::vector<double> mesa_de_data;
inline std::size_t de_data0_index(int iz, int ih, int ie, int iv, int k) {
  const std::size_t nz = mesa_eos_nz, nh = mesa_eos_nh;
  return (iz - 1) + nz * ((ih - 1) + nh * ((ie - 1) + std::size_t(mesa_eos_ne) *
                                                           ((iv - 1) + std::size_t(mesa_eos_nv) * (k - 1))));
}
inline std::size_t de_data_index(int ie, int iv, int k) {
  return (ie - 1) + std::size_t(mesa_eos_ne) * ((iv - 1) + std::size_t(mesa_eos_nv) * (k - 1));
}

// Opacity table.
inline std::string mesa_opacs_suffix;
inline std::string mesa_opacs_dir;  // MESA_DATA_DIR: when set, the directory the tables are read from
inline std::int32_t mesa_opacs_nz = 0;
inline std::int32_t mesa_opacs_nx = 0;
inline std::int32_t mesa_opacs_nr = 0;
inline std::int32_t mesa_opacs_nt = 0;
inline fort::vec<double> mesa_opacs_zs;
inline fort::vec<double> mesa_opacs_xs;
inline fort::vec<double> mesa_opacs_rs;
inline fort::vec<double> mesa_opacs_ts;
inline double mesa_opacs_dr = 0.0;
inline double mesa_opacs_dt = 0.0;
inline fort::array2<double> mesa_opacs_k;   // log10 kappa at the run's composition
inline fort::array2<double> mesa_opacs_kd;  // dlog kappa / dlog rho at constant T
inline fort::array2<double> mesa_opacs_kt;  // dlog kappa / dlog T at constant rho

// Name of the equation-of-state table for metallicity z and hydrogen fraction x:
// output_DE_z0.02x0.60.bindata.
std::string mesa_eos_table_name(double z, double x);
std::string mesa_opacs_table_name();

// Variable ivout of the working table at (rho, eint); ierr receives the edge flag
// (0 in an inner cell, 1 in a border cell or off the table).
void getvalue_mesa(double rho, double eint, int ivout, double& vout, int* ierr = nullptr);
// One-dimensional cubic Hermite step with centred slopes on x(0..3), y(0..3) at fraction t
// of the interval x(1)..x(2).
double cubic_spline_mesa(double t, const double x[4], const double y[4]);

// Loading: the header pass sizes the arrays from the first table, the full pass reads the
// whole set and forms the working table for (x, z). Both return a status code above.
void get_eos_constants_mesa(int& ierr);
void read_eos_mesa(double x, double z, int& ierr);
int get_opacity_constants_mesa();
int read_opacity_mesa(double x, double z);
void get_kappa_mesa(double rho, double temp, double& kap, double& kapt, double& kapr);
void deallocate_arrays_mesa();

}  // namespace corvane::mesa_microphysics
