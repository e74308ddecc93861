// Full and small dumps written and read back, and damaged dumps refused with their codes.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "main/dump_read_fixture.hpp"
#include "main/dump_utils.hpp"
#include "named_pipe.hpp"
#include "main/readwrite_dumps.hpp"

namespace cv = corvane;
namespace part = corvane::part;
using corvane_test::dump_records;
using corvane_test::DumpStore;

namespace {

// Narrows a double to the 4-byte value a file record can hold. Widened back to double, the result
// can be compared exactly with what was read, so no tolerance is needed.
float r4(double x) { return static_cast<float>(x); }

// Round trips over the store that DumpStore fills: a test writes a dump, sometimes edits its
// records, empties the store with forget() and reads the file back. Without forget() the
// comparisons could pass on values still in memory from the write.
class DumpRoundTrip : public DumpStore {
 protected:
  // Every header-carried run variable as read back, against the written ones.
  void expect_run_values(bool single) {
    // A small dump's reals pass through 4 bytes once, so the expected value is rounded once as
    // well. A value such as 2.5 is exact in both widths and comes back the same from either file.
    auto real = [&](double x) { return single ? static_cast<double>(r4(x)) : x; };
    EXPECT_EQ(tfile, real(2.5));
    EXPECT_EQ(hfactfile, real(v.hfact));
    // the 8-byte section keeps its width in every file
    EXPECT_EQ(cv::units::udist, v.udist);
    EXPECT_EQ(cv::units::umass, v.umass);
    EXPECT_EQ(cv::units::utime, v.utime);
    EXPECT_EQ(cv::eos::gamma, real(v.gamma));
    // The header carries 1.5 * polyk and the reader multiplies by 2/3. Rounding therefore applies
    // to the product, and the same steps are repeated here in the same order, since rounding polyk
    // itself could differ in the last bit.
    EXPECT_EQ(cv::eos::polyk, 2.0 / 3.0 * real(1.5 * v.polyk));
    EXPECT_EQ(cv::eos::polyk2, real(v.polyk2));
    EXPECT_EQ(cv::eos::qfacdisc, real(v.qfacdisc));
    EXPECT_EQ(cv::eos::isink, v.isink);
    EXPECT_EQ(cv::eos::ieos, v.ieos);
    EXPECT_EQ(cv::setup_params::rhozero, real(v.rhozero));
    EXPECT_EQ(part::massoftype(part::igas), real(v.m_gas));
    EXPECT_EQ(part::massoftype(part::idust), real(v.m_dust));
    EXPECT_EQ(cv::checkconserved::get_conserv, -1.0);
    EXPECT_EQ(cv::checkconserved::etot_in, real(v.etot));
    EXPECT_EQ(cv::checkconserved::angtot_in, real(v.angtot));
    EXPECT_EQ(cv::checkconserved::totmom_in, real(v.totmom));
    EXPECT_EQ(part::npart, np);
    EXPECT_EQ(part::npartoftype(part::igas), ngas);
    EXPECT_EQ(part::npartoftype(part::idust), ndust);
    EXPECT_EQ(part::nptmass, nsinks);
  }
};

// Compares with EXPECT_EQ throughout: values stored in 8 bytes must come back unchanged, and those
// stored in 4 bytes must equal the written value after one narrowing to float.
TEST_F(DumpRoundTrip, FullDumpReturnsEveryArrayAndRunValueBitForBit) {
  fill_store();
  const std::string p = write_full();
  forget();
  cv::eos::extract_eos_from_hdr = true;
  ASSERT_EQ(read_full(p), 0) << log();
  expect_run_values(false);
  EXPECT_TRUE(cv::readwrite_dumps_tagged::opened_full_dump_tagged);
  EXPECT_TRUE(cv::readwrite_dumps_tagged::dt_read_in_tagged);
  for (int i = 1; i <= np; ++i) {
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::xyzh(k, i), value(i, k)) << i << k;
    EXPECT_EQ(part::xyzh(4, i), static_cast<double>(r4(value(i, 4))));  // "h" is stored as real*4
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::vxyzu(k, i), -value(i, k + 4));
    EXPECT_EQ(part::divcurlv(1, i), static_cast<float>(0.1 * i + 1.0 / 3.0));
    // The time steps are 0.625 divided by 1, 2, 4 or 8, for example 0.3125 for i = 1 and 0.625 for
    // i = 4. These are exact in a float, so r4() loses nothing here.
    EXPECT_EQ(part::dt_in(i), r4(0.625 / (1 << (i % 4))));
    EXPECT_EQ(part::iorig(i), 100 + i);
    // The particles are ordered by type, gas from 1 to ngas and dust after them. The whole phase
    // value is compared, including the flag passed as true, not just the type.
    EXPECT_EQ(part::iphase(i), part::isetphase(i <= ngas ? part::igas : part::idust, true));
  }
  // The identities run from 101 to 100 + np, so norig must equal the highest of them, 107 for the
  // seven particles.
  EXPECT_EQ(part::norig, 100 + np);
  for (int j = 1; j <= nsinks; ++j) {
    // Sink columns are derived from value() with the factors 7 and -3, so a sink array mixed up
    // with a particle array, or positions with velocities, would show.
    for (int k = 1; k <= part::nsinkproperties; ++k) EXPECT_EQ(part::xyzmh_ptmass(k, j), value(j, k) * 7.0);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::vxyz_ptmass(k, j), value(j, k) * -3.0);
  }
  const std::string out = log();
  EXPECT_NE(out.find(" reading particles          1:         7, from block     1 lims=         1-         7"),
            std::string::npos)
      << out;
  EXPECT_NE(out.find(" <<< finished reading (hydro) file "), std::string::npos);
}

