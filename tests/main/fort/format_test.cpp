// The format interpreter against a table produced by gfortran (tests/fortran_ref/format_ref.f90):
// every case of tests/data/format/cases.txt must give the same records byte for byte.
#include "main/fort/format.hpp"

#include <gtest/gtest.h>

#include "fortran_ref/gfortran_program.hpp"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fort = corvane::fort;

namespace {

// One case of the table. n is its place among the cases, counted from 1, and is the key under
// which read_expected stores the matching records; values stay as text until run_case converts
// them by kind.
struct format_case {
  int n = 0;
  std::string kind, fmt;
  std::vector<std::string> values;
};

// Splits each line at its first two tabs into kind, format and values. Blank and '#' lines take no
// number, so a comment can be added freely, but a case inserted in the middle renumbers those
// after it and the expected table has to follow.
std::vector<format_case> read_cases(const std::string& path) {
  std::ifstream in(path);
  std::vector<format_case> cases;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    format_case c;
    c.n = ++n;
    std::size_t t1 = line.find('\t');
    std::size_t t2 = line.find('\t', t1 + 1);
    c.kind = line.substr(0, t1);
    c.fmt = line.substr(t1 + 1, t2 == std::string::npos ? std::string::npos : t2 - t1 - 1);
    // Without a second tab the case has no items at all. With one it has at least one, possibly
    // empty: "1;;2" gives three values, the middle one "".
    if (t2 != std::string::npos) {
      std::string vals = line.substr(t2 + 1);
      std::size_t p = 0;
      while (true) {
        std::size_t q = vals.find(';', p);
        c.values.push_back(vals.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) break;
        p = q + 1;
      }
    }
    cases.push_back(c);
  }
  return cases;
}

// Expected output: the records after each "@@ n" marker line, joined with newlines.
std::map<int, std::string> read_expected(const std::string& path) {
  std::ifstream in(path);
  std::map<int, std::string> out;
  std::string line;
  int cur = 0;
  std::vector<std::string> recs;
  auto flush = [&] {
    // cur is 0 until the first marker, so lines ahead of it belong to no case and are dropped.
    if (cur == 0) return;
    std::string s;
    // Newlines go between records and not after the last, which is the form format_items returns.
    for (std::size_t i = 0; i < recs.size(); ++i) s += (i ? "\n" : "") + recs[i];
    out[cur] = s;
  };
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line.
    if (line.rfind("@@ ", 0) == 0) {
      flush();
      cur = std::atoi(line.c_str() + 3);
      recs.clear();
    } else {
      recs.push_back(line);
    }
  }
  // No marker follows the last case, so its records are stored here.
  flush();
  return out;
}

std::string run_case(const format_case& c) {
  std::vector<fort::item> items;
  std::vector<std::int64_t> ints;
  std::vector<double> reals;
  for (const auto& v : c.values) {
    fort::item it;
    if (c.kind == "i1" || c.kind == "i2" || c.kind == "i4" || c.kind == "i8") {
      it.k = c.kind == "i1" ? fort::item::kind::i1
           : c.kind == "i2" ? fort::item::kind::i2
           : c.kind == "i4" ? fort::item::kind::i4
                            : fort::item::kind::i8;
      it.i = std::stoll(v);
    } else if (c.kind == "r4") {
      it.k = fort::item::kind::r4;
      // Rounded to single precision first and then widened: 0.1 becomes 0.10000000149..., the
      // value a 4-byte real holds, where strtod would keep digits that it cannot have.
      it.r = static_cast<double>(std::strtof(v.c_str(), nullptr));
    } else if (c.kind == "r8") {
      it.k = fort::item::kind::r8;
      it.r = std::strtod(v.c_str(), nullptr);
    } else if (c.kind == "l") {
      it.k = fort::item::kind::logical;
      it.l = v == "T";
    } else {
      it.k = fort::item::kind::str;
      it.s = v;
    }
    items.push_back(it);
  }
  try {
    return fort::format_items(c.fmt, items);
  } catch (const fort::format_error& e) {
    // a refused item: the table holds the first line of the run-time's message
    const std::string what = e.what();
    // Without a newline find gives npos and the whole message is kept. Exceptions of other types
    // are not caught here and fail the test.
    return "!! " + what.substr(0, what.find('\n'));
  }
}

std::string data_dir() { return std::string(CORVANE_TEST_DATA_DIR) + "/format"; }

