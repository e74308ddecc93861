// Equation-of-state block of the runtime input file, the printed description of the chosen
// equation of state, the EOS.dat table and the reset of polyk from particle energies.
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/eos_choices.hpp"
#include "main/eos_helmholtz.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/units.hpp"

namespace corvane::eos {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr const char* where_read = "read_options_eos";

// Keys seen by the reader since the last reset ("mu" is not counted).
int ngot_eos = 0;

template <class T>
int read_into(std::string_view valstring, T& var) {
  return fort::read_list(valstring, var);
}

void check_min(bool bad, const char* text) {
  if (bad) io::fatal(where_read, text);
}

// A stop on bad input: the message goes to the log and to the error stream, exit status 1.
[[noreturn]] void stop_with_message(int iprint, std::string_view text) {
  fort::write_list(iprint, text);
  if (iprint != io::istderr) fort::write_list(io::istderr, text);
  fort::stop(1);
}

// The keys written only for the choices that name them (choice_row::keys), in the order of
// their blocks; the reader takes them, with their checks, and set_defaults_eos resets them,
// from here.
struct choice_key {
  std::string_view tag;
  double* var;
  std::string_view descript;
  bool exp;  // exponent form
  double start;  // the default, which the module starts with and set_defaults_eos puts back
  void (*check)(double v);  // stops on a value the reader refuses
};

void no_check(double /*v*/) {}
const choice_key choice_keys[] = {
    {"drhocrit", &drhocrit0, "transition size between rhocrit0 & 1 (fraction of rhocrit0; barotropic eos)", false, defaults.drhocrit0,
     [](double v) {
       check_min(v < 0.0, "drhocrit0 < 0: Negative transition region is nonsense");
       check_min(v > 1.0, "drhocrit0 > 1: Too large of transition region");
     }},
    {"rhocrit0", &rhocrit0cgs, "critical density 0 in g/cm^3 (barotropic eos)", false, defaults.rhocrit0cgs,
     no_check},
    {"rhocrit1", &rhocrit1cgs, "critical density 1 in g/cm^3 (barotropic eos)", false, defaults.rhocrit1cgs,
     [](double v) { check_min(v <= 0.0, "rhocrit1 <= 0"); }},
    {"rhocrit2", &rhocrit2cgs, "critical density 2 in g/cm^3 (barotropic eos)", false, defaults.rhocrit2cgs,
     [](double v) { check_min(v <= 0.0, "rhocrit2 <= 0"); }},
    {"rhocrit3", &rhocrit3cgs, "critical density 3 in g/cm^3 (barotropic eos)", true, defaults.rhocrit3cgs,
     [](double v) { check_min(v <= 0.0, "rhocrit3 <= 0"); }},
    {"gamma1", &gamma1, "adiabatic index 1 (barotropic eos)", false, defaults.gamma1,
     [](double v) { check_min(v < 1.0, "gamma1 < 1.0"); }},
    {"gamma2", &gamma2, "adiabatic index 2 (barotropic eos)", false, defaults.gamma2,
     [](double v) { check_min(v < 1.0, "gamma2 < 1.0"); }},
    {"gamma3", &gamma3, "adiabatic index 3 (barotropic eos)", false, defaults.gamma3,
     [](double v) { check_min(v < 1.0, "gamma3 < 1.0"); }},
    {"rhocrit0pwp", &rhocrit0pwpcgs, "critical density 0 in g/cm^3 (piecewise polytropic eos)", false, defaults.rhocrit0pwpcgs,
     [](double v) { check_min(v <= 0.0, "rhocrit0pwp <= 0"); }},
    {"rhocrit1pwp", &rhocrit1pwpcgs, "critical density 1 in g/cm^3 (piecewise polytropic eos)", false, defaults.rhocrit1pwpcgs,
     [](double v) { check_min(v <= 0.0, "rhocrit1pwp <= 0"); }},
    {"rhocrit2pwp", &rhocrit2pwpcgs, "critical density 2 in g/cm^3 (piecewise polytropic eos)", true, defaults.rhocrit2pwpcgs,
     [](double v) { check_min(v <= 0.0, "rhocrit2pwp <= 0"); }},
    {"gamma0pwp", &gamma0pwp, "adiabatic index 0 (piecewise polytropic eos)", false, defaults.gamma0pwp,
     [](double v) { check_min(v < 1.0, "gamma0pwp < 1.0"); }},
    {"gamma1pwp", &gamma1pwp, "adiabatic index 1 (piecewise polytropic eos)", false, defaults.gamma1pwp,
     [](double v) { check_min(v < 1.0, "gamma1pwp < 1.0"); }},
    {"gamma2pwp", &gamma2pwp, "adiabatic index 2 (piecewise polytropic eos)", false, defaults.gamma2pwp,
     [](double v) { check_min(v < 1.0, "gamma2pwp < 1.0"); }},
    {"gamma3pwp", &gamma3pwp, "adiabatic index 3 (piecewise polytropic eos)", false, defaults.gamma3pwp,
     [](double v) { check_min(v < 1.0, "gamma3pwp < 1.0"); }},
    {"p1pwp", &p1pwpcgs, "pressure at cutoff density rhocrit1pwp (piecewise polytropic eos)", false, defaults.p1pwpcgs,
     [](double v) { check_min(v <= 0.0, "p1pwp <= 0.0"); }},
    {"X", &x_in, "hydrogen mass fraction", false, defaults.x_in,
     [](double v) { check_min(v <= 0.0, "X <= 0.0"); }},
    {"Z", &z_in, "metallicity", false, defaults.z_in,
     [](double v) { check_min(v <= 0.0, "Z <= 0.0"); }},
};

void write_choice_key(const choice_key& k, int iunit) {
  infile_utils::write_inopt(*k.var, k.tag, k.descript, iunit, {.exp = k.exp});
}

const choice_key* find_key(std::string_view tag) {
  for (const auto& k : choice_keys) {
    if (k.tag == tag) return &k;
  }
  return nullptr;
}

// The keys the current choice writes.
std::span<const std::string_view> chosen_keys() {
  const choice_row* row = find_choice(ieos);
  return row ? row->keys : std::span<const std::string_view>{};
}

}  // namespace

