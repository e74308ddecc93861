// Equation-of-state block of the runtime input file, the printed description of the chosen
// equation of state, the EOS.dat table and the reset of polyk from particle energies. The keys
// of single choices and the descriptions are those of the choices' rows (eos.cpp).
#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>
#include <string_view>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/eos_helmholtz.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/units.hpp"

namespace corvane::eos {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double

// Keys seen by the reader since the last reset ("mu" is not counted).
int ngot_eos = 0;

template <class T>
int read_into(std::string_view valstring, T& var) {
  return fort::read_list(valstring, var);
}


// A stop on bad input: the message goes to the log and to the error stream, exit status 1.
[[noreturn]] void stop_with_message(int iprint, std::string_view text) {
  fort::write_list(iprint, text);
  if (iprint != io::istderr) fort::write_list(io::istderr, text);
  fort::stop(1);
}

using infile_utils::option_key;
constexpr const char* where_read = "read_options_eos";

// The keys every choice writes, before those of the chosen one.
const option_key block_keys[] = {
    {.name = "ieos", .var = &ieos, .start = defaults.ieos,
     .comment = "eqn of state (1=isoth;2=adiab;3=locally iso;8=barotropic)",
     .low = infile_utils::refuse_at_or_below(0, "equation of state choice out of range"),
     .high = infile_utils::refuse_above(maxeos, "equation of state choice out of range")},
    {.name = "mu", .var = &gmw, .start = defaults.gmw, .comment = "mean molecular weight",
     .low = infile_utils::refuse_at_or_below(0.0, "mu <= 0"), .counted = false},
};

// The row whose keys hold the key called name, or nullptr.
const choice_row* row_of_key(std::string_view name) {
  for (const choice_row& row : choice_table()) {
    if (infile_utils::find_key(row.keys, name)) return &row;
  }
  return nullptr;
}

}  // namespace

std::span<const option_key> option_keys_eos() { return block_keys; }

void set_defaults_eos() {
  infile_utils::reset_keys(block_keys);
  for (const choice_row& row : choice_table()) infile_utils::reset_keys(row.keys);
  eos_helmholtz::relaxflag = eos_helmholtz::defaults.relaxflag;
  polyk = defaults.polyk;
  polyk2 = defaults.polyk2;
  gamma = defaults.gamma;
  qfacdisc = defaults.qfacdisc;
  isink = defaults.isink;
  iopacity_type = defaults.iopacity_type;
}

void reset_read_counts_eos() { ngot_eos = 0; }

void read_options_eos(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  imatch = true;
  if (const choice_row* row = row_of_key(key)) {
    infile_utils::read_key({where_read, row->keys}, key, valstring, ierr, ngot_eos);
  } else if (key == "relaxflag") {
    // the Helmholtz back end's option, checked and stored by it
    int relaxflag = 0;
    ierr = read_into(valstring, relaxflag);
    if (ierr == 0) eos_helmholtz::eos_helmholtz_set_relaxflag(relaxflag);
    ++ngot_eos;
  } else {
    imatch = infile_utils::read_key({where_read, block_keys}, key, valstring, ierr, ngot_eos);
  }

  // a choice that needs all its keys is complete with more counted keys than it has ("ieos" too)
  const choice_row* row = find_choice(ieos);
  const std::size_t needed = row && row->all_keys_to_complete ? row->keys.size() : 0;
  igotall = static_cast<std::size_t>(ngot_eos) > needed;
}

void write_options_eos(int iunit) {
  fort::write(iunit, "(/,a)", "# options controlling equation of state");
  infile_utils::write_keys(block_keys, iunit, ieos);
  const choice_row* chosen = find_choice(ieos);
  if (chosen) infile_utils::write_keys(chosen->keys, iunit, ieos);
  // keys of another choice that hold a value other than their default follow, so that a
  // rewritten file loses none of the user's values
  for (const choice_row& row : choice_table()) {
    if (&row != chosen) infile_utils::write_keys(row.keys, iunit, ieos);
  }
  // the options of a back end close the block
  for (const choice_row& row : choice_table()) {
    if (row.choice == ieos || !row.own_options_at_defaults()) row.write_own_options(iunit);
  }
}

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
