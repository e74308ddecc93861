// Sink-particle options: the block as written, the reader's checks and completeness.
#include "main/ptmass.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

// Every test starts from the default options and puts them back, refused reads included.
class SinkOptions : public ::testing::Test {
 protected:
  void SetUp() override {
    // The reader counts keys in state that outlives the fixture, so both the counts and the values
    // go back here; a leftover count would let the next test look complete too early.
    ptmass::reset_read_counts_ptmass();
    ptmass::set_defaults_ptmass();
  }
  void TearDown() override {
    ptmass::reset_read_counts_ptmass();
    ptmass::set_defaults_ptmass();
  }
  // Passed by reference to each read and not reset by SetUp, so after a second SetUp within a test
  // they still hold the outcome of the last read.
  bool imatch = false, igotall = false;
  int ierr = 0;
  void read(const char* key, const char* value) { ptmass::read_options_ptmass(key, value, imatch, igotall, ierr); }
  static std::string block() { return testing_opts::written(ptmass::write_options_ptmass); }
  // Feeds a written block through the same reader, pair by pair, so igotall afterwards is the
  // answer given at the last key.
  void read_back(const std::string& text) {
    for (const auto& [key, value] : testing_opts::option_pairs(text)) {
      read(key.c_str(), value.c_str());
      EXPECT_EQ(ierr, 0) << key;
    }
  }
};

TEST_F(SinkOptions, DefaultBlockHoldsTwoLinesAndReadsBackComplete) {
  const std::string text = block();
  EXPECT_EQ(text,
            "\n# options controlling sink particles\n"
            "     h_soft_sinksink =       0.000    ! softening length between sink particles\n"
            "               f_acc =       0.800    ! particles < f_acc*h_acc accreted without checks\n");
  read_back(text);
  EXPECT_TRUE(igotall);
}

TEST_F(SinkOptions, OptionsReadWithOtherValuesSurviveARewrite) {
  read("h_acc", "0.01");
  read("icreate_sinks", "1");
  read("h_soft_sinksink", "0.");
  read("f_acc", "0.5");
  EXPECT_FALSE(igotall);  // four of six
  const std::string text = block();
  // rho_crit_cgs and r_crit were never read, but with icreate_sinks at 1 they must be written too,
  // or the rewritten block could not read back as complete.
  for (const char* key : {"icreate_sinks", "rho_crit_cgs", "r_crit", "h_acc", "h_soft_sinkgas"})
    EXPECT_NE(text.find(std::string(key) + " ="), std::string::npos) << key;
  // Wipes values and counts, so what is checked below can come from the text alone.
  SetUp();
  read_back(text);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(ptmass::icreate_sinks, 1);
  EXPECT_EQ(ptmass::h_acc, 0.01);
  EXPECT_EQ(ptmass::f_acc, 0.5);

  // without sink creation only the changed option joins the two written lines
  SetUp();
  // Set directly, past the reader: being different from its default is enough to get an option
  // written, while h_acc, still at its default, stays out.
  ptmass::r_crit = 0.02;
  const std::string one = block();
  EXPECT_NE(one.find("r_crit ="), std::string::npos);
  EXPECT_EQ(one.find("h_acc ="), std::string::npos);
}

TEST_F(SinkOptions, CompletenessWithSinkCreation) {
  read("icreate_sinks", "1");
  read("h_soft_sinksink", "0.1");
  read("f_acc", "0.8");
  EXPECT_FALSE(igotall);
  read("rho_crit_cgs", "1e-10");
  read("r_crit", "0.005");
  // Five of the six keys needed with sink creation on; h_acc below is the sixth.
  EXPECT_FALSE(igotall);
  read("h_acc", "0.001");
  EXPECT_TRUE(igotall);

  SetUp();
  // With sink creation off two keys are enough, so a single f_acc leaves the block incomplete.
  read("f_acc", "0.8");
  EXPECT_FALSE(igotall);
  read("f_acc", "0.8");  // a key given twice counts twice
  EXPECT_TRUE(igotall);

  SetUp();
  read("h_soft", "0");
  EXPECT_TRUE(imatch);
  read("f_acc", "0.8");
  EXPECT_FALSE(igotall);  // h_soft counts for nothing
  // A marker value: a key that is not recognised has to leave the status as it was.
  ierr = 5;
  read("h_softx", "1");
  EXPECT_FALSE(imatch);
  EXPECT_EQ(ierr, 5);
  read("f_acc", "abc");
  EXPECT_NE(ierr, 0);
}

TEST_F(SinkOptions, ReaderChecksStop) {
  struct bad {
    const char* key;
    const char* value;
    const char* message;
  };
  // The bounds differ by option: h_acc stops at 0 as well as below, while f_acc takes both 0 and 1
  // and the two softening lengths take 0, as the reads after the loop show.
  const bad cases[] = {
      {"f_acc", "-0.1", "f_acc < 0"},
      {"f_acc", "1.5", "f_acc > 1"},
      {"h_acc", "0", "h_acc < 0"},
      {"h_soft", "0.1", "h_soft has been renamed to h_soft_sinkgas.  Please modify in-file before retrying"},
      {"h_soft_sinkgas", "-1", "h_soft_sinkgas < 0"},
      {"h_soft_sinksink", "-1", "h_soft_sinksink < 0"},
      {"r_crit", "-1", "r_crit < 0"},
      {"rho_crit_cgs", "-1", "rho_crit < 0"},
      {"icreate_sinks", "-1", "sink creation option out of range"},
  };
  for (const auto& c : cases) {
    SetUp();
    // Set up before the read, because the message is written to the log unit before program_exit
    // leaves the reader.
    testing_opts::unit_capture log(io::iprint);
    EXPECT_THROW(read(c.key, c.value), io::program_exit) << c.key;
    EXPECT_NE(log.str().find(std::string("read_options_ptmass: ") + c.message), std::string::npos) << log.str();
  }
  for (const char* ok : {"0", "1"}) {
    read("f_acc", ok);
    EXPECT_EQ(ierr, 0);
  }
  read("h_soft_sinkgas", "0");
  read("h_soft_sinksink", "0");
}

}  // namespace
}  // namespace corvane
