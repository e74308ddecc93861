// Option lines: reading and cutting, the option database and its typed look-ups.
#include "main/infile_utils.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <type_traits>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::infile_utils {

namespace {


bool is_blank(std::string_view s) { return s.find_first_not_of(' ') == std::string_view::npos; }

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// One integer field of a fixed-column read: blanks anywhere in it are ignored, an all-blank
// field reads as 0, a sign may lead; any other character fails the read.
bool int_field(std::string_view v, std::size_t first, std::size_t width, double& x) {
  std::string digits;
  for (std::size_t c = first; c < first + width && c < v.size(); ++c) {
    if (v[c] != ' ') digits.push_back(v[c]);
  }
  std::size_t j = (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) ? 1 : 0;
  for (std::size_t c = j; c < digits.size(); ++c)
    if (digits[c] < '0' || digits[c] > '9') return false;
  x = digits.size() > j ? std::strtod(digits.c_str(), nullptr) : 0.0;
  return true;
}

// A wall-clock time in one of the two fixed-column forms: hours in columns 1 to 3, minutes
// in 5 and 6, seconds in 8 and 9; else hours in 1 and 2, minutes in 4 and 5, seconds in 7
// and 8 (the columns between the fields are skipped, whatever they hold). So '000:10' is ten
// minutes, '12:30:15' reads in the second form and '012:00:5' is 12 hours and 5 seconds. Text
// after the last field fails the form, so that no digit of the value is silently dropped.
// More than 999 hours are read in the wider form the writer gives them ('1234:05').
bool parse_time(std::string_view v, double& seconds) {
  for (const std::size_t hw : {std::size_t{3}, std::size_t{2}}) {
    double h = 0.0, m = 0.0, sec = 0.0;
    const std::size_t end = hw + 6;  // one past the last column of the seconds
    if (v.size() > end && v.find_first_not_of(' ', end) != std::string_view::npos) continue;
    if (int_field(v, 0, hw, h) && int_field(v, hw + 1, 2, m) && int_field(v, hw + 4, 2, sec)) {
      seconds = (h * 60.0 + m) * 60.0 + sec;
      return true;
    }
  }
  // more than 999 hours, as the writer widens them: digits, ":", two digits of minutes and
  // optionally ":" and two digits of seconds
  const std::size_t c1 = v.find(':');
  if (c1 == std::string_view::npos || c1 < 4 || !all_digits(v.substr(0, c1))) return false;
  std::string_view t = v.substr(c1 + 1);
  t = t.substr(0, fort::len_trim(t));
  const bool with_seconds = t.size() == 5 && t[2] == ':' && all_digits(t.substr(3));
  if (!all_digits(t.substr(0, 2)) || (t.size() != 2 && !with_seconds)) return false;
  const auto num = [](std::string_view d) { return std::strtod(std::string(d).c_str(), nullptr); };
  seconds = (num(v.substr(0, c1)) * 60.0 + num(t.substr(0, 2))) * 60.0 + (with_seconds ? num(t.substr(3)) : 0.0);
  return true;
}

// Seconds as the value text of a time option: one digit before the point and 4 after
// (' 4.3200E+04'), with more digits only where 5 significant digits would lose seconds.
std::string seconds_text(double seconds) {
  std::string t = fort::format("(es11.4)", seconds);
  for (int d = 5; d <= 16 && std::strtod(t.c_str(), nullptr) != seconds; ++d) {
    t = fort::format("(es" + std::to_string(d + 7) + "." + std::to_string(d) + ")", seconds);
  }
  return t;
}

// Text of a bound or default: 4 significant digits in the general format, left-adjusted.
std::string real_text4(double x) { return fort::strip(fort::format("(g10.4)", x)); }

}  // namespace

// ---------------------------------------------------------------------------------------

