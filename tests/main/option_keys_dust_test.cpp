// The dust, growth, cooling, chemistry and nucleation blocks walked row by row against their
// own writers and readers, for each choice under which a block writes other keys.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "main/cooling.hpp"
#include "main/dust.hpp"
#include "main/dust_formation.hpp"
#include "main/growth.hpp"
#include "main/h2cooling.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "kept_values.hpp"
#include "option_key_walk.hpp"

namespace corvane {
namespace {

using testing_opts::walk_key_block;

// The drag block for each drag law, with one species and with two (numbered drag constants),
// for two-fluid and one-fluid dust.
TEST(OptionKeyBlocks, Dust) {
  const testing_util::kept_values kept(dust::idrag, dust::k_code, dust::grainsizecgs, dust::graindenscgs, dust::irecon,
                                       dust::ilimitdustflux, dust::icut_backreaction, part::ndusttypes,
                                       options::use_dustfrac, part::grainsize, part::graindens);
  const struct {
    int ndusttypes;
    bool use_dustfrac;
  } cases[] = {{1, false}, {2, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.ndusttypes << " species, one-fluid " << c.use_dustfrac);
    part::ndusttypes = c.ndusttypes;
    options::use_dustfrac = c.use_dustfrac;
    walk_key_block({
        .block = "dust",
        .keys = dust::option_keys_dust(),
        .write =
            [](int iu, int drag) {
              dust::idrag = drag;
              dust::write_options_dust(iu);
            },
        .read = dust::read_options_dust,
        .reset_counts = dust::reset_read_counts_dust,
        .choices = {1, 2, 3},
    });
  }
}

// The keys the drag block holds, as its layout gives them: the grain properties for
// Epstein/Stokes drag of at most one species, one drag constant a species for constant drag
// (numbered when there are several), the flux limiter of one-fluid dust or the reconstruction
// of two-fluid dust.
TEST(DustOptionKeys, WrittenByDragLawSpeciesAndDustMethod) {
  const testing_util::kept_values kept(dust::idrag, part::ndusttypes, options::use_dustfrac);
  const struct {
    int idrag, ndusttypes;
    bool use_dustfrac;
    std::vector<std::string> keys;
  } cases[] = {
      {1, 0, false, {"idrag", "grainsize", "graindens", "irecon", "icut_backreaction"}},
      {1, 1, true, {"idrag", "grainsize", "graindens", "ilimitdustflux", "icut_backreaction"}},
      {1, 2, false, {"idrag", "irecon", "icut_backreaction"}},
      {0, 1, false, {"idrag", "irecon", "icut_backreaction"}},
      {2, 1, true, {"idrag", "K_code", "ilimitdustflux", "icut_backreaction"}},
      {3, 1, false, {"idrag", "K_code", "irecon", "icut_backreaction"}},
      {2, 2, false, {"idrag", "K_code1", "K_code2", "irecon", "icut_backreaction"}},
      {3, 2, true, {"idrag", "K_code1", "K_code2", "ilimitdustflux", "icut_backreaction"}},
  };
  for (const auto& c : cases) {
    dust::idrag = c.idrag;
    part::ndusttypes = c.ndusttypes;
    options::use_dustfrac = c.use_dustfrac;
    std::vector<std::string> keys;
    for (const auto& [k, v] : testing_opts::option_pairs(testing_opts::written(dust::write_options_dust))) {
      keys.push_back(k);
    }
    EXPECT_EQ(keys, c.keys) << "idrag " << c.idrag << ", " << c.ndusttypes << " species, one-fluid "
                            << c.use_dustfrac;
  }
}

// The drag block is complete once the drag law and the back-reaction switch are read, with
// a drag constant under constant drag and none under Epstein/Stokes drag; the grain
// properties are optional.
TEST(DustOptionKeys, BlockCompleteWithItsRequiredKeys) {
  const testing_util::kept_values kept(dust::idrag, dust::k_code, dust::icut_backreaction, dust::irecon,
                                       dust::grainsizecgs, dust::graindenscgs, part::grainsize, part::graindens);
  using pairs = std::vector<std::pair<const char*, const char*>>;
  const struct {
    pairs read;
    bool complete;
  } cases[] = {
      {{{"idrag", "1"}, {"icut_backreaction", "0"}}, true},
      {{{"icut_backreaction", "0"}, {"idrag", "1"}, {"grainsize", "0.1"}, {"irecon", "0"}}, true},
      {{{"idrag", "1"}, {"grainsize", "0.1"}, {"graindens", "3."}, {"irecon", "1"}}, false},
      {{{"icut_backreaction", "1"}, {"grainsize", "0.1"}, {"irecon", "1"}}, false},
      {{{"idrag", "2"}, {"icut_backreaction", "0"}}, false},
      {{{"idrag", "2"}, {"K_code", "0.5"}, {"icut_backreaction", "0"}}, true},
      {{{"idrag", "3"}, {"K_code1", "0.5"}, {"K_code2", "0.5"}, {"icut_backreaction", "0"}}, true},
      {{{"idrag", "1"}, {"K_code", "0.5"}, {"icut_backreaction", "0"}}, false},
  };
  for (const auto& c : cases) {
    dust::reset_read_counts_dust();
    dust::idrag = 1;
    bool imatch = false, igotall = false;
    int ierr = 0;
    std::string keys;
    for (const auto& [k, v] : c.read) {
      dust::read_options_dust(k, v, imatch, igotall, ierr);
      EXPECT_TRUE(imatch) << k;
      EXPECT_EQ(ierr, 0) << k;
      keys += std::string(" ") + k;
    }
    EXPECT_EQ(igotall, c.complete) << keys;
  }
  dust::reset_read_counts_dust();
}

// The grain size and density read in cgs go to the particle store in code units.
TEST(DustOptionKeys, GrainPropertiesReadIntoTheStoreInCodeUnits) {
  const testing_util::kept_values kept(units::udist, units::umass, dust::grainsizecgs, dust::graindenscgs,
                                       part::grainsize, part::graindens, dust::idrag);
  dust::idrag = dust::defaults.idrag;  // the reader checks the drag form after every key
  units::udist = 1.496e13;
  units::umass = 1.989e33;
  bool imatch = false, igotall = false;
  int ierr = 0;
  dust::read_options_dust("grainsize", "0.02", imatch, igotall, ierr);
  dust::read_options_dust("graindens", "1.5", imatch, igotall, ierr);
  EXPECT_DOUBLE_EQ(part::grainsize(1), 0.02 / 1.496e13);
  EXPECT_DOUBLE_EQ(part::graindens(1), 1.5 * 1.496e13 * 1.496e13 * 1.496e13 / 1.989e33);
  dust::reset_read_counts_dust();
}

// The growth block for each fragmentation choice, under each form of the snow line, with and
// without the sinks that bring the flyby key.
TEST(OptionKeyBlocks, Growth) {
  const testing_util::kept_values kept(growth::ifrag, growth::isnow, growth::rsnow, growth::tsnow, growth::vfragsi,
                                       growth::vfraginsi, growth::vfragoutsi, growth::gsizemincgs, growth::wbymass,
                                       part::this_is_a_flyby, part::nptmass);
  part::this_is_a_flyby = false;
  const struct {
    int isnow;
    int nptmass;
  } cases[] = {{0, 0}, {1, 2}, {2, 0}, {0, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "isnow " << c.isnow << ", " << c.nptmass << " sinks");
    part::nptmass = c.nptmass;
    walk_key_block({
        .block = "growth",
        .keys = growth::option_keys_growth(),
        .write =
            [snow = c.isnow](int iu, int frag) {
              growth::ifrag = frag;
              growth::isnow = snow;
              growth::write_options_growth(iu);
            },
        .read = growth::read_options_growth,
        .reset_counts = growth::reset_read_counts_growth,
        .set_defaults = growth::set_defaults_growth,
        .choices = {-1, 0, 1, 2},
    });
  }
  // flyby is the particle store's: the growth defaults leave it as it is
  part::this_is_a_flyby = true;
  growth::set_defaults_growth();
  EXPECT_TRUE(part::this_is_a_flyby);
}

// The growth block is complete at exactly the number of keys its writer gives for the choice:
// with k = 1 when more than one sink exists (flyby is written), n = 2 + k keys without
// fragmentation, 5 + k with a snow line off, 7 + k with one on, and never while isnow is
// negative. Every key is read in turn and the reader's answer compared after each with that
// rule, so that a file that gives more keys than its choice writes is not taken as complete.
TEST(GrowthOptionKeys, CompleteAtTheCountOfTheChoice) {
  const testing_util::kept_values kept(growth::ifrag, growth::isnow, growth::rsnow, growth::tsnow, growth::vfragsi,
                                       growth::vfraginsi, growth::vfragoutsi, growth::gsizemincgs, growth::wbymass,
                                       part::nptmass);
  testing_opts::unit_capture log(io::iprint);
  const struct {
    int ifrag, isnow, nptmass;
  } cases[] = {{0, 0, 0}, {0, 0, 2}, {-1, 0, 0}, {1, 0, 0}, {1, 0, 2}, {1, 1, 0},
               {1, 2, 2}, {2, 1, 2}, {1, -1, 0}, {-1, 2, 0}};
  for (const auto& c : cases) {
    part::nptmass = c.nptmass;
    growth::ifrag = c.ifrag;
    growth::isnow = c.isnow;
    growth::reset_read_counts_growth();
    const std::pair<const char*, std::string> lines[] = {
        {"ifrag", std::to_string(c.ifrag)}, {"isnow", std::to_string(c.isnow)}, {"grainsizemin", "1e-3"},
        {"vfrag", "15."},  {"vfragin", "5."},   {"vfragout", "15."}, {"rsnow", "100."}, {"Tsnow", "150."},
        {"wbymass", "T"}};
    const int k = c.nptmass > 1 ? 1 : 0;
    int n = 0;
    for (const auto& [key, value] : lines) {
      bool imatch = false, igotall = false;
      int ierr = 0;
      growth::read_options_growth(key, value, imatch, igotall, ierr);
      ASSERT_TRUE(imatch) << key;
      ++n;
      const bool expected = c.isnow >= 0 && ((c.ifrag <= 0 && n == 2 + k) || (c.isnow == 0 && n == 5 + k) ||
                                             (c.isnow > 0 && n == 7 + k));
      EXPECT_EQ(igotall, expected) << "ifrag " << c.ifrag << ", isnow " << c.isnow << ", " << c.nptmass
                                   << " sinks, after " << n << " keys (" << key << ")";
    }
  }
  growth::reset_read_counts_growth();
}

// flyby is written only where there is more than one sink to choose the primary from.
TEST(GrowthOptionKeys, FlybyWrittenWithMoreThanOneSink) {
  const testing_util::kept_values kept(part::nptmass);
  for (const int nptmass : {0, 1, 2}) {
    part::nptmass = nptmass;
    bool flyby = false;
    for (const auto& [k, v] : testing_opts::option_pairs(testing_opts::written(growth::write_options_growth))) {
      flyby = flyby || k == "flyby";
    }
    EXPECT_EQ(flyby, nptmass > 1) << nptmass << " sinks";
  }
}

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

TEST(OptionKeyBlocks, H2Cooling) {
  const testing_util::kept_values kept(h2cooling::dlq, h2cooling::dphot0, h2cooling::dphotflag, h2cooling::dchem,
                                       h2cooling::abundc, h2cooling::abundo, h2cooling::abundsi, h2cooling::abunde,
                                       h2cooling::uv_field_strength, h2cooling::dust_to_gas_ratio,
                                       h2cooling::av_conversion_factor, h2cooling::cosmic_ray_ion_rate,
                                       h2cooling::iphoto, h2cooling::iflag_atom, h2cooling::tdust);
  // The default photodissociation distance, 1.0801e20 cm, has one digit more than the line
  // holds (1.080E+20): it does not read back to itself, and is walked apart from the rest.
  const auto all = h2cooling::option_keys_h2cooling();
  std::vector<infile_utils::option_key> rows(all.begin(), all.end());
  std::erase_if(rows, [](const infile_utils::option_key& k) { return k.name == "dphot"; });
  ASSERT_EQ(rows.size() + 1, all.size());
  walk_key_block({
      .block = "h2cooling",
      .keys = rows,
      .write = [](int iu, int) { h2cooling::write_options_h2cooling(iu); },
      .read = h2cooling::read_options_h2cooling,
      .reset_counts = [] {},  // no key of the block is required: nothing is counted
      .set_defaults = h2cooling::set_defaults_h2cooling,
      .others = {"dphot"},
  });
  // dphot reads into its own variable, the value as written
  bool imatch = false, igotall = false;
  int ierr = -1;
  h2cooling::read_options_h2cooling("dphot", "1.080E+20", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(h2cooling::dphot0, 1.080e20);
}

// The nucleation block with the dust opacity off and with the Bowen opacity.
TEST(OptionKeyBlocks, DustFormation) {
  namespace df = dust_formation;
  const testing_util::kept_values kept(df::idust_opacity, df::kappa_gas, df::bowen_kmax, df::bowen_tcond,
                                       df::bowen_delta, df::wind_co_ratio);
  walk_key_block({
      .block = "dust_formation",
      .keys = df::option_keys_dust_formation(),
      .write =
          [](int iu, int opacity) {
            df::idust_opacity = opacity;
            df::write_options_dust_formation(iu);
          },
      .read = df::read_options_dust_formation,
      .reset_counts = df::reset_read_counts_dust_formation,
      .set_defaults = df::set_defaults_dust_formation,
      .choices = {0, 1},
  });
}

// A limit of a row takes the value at the limit and refuses the one just past it, with the
// message of the option; the carbon-to-oxygen ratio refuses a NaN as well.
TEST(OptionKeyLimits, TakenAtTheLimitRefusedPastIt) {
  namespace df = dust_formation;
  const testing_util::kept_values kept(cooling::beta_cool, df::kappa_gas, df::bowen_kmax, df::bowen_tcond,
                                       df::bowen_delta, df::wind_co_ratio);
  using reader = std::function<void(std::string_view, std::string_view, bool&, bool&, int&)>;
  const reader cool = cooling::read_options_cooling;
  const reader nucleation = df::read_options_dust_formation;
  const struct {
    reader read;
    const char* key;
    const char* value;
    const char* message;  // empty: taken
  } cases[] = {
      {cool, "beta_cool", "1.", ""},
      {cool, "beta_cool", "0.999", "read_options: beta_cool must be >= 1"},
      {nucleation, "kappa_gas", "0.", ""},
      {nucleation, "kappa_gas", "-1e-300", "read_options_nucleation: invalid setting for kappa_gas (<0)"},
      {nucleation, "bowen_kmax", "0.", ""},
      {nucleation, "bowen_kmax", "-1e-300", "read_options_nucleation: invalid setting for bowen_kmax (<0)"},
      {nucleation, "bowen_Tcond", "0.", ""},
      {nucleation, "bowen_Tcond", "-1e-300", "read_options_nucleation: invalid setting for bowen_Tcond (<0)"},
      {nucleation, "wind_CO_ratio", "1e-300", ""},
      {nucleation, "wind_CO_ratio", "0.", "read_options_nucleation: invalid setting for wind_CO_ratio (must be > 0)"},
      {nucleation, "wind_CO_ratio", "NaN", "read_options_nucleation: invalid setting for wind_CO_ratio (must be > 0)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.key << " = " << c.value);
    testing_opts::unit_capture log(io::iprint);
    testing_opts::unit_capture err(io::istderr);
    bool imatch = false, igotall = false;
    int ierr = 0;
    if (c.message[0] == '\0') {
      c.read(c.key, c.value, imatch, igotall, ierr);
      EXPECT_TRUE(imatch);
      EXPECT_EQ(ierr, 0);
    } else {
      EXPECT_THROW(c.read(c.key, c.value, imatch, igotall, ierr), io::program_exit);
      EXPECT_NE(log.str().find(c.message), std::string::npos) << log.str();
    }
  }
  cooling::reset_read_counts_cooling();
  df::reset_read_counts_dust_formation();
}

}  // namespace
}  // namespace corvane
