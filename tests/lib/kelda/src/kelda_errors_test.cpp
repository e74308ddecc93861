// Decoding of the additive error codes into their lines.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kelda_testing.hpp"

namespace corvane {
namespace {

using kelda_testing::captured_unit;
using lines = std::vector<std::string>;

// Checks that a summed error code is split into its single codes, each written as one line, fatal
// ones on the log unit and warnings on the warning unit. The helpers build the expected lines from
// a table of messages, and both tests capture the two units, call kelda_translate_error and
// compare the lines and the code handed back. One test runs sums chosen by hand, the other every
// table entry alone. The fixture points the two units at separate captures after the base SetUp
// has run, so a line on the wrong unit shows up as a mismatch.
class KeldaTranslateError : public kelda_testing::KeldaState {
 protected:
  void SetUp() override {
    KeldaState::SetUp();
    kelda::iprint = kelda_testing::log_unit;
    kelda::iprintw = kelda_testing::warn_unit;
  }
};

// The message of every code, as the library's code table gives it.
struct code_text {
  int code;
  const char* text;
};
// Codes are 1, 2 or 5 times a power of ten, so one decimal digit can hold several of them: 7 is 2
// + 5 and 8 is 1 + 2 + 5. The ascending order matches the order in which the tests expect the
// lines.
constexpr code_text message_table[] = {
    {1, "kelda_ionR_get_n: n_{i,e,g} did not converge"},
    {2, "kelda_ionT_get_ne: n_electronT did not converge"},
    {5, "kelda_ionT_get_ne: n_electronT < 0"},
    {10, "kelda_ionR_get_n: unrealistic n_R value (i.e. n_R < 0)"},
    {20, "kelda_ionR_get_n: invalid Z_g > 0 in average Z_grain method"},
    {50, "calling error: use_fdg_in=.true., but fdg_in not passed in"},
    {100, "input error: T == 0.  Verify your code can legitimately input this."},
    {200, "input error: B == 0.  Verify your code can legitimately input this."},
    {500, "Using average-grain-charge method to approximate densities for cosmic rays."},
    {1000, "kelda_ion_get_sigma: Using Langevin cross section for molecular Hydrogen."},
    {2000, "kelda_ion_get_sigma: Using Langevin cross section for atomic Hydrogen."},
    {5000, "kelda_ion_get_sigma: Using Langevin cross section for Helium."},
    {10000, "sigma_Hall == 0 (would otherwise be dominate by round-off errors)"},
    {20000, "strong coupling approximation (rho_n~ rho) invalid since rho_n < 0.1rho"},
    {50000, "strong coupling approximation (rho_i<<rho) invalid since rho_i > 0.01rho"},
    {100000, "drift velocity ~ 0 approximation invalid since v_d > 0.1v"},
    {200000, "vrms_min < v < vrms_max is not true"},
    {500000, "thermal/cosmic ray decoupling approximation invalid since (n_eI ~ n_eR)"},
    {1000000, "gas is fully ionised"},
    // the refusals of a state that is not physical and of a call that cannot be served
    {10000000, "input error: rho < 0 or not finite.  A density must be a finite number >= 0."},
    {20000000, "calling error: n_R has fewer than 4 entries (full layout 2+2na, compact 4)"},
    {50000000, "input error: T is not finite.  A temperature must be a finite number > 0."},
    {100000000, "input error: B is not finite.  A field strength must be a finite number > 0."},
};

// The message in its 96-character field.
std::string field(int code) {
  for (const code_text& m : message_table) {
    if (m.code == code) {
      std::string f(m.text);
      // Pads with blanks to the fixed width; a message longer than 96 characters would be cut
      // here.
      f.resize(96, ' ');
      return f;
    }
  }
  // A non-fatal failure, since a function that returns a value cannot use ASSERT. The test goes on
  // with an empty message.
  ADD_FAILURE() << "no message for " << code;
  return {};
}
std::string fatal(int code) { return "KELDA: FATAL ERROR: " + field(code); }
std::string warning(int code) { return "KELDA: WARNING: " + field(code); }

TEST_F(KeldaTranslateError, DecodingTable) {
  struct row {
    int ierr;
    bool verbose;
    lines fatal_lines, warning_lines;
    // The code after the call. It stays as it was when a digit in a fatal position (units, tens,
    // ten-millions, hundred-millions) is not zero, and is negated otherwise, whether or not the
    // warnings were printed: 600 becomes -600 in both modes.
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
      {1000000000, true, {}, {}, -1000000000},  // nothing above the hundred-millions
      {1000 + 20000 + 500000 + 200, true, {}, {warning(200), warning(1000), warning(20000), warning(500000)}, -521200},
      // the ten-millions are fatal: printed whatever warn_verbose is, and ierr kept
      {10000000 + 100, false, {fatal(10000000)}, {}, 10000100},
      {30000000 + 1, true, {fatal(1), fatal(10000000), fatal(20000000)}, {}, 30000001},
      {50000000 + 100000000 + 200, false, {fatal(50000000), fatal(100000000)}, {}, 150000200},
      {400000000, true, {}, {}, 400000000},  // a fatal position without a code of that value
  };
  for (const row& r : rows) {
    // New captures for each row, so that the comparison sees only the lines of its own call.
    captured_unit out(kelda_testing::log_unit), warn(kelda_testing::warn_unit);
    kelda::warn_verbose = r.verbose;
    // The call changes its argument, so it gets a copy and the row keeps the input for the failure
    // messages.
    int ierr = r.ierr;
    kelda::kelda_translate_error(ierr);
    EXPECT_EQ(out.lines(), r.fatal_lines) << r.ierr;
    EXPECT_EQ(warn.lines(), r.warning_lines) << r.ierr;
    EXPECT_EQ(ierr, r.after) << r.ierr;
  }
}

TEST_F(KeldaTranslateError, EveryCodeAloneGivesItsLine) {
  // Spelled out by hand because the loop below takes its expected lines from the helpers and would
  // not notice a wrong width in them. The message has 44 characters, which leaves 52 blanks.
  EXPECT_EQ(fatal(1), std::string("KELDA: FATAL ERROR: kelda_ionR_get_n: n_{i,e,g} did not converge") +
                          std::string(96 - 44, ' '));
  // 20 characters of prefix and 96 of message.
  EXPECT_EQ(fatal(1).size(), 116u);
  kelda::warn_verbose = true;
  for (const code_text& m : message_table) {
    captured_unit out(kelda_testing::log_unit), warn(kelda_testing::warn_unit);
    int ierr = m.code;
    kelda::kelda_translate_error(ierr);
    // Fatal codes lie at both ends of the range, with the warnings from 100 to 1000000 between
    // them.
    const bool is_fatal = m.code < 100 || m.code >= 10000000;
    EXPECT_EQ(out.lines(), is_fatal ? lines{fatal(m.code)} : lines{}) << m.code;
    EXPECT_EQ(warn.lines(), is_fatal ? lines{} : lines{warning(m.code)}) << m.code;
    EXPECT_EQ(ierr, is_fatal ? m.code : -m.code) << m.code;
  }
}

}  // namespace
}  // namespace corvane
