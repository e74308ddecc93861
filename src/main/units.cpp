/*
 * Keeps the code units as three cgs base values, for length, mass and time, from which the other
 * unit factors and the constants in code units follow. set_units picks the base values, solving
 * for some of them when G or c is to be 1, and then calls set_units_extra. All of this is
 * namespace state, so code that changes a base unit directly must call set_units_extra itself or
 * the derived factors go stale. The name lookup is separate: it splits a text into multiplier and
 * name and returns a cgs value without touching that state.
 */
#include "main/units.hpp"
#include "main/io.hpp"

#include <cmath>
#include <utility>

#include "main/fort/fort.hpp"
#include "main/physcon.hpp"

namespace corvane::units {

void set_units(const set_units_opts& opts) {
  using physcon::gg;
  constexpr double c = physcon::c;
  // With c requested, G in code units works out as csq / c^2, so this number and physcon::c must
  // agree to about 1e-12 for g_is_unity to hold.
  constexpr double csq = 8.987548309776e20;  // c^2 as the system has always used it

  // Units that are not given go back to their defaults, not to the values of an earlier call.
  udist = opts.dist.value_or(defaults.udist);
  umass = opts.mass.value_or(defaults.umass);
  utime = opts.time.value_or(defaults.utime);

  if (opts.c) {
    // c = 1 in code units, with G = 1 as well
    if (opts.mass) {
      udist = gg * umass / csq;
      utime = udist / c;
      if (opts.dist) fort::write_line(io::iprint, " WARNING: over-riding length unit with c=1 assumption");
    } else if (opts.dist) {
      utime = udist / c;
      umass = udist * csq / gg;
      if (opts.time) fort::write_line(io::iprint, " WARNING: over-riding time unit with c=1 assumption");
    } else if (opts.time) {
      udist = utime * c;
      umass = udist * csq / gg;
    } else {
      udist = gg * umass / csq;
      utime = udist / c;
    }
  } else if (opts.G) {
    // G = 1 means gg * umass * utime^2 = udist^3, and each case solves this for one unit. A lone
    // mass or length is paired with the default of the other and fixes the time.
    if (opts.mass && opts.dist) {
      utime = std::sqrt(udist * udist * udist / (gg * umass));
      if (opts.time) fort::write_line(io::iprint, " WARNING: over-riding time unit with G=1 assumption");
    } else if (opts.dist && opts.time) {
      umass = udist * udist * udist / (gg * utime * utime);
    } else if (opts.mass && opts.time) {
      udist = std::cbrt(gg * umass * utime * utime);
    } else if (opts.time) {
      umass = udist * udist * udist / (gg * utime * utime);
    } else {
      utime = std::sqrt(udist * udist * udist / (gg * umass));
    }
  }
  set_units_extra();
}

void set_units_extra() {
  // This choice makes mu_0 equal to 1 in code units. unit_bfield divides by the charge unit, so
  // the charge comes first.
  unit_charge = std::sqrt(umass * udist / physcon::fourpi);
  unit_velocity = udist / utime;
  unit_ergg = unit_velocity * unit_velocity;
  unit_energ = umass * unit_velocity * unit_velocity;
  unit_bfield = umass / (unit_charge * utime);
  unit_density = umass / (udist * udist * udist);
  unit_pressure = umass / (utime * utime * udist);
  unit_opacity = udist * udist / umass;
}

double get_g_code() { return physcon::gg * umass * utime * utime / (udist * udist * udist); }
double get_c_code() { return physcon::c * utime / udist; }
// Only energy, area and time are converted; the temperature in the constant stays in kelvin.
double get_steboltz_code() { return physcon::steboltz / (unit_energ / (udist * udist * utime)); }
bool g_is_unity() { return std::abs(get_g_code() - 1.0) < 1e-12; }
bool c_is_unity() { return std::abs(get_c_code() - 1.0) < 1e-12; }
bool in_geometric_units() { return g_is_unity() && c_is_unity(); }

bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }

