// Runtime-input glue of the ionisation library: the completeness thresholds of the reader,
// the two option blocks, and the mean molecular weight handed to the equation of state.
#include "main/kelda_supplement.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "lib/kelda/src/kelda.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/options.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

class KeldaOptions : public ::testing::Test {
 protected:
  // Also called at the start of each table row and of a second phase inside a test, so it has to
  // restore a usable state however far the settings have drifted. It does not touch imatch,
  // igotall or ierr.
  void SetUp() override {
    kelda::set_defaults_kelda();
    kelda_sup::reset_read_counts_kelda();
    options::set_default_options();
  }
  void TearDown() override { SetUp(); }
  bool imatch = false, igotall = false;
  // A matched key with a readable value replaces this marker by 0, while an unmatched key leaves
  // it standing, so -7 after a read shows that the reader kept its hands off ierr.
  int ierr = -7;
  void read(const std::string& key, const std::string& value) {
    kelda_sup::read_options_kelda(key, value, imatch, igotall, ierr);
  }
  // n accepted ordinary keys (threshold 5 each)
  void accept(int n) {
    // Repeats count as well: the reader adds one for an accepted key without asking whether it was
    // seen before, so n reads of the same key raise the count by n.
    for (int i = 0; i < n; ++i) read("fdg", "0.01");
  }
  // The text depends on the current kelda variables, so a test sets those first and calls this
  // afterwards.
  static std::string block() { return testing_opts::written(kelda_sup::write_options_kelda); }
};

TEST_F(KeldaOptions, ThresholdOfTheKeyOfEachCall) {
  struct row {
    const char* what;
    std::vector<std::pair<std::string, std::string>> before;  // settings read first
    int accepted_before;                                       // further ordinary keys
    std::string key, value;
    bool igotall;
  };
  // The running count is compared with a threshold chosen by the key just read, so paired rows
  // differ by one key. An unknown key is held to 5 and adds nothing itself: four keys before it
  // give false, five give true. For eta_const_type 1 the rows fit 5 plus 2 for Hall plus 4 for
  // ambipolar, hence 7, 9 and 11. Type 2 needs 5 without terms and 8 with all three.
  const row rows[] = {
      {"four keys then an unknown key", {}, 4, "unknown", "1", false},
      {"five keys then an unknown key", {}, 5, "unknown", "1", true},
      {"eta_const_type 1 as the tenth key", {}, 9, "eta_const_type", "1", false},
      {"eta_const_type 1 as the eleventh key", {}, 10, "eta_const_type", "1", true},
      {"eta_const_type 1 with Hall alone needs 7", {{"use_ohm", "F"}, {"use_ambi", "F"}}, 6, "eta_const_type", "1",
       true},
      {"eta_const_type 1 with Hall alone as the sixth key", {{"use_ohm", "F"}, {"use_ambi", "F"}}, 5,
       "eta_const_type", "1", false},
      {"eta_const_type 1 with ambipolar alone needs 9", {{"use_ohm", "F"}, {"use_hall", "F"}}, 8, "eta_const_type",
       "1", true},
      {"eta_const_type 1 with ambipolar alone as the eighth key", {{"use_ohm", "F"}, {"use_hall", "F"}}, 7,
       "eta_const_type", "1", false},
      {"eta_const_type 2 as the eighth key", {}, 7, "eta_const_type", "2", true},
      {"eta_const_type 2 as the seventh key", {}, 6, "eta_const_type", "2", false},
      {"eta_const_type 2 without terms needs 5", {{"use_ohm", "F"}, {"use_hall", "F"}, {"use_ambi", "F"}}, 4,
       "eta_const_type", "2", true},
      {"eta_const_type 2 without terms as the fourth key", {{"use_ohm", "F"}, {"use_hall", "F"}, {"use_ambi", "F"}},
       3, "eta_const_type", "2", false},
      {"ion_rays T as the ninth key", {}, 8, "ion_rays", "T", false},
      {"ion_rays T as the tenth key", {}, 9, "ion_rays", ".true.", true},
      {"ion_rays F as the fifth key", {}, 4, "ion_rays", "F", true},
      {"ion_rays F as the fourth key", {}, 3, "ion_rays", "F", false},
      {"eta_constant F needs 8", {}, 7, "eta_constant", "F", true},
      {"eta_constant F as the seventh key", {}, 6, "eta_constant", "F", false},
      {"eta_constant T needs 6", {}, 5, "eta_constant", "T", true},
      {"eta_constant T as the fifth key", {}, 4, "eta_constant", "T", false},
      {"use_massfrac T needs 7", {}, 6, "use_massfrac", "T", true},
      {"use_massfrac T as the sixth key", {}, 5, "use_massfrac", "T", false},
      {"use_massfrac F needs 5", {}, 4, "use_massfrac", "F", true},
      {"use_massfrac F as the fourth key", {}, 3, "use_massfrac", "F", false},
      {"g_cnst F needs 7", {}, 6, "g_cnst", "F", true},
      {"g_cnst F as the sixth key", {}, 5, "g_cnst", "F", false},
      {"g_cnst T needs 6", {}, 5, "g_cnst", "T", true},
      {"g_cnst T as the fifth key", {}, 4, "g_cnst", "T", false},
  };
  for (const row& r : rows) {
    // Without this the count and the use_ switches would run on from the row before: the second
    // row would start at 4 instead of 0, and an "F" for use_ohm would lower the threshold of later
    // rows.
    SetUp();
    // These go through the reader, so they both switch terms off before the threshold is worked
    // out and add to the count.
    for (const auto& [k, v] : r.before) read(k, v);
    // accepted_before is the total, settings included, so they are taken off here. With 6 and two
    // settings, four reads of fdg follow and the row's own key is the seventh.
    accept(r.accepted_before - static_cast<int>(r.before.size()));
    read(r.key, r.value);
    EXPECT_EQ(igotall, r.igotall) << r.what;
  }
}

