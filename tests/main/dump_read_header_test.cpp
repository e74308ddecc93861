// Unpacking a dump header into the run's variables, the header tags of untagged files, the
// checks and limits of one block set, and a dump without tags read by position.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "main/dump_read_fixture.hpp"

namespace cv = corvane;
namespace part = corvane::part;
namespace du = corvane::dump_utils;
namespace rdt = corvane::readwrite_dumps_tagged;
using corvane_test::DumpStore;

namespace {

// Makes a header with fill_header, lets a test alter it, and unpacks it with unfill_header. The
// accessors are public because the check functions of header_case receive a const HeaderUnpack
// from outside the class and cannot reach the protected members of DumpStore.
class HeaderUnpack : public DumpStore {
 public:
  int sets() const { return nblocks; }
  double time() const { return tfile; }
  double hfile() const { return hfactfile; }
  std::string text() const { return log(); }
  // The header the dump writers make, for 10 gas particles at time 1.5.
  du::dump_h written() {
    set_run_values(v);
    cv::part::massoftype.fill(0.0);
    cv::part::massoftype(1) = v.m_gas;
    fort_arr8 ntypes{};
    ntypes(1) = 10;
    du::dump_h hdr = du::allocate_header();
    int ierr = 0;
    rdt::fill_header(false, 1.5, 10, ntypes, 1, 0, hdr, ierr);
    EXPECT_EQ(ierr, 0);
    // Blanks the modules once the header holds the values: polyk becomes 0, the units 1 and ieos
    // 1. What a module holds after unfill is then not left over from set_run_values.
    forget();
    return hdr;
  }
  using fort_arr8 = cv::fort::arr<std::int64_t, 8>;
  // Renames every entry with the tag, so an array item such as massoftype disappears whole. Values
  // and positions stay, and the new name is padded to 16 characters.
  static void rename(cv::fort::vec<std::string>& tags, std::string_view tag, std::string_view to = "zz_absent") {
    for (long i = tags.lbound(); i <= tags.ubound(); ++i) {
      if (cv::fort::trim(tags(i)) == tag) tags(i) = cv::fort::fixed(to, 16);
    }
  }
  // Index of the first entry with the tag, or 0 when there is none. Callers use the result as a
  // subscript without testing it, so the tag must exist in that section.
  static long position(const cv::fort::vec<std::string>& tags, std::string_view tag) {
    for (long i = tags.lbound(); i <= tags.ubound(); ++i) {
      if (cv::fort::trim(tags(i)) == tag) return i;
    }
    return 0;
  }
  int unfill(const du::dump_h& hdr, bool corvanedump = true, bool tagged = true) {
    // Starts at -1, as do nparttot, nblocks and alphafile, so an output left unset cannot pass for
    // a good one.
    int ierr = -1;
    rdt::unfill_header(hdr, corvanedump, tagged, nparttot, nblocks, part::npart, part::npartoftype, tfile, hfactfile,
                       alphafile, cv::fort::stdout_unit, 0, 1, ierr);
    return ierr;
  }
  std::int64_t nparttot = -1;
  int nblocks = -1;
  double alphafile = -1.0;
};

TEST_F(HeaderUnpack, WrittenHeaderRestoresTheRun) {
  const du::dump_h hdr = written();
  EXPECT_EQ(unfill(hdr), 0) << log();
  EXPECT_EQ(nparttot, 10);
  EXPECT_EQ(part::npart, 10);
  EXPECT_EQ(nblocks, 1);
  EXPECT_EQ(part::npartoftype(1), 10);
  EXPECT_EQ(tfile, 1.5);
  EXPECT_EQ(hfactfile, v.hfact);
  EXPECT_EQ(alphafile, v.alpha);
  EXPECT_EQ(cv::units::udist, v.udist);
  EXPECT_EQ(cv::units::unit_velocity, v.udist / v.utime);  // derived units follow
  // The expected value goes through the factors 1.5 and 2/3 in this order because the round trip
  // need not return 0.0025 to the last bit, and the comparison is exact.
  EXPECT_EQ(cv::eos::polyk, 2.0 / 3.0 * (1.5 * v.polyk));
  EXPECT_EQ(part::massoftype(1), v.m_gas);
  EXPECT_EQ(cv::checkconserved::etot_in, v.etot);
  const std::string out = log();
  for (const char* line : {" npart = ", " npart(total) = ", " setting isothermal sound speed^2 (polyk) = ",
                           " time = "}) {
    EXPECT_NE(out.find(line), std::string::npos) << line;
  }
  EXPECT_EQ(out.find("could not find"), std::string::npos) << out;
}

// One item missing or changed, and what the unpacking then does.
struct header_case {
  const char* name;
  std::function<void(du::dump_h&)> change;
  bool corvanedump;
  int expected;
  const char* message;  // "" for none
  std::function<void(const HeaderUnpack&)> check;
};

// HeaderUnpack already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class HeaderCases : public HeaderUnpack, public ::testing::WithParamInterface<header_case> {};

TEST_P(HeaderCases, RepairsOrRefuses) {
  const header_case& c = GetParam();
  du::dump_h hdr = written();
  // Must follow written(), whose forget() sets ieos back to 1: two of the cases set ieos to 3 in
  // their change.
  c.change(hdr);
  EXPECT_EQ(unfill(hdr, c.corvanedump), c.expected) << log();
  // An empty message skips the search and does not claim that the log is silent.
  if (c.message[0] != '\0') {
    EXPECT_NE(log().find(c.message), std::string::npos) << log();
  }
  if (c.check) c.check(*this);
}

// Sets the type count in both integer sections, so that they agree. Both must carry the ntypes
// tag, since position returns 0 for a missing one.
void set_ntypes(du::dump_h& h, int n) {
  h.intvals(HeaderUnpack::position(h.inttags, "ntypes")) = n;
  h.int8vals(HeaderUnpack::position(h.int8tags, "ntypes")) = n;
}
std::size_t occurrences(const std::string& s, const std::string& what) {
  std::size_t n = 0;
  // Advances by one character after a match, so overlapping matches would count too.
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// Rows expecting 0 carry on, with a default or a message where something is missing. The other
// codes are 1 for no RK2 in another code's dump, 2 for a zero qfacdisc with ieos 3, 4 for missing
// masses or type count, and 5 for a missing or out of range particle total. The first field
// becomes part of the test name, so it must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Items, HeaderCases,
    ::testing::Values(
        header_case{"NoBlockCount", [](du::dump_h& h) { HeaderUnpack::rename(h.inttags, "nblocks"); }, true, 0,
                    "number of MPI blocks not read: assuming 1",
                    [](const HeaderUnpack& u) { EXPECT_EQ(u.sets(), 1); }},
        header_case{"TenTypes", [](du::dump_h& h) { set_ntypes(h, 10); }, true, 0, " READING ONLY FIRST ",
                    [](const HeaderUnpack& u) {
                      const std::string s = u.text();
                      EXPECT_EQ(occurrences(s, "WARNING: number of particle types in file exceeds array limits"), 2u);
                      // The masses within the array limits are still read: this is the m_gas that
                      // written() stored.
                      EXPECT_EQ(part::massoftype(1), 1.0e-7);
                    }},
        header_case{"NoDistanceUnit", [](du::dump_h& h) { HeaderUnpack::rename(h.real8tags, "udist"); }, true, 0,
                    "ERROR reading units from dump file, assuming default",
                    [](const HeaderUnpack&) {
                      // Only udist is hidden, yet all three units must be 1: the mass and time
                      // units still in the header are not taken on their own.
                      EXPECT_EQ(cv::units::udist, 1.0);
                      EXPECT_EQ(cv::units::umass, 1.0);
                      EXPECT_EQ(cv::units::utime, 1.0);
                    }},
        header_case{"NoEnergyReference", [](du::dump_h& h) { HeaderUnpack::rename(h.realtags, "etot_in"); }, true, 0,
                    "ERROR reading values to verify conservation laws.  Resetting initial values.",
                    [](const HeaderUnpack&) { EXPECT_EQ(cv::checkconserved::get_conserv, 1.0); }},
        header_case{"LocallyIsothermalWithoutQ",
                    [](du::dump_h& h) {
                      cv::eos::ieos = 3;
                      // The tag stays and only the value becomes 0, so this reaches the range
                      // check and not the message for a missing item.
                      h.realvals(HeaderUnpack::position(h.realtags, "qfacdisc")) = 0.0;
                    },
                    true, 2, "ERROR: qfacdisc <= 0", nullptr},
        header_case{"LocallyIsothermalWithQ", [](du::dump_h&) { cv::eos::ieos = 3; }, true, 0, " qfacdisc = ",
                    nullptr},
        header_case{"NoDiscProfileIndex", [](du::dump_h& h) { HeaderUnpack::rename(h.realtags, "qfacdisc"); }, true,
                    0, " ERROR: could not find qfacdisc", nullptr},
        header_case{"NoMasses", [](du::dump_h& h) { HeaderUnpack::rename(h.realtags, "massoftype"); }, true, 4,
                    "*** ERROR reading massoftype from dump header ***", nullptr},
        header_case{"TooFewMasses",
                    [](du::dump_h& h) {
                      // The masses are consecutive entries starting at p. Entries p to p + 3 keep
                      // their tag and the next four lose it, so some masses are found but not
                      // enough.
                      const long p = HeaderUnpack::position(h.realtags, "massoftype");
                      for (long i = p + 4; i < p + 8; ++i) h.realtags(i) = cv::fort::fixed("zz", 16);
                    },
                    true, 4, "*** ERROR reading massoftype from dump header ***", nullptr},
        header_case{"NoGamma", [](du::dump_h& h) { HeaderUnpack::rename(h.realtags, "gamma"); }, true, 0,
                    "WARNING! compiled for isothermal equation of state but gamma /= 1",
                    [](const HeaderUnpack&) { EXPECT_EQ(cv::eos::gamma, 0.0); }},
        header_case{"OtherCodeWithoutRK2", [](du::dump_h& h) { HeaderUnpack::rename(h.realtags, "RK2"); }, false, 1,
                    " ERROR: could not find RK2", nullptr},
        header_case{"OtherCodeWithRK2", [](du::dump_h&) {}, false, 0, "",
                    [](const HeaderUnpack& u) {
                      // The header still holds masses and hfact, but with corvanedump false
                      // neither is taken, so both keep their blank zeros.
                      EXPECT_EQ(part::massoftype(1), 0.0);
                      EXPECT_EQ(u.hfile(), 0.0);
                    }},
        header_case{"TimeUnderItsOldTag", [](du::dump_h& h) { HeaderUnpack::rename(h.realtags, "time", "gt"); }, true,
                    0, "", [](const HeaderUnpack& u) { EXPECT_EQ(u.time(), 1.5); }},
        header_case{"NoTypeCount",
                    [](du::dump_h& h) {
                      HeaderUnpack::rename(h.inttags, "ntypes");
                      HeaderUnpack::rename(h.int8tags, "ntypes");
                    },
                    true, 4, "", nullptr},
        header_case{"NoParticleTotal", [](du::dump_h& h) { HeaderUnpack::rename(h.inttags, "nparttot"); }, true, 5, "",
                    nullptr},
        header_case{"NegativeParticleTotal",
                    [](du::dump_h& h) { h.int8vals(HeaderUnpack::position(h.int8tags, "nparttot")) = -1; }, true, 5,
                    "particle count in dump header out of range", nullptr},
        header_case{"ParticleTotalAboveTheSystemLimit",
                    [](du::dump_h& h) {
                      // One above the limit, as the case before is one below zero; the value goes
                      // into the 8-byte section.
                      h.int8vals(HeaderUnpack::position(h.int8tags, "nparttot")) = cv::dim::maxp_hard + 1;
                    },
                    true, 5, "particle count in dump header out of range", nullptr}),
    [](const ::testing::TestParamInfo<header_case>& i) { return std::string(i.param.name); });

TEST(HeaderTagsByPosition, UntaggedSectionsGetTheirTags) {
  du::dump_h hdr = du::allocate_header({.nint = 8, .nint8 = 9, .nreal = 60, .nreal8 = 3});
  // The counts are set by hand because no file is read here; fake_header_tags gets a header with
  // counts but no names.
  hdr.nums(du::i_int) = 8;
  hdr.nums(du::i_int8) = 9;
  hdr.nums(du::i_real) = 60;
  hdr.nums(du::i_real8) = 3;
  rdt::fake_header_tags(hdr, true, false, 8);
  EXPECT_EQ(cv::fort::trim(hdr.inttags(1)), "nparttot");
  // Position 6 is the last of five npartoftype entries, at 2 to 6, which puts nblocks at 7 and
  // isink at 8.
  EXPECT_EQ(cv::fort::trim(hdr.inttags(6)), "npartoftype");
  EXPECT_EQ(cv::fort::trim(hdr.inttags(7)), "nblocks");
  EXPECT_EQ(cv::fort::trim(hdr.inttags(8)), "isink");
  // The 8-byte section has room for eight types after the total: 1 + 8 = 9.
  EXPECT_EQ(cv::fort::trim(hdr.int8tags(9)), "npartoftype");
  EXPECT_EQ(cv::fort::trim(hdr.realtags(5)), "RK2");
  EXPECT_EQ(cv::fort::trim(hdr.realtags(14)), "qfacdisc");
  // The five masses fill 15 to 19, straight after qfacdisc at 14. Position 20 must stay blank,
  // since a name there would make the reader take an unrelated number for a known item.
  EXPECT_EQ(cv::fort::trim(hdr.realtags(19)), "massoftype");
  EXPECT_EQ(cv::fort::trim(hdr.realtags(20)), "");
  EXPECT_EQ(cv::fort::trim(hdr.realtags(43)), "accretedmass2");
  EXPECT_EQ(cv::fort::trim(hdr.realtags(49)), "zmax");
  EXPECT_EQ(cv::fort::trim(hdr.realtags(50)), "");
  EXPECT_EQ(cv::fort::trim(hdr.real8tags(3)), "utime");
  // the other code's dump gets only the first five reals
  du::dump_h other = du::allocate_header({.nreal = 20});
  other.nums(du::i_real) = 20;
  rdt::fake_header_tags(other, false, false, 8);
  EXPECT_EQ(cv::fort::trim(other.realtags(5)), "RK2");
  EXPECT_EQ(cv::fort::trim(other.realtags(6)), "");
}

// ---------------------------------------------------------------------------------------
// One block set
// ---------------------------------------------------------------------------------------
struct limits_case {
  // Inputs: particles in the set, sets in the file, number of processes, this process counted from
  // 0, and the set counted from 1. The second line holds the expected offset and count.
  std::int64_t npartblock;
  int nblocks, nthreads, id, iblock;
  int noffset, npartread;
};
class BlockLimits : public ::testing::TestWithParam<limits_case> {};
TEST_P(BlockLimits, ShareOfThisProcess) {
  const limits_case& c = GetParam();
  int noffset = -1, npartread = -1;
  rdt::get_blocklimits(c.npartblock, c.nblocks, c.nthreads, c.id, c.iblock, noffset, npartread);
  EXPECT_EQ(noffset, c.noffset);
  EXPECT_EQ(npartread, c.npartread);
}
// With one set the particles are split: 1001 on two processes gives 501 from offset 0 and 500 from
// offset 501. With several sets each goes whole to one process, and the others read 0 from it.
INSTANTIATE_TEST_SUITE_P(Cases, BlockLimits,
                         ::testing::Values(limits_case{1000, 1, 1, 0, 1, 0, 1000},
                                           limits_case{1001, 1, 2, 0, 1, 0, 501},
                                           limits_case{1001, 1, 2, 1, 1, 501, 500},
                                           limits_case{40, 4, 2, 0, 2, 0, 40},   // sets 1, 2 to process 0
                                           limits_case{40, 4, 2, 0, 3, 0, 0},    // set 3 to process 1
                                           limits_case{40, 4, 2, 1, 4, 0, 40},
                                           limits_case{40, 2, 2, 1, 1, 0, 0}));

TEST(BlockLimitsStops, NegativeOversizedAndIndivisible) {
  std::ostringstream log;
  cv::fort::attach(cv::fort::stdout_unit, &log);
  int noffset = 0, npartread = 0;
  EXPECT_THROW(rdt::get_blocklimits(-1, 1, 1, 0, 1, noffset, npartread), cv::io::program_exit);
  // 2^31 is one more than a 32-bit int can hold, and npartread is an int.
  EXPECT_THROW(rdt::get_blocklimits(std::int64_t{1} << 31, 1, 1, 0, 1, noffset, npartread), cv::io::program_exit);
  // Two sets cannot be shared evenly among three processes, unlike the four sets on two processes
  // above.
  EXPECT_THROW(rdt::get_blocklimits(10, 2, 3, 0, 1, noffset, npartread), cv::io::program_exit);
  EXPECT_NE(log.str().find(" ERROR: rearrangement of "), std::string::npos);
  // Detached before the local stream goes out of scope, because the unit was given its address.
  cv::fort::detach(cv::fort::stdout_unit);
}

TEST(BlockHeaderCheck, SinkCountsAndMagneticBlock) {
  std::ostringstream log;
  cv::fort::attach(cv::fort::stdout_unit, &log);
  cv::fort::array2<std::int32_t> nums(8, 4);
  std::int64_t nhydro = 0;
  int nptmass = -1, ierr = 0;
  // One length per array block: particles first, sinks second, the magnetic arrays fourth.
  std::array<std::int64_t, 4> ilen{100, 2, 0, 0};
  rdt::check_block_header(2, 1, ilen, nums, 100, nhydro, nptmass, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nhydro, 100);
  EXPECT_EQ(nptmass, 2);
  // sink arrays announced for no sinks: warned and passed over
  ilen = {100, 0, 0, 0};
  // Announces 17 arrays of kind 6 in the sink block whose length is now 0. The entry stays set for
  // the calls below.
  nums(6, 2) = 17;
  rdt::check_block_header(2, 1, ilen, nums, 100, nhydro, nptmass, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nptmass, 0);
  EXPECT_NE(log.str().find("got nptmass = 0 from header, but file has sink info (skipping...)"), std::string::npos);
  // a magnetic block of another length than the particles
  ilen = {100, 0, 0, 99};
  rdt::check_block_header(4, 1, ilen, nums, 100, nhydro, nptmass, ierr);
  EXPECT_EQ(ierr, 9);
  EXPECT_NE(log.str().find("ERROR: MHD dimensions differ from hydro "), std::string::npos);
  // the status of the block header read is kept
  ierr = 3;
  ilen = {100, 0, 0, 0};
  rdt::check_block_header(2, 1, ilen, nums, 100, nhydro, nptmass, ierr);
  EXPECT_EQ(ierr, 3);
  cv::fort::detach(cv::fort::stdout_unit);
}

TEST(ArrayTagsByPosition, ListsOfTheBlocksAndTypes) {
  // The vector counts from 0, so tags[3] is the fourth array. It is blanked again before each
  // later call, so that names from an earlier list cannot satisfy a check.
  std::vector<std::string> tags(64, std::string(16, ' '));
  rdt::fake_array_tags(1, du::i_real, tags, true);
  EXPECT_EQ(cv::fort::trim(tags[3]), "vx");
  // Only six 8-byte arrays are named for this code, positions and velocities; h is stored as a
  // 4-byte real, as the untagged dump below shows.
  EXPECT_EQ(cv::fort::trim(tags[6]), "");
  std::fill(tags.begin(), tags.end(), std::string(16, ' '));
  rdt::fake_array_tags(1, du::i_real, tags, false);
  EXPECT_EQ(cv::fort::trim(tags[4]), "h");
  std::fill(tags.begin(), tags.end(), std::string(16, ' '));
  rdt::fake_array_tags(2, du::i_real, tags, true);
  EXPECT_EQ(cv::fort::trim(tags[12]), "vz");
  std::fill(tags.begin(), tags.end(), std::string(16, ' '));
  rdt::fake_array_tags(3, du::i_real, tags, true);
  // The third block has no names by position, so its tags stay blank.
  EXPECT_EQ(cv::fort::trim(tags[0]), "");
}

// A dump of this code without tags: header and arrays known by position only.
class UntaggedDump : public DumpStore {};
// Writes the file record by record in the order the reader expects: identification, identifier,
// eight header sections, the count of array blocks, their headers, then the arrays. A record
// missing or out of place would shift everything after it.
TEST_F(UntaggedDump, ArraysAndHeaderTakenByPosition) {
  constexpr int n = 4;
  const std::string p = path("untagged");
  const int u = 40;
  ASSERT_EQ(cv::fort::open(u, p, {.stat = cv::fort::status::replace, .fm = cv::fort::form::unformatted}), 0);
  using W = cv::fort::record_writer;
  W().put(du::int1).put(static_cast<double>(du::int2)).put(du::int2).put(du::iversion).put(du::int1o).write(u);
  W().put_string("F :Corvane:2021.0.0: (hydro): 01/01/2026 00:00:00.0", 100).write(u);
  // Each section starts with its count as a record of its own. An empty section ends there; a
  // filled one goes on with the values only, where a tagged dump has a record of tags in between.
  auto count = [&](std::int32_t c) { W().put(c).write(u); };
  // section 1: nparttot, npartoftype x 5, nblocks, isink
  count(8);
  W w1;
  for (std::int32_t x : {n, n, 0, 0, 0, 0, 1, 0}) w1.put(x);
  w1.write(u);
  for (int k = 2; k <= 4; ++k) count(0);
  count(9);
  W w5;
  // The total, then eight type counts: all n particles are of the first type.
  w5.put(std::int64_t{n}).put(std::int64_t{n});
  for (int k = 2; k <= 8; ++k) w5.put(std::int64_t{0});
  w5.write(u);
  // section 6: time, dtmax, gamma, rhozero, RK2, hfact, ..., qfacdisc, massoftype x 5
  count(19);
  W w6;
  // Position alone gives these numbers their meaning: 3.0 is the time, 1.25 in sixth place hfact,
  // 0.75 in fourteenth qfacdisc, and 2e-6 in fifteenth the gas mass.
  for (double x : {3.0, 0.1, 1.0, 0.0, 0.15, 1.25, 1e-4, 0.3, 0.25, 0.5, 1.0, 1.0, 0.0, 0.75, 2e-6, 0.0, 0.0, 0.0, 0.0})
    w6.put(x);
  w6.write(u);
  count(0);
  count(3);
  W().put(1.0e13).put(2.0e33).put(3.0e6).write(u);
  count(2);
  W b1;
  b1.put(std::int64_t{n});
  // After the 8-byte length come eight array counts, one per kind: six arrays of doubles in the
  // sixth place and one of floats in the seventh. The arrays written below must match these
  // counts.
  for (std::int32_t x : {0, 0, 0, 0, 0, 6, 1, 0}) b1.put(x);
  b1.write(u);
  W b2;
  // The second block, for sinks, has length 0 and no arrays, so no array records follow for it.
  b2.put(std::int64_t{0});
  for (int k = 0; k < 8; ++k) b2.put(std::int32_t{0});
  b2.write(u);
  for (int k = 1; k <= 6; ++k) {
    W a;
    // Each value names its array and particle: 32 is the third array, z, of particle 2. Swapped
    // arrays or particles would therefore show.
    for (int i = 1; i <= n; ++i) a.put(10.0 * k + i);
    a.write(u);
  }
  W ah;
  // Multiples of 0.5 are exact in a float, so the comparison with the double read back can be
  // exact.
  for (int i = 1; i <= n; ++i) ah.put(static_cast<float>(0.5 * i));
  ah.write(u);
  // Closed before reading so that all records are in the file.
  cv::fort::close(u);

  cv::memory::allocate_memory(n);  // a store of this size already; no message about it
  EXPECT_EQ(read_full(p), 0) << log();
  EXPECT_EQ(part::npart, n);
  EXPECT_EQ(tfile, 3.0);
  EXPECT_EQ(hfactfile, 1.25);
  EXPECT_EQ(part::massoftype(1), 2e-6);
  EXPECT_EQ(cv::units::umass, 2.0e33);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(part::xyzh(1, i), 10.0 + i);
    EXPECT_EQ(part::xyzh(3, i), 30.0 + i);
    EXPECT_EQ(part::vxyzu(3, i), 60.0 + i);
    EXPECT_EQ(part::xyzh(4, i), 0.5 * i);
    // The file has no array of particle types, so gas must follow from the counts in the header.
    EXPECT_EQ(part::iphase(i), part::isetphase(part::igas, true));
  }
}

}  // namespace
