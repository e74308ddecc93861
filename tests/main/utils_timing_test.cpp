// Durations printed in their three forms, the wall clock across calendar changes, the
// wrapping tick counter, timer lines and the phase log.
#include "main/utils_timing.hpp"

#include <gtest/gtest.h>

#include <string>

#include "main/fort/fort.hpp"
#include "main/utils_deriv.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

using testing_opts::unit_capture;

// The seconds are split by whole hours, then whole minutes: 3725 = 3600 + 2 * 60 + 5. As soon as
// minutes appear, the undivided total follows in brackets, so the line can still be read as one
// number.
TEST(TimingPrintTime, SecondsMinutesAndHoursForms) {
  struct print_case {
    float time;
    const char* expected;
  };
  const print_case cases[] = {
      {45.5f, " completed in  45.50 s\n"},
      {90.0f, " completed in  1 min,  30.00 s (=  9.0000E+01s)\n"},
      {3725.0f, " completed in   1 hr,  2 min,   5.00 s (=  3.7250E+03s)\n"},
      {-5.0f, " completed in  -5.00 s\n"},  // a negative duration has no hours or minutes
  };
  for (const auto& c : cases) {
    unit_capture out(6);
    timing::print_time(c.time);
    EXPECT_EQ(out.str(), c.expected) << c.time;
  }
}

// The trailing blanks of the label are dropped: the three blanks before 2.00 come from the
// seven-character number field. Keeping them would print six.
TEST(TimingPrintTime, LabelAndUnitGiven) {
  unit_capture out(71);
  timing::print_time(2.0f, {.string = "density took   ", .iunit = 71});
  EXPECT_EQ(out.str(), " density took   2.00 s\n");
}

// The wall clock counts monotonic seconds: calendar jumps do not change an interval.
class TimingWallClock : public ::testing::Test {
 protected:
  // The start time is shared by the whole program, so it is saved here and put back afterwards.
  // Setting starttime to -1 means that no reading has been taken yet, which makes the next one the
  // start.
  void SetUp() override {
    saved_start = timing::starttime;
    saved_istart = timing::istarttime;
    saved_steady = timing::starttime_steady;
    timing::starttime = -1.0f;
  }
  void TearDown() override {
    timing::starttime = saved_start;
    timing::istarttime = saved_istart;
    timing::starttime_steady = saved_steady;
  }
  float saved_start = 0.0f;
  fort::arr<std::int32_t, 6> saved_istart{};
  double saved_steady = 0.0;
};

// The last number of each reading is the monotonic time, and the interval is the difference of
// those two alone. In the last case the calendar moves from 02:59:00 to 02:00:30, which would give
// -3510 s, while the monotonic values give 330 - 300 = 30 s.
TEST_F(TimingWallClock, FakeClockAcrossMonthAndYearEnds) {
  struct clock_case {
    const char* name;
    timing::clock_reading start, later;
    float expected;
  };
  const clock_case cases[] = {
      {"end of December", {2026, 12, 31, 23, 59, 59, 500, 1000.0}, {2027, 1, 1, 0, 0, 1, 0, 1001.5}, 1.5f},
      {"end of a 30-day month", {2026, 4, 30, 23, 0, 0, 0, 50.0}, {2026, 5, 1, 1, 0, 0, 0, 7250.0}, 7200.0f},
      {"29 February of a leap year", {2028, 2, 28, 12, 0, 0, 0, 0.0}, {2028, 3, 1, 12, 0, 0, 0, 172800.0}, 172800.0f},
      {"a whole year", {2026, 6, 1, 0, 0, 0, 0, 10.0}, {2027, 6, 1, 0, 0, 0, 0, 31536010.0}, 31536000.0f},
      {"calendar set back an hour", {2026, 10, 25, 2, 59, 0, 0, 300.0}, {2026, 10, 25, 2, 0, 30, 0, 330.0}, 30.0f},
  };
  for (const auto& c : cases) {
    // Without this, a later case would be measured from the start of the first one.
    timing::starttime = -1.0f;
    float t0 = -1.0f, t1 = -1.0f;
    timing::getused_at(c.start, t0);
    EXPECT_EQ(t0, 0.0f) << c.name;
    EXPECT_EQ(timing::istarttime(2), c.start.month) << c.name;
    // starttime counts seconds from the day of the month, without month or year, so it cannot give
    // intervals across a month end. On day 31 it is near 2.7 million, where neighbouring floats
    // are 0.25 s apart.
    EXPECT_FLOAT_EQ(timing::starttime, c.start.day * 86400.0f + c.start.hour * 3600.0f + c.start.minute * 60.0f +
                                           c.start.second + c.start.millisecond * 0.001f)
        << c.name;
    timing::getused_at(c.later, t1);
    EXPECT_FLOAT_EQ(t1, c.expected) << c.name;
  }
}

