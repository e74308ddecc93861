// Gas-dust drag: coefficients from the adiabatic index and the code units, stopping times in
// the Epstein and Stokes regimes, the option block and the summary of the drag law.
#include "main/dust.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <span>
#include <string>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::dust {

namespace {

using physcon::pi;
constexpr double huge = std::numeric_limits<double>::max();
constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr double tol_super = 0.1;  // supersonic correction counts above this

// Keys seen by the reader since the last reset.
int ngot_idrag = 0;
int ngot_kcode = 0;
int ngot_icut = 0;

// Bad input ends the run with status 1, the message in the log and on the error stream; a
// refused drag form is never stored.
void check_idrag(double v) {
  if (v != 1 && v != 2 && v != 3) {
    const char* msg = "Error! Invalid idrag option passed to read_dust_infile_options";
    fort::write_list(io::iprint, msg);
    if (io::iprint != io::istderr) fort::write_list(io::istderr, msg);
    fort::stop(1);
  }
}

using infile_utils::option_key;
using infile_utils::written;
// The block's choice is idrag. The grain properties are written for Epstein/Stokes drag of a
// single species, the drag constants for constant drag: one line a species, numbered when
// there are several.
constexpr auto constant_drag = [](int drag) { return drag == 2 || drag == 3; };
constexpr const char* kcode_comment = "drag constant when constant drag is used";
static_assert(dim::maxdusttypes == 2, "one numbered K_code row per dust species");
const option_key keys[] = {
    {.name = "idrag", .var = &idrag, .start = defaults.idrag,
     .comment = "gas/dust drag (0=off,1=Epstein/Stokes,2=const K,3=const ts)", .check = check_idrag},
    {.name = "grainsize", .var = &grainsizecgs, .start = defaults.grainsizecgs, .comment = "Grain size in cm",
     .rule = written::when, .condition = [](int drag) { return drag == 1 && part::ndusttypes <= 1; }},
    {.name = "graindens", .var = &graindenscgs, .start = defaults.graindenscgs,
     .comment = "Intrinsic grain density in g/cm^3", .rule = written::when,
     .condition = [](int drag) { return drag == 1 && part::ndusttypes <= 1; }},
    {.name = "K_code", .var = &k_code(1), .start = defaults.k_code, .comment = kcode_comment, .rule = written::when,
     .condition = [](int drag) { return constant_drag(drag) && part::ndusttypes <= 1; }},
    {.name = "K_code1", .var = &k_code(1), .start = defaults.k_code, .comment = kcode_comment, .rule = written::when,
     .condition = [](int drag) { return constant_drag(drag) && part::ndusttypes > 1; }},
    {.name = "K_code2", .var = &k_code(2), .start = defaults.k_code, .comment = kcode_comment, .rule = written::when,
     .condition = [](int drag) { return constant_drag(drag) && part::ndusttypes >= 2; }},
    {.name = "ilimitdustflux", .var = &ilimitdustflux, .start = defaults.ilimitdustflux,
     .comment = "limit the dust flux using the 2018 flux limiter", .rule = written::when,
     .condition = [](int) { return options::use_dustfrac; }},
    {.name = "irecon", .var = &irecon, .start = defaults.irecon,
     .comment = "use reconstruction in gas/dust drag (-1=off,0=no slope limiter,1=van leer MC)", .rule = written::when,
     .condition = [](int) { return !options::use_dustfrac; }},
    {.name = "icut_backreaction", .var = &icut_backreaction, .start = defaults.icut_backreaction,
     .comment = "cut the drag on the gas phase (0=no, 1=yes)"},
};
const infile_utils::key_block block{"read_options_dust", keys};

}  // namespace

std::span<const infile_utils::option_key> option_keys_dust() { return keys; }

void reset_read_counts_dust() {
  ngot_idrag = 0;
  ngot_kcode = 0;
  ngot_icut = 0;
}

void init_drag(int& ierr) {
  constexpr const char* where = "init_drag";
  ierr = 0;
  const double gam = eos::gamma;
  if (gam < 1.0) {
    io::error(where, "gamma < 1", {.var = "gamma", .val = gam});
    ierr = 1;
  }
  coeff_gei_1 = std::sqrt(8.0 / (pi * gam));
  cste_mu = std::sqrt(2.0 / (pi * gam));
  if (idrag == 2 || idrag == 3) {
    for (long i = k_code.lbound(); i <= k_code.ubound(); ++i) {
      if (k_code(i) < 0.0) {
        io::error(where, "K_code < 0", {.var = "K_code", .val = k_code(i)});
        ierr = 4;
      }
    }
  }
  // 5 pi/(64 sqrt 2) times the mass of a hydrogen molecule over its collision cross-section
  seff = 0.17355011477237503 * (3.34524316e-24 / units::umass) / (2.367e-15 / (units::udist * units::udist));
  if (seff <= 0.0) {
    io::error(where, "effective surface density <= 0", {.var = "seff", .val = seff});
    ierr = 3;
  }
}

