#pragma once
// Option files: the syntax of an option line ("tag = value ! comment"), the in-memory option
// database of a .setup file with its typed look-ups, the option-line writers that give every
// .setup, .in and .discparams file one column layout, and the series of input files made
// from a value such as "0.1 to 0.5 step 0.1".
//
// Strings handed back by this module are the text without trailing blanks (a blank-padded
// Fortran text and its trimmed form compare equal under fort::eq).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/fort/listread.hpp"
#include "main/fort/units.hpp"

namespace corvane::infile_utils {

inline constexpr int maxlen = 20;         // capacity of a tag in a database entry and an .in line
inline constexpr int maxlenval = 100;     // capacity of a value text in a database entry
inline constexpr int maxlenline = 120;    // length to which a line of an option file is read (its
                                          // value aside, which is never cut)
inline constexpr int maxlenstring = 120;  // value text used by the runtime input file reader

// Look-up statuses.
inline constexpr int ierr_notfound = -1;
inline constexpr int ierr_inread = 1;
inline constexpr int ierr_rangemin = 2;
inline constexpr int ierr_rangemax = 3;
// Line status: the tag or the value of an option line does not fit its capacity (the line
// is refused rather than cut, so that two keys can never collide into one).
inline constexpr int ierr_toolong = 4;
// Look-up status: the value is followed by more text before the comment ("R_out = 80. 90.").
inline constexpr int ierr_trailing = 6;
// Look-up status: a real that the writer of the file would write back as another number (a
// value below the smallest normal real in size is written 0.000, one that rounds above the
// largest reads back as an infinity), so that the next read would not find it.
inline constexpr int ierr_notkept = 10;

// Line statuses of a text file that never ends (a device, a pipe): a line longer than the
// reader's capacity, or more text than the reader takes from one file.
inline constexpr int ierr_linetoolong = fort::iostat_line_too_long;
inline constexpr int ierr_filetoolong = fort::iostat_file_too_long;

// Capacity of one line of an option file (and of the other small text inputs: orbits.dat,
// HIERARCHY, an answer to a question), and the most text read from one such file. Option
// files of this system hold a few hundred lines of at most a few hundred characters.
inline constexpr std::size_t maxlinechars = 4096;
inline constexpr std::uint64_t maxfilebytes = std::uint64_t{1} << 20;
inline constexpr fort::line_limits text_limits{.maxline = maxlinechars, .maxfile = maxfilebytes};

// Reads one line of a small text file within text_limits; the status of fort::read_line.
inline int read_text_line(int iunit, std::string& line) { return fort::read_line(iunit, line, text_limits); }
// The reason of a failed line read, for messages: "line longer than 4096 characters",
// "file longer than 1048576 bytes" or "line cannot be read".
std::string line_error_text(int ierr);

// Most intervals (integer series) or values (real series) of a series of input files.
inline constexpr int maxloop = 1000;

// One entry of an option database.
struct inopts {
  std::string tag;         // the option name, left-adjusted (at most maxlen characters)
  std::string val;         // the value text (at most maxlenval characters); a time value holds
                           // its converted number of seconds, starting with a blank
  bool retrieved = false;  // set by every look-up that matched this entry
  std::string file = {};   // where the entry was read: the file name and its line number,
  int line = 0;            // named in the messages of a failed look-up
  std::string text = {};   // the option line as the file holds it
};

// An option database: entries in file order (entry i of the file is db[i-1]).
using inopts_db = std::vector<inopts>;

// ---------------------------------------------------------------------------------------
// Line level

// Capacities of the pieces of an option line; a tag or value that does not fit gives the
// status ierr_toolong. The comment is cut to its capacity.
struct line_lengths {
  std::size_t tag = maxlen;
  std::size_t val = maxlenstring;
  std::size_t comment = maxlenline;
};

// Cuts one option line into tag, value and (when comment is given) the comment after "!".
// ierr: 0, 1 no "=" in the line, or ierr_toolong. A value in one of the fixed-column time
// forms ("hhh:mm:ss" or "hh:mm:ss", seconds optional) becomes its number of seconds; any other
// text with ":" in it is left as it is, and the reader of a time option refuses it.
void read_inopt_from_line(std::string_view line, std::string& name, std::string& valstring,
                          int& ierr, std::string* comment = nullptr, const line_lengths& len = {});

// Reads from the open text unit the next line that is neither blank nor a comment ("#" in
// column 1) and cuts it. ierr: 0, 1 no "=", -1 end of file before an option line, positive
// when the read failed or a piece is too long. nlinesread: physical lines consumed; line,
// when given, receives the option line as read (before any cut).
void read_next_inopt(std::string& tag, std::string& valstring, int iunit, int& ierr,
                     int* nlinesread = nullptr, const line_lengths& len = {}, std::string* line = nullptr);

// Reads the value of one runtime-input key (free format) into a copy of var and hands the copy
// to check, which stops the run on a value it refuses; only then is the value stored, so that
// a refused value leaves the option as it was. A text that does not read leaves the copy as
// var held it, and that value is checked. Returns the status of the read.
template <class T, class Check>
int read_checked(std::string_view valstring, T& var, Check check) {
  T v = var;
  const int ierr = fort::read_list(valstring, v);
  check(v);
  var = v;
  return ierr;
}

// True when the value text describes a series of values: " to " or " step " after the
// first character, and a number before it.
bool contains_loop(std::string_view valstring);

// ---------------------------------------------------------------------------------------
// Option database

// Loads every option line of the file into db. ierr: 0, the open's status, -1 when the file
// holds no option line, or ierr_inread when a line could not be read (no "=", a piece too
// long): each such line is reported with the file name and its line
// number, every good line is still loaded, and the caller must not rewrite the file.
// nbad, when given, receives the number of lines that could not be read.
void open_db_from_file(inopts_db& db, std::string_view filename, int iunit, int& ierr, int* nbad = nullptr);
void close_db(inopts_db& db);

// Finds tag in db (last occurrence wins, every match marked retrieved); ierr 0 or -1.
void match_inopt_in_db(inopts_db& db, std::string_view tag, std::string& valstring, int& ierr);

// Optional arguments of the look-ups, in the order err, errcount, min, max.
template <class T>
struct lookup_opts {
  int* err = nullptr;       // receives the status; without it a non-zero status is printed
  int* errcount = nullptr;  // increased by 1 for every look-up whose status is not 0
  std::optional<T> min = {};
  std::optional<T> max = {};
};
struct lookup_status {
  int* err = nullptr;
  int* errcount = nullptr;
};

void read_inopt(double& val, std::string_view tag, inopts_db& db, const lookup_opts<double>& opt = {});
void read_inopt(int& ival, std::string_view tag, inopts_db& db, const lookup_opts<int>& opt = {});
void read_inopt(bool& lval, std::string_view tag, inopts_db& db, const lookup_status& opt = {});
void read_inopt(std::string& valstring, std::string_view tag, inopts_db& db, const lookup_status& opt = {});

inline void read_inopt_real(double& val, std::string_view tag, inopts_db& db, const lookup_opts<double>& opt = {}) {
  read_inopt(val, tag, db, opt);
}
inline void read_inopt_int(int& ival, std::string_view tag, inopts_db& db, const lookup_opts<int>& opt = {}) {
  read_inopt(ival, tag, db, opt);
}
inline void read_inopt_logical(bool& lval, std::string_view tag, inopts_db& db, const lookup_status& opt = {}) {
  read_inopt(lval, tag, db, opt);
}
inline void read_inopt_string(std::string& valstring, std::string_view tag, inopts_db& db,
                              const lookup_status& opt = {}) {
  read_inopt(valstring, tag, db, opt);
}

// Text of a look-up status: "read OK", "not found", "too small", "too big", "unknown error".
std::string errtext(int ierr);
// Writes the error line of a failed look-up on standard output.
// A look-up without its own status pointer prints the line of print_error followed by the
// file and line the value came from; an unreadable value and text after the value are said
// as such, with the text read.
void print_error(std::string_view tag, std::string_view valstring, std::string_view chmin,
                 std::string_view chmax, int ierr);

// Single options straight from a file, without a database. ierr: 0 found, -1 missing
// (also when the file cannot be opened), positive when the value does not convert.
void get_inopt_string(std::string& valstring, std::string_view varname, std::string_view infile, int iunit, int& ierr);
void get_inopt_real(double& rval, std::string_view varname, std::string_view infile, int iunit, int& ierr);
void get_inopt_int(int& ival, std::string_view varname, std::string_view infile, int iunit, int& ierr);
void get_inopt_logical(bool& lval, std::string_view varname, std::string_view infile, int iunit, int& ierr);

// Scans the whole file: containsloop when some value is a series; ierrline 0 when every
// line read, -1 when the file cannot be opened, else the physical number of the first bad line.
void check_infile(std::string_view infile, int lu_read, bool& containsloop, int& ierrline);

// ---------------------------------------------------------------------------------------
// Option-line writers: tag right-aligned in 20 columns, " = ", the value in a 10-column
// field, four blanks, "! " and the description.

struct write_opts {
  int* ierr = nullptr;        // status of the write
  std::optional<bool> exp = {};  // scientific layout
  std::optional<bool> time = {};  // hours:minutes layout of a time in seconds
};
struct write_status {
  int* ierr = nullptr;
};

void write_inopt(double rval, std::string_view name, std::string_view descript, int iunit, const write_opts& opt = {});
void write_inopt(float rval, std::string_view name, std::string_view descript, int iunit, const write_opts& opt = {});
void write_inopt(int ival, std::string_view name, std::string_view descript, int iunit, const write_status& opt = {});
void write_inopt(bool lval, std::string_view name, std::string_view descript, int iunit, const write_status& opt = {});
void write_inopt(std::string_view sval, std::string_view name, std::string_view descript, int iunit,
                 const write_status& opt = {});
// A string literal is a string value, not a logical.
inline void write_inopt(const char* sval, std::string_view name, std::string_view descript, int iunit,
                        const write_status& opt = {}) {
  write_inopt(std::string_view(sval), name, descript, iunit, opt);
}
inline void write_inopt(const std::string& sval, std::string_view name, std::string_view descript, int iunit,
                        const write_status& opt = {}) {
  write_inopt(std::string_view(sval), name, descript, iunit, opt);
}

inline void write_inopt_real8(double rval, std::string_view name, std::string_view descript, int iunit,
                              const write_opts& opt = {}) {
  write_inopt(rval, name, descript, iunit, opt);
}
inline void write_inopt_real4(float rval, std::string_view name, std::string_view descript, int iunit,
                              const write_opts& opt = {}) {
  write_inopt(rval, name, descript, iunit, opt);
}
inline void write_inopt_int(int ival, std::string_view name, std::string_view descript, int iunit,
                            const write_status& opt = {}) {
  write_inopt(ival, name, descript, iunit, opt);
}
inline void write_inopt_logical(bool lval, std::string_view name, std::string_view descript, int iunit,
                                const write_status& opt = {}) {
  write_inopt(lval, name, descript, iunit, opt);
}
inline void write_inopt_string(std::string_view sval, std::string_view name, std::string_view descript, int iunit,
                               const write_status& opt = {}) {
  write_inopt(sval, name, descript, iunit, opt);
}

// The value field text of a real as the writers lay it out (without the line around it):
// compact, scientific or time form. Used by the writers and by code that needs the same text.
std::string optval_real8(double rval, bool exp = false, bool time = false);
std::string optval_real4(float rval, bool exp = false, bool time = false);

// List text of choices for an option description: "1=none,2=star, 3=coro". Each name is cut
// to nchar characters (default 4, at least 1). The length of string on entry is the length
// of the result (blank-padded, cut when the list does not fit); an empty string on entry
// takes the whole list.
void get_optstring(int nopts, std::span<const std::string_view> optstring, std::string& string,
                   std::optional<int> nchar = {});
void get_optstring(int nopts, std::span<const std::string> optstring, std::string& string,
                   std::optional<int> nchar = {});

// ---------------------------------------------------------------------------------------
// Series of input files

// Writes one input file per value of the single series found in infile (nlines physical
// lines), named <stem>_<tag>_<value><rest>. ierr: 0 after success and after refusals that
// only print a message; the status of a failed read or open otherwise.
void write_infile_series(int lu_read, int lu_write, std::string_view infile, int nlines, int& ierr);

}  // namespace corvane::infile_utils
