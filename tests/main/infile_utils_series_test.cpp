// Series of input files made from one loop value of an .in file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"

namespace iu = corvane::infile_utils;
namespace fort = corvane::fort;
namespace fs = std::filesystem;

namespace {

// Runs write_infile_series on small input files in a temporary directory and judges it by three
// results: the status returned in ierr, the files left in the directory and the text sent to the
// output units. A Series object holds the directory and the captured output of one scenario; run()
// writes the input and expands it, then written(), file() and printed() inspect the outcome.
// Refusals are tested as closely as successes, because a refused or failed series must leave no
// generated file behind.
constexpr int lu_read = 21;
constexpr int lu_write = 22;

// The fixture owns both the directory and the streams that the output units write to. The
// destructor body runs before the members are destroyed, so the units are detached while their
// streams still exist.
struct Series {
  fs::path dir;
  std::ostringstream out;
  std::ostringstream err;
  Series() {
    std::string tmpl = (fs::temp_directory_path() / "seriesXXXXXX").string();
    // mkdtemp replaces the six X characters in place, so it needs a writable buffer and not a
    // temporary string.
    dir = mkdtemp(tmpl.data());
    corvane::io::set_io_unit_numbers();
    fort::attach(fort::stdout_unit, &out);
    fort::attach(fort::stderr_unit, &err);
  }
  ~Series() {
    fort::detach(fort::stderr_unit);
    fort::detach(fort::stdout_unit);
    std::error_code ec;
    // The overload taking an error_code is used so that a failed removal does not throw out of the
    // destructor.
    fs::remove_all(dir, ec);
  }
  // Writes the input file and expands it; returns ierr.
  int run(const std::string& text, const std::string& name = "disc.in") {
    const fs::path p = dir / name;
    // The unnamed stream is closed at the end of this statement, so the text is on disk before the
    // expansion opens the file.
    std::ofstream(p) << text;
    // Only newline characters are counted, so a last line without one would be missing from
    // nlines.
    const int nlines = static_cast<int>(std::count(text.begin(), text.end(), '\n'));
    // The start value is not zero, so a call that never sets ierr cannot pass for a success.
    int ierr = -99;
    iu::write_infile_series(lu_read, lu_write, p.string(), nlines, ierr);
    return ierr;
  }
  // Names of the files written besides the input file, sorted.
  std::vector<std::string> written(const std::string& input = "disc.in") const {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(dir))
      if (e.path().filename() != input) v.push_back(e.path().filename().string());
    // Directory order is unspecified, hence the sort. It compares text and not numbers:
    // disc_x_10.in comes before disc_x_4.in.
    std::sort(v.begin(), v.end());
    return v;
  }
  // A file that cannot be opened gives an empty string, which fails any comparison with expected
  // text.
  std::string file(const std::string& name) const {
    std::ifstream in(dir / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  bool printed(const std::string& s) const { return out.str().find(s) != std::string::npos; }
};

using names = std::vector<std::string>;

}  // namespace

TEST(InfileSeries, RealStepWritesCompleteFiles) {
  Series s;
  const std::string in = "# input file\nalpha = 0.1 to 0.5 step 0.1 ! art. viscosity\ntmax = 10.   \n";
  EXPECT_EQ(s.run(in), 0);
  EXPECT_EQ(s.written(), (names{"disc_alpha_0.10.in", "disc_alpha_0.20.in", "disc_alpha_0.30.in",
                                "disc_alpha_0.40.in", "disc_alpha_0.50.in"}));
  // Only the series line is laid out afresh; the others are copied without their trailing blanks,
  // so "tmax = 10.   " ends at the point. The comment keeps its own leading blank after the one
  // the writer adds, which gives two blanks after the "!".
  EXPECT_EQ(s.file("disc_alpha_0.30.in"),
            "# input file\n               alpha =       0.300    !  art. viscosity\ntmax = 10.\n");
  EXPECT_TRUE(s.printed("WRITING    5 INPUT FILES VARYING alpha\n"));
  EXPECT_TRUE(s.printed(" __\n/  \\\n|  LOOP DETECTED IN VARIABLE alpha in input file on line  2\n\\--->\n"));
  EXPECT_TRUE(s.printed("---------------" + (s.dir / "disc_alpha_0.10.in").string() + "---------------\n"));
  // the series line is echoed once per file
  std::size_t n = 0;
  // The run of blanks after "=" matches the writer's layout but not the input line, which has a
  // single blank there.
  for (std::size_t p = s.out.str().find("alpha =       0."); p != std::string::npos;
       p = s.out.str().find("alpha =       0.", p + 1))
    ++n;
  EXPECT_EQ(n, 5u);
}

TEST(InfileSeries, ValuesAndNamesOfEachForm) {
  struct Case {
    std::string value;
    names files;
  };
  // The step forms give an increment and the nstep forms a number of values: 1 to 10 step 3 gives
  // 1, 4, 7, 10, while 0. to 1. nstep 3 gives 0, 0.5, 1. A logstep is in powers of ten. In the
  // first case (0.3 - 0.1) / 0.1 is slightly below 2 in double precision, so plain truncation
  // would lose the last value.
  const std::vector<Case> cases = {
      // the end value is kept despite rounding: three runs, not two
      {"0.1 to 0.3 step 0.1", {"disc_x_0.10.in", "disc_x_0.20.in", "disc_x_0.30.in"}},
      {"1 to 10 step 3", {"disc_x_1.in", "disc_x_10.in", "disc_x_4.in", "disc_x_7.in"}},
      {"1.e-3 to 1.e-1 nlogstep 3", {"disc_x_0.0010.in", "disc_x_0.010.in", "disc_x_0.10.in"}},
      {"1. to 100. logstep 1.", {"disc_x_1.0.in", "disc_x_10.0.in", "disc_x_100.0.in"}},
      {"0. to 1. nstep 3", {"disc_x_0.00E+00.in", "disc_x_0.50.in", "disc_x_1.00.in"}},
      {"1.0 to 2.0 nstep 1", {"disc_x_1.00E+00.in"}},
      {"1. to 0.5 step 0.1", {}},
      {"5 to 1 step 1", {}},
  };
  for (const auto& c : cases) {
    Series s;
    // A range whose end lies below its start is an empty series, not an error: the status is 0 and
    // no file appears.
    EXPECT_EQ(s.run("x = " + c.value + "\n"), 0) << c.value;
    EXPECT_EQ(s.written(), c.files) << c.value;
  }
}

TEST(InfileSeries, IntegerLinesUseTheIntegerLayout) {
  Series s;
  ASSERT_EQ(s.run("nfulldump = 1 to 3 step 2 ! full dumps\n"), 0);
  EXPECT_EQ(s.file("disc_nfulldump_3.in"), "           nfulldump =           3    !  full dumps\n");
  // The "WRITING" summary is expected for real series only.
  EXPECT_FALSE(s.printed("WRITING"));
}

TEST(InfileSeries, RefusalsAndTheirStatuses) {
  struct Case {
    std::string text;
    std::string message;
    bool nonzero;
  };
  // The flag tells whether ierr is nonzero; many refusals return 0, so a caller cannot detect them
  // from ierr alone. Examples of the arithmetic: nlogstep from 0 needs the logarithm of zero,
  // -1.e308 to 1.e308 spans more than a double holds, and 0.1 and 0.10001 both become 0.10 in a
  // file name.
  const std::vector<Case> cases = {
      {"x = 1\n", "error extracting loops from input file", false},
      {"x = 1. to 2. step 0.5\ny = 1 to 3 step 1\n", "more than one loop in input file not yet implemented", false},
      // a commented-out series counts as a series line
      {"# x = 1. to 2. step 0.5\ny = 1. to 3. step 1.\n", "more than one loop", false},
      {"x = 1 to 10 nstep 5\n", "cannot determine type of loop variable", false},
      {"x = 1 to 5 step 0\n", "too many input files", false},
      {"x = 1. to 1001. nstep 1001\n", "too many input files", false},
      {"x = 1. to 2. step 0.\n", "too many input files", false},
      {"x = 1. to 2. step 0.5 nstep 3\n", "invalid syntax in loop string", true},
      // values that the reader refuses, or two values of one file name: nothing is written
      {"x = 0. to 1. nlogstep 3\n", "value NaN of the series is not a finite number", false},
      {"x = 1. to -1. nlogstep 2\n", "value NaN of the series is not a finite number", false},
      {"x = -1.e308 to 1.e308 nstep 3\n", "of the series is not a finite number", false},
      {"x = 0.1 to 0.10001 step 0.00001\n", "two values of the series give the same file name ", false},
      {"x = 1.e-3 to 1.001e-3 nstep 3\n", "give the same file name ", false},
      {"x = 1. to 2q step 0.5\n", "invalid syntax in loop string", true},
      // an option name that would take the files elsewhere
      {"../x = 1. to 2. step 0.5\n", "cannot be part of a file name", true},
      {"-x = 1. to 2. step 0.5\n", "cannot be part of a file name", true},
  };
  for (const auto& c : cases) {
    Series s;
    const int ierr = s.run(c.text);
    EXPECT_TRUE(s.printed("ERROR! write_infile_series: ") && s.printed(c.message)) << c.text << s.out.str();
    // a refusal is said on standard error too, so that a run with its log in a file says why
    EXPECT_NE(s.err.str().find("ERROR! write_infile_series: "), std::string::npos) << c.text;
    EXPECT_NE(s.err.str().find(c.message), std::string::npos) << c.text << s.err.str();
    EXPECT_EQ(ierr != 0, c.nonzero) << c.text;
    EXPECT_TRUE(s.written().empty()) << c.text;
  }
}

// A file of the series that cannot be written: the series appears whole or not at all.
TEST(InfileSeries, FileThatCannotBeWrittenLeavesNoPartOfTheSeries) {
  Series s;
  // A directory under the name of the second output makes opening that file fail, whatever the
  // permissions of the user running the test.
  fs::create_directory(s.dir / "disc_n_2.in");
  const int ierr = s.run("n = 1 to 3 step 1\n");
  EXPECT_NE(ierr, 0);
  EXPECT_TRUE(s.printed("error opening " + (s.dir / "disc_n_2.in").string() + " for write: Is a directory")) << s.out.str();
  // Only the obstructing directory remains: disc_n_1.in must not survive although its own name was
  // free.
  EXPECT_EQ(s.written(), names{"disc_n_2.in"});
}

TEST(InfileSeries, MissingInputFileAndShortRead) {
  Series s;
  int ierr = 0;
  iu::write_infile_series(lu_read, lu_write, (s.dir / "none.in").string(), 3, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_TRUE(s.printed("ERROR! write_infile_series: error extracting loops from input file"));
  // a file shorter than the line count given: nothing is written
  std::ofstream(s.dir / "short.in") << "x = 1. to 2. step 0.5\n";
  iu::write_infile_series(lu_read, lu_write, (s.dir / "short.in").string(), 5, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_TRUE(s.written("short.in").empty());
  // The read unit has to be closed on the failure path too, since the same unit number serves
  // every call here.
  EXPECT_FALSE(fort::is_open(lu_read));
}

TEST(InfileSeries, LimitOfThousandIntervals) {
  Series s;
  // (2001 - 1) / 2 is 1000 intervals, and counting both ends gives 1001 files.
  ASSERT_EQ(s.run("n = 1 to 2001 step 2\n"), 0);
  EXPECT_EQ(s.written().size(), 1001u);
}

TEST(InfileSeries, LineNumberAboveNinetyNineAndNameWithoutDotIn) {
  Series s;
  std::string text;
  for (int i = 1; i < 123; ++i) text += "# filler\n";
  text += "alpha = 0.1 to 0.2 step 0.1\n";
  ASSERT_EQ(s.run(text, "disc.run"), 0);
  EXPECT_TRUE(s.printed("in input file on line **\n"));
  // Without a final ".in" the variable and value are appended to the whole name, and no extension
  // is added.
  EXPECT_EQ(s.written("disc.run"), (names{"disc.run_alpha_0.10", "disc.run_alpha_0.20"}));
}

TEST(InfileSeries, DotInOfADirectoryIsNotTheExtension) {
  Series s;
  fs::create_directory(s.dir / "runs.in");
  // The path holds ".in" twice. Cutting at the first one would split the directory name, so the
  // outputs are expected inside runs.in.
  std::ofstream(s.dir / "runs.in" / "disc.in") << "alpha = 0.1 to 0.2 step 0.1\n";
  int ierr = -1;
  iu::write_infile_series(lu_read, lu_write, (s.dir / "runs.in" / "disc.in").string(), 1, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_TRUE(fs::exists(s.dir / "runs.in" / "disc_alpha_0.10.in"));
}

// Only a ".in" that ends the file's name is its extension: one inside the name is part of
// the stem, so that disc.incl30.in and disc.incl60.in give series of their own.
TEST(InfileSeries, DotInInsideTheNameIsPartOfTheStem) {
  const struct {
    const char* input;
    names expected;
  } cases[] = {
      {"disc.incl30.in", {"disc.incl30_alpha_0.10.in", "disc.incl30_alpha_0.20.in"}},
      {"disc.incl30", {"disc.incl30_alpha_0.10", "disc.incl30_alpha_0.20"}},
      {"my.input", {"my.input_alpha_0.10", "my.input_alpha_0.20"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // A new directory for each case keeps the files of one input out of the listing for the next.
    Series s;
    ASSERT_EQ(s.run("alpha = 0.1 to 0.2 step 0.1\n", c.input), 0);
    EXPECT_EQ(s.written(c.input), c.expected);
  }
}
