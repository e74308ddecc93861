// Sequential unformatted records: round trips, damaged files, and exchange with gfortran.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fortran_ref/gfortran_program.hpp"
#include "main/fort/fort.hpp"
#include "private_dir.hpp"

namespace fort = corvane::fort;
namespace fs = std::filesystem;

namespace {

// The one unit that these tests share. Each test has to leave it closed or detached for the next.
constexpr int iu = 32;

class RecordFiles : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT has left the test body, and before the members are destroyed,
  // so the file is closed by the time its folder is removed.
  void TearDown() override { fort::close(iu); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // every file of the test, in a folder of its own removed whole afterwards
  corvane::testing_util::private_dir tmp_{"corvane_records"};
  // Initialized from tmp_, so it must stay declared after it: members are initialized in the order
  // of declaration.
  fs::path dir_ = tmp_.path();
};

// Lays out each word as four bytes, lowest first, by shifting, so the result does not depend on
// the byte order of the machine: 4 becomes 04 00 00 00.
std::string bytes_of(std::initializer_list<std::uint32_t> words) {
  std::string s;
  for (auto w : words) {
    for (int b = 0; b < 4; ++b) s.push_back(static_cast<char>((w >> (8 * b)) & 0xFFu));
  }
  return s;
}

// k starts at 1, since 0 would divide by zero. Neither constant is exact in binary, so the values
// fill the low bits of the double and a loss of precision on the way would show in the exact
// comparison.
double xval(int k) { return 0.1 * k - 1.0e-3 / k; }

// The layout of tests/fortran_ref/records_write.f90, written by the library.
void write_reference_records(int unit) {
  // Five records, in the order check_reference_records reads them: mixed scalars, 1000 doubles, an
  // empty record, a 100-character string, and a record gathered from two arrays. A change here
  // needs the same change there and in the file sizes the tests expect.
  fort::record_writer w;
  w.put(std::int32_t{42}).put(std::int32_t{-7}).put(1.5f).put(3.141592653589793);
  w.put_string("gas", 16).put_logical(true).put_logical(false);
  w.put(std::int64_t{123456789012345}).put(std::int8_t{-3});
  ASSERT_EQ(w.write(unit), 0);
  std::vector<double> x(1000);
  for (int k = 1; k <= 1000; ++k) x[k - 1] = xval(k);
  w.clear();
  ASSERT_EQ(w.put(std::span<const double>(x)).write(unit), 0);
  // No data at all: the record is just its two markers, both zero.
  ASSERT_EQ(fort::write_record(unit, std::span<const std::byte>()), 0);
  w.clear();
  ASSERT_EQ(w.put_string("FT:corvane reference file", 100).write(unit), 0);
  // one record from several parts, as the dump writers gather it
  const std::array<float, 3> a{0.1f, 1.0e-30f, -std::numeric_limits<float>::max()};
  const double d = std::numeric_limits<double>::min();
  const std::array<std::span<const std::byte>, 2> parts{std::as_bytes(std::span(a)),
                                                        std::as_bytes(std::span(&d, 1))};
  ASSERT_EQ(fort::write_record(unit, std::span<const std::span<const std::byte>>(parts)), 0);
}

// Reads that layout back and checks every value exactly.
void check_reference_records(int unit) {
  // A record carries no type information, so the gets must follow the puts of
  // write_reference_records in order and type.
  fort::record_reader r;
  ASSERT_EQ(r.read(unit), 0);
  // 4+4+4+8 for the numbers, 16 for the string, 4+4 for the logicals, 8 and 1 for the last two
  // integers: 53 bytes with no padding between them.
  EXPECT_EQ(r.size(), 53u);
  std::int32_t i4a = 0, i4b = 0;
  float r4 = 0;
  double r8 = 0;
  std::string tag;
  // Each starts as the opposite of what is expected, so a get that stores nothing is noticed.
  bool lt = false, lf = true;
  std::int64_t i8 = 0;
  std::int8_t i1 = 0;
  EXPECT_EQ(r.get(i4a), 0);
  EXPECT_EQ(r.get(i4b), 0);
  EXPECT_EQ(r.get(r4), 0);
  EXPECT_EQ(r.get(r8), 0);
  EXPECT_EQ(r.get_string(tag, 16), 0);
  EXPECT_EQ(r.get_logical(lt), 0);
  EXPECT_EQ(r.get_logical(lf), 0);
  EXPECT_EQ(r.get(i8), 0);
  EXPECT_EQ(r.get(i1), 0);
  EXPECT_EQ(r.remaining(), 0u);
  EXPECT_EQ(i4a, 42);
  EXPECT_EQ(i4b, -7);
  EXPECT_EQ(r4, 1.5f);
  EXPECT_EQ(r8, 3.141592653589793);
  // The string comes back at its full stored length, with the blanks that filled "gas" up to 16.
  EXPECT_EQ(tag, "gas             ");
  EXPECT_TRUE(lt);
  EXPECT_FALSE(lf);
  EXPECT_EQ(i8, 123456789012345);
  EXPECT_EQ(i1, -3);

  ASSERT_EQ(r.read(unit), 0);
  std::vector<double> x(1000);
  EXPECT_EQ(r.get(std::span<double>(x)), 0);
  // ASSERT stops at the first wrong element instead of reporting up to a thousand.
  for (int k = 1; k <= 1000; ++k) ASSERT_EQ(x[k - 1], xval(k)) << k;

  ASSERT_EQ(r.read(unit), 0);
  // An empty record is read successfully with size 0 and is distinct from the end of the file,
  // which comes only after the fifth record.
  EXPECT_EQ(r.size(), 0u);
  ASSERT_EQ(r.read(unit), 0);
  std::string id;
  EXPECT_EQ(r.get_string(id, 100), 0);
  EXPECT_EQ(fort::trim(id), "FT:corvane reference file");
  ASSERT_EQ(r.read(unit), 0);
  std::array<float, 3> a{};
  double d = 0;
  EXPECT_EQ(r.get(std::span<float>(a)), 0);
  EXPECT_EQ(r.get(d), 0);
  EXPECT_EQ(a[0], 0.1f);
  EXPECT_EQ(a[1], 1.0e-30f);
  EXPECT_EQ(a[2], -std::numeric_limits<float>::max());
  EXPECT_EQ(d, std::numeric_limits<double>::min());
  EXPECT_EQ(r.read(unit), fort::iostat_end);
}

TEST_F(RecordFiles, MixedRecordsRoundTripThroughAFile) {
  const std::string p = path("mixed.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  write_reference_records(iu);
  // Closed before the size is taken, so that everything written has reached the file.
  fort::close(iu);
  // the size follows from the layout: five records of data plus 8 bytes of markers each
  EXPECT_EQ(fs::file_size(p), 53u + 8000u + 0u + 100u + 20u + 5u * 8u);
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .act = fort::action::read,
                               .fm = fort::form::unformatted}),
            0);
  check_reference_records(iu);
}

