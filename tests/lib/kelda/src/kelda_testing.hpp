#pragma once
// Helpers of the ionisation-library tests: a message unit captured in memory and a fixture
// that starts and leaves every test with the library at its program-start state.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "lib/kelda/src/kelda.hpp"
#include "lib/kelda/src/kelda_io.hpp"

namespace corvane::kelda_testing {

struct captured_unit {
  int unit;
  std::ostringstream os;
  explicit captured_unit(int u) : unit(u) { kelda::attach_unit(unit, &os); }
  ~captured_unit() { kelda::attach_unit(unit, nullptr); }
  captured_unit(const captured_unit&) = delete;
  captured_unit& operator=(const captured_unit&) = delete;
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    std::istringstream is(os.str());
    for (std::string l; std::getline(is, l);) out.push_back(l);
    return out;
  }
};

inline constexpr int log_unit = 77;
inline constexpr int warn_unit = 78;

class KeldaState : public ::testing::Test {
 protected:
  void SetUp() override { kelda::set_defaults_kelda(); }
  void TearDown() override { kelda::set_defaults_kelda(); }
  // Initialises in cgs units (all 1) with messages on the captured units.
  int initialise(double utime = 1.0, double udist = 1.0, double umass = 1.0, double ub = 1.0) {
    int ierr = -1;
    kelda::kelda_initialise(utime, udist, umass, ub, ierr, {.iprint_in = log_unit, .iprintw_in = warn_unit});
    return ierr;
  }
};

}  // namespace corvane::kelda_testing