TEST_F(KeldaOptions, KeysValuesAndErrors) {
  read("zeta", "3.0e-18");
  EXPECT_TRUE(imatch);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(kelda::zeta_cgs, 3.0e-18);
  read("C_AD", "0.2");
  EXPECT_EQ(kelda::c_ad, 0.2);
  // The reads above left 0 here, so the marker is put back to show that the unmatched key does not
  // write to ierr.
  ierr = -7;
  read("c_ad", "0.3");  // keys are matched with their case
  EXPECT_FALSE(imatch);
  EXPECT_EQ(ierr, -7);
  EXPECT_EQ(kelda::c_ad, 0.2);
  read(" fdg", "0.5");  // a leading blank prevents a match
  EXPECT_FALSE(imatch);
  read("eta_const_type", "3");
  EXPECT_EQ(kelda::eta_const_type, 3);
  read("g_cnst", ".false.");
  EXPECT_FALSE(kelda::g_cnst);
  // The four are zeta, C_AD, eta_const_type and g_cnst; the two spellings that did not match are
  // not counted.
  EXPECT_EQ(kelda_sup::ngot, 4);

  // an unreadable value still counts as accepted; a non-finite one is refused
  read("fdg", "lots");
  EXPECT_TRUE(imatch);
  EXPECT_NE(ierr, 0);
  // A failed conversion leaves the variable at its default instead of storing a partial value.
  EXPECT_EQ(kelda::fdg, 0.01);
  // 1e999 is beyond the range of a double, so it cannot become a finite value; the default of 3.0
  // must survive.
  read("rho_bulk", "1e999");
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(kelda::rho_bulk, 3.0);
  // Both failed reads were counted, 4 + 2 = 6, so completeness says nothing about whether the
  // values were good. That is what ierr is for.
  EXPECT_EQ(kelda_sup::ngot, 6);
}

// Keeps the order of the block, so comparisons with the result check the sequence of the keys as
// well as their presence.
std::vector<std::string> keys_of(const std::string& block) {
  std::vector<std::string> keys;
  for (const auto& [k, v] : testing_opts::option_pairs(block)) keys.push_back(k);
  return keys;
}

TEST_F(KeldaOptions, BlocksForTheDefaults) {
  const std::string b = block();
  const auto lines = testing_opts::lines_of(b);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "");
  EXPECT_EQ(lines[1], "# options controlling non-ideal MHD");
  // Names are right-aligned to end at column 20, and a logical is written as T, one of the forms
  // the reader takes.
  EXPECT_EQ(lines[2], "             use_ohm =           T    ! Calculate the coefficient for Ohmic resistivity");
  EXPECT_EQ(lines[7], "");
  EXPECT_EQ(lines[8], "# options controlling ionisation");
  EXPECT_EQ(lines[9], "            ion_rays =           T    ! Include ionisation from cosmic");
  EXPECT_EQ(keys_of(b), (std::vector<std::string>{"use_ohm", "use_hall", "use_ambi", "eta_constant", "C_nimhd",
                                                   "ion_rays", "ion_thermal", "use_massfrac", "g_cnst", "fdg",
                                                   "rho_bulk", "a0_grain", "zeta", "mass_MionR_mp"}));
  EXPECT_NE(b.find("! cosmic ray ionisation rate (s^-1)\n"), std::string::npos);
  EXPECT_NE(b.find("! metallic ion mass (m_proton)\n"), std::string::npos);
}

