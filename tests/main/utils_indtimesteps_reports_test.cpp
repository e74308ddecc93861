// Reports of the block timesteps: CPU time per bin, the sub-step log line, the efficiency
// of individual timesteps and the two tables of particles and time per bin.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/utils_indtimesteps.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

using testing_opts::lines_of;
using testing_opts::unit_capture;
using timeperbin_t = fort::arr<float, timestep_ind::maxbins + 1, 0>;

TEST(TimestepReports, TimeChargedToTheShallowestDueBin) {
  // Pairs of istepfrac and expected bin, with 3 as the deepest bin. Bin b is due when istepfrac is
  // a multiple of 2^(3-b): 4 gives bin 1, 6 gives bin 2, the odd 5 only bin 3, and both 8 and 0
  // give bin 0.
  const int cases[][2] = {{8, 0}, {4, 1}, {6, 2}, {5, 3}, {0, 0}};
  timeperbin_t timeperbin{};
  for (const auto& c : cases) {
    int inbin = -1;
    timestep_ind::update_time_per_bin(0.5f, c[0], 3, timeperbin, inbin);
    EXPECT_EQ(inbin, c[1]) << "istepfrac " << c[0];
  }
  // Bin 0 was charged twice, for 8 and for 0, so the times add up to 0.5 + 0.5 = 1.
  EXPECT_FLOAT_EQ(timeperbin(0), 1.0f);
  EXPECT_FLOAT_EQ(timeperbin(1), 0.5f);
  EXPECT_FLOAT_EQ(timeperbin(3), 0.5f);
}

TEST(TimestepReports, SubStepLogNamesTheParticleNumberWhenItChanges) {
  // nplast holds the particle number last logged and outlives a call, so without this reset the
  // first line could lack its np field.
  timestep_ind::nplast = 0;
  unit_capture out(75);
  timestep_ind::print_dtlog_ind(75, 3, 8, 1.5, 0.25, 100, 0.5f, 1000);
  // This count does not fit in 32 bits, and the particle number is the same as before, so the np
  // field is dropped.
  timestep_ind::print_dtlog_ind(75, 4, 8, 1.75, 0.25, 123456789012LL, 12.0f, 1000);
  timestep_ind::print_dtlog_ind(75, 5, 8, 2.0, 0.25, 7, 0.5f, 999);
  EXPECT_EQ(out.str(),
            "> step 3 / 8 t = 1.500000 dt = 0.25 moved 100 in 0.50 cpu-s < | np = 1000 |\n"
            "> step 4 / 8 t = 1.750000 dt = 0.25 moved 123456789012 in 12 cpu-s <\n"
            "> step 5 / 8 t = 2.000000 dt = 0.25 moved 7 in 0.50 cpu-s < | np = 999 |\n");
  // a first line with no particles says nothing of them
  timestep_ind::nplast = 0;
  unit_capture out2(75);
  timestep_ind::print_dtlog_ind(75, 1, 1, 0.0, 1.0, 0, 0.0f, 0);
  EXPECT_EQ(out2.str().find("np ="), std::string::npos);
  timestep_ind::nplast = 0;
}

TEST(TimestepReports, EfficiencyOfIndividualTimesteps) {
  // tall is carried from call to call: the full step stores 4 in it, and the later calls measure
  // their own time against that.
  float tall = 0.0f;
  unit_capture out(6);
  // a full step only stores its time
  timestep_ind::print_dtind_efficiency(1, 1000, 1000, tall, 4.0f, 1);
  EXPECT_FLOAT_EQ(tall, 4.0f);
  EXPECT_EQ(out.str(), "");
  // half the particles in a quarter of the time
  timestep_ind::print_dtind_efficiency(1, 1000, 500, tall, 1.0f, 2);
  // Half the particles in 1/4 of the time is 0.5 / 0.25 = 200%. The rates are 1000 / 4 = 250 for
  // the full step and 500 / 1 = 500 for this one.
  EXPECT_EQ(out.str(),
            " 0.00M particles per second, IND TIMESTEPS efficiency:200.00%\n"
            "\n"
            "  particles per second (last full step) :        250.0s\n"
            "  particles per second (ave. all steps) :        500.0s\n");
  out.os.str("");
  timestep_ind::print_dtind_efficiency(2, 1000, 500, tall, 1.0f, 3);
  EXPECT_EQ(out.str(), " (moved  50.00% of particles in  25.00% of time, efficiency = 200.00%)\n");
  out.os.str("");
  // Three calls that must stay silent: the last argument 3 needs a first argument above 1, a
  // negative first argument mutes the report, and with no particles there is no fraction to form.
  timestep_ind::print_dtind_efficiency(1, 1000, 500, tall, 1.0f, 3);
  timestep_ind::print_dtind_efficiency(-1, 1000, 500, tall, 1.0f, 2);
  timestep_ind::print_dtind_efficiency(1, 0, 0, tall, 1.0f, 2);
  EXPECT_EQ(out.str(), "");
}