TEST_F(TimingWallClock, RealClockStartsAtZeroAndNeverRunsBack) {
  // All four begin at -1, so a call that fails to write its result is caught by the checks below.
  float t0 = -1.0f, t1 = -1.0f, twall = -1.0f, tcpu = -1.0f;
  timing::getused(t0);
  timing::getused(t1);
  timing::get_timings(twall, tcpu);
  EXPECT_GE(t0, 0.0f);
  EXPECT_LT(t0, 1.0f);
  EXPECT_GE(t1, t0);
  // get_timings has to count from the same start as getused, otherwise the later reading could
  // come out smaller.
  EXPECT_GE(twall, t1);
  EXPECT_GE(tcpu, 0.0f);
}

// Each call returns the seconds since the call before, while clock.previous holds the running
// total. A count lower than the last one is taken as a wrap, and the counter then has a period of
// 1001 ticks, as both 0 and 1000 are values it takes.
TEST(TimingTickClock, FirstCallZeroAndWrapStaysPositive) {
  timing::tick_clock clock;
  // 100 ticks per second, the counter wraps after 1000
  EXPECT_DOUBLE_EQ(timing::wallclock_tick(clock, 900, 100, 1000), 0.0);
  EXPECT_DOUBLE_EQ(timing::wallclock_tick(clock, 950, 100, 1000), 0.5);
  // 950 -> 1000 -> 0 -> 49 is 100 ticks
  EXPECT_DOUBLE_EQ(timing::wallclock_tick(clock, 49, 100, 1000), 1.0);
  EXPECT_DOUBLE_EQ(timing::wallclock_tick(clock, 149, 100, 1000), 1.0);
  // The total is 0.5 + 1.0 + 1.0, so the wrap has not disturbed it.
  EXPECT_DOUBLE_EQ(clock.previous, 2.5);
  // a second wrap
  EXPECT_DOUBLE_EQ(timing::wallclock_tick(clock, 10, 100, 1000), 8.62);
  // From 149 through the wrap to 10 is 1000 - 149 + 1 + 10 = 862 ticks, and 2.5 + 8.62 gives the
  // total.
  EXPECT_DOUBLE_EQ(clock.previous, 11.12);
}

// The last two columns are cpu over wall and wall as a share of the total. For "force", 600 s and
// 300 s are shown as 10 and 5 minutes, with 300/600 = 0.50 and 600/1200 = 50%. Labels are
// right-aligned and cut to 12 characters. A timer with no wall time prints nothing, which also
// avoids dividing by zero.
TEST(TimingTimerLine, FormsByTotalTime) {
  struct timer_case {
    const char* label;
    float wall, cpu, total;
    const char* expected;
  };
  const timer_case cases[] = {
      {"dens", 10.0f, 20.0f, 100.0f, "         dens:  10.00s     20.00s     2.00    10.00%\n"},
      {"force", 600.0f, 300.0f, 1200.0f, "        force:  10.00min    5.00min   0.50    50.00%\n"},
      {"link", 3600.0f, 7200.0f, 14400.0f, "         link:   1.00h      2.00h     2.00    25.00%\n"},
      {"a long timer label", 1.0f, 1.0f, 4.0f, " a long timer:   1.00s      1.00s     1.00    25.00%\n"},
      {"idle", 0.0f, 1.0f, 4.0f, ""},  // never ran: no line
  };
  for (const auto& c : cases) {
    timing::timer t;
    // The timer's own label differs from the one passed to print_timer, so the output shows that
    // the argument is used.
    timing::reset_timer(t, {.label = "ignored", .wall = c.wall, .cpu = c.cpu});
    unit_capture out(72);
    timing::print_timer(72, c.label, t, c.total);
    EXPECT_EQ(out.str(), c.expected) << c.label;
  }
}

