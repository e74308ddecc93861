// Messages at four levels, the database that silences repeated warnings and errors, the
// fatal stop, and the number-to-text conversions used in messages and reports.
#include "main/io.hpp"

#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "main/fort/fort.hpp"

namespace corvane::io {

void set_io_unit_numbers() {
  iprint = defaults.iprint;
  iverbose = defaults.iverbose;
  id = defaults.id;
  nprocs = defaults.nprocs;
  idisk1 = defaults.idisk1;
  idump = defaults.idump;
  ievfile = defaults.ievfile;
  ifdumpread = defaults.ifdumpread;
  ireadin = defaults.ireadin;
  iwritein = defaults.iwritein;
  ireaddrv = defaults.ireaddrv;
  ianalysis = defaults.ianalysis;
  iuniteos = defaults.iuniteos;
  igit = defaults.igit;
  iscfile = defaults.iscfile;
  igpos = defaults.igpos;
  imflow = defaults.imflow;
  ivmflow = defaults.ivmflow;
  ibinpos = defaults.ibinpos;
  ifdump = defaults.ifdump;
  ireadgrid = defaults.ireadgrid;
  iskfile = defaults.iskfile;
}

namespace {

void clear_warningdb() {
  for (long k = 1; k <= maxwarningdb; ++k) warningdb(k) = warningdb_entry{};
  warningdb_initialised = true;
}

bool blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

// Occurrence number of a warning (level 2) or error (level 3) in the database, storing it in
// the first free slot when it is new. Number 1 for a new text or when every slot is taken.
std::int64_t count_occurrence(std::string_view wherefrom, std::string_view string, int level) {
  const std::string_view w = fort::trim_view(wherefrom);
  const std::string_view m = fort::trim_view(string);
  const std::size_t lw = std::min<std::size_t>(w.size(), lenwhere);
  const std::size_t lm = std::min<std::size_t>(m.size(), lenmsg);
  // the key: the text up to an "=" at position 13 or 14, otherwise at most 15 characters
  const std::size_t p = fort::index(m, "=");
  std::size_t n = (p > 12 && p < lm) ? p : lm;
  n = std::min<std::size_t>(n, 15);

  std::int64_t occurrence = 1;
  // The whole look-up and update is one critical section, so that two threads can neither
  // claim one free slot nor miss each other's new entry.
#pragma omp critical
  {
    if (!warningdb_initialised) clear_warningdb();
    for (long k = 1; k <= maxwarningdb; ++k) {
      warningdb_entry& e = warningdb(k);
      if (e.wherefrom.compare(0, lw, w, 0, lw) == 0 && e.message.compare(0, n, m, 0, n) == 0 &&
          !blank(e.message)) {
        occurrence = ++e.ncount;
        break;
      }
      if (blank(e.message)) {
        e.wherefrom = fort::fixed(w, lenwhere);
        e.message = fort::fixed(m, lenmsg);
        e.ncount = 1;
        e.level = level;
        break;
      }
    }
  }
  return occurrence;
}

void print_message(std::string_view wherefrom, std::string_view string, int severity) {
  const std::string w = fort::trim(wherefrom);
  const std::string m = fort::trim(string);
  switch (severity) {
    case 1:
      fort::write(iprint, "(/' COMMENT: ',a,': ',a)", w, m);
      break;
    case 2:
      fort::write(iprint, "(' WARNING! ',a,': ',a)", w, m);
      break;
    case 3:
      fort::write(iprint, "(/' ERROR! ',a,': ',a,/)", w, m);
      if (iprint != fort::stdout_unit) fort::write(fort::stdout_unit, "(/' ERROR! ',a,': ',a,/)", w, m);
      break;
    case 4:
      alert(fort::format("(/' FATAL ERROR! ',a,': ',a)", w, m));
      break;
    default:
      fort::write(iprint, "(/' WARNING(unknown severity)! ',a,': ',a)", w, m);
      break;
  }
}

// Appends the particle number, quantity name and value to the text of a message.
std::string full_text(std::string_view string, const msg_opts& opts) {
  std::string s;
  if (opts.i) s = " on particle " + fort::strip(fort::format("(i10)", *opts.i));
  if (opts.var) s = " " + fort::strip(s) + ": " + std::string(*opts.var);
  if (opts.val) s = " " + fort::strip(s) + " = " + fort::format("(es10.3)", *opts.val);
  if (opts.ival) s = " " + fort::strip(s) + " = " + formatint(*opts.ival);
  return std::string(string) + fort::trim(s);
}

}  // namespace

void warn(std::string_view wherefrom, std::string_view string, int severity) {
  if (severity == 1) {
    if (iverbose >= 1) print_message(wherefrom, string, 1);
    return;
  }
  if ((severity == 2 || severity == 3) && buffer_warnings) {
    const std::int64_t n = count_occurrence(wherefrom, string, severity);
    if (n < maxcount) {
      print_message(wherefrom, string, severity);
    } else if (n == maxcount) {
      if (severity == 2) {
        fort::write(iprint, "(' (buffering remaining warnings... ',a,') ')", fort::trim(string));
      } else {
        fort::write(iprint, "(' (buffering remaining errors... ',a,') ')", fort::trim(string));
      }
    }
    return;
  }
  print_message(wherefrom, string, severity);
  if (severity == 4) die();
}

void comment(std::string_view wherefrom, std::string_view string) { warn(wherefrom, string, 1); }

void alert(std::string_view text) {
  fort::write_line(iprint, text);
  if (iprint != fort::stdout_unit && !fort::same_file(iprint, fort::stdout_unit)) fort::write_line(fort::stdout_unit, text);
  to_stderr(text);
}

void to_stderr(std::string_view text) {
  if (!fort::same_file(istderr, fort::stdout_unit) && !fort::same_file(istderr, iprint)) fort::write_line(istderr, text);
}

void warning(std::string_view wherefrom, std::string_view string, const msg_opts& opts) {
  warn(wherefrom, full_text(string, opts), 2);
}

void error(std::string_view wherefrom, std::string_view string, const msg_opts& opts) {
  warn(wherefrom, full_text(string, opts), 3);
}

void fatal(std::string_view wherefrom, std::string_view string, const msg_opts& opts) {
  warn(wherefrom, full_text(string, opts), 4);
  die();  // not reached: warn stops after a fatal message
}

void die() {
  fort::flush_all();
  // Inside any parallel region, a team of one thread too (which omp_in_parallel does not
  // count), an exception cannot leave the region: it would abort the program.
  // The temporary files of the writes in progress go first: no destructor runs after this.
  if (omp_get_level() > 0) {
    fort::remove_temporaries_now();
    std::_Exit(1);
  }
  throw program_exit{1};
}

void flush_warnings(std::optional<bool> all) {
  const bool print_all = all.value_or(false);
#pragma omp critical
  {
    if (!warningdb_initialised) clear_warningdb();
    for (long k = 1; k <= maxwarningdb; ++k) {
      const warningdb_entry& e = warningdb(k);
      if (blank(e.message)) continue;
      if (e.ncount > maxcount || print_all) {
        if (e.level <= 2) {
          fort::write(iprint, "(' WARNING! ',a,': ',a)", fort::trim(e.wherefrom), fort::trim(e.message));
        } else {
          fort::write(iprint, "(' ERROR! ',a,': ',a)", fort::trim(e.wherefrom), fort::trim(e.message));
        }
        if (e.ncount > 9999) {
          fort::write(iprint, "(' (repeated ',i12,' times)')", e.ncount);
        } else if (e.ncount >= 2) {
          fort::write(iprint, "(' (repeated ',i4,' times)')", e.ncount);
        }
      }
    }
    clear_warningdb();
  }
}

std::string formatint(std::int64_t ival) { return fort::strip(fort::format("(i12)", ival)); }

void formatint4(std::int32_t ival, std::string& string) { string = formatint(ival); }

void formatint8(std::int64_t ival, std::string& string) { string = formatint(ival); }

std::string formatreal(double val, const formatreal_opts& opts, int* ierror) {
  const double p = std::abs(opts.precision.value_or(1000.0));
  const double a = std::abs(val);
  std::string_view fmt;
  if (a >= 1e99) fmt = "(es10.3)";
  else if (a < 0.001 || a >= 1e4 || p < 0.001) fmt = "(es9.2)";
  else if (a < 0.01 || p < 0.01) fmt = "(f10.4)";
  else if (a < 0.1 || p < 0.1) fmt = "(f9.3)";
  else if (a < 1.0 || p < 1.0) fmt = "(f8.2)";
  else if (a < 10.0 || p < 10.0) fmt = "(f8.1)";
  else fmt = "(f8.0)";
  std::string s = fort::strip(fort::format(fmt, val));
  if (!s.empty() && s.back() == '.') s.pop_back();  // 50. is written 50
  if (ierror != nullptr) *ierror = 0;
  return s;
}

void formatreal(double val, std::string& string, const formatreal_opts& opts, int* ierror) {
  string = formatreal(val, opts, ierror);
}

std::string cstring(std::string_view string) {
  std::string s = fort::trim(string);
  s += '\0';
  s.resize(string.size() + 1, ' ');
  return s;
}

float reali4(std::int32_t ix) { return static_cast<float>(ix); }
float realr4(float x) { return x; }
float reald4(double x) { return static_cast<float>(x); }

}  // namespace corvane::io
