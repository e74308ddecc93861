// The unit table: open statuses, formatted lines, memory streams, the standard units, stops.
#include <gtest/gtest.h>
#include <omp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <optional>
#include <vector>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "file_size_limit.hpp"
#include "private_dir.hpp"

namespace fort = corvane::fort;
namespace fs = std::filesystem;

namespace {

constexpr int iu = 31;

// A fresh directory per test, removed afterwards.
class UnitFiles : public ::testing::Test {
 protected:
  void TearDown() override { fort::close(iu); }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string slurp(const std::string& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  static void put(const std::string& p, const std::string& text) {
    std::ofstream f(p, std::ios::binary);
    f << text;
  }
  // every file of the test, in a folder of its own removed whole afterwards
  corvane::testing_util::private_dir tmp_{"corvane_units"};
  fs::path dir_ = tmp_.path();
};

struct open_case {
  const char* name;
  fort::open_spec how;
  bool file_present;
  bool ok;
  const char* content_after;  // file content after opening and closing, "" if absent
};

class UnitOpenStatus : public UnitFiles, public ::testing::WithParamInterface<open_case> {};

TEST_P(UnitOpenStatus, OpensOrRefusesAsFortranDoes) {
  const auto& c = GetParam();
  const std::string p = path("f.txt");
  if (c.file_present) put(p, "old\n");
  const int ierr = fort::open(iu, p, c.how);
  EXPECT_EQ(ierr == 0, c.ok) << "iostat " << ierr;
  EXPECT_EQ(fort::is_open(iu), c.ok);
  if (c.ok) {
    EXPECT_EQ(fort::unit_name(iu), p);
  }
  fort::close(iu);
  EXPECT_FALSE(fort::is_open(iu));
  EXPECT_EQ(slurp(p), c.content_after);
}

using fort::action;
using fort::status;
INSTANTIATE_TEST_SUITE_P(
    Cases, UnitOpenStatus,
    ::testing::Values(
        open_case{"OldMissing", {.stat = status::old}, false, false, ""},
        open_case{"OldPresent", {.stat = status::old}, true, true, "old\n"},
        open_case{"NewPresent", {.stat = status::new_}, true, false, "old\n"},
        open_case{"NewMissing", {.stat = status::new_}, false, true, ""},
        open_case{"ReplacePresent", {.stat = status::replace}, true, true, ""},
        open_case{"UnknownPresentKeeps", {.stat = status::unknown}, true, true, "old\n"},
        open_case{"UnknownMissingCreates", {.stat = status::unknown}, false, true, ""},
        open_case{"ReadMissing", {.stat = status::unknown, .act = action::read}, false, false, ""},
        open_case{"WriteOnlyPresent", {.stat = status::unknown, .act = action::write}, true, true,
                  "old\n"}),
    [](const auto& p) { return std::string(p.param.name); });

TEST_F(UnitFiles, DirectoryOrEmptyNameIsNotOpened) {
  EXPECT_NE(fort::open(iu, dir_.string(), {.stat = status::old}), 0);
  EXPECT_NE(fort::open(iu, "", {}), 0);
  EXPECT_FALSE(fort::is_open(iu));
}

TEST_F(UnitFiles, LinesReadBackWithEndOfFileAndCrLf) {
  const std::string p = path("lines.txt");
  ASSERT_EQ(fort::open(iu, p, {.stat = status::replace}), 0);
  EXPECT_EQ(fort::write_line(iu, "first"), 0);
  EXPECT_EQ(fort::write_line(iu, ""), 0);
  EXPECT_EQ(fort::write_line(iu, "pro", false), 0);
  EXPECT_EQ(fort::write_text(iu, "mpt"), 0);
  EXPECT_EQ(fort::write_text(iu, "two\nlines"), 0);
  fort::close(iu);
  EXPECT_EQ(slurp(p), "first\n\nprompt\ntwo\nlines\n");

  put(p, "dos\r\nunix\nno newline");
  ASSERT_EQ(fort::open(iu, p, {.stat = status::old, .act = action::read}), 0);
  std::string line;
  for (const char* want : {"dos", "unix", "no newline"}) {
    ASSERT_EQ(fort::read_line(iu, line), 0);
    EXPECT_EQ(line, want);
  }
  EXPECT_EQ(fort::read_line(iu, line), fort::iostat_end);
  EXPECT_EQ(fort::read_line(iu, line), fort::iostat_end);
  // a read-only unit takes no writes
  EXPECT_EQ(fort::write_line(iu, "x"), fort::iostat_error);
}

TEST_F(UnitFiles, WriteAfterReadCutsTheRestOfTheFile) {
  // a sequential write makes its record the last of the file
  const std::string p = path("cut.txt");
  put(p, "one\ntwo\nthree\nfour\n");
  ASSERT_EQ(fort::open(iu, p, {.stat = status::old}), 0);
  std::string line;
  ASSERT_EQ(fort::read_line(iu, line), 0);
  EXPECT_EQ(fort::write_line(iu, "TWO"), 0);
  fort::close(iu);
  EXPECT_EQ(slurp(p), "one\nTWO\n");

  // the same on a file opened with status unknown and written from its start
  put(p, "a much longer old content\nwith two lines\n");
  ASSERT_EQ(fort::open(iu, p, {}), 0);
  EXPECT_EQ(fort::write_line(iu, "new"), 0);
  fort::close(iu);
  EXPECT_EQ(slurp(p), "new\n");
}

TEST_F(UnitFiles, AppendRewindBackspaceAndDelete) {
  const std::string p = path("app.txt");
  put(p, "one\n");
  ASSERT_EQ(fort::open(iu, p, {.append = true}), 0);
  EXPECT_EQ(fort::write_line(iu, "two"), 0);
  EXPECT_EQ(fort::write_line(iu, "three"), 0);
  fort::rewind(iu);
  std::string line;
  ASSERT_EQ(fort::read_line(iu, line), 0);
  EXPECT_EQ(line, "one");
  ASSERT_EQ(fort::read_line(iu, line), 0);
  EXPECT_EQ(fort::backspace(iu), 0);
  ASSERT_EQ(fort::read_line(iu, line), 0);
  EXPECT_EQ(line, "two");
  EXPECT_EQ(fort::backspace(iu), 0);
  EXPECT_EQ(fort::backspace(iu), 0);
  EXPECT_EQ(fort::backspace(iu), 0);  // at the start: stays there
  ASSERT_EQ(fort::read_line(iu, line), 0);
  EXPECT_EQ(line, "one");
  fort::close(iu, true);
  EXPECT_FALSE(fort::exists(p));
  EXPECT_FALSE(fort::exists(""));
  EXPECT_TRUE(fort::exists(dir_.string()));
}

TEST_F(UnitFiles, ReopeningAUnitClosesItsFirstFile) {
  ASSERT_EQ(fort::open(iu, path("a.txt"), {.stat = status::replace}), 0);
  fort::write_line(iu, "in a");
  ASSERT_EQ(fort::open(iu, path("b.txt"), {.stat = status::replace}), 0);
  fort::write_line(iu, "in b");
  fort::close(iu);
  EXPECT_EQ(slurp(path("a.txt")), "in a\n");
  EXPECT_EQ(slurp(path("b.txt")), "in b\n");
}

TEST_F(UnitFiles, ScratchFileWritesAndReadsBack) {
  ASSERT_EQ(fort::open(iu, "", {.stat = status::scratch}), 0);
  fort::write_line(iu, "kept");
  fort::rewind(iu);
  std::string line;
  ASSERT_EQ(fort::read_line(iu, line), 0);
  EXPECT_EQ(line, "kept");
}

TEST(UnitTable, UnconnectedUnitReportsNotOpen) {
  std::string line = "unchanged";
  EXPECT_EQ(fort::write_line(77, "x"), fort::iostat_not_open);
  EXPECT_EQ(fort::read_line(77, line), fort::iostat_not_open);
  EXPECT_EQ(line, "unchanged");
  EXPECT_FALSE(fort::is_open(77));
  EXPECT_EQ(fort::unit_name(77), "");
  fort::close(77);  // nothing to close: no effect
  EXPECT_TRUE(fort::is_open(fort::stdout_unit));
  EXPECT_TRUE(fort::is_open(fort::stderr_unit));
  EXPECT_TRUE(fort::is_open(fort::stdin_unit));
}

TEST(UnitTable, AttachedStreamsCaptureAndFeedUnits) {
  std::ostringstream out;
  fort::attach(fort::stdout_unit, &out);
  fort::write_text(6, "captured");
  fort::write_text(6, "Enter a value: ", false);
  fort::write_text(6, "1");
  fort::detach(6);
  EXPECT_EQ(out.str(), "captured\nEnter a value: 1\n");
  EXPECT_TRUE(fort::is_open(6));  // back on standard output

  std::istringstream in("line one\r\nline two");
  fort::attach(40, &in);
  std::string line;
  ASSERT_EQ(fort::read_line(40, line), 0);
  EXPECT_EQ(line, "line one");
  EXPECT_EQ(fort::write_line(40, "x"), fort::iostat_error);
  ASSERT_EQ(fort::read_line(40, line), 0);
  EXPECT_EQ(line, "line two");
  EXPECT_EQ(fort::read_line(40, line), fort::iostat_end);
  fort::rewind(40);
  ASSERT_EQ(fort::read_line(40, line), 0);
  EXPECT_EQ(line, "line one");
  fort::detach(40);
  EXPECT_FALSE(fort::is_open(40));
}

// Standard output is shared with printf: lines keep the order in which they were written.
TEST(UnitTable, StandardOutputKeepsOrderWithPrintf) {
  char name[] = "/tmp/corvane_stdout_XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  std::fflush(stdout);
  const int saved = dup(fileno(stdout));
  dup2(fd, fileno(stdout));
  std::printf("printf one\n");
  fort::write_text(6, "unit six");
  std::printf("printf two\n");
  fort::write_text(6, "prompt: ", false);
  fort::flush_all();
  dup2(saved, fileno(stdout));
  ::close(saved);
  ::close(fd);
  std::ifstream f(name);
  const std::string got(std::istreambuf_iterator<char>(f), {});
  std::remove(name);
  EXPECT_EQ(got, "printf one\nunit six\nprintf two\nprompt: ");
}

TEST(FortStop, FlushesUnitsAndCarriesTheStatus) {
  const auto p = (fs::temp_directory_path() / ("corvane_stop_" + std::to_string(getpid()))).string();
  // a file written in place (a replaced file appears only when it is closed)
  std::ofstream(p).close();
  ASSERT_EQ(fort::open(iu, p, {.stat = status::old}), 0);
  fort::write_line(iu, "before stop");
  try {
    fort::stop(3);
    FAIL() << "stop returned";
  } catch (const corvane::io::program_exit& e) {
    EXPECT_EQ(e.status, 3);
  }
  std::ifstream f(p);
  std::string line;
  std::getline(f, line);
  EXPECT_EQ(line, "before stop");  // on disk before the unit was closed
  fort::close(iu, true);
  EXPECT_THROW(fort::stop_anywhere(0), corvane::io::program_exit);
}

void stop_in_parallel_region(int status) {
#pragma omp parallel num_threads(2) default(none) firstprivate(status)
  {
    if (omp_get_thread_num() == 0) fort::stop_anywhere(status);
  }
}

TEST(FortStopDeathTest, InsideAParallelRegionEndsTheProcessWithTheStatus) {
  EXPECT_EXIT(stop_in_parallel_region(2), ::testing::ExitedWithCode(2), "");
}

}  // namespace

// Data that stays in the buffer until the close is only known to be lost at the close: the
// close reports it, so that writers of dumps and option files can stop.
TEST(UnitClose, ReportsDataThatCouldNotBeWritten) {
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  constexpr int iu_full = 77;
  ASSERT_EQ(fort::open(iu_full, "/dev/full", {.stat = fort::status::old, .act = fort::action::write}), 0);
  fort::write_line(iu_full, "a short line stays in the buffer");
  EXPECT_NE(fort::close(iu_full), 0);
  EXPECT_FALSE(fort::is_open(iu_full));
  EXPECT_EQ(fort::close(iu_full), 0);  // closing a unit that is not open does nothing
}

// ---------------------------------------------------------------------------------------
// Files written whole: a replaced file appears under its name only when it is complete

namespace {

// Names in the directory, so that a temporary left behind is seen.
std::vector<std::string> names_in(const fs::path& dir) {
  std::vector<std::string> n;
  for (const auto& e : fs::directory_iterator(dir)) n.push_back(e.path().filename().string());
  std::sort(n.begin(), n.end());
  return n;
}

using corvane::testing::file_size_limit;

}  // namespace

TEST_F(UnitFiles, ReplacedFileAppearsWhenClosedAndKeepsItsMode) {
  const std::string p = path("f.txt");
  put(p, "old\n");
  fs::permissions(p, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .act = fort::action::write}), 0);
  fort::write_line(iu, "new");
  fort::flush(iu);
  EXPECT_EQ(slurp(p), "old\n");  // the old file stays until the new one is complete
  EXPECT_EQ(names_in(dir_).size(), 2u);
  EXPECT_EQ(fort::unit_name(iu), p);
  EXPECT_EQ(fort::close(iu), 0);
  EXPECT_EQ(slurp(p), "new\n");
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{"f.txt"});
  EXPECT_EQ(fs::status(p).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(UnitFiles, FailedOrDroppedWriteLeavesThePreviousFile) {
  const std::string p = path("dump");
  const std::string previous(5000, 'p');
  struct drop_case {
    const char* name;
    bool fill_disc;    // the write fails (file-size limit)
    bool delete_file;  // the writer drops it
  };
  for (const auto& c : {drop_case{"write fails", true, false}, drop_case{"dropped", false, true}}) {
    SCOPED_TRACE(c.name);
    put(p, previous);
    int iclose = 0;
    {
      std::optional<file_size_limit> limit;
      if (c.fill_disc) limit.emplace(4096);
      ASSERT_EQ(fort::open(iu, p, {.stat = fort::status::replace, .fm = fort::form::unformatted}), 0);
      const std::vector<std::byte> data(3000, std::byte{1});
      fort::write_record(iu, data);
      fort::write_record(iu, data);
      iclose = fort::close(iu, c.delete_file);
    }
    EXPECT_EQ(iclose, c.fill_disc ? fort::iostat_error : fort::iostat_ok);
    if (c.fill_disc) {
      EXPECT_EQ(fort::io_reason(), "File too large");
    }
    EXPECT_EQ(slurp(p), previous);
    EXPECT_EQ(names_in(dir_), std::vector<std::string>{"dump"});
  }
}

TEST_F(UnitFiles, LinksDevicesAndMissingDirectories) {
  // a link keeps pointing at the file, which gets the new data
  put(path("target"), "old\n");
  fs::create_symlink("target", path("link"));
  ASSERT_EQ(fort::open(iu, path("link"), {.stat = fort::status::replace, .act = fort::action::write}), 0);
  fort::write_line(iu, "through the link");
  ASSERT_EQ(fort::close(iu), 0);
  EXPECT_TRUE(fs::is_symlink(path("link")));
  EXPECT_EQ(slurp(path("target")), "through the link\n");
  // a device is written in place, never replaced by an ordinary file
  ASSERT_EQ(fort::open(iu, "/dev/null", {.stat = fort::status::replace, .act = fort::action::write}), 0);
  fort::write_line(iu, "gone");
  EXPECT_EQ(fort::close(iu), 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  // the reason of a failure is the system's
  EXPECT_NE(fort::open(iu, path("missing/f"), {.stat = fort::status::replace, .act = fort::action::write}), 0);
  EXPECT_EQ(fort::io_reason(), "No such file or directory");
  EXPECT_NE(fort::probe_create(path("missing/f")), 0);
  EXPECT_EQ(fort::io_reason(), "No such file or directory");
  EXPECT_NE(fort::probe_create(dir_.string()), 0);
  EXPECT_EQ(fort::io_reason(), "Is a directory");
  EXPECT_EQ(fort::probe_create(path("new")), 0);
  EXPECT_FALSE(fs::exists(path("new")));
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"link", "target"}));
}

