// The run summary: recording of events, the conditions of each box and the exact layout of
// the printout, every line 78 characters wide.
#include "main/utils_summary.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

using testing_opts::lines_of;
using testing_opts::unit_capture;
namespace s = io_summary;

class RunSummary : public ::testing::Test {
 protected:
  // The records live in the variables of io_summary and outlast a test, so they are cleared on
  // both sides of each one.
  void SetUp() override { s::summary_initialise(); }
  void TearDown() override { s::summary_initialise(); }
  // Counts n steps of the run and adds wall to the total wall time for each. Without at least one
  // counted step summary_printout does nothing, so most tests call this before they print.
  static void count_steps(int n, float wall) {
    for (int k = 0; k < n; ++k) s::summary_counter(s::iosum_nreal, wall);
  }
  // The capture has to be on the unit that is printed to. A printout also clears the records, so a
  // second call does not give the same text.
  static std::string printout(int nptmass) {
    unit_capture out(74);
    s::summary_printout(74, nptmass);
    return out.str();
  }
};

const std::string rule(78, '-');

// One event in every box, two sink candidates, accretion onto two sinks and failures.
void record_everything() {
  s::summary_variable("dt", s::iosumdtf, 10, 2.0);
  // With the event before, this gives means of 15 particles and a factor of 3. Without a maxvalue
  // the value itself counts as the maximum; here 5 is given and wins over 4.
  s::summary_variable("dt", s::iosumdtf, 20, 4.0, {.maxvalue = 5.0});
  s::summary_variable("dt", s::iosumdtv, 7, 1.5);
  // The values within each row of the table differ, so that a number in the wrong column shows up.
  // The row Nsts reads 120, 3, 4 and 5 from iosumstsnn, iosumstse, iosumsts and iosumstsi.
  s::summary_variable("sts", s::iosumstse, 0, 3.0);
  s::summary_variable("sts", s::iosumsts, 0, 4.0);
  s::summary_variable("sts", s::iosumstsi, 0, 5.0);
  s::summary_variable("sts", s::iosumstsnn, 0, 120.0);
  s::summary_variable("sts", s::iosumstsm, 0, 6.0);
  s::summary_variable("sts", s::iosumstsr, 0, 7.0);
  s::summary_variable("sts", s::iosumstsri, 0, 8.0);
  s::summary_variable("sts", s::iosumstsnm, 0, 64.0);
  s::summary_variable("sts", s::iosumstsd, 0, 2.0);
  s::summary_variable("sts", s::iosumstsdi, 0, 1.0);
  s::summary_variable("sts", s::iosumstsns, 0, 10.0);
  s::summary_variable("sts", s::iosumstso, 0, 9.0);
  s::summary_variable("sts", s::iosumstsoi, 0, 3.0);
  s::summary_variable("sts", s::iosumstsnl, 0, 11.0);
  s::summary_variable("ext", s::iosumextr, 4, 2.5, {.maxvalue = 3.5});
  // Only maxima are recorded, so the shortest dt goes in as its inverse: 1000 is printed as a
  // minimum of 1.000E-03.
  s::summary_variable("ext", s::iosumextt, 0, 0.01, {.maxvalue = 1000.0});
  s::summary_variable("dust", s::iosumdgs, 5, 12.5);
  s::summary_variable("dust", s::iosumdge, 6, 20.0);
  s::summary_variable("dust", s::iosumdgr, 8, 1.25);
  s::summary_variable("tolv", s::iosumtvi, 0, 30.0);
  s::summary_variable("tolv", s::iosumtve, 0, 0.05);
  s::summary_variable("tolv", s::iosumtvv, 0, 1.5e3);
  s::summary_variable("wake", s::iowake, 0, 17.0);
  // The second event makes the mean (17 + 40) / 2 = 28.5 and the maximum 40.
  s::summary_variable("wake", s::iowake, 0, 40.0);
  s::summary_variable("hupdn", s::iosumhup, 0, 3.0);
  s::summary_variable("hupdn", s::iosumhdn, 0, 12.0);
  // This call makes 501 the current candidate, and the failures that follow are booked to
  // whichever candidate is current, so the order of these calls matters.
  s::summary_variable_rhomax(501, 2.0e-12, 74, 2);
  s::summary_ptmass_fail(s::inosink_divv);
  s::summary_ptmass_fail(s::inosink_therm);
  s::summary_ptmass_fail(s::inosink_therm);
  s::summary_ptmass_fail(s::inosink_poten);
  s::summary_variable_rhomax(777, 3.5e-13, 74, 2);
  // 501 is already in the table, so its row is used again: its count goes to 2, and the lower
  // density leaves the maximum at 2e-12.
  s::summary_variable_rhomax(501, 1.0e-12, 74, 2);
  // The second index is the sink; the first picks the number accreted in this step (1) or the part
  // of it taken unconditionally (2).
  s::iosum_ptmass(1, 1) = 4;
  s::iosum_ptmass(2, 1) = 1;
  s::iosum_ptmass(1, 2) = 2;
  s::print_acc = true;
  // Closes the step by adding its counts to the totals and clearing them. Sink 1 then takes 6
  // more, for a total of 10 and a maximum of 6, while sink 2 stays at one step and 2 particles;
  // left uncleared, its 2 would be counted again.
  s::summary_accrete(2);
  s::iosum_ptmass(1, 1) = 6;
  s::summary_accrete(2);
  // Two steps with failures, 3 and 1, give a maximum of 3 and a total of 4.
  s::summary_accrete_fail(3);
  s::summary_accrete_fail(1);
}

