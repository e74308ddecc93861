// Free-format reads against gfortran's list-directed reads of the same texts.
// tests/data/listread/cases.txt holds "<kind>|<text>" lines; gfortran_reads.txt is what
// tests/fortran_ref/listread_ref.f90 prints for them. The reader here must print the same.
#include <gtest/gtest.h>
#include <unistd.h>

#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <sstream>
#include <string>
#include <vector>

#include "fortran_ref/gfortran_program.hpp"
#include "main/fort/fort.hpp"
#include "main/fort/listread_unit.hpp"

namespace fort = corvane::fort;

namespace {

std::string data_file(const char* name) {
  return std::string(CORVANE_TEST_DATA_DIR) + "/listread/" + name;
}

std::vector<std::string> lines_of(const std::string& path) {
  std::ifstream f(path);
  std::vector<std::string> v;
  for (std::string line; std::getline(f, line);) v.push_back(line);
  return v;
}

int sgn(int i) { return i > 0 ? 1 : i < 0 ? -1 : 0; }
std::string hex(double x) {
  char b[32];
  std::snprintf(b, sizeof b, "%016llX", static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(x)));
  return b;
}
std::string hex(float x) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", std::bit_cast<std::uint32_t>(x));
  return b;
}
std::string tl(bool l) { return l ? "T" : "F"; }
std::string ts(const std::string& s) { return "[" + fort::trim(s) + "]"; }

// The line listread_ref.f90 prints for one case, from the reader here. Targets start at
// the same sentinels as there. `unchanged` tells whether a failed single read left its
// target alone.
std::string read_case(const std::string& line, bool& unchanged) {
  const auto bar = line.find('|');
  const std::string kind = line.substr(0, bar);
  const std::string text = line.substr(bar + 1);
  const std::string head = fort::trim(line) + "|";
  unchanged = true;
  double r8[3] = {-999.0, -999.0, -999.0};
  float r4 = -999.0f;
  std::int32_t i4[3] = {-999, -999, -999};
  std::int64_t i8 = -999;
  std::int8_t i1 = -99;
  std::int16_t i2 = -999;
  bool l = false;
  std::string s[3] = {"unset", "unset", "unset"};
  int ios = 0;
  auto single = [&](auto& x, auto sentinel, auto show) {
    ios = fort::read_value(text, x);
    if (ios > 0) {
      unchanged = x == sentinel;
      return head + "1|";  // gfortran may leave a partial value: compare the status only
    }
    return head + std::to_string(sgn(ios)) + "|" + show(x);
  };
  auto num = [](auto x) { return std::to_string(x); };
  if (kind == "r8") return single(r8[0], -999.0, [](double x) { return hex(x); });
  if (kind == "r4") return single(r4, -999.0f, [](float x) { return hex(x); });
  if (kind == "i4") return single(i4[0], -999, num);
  if (kind == "i8") return single(i8, std::int64_t{-999}, num);
  if (kind == "i1") return single(i1, std::int8_t{-99}, [](std::int8_t x) { return std::to_string(int{x}); });
  if (kind == "i2") return single(i2, std::int16_t{-999}, num);
  if (kind == "l") return single(l, false, tl);
  if (kind == "s") return single(s[0], std::string("unset"), ts);
  if (kind == "3r8") {
    ios = fort::read_list(text, r8[0], r8[1], r8[2]);
    return head + std::to_string(sgn(ios)) + "|" + hex(r8[0]) + "|" + hex(r8[1]) + "|" + hex(r8[2]);
  }
  if (kind == "3i4") {
    ios = fort::read_list(text, i4[0], i4[1], i4[2]);
    return head + std::to_string(sgn(ios)) + "|" + num(i4[0]) + "|" + num(i4[1]) + "|" + num(i4[2]);
  }
  if (kind == "3s") {
    ios = fort::read_list(text, s[0], s[1], s[2]);
    return head + std::to_string(sgn(ios)) + "|" + ts(s[0]) + "|" + ts(s[1]) + "|" + ts(s[2]);
  }
  if (kind == "isl") {
    ios = fort::read_list(text, i4[0], s[0], l);
    return head + std::to_string(sgn(ios)) + "|" + num(i4[0]) + "|" + ts(s[0]) + "|" + tl(l);
  }
  return "unknown kind " + kind;
}

// gfortran's line with the value dropped where the read failed.
std::string expected_line(const std::string& ref, const std::string& kind) {
  const bool single = kind.size() <= 2;
  if (!single) return ref;
  // <kind>|<text>|<sign>|<value>: text may hold "|" only in no case we list
  const auto last = ref.rfind('|');
  const auto before = ref.rfind('|', last - 1);
  if (ref.substr(before + 1, last - before - 1) == "1") return ref.substr(0, last + 1);
  return ref;
}

TEST(ListRead, EveryCaseReadsAsGfortranReadsIt) {
  const auto cases = lines_of(data_file("cases.txt"));
  const auto ref = lines_of(data_file("gfortran_reads.txt"));
  ASSERT_EQ(cases.size(), ref.size());
  for (std::size_t k = 0; k < cases.size(); ++k) {
    bool unchanged = true;
    const std::string got = read_case(cases[k], unchanged);
    const std::string kind = cases[k].substr(0, cases[k].find('|'));
    EXPECT_EQ(got, expected_line(ref[k], kind)) << "case: " << cases[k];
    EXPECT_TRUE(unchanged) << "a failed read changed its target: " << cases[k];
  }
}

