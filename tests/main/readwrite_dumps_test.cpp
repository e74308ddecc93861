// The full dump writer through its procedure slot, checked record by record against the
// layout of the full dump (computed here, not taken from the writer), and read back by an
// independent parse of the bytes and by a gfortran program; the GADGET snapshot writer.
#include "main/readwrite_dumps.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fortran_ref/gfortran_program.hpp"
#include "main/checkconserved.hpp"
#include "main/dump_records.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/setup_params.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "private_dir.hpp"

namespace fort = corvane::fort;
namespace fs = std::filesystem;
namespace part = corvane::part;
namespace rd = corvane::readwrite_dumps;
using corvane_test::records_of;
using corvane_test::value_at;

namespace {

// Array records scale with this count: an 8-byte column holds 400 bytes, a 4-byte one 200. The
// gfortran test spells the number out in its expected text "block 1 50 ...", so a change here must
// be made there too.
constexpr int ngas = 50;

// Fills the global particle, sink, option and unit state with values that tests recompute from the
// indices, so an array written in the wrong order or shifted by one element shows up as a wrong
// number. That state is shared by the whole process, so a test that changes an option the set-up
// does not assign has to put it back itself.
class FullDump : public ::testing::Test {
 protected:
  void SetUp() override {
    fort::attach(fort::stdout_unit, &log_);
    corvane::io::set_io_unit_numbers();
    corvane::options::set_default_options();
    corvane::memory::allocate_memory(ngas + 10);
    part::init_part();
    part::ndusttypes = 0;  // init_part leaves the dust species count, which adds mdust_in to the header
    corvane::eos::ieos = 3;
    corvane::eos::polyk = 0.04;
    corvane::eos::gamma = 1.0;
    corvane::eos::qfacdisc = 0.25;
    corvane::timestep::dtmax = 0.5;
    corvane::setup_params::rhozero = 3.5e-3;
    corvane::units::udist = 1.496e13;
    corvane::units::umass = 1.989e33;
    corvane::units::utime = 5.0226e6;
    corvane::units::unit_bfield = 12.5;
    part::npart = ngas;
    part::npartoftype(1) = ngas;
    part::massoftype(1) = 1.0e-6;
    for (int i = 1; i <= ngas; ++i) {
      // Component k stays between k and k + 0.5, so the columns cannot be mistaken for one
      // another. Particle 1 has x = 1/2 + 1 = 1.5 and h = 1/5 + 4 = 4.2.
      for (int k = 1; k <= 4; ++k) part::xyzh(k, i) = 1.0 / (i + k) + k;
      for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = -0.01 * i * k;
      part::iorig(i) = 1000 + i;
      // The bins cycle through 0 to 3, which gives the dt array four different values to check:
      // with dtmax = 0.5 they are 0.5, 0.25, 0.125 and 0.0625.
      part::ibin(i) = static_cast<std::int8_t>(i % 4);
      part::divcurlv(1, i) = 0.5f * static_cast<float>(i);
      // With every particle set to type 1 the writer leaves out the itype array. The record
      // indices used in most tests rest on that, because itype would come first in block 1 and
      // shift what follows by two records.
      part::iphase(i) = part::isetphase(1, true);
    }
    part::nptmass = 2;
    for (int j = 1; j <= 2; ++j) {
      // The value encodes sink and column: sink 2, column 4 holds 204, and its third velocity
      // component below is -23.
      for (int r = 1; r <= 17; ++r) part::xyzmh_ptmass(r, j) = 100.0 * j + r;
      for (int r = 1; r <= 3; ++r) part::vxyz_ptmass(r, j) = -10.0 * j - r;
    }
    rd::init_readwrite_dumps();
    file_ = (dir_ / "job_00000.tmp").string();
    // Drops whatever the set-up printed, so that a test can compare the log with the writer's
    // messages exactly.
    log_.str("");
  }
  // The unit must be detached here because log_ is destroyed with the fixture, and a later print
  // would otherwise go to a stream that no longer exists.
  void TearDown() override {
    corvane::memory::deallocate_memory();
    fort::detach(fort::stdout_unit);
  }
  // every file of the test, in a folder of its own removed whole afterwards
  corvane::testing_util::private_dir tmp_{"corvane_fulldump"};
  // Initialised from tmp_, so it has to stay declared after it: members are initialised in the
  // order of their declaration.
  fs::path dir_ = tmp_.path();
  std::string file_;
  std::ostringstream log_;
};

std::string tag16(const std::string& s) { return fort::fixed(s, 16); }
// Cuts a tag record into its 16-character fields and strips the padding. A shorter remainder at
// the end is ignored, so the record's length has to be checked separately.
std::vector<std::string> tags_in(const std::string& rec) {
  std::vector<std::string> v;
  for (std::size_t p = 0; p + 16 <= rec.size(); p += 16) v.push_back(fort::trim(rec.substr(p, 16)));
  return v;
}

// Header tags of the full dump in order, section by section, for gas, no external force
// and no dust.
const std::vector<std::string> int_tags{"nparttot", "ntypes", "npartoftype", "npartoftype", "npartoftype",
                                        "npartoftype", "npartoftype", "npartoftype", "npartoftype", "npartoftype",
                                        "nblocks", "isink", "nptmass", "ndustlarge", "ndustsmall", "idust",
                                        "majorv", "minorv", "microv"};
// The 8-byte section repeats the particle counts of the 4-byte one under the same tags, so a
// lookup by tag has to keep the two sections apart or take their order into account.
const std::vector<std::string> int8_tags{"nparttot", "ntypes", "npartoftype", "npartoftype", "npartoftype",
                                         "npartoftype", "npartoftype", "npartoftype", "npartoftype", "npartoftype"};
// massoftype stands eight times, once per particle type, because an array in the header is stored
// as one tagged item per element.
const std::vector<std::string> real_tags{
    "time",       "dtmax",      "gamma",      "rhozero",    "RK2",        "hfact",      "tolh",
    "C_cour",     "C_force",    "alpha",      "alphau",     "alphaB",     "polyk2",     "qfacdisc",
    "massoftype", "massoftype", "massoftype", "massoftype", "massoftype", "massoftype", "massoftype",
    "massoftype", "Bextx",      "Bexty",      "Bextz",      "dum",        "get_conserv", "etot_in",
    "angtot_in",  "totmom_in"};
const std::vector<std::string> real8_tags{"udist", "umass", "utime", "umagfd"};

// Builds the expected list of record sizes first and compares it with the file, so a missing or
// extra record is caught before the fixed indices are used. With this set-up the records are: 0
// and 1 identification, 2 to 19 the header sections, 20 the block count, 21 and 22 the block
// headers, 23 to 42 the particle arrays and 43 to 82 the sinks.
TEST_F(FullDump, RecordsCountsTagsAndSizeFollowTheLayout) {
  rd::write_fulldump(0.25, file_, {.ntotal = ngas});
  const auto recs = records_of(file_);

  // the layout: payload sizes of every record, in order
  std::vector<std::size_t> want{24, 100};
  // Number of items in the eight header sections, in file order; the 2 is for iexternalforce and
  // ieos. The matching entry of width is the size in bytes of one item.
  const std::size_t counts[8] = {int_tags.size(), 0, 0, 2, int8_tags.size(), real_tags.size(), 0, real8_tags.size()};
  const std::size_t width[8] = {4, 1, 2, 4, 8, 8, 4, 8};
  for (int k = 0; k < 8; ++k) {
    want.push_back(4);
    // An empty section consists of its count record alone, with no tag or value record. Sections
    // 2, 3 and 7 are empty here, which is why the tag records stand at the uneven steps 3, 8, 11,
    // 14 and 18.
    if (counts[k] > 0) {
      want.push_back(16 * counts[k]);
      want.push_back(width[k] * counts[k]);
    }
  }
  want.push_back(4);
  // A block header is an 8-byte element count followed by eight 4-byte array counts: 8 + 8 * 4 =
  // 40 bytes. Both headers come before the first array.
  want.push_back(40);
  want.push_back(40);
  // The second number is the bytes per element as stored in the file: h is written in 4 bytes
  // although the positions beside it take 8.
  const std::vector<std::pair<const char*, std::size_t>> block1{
      {"iorig", 4}, {"x", 8}, {"y", 8}, {"z", 8}, {"vx", 8}, {"vy", 8}, {"vz", 8}, {"h", 4}, {"divv", 4}, {"dt", 4}};
  for (const auto& a : block1) {
    want.push_back(16);
    want.push_back(a.second * ngas);
  }
  // The sink block has 17 columns of xyzmh_ptmass and 3 velocity components, each a tag record and
  // a data record of two 8-byte values.
  for (int r = 0; r < 20; ++r) {
    want.push_back(16);
    want.push_back(8 * 2);
  }
  ASSERT_EQ(recs.size(), want.size());
  std::size_t bytes = 0;
  for (std::size_t r = 0; r < want.size(); ++r) {
    EXPECT_EQ(recs[r].size(), want[r]) << "record " << r + 1;
    // An unformatted Fortran record carries a 4-byte length before and after its payload, hence
    // the 8 extra bytes. The sum must equal the file size, which rules out stray bytes between or
    // after the records.
    bytes += want[r] + 8;
  }
  EXPECT_EQ(fs::file_size(file_), bytes);

  EXPECT_EQ(recs[1].substr(0, 30), "FT:Corvane:2021.0.0: (hydro): ");
  EXPECT_EQ(tags_in(recs[3]), int_tags);
  EXPECT_EQ(tags_in(recs[8]), (std::vector<std::string>{"iexternalforce", "ieos"}));
  EXPECT_EQ(tags_in(recs[11]), int8_tags);
  EXPECT_EQ(tags_in(recs[14]), real_tags);
  EXPECT_EQ(tags_in(recs[18]), real8_tags);

  // block headers: element counts and arrays per type
  const std::string& bh1 = recs[21];
  const std::string& bh2 = recs[22];
  EXPECT_EQ(value_at<std::int64_t>(bh1, 0), ngas);
  // Array counts by type code: one 4-byte integer (iorig), six 8-byte reals (positions and
  // velocities) and three 4-byte reals (h, divv, dt).
  const std::int32_t nums1[8] = {0, 0, 0, 1, 0, 6, 3, 0};
  for (int k = 0; k < 8; ++k) EXPECT_EQ(value_at<std::int32_t>(bh1.substr(8), k), nums1[k]) << k;
  EXPECT_EQ(value_at<std::int64_t>(bh2, 0), 2);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(value_at<std::int32_t>(bh2.substr(8), k), k == 5 ? 20 : 0) << k;
  EXPECT_EQ(value_at<std::int32_t>(recs[20], 0), 2);

  // array tags in order, block 1 then the sink columns
  std::size_t r = 23;
  for (const auto& a : block1) {
    EXPECT_EQ(recs[r], tag16(a.first));
    r += 2;
  }
  for (int c = 1; c <= 17; ++c, r += 2) EXPECT_EQ(recs[r], tag16(std::string(part::xyzmh_ptmass_label(c))));
  for (const char* v : {"vx", "vy", "vz"}) {
    EXPECT_EQ(recs[r], tag16(v));
    r += 2;
  }
}

// Reads the values back by record index and compares them with the formulas of the set-up.
// Comparisons are exact, since a dump has to restore the bits it was given; 4-byte columns are
// compared with the value rounded to float.
TEST_F(FullDump, IndependentParseFindsEveryValue) {
  rd::write_fulldump(0.25, file_, {.ntotal = ngas});
  const auto recs = records_of(file_);
  // 23 records up to the block headers, 2 * 10 for the particle arrays and 2 * 20 for the sinks
  // make 83. The fixed indices below are valid only with this total.
  ASSERT_EQ(recs.size(), 83u);
  // header values by tag
  auto section = [&](std::size_t tagrec) { return std::make_pair(tags_in(recs[tagrec]), recs[tagrec + 1]); };
  const auto [it, iv] = section(3);
  std::map<std::string, std::vector<std::int32_t>> ints;
  // Repeated tags collect in one vector in file order, so npartoftype becomes a list of eight
  // counts with gas first.
  for (std::size_t k = 0; k < it.size(); ++k) ints[it[k]].push_back(value_at<std::int32_t>(iv, k));
  EXPECT_EQ(ints["nparttot"], std::vector<std::int32_t>{ngas});
  EXPECT_EQ(ints["npartoftype"], (std::vector<std::int32_t>{ngas, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(ints["nblocks"], std::vector<std::int32_t>{1});
  EXPECT_EQ(ints["nptmass"], std::vector<std::int32_t>{2});
  EXPECT_EQ(ints["idust"], std::vector<std::int32_t>{7});
  EXPECT_EQ(ints["majorv"], std::vector<std::int32_t>{2021});
  EXPECT_EQ(value_at<std::int32_t>(recs[9], 1), 3);  // ieos
  EXPECT_EQ(value_at<std::int64_t>(recs[12], 0), ngas);
  const auto [rt, rv] = section(14);
  std::map<std::string, std::vector<double>> reals;
  for (std::size_t k = 0; k < rt.size(); ++k) reals[rt[k]].push_back(value_at<double>(rv, k));
  EXPECT_EQ(reals["time"][0], 0.25);
  EXPECT_EQ(reals["dtmax"][0], 0.5);
  // RK2 is derived from the sound-speed constant and not copied: 1.5 * polyk = 1.5 * 0.04 = 0.06.
  // The same expression is evaluated here so that the rounding agrees.
  EXPECT_EQ(reals["RK2"][0], 1.5 * 0.04);
  EXPECT_EQ(reals["qfacdisc"][0], 0.25);
  EXPECT_EQ(reals["rhozero"][0], 3.5e-3);
  EXPECT_EQ(reals["hfact"][0], part::hfact);
  EXPECT_EQ(reals["massoftype"].size(), 8u);
  EXPECT_EQ(reals["massoftype"][0], 1.0e-6);
  EXPECT_EQ(reals["get_conserv"][0], corvane::checkconserved::get_conserv);
  EXPECT_EQ(value_at<double>(recs[19], 0), 1.496e13);
  EXPECT_EQ(value_at<double>(recs[19], 3), 12.5);

  // particle arrays: iorig, x, y, z, vx, vy, vz, h (4-byte), divv, dt = dtmax/2^ibin
  std::size_t r = 24;
  // Data records have even indices from 24 on, each one behind its tag record, so r moves by 2 per
  // array.
  for (int i = 1; i <= ngas; ++i) ASSERT_EQ(value_at<std::int32_t>(recs[r], i - 1), 1000 + i);
  r += 2;
  for (int k = 1; k <= 3; ++k, r += 2) {
    for (int i = 1; i <= ngas; ++i) ASSERT_EQ(value_at<double>(recs[r], i - 1), 1.0 / (i + k) + k) << k << " " << i;
  }
  for (int k = 1; k <= 3; ++k, r += 2) {
    for (int i = 1; i <= ngas; ++i) ASSERT_EQ(value_at<double>(recs[r], i - 1), -0.01 * i * k);
  }
  for (int i = 1; i <= ngas; ++i) ASSERT_EQ(value_at<float>(recs[r], i - 1), static_cast<float>(1.0 / (i + 4) + 4));
  r += 2;
  for (int i = 1; i <= ngas; ++i) ASSERT_EQ(value_at<float>(recs[r], i - 1), 0.5f * static_cast<float>(i));
  r += 2;
  // Each time-step bin halves dtmax: particle 5 is in bin 5 % 4 = 1 and gets 0.5 / 2 = 0.25.
  for (int i = 1; i <= ngas; ++i) ASSERT_EQ(value_at<float>(recs[r], i - 1), static_cast<float>(0.5 / (1 << (i % 4))));
  r += 2;
  // sink columns and velocities
  for (int c = 1; c <= 17; ++c, r += 2) {
    for (int j = 1; j <= 2; ++j) ASSERT_EQ(value_at<double>(recs[r], j - 1), 100.0 * j + c);
  }
  for (int c = 1; c <= 3; ++c, r += 2) {
    for (int j = 1; j <= 2; ++j) ASSERT_EQ(value_at<double>(recs[r], j - 1), -10.0 * j - c);
  }
  // r started at 24 and moved by 2 for each of 30 arrays, giving 84, one past the record count of
  // 83. Any other value means that the checks did not cover exactly the arrays in the file.
  EXPECT_EQ(r, recs.size() + 1);
  EXPECT_NE(log_.str().find("-------->   TIME =   0.2500    : full dump written to file " + file_ + "   <--------"),
            std::string::npos)
      << log_.str();
}

// Turns the last two particles into a boundary and a dust particle. More than one type makes the
// writer add the 1-byte itype array, which stands ahead of iorig because arrays are ordered by
// type code. Without sinks the second block header is still there, filled with zeros.
TEST_F(FullDump, SeveralTypesWriteTypesFirstAndNoSinksAnnounceAnEmptyBlock) {
  part::npartoftype(1) = ngas - 2;
  part::npartoftype(part::iboundary) = 1;
  part::npartoftype(part::idust) = 1;
  part::iphase(ngas - 1) = part::isetphase(part::iboundary, false);
  part::iphase(ngas) = part::isetphase(part::idust, false);
  part::nptmass = 0;
  rd::write_fulldump(0.0, file_, {.ntotal = ngas});
  const auto recs = records_of(file_);
  // the identifier names the dust particles
  EXPECT_EQ(recs[1].substr(0, 35), "FT:Corvane:2021.0.0: (hydro+dust): ");
  const std::string& bh1 = recs[21];
  EXPECT_EQ(value_at<std::int32_t>(bh1.substr(8), 1), 1);  // one 1-byte array
  EXPECT_EQ(value_at<std::int64_t>(recs[22], 0), 0);
  for (int k = 0; k < 8; ++k) EXPECT_EQ(value_at<std::int32_t>(recs[22].substr(8), k), 0);
  EXPECT_EQ(recs[23], tag16("itype"));
  ASSERT_EQ(recs[24].size(), static_cast<std::size_t>(ngas));
  EXPECT_EQ(recs[24][0], 1);
  EXPECT_EQ(recs[24][ngas - 2], part::iboundary);  // the absolute value of the phase
  EXPECT_EQ(recs[24][ngas - 1], part::idust);
  // Eleven arrays in block 1, itype and the usual ten, and none for sinks: 23 + 22 = 45 records.
  EXPECT_EQ(recs.size(), 23u + 2u * 11u);
}

// Gives the writer a wrong total, cleared type counts and a process count of 3. The header must
// still say 50 gas particles, which the writer can get only from the particles themselves. A
// reader sizes its arrays from these numbers, so they have to match the records that follow.
TEST_F(FullDump, HeaderCountsWhatTheFileHolds) {
  // a total of 0 (or of other processes) does not make the header disagree with the file
  part::npartoftype.fill(0);
  corvane::io::nprocs = 3;
  rd::write_fulldump(0.0, file_, {.ntotal = 0});
  // Restored at once because the process count is global and the fixture does not set it.
  corvane::io::nprocs = 1;
  const auto recs = records_of(file_);
  EXPECT_EQ(value_at<std::int32_t>(recs[4], 0), ngas);   // nparttot
  // Positions in the 4-byte integer section follow int_tags: 0 is nparttot, 1 ntypes, 2 to 9 the
  // eight npartoftype values and 10 nblocks.
  EXPECT_EQ(value_at<std::int32_t>(recs[4], 2), ngas);   // npartoftype(1)
  EXPECT_EQ(value_at<std::int32_t>(recs[4], 10), 1);     // nblocks
  EXPECT_EQ(value_at<std::int64_t>(recs[12], 0), ngas);  // 8-byte nparttot
  EXPECT_EQ(value_at<std::int32_t>(recs[20], 0), 2);     // one block set of two blocks
}

TEST_F(FullDump, FileThatCannotBeCreatedIsReportedAndStopsTheRun) {
  const std::string bad = (dir_ / "missing_dir" / "x_00000.tmp").string();
  std::ostringstream err;
  // err is local to this test, so the unit has to be detached again before the test returns.
  fort::attach(fort::stderr_unit, &err);
  try {
    // The stop arrives as a program_exit exception, which lets the test look at the exit status.
    // Returning normally would mean the run went on without its dump, hence the explicit failure
    // after the call.
    rd::write_fulldump(0.0, bad, {});
    ADD_FAILURE() << "a dump that cannot be created must stop the run";
  } catch (const corvane::io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  fort::detach(fort::stderr_unit);
  EXPECT_FALSE(fs::exists(bad));
  EXPECT_NE(log_.str().find(" ERROR! write_fulldump: error creating new dumpfile " + bad), std::string::npos)
      << log_.str();
  EXPECT_NE(err.str().find("dump file " + bad + " could not be written"), std::string::npos) << err.str();
}

// Lets a real Fortran runtime read the file with ordinary reads, which checks the record markers
// and the byte layout independently of the C++ parser. The program prints one header item per line
// as section number, tag and value.
TEST_F(FullDump, GfortranReadsTheHeaderWithPlainReads) {
  if (!corvane::testing_util::have_gfortran()) GTEST_SKIP() << "gfortran not found";
  rd::write_fulldump(0.25, file_, {.ntotal = ngas});
  corvane::testing_util::gfortran_program prog("dump_header_read");
  ASSERT_TRUE(prog.built()) << prog.output();
  ASSERT_EQ(prog.run({file_}), 0) << prog.output();
  std::istringstream f(prog.output());
  std::vector<std::string> lines;
  for (std::string l; std::getline(f, l);) lines.push_back(l);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "ident 60769 60878 1 690706 60878.0");
  EXPECT_EQ(lines[1], "fileid FT:Corvane:2021.0.0:");
  std::map<std::string, std::vector<double>> items;
  std::map<int, int> per_section;
  for (const auto& l : lines) {
    std::istringstream is(l);
    int k = 0;
    std::string t, v;
    // Lines such as "ident ..." or "block 1 ..." do not start with a number, so the extraction
    // fails and they are skipped. What remains are the header items.
    if (!(is >> k >> t >> v)) continue;
    // The section number is part of the key because nparttot and npartoftype occur in both section
    // 1 and section 5.
    items[std::to_string(k) + " " + t].push_back(std::strtod(v.c_str(), nullptr));
    ++per_section[k];
  }
  EXPECT_EQ(per_section[1], 19);
  EXPECT_EQ(per_section[4], 2);
  EXPECT_EQ(per_section[5], 10);
  EXPECT_EQ(per_section[6], 30);
  EXPECT_EQ(per_section[8], 4);
  EXPECT_EQ(items["1 nparttot"], std::vector<double>{ngas});
  EXPECT_EQ(items["1 npartoftype"], (std::vector<double>{ngas, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(items["4 ieos"], std::vector<double>{3});
  EXPECT_EQ(items["5 nparttot"], std::vector<double>{ngas});
  EXPECT_EQ(items["6 time"], std::vector<double>{0.25});
  EXPECT_EQ(items["6 RK2"], std::vector<double>{1.5 * 0.04});
  EXPECT_EQ(items["6 hfact"], std::vector<double>{part::hfact});
  EXPECT_EQ(items["8 udist"], std::vector<double>{1.496e13});
  EXPECT_EQ(items["8 umagfd"], std::vector<double>{12.5});
  EXPECT_NE(std::find(lines.begin(), lines.end(), "nblockarrays 2"), lines.end());
  // The fields are the block number, its element count and the eight array counts by type code.
  EXPECT_NE(std::find(lines.begin(), lines.end(), "block 1 50 0 0 0 1 0 6 3 0"), lines.end());
  EXPECT_NE(std::find(lines.begin(), lines.end(), "block 2 2 0 0 0 0 0 20 0 0"), lines.end());
}

TEST_F(FullDump, ExternalForceItemsStandBeforeTheConservationValues) {
  corvane::options::iexternalforce = 3;  // the fixed central binary adds 18 items
  rd::write_fulldump(0.0, file_, {});
  // Reset before the first assertion that can leave the test early, so that the option cannot leak
  // into the next test.
  corvane::options::iexternalforce = 0;
  const auto recs = records_of(file_);
  const auto tags = tags_in(recs[14]);
  ASSERT_EQ(tags.size(), real_tags.size() + 18);
  const auto dum = std::find(tags.begin(), tags.end(), "dum");
  ASSERT_NE(dum, tags.end());
  // The 18 extra items fill the places after dum, from dum + 1 to dum + 18, and push get_conserv
  // from dum + 1 to dum + 19.
  EXPECT_EQ(*(dum + 1), "x1");
  EXPECT_EQ(*(dum + 18), "accretedmass2");
  EXPECT_EQ(*(dum + 19), "get_conserv");
}

// The tarvo argument swaps the list of real header items, forces the itype array and empties the
// sink block, although the set-up holds two sinks. The error message is only a notice: the file is
// still written in full.
TEST_F(FullDump, OtherCodeVariantHasItsHeaderTypesAndNoSinks) {
  rd::write_fulldump(0.0, file_, {.tarvo = true});
  EXPECT_NE(log_.str().find(" ERROR: tarvo output no longer supported\n"), std::string::npos);
  const auto recs = records_of(file_);
  const std::vector<std::string> want{"time", "dtmax", "gamma", "rhozero", "RK2", "escaptot", "tkin", "tgrav",
                                      "tterm", "anglostx", "anglosty", "anglostz", "specang", "ptmassin", "tmag",
                                      "Bextx", "Bexty", "Bextz", "hzero", "uzero_n2", "hmass", "gapfac",
                                      "pmassinitial"};
  EXPECT_EQ(tags_in(recs[14]), want);
  EXPECT_EQ(recs[23], tag16("itype"));  // written although all particles are gas
  EXPECT_EQ(value_at<std::int64_t>(recs[22], 0), 0);  // sinks announced empty
  EXPECT_EQ(recs.size(), 23u + 2u * 11u);
}

// Uses far more sinks than the other tests, to show that the number of sinks changes the length of
// the records but not how many there are.
TEST_F(FullDump, ThousandSinksAreWritten) {
  part::nptmass = 1000;
  for (int j = 1; j <= 1000; ++j) part::xyzmh_ptmass(4, j) = j;
  rd::write_fulldump(0.0, file_, {});
  const auto recs = records_of(file_);
  EXPECT_EQ(value_at<std::int64_t>(recs[22], 0), 1000);
  ASSERT_EQ(recs.size(), 23u + 2u * 10u + 2u * 20u);
  // Block 1 takes 20 records after index 23. Column 4 then has its tag 6 records further and its
  // data at 7, so the index is 50.
  const std::string& mass = recs[23 + 20 + 7];  // data record of column 4
  ASSERT_EQ(mass.size(), 8000u);
  EXPECT_EQ(value_at<double>(mass, 999), 1000.0);
}

// Fills the real section with 250 items before the header is built. Six more fit up to the limit
// of 256; the rest is dropped with ierr = 1, and the following section is still filled.
TEST_F(FullDump, FullRealSectionKeepsWhatFitsAndWarns) {
  namespace du = corvane::dump_utils;
  du::dump_h hdr = du::allocate_header();
  int ierr = 0;
  for (int i = 0; i < 250; ++i) du::add_to_rheader(1.0, "filler", hdr, ierr);
  fort::arr<std::int64_t, 8> ntypes{{ngas, 0, 0, 0, 0, 0, 0, 0}};
  corvane::readwrite_dumps_tagged::fill_header(false, 0.0, ngas, ntypes, 1, 0, hdr, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(hdr.nums(6), 256);
  EXPECT_EQ(hdr.nums(8), 4);  // sections that have room still get their items
  EXPECT_EQ(log_.str(), "  ERROR: arrays too small writing rheader\n"
                        " error: header arrays too small for number of items in header: will be truncated\n");
}

// The dump as the page docs/dump-format.md describes it: the tables marked "layout:" of the
// page are read here, and a dump written by the writer is walked record by record with them
// alone, as another program would read it.
struct page_row {
  std::vector<std::string> cells;
};

// Returns the body rows of the table that follows the named marker, each split into trimmed cells:
// a row with the cells 4, iorig and always gives three strings. A missing marker is recorded as a
// failure and gives no rows, since a function that returns a value cannot use the ASSERT macros.
std::vector<page_row> page_table(const std::string& page, const std::string& name) {
  std::vector<page_row> rows;
  const std::string marker = "<!-- layout:" + name + " -->";
  const std::size_t at = page.find(marker);
  if (at == std::string::npos) {
    ADD_FAILURE() << "the page has no table " << marker;
    return rows;
  }
  std::istringstream in(page.substr(at + marker.size()));
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Blank lines are skipped only before the table starts, which includes the rest of the
    // marker's own line. After the first row a blank line ends the table.
    if (line.empty() && n == 0) continue;
    if (line.empty() || line[0] != '|') break;
    if (++n <= 2) continue;  // column names and the rule under them
    page_row r;
    std::size_t p = 1;
    // Starts behind the leading bar and takes the text up to each next bar, so the last cell
    // counts only if its row ends with a bar. A cell of blanks becomes an empty string.
    for (std::size_t q; (q = line.find('|', p)) != std::string::npos; p = q + 1) {
      std::string c = line.substr(p, q - p);
      c.erase(0, c.find_first_not_of(' '));
      c.erase(c.find_last_not_of(' ') + 1);
      r.cells.push_back(c);
    }
    rows.push_back(r);
  }
  return rows;
}

struct layout_case {
  const char* name;
  int ndust_particles;  // the last particles become dust particles (type 7)
  int nsinks;
  int iexternalforce;
};

// GoogleTest finds this function by argument lookup and prints the case name on a failure instead
// of the raw bytes of the struct.
void PrintTo(const layout_case& c, std::ostream* os) { *os << c.name; }

class DumpPageLayout : public FullDump, public ::testing::WithParamInterface<layout_case> {};

// The page supplies the tags, type codes, widths and conditions, and the walk takes one record
// after the other from the file. A change of the writer that is not described on the page
// therefore fails here, and so does a change of the page alone.
TEST_P(DumpPageLayout, WrittenDumpWalksWithThePageTables) {
  const layout_case c = GetParam();
  // Converts the last particles: with 3 dust particles i runs from 48 to 50, and with 0 the loop
  // starts at 51 and does nothing. The type counts below must be changed along with the phases.
  for (int i = ngas - c.ndust_particles + 1; i <= ngas; ++i) part::iphase(i) = part::isetphase(part::idust, true);
  part::npartoftype(1) = ngas - c.ndust_particles;
  part::npartoftype(part::idust) = c.ndust_particles;
  part::nptmass = c.nsinks;
  corvane::options::iexternalforce = c.iexternalforce;
  rd::write_fulldump(0.75, file_, {.ntotal = ngas});
  corvane::options::iexternalforce = 0;

  std::ifstream pf(std::string(CORVANE_SOURCE_DIR) + "/docs/dump-format.md");
  ASSERT_TRUE(pf.good());
  const std::string page(std::istreambuf_iterator<char>(pf), {});
  std::map<std::string, int> code_of;
  std::map<int, std::size_t> width;
  for (const auto& r : page_table(page, "types")) {
    ASSERT_EQ(r.cells.size(), 5u);
    code_of[r.cells[2]] = std::stoi(r.cells[0]);
    width[std::stoi(r.cells[0])] = std::stoul(r.cells[3]);
  }
  ASSERT_EQ(width.size(), 8u);
  // Truth of each condition text of the page for the current case. The keys must match the wording
  // of the page exactly, so a new condition there needs an entry here.
  const std::map<std::string, bool> holds{{"always", true},
                                          {"sinks", c.nsinks > 0},
                                          {"several types", c.ndust_particles > 0},
                                          {"external force 3 or 16", c.iexternalforce == 3 || c.iexternalforce == 16},
                                          {"external force 14", c.iexternalforce == 14},
                                          {"dust species", part::ndusttypes > 0},
                                          {"one-fluid dust", false},
                                          {"pressure stored", false}};
  // An unknown condition is reported as a failure and then treated as false, so the row is left
  // out and the walk can continue.
  auto condition = [&](const std::string& cond) {
    const auto it = holds.find(cond);
    EXPECT_NE(it, holds.end()) << "condition of the page unknown to this test: " << cond;
    return it != holds.end() && it->second;
  };

  const auto recs = records_of(file_);
  std::size_t r = 0;
  // Hands out the next record and moves on. Past the end it returns an empty string, so a file
  // that is too short fails a size check instead of being read out of bounds.
  auto next = [&]() -> const std::string& {
    static const std::string none;
    return r < recs.size() ? recs[r++] : none;
  };
  // identification and identifier
  const std::string& ident = next();
  ASSERT_EQ(ident.size(), 24u);
  EXPECT_EQ(value_at<std::int32_t>(ident, 0), 60769);
  // The 8-byte real starts at byte 4, which is no multiple of its size. value_at counts in whole
  // elements, so the string is cut first; the three integers start at byte 12.
  EXPECT_EQ(value_at<double>(ident.substr(4), 0), 60878.0);
  EXPECT_EQ(value_at<std::int32_t>(ident.substr(12), 0), 60878);
  EXPECT_EQ(value_at<std::int32_t>(ident.substr(12), 1), 1);
  EXPECT_EQ(value_at<std::int32_t>(ident.substr(12), 2), 690706);
  const std::string& fileid = next();
  ASSERT_EQ(fileid.size(), 100u);
  EXPECT_EQ(fileid.substr(0, 2), "FT");
  EXPECT_EQ(fileid.find(" (hydro+dust): ") != std::string::npos, c.ndust_particles > 0) << fileid;

  // header: the page's items of each section, in order
  std::map<std::string, std::vector<double>> reals;
  std::map<std::string, std::vector<std::int64_t>> ints;
  for (int k = 1; k <= 8; ++k) {
    std::vector<std::string> want;
    for (const auto& row : page_table(page, "header")) {
      ASSERT_EQ(row.cells.size(), 5u);
      ASSERT_TRUE(code_of.count(row.cells[0])) << row.cells[0];
      if (code_of[row.cells[0]] != k || !condition(row.cells[4])) continue;
      // The number of values is either a figure or the word ndusttypes, which stands for the count
      // held by the program. An item with 8 values adds its tag eight times, as the file does.
      const int nvalues = row.cells[2] == "ndusttypes" ? static_cast<int>(part::ndusttypes) : std::stoi(row.cells[2]);
      for (int v = 0; v < nvalues; ++v) want.push_back(row.cells[1]);
    }
    const std::string& count = next();
    ASSERT_EQ(count.size(), 4u) << "section " << k;
    ASSERT_EQ(value_at<std::int32_t>(count, 0), static_cast<std::int32_t>(want.size())) << "section " << k;
    // Must come before the next two reads: an empty section has no tag and value records, and
    // reading them would take the records of the following section.
    if (want.empty()) continue;
    EXPECT_EQ(tags_in(next()), want) << "section " << k;
    const std::string& values = next();
    ASSERT_EQ(values.size(), want.size() * width[k]) << "section " << k;
    for (std::size_t j = 0; j < want.size(); ++j) {
      // Values are decoded by type code: 6 and 8 as 8-byte reals, 1 and 4 as 4-byte integers, 5 as
      // 8-byte integers. For the other codes the tags and sizes are checked but the values are not
      // kept.
      if (k == 6 || k == 8) reals[want[j]].push_back(value_at<double>(values, j));
      if (k == 1 || k == 4) ints[want[j]].push_back(value_at<std::int32_t>(values, j));
      if (k == 5) ints[want[j]].push_back(value_at<std::int64_t>(values, j));
    }
  }
  EXPECT_EQ(reals["time"], std::vector<double>{0.75});
  EXPECT_EQ(reals["udist"], std::vector<double>{1.496e13});
  EXPECT_EQ(reals["massoftype"].at(0), 1.0e-6);
  EXPECT_EQ(ints["nptmass"], std::vector<std::int64_t>{c.nsinks});
  EXPECT_EQ(ints["iexternalforce"], std::vector<std::int64_t>{c.iexternalforce});
  // Sections 1 and 5 both add to this list, section 1 first, so the index of the dust type falls
  // within the eight 4-byte counts.
  EXPECT_EQ(ints["npartoftype"].at(part::idust - 1), c.ndust_particles);

  // blocks: their count, their headers, then their arrays by ascending type code
  const std::string& nblocks = next();
  ASSERT_EQ(nblocks.size(), 4u);
  EXPECT_EQ(value_at<std::int32_t>(nblocks, 0), 2);
  const std::vector<page_row> blocks[2] = {page_table(page, "block1"), page_table(page, "block2")};
  std::int64_t number[2] = {};
  for (int b = 0; b < 2; ++b) {
    const std::string& bh = next();
    ASSERT_EQ(bh.size(), 40u);
    number[b] = value_at<std::int64_t>(bh, 0);
    for (int k = 1; k <= 8; ++k) {
      std::int32_t n = 0;
      for (const auto& row : blocks[b]) n += std::stoi(row.cells[0]) == k && condition(row.cells[2]) ? 1 : 0;
      EXPECT_EQ(value_at<std::int32_t>(bh.substr(8), static_cast<std::size_t>(k - 1)), n)
          << "block " << b + 1 << " code " << k;
    }
  }
  EXPECT_EQ(number[0], ngas);
  EXPECT_EQ(number[1], c.nsinks);
  // The order of the loops is the order of the file: block, then type code, then the page's row
  // order within one code. Conditions are tested as for the block headers, so the counts and the
  // arrays agree.
  for (int b = 0; b < 2; ++b) {
    for (int k = 1; k <= 8; ++k) {
      for (const auto& row : blocks[b]) {
        ASSERT_EQ(row.cells.size(), 3u);
        if (std::stoi(row.cells[0]) != k || !condition(row.cells[2])) continue;
        ASSERT_EQ(next(), tag16(row.cells[1])) << "block " << b + 1;
        const std::string& data = next();
        ASSERT_EQ(data.size(), static_cast<std::size_t>(number[b]) * width[k]) << row.cells[1];
        // positions read by the page's layout are the particles' and sinks' own
        if (row.cells[1] == "y") {
          for (int i = 1; i <= number[b]; ++i) {
            // Checks one column in each block to show that the page leads to the right data:
            // particle 1 has y = 1/3 + 2, and sink 1 has 102.
            EXPECT_EQ(value_at<double>(data, static_cast<std::size_t>(i - 1)),
                      b == 0 ? 1.0 / (i + 2) + 2 : 100.0 * i + 2);
          }
        }
        if (row.cells[1] == "itype") {
          EXPECT_EQ(data[ngas - 1], part::idust);
        }
      }
    }
  }
  EXPECT_EQ(r, recs.size()) << "records after the last the page describes";
}

// Together the cases turn the conditions for sinks, several types and the external forces both on
// and off. The names become part of the test names, so they may hold only letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, DumpPageLayout,
                         ::testing::Values(layout_case{"GasWithTwoSinks", 0, 2, 0},
                                           layout_case{"DustParticlesInABinaryPotential", 3, 0, 3},
                                           layout_case{"InspiralOfTwoStars", 0, 1, 14}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(DumpSlots, SelectionSetsTheSlotsAndFlags) {
  // no dump read yet in this run, whatever an earlier read left in the flags
  corvane::readwrite_dumps_tagged::opened_full_dump_tagged = false;
  corvane::readwrite_dumps_tagged::dt_read_in_tagged = false;
  rd::init_readwrite_dumps();
  // write_fulldump is a variable holding a function pointer, so the comparison shows which writer
  // was selected.
  EXPECT_EQ(rd::write_fulldump, &corvane::readwrite_dumps_tagged::write_fulldump_tagged);
  ASSERT_NE(rd::opened_full_dump, nullptr);
  EXPECT_FALSE(*rd::opened_full_dump);
  EXPECT_FALSE(*rd::dt_read_in);
  rd::init_readwrite_dumps();
  // A second call must leave the slots pointing at the same flags.
  EXPECT_EQ(rd::opened_full_dump, &corvane::readwrite_dumps_tagged::opened_full_dump_tagged);
}

// Checks the seven records of a snapshot, with 1000 particles and with none. An empty snapshot
// still has all its records, the last six with no payload.
TEST(GadgetDump, RecordsOfASnapshot) {
  const corvane::testing_util::private_dir tmp("corvane_gadget");
  const auto& dir = tmp.path();
  std::ostringstream log;
  fort::attach(fort::stdout_unit, &log);
  corvane::io::set_io_unit_numbers();
  for (const int n : {1000, 0}) {
    // The arrays have room for at least one particle even when n = 0; the count passed to the
    // writer stays 0.
    fort::cols<double, 4> xyzh(std::max(n, 1));
    fort::cols<double, 3> vxyzu(std::max(n, 1));
    std::vector<double> rho(static_cast<std::size_t>(n), 2.0);
    for (int i = 1; i <= n; ++i) {
      for (int k = 1; k <= 4; ++k) xyzh(k, i) = i + 0.25 * k;
      for (int k = 1; k <= 3; ++k) vxyzu(k, i) = -i;
    }
    // Shows that a value too large for the 4-byte file format is stored as infinity and does not
    // stop the writer.
    if (n > 0) xyzh(1, 1) = 1.0e300;  // beyond the range of a 4-byte real
    const std::string p = (dir / ("snap" + std::to_string(n))).string();
    log.str("");
    rd::write_gadgetdump(p, 1.5, corvane::dump_utils::view(xyzh), 1.0e-3, corvane::dump_utils::view(vxyzu), rho, 2.5, n);
    const auto recs = records_of(p);
    ASSERT_EQ(recs.size(), 7u);
    const std::size_t un = static_cast<std::size_t>(n);
    // The header has 256 bytes. Positions and velocities take three 4-byte reals per particle, and
    // the identifiers, internal energy, density and smoothing length 4 bytes each.
    const std::vector<std::size_t> sizes{256, 12 * un, 12 * un, 4 * un, 4 * un, 4 * un, 4 * un};
    for (std::size_t r = 0; r < 7; ++r) EXPECT_EQ(recs[r].size(), sizes[r]);
    EXPECT_EQ(value_at<std::int32_t>(recs[0], 0), n);
    EXPECT_EQ(value_at<std::int32_t>(recs[0], 1), 0);
    // Byte offsets in the GADGET header: six 4-byte counts end at 24, where the six 8-byte masses
    // start; the time follows at 24 + 48 = 72, the total counts at 96 and the number of files at
    // 124.
    EXPECT_EQ(value_at<double>(recs[0].substr(24), 0), 1.0e-3);
    EXPECT_EQ(value_at<double>(recs[0].substr(72), 0), 1.5);
    EXPECT_EQ(value_at<std::int32_t>(recs[0].substr(96), 0), n);
    EXPECT_EQ(value_at<std::int32_t>(recs[0].substr(124), 0), 1);
    if (n > 0) {
      EXPECT_TRUE(std::isinf(value_at<float>(recs[1], 0)));
      // Coordinates are interleaved by particle, so z of particle 10 is element 3 * 9 + 2 = 29,
      // with the value 10 + 0.25 * 3 = 10.75.
      EXPECT_EQ(value_at<float>(recs[1], 3 * 9 + 2), 10.75f);  // z of particle 10
      EXPECT_EQ(value_at<std::int32_t>(recs[3], 999), 1000);
      EXPECT_EQ(value_at<float>(recs[4], 500), 2.5f);
      EXPECT_EQ(value_at<float>(recs[5], 7), 2.0f);
      // The smoothing length is the fourth component: 10 + 0.25 * 4 = 11 for particle 10.
      EXPECT_EQ(value_at<float>(recs[6], 9), 11.0f);
    }
    EXPECT_NE(log.str().find(" finished writing file -- OK"), std::string::npos);
  }
  fort::detach(fort::stdout_unit);
}

}  // namespace
