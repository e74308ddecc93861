// The dust, growth, cooling, chemistry and nucleation blocks walked row by row against their
// own writers and readers, for each choice under which a block writes other keys.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "main/cooling.hpp"
#include "main/dust.hpp"
#include "main/dust_formation.hpp"
#include "main/growth.hpp"
#include "main/h2cooling.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "kept_values.hpp"
#include "option_key_walk.hpp"

namespace corvane {
namespace {

using testing_opts::walk_key_block;

// The cooling block for each law, with the time-step factor and the choice of law, which
// belong to other modules and keep their values under the cooling defaults.
TEST(OptionKeyBlocks, Cooling) {
  const testing_util::kept_values kept(options::icooling, timestep::c_cool, cooling::icool_radiation_h0,
                                       cooling::icool_relax_bowen, cooling::icool_relax_stefan,
                                       cooling::icool_dust_collision, cooling::bowen_cprime, cooling::cooltable,
                                       cooling::habund, cooling::temp_floor, cooling::beta_cool);
  options::icooling = options::defaults.icooling;
  timestep::c_cool = timestep::defaults.c_cool;
  walk_key_block({
      .block = "cooling",
      .keys = cooling::option_keys_cooling(),
      .write =
          [](int iu, int icool) {
            options::icooling = icool;
            cooling::write_options_cooling(iu);
          },
      .read = cooling::read_options_cooling,
      .reset_counts = cooling::reset_read_counts_cooling,
      .set_defaults = cooling::set_defaults_cooling,
      .choices = {0, 1, 2, 3, 5},
  });
  timestep::c_cool = 0.2;
  options::icooling = 3;
  cooling::set_defaults_cooling();
  EXPECT_EQ(timestep::c_cool, 0.2);
  EXPECT_EQ(options::icooling, 3);
}

}  // namespace
}  // namespace corvane
