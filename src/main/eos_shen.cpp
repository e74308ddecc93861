// Nuclear-matter equation of state from its table: the table files, the tricubic look-up,
// the ideal-gas join below the table and the sound speeds built on the look-up.
#include "main/eos_shen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <new>
#include <span>
#include <string>
#include <system_error>
#include <unistd.h>
#include <vector>

#include "main/datafiles.hpp"
#include "main/fort/fort.hpp"
#include "main/fort/listread_unit.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"

namespace corvane::eos_shen {

namespace {

constexpr const char* where = "eos_shen";
constexpr const char* binary_name = "eos_binary_table.dat";
constexpr const char* ascii_name = "NL3eos1.03.dat";
constexpr double fm3_to_gcc = 1.660538921e15;   // g/cm^3 of 1 baryon per fm^3
constexpr double mevfm3_to_cgs = 1.60217733e33;  // erg/cm^3 of 1 MeV fm^-3
constexpr double c2 = 9.0e20;  // (3e10 cm/s)^2

table3* const tables[] = {&t1, &y1, &d1, &f1, &p1, &s1, &d2, &t2};

void release() {
  for (table3* a : tables) a->deallocate();
  table_loaded = false;
}

void allocate_tables() {
  try {
    for (table3* a : tables) {
      if (!a->allocated()) a->allocate();
    }
  } catch (const std::bad_alloc&) {
    release();
    io::fatal(where, "cannot allocate the memory of the table (121 MB)");
  }
}

// Stores one point of the table with its logarithms.
void store(int k, int i, int j, const double* v) {
  t1(k, i, j) = v[0];
  y1(k, i, j) = v[1];
  d1(k, i, j) = v[2];
  f1(k, i, j) = v[3];
  p1(k, i, j) = v[4];
  s1(k, i, j) = v[5];
  d2(k, i, j) = std::log10(v[2]);
  if (i >= 2) t2(k, i, j) = std::log10(v[0]);
}

// A record or row of the table whose values are not all finite numbers.
bool all_finite(const double* v, int n) {
  return std::all_of(v, v + n, [](double x) { return std::isfinite(x); });
}

// Where record or row n of the table lies in the grid, for messages.
std::string grid_place(long n) {
  const long k = (n - 1) % nr + 1, j = (n - 1) / nr % ny + 1, i = (n - 1) / (long{nr} * ny) + 1;
  return "(temperature " + std::to_string(i) + ", proton fraction " + std::to_string(j) + ", density " +
         std::to_string(k) + ")";
}

// Record or row number of grid point (density k, temperature i, proton fraction j).
long record_of(int k, int i, int j) { return (long(i - 1) * ny + (j - 1)) * nr + k; }

// What is wrong with the grid of the table just read ("" when nothing). The look-up searches
// the densities of the first density row, the temperatures of the first temperature row and
// the proton fractions of the first proton-fraction row: each must increase along its row,
// the densities be positive, the temperatures and proton fractions not negative. Every record
// carries its own grid point, within a thousandth of the grid spacing next to it: a record
// written twice or left out moves the records after it onto other points. The fault named is
// the first in the order of the file.
std::string grid_fault(const char* item, const std::string& file) {
  const auto show = [](double v) { return fort::trim(fort::adjustl(fort::format("(es14.7)", v))); };
  const auto place = [&](int k, int i, int j) {
    const long n = record_of(k, i, j);
    return std::string(item) + " " + std::to_string(n) + " " + grid_place(n) + " of " + file + ": ";
  };
  struct axis {
    const char* name;
    int n;
    bool positive;  // the first point must be above 0 (else at least 0)
    const table3& values;
    std::array<int, 3> (*point)(int m);  // the record (k, i, j) that gives grid point m
    int along;                           // which of k, i, j runs along the axis
    std::vector<double> g, tol;          // the grid (1:n) and the tolerance at each point
  };
  axis axes[] = {
      {"density", nr, true, d1, [](int m) { return std::array<int, 3>{m, 1, 1}; }, 0, {}, {}},
      {"temperature", nt, false, t1, [](int m) { return std::array<int, 3>{1, m, 1}; }, 1, {}, {}},
      {"proton fraction", ny, false, y1, [](int m) { return std::array<int, 3>{1, 1, m}; }, 2, {}, {}},
  };
  // the first point of an axis out of sign or order, in the order of the file
  long first_bad = nrecords + 1;
  std::string axis_fault;
  for (axis& x : axes) {
    x.g.assign(std::size_t(x.n) + 1, 0.0);
    for (int m = 1; m <= x.n; ++m) {
      const auto [k, i, j] = x.point(m);
      x.g[std::size_t(m)] = x.values(k, i, j);
    }
    for (int m = 1; m <= x.n; ++m) {
      const auto [k, i, j] = x.point(m);
      const double v = x.g[std::size_t(m)];
      std::string why;
      if (m == 1 && (x.positive ? !(v > 0.0) : !(v >= 0.0))) {
        why = std::string("its ") + x.name + " " + show(v) + (x.positive ? " is not positive" : " is negative");
      } else if (m > 1 && !(v > x.g[std::size_t(m) - 1])) {
        why = std::string("its ") + x.name + " " + show(v) + " does not exceed that of the grid point before it";
      }
      if (!why.empty()) {
        if (record_of(k, i, j) < first_bad) {
          first_bad = record_of(k, i, j);
          axis_fault = place(k, i, j) + why;
        }
        break;
      }
    }
    x.tol.assign(std::size_t(x.n) + 1, 0.0);
    for (int m = 1; m <= x.n; ++m) {
      const double below = std::abs(x.g[std::size_t(m > 1 ? m : 2)] - x.g[std::size_t(m > 1 ? m - 1 : 1)]);
      const double above = m < x.n ? std::abs(x.g[std::size_t(m) + 1] - x.g[std::size_t(m)]) : below;
      x.tol[std::size_t(m)] = 1.0e-3 * std::min(below, above);
    }
  }
  // the records before that point against the grid
  for (int i = 1; i <= nt; ++i) {
    for (int j = 1; j <= ny; ++j) {
      for (int k = 1; k <= nr; ++k) {
        if (record_of(k, i, j) >= first_bad) return axis_fault;
        const int kij[3] = {k, i, j};
        for (const axis& x : axes) {
          const double v = x.values(k, i, j);
          const auto m = std::size_t(kij[x.along]);
          if (!(std::abs(v - x.g[m]) <= x.tol[m])) {
            return place(k, i, j) + "its " + x.name + " " + show(v) + " is not the grid's " + show(x.g[m]) +
                   ": a record is missing, repeated or out of place";
          }
        }
      }
    }
  }
  return axis_fault;
}

// The text table is read a line at a time, each within the line length of the option
// files, and no more of it than its rows of lines of that length.
constexpr fort::line_limits text_limits{.maxline = infile_utils::maxlinechars,
                                        .maxfile = std::uint64_t(nrecords + 1) * (infile_utils::maxlinechars + 1)};

void progress(int i) { fort::write_list(io::iprint, i, t1(nr, i, ny)); }

// Keeps the first status that is not cont_found.
void keep(int* cont, int c) {
  if (cont && *cont == cont_found) *cont = c;
}

// One-dimensional rule at fraction u of the interval v(0)..v(1): linear at an edge cell,
// Catmull-Rom on v(-1)..v(2) elsewhere.
template <class V>
double rule(bool edge, double u, V&& v) {
  if (edge) return linear_interpolator_one_d(v(0), v(1), u);
  return cint(v(-1), v(0), v(1), v(2), u);
}

// The first cell m in 1..n-1 with g(m) <= x < g(m+1), or 0.
template <class G>
int scan(G&& g, int n, double x) {
  for (int m = 1; m <= n - 1; ++m) {
    if (g(m) <= x && x < g(m + 1)) return m;
  }
  return 0;
}

}  // namespace

void init_eos_shen_nl3(int& ierr) {
  const std::string path = datafiles::find_corvane_datafile(binary_name, "eos/shen");
  fort::write_list(io::iprint, path);
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    io::warning(where, "could not find eos_binary_table.dat to initialise eos");
    ierr = ierr_table_missing;
    return;
  }
  ierr = read_binary_table(path);
  if (ierr == ierr_table_missing) io::warning(where, "could not find eos_binary_table.dat to initialise eos");
}

