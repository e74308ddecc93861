// The table of equation-of-state choices, walked row by row: every choice the dispatcher knows
// has its row and every value without a row is refused, each choice's block of the runtime input
// file reads back to the same text, every key of it is reset to its default and counted for the
// completeness rule, and each choice initialises with what its row says it needs (and is refused
// without it) and gives a pressure and sound speed from the inputs its row names.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "main/eos.hpp"
#include "main/eos_mesa.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "eos_parameters.hpp"
#include "eos_table_fixture.hpp"
#include "kept_values.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

using testing_opts::option_pairs;
using testing_opts::unit_capture;

std::string row_name(const eos::choice_row& row) {
  return std::string(row.name) + " (ieos " + std::to_string(row.choice) + ")";
}

std::string write_block() { return testing_opts::written(eos::write_options_eos); }

// The block read back key by key; imatch and ierr are checked for every key.
bool read_block(const std::vector<std::pair<std::string, std::string>>& keys) {
  bool imatch = false, igotall = false;
  for (const auto& [key, value] : keys) {
    int ierr = -1;
    eos::read_options_eos(key, value, imatch, igotall, ierr);
    EXPECT_TRUE(imatch) << "key " << key << " is written but not read";
    EXPECT_EQ(ierr, 0) << key;
  }
  return igotall;
}

// A value of the key other than the written one, inside the reader's bounds: an integer flag
// flipped between 0 and 1, a real one and a half times as large (or 0.5 for 0).
std::string other_value(const std::string& text) {
  if (text.find_first_of(".eEdD") == std::string::npos) return text == "0" ? "1" : "0";
  const double v = std::stod(text);
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.6g", v == 0.0 ? 0.5 : 1.5 * v);
  return buf;
}

class EosTable : public ::testing::Test {
 protected:
  void SetUp() override { testing_eos::reset_eos_parameters(); }
  void TearDown() override { testing_eos::reset_eos_parameters(); }
};

// Every named choice has its row, every row a named choice and all of its pieces; a value
// without a row is no choice to the dispatcher.
TEST_F(EosTable, EveryChoiceHasItsRowAndEveryOtherValueIsRefused) {
  const int named[] = {eos::ieos_isothermal,
                       eos::ieos_adiabatic,
                       eos::ieos_locally_isothermal,
                       eos::ieos_constant_energy,
                       eos::ieos_locally_isothermal_sink,
                       eos::ieos_locally_isothermal_layer,
                       eos::ieos_barotropic,
                       eos::ieos_piecewise_polytrope,
                       eos::ieos_mesa,
                       eos::ieos_zero_pressure,
                       eos::ieos_idealplusrad,
                       eos::ieos_locally_isothermal_binary,
                       eos::ieos_helmholtz,
                       eos::ieos_shen,
                       eos::ieos_variable_gamma};
  for (int c : named) {
    const eos::choice_row* row = eos::find_choice(c);
    ASSERT_NE(row, nullptr) << "choice " << c << " has no row";
    EXPECT_EQ(row->choice, c);
  }
  for (const eos::choice_row& row : eos::choice_table()) {
    SCOPED_TRACE(row_name(row));
    EXPECT_NE(std::find(std::begin(named), std::end(named), row.choice), std::end(named)) << "a row without a name";
    EXPECT_EQ(eos::find_choice(row.choice), &row);
    EXPECT_FALSE(row.name.empty());
    EXPECT_NE(row.initialise, nullptr) << "no initialisation";
    EXPECT_NE(row.finish, nullptr) << "no release";
    EXPECT_NE(row.describe, nullptr) << "no description";
    EXPECT_NE(row.write_own_options, nullptr) << "no writer of its back end's options";
    EXPECT_NE(row.own_options_at_defaults, nullptr) << "no comparison of its back end's options with their defaults";
    EXPECT_EQ(row.needs == eos::init_need::tables, !row.table_file.empty()) << "a table choice names its first table";
    if (row.all_keys_to_complete) {
      EXPECT_FALSE(row.keys.empty()) << "needs all of no keys";
    }
  }
  for (int v = -2; v <= eos::maxeos + 2; ++v) {
    if (eos::find_choice(v)) continue;
    SCOPED_TRACE("value " + std::to_string(v));
    EXPECT_FALSE(eos::eos_is_non_ideal(v));
    EXPECT_FALSE(eos::pressure_in_dump(v));
    unit_capture log(io::iprint);
    double p = 1.0, c = 1.0;
    EXPECT_THROW(eos::equationofstate(v, p, c, 1.0, 1.0, 0.0, 0.0), io::program_exit);
    EXPECT_NE(log.str().find("unknown equation of state"), std::string::npos) << log.str();
  }
}

