// Decoding of the additive error codes into their lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelda_testing.hpp"

namespace corvane {
namespace {

using kelda_testing::captured_unit;
using lines = std::vector<std::string>;

class KeldaTranslateError : public kelda_testing::KeldaState {
 protected:
  void SetUp() override {
    KeldaState::SetUp();
    kelda::iprint = kelda_testing::log_unit;
    kelda::iprintw = kelda_testing::warn_unit;
  }
};

std::string fatal(int code) {
  std::string m(kelda::error_message(code));
  m.resize(96, ' ');
  return "KELDA: FATAL ERROR: " + m;
}
std::string warning(int code) {
  std::string m(kelda::error_message(code));
  m.resize(96, ' ');
  return "KELDA: WARNING: " + m;
}

TEST_F(KeldaTranslateError, DecodingTable) {
  struct row {
    int ierr;
    bool verbose;
    lines fatal_lines, warning_lines;
    int after;
  };
  const row rows[] = {
      {0, true, {}, {}, 0},
      {1, false, {fatal(1)}, {}, 1},
      {7, false, {fatal(2), fatal(5)}, {}, 7},
      {8 + 80, false, {fatal(1), fatal(2), fatal(5), fatal(10), fatal(20), fatal(50)}, {}, 88},
      {600, false, {}, {}, -600},
      {600, true, {}, {warning(100), warning(500)}, -600},
      {50 + 1000000, false, {fatal(50)}, {}, 1000050},
      {50 + 1000000, true, {fatal(50)}, {warning(1000000)}, 1000050},
      {400, true, {}, {}, -400},  // a digit 4 holds no code
      {3000000, true, {}, {warning(1000000)}, -3000000},  // the millions hold only 1000000
      {10000000, true, {}, {}, -10000000},  // nothing above the millions
      {1000 + 20000 + 500000 + 200, true, {}, {warning(200), warning(1000), warning(20000), warning(500000)}, -521200},
  };
  for (const row& r : rows) {
    captured_unit out(kelda_testing::log_unit), warn(kelda_testing::warn_unit);
    kelda::warn_verbose = r.verbose;
    int ierr = r.ierr;
    kelda::kelda_translate_error(ierr);
    EXPECT_EQ(out.lines(), r.fatal_lines) << r.ierr;
    EXPECT_EQ(warn.lines(), r.warning_lines) << r.ierr;
    EXPECT_EQ(ierr, r.after) << r.ierr;
  }
}

TEST_F(KeldaTranslateError, MessageFieldsAndTexts) {
  EXPECT_EQ(fatal(1), std::string("KELDA: FATAL ERROR: kelda_ionR_get_n: n_{i,e,g} did not converge") +
                          std::string(96 - 44, ' '));
  EXPECT_EQ(fatal(1).size(), 116u);
  // every code owns its own message; values that are not codes have none
  const int codes[] = {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000, 2000, 5000, 10000, 20000, 50000, 100000, 200000,
                       500000, 1000000};
  for (int c : codes) {
    EXPECT_FALSE(kelda::error_message(c).empty()) << c;
    EXPECT_LE(kelda::error_message(c).size(), 96u) << c;
  }
  EXPECT_TRUE(kelda::error_message(3).empty());
  EXPECT_EQ(kelda::error_message(kelda::ierr_t), "input error: T == 0.  Verify your code can legitimately input this.");
}

}  // namespace
}  // namespace corvane