void read_inopt_from_line(std::string_view line, std::string& name, std::string& valstring, int& ierr,
                          std::string* comment, const line_lengths& len) {
  ierr = 0;
  name.clear();
  valstring.clear();
  if (comment) comment->clear();

  const std::size_t ieq = line.find('=');
  if (ieq == std::string_view::npos) {
    ierr = 1;
    return;
  }
  const std::size_t iexc = line.find('!');
  const std::size_t lt = fort::len_trim(line);

  // tag: the text before "=", left-adjusted
  std::string tag = fort::strip(line.substr(0, ieq));
  // value: from after "=" up to the first "!" (or the end), left-adjusted
  std::string val;
  if (iexc == std::string_view::npos) {
    val = fort::strip(line.substr(ieq + 1, lt > ieq + 1 ? lt - ieq - 1 : 0));
  } else if (iexc > ieq) {
    val = fort::strip(line.substr(ieq + 1, iexc - ieq - 1));
  }
  if (comment && iexc != std::string_view::npos && lt >= iexc + 3) {
    *comment = fort::trim(line.substr(iexc + 1, lt - iexc - 1).substr(0, len.comment));
  }
  if (tag.size() > len.tag || val.size() > len.val) {
    ierr = ierr_toolong;
    return;
  }
  if (val.find(':') != std::string::npos) {
    double secs = 0.0;
    if (parse_time(val, secs)) {
      val = seconds_text(secs);
      if (val.size() > len.val) {
        ierr = ierr_toolong;
        return;
      }
    }
  }
  name = std::move(tag);
  valstring = std::move(val);
}

void read_next_inopt(std::string& tag, std::string& valstring, int iunit, int& ierr, int* nlinesread,
                     const line_lengths& len, std::string* line_read) {
  tag.clear();
  valstring.clear();
  ierr = 0;
  int nread = 0;
  std::string line;
  while ((is_blank(line) || line.front() == '#') && ierr == 0) {
    ++nread;
    ierr = read_text_line(iunit, line);
    if (ierr == fort::iostat_end) {
      --nread;
      if (nlinesread) *nlinesread = nread;
      ierr = -1;
      return;
    }
    if (ierr != 0) line.clear();
  }
  if (nlinesread) *nlinesread = nread;
  if (line_read) *line_read = line;
  const int ireadstat = ierr;
  // a line beyond the capacity is not cut: the file cannot be read on from it
  if (ireadstat == ierr_linetoolong || ireadstat == ierr_filetoolong) return;
  // a line longer than maxlenline characters loses only its comment: the value is never cut,
  // it is taken whole up to the "!" (a long file name that the writers put on one line
  // reads back) and refused by read_inopt_from_line when it does not fit its capacity
  if (line.size() > static_cast<std::size_t>(maxlenline)) {
    const std::size_t iexc = line.find('!');
    line.resize(std::max<std::size_t>(maxlenline, iexc == std::string::npos ? line.size() : iexc + 1));
  }
  read_inopt_from_line(line, tag, valstring, ierr, nullptr, len);
  if (ierr == 0 && ireadstat > 0) ierr = ireadstat;
  if (ierr != 0) {
    tag.clear();
    valstring.clear();
  }
}

std::string line_error_text(int ierr) {
  if (ierr == ierr_linetoolong) return "line longer than " + std::to_string(maxlinechars) + " characters";
  if (ierr == ierr_filetoolong) return "file longer than " + std::to_string(maxfilebytes) + " bytes";
  return "line cannot be read";
}

bool contains_loop(std::string_view valstring) {
  const std::size_t ito = fort::index(valstring, " to ");
  const std::size_t istep = fort::index(valstring, " step ");
  if (ito <= 1 && istep <= 1) return false;
  // a series starts with a number: a text value such as the file name "disc to try01.log"
  // of a job named with blanks is no series
  const std::size_t first = ito > 1 && (istep <= 1 || ito < istep) ? ito : istep;
  double start = 0.0;
  return fort::read_list(valstring.substr(0, first - 1), start) == 0;
}

// ---------------------------------------------------------------------------------------

