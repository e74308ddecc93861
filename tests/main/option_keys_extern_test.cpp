// The option blocks of the external forces, each walked row by row against its own writer and
// reader: the central object's keys, and the blocks of the corotating frame, the fixed binary,
// the radiation drag with its neutron-star disc, the imposed magnetic field, the galactic
// potential, the Lense-Thirring precession, the static sinusoid and the inspiral.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "main/extern_bfield.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_gwinspiral.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/extern_prdrag.hpp"
#include "main/extern_spiral.hpp"
#include "main/extern_staticsine.hpp"
#include "main/externalforces.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/option_keys.hpp"
#include "main/options.hpp"
#include "kept_values.hpp"
#include "option_key_walk.hpp"

namespace corvane {
namespace {

using infile_utils::option_key;

// The choices whose block is the central object's keys alone, and none.
std::vector<int> choices_without_sub_blocks() {
  std::vector<int> choices = {externalforces::iext_none};
  for (const externalforces::choice_row& row : externalforces::choice_table()) {
    if (row.option_blocks == 0) choices.push_back(row.choice);
  }
  return choices;
}

// The choice and the central object's keys, for the choices without a block of a force module
// (the sub-blocks are walked on their own below, and the choice table's test reads every
// choice's whole block back). The module's reset to defaults puts every force module's
// options back: all are kept.
TEST(OptionKeyBlocks, ExternalForces) {
  namespace ef = externalforces;
  const testing_opts::kept_rows kept({ef::option_keys_externalforces(), extern_corotate::option_keys_corotate(),
                        extern_binary::option_keys_externbinary(), extern_bfield::option_keys_externb(),
                        extern_lensethirring::option_keys_ltforce(), extern_staticsine::option_keys_staticsine(),
                        extern_gwinspiral::option_keys_gwinspiral()});
  namespace eb = extern_binary;
  namespace lt = extern_lensethirring;
  const testing_util::kept_values kept_state(ef::eps2_soft, ef::rdisc, eb::binarymassri, eb::surface_force, eb::x1,
                                             eb::y1, eb::x2, eb::y2, eb::accretedmass1, eb::accretedmass2,
                                             lt::blackhole_spin_angle, lt::sin_spinangle, lt::cos_spinangle,
                                             extern_gwinspiral::isseparate, extern_gwinspiral::nstar);
  ASSERT_GT(choices_without_sub_blocks().size(), 1u);
  testing_opts::walk_key_block({
      .block = "externalforces",
      .keys = ef::option_keys_externalforces(),
      .write =
          [](int iu, int iext) {
            options::iexternalforce = iext;
            ef::write_options_externalforces(iu, options::iexternalforce);
          },
      .read = [](std::string_view k, std::string_view v, bool& m, bool& g,
                 int& e) { ef::read_options_externalforces(k, v, m, g, e, options::iexternalforce); },
      .reset_counts = ef::reset_read_counts_externalforces,
      // the choice is put back with the run's own options
      .set_defaults =
          [] {
            options::iexternalforce = options::defaults.iexternalforce;
            ef::set_defaults_externalforces();
          },
      .choices = choices_without_sub_blocks(),
  });
}

TEST(OptionKeyBlocks, ExternalMagneticField) {
  namespace eb = extern_bfield;
  const testing_opts::kept_rows kept(eb::option_keys_externb());
  const testing_util::kept_values kept_torus(eb::atorus, eb::da2);
  testing_opts::walk_key_block({
      .block = "external B field",
      .keys = eb::option_keys_externb(),
      .write = [](int iu, int) { eb::write_options_externb(iu); },
      .read = eb::read_options_externb,
      .reset_counts = eb::reset_read_counts_externb,
      .set_defaults = eb::set_defaults_externb,
  });
}

// Written with and without accradius1, which the central object's keys may have written.
TEST(OptionKeyBlocks, Binary) {
  namespace eb = extern_binary;
  const testing_opts::kept_rows kept(eb::option_keys_externbinary());
  const testing_util::kept_values kept_stars(eb::binarymassri, eb::surface_force, eb::x1, eb::y1, eb::x2, eb::y2,
                                             eb::accretedmass1, eb::accretedmass2);
  testing_opts::walk_key_block({
      .block = "binary",
      .keys = eb::option_keys_externbinary(),
      .write = [](int iu, int with_accradius1) { eb::write_options_externbinary(iu, with_accradius1 != 0); },
      .read = eb::read_options_externbinary,
      .reset_counts = eb::reset_read_counts_externbinary,
      .set_defaults = eb::set_defaults_externbinary,
      .choices = {0, 1},
  });
}

TEST(OptionKeyBlocks, Corotate) {
  namespace co = extern_corotate;
  const testing_opts::kept_rows kept(co::option_keys_corotate());
  testing_opts::walk_key_block({
      .block = "corotate",
      .keys = co::option_keys_corotate(),
      .write =
          [](int iu, int icompanion_grav) {
            co::icompanion_grav = icompanion_grav;
            co::write_options_corotate(iu);
          },
      .read = co::read_options_corotate,
      .reset_counts = co::reset_read_counts_corotate,
      .set_defaults = co::set_defaults_corotate,
      .choices = {0, 1, 2},
  });
}

TEST(OptionKeyBlocks, GravitationalWaveInspiral) {
  namespace gw = extern_gwinspiral;
  const testing_opts::kept_rows kept(gw::option_keys_gwinspiral());
  const testing_util::kept_values kept_state(gw::isseparate, gw::nstar);
  testing_opts::walk_key_block({
      .block = "grav. wave inspiral",
      .keys = gw::option_keys_gwinspiral(),
      .write = [](int iu, int) { gw::write_options_gwinspiral(iu); },
      .read = gw::read_options_gwinspiral,
      .reset_counts = gw::reset_read_counts_gwinspiral,
      .set_defaults = gw::set_defaults_gwinspiral,
  });
}

// The neutron-star disc's keys are written in the drag's block and read through its reader,
// which alone counts towards a complete block: the two are walked as one.
TEST(OptionKeyBlocks, RadiationDragWithNeutronStarDisc) {
  namespace pr = extern_prdrag;
  std::vector<option_key> rows(pr::option_keys_prdrag().begin(), pr::option_keys_prdrag().end());
  rows.insert(rows.end(), lumin_nsdisc::option_keys_lumin_nsdisc().begin(),
              lumin_nsdisc::option_keys_lumin_nsdisc().end());
  const testing_opts::kept_rows kept(rows);
  testing_opts::walk_key_block({
      .block = "prdrag",
      .keys = rows,
      .write = [](int iu, int) { pr::write_options_prdrag(iu); },
      .read = pr::read_options_prdrag,
      .reset_counts = pr::reset_read_counts_prdrag,
  });
}

// A value given to a key of the neutron-star disc under another choice is written back with
// the drag's block, as the values of every other block are, so that a rewritten file keeps it.
TEST(OptionKeyBlocks, NeutronStarDiscValueOfAnotherChoiceIsKept) {
  namespace ns = lumin_nsdisc;
  const testing_opts::kept_rows kept({ns::option_keys_lumin_nsdisc(), extern_prdrag::option_keys_prdrag()});
  infile_utils::reset_keys(ns::option_keys_lumin_nsdisc());
  infile_utils::reset_keys(extern_prdrag::option_keys_prdrag());
  externalforces::reset_read_counts_externalforces();
  int choice = externalforces::iext_star;
  bool imatch = false, igotall = false;
  int ierr = 0;
  externalforces::read_options_externalforces("frac_X", "0.3", imatch, igotall, ierr, choice);
  EXPECT_TRUE(imatch);
  EXPECT_EQ(ns::frac_x, 0.3);
  const std::string text =
      testing_opts::written([&](int iu) { externalforces::write_options_externalforces(iu, choice); });
  EXPECT_NE(text.find("frac_X"), std::string::npos) << text;
  EXPECT_NE(text.find("BurstProfile"), std::string::npos) << text;
  externalforces::reset_read_counts_externalforces();
}

// In the units of the file, before an initialisation converts the reals to code units.
TEST(OptionKeyBlocks, GalacticPotential) {
  namespace sp = extern_spiral;
  const testing_opts::kept_rows kept(sp::option_keys_spiral());
  const testing_util::kept_values kept_units(sp::initialsp);
  sp::initialsp = 1;
  testing_opts::walk_key_block({
      .block = "spiral",
      .keys = sp::option_keys_spiral(),
      .write = [](int iu, int) { sp::write_options_spiral(iu); },
      .read = sp::read_options_spiral,
      .reset_counts = sp::reset_read_counts_spiral,
  });
}

TEST(OptionKeyBlocks, StaticSinusoid) {
  namespace ss = extern_staticsine;
  const testing_opts::kept_rows kept(ss::option_keys_staticsine());
  testing_opts::walk_key_block({
      .block = "static sinusoid",
      .keys = ss::option_keys_staticsine(),
      // The default wavenumber pi/4 is written to nine figures, so it reads back as another
      // number: the walk writes a wavenumber the layout holds exactly.
      .write =
          [](int iu, int) {
            ss::wavek = 0.75;
            ss::write_options_staticsine(iu);
          },
      .read = ss::read_options_staticsine,
      .reset_counts = ss::reset_read_counts_staticsine,
      .set_defaults = ss::set_defaults_staticsine,
  });
}

TEST(OptionKeyBlocks, LenseThirring) {
  namespace lt = extern_lensethirring;
  const testing_opts::kept_rows kept(lt::option_keys_ltforce());
  const testing_util::kept_values kept_angle(lt::blackhole_spin_angle, lt::sin_spinangle, lt::cos_spinangle);
  testing_opts::walk_key_block({
      .block = "Lense-Thirring",
      .keys = lt::option_keys_ltforce(),
      .write = [](int iu, int) { lt::write_options_ltforce(iu); },
      .read = lt::read_options_ltforce,
      .reset_counts = lt::reset_read_counts_ltforce,
      .set_defaults = lt::set_defaults_ltforce,
      .others = {"blackhole_spin_angle"},
  });
}

}  // namespace
}  // namespace corvane