// Particles of the given types in the given bins, all alive.
struct binned_set {
  fort::vec<std::int8_t> iphase, ibin;
  fort::cols<double, 4> xyzh;
  // bins needs at least as many entries as types, whose size sets the particle number. The fort
  // arrays count from 1 and the vectors from 0, hence i - 1. A positive xyzh(4, i) makes the
  // particle count as alive.
  binned_set(const std::vector<int>& types, const std::vector<int>& bins)
      : iphase(static_cast<long>(types.size())), ibin(static_cast<long>(types.size())),
        xyzh(static_cast<long>(types.size())) {
    for (long i = 1; i <= iphase.size(); ++i) {
      iphase(i) = static_cast<std::int8_t>(types[static_cast<std::size_t>(i - 1)]);
      ibin(i) = static_cast<std::int8_t>(bins[static_cast<std::size_t>(i - 1)]);
      xyzh(4, i) = 1.0;
    }
  }
  std::string summary(int nbinmax, const timeperbin_t& timeperbin) const {
    unit_capture out(6);
    timestep_ind::write_binsummary(static_cast<int>(iphase.size()), static_cast<std::int8_t>(nbinmax), 1.0,
                                   timeperbin, iphase, ibin, xyzh);
    // Warnings may be held back until they are flushed, so this has to come before the captured
    // text is read.
    io::flush_warnings(true);
    return out.str();
  }
};

// Bins without a given value stay at zero; the table has room for bins 0 to maxbins.
timeperbin_t times(std::vector<float> t) {
  timeperbin_t tp{};
  for (std::size_t b = 0; b < t.size(); ++b) tp(static_cast<long>(b)) = t[b];
  return tp;
}

TEST(TimestepReports, BinTableOfGasOnly) {
  const binned_set set({1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 0, 1, 1, 1, 2, 2, 3});
  const std::string dashes(49, '-');
  // Particle fractions are out of 10 and time fractions out of 1 + 1 + 2 + 4 = 8, so bin 3 shows
  // 1/10 = 10% and 4/8 = 50%. The step halves from bin to bin, starting at 1.
  EXPECT_EQ(lines_of(set.summary(3, times({1, 1, 2, 4}))),
            (std::vector<std::string>{
                dashes,
                "| bin |    dt    |   npart  |   frac  | cpufrac |",
                dashes,
                "|  0    1.000E+00          4   40.00%   12.50% |",
                "|  1    5.000E-01          3   30.00%   12.50% |",
                "|  2    2.500E-01          2   20.00%   25.00% |",
                "|  3    1.250E-01          1   10.00%   50.00% |",
                dashes,
            }));
}

TEST(TimestepReports, BinTableByType) {
  // A live particle of type 4 beside the gas is enough to switch to the table with a column for
  // each of the two types.
  const binned_set set({1, 1, 1, 4, 1, 4, 1, 1}, {0, 0, 0, 0, 1, 1, 2, 2});
  const std::string dashes(71, '-');
  EXPECT_EQ(lines_of(set.summary(2, times({2, 1, 1}))),
            (std::vector<std::string>{
                dashes,
                "| bin |    dt    | n(gas)   | n(star)  |    npart |   frac  | cpufrac |",
                dashes,
                "|  0    1.000E+00          3          1          4   50.00%    50.00% |",
                "|  1    5.000E-01          1          1          2   25.00%    25.00% |",
                "|  2    2.500E-01          2          0          2   25.00%    25.00% |",
                dashes,
            }));
}

// 735 of 1568 particles are 46.875% exactly, which f6.2 rounds to 46.88 (and the product
// with a rounded 1/1568 to 46.87)
TEST(TimestepReports, ParticleFractionsAreTheQuotientOfTheCounts) {
  for (const int star : {0, 1}) {  // the simple table, and the table by type
    std::vector<int> types(1568, 1), bins(1568, 1);
    for (int i = 0; i < 735; ++i) bins[static_cast<std::size_t>(i)] = 0;
    if (star == 1) types[0] = 4;
    const auto text = binned_set(types, bins).summary(1, times({1, 1}));
    EXPECT_NE(text.find("735   46.88%"), std::string::npos) << text;
    // The other 833 particles are 53.125% exactly. Both values are ties in the last digit and go
    // to the even one, up to 46.88 but down to 53.12.
    EXPECT_NE(text.find("833   53.12%"), std::string::npos) << text;
    EXPECT_EQ(text.find("n(star)") != std::string::npos, star == 1) << text;
  }
}

TEST(TimestepReports, BinBeyondTheDeepestIsReportedAndLeftOut) {
  const binned_set set({1, 1, 1, 1}, {0, 1, 1, 5});
  const auto text = set.summary(1, times({}));
  EXPECT_NE(text.find("write_bin: timestep bin exceeds maximum"), std::string::npos) << text;
  // counted among the live particles but in no bin: 25% + 50%; no CPU time gives 0.00
  EXPECT_NE(text.find("|  0    1.000E+00          1   25.00%    0.00% |"), std::string::npos) << text;
  EXPECT_NE(text.find("|  1    5.000E-01          2   50.00%    0.00% |"), std::string::npos) << text;
}

}  // namespace
}  // namespace corvane