void finish_eos_shen_nl3() { release(); }

int read_binary_table(const std::string& path) {
  const int iu = io::iuniteos;
  if (const int iopen = fort::open(iu, path, {.stat = fort::status::old, .act = fort::action::read,
                                               .fm = fort::form::unformatted, .regular = true});
      iopen != 0) {
    io::error(where, "cannot open " + path + (iopen == fort::iostat_not_regular ? ": not a regular file" : ""));
    return ierr_table_missing;
  }
  struct closer {
    int unit;
    ~closer() { fort::close(unit); }
  } close_at_end{iu};
  // the layout fixes the length of the file: records of six reals, one for each point
  std::error_code ec;
  const auto size = std::filesystem::file_size(path, ec);
  const std::uintmax_t need = std::uintmax_t(nrecords) * (nvalues * 8 + 8);
  if (ec || size != need) {
    io::error(where, path + " holds " + (ec ? std::string("an unknown number of") : std::to_string(size)) +
                         " bytes, the table's " + std::to_string(nrecords) + " records of six reals take " +
                         std::to_string(need));
    release();
    return ierr_table_size;
  }
  allocate_tables();
  fort::record_reader rec;
  double v[nvalues];
  for (int i = 1; i <= nt; ++i) {
    for (int j = 1; j <= ny; ++j) {
      for (int k = 1; k <= nr; ++k) {
        const long n = (long(i - 1) * ny + (j - 1)) * nr + k;
        if (rec.read(iu) != fort::iostat_ok || rec.size() != nvalues * 8 ||
            rec.get(std::span<double>(v, nvalues)) != fort::iostat_ok) {
          io::error(where, "cannot read record " + std::to_string(n) + " of " + path +
                               ": it is missing, not six values long or damaged");
          release();
          return ierr_table_read;
        }
        if (!all_finite(v, nvalues)) {
          io::error(where, "record " + std::to_string(n) + " " + grid_place(n) + " of " + path +
                               " holds a value that is not a finite number");
          release();
          return ierr_table_read;
        }
        store(k, i, j, v);
      }
    }
    progress(i);
  }
  if (const std::string fault = grid_fault("record", path); !fault.empty()) {
    io::error(where, fault);
    release();
    return ierr_table_read;
  }
  table_loaded = true;
  return 0;
}

