#pragma once
// Messages, fatal stops, number-to-text conversions and the table of file unit numbers.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/fort/stop.hpp"

namespace corvane::io {

// Unit numbers and process identity; io::set_io_unit_numbers stores the start values.
inline int iprint = 6;
inline int iverbose = 0;
inline int id = 0;
inline int nprocs = 1;
inline int idisk1 = 9;
inline int idump = 12;
inline int ievfile = 13;
inline int ifdumpread = 18;
inline int ireadin = 21;
inline int iwritein = 22;
inline int ireaddrv = 24;
inline int ianalysis = 25;
inline int iuniteos = 28;
inline int igit = 29;
inline int iscfile = 32;
inline int igpos = 46;
inline int imflow = 47;
inline int ivmflow = 48;
inline int ibinpos = 49;
inline int ifdump = 51;
inline int ireadgrid = 53;
inline int iskfile = 407;
inline int ifile = 0;
inline bool buffer_warnings = true;

inline constexpr int master = 0;
// Standard output and standard error units (stdout and stderr are macros of <cstdio>).
inline constexpr int istdout = 6;
inline constexpr int istderr = 0;
inline constexpr int lenwhere = 20;
inline constexpr int lenmsg = 120;
inline constexpr int maxwarningdb = 20;
inline constexpr int maxcount = 10;

// Optional extras of a message: particle number, a quantity name, a real or integer value,
// appended to the text in that order.
struct msg_opts {
  std::optional<long> i;
  std::optional<std::string_view> var;
  std::optional<double> val;
  std::optional<long> ival;
};

void set_io_unit_numbers();

// severity: 1 comment, 2 warning (default), 3 error, 4 fatal; any other value prints the
// unknown-severity form.
void warn(std::string_view wherefrom, std::string_view string, int severity = 2);
void comment(std::string_view wherefrom, std::string_view string);
void warning(std::string_view wherefrom, std::string_view string, const msg_opts& opts = {});
void error(std::string_view wherefrom, std::string_view string, const msg_opts& opts = {});
[[noreturn]] void fatal(std::string_view wherefrom, std::string_view string, const msg_opts& opts = {});
// Ends the program with status 1 without a message: flushes, then throws program_exit{1}
// (std::_Exit(1) inside an OpenMP parallel region).
[[noreturn]] void die();
void flush_warnings(std::optional<bool> all = {});

}  // namespace corvane::io