// The small reader must deliver the same run values as the full one, but rounded, and must clear
// the full-dump flag.
TEST_F(DumpRoundTrip, SmallDumpReturnsItsArraysAtFourBytePrecision) {
  fill_store();
  const std::string p = write_small();
  forget();
  cv::eos::extract_eos_from_hdr = true;
  cv::readwrite_dumps_tagged::dt_read_in_tagged = true;  // the small reader leaves it alone
  ASSERT_EQ(read_small(p), 0) << log();
  expect_run_values(true);
  EXPECT_FALSE(cv::readwrite_dumps_tagged::opened_full_dump_tagged);
  EXPECT_TRUE(cv::readwrite_dumps_tagged::dt_read_in_tagged);
  for (int i = 1; i <= np; ++i) {
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(part::xyzh(k, i), static_cast<double>(r4(value(i, k))));
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::vxyzu(k, i), 0.0);  // a small dump holds no velocities
    // Just the type is compared here, whereas the full dump test compares the complete phase
    // value.
    EXPECT_EQ(part::iamtype(part::iphase(i)), i <= ngas ? part::igas : part::idust);
  }
  for (int j = 1; j <= nsinks; ++j) {
    for (int k = 1; k <= part::nsinkproperties; ++k) {
      EXPECT_EQ(part::xyzmh_ptmass(k, j), static_cast<double>(r4(value(j, k) * 7.0)));
    }
  }
  EXPECT_NE(log().find("*** VELOCITY WILL BE MISSING FROM SMALL DUMP FILES ***"), std::string::npos);
}

// Checks the file's layout rather than a read of it, so an error made alike by writer and reader
// cannot hide. The records after the block count are two block headers, then pairs of a tag and
// its data.
TEST_F(DumpRoundTrip, SmallDumpRecordsHoldFourByteValuesInTheirBlocks) {
  fill_store();
  const std::string p = write_small();
  dump_records d = dump_records::of(p);
  EXPECT_EQ(d.at(0).size(), 20u);  // identification record in single precision
  EXPECT_EQ(d.at(1).substr(0, 2), "ST");
  EXPECT_EQ(corvane_test::value_at<std::int32_t>(d.at(d.nblockarrays), 0), 2);
  // block 1: itype, x, y, z (code 6, 4-byte values), h (code 7); block 2: 17 sink columns
  const std::string& b1 = d.at(d.nblockarrays + 1);
  const std::string& b2 = d.at(d.nblockarrays + 2);
  EXPECT_EQ(corvane_test::value_at<std::int64_t>(b1, 0), np);
  // The eight counts go by kind of value: index 1 is the 1-byte integers (itype), index 5 the
  // default reals (x, y, z) and index 6 the 4-byte reals (h). Block 2 has its 17 sink columns at
  // index 5.
  const std::array<std::int32_t, 8> want1{0, 1, 0, 0, 0, 3, 1, 0}, want2{0, 0, 0, 0, 0, 17, 0, 0};
  for (std::size_t k = 0; k < 8; ++k) {
    std::int32_t n1 = 0, n2 = 0;
    // A block header is an 8-byte element count followed by eight 4-byte array counts, 40 bytes in
    // total. The count at index 5 therefore starts at byte 28.
    std::memcpy(&n1, b1.data() + 8 + 4 * k, 4);
    std::memcpy(&n2, b2.data() + 8 + 4 * k, 4);
    EXPECT_EQ(n1, want1[k]) << k;
    EXPECT_EQ(n2, want2[k]) << k;
  }
  // The record at nblockarrays holds the number of array blocks and the next two are the block
  // headers, so the first tag is three records further on.
  const int first = d.nblockarrays + 3;
  EXPECT_EQ(cv::fort::trim(d.at(first)), "itype");
  EXPECT_EQ(d.at(first + 1).size(), static_cast<std::size_t>(np));
  EXPECT_EQ(cv::fort::trim(d.at(first + 2)), "x");
  EXPECT_EQ(d.at(first + 3).size(), 4u * np);
  // Tags and data alternate, so the fifth array, h, has its tag at first + 8 and its data at first
  // + 9.
  EXPECT_EQ(cv::fort::trim(d.at(first + 8)), "h");
  EXPECT_EQ(d.at(first + 9).size(), 4u * np);
  // Block 1 takes 5 arrays times 2 records and block 2 takes 17 times 2, so 44 records from the
  // first tag end the file. A stray or missing record would change the total.
  EXPECT_EQ(d.rec.size(), static_cast<std::size_t>(first + 10 + 2 * 17));
}

