// Cooling laws of one gas particle, the cooling-function table and its exact integration over
// a step, and the cooling block of the runtime input file.
#include "main/cooling.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "main/datafiles.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/options.hpp"
#include "main/physcon.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"

namespace corvane::cooling {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr double kb = 1.38066e-16;
constexpr double mp = 1.67262158e-24;
constexpr double amu = 1.660538921e-24;
constexpr double four_sigma = 2.268204e-4;  // 4 x Stefan-Boltzmann constant (cgs)
using physcon::pi;
constexpr int iunit_table = 42;  // unit of the cooling-table file

int ngot_cooling = 0;  // cooling keys seen since the last reset

// Electron fraction of gas at temperature t in ionisation balance (neutral-hydrogen term).
double calc_eps_e(double t) {
  const double k1 = 1.88e-10 / std::pow(t, 0.644);
  const double k2 = 1.83e-18 * t;
  const double k3 = 1.35e-9;
  const double k8 = 5.8e-11 * std::sqrt(t) * std::exp(-1.58e5 / t);
  const double k9 = 1.7e-4 * k8;
  const double p = 0.5 * k8 / k9;
  const double q = k1 * (k2 + k3) / (k3 * k9);
  return (p + std::sqrt(q + p * p)) / q;
}

// Gas-dust collisions: the rate is proportional to the dust moment K2. A rate above 1e6
// (cgs) means inputs far outside the law's range: the values are printed and the run ends.
void cooling_dust_collision(double t, double teq, double rho_cgs, double k2, double mu, double& q,
                            double& dlnq_dlnt) {
  constexpr double f = 0.15;
  constexpr double a0 = 1.28e-8;
  const double a = 2.0 * f * kb * a0 * a0 / (mu * mp * mp) * (1.05 / 1.54) * std::sqrt(2.0 * pi * kb / mp) * 2.0 *
                   k2 * rho_cgs;
  q = a * std::sqrt(t) * (teq - t);
  dlnq_dlnt = t / (teq - t + 1.0e-10) + 0.5;
  if (q > 1.0e6) {
    fort::write_list(io::iprint, f, kb, a0, mp, mu);
    fort::write_list(io::iprint, mu, k2, rho_cgs, t, teq, a, q);
    if (io::iprint != io::istderr) fort::write_list(io::istderr, "cooling");
    fort::write_list(io::iprint, "cooling");
    fort::stop_anywhere(1);
  }
}

// Y(T) - Y_k of the temporal evolution function along segment k, in units of (Lambda_n T_k) /
// (Lambda_k T_n), at T = T_k e^l for a power-law index alpha with s = 1 - alpha:
// (1 - (T_k/T)^(alpha - 1)) / (1 - alpha), or -l for alpha = 1. expm1 keeps the digits of an
// index within rounding of 1, where the difference of two numbers near 1 would lose them all.
double segment_y(double s, double l) { return s == 0.0 ? -l : -std::expm1(s * l) / s; }

// The inverse: ln(T/T_k) at which segment_y reaches z, or -inf when the power law runs out
// (1 - s z <= 0). ln(1 - s z)/s by log1p, for the same reason.
double segment_log_t(double s, double z) {
  if (s == 0.0) return -z;
  const double w = -s * z;
  return w > -1.0 ? std::log1p(w) / s : -std::numeric_limits<double>::infinity();
}

// Table law: the temperature after dt from the exact integration of the piecewise power law.
double exact_cooling_table(double ui, double rho, double dt) {
  const double gam = eos::gamma;
  const double mu = eos::gmw;
  const double uunit = units::unit_ergg;
  const double t = ui * (gam - 1.0) * mu * uunit / physcon::rg;
  double tnew = temp_floor;
  if (t >= temp_floor) {
    const double x = habund;
    const double rho_cgs = rho * units::unit_density;
    const double dt_cgs = dt * units::utime;
    const double lamn = lambda(nt), tn = temper(nt);
    const double tau = mu * amu / ((2.0 * amu / (1.0 + x)) * (amu / x) * kb) * rho_cgs * (gam - 1.0) * lamn / tn * dt_cgs;
    // a temperature between the floor and the first row uses the first segment
    int k = std::max(1, find_in_table(nt, temper.span().first(static_cast<std::size_t>(nt)), t));
    const auto ratio = [lamn, tn](int j) { return (lamn * temper(j)) / (lambda(j) * tn); };
    const auto index = [](int j) { return std::abs(slope(j) - 1.0) < tiny ? 0.0 : 1.0 - slope(j); };
    const double ynew = yfunc(k) + ratio(k) * segment_y(index(k), std::log(t / temper(k))) + tau;
    // Y grows as T falls: the new temperature lies in the segment whose rows bracket the new Y,
    // at or below the starting one (below the first row the first segment goes on)
    while (k > 1 && yfunc(k) < ynew) --k;
    tnew = std::max(temp_floor, temper(k) * std::exp(segment_log_t(index(k), (ynew - yfunc(k)) / ratio(k))));
  }
  return tnew;
}

void init_cooltable(int& ierr) {
  constexpr const char* where = "cooling";
  const std::string path = datafiles::find_corvane_datafile(cooltable, "cooling");
  errno = 0;
  ierr = fort::open(iunit_table, path, {.stat = fort::status::old, .act = fort::action::read, .regular = true});
  if (ierr != 0) {
    const std::string reason = ierr == fort::iostat_not_regular ? "not a regular file"
                               : errno != 0                     ? std::strerror(errno)
                                                                : "cannot be opened";
    io::fatal(where, "error opening cooling table " + (path.empty() ? cooltable : path) + ": " + reason);
  }
  // two numbers a row (temperature, cooling function), no header; the first line that does
  // not read as two numbers ends the table
  nt = 0;
  int nline = 0;
  std::string line;
  while (true) {
    // within the limits of the option files, so that a table that never ends (a device, a
    // pipe) cannot make the read run without end
    const int ios = infile_utils::read_text_line(iunit_table, line);
    if (ios == fort::iostat_line_too_long || ios == fort::iostat_file_too_long) {
      fort::close(iunit_table);
      io::fatal(where, "cooling table " + path + " line " + std::to_string(nline + 1) + ": " +
                           infile_utils::line_error_text(ios));
    }
    if (ios != 0) break;
    ++nline;
    double t = 0.0, lam = 0.0;
    if (fort::read_list(line, t, lam) != 0) break;
    if (!std::isfinite(t) || !std::isfinite(lam) || t <= 0.0 || lam <= 0.0) {
      fort::close(iunit_table);
      io::fatal(where, "cooling table " + path + " line " + std::to_string(nline) +
                           ": temperature and cooling function must be positive numbers");
    }
    if (nt > 0 && !(t > temper(nt))) {
      fort::close(iunit_table);
      io::fatal(where, "cooling table " + path + " line " + std::to_string(nline) +
                           ": temperatures must increase from row to row");
    }
    if (nt == maxt) {
      fort::close(iunit_table);
      io::fatal(where, "cooling table " + path + " has more rows than the table holds", {.var = "maxt", .ival = maxt});
    }
    ++nt;
    temper(nt) = t;
    lambda(nt) = lam;
  }
  fort::close(iunit_table);
  ierr = 0;
  if (nt <= 1) io::fatal(where, "size of cooling table is too small", {.var = "nt", .ival = nt});
  for (int k = 1; k <= nt - 1; ++k) {
    slope(k) = std::log(lambda(k + 1) / lambda(k)) / std::log(temper(k + 1) / temper(k));
  }
  slope(nt) = slope(nt - 1);
  yfunc(nt) = 0.0;
  const double lamn = lambda(nt), tn = temper(nt);
  for (int k = nt - 1; k >= 1; --k) {
    const double ratio = (lamn * temper(k)) / (lambda(k) * tn);
    const double s = std::abs(slope(k) - 1.0) < tiny ? 0.0 : 1.0 - slope(k);
    yfunc(k) = yfunc(k + 1) - ratio * segment_y(s, std::log(temper(k + 1) / temper(k)));
  }
  // Rows of finite values can still overflow what the integration derives from them: the
  // products Lambda_k T_n and Lambda_n T_k, their ratio (by which a step divides), the
  // power-law index from one row to the next and the temporal evolution function. Such a
  // table would give Infinity or NaN temperatures: the row whose value overflows is named.
  const auto overflows = [&](int k, const std::string& what) {
    io::fatal(where, "cooling table " + path + " line " + std::to_string(k) + ": " + what + " overflows the reals");
  };
  if (!std::isfinite(lamn * tn)) overflows(nt, "its cooling function times its temperature");
  for (int k = 1; k <= nt; ++k) {
    if (!std::isfinite(lambda(k) * tn)) overflows(k, "its cooling function times the last row's temperature");
    const double ratio = (lamn * temper(k)) / (lambda(k) * tn);
    if (!(std::isfinite(ratio) && ratio > 0.0)) overflows(k, "the ratio of its cooling function to the last row's");
  }
  for (int k = 1; k <= nt - 1; ++k) {
    if (!std::isfinite(slope(k))) overflows(k, "the power-law index from this row to the next");
  }
  for (int k = 1; k <= nt; ++k) {
    if (!std::isfinite(yfunc(k))) overflows(k, "the temporal evolution function at this row");
  }
}

}  // namespace

