// The table of external-force choices, walked row by row: each choice has every piece the
// dispatchers call, its block of the runtime input file reads back to the same text and
// starts over on a new file read, its start-of-run checks run, and its force evaluates, with a
// velocity-dependent part exactly when the row says so.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "kept_values.hpp"
#include "extern_test_util.hpp"

namespace corvane {
namespace {

namespace ef = externalforces;
constexpr int iunit = 23;

std::string row_name(const ef::choice_row& row) { return fort::trim(row.name); }

std::string write_block(int choice) { return testing_util::write_externalforces_block(iunit, choice); }
using testing_util::option_lines;


// Every row of the table and every option block it names has all of its pieces.
TEST(ExternalForceTable, EveryRowHasEveryPiece) {
  const auto blocks = ef::option_block_table();
  for (const ef::choice_row& row : ef::choice_table()) {
    SCOPED_TRACE(row_name(row));
    EXPECT_EQ(row.name, ef::externalforcetype[static_cast<std::size_t>(row.choice - 1)]);
    EXPECT_FALSE(row_name(row).empty());
    EXPECT_NE(row.initialise, nullptr) << "no start-of-run check";
    EXPECT_NE(row.update, nullptr) << "no time update";
    EXPECT_NE(row.write_header, nullptr) << "no header writer";
    EXPECT_NE(row.read_header, nullptr) << "no header reader";
    EXPECT_EQ(row.option_blocks >> blocks.size(), 0u) << "names an option block that does not exist";
  }
  for (const ef::option_block& b : blocks) {
    SCOPED_TRACE(std::string(b.name));
    EXPECT_NE(b.read, nullptr) << "no reader";
    EXPECT_NE(b.write, nullptr) << "no writer";
    EXPECT_NE(b.at_defaults, nullptr) << "no comparison with the defaults";
    EXPECT_NE(b.set_defaults, nullptr) << "no reset to the defaults";
    EXPECT_NE(b.reset_read_counts, nullptr) << "no read-count reset";
  }
}

// Every choice's block, written and read back key by key, is complete, gives back the choice
// and is written again to the same text; after the read counts are reset, the choice key alone
// (and a key of no block, which every block of the choice is offered) no longer completes a
// block that has keys of its own.
TEST(ExternalForceTable, EveryChoiceReadsBackItsBlockAndStartsOver) {
  testing_util::reset_external_forces();
  for (const ef::choice_row& row : ef::choice_table()) {
    SCOPED_TRACE(row_name(row));
    testing_util::reset_external_forces();
    const std::string text = write_block(row.choice);
    const auto keys = option_lines(text);
    ASSERT_FALSE(keys.empty());
    EXPECT_EQ(keys.front().first, "iexternalforce");
    testing_util::reset_external_forces();
    int iext = -99;
    bool imatch = false, igotall = false;
    for (const auto& [key, value] : keys) {
      int ierr = -1;
      ef::read_options_externalforces(key, value, imatch, igotall, ierr, iext);
      EXPECT_TRUE(imatch) << "key " << key << " is written but not read";
      EXPECT_EQ(ierr, 0) << key;
    }
    EXPECT_TRUE(igotall) << "the block read back is not complete";
    EXPECT_EQ(iext, row.choice);
    EXPECT_EQ(write_block(row.choice), text);

    ef::reset_read_counts_externalforces();
    int ierr = -1;
    ef::read_options_externalforces("iexternalforce", std::to_string(row.choice), imatch, igotall, ierr, iext);
    ef::read_options_externalforces("no_such_key", "1", imatch, igotall, ierr, iext);
    EXPECT_FALSE(imatch);
    EXPECT_EQ(igotall, keys.size() == 1) << "a block with keys of its own is complete on its choice key alone";
  }
  testing_util::reset_external_forces();
}

// Every choice, in code units with G = c = 1 and beside a source of constant luminosity (for
// the radiation drag), runs its start-of-run checks as one that exists, takes a time update,
// and evaluates a finite force and potential with a positive timestep bound; its
// velocity-dependent part is non-zero exactly for the rows that declare one.
class ExternalForceTableDispatch : public testing_util::GalacticAndRadiationState {};

TEST_F(ExternalForceTableDispatch, EveryChoiceInitialisesUpdatesAndEvaluates) {
  testing_util::reset_external_forces();
  testing_util::scoped_tmpdir tmp;
  const testing_util::kept_values kept(part::npart, part::nptmass, part::npartoftype(1), part::massoftype(1));
  part::npart = 0;
  part::nptmass = 0;
  part::npartoftype(1) = 0;
  part::massoftype(1) = 1.0;
  units::set_units({.mass = 2.8e33, .c = 1.0});
  lumin_nsdisc::rad_trans = 0;
  lumin_nsdisc::burstprofile = 8;  // constant luminosity, no accretion luminosity
  for (const ef::choice_row& row : ef::choice_table()) {
    SCOPED_TRACE(row_name(row));
    std::ostringstream log;
    fort::attach(io::iprint, &log);
    fort::attach(fort::stdout_unit, &log);
    int ierr = -1;
    ef::initialise_externalforces(row.choice, ierr);
    EXPECT_EQ(log.str().find("not implemented"), std::string::npos) << log.str();
    ef::update_externalforce(row.choice, 0.5, 1e-3);
    fort::detach(fort::stdout_unit);
    fort::detach(io::iprint);

    double fx = NAN, fy = NAN, fz = NAN, phi = NAN, dtf = NAN;
    EXPECT_NO_THROW(ef::externalforce(row.choice, 6.0, 0.3, 7.9, 0.1, 0.0, fx, fy, fz, phi, {.dtf = &dtf, .ii = 1}));
    EXPECT_TRUE(std::isfinite(fx) && std::isfinite(fy) && std::isfinite(fz) && std::isfinite(phi));
    EXPECT_GT(dtf, 0.0);

    const double xyz[3] = {6.0, 0.3, 7.9}, vel[3] = {0.2, -0.5, 0.1};
    double fext[3] = {0.0, 0.0, 0.0}, pot = 0.0;
    ef::externalforce_vdependent(row.choice, xyz, vel, fext, pot);
    const bool has_vdependent = fext[0] != 0.0 || fext[1] != 0.0 || fext[2] != 0.0;
    EXPECT_EQ(has_vdependent, row.velocity_dependent);
  }
  testing_util::reset_external_forces();
}

}  // namespace
}  // namespace corvane