TEST_F(DumpRoundTrip, GasOnlyDumpWithoutTypesAndHeaderOnlyRead) {
  fill_store(0);
  // The dust is turned into gas in both the counts and the particle types. The two must agree,
  // because a full read recounts the types and refuses a file whose header says otherwise.
  part::npartoftype(part::igas) = np;
  part::npartoftype(part::idust) = 0;
  for (int i = 1; i <= np; ++i) part::set_particle_type(i, part::igas);
  const std::string p = write_full();
  forget();
  ASSERT_EQ(read_full(p, {.headeronly = true}), 0) << log();
  EXPECT_EQ(part::npart, 0);
  EXPECT_EQ(cv::dim::maxp, 0);  // nothing allocated before the arrays
  // The second read uses the same unit for the same file, so the unit is closed first.
  cv::fort::close(iu);
  clear_log();
  ASSERT_EQ(read_full(p), 0) << log();
  EXPECT_EQ(part::npart, np);
  for (int i = 1; i <= np; ++i) EXPECT_EQ(part::iphase(i), part::isetphase(part::igas, true));
  EXPECT_EQ(part::nptmass, 0);
}

TEST_F(DumpRoundTrip, DumpOfSinksOnly) {
  fill_store();
  part::npart = 0;
  // The type counts are cleared together with npart so that the header describes no particles at
  // all. The sinks stay in the store and must survive the trip by themselves.
  part::npartoftype.fill(0);
  const std::string p = write_full();
  forget();
  ASSERT_EQ(read_full(p), 0) << log();
  EXPECT_EQ(part::npart, 0);
  EXPECT_EQ(part::nptmass, nsinks);
  EXPECT_EQ(part::xyzmh_ptmass(4, 2), value(2, 4) * 7.0);
  EXPECT_NE(log().find(" WARNING! block contains no SPH particles, reading          2 point mass particles only"),
            std::string::npos)
      << log();
}

TEST_F(DumpRoundTrip, FourBlockSetsReadByOneAndShared) {
  fill_store(0);
  part::npartoftype.fill(0);
  part::npartoftype(part::igas) = np;
  for (int i = 1; i <= np; ++i) part::set_particle_type(i, part::igas);
  const std::string p = write_full();
  dump_records d = dump_records::of(p);
  // One block set is whatever follows the block count: its block headers and then its arrays.
  // Taking a copy first keeps the insertions below from reading the vector they are growing.
  const std::vector<std::string> set(d.rec.begin() + d.nblockarrays + 1, d.rec.end());
  for (int k = 0; k < 3; ++k) d.rec.insert(d.rec.end(), set.begin(), set.end());
  // The header has to agree with the repeated sets or the read is refused: 4 sets of 7 particles
  // make 28. The total is held in section 1 as 4 bytes and in section 5 as 8 bytes, and both are
  // changed.
  d.set_item<std::int32_t>(1, "nblocks", 4);
  d.set_item<std::int32_t>(1, "nparttot", 4 * np);
  d.set_item<std::int64_t>(5, "nparttot", 4 * np);
  d.set_item<std::int32_t>(1, "npartoftype", 4 * np);
  // Two array blocks in each of the four sets give 8. The reader checks this number against
  // nblocks.
  const std::int32_t count = 8;
  std::memcpy(d.at(d.nblockarrays).data(), &count, 4);
  d.write(p);
  forget();
  ASSERT_EQ(read_full(p), 0) << log();
  EXPECT_EQ(part::npart, 4 * np);
  // The fourth set lands after the 21 particles of the first three, at 22 to 28, and holds the
  // same values as the first set.
  for (int i = 1; i <= np; ++i) EXPECT_EQ(part::xyzh(1, 3 * np + i), value(i, 1));
  EXPECT_NE(log().find(" reading particles          1:         7, from block     4 lims=        22-        28"),
            std::string::npos)
      << log();
  // the second of two processes reads sets 3 and 4 and passes over the others
  forget();
  clear_log();
  int ierr = -1;
  // The arguments 1 and 2 are the process number, counted from 0, and the number of processes.
  // This process takes half of the four sets, so it ends with 14 particles.
  cv::readwrite_dumps_tagged::read_dump_tagged(p, tfile, hfactfile, iu, cv::fort::stdout_unit, 1, 2, ierr);
  EXPECT_EQ(part::npart, 2 * np);
  EXPECT_EQ(part::xyzh(1, np + 1), value(1, 1));
  const std::string out = log();
  std::size_t nskip = 0;
  for (std::size_t q = out.find(" SKIPPING BLOCK npartread = "); q != std::string::npos;
       q = out.find(" SKIPPING BLOCK npartread = ", q + 1)) {
    // The search resumes one character after the last hit, so each skipped set is counted once.
    // Sets 1 and 2 belong to the other process, which makes two messages.
    ++nskip;
  }
  EXPECT_EQ(nskip, 2u) << out;
}

