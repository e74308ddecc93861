// Message layouts, the warning database, the text of the optional extras, the fatal stop and
// the number-to-text conversions.
#include "main/io.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"

namespace io = corvane::io;
namespace fort = corvane::fort;

namespace {

// Captures standard output (the log unit by default) and empties the warning database.
class IoLog : public ::testing::Test {
 protected:
  void SetUp() override {
    io::set_io_unit_numbers();
    fort::attach(6, &out_);
    io::flush_warnings();
    out_.str("");
  }
  void TearDown() override {
    fort::detach(6);
    fort::detach(log_unit);
    io::set_io_unit_numbers();  // the log unit and verbosity some tests change
  }
  std::string out() { return out_.str(); }
  static constexpr int log_unit = 77;
  std::ostringstream out_;
  std::ostringstream log_;
};

int count_lines_starting(const std::string& text, const std::string& start) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.rfind(start, 0) == 0 ? 1 : 0;
  return n;
}

}  // namespace

TEST_F(IoLog, LayoutsOfEachLevel) {
  io::warning("density", "h is large");
  EXPECT_EQ(out(), " WARNING! density: h is large\n");
  out_.str("");
  io::error("density", "h is huge");
  EXPECT_EQ(out(), "\n ERROR! density: h is huge\n\n");
  out_.str("");
  io::warn("density", "odd", 7);
  EXPECT_EQ(out(), "\n WARNING(unknown severity)! density: odd\n");
  out_.str("");
  // leading blanks of origin and text are kept, trailing ones dropped
  io::warning("  src  ", "  text  ");
  EXPECT_EQ(out(), " WARNING!   src:   text\n");
}

TEST_F(IoLog, CommentOnlyWhenVerbose) {
  io::comment("setup", "hello");
  EXPECT_EQ(out(), "");
  io::iverbose = 1;
  io::comment("setup", "hello");
  EXPECT_EQ(out(), "\n COMMENT: setup: hello\n");
}

