#pragma once
// The dump procedures in use: four procedure slots and two pointers to the state flags of
// the dump format, set by init_readwrite_dumps; and the GADGET-2 snapshot writer.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "main/dump_utils.hpp"
#include "main/readwrite_dumps_tagged.hpp"

namespace corvane::readwrite_dumps {

inline constexpr int is_small_dump = 1978;
inline constexpr int is_not_mhd = 1979;

using write_fulldump_opts = readwrite_dumps_tagged::write_fulldump_opts;
struct read_dump_opts {
  std::optional<bool> headeronly{};
  std::optional<bool> dustydisc{};
};

using write_fulldump_proc = void (*)(double t, std::string_view dumpfile, const write_fulldump_opts& opts);
using write_smalldump_proc = void (*)(double t, std::string_view dumpfile);
using read_dump_proc = void (*)(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint,
                                int id, int nprocs, int& ierr, const read_dump_opts& opts);

// Until init_readwrite_dumps runs, each slot holds a procedure that makes the selection and
// then calls through the slot, so that a program which reads or writes a dump without
// selecting first gets the tagged format, not a call through a null pointer; the flag
// pointers start at the tagged format's flags, the only ones there are.
// Call as write_fulldump(t, file, {.ntotal = n}).
void write_fulldump_selecting(double t, std::string_view dumpfile, const write_fulldump_opts& opts);
void write_smalldump_selecting(double t, std::string_view dumpfile);
void read_dump_selecting(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint, int id,
                         int nprocs, int& ierr, const read_dump_opts& opts);
void read_smalldump_selecting(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint,
                              int id, int nprocs, int& ierr, const read_dump_opts& opts);
inline constinit write_fulldump_proc write_fulldump = write_fulldump_selecting;
inline constinit write_smalldump_proc write_smalldump = write_smalldump_selecting;
inline constinit read_dump_proc read_dump = read_dump_selecting;
inline constinit read_dump_proc read_smalldump = read_smalldump_selecting;
inline constinit bool* opened_full_dump = &readwrite_dumps_tagged::opened_full_dump_tagged;
inline constinit bool* dt_read_in = &readwrite_dumps_tagged::dt_read_in_tagged;

// Points the slots and flag pointers at the tagged binary format. The small-dump writer and
// the two reader slots are set by the procedures that provide them (see the .cpp).
void init_readwrite_dumps();

// Writes particles 1..npart of one gas phase as a GADGET-2 snapshot (first file format):
// header record of 256 bytes, then positions, velocities, identities, thermal energy,
// density and smoothing length as 4-byte values, in code units.
void write_gadgetdump(std::string_view dumpfile, double t, dump_utils::array2_view<double> xyzh, double particlemass,
                      dump_utils::array2_view<double> vxyzu, std::span<const double> rho, double utherm, int npart);

}  // namespace corvane::readwrite_dumps