TEST_F(DumpRoundTrip, MagneticBlockIsPassedOver) {
  fill_store();
  const std::string p = write_full();
  dump_records d = dump_records::of(p);
  // Builds a 40-byte block header with the element count in front. The one array count that can be
  // set is at index 6, the 4-byte reals, and the rest stay zero.
  auto block_header = [](std::int64_t n, std::int32_t nreal4) {
    std::string r(40, '\0');
    std::memcpy(r.data(), &n, 8);
    std::memcpy(r.data() + 8 + 4 * 6, &nreal4, 4);
    return r;
  };
  // The new headers go in directly behind the two existing ones, because the headers of a set
  // stand together before its arrays. Block 3 is empty and block 4 announces four 4-byte arrays of
  // np values.
  d.rec.insert(d.rec.begin() + d.nblockarrays + 3, {block_header(0, 0), block_header(np, 4)});
  for (const char* tg : {"Bx", "By", "Bz", "psi"}) {
    // The arrays of block 4 are appended at the end of the file, after those of blocks 1 and 2, in
    // the order of the headers.
    d.rec.push_back(cv::fort::fixed(tg, 16));
    d.rec.emplace_back(4 * np, '\0');
  }
  const std::int32_t count = 4;
  std::memcpy(d.at(d.nblockarrays).data(), &count, 4);
  d.write(p);
  forget();
  ASSERT_EQ(read_full(p), 0) << log();
  // The sinks of block 2 must still be right, which shows that the two extra headers did not shift
  // the reading of the earlier blocks.
  EXPECT_EQ(part::xyzmh_ptmass(4, 2), value(2, 4) * 7.0);
  EXPECT_NE(log().find(" <<< finished reading (MHD) file "), std::string::npos);
}

TEST_F(DumpRoundTrip, TypeCountsThatDisagreeWithTheHeader) {
  fill_store();
  const std::string p = write_full();
  dump_records d = dump_records::of(p);
  // the header says one more gas particle and one dust particle fewer
  const int j = d.item(1, "npartoftype");
  // The position is used as a byte offset below, so a missing item has to stop the test before a
  // negative offset reaches memcpy.
  ASSERT_GE(j, 0);
  std::int32_t counts[2] = {ngas + 1, 0};
  // A header section is three records: the count, the tags and the values. The offset of two
  // therefore reaches the values, and 4 * j the first type's entry.
  std::memcpy(d.at(d.section[1] + 2).data() + 4 * j, &counts[0], 4);
  // The seventh entry of npartoftype is the dust count.
  std::memcpy(d.at(d.section[1] + 2).data() + 4 * (j + 6), &counts[1], 4);
  d.write(p);
  forget();
  EXPECT_EQ(read_full(p), 8) << log();
  const std::string out = log();
  EXPECT_NE(out.find("particle type counts do not match header"), std::string::npos);
  EXPECT_NE(out.find("npartoftypetotact ="), std::string::npos);
  // the recount is what the store holds
  EXPECT_EQ(part::npartoftype(part::igas), ngas);
  EXPECT_EQ(part::npartoftype(part::idust), ndust);
}

TEST_F(DumpRoundTrip, OtherCodesDumpHasItsSinksConverted) {
  fill_store();
  const std::string p = write_full();
  dump_records d = dump_records::of(p);
  const std::size_t c = d.at(1).find("Corvane");
  ASSERT_NE(c, std::string::npos);
  // The replacement is padded to the same seven characters, so the identification record keeps its
  // length and just the code's name changes.
  d.at(1).replace(c, 7, "tarvo  ");
  // the other code's phases: 0 gas, 5 a sink particle
  const int first = d.nblockarrays + 3;
  ASSERT_EQ(cv::fort::trim(d.at(first)), "itype");
  // The types are stored as one byte per particle, so the codes can be written straight into the
  // data record.
  for (int i = 0; i < np; ++i) d.at(first + 1)[static_cast<std::size_t>(i)] = static_cast<char>(i < ngas ? 0 : 5);
  d.write(p);
  forget();
  EXPECT_EQ(read_full(p), 0) << log();
  const std::string out = log();
  EXPECT_NE(out.find("reading dump in tarvo format"), std::string::npos);
  EXPECT_NE(out.find("[CONVERTING SINK # 2 tarvo->Corvane, M="), std::string::npos) << out;
  EXPECT_EQ(part::massoftype(1), 0.0);
  EXPECT_EQ(part::nptmass, nsinks);
  for (int j = 1; j <= nsinks; ++j) {
    // Sink j is made from particle ngas + j. The expected values are therefore the particle's
    // position, smoothing length and velocity, not the sink columns written by fill_store().
    const int i = ngas + j;
    EXPECT_EQ(part::xyzmh_ptmass(1, j), value(i, 1));
    // The smoothing length becomes the sink's ihacc entry. It went through a 4-byte record, hence
    // the rounding.
    EXPECT_EQ(part::xyzmh_ptmass(part::ihacc, j), static_cast<double>(r4(value(i, 4))));
    EXPECT_EQ(part::vxyz_ptmass(3, j), -value(i, 7));
    EXPECT_EQ(part::xyzh(4, i), 0.0);  // the particle is removed
  }
}

