// Static sinusoidal potential.
#include "main/extern_staticsine.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "extern_test_util.hpp"
#include "main/fort/fort.hpp"

namespace corvane {
namespace {

namespace ss = extern_staticsine;

// Checks the static sinusoidal force by calling it at the origin and by feeding option keys to its
// reader. The parameters and the count of keys read are shared state that outlives a test, so each
// test resets them first.
void reset_sine() { testing_util::reset_external_forces(); }

TEST(ExternStaticsine, DefaultsAtTheOrigin) {
  reset_sine();
  double fx, fy, fz, phi;
  ss::staticsine_force(0.0, 0.0, fx, fy, fz, phi);
  EXPECT_NEAR(phi, 0.0, 1e-7);
  EXPECT_NEAR(fx, 100.0 * 0.7853981634, 1e-9);
  EXPECT_EQ(fy, 0.0);
  EXPECT_EQ(fz, 0.0);
  ss::inclination = 0.5 * std::acos(-1.0);
  ss::staticsine_force(0.0, 0.0, fx, fy, fz, phi);
  // The rounded pi/2 has a cosine near 6e-17, not zero, hence a tolerance here.
  EXPECT_NEAR(fx, 0.0, 1e-12);
  EXPECT_NEAR(fy, -100.0 * 0.7853981634, 1e-9);
}

TEST(ExternStaticsine, InclinationAboveTwoPiIsReduced) {
  reset_sine();
  std::ostringstream out;
  fort::attach(fort::stdout_unit, &out);
  bool imatch = false, igotall = false;
  int ierr = 0;
  ss::read_options_staticsine("inclination", "7", imatch, igotall, ierr);
  // One turn is taken off: 7 - 6.2831853072 = 0.7168146928, logged as 7.168E-01.
  EXPECT_NEAR(ss::inclination, 7.0 - 6.2831853072, 1e-15);
  EXPECT_EQ(out.str(), "Inclination> 2pi, set to mod(inclination,2pi)=  7.168E-01\n");
  ss::read_options_staticsine("inclination", "-1", imatch, igotall, ierr);
  fort::detach(fort::stdout_unit);
  EXPECT_EQ(ss::inclination, -1.0);
  // Unchanged text shows that -1 was stored without a second message.
  EXPECT_EQ(out.str(), "Inclination> 2pi, set to mod(inclination,2pi)=  7.168E-01\n");
}

TEST(ExternStaticsine, AllKeysSeenAfterFour) {
  reset_sine();
  // Starting igotall at true means the first key passes only if the reader clears it.
  bool imatch = false, igotall = true;
  int ierr = 0;
  const char* keys[] = {"amplitude", "wavek", "phase"};
  for (const char* k : keys) {
    ss::read_options_staticsine(k, "1.5", imatch, igotall, ierr);
    EXPECT_TRUE(imatch);
    EXPECT_FALSE(igotall);
  }
  ss::read_options_staticsine("inclination", "0.1", imatch, igotall, ierr);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(ss::amplitude, 1.5);
  ss::read_options_staticsine("mass1", "0.1", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
  reset_sine();
}

}  // namespace
}  // namespace corvane
