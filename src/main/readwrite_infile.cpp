#include "main/readwrite_infile.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>
#include <type_traits>
#include <variant>

#include "main/cooling.hpp"
#include "main/damping.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/linklist.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/timestep.hpp"
#include "main/viscosity.hpp"

namespace corvane::readwrite_infile {

namespace {

using infile_utils::option_key;
using infile_utils::write_inopt;
using infile_utils::written;

constexpr double epsilon8 = std::numeric_limits<double>::epsilon();  // 2.220446049250313e-16
using fort::tiny8;         // smallest positive normal

// The supplementary run-time block is written once one of its keys was read, or while one of
// its features is on.
bool supplementary(int /*choice*/) {
  return incl_runtime2 || options::rhofinal_cgs > 0.0 || timestep::dtmax_dratio > 1.0 || options::calc_erot;
}
// A key the blocks leave out is written back only when it holds a value other than its
// default, so that no value given by the user is lost.
bool only_when_changed(int /*choice*/) { return false; }
// With the viscosity switch stored per particle, alpha is its floor and alphamax its ceiling.
bool switches_stored() { return dim::maxalpha > 0 && dim::maxalpha == dim::maxp; }

// The run's own keys (the file names "logfile" and "dumpfile" aside), in the order they are
// written, block by block.
const option_key keys[] = {
    // run time and input/output
    {.name = "tmax", .var = &timestep::tmax, .start = timestep::defaults.tmax, .comment = "end time"},
    {.name = "dtmax", .var = &timestep::dtmax, .start = timestep::defaults.dtmax, .comment = "time between dumps"},
    {.name = "nmax", .var = &timestep::nmax, .start = timestep::defaults.nmax,
     .comment = "maximum number of timesteps (0=just get derivs and stop)"},
    {.name = "nout", .var = &timestep::nout, .start = timestep::defaults.nout,
     .comment = "number of steps between dumps (-ve=ignore)"},
    {.name = "nmaxdumps", .var = &options::nmaxdumps, .start = options::defaults.nmaxdumps,
     .comment = "stop after n full dumps (-ve=ignore)"},
    {.name = "twallmax", .var = &options::twallmax, .start = options::defaults.twallmax,
     .comment = "maximum wall time (hhh:mm, 000:00=ignore)", .time = true},
    {.name = "dtwallmax", .var = &timestep::dtwallmax, .start = timestep::defaults.dtwallmax,
     .comment = "maximum wall time between dumps (hhh:mm, 000:00=ignore)", .time = true},
    {.name = "nfulldump", .var = &options::nfulldump, .start = options::defaults.nfulldump,
     .comment = "full dump every n dumps"},
    {.name = "iverbose", .var = &io::iverbose, .start = io::defaults.iverbose,
     .comment = "verboseness of log (-1=quiet 0=default 1=allsteps 2=debug 5=max)"},
    // run time and input/output: supplementary features
    {.name = "rhofinal_cgs", .var = &options::rhofinal_cgs, .start = options::defaults.rhofinal_cgs,
     .comment = "maximum allowed density (cgs) (<=0 to ignore)", .rule = written::when, .condition = supplementary},
    {.name = "dtmax_dratio", .var = &timestep::dtmax_dratio, .start = timestep::defaults.dtmax_dratio,
     .comment = "dynamic dtmax: density ratio controlling decrease (<=0 to ignore)", .rule = written::when,
     .condition = supplementary},
    {.name = "dtmax_max", .var = &timestep::dtmax_max, .start = timestep::defaults.dtmax_max,
     .comment = "dynamic dtmax: maximum allowed dtmax (=dtmax if <= 0)", .rule = written::when,
     .condition = supplementary},
    {.name = "dtmax_min", .var = &timestep::dtmax_min, .start = timestep::defaults.dtmax_min,
     .comment = "dynamic dtmax: minimum allowed dtmax", .rule = written::when, .condition = supplementary},
    {.name = "calc_erot", .var = &options::calc_erot, .start = options::defaults.calc_erot,
     .comment = "include E_rot in the ev_file", .rule = written::when, .condition = supplementary},
    // accuracy
    {.name = "C_cour", .var = &timestep::c_cour, .start = timestep::defaults.c_cour, .comment = "Courant number"},
    {.name = "C_force", .var = &timestep::c_force, .start = timestep::defaults.c_force, .comment = "dt_force number"},
    {.name = "tolv", .var = &timestep::tolv, .start = timestep::defaults.tolv,
     .comment = "tolerance on v iterations in timestepping", .exp = true},
    {.name = "hfact", .var = &part::hfact, .start = part::defaults.hfact,
     .comment = "h in units of particle spacing [h = hfact(m/rho)^(1/3)]"},
    {.name = "tolh", .var = &options::tolh, .start = options::defaults.tolh, .comment = "tolerance on h-rho iterations",
     .exp = true},
    {.name = "xtol", .var = &timestep::xtol, .start = timestep::defaults.xtol, .comment = "tolerance on xyz iterations",
     .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "ptol", .var = &timestep::ptol, .start = timestep::defaults.ptol, .comment = "tolerance on pmom iterations",
     .rule = written::when_or_changed, .condition = only_when_changed},
    // hydrodynamics, artificial dissipation
    {.name = "alpha", .var = &options::alpha, .start = options::defaults.alpha, .comment = "art. viscosity parameter"},
    {.name = "beta", .var = &options::beta, .start = options::defaults.beta, .comment = "beta viscosity"},
    {.name = "avdecayconst", .var = &options::avdecayconst, .start = options::defaults.avdecayconst,
     .comment = "decay time constant for viscosity switches"},
    {.name = "alphamax", .var = &options::alphamax, .start = options::defaults.alphamax,
     .comment = "MAXIMUM art. viscosity parameter", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "alphau", .var = &options::alphau, .start = options::defaults.alphau,
     .comment = "art. conductivity parameter", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "alphaB", .var = &options::alphab, .start = options::defaults.alphab,
     .comment = "art. resistivity parameter", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "psidecayfac", .var = &options::psidecayfac, .start = options::defaults.psidecayfac,
     .comment = "div B diffusion parameter", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "overcleanfac", .var = &options::overcleanfac, .start = options::defaults.overcleanfac,
     .comment = "factor to increase cleaning speed (decreases time step)", .rule = written::when_or_changed,
     .condition = only_when_changed},
    {.name = "hdivbbmax_max", .var = &options::hdivbbmax_max, .start = options::defaults.hdivbbmax_max,
     .comment = "max factor to decrease cleaning timestep propto B/(h|divB|)", .rule = written::when_or_changed,
     .condition = only_when_changed},
    {.name = "ishock_heating", .var = &options::ishock_heating, .start = options::defaults.ishock_heating,
     .comment = "shock heating (0=off, 1=on)", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "ipdv_heating", .var = &options::ipdv_heating, .start = options::defaults.ipdv_heating,
     .comment = "heating from PdV work (0=off, 1=on)", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "iresistive_heating", .var = &options::iresistive_heating, .start = options::defaults.iresistive_heating,
     .comment = "resistive heating (0=off, 1=on)", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "flux_limiter", .var = &options::limit_radiation_flux, .start = options::defaults.limit_radiation_flux,
     .comment = "limit radiation flux", .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "gas-rad_exchange", .var = &options::exchange_radiation_energy,
     .start = options::defaults.exchange_radiation_energy, .comment = "exchange of energy between gas and radiation",
     .rule = written::when_or_changed, .condition = only_when_changed},
    {.name = "iopacity_type", .var = &eos::iopacity_type, .start = eos::defaults.iopacity_type,
     .comment = "opacity method", .rule = written::when_or_changed, .condition = only_when_changed},
    // physical viscosity
    {.name = "irealvisc", .var = &viscosity::irealvisc, .start = viscosity::defaults.irealvisc,
     .comment = "physical viscosity type (0=none,1=const,2=Shakura/Sunyaev)"},
    {.name = "shearparam", .var = &viscosity::shearparam, .start = viscosity::defaults.shearparam,
     .comment = "magnitude of shear viscosity (irealvisc=1) or alpha_SS (irealvisc=2)"},
    {.name = "bulkvisc", .var = &viscosity::bulkvisc, .start = viscosity::defaults.bulkvisc,
     .comment = "magnitude of bulk viscosity"},
    // injecting/removing particles
    {.name = "rkill", .var = &options::rkill, .start = options::defaults.rkill,
     .comment = "deactivate particles outside this radius (<0 is off)"},
};
const infile_utils::key_block block{.where = "read_infile", .keys = keys, .first_item = true};

// The rows from the key first to the key last, both included.
std::span<const option_key> rows(std::string_view first, std::string_view last) {
  return {infile_utils::find_key(keys, first), infile_utils::find_key(keys, last) + 1};
}

// Writes the rows whose rule holds. The wall times are 4-byte reals, written as the 8-byte
// reals they widen to.
void write_rows(std::span<const option_key> rows_to_write, int iu) {
  for (const option_key& k : rows_to_write) {
    if (const auto* p = std::get_if<float*>(&k.var)) {
      write_inopt(static_cast<double>(**p), k.name, k.comment, iu, {.exp = k.exp, .time = k.time});
    } else {
      infile_utils::write_keys(std::span(&k, 1), iu);
    }
  }
}

// Date and time as the header shows them: dd/mm/yyyy hh:mm:ss.s (local time).
std::string date_and_time() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t t = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&t, &tm);
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
  return fort::format("(i2.2,'/',i2.2,'/',i4.4,1x,i2.2,':',i2.2,':',i2.2,'.',i1)", tm.tm_mday, tm.tm_mon + 1,
                      tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms / 100));
}

