#pragma once
// Wall-clock and CPU timing for the progress reports: a wall clock counted from its first
// use, a second wall clock on a wrapping tick counter, durations printed in seconds, minutes
// or hours, named accumulating timers and the one-line log of the phases of a derivative
// evaluation. Everything here runs on serial code paths only.
//
// Elapsed wall times come from the monotonic clock of the system, so that a change of the
// calendar clock (daylight saving, a manual reset) or the end of a month or year never gives
// a negative or wrong interval. The calendar instant of the start is kept for reference.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::timing {

// One named timer: accumulated wall-clock and CPU seconds.
struct timer {
  std::string label = std::string(20, ' ');  // 20 characters, blank-padded
  float wall = 0.0f;
  float cpu = 0.0f;
};

// Calendar instant of the first call of getused as day*86400 + hour*3600 + minute*60 +
// second + millisecond/1000; negative while the clock has not been started.
inline constinit float starttime = -1.0f;
// Year, month, day, hour, minute and second of that instant.
inline fort::arr<std::int32_t, 6> istarttime{};
// Monotonic-clock reading (seconds) of that instant.
inline constinit double starttime_steady = 0.0;

// One reading of the platform clocks: the calendar clock and the monotonic clock.
struct clock_reading {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  double steady = 0.0;  // seconds of the monotonic clock
};
clock_reading read_clocks();

// State of the tick-counter wall clock between calls.
struct tick_clock {
  std::int32_t count = 0;       // last tick count read
  std::int32_t count_rate = 0;  // ticks per second, 0 until the first reading
  std::int32_t count_max = 0;   // largest count before the counter wraps to zero
  double offset = 0.0;          // seconds added to count/count_rate
  double previous = 0.0;        // seconds since the first call at the previous call
};
inline tick_clock wallclock_state;

// Wall-clock seconds since the first call of getused (0 at that first call).
void getused(float& tused);
// The same from a given clock reading (getused passes the current one).
void getused_at(const clock_reading& now, float& tused);
// Wall-clock seconds from getused and the CPU seconds of the process.
void get_timings(float& twall, float& tcpu);
// Process CPU time in seconds.
float cpu_time();

struct print_opts {
  std::optional<std::string_view> string = {};  // label, "completed in" by default
  std::optional<int> iunit = {};                // unit, 6 by default
};
// Prints the time elapsed since t1, a value of getused.
void printused(float t1, const print_opts& opts = {});
// Prints a duration in seconds, minutes and seconds, or hours, minutes and seconds.
void print_time(float time, const print_opts& opts = {});

// Seconds of the tick counter since the previous call (0 at the first call).
double wallclock();
// One step of that clock from a counter reading: count, rate and largest value. A counter
// that has wrapped since the previous reading is unwrapped by one period.
double wallclock_tick(tick_clock& state, std::int32_t count, std::int32_t count_rate, std::int32_t count_max);

struct reset_timer_opts {
  std::optional<std::string_view> label = {};
  std::optional<float> wall = {};
  std::optional<float> cpu = {};
};
// Sets the times of a timer (0 unless given) and, when given, its label.
void reset_timer(timer& my_timer, const reset_timer_opts& opts = {});
void increment_timer(timer& my_timer, float wall, float cpu);
// One line of a timer's wall and CPU times, their ratio and its share of time_total;
// nothing for a timer that has not run.
void print_timer(int lu, std::string_view label, const timer& my_timer, float time_total);

struct log_timing_opts {
  std::optional<bool> start = {};  // present: this phase opens a new series (value unused)
  std::optional<int> iunit = {};   // print the series on this unit
};
// Adds one phase to the running log of wall, CPU and CPU-over-wall entries (the latest in
// front) and prints the three lines when a unit is given.
void log_timing(std::string_view label, float twall, float tcpu, const log_timing_opts& opts = {});

}  // namespace corvane::timing
