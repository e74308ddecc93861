// Tabulated stellar microphysics: reading and checking the equation-of-state and opacity
// table files, the composition interpolation and the look-ups.
#include "main/mesa_microphysics.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <system_error>
#include <vector>

#include "main/datafiles.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::mesa_microphysics {

namespace {

constexpr const char* where = "eos_mesa";
constexpr const char* table_dir = "eos/mesa";

// Path of the table file of that name: under MESA_DATA_DIR when it is set, else through the
// data-file search.
std::string locate(const std::string& name) {
  const std::string dir = fort::trim(mesa_opacs_dir);
  if (!dir.empty()) return (std::filesystem::path(dir) / name).string();
  return datafiles::find_corvane_datafile(name, table_dir);
}

// The file of the header pass, read again by the full pass.
std::string eos_first_path;
std::string opacs_path;

// Cell of a point on an even grid: trunc((x - x1)/dx) + 1 kept within 1..n-1, worked out in
// floating point so that a point far off the table (or not a number) never gives an index
// outside the table.
int cell_index(double x, double x1, double dx, int n) {
  const double r = std::trunc((x - x1) / dx) + 1.0;
  if (!(r >= 1.0)) return 1;
  if (r > n - 1) return n - 1;
  return static_cast<int>(r);
}

// Bracket of v on the grid g(1..n): hi is the first index i in 2..n-1 with g(i) > v (or >= v
// when inclusive), else n; the fraction extrapolates beyond the last interval.
template <class G>
void composition_bracket(const G& g, int n, double v, bool inclusive, int& lo, int& hi, double& f) {
  // n never exceeds the grid's own length; saying so keeps the search provably inside it
  n = static_cast<int>(std::min<long>(n, g.size()));
  hi = n;
  for (int i = 2; i <= n - 1; ++i) {
    if (inclusive ? g(i) >= v : g(i) > v) {
      hi = i;
      break;
    }
  }
  lo = hi - 1;
  f = (v - g(lo)) / (g(hi) - g(lo));
}

// An open table file, closed when it goes out of scope, whose reads report the file's name.
class table_file {
 public:
  explicit table_file(std::string path) : path_(std::move(path)) {}
  ~table_file() {
    if (open_) fort::close(io::iuniteos);
  }
  table_file(const table_file&) = delete;
  table_file& operator=(const table_file&) = delete;

  int open() {
    if (const int iopen = fort::open(io::iuniteos, path_, {.stat = fort::status::old, .act = fort::action::read,
                                                           .fm = fort::form::unformatted, .regular = true});
        iopen != 0) {
      std::error_code ec;
      const bool present = std::filesystem::exists(path_, ec);
      const char* why = iopen == fort::iostat_not_regular ? ": not a regular file"
                        : present                         ? ": not readable"
                                                          : ": no such file";
      io::error(where, "cannot open " + path_ + why);
      return ierr_table_missing;
    }
    open_ = true;
    return 0;
  }
  // Size of the file in bytes (-1 when it cannot be told).
  std::int64_t size() const {
    std::error_code ec;
    const auto n = std::filesystem::file_size(path_, ec);
    return ec ? -1 : static_cast<std::int64_t>(n);
  }
  // Reads the next record and takes values.size() items of type T from its start; a
  // longer record is skipped to its end, a shorter one is an error.
  template <class T>
  int read(std::span<T> values, const char* what) {
    const int ios = rec_.read(io::iuniteos);
    if (ios != fort::iostat_ok) return fail(what, ios == fort::iostat_end ? "the file ends before it"
                                                                          : "its record markers are damaged");
    if (rec_.get(values) != fort::iostat_ok) return fail(what, "the record is shorter than its contents");
    return 0;
  }
  int fail(const char* what, const char* why) {
    io::error(where, "cannot read " + std::string(what) + " of " + path_ + ": " + why);
    return ierr_table_read;
  }
  int bad_header(const std::string& why) {
    io::error(where, "rejected " + path_ + ": " + why);
    return ierr_table_header;
  }
  // After the last record of the layout: nothing may follow (a record written twice, or a
  // table of another layout, would otherwise be read as this one).
  int expect_end() {
    const std::int64_t left = fort::bytes_left(io::iuniteos);
    if (left == 0) return 0;
    if (left < 0 && rec_.read(io::iuniteos) == fort::iostat_end) return 0;
    const std::string what = left > 0 ? std::to_string(left) + " bytes" : std::string("more data");
    io::error(where, "data left over in " + path_ + ": " + what + " after the last record of its layout");
    return ierr_table_read;
  }
  // A record of values every one of which must be a finite number; what() names it.
  template <class Name>
  int expect_finite(std::span<const double> v, Name&& what) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!std::isfinite(v[i])) {
        io::error(where, what() + " of " + path_ + " holds a value that is not a finite number (value " +
                             std::to_string(i + 1) + ")");
        return ierr_table_read;
      }
    }
    return 0;
  }

 private:
  std::string path_;
  bool open_ = false;
  fort::record_reader rec_;
};