// The stem of a file name: the trimmed name less the suffix (".in", ".log") where it ends the
// name, else the whole trimmed name. Only the end counts, so that neither a directory such as
// runs.inner/ nor a name such as disc.incl30 is taken for the suffix; a name that is the
// suffix alone is its own stem.
std::size_t stem_length(std::string_view name, std::string_view sub) {
  const std::string_view t = fort::trim_view(name);
  if (t.size() > sub.size() && t.substr(t.size() - sub.size()) == sub) return t.size() - sub.size();
  return t.size();
}

void write_title(int iunit, std::string_view title) { fort::write(iunit, "(/,a)", title); }

}  // namespace

std::string shell_quoted(std::string_view name) {
  const bool plain = !name.empty() && std::all_of(name.begin(), name.end(), [](char ch) {
    return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '.' ||
           ch == '_' || ch == '+' || ch == '-' || ch == '/';
  });
  if (plain) return std::string(name);
  std::string q = "'";
  for (char ch : name) {
    if (ch == '\'') q += "'\\''";
    else q += ch;
  }
  q += '\'';
  return q;
}

void write_infile(std::string_view infile, std::string_view logfile, std::string_view /*evfile*/,
                  std::string_view dumpfile, int iwritein, int iprint) {
  const int iu = iwritein;
  const bool own_file = iwritein != iprint;
  if (own_file) {
    // one of the outputs of the run: put in place together with the dump
    const fort::open_spec how{.stat = fort::status::replace, .act = fort::action::write, .output = true};
    if (fort::open(iu, fort::trim(infile), how) != 0) {
      io::fatal("write_infile", "error creating input file " + fort::trim(infile) + ": " + fort::io_reason());
    }
    fort::write(iu, "(a)", "# Runtime options file for Corvane, written " + date_and_time());
    fort::write(iu, "(a)", "# Options not present assume their default values");
    fort::write(iu, "(a)", "# This file is updated automatically after a full dump");
  }

  write_title(iu, "# job name");
  write_inopt(fort::trim(logfile), "logfile", "file to which output is directed", iu);
  write_inopt(fort::trim(dumpfile), "dumpfile", "dump file to start from", iu);

  write_title(iu, "# options controlling run time and input/output");
  write_rows(rows("tmax", "iverbose"), iu);

  if (supplementary(0)) {
    write_title(iu, "# options controlling run time and input/output: supplementary features");
    write_rows(rows("rhofinal_cgs", "calc_erot"), iu);
  }

  write_title(iu, "# options controlling accuracy");
  write_rows(rows("C_cour", "ptol"), iu);

  linklist::write_inopts_link(iu);

  write_title(iu, "# options controlling hydrodynamics, artificial dissipation");
  if (switches_stored()) {
    // the floor and the ceiling of the switch, written together
    write_inopt(options::alpha, "alpha", "MINIMUM art. viscosity parameter", iu);
    write_inopt(options::alphamax, "alphamax", "MAXIMUM art. viscosity parameter", iu);
    write_rows(rows("beta", "avdecayconst"), iu);
    write_rows(rows("alphau", "iopacity_type"), iu);
  } else {
    write_rows(rows("alpha", "iopacity_type"), iu);
  }

  damping::write_options_damping(iu, options::idamp);
  eos::write_options_eos(iu);
  // cooling is off in a disc set-up; its block is kept once it is switched on or was given
  if (options::icooling != 0 || cooling::cooling_keys_read()) cooling::write_options_cooling(iu);
  if (part::nptmass > 0 || sink_keys_read) ptmass::write_options_ptmass(iu);
  externalforces::write_options_externalforces(iu, options::iexternalforce);

  write_title(iu, "# options controlling physical viscosity");
  write_rows(rows("irealvisc", "bulkvisc"), iu);

  write_title(iu, "# options for injecting/removing particles");
  write_rows(rows("rkill", "rkill"), iu);

  if (own_file) {
    if (fort::close(iu) != 0)
      io::fatal("write_infile", "could not write the input file " + fort::trim(infile) + ": " + fort::io_reason());
    // said once the file is in place, with the other outputs of the run when it waits for them
    fort::after_placing(fort::trim(infile), [iprint, name = fort::trim(infile)] {
      fort::write(iprint, "(/,a)", " input file " + name + " written successfully.");
    });
  }
}