void set_defaults_eos() {
  ieos = defaults.ieos;
  eos_helmholtz::relaxflag = eos_helmholtz::defaults.relaxflag;
  polyk = defaults.polyk;
  polyk2 = defaults.polyk2;
  gamma = defaults.gamma;
  gmw = defaults.gmw;
  qfacdisc = defaults.qfacdisc;
  isink = defaults.isink;
  iopacity_type = defaults.iopacity_type;
  for (const auto& k : choice_keys) *k.var = k.start;
}

void reset_read_counts_eos() { ngot_eos = 0; }

void read_options_eos(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  using infile_utils::read_checked;
  const std::string key = fort::trim(name);
  imatch = true;
  bool counted = true;

  if (const choice_key* k = find_key(key)) {
    ierr = read_checked(valstring, *k->var, k->check);
  } else if (key == "ieos") {
    ierr = read_checked(valstring, ieos, [](auto v) {
      check_min(v <= 0 || v > maxeos, "equation of state choice out of range");
    });
  } else if (key == "mu") {
    ierr = read_checked(valstring, gmw, [](auto v) { check_min(v <= 0.0, "mu <= 0"); });
    counted = false;
  } else if (key == "relaxflag") {
    int relaxflag = 0;
    ierr = read_into(valstring, relaxflag);
    if (ierr == 0) eos_helmholtz::eos_helmholtz_set_relaxflag(relaxflag);
  } else {
    imatch = false;
    counted = false;
  }
  if (imatch && counted) ++ngot_eos;

  // a choice that needs all its keys is complete with more counted keys than it has ("ieos" too)
  const choice_row* row = find_choice(ieos);
  const std::size_t needed = row && row->all_keys_to_complete ? row->keys.size() : 0;
  igotall = static_cast<std::size_t>(ngot_eos) > needed;
}

void write_options_eos(int iunit) {
  using infile_utils::write_inopt;
  fort::write(iunit, "(/,a)", "# options controlling equation of state");
  write_inopt(ieos, "ieos", "eqn of state (1=isoth;2=adiab;3=locally iso;8=barotropic)", iunit);
  write_inopt(gmw, "mu", "mean molecular weight", iunit);
  const auto own = chosen_keys();
  for (std::string_view tag : own) {
    if (const choice_key* k = find_key(tag)) write_choice_key(*k, iunit);
  }
  // keys of another choice that hold a value other than their default follow, so that a
  // rewritten file loses none of the user's values
  for (const auto& k : choice_keys) {
    if (std::find(own.begin(), own.end(), k.tag) == own.end() && *k.var != k.start) write_choice_key(k, iunit);
  }
  // the options of a back end close the block
  for (const choice_row& row : choice_table()) {
    if (row.choice == ieos || !row.own_options_at_defaults()) row.write_own_options(iunit);
  }
}