// Bytes of an unformatted file of records holding these many payload bytes each.
std::int64_t record_bytes(std::int64_t payload, std::int64_t count = 1) { return count * (payload + 8); }

bool strictly_increasing(std::span<const double> g) {
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (!std::isfinite(g[i])) return false;
    if (i > 0 && !(g[i] > g[i - 1])) return false;
  }
  return true;
}

// The point of an even grid g(1..n) that lies off it by more than a ten-thousandth of its
// spacing g(2) - g(1), as 1-based index, or 0 when none does. The look-up finds its cell from
// the spacing alone, so a point off the grid would take values from the wrong place.
std::size_t uneven_point(std::span<const double> g) {
  if (g.size() < 2) return 0;
  const double step = g[1] - g[0];
  for (std::size_t i = 2; i < g.size(); ++i) {
    if (!(std::abs(g[i] - (g[0] + static_cast<double>(i) * step)) <= 1.0e-4 * step)) return i + 1;
  }
  return 0;
}

// The refusal of a grid whose points are not evenly spaced, naming the grid and the point.
template <class File>
int refuse_uneven(File& f, const char* grid, std::span<const double> g) {
  const std::size_t i = uneven_point(g);
  if (i == 0) return 0;
  return f.bad_header("its " + std::string(grid) + " grid is not evenly spaced: point " + std::to_string(i) +
                      " lies off the spacing of its first two points");
}

// Record 1 of an equation-of-state table and the checks of its sizes against the limits and
// the length of the file.
int read_eos_sizes(table_file& f, std::int32_t sizes[3]) {
  if (const int ierr = f.open(); ierr != 0) return ierr;
  if (const int ierr = f.read(std::span<std::int32_t>(sizes, 3), "the table sizes"); ierr != 0) return ierr;
  const std::int32_t ne = sizes[0], nv = sizes[1], nvar = sizes[2];
  if (ne < mesa_eos_nmin || ne > mesa_eos_nmax || nv < mesa_eos_nmin || nv > mesa_eos_nmax)
    return f.bad_header("grid sizes " + std::to_string(ne) + " x " + std::to_string(nv) + " outside " +
                        std::to_string(mesa_eos_nmin) + " to " + std::to_string(mesa_eos_nmax));
  if (nvar < mesa_eos_nvar_min || nvar > mesa_eos_nvar_max)
    return f.bad_header(std::to_string(nvar) + " variables per point, not " + std::to_string(mesa_eos_nvar_min) +
                        " to " + std::to_string(mesa_eos_nvar_max));
  const std::int64_t memory = 8 * std::int64_t(ne) * nv * nvar * (mesa_eos_nz * mesa_eos_nh + 1);
  if (memory > mesa_table_max_bytes)
    return f.bad_header("grid sizes " + std::to_string(ne) + " x " + std::to_string(nv) + " x " + std::to_string(nvar) +
                        " need " + std::to_string(memory) + " bytes for the tables, more than the limit of " +
                        std::to_string(mesa_table_max_bytes));
  const std::int64_t need = record_bytes(12) + record_bytes(8 * std::int64_t(nv)) + record_bytes(8 * std::int64_t(ne)) +
                            record_bytes(8 * std::int64_t(nvar), std::int64_t(ne) * nv);
  if (const std::int64_t have = f.size(); have >= 0 && have < need)
    return f.bad_header("the file holds " + std::to_string(have) + " bytes, its sizes need " + std::to_string(need));
  return 0;
}

