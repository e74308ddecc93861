// Velocity damping: the option block, its reader's checks and completeness, the rate law.
#include "main/damping.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

// Each test drives the option reader and writer through the helpers here, which work on
// namespace-level settings shared by all tests in the program. The three flags belong to the
// fixture and carry over from one read to the next, as they do for a caller reading a file key by
// key.
class DampingOptions : public ::testing::Test {
 protected:
  // Tests also call this halfway through to start a new case. It clears the counted keys and the
  // settings but leaves imatch, igotall and ierr as the last read set them.
  void SetUp() override {
    options::set_default_options();
    damping::reset_read_counts_damping();
    damping::damp = 0.0;
    damping::tdyn_s = 0.0;
  }
  bool imatch = false, igotall = false;
  int ierr = 0;
  void read(const char* key, const char* value) {
    damping::read_options_damping(key, value, imatch, igotall, ierr, options::idamp);
  }
  // The form is a parameter, so a block can be written for a form other than the one in
  // options::idamp.
  static std::string block(int idamp) {
    return testing_opts::written([idamp](int iunit) { damping::write_options_damping(iunit, idamp); });
  }
};

// The layout is part of the contract: names end at column 20 and values fill the 12 characters
// after the equals sign, so 0.050 gets seven spaces before it.
TEST_F(DampingOptions, BlockOfEachForm) {
  const std::string head =
      "\n# options controlling damping\n"
      "               idamp =  ";
  EXPECT_EQ(block(0), head + "         0    ! artificial damping of velocities (0=off, 1=constant, 2=star)\n");
  damping::damp = 0.05;
  EXPECT_EQ(block(1), head +
                          "         1    ! artificial damping of velocities (0=off, 1=constant, 2=star)\n"
                          "                damp =       0.050    ! artificial damping of velocities (if on, v=0 "
                          "initially)\n");
  // Back to zero, because a nonzero damp can be written for a form that does not use it, as the
  // block of form 0 shows further down.
  damping::damp = 0.0;
  damping::tdyn_s = 3.0e3;
  EXPECT_EQ(block(2), head +
                          "         2    ! artificial damping of velocities (0=off, 1=constant, 2=star)\n"
                          "              tdyn_s =       3000.    ! dynamical timescale of star in seconds - damping "
                          "is dependent on it\n");
}

TEST_F(DampingOptions, CompletenessByForm) {
  read("not_a_damping_key", "0");
  EXPECT_FALSE(imatch);
  EXPECT_FALSE(igotall);  // no damping: one key needed, none counted yet
  read("idamp", "0");
  EXPECT_TRUE(imatch);
  EXPECT_TRUE(igotall);

  // Without a new start, the key counted above would help to complete this case.
  SetUp();
  read("idamp", "1");
  EXPECT_FALSE(igotall);  // one key counted, two needed
  read("damp", "0.1");
  EXPECT_TRUE(igotall);
  EXPECT_EQ(damping::damp, 0.1);

  SetUp();
  // The 7 is a marker: a key that belongs to another block must leave the caller's error code
  // alone.
  ierr = 7;
  read("other", "1");
  EXPECT_FALSE(imatch);
  EXPECT_EQ(ierr, 7);
  read("tdyn_s", "x");
  EXPECT_NE(ierr, 0);
}

TEST_F(DampingOptions, RewrittenBlockOfEveryFormReadsBack) {
  // a completed file holds the current values, which the next read must accept
  for (int form : {0, 1, 2}) {
    SetUp();
    options::idamp = form;
    // For form 1 the block holds damp at its start value of zero, so the reader has to accept zero
    // even though a negative damp stops the run.
    for (const auto& [key, value] : testing_opts::option_pairs(block(form))) {
      read(key.c_str(), value.c_str());
      EXPECT_EQ(ierr, 0) << key;
    }
    EXPECT_TRUE(igotall) << form;
  }
}

TEST_F(DampingOptions, ValuesReadForAnotherFormAreWrittenBack) {
  // a file that switches damping off keeps the rate and the dynamical time it was given
  read("idamp", "0");
  read("damp", "0.05");
  read("tdyn_s", "0");  // the start value: nothing to write back
  const std::string idamp_line =
      "               idamp =           0    ! artificial damping of velocities (0=off, 1=constant, 2=star)\n";
  const std::string damp_line =
      "                damp =       0.050    ! artificial damping of velocities (if on, v=0 initially)\n";
  EXPECT_EQ(block(0), "\n# options controlling damping\n" + idamp_line + damp_line);
  read("tdyn_s", "3000.");
  EXPECT_EQ(block(0), "\n# options controlling damping\n" + idamp_line + damp_line +
                          "              tdyn_s =       3000.    ! dynamical timescale of star in seconds - damping "
                          "is dependent on it\n");
  // and the block written so reads back complete
  const std::string written = block(0);
  // The written block must be complete by itself. It holds three keys where form 0 needs one, so
  // extra keys must not spoil completeness.
  damping::reset_read_counts_damping();
  for (const auto& [key, value] : testing_opts::option_pairs(written)) {
    read(key.c_str(), value.c_str());
    EXPECT_EQ(ierr, 0) << key;
  }
  EXPECT_TRUE(igotall);
}

