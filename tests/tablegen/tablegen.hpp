#pragma once
// Writer of equation-of-state and opacity table files in the layouts the program reads,
// filled from analytic functions: curved along the grid where a test forms the look-up rule
// again from the node values, polynomials that the Hermite rule reproduces exactly where it
// checks against the function itself. The binary files are written byte by byte here
// (4-byte little-endian record lengths around each record), independently of the program's
// own record writer, and damaged here for the tests of the readers.
#include <cstdint>
#include <string>
#include <vector>

namespace corvane::tablegen {

// --- unformatted sequential records ---------------------------------------------------
class record_file {
 public:
  explicit record_file(const std::string& path);
  ~record_file();
  record_file(const record_file&) = delete;
  record_file& operator=(const record_file&) = delete;
  void record(const void* data, std::size_t bytes);
  template <class T>
  void record(const std::vector<T>& v) {
    record(v.data(), v.size() * sizeof(T));
  }

 private:
  std::FILE* fp_;
};

// Cuts a file to its first n bytes.
void truncate_file(const std::string& path, std::uintmax_t n);
// Damage to a file of records, found by walking its length markers: record n (1-based)
// written twice in a row, or value i (0-based, 8-byte reals) of record n replaced by v.
void duplicate_record(const std::string& path, long n);
void set_record_value(const std::string& path, long n, std::size_t i, double v);
// Damage to a text file: line n (1-based) written twice in a row, or replaced by text.
void duplicate_line(const std::string& path, long n);
void replace_line(const std::string& path, long n, const std::string& text);

// --- equation-of-state tables in (log E, log V), one per (Z, X) -------------------------
struct mesa_eos_grid {
  int ne = 29;  // log E = 10, 10.25, ..., 17
  int nv = 31;  // log V = 0, 0.5, ..., 15
  int nvar = 12;
  double loge1 = 10.0, dloge = 0.25;
  double logv1 = 0.0, dlogv = 0.5;
  int short_record = 0;  // a point record (1-based, counted from record 4) that lacks its last value
  double loge(int ie) const { return loge1 + (ie - 1) * dloge; }
  double logv(int iv) const { return logv1 + (iv - 1) * dlogv; }
};

// Stored value of variable k (1..nvar) at (log E, log V) in the table of composition (x, z).
// Variable 1 is x^2 + 100 z^2, not linear in the composition, so that the composition
// brackets show in it. Variable 2 is log10 P of an ideal gas, P = (2/3) rho e; variable 4 is
// log10 T with e = 1.5 (k/m_H) T (shifted by 0.1 x - 0.2 z); variable 11 (gamma1) is
// 5/3 + 0.01 x + 0.02 z. Every other variable is a quadratic in (log E, log V) plus
// mesa_eos_wave, linear in x and z: curved in both table coordinates, so that the cubic and
// the bilinear rules, and any two slope rules, give values that differ.
double mesa_eos_value(int k, double loge, double logv, double x, double z);
// The smooth part of variable k that no polynomial of low degree follows.
double mesa_eos_wave(int k, double loge, double logv);
// The part of variable 1 that depends on the composition.
double mesa_comp_term(double x, double z);

// Name of the table of (z, x): output_DE_z0.02x0.60.bindata.
std::string mesa_eos_name(double z, double x);
void write_mesa_eos_table(const std::string& path, double z, double x, const mesa_eos_grid& g = {});
// The 15 tables of Z = 0, 0.02, 0.04 and X = 0, 0.2, ..., 0.8 in directory dir.
void write_mesa_eos_set(const std::string& dir, const mesa_eos_grid& g = {});

// --- opacity table in (Z, X, log T, log R) ----------------------------------------------
struct mesa_opacs_grid {
  std::vector<double> zs = {0.0, 0.01, 0.02, 0.04};
  std::vector<double> xs = {0.0, 0.1, 0.35, 0.5, 0.7, 0.9};
  int nr = 19;  // log R = -8, -7.5, ..., 1
  int nt = 19;  // log T = 3.5, 3.75, ..., 8
  double logr1 = -8.0, dlogr = 0.5;
  double logt1 = 3.5, dlogt = 0.25;
  double logr(int ir) const { return logr1 + (ir - 1) * dlogr; }
  double logt(int it) const { return logt1 + (it - 1) * dlogt; }
};
// log10 kappa = 0.3 + 0.4 log R - 0.6 log T + 0.5 x + 2 z + (x^2 + 100 z^2) + a wave in
// (log R, log T): curved along both grid directions, so that centred, one-sided and
// extrapolated slopes of the table all differ.
double mesa_log_kappa(double logr, double logt, double x, double z);
void write_mesa_opacs_table(const std::string& path, const mesa_opacs_grid& g = {});

// --- Helmholtz free-energy table ---------------------------------------------------------
// F(d, T) = sum of c[m][n] d^m T^n (m, n <= 5) over the electron density d = rho*Ye and T,
// written with its exact derivatives in every column, so that the biquintic Hermite
// interpolation reproduces it exactly (the bicubic one reproduces the pressure derivative
// exactly when F has degree <= 2 in d and <= 3 in T).
struct helm_poly {
  double c[6][6] = {};
  // The derivative of order (dd, dt) in (d, T).
  double value(int dd, int dt, double d, double T) const;
  // Sum of the magnitudes of the terms of that derivative: the scale of its rounding.
  double scale(int dd, int dt, double d, double T) const;
  // dP/dd of the electron pressure P = d^2 dF/dd, and its derivatives of order (dd, dt).
  double dpdd(int dd, int dt, double d, double T) const;
};
double helm_t(int j);  // grid temperature j = 1..101
double helm_d(int i);  // grid electron density i = 1..271
struct helm_layout {
  bool placeholder = false;  // a large-file store's placeholder instead of the table
  long lines = -1;           // when >= 0, the file ends after this many lines
  long bad_line = 0;         // a line (1-based) whose first number cannot be read
};
void write_helm_table(const std::string& path, const helm_poly& p, const helm_layout& how = {});

// --- nuclear-matter table in (n, T, Ye) ----------------------------------------------------
// Grids: log10 n = -8 + 0.025 (k - 1), k = 1..328; T = 0 then 10^(-1 + (i - 2) 2.875/107)
// MeV for i = 2..109; Ye = 0.56 (j - 1)/52, j = 1..53. The node values are linear in the
// indices plus a wave in all three, with steps small enough that pressure rises with density
// and entropy with temperature: the cubic and linear rules give different values everywhere.
double shen_n(int k);
double shen_t(int i);
double shen_ye(int j);
double shen_node_f(int k, int i, int j);  // free energy, MeV
double shen_node_p(int k, int i, int j);  // pressure, MeV fm^-3
double shen_node_s(int k, int i, int j);  // entropy per baryon
struct shen_layout {
  long records = -1;   // when >= 0, only this many records are written
  long short_record = 0;  // a record (1-based) that holds five values instead of six
};
void write_shen_binary(const std::string& path, const shen_layout& how = {});
// The text table, 16 numbers a row (the ten columns the look-up does not use are 0); when
// rows >= 0, only its first rows.
void write_shen_text(const std::string& path, long rows = -1);

}  // namespace corvane::tablegen