// Reads one whole equation-of-state table (iz, ih) into mesa_de_data0, checking that its
// sizes and grids are those of the first table.
int read_one_eos_table(const std::string& path, int iz, int ih, bool first) {
  table_file f(path);
  std::int32_t sizes[3] = {};
  if (const int ierr = read_eos_sizes(f, sizes); ierr != 0) return ierr;
  if (sizes[0] != mesa_eos_ne || sizes[1] != mesa_eos_nv || sizes[2] != mesa_eos_nvar2)
    return f.bad_header("its sizes differ from those of the first table");
  std::vector<double> logvs(static_cast<std::size_t>(mesa_eos_nv));
  std::vector<double> loges(static_cast<std::size_t>(mesa_eos_ne));
  if (const int ierr = f.read(std::span<double>(logvs), "the logV grid"); ierr != 0) return ierr;
  if (const int ierr = f.read(std::span<double>(loges), "the logE grid"); ierr != 0) return ierr;
  if (!strictly_increasing(logvs) || !strictly_increasing(loges))
    return f.bad_header("its grids are not strictly increasing");
  if (const int ierr = refuse_uneven(f, "logV", logvs); ierr != 0) return ierr;
  if (const int ierr = refuse_uneven(f, "logE", loges); ierr != 0) return ierr;
  if (first) {
    std::copy(logvs.begin(), logvs.end(), mesa_eos_logvs.data());
    std::copy(loges.begin(), loges.end(), mesa_eos_loges.data());
  } else if (!std::equal(logvs.begin(), logvs.end(), mesa_eos_logvs.data()) ||
             !std::equal(loges.begin(), loges.end(), mesa_eos_loges.data())) {
    return f.bad_header("its grids differ from those of the first table");
  }
  std::vector<double> point(static_cast<std::size_t>(mesa_eos_nvar2));
  for (int iv = 1; iv <= mesa_eos_nv; ++iv) {
    for (int ie = 1; ie <= mesa_eos_ne; ++ie) {
      if (const int ierr = f.read(std::span<double>(point), "a grid point"); ierr != 0) return ierr;
      auto name = [&] { return "the grid point (logE " + std::to_string(ie) + ", logV " + std::to_string(iv) + ")"; };
      if (const int ierr = f.expect_finite(point, name); ierr != 0) return ierr;
      for (int k = 1; k <= mesa_eos_nvar2; ++k) mesa_de_data0[de_data0_index(iz, ih, ie, iv, k)] = point[k - 1];
    }
  }
  return f.expect_end();
}

}  // namespace

std::string mesa_eos_table_name(double z, double x) {
  return mesa_eos_prefix + "z" + fort::format("(f4.2)", z) + "x" + fort::format("(f4.2)", x) + ".bindata";
}

std::string mesa_opacs_table_name() { return "opacs" + fort::trim(mesa_opacs_suffix) + ".bindata"; }

void get_eos_constants_mesa(int& ierr) {
  for (int i = 1; i <= mesa_eos_nz; ++i) mesa_eos_z(i) = i == 1 ? mesa_eos_z1 : mesa_eos_z(i - 1) + mesa_eos_dz;
  for (int i = 1; i <= mesa_eos_nh; ++i) mesa_eos_h(i) = i == 1 ? mesa_eos_h1 : mesa_eos_h(i - 1) + mesa_eos_dh;
  eos_first_path = locate(mesa_eos_table_name(mesa_eos_z(1), mesa_eos_h(1)));
  table_file f(eos_first_path);
  std::int32_t sizes[3] = {};
  ierr = read_eos_sizes(f, sizes);
  if (ierr != 0) return;
  mesa_eos_ne = sizes[0];
  mesa_eos_nv = sizes[1];
  mesa_eos_nvar2 = sizes[2];
  const std::size_t npoint = std::size_t(mesa_eos_ne) * std::size_t(mesa_eos_nv) * std::size_t(mesa_eos_nvar2);
  mesa_eos_loges.allocate(mesa_eos_ne);
  mesa_eos_logvs.allocate(mesa_eos_nv);
  mesa_de_data0.assign(npoint * mesa_eos_nz * mesa_eos_nh, 0.0);
  mesa_de_data.assign(npoint, 0.0);
}

