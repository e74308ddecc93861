// Data-table search: the working directory, the tree under CORVANE_DIR, and downloads run
// through a stand-in downloader put first on PATH.
#include "main/datafiles.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/datautils.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace df = corvane::datafiles;
namespace du = corvane::datautils;
namespace fort = corvane::fort;
namespace fs = std::filesystem;

namespace {

// A scratch working directory, a data tree and a bin directory holding the fake downloader;
// the environment and working directory are restored afterwards.
class DataSearch : public ::testing::Test {
 protected:
  // Everything a test creates lies below top, so removing that one directory cleans up. The fake
  // downloader writes its arguments to log, and a missing log therefore means that no download was
  // started.
  fs::path top, work, root, bin, log;
  fs::path oldcwd;
  std::string oldpath;
  // Receives what the code prints to the Fortran standard output unit.
  std::ostringstream out;

  void SetUp() override {
    corvane::io::set_io_unit_numbers();
    std::string tmpl = (fs::temp_directory_path() / "datasearchXXXXXX").string();
    // mkdtemp fills in the X characters in place, so it needs the string's own writable buffer.
    top = mkdtemp(tmpl.data());
    work = top / "work";
    root = top / "code";
    bin = top / "bin";
    log = top / "wget.log";
    fs::create_directories(work);
    fs::create_directories(root / "data" / "cooling");
    fs::create_directories(bin);
    // Installed under the name wget because that is the program the download code looks for on
    // PATH.
    fs::copy_file(fs::path(CORVANE_TEST_DATA_DIR) / "datafiles" / "fake_wget", bin / "wget");
    fs::permissions(bin / "wget", fs::perms::owner_all);
    oldcwd = fs::current_path();
    fs::current_path(work);
    oldpath = std::getenv("PATH") ? std::getenv("PATH") : "";
    // Placed first so that it hides a real wget; the old entries stay so that other tools can
    // still be found.
    setenv("PATH", (bin.string() + ":" + oldpath).c_str(), 1);
    setenv("CORVANE_DIR", root.c_str(), 1);
    setenv("FAKE_WGET_LOG", log.c_str(), 1);
    setenv("FAKE_WGET_MODE", "deliver", 1);
    // An address set in the user's shell would change the URLs the tests compare.
    unsetenv("CORVANE_DATA_URL");
    fort::attach(fort::stdout_unit, &out);
  }
  void TearDown() override {
    // The unit holds a pointer to out, so it is released before the fixture and its stream are
    // destroyed.
    fort::detach(fort::stdout_unit);
    // Leaves the scratch tree before it is deleted. PATH gets its old value back, while the other
    // variables are simply unset.
    fs::current_path(oldcwd);
    setenv("PATH", oldpath.c_str(), 1);
    unsetenv("CORVANE_DIR");
    unsetenv("FAKE_WGET_LOG");
    unsetenv("FAKE_WGET_MODE");
    unsetenv("CORVANE_DATA_URL");
    // One test poses as another process; later tests need the printing process again.
    corvane::io::id = 0;
    std::error_code ec;
    // Entries of a directory without write permission cannot be deleted, so the permission comes
    // back first. The error code absorbs the case where make_unwritable removed the directory.
    fs::permissions(top / "code" / "data" / "cooling", fs::perms::owner_all, ec);
    fs::remove_all(top, ec);
  }
  // Returns one element per logged line, which is one downloader argument. Without a log the
  // stream fails at once and the result is empty.
  std::vector<std::string> args() const {
    std::vector<std::string> v;
    std::ifstream in(log);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
  }
  bool printed(const std::string& s) const { return out.str().find(s) != std::string::npos; }
  // Hidden names are included, so a leftover .part file would show up. The order is unspecified,
  // which is why tests compare against at most one name.
  static std::vector<std::string> listing(const fs::path& d) {
    std::vector<std::string> v;
    for (const auto& e : fs::directory_iterator(d)) v.push_back(e.path().filename().string());
    return v;
  }
  // A directory in which nothing can be created, also for the superuser: it is removed.
  static void make_unwritable(const fs::path& d) {
    // Permission bits do not hold back the superuser, so only a missing directory makes creation
    // fail there.
    if (geteuid() == 0) {
      fs::remove_all(d);
    } else {
      fs::permissions(d, fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  fs::path tree() const { return root / "data" / "cooling"; }
};

}  // namespace

// Both places hold a table. The bare name comes back, and neither output nor a log appears, so the
// search ended at the working directory.
TEST_F(DataSearch, FileInWorkingDirectoryWinsSilently) {
  std::ofstream("cooltable.dat") << "1 2\n";
  std::ofstream(tree() / "cooltable.dat") << "3 4\n";
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), "cooltable.dat");
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(DataSearch, UnsetRootPrintsTheBoxAndDownloadsNothing) {
  unsetenv("CORVANE_DIR");
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), "cooltable.dat");
  EXPECT_EQ(out.str(), "\n * DATAFILE NOT FOUND: cooltable.dat (not in current directory)  *\n"
                       " * PLEASE TYPE \"export CORVANE_DIR=/where/the/code/is\" IN YOUR TERMINAL\n\n");
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(DataSearch, TablePresentInTree) {
  std::ofstream(tree() / "cooltable.dat") << "3 4\n";
  const std::string want = root.string() + "/data/cooling/cooltable.dat";
  // The leading blanks of the directory argument must not end up in the path.
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "  cooling"), want);
  EXPECT_EQ(out.str(), " Reading cooltable.dat in " + root.string() + "/data/cooling/ (from CORVANE_DIR setting)\n");
}

