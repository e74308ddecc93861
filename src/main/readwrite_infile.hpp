#pragma once
// The runtime input file <prefix>.in: every run-time option of the evolution program as
// "tag = value ! description" lines in titled blocks. The writer writes its own blocks and,
// at fixed places between them, those of the neighbour list, damping, equation of state,
// sink particles and external forces; the reader sets its own keys, hands every other key
// to those modules' readers, checks the values, and rewrites a missing, incomplete or
// unreadable file before it stops the program.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/option_keys.hpp"

namespace corvane::readwrite_infile {

// Include the supplementary run-time block (set once calc_erot, dtmax_dratio, rhofinal_cgs,
// dtmax_max or dtmax_min has been read; never cleared).
inline bool incl_runtime2 = false;

// The sink-particle block was read: it is written back even without sink particles.
inline bool sink_keys_read = false;
// A key that no module reads stops the read (after every line has been read, each such key
// named with its file and line) instead of being passed over with a warning: the set-up
// would otherwise write the file back without the user's value. The evolution side keeps
// the warning.
inline bool stop_on_unknown_keys = false;

// Writes the file infile on unit iwritein; when iwritein equals iprint the blocks go to the
// log and no file is opened (no header, no success line). evfile is not used.
void write_infile(std::string_view infile, std::string_view logfile, std::string_view evfile,
                  std::string_view dumpfile, int iwritein, int iprint);

// Reads infile and sets the options; logfile, evfile and dumpfile receive the names derived
// from infile and from its "logfile" and "dumpfile" keys. Returns only when the file was read
// completely and passed its checks; a missing, incomplete, unreadable file, or one holding a
// series of values, is answered with a written file and the program ends with status 1.
void read_infile(std::string_view infile, std::string& logfile, std::string& evfile,
                 std::string& dumpfile);

// The run's own keys, in the order they are written (the file names aside).
std::span<const infile_utils::option_key> option_keys_infile();
// Reads the value of name when it is one of the run's own keys, and returns whether it is.
// ierr receives the status of the read. A real that is not finite is not stored: non_finite
// tells the caller to refuse it.
bool read_own_key(std::string_view name, std::string_view valstring, int& ierr, bool& non_finite);

// A file name as a POSIX shell reads it: unchanged when it holds only A-Za-z0-9._+-/,
// otherwise in single quotes (an embedded quote as '\'').
std::string shell_quoted(std::string_view name);

}  // namespace corvane::readwrite_infile