void read_eos_mesa(double x, double z, int& ierr) {
  ierr = 0;
  for (int iz = 1; iz <= mesa_eos_nz; ++iz) {
    for (int ih = 1; ih <= mesa_eos_nh; ++ih) {
      const bool first = iz == 1 && ih == 1;
      const std::string path = first ? eos_first_path : locate(mesa_eos_table_name(mesa_eos_z(iz), mesa_eos_h(ih)));
      ierr = read_one_eos_table(path, iz, ih, first);
      if (ierr != 0) return;
    }
  }
  // the working table for (x, z); the hydrogen bracket is strict, the metallicity one is not
  int iz_lo = 0, iz_hi = 0, ih_lo = 0, ih_hi = 0;
  double fz = 0.0, fx = 0.0;
  composition_bracket(mesa_eos_z, mesa_eos_nz, z, true, iz_lo, iz_hi, fz);
  composition_bracket(mesa_eos_h, mesa_eos_nh, x, false, ih_lo, ih_hi, fx);
  for (int k = 1; k <= mesa_eos_nvar2; ++k) {
    for (int iv = 1; iv <= mesa_eos_nv; ++iv) {
      for (int ie = 1; ie <= mesa_eos_ne; ++ie) {
        auto T = [&](int iz, int ih) { return mesa_de_data0[de_data0_index(iz, ih, ie, iv, k)]; };
        mesa_de_data[de_data_index(ie, iv, k)] = (1.0 - fz) * (1.0 - fx) * T(iz_lo, ih_lo) +
                                                 fz * (1.0 - fx) * T(iz_hi, ih_lo) +
                                                 (1.0 - fz) * fx * T(iz_lo, ih_hi) + fz * fx * T(iz_hi, ih_hi);
      }
    }
  }
  mesa_eos_e1 = mesa_eos_loges(1);
  mesa_eos_de = mesa_eos_loges(2) - mesa_eos_loges(1);
  mesa_eos_v1 = mesa_eos_logvs(1);
  mesa_eos_dv = mesa_eos_logvs(2) - mesa_eos_logvs(1);
}

double cubic_spline_mesa(double t, const double x[4], const double y[4]) {
  const double h = x[2] - x[1];
  const double delta = y[2] - y[1];
  const double m1 = (y[2] - y[0]) / (x[2] - x[0]);
  const double m2 = (y[3] - y[1]) / (x[3] - x[1]);
  return (1.0 - t) * y[1] + t * y[2] + t * (1.0 - t) * ((1.0 - t) * (m1 * h - delta) + t * (delta - m2 * h));
}

