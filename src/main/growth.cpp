// Grain growth and fragmentation: conversion of the options to code units, the turbulent
// relative velocity of grains, the rate of change of the grain size, the option pairs of the
// .in and .setup files and the printed summary.
#include "main/growth.hpp"

#include <cmath>
#include <span>
#include <string>

#include "main/dust.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "main/viscosity.hpp"

namespace corvane::growth {

namespace {

// Grain sizes change at a rate set by how fast grains collide compared with a fragmentation
// threshold. The options are kept in m/s, cm and au; init_growth turns them into the code-unit
// values that the rates, the size floor and the printout use, so it must run after the options
// change and before those. In get_growth_rate each living particle that carries dust passes
// through get_vrelonvfrag, which gets the collision speed from vrelative and the threshold from
// the zone given by comp_snow_line; their ratio then decides between growth and fragmentation. One
// key table serves writing, reading and resetting of the .in options, while the .setup options
// have their own writer and reader.
constexpr double au_cgs = 1.496e13;
constexpr double roottwo = 1.4142135624;

int ngot_growth = 0;         // growth keys seen since the last reset
bool flyby_read = false;     // "flyby" was read while at most one sink exists

using infile_utils::option_key;
using infile_utils::written;
// The block's choice is ifrag: with fragmentation the grain-size floor and the snow line
// follow, with the thresholds of the snow-line form.
constexpr auto fragmenting = [](int frag) { return frag != 0; };
// Row order matters: flyby must stay at index 1, because iflyby splits the table there. The number
// of rows written for each choice must also agree with the key counts tested in
// read_options_growth, so a new row means changing both. The conditions look at isnow and nptmass
// when they are called, not when the table is built.
const option_key keys[] = {
    {.name = "wbymass", .var = &wbymass, .start = defaults.wbymass,
     .comment = "weight dustgasprops by mass rather than mass/density"},
    {.name = "flyby", .var = &part::this_is_a_flyby, .start = false,
     .comment = "use primary for keplerian freq. calculation", .rule = written::when,
     .condition = [](int) { return part::nptmass > 1; }},
    {.name = "ifrag", .var = &ifrag, .start = defaults.ifrag, .comment = "dust fragmentation (0=off,1=on,2=Kobayashi)"},
    {.name = "grainsizemin", .var = &gsizemincgs, .start = defaults.gsizemincgs, .comment = "minimum grain size in cm",
     .rule = written::when, .condition = fragmenting},
    {.name = "isnow", .var = &isnow, .start = defaults.isnow,
     .comment = "snow line (0=off,1=position based,2=temperature based)", .rule = written::when,
     .condition = fragmenting},
    {.name = "rsnow", .var = &rsnow, .start = defaults.rsnow, .comment = "position of the snow line in AU",
     .rule = written::when, .condition = [](int frag) { return frag != 0 && isnow == 1; }},
    {.name = "Tsnow", .var = &tsnow, .start = defaults.tsnow, .comment = "snow line condensation temperature in K",
     .rule = written::when, .condition = [](int frag) { return frag != 0 && isnow == 2; }},
    {.name = "vfrag", .var = &vfragsi, .start = defaults.vfragsi, .comment = "uniform fragmentation threshold in m/s",
     .rule = written::when, .condition = [](int frag) { return frag != 0 && isnow == 0; }},
    {.name = "vfragin", .var = &vfraginsi, .start = defaults.vfraginsi,
     .comment = "inward fragmentation threshold in m/s", .rule = written::when,
     .condition = [](int frag) { return frag != 0 && isnow >= 1; }},
    {.name = "vfragout", .var = &vfragoutsi, .start = defaults.vfragoutsi,
     .comment = "outward fragmentation threshold in m/s", .rule = written::when,
     .condition = [](int frag) { return frag != 0 && isnow >= 1; }},
};
const infile_utils::key_block block{"read_options_growth", keys};
// The rows before and after flyby, which is the particle store's and keeps its value when the
// growth options are put back to their defaults.
constexpr std::size_t iflyby = 1;
const std::span<const option_key> keys_before_flyby = std::span<const option_key>(keys).first(iflyby);
const std::span<const option_key> keys_after_flyby = std::span<const option_key>(keys).subspan(iflyby + 1);

}  // namespace

// The view refers to the static table itself, so it stays valid after the call. It includes the
// flyby row, which set_defaults_growth skips.
std::span<const infile_utils::option_key> option_keys_growth() { return keys; }

// Needed before another file is read: the completeness test compares the count for equality, so
// five keys read twice would stand at 10 and never match 5.
void reset_read_counts_growth() {
  ngot_growth = 0;
  flyby_read = false;
}

// Only the options are put back. The code-unit thresholds keep their old values until init_growth
// runs again.
void set_defaults_growth() {
  infile_utils::reset_keys(keys_before_flyby);
  infile_utils::reset_keys(keys_after_flyby);
}

// Checks do not stop at the first failure: each one logs its own message, and ierr ends up holding
// the code of the last that failed. A negative size floor together with a zero vfrag therefore
// returns 2, not 1.
void init_growth(int& ierr) {
  constexpr const char* where = "init_growth";
  ierr = 0;
  const double uv = units::unit_velocity;
  // The factor 100 takes m/s to cm/s before the division by the cgs velocity unit, so vref is 1
  // m/s in code units and a vfrag option of 15 becomes 1500/uv.
  vref = 100.0 / uv;
  vfrag = 100.0 * vfragsi / uv;
  vfragin = 100.0 * vfraginsi / uv;
  vfragout = 100.0 * vfragoutsi / uv;
  // the option keeps its value in au, so that a second call and a rewritten file stay right
  rsnow_code = rsnow * au_cgs / units::udist;
  grainsizemin = gsizemincgs / units::udist;

  if (ifrag > 0) {
    if (grainsizemin < 0.0) {
      io::error(where, "grainsizemin < 0", {.var = "grainsizemin", .val = grainsizemin});
      ierr = 1;
    }
    // Only the quantity that the chosen snow line depends on is tested here; the inward and
    // outward thresholds follow below, under their own condition.
    switch (isnow) {
      case 0:
        if (vfrag <= 0.0) {
          io::error(where, "vfrag <= 0", {.var = "vfrag", .val = vfrag});
          ierr = 2;
        }
        break;
      case 1:
        if (rsnow_code <= 0.0) {
          io::error(where, "rsnow <= 0", {.var = "rsnow", .val = rsnow_code});
          ierr = 2;
        }
        break;
      case 2:
        if (tsnow <= 0.0) {
          io::error(where, "Tsnow <= 0", {.var = "Tsnow", .val = tsnow});
          ierr = 2;
        }
        break;
      default:
        io::error(where, "unknown snow line choice", {.var = "isnow", .ival = isnow});
        ierr = 2;
        break;
    }
  }
  if (isnow > 0) {
    if (vfragin <= 0.0) {
      io::error(where, "vfragin <= 0", {.var = "vfragin", .val = vfragin});
      ierr = 3;
    }
    if (vfragout <= 0.0) {
      io::error(where, "vfragout <= 0", {.var = "vfragout", .val = vfragout});
      ierr = 3;
    }
  }
  if (ifrag >= 0 && viscosity::irealvisc == 1) {
    io::error(where, "shearparam should be used for growth when irealvisc /= 1",
              {.var = "shearparam", .val = viscosity::shearparam});
    ierr = 4;
  }
}

// The Schmidt number is (1 + St) sqrt(1 + (dv/vt)^2), and the result is sqrt(2) vt sqrt(Sc -
// 1)/Sc. It vanishes at Sc = 1 and peaks at Sc = 2: St = 1 with no drift gives 0.707 vt, the
// largest value possible. St must not be negative, or Sc could drop below 1 and the root would be
// NaN.
double vrelative(std::span<const double> dustgasprop, double vt) {
  const double st = dustgasprop[2];
  const double dv = dustgasprop[3];
  double sc = 1.0 + st;  // Schmidt number
  // The test on vt avoids a division by zero; without turbulence the result is zero anyway, since
  // vt is a factor of it.
  if (vt > 0.0 && dv > 0.0) sc *= std::sqrt(1.0 + (dv / vt) * (dv / vt));
  if (sc > 0.0) return roottwo * vt * std::sqrt(sc - 1.0) / sc;
  return 0.0;
}

// Zone 1 is inside the snow line or warm, zone 2 outside or cold, and 0 means no snow line. A
// particle exactly on the limit counts as zone 1 in both forms.
void comp_snow_line(std::span<const double> xyzh, std::span<const double> vxyzu, double rhogas, int& izone) {
  switch (isnow) {
    case 1: {
      const double r = std::sqrt(xyzh[0] * xyzh[0] + xyzh[1] * xyzh[1] + xyzh[2] * xyzh[2]);
      // The radius is measured from the coordinate origin and compared in code units, hence
      // rsnow_code and not the option in au.
      izone = rsnow_code < r ? 2 : 1;
      break;
    }
    case 2: {
      const double temp = eos::get_temperature(eos::ieos, xyzh, rhogas, vxyzu);
      izone = temp < tsnow ? 2 : 1;
      break;
    }
    default:
      izone = 0;
      break;
  }
}

// Expects dustgasprop to hold sound speed, gas density, Stokes number and drift speed, in that
// order. With shearparam = 0.01, vt is about 0.206 times the sound speed.
void get_vrelonvfrag(std::span<const double> xyzh, std::span<const double> vxyzu, double& vrel, double& vrelvf,
                     std::span<const double> dustgasprop) {
  // turbulent velocity for alpha_SS and the gas sound speed (4.2426406872 = 3 sqrt 2)
  const double vt = std::sqrt(4.2426406872 * viscosity::shearparam) * dustgasprop[0];
  vrel = vrelative(dustgasprop, vt);
  vrelvf = 0.0;
  // Pure growth has no threshold, so the ratio is taken against the 1 m/s reference and does not
  // influence the rate. A negative ifrag leaves the ratio at zero, as does a threshold that is not
  // positive.
  if (ifrag == 0) {
    if (vref > 0.0) vrelvf = vrel / vref;
  } else if (ifrag > 0) {
    int izone = 0;
    comp_snow_line(xyzh, vxyzu, dustgasprop[1], izone);
    // Zone 0 falls through to the uniform threshold vfrag.
    const double threshold = izone == 1 ? vfragin : izone == 2 ? vfragout : vfrag;
    if (threshold > 0.0) vrelvf = vrel / threshold;
  }
}

void get_growth_rate(int npart, const fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
                     fort::cols<double, 4>& dustgasprop, fort::vec<double>& vrelvf,
                     const fort::cols<double, 2>& dustprop, fort::vec<double>& dsdt) {
  // When iphase is shorter than the particle list, no types are available and each particle is
  // treated as gas.
  const bool types_stored = part::iphase.size() >= npart;
  for (long i = 1; i <= npart; ++i) {
    const double hi = xyzh(4, i);
    // Dead particles get a zero rate, but their vrelvf entry is left as it was.
    if (part::isdead_or_accreted(hi)) {
      dsdt(i) = 0.0;
      continue;
    }
    const int itype = types_stored ? part::iamtype(part::iphase(i)) : part::igas;
    double rhod = 0.0;
    // A dust particle takes its dust density from its own smoothing length. Its dustgasprop column
    // is used as it stands, so the caller must have filled it beforehand.
    if (itype == part::idust) {
      rhod = part::rhoh(hi, part::massoftype(part::idust));
    } else if (itype == part::igas && options::use_dustfrac) {
      // Here one particle stands for the mixture, and its density is split by the dust fraction:
      // rho = 2 with eps = 0.25 gives rhod = 0.5 and rhog = 1.5. The four gas properties must be
      // stored before get_vrelonvfrag reads them below.
      const double rho = part::rhoh(hi, part::massoftype(part::igas));
      const double eps = part::dustfrac(1, i);
      rhod = eps * rho;
      const double rhog = (1.0 - eps) * rho;
      dustgasprop(1, i) = eos::get_spsound(eos::ieos, xyzh.col(i), rhog, vxyzu.col(i));
      dustgasprop(2, i) = rhog;
      dustgasprop(3, i) = part::tstop(1, i) * part::omega_k(static_cast<int>(i));  // Stokes number
      const double dvx = part::deltav(1, i);
      const double dvy = part::deltav(2, i);
      const double dvz = part::deltav(3, i);
      dustgasprop(4, i) = std::sqrt(dvx * dvx + dvy * dvy + dvz * dvz);
    } else {
      // Other types are skipped without touching dsdt or vrelvf, so earlier values remain there.
      continue;
    }
    double vrel = 0.0;
    get_vrelonvfrag(xyzh.col(i), vxyzu.col(i), vrel, vrelvf(i), dustgasprop.col(i));
    // ds/dt is the dust density over the intrinsic grain density, times the collision speed; a
    // zero grain density in dustprop(2, i) would make it infinite or NaN.
    const double rate = rhod / dustprop(2, i) * vrel;
    const double ratio = vrelvf(i);
    if (ifrag == -1) {
      dsdt(i) = 0.0;
    } else if (ratio < 1.0 || ifrag == 0) {
      dsdt(i) = rate;  // growth
    } else if (ifrag == 1) {
      dsdt(i) = -rate;  // fragmentation
    } else if (ifrag == 2) {
      // The factor is 0.5 at a ratio of 1 and 0.9 at a ratio of 3, approaching full fragmentation
      // for fast collisions.
      dsdt(i) = -rate * ratio * ratio / (ratio * ratio + 1.0);  // Kobayashi: smooth transition
    }
  }
}

// Gives the first npart particles the same size and density, whatever their type, writing straight
// to the particle store.
void set_dustprop(int npart) {
  const double size = dust::grainsizecgs / units::udist;
  const double dens = dust::graindenscgs / units::unit_density;
  for (long i = 1; i <= npart; ++i) {
    part::dustprop(1, i) = size;
    part::dustprop(2, i) = dens;
  }
}

// Raises sizes below the floor, which fragmentation could otherwise drive towards zero or negative
// values. Pure growth needs no floor and returns at once. grainsizemin is in code units, like the
// sizes.
void check_dustprop(int npart, fort::cols<double, 2>& dustprop) {
  if (ifrag <= 0) return;
  const bool types_stored = part::iphase.size() >= npart;
  for (long i = 1; i <= npart; ++i) {
    const int itype = types_stored ? part::iamtype(part::iphase(i)) : part::igas;
    const bool grains = itype == part::idust || (itype == part::igas && options::use_dustfrac);
    if (grains && dustprop(1, i) < grainsizemin) dustprop(1, i) = grainsizemin;
  }
}

void write_options_growth(int iunit) {
  fort::write(iunit, "(/,a)", "# options controlling growth");
  infile_utils::write_keys(keys, iunit, ifrag);
}

// igotall is worked out afresh on each call from the keys counted so far, so it may turn false
// again as further keys arrive.
void read_options_growth(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  imatch = infile_utils::read_key(block, key, valstring, ierr, ngot_growth);
  // with at most one sink the writer leaves flyby out: a file that gives it has one key more
  if (imatch && key == "flyby" && part::nptmass <= 1) flyby_read = true;

  const int k = (part::nptmass > 1 || flyby_read) ? 1 : 0;
  const int n = ngot_growth;
  igotall = false;
  if (isnow >= 0) {
    // Two keys are wbymass and ifrag; five add grainsizemin, isnow and vfrag; seven replace vfrag
    // by the snow-line position or temperature and the two thresholds. k adds one for flyby.
    igotall = (ifrag <= 0 && n == 2 + k) || (isnow == 0 && n == 5 + k) || (isnow > 0 && n == 7 + k);
  }
}

// Writes all eight values whatever the choices are, unlike the .in writer, which leaves out rows
// that do not apply.
void write_growth_setup_options(int iunit) {
  using infile_utils::write_inopt;
  fort::write(iunit, "(/,a)", "# options for growth and fragmentation of dust");
  write_inopt(ifrag, "ifrag", "fragmentation of dust (0=off,1=on,2=Kobayashi)", iunit);
  write_inopt(isnow, "isnow", "snow line (0=off,1=position based,2=temperature based)", iunit);
  write_inopt(rsnow, "rsnow", "snow line position in AU", iunit);
  write_inopt(tsnow, "Tsnow", "snow line condensation temperature in K", iunit);
  write_inopt(vfragsi, "vfrag", "uniform fragmentation threshold in m/s", iunit);
  write_inopt(vfraginsi, "vfragin", "inward fragmentation threshold in m/s", iunit);
  write_inopt(vfragoutsi, "vfragout", "outward fragmentation threshold in m/s", iunit);
  write_inopt(gsizemincgs, "grainsizemin", "minimum allowed grain size in cm", iunit);
}

// ifrag and isnow are read before the values that depend on them, since they decide which keys are
// looked up. Options not looked up keep their present values, and the code-unit copies change only
// through init_growth.
void read_growth_setup_options(infile_utils::inopts_db& db, int& nerr) {
  using infile_utils::read_inopt;
  read_inopt(ifrag, "ifrag", db, {.errcount = &nerr, .min = -1, .max = 2});
  if (ifrag <= 0) return;
  read_inopt(isnow, "isnow", db, {.errcount = &nerr, .min = 0, .max = 2});
  read_inopt(gsizemincgs, "grainsizemin", db, {.errcount = &nerr, .min = 1.0e-5});
  switch (isnow) {
    case 0:
      read_inopt(vfragsi, "vfrag", db, {.errcount = &nerr, .min = 0.0});
      break;
    case 1:
    case 2:
      if (isnow == 1) {
        read_inopt(rsnow, "rsnow", db, {.errcount = &nerr, .min = 0.0});
      } else {
        read_inopt(tsnow, "Tsnow", db, {.errcount = &nerr, .min = 0.0});
      }
      read_inopt(vfraginsi, "vfragin", db, {.errcount = &nerr, .min = 0.0});
      read_inopt(vfragoutsi, "vfragout", db, {.errcount = &nerr, .min = 0.0});
      break;
    default:
      break;
  }
}

// Needs init_growth to have run, since option values are shown beside their code-unit
// counterparts. With ifrag = -1 nothing is printed.
void print_growthinfo(int iprint) {
  constexpr const char* fmt = "(2(a,1pg10.3),a)";
  if (ifrag == 0) fort::write(iprint, "(a)", " Using pure growth model where ds = + vrel*rhod/graindens*dt    ");
  if (ifrag == 1) fort::write(iprint, "(a)", " Using growth/frag where ds = (+ or -) vrel*rhod/graindens*dt   ");
  if (ifrag == 2) fort::write(iprint, "(a)", " Using growth/frag with Kobayashi fragmentation model ");
  if (ifrag >= 0) fort::write(iprint, "((a,1pg10.3))", " Computing Vrel with alphaSS = ", viscosity::shearparam);
  if (ifrag < 1) return;
  fort::write(iprint, fmt, " grainsizemin = ", gsizemincgs, " cm = ", grainsizemin, " (code units)");
  if (isnow == 1) {
    fort::write(iprint, "(a)", " ===> Using position based snow line <=== ");
    // The au figure is converted back from rsnow_code, so it shows the position actually used in
    // the comparison.
    fort::write(iprint, fmt, " rsnow = ", rsnow_code * units::udist / au_cgs, "    AU = ", rsnow_code, " (code units)");
  } else if (isnow == 2) {
    fort::write(iprint, "(a)", " ===> Using temperature based snow line <=== ");
    // Temperature is not scaled, so the same number appears twice.
    fort::write(iprint, fmt, " Tsnow = ", tsnow, " K = ", tsnow, " (code units)");
  }
  if (isnow == 0) {
    fort::write(iprint, fmt, " vfrag = ", vfragsi, " m/s = ", vfrag, " (code units)");
  } else {
    fort::write(iprint, fmt, " vfragin = ", vfraginsi, " m/s = ", vfragin, " (code units)");
    fort::write(iprint, fmt, " vfragout = ", vfragoutsi, " m/s = ", vfragout, " (code units)");
  }
}

}  // namespace corvane::growth
