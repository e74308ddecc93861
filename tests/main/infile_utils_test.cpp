// Option lines: cutting, the option database, the writers' column layout.
#include "main/infile_utils.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "fortran_ref/gfortran_program.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace iu = corvane::infile_utils;
namespace fort = corvane::fort;
namespace fs = std::filesystem;

namespace {

constexpr int iunit = 41;

// Captures standard output (unit 6) and a write unit for the life of a test.
struct Capture {
  std::ostringstream out;
  Capture() {
    corvane::io::set_io_unit_numbers();
    fort::attach(fort::stdout_unit, &out);
  }
  ~Capture() { fort::detach(fort::stdout_unit); }
  std::string text() const { return out.str(); }
};

// A file written in a fresh temporary directory, removed with it.
struct TempDir {
  fs::path dir;
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "optfilesXXXXXX").string();
    dir = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  std::string write(const std::string& name, const std::string& text) const {
    const fs::path p = dir / name;
    std::ofstream(p) << text;
    return p.string();
  }
};

std::string line_of(auto value, std::string_view name, std::string_view descript, auto opts) {
  std::ostringstream os;
  fort::attach(iunit, &os);
  iu::write_inopt(value, name, descript, iunit, opts);
  fort::detach(iunit);
  std::string s = os.str();
  if (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Writers against the lines that gfortran writes with the same edit descriptors
// (tests/fortran_ref/optwriter_ref.f90).

TEST(InfileWriters, MatchGfortranTable) {
  std::ifstream in(std::string(CORVANE_TEST_DATA_DIR) + "/options/writer_ref.txt");
  ASSERT_TRUE(in.good());
  std::string row;
  int nrows = 0;
  while (std::getline(in, row)) {
    const auto p1 = row.find('|');
    const auto p2 = row.find('|', p1 + 1);
    const std::string kind = row.substr(0, p1);
    const std::string value = row.substr(p1 + 1, p2 - p1 - 1);
    std::string rest = row.substr(p2 + 1);
    std::string got;
    if (kind == "real8" || kind == "real4") {
      const bool exp = rest[0] == 'T';
      rest = rest.substr(2);
      const double v = std::strtod(value.c_str(), nullptr);
      if (kind == "real8")
        got = line_of(v, "rval", exp ? "exp form" : "a real value", iu::write_opts{.exp = exp});
      else
        got = line_of(static_cast<float>(v), "rval", exp ? "exp form" : "a real value", iu::write_opts{.exp = exp});
    } else if (kind == "time8") {
      got = line_of(std::strtod(value.c_str(), nullptr), "dtwallmax", "wall time", iu::write_opts{.time = true});
    } else if (kind == "int") {
      got = line_of(std::atoi(value.c_str()), "ival", "an integer", iu::write_status{});
    } else if (kind == "logical") {
      got = line_of(value == "T", "lval", "a logical", iu::write_status{});
    } else if (kind == "string") {
      got = line_of(value, "sval", "a string", iu::write_status{});
    } else if (kind == "tag") {
      got = line_of(1, "a_tag_of_25_characters_xx", "long tag", iu::write_status{});
    }
    EXPECT_EQ(got, rest) << kind << " " << value;
    ++nrows;
  }
  EXPECT_GT(nrows, 0);
}

// The committed lines are what gfortran writes: regenerated when gfortran is installed.
TEST(InfileWriters, CommittedTableMatchesGfortran) {
  if (!corvane::testing_util::have_gfortran()) GTEST_SKIP() << "gfortran not found";
  corvane::testing_util::gfortran_program prog("optwriter_ref");
  ASSERT_TRUE(prog.built()) << prog.output();
  ASSERT_EQ(prog.run(), 0) << prog.output();
  std::ifstream b(std::string(CORVANE_TEST_DATA_DIR) + "/options/writer_ref.txt");
  std::stringstream sb;
  sb << b.rdbuf();
  EXPECT_EQ(prog.output(), sb.str());
}

TEST(InfileWriters, ExclamationColumnOfLongValues) {
  // the "!" stays in column 39 for the 10-column field and moves right for long values only
  struct Case {
    std::string line;
    std::size_t col;
  };
  const std::vector<Case> cases = {
      {line_of(std::string_view("0123456789"), "s", "d", iu::write_status{}), 39},
      {line_of(std::string_view("01234567890"), "s", "d", iu::write_status{}), 39},
      {line_of(std::string_view("012345678901"), "s", "d", iu::write_status{}), 40},
      {line_of(0.123456789, "r", "d", iu::write_opts{}), 38},
      {line_of(1.5, "r", "d", iu::write_opts{}), 39},
      {line_of(true, "l", "d", iu::write_status{}), 39},
  };
  for (const auto& c : cases) EXPECT_EQ(c.line.find('!') + 1, c.col) << c.line;
}

TEST(InfileWriters, StringLiteralIsAStringValue) {
  EXPECT_EQ(line_of("au", "dist_unit", "distance unit", iu::write_status{}),
            "           dist_unit =          au    ! distance unit");
}

TEST(InfileWriters, WideIntegersAndLongTimesStayReadable) {
  // values that do not fit the 10-column field are written in full, not as asterisks
  const std::string li = line_of(-2147483647, "ival", "an integer", iu::write_status{});
  EXPECT_EQ(li, "                ival =  -2147483647    ! an integer");
  const std::string lt = line_of(3600.0 * 1234 + 60.0 * 5, "dtwallmax", "wall time", iu::write_opts{.time = true});
  EXPECT_EQ(lt, "           dtwallmax =     1234:05    ! wall time");

  std::string tag;
  std::string val;
  int ierr = 0;
  iu::read_inopt_from_line(li, tag, val, ierr);
  int ival = 0;
  EXPECT_EQ(fort::read_value(val, ival), 0);
  EXPECT_EQ(ival, -2147483647);
  iu::read_inopt_from_line(lt, tag, val, ierr);
  ASSERT_EQ(ierr, 0);
  double secs = 0.0;
  EXPECT_EQ(fort::read_value(val, secs), 0);
  EXPECT_EQ(secs, 3600.0 * 1234 + 60.0 * 5);
  // a time of more hours than a whole number holds is written as its seconds
  for (const double t : {1.0e30, 3.4e38, -1.0e19}) {
    const std::string lh = line_of(t, "twallmax", "wall time", iu::write_opts{.time = true});
    iu::read_inopt_from_line(lh, tag, val, ierr);
    ASSERT_EQ(ierr, 0) << lh;
    secs = 0.0;
    EXPECT_EQ(fort::read_value(val, secs), 0) << lh;
    EXPECT_NEAR(secs, t, 5.0e-4 * std::fabs(t)) << lh;
  }
}

TEST(InfileWriters, EveryLayoutReadsBack) {
  // relative precision of each layout: 9 significant digits (compact), 4 (scientific)
  struct Case {
    double v;
    bool exp;
    double rtol;
  };
  const std::vector<Case> cases = {{0.0, false, 0}, {0.05, false, 0}, {-0.0025, false, 0}, {0.75, false, 0},
                                   {42.0, false, 0}, {1234.5678, false, 0}, {1.0 / 3.0, false, 2e-9},
                                   {3.14159265358979, false, 2e-9}, {5.0e-4, false, 0}, {-1.5e5, false, 0},
                                   {6.02e23, false, 0}, {1.23456e-7, false, 5e-4}, {1.0, true, 0}, {1.0e100, false, 0}};
  for (const auto& c : cases) {
    const std::string line = line_of(c.v, "x", "d", iu::write_opts{.exp = c.exp});
    std::string tag;
    std::string val;
    int ierr = 0;
    iu::read_inopt_from_line(line, tag, val, ierr);
    ASSERT_EQ(ierr, 0) << line;
    EXPECT_EQ(tag, "x");
    double back = -1.0;
    ASSERT_EQ(fort::read_value(val, back), 0) << line;
    EXPECT_NEAR(back, c.v, c.rtol * std::fabs(c.v)) << line;
  }
  // 4-byte reals: the compact text reads back to the same 4-byte value
  for (float v : {0.0f, 0.05f, 0.0025f, 0.75f, 42.0f, 1234.5678f, 1.0f / 3.0f, 5.0e-5f, 2.0e4f}) {
    const std::string line = line_of(v, "x", "d", iu::write_opts{});
    std::string tag;
    std::string val;
    int ierr = 0;
    iu::read_inopt_from_line(line, tag, val, ierr);
    float back = -1.0f;
    ASSERT_EQ(fort::read_value(val, back), 0) << line;
    EXPECT_NEAR(back, v, 5e-4f * std::fabs(v)) << line;
  }
}

TEST(InfileWriters, WriteStatusOnUnopenedUnit) {
  int ierr = 0;
  iu::write_inopt(1.0, "x", "d", 77, {.ierr = &ierr});
  EXPECT_NE(ierr, 0);
}

// A value that would be written as Infinity or NaN stops the run naming the key and the file
// (Infinity read back would give an infinite viscosity or temperature); nothing is written.
TEST(InfileWriters, ValueNotFiniteStopsNamingKeyAndFile) {
  const std::string p = (fs::temp_directory_path() / ("corvane_notfinite_" + std::to_string(::getpid()))).string();
  std::ostringstream log;
  fort::attach(fort::stdout_unit, &log);
  struct value_case {
    std::function<void(int)> write;
    const char* message;
  };
  const double inf = std::numeric_limits<double>::infinity();
  const value_case cases[] = {
      {[&](int u) { iu::write_inopt(inf, "alpha", "art. viscosity parameter", u); }, "alpha = Infinity"},
      {[&](int u) { iu::write_inopt(-inf, "tmax", "end time", u, {.time = true}); }, "tmax = -Infinity"},
      {[&](int u) { iu::write_inopt(std::nan(""), "H/R_ref", "aspect ratio", u, {.exp = true}); }, "H/R_ref = NaN"},
      {[&](int u) { iu::write_inopt(static_cast<float>(1e39), "mu", "mean molecular weight", u); }, "mu = Infinity"},
  };
  constexpr int unit = 47;
  for (const value_case& c : cases) {
    SCOPED_TRACE(c.message);
    log.str("");
    ASSERT_EQ(fort::open(unit, p, {.stat = fort::status::replace, .act = fort::action::write}), 0);
    EXPECT_THROW(c.write(unit), corvane::io::program_exit);
    fort::close(unit);
    const std::string want = std::string(c.message) + " is not a finite number: not written to " + p;
    EXPECT_NE(log.str().find(want), std::string::npos) << log.str();
    std::ifstream f(p);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(f), {}), "");
  }
  fort::detach(fort::stdout_unit);
  fs::remove(p);
}