void getvalue_mesa(double rho, double eint, int ivout, double& vout, int* ierr) {
  if (mesa_de_data.empty()) io::fatal(where, "equation-of-state look-up before the tables are loaded");
  if (ivout < 1 || ivout > mesa_eos_nvar2)
    io::fatal(where, "no such table variable", {.var = "ivout", .ival = ivout});
  const double loge = std::log10(eint);
  const double logv = std::log10(rho) + 20.0 - 0.7 * loge;
  const int ne = mesa_eos_ne, nv = mesa_eos_nv;
  const int ie = cell_index(loge, mesa_eos_e1, mesa_eos_de, ne);
  const int iv = cell_index(logv, mesa_eos_v1, mesa_eos_dv, nv);
  const double fe = (loge - mesa_eos_loges(ie)) / mesa_eos_de;
  const double fv = (logv - mesa_eos_logvs(iv)) / mesa_eos_dv;
  auto T = [&](int i, int j) { return mesa_de_data[de_data_index(i, j, ivout)]; };
  double value = 0.0;
  int edge = 0;
  if (ie > 1 && ie < ne - 1 && iv > 1 && iv < nv - 1) {
    const double* xe = mesa_eos_loges.data() + (ie - 2);
    const double* xv = mesa_eos_logvs.data() + (iv - 2);
    double q[4];
    for (int j = 0; j < 4; ++j) {
      const double y[4] = {T(ie - 1, iv - 1 + j), T(ie, iv - 1 + j), T(ie + 1, iv - 1 + j), T(ie + 2, iv - 1 + j)};
      q[j] = cubic_spline_mesa(fe, xe, y);
    }
    value = cubic_spline_mesa(fv, xv, q);
  } else {
    value = (1.0 - fe) * (1.0 - fv) * T(ie, iv) + fe * (1.0 - fv) * T(ie + 1, iv) + (1.0 - fe) * fv * T(ie, iv + 1) +
            fe * fv * T(ie + 1, iv + 1);
    edge = 1;
  }
  vout = ivout <= 4 ? std::pow(10.0, value) : value;
  if (ierr) *ierr = edge;
}

int get_opacity_constants_mesa() {
  opacs_path = locate(mesa_opacs_table_name());
  table_file f(opacs_path);
  if (const int ierr = f.open(); ierr != 0) return ierr;
  std::int32_t n[4] = {};
  if (const int ierr = f.read(std::span<std::int32_t>(n), "the table sizes"); ierr != 0) return ierr;
  const std::int32_t nz = n[0], nx = n[1], nr = n[2], nt = n[3];
  if (nz < 2 || nz > mesa_opacs_ncomp_max || nx < 2 || nx > mesa_opacs_ncomp_max)
    return f.bad_header("composition grid " + std::to_string(nz) + " x " + std::to_string(nx) + " outside 2 to " +
                        std::to_string(mesa_opacs_ncomp_max));
  if (nr < mesa_opacs_nmin || nr > mesa_opacs_nmax || nt < mesa_opacs_nmin || nt > mesa_opacs_nmax)
    return f.bad_header("grid sizes " + std::to_string(nr) + " x " + std::to_string(nt) + " outside " +
                        std::to_string(mesa_opacs_nmin) + " to " + std::to_string(mesa_opacs_nmax));
  const std::int64_t memory = 8 * std::int64_t(nr) * nt * (std::int64_t(nz) * nx + 3);
  if (memory > mesa_table_max_bytes)
    return f.bad_header("grid sizes " + std::to_string(nz) + " x " + std::to_string(nx) + " x " + std::to_string(nr) +
                        " x " + std::to_string(nt) + " need " + std::to_string(memory) +
                        " bytes for the tables, more than the limit of " + std::to_string(mesa_table_max_bytes));
  const std::int64_t need = record_bytes(16) + record_bytes(8 * std::int64_t(nz)) + record_bytes(8 * std::int64_t(nx)) +
                            record_bytes(8 * std::int64_t(nt)) + record_bytes(8 * std::int64_t(nr)) +
                            record_bytes(8 * std::int64_t(nr), std::int64_t(nz) * nx * nt);
  if (const std::int64_t have = f.size(); have >= 0 && have < need)
    return f.bad_header("the file holds " + std::to_string(have) + " bytes, its sizes need " + std::to_string(need));
  mesa_opacs_nz = nz;
  mesa_opacs_nx = nx;
  mesa_opacs_nr = nr;
  mesa_opacs_nt = nt;
  mesa_opacs_zs.allocate(nz);
  mesa_opacs_xs.allocate(nx);
  mesa_opacs_rs.allocate(nr);
  mesa_opacs_ts.allocate(nt);
  mesa_opacs_k.allocate(nr, nt);
  mesa_opacs_kd.allocate(nr, nt);
  mesa_opacs_kt.allocate(nr, nt);
  return 0;
}