TEST_F(UnitFiles, FileWrittenAgainUnchangedIsLeftAsItWas) {
  struct unchanged_case {
    const char* name;
    const char* before;
    const char* written;
    bool keep_unchanged;
    bool through_link;
    bool left;  // the file is the one that was there (same inode, same time stamp)
  };
  const unchanged_case cases[] = {
      {"same bytes", "a = 1\nb = 2\n", "a = 1\nb = 2\n", true, false, true},
      {"same bytes through a link", "a = 1\n", "a = 1\n", true, true, true},
      {"one byte differs", "a = 1\nb = 2\n", "a = 1\nb = 3\n", true, false, false},
      {"longer", "a = 1\n", "a = 1\nb = 2\n", true, false, false},
      {"shorter", "a = 1\nb = 2\n", "a = 1\n", true, false, false},
      {"empty before", "", "a = 1\n", true, false, false},
      {"same bytes, not asked", "a = 1\n", "a = 1\n", false, false, false},
  };
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(48);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string target = path("job.setup");
    put(target, c.before);
    fs::last_write_time(target, old_time);
    if (c.through_link) fs::create_symlink("job.setup", path("link.setup"));
    struct stat st0 {};
    ASSERT_EQ(::stat(target.c_str(), &st0), 0);
    ASSERT_EQ(fort::open(iu, c.through_link ? path("link.setup") : target,
                         {.stat = fort::status::replace, .act = fort::action::write, .keep_unchanged = c.keep_unchanged}),
              0);
    fort::write_line(iu, c.written, false);
    ASSERT_EQ(fort::close(iu), 0);
    struct stat st1 {};
    ASSERT_EQ(::stat(target.c_str(), &st1), 0);
    EXPECT_EQ(slurp(target), c.written);
    EXPECT_EQ(st1.st_ino == st0.st_ino, c.left);
    EXPECT_EQ(fs::last_write_time(target) == old_time, c.left);
    EXPECT_EQ(names_in(dir_), c.through_link ? (std::vector<std::string>{"job.setup", "link.setup"})
                                             : std::vector<std::string>{"job.setup"});
  }
}