TEST_F(IoLog, FatalPrintsOnceAndStopsWithStatusOne) {
  try {
    io::fatal("setup", "bad value", {.var = "hfact", .val = 1.2});
    FAIL() << "fatal returned";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_EQ(out(), "\n FATAL ERROR! setup: bad value : hfact =  1.200E+00\n");
  EXPECT_THROW(io::die(), io::program_exit);
  EXPECT_THROW(io::warn("x", "y", 4), io::program_exit);
}

TEST_F(IoLog, ErrorAndFatalAlsoOnStandardOutputWhenLogIsAFile) {
  fort::attach(log_unit, &log_);
  io::iprint = log_unit;
  io::warning("w", "only in the log");
  io::error("e", "in both");
  EXPECT_THROW(io::fatal("f", "in both too"), io::program_exit);
  EXPECT_EQ(log_.str(), " WARNING! w: only in the log\n\n ERROR! e: in both\n\n\n FATAL ERROR! f: in both too\n");
  EXPECT_EQ(out(), "\n ERROR! e: in both\n\n\n FATAL ERROR! f: in both too\n");
}

TEST_F(IoLog, SuffixTexts) {
  struct Case {
    io::msg_opts opts;
    std::string line;
  };
  const std::vector<Case> cases = {
      {{.i = 7}, " WARNING! o: t on particle 7\n"},
      {{.i = 42, .var = "h"}, " WARNING! o: t on particle 42: h\n"},
      {{.var = "n", .ival = 3}, " WARNING! o: t : n = 3\n"},
      {{.val = -2.5}, " WARNING! o: t  = -2.500E+00\n"},
      {{.i = 3, .var = "rho", .val = 1e-300}, " WARNING! o: t on particle 3: rho =  1.000-300\n"},
      {{.ival = -12}, " WARNING! o: t  = -12\n"},
  };
  for (const auto& c : cases) {
    out_.str("");
    io::flush_warnings();
    out_.str("");
    io::warning("o", "t", c.opts);
    EXPECT_EQ(out(), c.line);
  }
}

TEST(IoWarningBuffer, TenthRepeatPrintsBufferingLineAndFlushSummarises) {
  std::ostringstream out;
  io::set_io_unit_numbers();
  fort::attach(6, &out);
  io::flush_warnings();
  out.str("");
  for (int k = 0; k < 12; ++k) io::warning("step", "dt too small");
  std::string expected;
  for (int k = 0; k < 9; ++k) expected += " WARNING! step: dt too small\n";
  expected += " (buffering remaining warnings... dt too small) \n";
  EXPECT_EQ(out.str(), expected);
  out.str("");
  io::flush_warnings();
  EXPECT_EQ(out.str(), " WARNING! step: dt too small\n (repeated   12 times)\n");
  // the table is empty again: the same warning prints anew
  out.str("");
  io::warning("step", "dt too small");
  EXPECT_EQ(out.str(), " WARNING! step: dt too small\n");
  // with all, slots of fewer than 11 are summarised too; a single one adds no repeat line
  out.str("");
  io::flush_warnings(true);
  EXPECT_EQ(out.str(), " WARNING! step: dt too small\n");
  fort::detach(6);
}

TEST(IoWarningBuffer, KeysAndSharedCounts) {
  std::ostringstream out;
  io::set_io_unit_numbers();
  fort::attach(6, &out);
  io::flush_warnings();
  // two keys: "density = 1.0" is 13 characters and its "=" stands at position 9
  for (int k = 0; k < 10; ++k) {
    io::warning("o", "density = 1.0");
    io::warning("o", "density = 2.0");
  }
  EXPECT_EQ(count_lines_starting(out.str(), " (buffering"), 2);
  // one key: the first 15 characters "the smoothing l"
  out.str("");
  for (int k = 0; k < 5; ++k) {
    io::warning("o", "the smoothing len = 1");
    io::warning("o", "the smoothing len = 2");
  }
  EXPECT_EQ(count_lines_starting(out.str(), " WARNING!"), 9);
  EXPECT_EQ(out.str().substr(out.str().rfind('\n', out.str().size() - 2) + 1),
            " (buffering remaining warnings... the smoothing len = 2) \n");
  // a warning and an error with the same origin and text share one count
  out.str("");
  for (int k = 0; k < 5; ++k) {
    io::warning("mix", "shared text");
    io::error("mix", "shared text");
  }
  EXPECT_EQ(count_lines_starting(out.str(), " WARNING! mix"), 5);
  EXPECT_EQ(count_lines_starting(out.str(), " ERROR! mix"), 4);
  EXPECT_EQ(count_lines_starting(out.str(), " (buffering remaining errors... shared text) "), 1);
  fort::detach(6);
}

TEST(IoWarningBuffer, BeyondTwentyKeysEveryOccurrencePrints) {
  std::ostringstream out;
  io::set_io_unit_numbers();
  fort::attach(6, &out);
  io::flush_warnings();
  for (int k = 1; k <= 20; ++k) io::warning("o", "message " + std::to_string(100 + k));
  out.str("");
  for (int k = 0; k < 15; ++k) io::warning("o", "the twenty-first");
  EXPECT_EQ(count_lines_starting(out.str(), " WARNING! o: the twenty-first"), 15);
  fort::detach(6);
}

TEST(IoWarningBufferThreads, CountEveryOccurrenceOnce) {
  std::ostringstream out;
  io::set_io_unit_numbers();
  fort::attach(6, &out);
  io::flush_warnings();
#pragma omp parallel for num_threads(4)
  for (int k = 0; k < 400; ++k) io::warning("loop", k % 2 == 0 ? "even" : "odd");
  EXPECT_EQ(count_lines_starting(out.str(), " WARNING! loop: even"), 9);
  EXPECT_EQ(count_lines_starting(out.str(), " WARNING! loop: odd"), 9);
  out.str("");
  io::flush_warnings();
  EXPECT_NE(out.str().find("(repeated  200 times)"), std::string::npos);
  fort::detach(6);
}

TEST(IoText, FormatReal) {
  struct Case {
    double val;
    std::optional<double> precision;
    const char* text;
  };
  const Case cases[] = {
      {5.0, {}, "5.0"},         {50.0, {}, "50"},          {0.05, {}, "0.050"},
      {0.0, {}, "0.00E+00"},    {5.0, 0.05, "5.000"},      {12345.0, {}, "1.23E+04"},
      {100.0, {}, "100"},       {0.5, {}, "0.50"},         {0.005, {}, "0.0050"},
      {-7.25, {}, "-7.2"},      {2e100, {}, "2.000+100"},  {9999.0, {}, "9999"},
      {1.0, 1e-4, "1.00E+00"},
  };
  for (const auto& c : cases) {
    int ierr = -1;
    EXPECT_EQ(io::formatreal(c.val, {.precision = c.precision}, &ierr), c.text) << c.val;
    EXPECT_EQ(ierr, 0);
  }
}

TEST(IoText, FormatIntAndCstring) {
  EXPECT_EQ(io::formatint(42), "42");
  EXPECT_EQ(io::formatint(-2147483647), "-2147483647");
  EXPECT_EQ(io::formatint(1234567890123LL), "************");
  std::string s;
  io::formatint8(-99999999999LL, s);
  EXPECT_EQ(s, "-99999999999");
  const std::string c = io::cstring("ab  ");
  EXPECT_EQ(c, std::string("ab\0   ", 5));
  EXPECT_EQ(io::reald4(0.1), 0.1f);
  EXPECT_EQ(io::reali4(16777217), 16777216.0f);
}

// A fatal stop inside a parallel region ends the program with its status whatever the size
// of the team: a team of one thread is a parallel region too, out of which no exception may
// pass.
namespace {
void fatal_in_team(int nthreads) {
#pragma omp parallel num_threads(nthreads)
  {
#pragma omp single
    io::fatal("walk", "stop inside a team", {});
  }
}
void stop_in_team(int nthreads) {
#pragma omp parallel num_threads(nthreads)
  {
#pragma omp single
    fort::stop_anywhere(3);
  }
}
}  // namespace

// ... and removes first the temporary files of the writes in progress: that of a file being
// written and that of one waiting in a group of outputs.
TEST(IoFatalDeathTest, InsideAParallelRegionRemovesTheTemporaryFiles) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "fatalteamXXXXXX").string();
  const std::filesystem::path dir = mkdtemp(tmpl.data());
  const auto stop_while_writing = [&] {
    fort::begin_file_group(fort::group_kind::outputs);
    fort::open(61, (dir / "job.in").string(), {.stat = fort::status::replace, .act = fort::action::write, .output = true});
    fort::write_line(61, "new in");
    fort::close(61);
    fort::open(62, (dir / "dump").string(), {.stat = fort::status::replace, .fm = fort::form::unformatted});
    fatal_in_team(3);
  };
  EXPECT_EXIT(stop_while_writing(), ::testing::ExitedWithCode(1), "stop inside a team");
  EXPECT_TRUE(std::filesystem::is_empty(dir));
  std::filesystem::remove_all(dir);
}

TEST(IoFatalDeathTest, StopsWithItsStatusInsideAParallelRegionOfAnySize) {
  for (const int nthreads : {1, 3}) {
    EXPECT_EXIT(fatal_in_team(nthreads), ::testing::ExitedWithCode(1), "stop inside a team") << nthreads;
    EXPECT_EXIT(stop_in_team(nthreads), ::testing::ExitedWithCode(3), "") << nthreads;
  }
}