int read_opacity_mesa(double x, double z) {
  table_file f(opacs_path);
  if (const int ierr = f.open(); ierr != 0) return ierr;
  std::int32_t n[4] = {};
  if (const int ierr = f.read(std::span<std::int32_t>(n), "the table sizes"); ierr != 0) return ierr;
  if (n[0] != mesa_opacs_nz || n[1] != mesa_opacs_nx || n[2] != mesa_opacs_nr || n[3] != mesa_opacs_nt)
    return f.bad_header("its sizes differ from those of its first reading");
  const int nz = mesa_opacs_nz, nx = mesa_opacs_nx, nr = mesa_opacs_nr, nt = mesa_opacs_nt;
  if (const int ierr = f.read(mesa_opacs_zs.span(), "the Z grid"); ierr != 0) return ierr;
  if (const int ierr = f.read(mesa_opacs_xs.span(), "the X grid"); ierr != 0) return ierr;
  if (const int ierr = f.read(mesa_opacs_ts.span(), "the log T grid"); ierr != 0) return ierr;
  if (const int ierr = f.read(mesa_opacs_rs.span(), "the log R grid"); ierr != 0) return ierr;
  if (!strictly_increasing(mesa_opacs_zs.span()) || !strictly_increasing(mesa_opacs_xs.span()) ||
      !strictly_increasing(mesa_opacs_ts.span()) || !strictly_increasing(mesa_opacs_rs.span()))
    return f.bad_header("its grids are not strictly increasing");
  if (const int ierr = refuse_uneven(f, "log T", mesa_opacs_ts.span()); ierr != 0) return ierr;
  if (const int ierr = refuse_uneven(f, "log R", mesa_opacs_rs.span()); ierr != 0) return ierr;
  // log10 kappa of the whole file, (iz, ix, ir, it) with the first index fastest
  std::vector<double> full(std::size_t(nz) * nx * nr * nt);
  auto at = [&](int iz, int ix, int ir, int it) -> double& {
    return full[(iz - 1) + std::size_t(nz) * ((ix - 1) + std::size_t(nx) * ((ir - 1) + std::size_t(nr) * (it - 1)))];
  };
  std::vector<double> row(static_cast<std::size_t>(nr));
  for (int iz = 1; iz <= nz; ++iz) {
    for (int ix = 1; ix <= nx; ++ix) {
      for (int it = 1; it <= nt; ++it) {
        if (const int ierr = f.read(std::span<double>(row), "a log kappa row"); ierr != 0) return ierr;
        auto name = [&] {
          return "the log kappa row (Z " + std::to_string(iz) + ", X " + std::to_string(ix) + ", log T " +
                 std::to_string(it) + ")";
        };
        if (const int ierr = f.expect_finite(row, name); ierr != 0) return ierr;
        for (int ir = 1; ir <= nr; ++ir) at(iz, ix, ir, it) = row[ir - 1];
      }
    }
  }
  if (const int ierr = f.expect_end(); ierr != 0) return ierr;
  int iz_lo = 0, iz_hi = 0, ix_lo = 0, ix_hi = 0;
  double fz = 0.0, fx = 0.0;
  composition_bracket(mesa_opacs_zs, nz, z, true, iz_lo, iz_hi, fz);
  composition_bracket(mesa_opacs_xs, nx, x, true, ix_lo, ix_hi, fx);
  auto& k = mesa_opacs_k;
  auto& kd = mesa_opacs_kd;
  auto& kt = mesa_opacs_kt;
  const auto& rs = mesa_opacs_rs;
  const auto& ts = mesa_opacs_ts;
  for (int it = 1; it <= nt; ++it) {
    for (int ir = 1; ir <= nr; ++ir) {
      k(ir, it) = (1.0 - fz) * (1.0 - fx) * at(iz_lo, ix_lo, ir, it) + fz * (1.0 - fx) * at(iz_hi, ix_lo, ir, it) +
                  (1.0 - fz) * fx * at(iz_lo, ix_hi, ir, it) + fz * fx * at(iz_hi, ix_hi, ir, it);
    }
  }
  // slope in log R at constant log T: centred inside, extrapolated linearly to the edges
  for (int it = 1; it <= nt; ++it) {
    for (int ir = 2; ir <= nr - 1; ++ir) kd(ir, it) = (k(ir + 1, it) - k(ir - 1, it)) / (rs(ir + 1) - rs(ir - 1));
    kd(1, it) = kd(3, it) + (kd(2, it) - kd(3, it)) * (rs(1) - rs(3)) / (rs(2) - rs(3));
    kd(nr, it) = kd(nr - 2, it) + (kd(nr - 1, it) - kd(nr - 2, it)) * (rs(nr) - rs(nr - 2)) / (rs(nr - 1) - rs(nr - 2));
  }
  // slope in log T at constant rho: the slope at constant R less 3 kd, since
  // log R = log rho + 18 - 3 log T. The edge columns extrapolate the constant-R slope of the
  // two nearest inner columns and take the correction of their own column once.
  for (int ir = 1; ir <= nr; ++ir) {
    auto slope_r = [&](int it) { return (k(ir, it + 1) - k(ir, it - 1)) / (ts(it + 1) - ts(it - 1)); };
    for (int it = 2; it <= nt - 1; ++it) kt(ir, it) = slope_r(it) - 3.0 * kd(ir, it);
    const double s1 = slope_r(3) + (slope_r(2) - slope_r(3)) * (ts(1) - ts(3)) / (ts(2) - ts(3));
    const double sn = slope_r(nt - 2) + (slope_r(nt - 1) - slope_r(nt - 2)) * (ts(nt) - ts(nt - 2)) /
                                            (ts(nt - 1) - ts(nt - 2));
    kt(ir, 1) = s1 - 3.0 * kd(ir, 1);
    kt(ir, nt) = sn - 3.0 * kd(ir, nt);
  }
  mesa_opacs_dr = rs(2) - rs(1);
  mesa_opacs_dt = ts(2) - ts(1);
  return 0;
}

