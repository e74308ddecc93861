// The dump file tools: positioning at the block headers, passing over records, one array by
// its tag, the listing of a file's arrays, per-process names; and the GADGET-2 snapshot.
#include "main/dump_utils_tools.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/dump_read_fixture.hpp"
#include "main/readwrite_dumps.hpp"

namespace cv = corvane;
namespace part = corvane::part;
namespace du = corvane::dump_utils;
using corvane_test::DumpStore;

namespace {

// An empty subclass gives these tests a suite name of their own, while the store, the unit and the
// dump writers come from DumpStore.
class DumpTools : public DumpStore {};

TEST_F(DumpTools, PositionsAtTheBlockHeadersOfFullAndSmallDumps) {
  fill_store();
  const std::string full = write_full();
  const std::string small = write_small();
  int nblocks = 0, narraylengths = 0, ierr = -1;
  std::string id;
  // The call leaves the unit open behind the eight header sections, so the caller can read the
  // block headers next and has to close the unit itself.
  du::open_dumpfile_rh(iu, full, nblocks, narraylengths, ierr, {.id = &id});
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nblocks, 1);
  EXPECT_EQ(narraylengths, 2);
  EXPECT_EQ(id.substr(0, 2), "FT");
  // the next record is the first block header: 40 bytes with the particle count
  std::vector<std::byte> rec;
  ASSERT_EQ(cv::fort::read_record(iu, rec), 0);
  // A block header is an 8-byte particle count followed by eight 4-byte array counts, one for each
  // type code: 8 + 8 * 4 = 40.
  ASSERT_EQ(rec.size(), 40u);
  std::int64_t n = 0;
  std::memcpy(&n, rec.data(), 8);
  EXPECT_EQ(n, np);
  cv::fort::close(iu);
  du::open_dumpfile_rh(iu, small, nblocks, narraylengths, ierr, {.singleprec = true});
  EXPECT_EQ(ierr, 0);
  // Two array lengths mean two block headers, one for the particles and one for the sinks.
  EXPECT_EQ(narraylengths, 2);
  cv::fort::close(iu);
  // a small dump opened in double precision: the real width is refused
  du::open_dumpfile_rh(iu, small, nblocks, narraylengths, ierr);
  EXPECT_EQ(ierr, du::ierr_realsize);
  cv::fort::close(iu);
}