namespace {
// The descriptors this process has open.
std::size_t open_descriptors() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/fd")) ++n;
  return n;
}
}  // namespace

TEST_F(UnitFiles, GroupOfFilesAppearsTogetherOrNotAtAll) {
  const auto write = [&](const std::string& name) {
    ASSERT_EQ(fort::open(iu, path(name), {.stat = fort::status::replace, .act = fort::action::write}), 0);
    fort::write_line(iu, name);
    ASSERT_EQ(fort::close(iu), 0);
  };
  // files waiting in a group hold no descriptor once the group is committed or dropped
  const std::size_t descriptors = open_descriptors();
  {
    fort::file_group g;
    write("a");
    write("b");
    EXPECT_FALSE(fs::exists(path("a")));
    EXPECT_EQ(g.commit(), 0);
  }
  EXPECT_EQ(slurp(path("a")), "a\n");
  EXPECT_EQ(slurp(path("b")), "b\n");
  {
    fort::file_group g;  // left without a commit, as a stop half-way leaves it
    write("a");
    write("c");
  }
  EXPECT_EQ(slurp(path("a")), "a\n");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(open_descriptors(), descriptors);
  write("d");  // outside a group a file appears when closed
  EXPECT_TRUE(fs::exists(path("d")));
}

TEST_F(UnitFiles, GroupOfMoreFilesThanFreeDescriptorsAppearsWhole) {
  // a long batch: each file waiting in the group would keep a descriptor until the commit;
  // past the process's limit the files are flushed when closed instead
  rlimit old{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
  rlimit low = old;
  low.rlim_cur = open_descriptors() + 4;  // the unit's own file and the stream of the listing
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  int icommit = -1;
  std::vector<int> iclose;
  {
    fort::file_group g;
    for (int k = 0; k < 12; ++k) {
      const std::string name = "orbit" + std::to_string(k) + ".setup";
      ASSERT_EQ(fort::open(iu, path(name), {.stat = fort::status::replace, .act = fort::action::write}), 0);
      fort::write_line(iu, name);
      iclose.push_back(fort::close(iu));
    }
    icommit = g.commit();
  }
  setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(iclose, std::vector<int>(12, 0));
  EXPECT_EQ(icommit, 0);
  for (int k = 0; k < 12; ++k) {
    const std::string name = "orbit" + std::to_string(k) + ".setup";
    EXPECT_EQ(slurp(path(name)), name + "\n");
  }
  EXPECT_EQ(names_in(dir_).size(), 12u);
}

TEST_F(UnitFiles, GroupOfOutputsHoldsOnlyTheOutputs) {
  const auto write = [&](const std::string& name, bool output) {
    ASSERT_EQ(fort::open(iu, path(name), {.stat = fort::status::replace, .act = fort::action::write, .output = output}),
              0);
    fort::write_line(iu, name);
    ASSERT_EQ(fort::close(iu), 0);
  };
  put(path("dump"), "previous dump\n");
  {
    fort::file_group outputs(fort::group_kind::outputs);
    write("dump", true);
    write("job.setup", false);  // not an output: in place when closed
    EXPECT_EQ(slurp(path("job.setup")), "job.setup\n");
    {
      // a group of all files open at the same time takes the other files, not the outputs
      fort::file_group batch;
      write("jobA.setup", false);
      write("job.in", true);
      EXPECT_EQ(batch.commit(), 0);
    }
    EXPECT_EQ(slurp(path("jobA.setup")), "jobA.setup\n");
    EXPECT_FALSE(fs::exists(path("job.in")));
    EXPECT_EQ(slurp(path("dump")), "previous dump\n");
    EXPECT_EQ(outputs.commit(), 0);
  }
  EXPECT_EQ(slurp(path("dump")), "dump\n");
  EXPECT_EQ(slurp(path("job.in")), "job.in\n");
  {
    fort::file_group outputs(fort::group_kind::outputs);  // a run that stops before the commit
    write("dump", true);
    write("job.in", true);
  }
  EXPECT_EQ(slurp(path("dump")), "dump\n");
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"dump", "job.in", "job.setup", "jobA.setup"}));
  write("dump", true);  // with no group open an output appears when closed
  EXPECT_EQ(slurp(path("dump")), "dump\n");
}

