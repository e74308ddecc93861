#pragma once
// The tagged binary dump format: the full dump writer and the header it carries, and the
// state flags of the readers of this format.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "main/dim.hpp"
#include "main/dump_utils.hpp"

namespace corvane::readwrite_dumps_tagged {

// Status codes of the readers.
inline constexpr int is_small_dump = 1978;
inline constexpr int is_not_mhd = 1979;
// Status of a block set in which a reader's array tag appears twice (a repeated or renamed
// record): the second record is passed over, never read over the first.
inline constexpr int ierr_duplicate_tag = 11;

// True when the full-dump reader was called last (false after the small-dump reader).
inline constinit bool opened_full_dump_tagged = false;
// True when the last full dump read held the per-particle timesteps.
inline constinit bool dt_read_in_tagged = false;

struct write_fulldump_opts {
  std::optional<std::int64_t> ntotal{};              // total particle count
  std::optional<std::span<const std::int32_t>> iorder{};  // accepted and not used
  std::optional<bool> tarvo{};                       // the other particle code's header variant
};

// Writes the particle store to a full dump: tagged, double precision, header of run
// parameters, block 1 the particle arrays, block 2 the sink arrays. Outcomes are messages;
// a dump that cannot be created or written in full stops the run with status 1.
void write_fulldump_tagged(double t, std::string_view dumpfile, const write_fulldump_opts& opts = {});

// The time step a full dump stores for a particle in timestep bin ibin, dtmax/2^ibin; the
// dump writes it as a 4-byte real.
inline double particle_dt(double dtmax, int ibin) {
  return dtmax / static_cast<double>(1LL << (ibin < 0 ? 0 : ibin > 62 ? 62 : ibin));
}

// Adds the items of the dump header, in order; ierr 0 or 1 (an item did not fit).
void fill_header(bool tarvodump, double t, std::int64_t nparttot, const fort::arr<std::int64_t, dim::maxtypes>& npartoftypetot,
                 int nblocks, int nptmass, dump_utils::dump_h& hdr, int& ierr);

// The texts and choices by which the full and the small dump writers differ when they open
// their file and write its header.
struct dump_opening {
  std::string_view where;          // origin of the messages
  std::string_view cannot_create;  // error text before the file name when the file cannot be created
  bool singleprec = false;         // the small dump: default reals as 4-byte values
  bool tarvodump = false;          // the other particle code's header variant
  bool report_nblockarrays = false;  // a failed block-set count record has a message of its own
};

// On the master process: creates the dump file on io::idump with its identification, fills
// and writes the header and writes the count of block arrays. A file that cannot be created
// stops the run; returns true when a later record did not reach the file.
bool open_and_write_header(const dump_opening& how, std::string_view file, std::string_view fileid, double t,
                           std::int64_t nparttot, const fort::arr<std::int64_t, dim::maxtypes>& npartoftypetot, int nblocks,
                           int nblockarrays);

// The end of a dump writer whose file could not be created or written in full: the reason
// goes to standard error (the writer's messages have gone to the log) and the run stops with
// status 1, so that nothing goes on from a missing or broken dump.
[[noreturn]] void stop_dump_not_written(std::string_view wherefrom, std::string_view file);

}  // namespace corvane::readwrite_dumps_tagged