void open_db_from_file(inopts_db& db, std::string_view filename, int iunit, int& ierr, int* nbad_out) {
  ierr = 0;
  if (nbad_out) *nbad_out = 0;
  const std::string fname = fort::trim(filename);
  // read whole before anything is done: a named pipe or a device is refused, never waited on
  const int iopen = fort::open(iunit, fname, {.stat = fort::status::old, .act = fort::action::read, .regular = true});
  if (iopen != 0) {
    fort::write_line(io::iprint, " ERROR opening " + fname + ": " + fort::io_reason());
    ierr = iopen;
    return;
  }
  inopts_db entries;
  int nlines = 0;
  int nbad = 0;
  const line_lengths len{.tag = static_cast<std::size_t>(maxlen), .val = static_cast<std::size_t>(maxlenval)};
  for (;;) {
    std::string tag;
    std::string val;
    int iline = 0;
    int jerr = 0;
    std::string text;
    read_next_inopt(tag, val, iunit, jerr, &iline, len, &text);
    nlines += iline;
    if (jerr == -1) break;
    if (jerr != 0) {
      // a bad line is reported and the lines after it are still loaded, so that the caller
      // sees every value the user wrote and does not replace them with defaults
      ++nbad;
      std::string why = jerr == 1              ? "no \"=\" in option line "
                        : jerr == ierr_toolong ? "option name or value too long on line "
                        : jerr == ierr_linetoolong || jerr == ierr_filetoolong
                            ? line_error_text(jerr) + " at line "
                            : "cannot read line ";
      const std::string what = why + std::to_string(nlines) + " of " + fname;
      io::error("open_db_from_file", what);
      io::to_stderr(" ERROR! open_db_from_file: " + what);
      if (jerr != 1 && jerr != ierr_toolong) break;  // the file itself cannot be read further
      continue;
    }
    entries.push_back({.tag = std::move(tag),
                       .val = std::move(val),
                       .retrieved = false,
                       .file = fname,
                       .line = nlines,
                       .text = fort::trim(text)});
  }
  fort::close(iunit);
  if (nbad_out) *nbad_out = nbad;
  const int n = static_cast<int>(entries.size());
  if (n < 1) {
    fort::write_line(io::iprint, " ERROR: no valid database entries in " + fname);
    ierr = nbad > 0 ? ierr_inread : -1;
    return;
  }
  fort::write_line(io::iprint, " opening database from " + fname + " with " + fort::format("(i2)", n) + " entries");
  // a key given twice takes the value of its last line (the look-ups keep the last match);
  // the earlier line would otherwise be dropped without a word
  for (std::size_t j = 1; j < entries.size(); ++j) {
    for (std::size_t k = j; k-- > 0;) {
      if (!fort::eq(entries[k].tag, entries[j].tag)) continue;
      io::alert(" WARNING: key " + fort::trim(entries[j].tag) + " is given twice in " + fname + ", on lines " +
                std::to_string(entries[k].line) + " and " + std::to_string(entries[j].line) + ": the value of line " +
                std::to_string(entries[j].line) + " is used");
      break;
    }
  }
  db = std::move(entries);
  if (nbad > 0) ierr = ierr_inread;
}

void close_db(inopts_db& db) { inopts_db().swap(db); }

void match_inopt_in_db(inopts_db& db, std::string_view tag, std::string& valstring, int& ierr) {
  ierr = ierr_notfound;
  const std::string t = fort::strip(tag);
  for (auto& e : db) {
    if (fort::eq(e.tag, t)) {
      e.retrieved = true;
      valstring = e.val;
      ierr = 0;
    }
  }
}

std::string errtext(int ierr) {
  switch (ierr) {
    case 0: return "read OK";
    case ierr_notfound: return "not found";
    case ierr_rangemin: return "too small";
    case ierr_rangemax: return "too big";
    default: return "unknown error";
  }
}

void print_error(std::string_view tag, std::string_view valstring, std::string_view chmin, std::string_view chmax,
                 int ierr) {
  const std::string t = fort::strip(tag);
  if (ierr == ierr_rangemin || ierr == ierr_rangemax) {
    fort::write_line(io::iprint, " ERROR: " + t + " = " + fort::strip(valstring) + " " + errtext(ierr) + " [" +
                                  fort::strip(chmin) + ":" + fort::strip(chmax) + "]");
  } else {
    fort::write_line(io::iprint, " ERROR: " + t + " " + errtext(ierr));
  }
}