TEST_F(UnitFiles, InputThatIsNotARegularFileIsRefusedWithoutWaiting) {
  const std::string fifo = path("job.setup");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);  // no writer: a plain open would wait for ever
  const fort::open_spec read_regular{.stat = fort::status::old, .act = fort::action::read, .regular = true};
  for (const std::string& p : {fifo, std::string("/dev/null"), dir_.string()}) {
    SCOPED_TRACE(p);
    const bool dir = p == dir_.string();
    EXPECT_EQ(fort::open(iu, p, read_regular), dir ? fort::iostat_error : fort::iostat_not_regular);
    EXPECT_EQ(fort::io_reason(), dir ? "Is a directory" : "not a regular file");
    EXPECT_FALSE(fort::is_open(iu));
  }
  put(path("job.in"), "a line\n");
  ASSERT_EQ(fort::open(iu, path("job.in"), read_regular), 0);
  std::string line;
  EXPECT_EQ(fort::read_line(iu, line), 0);  // read as usual, waiting where a read waits
  EXPECT_EQ(line, "a line");
  EXPECT_EQ(fort::read_line(iu, line), fort::iostat_end);
}

// A signal during a write removes the temporary files, of the file being written and of the
// files waiting in a group, and ends with 128 + the signal's number; the previous files stay.
TEST_F(UnitFiles, SignalDuringWriteRemovesTemporaryFiles) {
  put(path("dump"), "previous dump\n");
  put(path("job.in"), "previous in\n");
  for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
    SCOPED_TRACE(sig);
    // a child of this process, so that it writes in this test's directory
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      fort::remove_temporaries_on_signals();
      fort::begin_file_group(fort::group_kind::outputs);
      fort::open(iu, path("job.in"), {.stat = fort::status::replace, .act = fort::action::write, .output = true});
      fort::write_line(iu, "new in");
      fort::close(iu);
      fort::open(iu, path("dump"), {.stat = fort::status::replace, .fm = fort::form::unformatted, .output = true});
      fort::write_record(iu, std::as_bytes(std::span<const char>("new dump", 8)));
      std::raise(sig);
      std::_Exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"dump", "job.in"}));
    EXPECT_EQ(slurp(path("dump")), "previous dump\n");
    EXPECT_EQ(slurp(path("job.in")), "previous in\n");
  }
}

