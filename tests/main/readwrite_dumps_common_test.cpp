// The dump file identifier, the options read back from it, the post-read array checks and
// the conversion of the other particle code's phases and sinks.
#include "main/readwrite_dumps_common.hpp"

#include <gtest/gtest.h>

#include <cctype>
#include <sstream>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/gitinfo.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/tarvoutils.hpp"

namespace rdc = corvane::readwrite_dumps_common;
namespace fort = corvane::fort;
namespace part = corvane::part;
namespace options = corvane::options;

namespace {

// Captures standard output and gives each test a store of n particles.
class DumpChecks : public ::testing::Test {
 protected:
  // The log is attached first and emptied after allocation and initialisation, so a test can
  // compare the whole log with the text it expects from its own calls.
  void SetUp() override {
    fort::attach(fort::stdout_unit, &log_);
    corvane::io::set_io_unit_numbers();
    corvane::memory::allocate_memory(n);
    part::init_part();
    log_.str("");
    options::use_dustfrac = false;
    part::ndusttypes = 0;
    corvane::io::id = 0;
  }
  // The unit holds a pointer to log_, which dies with the fixture, so it has to be detached here.
  void TearDown() override {
    corvane::memory::deallocate_memory();
    fort::detach(fort::stdout_unit);
  }
  std::string log() const { return log_.str(); }
  // All arrays found, gas only, masses set.
  rdc::got_flags all_got() const {
    rdc::got_flags g;
    // Types count as absent by default; this passes because the header of the fixture holds
    // nothing but gas. A test with other types must set the flag itself or expect status 8.
    g.got_iphase = false;
    g.got_xyzh.fill(1);
    g.got_vxyzu.fill(1);
    g.got_sink_data.fill(1);
    g.got_sink_vels.fill(1);
    g.got_iorig = true;
    return g;
  }
  // Runs the checks over particles 1 to n with the fixture's own header counts and masses. ierr_in
  // plays the status left by the earlier reads, and the value returned is the status after the
  // checks.
  int check(const rdc::got_flags& g, int nptmass = 0, bool corvanedump = true, int ierr_in = 0) {
    int ierr = ierr_in;
    rdc::check_arrays(1, n, npartoftype, n, nptmass, 17, massoftype, 1.0, 0.0, corvanedump, g, part::iphase,
                      part::xyzh, part::vxyzu, part::alphaind, part::xyzmh_ptmass, part::iorig, 6, ierr);
    return ierr;
  }
  static constexpr int n = 6;
  // The header as the checks see it, separate from the counts in part, so a test can change one
  // entry to describe another dump.
  fort::arr<std::int32_t, 8> npartoftype{{n, 0, 0, 0, 0, 0, 0, 0}};
  fort::arr<double, 8> massoftype{{1.0e-3, 0, 0, 0, 0, 0, 0, 0}};
  std::ostringstream log_;
};

TEST(DumpFileIdentifier, PiecesInOrderWithBlankCommitId) {
  // The label in brackets depends on the particle counts and on use_dustfrac, both global, so they
  // are cleared first and again at the end.
  part::npartoftype.fill(0);
  options::use_dustfrac = false;
  const std::string id = rdc::fileident("FT", "Corvane");
  ASSERT_EQ(id.size(), 100u);
  // FT:Corvane:2021.0.0: (hydro): DD/MM/YYYY hh:mm:ss.s, then blanks
  const std::string head = "FT:Corvane:2021.0.0: (hydro): ";
  // A 9 stands for any digit and other characters must match as they are. The head takes 30
  // characters and the stamp 21, so the text ends at 51 and 49 blanks fill the identifier up to
  // 100.
  const std::string form = "99/99/9999 99:99:99.9";
  EXPECT_EQ(id.substr(0, head.size()), head);
  const std::string stamp = id.substr(head.size(), form.size());
  for (std::size_t k = 0; k < form.size(); ++k) {
    if (form[k] == '9') {
      EXPECT_TRUE(std::isdigit(static_cast<unsigned char>(stamp[k]))) << "[" << id << "]";
    } else {
      EXPECT_EQ(stamp[k], form[k]) << "[" << id << "]";
    }
  }
  EXPECT_EQ(fort::len_trim(id), head.size() + form.size());
  EXPECT_EQ(rdc::fileident("ST").substr(0, 10), "ST:Corvane");
  // A commit id follows the version's colon directly, whereas a blank one adds nothing: the head
  // above has a single space there, not seven more.
  corvane::gitinfo::gitsha = "abc1234";
  EXPECT_EQ(rdc::fileident("FT").substr(0, 35), "FT:Corvane:2021.0.0:abc1234 (hydro)");
  // gitsha is global, so the blank id is put back for the tests that follow.
  corvane::gitinfo::gitsha = "       ";
  part::npartoftype(part::idust) = 3;
  options::use_dustfrac = true;
  EXPECT_NE(rdc::fileident("FT").find(" (hydro+dust+1dust): "), std::string::npos);
  part::npartoftype.fill(0);
  options::use_dustfrac = false;
}

struct fileid_case {
  const char* name;
  const char* id;
  bool tagged, corvanedump, smalldump, onefluid;
  int ierr;
  const char* log;
};

class DumpFileidOptions : public ::testing::TestWithParam<fileid_case> {};

TEST_P(DumpFileidOptions, ReadBackFromTheIdentifier) {
  const auto& c = GetParam();
  std::ostringstream out;
  fort::attach(fort::stdout_unit, &out);
  // Each start value is wrong for at least one of the cases, so an output that the call fails to
  // set shows up.
  bool tagged = false, corvanedump = true, smalldump = true, onefluid = false;
  int ierr = -1;
  // Padded with blanks to 100 characters, the length that fileident produces.
  rdc::get_options_from_fileid(fort::fixed(c.id, 100), tagged, corvanedump, smalldump, onefluid, ierr);
  fort::detach(fort::stdout_unit);
  EXPECT_EQ(tagged, c.tagged);
  EXPECT_EQ(corvanedump, c.corvanedump);
  EXPECT_EQ(smalldump, c.smalldump);
  EXPECT_EQ(onefluid, c.onefluid);
  EXPECT_EQ(ierr, c.ierr);
  EXPECT_EQ(out.str(), c.log);
}

// The letter after the first decides tagged: "F " is untagged, "FT" is tagged. The Small row
// returns status 1 and still fills its four flags. A name that is neither of the two known ones is
// taken as tarvo, with a warning but status 0.
INSTANTIATE_TEST_SUITE_P(
    Cases, DumpFileidOptions,
    ::testing::Values(
        fileid_case{"Full", "FT:Corvane:2021.0.0: (hydro): ", true, true, false, false, 0, ""},
        fileid_case{"Small", "ST:Corvane:2021.0.0: (hydro+1dust): ", true, true, true, true, 1, ""},
        fileid_case{"Untagged", "F :Corvane", false, true, false, false, 0, ""},
        fileid_case{"Other", "FT:tarvo", true, false, false, false, 0, " reading dump in tarvo format\n"},
        fileid_case{"Unknown", "FT:something", true, false, false, false, 0,
                    " WARNING: could not determine Corvane/tarvo from fileident\n (assuming tarvo...)\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(DumpChecks, GasOnlyWithoutTypesBecomesActiveGas) {
  // Cleared so that the igas found below has to come from the checks.
  part::iphase.fill(0);
  EXPECT_EQ(check(all_got()), 0);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(part::iphase(i), part::igas);
  EXPECT_EQ(log(), "");
  // the same dump with one boundary particle in the header needs types
  npartoftype(part::iboundary) = 1;
  // Once the header counts a second type, nothing tells which particle is the boundary one, so gas
  // can no longer be assumed.
  EXPECT_EQ(check(all_got()), 8);
  EXPECT_EQ(log(), " error in rdump: need type information but iamtype not present in dump file\n");
}

TEST_F(DumpChecks, MissingArraysStopOrWarnInOrder) {
  auto g = all_got();
  // The flags count from 0, so entry 3 is h. Any missing position or h stops with status 9, while
  // the missing velocity below is reported and the status stays 0.
  g.got_xyzh[3] = 0;
  EXPECT_EQ(check(g), 9);
  EXPECT_EQ(log(), " ERROR: x, y, z or h not found in file\n");
  log_.str("");
  g = all_got();
  g.got_vxyzu[2] = 0;
  EXPECT_EQ(check(g), 0);
  EXPECT_EQ(log(), " ERROR: missing velocity information from file\n");
  log_.str("");
  // The header still counts n gas particles, and a type in use without a mass is refused.
  massoftype(1) = 0.0;
  EXPECT_EQ(check(all_got()), 12);
  EXPECT_EQ(log(), " ERROR! mass not set in read_dump (Corvane)\n");
  massoftype(1) = 1.0e-3;
  EXPECT_EQ(check(all_got(), 0, true, 4), 4);  // a status from the reads is kept
}

TEST_F(DumpChecks, SinkColumnsAndTheSummary) {
  part::nptmass = 2;
  for (int i = 1; i <= 2; ++i) {
    part::xyzmh_ptmass(4, i) = 1.0 * i;
    part::xyzmh_ptmass(part::ihacc, i) = 0.5;
    part::xyzmh_ptmass(part::imacc, i) = 0.0;
    part::xyzmh_ptmass(part::ihsoft, i) = 0.25;
  }
  auto g = all_got();
  // ihsoft is a column counted from 1 and the flags count from 0, hence the shift. A missing
  // softening length is a warning, and the table still prints the 0.25 held in the store.
  g.got_sink_data[part::ihsoft - 1] = 0;
  EXPECT_EQ(check(g, 2), 0);
  // One blank and 47 dashes make 48 characters, the width of the heading: 4 for the ID and 11 for
  // each of the four columns.
  const std::string rule = " " + std::string(47, '-');
  const std::string want = " WARNING! sink particle hsoft not found\n"
                           " got 17 sink properties from  2 sink particles\n" +
                           rule + "\n ID| Mass     | Racc     | Macc     | hsoft    |\n" + rule +
                           "\n  1|  1.0     | 0.50     |  0.0     | 0.25     |\n"
                           "  2|  2.0     | 0.50     |  0.0     | 0.25     |\n" +
                           rule + "\n";
  EXPECT_EQ(log(), want);
  log_.str("");
  g = all_got();
  g.got_sink_data[3] = 0;  // the mass
  g.got_sink_data[10] = 0;
  // A missing mass ends the check: its line is the whole log, with no table and no word on column
  // 11, which is marked missing too.
  EXPECT_EQ(check(g, 2), 10);
  EXPECT_EQ(log(), " ERROR! sink particle m not found\n");
}

TEST_F(DumpChecks, IdentitiesFromTheFileOrReset) {
  for (int i = 1; i <= n; ++i) part::iorig(i) = 10 * i;
  EXPECT_EQ(check(all_got()), 0);
  // norig becomes the largest identity in the file, here 60 for six particles, so that it is not
  // simply the particle count.
  EXPECT_EQ(part::norig, 10 * n);
  for (int i = 1; i <= n; ++i) part::iorig(i) = -i;
  check(all_got());
  // The maximum starts from 0, so identities that are all negative give 0 and not -1.
  EXPECT_EQ(part::norig, 0);
  auto g = all_got();
  g.got_iorig = false;
  check(g);
  EXPECT_EQ(part::iorig(4), 4);
  EXPECT_EQ(part::norig, n);
  // The log was not emptied between the three calls, so this also shows that the first two wrote
  // nothing.
  EXPECT_EQ(log(), " WARNING: Particle IDs not in dump; resetting IDs\n");
}

TEST_F(DumpChecks, OtherCodePhasesBecomeTypes) {
  const std::int8_t phases[n] = {0, -2, 20, 0, 0, 0};
  for (int i = 1; i <= n; ++i) {
    part::iphase(i) = phases[i - 1];
    part::xyzh(4, i) = 0.1;
  }
  part::npart = n;
  auto g = all_got();
  g.got_iphase = true;
  // The header now counts a dust particle, so dust is given a mass as well; a zero mass for gas
  // stops with status 12.
  npartoftype(part::idust) = 1;
  massoftype(part::idust) = 1.0e-4;
  // Passing false for corvanedump is what asks for the phases to be converted. An accreted
  // particle keeps the size of its h and only the sign turns, 0.1 to -0.1.
  EXPECT_EQ(check(g, 0, false), 0);
  EXPECT_EQ(part::iphase(1), part::igas);
  EXPECT_EQ(part::iphase(2), part::igas);  // accreted: gas with negative h
  EXPECT_EQ(part::xyzh(4, 2), -0.1);
  EXPECT_EQ(part::iphase(3), part::idust);
}

TEST(TarvoPhases, MapAndSinkTest) {
  namespace tu = corvane::tarvoutils;
  // The pairs sit at the edges of the ranges: 1 and 10 both give 19, and 11 already gives 0.
  const std::pair<int, int> map[] = {{-3, 18}, {0, 1}, {1, 19}, {10, 19}, {11, 0}, {20, 7}};
  for (const auto& [in, out] : map) EXPECT_EQ(tu::itype_from_tarvo_iphase(static_cast<std::int8_t>(in)), out) << in;
  // The sink test is narrower than the range that maps to 19: phase 1 gives 19 above but is not a
  // sink here.
  EXPECT_FALSE(tu::is_tarvo_sink(1));
  EXPECT_TRUE(tu::is_tarvo_sink(2));
  EXPECT_TRUE(tu::is_tarvo_sink(10));
  EXPECT_FALSE(tu::is_tarvo_sink(11));
  EXPECT_EQ(tu::iphase_tarvo(0), -1);
  // The sign of the type is dropped on the way back: -7 gives 20, just as 20 gives 7 above.
  EXPECT_EQ(tu::iphase_tarvo(-7), 20);
  EXPECT_EQ(tu::iphase_tarvo(1), 0);
}

struct sink_case {
  const char* name;
  int marked;
  int nptmass;
  int ierr;
  int nptmass_after;
};

class TarvoSinks : public DumpChecks, public ::testing::WithParamInterface<sink_case> {};

TEST_P(TarvoSinks, MarkedParticlesBecomeSinkEntries) {
  const auto& c = GetParam();
  part::npart = n;
  for (int i = 1; i <= n; ++i) {
    // 19 is the type that phases 1 and 10 map to, so the first c.marked particles stand for sinks
    // whose phases are already converted.
    part::iphase(i) = static_cast<std::int8_t>(i <= c.marked ? 19 : 1);
    for (int k = 1; k <= 3; ++k) {
      // Position values name their particle and component, for example 22 for y of particle 2, so
      // a mixed-up index cannot pass.
      part::xyzh(k, i) = 10.0 * i + k;
      part::vxyzu(k, i) = -1.0 * i - k;
    }
    part::xyzh(4, i) = 0.01 * i;
  }
  // The masses are in the sink entries before the conversion, which adds position, velocity and h
  // from the marked particles.
  for (int j = 1; j <= c.nptmass; ++j) part::xyzmh_ptmass(4, j) = 2.0;
  int nptmass = c.nptmass;
  int ierr = -1;
  corvane::tarvoutils::convert_sinks_tarvo(part::npart, nptmass, part::iphase, part::xyzh, part::vxyzu,
                                           part::xyzmh_ptmass, part::vxyz_ptmass, ierr);
  EXPECT_EQ(ierr, c.ierr);
  EXPECT_EQ(nptmass, c.nptmass_after);
  // With 4 marked and 3 entries, three are filled and the fourth particle has no entry, yet it
  // must be dead like the others below.
  const int filled = std::min(c.marked, c.nptmass);
  for (int j = 1; j <= filled; ++j) {
    EXPECT_EQ(part::xyzmh_ptmass(2, j), 10.0 * j + 2);
    EXPECT_EQ(part::xyzmh_ptmass(part::ihacc, j), 0.01 * j);
    EXPECT_EQ(part::xyzmh_ptmass(part::ihsoft, j), 0.01 * j);
    EXPECT_EQ(part::vxyz_ptmass(3, j), -1.0 * j - 3);
  }
  for (int i = 1; i <= c.marked; ++i) EXPECT_EQ(part::xyzh(4, i), 0.0) << i;  // dead
  EXPECT_EQ(part::count_dead_particles(), c.marked);
  if (c.ierr == 0) {
    // M is the 2.0 stored beforehand and h is that of particle 3, 0.01 * 3 = 3.000E-02.
    EXPECT_NE(log().find("[CONVERTING SINK # 3 tarvo->Corvane, M= 2.000000E+00 h=  3.000E-02]"), std::string::npos)
        << log();
  }
}

// Too many marked particles give status 66 and leave the count at 3; too few give 67 and lower the
// count to the 2 that were found.
INSTANTIATE_TEST_SUITE_P(Cases, TarvoSinks,
                         ::testing::Values(sink_case{"Equal", 3, 3, 0, 3}, sink_case{"MoreMarked", 4, 3, 66, 3},
                                           sink_case{"FewerMarked", 2, 3, 67, 2}),
                         [](const auto& p) { return std::string(p.param.name); });

}  // namespace