namespace {

// The last entry of tag (the one a look-up takes), or nullptr.
const inopts* entry_of(const inopts_db& db, std::string_view tag) {
  const std::string t = fort::strip(tag);
  const inopts* found = nullptr;
  for (const auto& e : db)
    if (fort::eq(e.tag, t)) found = &e;
  return found;
}

// The text a real would come to hold in a file that the option writer writes and the reader
// reads, run after run: the writer's text, or the one it writes for the number read from
// that (a value just above the smallest normal real can read back below it). kept is false
// when that text is no longer the number: a value below the smallest normal real in size is
// written 0.000, and one that rounds above the largest reads back as an infinity.
std::string text_written_back(double v, bool& kept) {
  std::string text = optval_real8(v, false, false);
  double back = 0.0;
  kept = fort::read_value(text, back) == 0 && std::isfinite(back) && (back != 0.0 || v == 0.0);
  if (!kept) return text;
  text = optval_real8(back, false, false);
  double again = 0.0;
  kept = fort::read_value(text, again) == 0 && std::isfinite(again) && (again != 0.0 || v == 0.0);
  return text;
}

// The error line of a failed look-up, with the place of the value in its file: a missing key
// names the file, a value that cannot be used names the text read and its line.
void print_located_error(const inopts_db& db, std::string_view tag, std::string_view valtext,
                         std::string_view chmin, std::string_view chmax, int status, std::string_view what) {
  const std::string t = fort::strip(tag);
  const inopts* e = entry_of(db, tag);
  std::string where;
  if (e != nullptr && !e->file.empty()) {
    where = " in " + e->file + " line " + std::to_string(e->line);
  } else if (status == ierr_notfound && !db.empty() && !db.front().file.empty()) {
    where = " in " + db.front().file;
  }
  std::string line;
  if (status == ierr_inread) {
    line = " ERROR: " + t + " = " + fort::strip(valtext) + ": cannot be read as " + std::string(what);
  } else if (status == ierr_trailing) {
    line = " ERROR: " + t + " = " + fort::strip(valtext) + ": text after the value";
  } else if (status == ierr_notkept) {
    double v = 0.0;
    bool kept = false;
    fort::read_value(fort::strip(valtext), v);
    line = " ERROR: " + t + " = " + fort::strip(valtext) + ": would be written back to the file as " +
           fort::strip(text_written_back(v, kept)) + ", another number";
  } else if (status == ierr_rangemin || status == ierr_rangemax || status == ierr_notfound) {
    line = " ERROR: " + t + (status == ierr_notfound ? " " + errtext(status)
                                                     : " = " + fort::strip(valtext) + " " + errtext(status) + " [" +
                                                           fort::strip(chmin) + ":" + fort::strip(chmax) + "]");
  } else {
    line = " ERROR: " + t + " = " + fort::strip(valtext) + ": " + errtext(status);
  }
  // said on standard error too: a run whose log goes to a file shows what to correct
  io::alert(line + where);
}

void report(int status, const inopts_db& db, std::string_view tag, std::string_view valtext, std::string_view chmin,
            std::string_view chmax, const lookup_status& opt, std::string_view what) {
  if (opt.err) {
    *opt.err = status;
  } else if (status != 0) {
    print_located_error(db, tag, valtext, chmin, chmax, status, what);
  }
  if (opt.errcount && status != 0) ++*opt.errcount;
}

template <class T>
bool is_finite(T v) {
  if constexpr (std::is_floating_point_v<T>) {
    return std::isfinite(v);
  } else {
    return true;
  }
}

// Reads the one item of a value text into v: a second item is text after the value. NaN and
// infinity read as reals but are no values of any option: a NaN passes every bound check, so
// they are refused as texts that do not convert.
template <class T>
int read_one(std::string_view valtext, T& v) {
  std::vector<std::string> items;
  if (!fort::split_list(valtext, items)) return ierr_inread;
  T x = v;
  if (fort::read_list(valtext, x) != 0 || !is_finite(x)) return ierr_inread;
  if (items.size() > 1) return ierr_trailing;
  v = x;
  return 0;
}


template <class T, class Text>
void lookup_number(T& value, std::string_view tag, inopts_db& db, const lookup_opts<T>& opt, Text text_of) {
  std::string valtext;
  int status = 0;
  match_inopt_in_db(db, tag, valtext, status);
  std::string chmin;
  std::string chmax;
  if (status == 0) {
    T v = value;
    status = read_one(valtext, v);
    if constexpr (std::is_floating_point_v<T>) {
      bool kept = true;
      if (status == 0) text_written_back(static_cast<double>(v), kept);
      if (!kept) status = ierr_notkept;
    }
    if (status == 0) {
      value = v;
      if (opt.min) {
        chmin = text_of(*opt.min);
        if (v < *opt.min) status = ierr_rangemin;
      }
      if (opt.max) {
        chmax = text_of(*opt.max);
        if (v > *opt.max) status = ierr_rangemax;
      }
    }
  }
  report(status, db, tag, valtext, chmin, chmax, {.err = opt.err, .errcount = opt.errcount},
         std::is_integral_v<T> ? "an integer" : "a real number");
}

}  // namespace