// A signal that comes while a group is committed waits for the commit, which then puts the
// previous files back (a file that had none is removed): the run ends with 128 + the signal
// and the previous set whole, with no kept or temporary file left.
TEST_F(UnitFiles, SignalDuringCommitFindsThePreviousSet) {
  put(path("dump"), "previous dump\n");
  put(path("job.in"), "previous in\n");
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fort::remove_temporaries_on_signals();
    fort::begin_file_group(fort::group_kind::outputs);
    for (const char* name : {"dump", "job.in", "job.discparams"}) {
      fort::open(iu, path(name), {.stat = fort::status::replace, .act = fort::action::write, .output = true});
      fort::write_line(iu, "new");
      fort::close(iu);
    }
    // the signal is there, held, when the commit starts, as one that comes during it
    sigset_t term;
    sigemptyset(&term);
    sigaddset(&term, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &term, nullptr);
    std::raise(SIGTERM);
    fort::commit_file_group(fort::group_kind::outputs);
    pthread_sigmask(SIG_UNBLOCK, &term, nullptr);
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"dump", "job.in"}));
  EXPECT_EQ(slurp(path("dump")), "previous dump\n");
  EXPECT_EQ(slurp(path("job.in")), "previous in\n");
}

TEST(UnitTable, SameFileOfTwoUnits) {
  std::ostringstream a, b;
  fort::attach(41, &a);
  fort::attach(42, &a);
  fort::attach(43, &b);
  EXPECT_TRUE(fort::same_file(41, 42));
  EXPECT_FALSE(fort::same_file(41, 43));
  EXPECT_FALSE(fort::same_file(41, 99));  // a unit that is not open
  fort::detach(41);
  fort::detach(42);
  fort::detach(43);
  const auto p = (fs::temp_directory_path() / ("corvane_same_" + std::to_string(getpid()))).string();
  ASSERT_EQ(fort::open(44, p, {.stat = fort::status::unknown}), 0);
  ASSERT_EQ(fort::open(45, p, {.stat = fort::status::old}), 0);
  EXPECT_TRUE(fort::same_file(44, 45));
  fort::close(45);
  fort::close(44, true);
}
