#include <gtest/gtest.h>
#include <omp.h>

#include <map>
#include <sstream>
#include <string>

#include "main/fort/units.hpp"
#include "main/io.hpp"
#include "main/omputils.hpp"

namespace {

// Repeated warnings are counted and buffered in one database for the whole run: each test
// leaves it empty, as the program starts, so that no count or buffered text of one test
// reaches the log of the next.
class EmptyWarningDatabase : public ::testing::EmptyTestEventListener {
  void OnTestEnd(const ::testing::TestInfo& /*info*/) override { corvane::io::warningdb_initialised = false; }
};

// What every test finds and must leave as it found it: the thread count and the loop schedule
// of the OpenMP runtime, and the units connected in the unit table (with the file each names).
struct shared_state {
  int max_threads = 0;
  omp_sched_t sched_kind = omp_sched_static;
  int sched_chunk = 0;
  std::map<int, std::string> units;

  // Units are looked up one number at a time; the program and its tests number theirs below
  // this bound (files opened inside one call take the first free number from 1001 up).
  static constexpr int highest_unit = 9999;

  static shared_state now() {
    shared_state s;
    s.max_threads = omp_get_max_threads();
    omp_get_schedule(&s.sched_kind, &s.sched_chunk);
    for (int u = 0; u <= highest_unit; ++u) {
      if (corvane::fort::is_open(u)) s.units.emplace(u, corvane::fort::unit_name(u));
    }
    return s;
  }
};

std::string describe(const std::map<int, std::string>& units) {
  std::ostringstream os;
  for (const auto& [u, name] : units) os << ' ' << u << (name.empty() ? "" : " (" + name + ")");
  return os.str();
}

// Fails the test that leaves the thread count, the schedule or the open units other than it
// found them, naming what changed, and then puts the thread count and the schedule back and
// closes the files it left open, so that the tests after it run as they were asked to.
class UnchangedSharedState : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo& /*info*/) override { before_ = shared_state::now(); }

  void OnTestEnd(const ::testing::TestInfo& /*info*/) override {
    const shared_state after = shared_state::now();
    if (after.max_threads != before_.max_threads) {
      ADD_FAILURE() << "the test changed the OpenMP thread count from " << before_.max_threads << " to "
                    << after.max_threads;
      omp_set_num_threads(before_.max_threads);
    }
    if (after.sched_kind != before_.sched_kind || after.sched_chunk != before_.sched_chunk) {
      ADD_FAILURE() << "the test changed the OpenMP schedule from (kind " << static_cast<int>(before_.sched_kind)
                    << ", chunk " << before_.sched_chunk << ") to (kind " << static_cast<int>(after.sched_kind)
                    << ", chunk " << after.sched_chunk << ")";
      omp_set_schedule(before_.sched_kind, before_.sched_chunk);
    }
    if (after.units != before_.units) {
      std::map<int, std::string> opened;
      std::map<int, std::string> closed;
      for (const auto& entry : after.units) {
        if (before_.units.find(entry.first) == before_.units.end() || before_.units.at(entry.first) != entry.second)
          opened.insert(entry);
      }
      for (const auto& entry : before_.units) {
        if (after.units.find(entry.first) == after.units.end() || after.units.at(entry.first) != entry.second)
          closed.insert(entry);
      }
      ADD_FAILURE() << "the test changed the open units:" << (opened.empty() ? "" : " left open" + describe(opened))
                    << (closed.empty() ? "" : (opened.empty() ? " " : "; ") + std::string("closed") + describe(closed));
      // A unit left on a file is closed; one left on a memory stream is not touched, as the
      // stream may be gone with the test.
      for (const auto& [u, name] : opened) {
        if (!name.empty() && before_.units.find(u) == before_.units.end()) corvane::fort::close(u);
      }
    }
  }

  shared_state before_;
};

}  // namespace

int main(int argc, char** argv) {
  // As the program does: idle OpenMP workers sleep instead of spinning between parallel
  // regions (the executable restarts itself once with that policy unless the user set one),
  // so that a test of many short regions takes as long at many threads as at few.
  corvane::omputils::wait_passively_when_idle(argv);
  ::testing::InitGoogleTest(&argc, argv);
  // The default death-test style forks a process that may hang once OpenMP threads exist.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  auto& listeners = ::testing::UnitTest::GetInstance()->listeners();
  listeners.Append(new EmptyWarningDatabase);
  listeners.Append(new UnchangedSharedState);
  return RUN_ALL_TESTS();
}