void init_cooling(int& ierr) {
  ierr = 0;
  if (icool_relax_bowen == 1 && icool_relax_stefan == 1) {
    io::fatal("cooling", "you can\"t have bowen and stefan cooling at the same time");
  }
  if (options::icooling == 1 &&
      icool_relax_bowen + icool_relax_stefan + icool_dust_collision + icool_radiation_h0 == 0) {
    options::icooling = 0;
    return;
  }
  if (options::icooling == 2) {
    init_cooltable(ierr);
  } else if (options::icooling == 5) {
    crate_coef = 2.0e-26 * units::umass * std::pow(units::utime, 3) / (std::pow(units::udist, 5) * mp * mp);
  }
}

void init_cooling_type(bool h2chemistry) {
  const int ic = options::icooling;
  cooling_implicit = h2chemistry ? ic > 0 : (ic > 0 && ic != 3 && ic != 5);
}

void calc_cooling_rate(double& q, double& dlnq_dlnt, double rho, double t, double teq, double mu, double k2,
                       double kappa) {
  const double rho_cgs = rho * units::unit_density;
  double q_h0 = 0.0, s_h0 = 0.0, q_b = 0.0, s_b = 0.0, q_d = 0.0, s_d = 0.0, q_s = 0.0, s_s = 0.0;
  if (icool_radiation_h0 == 1 && t > 3000.0) {
    const double epse = calc_eps_e(t);
    q_h0 = -0.2 * 7.3e-19 * epse * std::exp(-118400.0 / t) * rho_cgs / ((1.4 * mp) * (1.4 * mp));
    s_h0 = 118400.0 / t + std::log(calc_eps_e(1.001 * t) / epse) / std::log(1.001);
  }
  if (icool_relax_bowen == 1) {
    q_b = physcon::rg / ((eos::gamma - 1.0) * mu) * rho_cgs * (teq - t) / bowen_cprime;
    s_b = -t / (teq - t + 1.0e-10);
  }
  if (icool_dust_collision == 1) cooling_dust_collision(t, teq, rho_cgs, k2, mu, q_d, s_d);
  if (icool_relax_stefan == 1) {
    const double t4 = t * t * t * t, teq4 = teq * teq * teq * teq;
    q_s = four_sigma * (teq4 - t4) * kappa;
    s_s = -4.0 * t4 / (teq4 - t4 + 1.0e-10);
  }
  const double qtot = q_b + q_h0 + q_d + q_s;
  // no term: no slope (rather than 0/0)
  double s = qtot != 0.0 ? (q_h0 * s_h0 + q_b * s_b + q_d * s_d + q_s * s_s) / qtot : 0.0;
  if (std::abs(s) > 50.0) s = std::copysign(50.0, s);
  dlnq_dlnt = s;
  q = qtot / units::unit_ergg;
}

