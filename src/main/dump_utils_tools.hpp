#pragma once
// Tools that walk through a tagged dump file without the full reader: positioning a file at
// its block headers, passing over header sections and array records, reading one real array
// by its tag, listing the arrays of a file, and the names of per-process dump files.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::dump_utils {

// Most array blocks per block set that the listing and the array look-up hold.
inline constexpr int maxarraylengths = 12;
// Most values of one array shown by the listing.
inline constexpr int ndisplay = 5;

// Bytes of one block header in the file: the element count, eight array counts and the two
// record markers.
inline constexpr std::int64_t block_header_bytes = 8 + 8 * 4 + 8;

struct open_rh_opts {
  std::optional<bool> singleprec{};
  std::string* id = nullptr;  // receives the 100-character file identifier when given
};

// Opens a tagged dump on iunit, passes over its header and leaves the file before the first
// block header. nblocks is the header's "nblocks" item (1 when absent) and narraylengths the
// number of array blocks in each block set. A header whose "nblocks" is not positive, a
// count of block sets whose block headers the rest of the file cannot hold, or a file with
// more array blocks per set than maxarraylengths, is refused with ierr_unknown.
void open_dumpfile_rh(int iunit, std::string_view filename, int& nblocks, int& narraylengths, int& ierr,
                      const open_rh_opts& opts = {});
// True when nblocks block sets of narraylengths array blocks each (both at least 1) have
// room for their block headers in what is left of the file on iunit (always true when the
// medium cannot tell its size).
bool blocks_fit(int iunit, std::int64_t nblocks, std::int64_t narraylengths);
// Passes over one type section of the header (count record, tag and value records).
void skip_headerblock(int iunit, int& ierr);
// Passes over nskip arrays (tag record when tagged, then the data record); stops at the
// first record that cannot be read.
void skip_arrays(int iunit, std::int64_t nskip, bool tagged, int& ierr, std::optional<int> verbose = {});
// Passes over every array of a block set, given the per-type counts of its four blocks.
void skipblock(int iunit, std::span<const std::int32_t> nums1, std::span<const std::int32_t> nums2,
               std::span<const std::int32_t> nums3, std::span<const std::int32_t> nums4, bool tagged, int& ierr);
// Reads the array stored under `tag` as 4-byte reals (code 7; _r8: default reals, code 6) in
// array block use_block (default 1) of each block set into the start of `array`, which is
// zeroed first. The file is opened on iunit and closed again.
void read_array_from_file_r4(int iunit, std::string_view filename, std::string_view tag, std::span<float> array,
                             int& ierr, std::optional<int> use_block = {});
void read_array_from_file_r8(int iunit, std::string_view filename, std::string_view tag, std::span<double> array,
                             int& ierr, std::optional<int> use_block = {});
// Lists every array of a dump with its type and first values on standard output.
void print_arrays_in_file(int iunit, std::string_view filename);
// The name of the dump file of process id: filename without trailing blanks, "_part" and
// id + 1 in three digits.
std::string get_dumpname(std::string_view filename, int id);

}  // namespace corvane::dump_utils