// Damaged and foreign files: each gives its status, and none is read past its records.
struct damage_case {
  // Becomes the last part of the test's name, so it has to be unique and made of letters, digits
  // or underscores.
  const char* name;
  // Must leave the damaged file at the path full, whichever dump it starts from, because both
  // readers are given that path.
  void (*damage)(DumpStore&, const std::string& full, const std::string& small);
  // Chooses the reader, not the kind of file: a full dump can be handed to the small reader and
  // the reverse.
  bool small_reader;
  // Zero also selects the checks for a finished read; another value selects the checks that the
  // store stayed empty.
  int expected;
  // Text the log must contain. An empty string skips that check.
  const char* message;
};

// Leaves the full dump as written, for the plain read and for handing an undamaged full dump to
// the small reader.
void keep(DumpStore&, const std::string&, const std::string&) {}
void remove_file(DumpStore&, const std::string& full, const std::string&) { std::filesystem::remove(full); }
void other_byte_order(DumpStore&, const std::string& full, const std::string&) {
  std::string b = corvane_test::file_bytes(full);
  // every 4-byte word reversed: markers and integers read in the other order
  for (std::size_t i = 0; i + 4 <= b.size(); i += 4) std::swap(b[i], b[i + 3]), std::swap(b[i + 1], b[i + 2]);
  corvane_test::put_bytes(full, b);
}
void small_as_full(DumpStore&, const std::string& full, const std::string& small) {
  std::filesystem::copy_file(small, full, std::filesystem::copy_options::overwrite_existing);
}
// Keeps the first n bytes. An n at or beyond the end of the file leaves it whole, so a caller must
// pass less than the file size to do damage.
void cut_at(const std::string& p, std::size_t n) {
  corvane_test::put_bytes(p, corvane_test::file_bytes(p).substr(0, n));
}
void cut_in_header(DumpStore&, const std::string& full, const std::string&) { cut_at(full, 300); }
void cut_after_header(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  // Drops the record with the number of array blocks too, so the file ends right behind the last
  // header section.
  d.rec.resize(static_cast<std::size_t>(d.nblockarrays));
  d.write(full);
}
void cut_in_arrays(DumpStore&, const std::string& full, const std::string&) {
  cut_at(full, corvane_test::file_bytes(full).size() - 200);
}
// The values are template arguments so that each instance is a plain function and fits the damage
// pointer. Field 0 is the 8-byte element count and fields 1 to 8 are the array counts.
template <int field, std::int64_t val, int block = 1>
void block_field(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  d.set_block(block, field, val);
  d.write(full);
}
template <std::int32_t n>
void block_count(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  const std::int32_t count = n;
  std::memcpy(d.at(d.nblockarrays).data(), &count, 4);
  d.write(full);
}
template <std::int64_t n>
void particle_total(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  // The 4-byte item gets the low half of n, which is 0 for 2 to the power 40. The reader can see
  // such a total just in the 8-byte item of section 5.
  d.set_item<std::int32_t>(1, "nparttot", static_cast<std::int32_t>(n));
  d.set_item<std::int64_t>(5, "nparttot", n);
  d.write(full);
}
void header_count_too_big(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  const std::int32_t n = 1000;  // the section's records hold far fewer
  // Section 6 holds the default reals. Its count alone is raised, so reading 1000 tags or values
  // runs past the end of the record that follows.
  std::memcpy(d.at(d.section[6]).data(), &n, 4);
  d.write(full);
}
template <std::int32_t n>
void nblocks_item(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  d.set_item<std::int32_t>(1, "nblocks", n);
  d.write(full);
}
void no_ntypes(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  d.hide_item(1, "ntypes");
  d.write(full);
}
void no_massoftype(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  d.hide_item(6, "massoftype");
  d.write(full);
}
void bad_array_marker(DumpStore&, const std::string& full, const std::string&) {
  std::string b = corvane_test::file_bytes(full);
  dump_records d = dump_records::of(full);
  // the tail marker of the first tag record after the block headers
  std::size_t pos = 0;
  // A record takes its data plus two 4-byte markers, so the sum gives the byte where the first tag
  // record starts.
  for (int i = 0; i < d.nblockarrays + 3; ++i) pos += d.rec[static_cast<std::size_t>(i)].size() + 8;
  // Past the 4-byte head marker and the 16 characters of the tag lies the first byte of the tail
  // marker. Head and tail then disagree while the data is untouched.
  b[pos + 4 + 16] = 'X';
  corvane_test::put_bytes(full, b);
}
void no_positions(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  const int first = d.nblockarrays + 3;
  for (int i = first; i < static_cast<int>(d.rec.size()); i += 2) {
    // The data and the array count stay as they are, so the file is well formed and just the tag
    // is unknown to the reader.
    if (cv::fort::trim(d.at(i)) == "y") d.at(i) = cv::fort::fixed("yy", 16);
  }
  d.write(full);
}
void short_y_record(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  for (int i = d.nblockarrays + 3; i < static_cast<int>(d.rec.size()); i += 2) {
    if (cv::fort::trim(d.at(i)) == "y") {
      // The record keeps 24 of its 56 bytes, so reading seven values runs past its end.
      d.at(i + 1).resize(3 * sizeof(double));  // fewer values than the block's particles
      break;
    }
  }
  d.write(full);
}
void small_marked_full(DumpStore&, const std::string& full, const std::string& small) {
  dump_records d = dump_records::of(small);
  // The first letter of the identifier tells a full dump from a small one. The rest still
  // describes a small dump, so the refusal must come from that letter.
  d.at(1)[0] = 'F';
  d.write(full);
}
void small_of_other_code(DumpStore&, const std::string& full, const std::string& small) {
  dump_records d = dump_records::of(small);
  d.at(1).replace(d.at(1).find("Corvane"), 7, "tarvo  ");
  d.write(full);
}
void single_precision_full(DumpStore& s, const std::string& full, const std::string&) {
  int ierr = 0;
  // Replaces the full dump with a new file opened in single precision under a full-dump
  // identifier, and closes it with no header or arrays behind it.
  cv::dump_utils::open_dumpfile_w(40, full, cv::fort::fixed("FT:Corvane", 100), ierr, true);
  cv::fort::close(40);
  (void)s;
}

