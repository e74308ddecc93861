#include <gtest/gtest.h>

#include "main/io.hpp"

namespace {

// Repeated warnings are counted and buffered in one database for the whole run: each test
// leaves it empty, as the program starts, so that no count or buffered text of one test
// reaches the log of the next.
class EmptyWarningDatabase : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override { corvane::io::warningdb_initialised = false; }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // The default death-test style forks a process that may hang once OpenMP threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ::testing::UnitTest::GetInstance()->listeners().Append(new EmptyWarningDatabase);
  return RUN_ALL_TESTS();
}
