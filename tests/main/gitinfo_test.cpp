// The version-information file: header, commit identifier and the list of changed files.
#include "main/gitinfo.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace fs = std::filesystem;
namespace fort = corvane::fort;

namespace {
// Each test works in the run subfolder of a new temporary directory, so the relative name
// corvane_version meets a file only where the test wrote one. Unit 61 prints into out. The working
// directory and gitsha belong to the whole process, so tests must not share it concurrently, and
// TearDown resets both.
class VersionFile : public ::testing::Test {
 protected:
  fs::path dir, oldcwd;
  std::ostringstream out;
  static constexpr int iunit = 61;
  void SetUp() override {
    corvane::io::set_io_unit_numbers();
    corvane::gitinfo::gitsha = "       ";
    // mkdtemp overwrites the six X characters in place, so it needs this writable string rather
    // than a constant.
    std::string tmpl = (fs::temp_directory_path() / "gitinfoXXXXXX").string();
    dir = mkdtemp(tmpl.data());
    fs::create_directories(dir / "run");
    oldcwd = fs::current_path();
    fs::current_path(dir / "run");
    fort::attach(iunit, &out);
  }
  void TearDown() override {
    corvane::gitinfo::gitsha = "       ";  // the identifier read here stays out of later dump headers
    // The unit was given the address of out, so it is detached while that member still exists. The
    // working directory is then moved away before the tree beneath it is deleted.
    fort::detach(iunit);
    fs::current_path(oldcwd);
    fs::remove_all(dir);
  }
  // The third line carries a longer identifier with two trailing blanks. Tests expect its first
  // seven characters, abc1234, in gitsha.
  static std::string header() {
    std::string h;
    for (int i = 1; i <= 9; ++i) {
      h += i == 3 ? "Git commit ID:     abc1234def5678  \n" : "header line " + std::to_string(i) + "\n";
    }
    return h;
  }
  // Printing puts one blank before each header line and drops the trailing blanks of the third.
  static std::string printed_header() {
    std::string h;
    for (int i = 1; i <= 9; ++i) h += i == 3 ? " Git commit ID:     abc1234def5678\n" : " header line " + std::to_string(i) + "\n";
    return h;
  }
};
}  // namespace

TEST_F(VersionFile, AbsentFileLeavesIdentifierBlank) {
  corvane::gitinfo::get_and_print_gitinfo(iunit);
  EXPECT_EQ(out.str(), "corvane_version not found; no git information to display\n \n");
  EXPECT_EQ(corvane::gitinfo::gitsha, "       ");
}

TEST_F(VersionFile, HeaderOnlyPrintsNone) {
  std::ofstream("corvane_version") << header();
  corvane::gitinfo::get_and_print_gitinfo(iunit);
  EXPECT_EQ(corvane::gitinfo::gitsha, "abc1234");
  EXPECT_EQ(out.str(), printed_header() + "       none\n \n");
}

// A column is the longest name plus three blanks: 17 + 3 = 20 here, so the 15-character first name
// is followed by five.
TEST_F(VersionFile, FoundInBinDirectoryAbove) {
  fs::create_directories(dir / "bin");
  std::ofstream(dir / "bin" / "corvane_version") << header() << "src/main/io.cpp\nsrc/main/part.cpp\n";
  corvane::gitinfo::get_and_print_gitinfo(iunit);
  EXPECT_EQ(out.str(), printed_header() + "       src/main/io.cpp     src/main/part.cpp\n \n");
}

// The 33 names shown fill 11 rows of three, so the mark is at index 9 + 11 = 20. The 50-character
// name comes last and is not shown, and it must not widen the columns: they stay at 11 + 3
// characters.
TEST_F(VersionFile, FortyFilesShowThirtyThreeAndAMark) {
  std::string text = header();
  for (int i = 1; i <= 40; ++i) text += "file" + std::to_string(100 + i) + ".cpp\n";
  text += std::string(50, 'x') + "\n";
  std::ofstream("corvane_version") << text;
  corvane::gitinfo::get_and_print_gitinfo(iunit);
  std::istringstream in(out.str());
  std::vector<std::string> lines;
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  ASSERT_EQ(lines.size(), 9u + 12u + 1u);
  EXPECT_EQ(lines[9], "       file101.cpp   file102.cpp   file103.cpp");
  EXPECT_EQ(lines[20], "       Plus unlisted files");
  EXPECT_EQ(lines[21], " ");
}

// A 50-character name becomes 35 characters plus three dots. The column is then 38 + 3 = 41 wide,
// which leaves 36 blanks after the five characters of b.f90.
TEST_F(VersionFile, LongNamesCutAndColumnsAligned) {
  std::ofstream("corvane_version") << header() << std::string(50, 'a') << "\nb.f90\nc\nd\n";
  corvane::gitinfo::get_and_print_gitinfo(iunit);
  const std::string cut = std::string(35, 'a') + "...";
  EXPECT_EQ(out.str(), printed_header() + "       " + cut + "   b.f90" + std::string(36, ' ') + "c\n       d\n \n");
}

TEST_F(VersionFile, ShortFileEndsHeaderAtEndOfFile) {
  std::ofstream("corvane_version") << "only line\nID: none here\n";
  corvane::gitinfo::get_and_print_gitinfo(iunit);
  EXPECT_EQ(out.str(), " only line\n ID: none here\n       none\n \n");
  EXPECT_FALSE(fort::is_open(corvane::io::igit));
}