TEST_F(KeldaOptions, BlocksByMode) {
  using keys = std::vector<std::string>;
  kelda::eta_constant = true;
  kelda::eta_const_type = 4;
  // With constant coefficients the ionisation block is left out entirely, and type 4 adds no
  // coefficient keys of its own.
  EXPECT_EQ(keys_of(block()), (keys{"use_ohm", "use_hall", "use_ambi", "eta_constant", "eta_const_type", "C_nimhd"}));
  EXPECT_EQ(block().find("# options controlling ionisation"), std::string::npos);
  kelda::eta_const_type = 1;
  EXPECT_EQ(keys_of(block()), (keys{"use_ohm", "use_hall", "use_ambi", "eta_constant", "eta_const_type", "n_e_cnst",
                                    "hall_lt_zero", "gamma_AD", "rho_i_cnst", "rho_n_cnst", "alpha_AD", "C_nimhd"}));
  kelda::eta_const_type = 3;
  // Switching a term off removes its coefficient, yet the use_hall switch itself is still written
  // so that the choice can be read back.
  kelda::use_hall = false;
  const std::string b3 = block();
  EXPECT_EQ(keys_of(b3), (keys{"use_ohm", "use_hall", "use_ambi", "eta_constant", "eta_const_type", "C_OR", "C_AD",
                               "C_nimhd"}));
  EXPECT_NE(b3.find("! constant coefficient for ohmic resistivity\n"), std::string::npos);
  // The wording of a coefficient's description follows the type, constant for 3 and semi-constant
  // for 2.
  kelda::eta_const_type = 2;
  EXPECT_NE(block().find("! semi-constant coefficient for ambipolar diffusion\n"), std::string::npos);

  // Leaves the constant mode, which would otherwise hide the ionisation keys tested next.
  SetUp();
  kelda::use_massfrac = true;
  // Unequal grain sizes replace a0_grain by the pair an_grain and ax_grain, just as mass fractions
  // add massfrac_X and massfrac_Y.
  kelda::g_cnst = false;
  EXPECT_EQ(keys_of(block()),
            (keys{"use_ohm", "use_hall", "use_ambi", "eta_constant", "C_nimhd", "ion_rays", "ion_thermal",
                  "use_massfrac", "massfrac_X", "massfrac_Y", "g_cnst", "fdg", "rho_bulk", "an_grain", "ax_grain",
                  "zeta", "mass_MionR_mp"}));
  // With cosmic rays off, the grain keys, zeta and the ion mass disappear, while the mass
  // fractions stay.
  kelda::ion_rays = false;
  EXPECT_EQ(keys_of(block()), (keys{"use_ohm", "use_hall", "use_ambi", "eta_constant", "C_nimhd", "ion_rays",
                                    "ion_thermal", "use_massfrac", "massfrac_X", "massfrac_Y"}));
}

TEST_F(KeldaOptions, WrittenBlockReadsBackComplete) {
  kelda::g_cnst = false;
  kelda::fdg = 0.02;
  kelda::zeta_cgs = 2.5e-17;
  const auto pairs = testing_opts::option_pairs(block());
  // The text has already been taken, so after this reset the changed values can come back only
  // through the reader.
  kelda::set_defaults_kelda();
  for (const auto& [k, v] : pairs) {
    read(k, v);
    EXPECT_TRUE(imatch) << k;
    EXPECT_EQ(ierr, 0) << k;
  }
  // This is the answer to the last key read, since igotall is worked out again as the keys come
  // in.
  EXPECT_TRUE(igotall);
  EXPECT_FALSE(kelda::g_cnst);
  EXPECT_EQ(kelda::fdg, 0.02);
  EXPECT_EQ(kelda::zeta_cgs, 2.5e-17);
}

TEST_F(KeldaOptions, ConsistentMeanMolecularWeight) {
  int changed = 0;
  double gmw_old = -1.0, gmw_new = -1.0;
  eos::set_defaults_eos();  // the gas's mean molecular weight at its default, 2.381
  // Equal weights are the case with nothing to do: the flag and both reported values must keep
  // what the caller put in them.
  kelda::meanmolmass = eos::gmw;
  kelda_sup::use_consistent_gmw(changed, gmw_old, gmw_new);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(gmw_old, -1.0);
  EXPECT_EQ(gmw_new, -1.0);

  kelda::meanmolmass = 2.31;
  kelda_sup::use_consistent_gmw(changed, gmw_old, gmw_new);
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(gmw_old, 2.381);
  // On a mismatch the ionisation library's value wins: it overwrites eos::gmw, and the value it
  // replaced is handed back for reporting.
  EXPECT_EQ(gmw_new, 2.31);
  EXPECT_EQ(eos::gmw, 2.31);
  // Undoes the 2.31 written into the equation of state, which later tests would otherwise see.
  eos::set_defaults_eos();
}

}  // namespace
}  // namespace corvane