TEST_F(DumpTools, RefusesUntaggedFilesAndBlockSetsThatAreNotPositive) {
  fill_store();
  const std::string full = write_full();
  corvane_test::dump_records d = corvane_test::dump_records::of(full);
  // The second character of the identifier marks a tagged file, so "FT" becomes "F " here and the
  // tools can no longer rely on finding tag records.
  d.at(1)[1] = ' ';  // identifier of an untagged file
  const std::string untagged = path("untagged");
  d.write(untagged);
  int nblocks = 0, narraylengths = 0, ierr = -1;
  du::open_dumpfile_rh(iu, untagged, nblocks, narraylengths, ierr);
  EXPECT_EQ(ierr, du::ierr_notags);
  cv::fort::close(iu);
  // The tag mark is put back first, since otherwise the next open would stop at ierr_notags and
  // never reach the check on nblocks.
  d.at(1)[1] = 'T';
  d.set_item<std::int32_t>(1, "nblocks", 0);
  d.write(full);
  du::open_dumpfile_rh(iu, full, nblocks, narraylengths, ierr);
  EXPECT_EQ(ierr, du::ierr_unknown);
  cv::fort::close(iu);
  // The array starts at -1 so that the zeros expected below prove the reader cleared it on failure
  // and did not merely leave it alone.
  std::vector<float> h(3, -1.0f);
  du::read_array_from_file_r4(iu, full, "h", h, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(h, std::vector<float>(3, 0.0f));
  // more array blocks per set than the tools hold
  d.set_item<std::int32_t>(1, "nblocks", 1);
  const std::int32_t count = 13;
  std::memcpy(d.at(d.nblockarrays).data(), &count, 4);
  d.write(full);
  h.assign(3, -1.0f);
  du::read_array_from_file_r4(iu, full, "h", h, ierr);
  EXPECT_EQ(ierr, du::ierr_unknown);
  EXPECT_EQ(h, std::vector<float>(3, 0.0f));
  clear_log();
  du::print_arrays_in_file(iu, full);
  // The listing reports the count and stops before the first "Block " line, with its unit closed
  // again.
  EXPECT_NE(log().find(" error: more than"), std::string::npos) << log();
  EXPECT_EQ(log().find("Block "), std::string::npos);
  EXPECT_FALSE(cv::fort::is_open(iu));
}

// Counts of block sets far beyond what the file holds return at once: no tool loops over
// sets that are not there.
TEST_F(DumpTools, BlockSetCountsBeyondTheFileAreRefused) {
  fill_store();
  const std::string full = write_full();
  corvane_test::dump_records d = corvane_test::dump_records::of(full);
  // The first pair multiplies to 4294967294, which does not fit in 32 bits, and the second to
  // 2e18, which still fits in 64, so a size check done in 32-bit arithmetic would show up here.
  const struct {
    std::int32_t nblocks, count;
  } cases[] = {{2147483647, 2}, {1000000000, 2000000000}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nblocks);
    d.set_item<std::int32_t>(1, "nblocks", c.nblocks);
    std::memcpy(d.at(d.nblockarrays).data(), &c.count, 4);
    d.write(full);
    int nblocks = 0, narraylengths = 0, ierr = -1;
    // The log is emptied for each case, or a message left by the previous one would satisfy the
    // search below.
    clear_log();
    du::open_dumpfile_rh(iu, full, nblocks, narraylengths, ierr);
    EXPECT_EQ(ierr, du::ierr_unknown);
    EXPECT_NE(log().find(" error: the file cannot hold"), std::string::npos) << log();
    // A refused open still leaves the unit open, so it is closed before the array reader uses the
    // same unit number.
    cv::fort::close(iu);
    std::vector<double> x(3, -1.0);
    du::read_array_from_file_r8(iu, full, "x", x, ierr);
    EXPECT_EQ(ierr, du::ierr_unknown);
    EXPECT_EQ(x, std::vector<double>(3, 0.0));
    clear_log();
    du::print_arrays_in_file(iu, full);
    EXPECT_EQ(log().find("Block "), std::string::npos) << log();
    EXPECT_FALSE(cv::fort::is_open(iu));
  }
}

TEST_F(DumpTools, SkipsHeaderSectionsAndArraysUpToTheEndOfTheFile) {
  fill_store();
  const std::string full = write_full();
  int ierr = -1;
  std::string id;
  du::open_dumpfile_r(iu, full, id, ierr);
  ASSERT_EQ(ierr, 0);
  // A header has eight sections, one for each value type, and an empty section still has its count
  // record. Eight skips therefore end at the count of array blocks whatever the header holds.
  for (int k = 1; k <= 8; ++k) {
    du::skip_headerblock(iu, ierr);
    EXPECT_EQ(ierr, 0) << k;
  }
  std::vector<std::byte> rec;
  ASSERT_EQ(cv::fort::read_record(iu, rec), 0);  // count of array blocks
  ASSERT_EQ(rec.size(), 4u);
  // The two block headers are read by hand because skip_arrays starts at the first tag record.
  ASSERT_EQ(cv::fort::read_record(iu, rec), 0);
  ASSERT_EQ(cv::fort::read_record(iu, rec), 0);
  clear_log();
  // a count far beyond the file passes over what is there and stops at its end
  du::skip_arrays(iu, std::int64_t{1} << 40, true, ierr, 2);
  EXPECT_EQ(ierr, cv::fort::iostat_end);
  EXPECT_NE(log().find(" skipping itype"), std::string::npos);
  EXPECT_NE(log().find(" skipping mprev"), std::string::npos);
  cv::fort::close(iu);
  // The unit is closed by now and ierr still holds the end-of-file status, so a zero result shows
  // that a count of 0 resets the status without touching the unit.
  du::skip_arrays(iu, 0, true, ierr);
  EXPECT_EQ(ierr, 0);
}

