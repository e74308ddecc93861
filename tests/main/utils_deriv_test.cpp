/*
 * Feeds do_timing a start time two seconds in the past under each label and then checks which of
 * the three shared timers grew. The timers are globals, so they are cleared before each label and
 * once more at the end.
 */
#include <gtest/gtest.h>

#include "main/utils_deriv.hpp"
#include "main/utils_timing.hpp"

namespace corvane {
namespace {

// do_timing books to the timer its label names, blank-padded or not, and no other.
TEST(DoTiming, LabelSelectsTheTimer) {
  struct label_case { const char* label; timing::timer* target; };
  for (const label_case c : {label_case{"dens", &derivutils::timer_dens}, label_case{"force   ", &derivutils::timer_force},
                             label_case{"link", &derivutils::timer_link}, label_case{"total", nullptr}}) {
    for (auto* t : {&derivutils::timer_link, &derivutils::timer_dens, &derivutils::timer_force}) timing::reset_timer(*t);
    float tlast = 0.0f, tcpulast = 0.0f;
    timing::get_timings(tlast, tcpulast);
    tlast -= 2.0f;  // the phase began two seconds ago
    const float t0 = tlast;
    derivutils::do_timing(c.label, tlast, tcpulast);
    // The start mark has to move up to the present, about two seconds on; 1.5 leaves room for
    // float rounding.
    EXPECT_GT(tlast, t0 + 1.5f) << c.label;
    for (auto* t : {&derivutils::timer_link, &derivutils::timer_dens, &derivutils::timer_force}) {
      // For "total" the target is null and matches no timer, so all three must stay at zero.
      if (t == c.target) {
        EXPECT_GE(t->wall, 2.0f) << c.label;
      } else {
        EXPECT_EQ(t->wall, 0.0f) << c.label;
      }
    }
  }
  for (auto* t : {&derivutils::timer_link, &derivutils::timer_dens, &derivutils::timer_force}) timing::reset_timer(*t);
}

}  // namespace
}  // namespace corvane
