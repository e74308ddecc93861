// Series of input files: a value such as "0.1 to 0.5 step 0.1" in an .in file is expanded
// into one complete input file per value, named <stem>_<tag>_<value><rest>.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"

namespace corvane::infile_utils {

namespace {

constexpr std::size_t lenv = 40;  // value text of a series line, in columns

// The end value is kept when it lies within this fraction of a step of it, so that
// "0.1 to 0.3 step 0.1" gives three runs despite the rounding of 0.3 - 0.1.
constexpr double step_tolerance = 1.0e-9;

// A refusal or failure, on standard output and on standard error (once when they are one).
void msg(std::string_view text) {
  const std::string line = "ERROR! write_infile_series: " + std::string(text);
  fort::write_line(io::iprint, line);
  io::to_stderr(line);
}

// Columns i to j (1-based, inclusive) of the 40-column value text.
std::string cols(std::string_view v, long i, long j) {
  if (i < 1) i = 1;
  if (j > static_cast<long>(v.size())) j = static_cast<long>(v.size());
  if (j < i) return {};
  return std::string(v.substr(static_cast<std::size_t>(i - 1), static_cast<std::size_t>(j - i + 1)));
}

bool has_char(std::string_view s, std::string_view set) { return s.find_first_of(set) != std::string_view::npos; }

// Option names become part of a file name: only letters, digits and "_+.-", not starting
// with "." or "-", so a series never writes outside the directory of its input file.
bool safe_tag(std::string_view tag) {
  if (tag.empty() || tag.front() == '.' || tag.front() == '-') return false;
  return std::all_of(tag.begin(), tag.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '+' ||
           c == '.' || c == '-';
  });
}

// Text of a value of a real series, with the step p as its precision.
std::string real_value_text(double value, double step) {
  const double x = std::fabs(value);
  const double p = std::fabs(step);
  std::string fmt;
  if (x >= 1.0e99) {
    fmt = "(es10.3)";
  } else if (x < 0.001 || x >= 1.0e4 || p < 0.001) {
    fmt = "(es9.2)";
  } else if (x < 0.01 || p < 0.01) {
    fmt = "(f10.4)";
  } else if (x < 0.1 || p < 0.1) {
    fmt = "(f9.3)";
  } else if (x < 1.0 || p < 1.0) {
    fmt = "(f8.2)";
  } else if (x < 10.0 || p < 10.0) {
    fmt = "(f8.1)";
  } else {
    fmt = "(f8.0)";
  }
  std::string t = fort::strip(fort::format(fmt, value));
  if (!t.empty() && t.back() == '.') t.pop_back();
  return fort::strip(t);
}

// <stem>_<tag>_<value><rest>: the value goes before the ".in" that ends the file's own name
// (or at the end when the name does not end with it, or is ".in" alone), so that a name
// such as disc.incl30.in keeps its stem whole.
std::string series_filename(std::string_view infile, std::string_view tag, std::string_view valtext) {
  const std::string f = fort::trim(infile);
  const std::size_t slash = f.rfind('/');
  const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
  std::size_t p = f.size();
  if (f.size() > base + 3 && f.compare(f.size() - 3, 3, ".in") == 0) p = f.size() - 3;
  return f.substr(0, p) + "_" + std::string(tag) + "_" + std::string(valtext) + f.substr(p);
}

struct series_line {
  int iline = 0;
  std::string tag;
  std::string val;
  std::string comment;
};

// Writes one input file of the series: every line copied, the series line replaced by the
// option line of this value (also echoed on standard output).
template <class T>
int write_one(const std::vector<std::string>& lines, const series_line& sl, int lu_write, std::string_view infile,
              std::string_view valtext, T value) {
  const std::string name = series_filename(infile, sl.tag, valtext);
  fort::write_line(io::iprint, std::string(15, '-') + name + std::string(15, '-'));
  const int iopen = fort::open(lu_write, name, {.stat = fort::status::replace, .act = fort::action::write});
  if (iopen != 0) {
    fort::write_line(io::iprint, "");
    msg("error opening " + name + " for write: " + fort::io_reason());
    return iopen;
  }
  int ierr = 0;
  for (std::size_t k = 0; k < lines.size(); ++k) {
    if (static_cast<int>(k) + 1 == sl.iline) {
      write_inopt(value, sl.tag, sl.comment, lu_write, {.ierr = &ierr});
      write_inopt(value, sl.tag, sl.comment, io::iprint);
    } else {
      ierr = fort::write_line(lu_write, fort::trim(lines[k]));
    }
    if (ierr != 0) break;
  }
  if (fort::close(lu_write) != 0 && ierr == 0) ierr = fort::iostat_error;
  if (ierr != 0) msg("error writing " + name + ": " + fort::io_reason());
  return ierr;
}

int integer_series(const std::vector<std::string>& lines, const series_line& sl, std::string_view v, long t, long s,
                   int lu_write, std::string_view infile, int& ierr) {
  int istart = 0;
  int iend = 0;
  int istep = 0;
  ierr = fort::read_list(cols(v, 1, t - 1), istart);
  if (ierr == 0) ierr = fort::read_list(cols(v, t + 4, s - 1), iend);
  if (ierr == 0) ierr = fort::read_list(cols(v, s + 6, static_cast<long>(lenv)), istep);
  if (ierr != 0) {
    msg("invalid syntax in loop string");
    return ierr;
  }
  if (istep < 1 || (static_cast<long>(iend) - istart) / istep > maxloop) {
    msg("too many input files");
    return 0;
  }
  if (iend < istart) return 0;
  for (long ival = istart; ival <= iend; ival += istep) {
    const int jerr = write_one(lines, sl, lu_write, infile, std::to_string(ival), static_cast<int>(ival));
    if (jerr != 0) {
      ierr = jerr;
      return ierr;
    }
  }
  return 0;
}

int real_series(const std::vector<std::string>& lines, const series_line& sl, std::string_view v, long t, long s,
                long n, long ln, long ls, int lu_write, std::string_view infile, int& ierr) {
  const long m = std::max({s, n, ln, ls});
  if (t == 0 || t >= m) {
    msg("invalid syntax in loop string");
    ierr = 1;
    return ierr;
  }
  if ((s > 0) + (n > 0) + (ln > 0) > 1) {
    msg("invalid syntax in loop string");
    ierr = 2;
    return ierr;
  }
  double start = 0.0;
  double end = 0.0;
  ierr = fort::read_list(cols(v, 1, t - 1), start);
  if (ierr == 0) ierr = fort::read_list(cols(v, t + 4, m - 1), end);
  bool logarithmic = false;
  double step = 0.0;
  double count = 0.0;  // number of values, in a real so that a huge count cannot overflow
  if (ierr == 0) {
    if (n > 0) {
      int nvals = 0;
      ierr = fort::read_list(cols(v, m + 7, static_cast<long>(lenv)), nvals);
      step = nvals > 1 ? (end - start) / (nvals - 1) : 0.0;
      count = nvals;
    } else if (ln > 0) {
      int nvals = 0;
      ierr = fort::read_list(cols(v, m + 10, static_cast<long>(lenv)), nvals);
      step = nvals > 1 ? std::log10(end / start) / (nvals - 1) : 0.0;
      count = nvals;
      logarithmic = true;
    } else if (ls > 0) {
      ierr = fort::read_list(cols(v, m + 9, static_cast<long>(lenv)), step);
      count = start < end ? std::trunc((std::log10(end) - std::log10(start)) / step + step_tolerance) + 1.0 : 0.0;
      logarithmic = true;
    } else {
      ierr = fort::read_list(cols(v, m + 6, static_cast<long>(lenv)), step);
      count = start < end ? std::trunc((end - start) / step + step_tolerance) + 1.0 : 0.0;
    }
  }
  if (ierr != 0) {
    msg("invalid syntax in loop string");
    return ierr;
  }
  if (!(count <= maxloop)) {  // also a step of zero (an infinite count) or not-a-number
    msg("too many input files");
    return 0;
  }
  const int nfiles = count > 0 ? static_cast<int>(count) : static_cast<int>(std::max(count, -999.0));
  // every value is a number that the input file reader takes, and every value has a file of
  // its own: a value text too short to tell two values apart would write both to one file
  std::vector<double> values;
  std::vector<std::string> texts;
  for (int i = 1; i <= nfiles; ++i) {
    const double value = logarithmic ? start * std::pow(10.0, (i - 1) * step) : start + (i - 1) * step;
    const std::string text = real_value_text(value, step);
    if (!std::isfinite(value)) {
      msg("value " + text + " of the series is not a finite number");
      return 0;
    }
    if (std::find(texts.begin(), texts.end(), text) != texts.end()) {
      msg("two values of the series give the same file name " + series_filename(infile, sl.tag, text));
      return 0;
    }
    values.push_back(value);
    texts.push_back(text);
  }
  fort::write_line(io::iprint, "WRITING " + fort::format("(i4)", nfiles) + " INPUT FILES VARYING " + sl.tag);
  for (std::size_t k = 0; k < values.size(); ++k) {
    const int jerr = write_one(lines, sl, lu_write, infile, texts[k], values[k]);
    if (jerr != 0) {
      ierr = jerr;
      return ierr;
    }
  }
  return 0;
}

}  // namespace