// Every choice's block, written and read back key by key, is complete, gives back the choice
// and is written again to the same text; it carries the keys its row names, in their order.
// Each key read with another value changes the block, and the reset to the defaults puts it
// back. After the read counts are reset, "ieos" alone completes the block exactly when the
// row needs none of its keys for it, and all of them but one never do.
TEST_F(EosTable, EveryChoiceReadsBackItsBlockAndStartsOver) {
  for (const eos::choice_row& row : eos::choice_table()) {
    SCOPED_TRACE(row_name(row));
    testing_eos::reset_eos_parameters();
    eos::ieos = row.choice;
    const std::string text = write_block();
    const auto keys = option_pairs(text);
    ASSERT_GE(keys.size(), 2u + row.keys.size());
    EXPECT_EQ(keys[0], std::make_pair(std::string("ieos"), std::to_string(row.choice)));
    EXPECT_EQ(keys[1].first, "mu");
    for (std::size_t k = 0; k < row.keys.size(); ++k)
      EXPECT_EQ(keys[2 + k].first, row.keys[k].name) << "key " << k + 1 << " of the row is not written in its place";

    testing_eos::reset_eos_parameters();
    EXPECT_TRUE(read_block(keys)) << "the block read back is not complete";
    EXPECT_EQ(eos::ieos, row.choice);
    EXPECT_EQ(write_block(), text);

    for (const auto& [key, value] : keys) {
      if (key == "ieos") continue;
      SCOPED_TRACE("key " + key);
      bool imatch = false, igotall = false;
      int ierr = -1;
      eos::read_options_eos(key, other_value(value), imatch, igotall, ierr);
      EXPECT_EQ(ierr, 0);
      EXPECT_NE(write_block(), text) << "a new value is not written back";
      eos::set_defaults_eos();
      eos::ieos = row.choice;
      EXPECT_EQ(write_block(), text) << "the reset to the defaults does not put it back";
    }

    eos::reset_read_counts_eos();
    EXPECT_EQ(read_block({keys[0]}), !row.all_keys_to_complete) << "the block is complete on \"ieos\" alone";
    if (row.all_keys_to_complete) {
      eos::reset_read_counts_eos();
      std::vector<std::pair<std::string, std::string>> all_but_last(keys.begin(), keys.begin() + 2 + row.keys.size());
      all_but_last.pop_back();
      EXPECT_FALSE(read_block(all_but_last)) << "the block is complete without its last key";
    }
  }
}

// Each choice is initialised and evaluated in code units of 1 au, 1 solar mass and G = 1, with
// the sinks 1 and 2 of the locally isothermal choices placed away from the particle.
class EosTableDispatch : public EosTable {
 protected:
  void SetUp() override {
    EosTable::SetUp();
    memory::deallocate_memory({.part_only = true});
    memory::allocate_memory(1, {.part_only = true});
    const double sinks[2][4] = {{0.0, 0.0, 0.0, 1.0}, {1.0, 0.0, 0.0, 0.5}};
    for (int n = 1; n <= 2; ++n)
      for (int k = 1; k <= 4; ++k) part::xyzmh_ptmass(k, n) = sinks[n - 1][k - 1];
  }
  void TearDown() override {
    memory::deallocate_memory({.part_only = true});
    EosTable::TearDown();
  }
  void set_units() { units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0}); }
  void unset_units() { units::unit_density = units::unit_pressure = 0.0; }

  testing_util::kept_values<double, double, double, double, double, double, double, double, double, double>
      kept_units{units::udist,        units::umass,       units::utime,       units::unit_velocity,
                 units::unit_ergg,    units::unit_energ,  units::unit_density, units::unit_pressure,
                 units::unit_bfield,  units::unit_opacity};
};

