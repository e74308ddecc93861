// Hierarchical multiples: setbinary::set_multiple and its HIERARCHY record.
#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "file_size_limit.hpp"
#include "main/fort/fort.hpp"
#include "main/named_pipe.hpp"
#include "setup/setbinary.hpp"

namespace corvane {
namespace {

using vec3 = std::array<double, 3>;
using setbinary::set_multiple;
namespace fs = std::filesystem;

// Each returned row is one line's leading numbers. Reading a line stops at the first word that is
// not a number, and a line that yields none is dropped, so a row index counts lines with data, not
// lines of the file.
std::vector<std::vector<double>> read_table(const std::string& path) {
  std::vector<std::vector<double>> rows;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream ls(line);
    std::vector<double> row;
    double v = 0.0;
    while (ls >> v) row.push_back(v);
    if (!row.empty()) rows.push_back(row);
  }
  return rows;
}

// A file that is missing or cannot be opened gives an empty string, the same as an empty file, so
// tests of absence use fs::exists instead.
std::string slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Each test runs in its own empty working directory, where HIERARCHY is written.
class SetMultiple : public ::testing::Test {
 protected:
  void SetUp() override {
    // The old directory is kept because the tests name HIERARCHY by a relative path and TearDown
    // has to go back. mkdtemp replaces the X characters inside tmpl itself, which is why dir is
    // taken from tmpl only after the call.
    old_cwd = fs::current_path();
    std::string tmpl = (fs::temp_directory_path() / "hierarchy-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
    fs::current_path(dir);
    fort::attach(6, &log);
    fort::attach(fort::stderr_unit, &err);
    xyzmh.allocate(1000);
    vxyz.allocate(1000);
    // These three angles are variables of the namespace and outlive a test. Zeroing them here
    // gives each test the same starting frame, whatever ran before it.
    setbinary::rel_posang_ascnode = setbinary::rel_arg_peri = setbinary::rel_incl = 0.0;
  }
  // The units are detached while log and err still exist, since the fixture's members are
  // destroyed only after TearDown. The working directory is left before it is removed.
  void TearDown() override {
    fort::detach(fort::stderr_unit);
    fort::detach(6);
    fs::current_path(old_cwd);
    fs::remove_all(dir);
  }
  // An outer binary of masses 1 and 0.5, a = 1, e = 0, angles 0.
  void place_outer() {
    // Starting again from no sinks puts the pair in columns 1 and 2 even when a test calls this
    // more than once. The HIERARCHY file is then written afresh by the first form, with labels 11
    // and 12.
    nptmass = 0;
    set_multiple(1.0, 0.5, 1.0, 0.0, 0.01, 0.01, xyzmh, vxyz, nptmass, ierr,
                 {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0});
    // A failed ASSERT inside a helper returns from the helper only, so the calling test goes on
    // and its own checks fail in turn.
    ASSERT_EQ(ierr, 0);
  }
  // The stores count components and sinks from 1, while vec3 counts from 0: pos(2)[0] is xyzmh(1,
  // 2).
  vec3 pos(int i) const { return {xyzmh(1, i), xyzmh(2, i), xyzmh(3, i)}; }
  vec3 vel(int i) const { return {vxyz(1, i), vxyz(2, i), vxyz(3, i)}; }
  fs::path old_cwd, dir;
  std::ostringstream log, err;
  fort::cols<double, 17> xyzmh;
  fort::cols<double, 3> vxyz;
  int nptmass = 0;
  // Starting at -1 means that an expected ierr of 0 can only come from the call.
  int ierr = -1;
};

TEST_F(SetMultiple, FirstFormWritesTheOuterPair) {
  place_outer();
  const auto rows = read_table("HIERARCHY");
  ASSERT_EQ(rows.size(), 2u);
  // In each row the sink column comes first, then the label, the star's own mass and its
  // companion's mass. The two masses therefore appear in swapped order in the second row.
  EXPECT_EQ(rows[0][0], 1);
  EXPECT_EQ(rows[0][1], 11);
  EXPECT_EQ(rows[1][0], 2);
  EXPECT_EQ(rows[1][1], 12);
  EXPECT_EQ(rows[0][2], 1.0);
  EXPECT_EQ(rows[0][3], 0.5);
  EXPECT_EQ(rows[1][2], 0.5);
  EXPECT_EQ(rows[1][3], 1.0);
  // The period follows from P = sqrt(4 pi^2 a^3 / M) with a = 1 and M = 1 + 0.5, about 5.13. The
  // tolerance of 1e-15 is close to the spacing of doubles at that size, so the record must carry
  // practically all digits of the value.
  EXPECT_NEAR(rows[0][6], std::sqrt(39.47841760435743 / 1.5), 1e-15);
  EXPECT_EQ(nptmass, 2);
}

TEST_F(SetMultiple, FirstFormWithoutAnglesWritesIntegerZeros) {
  // The temporary stream closes at the end of the statement, so the old file is on disc before
  // set_multiple looks for it.
  std::ofstream("HIERARCHY") << "stale\n";
  set_multiple(1.0, 0.5, 1.0, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_NE(log.str().find("WARNING: set_multiple: deleting an existing HIERARCHY file."), std::string::npos);
  std::istringstream text(slurp("HIERARCHY"));
  std::string line;
  std::getline(text, line);
  std::istringstream items(line);
  // The items are compared as words because read_table would turn both "0" and "0.0" into the same
  // number and hide the difference in form.
  std::vector<std::string> words;
  for (std::string w; items >> w;) words.push_back(w);
  ASSERT_EQ(words.size(), 10u);
  EXPECT_EQ(words[7], "0");
  EXPECT_EQ(words[8], "0");
  EXPECT_EQ(words[9], "0");
}

// A record whose data do not reach the disc is an error, for the first pair and for a
// substitution; a substitution keeps the previous record whole.
TEST_F(SetMultiple, RecordThatCannotBeWrittenIsAnError) {
  {
    // The limit lasts only as long as this object. The inner block ends it before the checks, and
    // before place_outer has to write a real record.
    const corvane::testing::file_size_limit full_disc(0);
    set_multiple(1.0, 0.5, 1.0, 0.0, 0.01, 0.01, xyzmh, vxyz, nptmass, ierr);
  }
  EXPECT_EQ(ierr, setbinary::ierr_hier1);
  EXPECT_NE(log.str().find("ERROR: set_multiple: cannot write the HIERARCHY file: File too large"), std::string::npos);
  // the stop of the run names no file: the record's error is on standard error too
  EXPECT_NE(err.str().find("ERROR: set_multiple: cannot write the HIERARCHY file: File too large"), std::string::npos)
      << err.str();
  EXPECT_FALSE(fs::exists("HIERARCHY"));

  place_outer();
  const std::string record = slurp("HIERARCHY");
  // Without clearing the log, the message of the first failure would satisfy the search after the
  // second one.
  log.str("");
  {
    const corvane::testing::file_size_limit full_disc(0);
    set_multiple(1.0, 1.0, 0.2, 0.0, 0.001, 0.001, xyzmh, vxyz, nptmass, ierr,
                 {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
  }
  EXPECT_EQ(ierr, setbinary::ierr_hier1);
  EXPECT_NE(log.str().find("ERROR: set_multiple: cannot write the HIERARCHY file: File too large"), std::string::npos);
  EXPECT_EQ(slurp("HIERARCHY"), record);
  // a folder in the record's place, which the first form cannot delete: the system's reason
  err.str("");
  fs::remove("HIERARCHY");
  fs::create_directory("HIERARCHY");
  // The file inside matters: an empty directory could be deleted like a file, and the call would
  // then succeed in writing its record.
  std::ofstream("HIERARCHY/kept") << "x\n";
  set_multiple(1.0, 0.5, 1.0, 0.0, 0.01, 0.01, xyzmh, vxyz, nptmass, ierr);
  EXPECT_EQ(ierr, setbinary::ierr_hier1);
  EXPECT_NE(err.str().find("ERROR: set_multiple: cannot write the HIERARCHY file: Is a directory"), std::string::npos)
      << err.str() << log.str();
}

// A value that is not finite would be written as Infinity or NaN, which no later read takes:
// the record is refused before anything is placed or written, naming the value.
TEST_F(SetMultiple, RecordOfValuesThatAreNotFiniteIsRefused) {
  std::ofstream("HIERARCHY") << "earlier record\n";
  // a = 1e308 makes the period P = sqrt(4 pi^2 a^3 / M) overflow
  set_multiple(1.0, 0.5, 1e308, 0.0, 0.01, 0.01, xyzmh, vxyz, nptmass, ierr);
  EXPECT_EQ(ierr, setbinary::ierr_hier1);
  const std::string said = "ERROR: set_multiple: period = Infinity is not a finite number: not written to the HIERARCHY file";
  EXPECT_NE(log.str().find(said), std::string::npos) << log.str();
  EXPECT_NE(err.str().find(said), std::string::npos) << err.str();
  // The refusal comes before the sinks are placed and before the old record is deleted, so both
  // the count and the earlier text survive.
  EXPECT_EQ(nptmass, 0);
  EXPECT_EQ(slurp("HIERARCHY"), "earlier record\n");

  place_outer();
  const std::string record = slurp("HIERARCHY");
  // The position is compared exactly afterwards, without a tolerance: star 12 must not have been
  // touched at all, rather than moved and put back.
  const vec3 x2 = pos(2);
  log.str("");
  set_multiple(1.0, 1.0, 1e308, 0.0, 0.001, 0.001, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
  EXPECT_EQ(ierr, setbinary::ierr_hier1);
  EXPECT_NE(log.str().find(said), std::string::npos) << log.str();
  EXPECT_EQ(nptmass, 2);
  EXPECT_EQ(pos(2), x2);
  EXPECT_EQ(slurp("HIERARCHY"), record);
}

TEST_F(SetMultiple, RefusedOuterPairLeavesNoRecordAndNoSinks) {
  set_multiple(0.0, 0.5, 1.0, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr);
  EXPECT_EQ(ierr, setbinary::ierr_m1);
  EXPECT_EQ(nptmass, 0);
  EXPECT_FALSE(fs::exists("HIERARCHY"));
}

TEST_F(SetMultiple, SubstitutionReplacesAStarByATightPair) {
  place_outer();
  // Position and velocity are copied first because the substitution reuses column 2 for one star
  // of the new pair.
  const vec3 x12 = pos(2), v12 = vel(2);
  set_multiple(1.0, 1.0, 0.2, 0.0, 0.001, 0.001, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
  ASSERT_EQ(ierr, 0);
  EXPECT_EQ(nptmass, 3);
  // The two masses passed set only the ratio of the split. The replaced star has 0.5, so with 1 to
  // 1 each new star gets 0.5 * 1 / 2 = 0.25.
  EXPECT_EQ(xyzmh(4, 2), 0.25);
  EXPECT_EQ(xyzmh(4, 3), 0.25);
  // the pair's centre of mass moves with the replaced star
  for (int k = 0; k < 3; ++k) {
    EXPECT_NEAR(0.5 * (pos(2)[k] + pos(3)[k]), x12[k], 1e-15);
    EXPECT_NEAR(0.5 * (vel(2)[k] + vel(3)[k]), v12[k], 1e-15);
  }
  const auto rows = read_table("HIERARCHY");
  ASSERT_EQ(rows.size(), 4u);
  // A replaced star keeps its line and label, but its sink column becomes 0 because no sink stands
  // for it any more. That zero is what marks it as already substituted.
  EXPECT_EQ(rows[1][0], 0);
  EXPECT_EQ(rows[1][1], 12);
  // The labels append 1 and 2 to the parent's: 12 gives 121 and 122. The first star takes the new
  // column 3 and the second takes over column 2, which its parent has left.
  EXPECT_EQ((std::vector<double>(rows[2].begin(), rows[2].begin() + 4)), (std::vector<double>{3, 121, 0.25, 0.25}));
  EXPECT_EQ((std::vector<double>(rows[3].begin(), rows[3].begin() + 4)), (std::vector<double>{2, 122, 0.25, 0.25}));
  EXPECT_EQ(log.str().find("Mardling"), std::string::npos);

  // the same star cannot be replaced twice; an unknown star is reported
  const std::string before = slurp("HIERARCHY");
  set_multiple(1.0, 1.0, 0.05, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
  EXPECT_EQ(ierr, setbinary::ierr_subststar);
  EXPECT_NE(log.str().find("ERROR: set_multiple: star           12 substituted yet."), std::string::npos);
  set_multiple(1.0, 1.0, 0.05, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 13});
  EXPECT_EQ(ierr, setbinary::ierr_missstar);
  EXPECT_NE(log.str().find(" not present in HIERARCHY file."), std::string::npos);
  // Neither refusal may add a sink or alter the record, otherwise the next substitution would
  // start from a damaged hierarchy.
  EXPECT_EQ(nptmass, 3);
  EXPECT_EQ(slurp("HIERARCHY"), before);

  // a star of the new pair can be replaced in turn
  set_multiple(1.0, 0.5, 0.01, 0.1, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 121});
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(nptmass, 4);
  const auto rows2 = read_table("HIERARCHY");
  ASSERT_EQ(rows2.size(), 6u);
  EXPECT_EQ(rows2[4][1], 1211);
  EXPECT_EQ(rows2[5][1], 1212);
  // Star 121 sits in column 3, so its second component 1212 inherits that column while 1211 goes
  // to the new column 4.
  EXPECT_EQ(rows2[5][0], 3);
}

TEST_F(SetMultiple, StabilityWarningFollowsThePeriodRatio) {
  struct tcase {
    double a;
    bool warned;
  };
  // The outer period is about 5.13. A pair of total mass 0.5 has a period of about 1.46 at a = 0.3
  // and 0.79 at a = 0.2, giving ratios of about 3.5, which is warned about, and 6.5, which is not.
  for (const auto& c : {tcase{0.3, true}, tcase{0.2, false}}) {
    log.str("");
    // The outer pair is placed anew on each pass because star 12 of the previous pass is already
    // substituted and would be refused.
    place_outer();
    set_multiple(1.0, 1.0, c.a, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
                 {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(log.str().find("does not satisfy Mardling and Aarseth stability criterion") != std::string::npos, c.warned)
        << c.a;
  }
}

TEST_F(SetMultiple, SkyReferredSubstitutionIsNotRotated) {
  place_outer();
  const vec3 x12 = pos(2), v12 = vel(2);
  set_multiple(1.0, 0.5, 0.1, 0.3, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 20.0, .arg_peri = 30.0, .incl = 40.0, .subst = -12});
  ASSERT_EQ(ierr, 0);
  // the same pair placed on its own with the sky angles, shifted to the replaced star
  fort::cols<double, 17> ref(10);
  fort::cols<double, 3> vref(10);
  int n = 0, ierr2 = 0;
  // The replaced star's mass of 0.5 is split 1 to 0.5, giving 1/3 and 1/6, the masses the
  // substitution must arrive at.
  setbinary::set_binary(0.5 / 1.5, 0.5 * 0.5 / 1.5, 0.1, 0.3, 0.0, 0.0, ref, vref, n, ierr2,
                        {.posang_ascnode = 20.0, .arg_peri = 30.0, .incl = 40.0});
  for (int k = 1; k <= 3; ++k) {
    // The columns cross over: the first star of the reference pair is compared with column 3 and
    // the second with column 2, since the substitution puts its second star in the replaced star's
    // place.
    EXPECT_NEAR(xyzmh(k, 3), ref(k, 1) + x12[k - 1], 1e-15);
    EXPECT_NEAR(xyzmh(k, 2), ref(k, 2) + x12[k - 1], 1e-15);
    EXPECT_NEAR(vxyz(k, 3), vref(k, 1) + v12[k - 1], 1e-15);
  }
  const auto rows = read_table("HIERARCHY");
  // The sign of subst only selects the frame of the angles. The labels are still built from 12,
  // not from -12.
  EXPECT_EQ(rows[2][1], 121);
  EXPECT_EQ(rows[3][1], 122);
  EXPECT_EQ(rows[2][7], 40.0);
}

// With the replaced star's orbit in the x-y plane the pair is turned by arg_peri about z, by
// incl about y and by posang_ascnode about z, in that order.
TEST_F(SetMultiple, PlaneReferredSubstitutionTurnsThePairIntoTheOrbitFrame) {
  place_outer();
  const vec3 x12 = pos(2);
  // Three different nonzero angles make the result depend on the order of the turns, so exchanging
  // two of them would be noticed.
  const double w = 30.0, inc = 50.0, o = 70.0;
  set_multiple(1.0, 0.5, 0.1, 0.3, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = o, .arg_peri = w, .incl = inc, .subst = 12});
  ASSERT_EQ(ierr, 0);
  fort::cols<double, 17> ref(10);
  fort::cols<double, 3> vref(10);
  int n = 0, ierr2 = 0;
  // With all angles 0 this gives the pair before any turn. The eccentricity of 0.3 and the masses
  // match the substituted pair, so only the rotation can differ.
  setbinary::set_binary(0.5 / 1.5, 0.5 * 0.5 / 1.5, 0.1, 0.3, 0.0, 0.0, ref, vref, n, ierr2,
                        {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0});
  auto rot_z = [](vec3 v, double a) {
    return vec3{std::cos(a) * v[0] - std::sin(a) * v[1], std::sin(a) * v[0] + std::cos(a) * v[1], v[2]};
  };
  auto rot_y = [](vec3 v, double a) {
    return vec3{std::cos(a) * v[0] + std::sin(a) * v[2], v[1], -std::sin(a) * v[0] + std::cos(a) * v[2]};
  };
  const double d2r = 3.141592653589793 / 180.0;
  const vec3 r1{ref(1, 1), ref(2, 1), ref(3, 1)};
  // The innermost call acts first: w about z, then inc about y, then o about z. The lambdas take
  // radians, hence d2r.
  const vec3 expected = rot_z(rot_y(rot_z(r1, w * d2r), inc * d2r), o * d2r);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(xyzmh(k + 1, 3) - x12[k], expected[k], 1e-14);
}

TEST_F(SetMultiple, NodeAngleOfTheReplacedStarMustBeZero) {
  std::ofstream("HIERARCHY") << " 1 11 1.0 0.5 1.0 0.0 5.13 10.0 20.0 0\n"
                             << " 2 12 0.5 1.0 1.0 0.0 5.13 10.0 20.0 30.0\n";
  // The record is written by hand and no sink is placed, so the count is set to 2 to agree with
  // the columns it names. Only the tenth value differs between the frames of the two lines: 0 for
  // star 11 and 30 for star 12.
  nptmass = 2;
  const std::string before = slurp("HIERARCHY");
  set_multiple(1.0, 1.0, 0.1, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
  EXPECT_EQ(ierr, setbinary::ierr_omegasubst);
  EXPECT_EQ(nptmass, 2);
  EXPECT_EQ(slurp("HIERARCHY"), before);
}

TEST_F(SetMultiple, MissingOrBrokenRecordIsRefusedLineByLine) {
  // The test's directory is still empty here. An absent record has its own code, ierr_hier2, while
  // one that is present but unusable gives ierr_hier1.
  set_multiple(1.0, 1.0, 0.1, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
  EXPECT_EQ(ierr, setbinary::ierr_hier2);
  EXPECT_NE(log.str().find("there is no HIERARCHY file"), std::string::npos);

  struct tcase {
    std::string text;
    std::string message;
  };
  std::string many;
  // The labels run from 11 to 35 and each line is well formed, so only the number of stars can
  // cause the refusal, at the first line beyond 24.
  for (int i = 0; i < 25; ++i) many += " 1 " + std::to_string(11 + i) + " 1 1 1 0 1 0 0 0\n";
  const tcase cases[] = {
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 2 12 0.5 1.0 1.0 0.0\n", "HIERARCHY line 2: must hold ten values"},
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 2 12 0.5 abc 1.0 0.0 5.13 0 0 0\n", "HIERARCHY line 2: value 4"},
      {" 1.5 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n", "HIERARCHY line 1: the sink column"},
      {" 1 -3 1.0 0.5 1.0 0.0 5.13 0 0 0\n", "HIERARCHY line 1: the label"},
      {many, "HIERARCHY line 25: more stars"},
      // NaN and infinity would pass every check of the substitution
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 2 12 NaN 1.0 1.0 0.0 5.13 0 0 0\n", "HIERARCHY line 2: value 3 is not a number"},
      {" 1 11 1.0 0.5 Inf 0.0 5.13 0 0 0\n 2 12 0.5 1.0 1.0 0.0 5.13 0 0 0\n", "HIERARCHY line 1: value 5 is not a number"},
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 2 12 0.5 1.0 1.0 0.0 1e400 0 0 0\n", "HIERARCHY line 2: value 7 is not a number"},
      {" 1e30 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n", "HIERARCHY line 1: the sink column"},
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n" + std::string(5000, ' ') + "\n", "HIERARCHY line 2: line longer than 4096 characters"},
      // the record names a sink column that holds no sink
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 7 12 0.5 1.0 1.0 0.0 5.13 0 0 0\n", "which holds no sink"},
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 2 12 0.5 1.0 -1.0 0.0 5.13 0 0 0\n", "needs positive masses"},
      // a null value or a slash would be read as 0
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 2 12 0.5,,1.0 0.0 5.13 0 0 0\n", "HIERARCHY line 2: value 4 is missing"},
      {" 1 11 1.0 0.5 1.0 0.0 5.13 0 0 0\n 2 12 0.5 1.0 1.0 0.0 5.13 0 0 /\n", "HIERARCHY line 2: value 10 is missing"},
  };
  for (const auto& c : cases) {
    log.str("");
    std::ofstream("HIERARCHY") << c.text;
    nptmass = 2;
    // The value 3 marks the whole store. Column 3 is where a new star would go, so finding 3 there
    // afterwards shows that nothing was placed before the refusal.
    xyzmh.fill(3.0);
    set_multiple(1.0, 1.0, 0.1, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
                 {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
    EXPECT_EQ(ierr, setbinary::ierr_hier1) << c.message;
    EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    EXPECT_EQ(nptmass, 2);
    // The faulty record is left exactly as it was, so the user can still correct the line named in
    // the message.
    EXPECT_EQ(slurp("HIERARCHY"), c.text);
    EXPECT_EQ(xyzmh(1, 3), 3.0);
  }
  // a named pipe would make the read wait for ever: it is refused unread
  fs::remove("HIERARCHY");
  log.str("");
  testing_pipe::named_pipe pipe("HIERARCHY");
  ASSERT_TRUE(pipe.made());
  nptmass = 2;
  set_multiple(1.0, 1.0, 0.1, 0.0, 0.0, 0.0, xyzmh, vxyz, nptmass, ierr,
               {.posang_ascnode = 0.0, .arg_peri = 0.0, .incl = 0.0, .subst = 12});
  EXPECT_EQ(ierr, setbinary::ierr_hier1);
  EXPECT_NE(log.str().find("ERROR: set_multiple: cannot read the HIERARCHY file: not a regular file"), std::string::npos)
      << log.str();
  EXPECT_EQ(nptmass, 2);
  EXPECT_TRUE(pipe.still_a_pipe());
}

}  // namespace
}  // namespace corvane