namespace choice_pieces {

void describe_nothing(int /*iprint*/) {}

void describe_isothermal(int iprint) {
  fort::write(iprint, "(/,a,f10.6)", " Isothermal equation of state:     cs^2 = ", polyk);
}

void describe_zero_pressure(int iprint) {
  describe_isothermal(iprint);
  fort::write_list(iprint, " (ZERO PRESSURE) ");
}

void describe_adiabatic(int iprint) {
  fort::write(iprint, "(/,a,f10.6,a,f10.6)", " Polytropic equation of state: P = ", polyk, "*rho^", gamma);
}

void describe_locally_isothermal(int iprint) {
  fort::write(iprint, "(/,a,f10.6,a,f10.6)", " Locally isothermal eq of state (R_sph): cs^2_0 = ", polyk,
              " qfac = ", qfacdisc);
}

void describe_locally_isothermal_sink(int iprint) {
  fort::write(iprint, "(/,a,i2,a,f10.6,a,f10.6)", " Locally (on sink ", isink,
              ") isothermal eos (R_sph): cs^2_0 = ", polyk, " qfac = ", qfacdisc);
}

void describe_barotropic(int iprint) {
  constexpr const char* pre = " Barotropic eq of state: ";
  constexpr const char* cu = " code units = ";
  const double uv = units::unit_velocity;
  const double ud = units::unit_density;
  fort::write(iprint, "(a)", " ");
  if (polyk2 > 0.0)
    fort::write(iprint, "(/,2a,2(es10.3,a))", pre, "cs_ld            = ", std::sqrt(polyk2), cu,
                std::sqrt(polyk2) * uv, " cm/s");
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "cs               = ", std::sqrt(polyk), cu,
              std::sqrt(polyk) * uv, " cm/s");
  if (drhocrit0 > 0.0) {
    fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocritT == rhoT = ", rhocritt, cu, rhocritt * ud, " g/cm^3");
    fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit0 == rho0 = ", rhocrit0, cu, rhocrit0 * ud, " g/cm^3");
  } else if (rhocritt > 0.0) {
    fort::write(iprint, "(2a,2(es10.3,a))", pre, "rhocrit0 == rho0 = ", rhocritt, cu, rhocritt * ud, " g/cm^3");
  }
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit1 == rho1 = ", rhocrit1, cu, rhocrit1 * ud, " g/cm^3");
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit2 == rho2 = ", rhocrit2, cu, rhocrit2 * ud, " g/cm^3");
  fort::write(iprint, "(  2a,2(es10.3,a))", pre, "rhocrit3 == rho3 = ", rhocrit3, cu, rhocrit3 * ud, " g/cm^3");
  fort::write(iprint, "(a)", pre);
  if (drhocrit0 > 0.0) {
    fort::write(iprint, "(2a,53x,a)", pre, "P = cs_ld*rho", "for         rho < rhoT");
    fort::write(iprint, "(2a,11x,a)", pre, "P = 10**(log10(cs_ld**2) + M*(log10(rhoT)-log10(rho)))",
                " for rhoT <= rho < rho0");
  } else if (polyk2 > 0.0) {
    fort::write(iprint, "(2a,53x,a)", pre, "P = cs_ld*rho", "for         rho < rho0");
  }
  if (polyk2 > 0.0) {
    fort::write(iprint, "(2a,56x,a)", pre, "P = cs*rho", "for rho0 <= rho < rho1");
  } else {
    fort::write(iprint, "(2a,56x,a)", pre, "P = cs*rho", "for         rho < rho1");
  }
  fort::write(iprint, "(2a,f5.3,37x,a)", pre, "P = cs*rho1*(rho /rho1)^", gamma1, "for rho1 <= rho < rho2");
  fort::write(iprint, "(a,2(a,f5.3),18x,a)", pre, "P = cs*rho1*(rho2/rho1)^", gamma1, "*(rho /rho2)^", gamma2,
              " for rho2 <= rho < rho3");
  fort::write(iprint, "(a,3(a,f5.3),a)", pre, "P = cs*rho1*(rho2/rho1)^", gamma1, "*(rho3/rho2)^", gamma2,
              "*(rho /rho3)^", gamma3, " for rho3 <= rho");
}

void describe_piecewise_polytrope(int iprint) {
  fort::write(iprint, "(/,a,3(es10.3),a,4(es10.3))", " Piecewise polytropic eq of state (code units) : rhocrit = ",
              rhocrit0pwp, rhocrit1pwp, rhocrit2pwp, "; K = ", k0pwp, k1pwp, k2pwp, k3pwp);
  fort::write(iprint, "(  a,3(es10.3)            )", " Piecewise polytropic eq of state (g/cm^3)     : rhocrit = ",
              rhocrit0pwp * units::unit_density, rhocrit1pwp * units::unit_density,
              rhocrit2pwp * units::unit_density);
}

}  // namespace choice_pieces