int read_ascii_all() {
  fort::write_list(io::iprint, "loading NL3eos1.03.dat");
  const int iu = io::iuniteos;
  if (const int iopen = fort::open(iu, ascii_name, {.stat = fort::status::old, .act = fort::action::read, .regular = true});
      iopen != 0) {
    io::error(where, std::string("cannot open ") + ascii_name +
                         (iopen == fort::iostat_not_regular ? ": not a regular file" : ""));
    return ierr_table_missing;
  }
  struct closer {
    int unit;
    ~closer() { fort::close(unit); }
  } close_at_end{iu};
  allocate_tables();
  double v[ncolumns];
  long n = 0;
  for (int i = 1; i <= nt; ++i) {
    for (int j = 1; j <= ny; ++j) {
      for (int k = 1; k <= nr; ++k) {
        const int ios = fort::read_reals(iu, std::span<double>(v, ncolumns), text_limits);
        if (ios != 0 || !all_finite(v, ncolumns)) {
          std::string why = "a value cannot be read";
          if (ios == fort::iostat_end) why = "the file ends";
          if (ios == fort::iostat_line_too_long)
            why = "a line is longer than " + std::to_string(infile_utils::maxlinechars) + " characters";
          if (ios == fort::iostat_file_too_long) why = "the file is longer than the table's rows can be";
          if (ios == fort::iostat_missing_value) why = "a value is missing";
          if (ios == 0) why = "it holds a value that is not a finite number";
          io::error(where, "cannot read row " + std::to_string(n + 1) + " " + grid_place(n + 1) + " of " + ascii_name +
                               ": " + why);
          release();
          return ierr_table_read;
        }
        ++n;
        store(k, i, j, v);
      }
    }
    progress(i);
  }
  // nothing but blank lines may follow the last row
  for (std::string line;;) {
    const int ios = fort::read_line(iu, line, text_limits);
    if (ios == fort::iostat_end) break;
    if (ios != 0 || line.find_first_not_of(" \t,") != std::string::npos) {
      io::error(where, std::string("rejected ") + ascii_name + ": more lines than its " + std::to_string(nrecords) +
                           " rows");
      release();
      return ierr_table_read;
    }
  }
  if (const std::string fault = grid_fault("row", ascii_name); !fault.empty()) {
    io::error(where, fault);
    release();
    return ierr_table_read;
  }
  table_loaded = true;
  fort::write_list(io::iprint, "loading completed: number of points =   ", n);
  return 0;
}

