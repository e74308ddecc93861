// The dump file library: header items, opening records, header sections, block headers and
// tagged array records, checked against the byte layout of the records.
#include "main/dump_utils.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

#include "main/dump_records.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "private_dir.hpp"

namespace du = corvane::dump_utils;
namespace fort = corvane::fort;
namespace fs = std::filesystem;

namespace {

// The single Fortran-style unit shared by these tests; it has to be closed before it is opened on
// another file.
constexpr int iu = 41;

// Gives each test a folder of its own and captures what the library prints. Files are opened on
// the shared unit iu, and TearDown closes it for tests that end with it still open.
class DumpFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // Library messages written to standard output land in log_ instead, so tests can compare them
    // exactly.
    fort::attach(fort::stdout_unit, &log_);
  }
  void TearDown() override {
    // The unit holds a pointer to log_, which dies with the fixture, so it is detached while the
    // stream still exists.
    fort::detach(fort::stdout_unit);
    fort::close(iu);
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // Writes records given as byte strings to a file.
  std::string raw_file(const std::string& name, const std::vector<std::string>& records) {
    const std::string p = path(name);
    EXPECT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
    // Each string becomes one record, and write_record adds the length markers around it, so
    // callers give the payload alone.
    for (const auto& r : records) {
      fort::write_record(iu, std::as_bytes(std::span<const char>(r.data(), r.size())));
    }
    // Closing here lets the caller open the returned path again on the same unit.
    fort::close(iu);
    return p;
  }
  static std::vector<std::string> records_of(const std::string& p) { return corvane_test::records_of(p); }
  std::string log() const { return log_.str(); }
  // every file of the test, in a folder of its own removed whole afterwards
  corvane::testing_util::private_dir tmp_{"corvane_du"};
  // This is initialised from tmp_, so it has to stay declared after it.
  fs::path dir_ = tmp_.path();
  std::ostringstream log_;
};

// Gives the bytes of a value in the machine's own order, so that records can be built by joining
// strings.
template <class T>
std::string b(const T& v) {
  return std::string(reinterpret_cast<const char*>(&v), sizeof(T));
}
// Copies instead of casting the pointer, because an offset need not be aligned for T: the 8-byte
// real of the identification record starts at byte 4.
template <class T>
T as(const std::string& s, std::size_t off = 0) {
  T v{};
  std::memcpy(&v, s.data() + off, sizeof(T));
  return v;
}
// Builds the double precision identification record without padding: 4 + 8 + 4 + 4 + 4 = 24 bytes.
// A struct of the same members could be larger.
std::string ident(std::int32_t i1, double r, std::int32_t i3, std::int32_t i4, std::int32_t i5) {
  return b(i1) + b(r) + b(i3) + b(i4) + b(i5);
}
// The file identifier is a record of exactly 100 characters, filled up with blanks.
std::string fid(const std::string& s) { return fort::fixed(s, 100); }

// ---------------------------------------------------------------------------------------
// Header items
// ---------------------------------------------------------------------------------------
TEST(DumpHeaderItems, AllocateGivesEmptySectionsOfTheirSize) {
  // A start value other than 0 shows that allocate_header sets the status on success.
  int err = 5;
  const du::dump_h h = du::allocate_header({}, &err);
  EXPECT_EQ(err, 0);
  // The eight counts follow the type codes: default integer, 1-, 2-, 4- and 8-byte integer,
  // default real, 4-byte and 8-byte real. A section's size is its capacity, and nums is how much
  // of it is in use.
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(h.nums(k), 0);
  EXPECT_EQ(h.realtags.size(), 256);
  EXPECT_EQ(h.int8vals.size(), 256);
  EXPECT_EQ(h.realtags(256), std::string(16, ' '));
  // Sections not named in the options keep the default capacity of 256.
  const du::dump_h s = du::allocate_header({.nint8 = 0, .nreal = 3});
  EXPECT_EQ(s.int8vals.size(), 0);
  EXPECT_EQ(s.realvals.size(), 3);
}