TEST_F(DataSearch, MissingTableIsDownloadedIntoTree) {
  const std::string want = root.string() + "/data/cooling/cooltable.dat";
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), want);
  const auto a = args();
  ASSERT_EQ(a.size(), 4u);
  EXPECT_EQ(a[0], "-O");
  // rfind with position 0 tests for a prefix, as the rest of the temporary name varies. The
  // downloader writes to this hidden name in the target directory, not to the final one.
  EXPECT_EQ(a[1].rfind(tree().string() + "/.cooltable.dat.part.", 0), 0u) << a[1];
  // Ends the option list, so the address after it cannot be read as an option.
  EXPECT_EQ(a[2], "--");
  // The double slash is expected: the server address ends in one and the path below it begins with
  // one.
  EXPECT_EQ(a[3], "https://data.corvane.org//data/cooling/cooltable.dat");
  std::ifstream in(want);
  std::string content;
  std::getline(in, content);
  EXPECT_EQ(content, "table data");
  // neither the probe nor the temporary file remains
  EXPECT_EQ(listing(tree()), std::vector<std::string>{"cooltable.dat"});
  EXPECT_TRUE(printed("  Downloading cooltable.dat from https://data.corvane.org//data/cooling/\n"));
  EXPECT_TRUE(printed(" DOWNLOADED cooltable.dat TO " + want + "\n"));
}

// A signal while the downloader writes the temporary file removes it with the others of the
// run: the data tree is left as it was.
TEST_F(DataSearch, InterruptedDownloadLeavesNothingBehind) {
  setenv("FAKE_WGET_MODE", "interrupt", 1);
  // The signal ends the process that downloads, so the search runs in a child, which inherits the
  // environment and working directory set up above.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    fort::remove_temporaries_on_signals();
    df::find_corvane_datafile("cooltable.dat", "cooling");
    // Reached only if no signal ended the child. It skips the test framework's own shutdown, and
    // status 0 then fails the check below.
    std::_Exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // The handler cleans up and exits normally with 128 + 15 = 143 for SIGTERM, so the child must
  // not count as killed by a signal.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  EXPECT_EQ(args().size(), 4u);  // the downloader ran
  EXPECT_TRUE(listing(tree()).empty());
}

TEST_F(DataSearch, FailedDownloadsLeaveNothingBehind) {
  struct Case {
    std::string mode;
    std::string message;
  };
  const std::vector<Case> cases = {{"empty", " ERROR: downloaded file is empty\n"},
                                   {"nothing", " ERROR: downloaded file does not exist\n"},
                                   {"fail", " ERROR: wget failed with exit status 8\n"}};
  for (const auto& c : cases) {
    // printed searches all the text collected so far, so messages of the previous mode have to go.
    out.str("");
    setenv("FAKE_WGET_MODE", c.mode.c_str(), 1);
    EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), "cooltable.dat") << c.mode;
    EXPECT_TRUE(printed(c.message)) << c.mode << out.str();
    EXPECT_TRUE(printed(" ERROR downloading file\n")) << c.mode;
    EXPECT_TRUE(listing(tree()).empty()) << c.mode;
  }
  int ierr = 0;
  std::string local = "unchanged";
  setenv("FAKE_WGET_MODE", "empty", 1);
  // Called directly to see the error code, 2 for an empty file, and that the caller's path is left
  // untouched on failure.
  du::retrieve_remote_file("https://x/", "t.dat", "", local, ierr);
  EXPECT_EQ(ierr, 2);
  EXPECT_EQ(local, "unchanged");
}

TEST_F(DataSearch, NoDownloaderOnPath) {
  // Holds a relative entry, an empty one, which by convention means the working directory, and an
  // absolute one that does not exist.
  setenv("PATH", "relative/bin::/nonexistent", 1);
  fs::create_directories(work / "relative" / "bin");
  fs::copy_file(bin / "wget", work / "relative" / "bin" / "wget");  // relative entries are not searched
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), "cooltable.dat");
  EXPECT_TRUE(printed(" ERROR: wget utility does not exist\n"));
  EXPECT_FALSE(fs::exists(log));
}

