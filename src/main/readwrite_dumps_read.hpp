#pragma once
// Reading the tagged binary dump format back into the particle store: the full and small
// dump readers, the unpacking of the header into the run's variables, and the reading of
// one block set of arrays with its checks.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "main/dump_utils.hpp"
#include "main/fort/arrays.hpp"
#include "main/readwrite_dumps.hpp"

namespace corvane::readwrite_dumps_tagged {

// Reads a full dump (file identifier "F...") into the particle store. ierr 0 on success;
// is_small_dump for a small dump; the codes of open_dumpfile_r; 666 at an early end of
// file; 7 for a bad count of array blocks; the codes of the header and block checks.
void read_dump_tagged(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint, int id,
                      int nprocs, int& ierr, const readwrite_dumps::read_dump_opts& opts = {});
// Reads a small dump (positions, h, types and sinks in single precision). ierr 1 when the
// file cannot be opened as a small dump, 2 when it is not a small dump, 3 when it was not
// written by this code; otherwise as the full reader.
void read_smalldump_tagged(std::string_view dumpfile, double& tfile, double& hfactfile, int idisk1, int iprint,
                           int id, int nprocs, int& ierr, const readwrite_dumps::read_dump_opts& opts = {});

// Header unpacking: particle counts, block sets, units, equation-of-state values, masses,
// external-force values and conservation references back into their modules. ierr 0; 4 no
// usable "ntypes" (tagged dump of this code) or no complete "massoftype"; 5 no usable
// "nparttot" or the external force could not read its items; 2 a locally isothermal dump
// without a positive "qfacdisc".
void unfill_header(const dump_utils::dump_h& hdr, bool corvanedump, bool got_tags, std::int64_t& nparttot,
                   int& nblocks, int& npart, fort::arr<std::int32_t, 8>& npartoftype, double& tfile,
                   double& hfactfile, double& alphafile, int iprint, int id, int nprocs, int& ierr);
// The real-valued part of the unpacking.
void unfill_rheader(const dump_utils::dump_h& hdr, bool corvanedump, int ntypesinfile, int nptmass, double& tfile,
                    double& hfactfile, double& alphafile, int iprint, int& ierr);
// Tags of the header items of an untagged file, by position.
void fake_header_tags(dump_utils::dump_h& hdr, bool corvanedump, bool mhd, int maxtypes);

// Checks the block headers of one block set against the header's counts and sets the sink
// count. ierr (arriving from the block header read, never cleared) 8 npart wrong, 9 too
// many sinks or magnetic arrays of another length, 10 negative sink count.
void check_block_header(int narraylengths, int nblocks, std::span<const std::int64_t> ilen,
                        const fort::array2<std::int32_t>& nums, std::int64_t nparttot, std::int64_t& nhydrothisblock,
                        int& nptmass, int& ierr);
// Which particles of block 1 of set iblock this process reads: npartread after noffset.
void get_blocklimits(std::int64_t npartblock, int nblocks, int nthreads, int id, int iblock, int& noffset,
                     int& npartread);
// Reads the arrays of every block of one block set (particles into slots i1..i2, sinks into
// entries 1..nptmass) and runs the post-read checks. ierr 666 at an early end of file.
void read_corvane_arrays(int i1, int i2, int noffset, int narraylengths, const fort::array2<std::int32_t>& nums,
                         int npartread, const fort::arr<std::int32_t, 8>& npartoftype,
                         const fort::arr<double, 8>& massoftype, int nptmass, int nsinkproperties, bool corvanedump,
                         bool tagged, bool singleprec, double tfile, double alphafile, int idisk1, int iprint,
                         int& ierr);
// Tags of the arrays of an untagged file for one (block, type code) pair; the others blank.
void fake_array_tags(int iblock, int ikind, std::span<std::string> tags, bool corvanedump);

// Recounts the particles of each type 1..8 from part::iphase.
void count_particle_types(fort::arr<std::int32_t, 8>& npartoftype);
// All particles become gas when no type count is set.
void check_npartoftype(fort::arr<std::int32_t, 8>& npartoftype, int npart);
// smalldump: the identifier begins with "S".
void get_dump_size(std::string_view fileid, bool& smalldump);

}  // namespace corvane::readwrite_dumps_tagged

namespace corvane::readwrite_dumps {

// Points the slots write_smalldump, read_dump and read_smalldump at the small-dump writer
// and the two readers of the tagged format; init_readwrite_dumps calls it.
void set_reader_slots();

}  // namespace corvane::readwrite_dumps
