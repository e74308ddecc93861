// The dynamic dump-interval rule and the time-step log line.
#include "main/timestep.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "main/fort/fort.hpp"
#include "main/options.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

using testing_opts::unit_capture;

// One call of the rule: the settings and densities going in, then what the call must leave in its
// in-out arguments and in the log. A positive factor divides dtmax, a negative one multiplies it,
// and 0 means no change.
struct dtmax_case {
  const char* name;
  float dtwallmax, twallperdump;
  double dratio, rhoold, rhonew, dtmax_min, dtmax_max;
  bool change_now;
  int ifactor;         // expected dtmax_ifactor
  double dtmax;        // expected dtmax (from 1)
  int nfulldump;       // expected (from 10)
  double rhoold_after;
  const char* message;  // expected log text ("" for none)
};

TEST(DynamicDumpInterval, RuleCases) {
  // The density rule counts whole steps of dratio in log10(rhonew / rhoold) and halves dtmax once
  // for each. A ratio of 100 with dratio 1 is two steps, so the factor is 4 and dtmax 0.25; 10^1.5
  // is cut down to one step, and 1.4 / 2 = 0.7 to none. The wall-time rule takes a power of two
  // that covers the overrun: 300 / 100 = 3 gives 4. When both rules act the larger factor stands,
  // not the product: 2 from 150 / 100 and 4 from the density give 4.
  const dtmax_case cases[] = {
      {"off", 0.0f, 5.0f, 0.0, 1.0, 100.0, 0.0, -1.0, true, 0, 1.0, 10, 1.0, ""},
      {"density increase by two steps", 0.0f, 5.0f, 1.0, 1.0, 100.0, 0.0, -1.0, true, 4, 0.25, 10, 100.0,
       " modifying dtmax:  1.000E+00 ->  2.500E-01 due to density increase\n"},
      {"density increase by one step", 0.0f, 5.0f, 1.0, 1.0, std::pow(10.0, 1.5), 0.0, -1.0, true, 2, 0.5, 10,
       std::pow(10.0, 1.5), " modifying dtmax:  1.000E+00 ->  5.000E-01 due to density increase\n"},
      {"increase not applied yet", 0.0f, 5.0f, 1.0, 1.0, 100.0, 0.0, -1.0, false, 4, 1.0, 10, 100.0,
       " modifying dtmax:  1.000E+00 ->  2.500E-01 due to density increase\n"},
      {"0.7 of a step changes nothing", 0.0f, 5.0f, 2.0, 1.0, std::pow(10.0, 1.4), 0.0, 8.0, true, 0, 1.0, 10,
       std::pow(10.0, 1.4), ""},
      {"increase below dtmax_min", 0.0f, 5.0f, 1.0, 1.0, 100.0, 0.5, -1.0, true, 0, 1.0, 10, 100.0, ""},
      {"stabilised density doubles", 100.0f, 5.0f, 1.0, 1.0, 1.1, 0.0, 4.0, true, -2, 2.0, 10, 1.1,
       " modifying dtmax:  1.000E+00 ->  2.000E+00 due to density decrease/stabilisation\n"},
      {"doubling capped by dtmax_max", 100.0f, 5.0f, 1.0, 1.0, 1.1, 0.0, 1.5, true, 0, 1.0, 10, 1.1, ""},
      {"doubling needs wall time to spare", 100.0f, 60.0f, 1.0, 1.0, 1.1, 0.0, 4.0, true, 0, 1.0, 10, 1.1, ""},
      {"density decrease doubles", 100.0f, 5.0f, 1.0, 100.0, 1.0, 0.0, 4.0, true, -2, 2.0, 10, 1.0,
       " modifying dtmax:  1.000E+00 ->  2.000E+00 due to density decrease/stabilisation\n"},
      {"wall time", 100.0f, 300.0f, 0.0, 1.0, 100.0, 0.0, -1.0, true, 4, 0.25, 1, 1.0,
       " modifying dtmax:  1.000E+00 ->  2.500E-01 due to wall time constraint\n"
       " modifying dtmax: nfulldump -> 1 to ensure data is not lost due to decreasing dtmax\n"},
      {"wall time and density", 100.0f, 150.0f, 1.0, 1.0, 100.0, 0.0, -1.0, true, 4, 0.25, 1, 100.0,
       " modifying dtmax:  1.000E+00 ->  5.000E-01 due to wall time constraint\n"
       " modifying dtmax: nfulldump -> 1 to ensure data is not lost due to decreasing dtmax\n"
       " modifying dtmax:  1.000E+00 ->  2.500E-01 due to density increase\n"},
  };
  for (const auto& c : cases) {
    // The limits live in namespace variables that outlast a case, so the options are reset and the
    // three limits set again before each call.
    options::set_default_options();
    timestep::dtwallmax = c.dtwallmax;
    timestep::dtmax_min = c.dtmax_min;
    timestep::dtmax_max = c.dtmax_max;
    double dtmax = 1.0;
    // 99 is no expected factor, so the cases that expect 0 also show that the call writes its
    // result when nothing changes.
    int ifactor = 99;
    int nfulldump = 10;
    double rhoold = c.rhoold;
    // A new capture for each case keeps the messages of earlier cases out of the comparison.
    unit_capture out(64);
    timestep::check_dtmax_for_decrease(64, dtmax, c.twallperdump, ifactor, c.dratio, rhoold, c.rhonew, nfulldump,
                                       c.change_now);
    EXPECT_EQ(ifactor, c.ifactor) << c.name;
    // With change_now false the factor and the message are still produced, but dtmax stays at 1.
    EXPECT_DOUBLE_EQ(dtmax, c.dtmax) << c.name;
    // Only a cut for wall time brings nfulldump down to 1; a cut for density leaves it at 10.
    EXPECT_EQ(nfulldump, c.nfulldump) << c.name;
    // With dratio above zero the reference density moves to rhonew even when dtmax is kept, so the
    // next call measures from there; with dratio zero it stays.
    EXPECT_DOUBLE_EQ(rhoold, c.rhoold_after) << c.name;
    EXPECT_EQ(out.str(), c.message) << c.name;
  }
}

