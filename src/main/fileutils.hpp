#pragma once
// Small operations on file names and text tables: job-name extensions, numbered file series,
// unique column labels, case conversion, path components, and the line, header and column
// counts of a text table.
//
// Strings are C++ strings without meaningful trailing blanks; a blank-padded text (one with
// trailing blanks) keeps its length where a result is built from it, as a Fortran text would.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "main/fort/units.hpp"

namespace corvane::fileutils {

// Capacities of the text-table scan.
inline constexpr std::size_t maxlinelen = 2000;  // characters of a line of a table
inline constexpr int maxcolumns = 100;           // numbers read from one line
// Capacities of the line reads of a table, so that a device or a pipe that never ends
// cannot be read without end: a line of a star profile with a few hundred columns holds some
// ten thousand characters (of which the scan keeps maxlinelen), and no table read by the
// set-up approaches 256 MiB. A read beyond them fails, as at the end of a damaged file.
inline constexpr fort::line_limits table_limits{.maxline = std::size_t{1} << 20, .maxfile = std::uint64_t{1} << 28};

// Everything from the first occurrence of ext (the whole of ext) to the end is removed.
void strip_extension(std::string& string, std::string_view ext);
std::string lcase(std::string_view string);
std::string ucase(std::string_view string);
bool is_digit(char ch);
// string followed by the decimal digits of j, no separator.
void append_number(std::string& string, int j);
// Removes every occurrence of skey, closing the gaps.
void string_delete(std::string& string, std::string_view skey);
// The part of a path after its last "/" (a "/" in the last position is not a separator).
std::string basename(std::string_view string);
// Runs of equal neighbouring tags among the first ntags are numbered: dust, dust -> dust1, dust2.
void make_tags_unique(int ntags, std::span<std::string> tags);

// Position just after the number field of a name (1-based, see getnextfilename), and the
// first position and length of that field (ilen 0: no field).
void get_idot(std::string_view string, std::size_t& idot, std::size_t& istartnum, std::size_t& ilen);
// Next name of a numbered series: disc_00012 -> disc_00013, relax_009.dat -> relax_010.dat,
// abc.dat -> abc.dat001. A number that outgrows its field gets one more digit.
std::string getnextfilename(std::string_view filename);
// The number in the last component of a path; 0 without one, -1 when it cannot be read.
int numfromfile(std::string_view filename);
// True for two or more names, each the next name of the one before.
bool files_are_sequential(std::span<const std::string> filenames);

// Number of lines of a text file; 0 when it cannot be opened.
int get_nlines(std::string_view string);
// Reads past nheader lines of the open unit; a failed read is stored in ierror when given
// (left unchanged otherwise), or reported on standard output.
void skip_header(int iunit, int nheader, int* ierror = nullptr);
// Numbers at the start of one line of a table (at most maxcolumns).
int ncolumnsline(std::string_view line);
// Numeric columns of the table open on lunit and the number of lines before its data; the
// unit is rewound afterwards.
void get_ncolumns(int lunit, int& ncolumns, int& nheaderlines);

}  // namespace corvane::fileutils