// A count of block sets and a count of array blocks that give two array blocks per set for
// far more sets than the file holds.
void huge_block_set_count(DumpStore&, const std::string& full, const std::string&) {
  dump_records d = dump_records::of(full);
  d.set_item<std::int32_t>(1, "nblocks", 1000000000);
  // Two thousand million blocks over one thousand million sets is exactly two per set, so the
  // ratio check passes and the number of sets itself has to be refused. That is why this case
  // expects the message about nblocks.
  const std::int32_t count = 2000000000;
  std::memcpy(d.at(d.nblockarrays).data(), &count, 4);
  d.write(full);
}

// One test for each damage_case, with a freshly filled store and freshly written files, so no case
// sees the damage of another.
class DumpDamage : public DumpStore, public ::testing::WithParamInterface<damage_case> {};

TEST_P(DumpDamage, GivesItsStatus) {
  const damage_case& c = GetParam();
  fill_store();
  const std::string full = write_full();
  const std::string small = write_small();
  // Both dumps are written before the damage, since some cases build the file at full from the
  // small one.
  c.damage(*this, full, small);
  forget();
  clear_log();
  const int ierr = c.small_reader ? read_small(full) : read_full(full);
  EXPECT_EQ(ierr, c.expected) << log();
  if (c.message[0] != '\0') {
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
  }
  // These bounds must hold whatever the status, because later loops over the store rely on the
  // counts fitting the arrays.
  EXPECT_LE(part::nptmass, part::maxptmass);
  EXPECT_LE(part::npart, cv::dim::maxp);
  const bool finished = log().find(" <<< finished reading") != std::string::npos;
  if (c.expected == 0) {
    EXPECT_TRUE(finished) << log();
    EXPECT_EQ(part::npart, np);
    return;
  }
  // a failed read has not finished and leaves no particle count that the file did not
  // deliver (the store was emptied before the read)
  EXPECT_FALSE(finished) << log();
  // The counts per type are summed as well, since npart could be zero while a type count from the
  // header was left behind.
  int types = 0;
  for (int k = 1; k <= part::maxtypes; ++k) types += part::npartoftype(k);
  EXPECT_EQ(part::npart, 0) << log();
  EXPECT_EQ(part::nptmass, 0) << log();
  EXPECT_EQ(types, 0) << log();
}

// A named pipe with no writer would make the read wait for ever: it is refused unread by both
// readers, naming it.
TEST_F(DumpRoundTrip, NamedPipeIsRefusedNamingIt) {
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small ? "small reader" : "full reader");
    corvane::testing_pipe::named_pipe pipe(path("pipe_00000"));
    // Without this stop a pipe that could not be made would be refused as a missing file, and the
    // test would no longer be about pipes.
    ASSERT_TRUE(pipe.made());
    forget();
    clear_log();
    EXPECT_EQ(small ? read_small(pipe.path()) : read_full(pipe.path()), cv::dump_utils::ierr_fileopen);
    EXPECT_NE(log().find("error opening file " + pipe.path() + ": not a regular file"), std::string::npos) << log();
    // The refusal must leave the pipe in place, neither removed nor replaced by an ordinary file.
    EXPECT_TRUE(pipe.still_a_pipe());
  }
}