TEST(TimingTimer, ResetAndIncrement) {
  timing::reset_timer(derivutils::timer_force);  // as a run starts, whatever an earlier evaluation booked
  timing::timer t;
  // The label is cut to its first 20 characters. cpu is not given and so starts at 0, as the 2.0
  // after the increment confirms.
  timing::reset_timer(t, {.label = "a timer label longer than twenty", .wall = 1.0f});
  EXPECT_EQ(t.label, "a timer label longer");
  timing::increment_timer(t, 0.5f, 2.0f);
  EXPECT_FLOAT_EQ(t.wall, 1.5f);
  EXPECT_FLOAT_EQ(t.cpu, 2.0f);
  // A reset without options clears both times but must keep the label, so a timer can be reused
  // without naming it again.
  timing::reset_timer(t);
  EXPECT_EQ(t.label, "a timer label longer");
  EXPECT_EQ(t.wall, 0.0f);
  EXPECT_EQ(t.cpu, 0.0f);
  // the phase timers start at zero
  EXPECT_EQ(derivutils::timer_force.wall, 0.0f);
}

// Entries are collected over several calls and written only by the call that names a unit. Each
// new entry goes in front, so the closing "total" leads the line and "link", logged first, ends
// it. The ratios are taken per entry, such as 3.5/2.0 = 1.75.
TEST(TimingPhaseLog, LatestPhaseFirstClosedByTheFirst) {
  unit_capture out(73);
  // start = true drops whatever an earlier series left behind.
  timing::log_timing("link", 1.5f, 3.0f, {.start = true});
  timing::log_timing("dens", 0.5f, 0.5f);
  EXPECT_EQ(out.str(), "");
  timing::log_timing("total", 2.0f, 3.5f, {.iunit = 73});
  EXPECT_EQ(out.str(),
            " (wall: total =      2.00s dens =      0.50s link =      1.50s)\n"
            " (cpu : total =      3.50s dens =      0.50s link =      3.00s)\n"
            " (cpu/wall: total =      1.75 dens =      1.00 link =      2.00)\n");
}

// A wall time of 0 would make the ratio infinite, so dashes stand in its place. The series is not
// marked as started, yet "tree" must be the sole entry, so nothing may remain from a series
// already printed.
TEST(TimingPhaseLog, ZeroWallTimeHasNoRatio) {
  unit_capture out(73);
  timing::log_timing("tree", 0.0f, 0.25f, {.start = false, .iunit = 73});
  EXPECT_EQ(testing_opts::lines_of(out.str()).at(2), " (cpu/wall: tree = ---)");
}

TEST(TimingPhaseLog, LongSeriesLosesTheOldestEntries) {
  unit_capture out(73);
  timing::log_timing("a", 1.0f, 1.0f, {.start = true});
  std::string entries;
  for (int k = 0; k < 16; ++k) {
    // Only the 16th "b" names a unit; the 15 before it are just collected.
    timing::log_timing("b", 1.0f, 1.0f, {.iunit = k == 15 ? std::optional<int>(73) : std::nullopt});
    entries += " b =      1.00s";
  }
  // An entry takes 15 characters, so 16 of them fill 240. With "a" there would be 17, or 255
  // characters, and the oldest falls off the end.
  ASSERT_EQ(entries.size(), 240u);
  EXPECT_EQ(testing_opts::lines_of(out.str()).at(0), " (wall:" + entries);
}

}  // namespace
}  // namespace corvane