void compare_all(const std::string& expected_path) {
  auto cases = read_cases(data_dir() + "/cases.txt");
  auto expected = read_expected(expected_path);
  // A file that cannot be opened yields no cases, and the loop below would then pass without
  // comparing anything.
  ASSERT_FALSE(cases.empty());
  // expected[c.n] creates an empty string for a number that is absent, which an empty result would
  // match; equal counts guard against a table that is too short.
  ASSERT_EQ(expected.size(), cases.size());
  for (const auto& c : cases) {
    std::string vals;
    for (const auto& v : c.values) vals += v + ";";
    EXPECT_EQ(run_case(c), expected[c.n]) << "case " << c.n << ": " << c.kind << " " << c.fmt << " " << vals;
  }
}

}  // namespace

TEST(FortFormatReference, MatchesCommittedGfortranTable) { compare_all(data_dir() + "/expected.txt"); }

// Regenerates the table with gfortran (when it is installed) and checks it matches the
// committed copy, so that the committed table stays what gfortran really prints.
TEST(FortFormatReference, CommittedTableMatchesGfortran) {
  if (!corvane::testing_util::have_gfortran()) GTEST_SKIP() << "gfortran not found";
  corvane::testing_util::gfortran_program prog("format_ref");
  ASSERT_TRUE(prog.built()) << prog.output();
  const std::string out = (prog.dir() / "expected.txt").string();
  ASSERT_EQ(prog.run({data_dir() + "/cases.txt", out}), 0) << prog.output();
  std::ifstream a(out), b(data_dir() + "/expected.txt");
  std::stringstream sa, sb;
  sa << a.rdbuf();
  sb << b.rdbuf();
  // A mismatch does not end the test, so compare_all still shows whether the library agrees with
  // the fresh table.
  EXPECT_EQ(sa.str(), sb.str());
  compare_all(out);
}

TEST(FortFormat, MixedItemsAndArrays) {
  // The leading slash ends an empty record, hence the newline at the start of the result.
  EXPECT_EQ(fort::format("(/' FATAL ERROR! ',a,': ',a)", "setup", "bad value"), "\n FATAL ERROR! setup: bad value");
  EXPECT_EQ(fort::format("(a,i5,f8.3)", "n=", 42, 1.5), "n=   42   1.500");
  std::vector<double> v{1.0, 2.0, 3.0};
  EXPECT_EQ(fort::format("(3es10.2)", v), "  1.00E+00  2.00E+00  3.00E+00");
  std::int8_t t = 3;
  EXPECT_EQ(fort::format("(i2)", t), " 3");  // a 1-byte integer prints as a number
  EXPECT_EQ(fort::list("npart =", 100, 0.5), " npart =         100  0.50000000000000000     ");
  // The item keeps its own precision: nine significant digits for a float, where the double above
  // has seventeen.
  EXPECT_EQ(fort::list(1.5f), "   1.50000000    ");
}

// In turn: no closing parenthesis, no opening one, and an unknown descriptor letter.
TEST(FortFormat, BadFormatIsRefused) {
  EXPECT_THROW(fort::format("(i5", 1), std::invalid_argument);
  EXPECT_THROW(fort::format("i5", 1), std::invalid_argument);
  EXPECT_THROW(fort::format("(q5)", 1), std::invalid_argument);
}

// The message is gfortran's: the item, then the format with a caret under the descriptor.
TEST(FortFormat, ItemOfTheWrongTypeIsRefusedWithTheRunTimeMessage) {
  struct Case {
    std::string got;
    const char* message;
  };
  // Returns "written" when nothing is thrown, so a format that wrongly accepts its item shows up
  // as a mismatch. In the third case the count in 2f8.3 applies one descriptor to both items, so
  // item 2 is reported with the caret under that same f.
  auto refusal = [](auto&& write) {
    try {
      write();
    } catch (const fort::format_error& e) {
      return std::string(e.what());
    }
    return std::string("written");
  };
  const Case cases[] = {
      {refusal([] { fort::format("(a,i5)", "x=", 2.7); }),
       "Expected INTEGER for item 2 in formatted transfer, got REAL\n(a,i5)\n   ^"},
      {refusal([] { fort::format("(es10.3)", 3); }), "Expected REAL for item 1 in formatted transfer, got INTEGER\n(es10.3)\n  ^"},
      {refusal([] { fort::format("(2f8.3)", 1.0, true); }),
       "Expected REAL for item 2 in formatted transfer, got LOGICAL\n(2f8.3)\n  ^"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.message);
  // G, A and L take an item of any type
  EXPECT_EQ(fort::format("(g10.3,g4.0,g3.0)", 7, "ab", true), "         7  ab  T");
}