// Several causes share a status, so the message tells them apart: 7 stands for a bad number of
// array blocks or of block sets. The element count of 2 to the power 31 plus 5 would turn negative
// in 32 bits, and so has to be checked at its full width.
INSTANTIATE_TEST_SUITE_P(
    Files, DumpDamage,
    ::testing::Values(
        damage_case{"Intact", keep, false, 0, ""},
        damage_case{"MissingFile", remove_file, false, 1, "error opening file"},
        damage_case{"OtherByteOrder", other_byte_order, false, 2, "wrong endian?"},
        damage_case{"SmallDumpToFullReader", small_as_full, false, cv::readwrite_dumps::is_small_dump,
                    "file is not a Corvane full dump"},
        damage_case{"FullDumpToSmallReader", keep, true, 1, " *** this file appears to be a small dump written in"},
        damage_case{"SmallReaderGivenAFullIdentifier", small_marked_full, true, 2,
                    "this routine only works for small dump files, aborting..."},
        damage_case{"SmallReaderGivenTheOtherCode", small_of_other_code, true, 3,
                    "this routine only works for corvane small dump files, aborting..."},
        damage_case{"FullIdentifierInSinglePrecision", single_precision_full, false, 4,
                    "re-compile with DOUBLEPRECISION=no"},
        damage_case{"CutInsideHeader", cut_in_header, false, cv::fort::iostat_bad_marker, "error reading header from file"},
        damage_case{"CutAfterHeader", cut_after_header, false, 666, " <<< ERROR! end of file reached in data read"},
        damage_case{"CutInsideArrays", cut_in_arrays, false, 666, " <<< ERROR! end of file reached in data read"},
        damage_case{"DamagedArrayRecord", bad_array_marker, false, 8, " <<< ERROR! end of file reached"},
        damage_case{"HeaderCountBeyondItsRecords", header_count_too_big, false, cv::fort::iostat_past_record,
                    "error reading header from file"},
        damage_case{"ZeroArrayBlocks", block_count<0>, false, 7, "error 7 in readdump, narraylengths="},
        damage_case{"FiveArrayBlocks", block_count<5>, false, 7, "error 7 in readdump, narraylengths="},
        damage_case{"NegativeBlockSets", nblocks_item<-1>, false, 7, "error 7 in readdump, nblocks="},
        damage_case{"ZeroBlockSets", nblocks_item<0>, false, 7, "error 7 in readdump, nblocks="},
        damage_case{"FewerParticlesThanHeader", block_field<0, 3>, false, 8, "ERROR in read_dump: npart wrong"},
        damage_case{"MoreParticlesThanHeader", particle_total<3>, false, 8,
                    "block sets hold more particles than the header total"},
        damage_case{"NegativeParticleTotal", particle_total<-5>, false, 5,
                    "particle count in dump header out of range"},
        damage_case{"HugeParticleTotal", particle_total<(std::int64_t{1} << 40)>, false, 5,
                    "particle count in dump header out of range"},
        damage_case{"HugeBlockSetCount", huge_block_set_count, false, 7, "error 7 in readdump, nblocks="},
        damage_case{"LargestBlockSetCount", nblocks_item<2147483647>, false, 7, "error 7 in readdump, narraylengths="},
        damage_case{"ElementCountBeyond32Bits", block_field<0, (std::int64_t{1} << 31) + 5>, false, 8,
                    "ERROR in read_dump: npart in block is outside 0 to 2147483647:"},
        damage_case{"ThousandAndOneSinks", block_field<0, 1001, 2>, false, 9,
                    "error in readdump: nptmass = "},
        damage_case{"NegativeSinkCount", block_field<0, -2, 2>, false, 10, "nptmass < 0 in dump header"},
        damage_case{"NegativeArrayCount", block_field<4, -1>, false, 9,
                    "ERROR in read_dump: negative array count in block header"},
        damage_case{"NegativeSinkArrayCount", block_field<6, -1, 2>, false, 9,
                    "ERROR in read_dump: negative array count in block header"},
        damage_case{"NoArraysAnnounced", block_field<6, 0>, false, 9, "ERROR: x, y, z or h not found in file"},
        damage_case{"ShortYRecord", short_y_record, false, cv::fort::iostat_past_record,
                    "error reading arrays from file"},
        damage_case{"MissingY", no_positions, false, 9, "ERROR: x, y, z or h not found in file"},
        damage_case{"NoTypeCount", no_ntypes, false, 4, "error extracting necessary information from file header"},
        damage_case{"NoMasses", no_massoftype, false, 4, "*** ERROR reading massoftype from dump header ***"}),
    [](const ::testing::TestParamInfo<damage_case>& i) { return std::string(i.param.name); });

