// Scripted sessions of the terminal questions: answers come from a stream on unit 5, the
// questions and error lines are read back from unit 6.
#include "utils/prompting.hpp"

#include <gtest/gtest.h>

#include <array>
#include <sstream>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace pr = corvane::prompting;
namespace fort = corvane::fort;

namespace {

// The units hold pointers to the two member streams, so a Session must stay where it was built
// while it is attached.
struct Session {
  std::istringstream in;
  std::ostringstream out;
  explicit Session(const std::string& answers) : in(answers) {
    corvane::io::set_io_unit_numbers();
    fort::attach(fort::stdin_unit, &in);
    fort::attach(fort::stdout_unit, &out);
  }
  // The body of a destructor runs before the members are destroyed, so the units let go of the
  // streams while these still exist.
  ~Session() {
    fort::detach(fort::stdin_unit);
    fort::detach(fort::stdout_unit);
  }
  std::string text() const { return out.str(); }
};

}  // namespace

TEST(PromptInteger, QuestionLayoutsAndDefault) {
  struct Case {
    pr::int_range r;
    std::string question;
  };
  // A bound that is not set is left out of the question. In the last case the default 5 lies in
  // the gap between 3 and 7, and the empty answer still returns it: the ranges are applied to
  // typed answers, not to the default.
  const std::vector<Case> cases = {
      {{}, "n (default=5): "},
      {{.min = 0}, "n ([0:], default=5): "},
      {{.min = 1, .max = 10}, "n ([1:10], default=5): "},
      {{.min = 1, .max = 3, .min2 = 7, .max2 = 9}, "n ([1:3,7:9], default=5): "},
  };
  for (const auto& c : cases) {
    Session s("\n");
    int v = 5;
    // The blanks around the name are trimmed before it is shown.
    pr::integer_prompt("  n  ", v, c.r);
    EXPECT_EQ(v, 5);
    EXPECT_EQ(s.text(), c.question);
  }
}

TEST(PromptInteger, RefusesUntilValid) {
  struct Case {
    std::string answers;
    int result;
    std::vector<std::string> errors;
  };
  // Blanks around a number are accepted, but a second number on the line spoils the whole answer.
  // "-0" does count as an integer and fails on the range instead.
  const std::vector<Case> cases = {
      {"11\n7\n", 7, {"Error, value out of range"}},
      {"abc\n 3 \n", 3, {"Error, not an integer number"}},
      {"1e3\n5.\n2\n", 2, {"Error, not an integer number", "Error, not an integer number"}},
      // typed digits are never cut: eleven digits are out of range, not 1234567890
      {"12345678901\n10\n", 10, {"Error, value out of range"}},
      {"1 2\n-0\n4\n", 4, {"Error, not an integer number", "Error, value out of range"}},
  };
  for (const auto& c : cases) {
    Session s(c.answers);
    int v = 5;
    pr::integer_prompt("n", v, {.min = 1, .max = 10});
    EXPECT_EQ(v, c.result) << c.answers;
    // Every refused answer leaves the question and its error on one line, as the typed line feed
    // is not echoed. The last question, whose answer is accepted, therefore ends the text without
    // a line feed.
    std::string expect;
    for (const auto& e : c.errors) expect += "n ([1:10], default=5): " + e + "\n";
    expect += "n ([1:10], default=5): ";
    EXPECT_EQ(s.text(), expect) << c.answers;
  }
}

TEST(PromptInteger, SecondRangeAccepts) {
  // 5 falls between the two ranges and is refused; 8 is accepted by the second.
  Session s("5\n8\n");
  int v = 1;
  pr::integer_prompt("n", v, {.min = 1, .max = 3, .min2 = 7, .max2 = 9});
  EXPECT_EQ(v, 8);
}