TEST_F(EosTableDispatch, EveryChoiceInitialisesWithWhatItNeedsAndEvaluates) {
  for (const eos::choice_row& row : eos::choice_table()) {
    SCOPED_TRACE(row_name(row));
    testing_eos::reset_eos_parameters();
    eos::polyk = 0.1;
    eos::gamma = 5.0 / 3.0;
    eos::isink = 1;
    set_units();
    int ierr = -1;
    {
      testing_tables::table_tree tree;  // a data tree without tables, from which nothing is fetched
      unit_capture log(io::iprint);
      switch (row.needs) {
        case eos::init_need::units:
          unset_units();
          eos::init_eos(row.choice, ierr);
          EXPECT_EQ(ierr, eos::ierr_units_not_set);
          EXPECT_FALSE(eos::done_init_eos);
          set_units();
          break;
        case eos::init_need::sink:
          eos::isink = 0;
          eos::init_eos(row.choice, ierr);
          EXPECT_EQ(ierr, eos::ierr_isink_not_set);
          EXPECT_FALSE(eos::done_init_eos);
          eos::isink = 1;
          break;
        case eos::init_need::tables:
          eos::init_eos(row.choice, ierr);
          EXPECT_NE(ierr, 0);
          EXPECT_FALSE(eos::done_init_eos);
          EXPECT_NE((log.str() + tree.out()).find(row.table_file), std::string::npos)
              << "the refusal does not name the table:\n" << log.str() << tree.out();
          continue;  // nothing to evaluate without the tables
        case eos::init_need::nothing:
          unset_units();
          eos::isink = 0;
          eos::init_eos(row.choice, ierr);
          EXPECT_EQ(ierr, 0) << "needs more than its row says";
          EXPECT_TRUE(eos::done_init_eos);
          set_units();
          eos::isink = 1;
          break;
      }
      eos::init_eos(row.choice, ierr);
    }
    EXPECT_EQ(ierr, 0);
    EXPECT_TRUE(eos::done_init_eos);

    // at 1e-16 g/cm^3 a particle is on the isothermal piece of the barotropic choice and below
    // the first dividing density of the piecewise polytrope
    const double rho = 1e-16 / units::unit_density;
    const double x = 3.0, y = 1.0, z = 0.1;
    double temp = 1e4;
    const eos::eos_opts given = {
        .eni = (row.inputs & eos::input_energy) ? std::optional<double>(1.0) : std::nullopt,
        .tempi = (row.inputs & eos::input_temperature) ? &temp : nullptr,
        .gamma_local = (row.inputs & eos::input_gamma_local) ? std::optional<double>(1.4) : std::nullopt};
    double ponrho = NAN, spsound = NAN;
    EXPECT_NO_THROW(eos::equationofstate(row.choice, ponrho, spsound, rho, x, y, z, given));
    EXPECT_TRUE(std::isfinite(ponrho) && ponrho >= 0.0) << ponrho;
    EXPECT_TRUE(std::isfinite(spsound) && spsound > 0.0) << spsound;

    // without any one of its inputs the choice stops, as a choice the dispatcher knows
    for (unsigned bit : {eos::input_energy, eos::input_temperature, eos::input_gamma_local}) {
      if (!(row.inputs & bit)) continue;
      SCOPED_TRACE("without input bit " + std::to_string(bit));
      eos::eos_opts missing = given;
      if (bit == eos::input_energy) missing.eni.reset();
      if (bit == eos::input_temperature) missing.tempi = nullptr;
      if (bit == eos::input_gamma_local) missing.gamma_local.reset();
      unit_capture log(io::iprint);
      EXPECT_THROW(eos::equationofstate(row.choice, ponrho, spsound, rho, x, y, z, missing), io::program_exit);
      EXPECT_EQ(log.str().find("unknown equation of state"), std::string::npos) << log.str();
    }

    eos::finish_eos(row.choice, ierr);
    EXPECT_EQ(ierr, 0);
    EXPECT_FALSE(eos::done_init_eos);
  }
}

}  // namespace
}  // namespace corvane
