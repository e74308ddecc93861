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

using infile_utils::write_inopt;

constexpr double epsilon8 = std::numeric_limits<double>::epsilon();  // 2.220446049250313e-16
using fort::tiny8;         // smallest positive normal

using target = std::variant<double*, float*, int*, bool*>;

struct own_key {
  std::string_view tag;
  target var;
};

// The keys read here (the file names "logfile" and "dumpfile" aside).
const own_key* find_own_key(std::string_view tag) {
  static const own_key keys[] = {
      {"C_cour", &timestep::c_cour},
      {"C_force", &timestep::c_force},
      {"alpha", &options::alpha},
      {"alphaB", &options::alphab},
      {"alphamax", &options::alphamax},
      {"alphau", &options::alphau},
      {"avdecayconst", &options::avdecayconst},
      {"beta", &options::beta},
      {"bulkvisc", &viscosity::bulkvisc},
      {"calc_erot", &options::calc_erot},
      {"dtmax", &timestep::dtmax},
      {"dtmax_dratio", &timestep::dtmax_dratio},
      {"dtmax_max", &timestep::dtmax_max},
      {"dtmax_min", &timestep::dtmax_min},
      {"dtwallmax", &timestep::dtwallmax},
      {"flux_limiter", &options::limit_radiation_flux},
      {"gas-rad_exchange", &options::exchange_radiation_energy},
      {"hdivbbmax_max", &options::hdivbbmax_max},
      {"hfact", &part::hfact},
      {"iopacity_type", &eos::iopacity_type},
      {"ipdv_heating", &options::ipdv_heating},
      {"irealvisc", &viscosity::irealvisc},
      {"iresistive_heating", &options::iresistive_heating},
      {"ishock_heating", &options::ishock_heating},
      {"iverbose", &io::iverbose},
      {"nfulldump", &options::nfulldump},
      {"nmax", &timestep::nmax},
      {"nmaxdumps", &options::nmaxdumps},
      {"nout", &timestep::nout},
      {"overcleanfac", &options::overcleanfac},
      {"psidecayfac", &options::psidecayfac},
      {"ptol", &timestep::ptol},
      {"rhofinal_cgs", &options::rhofinal_cgs},
      {"rkill", &options::rkill},
      {"shearparam", &viscosity::shearparam},
      {"tmax", &timestep::tmax},
      {"tolh", &options::tolh},
      {"tolv", &timestep::tolv},
      {"twallmax", &options::twallmax},
      {"xtol", &timestep::xtol},
  };
  for (const auto& k : keys) {
    if (k.tag == tag) return &k;
  }
  return nullptr;
}

// Keys of the reader that the blocks do not write, with the block they are written back to
// when a file gave them a new value.
enum class block { accuracy, hydro };
struct kept_key {
  std::string_view tag;
  block where;
  std::string_view descript;
};
constexpr kept_key kept_keys_table[] = {
    {"xtol", block::accuracy, "tolerance on xyz iterations"},
    {"ptol", block::accuracy, "tolerance on pmom iterations"},
    {"alphamax", block::hydro, "MAXIMUM art. viscosity parameter"},
    {"alphau", block::hydro, "art. conductivity parameter"},
    {"alphaB", block::hydro, "art. resistivity parameter"},
    {"psidecayfac", block::hydro, "div B diffusion parameter"},
    {"overcleanfac", block::hydro, "factor to increase cleaning speed (decreases time step)"},
    {"hdivbbmax_max", block::hydro, "max factor to decrease cleaning timestep propto B/(h|divB|)"},
    {"ishock_heating", block::hydro, "shock heating (0=off, 1=on)"},
    {"ipdv_heating", block::hydro, "heating from PdV work (0=off, 1=on)"},
    {"iresistive_heating", block::hydro, "resistive heating (0=off, 1=on)"},
    {"flux_limiter", block::hydro, "limit radiation flux"},
    {"gas-rad_exchange", block::hydro, "exchange of energy between gas and radiation"},
    {"iopacity_type", block::hydro, "opacity method"},
};