namespace {

// Values of a complete file, checked on the master process.
void check_options() {
  constexpr std::string_view where = "read_infile";
  if (timestep::dtmax > timestep::tmax) io::comment(where, "no output dtmax > tmax");
  if (timestep::nout > timestep::nmax) io::comment(where, "no output nout > nmax");
  if (timestep::nout == 0) io::fatal(where, "nout = 0");
  if (timestep::c_cour <= 0.0) io::fatal(where, "Courant number < 0");
  if (timestep::c_cour > 1.0) io::fatal(where, "ridiculously big courant number!!");
  if (timestep::c_force <= 0.0) io::fatal(where, "bad choice for force timestep control");
  if (timestep::tolv <= 0.0) io::fatal(where, "silly choice for tolv (< 0)");
  if (timestep::tolv > 1.0e-1) io::warning(where, "dangerously large tolerance on v iterations");
  if (timestep::xtol <= 0.0) io::fatal(where, "silly choice for xtol (< 0)");
  if (timestep::xtol > 1.0e-1) io::warning(where, "dangerously large tolerance on xyz iterations");
  if (timestep::ptol <= 0.0) io::fatal(where, "silly choice for ptol (< 0)");
  if (timestep::ptol > 1.0e-1) io::warning(where, "dangerously large tolerance on pmom iterations");
  if (options::nfulldump == 0 || options::nfulldump > 10000) io::fatal(where, "nfulldump = 0");
  if (options::nfulldump > 49) io::comment(where, "no full dumps for a long time...");
  if (options::twallmax < 0.0f) io::fatal(where, "invalid twallmax (use 000:00 to ignore)");
  if (timestep::dtwallmax < 0.0f) io::fatal(where, "invalid dtwallmax (use 000:00 to ignore)");
  if (part::hfact < 1.0 || part::hfact > 5.0) io::warn(where, "ridiculous choice of hfact", 4);
  if (options::tolh > 1.0e-3) io::warning(where, "tolh is quite large!");
  if (options::tolh < epsilon8) io::fatal(where, "tolh too small to ever converge");
  if (options::alpha < 0.0) io::fatal(where, "stupid choice of alpha");
  if (options::alphau < 0.0) io::fatal(where, "stupid choice of alphau");
  if (options::alpha > 10.0) io::warning(where, "very large alpha, need to change timestep");
  if (options::alphau > 10.0) io::error(where, "very large alphau, check timestep");
  if (options::alphamax < tiny8) io::warning(where, "alphamax = 0 means no shock viscosity");
  if (options::alphamax < 1.0) io::warning(where, "alphamax < 1 is dangerous if there are shocks: don't publish crap");
  if (options::alphamax < 0.0 || options::alphamax > 100.0) {
    io::fatal(where, "stupid value for alphamax (generally 0.0-1.0)");
  }
  if (options::beta < 0.0) io::fatal(where, "beta < 0");
  if (options::beta > 4.0) io::warning(where, "very high beta viscosity set");
  // the physical viscosity knows the choices 0 to 3 only
  if (viscosity::irealvisc < 0 || viscosity::irealvisc > 3) io::fatal(where, "invalid setting for physical viscosity");
  if (viscosity::shearparam < 0.0) io::fatal(where, "stupid value for shear parameter (< 0)");
  if (viscosity::irealvisc == 2 && viscosity::shearparam > 1.0) {
    io::error(where, "alpha > 1 for shakura-sunyaev viscosity");
  }
  if (io::iverbose < -9 || io::iverbose > 99) io::fatal(where, "invalid verboseness setting (two digits only)");
  if (options::icooling > 0 && eos::ieos != eos::ieos_adiabatic) io::fatal(where, "cooling requires adiabatic eos (ieos=" + std::to_string(eos::ieos_adiabatic) + ")");
  if (options::icooling > 0 && (options::ipdv_heating < 1 || options::ishock_heating < 1)) {
    io::fatal(where, "cooling requires shock and work contributions");
  }
}

// Gas re-typed as boundary particles by the central object keeps its mass, which boundary
// particles that already have another mass cannot take.
void check_boundary_mass() {
  const std::string why = externalforces::boundary_mass_refusal(options::iexternalforce);
  if (!why.empty()) io::fatal("read_infile", why);
}

// True when the value text reads as a real that is NaN or infinite (a number beyond the
// range of an 8-byte real reads as an infinity).
bool non_finite_text(std::string_view valstring) {
  double x = 0.0;
  return fort::read_value(valstring, x) == 0 && !std::isfinite(x);
}

}  // namespace