void read_inopt(double& val, std::string_view tag, inopts_db& db, const lookup_opts<double>& opt) {
  lookup_number(val, tag, db, opt, [](double x) { return real_text4(x); });
}

void read_inopt(int& ival, std::string_view tag, inopts_db& db, const lookup_opts<int>& opt) {
  lookup_number(ival, tag, db, opt, [](int x) { return std::to_string(x); });
}

void read_inopt(bool& lval, std::string_view tag, inopts_db& db, const lookup_status& opt) {
  std::string valtext;
  int status = 0;
  match_inopt_in_db(db, tag, valtext, status);
  if (status == 0) status = read_one(valtext, lval);
  report(status, db, tag, valtext, "", "", opt, "a logical (T or F)");
}

void read_inopt(std::string& valstring, std::string_view tag, inopts_db& db, const lookup_status& opt) {
  std::string valtext;
  int status = 0;
  match_inopt_in_db(db, tag, valtext, status);
  if (status == 0) valstring = fort::strip(valtext);
  report(status, db, tag, valtext, "", "", opt, "a text");
}

// ---------------------------------------------------------------------------------------

void get_inopt_string(std::string& valstring, std::string_view varname, std::string_view infile, int iunit,
                      int& ierr) {
  ierr = -1;
  if (fort::open(iunit, fort::trim(infile), {.stat = fort::status::old, .act = fort::action::read}) != 0) return;
  const line_lengths len{.tag = static_cast<std::size_t>(maxlenline)};
  for (;;) {
    std::string tag;
    std::string val;
    int jerr = 0;
    read_next_inopt(tag, val, iunit, jerr, nullptr, len);
    if (jerr != 0) break;
    if (fort::eq(tag, fort::strip(varname))) {
      valstring = val;
      ierr = 0;
      break;
    }
  }
  fort::close(iunit);
}

namespace {
template <class T>
void get_inopt_value(T& value, std::string_view varname, std::string_view infile, int iunit, int& ierr) {
  std::string text;
  int jerr = 0;
  get_inopt_string(text, varname, infile, iunit, jerr);
  T v = value;
  ierr = fort::read_list(text, v);
  if (ierr == 0 && !is_finite(v)) ierr = ierr_inread;
  if (ierr == 0) value = v;
}
}  // namespace

void get_inopt_real(double& rval, std::string_view varname, std::string_view infile, int iunit, int& ierr) {
  get_inopt_value(rval, varname, infile, iunit, ierr);
}
void get_inopt_int(int& ival, std::string_view varname, std::string_view infile, int iunit, int& ierr) {
  get_inopt_value(ival, varname, infile, iunit, ierr);
}
void get_inopt_logical(bool& lval, std::string_view varname, std::string_view infile, int iunit, int& ierr) {
  get_inopt_value(lval, varname, infile, iunit, ierr);
}

