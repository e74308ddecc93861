// Conservation check: relative and absolute errors, one-sided checks, the corotating-frame
// exception, the environment override and non-finite errors.
#include "main/checkconserved.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"

namespace corvane {
namespace {

// Each test starts from default options with the override variable unset, and tears both the
// variable and the log unit down again, so no test sees the state of another.
class ConservationCheck : public ::testing::Test {
 protected:
  std::ostringstream log;
  void SetUp() override {
    options::set_default_options();
    io::iverbose = 0;
    ::unsetenv("I_WILL_NOT_PUBLISH_CRAP");
    // Messages written to this unit land in log. The stream dies with the fixture, so TearDown
    // detaches it before then.
    fort::attach(io::iprint, &log);
  }
  void TearDown() override {
    fort::detach(io::iprint);
    ::unsetenv("I_WILL_NOT_PUBLISH_CRAP");
  }
  // Turns the exit exception into a return value, checking its status on the way. An exception of
  // another kind passes through and fails the test.
  bool stops(double val, double ref, double tol, const char* label, std::optional<bool> decrease = {}) {
    try {
      checkconserved::check_conservation_error(val, ref, tol, label, decrease);
    } catch (const io::program_exit& e) {
      EXPECT_EQ(e.status, 1);
      return true;
    }
    return false;
  }
};

TEST_F(ConservationCheck, ErrorWithinToleranceIsSilentOrVerbose) {
  EXPECT_FALSE(stops(1.05, 1.0, 0.1, "energy"));  // relative error 0.05
  EXPECT_FALSE(stops(0.0015, 0.001, 6e-4, "energy"));  // |ref| = 0.001: absolute error 5e-4
  EXPECT_FALSE(stops(0.5, 1.0, 0.0, "energy", false));  // only a rise counts; the value is not read
  EXPECT_EQ(log.str(), "");
  io::iverbose = 2;
  EXPECT_FALSE(stops(1.05, 1.0, 0.1, "linear momentum  "));
  // The trailing blanks of the label are trimmed: two of them went in, and one blank stands before
  // "error".
  EXPECT_EQ(log.str(), "linear momentum error is  5.000E-02\n");
}

TEST_F(ConservationCheck, LargeErrorStopsUnlessOverridden) {
  EXPECT_TRUE(stops(3.0, 0.0, 1.0, "energy"));  // reference 0: absolute error 3
  const std::string s = log.str();
  EXPECT_NE(s.find("evolve: Large error in energy conservation "), std::string::npos) << s;
  EXPECT_NE(s.find(": err =  3.000E+00"), std::string::npos) << s;
  EXPECT_NE(s.find("\n\n You can ignore this error and continue by setting the \n"
                   " environment variable I_WILL_NOT_PUBLISH_CRAP=yes to continue\n"),
            std::string::npos);
  EXPECT_NE(s.find("Conservation errors too large to continue simulation"), std::string::npos);

  struct env_case {
    const char* value;
    bool stop;
  };
  // The error is 0.2 against a tolerance of 0.1 in each row, so the variable alone decides. The
  // match is exact and case-sensitive, apart from trailing blanks.
  const env_case cases[] = {{"yes", false}, {"YES", true}, {"yess", true}, {"no", true}, {"yes   ", false}};
  for (const auto& c : cases) {
    ::setenv("I_WILL_NOT_PUBLISH_CRAP", c.value, 1);
    EXPECT_EQ(stops(1.2, 1.0, 0.1, "angular momentum"), c.stop) << c.value;
  }
  EXPECT_NE(log.str().find("Large error in angular momentum conservation "), std::string::npos);
}

TEST_F(ConservationCheck, NonFiniteErrorCountsAsLarge) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Comparisons with NaN are false, so a plain "error above tolerance" test would let this value
  // through.
  EXPECT_TRUE(stops(nan, 1.0, 0.1, "energy"));
  // An infinite value stops the run even with the one-sided argument given.
  EXPECT_TRUE(stops(std::numeric_limits<double>::infinity(), 1.0, 0.1, "energy", true));
}

TEST_F(ConservationCheck, CorotatingFrameOnlyReports) {
  options::iexternalforce = 16;
  EXPECT_FALSE(stops(2.0, 1.0, 0.1, "energy"));
  EXPECT_FALSE(stops(2.0, 1.0, 0.1, "angular momentum"));
  EXPECT_NE(log.str().find("energy is not being conserved due to corotating frame"), std::string::npos);
  // The same error of 1.0 still stops for linear momentum, so the exception holds for the two
  // labels above and not for the frame as a whole.
  EXPECT_TRUE(stops(2.0, 1.0, 0.1, "linear momentum"));
}

TEST(ConservationLaws, ExpectedByConfiguration) {
  options::set_default_options();
  // The counts are global, so whatever an earlier test stored in them is cleared first.
  part::npartoftype.fill(0);
  bool e, m, a, d;
  checkconserved::init_conservation_checks(e, m, a, d);
  EXPECT_FALSE(e);
  EXPECT_TRUE(m);
  EXPECT_TRUE(a);
  EXPECT_FALSE(d);
  options::iexternalforce = 1;
  checkconserved::init_conservation_checks(e, m, a, d);
  EXPECT_FALSE(m);
  EXPECT_TRUE(a);
  // Reset so that the next change of the flags comes from the dust settings and not from the
  // external force.
  options::iexternalforce = 0;
  part::npartoftype(3) = 1;
  options::use_dustfrac = true;
  checkconserved::init_conservation_checks(e, m, a, d);
  EXPECT_FALSE(m);
  EXPECT_FALSE(a);
  EXPECT_TRUE(d);
  part::npartoftype(3) = 0;
}

TEST(ConservationReferences, LoadValues) {
  // the references as a run starts, whatever a dump read before left in them
  namespace cc = checkconserved;
  // Starting from the stored defaults makes the result independent of the order in which tests
  // run.
  cc::etot_in = cc::defaults.etot_in;
  cc::totmom_in = cc::defaults.totmom_in;
  cc::angtot_in = cc::defaults.angtot_in;
  cc::get_conserv = cc::defaults.get_conserv;
  cc::mdust_in.fill(0.0);
  EXPECT_EQ(checkconserved::get_conserv, 1.0);
  EXPECT_EQ(checkconserved::etot_in, 0.0);
  EXPECT_EQ(checkconserved::mdust_in(1), 0.0);
  EXPECT_EQ(checkconserved::mdust_in(2), 0.0);
}

}  // namespace
}  // namespace corvane