TEST_F(RunSummary, EveryBoxLineByLine) {
  record_everything();
  // Three steps of 75 seconds are 225 seconds, printed as 3.750 minutes.
  count_steps(3, 75.0f);
  const std::vector<std::string> expected = {
      rule,
      "|** Number of steps since last summary:                      3             **|",
      "|** Wall time since last summary:                        3.750 minutes     **|",
      rule,
      "|* force: timesteps constraining dt compared to Courant by factor of:       *|",
      "| dt                 |  #times     | mean # part | mean fac    | max fac     |",
      "| dtforce (gas)      |            2|        15.00|         3.00|         5.00|",
      "| dtvisc             |            1|         7.00|         1.50|         1.50|",
      rule,
      "|* Super-timestepping                                                       *|",
      "|         |#     |      npart      |    N_used   |   N_real    | N_via ibin  |",
      "|         |times |  mean  |   max  |  mean | max |  mean | max |  mean | max |",
      "|  Nsts   |     1|   120.0|     120|    3.0|    3|    4.0|    4|    5.0|    5|",
      "|NstsNmega|     1|    64.0|      64|    6.0|    6|    7.0|    7|    8.0|    8|",
      "|Off N=N_s|     1|    10.0|      10|             |    2.0|    2|    1.0|    1|",
      "|Off N=N_b|     1|    11.0|      11|             |    9.0|    9|    3.0|    3|",
      rule,
      "|* Sub-Steps since dtextf < dthydro                                         *|",
      "|         |#     |N_substep|  dthydro/dtextf   |             dt              |",
      "|         |times |  mean   |   mean  |   max   |     mean     |     min      |",
      "|         |     1|    4.00 |    2.50 |    3.50 |    1.000E-02 |    1.000E-03 |",
      rule,
      "|* force: Dust warnings                                                     *|",
      "| regime  |  #times  | mean # part | mean %super |   max %super              |",
      "| Stokes  |         1|         5.00|        12.50|        12.50              |",
      "| Epstein |         1|         6.00|        20.00|        20.00              |",
      "|         |  #times  | mean # part |  mean fac   |   max fac                 |",
      "| h>cs*ts |         1|         8.00|         1.25|         1.25              |",
      rule,
      "|* velocity-dependent force; errmax & vmean for non-converged iteration     *|",
      "|#     |   iterations    |         errmax          |          vmean          |",
      "|times |  mean  |   max  |   mean     |    max     |    mean    |    max     |",
      "|    1 |  30.00 |     30 |  5.000E-02 |  5.000E-02 |  1.500E+03 |  1.500E+03 |",
      rule,
      "|* particles woken                                                          *|",
      "| #steps  | mean # part/step |  max # part/step                              |",
      "|        2|             28.50|               40                              |",
      rule,
      "|* dens: WARNING: restricted h jump                                         *|",
      "|direction|  #steps  | mean # part |  max # part                             |",
      "| up      |         1|         3.00|         3                               |",
      "| down    |         1|        12.00|        12                               |",
      rule,
      "|* ptmass: rhomax values & reasons for not becoming a sink particle         *|",
      "| part no |  #times  | # failures |max rho (cgs)|Reason & times failed       |",
      "|      501|         2|           3| 2.000000E-12|div v > 0:                 1|",
      "|         |          |            |             |E_therm/E_grav>0.5:        2|",
      "|         |          |            |             |Not pot_min:               1|",
      "|      777|         1|           0| 3.500000E-13|                            |",
      rule,
      "|* ptmass: number of accreted particles                                     *|",
      "| sink no |  # steps | max # acc  | total # | # unconditionally              |",
      "|         |  w/ acc  | per step   | accreted| accreted                       |",
      "|        1|         2|           6|       10|        1                       |",
      "|        2|         1|           2|        2|        0                       |",
      rule,
      "|* ptmass: particles within hacc that failed to accrete                     *|",
      "| # sinks | # steps  | max # fails| total #                                  |",
      "|         | w/ fails | per step   | fails                                    |",
      "|        2|         2|           3|        4                                 |",
      rule,
  };
  const auto lines = lines_of(printout(2));
  EXPECT_EQ(lines, expected);
  for (const auto& l : expected) EXPECT_EQ(l.size(), 78u) << l;
  // the printout cleared everything
  EXPECT_EQ(s::iosum_nstep(s::iosumdtf), 0);
  EXPECT_EQ(s::nrhomax, 0);
  EXPECT_FALSE(s::print_dt);
  // The first printout also cleared the step count, so this one has nothing to print.
  EXPECT_EQ(printout(2), "");
}

