// File names of numbered series, labels, paths and the shape of text tables.
#include "main/fileutils.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"

namespace fu = corvane::fileutils;
namespace fort = corvane::fort;
namespace fs = std::filesystem;

namespace {
struct TableFile {
  fs::path path;
  std::ostringstream out;
  // mkstemp replaces the X characters with a unique name and creates the file, so path is taken
  // after the call. The unnamed ofstream closes at the end of its statement, which writes the text
  // out before a test reads it.
  explicit TableFile(const std::string& text) {
    std::string tmpl = (fs::temp_directory_path() / "tableXXXXXX").string();
    const int fd = mkstemp(tmpl.data());
    close(fd);
    path = tmpl;
    std::ofstream(path) << text;
    fort::attach(fort::stdout_unit, &out);
  }
  ~TableFile() {
    fort::detach(fort::stdout_unit);
    fs::remove(path);
  }
};
}  // namespace

TEST(FileNames, StripExtensionCaseAndDigits) {
  std::string s = "run.in.bak";
  fu::strip_extension(s, ".in");
  EXPECT_EQ(s, "run");
  s = "disc.setup";
  fu::strip_extension(s, ".in");
  EXPECT_EQ(s, "disc.setup");
  EXPECT_EQ(fu::lcase("AbC-Z1"), "abc-z1");
  EXPECT_EQ(fu::ucase("AbC-z1é"), "ABC-Z1é");
  EXPECT_TRUE(fu::is_digit('7'));
  EXPECT_FALSE(fu::is_digit('a'));
}

TEST(FileNames, AppendDeleteBasename) {
  std::string s = "dust";
  fu::append_number(s, -12);
  EXPECT_EQ(s, "dust-12");
  std::string padded = "gas  ";  // a 5-character text keeps its length
  // Trailing blanks are room for the number: "gas" plus "123" needs 6 characters, and the last
  // digit is cut off at 5. "dust" has no blanks and grows instead.
  fu::append_number(padded, 123);
  EXPECT_EQ(padded, "gas12");
  std::string d = "a--b--c";
  fu::string_delete(d, "--");
  EXPECT_EQ(d, "abc");
  d = "aaaa";
  fu::string_delete(d, "aa");
  EXPECT_EQ(d, "");
  struct Case {
    std::string in, out;
  };
  // A slash at the very end does not count as a separator, so "a/b/" gives "b/" and not an empty
  // name.
  for (const Case& c : std::vector<Case>{{"dir/sub/file", "file"}, {"file", "file"}, {"dir/", "dir/"},
                                         {"a/b/", "b/"}, {"/", "/"}, {"", ""}})
    EXPECT_EQ(fu::basename(c.in), c.out) << c.in;
}

TEST(FileNames, TagsMadeUnique) {
  std::vector<std::string> t = {"gas", "dust", "dust"};
  fu::make_tags_unique(3, t);
  EXPECT_EQ(t, (std::vector<std::string>{"gas", "dust1", "dust2"}));
  // Equal neighbours are numbered from 1, the first one included; the two "a" tags with "b"
  // between them stay equal.
  t = {"dust", "dust", "dust", "a", "b", "a"};
  fu::make_tags_unique(6, t);
  EXPECT_EQ(t, (std::vector<std::string>{"dust1", "dust2", "dust3", "a", "b", "a"}));
  t = {"x", "x"};
  fu::make_tags_unique(0, t);
  EXPECT_EQ(t, (std::vector<std::string>{"x", "x"}));
  t = {"x", "x", "x"};
  fu::make_tags_unique(2, t);  // only the first ntags
  EXPECT_EQ(t, (std::vector<std::string>{"x1", "x2", "x"}));
}

TEST(FileNames, NextNameOfSeriesAndNumber) {
  struct Case {
    std::string in, next;
    int num;
  };
  // The number keeps its zero padding, so 00099 becomes 00100. A name without a series number gets
  // 001 appended and counts as 0; digits directly after the dot, as in "x.1", are not taken as
  // one.
  const std::vector<Case> cases = {
      {"disc_00099", "disc_00100", 99}, {"data_1", "data_2", 1},
      {"abc.dat", "abc.dat001", 0},     {"00007", "00008", 7},
      {"relax_009.dat", "relax_010.dat", 9}, {"out.k12", "out.k13", 12},
      {"x_99", "x_100", 99},  // the number outgrows its field
      {"x.1", "x.1001", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fu::getnextfilename(c.in), c.next) << c.in;
    EXPECT_EQ(fu::numfromfile(c.in), c.num) << c.in;
  }
  EXPECT_EQ(fu::numfromfile("/path/to/disc_00042"), 42);
  EXPECT_EQ(fu::numfromfile("/path/to/abc.dat"), 0);
  EXPECT_EQ(fu::numfromfile("/path_77/to/abc"), 0);
  // The value exceeds the largest 32-bit integer, 2147483647, and is reported as -1; 0 stands for
  // no number.
  EXPECT_EQ(fu::numfromfile("disc_99999999999"), -1);
  EXPECT_TRUE(fu::files_are_sequential(std::vector<std::string>{"d_00009", "d_00010", "d_00011"}));
  EXPECT_FALSE(fu::files_are_sequential(std::vector<std::string>{"d_00009", "d_00011"}));
  EXPECT_FALSE(fu::files_are_sequential(std::vector<std::string>{"d_00009"}));
}

