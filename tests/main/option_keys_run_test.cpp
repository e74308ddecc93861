// The walks of the option blocks of the sink particles, of the sinks' radiation, of the
// ionisation library and of the run's own keys: each block's rows against its own writer and
// reader.
#include <gtest/gtest.h>

#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <variant>
#include <vector>

#include "kept_values.hpp"
#include "lib/kelda/src/kelda.hpp"
#include "main/cooling.hpp"
#include "main/damping.hpp"
#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/infile_utils.hpp"
#include "main/kelda_supplement.hpp"
#include "main/linklist.hpp"
#include "main/option_keys.hpp"
#include "main/options.hpp"
#include "main/ptmass.hpp"
#include "main/ptmass_radiation.hpp"
#include "main/readwrite_infile.hpp"
#include "main/timestep.hpp"
#include "option_block_testing.hpp"
#include "option_key_walk.hpp"

namespace corvane {
namespace {

using infile_utils::option_key;

// Gives a row's variable a value other than its default: one more, or the other logical.
void changed(const option_key& k) {
  std::visit(
      [](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, bool>) {
          *p = !*p;
        } else if constexpr (std::is_arithmetic_v<T>) {
          *p = static_cast<T>(*p + 1);
        }
      },
      k.var);
}

TEST(OptionKeyBlocks, Ptmass) {
  const testing_opts::kept_rows kept(ptmass::option_keys_ptmass());
  // the creation options are all written while sinks may be created
  testing_opts::walk_key_block({
      .block = "ptmass",
      .keys = ptmass::option_keys_ptmass(),
      .write =
          [](int iu, int icreate) {
            ptmass::icreate_sinks = icreate;
            ptmass::write_options_ptmass(iu);
          },
      .read = ptmass::read_options_ptmass,
      .reset_counts = ptmass::reset_read_counts_ptmass,
      .set_defaults = ptmass::set_defaults_ptmass,
      .choices = {0, 1},
  });
}

TEST(OptionKeyBlocks, PtmassRadiation) {
  const testing_opts::kept_rows kept(ptmass_radiation::option_keys_ptmass_radiation());
  testing_opts::walk_key_block({
      .block = "ptmass_radiation",
      .keys = ptmass_radiation::option_keys_ptmass_radiation(),
      .write =
          [](int iu, int method) {
            ptmass_radiation::isink_radiation = method;
            ptmass_radiation::write_options_ptmass_radiation(iu);
          },
      .read = ptmass_radiation::read_options_ptmass_radiation,
      .reset_counts = ptmass_radiation::reset_read_counts_ptmass_radiation,
      .set_defaults = ptmass_radiation::set_defaults_ptmass_radiation,
      .choices = {0, 1, 2},
  });
}

// The choices of the ionisation library's blocks: constant coefficients of the physical and of
// the constant type, and the ionisation model with its composition and grain forms. Type 2
// writes its coefficients' comments as semi-constant ones, which its own tests check.
TEST(OptionKeyBlocks, Kelda) {
  const testing_opts::kept_rows kept(kelda_sup::option_keys_kelda());
  testing_opts::walk_key_block({
      .block = "kelda",
      .keys = kelda_sup::option_keys_kelda(),
      .write =
          [](int iu, int choice) {
            kelda::eta_constant = choice == 1 || choice == 2;
            kelda::eta_const_type = choice == 1 ? kelda::icnstphys : kelda::icnst;
            kelda::use_massfrac = choice == 3;
            kelda::g_cnst = choice != 3;
            kelda::ion_rays = choice != 4;
            kelda_sup::write_options_kelda(iu);
          },
      .read = kelda_sup::read_options_kelda,
      .reset_counts = kelda_sup::reset_read_counts_kelda,
      .set_defaults = kelda::set_defaults_kelda,
      .choices = {0, 1, 2, 3, 4},
  });
}

// The run's own keys, written by the writer of the whole file (to the log, so that no file is
// opened), with and without the supplementary run-time block, and with every key the blocks
// leave out given a value other than its default; the keys of the other modules' blocks in it
// are theirs.
TEST(OptionKeyBlocks, RunOwnKeys) {
  namespace rwi = readwrite_infile;
  const testing_opts::kept_rows kept(rwi::option_keys_infile());
  const testing_util::kept_values<bool> kept_block(rwi::incl_runtime2);
  std::set<std::string> others = {"logfile", "dumpfile"};
  const std::string blocks = testing_opts::written([](int iu) {
    linklist::write_inopts_link(iu);
    damping::write_options_damping(iu, options::idamp);
    eos::write_options_eos(iu);
    cooling::write_options_cooling(iu);
    ptmass::write_options_ptmass(iu);
    externalforces::write_options_externalforces(iu, options::iexternalforce);
  });
  for (const auto& [key, value] : testing_opts::option_pairs(blocks)) others.insert(key);
  testing_opts::walk_key_block({
      .block = "run",
      .keys = rwi::option_keys_infile(),
      .write =
          [](int iu, int choice) {
            rwi::incl_runtime2 = choice == 1;
            if (choice == 2) {
              for (const option_key& k : rwi::option_keys_infile()) {
                if (k.rule == infile_utils::written::when_or_changed) changed(k);
              }
            }
            rwi::write_infile("walk.in", "walk01.log", "walk01.ev", "walk_00000.tmp", iu, iu);
          },
      .read =
          [](std::string_view k, std::string_view v, bool& m, bool& g, int& e) {
            // the value as the line reader hands it on: a wall time becomes its seconds
            std::string name, value;
            int ierr_line = 0;
            infile_utils::read_inopt_from_line(std::string(k) + " = " + std::string(v), name, value, ierr_line);
            EXPECT_EQ(ierr_line, 0) << k << " = " << v;
            bool non_finite = false;
            m = rwi::read_own_key(name, value, e, non_finite);
            EXPECT_FALSE(non_finite) << k << " = " << v;
            g = true;  // only the file name "dumpfile" is required
          },
      .reset_counts = [] {},
      .choices = {0, 1, 2},
      .others = others,
  });
}

// A run's own key takes the first item of its value, whatever follows it, as a list-directed
// read of one value does.
TEST(OptionKeyBlocks, RunOwnKeyTakesTheFirstItem) {
  const testing_util::kept_values<double> kept(timestep::tmax);
  int ierr = 1;
  bool non_finite = true;
  EXPECT_TRUE(readwrite_infile::read_own_key("tmax", "10 'x", ierr, non_finite));
  EXPECT_EQ(ierr, 0);
  EXPECT_FALSE(non_finite);
  EXPECT_EQ(timestep::tmax, 10.0);
}

}  // namespace
}  // namespace corvane
