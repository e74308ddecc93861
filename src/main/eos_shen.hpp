#pragma once
// Equation of state of hot dense nuclear matter from a table in baryon number density n
// (fm^-3), temperature T (MeV) and proton fraction Ye: tricubic Catmull-Rom interpolation,
// linear next to the grid edges, joined to an ideal gas below the lowest tabulated density.
#include <cstddef>
#include <string>
#include <vector>

namespace corvane::eos_shen {

inline constexpr int nr = 328;  // densities
inline constexpr int nt = 109;  // temperatures
inline constexpr int ny = 53;   // proton fractions
inline constexpr long nrecords = long{nr} * nt * ny;
inline constexpr int nvalues = 6;     // T, Ye, n, F, P, S in each binary record
inline constexpr int ncolumns = 16;   // numbers per row of the text table

inline constexpr double mevtok = 1.1604e10;
inline constexpr double mevtoerg = 1.60217733e-6;
inline constexpr double amu = 1.660538921e-24;

// Input limits of the look-up.
inline constexpr double tmax_mev = 74.989;
inline constexpr double yemax = 0.56;
inline constexpr double nmin = 1.0e-8;
inline constexpr double nmax = 1.496;

// Status of init_eos_shen_nl3 and of the table readers.
inline constexpr int ierr_table_missing = 1;
inline constexpr int ierr_table_read = 2;    // a record or row missing, short, damaged or not finite,
                                             // or rows left over
inline constexpr int ierr_table_size = 3;    // a binary file whose length is not the table's

// Status of the look-up.
inline constexpr int cont_found = 0;
inline constexpr int cont_temperature = 1;
inline constexpr int cont_proton_fraction = 2;
inline constexpr int cont_density = 3;

// A table (1:nr, 1:nt, 1:ny) indexed (density k, temperature i, proton fraction j).
struct table3 {
  std::vector<double> v;
  bool allocated() const { return !v.empty(); }
  void allocate() { v.assign(std::size_t(nrecords), 0.0); }
  void deallocate() { std::vector<double>().swap(v); }
  double& operator()(int k, int i, int j) { return v[index(k, i, j)]; }
  double operator()(int k, int i, int j) const { return v[index(k, i, j)]; }
  static std::size_t index(int k, int i, int j) {
    return std::size_t(k - 1) + std::size_t(nr) * (std::size_t(i - 1) + std::size_t(nt) * std::size_t(j - 1));
  }
};
// T (MeV), Ye, n (fm^-3), F (MeV), P (MeV fm^-3), S (k_B per baryon), log10 n and log10 T
// (the last from the second temperature on). The other columns of the text table are not kept.
inline table3 t1, y1, d1, f1, p1, s1, d2, t2;
inline bool table_loaded = false;

// Finds and reads eos_binary_table.dat; ierr 0, or a status above (nothing is then loaded).
void init_eos_shen_nl3(int& ierr);
void finish_eos_shen_nl3();

// Pressure (erg/cm^3) and sound speed (cm/s) at density rin_cgs (g/cm^3), temperature
// tin_cgs (K) and proton fraction yin. cont, when given, receives the first look-up status
// that was not cont_found (the values are then not to be used).
void eos_shen_nl3(double rin_cgs, double tin_cgs, double yin, double& p, double& spsound, int* cont = nullptr);

// The look-up at T (MeV), Ye and n (fm^-3): free energy, pressure, entropy and internal
// energy tin * ent + fer per baryon; every output is 0 unless cont is cont_found.
void cubic_readeos(double tin, double yin, double rin, double& fer, double& pre, double& ent, double& ene, int& cont);
void cubic_readeos_simp(double tin, double yin, double rin, double& pre, int* cont = nullptr);
void cubic_readeos_simp_2(double tin, double yin, double rin, double& pre, double& ene, int* cont = nullptr);
double cubic_interpolator(const table3& val1, double grho, double gtem, double gye, int iff, int jff, int kff);
double cint(double val0, double val1, double val2, double val3, double u);
double linear_interpolator_one_d(double val0, double val1, double u);
double partial(double y, double nxt_y, double x, double nxt_x);

void ideal_eos(double rin, double tin, double yin, double& pre, int* cont = nullptr);
void sound_speed_clas(double rin, double tin, double yin, double& spsound, int* cont = nullptr);
void sound_speed_rel(double rin, double tin, double yin, double& spsound, int* cont = nullptr);
void sound_speed_comb(double rin, double tin, double yin, double& spsound, int* cont = nullptr);
void find_cv(double rin, double tin, double yin, double& cv, double& ene);
void eos_shen_get_dtdu(double rin_cgs, double temp_cgs, double yin, double& dtdui);
void temp_step(double tin, double yin, double rin, double par_rt, double& par_tt);

// The table files: the binary table at path; the text table NL3eos1.03.dat of the working
// directory; the binary table written to eos_binary_table.dat in the working directory.
// Each returns 0 or a status above.
int read_binary_table(const std::string& path);
int read_ascii_all();
int write_binary_table();

}  // namespace corvane::eos_shen