// A tag that appears a second time in a block, repeated or renamed onto another array's
// tag, is reported with its status and never read over the array taken first.
void insert_second_x(corvane_test::dump_records& d) {
  for (int i = d.nblockarrays + 3; i < static_cast<int>(d.rec.size()); i += 2) {
    if (cv::fort::trim(d.at(i)) != "x") continue;
    std::string zeros(d.at(i + 1).size(), '\0');
    // The second x is all zeros, so reading it over the first would wipe the positions and be
    // noticed by the caller's comparison.
    d.rec.insert(d.rec.begin() + i + 2, {d.at(i), zeros});
    // The loop must end here: its next step would land on the inserted x and insert another,
    // without end.
    break;
  }
  // one more 8-byte real array announced in block 1
  const auto n = corvane_test::value_at<std::int32_t>(d.at(d.nblockarrays + 1), 2 + 5);  // after the 8-byte count
  // Field 6 is the array count at index 5, the default reals. Announcing the extra array keeps the
  // header in step with the records, so the repeated tag is the sole fault.
  d.set_block(1, 6, n + 1);
}
void rename_divv_onto_x(corvane_test::dump_records& d) {
  for (int i = d.nblockarrays + 3; i < static_cast<int>(d.rec.size()); i += 2) {
    // The number of arrays does not change here, so the header needs no edit. The renamed array
    // comes in addition to the true x.
    if (cv::fort::trim(d.at(i)) == "divv") d.at(i) = cv::fort::fixed("x", 16);
  }
}

TEST_F(DumpRoundTrip, RepeatedOrRenamedTagIsReportedNotReadOver) {
  const struct {
    const char* name;
    void (*damage)(corvane_test::dump_records&);
  } cases[] = {{"repeated x", insert_second_x}, {"divv renamed x", rename_divv_onto_x}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The store is filled anew for each case because forget() emptied it in the one before.
    fill_store();
    const std::string full = write_full();
    corvane_test::dump_records d = corvane_test::dump_records::of(full);
    c.damage(d);
    d.write(full);
    forget();
    clear_log();
    EXPECT_EQ(read_full(full), cv::readwrite_dumps_tagged::ierr_duplicate_tag) << log();
    EXPECT_NE(log().find("ERROR: array x appears twice in block"), std::string::npos) << log();
    EXPECT_NE(log().find("WARNING! read_dump: error reading arrays from file"), std::string::npos) << log();
    // The read fails, yet the first x array must be there in full, which shows that the second was
    // not copied over it.
    for (int i = 1; i <= np; ++i) EXPECT_EQ(part::xyzh(1, i), value(i, 1)) << i;
  }
}

// A program that never selects the dump procedures still writes and reads through the slots
// (under ctest this test runs in a process of its own, where nothing has selected them).
TEST_F(DumpRoundTrip, SlotsUsedBeforeTheSelectionWriteAndReadTheTaggedFormat) {
  fill_store();
  const std::string p = path("unselected_00000");
  // The call goes through the slot with no init_readwrite_dumps() before it in this test, so the
  // first use has to set the slots up itself.
  cv::readwrite_dumps::write_fulldump(2.5, p, {});
  forget();
  int ierr = -99;
  cv::readwrite_dumps::read_dump(p, tfile, hfactfile, iu, cv::fort::stdout_unit, 0, 1, ierr, {});
  ASSERT_EQ(ierr, 0) << log();
  EXPECT_EQ(tfile, 2.5);
  EXPECT_EQ(part::npart, np);
  for (int i = 1; i <= np; ++i) EXPECT_EQ(part::xyzh(1, i), value(i, 1)) << i;
  // The flag is reached through a pointer that the selection fills in, so it is checked before it
  // is followed.
  ASSERT_NE(cv::readwrite_dumps::opened_full_dump, nullptr);
  EXPECT_TRUE(*cv::readwrite_dumps::opened_full_dump);
  EXPECT_EQ(cv::readwrite_dumps::read_dump, &cv::readwrite_dumps_tagged::read_dump_tagged);
}

TEST(DumpSlots, ReaderSlotsAndFlagsAfterSelection) {
  cv::readwrite_dumps::init_readwrite_dumps();
  cv::readwrite_dumps::init_readwrite_dumps();  // a second selection changes nothing
  EXPECT_EQ(cv::readwrite_dumps::read_dump, &cv::readwrite_dumps_tagged::read_dump_tagged);
  EXPECT_EQ(cv::readwrite_dumps::read_smalldump, &cv::readwrite_dumps_tagged::read_smalldump_tagged);
  EXPECT_EQ(cv::readwrite_dumps::write_smalldump, &cv::readwrite_dumps_tagged::write_smalldump_tagged);
  ASSERT_NE(cv::readwrite_dumps::opened_full_dump, nullptr);
  std::ostringstream log;
  // Collects what the readers print in a local stream. The stream must be detached before the test
  // ends, or the unit would keep a pointer to a destroyed object.
  cv::fort::attach(cv::fort::stdout_unit, &log);
  double t = 0, h = 0;
  int ierr = 0;
  cv::readwrite_dumps::read_dump("no_such_dump_file", t, h, 17, 6, 0, 1, ierr, {});
  EXPECT_EQ(ierr, 1);
  EXPECT_TRUE(*cv::readwrite_dumps::opened_full_dump);  // set before the file is opened
  cv::readwrite_dumps::read_smalldump("no_such_dump_file", t, h, 17, 6, 0, 1, ierr, {});
  // The small reader clears the flag that the full reader has just set, even though its file does
  // not exist either.
  EXPECT_FALSE(*cv::readwrite_dumps::opened_full_dump);
  cv::fort::detach(cv::fort::stdout_unit);
}

}  // namespace
