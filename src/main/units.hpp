#pragma once
// Code units: the cgs values of the units of length, mass and time, the unit factors derived
// from them, the constants G, c and sigma in code units, unit names such as 10au or 2*msun,
// and the printed unit table.
#include <optional>
#include <string>
#include <string_view>

namespace corvane::units {

// The units a run starts with, stated once: the units below start at them and set_units takes
// them for those it is not given.
struct default_values {
  double udist = 1.0;
  double umass = 1.0;
  double utime = 1.0;
};
inline constexpr default_values defaults{};

inline double udist = defaults.udist;  // cm
inline double umass = defaults.umass;  // g
inline double utime = defaults.utime;  // s
inline double unit_velocity = 0.0;
inline double unit_ergg = 0.0;
inline double unit_energ = 0.0;
inline double unit_density = 0.0;
inline double unit_pressure = 0.0;
inline double unit_charge = 0.0;
inline double unit_bfield = 0.0;
inline double unit_opacity = 0.0;

// dist, mass and time in cm, g and s. G and c are switches: their presence (any value)
// asks for the gravitational constant, or the speed of light, to be 1 in code units.
struct set_units_opts {
  std::optional<double> dist = {};
  std::optional<double> mass = {};
  std::optional<double> time = {};
  std::optional<double> G = {};
  std::optional<double> c = {};
};
void set_units(const set_units_opts& opts = {});
void set_units_extra();

// Unit name with an optional multiplier in front (10au, 2*msun) to its cgs value.
// ierr: 0, 1 for an unknown name, otherwise the status of reading the multiplier.
void select_unit(std::string_view string, double& unit, int& ierr);
void get_unit_multiplier(std::string_view string, std::string& unit_string, double& fac, int& ierr);
// The names select_unit knows, in its order, separated by ", ".
std::string unit_names();
bool is_digit(char ch);

double get_g_code();
double get_c_code();
double get_steboltz_code();
bool g_is_unity();
bool c_is_unity();
bool in_geometric_units();

// The unit table on the given unit (standard output when absent).
void print_units(std::optional<int> unit = {});

}  // namespace corvane::units