void get_ts(int idrag_in, int idust, double sgrain, double densgrain, double rhogas, double rhodust, double spsoundgas,
            double dv2, double& ts, int& iregime) {
  ts = 0.0;
  iregime = iregime_none;
  const double rhosum = rhogas + rhodust;

  switch (idrag_in) {
    case 2: {
      const double K = k_code(idust);
      ts = K > 0.0 ? rhogas * rhodust / (K * rhosum) : huge;
      return;
    }
    case 3:
      ts = k_code(idust);
      return;
    case 1:
      break;
    default:
      return;
  }

  // Epstein when the mean free path is long against the grain, Stokes otherwise
  bool epstein = true;
  double lambda = 0.0;
  if (sgrain > 0.0) {
    lambda = seff / rhogas;
    const double kn = 9.0 * lambda / (4.0 * sgrain);
    epstein = kn >= 1.0;
  }
  double coef = 0.0;
  double f = 1.0;
  if (epstein) {
    coef = densgrain > tiny ? coeff_gei_1 * spsoundgas / (sgrain * densgrain) : huge;
    iregime = iregime_epstein;
    if (spsoundgas > 0.0 && dv2 > 0.0) {
      const double x = 0.22089323345625 * dv2 / (spsoundgas * spsoundgas);  // 9 pi/128 dv^2/cs^2
      f = std::sqrt(1.0 + x);
      if (x > tol_super) iregime = iregime_epstein_supersonic;
    }
  } else {
    const double nu = lambda * cste_mu * spsoundgas;  // kinematic viscosity of the gas
    const double re = 2.0 * sgrain * std::sqrt(dv2) / nu;
    if (re <= 1.0) {
      coef = 4.5 * nu / (densgrain * sgrain * sgrain);
      iregime = iregime_stokes_low;
    } else if (re <= 800.0) {
      coef = 9.0 / (densgrain * sgrain * std::pow(re, 0.6));
      f = std::sqrt(dv2);
      iregime = iregime_stokes_mid;
    } else {
      coef = 0.163075 / (densgrain * sgrain);
      f = std::sqrt(dv2);
      iregime = iregime_stokes_high;
    }
  }
  if (coef == huge) {
    ts = 1.0 / huge;  // perfect coupling
  } else {
    const double D = coef * f * rhosum;
    ts = D > 0.0 ? 1.0 / D : huge;
  }
}

void read_options_dust(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  if (key.starts_with("K_code")) {
    // by hand: "K_code" is species 1, "K_code2" and so on name the species, and any other
    // tail is read as the species number
    imatch = true;
    int n = 1;
    const std::string tail = fort::fixed(key.substr(6), 10);
    if (fort::read_list(tail, n) != 0) n = 1;
    if (n > dim::maxdusttypes) {
      ierr = 1;  // no such species: a value that cannot be taken
    } else if (n >= 1) {
      ierr = fort::read_list(valstring, k_code(n));
    }
    ++ngot_kcode;
  } else {
    int nread = 0;
    imatch = infile_utils::read_key(block, key, valstring, ierr, nread);
    if (key == "idrag") ngot_idrag += nread;
    if (key == "icut_backreaction") ngot_icut += nread;
    // the code-unit copies in the particle store follow the cgs grain properties
    if (key == "grainsize") part::grainsize(1) = grainsizecgs / units::udist;
    const double udens = units::umass / (units::udist * units::udist * units::udist);
    if (key == "graindens") part::graindens(1) = graindenscgs / udens;
  }

  check_idrag(idrag);
  // Constant drag needs its constant (one line per species as written); Epstein/Stokes none.
  const bool kcode_ok = idrag == 1 ? ngot_kcode == 0 : ngot_kcode >= 1;
  igotall = ngot_idrag > 0 && ngot_icut > 0 && kcode_ok;
}

void write_options_dust(int iunit) {
  fort::write(iunit, "(/,a)",
              "# options controlling dust (" + fort::trim(fort::adjustl(fort::format("(I10)", part::ndusttypes))) +
                  " dust species)");
  infile_utils::write_keys(keys, iunit, idrag);
}

void print_dustinfo(int iprint) {
  const int ndust = std::min(part::ndusttypes, dim::maxdusttypes);
  switch (idrag) {
    case 1: {
      constexpr const char* fmt = "(2(a,1pg10.3),a)";
      const double ud = units::unit_density;
      fort::write(iprint, "(a)", " Using Epstein/Stokes drag with constant grain size: ");
      for (int i = 1; i <= ndust; ++i) {
        const double s = part::grainsize(i);
        const double rho_s = part::graindens(i);
        const double mgrain = 4.1887902048 * rho_s * s * s * s;
        fort::write(iprint, fmt, "        Grain size = ", s * units::udist, " cm     = ", s, " (code units)");
        fort::write(iprint, fmt, "        Grain mass = ", mgrain * units::umass, " g      = ", mgrain, " (code units)");
        fort::write(iprint, fmt, "     Grain density = ", rho_s * ud, " g/cm^3 = ", rho_s, " (code units)");
        fort::write(iprint, fmt, "  Gas mfp at rho=1 = ", seff * units::udist / ud, " cm     = ", seff, " (code units)");
      }
      // the density above which kn < 1, for the last species (species 1 when none is set up)
      const double rhocrit = 9.0 * seff / (4.0 * part::grainsize(std::max(ndust, 1)));
      fort::write(iprint, "(/,a)", " Density above which Stokes drag is used:");
      fort::write(iprint, fmt, "           rhocrit = ", rhocrit * ud, " g/cm^3 = ", rhocrit, " (code units)");
      break;
    }
    case 2:
      for (int i = 1; i <= ndust; ++i) fort::write(iprint, "(/,a,1pg12.5)", " Using K=const drag with K = ", k_code(i));
      break;
    case 3:
      for (int i = 1; i <= ndust; ++i)
        fort::write(iprint, "(/,a,1pg12.5)", " Using ts=const drag with ts = ", k_code(i));
      break;
    default:
      fort::write(iprint, "(/,a)", " Drag regime not set");
      break;
  }
}

}  // namespace corvane::dust
