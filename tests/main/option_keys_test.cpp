// Option blocks described by key rows: the lines written from the rows, the limits a read
// refuses, the conditions of a written key, the reset to defaults; and the walk of each block
// built on rows against its own writer and reader.
#include "main/option_keys.hpp"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <string>

#include "main/damping.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "kept_values.hpp"
#include "option_block_testing.hpp"
#include "option_key_walk.hpp"

namespace corvane {
namespace {

using infile_utils::option_key;
using infile_utils::written;

// A small block of every kind of key.
int form = 1;
double rate = 0.5;
float scale = 2.0f;
bool on = true;
std::string table = "table.dat";

const option_key fixture[] = {
    {.name = "form", .var = &form, .start = 1, .comment = "the form (1 or 2)",
     .low = infile_utils::refuse_below(1, "form < 1"), .high = infile_utils::refuse_above(2, "form > 2")},
    {.name = "rate", .var = &rate, .start = 0, .comment = "the rate of form 2",
     .low = infile_utils::refuse_at_or_below(0.0, "rate <= 0"), .rule = written::when,
     .condition = [](int f) { return f == 2; }},
    {.name = "scale", .var = &scale, .start = 2.0f, .comment = "a scale", .exp = true},
    {.name = "on", .var = &on, .start = true, .comment = "switched on", .rule = written::when_or_changed,
     .condition = [](int f) { return f == 2; }},
    {.name = "table", .var = &table, .start = "table.dat", .comment = "the table file",
     .check = nullptr},
};
const infile_utils::key_block fixture_block{"read_options_fixture", fixture};

class OptionKeys : public ::testing::Test {
 protected:
  testing_util::kept_values<int, double, float, bool, std::string> kept{form, rate, scale, on, table};
  testing_opts::unit_capture log{io::iprint};
  testing_opts::unit_capture err{io::istderr};
  int ngot = 0;
  int ierr = 0;
  bool read(std::string_view key, std::string_view value) {
    return infile_utils::read_key(fixture_block, key, value, ierr, ngot);
  }
};

// The lines are those of the single-key writers, in the order of the rows, only for the keys
// whose rule holds.
TEST_F(OptionKeys, WrittenKeysFollowTheirRules) {
  infile_utils::reset_keys(fixture);
  auto keys_of = [](int choice) {
    std::vector<std::string> names;
    const auto text = testing_opts::written([&](int iu) { infile_utils::write_keys(fixture, iu, choice); });
    for (const auto& [k, v] : testing_opts::option_pairs(text)) names.push_back(k);
    return names;
  };
  EXPECT_EQ(keys_of(1), (std::vector<std::string>{"form", "scale", "table"}));
  EXPECT_EQ(keys_of(2), (std::vector<std::string>{"form", "rate", "scale", "on", "table"}));
  on = false;  // a value given for another form is kept
  EXPECT_EQ(keys_of(1), (std::vector<std::string>{"form", "scale", "on", "table"}));
  EXPECT_EQ(infile_utils::keys_written(fixture, 1), 4);
  // the layout: key right-aligned in 20 columns, " = ", a blank, the integer in 10 columns,
  // "    ! " and the comment
  const auto line = testing_opts::written([](int iu) { infile_utils::write_keys(std::span(fixture, 1), iu); });
  EXPECT_EQ(line, "                form =           1    ! the form (1 or 2)\n");
}

TEST_F(OptionKeys, ReadStoresOnlyWhatTheLimitsPass) {
  struct refused {
    const char* key;
    const char* value;
  };
  const refused cases[] = {{"form", "0"}, {"form", "3"}, {"rate", "0"}, {"rate", "-1e-300"}};
  for (const auto& c : cases) {
    infile_utils::reset_keys(fixture);
    rate = 0.25;
    EXPECT_THROW(read(c.key, c.value), io::program_exit) << c.key << " = " << c.value;
    EXPECT_EQ(form, 1) << c.key;
    EXPECT_EQ(rate, 0.25) << c.key;
  }
  // the limits themselves are taken
  ngot = 0;
  EXPECT_TRUE(read("form", "2"));
  EXPECT_TRUE(read("rate", "1e-300"));
  EXPECT_TRUE(read("scale", "3.5"));
  EXPECT_TRUE(read("on", "F"));
  EXPECT_TRUE(read("table", "other.dat"));
  EXPECT_FALSE(read("not_a_key", "1"));
  EXPECT_EQ(ngot, 5);
  EXPECT_EQ(form, 2);
  EXPECT_EQ(rate, 1e-300);
  EXPECT_EQ(scale, 3.5f);
  EXPECT_FALSE(on);
  EXPECT_EQ(table, "other.dat");
  EXPECT_FALSE(infile_utils::keys_at_defaults(fixture));
  infile_utils::reset_keys(fixture);
  EXPECT_TRUE(infile_utils::keys_at_defaults(fixture));
  EXPECT_EQ(rate, 0.0);  // an integer default of a real row
  // The refusal names the block's reader.
  EXPECT_THROW(read("form", "7"), io::program_exit);
  EXPECT_NE(err.str().find("read_options_fixture"), std::string::npos) << err.str();
  EXPECT_NE(err.str().find("form > 2"), std::string::npos) << err.str();
}

// The walk finds a row with a missing piece.
TEST_F(OptionKeys, TheWalkFindsAHalfWiredRow) {
  // a reader that forgets the last row, as one that still switches on the key would
  int ngot_walk = 0;
  auto forgetful = [&](std::string_view k, std::string_view v, bool& m, bool& g, int& e) {
    m = k != "table" && infile_utils::read_key(fixture_block, k, v, e, ngot_walk);
    g = true;
  };
  const testing_opts::key_block_case c{
      .block = "fixture",
      .keys = fixture,
      .write = [](int iu, int choice) { infile_utils::write_keys(fixture, iu, choice); },
      .read = forgetful,
      .reset_counts = [&] { ngot_walk = 0; },
      .choices = {1, 2}};
  ::testing::TestPartResultArray failures;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                         &failures);
    testing_opts::walk_key_block(c);
  }
  ASSERT_GT(failures.size(), 0);
  bool named = false;
  for (int i = 0; i < failures.size(); ++i) {
    named = named || std::string(failures.GetTestPartResult(i).message()).find("table") != std::string::npos;
  }
  EXPECT_TRUE(named);
}

TEST(OptionKeyBlocks, Damping) {
  const testing_util::kept_values<int, double, double> kept(options::idamp, damping::damp, damping::tdyn_s);
  testing_opts::walk_key_block({
      .block = "damping",
      .keys = damping::option_keys_damping(),
      .write =
          [](int iu, int idamp) {
            options::idamp = idamp;
            damping::write_options_damping(iu, options::idamp);
          },
      .read = [](std::string_view k, std::string_view v, bool& m, bool& g,
                 int& e) { damping::read_options_damping(k, v, m, g, e, options::idamp); },
      .reset_counts = damping::reset_read_counts_damping,
      .choices = {0, 1, 2},
  });
}

}  // namespace
}  // namespace corvane