TEST(InfileOptstring, NumberedListText) {
  std::string s(80, ' ');
  const std::vector<std::string> names = {"none", "star", "corotate"};
  iu::get_optstring(3, names, s);
  EXPECT_EQ(fort::trim(s), "1=none,2=star, 3=coro");
  EXPECT_EQ(s.size(), 80u);

  std::vector<std::string> twelve;
  for (int i = 1; i <= 12; ++i) twelve.push_back("n" + std::to_string(i));
  std::string t;
  iu::get_optstring(12, twelve, t, 0);  // a length below 1 keeps one character
  EXPECT_EQ(t, "1=n,2=n,3=n,4=n,5=n,6=n,7=n,8=n,9=n,10=n,11=n,12=n");

  std::string cut(12, ' ');
  iu::get_optstring(3, names, cut);
  EXPECT_EQ(cut, "1=none,2=sta");
}

// ---------------------------------------------------------------------------------------
// Cutting one line

TEST(InfileLine, CutsTagValueAndComment) {
  struct Case {
    std::string line;
    int ierr;
    std::string tag, val, comment;
  };
  const std::vector<Case> cases = {
      {"tmax = 10.0 ! end time", 0, "tmax", "10.0", " end time"},
      {"   alpha=0.1", 0, "alpha", "0.1", ""},
      {"  # note = 1", 0, "# note", "1", ""},
      {"x = 5 ! comment", 0, "x", "5", " comment"},
      {"x ! = 5", 0, "x !", "", " = 5"},
      {"x =", 0, "x", "", ""},
      {"x = 1 !c", 0, "x", "1", ""},  // a one-character comment is not kept
      {"x = 1 !cd", 0, "x", "1", "cd"},
      {"no equals sign", 1, "", "", ""},
      {"dumpfile = dir/run_00000.tmp ! dump", 0, "dumpfile", "dir/run_00000.tmp", " dump"},
      // a long run of leading blanks does not cut the tag
      {std::string(18, ' ') + "tmax = 1", 0, "tmax", "1", ""},
      {"a_tag_that_is_too_long_x = 1", iu::ierr_toolong, "", "", ""},
  };
  for (const auto& c : cases) {
    std::string tag = "junk";
    std::string val = "junk";
    std::string comment = "junk";
    int ierr = -99;
    iu::read_inopt_from_line(c.line, tag, val, ierr, &comment);
    EXPECT_EQ(ierr, c.ierr) << c.line;
    EXPECT_EQ(tag, c.tag) << c.line;
    EXPECT_EQ(val, c.val) << c.line;
    if (c.ierr == 0) {
      EXPECT_EQ(comment, c.comment) << c.line;
    }
  }
}