// The committed table is what gfortran prints today.
TEST(ListRead, ReferenceTableMatchesGfortran) {
  if (!corvane::testing_util::have_gfortran()) GTEST_SKIP() << "gfortran not found";
  corvane::testing_util::gfortran_program prog("listread_ref");
  ASSERT_TRUE(prog.built()) << prog.output();
  ASSERT_EQ(prog.run({data_file("cases.txt")}), 0) << prog.output();
  std::ifstream ref(data_file("gfortran_reads.txt"));
  EXPECT_EQ(prog.output(), std::string(std::istreambuf_iterator<char>(ref), {}));
}

TEST(ListRead, SplitExpandsRepeatsAndMarksNullsAndSlash) {
  std::vector<std::string> items;
  ASSERT_TRUE(fort::split_list("2*1.5, 'a b',,3* x / y", items));
  EXPECT_EQ(items, (std::vector<std::string>{"1.5", "1.5", "'a b'", ",", ",", ",", ",", "x", "/"}));
  EXPECT_FALSE(fort::split_list("1 'open", items));
  int i = 7;
  EXPECT_EQ(fort::read_list("1 'open", i), 1);
  EXPECT_EQ(i, 7);
}

TEST(ListRead, ReadValueOfAWholeLineTakesItsFirstItem) {
  double x = 0;
  EXPECT_EQ(fort::read_value("  2.5d0   ! a comment", x), 0);
  EXPECT_EQ(x, 2.5);
  std::string s;
  EXPECT_EQ(fort::read_value("'it''s here' rest", s), 0);
  EXPECT_EQ(s, "it's here");
  EXPECT_EQ(fort::read_value("'open quote to the end", s), 0);
  EXPECT_EQ(s, "open quote to the end");
  std::int32_t n = 5;
  EXPECT_EQ(fort::read_value("1000001*3", n), 1);  // repeat counts are bounded
  EXPECT_EQ(n, 5);
}

// A real read from a line of a unit, as a table row is read: every real case gives
// gfortran's value to the bit, whether its line is plain (blank-separated numbers) or holds
// commas, slashes, quotes or repeat counts; what gfortran refuses is refused, and a null
// value or slash, which would keep the target's value, is refused as a missing value.
TEST(ListRead, RealsOfAUnitReadAsGfortranReadsThem) {
  const auto cases = lines_of(data_file("cases.txt"));
  const auto ref = lines_of(data_file("gfortran_reads.txt"));
  ASSERT_EQ(cases.size(), ref.size());
  const std::filesystem::path file =
      std::filesystem::temp_directory_path() / ("corvane_listread_" + std::to_string(::getpid()) + ".txt");
  constexpr int iu = 47;
  const fort::line_limits lim{.maxline = 1000, .maxfile = 1u << 20};
  auto read_from = [&](const std::string& text, std::span<double> v) {
    std::ofstream(file) << text;
    EXPECT_EQ(fort::open(iu, file.string(), {.stat = fort::status::old, .act = fort::action::read}), 0);
    const int ios = fort::read_reals(iu, v, lim);
    fort::close(iu);
    return ios;
  };
  int nread = 0;
  for (std::size_t k = 0; k < cases.size(); ++k) {
    if (!cases[k].starts_with("r8|")) continue;
    const std::string text = cases[k].substr(3);
    const auto last = ref[k].rfind('|'), before = ref[k].rfind('|', last - 1);
    const std::string sign = ref[k].substr(before + 1, last - before - 1), value = ref[k].substr(last + 1);
    double v = -999.0;
    const int ios = read_from(text + "\n", {&v, 1});
    if (sign == "0" && value != hex(-999.0)) {
      EXPECT_EQ(ios, 0) << "case: " << text;
      EXPECT_EQ(hex(v), value) << "case: " << text;
      ++nread;
    } else if (sign == "0") {
      EXPECT_EQ(ios, fort::iostat_missing_value) << "case: " << text;
    } else if (sign == "-1") {
      EXPECT_EQ(ios, fort::iostat_end) << "case: " << text;
    } else {
      EXPECT_EQ(ios, fort::iostat_error) << "case: " << text;
    }
  }
  EXPECT_GT(nread, 0);
  // values run on over lines; the rest of the last line is dropped, the next read starts on
  // the following line
  {
    std::ofstream(file) << "1.5 2.5\n  3.5d0 junk\n4.5e0,\n";
    ASSERT_EQ(fort::open(iu, file.string(), {.stat = fort::status::old, .act = fort::action::read}), 0);
    double v[3] = {0, 0, 0};
    EXPECT_EQ(fort::read_reals(iu, v, lim), 0);
    EXPECT_EQ(v[0], 1.5);
    EXPECT_EQ(v[1], 2.5);
    EXPECT_EQ(v[2], 3.5);
    EXPECT_EQ(fort::read_reals(iu, {v, 1}, lim), 0);
    EXPECT_EQ(v[0], 4.5);
    EXPECT_EQ(fort::read_reals(iu, {v, 1}, lim), fort::iostat_end);
    fort::close(iu);
  }
  std::filesystem::remove(file);
}

}  // namespace