void write_infile_series(int lu_read, int lu_write, std::string_view infile, int nlines, int& ierr) {
  ierr = 0;
  const std::string fname = fort::trim(infile);
  const int iopen = fort::open(lu_read, fname, {.stat = fort::status::old, .act = fort::action::read});
  if (iopen != 0 || nlines < 1) {
    fort::close(lu_read);
    msg("error extracting loops from input file");
    ierr = iopen;
    return;
  }
  std::vector<std::string> lines;
  lines.reserve(static_cast<std::size_t>(nlines));
  int nloops = 0;
  series_line sl;
  const line_lengths len{.tag = lenv, .val = lenv, .comment = 60};
  for (int i = 1; i <= nlines; ++i) {
    std::string line;
    const int jerr = read_text_line(lu_read, line);
    if (jerr != 0) {
      // the copies would hold stale or missing lines: nothing is written
      fort::close(lu_read);
      msg("error extracting loops from input file");
      ierr = jerr;
      return;
    }
    lines.push_back(line);
    std::string tag;
    std::string val;
    std::string comment;
    int lerr = 0;
    // the whole line, as the input file reader takes it: a value is never cut at a column
    read_inopt_from_line(line, tag, val, lerr, &comment, len);
    if (lerr == 0 && contains_loop(fort::fixed(val, lenv))) {
      ++nloops;
      sl = {.iline = i, .tag = tag, .val = val, .comment = comment};
      fort::write_line(io::iprint, " __");
      fort::write_line(io::iprint, "/  \\");
      fort::write_line(io::iprint, "|  LOOP DETECTED IN VARIABLE " + tag + " in input file on line " +
                                    fort::format("(i2)", i));
      fort::write_line(io::iprint, "\\--->");
    }
  }
  fort::close(lu_read);
  if (nloops == 0) {
    msg("error extracting loops from input file");
    return;
  }
  if (nloops > 1) {
    msg("more than one loop in input file not yet implemented");
    return;
  }
  if (!safe_tag(sl.tag)) {
    msg("option name " + sl.tag + " cannot be part of a file name");
    ierr = 1;
    return;
  }

  const std::string v = fort::fixed(sl.val, lenv);
  const long t = static_cast<long>(fort::index(v, " to "));
  const long s = static_cast<long>(fort::index(v, " step "));
  const long n = static_cast<long>(fort::index(v, " nstep "));
  const long ln = static_cast<long>(fort::index(v, " nlogstep "));
  const long ls = static_cast<long>(fort::index(v, " logstep "));
  const long e = static_cast<long>(lenv);

  const bool is_real = t > 0 && (t < std::max(s, n) || t < std::max(ls, ln)) &&
                       (has_char(cols(v, 1, t - 1), ".") || has_char(cols(v, t + 4, s), ".") ||
                        has_char(cols(v, s + 6, e), "."));
  const bool is_int = !is_real && t > 0 && t < s && has_char(cols(v, 1, t - 1), "0123456789") &&
                      has_char(cols(v, t + 4, s), "0123456789") && has_char(cols(v, s + 6, e), "0123456789");
  // the series appears whole or not at all
  fort::file_group series;
  if (is_real) {
    real_series(lines, sl, v, t, s, n, ln, ls, lu_write, fname, ierr);
  } else if (is_int) {
    integer_series(lines, sl, v, t, s, lu_write, fname, ierr);
  } else {
    msg("cannot determine type of loop variable");
  }
  if (ierr == 0 && series.commit() != 0) {
    msg("error putting the input files of the series in place: " + fort::io_reason());
    ierr = fort::iostat_error;
  }
}

}  // namespace corvane::infile_utils