bool is_kept(std::string_view tag) {
  return std::find(keys_kept.begin(), keys_kept.end(), tag) != keys_kept.end();
}

bool written_by_blocks(std::string_view tag) {
  if (tag == "alphamax") return dim::maxalpha > 0 && dim::maxalpha == dim::maxp;
  return std::none_of(std::begin(kept_keys_table), std::end(kept_keys_table),
                      [&](const kept_key& k) { return k.tag == tag; });
}

void write_kept_keys(block where, int iunit) {
  for (const auto& k : kept_keys_table) {
    if (k.where != where || !is_kept(k.tag) || written_by_blocks(k.tag)) continue;
    std::visit([&](auto* p) { write_inopt(*p, k.tag, k.descript, iunit); }, find_own_key(k.tag)->var);
  }
}

using value = std::variant<double, float, int, bool>;
value value_of(const target& var) {
  return std::visit([](auto* p) -> value { return *p; }, var);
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
  write_inopt(timestep::tmax, "tmax", "end time", iu);
  write_inopt(timestep::dtmax, "dtmax", "time between dumps", iu);
  write_inopt(timestep::nmax, "nmax", "maximum number of timesteps (0=just get derivs and stop)", iu);
  write_inopt(timestep::nout, "nout", "number of steps between dumps (-ve=ignore)", iu);
  write_inopt(options::nmaxdumps, "nmaxdumps", "stop after n full dumps (-ve=ignore)", iu);
  write_inopt(static_cast<double>(options::twallmax), "twallmax", "maximum wall time (hhh:mm, 000:00=ignore)", iu,
              {.time = true});
  write_inopt(static_cast<double>(timestep::dtwallmax), "dtwallmax",
              "maximum wall time between dumps (hhh:mm, 000:00=ignore)", iu, {.time = true});
  write_inopt(options::nfulldump, "nfulldump", "full dump every n dumps", iu);
  write_inopt(io::iverbose, "iverbose", "verboseness of log (-1=quiet 0=default 1=allsteps 2=debug 5=max)", iu);

  if (incl_runtime2 || options::rhofinal_cgs > 0.0 || timestep::dtmax_dratio > 1.0 || options::calc_erot) {
    write_title(iu, "# options controlling run time and input/output: supplementary features");
    write_inopt(options::rhofinal_cgs, "rhofinal_cgs", "maximum allowed density (cgs) (<=0 to ignore)", iu);
    write_inopt(timestep::dtmax_dratio, "dtmax_dratio", "dynamic dtmax: density ratio controlling decrease (<=0 to ignore)",
                iu);
    write_inopt(timestep::dtmax_max, "dtmax_max", "dynamic dtmax: maximum allowed dtmax (=dtmax if <= 0)", iu);
    write_inopt(timestep::dtmax_min, "dtmax_min", "dynamic dtmax: minimum allowed dtmax", iu);
    write_inopt(options::calc_erot, "calc_erot", "include E_rot in the ev_file", iu);
  }

  write_title(iu, "# options controlling accuracy");
  write_inopt(timestep::c_cour, "C_cour", "Courant number", iu);
  write_inopt(timestep::c_force, "C_force", "dt_force number", iu);
  write_inopt(timestep::tolv, "tolv", "tolerance on v iterations in timestepping", iu, {.exp = true});
  write_inopt(part::hfact, "hfact", "h in units of particle spacing [h = hfact(m/rho)^(1/3)]", iu);
  write_inopt(options::tolh, "tolh", "tolerance on h-rho iterations", iu, {.exp = true});
  write_kept_keys(block::accuracy, iu);

  linklist::write_inopts_link(iu);

  write_title(iu, "# options controlling hydrodynamics, artificial dissipation");
  if (written_by_blocks("alphamax")) {
    write_inopt(options::alpha, "alpha", "MINIMUM art. viscosity parameter", iu);
    write_inopt(options::alphamax, "alphamax", "MAXIMUM art. viscosity parameter", iu);
  } else {
    write_inopt(options::alpha, "alpha", "art. viscosity parameter", iu);
  }
  write_inopt(options::beta, "beta", "beta viscosity", iu);
  write_inopt(options::avdecayconst, "avdecayconst", "decay time constant for viscosity switches", iu);
  write_kept_keys(block::hydro, iu);

  damping::write_options_damping(iu, options::idamp);
  eos::write_options_eos(iu);
  // cooling is off in a disc set-up; its block is kept once it is switched on or was given
  if (options::icooling != 0 || cooling::cooling_keys_read()) cooling::write_options_cooling(iu);
  if (part::nptmass > 0 || sink_keys_read) ptmass::write_options_ptmass(iu);
  externalforces::write_options_externalforces(iu, options::iexternalforce);

  write_title(iu, "# options controlling physical viscosity");
  write_inopt(viscosity::irealvisc, "irealvisc", "physical viscosity type (0=none,1=const,2=Shakura/Sunyaev)", iu);
  write_inopt(viscosity::shearparam, "shearparam", "magnitude of shear viscosity (irealvisc=1) or alpha_SS (irealvisc=2)",
              iu);
  write_inopt(viscosity::bulkvisc, "bulkvisc", "magnitude of bulk viscosity", iu);

  write_title(iu, "# options for injecting/removing particles");
  write_inopt(options::rkill, "rkill", "deactivate particles outside this radius (<0 is off)", iu);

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

// Reads the value of one of the reader's own keys. Returns the status of the read. A real
// that is not finite (NaN, or beyond the range of the option's kind) is not stored: non_finite
// tells the caller to refuse it.
int read_own_key(const own_key& key, std::string_view valstring, bool& non_finite) {
  const value before = value_of(key.var);
  non_finite = false;
  const int ierr = std::visit(
      [&](auto* p) {
        auto v = *p;
        const int status = fort::read_value(valstring, v);
        if constexpr (std::is_floating_point_v<decltype(v)>) non_finite = status == 0 && !std::isfinite(v);
        if (!non_finite) *p = v;
        return status;
      },
      key.var);
  if (ierr == 0 && !written_by_blocks(key.tag) && value_of(key.var) != before && !is_kept(key.tag)) {
    keys_kept.emplace_back(key.tag);
  }
  return ierr;
}

// True when the value of an option read without error is NaN or infinite: the value text
// reads as such a real (a number beyond the range of an 8-byte real reads as an infinity),
// or the option's own variable holds one (a 4-byte option overflows sooner).
bool non_finite_value(std::string_view valstring, const own_key* key) {
  double x = 0.0;
  if (fort::read_value(valstring, x) == 0 && !std::isfinite(x)) return true;
  if (key == nullptr) return false;
  return std::visit(
      [](auto* p) {
        if constexpr (std::is_floating_point_v<std::remove_pointer_t<decltype(p)>>) {
          return !std::isfinite(*p);
        } else {
          return false;
        }
      },
      key->var);
}

}  // namespace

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
    const own_key* key = nullptr;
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
    } else if ((key = find_own_key(tag)) != nullptr) {
      matched = true;
      ierr_val = read_own_key(*key, valstring, own_non_finite);
      const bool stored = ierr_val == 0 && !own_non_finite;
      if (stored && tag == "dtmax_max" && timestep::dtmax > 0.0) {
        const double x = timestep::dtmax_max > 0.0 ? timestep::dtmax_max : timestep::dtmax;
        timestep::dtmax_max = (std::trunc(x / timestep::dtmax + 0.5) + 1.0e-4) * timestep::dtmax;
      } else if (stored && tag == "dtmax_min" && timestep::dtmax_min > epsilon8) {
        timestep::dtmax_min = timestep::dtmax / (std::trunc(0.5 + timestep::dtmax / timestep::dtmax_min) + 1.0e-4);
      }
      // the two bounds of the dynamic dtmax are written in the same block: a file that gives
      // them alone must not lose them when it is written back
      if (tag == "calc_erot" || tag == "dtmax_dratio" || tag == "rhofinal_cgs" || tag == "dtmax_max" ||
          tag == "dtmax_min") {
        incl_runtime2 = true;
      }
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
    if (matched && (own_non_finite || non_finite_value(valstring, key))) {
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
