#pragma once
// Messages, fatal stops, number-to-text conversions and the table of file unit numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/fort/stop.hpp"
#include "main/fort/units.hpp"

namespace corvane::io {

// Unit numbers and process identity as the program starts, stated once: the variables below
// start at them and io::set_io_unit_numbers puts them back.
struct default_values {
  int iprint = fort::stdout_unit;
  int iverbose = 0;
  int id = 0;
  int nprocs = 1;
  int idisk1 = 9;
  int idump = 12;
  int ievfile = 13;
  int ifdumpread = 18;
  int ireadin = 21;
  int iwritein = 22;
  int ireaddrv = 24;
  int ianalysis = 25;
  int iuniteos = 28;
  int igit = 29;
  int iscfile = 32;
  int igpos = 46;
  int imflow = 47;
  int ivmflow = 48;
  int ibinpos = 49;
  int ifdump = 51;
  int ireadgrid = 53;
  int iskfile = 407;
};
inline constexpr default_values defaults{};

inline int iprint = defaults.iprint;
inline int iverbose = defaults.iverbose;
inline int id = defaults.id;
inline int nprocs = defaults.nprocs;
inline int idisk1 = defaults.idisk1;
inline int idump = defaults.idump;
inline int ievfile = defaults.ievfile;
inline int ifdumpread = defaults.ifdumpread;
inline int ireadin = defaults.ireadin;
inline int iwritein = defaults.iwritein;
inline int ireaddrv = defaults.ireaddrv;
inline int ianalysis = defaults.ianalysis;
inline int iuniteos = defaults.iuniteos;
inline int igit = defaults.igit;
inline int iscfile = defaults.iscfile;
inline int igpos = defaults.igpos;
inline int imflow = defaults.imflow;
inline int ivmflow = defaults.ivmflow;
inline int ibinpos = defaults.ibinpos;
inline int ifdump = defaults.ifdump;
inline int ireadgrid = defaults.ireadgrid;
inline int iskfile = defaults.iskfile;
inline int ifile = 0;
inline bool buffer_warnings = true;

inline constexpr int master = 0;
// The standard error unit (stderr is a macro of <cstdio>); standard output is fort::stdout_unit.
inline constexpr int istderr = fort::stderr_unit;
inline constexpr int lenwhere = 20;
inline constexpr int lenmsg = 120;
inline constexpr int maxwarningdb = 20;
inline constexpr int maxcount = 10;

// Optional extras of a message: particle number, a quantity name, a real or integer value,
// appended to the text in that order.
struct msg_opts {
  std::optional<long> i = {};
  std::optional<std::string_view> var = {};
  std::optional<double> val = {};
  std::optional<long> ival = {};
};

// One slot of the warning database: a repeated warning or error is keyed by its origin and
// the start of its text, and counted.
struct warningdb_entry {
  std::string wherefrom = std::string(lenwhere, ' ');  // blank-padded to 20 characters
  std::string message = std::string(lenmsg, ' ');      // blank-padded to 120 characters
  std::int64_t ncount = 0;
  int level = 0;  // 2 warning, 3 error, 0 in an empty slot
};
inline fort::arr<warningdb_entry, maxwarningdb> warningdb;
inline bool warningdb_initialised = false;

// Integer as left-adjusted text (written in 12 columns first: twelve asterisks when it does
// not fit). formatint4/formatint8 store the text in string.
std::string formatint(std::int64_t ival);
void formatint4(std::int32_t ival, std::string& string);
void formatint8(std::int64_t ival, std::string& string);

struct formatreal_opts {
  std::optional<double> precision = {};  // smaller values force more decimals (default 1000)
};
// Compact left-adjusted text of a real: 5 gives 5.0, 50 gives 50, 0.05 gives 0.050,
// 12345 gives 1.23E+04. ierror, when given, receives the status of the conversion.
std::string formatreal(double val, const formatreal_opts& opts = {}, int* ierror = nullptr);
void formatreal(double val, std::string& string, const formatreal_opts& opts = {},
                int* ierror = nullptr);

// The text without trailing blanks, a NUL character, then blanks: one longer than string.
std::string cstring(std::string_view string);

// Conversions to a 4-byte real for 4-byte fields of output files.
float reali4(std::int32_t ix);
float realr4(float x);
float reald4(double x);

void set_io_unit_numbers();

// severity: 1 comment, 2 warning (default), 3 error, 4 fatal; any other value prints the
// unknown-severity form.
void warn(std::string_view wherefrom, std::string_view string, int severity = 2);
void comment(std::string_view wherefrom, std::string_view string);
void warning(std::string_view wherefrom, std::string_view string, const msg_opts& opts = {});
void error(std::string_view wherefrom, std::string_view string, const msg_opts& opts = {});
[[noreturn]] void fatal(std::string_view wherefrom, std::string_view string, const msg_opts& opts = {});
// A line that must be seen even when the log is sent to a file: a fatal error, an error
// count, a refusal. Written on the log and on standard output (once when they are one) and on
// standard error, unless standard error is the same file or terminal as one of them.
void alert(std::string_view text);
// The standard-error half of alert, for a line already on the log.
void to_stderr(std::string_view text);
// Ends the program with status 1 without a message: flushes, then throws program_exit{1}
// (std::_Exit(1) inside an OpenMP parallel region, of any number of threads).
[[noreturn]] void die();
void flush_warnings(std::optional<bool> all = {});

}  // namespace corvane::io