void energ_cooling(double xi, double yi, double zi, double ui, double& dudt, double rho, double dt,
                   const energ_cooling_opts& opt) {
  switch (options::icooling) {
    case 3: {
      const double omega = std::pow(xi * xi + yi * yi + zi * zi, -0.75);
      dudt -= ui * omega / beta_cool;
      break;
    }
    case 5: {
      if (!opt.Tgas) io::fatal("energ_cooling", "Koyama & Inutuska cooling requires gas temperature");
      const double t = *opt.Tgas;
      dudt -= crate_coef * rho * (1.0e7 * std::exp(-118400.0 / (t + 1000.0)) + 1.4e-2 * std::sqrt(t) * std::exp(-92.0 / t));
      break;
    }
    case 2: {
      const double tnew = exact_cooling_table(ui, rho, dt);
      const double t = ui * (eos::gamma - 1.0) * eos::gmw * units::unit_ergg / physcon::rg;
      dudt = (tnew - t) * physcon::rg / ((eos::gamma - 1.0) * eos::gmw * units::unit_ergg) / dt;
      break;
    }
    default: {
      if (!opt.Trad || !opt.mu_in || !opt.K2 || !opt.kappa) {
        io::fatal("energ_cooling",
                  "default requires optional arguments; change icooling or ask the maintainers of the cooling "
                  "module for a patch");
      }
      const double mu = *opt.mu_in;
      const double coef = physcon::rg / ((eos::gamma - 1.0) * mu * units::unit_ergg);  // u per kelvin
      const double t = ui / coef;
      double q = 0.0, dlnq = 0.0;
      calc_cooling_rate(q, dlnq, rho, t, *opt.Trad, mu, *opt.K2, *opt.kappa);
      // the rate is per second: per unit of code time it is utime times larger
      const double rate = q * units::utime;
      // cooling past zero energy within the step: end the step at the equilibrium temperature
      dudt = ui + rate * dt < 0.0 ? (*opt.Trad * coef - ui) / dt : rate;
      break;
    }
  }
}