TEST_F(RunSummary, MoreThanFiveSinksShareOneRow) {
  // With more than five sinks the one shared row is filled from the first column, so only that
  // column is set.
  s::iosum_ptmass(1, 1) = 9;
  s::iosum_ptmass(2, 1) = 4;
  s::print_acc = true;
  s::summary_accrete(7);
  count_steps(1, 1.0f);
  const auto lines = lines_of(printout(7));
  // Four lines of header, three of title and column heads, the shared row and the closing rule.
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[7], "| ALL    7|         1|           9|        9|        4                       |");
  for (const auto& l : lines) EXPECT_EQ(l.size(), 78u) << l;
}

TEST_F(RunSummary, WallTimeUnits) {
  struct wall_case {
    float wall;
    const char* line;
  };
  // 60 seconds exactly is still given in seconds; 61 / 60 = 1.017 is in minutes and 3601 / 3600 =
  // 1.000 in hours.
  const wall_case cases[] = {
      {60.0f, "|** Wall time since last summary:                       60.000 seconds     **|"},
      {61.0f, "|** Wall time since last summary:                        1.017 minutes     **|"},
      {3601.0f, "|** Wall time since last summary:                        1.000 hours       **|"},
  };
  for (const auto& c : cases) {
    // One event is recorded because a summary with no box to show prints nothing, not even its
    // header with the wall time.
    s::summary_variable("wake", s::iowake, 0, 1.0);
    count_steps(1, c.wall);
    const auto lines = lines_of(printout(0));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[2], c.line);
  }
}

TEST_F(RunSummary, NothingCountedNothingPrintedOrCleared) {
  s::summary_variable("dt", s::iosumdtc, 3, 2.0);
  // With no step counted the call returns before it clears anything, so the event is kept for a
  // later summary.
  EXPECT_EQ(printout(0), "");
  EXPECT_EQ(s::iosum_nstep(s::iosumdtc), 1);
  EXPECT_TRUE(s::print_dt);
}

TEST_F(RunSummary, NoBoxToPrintStillClears) {
  // The values are stored by index whatever the key says; the key only chooses which print flag is
  // set, and this one matches none.
  s::summary_variable("other", s::iosumdtc, 3, 2.0);
  EXPECT_FALSE(s::print_dt);
  EXPECT_EQ(s::iosum_nstep(s::iosumdtc), 1);
  count_steps(2, 1.0f);
  // Unlike the case with no steps, the two counted here let the call go through to the clearing,
  // although there is no box to print.
  EXPECT_EQ(printout(0), "");
  EXPECT_EQ(s::iosum_nstep(s::iosumdtc), 0);
  EXPECT_EQ(s::iosum_npart(s::iosumdtc), 0);
  // an entry recorded under an unknown key shows once another call sets the flag
  s::summary_variable("other", s::iosumdtc, 3, 2.0);
  // The key "dt" sets print_dt, and the box then also shows the dtcool entry that was stored
  // without a flag.
  s::summary_variable("dt", s::iosumdtv, 1, 1.0);
  count_steps(1, 1.0f);
  EXPECT_NE(printout(0).find("| dtcool             |            1|"), std::string::npos);
}

