#pragma once
// Writer of equation-of-state and opacity table files in the layouts the program reads,
// filled from analytic functions whose interpolated values are known exactly. The binary
// files are written byte by byte here (4-byte little-endian record lengths around each
// record), independently of the program's own record writer.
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
// brackets show in it; every other variable is quadratic in (log E, log V) and linear in x
// and z. Variable 2 is log10 P of an ideal gas, P = (2/3) rho e; variable 4 is log10 T with
// e = 1.5 (k/m_H) T (shifted by 0.1 x - 0.2 z); variable 11 (gamma1) is 5/3 + 0.01 x + 0.02 z.
double mesa_eos_value(int k, double loge, double logv, double x, double z);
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
// log10 kappa = 0.3 + 0.4 log R - 0.6 log T + 0.5 x + 2 z + (x^2 + 100 z^2): linear in
// (log R, log T), so dlog kappa/dlog rho = 0.4 and dlog kappa/dlog T = -0.6 - 3 * 0.4.
inline constexpr double opacs_slope_r = 0.4;
inline constexpr double opacs_slope_t = -0.6;
double mesa_log_kappa(double logr, double logt, double x, double z);
void write_mesa_opacs_table(const std::string& path, const mesa_opacs_grid& g = {});

}  // namespace corvane::tablegen