TEST(TextTables, LinesOfFiles) {
  TableFile t("a\nb\nc");
  // The last line counts although no newline ends it. A missing file gives 0, the same answer as
  // an empty one.
  EXPECT_EQ(fu::get_nlines(t.path.string()), 3);
  TableFile e("");
  EXPECT_EQ(fu::get_nlines(e.path.string()), 0);
  EXPECT_EQ(fu::get_nlines("/nonexistent/file"), 0);
  // a device that never ends is read no further than the capacity of one line
  EXPECT_EQ(fu::get_nlines("/dev/zero"), 0);
}

TEST(TextTables, ColumnsAndHeaderLines) {
  struct Case {
    std::string text;
    int ncols, nheader;
    std::string message;
  };
  // Text lines before the first row of numbers count as header. A value of -666 equals the preset
  // for unread fields and ends the count, and so does a NaN, hence one column in the last two
  // cases.
  const std::vector<Case> cases = {
      {"# comment\n# more\n1 2 3 4\n5 6 7 8\n9 1 2 3\n", 4, 2, " number of data columns =   4\n"},
      {"# a\n# b\n1.5 2.5 3.5\n", 3, 2, " number of data columns =   3\n"},
      {"mass radius\n1 2\n3 4\n", 2, 1, " number of data columns =   2\n"},
      {"just text\nmore text\n", 0, 1, " ERROR: no columns of real numbers found\n"},
      {"x\n1 -666.0 3\n1 -666.0 3\n", 1, 1, " number of data columns =   1\n"},
      {"1 NaN\n2 NaN\n", 1, 0, " INDIAN BREAD WARNING!! NaNs in file!!\n number of data columns =   1\n"},
  };
  for (const auto& c : cases) {
    TableFile t(c.text);
    ASSERT_EQ(fort::open(31, t.path.string(), {.stat = fort::status::old, .act = fort::action::read}), 0);
    int ncols = -1;
    int nh = -1;
    fu::get_ncolumns(31, ncols, nh);
    EXPECT_EQ(ncols, c.ncols) << c.text;
    EXPECT_EQ(nh, c.nheader) << c.text;
    EXPECT_EQ(t.out.str(), c.message) << c.text;
    // rewound: the first line reads again
    std::string first;
    EXPECT_EQ(fort::read_line(31, first), 0);
    EXPECT_EQ(first + "\n", c.text.substr(0, c.text.find('\n') + 1));
    fort::close(31);
  }
  std::string many;
  for (int i = 0; i < 120; ++i) many += "1 ";
  // The table is empty; the object is here to catch what ncolumnsline prints.
  TableFile t("");
  EXPECT_EQ(fu::ncolumnsline(many), 100);
  EXPECT_EQ(t.out.str(), "*** ERROR: too many columns in file\n");
}

// Counts of one line as gfortran's free-format read into values preset to -666 gives them.
TEST(TextTables, ColumnsOfALineFollowFreeFormatReading) {
  struct Case {
    const char* line;
    int ncols;
  };
  // A field left empty keeps its preset and ends the count: "1.0,,2.0" gives 1. "2*1.5" stands for
  // two values, "2*" for two empty fields, and a slash ends the reading.
  const Case cases[] = {
      {"1.0 2.0 3.0", 3},     {"1.0,,2.0", 1}, {"1.0, 2.0 / 3.0", 2}, {"1.0 2.0 abc 3.0", 2},
      {"2*1.5 4.0", 3},       {",1.0", 0},     {"1.0 2* 5.0", 1},     {"1.0 -666.0 2.0", 1},
  };
  for (const auto& c : cases) EXPECT_EQ(fu::ncolumnsline(c.line), c.ncols) << c.line;
}

TEST(TextTables, SkipHeaderStatuses) {
  TableFile t("h1\nh2\n");
  ASSERT_EQ(fort::open(31, t.path.string(), {.stat = fort::status::old, .act = fort::action::read}), 0);
  int ierror = 0;
  fu::skip_header(31, 1, &ierror);
  EXPECT_EQ(ierror, 0);
  fu::skip_header(31, 3);
  EXPECT_EQ(t.out.str(), " ERROR! end-of-file reading header line 2\n ERROR! end-of-file reading header line 3\n");
  fort::rewind(31);
  fu::skip_header(31, 4, &ierror);
  EXPECT_EQ(ierror, -1);
  fort::close(31);
}