void get_kappa_mesa(double rho, double temp, double& kap, double& kapt, double& kapr) {
  if (!mesa_opacs_k.allocated()) io::fatal(where, "opacity look-up before the table is loaded");
  const double logt = std::log10(temp);
  const double logr = std::log10(rho) + 18.0 - 3.0 * logt;
  const int ir = cell_index(logr, mesa_opacs_rs(1), mesa_opacs_dr, mesa_opacs_nr);
  const int it = cell_index(logt, mesa_opacs_ts(1), mesa_opacs_dt, mesa_opacs_nt);
  const double fr = (logr - mesa_opacs_rs(ir)) / mesa_opacs_dr;
  const double ft = (logt - mesa_opacs_ts(it)) / mesa_opacs_dt;
  auto bilinear = [&](const fort::array2<double>& a) {
    return (1.0 - fr) * ((1.0 - ft) * a(ir, it) + ft * a(ir, it + 1)) +
           fr * ((1.0 - ft) * a(ir + 1, it) + ft * a(ir + 1, it + 1));
  };
  kap = std::pow(10.0, bilinear(mesa_opacs_k));
  kapt = bilinear(mesa_opacs_kt) * kap / temp;
  kapr = bilinear(mesa_opacs_kd) * kap / rho;
}

void deallocate_arrays_mesa() {
  mesa_eos_loges.deallocate();
  mesa_eos_logvs.deallocate();
  std::vector<double>().swap(mesa_de_data0);
  std::vector<double>().swap(mesa_de_data);
  mesa_eos_ne = mesa_eos_nv = mesa_eos_nvar2 = 0;
  mesa_opacs_zs.deallocate();
  mesa_opacs_xs.deallocate();
  mesa_opacs_rs.deallocate();
  mesa_opacs_ts.deallocate();
  mesa_opacs_k.deallocate();
  mesa_opacs_kd.deallocate();
  mesa_opacs_kt.deallocate();
  mesa_opacs_nz = mesa_opacs_nx = mesa_opacs_nr = mesa_opacs_nt = 0;
}

}  // namespace corvane::mesa_microphysics