TEST(Records, RecordMadeInPiecesHasTheLayoutOfOneRecord) {
  // marker, the bytes in order, marker: whatever the number of pieces the data take
  constexpr std::size_t piece = fort::record_piece_bytes;
  // The sizes lie on both sides of a piece boundary, where an error of one would appear, with the
  // empty record and one of several pieces ending in a short one.
  for (const std::size_t n : {std::size_t{0}, std::size_t{1}, piece - 1, piece, piece + 1, 3 * piece + 5}) {
    SCOPED_TRACE(n);
    std::ostringstream out;
    fort::attach(iu, &out);
    std::vector<std::uint64_t> offsets;
    // The callback gets the offset of the piece within the record's data and the buffer to fill.
    const int ios = fort::write_record_pieces(iu, n, [&](std::uint64_t off, std::span<std::byte> p) {
      offsets.push_back(off);
      // The byte depends on its position in the whole record, not in the piece, so a piece
      // repeated or put in the wrong place changes the output unless the shift is a multiple of
      // 251.
      for (std::size_t k = 0; k < p.size(); ++k) p[k] = static_cast<std::byte>((off + k) * 7 % 251);
    });
    fort::detach(iu);
    EXPECT_EQ(ios, fort::iostat_ok);
    std::string expected(4 + n + 4, '\0');
    const auto len = static_cast<std::uint32_t>(n);
    std::memcpy(expected.data(), &len, 4);
    for (std::size_t k = 0; k < n; ++k) expected[4 + k] = static_cast<char>(k * 7 % 251);
    std::memcpy(expected.data() + 4 + n, &len, 4);
    EXPECT_EQ(out.str(), expected);
    // The count rounded up: piece + 1 bytes take two calls, and an empty record takes none.
    EXPECT_EQ(offsets.size(), (n + piece - 1) / piece);
  }
}

TEST(Records, ReadingPastTheRecordLeavesTheTargetUnchanged) {
  std::stringstream ss;
  fort::attach(iu, &ss);
  fort::record_writer w;
  // Six bytes of data. After the first integer two are left, too few for the double, the
  // 3-character string or the logical tried below.
  ASSERT_EQ(w.put(std::int32_t{5}).put(std::int16_t{9}).write(iu), 0);
  fort::rewind(iu);
  fort::record_reader r;
  ASSERT_EQ(r.read(iu), 0);
  std::int32_t i = 0;
  double x = -1.0;
  std::string s = "keep";
  bool l = true;
  EXPECT_EQ(r.get(i), 0);
  EXPECT_EQ(r.get(x), fort::iostat_past_record);
  EXPECT_EQ(x, -1.0);
  EXPECT_EQ(r.get_string(s, 3), fort::iostat_past_record);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(r.get_logical(l), fort::iostat_past_record);
  EXPECT_TRUE(l);
  std::int16_t h = 0;
  // The refused reads did not move the position either, so the last two bytes are still there to
  // be read.
  EXPECT_EQ(r.get(h), 0);
  EXPECT_EQ(h, 9);
  fort::detach(iu);
}