int find_in_table(int n, std::span<const double> table, double val) {
  const auto tab = [&table](int i) { return table[static_cast<std::size_t>(i - 1)]; };
  int lo = 0, hi = n + 1;
  const bool increasing = tab(1) <= tab(n);
  while (hi - lo > 1) {
    const int mid = (hi + lo) / 2;
    if (increasing == (tab(mid) <= val)) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (std::abs(val - tab(1)) < tiny) return 1;
  if (std::abs(val - tab(n)) < tiny) return n - 1;
  return lo;
}

// ---- options ----

namespace {
using infile_utils::option_key;
using infile_utils::written;
constexpr auto explicit_law = [](int icooling) { return icooling == 1; };
constexpr auto table_law = [](int icooling) { return icooling == 2; };
constexpr auto gammie_law = [](int icooling) { return icooling == 3; };
// The time-step factor and the choice of law, then the keys of each law: written when their
// law is chosen, and for another law when they hold a value other than their default (one a
// file gave them), so that a rewritten file does not lose it.
const option_key keys[] = {
    {.name = "C_cool", .var = &timestep::c_cool, .start = timestep::defaults.c_cool,
     .comment = "factor controlling cooling timestep"},
    {.name = "icooling", .var = &options::icooling, .start = options::defaults.icooling,
     .comment = "cooling function (0=off, 1=explicit, 2=Townsend table, 3=Gammie, 5=KI02)"},
    {.name = "icool_radiation_H0", .var = &icool_radiation_h0, .start = defaults.icool_radiation_h0,
     .comment = "H0 cooling on/off", .rule = written::when_or_changed, .condition = explicit_law},
    {.name = "icool_relax_bowen", .var = &icool_relax_bowen, .start = defaults.icool_relax_bowen,
     .comment = "Bowen (diffusive) relaxation on/off", .rule = written::when_or_changed, .condition = explicit_law},
    {.name = "icool_relax_stefan", .var = &icool_relax_stefan, .start = defaults.icool_relax_stefan,
     .comment = "radiative relaxation on/off", .rule = written::when_or_changed, .condition = explicit_law},
    {.name = "icool_dust_collision", .var = &icool_dust_collision, .start = defaults.icool_dust_collision,
     .comment = "dust collision on/off", .rule = written::when_or_changed, .condition = explicit_law},
    {.name = "bowen_Cprime", .var = &bowen_cprime, .start = defaults.bowen_cprime,
     .comment = "radiative cooling rate (g.s/cm³)", .rule = written::when_or_changed, .condition = explicit_law},
    {.name = "cooltable", .var = &cooltable, .start = defaults.cooltable,
     .comment = "data file containing cooling function", .rule = written::when_or_changed, .condition = table_law},
    {.name = "habund", .var = &habund, .start = defaults.habund,
     .comment = "Hydrogen abundance assumed in cooling function", .rule = written::when_or_changed,
     .condition = table_law},
    {.name = "temp_floor", .var = &temp_floor, .start = defaults.temp_floor,
     .comment = "Minimum allowed temperature in K", .rule = written::when_or_changed, .condition = table_law},
    {.name = "beta_cool", .var = &beta_cool, .start = defaults.beta_cool,
     .comment = "beta factor in Gammie (2001) cooling",
     .low = infile_utils::refuse_below(1.0, "beta_cool must be >= 1"), .rule = written::when_or_changed,
     .condition = gammie_law},
};
const infile_utils::key_block block{"read_options", keys};
// The keys of the laws, which are this module's own options.
constexpr std::size_t nkeys_outside = 2;
const std::span<const option_key> law_keys = std::span<const option_key>(keys).subspan(nkeys_outside);
}  // namespace

std::span<const infile_utils::option_key> option_keys_cooling() { return keys; }

void set_defaults_cooling() { infile_utils::reset_keys(law_keys); }

void reset_read_counts_cooling() { ngot_cooling = 0; }

bool cooling_keys_read() { return ngot_cooling > 0; }

void write_options_cooling(int iunit) {
  fort::write(iunit, "(/,a)", "# options controlling cooling");
  infile_utils::write_keys(keys, iunit, options::icooling);
}

void read_options_cooling(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                          int& ierr) {
  const std::string key = fort::trim(name);
  if (key == "cooltable") {
    // by hand: the whole value is the name, as a file name may hold blanks or commas
    imatch = true;
    ++ngot_cooling;
    cooltable = fort::trim(fort::adjustl(valstring));
    ierr = cooltable.empty() ? 1 : 0;
  } else {
    imatch = infile_utils::read_key(block, key, valstring, ierr, ngot_cooling);
  }
  igotall = ngot_cooling >= 1;
}

}  // namespace corvane::cooling
