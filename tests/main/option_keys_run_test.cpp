// The walks of the option blocks of the sink particles, of the sinks' radiation, of the
// ionisation library and of the run's own keys: each block's rows against its own writer and
// reader.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <variant>
#include <vector>

#include "lib/kelda/src/kelda.hpp"
#include "main/kelda_supplement.hpp"
#include "main/option_keys.hpp"
#include "main/ptmass.hpp"
#include "main/ptmass_radiation.hpp"
#include "option_key_walk.hpp"

namespace corvane {
namespace {

using infile_utils::option_key;

// The values of a block's variables, put back when the test ends.
class rows_kept {
 public:
  explicit rows_kept(std::span<const option_key> keys) : keys_(keys) {
    for (const option_key& k : keys_) {
      saved_.push_back(std::visit([](auto* p) -> held { return *p; }, k.var));
    }
  }
  ~rows_kept() {
    for (std::size_t i = 0; i < keys_.size(); ++i) {
      std::visit([&](auto* p) { *p = std::get<std::remove_pointer_t<decltype(p)>>(saved_[i]); }, keys_[i].var);
    }
  }
  rows_kept(const rows_kept&) = delete;
  rows_kept& operator=(const rows_kept&) = delete;

 private:
  using held = std::variant<int, double, float, bool, std::string>;
  std::span<const option_key> keys_;
  std::vector<held> saved_;
};

TEST(OptionKeyBlocks, Ptmass) {
  const rows_kept kept(ptmass::option_keys_ptmass());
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
  const rows_kept kept(ptmass_radiation::option_keys_ptmass_radiation());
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
  const rows_kept kept(kelda_sup::option_keys_kelda());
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

}  // namespace
}  // namespace corvane