int write_binary_table() {
  if (!table_loaded) {
    io::error(where, "no table to write");
    return ierr_table_read;
  }
  // written under a temporary name and renamed into place once complete
  const std::string tmp = std::string(binary_name) + ".tmp" + std::to_string(::getpid());
  const int iu = io::iuniteos;
  if (fort::open(iu, tmp, {.stat = fort::status::replace, .act = fort::action::write, .fm = fort::form::unformatted}) !=
      0) {
    io::error(where, "cannot create " + tmp);
    return ierr_table_missing;
  }
  fort::record_writer rec;
  bool ok = true;
  for (int i = 1; i <= nt && ok; ++i) {
    for (int j = 1; j <= ny && ok; ++j) {
      for (int k = 1; k <= nr && ok; ++k) {
        rec.clear();
        rec.put(t1(k, i, j)).put(y1(k, i, j)).put(d1(k, i, j)).put(f1(k, i, j)).put(p1(k, i, j)).put(s1(k, i, j));
        ok = rec.write(iu) == 0;
      }
    }
    if (ok) progress(i);
  }
  ok = fort::close(iu) == 0 && ok;
  std::error_code ec;
  if (ok) std::filesystem::rename(tmp, binary_name, ec);
  if (!ok || ec) {
    std::filesystem::remove(tmp, ec);
    io::error(where, std::string("cannot write ") + binary_name);
    return ierr_table_read;
  }
  return 0;
}

double cint(double v0, double v1, double v2, double v3, double u) {
  return v1 + 0.5 * u * ((v2 - v0) + u * (2.0 * v0 - 5.0 * v1 + 4.0 * v2 - v3) + u * u * (3.0 * v1 - v0 - 3.0 * v2 + v3));
}

double linear_interpolator_one_d(double v0, double v1, double u) { return (1.0 - u) * v0 + u * v1; }

double partial(double y, double nxt_y, double x, double nxt_x) { return (y - nxt_y) / (x - nxt_x); }

double cubic_interpolator(const table3& val1, double grho, double gtem, double gye, int iff, int jff, int kff) {
  const bool edge_r = kff == 1 || kff == nr - 1;
  const bool edge_t = iff == 1 || iff == nt - 1;
  const bool edge_y = jff == 1 || jff == ny - 1;
  auto along_density = [&](int i, int j) { return rule(edge_r, grho, [&](int o) { return val1(kff + o, i, j); }); };
  auto along_temperature = [&](int j) { return rule(edge_t, gtem, [&](int o) { return along_density(iff + o, j); }); };
  return rule(edge_y, gye, [&](int o) { return along_temperature(jff + o); });
}