TEST(InfileLine, TimeValuesBecomeSeconds) {
  struct Case {
    std::string value;
    std::string converted;
  };
  const std::vector<Case> cases = {
      {"000:10", " 6.0000E+02"},  {"100:00", " 3.6000E+05"}, {"12:30:15", " 4.5015E+04"},
      {"012:00", " 4.3200E+04"},  {"12:30", " 4.5000E+04"},
      {"100:00:01", " 3.60001E+05"},  // seconds are kept
      {"012:00:5", " 4.3205E+04"},   // blanks of a field are ignored: 5 seconds
      {"12:3", " 4.3380E+04"},       // the second form, 3 minutes
      {"1:30", "1:30"},              // not a time: one digit of hours
      {"012:00:501", "012:00:501"},  // a digit beyond the seconds is never dropped
      {"dir:name", "dir:name"},      // a text with ":" is left alone
  };
  for (const auto& c : cases) {
    std::string tag;
    std::string val;
    int ierr = -1;
    iu::read_inopt_from_line("dtwallmax = " + c.value + " ! wall time", tag, val, ierr);
    EXPECT_EQ(ierr, 0) << c.value;
    EXPECT_EQ(val, c.converted) << c.value;
  }
}

TEST(InfileLine, NextOptionLineSkipsCommentsAndCountsLines) {
  TempDir t;
  const std::string f = t.write("a.in", "# header\n\n   \ntmax = 1.0\n#x = 2\ndtmax=0.5 ! step\n");
  ASSERT_EQ(fort::open(iunit, f, {.stat = fort::status::old, .act = fort::action::read}), 0);
  std::string tag;
  std::string val;
  int ierr = 99;
  int n = 0;
  iu::read_next_inopt(tag, val, iunit, ierr, &n);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(tag, "tmax");
  iu::read_next_inopt(tag, val, iunit, ierr, &n);
  EXPECT_EQ(n, 2);
  EXPECT_EQ(tag, "dtmax");
  EXPECT_EQ(val, "0.5");
  iu::read_next_inopt(tag, val, iunit, ierr, &n);
  EXPECT_EQ(ierr, -1);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(tag, "");
  fort::close(iunit);
}