TEST(TimestepLog, NamesTheLimitingCriterionAndNewParticleCounts) {
  // In each call but the last, at least one candidate equals dt = 0.1, and that match picks the
  // label. The order of the calls matters too: the particle count is printed when it differs from
  // the one before, so the calls that repeat 100 leave it out.
  unit_capture out(65);
  // dt equal to both dtforce and dtcourant: force wins
  timestep::print_dtlog(65, 1.5, 0.1, 0.1, 0.1, 1.0, 1.0, 1.0, {}, 100);
  timestep::print_dtlog(65, 1.5, 0.1, 1.0, 0.1, 1.0, 1.0, 1.0, {}, 100);
  timestep::print_dtlog(65, 1.5, 0.1, 1.0, 1.0, 0.1, 1.0, 1.0, {}, 100);
  timestep::print_dtlog(65, 1.5, 0.1, 1.0, 1.0, 1.0, 0.1, 1.0, {}, 100);
  timestep::print_dtlog(65, 1.5, 0.1, 1.0, 1.0, 1.0, 1.0, 1.0, {.dtprint = 0.1}, 100);
  timestep::print_dtlog(65, 1.5, 0.1, 1.0, 1.0, 1.0, 1.0, 1.0, {.dtinj = 0.1}, 100);
  timestep::print_dtlog(65, 1.5, 0.1, 1.0, 1.0, 1.0, 1.0, 0.1, {}, 100);
  // No candidate equals dt here, which gives the label unknown, and the changed count is printed
  // again, all nine digits of it.
  timestep::print_dtlog(65, 1.5, 0.1, 1.0, 1.0, 1.0, 1.0, 1.0, {}, 123456789);
  const std::string head = " t =   1.5000     dt =  1.000E-01 ";
  EXPECT_EQ(out.str(), head + "(force), np = 100\n" + head + "(courant)\n" + head + "(tolv)\n" + head +
                           "(dtmax)\n" + head + "(dtprint)\n" + head + "(dtinject)\n" + head + "(radiation)\n" +
                           head + "(unknown), np = 123456789\n");
}

}  // namespace
}  // namespace corvane