void cubic_readeos(double tin, double yin, double rin, double& fer, double& pre, double& ent, double& ene, int& cont) {
  fer = pre = ent = ene = 0.0;
  if (!table_loaded) io::fatal(where, "look-up before the table is loaded");
  if (tin >= tmax_mev) {
    fort::write_list(io::iprint, "Invalid High Temperature", tin);
    cont = cont_temperature;
    return;
  }
  if (tin < 0.0 || std::isnan(tin)) {
    fort::write_list(io::iprint, "Invalid Low Temperature");
    cont = cont_temperature;
    return;
  }
  if (yin >= yemax || yin < 0.0 || std::isnan(yin)) {
    fort::write_list(io::iprint, "Invalid proton fraction");
    cont = cont_proton_fraction;
    return;
  }
  if (rin >= nmax || rin < nmin || std::isnan(rin)) {
    fort::write_list(io::iprint, "Invalid density", rin);
    cont = cont_density;
    return;
  }
  // a point inside the limits but outside the grid's cells has no value
  const int i = scan([](int m) { return t1(1, m, 1); }, nt, tin);
  if (i == 0) {
    cont = cont_temperature;
    return;
  }
  const int j = scan([](int m) { return y1(1, 1, m); }, ny, yin);
  if (j == 0) {
    cont = cont_proton_fraction;
    return;
  }
  const int k = scan([](int m) { return d1(m, 1, 1); }, nr, rin);
  if (k == 0) {
    cont = cont_density;
    return;
  }
  const double grho = (std::log10(rin) - d2(k, i, j)) / (d2(k + 1, i, j) - d2(k, i, j));
  const double gtem = i == 1 ? (tin - t1(k, 1, j)) / (t1(k, 2, j) - t1(k, 1, j))
                             : (std::log10(tin) - t2(k, i, j)) / (t2(k, i + 1, j) - t2(k, i, j));
  const double gye = (yin - y1(k, i, j)) / (y1(k, i, j + 1) - y1(k, i, j));
  fer = cubic_interpolator(f1, grho, gtem, gye, i, j, k);
  pre = cubic_interpolator(p1, grho, gtem, gye, i, j, k);
  ent = cubic_interpolator(s1, grho, gtem, gye, i, j, k);
  ene = tin * ent + fer;
  cont = cont_found;
}

void cubic_readeos_simp(double tin, double yin, double rin, double& pre, int* cont) {
  double fer = 0.0, ent = 0.0, ene = 0.0;
  int c = 0;
  cubic_readeos(tin, yin, rin, fer, pre, ent, ene, c);
  keep(cont, c);
}

void cubic_readeos_simp_2(double tin, double yin, double rin, double& pre, double& ene, int* cont) {
  double fer = 0.0, ent = 0.0;
  int c = 0;
  cubic_readeos(tin, yin, rin, fer, pre, ent, ene, c);
  keep(cont, c);
}

void ideal_eos(double rin, double tin, double yin, double& pre, int* cont) {
  // The ideal gas takes the mean molecular weight mu = rho_t k T / (P_t m_H) that reproduces
  // the table pressure P_t at the density rho_t = 1.0001e-8 fm^-3; its pressure
  // rho k T / (mu m_H) is then P_t rho / rho_t. That form also holds at T = 0, where mu
  // itself would be 0/0.
  constexpr double n_t = 1.0001e-8;
  double pt = 0.0;
  cubic_readeos_simp(tin, yin, n_t, pt, cont);
  pre = pt * (rin / n_t);
}

void sound_speed_clas(double rin, double tin, double yin, double& spsound, int* cont) {
  double pa = 0.0, pb = 0.0;
  cubic_readeos_simp(tin, yin, rin, pa, cont);
  cubic_readeos_simp(tin, yin, 1.0001 * rin, pb, cont);
  spsound = std::sqrt(std::abs(partial(pa * mevfm3_to_cgs, pb * mevfm3_to_cgs, rin * fm3_to_gcc, 1.0001 * rin * fm3_to_gcc)));
}

void sound_speed_rel(double rin, double tin, double yin, double& spsound, int* cont) {
  double pa = 0.0, pb = 0.0, ea = 0.0, eb = 0.0;
  cubic_readeos_simp_2(tin, yin, rin, pa, ea, cont);
  cubic_readeos_simp_2(tin, yin, 1.0001 * rin, pb, eb, cont);
  auto energy_density = [](double n, double ene) { return n * fm3_to_gcc * (c2 + ene * mevtoerg / amu); };
  spsound = std::sqrt(std::abs(c2 * partial(pa * mevfm3_to_cgs, pb * mevfm3_to_cgs, energy_density(rin, ea),
                                            energy_density(1.0001 * rin, eb))));
}

void sound_speed_comb(double rin, double tin, double yin, double& spsound, int* cont) {
  if (rin > 0.1) {
    sound_speed_rel(rin, tin, yin, spsound, cont);
    return;
  }
  const double lp = (std::log10(tin) + 2.373) / 0.331;
  if (std::log10(rin * fm3_to_gcc) > lp) {
    sound_speed_clas(rin, tin, yin, spsound, cont);
  } else {
    sound_speed_clas(std::pow(10.0, lp) * 6.022141290116743e-16, tin, yin, spsound, cont);
  }
}