TEST_F(RunSummary, EventsThatAddParticlesButNoStep) {
  // With addnval the value is added to the particle number and no step is counted: ten events of 2
  // + 1 make 30 particles, while the values alone sum to 10.
  for (int k = 0; k < 10; ++k) s::summary_variable("wake", s::iowake, 2, 1.0, {.addnval = true});
  EXPECT_EQ(s::iosum_nstep(s::iowake), 0);
  EXPECT_EQ(s::iosum_npart(s::iowake), 30);
  EXPECT_DOUBLE_EQ(s::iosum_ave(s::iowake), 10.0);
}

TEST_F(RunSummary, PrintInterval) {
  EXPECT_FALSE(s::summary_printnow());
  count_steps(4, 0.0f);
  EXPECT_FALSE(s::summary_printnow());
  // With an interval of 2 the four counted steps call for a print, and the fifth, not being a
  // multiple of 2, does not.
  s::iosum_print = 2;
  EXPECT_TRUE(s::summary_printnow());
  count_steps(1, 0.0f);
  EXPECT_FALSE(s::summary_printnow());
}

TEST_F(RunSummary, FullCandidateTablePrintsEarly) {
  // The counted step lets the early printout go through; the next test shows what happens without
  // it.
  count_steps(1, 1.0f);
  for (int k = 1; k <= s::maxrhomx; ++k) s::summary_variable_rhomax(100 + k, 1.0, 74, 1);
  EXPECT_EQ(s::nrhomax, s::maxrhomx);
  unit_capture out(74);
  // The table has no free row for a new particle, so it is printed and cleared first, and 999 then
  // takes row 1.
  s::summary_variable_rhomax(999, 2.0, 74, 1);
  const auto lines = lines_of(out.str());
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[1], "|** Printing EARLY since nrhomax > maxrhomx in ptmass                      **|");
  // Five header lines including the early notice, the title and column heads, one line for each of
  // 32 candidates without failures, and the closing rule.
  EXPECT_EQ(lines.size(), 5u + 2u + 32u + 1u);
  EXPECT_EQ(s::nrhomax, 1);
  EXPECT_EQ(s::iosum_rxi(1), 999);
  EXPECT_EQ(s::iosum_rxp(1), 1);
  EXPECT_FALSE(s::print_early);
}

TEST_F(RunSummary, FullCandidateTableWithNoCountedStepStartsAfresh) {
  for (int k = 1; k <= s::maxrhomx; ++k) {
    s::summary_variable_rhomax(100 + k, 1.0, 74, 1);
    // A failure for each candidate puts a count in every row, so a row taken over without being
    // cleared would show it below.
    s::summary_ptmass_fail(s::inosink_h);
  }
  unit_capture out(74);
  s::summary_variable_rhomax(999, 2.0, 74, 1);
  EXPECT_EQ(out.str(), "");
  // The printout turned back for want of a counted step and cleared nothing, so the flag is still
  // set; the table has to be emptied separately, or 999 would have no row.
  EXPECT_TRUE(s::print_early);
  EXPECT_EQ(s::nrhomax, 1);
  EXPECT_EQ(s::iosum_rxi(1), 999);
  EXPECT_EQ(s::iosum_rxp(1), 1);
  EXPECT_DOUBLE_EQ(s::iosum_rxa(1), 2.0);
  EXPECT_EQ(s::iosum_rxf(s::inosink_h, 1), 0);
  EXPECT_EQ(s::iosum_rxp(2), 0);
}

TEST_F(RunSummary, SinkFailureBeforeAnyCandidateIsIgnored) {
  // Zero means that there is no current candidate. The rows start at 1, so a failure booked now
  // would write outside the table.
  s::iosum_isink = 0;
  s::summary_ptmass_fail(s::inosink_divv);
  EXPECT_EQ(s::nrhomax, 0);
  s::summary_variable_rhomax(5, 1.0, 74, 1);
  s::summary_ptmass_fail(s::inosink_divv);
  EXPECT_EQ(s::iosum_rxf(s::inosink_divv, 1), 1);
}

TEST_F(RunSummary, AccretionFailures) {
  // A step with no failures is no event and must not switch the box on.
  s::summary_accrete_fail(0);
  EXPECT_FALSE(s::print_afail);
  s::summary_accrete_fail(5);
  s::summary_accrete_fail(2);
  EXPECT_TRUE(s::print_afail);
  // The three entries are the steps with failures, their total 5 + 2 = 7 and the largest in one
  // step, 5, which the later 2 does not replace.
  EXPECT_EQ(s::accretefail(1), 2);
  EXPECT_EQ(s::accretefail(2), 7);
  EXPECT_EQ(s::accretefail(3), 5);
}

}  // namespace
}  // namespace corvane