// A second of 0 means that no further read is tried, not that one should succeed.
struct damaged_case {
  const char* name;
  std::string bytes;
  int first;   // iostat of the first read
  int second;  // iostat of the read after it
};

class RecordsDamaged : public ::testing::TestWithParam<damaged_case> {};

// Each input goes through both read_record and skip_record, on a fresh stream each time, because
// both must check the markers and give the same codes.
TEST_P(RecordsDamaged, GiveErrorCodesNotCrashes) {
  const auto& c = GetParam();
  for (const bool skip : {false, true}) {
    std::istringstream in(c.bytes);
    fort::attach(iu, &in);
    std::vector<std::byte> buf;
    const int first = skip ? fort::skip_record(iu) : fort::read_record(iu, buf);
    EXPECT_EQ(first, c.first) << (skip ? "skip" : "read");
    if (first == 0 && c.second != 0) {
      EXPECT_EQ(skip ? fort::skip_record(iu) : fort::read_record(iu, buf), c.second);
    }
    fort::detach(iu);
  }
}

// An intact record is length, data, length, so {4, 7, 4} holds the single word 7 and {4, 7, 8} has
// a tail that disagrees. 0xFFFFFFF8 is -8 as a signed marker. A file that stops inside a head
// marker counts as ended, while one that stops after it is damaged. The explicit length 2 keeps
// the zero byte in the string, and the lambda makes each name part of the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, RecordsDamaged,
    ::testing::Values(
        damaged_case{"EmptyFile", "", fort::iostat_end, 0},
        damaged_case{"CutInsideHeadMarker", std::string("\x04\x00", 2), fort::iostat_end, 0},
        damaged_case{"MarkerBeyondFile", bytes_of({1000, 1, 1000}), fort::iostat_bad_marker, 0},
        damaged_case{"HugeMarker", bytes_of({0x7FFFFFF0u, 1, 2}), fort::iostat_bad_marker, 0},
        damaged_case{"NegativeMarker", bytes_of({0xFFFFFFF8u, 1, 2, 8}), fort::iostat_bad_marker, 0},
        damaged_case{"TailDisagrees", bytes_of({4, 7, 8}), fort::iostat_bad_marker, 0},
        damaged_case{"TailMissing", bytes_of({4, 7}), fort::iostat_bad_marker, 0},
        damaged_case{"GoodThenCut", bytes_of({4, 7, 4}) + bytes_of({8, 1}), 0,
                     fort::iostat_bad_marker},
        damaged_case{"GoodThenEnd", bytes_of({4, 7, 4}), 0, fort::iostat_end}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(RecordFiles, TruncatedFileOnDiskNeverReadsPastItsEnd) {
  const std::string p = path("cut.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  write_reference_records(iu);
  fort::close(iu);
  const auto full = fs::file_size(p);
  // The first record takes 4 + 53 + 4 = 61 bytes. The other 100 hold the second record's head
  // marker, which still promises 8000 bytes, and only 96 bytes of its data.
  fs::resize_file(p, 61 + 100);  // the first record whole, the second cut in its data
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  std::vector<std::byte> buf;
  EXPECT_EQ(fort::read_record(iu, buf), 0);
  EXPECT_EQ(fort::read_record(iu, buf), fort::iostat_bad_marker);
  // The bytes of the first record must not remain in the buffer after the failed read.
  EXPECT_TRUE(buf.empty());
  // Makes sure that resize_file shortened the file; it would also lengthen one that was smaller.
  EXPECT_LT(61u + 100u, full);
}

TEST_F(RecordFiles, SkipAndBackspaceMoveOverWholeRecords) {
  const std::string p = path("skip.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  // Record k holds k integers, so the sizes are 4, 8, 12 and 16 bytes and the size alone tells
  // which record was read.
  for (std::int32_t k = 1; k <= 4; ++k) {
    std::vector<std::int32_t> v(static_cast<std::size_t>(k), k);
    ASSERT_EQ(fort::record_writer().put(std::span<const std::int32_t>(v)).write(iu), 0);
  }
  fort::rewind(iu);
  EXPECT_EQ(fort::skip_record(iu), 0);
  EXPECT_EQ(fort::skip_record(iu), 0);
  fort::record_reader r;
  ASSERT_EQ(r.read(iu), 0);
  EXPECT_EQ(r.size(), 12u);
  // The first backspace goes back over the record just read, the third, and the next one over the
  // second, which the following read returns.
  EXPECT_EQ(fort::backspace(iu), 0);
  EXPECT_EQ(fort::backspace(iu), 0);
  ASSERT_EQ(r.read(iu), 0);
  EXPECT_EQ(r.size(), 8u);
  // a write after backspace replaces that record and ends the file there
  EXPECT_EQ(fort::backspace(iu), 0);
  ASSERT_EQ(fort::record_writer().put(std::int64_t{99}).write(iu), 0);
  fort::rewind(iu);
  EXPECT_EQ(fort::skip_record(iu), 0);
  ASSERT_EQ(r.read(iu), 0);
  std::int64_t v = 0;
  EXPECT_EQ(r.get(v), 0);
  EXPECT_EQ(v, 99);
  // The old third and fourth records are gone, so the replaced second is the last.
  EXPECT_EQ(fort::skip_record(iu), fort::iostat_end);
  fort::close(iu);
  // Each of the two records left has 8 bytes of markers: 4 + 8 for the first and 8 + 8 for the new
  // one.
  EXPECT_EQ(fs::file_size(p), 12u + 16u);
}

TEST_F(RecordFiles, FormOfTheUnitIsEnforced) {
  // No form is given, which opens the unit for text, so a record is refused.
  ASSERT_EQ(fort::open(iu, path("text.txt"), {.stat = fort::status::replace}), 0);
  EXPECT_EQ(fort::record_writer().put(1).write(iu), fort::iostat_error);
  // Opens the unit again without a close, which must connect it to the new file and its new form.
  ASSERT_EQ(fort::open(iu, path("bin.bin"), {.stat = fort::status::replace,
                                              .fm = fort::form::unformatted}),
            0);
  EXPECT_EQ(fort::write_line(iu, "text"), fort::iostat_error);
  // Unit 40 is not opened in this test, which gives a different code from a unit of the wrong
  // form.
  EXPECT_EQ(fort::record_writer().put(1).write(40), fort::iostat_not_open);
}

// Two parts of 2^30 bytes make 2^31, one more than the largest length a signed 32-bit marker can
// hold, 2147483647.
TEST(Records, TwoGibibyteRecordIsRefusedBeforeAnyByteIsWritten) {
  constexpr std::size_t half = std::size_t{1} << 30;
  // Reserves address space without claiming memory for it, as pages are supplied only when
  // touched. The same mapping serves as both parts, so 1 GiB of addresses stands for 2 GiB of
  // data.
  void* mem = mmap(nullptr, half, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mem, MAP_FAILED);
  std::ostringstream out;
  fort::attach(iu, &out);
  const std::span<const std::byte> big(static_cast<const std::byte*>(mem), half);
  const std::array<std::span<const std::byte>, 2> parts{big, big};
  EXPECT_EQ(fort::write_record(iu, std::span<const std::span<const std::byte>>(parts)),
            fort::iostat_error);
  fort::detach(iu);
  munmap(mem, half);
  // Not even the head marker is out, so the length has to be checked over all parts before the
  // first write.
  EXPECT_TRUE(out.str().empty());
}

// Exchange with gfortran: its records read back exactly here, and ours read back there.
class RecordsGfortran : public RecordFiles {
 protected:
  void SetUp() override {
    // Skipping in SetUp keeps the test body from running, while TearDown still runs.
    if (!corvane::testing_util::have_gfortran()) GTEST_SKIP() << "gfortran not found";
    RecordFiles::SetUp();
  }
  // Compiles tests/fortran_ref/<prog>.f90 and runs it on file; returns its exit status.
  int run(const std::string& prog, const std::string& file, std::string* output = nullptr) {
    // The program object lives only for this call, so its output is copied out for callers that
    // want it.
    corvane::testing_util::gfortran_program p(prog);
    const int rc = p.run({file});
    if (output != nullptr) *output = p.output();
    return rc;
  }
};

TEST_F(RecordsGfortran, RecordsWrittenByGfortranReadBackExactly) {
  const std::string p = path("from_gfortran.bin");
  ASSERT_EQ(run("records_write", p), 0);
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .act = fort::action::read,
                               .fm = fort::form::unformatted}),
            0);
  check_reference_records(iu);
}

TEST_F(RecordsGfortran, RecordsWrittenHereReadBackByGfortran) {
  const std::string p = path("from_corvane.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  write_reference_records(iu);
  // Another process reads the file next, so it must be complete on disk first.
  fort::close(iu);
  std::string out;
  EXPECT_EQ(run("records_read", p, &out), 0) << out;
  EXPECT_EQ(out, "all records read\n");
}

}  // namespace