void eos_shen_nl3(double rin_cgs, double tin_cgs, double yin, double& p, double& spsound, int* cont) {
  if (cont) *cont = cont_found;
  const double tin = tin_cgs / mevtok;
  const double rin = rin_cgs / fm3_to_gcc;
  double pre = 0.0;
  if (rin > 1.0e-8) {
    cubic_readeos_simp(tin, yin, rin, pre, cont);
  } else {
    const double logl = (std::log10(tin) + 2.373) / 0.331 + 2.0;  // log10 density of the join, g/cm^3
    if (std::log10(rin_cgs) >= logl) {
      ideal_eos(rin, tin, yin, pre, cont);
    } else if (logl > 7.220249493679096) {
      // the table pressure continued linearly below its lowest density
      double pa = 0.0, pb = 0.0;
      cubic_readeos_simp(tin, yin, 1.000001e-8, pa, cont);
      cubic_readeos_simp(tin, yin, 1.000002e-8, pb, cont);
      pre = pa + (rin - 1.000001e-8) * partial(pa, pb, 1.000001e-8, 1.000002e-8);
    } else {
      const double rho_l = std::pow(10.0, logl);
      const double n_l = rho_l / fm3_to_gcc;
      double pl = 0.0, plp = 0.0;
      ideal_eos(n_l, tin, yin, pl, cont);
      ideal_eos(1.000001 * n_l, tin, yin, plp, cont);
      pre = pl - 0.9 * (plp - pl) / (1.000001 * rho_l - rho_l) * (rho_l - rin_cgs);
    }
  }
  sound_speed_comb(rin, tin, yin, spsound, cont);
  p = pre * mevfm3_to_cgs;
}

void find_cv(double rin, double tin, double yin, double& cv, double& ene) {
  double fer = 0.0, pre = 0.0, s_a = 0.0, s_b = 0.0, ene_b = 0.0;
  int cont = 0;
  cubic_readeos(tin, yin, rin, fer, pre, s_a, ene, cont);
  cubic_readeos(1.001 * tin, yin, rin, fer, pre, s_b, ene_b, cont);
  cv = tin * (s_b - s_a) / (1.001 * tin - tin);
}

void eos_shen_get_dtdu(double rin_cgs, double temp_cgs, double yin, double& dtdui) {
  const double tin = temp_cgs / mevtok;
  const double rin = rin_cgs / fm3_to_gcc;
  double pa = 0.0, pb = 0.0, cv = 0.0, ene = 0.0;
  cubic_readeos_simp(tin, yin, rin, pa);
  cubic_readeos_simp(1.0001 * tin, yin, rin, pb);
  find_cv(rin, tin, yin, cv, ene);
  dtdui = std::abs(partial(std::log(pa), std::log(pb), std::log(tin), std::log(1.0001 * tin))) / cv;
}

void temp_step(double tin, double yin, double rin, double par_rt, double& par_tt) {
  double dpdt = 0.0, cv = 0.0, ene = 0.0;
  if (rin > 1.0e-8) {
    double pa = 0.0, pb = 0.0;
    cubic_readeos_simp(tin, yin, rin, pa);
    cubic_readeos_simp(1.0001 * tin, yin, rin, pb);
    dpdt = partial(pa, pb, tin, 1.0001 * tin);
    find_cv(rin, tin, yin, cv, ene);
  } else {
    // the low-density branch works in cgs: convert there and back
    double pa = 0.0, pb = 0.0, cs = 0.0;
    eos_shen_nl3(rin * fm3_to_gcc, tin * mevtok, yin, pa, cs);
    eos_shen_nl3(rin * fm3_to_gcc, 1.0001 * tin * mevtok, yin, pb, cs);
    dpdt = partial(pa, pb, tin, 1.0001 * tin) / mevfm3_to_cgs;
    find_cv(1.000001e-8, tin, yin, cv, ene);
  }
  par_tt = tin / cv * dpdt * par_rt / (rin * rin);
}

}  // namespace corvane::eos_shen
