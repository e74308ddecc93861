/*
 * Checks that set_setup_defaults restores the disc settings regardless of what was there before.
 * The first test calls it, overwrites a selection of values, calls it again and compares. The
 * second reads the fixed labels of disc slots and planets.
 */
#include <gtest/gtest.h>

#include "main/extern_binary.hpp"
#include "main/growth.hpp"
#include "main/options.hpp"
#include "setup/setup_disc.hpp"

namespace {
using namespace corvane;

// A second set-up in the same run starts from the defaults again, whatever the first one read;
// the variables without a default keep what they were given.
TEST(SetupDiscDefaults, EveryCallStartsFromTheDefaults) {
  setup::set_setup_defaults();
  setup::np = 5;
  setup::dist_unit = "pc";
  setup::iuse_disc(1) = 0;
  setup::iuse_disc(3) = 1;
  setup::r_out(2) = 7.0;
  setup::ismoothgas(4) = 0;
  setup::rplanet(9) = 1.0;
  setup::binary2_a = 3.0;
  // This and the next two variables live outside the setup namespace, yet the same call must reset
  // them.
  options::iexternalforce = 3;
  growth::ifrag = -1;
  extern_binary::surface_force = true;

  setup::set_setup_defaults();
  EXPECT_EQ(setup::np, 1000000);
  EXPECT_EQ(setup::dist_unit, "au");
  EXPECT_EQ(setup::mass_unit, "solarm");
  EXPECT_EQ(setup::iuse_disc(1), 1);
  // Only slot 1 is on by default, so the slot 3 switched on above must be off again.
  for (long i = 2; i <= setup::maxdiscs; ++i) EXPECT_EQ(setup::iuse_disc(i), 0) << i;
  for (long i = 1; i <= setup::maxdiscs; ++i) {
    EXPECT_EQ(setup::r_in(i), 1.0);
    EXPECT_EQ(setup::r_out(i), 150.0);
    EXPECT_EQ(setup::ismoothgas(i), 1);
    EXPECT_EQ(setup::qindex(i), 0.25);
    EXPECT_EQ(setup::h_r(i), 0.05);
    EXPECT_EQ(setup::disc_m(i), 0.05);
  }
  // Planets are spaced by 10, so the ninth returns from 1.0 to 90.
  for (long i = 1; i <= setup::maxplanets; ++i) EXPECT_EQ(setup::rplanet(i), 10.0 * static_cast<double>(i));
  EXPECT_EQ(setup::binary_w, 270.0);
  EXPECT_EQ(setup::binary_f, 180.0);
  EXPECT_EQ(setup::alphass, 0.005);
  EXPECT_EQ(options::iexternalforce, 1);
  EXPECT_EQ(growth::ifrag, 1);
  EXPECT_FALSE(extern_binary::surface_force);
  EXPECT_EQ(setup::binary2_a, 3.0);  // no default: kept
}

TEST(SetupDiscDefaults, SlotKindsAndPlanetLabels) {
  EXPECT_EQ(setup::disctype(1), "binary");
  EXPECT_EQ(setup::disctype(2), "primary");
  EXPECT_EQ(setup::disctype(3), "secondary");
  EXPECT_EQ(setup::disctype(4), "triple");
  EXPECT_EQ(setup::planets(9), "9");
}

}  // namespace