void eosinfo(int eos_type, int iprint) {
  if (const choice_row* row = find_choice(eos_type)) row->describe(iprint);
  fort::write_text(iprint, "");
}

void setpolyk(int eos_type, int iprint, const fort::vec<double>& utherm_in, const fort::cols<double, 4>& xyzhi,
              int npart) {
  if (npart < 1) io::fatal("setpolyk", "no particles to set polyk from", {.ival = npart});
  const long i0 = std::max(npart / 2, 1);
  const double u0 = utherm_in(i0);
  double polykalt = polyk;

  switch (eos_type) {
    case ieos_isothermal:
    case ieos_barotropic:
      polykalt = (2.0 / 3.0) * u0;
      for (long i = 1; i <= npart; ++i) {
        if (utherm_in(i) != u0) {
          fort::write_list(iprint, "WARNING! different utherms but run is isothermal");
          break;
        }
      }
      break;
    case ieos_adiabatic:
      fort::write_list(iprint, "Using polytropic equation of state, gamma = ", gamma);
      polykalt = (2.0 / 3.0) * u0;
      if (gamma <= 1.00000001) stop_with_message(iprint, "silly to use gamma==1 without using isothermal eos");
      break;
    case ieos_locally_isothermal: {
      const double r2 = xyzhi(1, i0) * xyzhi(1, i0) + xyzhi(2, i0) * xyzhi(2, i0) + xyzhi(3, i0) * xyzhi(3, i0);
      polykalt = (2.0 / 3.0) * u0 * std::pow(r2, qfacdisc);
      break;
    }
    case ieos_locally_isothermal_sink: {
      if (isink < 1 || isink > dim::maxptmass)
        io::fatal("setpolyk", "ieos=6, but isink is not set", {.var = "isink", .ival = isink});
      const double dx = xyzhi(1, i0) - part::xyzmh_ptmass(1, isink);
      const double dy = xyzhi(2, i0) - part::xyzmh_ptmass(2, isink);
      const double dz = xyzhi(3, i0) - part::xyzmh_ptmass(3, isink);
      polykalt = (2.0 / 3.0) * u0 * std::pow(dx * dx + dy * dy + dz * dz, qfacdisc);
      break;
    }
    default:
      fort::write_list(iprint, " WARNING! unknown equation of state in setpolyk");
      polykalt = polyk;
      break;
  }

  if (std::abs(polykalt - polyk) > tiny) {
    fort::write_list(iprint, "WARNING! polyk set using RK2 in dump differs from that set using thermal energy");
    fort::write_list(iprint, "using polyk = ", polykalt, " (from RK2 = ", polyk, ")");
  }
  polyk = polykalt;
  if (polykalt < 0.0) {
    stop_with_message(iprint, "ERROR: polyk < 0 in setting equation of state");
  } else if (polykalt < tiny) {
    fort::write_list(iprint, "WARNING: polyk = 0 in equation of state");
  }
}

void print_eos_to_file(double logrhomin, double logrhomax, double unit_density_in, double unit_velocity_in) {
  const int iu = io::iuniteos;
  if (fort::open(iu, "EOS.dat", {.stat = fort::status::replace, .act = fort::action::write}) != 0)
    io::fatal("print_eos_to_file", "cannot create EOS.dat: " + fort::io_reason());
  fort::write(iu, "(a)", "# Equation of state properties; all values in cgs");
  fort::write(iu, "('#',5(1x,'[',i2.2,1x,a11,']',2x))", 1, "rho", 2, "P", 3, "P/rho", 4, "c_s", 5, "T");
  const double dlogrho = (logrhomax - logrhomin) / 1000.0;
  const double uv2 = unit_velocity_in * unit_velocity_in;
  for (int i = 0; i <= 999; ++i) {
    const double rho = std::pow(10.0, logrhomin + i * dlogrho) / unit_density_in;
    double ponrhoi = 0.0;
    double spsoundi = 0.0;
    equationofstate(ieos, ponrhoi, spsoundi, rho, 0.0, 0.0, 0.0);
    const double temp = ponrhoi * temperature_coef * gmw;
    fort::write(iu, "(5(1pe18.10,1x))", rho * unit_density_in, rho * ponrhoi * uv2 * unit_density_in, ponrhoi * uv2,
                spsoundi * unit_velocity_in, temp);
  }
  if (fort::close(iu) != 0) io::fatal("print_eos_to_file", "EOS.dat could not be written: " + fort::io_reason());
}

}  // namespace corvane::eos