TEST(InfileLine, OverlongLineIsCutOnlyInItsComment) {
  TempDir t;
  const std::string comment_long = "x = 1 ! " + std::string(130, 'c') + "\n";
  const std::string value_long = "x = " + std::string(130, '7') + "\n";
  const std::string f = t.write("a.in", comment_long + value_long);
  ASSERT_EQ(fort::open(iunit, f, {.stat = fort::status::old, .act = fort::action::read}), 0);
  std::string tag;
  std::string val;
  int ierr = 0;
  iu::read_next_inopt(tag, val, iunit, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(val, "1");
  iu::read_next_inopt(tag, val, iunit, ierr);
  EXPECT_EQ(ierr, iu::ierr_toolong);
  fort::close(iunit);
}

// A value that the writers put past column 120 (a long file name) is read whole, with or
// without a comment after it; only a value beyond the capacity is refused.
TEST(InfileLine, LongValueBeyondTheLineLengthIsReadWhole) {
  struct Case {
    std::size_t nval;  // characters of the value
    bool comment;
    int ierr;
  };
  const Case cases[] = {{95, true, 0},  {96, true, 0},   {110, true, 0}, {120, true, 0},
                        {120, false, 0}, {121, true, iu::ierr_toolong}, {121, false, iu::ierr_toolong}};
  for (const auto& c : cases) {
    const std::string value = "d/" + std::string(c.nval - 2, 'p');
    std::ostringstream os;
    fort::attach(iunit, &os);
    iu::write_inopt(value, "dumpfile", c.comment ? "dump file to start from" : "", iunit);
    fort::detach(iunit);
    TempDir t;
    const std::string f = t.write("a.in", os.str());
    ASSERT_EQ(fort::open(iunit, f, {.stat = fort::status::old, .act = fort::action::read}), 0);
    std::string tag;
    std::string val;
    int ierr = -2;
    iu::read_next_inopt(tag, val, iunit, ierr);
    fort::close(iunit);
    EXPECT_EQ(ierr, c.ierr) << c.nval << " " << os.str();
    if (c.ierr == 0) {
      EXPECT_EQ(tag, "dumpfile");
      EXPECT_EQ(val, value);
    }
  }
}

// A file that never ends (a device, a pipe) is read no further than the line capacity and
// the file-size limit; the line reached is counted.
TEST(InfileLine, EndlessInputStopsAtTheStatedLimits) {
  struct Case {
    const char* what;
    std::string text;
    int status;
    int nlines;
  };
  std::string many;
  while (many.size() <= iu::maxfilebytes) many += "# a comment line that goes on and on\n";
  const Case cases[] = {
      {"line at the capacity", "x = 1 ! " + std::string(iu::maxlinechars - 8, 'c') + "\n", 0, 1},
      {"line beyond the capacity", "\nx = 1 ! " + std::string(iu::maxlinechars, 'c') + "\n", iu::ierr_linetoolong, 2},
      {"no line end at all", std::string(3 * iu::maxlinechars, '\0'), iu::ierr_linetoolong, 1},
      {"more text than a file may hold", many + "x = 1\n", iu::ierr_filetoolong,
       static_cast<int>(iu::maxfilebytes / 37) + 1},
  };
  for (const auto& c : cases) {
    std::istringstream in(c.text);
    fort::attach(iunit, &in);
    std::string tag, val;
    int ierr = 99, n = 0;
    iu::read_next_inopt(tag, val, iunit, ierr, &n);
    fort::detach(iunit);
    EXPECT_EQ(ierr, c.status) << c.what;
    EXPECT_EQ(n, c.nlines) << c.what;
  }
  EXPECT_EQ(iu::line_error_text(iu::ierr_linetoolong), "line longer than 4096 characters");
  EXPECT_EQ(iu::line_error_text(iu::ierr_filetoolong), "file longer than 1048576 bytes");
}

// A device is refused at its open, before a line of it is read (a named pipe without a
// writer would make the read wait for ever); a file holding a line beyond the capacity of
// the read is refused at that line.
TEST(InfileDatabase, DeviceWithoutLineEndsIsRefused) {
  Capture cap;
  iu::inopts_db db;
  int ierr = 0;
  iu::open_db_from_file(db, "/dev/zero", iunit, ierr);
  EXPECT_EQ(ierr, fort::iostat_not_regular);
  EXPECT_TRUE(db.empty());
  EXPECT_NE(cap.text().find(" ERROR opening /dev/zero: not a regular file\n"), std::string::npos) << cap.text();
  EXPECT_FALSE(fort::is_open(iunit));

  TempDir t;
  const std::string p = t.write("long.setup", "np = 1000\n" + std::string(5000, 'x') + " = 1\n");
  iu::open_db_from_file(db, p, iunit, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_NE(cap.text().find("line longer than 4096 characters at line 2 of " + p), std::string::npos) << cap.text();
  EXPECT_FALSE(fort::is_open(iunit));
}

TEST(InfileLine, EmptyFileCountsItsBlankLines) {
  TempDir t;
  const std::string f = t.write("a.setup", "# only\n\n# comments\n");
  ASSERT_EQ(fort::open(iunit, f, {.stat = fort::status::old, .act = fort::action::read}), 0);
  std::string tag;
  std::string val;
  int ierr = 0;
  int n = -5;
  iu::read_next_inopt(tag, val, iunit, ierr, &n);
  EXPECT_EQ(ierr, -1);
  EXPECT_EQ(n, 3);
  fort::close(iunit);
}

TEST(InfileLine, ContainsLoop) {
  EXPECT_TRUE(iu::contains_loop("0.1 to 0.5 step 0.1"));
  EXPECT_TRUE(iu::contains_loop("1 step 2"));
  EXPECT_FALSE(iu::contains_loop("0.1"));
  EXPECT_FALSE(iu::contains_loop(" to 5"));  // keyword at the first character
  EXPECT_FALSE(iu::contains_loop("toast"));
  // text values with the keywords in them: file names of a job named with blanks
  EXPECT_FALSE(iu::contains_loop("disc to try01.log"));
  EXPECT_FALSE(iu::contains_loop("one step more_00000.tmp"));
  EXPECT_TRUE(iu::contains_loop("-1.e-3 to 5 step 1"));
}

// ---------------------------------------------------------------------------------------
// Option database

namespace {
iu::inopts_db load(const TempDir& t, const std::string& text, int& ierr, Capture& cap) {
  (void)cap;
  iu::inopts_db db;
  iu::open_db_from_file(db, t.write("disc.setup", text), iunit, ierr);
  return db;
}
}  // namespace

TEST(InfileDatabase, LoadsEntriesInFileOrder) {
  TempDir t;
  Capture cap;
  int ierr = 99;
  auto db = load(t, "# disc\n  mass_unit = solarm ! mass unit\nnpart = 1000\na = 1\na = 2\n", ierr, cap);
  EXPECT_EQ(ierr, 0);
  ASSERT_EQ(db.size(), 4u);
  EXPECT_EQ(db[0].tag, "mass_unit");
  EXPECT_EQ(db[0].val, "solarm");
  EXPECT_FALSE(db[0].retrieved);
  EXPECT_NE(cap.text().find(" opening database from "), std::string::npos);
  EXPECT_NE(cap.text().find(" with  4 entries\n"), std::string::npos);

  double a = 0.0;
  iu::read_inopt(a, "a", db);
  EXPECT_EQ(a, 2.0);  // the last occurrence wins
  EXPECT_TRUE(db[2].retrieved);
  EXPECT_TRUE(db[3].retrieved);
  iu::close_db(db);
  EXPECT_TRUE(db.empty());
}

TEST(InfileDatabase, LookupStatusesAndErrorLines) {
  TempDir t;
  Capture cap;
  int ierr = 0;
  auto db = load(t,
                 "hfact = 0.5\nx =\nn = 1.5\nm = 7\nflag = .false.\nno = no\nempty =\n"
                 "name = a_value_of_thirty_characters_ok\nzero = 0.0\n",
                 ierr, cap);
  ASSERT_EQ(ierr, 0);
  cap.out.str("");
  struct Case {
    std::string what;
    int status;
    std::string line;
  };
  std::vector<Case> results;
  auto run = [&](const std::string& what, auto&& f) {
    cap.out.str("");
    int st = 0;
    f(st);
    results.push_back({what, st, cap.text()});
  };
  double r = 1.0;
  int i = 3;
  bool l = true;
  // without err: the status is printed; with err: it is returned
  run("real below min", [&](int&) { iu::read_inopt(r, "hfact", db, {.min = 1.0}); });
  run("empty real", [&](int&) { iu::read_inopt(r, "x", db); });
  run("missing", [&](int&) { iu::read_inopt(r, "mass_unit", db); });
  run("int not integer", [&](int&) { iu::read_inopt(i, "n", db); });
  run("int above max", [&](int&) { iu::read_inopt(i, "m", db, {.min = 1, .max = 5}); });
  run("logical no", [&](int&) { iu::read_inopt(l, "no", db); });
  run("logical empty", [&](int&) { iu::read_inopt(l, "empty", db); });
  // each line names the file and, for a value found, its line and the text read
  const std::string file = (t.dir / "disc.setup").string();
  const auto at = [&](int n) { return " in " + file + " line " + std::to_string(n) + "\n"; };
  EXPECT_EQ(results[0].line, " ERROR: hfact = 0.5 too small [1.000:]" + at(1));
  EXPECT_EQ(results[1].line, " ERROR: x = : cannot be read as a real number" + at(2));
  EXPECT_EQ(results[2].line, " ERROR: mass_unit not found in " + file + "\n");
  EXPECT_EQ(results[3].line, " ERROR: n = 1.5: cannot be read as an integer" + at(3));
  EXPECT_EQ(results[4].line, " ERROR: m = 7 too big [1:5]" + at(4));
  EXPECT_EQ(results[5].line, " ERROR: no = no: cannot be read as a logical (T or F)" + at(6));
  EXPECT_EQ(results[6].line, " ERROR: empty = : cannot be read as a logical (T or F)" + at(7));
  EXPECT_EQ(r, 0.5);  // the out-of-range value read is kept
  EXPECT_EQ(i, 7);

  struct StatusCase {
    std::string tag;
    std::optional<double> min, max;
    int status;
  };
  const std::vector<StatusCase> sc = {{"hfact", {}, {}, 0},          {"hfact", 0.5, 0.5, 0},
                                      {"hfact", 0.6, {}, iu::ierr_rangemin}, {"hfact", {}, 0.4, iu::ierr_rangemax},
                                      {"m", 10.0, 1.0, iu::ierr_rangemax},   {"zero", 0.0, {}, 0},
                                      {"nothere", {}, {}, iu::ierr_notfound}, {"x", {}, {}, iu::ierr_inread}};
  for (const auto& c : sc) {
    int err = 99;
    int nerr = 0;
    cap.out.str("");
    iu::read_inopt(r, c.tag, db, {.err = &err, .errcount = &nerr, .min = c.min, .max = c.max});
    EXPECT_EQ(err, c.status) << c.tag;
    EXPECT_EQ(nerr, c.status != 0 ? 1 : 0) << c.tag;
    EXPECT_EQ(cap.text(), "") << c.tag;
  }

  int err = 0;
  iu::read_inopt(l, "flag", db, {.err = &err});
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(l);
  std::string s;
  iu::read_inopt(s, "name", db);
  EXPECT_EQ(s, "a_value_of_thirty_characters_ok");

  int nerr = 0;
  iu::read_inopt(r, "missing_key", db, {.errcount = &nerr});
  iu::read_inopt(i, "missing_key", db, {.errcount = &nerr});
  EXPECT_EQ(nerr, 2);
  EXPECT_EQ(iu::errtext(1), "unknown error");
  EXPECT_EQ(iu::errtext(0), "read OK");
}

// A value is one item: anything after it but a comment is an error, and the value is not taken.
TEST(InfileDatabase, TextAfterAValueIsAnError) {
  TempDir t;
  Capture cap;
  int ierr = 0;
  auto db = load(t, "r = 80. 90.  ! two radii\ni = 3 4\nl = T F\nc = 1.5, 2\nok = 2.5 ! note\ns = two words\n", ierr, cap);
  ASSERT_EQ(ierr, 0);
  double r = 1.0, c = 1.0, ok = 1.0;
  int i = 1;
  bool l = false;
  int err = 0;
  iu::read_inopt(r, "r", db, {.err = &err});
  EXPECT_EQ(err, iu::ierr_trailing);
  EXPECT_EQ(r, 1.0);
  iu::read_inopt(i, "i", db, {.err = &err});
  EXPECT_EQ(err, iu::ierr_trailing);
  EXPECT_EQ(i, 1);
  iu::read_inopt(l, "l", db, {.err = &err});
  EXPECT_EQ(err, iu::ierr_trailing);
  EXPECT_FALSE(l);
  iu::read_inopt(c, "c", db, {.err = &err});
  EXPECT_EQ(err, iu::ierr_trailing);
  iu::read_inopt(ok, "ok", db, {.err = &err});
  EXPECT_EQ(err, 0);
  EXPECT_EQ(ok, 2.5);
  std::string s;
  iu::read_inopt(s, "s", db, {.err = &err});  // a text value is the whole text
  EXPECT_EQ(err, 0);
  EXPECT_EQ(s, "two words");
  cap.out.str("");
  iu::read_inopt(r, "r", db);
  EXPECT_EQ(cap.text(), " ERROR: r = 80. 90.: text after the value in " + (t.dir / "disc.setup").string() + " line 1\n");
}

// NaN passes every bound check (each comparison with it is false), so a non-finite value
// is refused as a text that does not convert: counted, reported, the value left as it was.
TEST(InfileDatabase, NonFiniteRealsDoNotConvert) {
  TempDir t;
  Capture cap;
  int ierr = 0;
  auto db = load(t, "a = nan\nb = NaN(0x1)\nc = inf\nd = -Infinity\ne = 1e400\nf = -1.0d999\ng = 1e308\n", ierr, cap);
  ASSERT_EQ(ierr, 0);
  const char* texts[] = {"nan", "NaN(0x1)", "inf", "-Infinity", "1e400", "-1.0d999"};
  int line = 0;
  for (const char* tag : {"a", "b", "c", "d", "e", "f"}) {
    double r = 0.25;
    int nerr = 0;
    cap.out.str("");
    iu::read_inopt(r, tag, db, {.errcount = &nerr, .min = 0.0, .max = 1.0});
    EXPECT_EQ(cap.text(), std::string(" ERROR: ") + tag + " = " + texts[line] + ": cannot be read as a real number in " +
                              (t.dir / "disc.setup").string() + " line " + std::to_string(line + 1) + "\n")
        << tag;
    ++line;
    EXPECT_EQ(nerr, 1) << tag;
    EXPECT_EQ(r, 0.25) << tag;
  }
  double r = 0.0;
  int err = 99;
  iu::read_inopt(r, "g", db, {.err = &err});
  EXPECT_EQ(err, 0);  // the largest finite magnitudes are values
  EXPECT_EQ(r, 1e308);

  const std::string f = t.write("run.in", "tmax = NaN\n");
  r = 3.0;
  iu::get_inopt_real(r, "tmax", f, iunit, err);
  EXPECT_GT(err, 0);
  EXPECT_EQ(r, 3.0);
}

TEST(InfileDatabase, RealBoundTextsInGeneralFormat) {
  TempDir t;
  Capture cap;
  int ierr = 0;
  auto db = load(t, "v = 5.\n", ierr, cap);
  struct Case {
    double min, max;
    std::string line;
  };
  const std::vector<Case> cases = {{10.0, 1000.0, " ERROR: v = 5. too small [10.00:1000.]"},
                                   {1.0e-5, 0.5, " ERROR: v = 5. too big [0.1000E-04:0.5000]"},
                                   {0.0, 2.0, " ERROR: v = 5. too big [0.000:2.000]"},
                                   {6.0, 1.0e6, " ERROR: v = 5. too small [6.000:0.1000E+07]"}};
  const std::string where = " in " + (t.dir / "disc.setup").string() + " line 1\n";
  for (const auto& c : cases) {
    cap.out.str("");
    double v = 0;
    iu::read_inopt(v, "v", db, {.min = c.min, .max = c.max});
    EXPECT_EQ(cap.text(), c.line + where);
  }
}

TEST(InfileDatabase, NoEntriesAndMissingFile) {
  TempDir t;
  Capture cap;
  iu::inopts_db db = {{.tag = "keep", .val = "1", .retrieved = false}};
  int ierr = 0;
  iu::open_db_from_file(db, t.write("e.setup", "# nothing\n\n"), iunit, ierr);
  EXPECT_EQ(ierr, -1);
  EXPECT_NE(cap.text().find(" ERROR: no valid database entries in "), std::string::npos);
  ASSERT_EQ(db.size(), 1u);  // untouched
  cap.out.str("");
  iu::open_db_from_file(db, (t.dir / "missing.setup").string(), iunit, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(cap.text(), " ERROR opening " + (t.dir / "missing.setup").string() + ": No such file or directory\n");
  EXPECT_EQ(db.size(), 1u);
  EXPECT_FALSE(fort::is_open(iunit));
}

TEST(InfileDatabase, BadLineReportedWithLineNumberAndLaterKeysKept) {
  TempDir t;
  Capture cap;
  int ierr = 0;
  auto db = load(t, "a = 1\n# c\nthis line has no equals\nb = 2\n", ierr, cap);
  EXPECT_EQ(ierr, iu::ierr_inread);
  ASSERT_EQ(db.size(), 2u);
  EXPECT_EQ(db[1].tag, "b");
  EXPECT_NE(cap.text().find("line 3 of "), std::string::npos) << cap.text();
  EXPECT_NE(cap.text().find("disc.setup"), std::string::npos);
}

TEST(InfileDatabase, HundredOrMoreEntriesPrintAsterisks) {
  TempDir t;
  Capture cap;
  std::string text;
  for (int k = 1; k <= 120; ++k) text += "k" + std::to_string(k) + " = " + std::to_string(k) + "\n";
  int ierr = 0;
  auto db = load(t, text, ierr, cap);
  EXPECT_EQ(db.size(), 120u);
  EXPECT_NE(cap.text().find(" with ** entries"), std::string::npos);
}

TEST(InfileSingleOption, FromFileWithoutDatabase) {
  TempDir t;
  const std::string f = t.write("run.in", "# run\ntmax = 12.5 ! t\nnfulldump = 7\niexternalforce = x\nflag = T\n");
  double r = -1;
  int i = -1;
  bool l = false;
  int ierr = 99;
  iu::get_inopt_real(r, "tmax", f, iunit, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(r, 12.5);
  iu::get_inopt_int(i, "nfulldump", f, iunit, ierr);
  EXPECT_EQ(i, 7);
  iu::get_inopt_logical(l, "flag", f, iunit, ierr);
  EXPECT_TRUE(l);
  iu::get_inopt_int(i, "iexternalforce", f, iunit, ierr);
  EXPECT_GT(ierr, 0);
  EXPECT_EQ(i, 7);
  iu::get_inopt_real(r, "absent", f, iunit, ierr);
  EXPECT_EQ(ierr, -1);
  std::string s;
  iu::get_inopt_string(s, "tmax", (t.dir / "none.in").string(), iunit, ierr);
  EXPECT_EQ(ierr, -1);
  EXPECT_FALSE(fort::is_open(iunit));
}

TEST(InfileCheck, LoopFlagAndFirstBadLine) {
  TempDir t;
  bool loop = false;
  int ierrline = 0;
  iu::check_infile(t.write("a.in", "# x\nalpha = 0.1 to 0.5 step 0.1\n\nbad line\ny = 2 extra\n"), iunit, loop,
                   ierrline);
  EXPECT_TRUE(loop);
  EXPECT_EQ(ierrline, 4);
  iu::check_infile(t.write("b.in", "x = 1\n"), iunit, loop, ierrline);
  EXPECT_FALSE(loop);
  EXPECT_EQ(ierrline, 0);
  iu::check_infile((t.dir / "none.in").string(), iunit, loop, ierrline);
  EXPECT_EQ(ierrline, -1);
  EXPECT_FALSE(fort::is_open(iunit));
}

// The value text of a non-finite value (which the writers put in their stop message, and do
// not write) keeps the ten-character field.
TEST(InfileWriters, NonFiniteValuesKeepTheField) {
  for (bool time : {false, true}) {
    const std::string v = iu::optval_real8(std::numeric_limits<double>::infinity(), false, time);
    EXPECT_EQ(v, "  Infinity");
  }
}

// Every text the writer gives a real is read back as gfortran's list-directed read takes it
// (the values below are what gfortran 12 reads from each text; the time hhh:mm, a form of
// the option file's own, is its seconds), and a value the writer would turn into another
// number is refused at the read, naming its key and the value as typed.
TEST(InfileDatabase, RealsReadBackInEveryFormTheWriterGives) {
  TempDir t;
  Capture cap;
  struct Form {
    std::string text;
    double gfortran;  // the value gfortran reads from the text
  };
  const std::vector<Form> forms = {{"1.797+308", 1.797e308},  {"-1.797+308", -1.797e308},
                                   {"1.000-307", 1.0e-307},   {"2.226-308", 2.226e-308},
                                   {"6.020E+23", 6.02e23},    {"000:30", 1800.0},
                                   {"0.0012500000000", 1.25e-3}, {"1.500E-05", 1.5e-5}};
  for (const auto& f : forms) {
    int ierr = 0;
    auto db = load(t, "x = " + f.text + "\n", ierr, cap);
    ASSERT_EQ(ierr, 0) << f.text;
    double x = -1.0;
    int status = -99;
    iu::read_inopt(x, "x", db, {.err = &status});
    EXPECT_EQ(status, 0) << f.text;
    EXPECT_EQ(x, f.gfortran) << f.text;
  }
  // from the smallest normal real to the largest that four digits hold, what is written
  // reads back within the rounding of its form (half a unit of the fourth digit)
  for (const double v : {2.2256e-308, 1.0e-307, 99999.9, 1.7969e308, -1.7969e308}) {
    std::ostringstream os;
    fort::attach(iunit, &os);
    iu::write_inopt(v, "x", "d", iunit);
    fort::detach(iunit);
    int ierr = 0;
    auto db = load(t, os.str(), ierr, cap);
    double x = 0.0;
    int status = -99;
    iu::read_inopt(x, "x", db, {.err = &status});
    EXPECT_EQ(status, 0) << os.str();
    EXPECT_LE(std::fabs(x - v), 5.0e-4 * std::fabs(v)) << os.str();
  }
  // typed values that the writer would give as 0.000 (below the smallest normal real, or
  // read back below it from four digits) or as a text that reads as an infinity (rounding
  // above the largest real)
  struct Refused {
    std::string typed;
    std::string written;
  };
  const std::vector<Refused> refused = {{"1e-323", "0.000"}, {"-4.941-324", "-0.000"},
                                        {"2.2250738585072014e-308", "0.000"}, {"2.2251e-308", "0.000"},
                                        {"1.7976931348623157e308", "1.798+308"}, {"-1.7976e308", "-1.798+308"}};
  for (const auto& r : refused) {
    int ierr = 0;
    auto db = load(t, "# a comment\naccr1 = " + r.typed + "   ! radius\n", ierr, cap);
    double accr1 = 1.0;
    int nerr = 0;
    cap.out.str("");
    iu::read_inopt(accr1, "accr1", db, {.errcount = &nerr});
    EXPECT_EQ(nerr, 1) << r.typed;
    EXPECT_EQ(accr1, 1.0) << r.typed;  // the value stays as it was
    EXPECT_EQ(cap.text(), " ERROR: accr1 = " + r.typed + ": would be written back to the file as " + r.written +
                              ", another number in " + (t.dir / "disc.setup").string() + " line 2\n");
  }
  // the text of an overflow itself reads, as in gfortran, as an infinity: no value
  int ierr = 0;
  auto db = load(t, "rkill = 1.798+308\n", ierr, cap);
  double rkill = 0.0;
  int status = 0;
  iu::read_inopt(rkill, "rkill", db, {.err = &status});
  EXPECT_EQ(status, iu::ierr_inread);
}