void check_infile(std::string_view infile, int lu_read, bool& containsloop, int& ierrline) {
  containsloop = false;
  ierrline = 0;
  if (fort::open(lu_read, fort::trim(infile), {.stat = fort::status::old, .act = fort::action::read}) != 0) {
    ierrline = -1;
    fort::close(lu_read);
    return;
  }
  int nlines = 0;
  for (;;) {
    std::string tag;
    std::string val;
    int iline = 0;
    int jerr = 0;
    read_next_inopt(tag, val, lu_read, jerr, &iline);
    nlines += iline;
    if (jerr == -1) break;
    if (jerr > 0) {
      if (ierrline == 0) ierrline = nlines;
      if (jerr != 1 && jerr != ierr_toolong) break;
      continue;
    }
    if (contains_loop(val)) containsloop = true;
  }
  fort::close(lu_read);
}

}  // namespace corvane::infile_utils

// ---------------------------------------------------------------------------------------
// Option-line writers

namespace corvane::infile_utils {

namespace {

// Trailing zeros of a fixed-notation number are blanked back to k decimals (3 below 10,
// none from 10 up); a text holding "E" or "+" is left alone.
void strip_zeros(std::string& t, double absval) {
  if (t.find('E') != std::string::npos || t.find('+') != std::string::npos) return;
  const std::size_t idot = t.rfind('.');
  if (idot == std::string::npos) return;
  const std::size_t k = absval < 10.0 ? 3 : 0;
  std::size_t i = fort::len_trim(t);  // one past the last non-blank
  while (i > 0 && t[i - 1] == '0' && (i - 1) - idot > k) {
    t[i - 1] = ' ';
    --i;
  }
}

std::string right10(std::string_view s) {
  return s.size() >= 10 ? std::string(s) : std::string(10 - s.size(), ' ') + std::string(s);
}

// hhh:mm of a time in seconds (seconds dropped). More than 999 hours widen the hours, so that
// the value still reads back.
std::string time_text(long hours, long minutes) {
  if (hours >= 0 && hours <= 999) return fort::format("(i3.3,':',i2.2)", hours, minutes);
  return fort::format("(i0,':',i2.2)", hours, minutes);
}

int put_line(int iunit, const std::string& line, const write_opts& opt) {
  const int ierr = fort::write_line(iunit, line);
  if (opt.ierr) *opt.ierr = ierr;
  return ierr;
}

std::string tag20(std::string_view name) { return fort::format("(a20)", name); }

// The value field of a real: time (hhh:mm), scientific, or compact. The 4-byte writer takes
// the scientific form from 1e-4 down (8-byte: 1e-3) and fewer digits in its fixed forms.
template <class T>
std::string optval_real(T rval, bool exp, bool time) {
  constexpr bool real8 = std::is_same_v<T, double>;
  if (!std::isfinite(rval)) return fort::format("(es10.3)", rval);
  // a time beyond a thousand million million hours has no whole number of hours to write
  // (nor one that a long holds): it is written as its seconds, which its reader takes too
  if (time && !(std::fabs(rval) < T(3.6e18))) return fort::format("(es10.3)", rval);
  if (time) {
    const long hours = static_cast<long>(rval / T(3600));
    T r = rval;
    if (hours > 0) r = r - static_cast<T>(hours) * T(3600);
    const long minutes = static_cast<long>(r / T(60));
    return right10(time_text(hours, minutes));
  }
  const T a = std::fabs(rval);
  const T small = real8 ? T(1.0e-3) : T(1.0e-4);
  if (exp || (a < small && a > std::numeric_limits<T>::min()) || a >= T(1.0e4)) return fort::format("(es10.3)", rval);
  const bool fixed = real8 ? a <= T(0.1) : a < T(0.1);
  std::string t = fort::format(fixed ? (real8 ? "(f16.13)" : "(f10.7)") : (real8 ? "(g16.9)" : "(g14.7)"), rval);
  strip_zeros(t, static_cast<double>(a));
  return right10(fort::strip(t));
}

}  // namespace

std::string optval_real8(double rval, bool exp, bool time) { return optval_real(rval, exp, time); }
std::string optval_real4(float rval, bool exp, bool time) { return optval_real(rval, exp, time); }

namespace {
// A value that is not finite would be written as "Infinity" or "NaN", a file that no later
// read can use: the run stops naming the quantity and the file.
void stop_if_not_finite(double rval, std::string_view name, const std::string& v, int iunit) {
  if (std::isfinite(rval)) return;
  const std::string file = fort::unit_name(iunit);
  io::fatal("write_inopt", std::string(fort::trim(name)) + " = " + fort::trim(fort::adjustl(v)) +
                               " is not a finite number" + (file.empty() ? std::string() : ": not written to " + file));
}
}  // namespace

void write_inopt(double rval, std::string_view name, std::string_view descript, int iunit, const write_opts& opt) {
  const std::string v = optval_real8(rval, opt.exp.value_or(false), opt.time.value_or(false));
  stop_if_not_finite(rval, name, v, iunit);
  // a compact value longer than the field is written in full with two blanks after it
  const std::string gap = v.size() > 10 ? "  " : "    ";
  put_line(iunit, tag20(name) + " = " + " " + v + gap + "! " + std::string(descript), opt);
}

void write_inopt(float rval, std::string_view name, std::string_view descript, int iunit, const write_opts& opt) {
  const std::string v = optval_real4(rval, opt.exp.value_or(false), opt.time.value_or(false));
  stop_if_not_finite(rval, name, v, iunit);
  put_line(iunit, tag20(name) + " = " + " " + v + "    ! " + std::string(descript), opt);
}

void write_inopt(int ival, std::string_view name, std::string_view descript, int iunit, const write_status& opt) {
  // an integer wider than the field is written in full rather than as asterisks
  const std::string v = right10(std::to_string(ival));
  put_line(iunit, tag20(name) + " = " + " " + v + "    ! " + std::string(descript), {.ierr = opt.ierr});
}

void write_inopt(bool lval, std::string_view name, std::string_view descript, int iunit, const write_status& opt) {
  put_line(iunit, fort::format("(a20,' = ',1x,l10,4x,'! ',a)", name, lval, descript), {.ierr = opt.ierr});
}

void write_inopt(std::string_view sval, std::string_view name, std::string_view descript, int iunit,
                 const write_status& opt) {
  const std::string v = fort::trim(sval);
  const std::string d = fort::trim(descript);
  if (v.size() <= 10) {
    put_line(iunit, tag20(name) + " = " + " " + right10(v) + "    ! " + d, {.ierr = opt.ierr});
  } else {
    put_line(iunit, tag20(name) + " = " + " " + v + "   ! " + d, {.ierr = opt.ierr});
  }
}

namespace {
template <class S>
void optstring_impl(int nopts, std::span<const S> optstring, std::string& string, std::optional<int> nchar) {
  const std::size_t cap = string.empty() ? std::string::npos : string.size();
  const std::size_t keep = static_cast<std::size_t>(std::max(1, nchar.value_or(4)));
  std::string s;
  const int n = std::min<int>(nopts, static_cast<int>(optstring.size()));
  for (int i = 1; i <= n; ++i) {
    const std::string_view nm(optstring[static_cast<std::size_t>(i - 1)]);
    const std::string part = fort::trim(nm.substr(0, std::min(keep, nm.size())));
    if (i < n) {
      s += std::to_string(i) + "=" + part + ",";
    } else {
      s += fort::format("(i2)", i) + "=" + part;
    }
  }
  if (cap == std::string::npos) {
    string = s;
  } else {
    string = fort::fixed(s, cap);
  }
}
}  // namespace

void get_optstring(int nopts, std::span<const std::string_view> optstring, std::string& string,
                   std::optional<int> nchar) {
  optstring_impl(nopts, optstring, string, nchar);
}
void get_optstring(int nopts, std::span<const std::string> optstring, std::string& string,
                   std::optional<int> nchar) {
  optstring_impl(nopts, optstring, string, nchar);
}

}  // namespace corvane::infile_utils
