// Wall-clock and CPU timers, the duration printers and the phase log.
#include "main/utils_timing.hpp"
#include "main/io.hpp"

#include <chrono>
#include <cmath>
#include <ctime>
#include <limits>

#include "main/fort/fort.hpp"

namespace corvane::timing {

namespace {

// Accumulators of the phase log: wall, CPU and CPU-over-wall entries.
constexpr std::size_t loglen = 240;
// Each string is a blank-filled line of loglen characters that log_timing extends at the front, so
// the three stay in step as long as only that function writes them.
std::string logtimingwall(loglen, ' ');
std::string logtimingcpu(loglen, ' ');
std::string logtiming(loglen, ' ');

}  // namespace

// Takes the calendar fields from the system clock and the steady seconds from the monotonic clock.
// Intervals use only the latter.
clock_reading read_clocks() {
  clock_reading r;
  const auto now = std::chrono::system_clock::now();
  const std::time_t tt = std::chrono::system_clock::to_time_t(now);
  std::tm tm{};
  localtime_r(&tt, &tm);
  r.year = tm.tm_year + 1900;
  r.month = tm.tm_mon + 1;
  r.day = tm.tm_mday;
  r.hour = tm.tm_hour;
  r.minute = tm.tm_min;
  r.second = tm.tm_sec;
  r.millisecond = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  r.steady = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  return r;
}

// The first call latches the start and gives 0. A negative starttime marks the clock as unstarted,
// and since the day is at least 1, a latched value is at least 86400 and cannot trigger a second
// start. For day 2 at 01:00:00 it is 172800 + 3600 = 176400.
void getused_at(const clock_reading& now, float& tused) {
  if (starttime < 0.0f) {
    istarttime(1) = now.year;
    istarttime(2) = now.month;
    istarttime(3) = now.day;
    istarttime(4) = now.hour;
    istarttime(5) = now.minute;
    istarttime(6) = now.second;
    starttime = static_cast<float>(now.day) * 86400.0f + static_cast<float>(now.hour) * 3600.0f +
                static_cast<float>(now.minute) * 60.0f + static_cast<float>(now.second) +
                static_cast<float>(now.millisecond) * 0.001f;
    starttime_steady = now.steady;
  }
  // The difference is taken in double and narrowed afterwards, because a large monotonic reading
  // held as a float would lose the fractions of a second.
  tused = static_cast<float>(now.steady - starttime_steady);
}

void getused(float& tused) { getused_at(read_clocks(), tused); }

// std::clock counts the CPU time of the whole process, so with several threads it can advance
// faster than the wall clock.
float cpu_time() { return static_cast<float>(static_cast<double>(std::clock()) / CLOCKS_PER_SEC); }

void get_timings(float& twall, float& tcpu) {
  getused(twall);
  tcpu = cpu_time();
}

void printused(float t1, const print_opts& opts) {
  float t2 = 0.0f;
  getused(t2);
  print_time(t2 - t1, opts);
}

// Peels off whole hours, then whole minutes, and picks the layout by the largest unit that is not
// zero. For 3725.5 s, nhr is 1 and leaves 125.5, nmin is 2 and leaves 5.5, which prints as 1 hr, 2
// min, 5.50 s with the full duration after it.
void print_time(float time, const print_opts& opts) {
  const int nhr = fort::ftrunc_sat<int>(static_cast<double>(time) / 3600.0);
  float trem = time;
  if (nhr > 0) trem = time - static_cast<float>(nhr) * 3600.0f;
  const int nmin = fort::ftrunc_sat<int>(static_cast<double>(trem) / 60.0);
  if (nmin > 0) trem = trem - static_cast<float>(nmin) * 60.0f;

  const std::string newstring = fort::trim(fort::fixed(opts.string.value_or("completed in"), 64));
  const int lunit = opts.iunit.value_or(io::iprint);
  if (nhr > 0) {
    fort::write(lunit, "(1x,a,1x,i3,a,i2,a,f6.2,a,1pe12.4,a)", newstring, nhr, " hr, ", nmin, " min, ", trem,
                " s (=", time, "s)");
  } else if (nmin < 1) {
    fort::write(lunit, "(1x,a,1x,f6.2,a)", newstring, trem, " s");
  } else {
    fort::write(lunit, "(1x,a,1x,i2,a,f6.2,a,1pe12.4,a)", newstring, nmin, " min, ", trem, " s (=", time, "s)");
  }
}

// The first reading fixes rate and maximum in the state, and later calls ignore those two
// arguments. Its offset cancels the count, so t and the result are both 0. count_rate must not be
// zero.
double wallclock_tick(tick_clock& s, std::int32_t count, std::int32_t count_rate, std::int32_t count_max) {
  s.count = count;
  if (s.count_rate == 0) {
    s.count_rate = count_rate;
    s.count_max = count_max;
    s.offset = -static_cast<double>(count) / count_rate;
  }
  const double rate = s.count_rate;
  double t = s.count / rate + s.offset;
  if (s.previous > t) {
    // the counter ran past count_max and started again at zero: one full period of
    // count_max + 1 ticks has gone by
    s.offset += (static_cast<double>(s.count_max) + 1.0) / rate;
    // With 1000 ticks per second and count_max 2147483647, going from count 2147483000 to 352 is
    // 648 + 352 = 1000 ticks, so the result is 1 s. This holds while successive calls are less
    // than one period apart.
    t = s.count / rate + s.offset;
  }
  const double result = t - s.previous;
  s.previous += result;
  return result;
}

double wallclock() {
  // a 32-bit millisecond counter, as the platform's tick counter of that width provides
  constexpr std::int32_t rate = 1000;
  constexpr std::int32_t cmax = std::numeric_limits<std::int32_t>::max();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  // The sum is formed in 64 bits because cmax + 1 does not fit into 32. The remainder stays within
  // 0 to cmax, as wallclock_tick expects.
  const auto count = static_cast<std::int32_t>(ms % (static_cast<std::int64_t>(cmax) + 1));
  return wallclock_tick(wallclock_state, count, rate, cmax);
}

void reset_timer(timer& my_timer, const reset_timer_opts& opts) {
  my_timer.wall = opts.wall.value_or(0.0f);
  my_timer.cpu = opts.cpu.value_or(0.0f);
  // Without a label the timer keeps the one it has, while both times are overwritten in either
  // case.
  if (opts.label) my_timer.label = fort::fixed(*opts.label, 20);
}

void increment_timer(timer& my_timer, float wall, float cpu) {
  my_timer.wall += wall;
  my_timer.cpu += cpu;
}

void print_timer(int lu, std::string_view label, const timer& my_timer, float time_total) {
  // Written as a negated comparison so that a NaN wall time is skipped too; it also keeps the
  // division below away from zero.
  if (!(my_timer.wall > fort::epsilon4)) return;
  const float cpu_on_wall = my_timer.cpu / my_timer.wall;
  const double percent = 100.0 * static_cast<double>(my_timer.wall / time_total);
  // The unit follows time_total and not the timer's own time, so lines printed with the same total
  // share one unit. A timer of 1800 s in a total of 10800 s shows as 0.50h and 16.67%.
  if (time_total > 7200.0f) {
    fort::write(lu, "(1x,a12,':',f7.2,'h   ',f7.2,'h   ',f6.2,'   ',f6.2,'%')", label,
                static_cast<double>(my_timer.wall) / 3600.0, static_cast<double>(my_timer.cpu) / 3600.0, cpu_on_wall,
                percent);
  } else if (time_total > 120.0f) {
    fort::write(lu, "(1x,a12,':',f7.2,'min ',f7.2,'min ',f6.2,'   ',f6.2,'%')", label,
                static_cast<double>(my_timer.wall) / 60.0, static_cast<double>(my_timer.cpu) / 60.0, cpu_on_wall,
                percent);
  } else {
    fort::write(lu, "(1x,a12,':',f7.2,'s   ',f7.2,'s   ',f6.2,'   ',f6.2,'%')", label, my_timer.wall,
                my_timer.cpu, cpu_on_wall, percent);
  }
}

void log_timing(std::string_view label, float twall, float tcpu, const log_timing_opts& opts) {
  // The text around the label takes 14 characters (a blank, the equals sign with its blank, ten
  // for the number and the s), so 16 extra are enough.
  const std::size_t len = label.size() + 16;
  const std::string tlabel = fort::trim(label);
  const std::string stringwall = fort::fixed(fort::format("(1x,a,' =',f10.2,'s')", tlabel, twall), len);
  const std::string stringcpu = fort::fixed(fort::format("(1x,a,' =',f10.2,'s')", tlabel, tcpu), len);
  const std::string string = twall > fort::epsilon4 ? fort::fixed(fort::format("(1x,a,' =',f10.2)", tlabel, tcpu / twall), len)
                                              : fort::fixed(fort::format("(1x,a,' = ---')", tlabel), len);
  if (opts.start) {
    // Entries are added in front, so the closing parenthesis has to be there before the first of
    // them.
    logtimingwall = fort::fixed(")", loglen);
    logtimingcpu = fort::fixed(")", loglen);
    logtiming = fort::fixed(")", loglen);
  }
  logtimingwall = fort::fixed(fort::trim(stringwall) + logtimingwall, loglen);
  logtimingcpu = fort::fixed(fort::trim(stringcpu) + logtimingcpu, loglen);
  logtiming = fort::fixed(fort::trim(string) + logtiming, loglen);
  if (opts.iunit) {
    fort::write(*opts.iunit, "(a)", " (wall:" + fort::trim(logtimingwall));
    fort::write(*opts.iunit, "(a)", " (cpu :" + fort::trim(logtimingcpu));
    fort::write(*opts.iunit, "(a)", " (cpu/wall:" + fort::trim(logtiming));
  }
}

}  // namespace corvane::timing