TEST(PromptInteger, EndOfInputStopsWithStatusOne) {
  // 11 is refused and the input then ends, so the repeated question finds no answer.
  Session s("11\n");
  int v = 5;
  try {
    pr::integer_prompt("n", v, {.min = 1, .max = 10});
    FAIL() << "no stop";
  } catch (const corvane::io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  // The variable still has its old value: neither the refused answer nor the stop has written to
  // it.
  EXPECT_EQ(v, 5);
}

TEST(PromptReal, DefaultTextRangeAndExponents) {
  {
    // The default is shown with four significant digits.
    Session s("\n");
    double v = 0.75;
    pr::double_prompt("alpha", v);
    EXPECT_EQ(s.text(), "alpha (default=0.7500): ");
    EXPECT_EQ(v, 0.75);
  }
  {
    // One answer per outcome: not a number, below the minimum, and an exponent written with d,
    // which is read like e.
    Session s("x\n-1\n1d-3\n");
    double v = 1.0 / 3.0;
    pr::double_prompt("h", v, {.min = 0.0});
    EXPECT_EQ(v, 0.001);
    EXPECT_EQ(s.text(), "h ([0.000:], default=0.3333): Error, not a real number\n"
                        "h ([0.000:], default=0.3333): Error, value out of range\n"
                        "h ([0.000:], default=0.3333): ");
  }
  {
    // an empty answer keeps the exact value, not the 4 digits shown
    Session s("\n");
    double v = 1.0 / 3.0;
    pr::double_prompt("h", v, {.min = 0.0, .max = 1.0});
    EXPECT_EQ(v, 1.0 / 3.0);
  }
  {
    // min above max: both lines
    Session s("5\n");
    // 5 is below the minimum 10 and above the maximum 1 at once, so both checks report it. No
    // answer could satisfy this range; the prompt stops when the input ends.
    float v = 0.5f;
    EXPECT_THROW(pr::real_prompt("r", v, {.min = 10.0f, .max = 1.0f}), corvane::io::program_exit);
    EXPECT_NE(s.text().find("Error, value out of range\nError, value out of range\n"), std::string::npos);
  }
  {
    // 0.001 and 100000 are shown with a mantissa between 0.1 and 1 and an exponent, unlike 0.75
    // above. With no minimum, the lower side of the range stays empty.
    Session s("\n");
    double v = 1.0e-3;
    pr::double_prompt("m", v, {.max = 1.0e5});
    EXPECT_EQ(s.text(), "m ([:0.1000E+06], default=0.1000E-02): ");
  }
}

// NaN would pass any range and infinity an open one: both are asked again, for the 8-byte
// and the 4-byte prompt (1e39 is finite in 8 bytes, infinite in 4).
TEST(PromptReal, NonFiniteAnswersAreAskedAgain) {
  // The last two overflow an 8-byte real. They are reported as not being numbers, not as out of
  // range.
  const char* answers[] = {"NaN", "nan", "Inf", "-Infinity", "1e400", "1d999"};
  for (const char* a : answers) {
    Session s(std::string(a) + "\n0.5\n");
    double v = 1.0;
    pr::double_prompt("q", v, {.min = 0.0, .max = 1.0});
    EXPECT_EQ(v, 0.5) << a;
    EXPECT_EQ(s.text(), "q ([0.000:1.000], default=1.000): Error, not a real number\n"
                        "q ([0.000:1.000], default=1.000): ")
        << a;
  }
  // The range is open above, so a range check alone would let the infinite value of 1e39 through.
  Session s("1e39\nnan\n2\n");
  float v = 1.0f;
  pr::real_prompt("r", v, {.min = 0.0f});
  EXPECT_EQ(v, 2.0f);
  EXPECT_EQ(s.text(), "r ([0.000:], default=1.000): Error, not a real number\n"
                      "r ([0.000:], default=1.000): Error, not a real number\n"
                      "r ([0.000:], default=1.000): ");
}

TEST(PromptReal, AnswerBeyondTheLineCapacityStops) {
  // 10000 characters without a line feed: the line passes the limit of 4096 before it ends, and
  // the prompt stops instead of using a cut answer.
  Session s(std::string(10000, '\0'));
  double v = 1.0;
  try {
    pr::double_prompt("q", v);
    FAIL() << "no stop";
  } catch (const corvane::io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(s.text().find("answer line longer than 4096 characters"), std::string::npos) << s.text();
  EXPECT_EQ(v, 1.0);
}

TEST(PromptLogical, WordsAndDefault) {
  struct Case {
    std::string answers;
    bool start;
    std::optional<bool> def;
    bool result;
    int nerrors;
  };
  // Capitals are refused, so "Y" and "Yes" count as two errors before "on" is taken. An empty
  // answer gives def where it is set, even against the starting value, and otherwise keeps the
  // starting value.
  const std::vector<Case> cases = {
      {"Y\nYes\non\n", false, {}, true, 2},
      {"off\n", true, {}, false, 0},
      {"\n", true, false, false, 0},
      {"maybe\nt\n", false, {}, true, 1},
      {"\n", true, {}, true, 0},
  };
  for (const auto& c : cases) {
    Session s(c.answers);
    bool v = c.start;
    pr::logical_prompt("ok?", v, c.def);
    EXPECT_EQ(v, c.result) << c.answers;
    std::size_t n = 0;
    // text() returns a new string at each call, but p is an index and so stays valid from one call
    // to the next.
    for (std::size_t p = s.text().find("Error, answer y(es)/t(rue)/on or n(o)/f(alse)/off\n"); p != std::string::npos;
         p = s.text().find("Error, answer", p + 1))
      ++n;
    EXPECT_EQ(n, static_cast<std::size_t>(c.nerrors)) << c.answers;
  }
  // The default shown comes from the third argument, not from v, which is true here.
  Session s("\n");
  bool v = true;
  pr::logical_prompt("ok?", v, false);
  EXPECT_EQ(s.text(), "ok? (default=no): ");
}

TEST(PromptString, BlankChoiceCaseLengthAndList) {
  {
    // An empty answer means the default, so the word "blank" is needed to enter an empty string.
    Session s("blank\n");
    std::string v = "au";
    pr::string_prompt("unit", v);
    EXPECT_EQ(s.text(), "unit (blank=\"blank\",default=\"au\"): ");
    EXPECT_EQ(v, "");
  }
  {
    // With noblank the hint disappears from the question, and an empty default cannot be accepted
    // by pressing return either.
    Session s("\n\nsun\n");
    std::string v;
    pr::string_prompt("name", v, {.noblank = true});
    EXPECT_EQ(v, "sun");
    EXPECT_EQ(s.text(), "name (default=\"\"): Error, cannot enter blank string\n"
                        "name (default=\"\"): Error, cannot enter blank string\n"
                        "name (default=\"\"): ");
  }
  {
    // The result is converted to upper case, and its length is returned through the pointer.
    Session s("abc\n");
    std::string v = "x";
    int len = 0;
    pr::string_prompt("s", v, {.length = &len, .case_ = pr::upper});
    EXPECT_EQ(v, "ABC");
    EXPECT_EQ(len, 3);
  }
  {
    const std::array<std::string_view, 5> list = {"m", "c", "a", "b", "f"};
    // "x" is refused and leaves v alone, so the empty answer after it still yields "m".
    Session s("x\n\n");
    std::string v = "m";
    pr::string_prompt("choice", v, {.list = list});
    EXPECT_EQ(v, "m");
    EXPECT_EQ(s.text(), "choice (blank=\"blank\",default=\"m\"): Error, value not in list\n"
                        "choice (blank=\"blank\",default=\"m\"): ");
  }
  {
    // The case is converted before the list is searched; otherwise "AU" would not match "au".
    const std::array<std::string_view, 2> list = {"msun", "au"};
    Session s("AU\n");
    std::string v = "msun";
    pr::string_prompt("u", v, {.case_ = pr::lower, .list = list});
    EXPECT_EQ(v, "au");
  }
}

TEST(PromptIntegerList, ValuesGivenAndKept) {
  {
    Session s("4 5\n");
    std::array<int, 3> v = {1, 2, 3};
    pr::intarr_prompt("ids", v, 3);
    EXPECT_EQ(s.text(), "ids (default=1,2,3): ");
    // the third entry keeps its value instead of a fill number
    EXPECT_EQ(v, (std::array<int, 3>{4, 5, 3}));
  }
  {
    // 0 is below the range and 20 above it, so one answer brings two error lines, but the question
    // is repeated once.
    Session s("x\n0,20\n2,3\n");
    std::array<int, 3> v = {1, 2, 3};
    pr::intarr_prompt("ids", v, 3, {.min = 1, .max = 10});
    EXPECT_EQ(v, (std::array<int, 3>{2, 3, 3}));
    EXPECT_EQ(s.text(), "ids ([1:10], default=1,2,3): Error, no integer numbers could be read\n"
                        "ids ([1:10], default=1,2,3): Error, value(s) out of range (min)\n"
                        "Error, value(s) out of range (max)\n"
                        "ids ([1:10], default=1,2,3): ");
  }
}

TEST(PromptPrintLogical, ThreeCharacterTexts) {
  // Every text is three characters wide, so columns of them line up. A false second argument gives
  // the dash even for a value of true; a true one changes nothing.
  EXPECT_EQ(pr::print_logical(true), "ON ");
  EXPECT_EQ(pr::print_logical(false), "OFF");
  EXPECT_EQ(pr::print_logical(true, false), "  -");
  EXPECT_EQ(pr::print_logical(false, true), "OFF");
}

// A question of several lines that ends in a line feed shows its default on a line of its own.
TEST(PromptInteger, MultiLineQuestionKeepsItsLineBreaks) {
  Session s("\n");
  int v = 1;
  // The final line feed of the question is kept, so the range and default start a new line, after
  // one blank.
  pr::integer_prompt("Which potential?\n 1=point mass\n 2=binary\n", v, {.min = 1, .max = 2});
  EXPECT_EQ(s.text(), "Which potential?\n 1=point mass\n 2=binary\n ([1:2], default=1): ");
  // t takes over both units while s still exists, so the text of s has to be checked before this
  // line.
  Session t("\n");
  std::string unit = "au";
  // Trimming removes the leading blanks but not the line feed at the end.
  pr::string_prompt("  Enter a unit\n", unit);
  EXPECT_EQ(t.text(), "Enter a unit\n (blank=\"blank\",default=\"au\"): ");
}