TEST_F(DumpTools, ReadsOneArrayByItsTag) {
  fill_store();
  const std::string full = write_full();
  int ierr = -1;
  // One array is shorter than the block's 7 particles and one is longer. The short one takes the
  // first values, and the long one is zeroed past the seventh, replacing the -1 set here.
  std::vector<float> h2(2), hall(20, -1.0f);
  du::read_array_from_file_r4(iu, full, "h", h2, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(h2[0], static_cast<float>(value(1, 4)));
  EXPECT_EQ(h2[1], static_cast<float>(value(2, 4)));
  du::read_array_from_file_r4(iu, full, "h", hall, ierr);
  EXPECT_EQ(hall[np - 1], static_cast<float>(value(np, 4)));
  EXPECT_EQ(hall[np], 0.0f);  // beyond the block's particles
  EXPECT_FALSE(cv::fort::is_open(iu));
  std::vector<double> x(np);
  du::read_array_from_file_r8(iu, full, "x", x, ierr);
  EXPECT_EQ(x[np - 1], value(np, 1));
  // the sink block: block 1 is passed over
  std::vector<double> m(nsinks);
  // The last argument picks the array block. The sinks are in block 2, so the reader has to step
  // over the arrays of block 1 by their counts to reach this one.
  du::read_array_from_file_r8(iu, full, "m", m, ierr, 2);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(m[1], value(2, 4) * 7.0);
  // "h" is a 4-byte array: the 8-byte look-up does not find it
  std::vector<double> h8(np, 1.0);
  du::read_array_from_file_r8(iu, full, "h", h8, ierr);
  // A tag that is not found at the requested width is no error: the status is 0 and the array
  // comes back zeroed. Callers can't tell this from stored zeros by the status alone.
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(h8, std::vector<double>(np, 0.0));
  EXPECT_NE(log().find(" ->"), std::string::npos);
}

TEST_F(DumpTools, ListsTheArraysOfAFile) {
  fill_store();
  const std::string full = write_full();
  const std::string small = write_small();
  clear_log();
  du::print_arrays_in_file(iu, full);
  const std::string out = log();
  // Searching backwards from position 0 can match only at the start, so this checks that the
  // identifier is the first thing printed.
  EXPECT_EQ(out.rfind("FT:Corvane:2021.0.0:", 0), 0u) << out;
  EXPECT_NE(out.find("\n:: nblocks =   1 array lengths per block =  2\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\nBlock   1 array block   1: size          7\n"), std::string::npos);
  EXPECT_NE(out.find("\nBlock   1 array block   2: size          2\n"), std::string::npos);
  // 7 particles: five values and " ..."; 2 sinks: both values and "]   "
  EXPECT_NE(out.find(" itype           int*1   [    1    1    1    1    1  ..."), std::string::npos) << out;
  // For iorig the listing gives the type and then ends the line, without a bracket of values.
  EXPECT_NE(out.find(" iorig           int*4  \n"), std::string::npos) << out;
  EXPECT_NE(out.find(" h               real*4  [ "), std::string::npos);
  EXPECT_NE(out.find(" mprev           real    [ "), std::string::npos);
  EXPECT_NE(out.find("]   \n"), std::string::npos);
  EXPECT_FALSE(cv::fort::is_open(iu));
  clear_log();
  // a small dump is opened a second time in single precision and lists 4-byte reals
  du::print_arrays_in_file(iu, small);
  const std::string outs = log();
  EXPECT_EQ(outs.rfind("ST:Corvane:2021.0.0:", 0), 0u) << outs;
  const std::size_t xline = outs.find(" x               real    [ ");
  ASSERT_NE(xline, std::string::npos) << outs;
  // The text up to "[ " is 27 characters: one blank, 16 for the tag, 8 for the type and 2 for the
  // bracket. The value follows after one more blank, at 28, and its last digit is the rounding of
  // a 4-byte real.
  EXPECT_EQ(outs.substr(xline, outs.find('\n', xline) - xline).find("0.433333337"), 28u) << outs;
  clear_log();
  du::print_arrays_in_file(iu, path("missing"));
  // A file that can't be opened adds no line to the listing.
  EXPECT_EQ(log(), "");
}

TEST(DumpNames, PerProcessSuffix) {
  // Trailing blanks of the name are cut before the suffix is joined, and the process number counts
  // from 0 while the suffix counts from 1, so 4 gives 005.
  EXPECT_EQ(du::get_dumpname("disc_00000   ", 4), "disc_00000_part005");
  EXPECT_EQ(du::get_dumpname("disc_00000", 0), "disc_00000_part001");
}

// ---------------------------------------------------------------------------------------
// GADGET-2 snapshot
// ---------------------------------------------------------------------------------------
class GadgetSnapshot : public DumpStore {};

TEST_F(GadgetSnapshot, RecordSizesAndContentForAKnownCount) {
  constexpr int n = 1000;
  cv::fort::cols<double, 4> xyzh(n);
  cv::fort::cols<double, 3> vxyzu(n);
  std::vector<double> rho(n);
  for (int i = 1; i <= n; ++i) {
    // Row 4 goes to a record of its own in the snapshot, while rows 1 to 3 are written together as
    // the position.
    for (int k = 1; k <= 4; ++k) xyzh(k, i) = i + 0.25 * k;
    for (int k = 1; k <= 3; ++k) vxyzu(k, i) = -i - 0.5 * k;
    rho[static_cast<std::size_t>(i - 1)] = 1.0e-3 * i;
  }
  const std::string p = path("snap_000");
  cv::readwrite_dumps::write_gadgetdump(p, 1.5, du::view(xyzh), 2.0e-6, du::view(vxyzu), rho, 2.5, n);
  const std::vector<std::string> recs = corvane_test::records_of(p);
  ASSERT_EQ(recs.size(), 7u);
  // Positions and velocities take three 4-byte reals per particle, 12 bytes, and the four records
  // after them take one 4-byte value per particle. The 8-byte input is narrowed on writing.
  const std::vector<std::size_t> sizes{256, 12 * n, 12 * n, 4 * n, 4 * n, 4 * n, 4 * n};
  for (std::size_t r = 0; r < 7; ++r) EXPECT_EQ(recs[r].size(), sizes[r]) << r;
  using corvane_test::value_at;
  EXPECT_EQ(value_at<std::int32_t>(recs[0], 0), n);
  EXPECT_EQ(value_at<std::int32_t>(recs[0], 1), 0);
  // The GADGET-2 header opens with six 4-byte counts, one per particle type, so the six 8-byte
  // masses start at byte 24 and the time follows them at 24 + 6 * 8 = 72.
  EXPECT_EQ(value_at<double>(recs[0].substr(24), 0), 2.0e-6);
  EXPECT_EQ(value_at<double>(recs[0].substr(72), 0), 1.5);
  EXPECT_EQ(value_at<std::int32_t>(recs[0].substr(96), 0), n);  // particles over all files
  EXPECT_EQ(value_at<std::int32_t>(recs[0].substr(124), 0), 1);  // one file
  // Components are stored particle by particle: index 3 * 9 + 2 is the third coordinate of
  // particle 10, which is 10 + 0.25 * 3.
  EXPECT_EQ(value_at<float>(recs[1], 3 * 9 + 2), static_cast<float>(10 + 0.75));
  EXPECT_EQ(value_at<float>(recs[2], 3), static_cast<float>(-2.5));
  // Identifiers run from 1 to n in storage order.
  EXPECT_EQ(value_at<std::int32_t>(recs[3], n - 1), n);
  for (int i = 0; i < n; ++i) ASSERT_EQ(value_at<float>(recs[4], static_cast<std::size_t>(i)), 2.5f);
  EXPECT_EQ(value_at<float>(recs[5], 9), static_cast<float>(1.0e-2));
  // Index 9 is particle 10 and its fourth row holds 10 + 0.25 * 4 = 11.
  EXPECT_EQ(value_at<float>(recs[6], 9), static_cast<float>(11.0));
  EXPECT_NE(log().find(" finished writing file -- OK"), std::string::npos);
}

TEST_F(GadgetSnapshot, NoParticlesGiveEmptyRecords) {
  // The arrays have room for one particle, but the count of 0 passed below decides what is
  // written.
  cv::fort::cols<double, 4> xyzh(1);
  cv::fort::cols<double, 3> vxyzu(1);
  const std::string p = path("snap_empty");
  cv::readwrite_dumps::write_gadgetdump(p, 0.0, du::view(xyzh), 1.0, du::view(vxyzu), {}, 0.0, 0);
  const std::vector<std::string> recs = corvane_test::records_of(p);
  ASSERT_EQ(recs.size(), 7u);
  EXPECT_EQ(recs[0].size(), 256u);
  // Each record is still present with length 0, so a reader that steps through a fixed sequence of
  // seven stays in step.
  for (std::size_t r = 1; r < 7; ++r) EXPECT_EQ(recs[r].size(), 0u);
}

}  // namespace