TEST(DumpHeaderItems, StatusOnlyRisesAndFullSectionsDropItems) {
  // The three sizes give a section with no room at all, one that is filled exactly and one that
  // overflows partway through an array.
  du::dump_h h = du::allocate_header({.nint8 = 0, .nreal = 256, .nreal8 = 2});
  int ierr = 0;
  du::add_to_header_int8(7, "n", h, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(h.nums(5), 0);
  ierr = 0;
  // The 256th item still fits. The limit is hit by the next one, which is dropped while the count
  // stays at 256.
  for (int i = 0; i < 256; ++i) du::add_to_rheader(i, "r", h, ierr);
  EXPECT_EQ(ierr, 0);
  du::add_to_rheader(1.0, "extra", h, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(h.nums(6), 256);
  // The add functions never lower ierr, so a caller can add many items and test the status once at
  // the end.
  du::add_to_iheader(3, "ok", h, ierr);  // a later success leaves the status raised
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(h.nums(1), 1);
  ierr = 0;
  const std::vector<double> three{1, 2, 3};
  du::add_to_header_real8arr(three, "a", h, ierr);
  // With room for two, the first two of the three values are stored and only the third is dropped.
  // The status is raised, but the partial array remains.
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(h.nums(8), 2);
  EXPECT_EQ(h.real8vals(2), 2.0);
  EXPECT_EQ(du::num_in_header(h.realtags.span()), 256);
}

TEST(DumpHeaderItems, TagsAreCutAndSearchedAsStored) {
  du::dump_h h = du::allocate_header();
  int ierr = 0;
  // The stored tag is cut to 16 characters, "twenty_character". The key is not cut when searching,
  // so the full name fails and the cut one succeeds.
  du::add_to_rheader(1.5, "twenty_characters___", h, ierr);
  du::add_to_rheader(2.5, " lead", h, ierr);
  du::add_to_rheader(3.5, "dup", h, ierr);
  du::add_to_rheader(4.5, "dup", h, ierr);
  double v = 0;
  du::extracthdr_real8("twenty_characters___", v, h, ierr);
  EXPECT_EQ(ierr, 1);
  du::extracthdr_real8("twenty_character", v, h, ierr);
  // The extract functions set the status afresh on each call, so the failure above does not carry
  // over as it would with the add functions.
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(v, 1.5);
  du::extracthdr_real8("lead", v, h, ierr);  // the stored leading blank counts
  EXPECT_EQ(ierr, 1);
  du::add_to_rheader(5.5, "key", h, ierr);
  du::extracthdr_real8("   key", v, h, ierr);  // the key's leading blanks do not
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(v, 5.5);
  du::extracthdr_real8("dup", v, h, ierr);
  // With equal tags the first item stored wins: 3.5, not 4.5.
  EXPECT_EQ(v, 3.5);
}

TEST_F(DumpFiles, ExtractArraysAndTheNotFoundLine) {
  du::dump_h h = du::allocate_header();
  int ierr = 0;
  const std::vector<double> m{1, 2, 3, 4, 5, 6, 7, 8};
  // An array is stored as eight items that all carry the same tag, and extraction gathers them
  // back in order.
  du::add_to_rheader_arr(m, "massoftype", h, ierr);
  std::vector<double> got(8);
  du::extracthdr_real8arr("massoftype", got, h, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(got, m);
  EXPECT_EQ(log(), "");

  const std::vector<std::string> tags{fort::fixed("a", 16), fort::fixed("b", 16), fort::fixed("a", 16)};
  const std::vector<double> r8{1.0, 2.0, 3.0};
  std::vector<double> four(4, -1.0);
  // Tags 1 and 3 match, so values 1.0 and 3.0 fill the first two places. The two places without a
  // match become 0 instead of keeping -1, and the status tells that too few were found.
  du::extract_real8arr("a", four, r8, tags, 3, ierr);
  EXPECT_EQ(ierr, du::ierr_notenough);
  EXPECT_EQ(four, (std::vector<double>{1.0, 3.0, 0.0, 0.0}));
  const std::vector<float> r4{1.0f, 2.0f, 3.0f};
  std::vector<float> four4(4);
  du::extract_real4arr("a", four4, r4, tags, 3, ierr, true);
  EXPECT_EQ(ierr, 1);
  double x = 9;
  // The number of tags limits the search even though the list itself contains "b".
  du::extract_real8("b", x, r8, tags, 0, ierr, {.q = true});  // ntags 0 finds nothing
  EXPECT_EQ(ierr, 1);
  // A count beyond the list is cut to its length of 3, so nothing past the end is read.
  du::extract_real8("b", x, r8, tags, 99, ierr);  // more than the list: the whole list
  EXPECT_EQ(x, 2.0);

  // The searches above may have printed messages, and the exact comparisons below need an empty
  // log.
  log_.str("");
  du::add_to_header_real8(7.0, "only8", h, ierr);
  // This item is in the 8-byte section, while "massoftype" was found by the same family of
  // functions in the default real section. Both are searched, and a miss in the first prints
  // nothing when the second has the tag.
  du::extracthdr_real8("only8", x, h, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(x, 7.0);
  EXPECT_EQ(log(), "");
  // The value given last is the default returned when the tag is in neither section.
  du::extracthdr_real8("missing", x, h, ierr, 1.5);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(x, 1.5);
  EXPECT_EQ(log(), " ERROR: could not find missing in header\n");
  std::int32_t i = 0;
  // ierr is still 1 from the failed search and this add leaves it so; the extraction that follows
  // brings it back to 0.
  du::add_to_header_int4(4, "n4", h, ierr);
  du::extracthdr_int4("n4", i, h, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(i, 4);
}

// ---------------------------------------------------------------------------------------
// Opening records
// ---------------------------------------------------------------------------------------
TEST_F(DumpFiles, WrittenIdentificationRecordHasTheLayout) {
  for (const bool sp : {false, true}) {
    const std::string p = path(sp ? "s.bin" : "d.bin");
    int ierr = -1;
    du::open_dumpfile_w(iu, p, fid("FT:test"), ierr, sp);
    EXPECT_EQ(ierr, 0);
    fort::close(iu);
    const auto recs = records_of(p);
    ASSERT_EQ(recs.size(), 2u);
    // The real in this record has the default width of the file, 8 bytes or 4 in single precision.
    // That is how a reader can tell the two kinds of file apart.
    ASSERT_EQ(recs[0].size(), sp ? 20u : 24u);
    EXPECT_EQ(as<std::int32_t>(recs[0]), 60769);
    if (sp) {
      EXPECT_EQ(as<float>(recs[0], 4), 60878.0f);
    } else {
      EXPECT_EQ(as<double>(recs[0], 4), 60878.0);
    }
    // The integers after the real move with its width: 4 + 8 = 12 in double precision and 4 + 4 =
    // 8 in single.
    const std::size_t o = sp ? 8 : 12;
    EXPECT_EQ(as<std::int32_t>(recs[0], o), 60878);
    EXPECT_EQ(as<std::int32_t>(recs[0], o + 4), 1);
    EXPECT_EQ(as<std::int32_t>(recs[0], o + 8), 690706);
    EXPECT_EQ(recs[1], fid("FT:test"));
    // read back with and without single precision
    for (const bool rsp : {false, true}) {
      std::string id = "unchanged";
      du::open_dumpfile_r(iu, p, id, ierr, {.singleprec = rsp});
      // The status is 0 just when the file is read in the precision it was written in. In both
      // mismatches the identifier is still returned, so a caller can close the file and try the
      // other precision.
      EXPECT_EQ(ierr, sp == rsp ? 0 : du::ierr_realsize) << sp << rsp;
      EXPECT_EQ(id, fid("FT:test"));
      fort::close(iu);
    }
  }
}

// One file given as raw records, with the status expected from opening it. id_read tells whether
// the identifier was reached, since some checks stop before it.
struct open_case {
  const char* name;
  std::vector<std::string> records;
  bool requiretags;
  int ierr;
  bool id_read;
};

class DumpOpenStatus : public DumpFiles, public ::testing::WithParamInterface<open_case> {};

TEST_P(DumpOpenStatus, CodesOfTheIdentificationChecks) {
  const auto& c = GetParam();
  const std::string p = raw_file("f.bin", c.records);
  std::string id = "before";
  int ierr = -1;
  du::open_dumpfile_r(iu, p, id, ierr, {.requiretags = c.requiretags});
  EXPECT_EQ(ierr, c.ierr);
  // The caller's string keeps its old content when the identifier was not read.
  EXPECT_EQ(id != "before", c.id_read);
  // An error found in the content leaves the unit open, so the caller has to close it whatever the
  // status; here TearDown does.
  EXPECT_TRUE(fort::is_open(iu));
}

// A wrong first integer stops the read at once, while a newer version or a wrong last integer is
// reported only after the identifier has been read. The older pair 690706 and 780806 is also
// accepted. The tag mark counts in either case, "FT" or "Ft", and its absence matters only when
// tags are required.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpOpenStatus,
    ::testing::Values(
        open_case{"Current", {ident(60769, 60878.0, 60878, 1, 690706), fid("FT")}, false, 0, true},
        open_case{"NewerVersion", {ident(60769, 60878.0, 60878, 2, 690706), fid("FT")}, false, 3, true},
        open_case{"OlderFile", {ident(690706, 60878.0, 780806, 1, 690706), fid("FT")}, false, 0, true},
        open_case{"WrongEndian", {ident(1, 60878.0, 60878, 1, 690706), fid("FT")}, false, 2, false},
        open_case{"IntSize", {ident(60769, 60878.0, 60878, 1, 5), fid("FT")}, false, 5, true},
        open_case{"NoIdentifier", {ident(60769, 60878.0, 60878, 1, 690706)}, false, 7, false},
        open_case{"ShortIdentifier", {ident(60769, 60878.0, 60878, 1, 690706), "FT"}, false, 7, false},
        open_case{"TagsUpper", {ident(60769, 60878.0, 60878, 1, 690706), fid("FT")}, true, 0, true},
        open_case{"TagsLower", {ident(60769, 60878.0, 60878, 1, 690706), fid("Ft")}, true, 0, true},
        open_case{"TagsMissing", {ident(60769, 60878.0, 60878, 1, 690706), fid("F ")}, true, 6, true},
        open_case{"TagsNotAsked", {ident(60769, 60878.0, 60878, 1, 690706), fid("F ")}, false, 0, true},
        open_case{"EmptyFile", {}, false, 2, false}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DumpFiles, MissingFileAndErrorTexts) {
  std::string id = "before";
  int ierr = 0;
  du::open_dumpfile_r(iu, path("none.bin"), id, ierr);
  EXPECT_EQ(ierr, du::ierr_fileopen);
  // Here the open itself failed, so unlike a bad identification record there is no unit to close.
  EXPECT_FALSE(fort::is_open(iu));
  EXPECT_EQ(id, "before");
  // Texts are blank-filled to 60 characters. Code 7, which opening returns for a missing
  // identifier, has no text of its own and shares the general one with codes outside the list.
  for (int code : {0, 7, 8, -1, 9}) EXPECT_EQ(du::get_error_text(code), fort::fixed("unknown error", 60));
  EXPECT_EQ(du::get_error_text(2), fort::fixed("wrong endian?", 60));
  du::open_dumpfile_w(iu, path("no/such/dir/x.bin"), fid("FT"), ierr);
  EXPECT_NE(ierr, 0);
}

// ---------------------------------------------------------------------------------------
// Header sections
// ---------------------------------------------------------------------------------------
TEST_F(DumpFiles, HeaderRecordsFollowTheCounts) {
  du::dump_h h = du::allocate_header();
  int ierr = 0;
  du::add_to_iheader(1, "i1", h, ierr);
  du::add_to_iheader(2, "i2", h, ierr);
  du::add_to_iheader(3, "i3", h, ierr);
  du::add_to_rheader(0.1, "r1", h, ierr);
  du::add_to_rheader(0.2, "r2", h, ierr);
  const std::string p = path("h.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  du::write_header(iu, h, ierr);
  EXPECT_EQ(ierr, 0);
  fort::close(iu);
  const auto recs = records_of(p);
  std::vector<std::size_t> sizes;
  for (const auto& r : recs) sizes.push_back(r.size());
  // A section with items takes three records: the count, the tags at 16 bytes each and the values.
  // An empty one takes its count alone. So 4, 48, 12 is three integers, then come the counts of
  // four empty sections, then 4, 32, 16 for two reals, and two more empty counts.
  EXPECT_EQ(sizes, (std::vector<std::size_t>{4, 48, 12, 4, 4, 4, 4, 4, 32, 16, 4, 4}));
  EXPECT_EQ(recs[1].substr(16, 16), fort::fixed("i2", 16));
  // Values are packed without gaps, so the second 8-byte real begins at byte 8.
  EXPECT_EQ(as<double>(recs[9], 8), 0.2);

  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  du::dump_h back;
  du::read_header(iu, back, true, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(back.nums(1), 3);
  EXPECT_EQ(back.nums(6), 2);
  // A header that was read is sized to what the file holds, not to the default 256, so there is no
  // spare room in its sections.
  EXPECT_EQ(back.realtags.size(), 2);
  EXPECT_EQ(back.realvals(2), 0.2);
  EXPECT_EQ(back.inttags(3), fort::fixed("i3", 16));
  EXPECT_EQ(back.int8vals.size(), 0);
}

TEST_F(DumpFiles, HeaderRoundTripsInBothPrecisions) {
  du::dump_h h = du::allocate_header();
  int ierr = 0;
  du::add_to_header_int8(1234567890123, "big", h, ierr);
  du::add_to_rheader(0.1, "r", h, ierr);
  du::add_to_header_real4(0.25f, "f", h, ierr);
  du::add_to_header_real8(0.3, "d", h, ierr);
  du::add_to_header_int4(-5, "i4", h, ierr);
  for (const bool sp : {false, true}) {
    const std::string p = path(sp ? "sp.bin" : "dp.bin");
    ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
    du::write_header(iu, h, ierr, sp);
    // The unit was opened for replacement and is read back without reopening, so it has to be
    // moved to the start first.
    fort::rewind(iu);
    du::dump_h back;
    du::read_header(iu, back, true, ierr, sp);
    EXPECT_EQ(ierr, 0);
    // Single precision narrows the default reals only: 0.1 comes back as the nearest 4-byte value.
    // The 8-byte section keeps its full width, as the check on 0.3 shows.
    EXPECT_EQ(back.realvals(1), sp ? static_cast<double>(0.1f) : 0.1);
    EXPECT_EQ(back.real8vals(1), 0.3);
    EXPECT_EQ(back.real4vals(1), 0.25f);
    EXPECT_EQ(back.int8vals(1), 1234567890123);
    EXPECT_EQ(back.int4vals(1), -5);
    EXPECT_EQ(back.int8tags(1), fort::fixed("big", 16));
    fort::close(iu);
  }
}

TEST_F(DumpFiles, ReleasedOrEmptyHeadersKeepTheRecordSequence) {
  du::dump_h h = du::allocate_header();
  int ierr = 0;
  for (int i = 0; i < 5; ++i) du::add_to_rheader(i + 1.0, "r", h, ierr);
  // Releasing the arrays does not reset the counts, so the header still claims five reals that it
  // no longer holds.
  du::free_header(h, ierr);
  EXPECT_EQ(h.nums(6), 5);
  const std::string p = path("u.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  du::write_header(iu, h, ierr);
  du::write_header(iu, du::dump_h{}, ierr);
  fort::close(iu);
  const auto recs = records_of(p);
  // The released header gives eight counts plus a tag and a value record for its five reals, and
  // the empty header gives eight counts.
  ASSERT_EQ(recs.size(), 10u + 8u);
  EXPECT_EQ(as<std::int32_t>(recs[5]), 5);
  // A reader expects tags and values after a count of 5, so both records are written all the same:
  // the tags as "unknown" and the values as 5 * 8 zero bytes.
  EXPECT_EQ(recs[6], std::string(5 * 16, ' ').replace(0, 7, "unknown").replace(16, 7, "unknown").replace(32, 7, "unknown").replace(48, 7, "unknown").replace(64, 7, "unknown"));
  EXPECT_EQ(recs[7], std::string(40, '\0'));
  for (std::size_t k = 10; k < 18; ++k) EXPECT_EQ(as<std::int32_t>(recs[k]), 0);
}

TEST_F(DumpFiles, HeaderReadOfOddCountsAndDamage) {
  auto count = [](std::int32_t n) { return b(n); };
  std::string tags1000, vals1000;
  // A thousand items exceed the default capacity of 256, so the reader has to size the section
  // from the file.
  for (int i = 0; i < 1000; ++i) {
    tags1000 += fort::fixed("t" + std::to_string(i), 16);
    vals1000 += b(std::int32_t{i});
  }
  // 1000 items in section 1, a negative count in section 2, an untagged-size record
  std::vector<std::string> recs{count(1000), tags1000, vals1000, count(-3)};
  for (int k = 3; k <= 8; ++k) recs.push_back(count(0));
  std::string p = raw_file("big.bin", recs);
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  du::dump_h h;
  int ierr = -1;
  du::read_header(iu, h, true, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(h.nums(1), 1000);
  EXPECT_EQ(h.intvals(1000), 999);
  EXPECT_EQ(h.nums(2), 0);
  fort::close(iu);

  // untagged: values follow the counts directly, tags stay blank
  recs = {count(2), b(std::int32_t{4}) + b(std::int32_t{5})};
  for (int k = 2; k <= 8; ++k) recs.push_back(count(0));
  p = raw_file("untagged.bin", recs);
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  du::read_header(iu, h, false, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(h.intvals(2), 5);
  EXPECT_EQ(h.inttags(2), std::string(16, ' '));
  fort::close(iu);

  // a file cut inside the header
  recs = {count(2), fort::fixed("a", 16) + fort::fixed("b", 16)};
  p = raw_file("cut.bin", recs);
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  du::read_header(iu, h, true, ierr);
  EXPECT_NE(ierr, 0);
  fort::close(iu);

  // a huge count with short records: nothing is sized from the count, the status is set
  recs = {count(2000000000), fort::fixed("x", 16), b(std::int32_t{1})};
  p = raw_file("damaged.bin", recs);
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  du::read_header(iu, h, true, ierr);
  EXPECT_NE(ierr, 0);
  // h is reused from the reads above, so an empty section here also shows that no earlier items
  // survive a failed read.
  EXPECT_EQ(h.nums(1), 0);
  EXPECT_EQ(h.intvals.size(), 0);
}

// ---------------------------------------------------------------------------------------
// Block headers
// ---------------------------------------------------------------------------------------
TEST_F(DumpFiles, BlockHeadersRoundTripAndShortRecords) {
  // Rows are the eight type codes and columns are the blocks, so nums(6, 2) is the number of
  // default real arrays in block 2.
  fort::array2<std::int32_t> nums(8, 2);
  const std::int32_t n1[8] = {0, 1, 0, 1, 0, 7, 3, 0};
  for (int k = 1; k <= 8; ++k) nums(k, 1) = n1[k - 1];
  nums(6, 2) = 19;
  // Three billion is beyond a 4-byte integer, whose limit is 2147483647, so the particle count has
  // to be written as 8 bytes.
  const std::vector<std::int64_t> number{3000000000LL, 2};
  const std::string p = path("bh.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  // With no blocks to write the status is left as it was, and 77 makes that visible.
  int ierr = 77;
  du::write_block_header(0, number, nums, iu, ierr);
  EXPECT_EQ(ierr, 77);
  du::write_block_header(2, number, nums, iu, ierr);
  EXPECT_EQ(ierr, 0);
  fort::close(iu);
  const auto recs = records_of(p);
  ASSERT_EQ(recs.size(), 2u);
  EXPECT_EQ(recs[0].size(), 40u);
  EXPECT_EQ(as<std::int64_t>(recs[0]), 3000000000LL);
  // The sixth count sits behind the 8-byte particle number and five 4-byte counts, at byte 28.
  EXPECT_EQ(as<std::int32_t>(recs[1], 8 + 5 * 4), 19);

  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  fort::array2<std::int32_t> back(8, 2);
  std::vector<std::int64_t> nb(2);
  du::read_block_header(2, nb, back, iu, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nb, number);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(back(k, 1), n1[k - 1]);
  EXPECT_EQ(back(6, 2), 19);
  fort::close(iu);

  // This record ends after the particle number, where the eight array counts should follow.
  const std::string shortp = raw_file("short.bin", {b(std::int64_t{5})});
  ASSERT_EQ(fort::open(iu, shortp, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  // The old counts are set to 9 to show that a failed read clears them; stale counts would send a
  // caller on to arrays that do not exist.
  back.fill(9);
  du::read_block_header(1, nb, back, iu, ierr);
  EXPECT_NE(ierr, 0);
  for (int k = 1; k <= 8; ++k) EXPECT_EQ(back(k, 1), 0);
}

// ---------------------------------------------------------------------------------------
// Tagged array records
// ---------------------------------------------------------------------------------------
TEST(DumpTags, TagAndMatchRules) {
  // Leading blanks are dropped and the rest is cut or filled to 16 characters. Matching ignores
  // trailing blanks, but it is case-sensitive and does not accept a mere prefix.
  EXPECT_EQ(du::tag("  x"), fort::fixed("x", 16));
  EXPECT_EQ(du::tag("a_label_longer_than_16"), "a_label_longer_t");
  EXPECT_TRUE(du::match_tag(fort::fixed("x", 16), "x"));
  EXPECT_FALSE(du::match_tag("X", "x"));
  EXPECT_FALSE(du::match_tag("xy", "x"));
}

TEST_F(DumpFiles, CheckTagPrintsOnlyADifference) {
  // The first argument is the tag that was found and the second the one expected; trailing blanks
  // make no difference.
  du::check_tag("x", "x   ");
  EXPECT_EQ(log(), "");
  du::check_tag("y", "x");
  EXPECT_EQ(log(), " ERROR reading file: expecting x but got y\n");
}

// One choice of writer options, with the type code the arrays must be counted under and the bytes
// each value must take.
struct writer_case {
  const char* name;
  du::write_real_opts opts;
  int code;
  std::size_t width;
};

class DumpRealWriters : public DumpFiles, public ::testing::WithParamInterface<writer_case> {};

TEST_P(DumpRealWriters, CountUnderTheirCodeAndWriteTheirWidth) {
  const auto& c = GetParam();
  fort::cols<double, 4> xyzh(3);
  for (int i = 1; i <= 3; ++i) {
    for (int k = 1; k <= 4; ++k) xyzh(k, i) = 10.0 * k + i + 0.1;
  }
  const std::vector<double> one{1.5, 2.5};
  const std::string p = path("w.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  fort::array2<std::int32_t> nums(8, 2);
  int ierr = 0;
  // Writing takes two passes over the same calls: pass 1 counts the arrays so that the block
  // headers can be written ahead of them, and pass 2 writes the records.
  for (int ipass = 1; ipass <= 2; ++ipass) {
    // The writers are called for each type code and act only on their own. That keeps arrays of
    // one type together in the file, in the order of the counts.
    for (int k = 1; k <= 8; ++k) {
      // Four labels are given but only three columns are asked for, so x, y and z are written and
      // h is not.
      du::write_array_real8arr(1, du::view(xyzh), corvane::fort::arr<std::string_view, 4>{{"x", "y", "z", "h"}}.span(),
                               3, 3, k, ipass, iu, nums, ierr, c.opts);
      du::write_array_real8(2, one, "m", 2, k, ipass, iu, nums, ierr, nullptr, c.opts);
    }
  }
  fort::close(iu);
  for (int k = 1; k <= 8; ++k) {
    // The count is 3 and not 6, because only the first pass adds to it.
    EXPECT_EQ(nums(k, 1), k == c.code ? 3 : 0);
    EXPECT_EQ(nums(k, 2), k == c.code ? 1 : 0);
  }
  const auto recs = records_of(p);
  // Four arrays give a tag record and a value record each. Index 2 is therefore the tag of y and
  // index 3 its values.
  ASSERT_EQ(recs.size(), 8u);
  EXPECT_EQ(recs[2], fort::fixed("y", 16));
  ASSERT_EQ(recs[3].size(), 3 * c.width);
  for (int i = 1; i <= 3; ++i) {
    // Evaluated in the same order as the value stored above, so the 8-byte comparison can be
    // exact.
    const double want = 20.0 + i + 0.1;
    if (c.width == 4) {
      EXPECT_EQ(as<float>(recs[3], (i - 1) * 4), static_cast<float>(want));
    } else {
      EXPECT_EQ(as<double>(recs[3], (i - 1) * 8), want);
    }
  }
  EXPECT_EQ(recs[7].size(), 2 * c.width);
}

// Single precision changes the width of default reals but leaves their code at 6, whereas asking
// for a kind moves the array to code 7 or 8. A requested kind of 8 also wins over single
// precision.
INSTANTIATE_TEST_SUITE_P(Cases, DumpRealWriters,
                         ::testing::Values(writer_case{"Default", {}, 6, 8},
                                           writer_case{"Single", {.singleprec = true}, 6, 4},
                                           writer_case{"Kind4", {.use_kind = 4}, 7, 4},
                                           writer_case{"Kind8", {.use_kind = 8}, 8, 8},
                                           writer_case{"Kind8Single", {.use_kind = 8, .singleprec = true}, 8, 8}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_F(DumpFiles, WriterEdgeCasesIndexEmptyAndElementFunction) {
  const std::string p = path("e.bin");
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
  fort::array2<std::int32_t> nums(8, 1);
  int ierr = 0;
  fort::cols<double, 4> xyzh(2);
  xyzh.fill(1.0);
  const auto labels = corvane::fort::arr<std::string_view, 4>{{"x", "y", "z", "h"}};
  const std::vector<std::int8_t> iphase{1, -3};
  const std::vector<std::int32_t> none;
  for (int ipass = 1; ipass <= 2; ++ipass) {
    // The function is applied to each element on the way out, so -3 is stored as 3 while the
    // caller's array stays as it is.
    du::write_array_int1(1, iphase, "itype", 2, du::i_int1, ipass, iu, nums, ierr,
                         [](std::int8_t v) { return static_cast<std::int8_t>(v < 0 ? -v : v); });
    // An array without elements is still counted and written as a tag and an empty record, which
    // keeps the file in agreement with the block header.
    du::write_array_int4(1, none, "empty", 0, du::i_int4, ipass, iu, nums, ierr);
    // An index picks a single column: of the four labels only the fourth, h, is written, and it
    // counts as one array.
    du::write_array_real8arr(1, du::view(xyzh), labels.span(), 4, 2, du::i_real, ipass, iu, nums, ierr, {.index = 4});
    // With no columns asked for, nothing is counted and nothing is written.
    du::write_array_real8arr(1, du::view(xyzh), labels.span(), 0, 2, du::i_real, ipass, iu, nums, ierr);
    // A pass other than 1 or 2 does nothing, so this call adds neither to the counts nor to the
    // file.
    du::write_array_real8(1, std::vector<double>{1.0}, "ignored", 1, du::i_real, 3, iu, nums, ierr);
  }
  fort::close(iu);
  EXPECT_EQ(nums(2, 1), 1);
  EXPECT_EQ(nums(4, 1), 1);
  EXPECT_EQ(nums(6, 1), 1);
  const auto recs = records_of(p);
  // Three arrays went out, itype, empty and h, at two records each.
  ASSERT_EQ(recs.size(), 6u);
  EXPECT_EQ(recs[1], std::string("\x01\x03", 2));
  EXPECT_EQ(recs[2], fort::fixed("empty", 16));
  EXPECT_EQ(recs[3], "");
  EXPECT_EQ(recs[4], fort::fixed("h", 16));
}

// A value that is not finite in the type it is stored in (Infinity, NaN, or beyond the
// 4-byte range where 4-byte reals are written) stops the write naming the quantity, the
// particle and the file; the same value where 8 bytes hold it is written.
TEST_F(DumpFiles, ValuesNotFiniteWhereStoredStopTheWrite) {
  struct value_case {
    const char* name;
    double value;
    du::write_real_opts opts;
    const char* message;  // "" when the value is written
  };
  const double inf = std::numeric_limits<double>::infinity();
  // The value 1e39 is finite in 8 bytes but above the largest 4-byte real, about 3.4e38. The same
  // number is therefore refused or written depending on the width it is stored in.
  const value_case cases[] = {
      {"Infinity", inf, {}, "y = Infinity on particle 2 is not a finite 8-byte real"},
      {"NaN", std::nan(""), {}, "y = NaN on particle 2 is not a finite 8-byte real"},
      {"beyond 4 bytes", 1e39, {.use_kind = 4}, "y = 1.00000E+39 on particle 2 is not a finite 4-byte real"},
      {"single precision", -1e39, {.singleprec = true}, "y = -1.00000E+39 on particle 2 is not a finite 4-byte real"},
      {"in 8 bytes", 1e39, {}, ""},
  };
  const auto labels = corvane::fort::arr<std::string_view, 4>{{"x", "y", "z", "h"}};
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.name);
    fort::cols<double, 4> xyzh(3);
    xyzh.fill(1.0);
    // Second row and second column: the y of particle 2, which the message has to name. The
    // single-column array below puts the value on the same particle.
    xyzh(2, 2) = c.value;
    std::vector<double> column{1.0, c.value};
    const std::string p = path("v.bin");
    fort::array2<std::int32_t> nums(8, 2);
    int ierr = 0;
    // The code has to agree with the kind in the options, or the writer would pass over the call
    // and no check would run. Single precision stays under the default real code.
    const int k = c.opts.use_kind ? du::i_real4 : du::i_real;
    for (const bool rows : {true, false}) {
      log_.str("");
      ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
      // Both writers share the check, and the lambda lets the same call be tested for throwing and
      // for not throwing.
      const auto write = [&] {
        if (rows) {
          du::write_array_real8arr(1, du::view(xyzh), labels.span(), 3, 3, k, 2, iu, nums, ierr, c.opts);
        } else {
          du::write_array_real8(1, column, "y", 2, k, 2, iu, nums, ierr, nullptr, c.opts);
        }
      };
      if (*c.message == '\0') {
        EXPECT_NO_THROW(write());
        EXPECT_EQ(ierr, 0);
      } else {
        EXPECT_THROW(write(), corvane::io::program_exit);
        EXPECT_NE(log().find(std::string(c.message) + ": dump file " + p + " not written"), std::string::npos) << log();
      }
      // The unit is closed after a throw as well, since the next round opens it again.
      fort::close(iu, true);
    }
  }
}

TEST_F(DumpFiles, ValueNotFiniteFarIntoTheArrayIsNamed) {
  // rows and columns go out in pieces of a fraction of a megabyte: a value in a later piece,
  // in the 8-byte and the 4-byte reals, is found and named as one in the first
  constexpr long n = 300001;
  const auto labels = corvane::fort::arr<std::string_view, 4>{{"x", "y", "z", "h"}};
  // The positions are the first and last particle and places around multiples of 32768, where
  // 32768 8-byte values make 262144 bytes. An error at the edge of a piece would show at one of
  // them.
  for (const long at : {1L, 32768L, 32769L, 65537L, n}) {
    for (const int kind : {du::i_real, du::i_real4}) {
      SCOPED_TRACE(std::to_string(at) + (kind == du::i_real ? " real(8)" : " real(4)"));
      fort::cols<double, 4> xyzh(n);
      xyzh.fill(1.0);
      xyzh(2, at) = -std::numeric_limits<double>::infinity();
      std::vector<double> column(static_cast<std::size_t>(n), 1.0);
      // Particles count from 1 and the vector from 0.
      column[static_cast<std::size_t>(at - 1)] = -std::numeric_limits<double>::infinity();
      const std::string p = path("far.bin");
      fort::array2<std::int32_t> nums(8, 2);
      int ierr = 0;
      const du::write_real_opts opts{.use_kind = kind == du::i_real4 ? std::optional<int>(4) : std::nullopt};
      const std::string width = kind == du::i_real ? "8-byte" : "4-byte";
      for (const bool rows : {true, false}) {
        log_.str("");
        ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
        if (rows) {
          EXPECT_THROW(du::write_array_real8arr(1, du::view(xyzh), labels.span(), 3, n, kind, 2, iu, nums, ierr, opts),
                       corvane::io::program_exit);
        } else {
          EXPECT_THROW(du::write_array_real8(1, column, "y", n, kind, 2, iu, nums, ierr, nullptr, opts),
                       corvane::io::program_exit);
        }
        // The number reported is the position in the whole array. A position counted within a
        // piece would name a small number for a value far into the array.
        EXPECT_NE(log().find("y = -Infinity on particle " + std::to_string(at) + " is not a finite " + width + " real"),
                  std::string::npos)
            << log();
        fort::close(iu, true);
      }
    }
  }
}

TEST_F(DumpFiles, HeaderValueNotFiniteWhereStoredStopsTheWrite) {
  struct header_case {
    double alpha;
    bool singleprec;
    const char* shown;  // "" when the header is written
  };
  // The last two cases hold the same number and differ only in precision: 1e39 overflows the 4
  // bytes of a single precision header and fits the 8 bytes of a double precision one.
  const header_case cases[] = {{std::numeric_limits<double>::infinity(), false, "Infinity"},
                               {std::nan(""), false, "NaN"},
                               {1e39, true, "1.00000E+39"},
                               {1e39, false, ""}};
  for (const header_case& c : cases) {
    SCOPED_TRACE(c.alpha);
    du::dump_h h = du::allocate_header();
    int ierr = 0;
    // A finite item goes first, so the message has to pick out the failing one by its tag and not
    // just name the first in the section.
    du::add_to_rheader(0.5, "hfact", h, ierr);
    du::add_to_rheader(c.alpha, "alpha", h, ierr);
    log_.str("");
    const std::string p = path("h.bin");
    ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
    if (*c.shown == '\0') {
      du::write_header(iu, h, ierr, c.singleprec);
      EXPECT_EQ(ierr, 0);
    } else {
      EXPECT_THROW(du::write_header(iu, h, ierr, c.singleprec), corvane::io::program_exit);
      EXPECT_NE(log().find(std::string("the dump header value alpha = ") + c.shown +
                           " is not a finite number: dump file " + p + " not written"),
                std::string::npos)
          << log();
    }
    fort::close(iu, true);
  }
}

TEST_F(DumpFiles, ReadersClaimConvertAndRefuse) {
  // a block of records: x as 4-byte reals, divv as 8-byte, iorig as default integers,
  // h as 8-byte with three leading values to pass over
  std::string x4, divv8, iorig1, h8;
  for (int i = 1; i <= 4; ++i) {
    x4 += b(static_cast<float>(i) + 0.5f);
    divv8 += b(static_cast<double>(i));
    iorig1 += b(std::int32_t{i});
  }
  for (int i = 1; i <= 5; ++i) h8 += b(100.0 + i);
  // The file has no tag records. The readers take the tag as an argument and start at the values,
  // so each call that claims an array moves on by one record and the order of the calls below
  // matters.
  const std::string p = raw_file("r.bin", {x4, divv8, iorig1, h8, x4});
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  fort::cols<double, 4> xyzh(4);
  xyzh.fill(-1.0);
  fort::cols<float, 1> divcurlv(4);
  fort::vec<std::int32_t> iorig(4);
  // One flag per label records which columns were filled; a caller can use them to see what the
  // file did not contain.
  std::vector<std::int8_t> got_xyzh(4, 0), got_divv(1, 0);
  bool got_iorig = false;
  const auto xl = corvane::fort::arr<std::string_view, 4>{{"x", "y", "z", "h"}};
  const auto dl = corvane::fort::arr<std::string_view, 1>{{"divv"}};
  int ierr = 0;
  bool matched = false;
  du::read_array_real8arr(du::target(xyzh), xl.span(), got_xyzh, du::i_real4, 1, 4, 0, iu, du::tag("x"), matched, ierr);
  EXPECT_TRUE(matched);
  EXPECT_EQ(ierr, 0);
  // The 4-byte 3.5 arrives converted in the 8-byte target, and the neighbouring column keeps its
  // -1.
  EXPECT_EQ(xyzh(1, 3), 3.5);
  EXPECT_EQ(xyzh(2, 3), -1.0);
  // divv of 8-byte values offered to the 4-byte reader: refused, skipped
  matched = false;
  // Claiming the tag with the wrong type still passes over the record, otherwise the next reader
  // would be given these bytes. The flag stays 0, so the array counts as not read.
  du::read_array_real4arr(du::target(divcurlv), dl.span(), got_divv, du::i_real, 1, 4, 0, iu, du::tag("divv"), matched, ierr);
  EXPECT_TRUE(matched);
  EXPECT_EQ(got_divv[0], 0);
  EXPECT_EQ(log(), " ERROR: wrong datatype for divv (is not real4arr)\n");
  // iorig stored as default integers (code 1): the int4 reader claims and refuses it
  log_.str("");
  matched = false;
  du::read_array_int4(du::target(iorig), "iorig", got_iorig, du::i_int, 1, 4, 0, iu, du::tag("iorig"), matched, ierr);
  EXPECT_TRUE(matched);
  EXPECT_FALSE(got_iorig);
  EXPECT_EQ(log(), " ERROR: wrong datatype for iorig (is not int4)\n");
  // the real readers never claim a tag of an integer section
  matched = false;
  du::read_array_real8arr(du::target(xyzh), xl.span(), got_xyzh, du::i_int4, 1, 4, 0, iu, du::tag("x"), matched, ierr);
  // Left unclaimed, the call does not consume a record either: the next read finds h in its place.
  EXPECT_FALSE(matched);
  // noffset passes over leading values; a tag matched earlier is ignored later
  du::read_array_real8arr(du::target(xyzh), xl.span(), got_xyzh, du::i_real8, 1, 2, 3, iu, du::tag("h"), matched, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(xyzh(4, 1), 104.0);
  EXPECT_EQ(xyzh(4, 2), 105.0);
  EXPECT_EQ(got_xyzh, (std::vector<std::int8_t>{1, 0, 0, 1}));
  // matched is still true from the call before, so this one returns without reading. The third h
  // keeps its -1 and the last record is left for the next reader.
  du::read_array_real8arr(du::target(xyzh), xl.span(), got_xyzh, du::i_real4, 1, 4, 0, iu, du::tag("h"), matched, ierr);
  EXPECT_EQ(xyzh(4, 3), -1.0);
  // a record shorter than the values wanted: the status is set, the flag too
  matched = false;
  std::vector<std::int8_t> got2(4, 0);
  // An offset of 1 and four wanted values need five, but the record holds four. Since the flag is
  // set in spite of the failure, a caller has to test ierr before using the column.
  du::read_array_real8arr(du::target(xyzh), xl.span(), got2, du::i_real4, 1, 4, 1, iu, du::tag("y"), matched, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(got2[1], 1);
  // wanted elements beyond the target are refused rather than written
  matched = false;
  fort::close(iu);
  // The reads above used up the file, so it is opened again to start from the first record.
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::old, .fm = fort::form::unformatted}), 0);
  // Elements 3 to 6 are asked for, but the target has four columns, so writing 5 and 6 would run
  // past its end.
  du::read_array_real8arr(du::target(xyzh), xl.span(), got2, du::i_real4, 3, 6, 0, iu, du::tag("z"), matched, ierr);
  EXPECT_NE(ierr, 0);
}

}  // namespace