// The working directory is the second choice: the table is fetched there and the bare name
// returned, with no probe or temporary file left beside it.
TEST_F(DataSearch, UnwritableTreeFetchesIntoWorkingDirectory) {
  make_unwritable(tree());
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), "cooltable.dat");
  EXPECT_TRUE(printed(" ERROR: cannot write to " + tree().string() + "/, writing to current directory\n"));
  EXPECT_TRUE(fs::exists(work / "cooltable.dat"));
  EXPECT_EQ(listing(work), (std::vector<std::string>{"cooltable.dat"}));
}

TEST_F(DataSearch, NothingWritableRunsNothing) {
  make_unwritable(tree());
  make_unwritable(work);
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), "cooltable.dat");
  EXPECT_TRUE(printed(" ERROR: cannot write to " + tree().string() + "/ or current directory\n"));
  EXPECT_TRUE(printed(" ERROR downloading file\n"));
  EXPECT_FALSE(fs::exists(log));
  std::string fp;
  int ierr = 0;
  // With nowhere to write, the direct call reports error 1 and still sets the path to the bare
  // name.
  du::download_datafile("https://x/", tree().string() + "/", "t.dat", fp, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(fp, "t.dat");
}

TEST_F(DataSearch, NamesThatWouldLeaveTheTreeAreNotFetched) {
  // The names cover a step up the tree, something that looks like an option, a subdirectory and
  // the parent itself. Each comes back as given, before a downloader is started.
  for (const std::string name : {"../../x.dat", "-O", "sub/x.dat", ".."}) {
    EXPECT_EQ(df::find_corvane_datafile(name, "cooling"), name);
    EXPECT_FALSE(fs::exists(log)) << name;
  }
  EXPECT_TRUE(du::is_plain_filename("helm_data.tab"));
  EXPECT_FALSE(du::is_plain_filename("a/b"));
}

TEST_F(DataSearch, OverlongPathIsAnErrorNotCut) {
  // The two long names alone make 60 + 74 = 134 characters, so the limit of 120 is passed wherever
  // the scratch directory lies.
  const fs::path deep = root / std::string(60, 'd');
  fs::create_directories(deep / "data" / "cooling");
  setenv("CORVANE_DIR", deep.c_str(), 1);
  const std::string name = std::string(70, 'n') + ".dat";
  EXPECT_EQ(df::find_corvane_datafile(name, "cooling"), name);
  EXPECT_TRUE(printed(" ERROR: path of data file longer than 120 characters: "));
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(DataSearch, OtherProcessesNeitherPrintNorDownload) {
  corvane::io::id = 1;
  // The other process gets the path in the tree although no table is there yet, the same path that
  // the downloading process returns on success.
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), root.string() + "/data/cooling/cooltable.dat");
  EXPECT_EQ(out.str(), "");
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(DataSearch, ServerAddressIsASetting) {
  EXPECT_EQ(df::data_url(), "https://data.corvane.org/");
  setenv("CORVANE_DATA_URL", "https://mirror.example/tables", 1);
  // A missing final slash is added to the setting.
  EXPECT_EQ(df::data_url(), "https://mirror.example/tables/");
  df::find_corvane_datafile("cooltable.dat", "cooling");
  ASSERT_EQ(args().size(), 4u);
  EXPECT_EQ(args()[3], "https://mirror.example/tables//data/cooling/cooltable.dat");
  // With the table still in the tree the next search would end there, and the old log would hide
  // whether a downloader ran.
  fs::remove(tree() / "cooltable.dat");
  fs::remove(log);
  setenv("CORVANE_DATA_URL", "http://plain.example/", 1);
  out.str("");
  // A refused address still yields the path in the tree, unlike a failed download, which yields
  // the bare name.
  EXPECT_EQ(df::find_corvane_datafile("cooltable.dat", "cooling"), root.string() + "/data/cooling/cooltable.dat");
  EXPECT_TRUE(printed("is not a https address"));
  EXPECT_FALSE(fs::exists(log));
}

TEST_F(DataSearch, WriteProbeLeavesNoFile) {
  std::ofstream(tree() / "data.tmp.abcd") << "stale";  // a stale fixed-name probe does not matter
  EXPECT_TRUE(du::has_write_permission(tree().string() + "/"));
  // An empty directory name stands for the working directory.
  EXPECT_TRUE(du::has_write_permission(""));
  EXPECT_EQ(listing(tree()), std::vector<std::string>{"data.tmp.abcd"});
  EXPECT_TRUE(listing(work).empty());
  // A directory that does not exist counts as not writable.
  EXPECT_FALSE(du::has_write_permission((top / "absent").string() + "/"));
}