std::span<const infile_utils::option_key> option_keys_infile() { return keys; }

bool read_own_key(std::string_view name, std::string_view valstring, int& ierr, bool& non_finite) {
  const option_key* k = infile_utils::find_key(keys, name);
  non_finite = false;
  if (k == nullptr) return false;
  // A real that is not finite (NaN, or beyond the range of the option's kind, which for a
  // 4-byte option comes sooner) is not stored: the caller refuses it, naming its line.
  non_finite = std::visit(
      [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_floating_point_v<T>) {
          T v = *p;
          return fort::read_value(valstring, v) == 0 && !std::isfinite(v);
        } else {
          return false;
        }
      },
      k->var);
  if (non_finite) {
    ierr = 0;
    return true;
  }
  int nread = 0;  // none of the run's own keys is required
  return infile_utils::read_key(block, name, valstring, ierr, nread);
}

void read_infile(std::string_view infile, std::string& logfile, std::string& evfile, std::string& dumpfile) {
  const std::string infile_trim = fort::trim(infile);
  const std::string stem(infile.substr(0, std::min(stem_length(infile, ".in"), infile.size())));
  logfile = stem + "01.log";
  dumpfile = stem + "_00000.tmp";

  options::use_voronoi_limits_file = false;
  bool igotallextern = true, igotalllink = true, igotalleos = true, igotalldamping = true, igotallptmass = true;
  // every file read counts its keys afresh
  externalforces::reset_read_counts_externalforces();
  eos::reset_read_counts_eos();
  damping::reset_read_counts_damping();
  ptmass::reset_read_counts_ptmass();
  cooling::reset_read_counts_cooling();

  // a named pipe or a device is refused, never waited on
  const fort::open_spec how{.stat = fort::status::old, .act = fort::action::read, .regular = true};
  if (fort::open(io::ireadin, infile_trim, how) != 0) {
    const std::string reason = fort::io_reason();
    // the stop is said on standard error too: a run with its log in a file tells why
    const auto stop_error = [](const std::string& text) {
      io::error("Corvane", text);
      io::to_stderr(" ERROR! Corvane: " + text);
    };
    if (io::id == io::master && fort::exists(infile_trim)) {
      // a file that is there but cannot be read is the user's: it is named with the reason
      // and never replaced by a file of defaults
      stop_error("input file " + infile_trim + " cannot be opened: " + reason);
    } else if (io::id == io::master) {
      stop_error("input file " + infile_trim + " not found");
      if (!infile.empty() && infile.front() != ' ') {
        fort::write_list(io::iprint, " creating one with default options...");
        write_infile(infile, logfile, evfile, dumpfile, io::iwritein, io::iprint);
      }
    }
    io::die();
  }

  int nrequired = 0;
  int nlinesread = 0;
  int nunknown = 0;
  bool iloop = false;
  int ierr = 0;
  std::string name, valstring;
  do {
    int nread = 0;
    infile_utils::read_next_inopt(name, valstring, io::ireadin, ierr, &nread);
    nlinesread += nread;
    if (infile_utils::contains_loop(valstring)) iloop = true;
    const std::string tag = fort::trim(name);
    int ierr_val = 0;
    bool matched = false;
    bool own_non_finite = false;  // a value of the reader's own keys, refused unstored
    if (tag == "logfile" || tag == "dumpfile") {
      // a file name is the whole value text (list-directed reading would stop at a "/");
      // an empty one cannot be read, as a list-directed read finds no item
      const std::string text = fort::strip(valstring);
      if (text.empty()) {
        ierr_val = fort::iostat_end;
      } else if (tag == "logfile") {
        logfile = text;
        evfile = logfile.substr(0, stem_length(logfile, ".log")) + ".ev";
      } else {
        dumpfile = text;
      }
      if (tag == "dumpfile") ++nrequired;
    } else if (read_own_key(tag, valstring, ierr_val, own_non_finite)) {
      matched = true;
      const bool stored = ierr_val == 0 && !own_non_finite;
      if (stored && tag == "dtmax_max" && timestep::dtmax > 0.0) {
        const double x = timestep::dtmax_max > 0.0 ? timestep::dtmax_max : timestep::dtmax;
        timestep::dtmax_max = (std::trunc(x / timestep::dtmax + 0.5) + 1.0e-4) * timestep::dtmax;
      } else if (stored && tag == "dtmax_min" && timestep::dtmax_min > epsilon8) {
        timestep::dtmax_min = timestep::dtmax / (std::trunc(0.5 + timestep::dtmax / timestep::dtmax_min) + 1.0e-4);
      }
      // the two bounds of the dynamic dtmax are written in the same block: a file that gives
      // them alone must not lose them when it is written back
      if (infile_utils::find_key(rows("rhofinal_cgs", "calc_erot"), tag) != nullptr) incl_runtime2 = true;
    } else {
      bool imatch = false;
      externalforces::read_options_externalforces(tag, valstring, imatch, igotallextern, ierr_val,
                                                  options::iexternalforce);
      if (!imatch) linklist::read_inopts_link(tag, valstring, imatch, igotalllink, ierr_val);
      if (!imatch) eos::read_options_eos(tag, valstring, imatch, igotalleos, ierr_val);
      if (!imatch) damping::read_options_damping(tag, valstring, imatch, igotalldamping, ierr_val, options::idamp);
      if (!imatch) {
        bool igotallcooling = true;  // no cooling key is required
        cooling::read_options_cooling(tag, valstring, imatch, igotallcooling, ierr_val);
      }
      if (!imatch) {
        ptmass::read_options_ptmass(tag, valstring, imatch, igotallptmass, ierr_val);
        if (imatch) sink_keys_read = true;
      }
      matched = imatch;
      if (part::nptmass == 0) igotallptmass = true;
      if (!tag.empty() && !imatch && stop_on_unknown_keys) {
        const std::string text = "unknown variable " + fort::strip(name) + " in input file " + infile_trim +
                                 " at line " + std::to_string(nlinesread) + ", value = " + fort::strip(valstring);
        io::error("read_infile", text);
        io::to_stderr(" ERROR! read_infile: " + text);
        ++nunknown;
      } else if (!tag.empty() && !imatch) {
        io::warning("read_infile", "unknown variable " + fort::strip(name) + " in input file, value = " +
                                       fort::strip(valstring));
      }
    }
    // a wall time that the line reader could not convert still holds its ":"
    if (ierr_val != 0 && (tag == "twallmax" || tag == "dtwallmax") && valstring.find(':') != std::string::npos) {
      io::fatal("read_infile", "error extracting " + tag + " from input file " + infile_trim + " at line " +
                                   std::to_string(nlinesread) + ": " + fort::strip(valstring) +
                                   " is not a time (hhh:mm or hh:mm, optionally :ss)");
    }
    if (ierr_val != 0 && !tag.empty()) {
      io::fatal("read_infile", "error extracting " + fort::strip(name) + " from input file " + infile_trim +
                                   " at line " + std::to_string(nlinesread) + ", value = " + fort::strip(valstring));
    }
    // a NaN passes every check of the options and would reach the evolution program
    if (matched && (own_non_finite || non_finite_text(valstring))) {
      io::fatal("read_infile", "error extracting " + fort::strip(name) + " from input file " + infile_trim +
                                   " at line " + std::to_string(nlinesread) + ": " + fort::strip(valstring) +
                                   " is not a finite number");
    }
  } while (ierr == 0);
  fort::close(io::ireadin);
  // nothing is written: the user's file stays as it is, for the keys to be corrected
  if (nunknown > 0)
    io::fatal("read_infile", std::to_string(nunknown) + " unknown variable(s) in input file " + infile_trim +
                                 ": correct or remove them (the file is left as it is)");

  const bool incomplete =
      nrequired < 1 || !igotallextern || !igotalllink || !igotalleos || !igotalldamping || !igotallptmass;
  std::string rewrite_name;
  std::string stop_reason;
  // A line that cannot be read ends the reading there, so the blocks after it count as
  // missing: the unreadable line is the cause, and it is reported with its line number.
  if (ierr > 0) {
    if (io::id != io::master) io::die();
    std::string why;
    // a file that never ends (a device, a pipe) is named as such
    if (ierr == infile_utils::ierr_linetoolong || ierr == infile_utils::ierr_filetoolong) {
      why = ": " + infile_utils::line_error_text(ierr);
    }
    stop_reason = "error reading " + infile_trim + " at line " + fort::strip(fort::format("(i10)", nlinesread)) + why;
    io::error("read_infile", stop_reason);
    rewrite_name = infile_trim + ".new";
  } else if (incomplete) {
    if (io::id != io::master) io::die();
    stop_reason = "input file " + infile_trim + " is incomplete for current compilation";
    io::error("read_infile", stop_reason);
    if (!igotalleos) fort::write_list(io::iprint, "missing equation of state options");
    if (!igotalldamping) fort::write_list(io::iprint, "missing damping options");
    if (!igotalllink) fort::write_list(io::iprint, "missing link options");
    if (!igotallextern) fort::write_list(io::iprint, "missing external force options");
    if (!igotallptmass) fort::write_list(io::iprint, "missing sink particle options");
    // the user's file keeps its comments and any key this build does not know
    rewrite_name = infile_trim + ".new";
  } else if (iloop) {
    if (io::id == io::master) {
      fort::write(io::iprint, "(1x,a)", "loops detected in input file:");
      int ierr_series = 0;
      infile_utils::write_infile_series(io::ireadin, io::iwritein, infile_trim, nlinesread, ierr_series);
      if (ierr_series != 0) io::fatal("read_infile", "error writing input file series");
    }
    io::die();
  } else {
    if (io::id == io::master) check_options();
    check_boundary_mass();
    return;
  }

  fort::write(io::iprint, "(a)", " REWRITING " + rewrite_name + " with all current and available options...");
  write_infile(rewrite_name, logfile, evfile, dumpfile, io::iwritein, io::iprint);
  if (rewrite_name != infile_trim) {
    fort::write(io::iprint, "(/,a)", " useful commands to cut and paste:");
    fort::write_list(io::iprint, " diff " + shell_quoted(rewrite_name) + " " + shell_quoted(infile_trim));
    fort::write_list(io::iprint, " mv " + shell_quoted(rewrite_name) + " " + shell_quoted(infile_trim));
  } else {
    fort::write(io::iprint, "(/,a)", " (try again using revised input file)");
  }
  // the stop is said on standard error too, so that a run with its log in a file says why
  io::to_stderr(" ERROR! read_infile: " + stop_reason + ": the completed file is " + rewrite_name);
  io::die();
}

}  // namespace corvane::readwrite_infile