TEST_F(DampingOptions, ReaderChecksStop) {
  struct bad {
    const char* key;
    const char* value;
    const char* message;
  };
  const bad cases[] = {
      {"idamp", "-1", "damping form choice out of range"},
      {"idamp", "3", "damping form choice out of range"},
      {"damp", "-0.1", "damp <= 0: damping must be positive"},
      {"tdyn_s", "-1", "tdyn_s < 0: this makes no sense"},
  };
  for (const auto& c : cases) {
    SetUp();
    // The capture has to exist before the read, since the message is logged before the exception
    // leaves the reader.
    testing_opts::unit_capture log(io::iprint);
    EXPECT_THROW(read(c.key, c.value), io::program_exit) << c.key;
    EXPECT_NE(log.str().find(std::string("read_options_damp: ") + c.message), std::string::npos) << log.str();
  }
  // Zero is the accepted edge of the range: -1 stops the run, while 0 is stored.
  read("tdyn_s", "0");
  EXPECT_EQ(damping::tdyn_s, 0.0);
}

TEST(DampingRate, LawOfEachForm) {
  options::set_default_options();
  // Starts at a value no form yields, so the zero expected next must have been written by the
  // call.
  double f = -1.0;
  damping::calc_damp(1.0, f, 0);
  EXPECT_EQ(f, 0.0);
  damping::damp = 0.05;
  damping::calc_damp(1.0, f, 1);
  EXPECT_EQ(f, 0.05);

  // star form: tdyn 100 s in code time units of 10 s
  units::utime = 10.0;
  damping::tdyn_s = 100.0;
  const double tdyn = 10.0;
  struct law_case {
    double t, rate;
  };
  // The damping time is 0.1 tdyn up to 2 tdyn, then grows tenfold by 5 tdyn. At 3.5 tdyn the
  // exponent is (3.5 - 2) / 3 = 0.5, giving a rate of about 0.316. The end is inclusive: t = 50
  // still gives 0.1, and just past it the rate is zero.
  const law_case cases[] = {
      {0.0, 10.0 / tdyn},
      {2.0 * tdyn, 10.0 / tdyn},
      {3.5 * tdyn, 1.0 / (0.1 * tdyn * std::pow(10.0, 0.5))},
      {5.0 * tdyn, 1.0 / tdyn},
      {5.0 * tdyn * (1.0 + 1e-12), 0.0},
  };
  for (const auto& c : cases) {
    damping::calc_damp(c.t, f, 2);
    EXPECT_NEAR(f, c.rate, 1e-12 * std::max(c.rate, 1.0)) << c.t;
  }
  // no dynamical time means no damping, not an infinite rate
  damping::tdyn_s = 0.0;
  damping::calc_damp(0.0, f, 2);
  EXPECT_EQ(f, 0.0);
  // A nonzero start shows that an unknown form sets the rate to zero instead of leaving it.
  f = 3.0;
  damping::calc_damp(0.0, f, 7);
  EXPECT_EQ(f, 0.0);
}

TEST(DampingRate, AccelerationOpposesVelocity) {
  // Indices start at 1: component first, then particle. With rate 0.1 the y term is 1 - 0.1 * (-2)
  // = 1.2.
  fort::cols<double, 3> v(2);
  v(1, 2) = 1.0;
  v(2, 2) = -2.0;
  v(3, 2) = 0.5;
  double fx = 1.0, fy = 1.0, fz = 1.0;
  damping::apply_damp(2, fx, fy, fz, v, 0.1);
  EXPECT_DOUBLE_EQ(fx, 0.9);
  EXPECT_DOUBLE_EQ(fy, 1.2);
  EXPECT_DOUBLE_EQ(fz, 0.95);
  damping::apply_damp(2, fx, fy, fz, v, 0.0);
  EXPECT_DOUBLE_EQ(fx, 0.9);
}

}  // namespace
}  // namespace corvane
