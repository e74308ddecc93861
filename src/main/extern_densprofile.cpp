// Tabulated spherical density-profile potential.
#include "main/extern_densprofile.hpp"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "main/datafiles.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/units.hpp"

namespace corvane::extern_densprofile {

namespace {
constexpr std::string_view where = "extern_densityprofile";
constexpr double fourpiover3 = 4.1887902048;

// A free-format read statement over a text file: items are taken from as many lines as it
// needs (blank lines give none) or up to a slash, and the next statement starts on a new line.
int read_items(int iunit, std::size_t nitems, std::vector<std::string>& items) {
  items.clear();
  std::string line;
  while (items.size() < nitems && (items.empty() || items.back() != "/")) {
    // within the limits of the option files: a table of at most nrhotab short rows, so that a
    // file that never ends (a device, a pipe) cannot make the read run without end
    const int ios = infile_utils::read_text_line(iunit, line);
    if (ios != 0) return ios;
    std::vector<std::string> more;
    if (!fort::split_list(line, more)) return fort::iostat_error;
    items.insert(items.end(), more.begin(), more.end());
  }
  return 0;
}

// Every value of the table is read from the file: a null value (an empty item between
// commas) or a slash before the last target would leave a target with the value it held
// before, and gives iostat_missing_value.
template <class... T>
int read_statement(int iunit, T&... v) {
  std::vector<std::string> items;
  int ios = read_items(iunit, sizeof...(T), items);
  if (ios != 0) return ios;
  std::size_t k = 0;
  auto one = [&](auto& x) {
    if (ios != 0) return;
    if (k >= items.size() || items[k] == "," || items[k] == "/") {
      ios = fort::iostat_missing_value;
      return;
    }
    ios = fort::read_value(items[k++], x);
  };
  (one(v), ...);
  return ios;
}

// A free unit number for the table file.
constexpr int iunit_table = 62;

// The reason of a failed read for a message: empty for an ordinary failed read, the limit
// for a line or file beyond the reader's capacity.
std::string limit_reason(int ios) {
  if (ios == fort::iostat_missing_value) return ": a value is missing";
  return ios == fort::iostat_line_too_long || ios == fort::iostat_file_too_long
             ? ": " + infile_utils::line_error_text(ios)
             : std::string();
}

// True when nothing but blanks follows on the unit; ios receives a failed read's status.
bool only_blanks_follow(int iunit, int& ios) {
  std::string line;
  while ((ios = infile_utils::read_text_line(iunit, line)) == 0) {
    if (line.find_first_not_of(" \t\r") != std::string::npos) return false;
  }
  if (ios == fort::iostat_end) ios = 0;
  return ios == 0;
}
}  // namespace

void calc_menc(int n, std::span<const double> r, std::span<const double> rho,
               std::span<double> menc_out, double* totmass) {
  double m = 0.0;
  double rprev3 = 0.0;
  for (int i = 0; i < n; ++i) {
    const double r3 = r[i] * r[i] * r[i];
    m += fourpiover3 * (r3 - rprev3) * rho[i];
    rprev3 = r3;
    if (!menc_out.empty()) menc_out[i] = m;
  }
  // A table without rows encloses no mass.
  if (totmass) *totmass = m;
}

void write_rhotab(std::string_view filename, std::span<const double> rtab,
                  std::span<const double> rhotab, int ntab_in, double polyk, double gamma,
                  double rhoc, int& ierr) {
  ierr = fort::open(iunit_table, filename, {.stat = fort::status::replace, .act = fort::action::write});
  if (ierr != 0) {
    io::error(where, "Error opening " + fort::trim(filename) + " for writing");
    return;
  }
  // 17 significant digits: the reader gets back the values written.
  int ios = fort::write(iunit_table, "(a,3(1x,es24.16e3))", "#", polyk, gamma, rhoc);
  if (ios == 0) ios = fort::write(iunit_table, "(a,1x,i0)", "#", ntab_in);
  for (int i = 0; i < ntab_in && ios == 0; ++i) {
    ios = fort::write(iunit_table, "(2(1x,es24.16e3))", rtab[i], rhotab[i]);
  }
  // A failed write keeps the previous file; the data still buffered are written, and the new
  // file put in place, by the close, whose failure is a failed write too.
  if (ios != 0) {
    fort::close(iunit_table, true);
  } else {
    ios = fort::close(iunit_table);
  }
  if (ios != 0) {
    io::error(where, "Error writing " + fort::trim(filename));
    ierr = ios;
  }
}

void read_rhotab(std::string_view filename, int rsize, std::span<double> rtab,
                 std::span<double> rhotab, int& nread, double& polyk, double& gamma,
                 double& rhoc, int& ierr) {
  const std::string name = fort::trim(filename);
  ierr = fort::open(iunit_table, name, {.stat = fort::status::old, .act = fort::action::read, .regular = true});
  if (ierr != 0) {
    if (io::id == io::master) {
      io::error(where, "Error opening " + name + (ierr == fort::iostat_not_regular ? ": not a regular file" : ""));
    }
    return;
  }
  std::string marker;
  // A damaged table is refused, not loaded: its rows would give another star.
  const auto refuse = [&](const std::string& why) {
    io::error(where, "Error in density profile " + name + ": " + why);
    ierr = 1;
    fort::close(iunit_table);
  };
  ierr = read_statement(iunit_table, marker, polyk, gamma, rhoc);
  if (ierr != 0) {
    io::error(where, "Error reading first line of header from " + name + limit_reason(ierr));
    fort::close(iunit_table);
    return;
  }
  if (!std::isfinite(polyk) || !std::isfinite(gamma) || !std::isfinite(rhoc)) {
    refuse("polyk, gamma and rhoc of the first header line must be finite numbers");
    return;
  }
  ierr = read_statement(iunit_table, marker, nread);
  if (ierr == 0 && nread < 0) ierr = fort::iostat_error;  // a negative row count is no header
  if (ierr != 0) {
    io::error(where, "Error reading second line of header from " + name + limit_reason(ierr));
    fort::close(iunit_table);
    return;
  }
  if (nread > nrhotab || nread > rsize || nread > static_cast<int>(std::min(rtab.size(), rhotab.size()))) {
    io::error(where, "Error with too many entries in density profile file");
    ierr = 1;
    fort::close(iunit_table);
    return;
  }
  for (int i = 0; i < nread; ++i) {
    ierr = read_statement(iunit_table, rtab[i], rhotab[i]);
    const std::string row = "row " + std::to_string(i + 1);
    if (ierr == fort::iostat_missing_value) {
      refuse(row + ": a value is missing");
      return;
    }
    if (ierr != 0) {
      io::error(where, "Error reading data from " + name + limit_reason(ierr));
      fort::close(iunit_table);
      return;
    }
    if (!std::isfinite(rtab[i]) || !std::isfinite(rhotab[i])) {
      refuse(row + ": radius and density must be finite numbers");
      return;
    }
    if (rtab[i] < 0.0 || rhotab[i] < 0.0) {
      refuse(row + ": radius and density must not be negative");
      return;
    }
    if (i > 0 && !(rtab[i] > rtab[i - 1])) {
      refuse(row + ": radii must increase from row to row");
      return;
    }
  }
  int ios = 0;
  if (!only_blanks_follow(iunit_table, ios)) {
    refuse(ios != 0 ? "a line after the rows cannot be read" + limit_reason(ios)
                    : "more rows than the " + std::to_string(nread) + " of its header");
    return;
  }
  fort::close(iunit_table);
  if (io::id == io::master) fort::write_list(io::iprint, "Read density profile...  ierr = ", ierr);
}

void read_rhotab_wrapper(std::string_view densityfile, int ng, std::span<double> r,
                         std::span<double> den, int& npts, double& polyk, double& gamma,
                         double& rhoc, double& mstar, bool& iexist, int& ierr) {
  ierr = 0;
  mstar = 0.0;
  const std::string path = fort::trim(datafiles::find_corvane_datafile(densityfile, "neutronstar"));
  iexist = fort::exists(path);
  if (!iexist) return;
  read_rhotab(path, ng, r, den, npts, polyk, gamma, rhoc, ierr);
  if (ierr == 0) calc_menc(npts, r, den, {}, &mstar);
}

void load_extern_densityprofile(int& ierr) {
  std::vector<double> rtab(nrhotab), rhotab(nrhotab);
  int nread = 0;
  double polyk = 0.0, gamma = 0.0, rhoc = 0.0;
  read_rhotab(rhotabfile, nrhotab, rtab, rhotab, nread, polyk, gamma, rhoc, ierr);
  if (ierr != 0) {
    ierr = 1;
    return;
  }
  if (nread < 1) {
    io::error(where, "No rows in density profile file " + std::string(rhotabfile));
    ierr = 1;
    return;
  }
  if (r2tab.allocated() || ftab.allocated()) {
    io::error(where, "Error allocating in load_extern_densityprofile");
    ierr = 1;
    return;
  }
  ntab = nread;
  r2tab.allocate(ntab);
  ftab.allocate(ntab);
  std::vector<double> menc(static_cast<std::size_t>(ntab));
  calc_menc(ntab, rtab, rhotab, menc);
  const double g = 6.672041e-8 * units::umass * units::utime * units::utime /
                   (units::udist * units::udist * units::udist);
  for (int i = 1; i <= ntab; ++i) {
    const double ri = rtab[static_cast<std::size_t>(i - 1)];
    r2tab(i) = ri * ri;
    ftab(i) = i == 1 ? 0.0 : -g * menc[static_cast<std::size_t>(i - 1)] / (ri * ri * ri);
  }
  r2surf = r2tab(ntab);
  fsurf = ftab(ntab);
  ierr = 0;
}

void densityprofile_force(double xi, double yi, double zi, double& fxi, double& fyi, double& fzi,
                          double& phi) {
  if (!r2tab.allocated() || !ftab.allocated()) {
    fxi = fyi = fzi = 0.0;
    return;
  }
  const double q = xi * xi + yi * yi + zi * zi;
  double f;
  if (q >= r2surf) {
    const double ratio = r2surf / q;
    f = fsurf * ratio * std::sqrt(ratio);
  } else if (q <= r2tab(1)) {
    f = ftab(1);
  } else {
    // Bisection for r2tab(k) < q <= r2tab(k+1), in either table order.
    const bool ascending = r2tab(ntab) >= r2tab(1);
    int jl = 1, ju = ntab;
    while (ju - jl > 1) {
      const int jm = (jl + ju) / 2;
      if (ascending == (q > r2tab(jm))) {
        jl = jm;
      } else {
        ju = jm;
      }
    }
    const int k = jl;
    f = ftab(k) + (ftab(k + 1) - ftab(k)) * (q - r2tab(k)) / (r2tab(k + 1) - r2tab(k));
  }
  fxi = xi * f;
  fyi = yi * f;
  fzi = zi * f;
  phi = q * f;
}

}  // namespace corvane::extern_densprofile