void get_unit_multiplier(std::string_view string, std::string& unit_string, double& fac, int& ierr) {
  ierr = 0;
  fac = 1.0;
  const std::size_t n = fort::len_trim(string);
  std::size_t i = 0;  // 1-based position of the last "*" or digit, 0 if none
  // Searching from the end finds where the number stops: 10au splits after the 0 into 10 and au,
  // 2*msun at the star into 2 and msun. A unit name containing a digit would be cut in the wrong
  // place.
  for (std::size_t k = n; k >= 1; --k) {
    if (string[k - 1] == '*' || is_digit(string[k - 1])) {
      i = k;
      break;
    }
  }
  // A star in first place has no number before it, so *au falls to the last branch and stays
  // whole, and select_unit then rejects it as unknown.
  if (i > 1 && string[i - 1] == '*') {
    ierr = fort::read_value(string.substr(0, i - 1), fac);
    unit_string = fort::adjustl(string.substr(i));
  } else if (i >= 1 && is_digit(string[i - 1])) {
    ierr = fort::read_value(string.substr(0, i), fac);
    unit_string = fort::adjustl(string.substr(i));
  } else {
    unit_string = std::string(string);
  }
}

// The unit names and their values in cgs units.
constexpr std::pair<std::string_view, double> unit_table[] = {
    {"au", physcon::au},
    {"cm", 1.0}, {"centimeters", 1.0}, {"centimetres", 1.0}, {"g", 1.0}, {"grams", 1.0},
    {"km", 1e5}, {"kilometers", 1e5}, {"kilometres", 1e5},
    {"pc", physcon::pc}, {"parsec", physcon::pc},
    {"kpc", physcon::kpc}, {"kiloparsec", physcon::kpc},
    {"mpc", physcon::mpc}, {"megaparsec", physcon::mpc},
    {"ly", physcon::ly}, {"lightyear", physcon::ly},
    {"rsun", physcon::solarr}, {"solarr", physcon::solarr},
    {"msun", physcon::solarm}, {"solarm", physcon::solarm},
    {"earthm", physcon::earthm}, {"mearth", physcon::earthm},
    {"jupiterm", physcon::jupiterm}, {"mjup", physcon::jupiterm}, {"mjupiter", physcon::jupiterm},
};

void select_unit(std::string_view string, double& unit, int& ierr) {
  std::string name;
  double fac = 1.0;
  int ierr_fac = 0;
  get_unit_multiplier(string, name, fac, ierr_fac);
  const std::string key = fort::trim(name);
  for (const auto& [unit_name, value] : unit_table) {
    if (key == unit_name) {
      unit = value * fac;
      ierr = ierr_fac;
      // a multiplier of NaN or infinity, or one that overflows with the unit, is no unit
      if (ierr == 0 && !std::isfinite(unit)) ierr = 1;
      return;
    }
  }
  // An unknown name, including the empty one left by a bare number, still hands back the
  // multiplier, so callers must look at ierr before using unit.
  unit = fac;
  ierr = 1;
}

std::string unit_names() {
  std::string names;
  for (const auto& entry : unit_table) names += (names.empty() ? "" : ", ") + std::string(entry.first);
  return names;
}

void print_units(std::optional<int> unit) {
  const int iu = unit.value_or(io::iprint);
  fort::write(iu, "(a)", " --- code units --- ");
  fort::write(iu, "(/,3(a,es10.3,1x),a)", "     Mass: ", umass, "g       Length: ", udist,
              "cm    Time: ", utime, "s");
  fort::write(iu, "(3(a,es10.3,1x),a)", "  Density: ", unit_density, "g/cm^3  Energy: ", unit_energ,
              "erg   En/m: ", unit_ergg, "erg/g");
  fort::write(iu, "(2(a,es10.3,1x),a)", " Velocity: ", unit_velocity, "cm/s    Bfield: ", unit_bfield,
              "G");
  fort::write(iu, "(3(a,es10.3,1x),/)", "        G: ", get_g_code(), "             c: ", get_c_code(),
              "      mu_0: ", unit_charge * unit_charge * physcon::fourpi / (umass * udist));
}

}  // namespace corvane::units
