// The external-force block of the runtime input file: the blocks as written, byte for byte,
// read back key by key, the all-keys-seen answers and every refused value.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "main/extern_bfield.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_gwinspiral.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/extern_staticsine.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "extern_test_util.hpp"

namespace corvane {
namespace {

namespace ef = externalforces;
constexpr int iunit = 22;

void reset_options() {
  testing_util::reset_external_forces();
  // The variable holds radians: acos(-1) is pi, so this is pi/2, which the block prints as 90
  // degrees.
  extern_lensethirring::blackhole_spin_angle = 0.5 * std::acos(-1.0);
}

std::string write_block(int choice) { return testing_util::write_externalforces_block(iunit, choice); }
using testing_util::option_lines;


// ---------------------------------------------------------------------------------------

// The title and choice line of the block, for the choice n.
std::string block_head(int n) {
  // Blanks and digits together fill 11 columns, which right-aligns the number under the values of
  // the other lines: 10 blanks before "7", 9 before "16".
  const std::string num = std::to_string(n);
  return "\n# options relating to external forces\n      iexternalforce = " + std::string(11 - num.size(), ' ') + num +
         "    ! 1=star,2=coro,3=bina,4=prdr,5=toru,6=toys,7=exte,8=spir,9=Lens,10=dens,11=Eins,\n";
}

// Column positions are part of what is tested, so blanks in these literals must not be tidied. The
// text starts right behind the opening bracket because these lines follow the choice line with no
// gap.
const std::string central_lines = R"(               mass1 =       1.000    ! mass of central object in code units
          accradius1 =       0.500    ! soft accretion radius of central object
     accradius1_hard =       0.500    ! hard accretion radius of central object
            eps_soft =       0.000    ! softening length (Plummer) for central potential in code units
)";
const std::string binary_lines = R"(         binarymassr =       0.500    ! m1/(m1+m2) of central binary system (if iexternalforce=binary)
          accradius1 =       0.500    ! accretion radius of primary
          accradius2 =       0.500    ! accretion radius of secondary (if iexternalforce=binary)
           eps_soft1 =       0.000    ! Plummer softening of primary
           eps_soft2 =       0.000    ! Plummer softening of secondary
                ramp =           F    ! ramp up mass of secondary over first 5 orbits?
)";
// The line break straight after the opening bracket is wanted: it gives the blank line that stands
// before the heading of a sub-block.
const std::string corotate_lines = R"(
# options relating to corotating frame
      omega_corotate =       1.000    ! angular speed of corotating frame
     icompanion_grav =           0    ! 1=add companion potential, 2=add companion and primary core potential
)";
// The longer form of the corotating block, with the values that set_companion_and_core gives. The
// companion and core lines appear only in this form; with icompanion_grav at 0 the block ends
// after that key.
const std::string corotate_companion_lines = R"(
# options relating to corotating frame
      omega_corotate =       1.000    ! angular speed of corotating frame
     icompanion_grav =           2    ! 1=add companion potential, 2=add companion and primary core potential
      companion_mass =       0.300    ! mass of companion
      companion_xpos =       3.000    ! x-position of companion
               hsoft =       0.800    ! softening radius of companion gravity
    primarycore_mass =       0.500    ! mass of primary
    primarycore_xpos =      -0.200    ! x-position of primary
   primarycore_hsoft =       0.400    ! softening radius of primary core
)";
const std::string bfield_lines = R"(
# options relating to force from external magnetic field
       itype_externB =           0    ! type of external B field (0=none,1=Wesson torus,2=Gaussian torus)
              Rtorus =       1.000    ! radius of Torus containing tokamak B field
              a_on_R =       0.200    ! aspect ratio (a/R) of Torus containing tokamak B field
             nutorus =           2    ! winding number of Torus (for itype_externB = 1)
              currJ0 =       1.000    ! normalisation of magnetic current at R=0
                Bphi =       0.000    ! toroidal magnetic field
)";
// The angle is written in degrees although the variable holds radians. A value of this size is
// printed as "90." with no decimals, like the "100." of the sine block.
const std::string lensethirring_lines = R"(
# options relating to Lense-Thirring precession
      blackhole_spin =       1.000    ! spin of central black hole (-1 to 1)
blackhole_spin_angle =         90.    ! black hole spin angle w.r.t. x-y plane (0 to 180)
)";
// The wave number is printed with nine decimals and fills more of its field, so only two blanks
// are left before its exclamation mark instead of four.
const std::string staticsine_lines = R"(           amplitude =        100.    ! Amplitude of sine perturbation
               wavek =  0.785398163  ! Wavenumber of perturbation
               phase =       2.000    ! Phase of perturbation
         inclination =       0.000    ! Orientation angle of perturbation (rad, 0.0=aligned with x axis)
)";
const std::string gwinspiral_lines = R"(          stop_ratio =       0.005    ! ratio of particles crossing CoM to indicate a merger
)";

const std::map<int, std::string>& expected_blocks() {
  // Built on the first call and shared from then on. Choices 9 and 11 have the same lines under a
  // different number, and 16 joins the corotating and the binary lines, in that order. The entry
  // for 2 holds only after set_block_values(2), the others straight after reset_options.
  static const std::map<int, std::string> blocks = {
      {0, block_head(0)},
      {1, block_head(1) + central_lines},
      {2, block_head(2) + corotate_companion_lines},
      {3, block_head(3) + binary_lines},
      {7, block_head(7) + bfield_lines},
      {9, block_head(9) + central_lines + lensethirring_lines},
      {11, block_head(11) + central_lines + lensethirring_lines},
      {12, block_head(12) + central_lines},
      {13, block_head(13) + staticsine_lines},
      {14, block_head(14) + gwinspiral_lines},
      {16, block_head(16) + corotate_lines + binary_lines},
  };
  return blocks;
}

void set_block_values(int choice) {
  // Choice 2 is tested with companion and core switched on, which covers the long corotating
  // block. Choice 16 covers the short one, so it must stay at the defaults.
  if (choice == 2) testing_util::set_companion_and_core();
}

TEST(ExternalForceOptions, BlocksAreWrittenByteForByte) {
  for (const auto& [choice, expected] : expected_blocks()) {
    // The options are global variables, so every choice starts from a reset; otherwise values set
    // for one choice would show up in the next block.
    reset_options();
    set_block_values(choice);
    EXPECT_EQ(write_block(choice), expected) << "choice " << choice;
  }
}

TEST(ExternalForceOptions, WrittenBlocksReadBackToTheSameValues) {
  for (const auto& [choice, expected] : expected_blocks()) {
    reset_options();
    set_block_values(choice);
    const std::string text = write_block(choice);
    // Taken before the read, since the angle goes from radians to degrees in the text and back
    // again.
    const double angle = extern_lensethirring::blackhole_spin_angle;
    // Disturb every value, then read the block back.
    ef::mass1 = 7.0;
    // All these variables are changed whatever the choice, also those its block does not hold. A
    // direct assignment does not count as a value from the file: choice 1 is still written without
    // binary lines below, although binarymassr stays at 0.1.
    extern_binary::accradius1 = 0.9;
    ef::accradius1_hard = 0.1;
    extern_binary::binarymassr = 0.1;
    extern_binary::ramp = true;
    extern_corotate::omega_corotate = 3.0;
    // a companion set while it is off is written too: disturb it only where the block holds it
    if (text.find("companion_xpos") != std::string::npos) extern_corotate::companion_xpos = 9.0;
    extern_bfield::nutorus = 5;
    extern_lensethirring::blackhole_spin = 0.1;
    extern_staticsine::wavek = 0.1;
    extern_gwinspiral::stopratio = 0.5;
    // No choice has this number, so the comparison after the loop shows that the iexternalforce
    // line of the block set it.
    int iext = -99;
    bool imatch = false, igotall = false;
    for (const auto& [key, value] : option_lines(text)) {
      // Set afresh for each key, so the 0 expected below must come from this very call and not
      // from an earlier one.
      int ierr = -1;
      ef::read_options_externalforces(key, value, imatch, igotall, ierr, iext);
      EXPECT_TRUE(imatch) << "choice " << choice << " key " << key;
      EXPECT_EQ(ierr, 0) << key;
    }
    // Looked at only after the last key, because the answer can change from key to key while a
    // block is being read.
    EXPECT_TRUE(igotall) << "choice " << choice;
    EXPECT_EQ(iext, choice);
    // Writing the block again compares all its values at once: one that was not read back would
    // still show its disturbed number.
    EXPECT_EQ(write_block(choice), expected) << "choice " << choice;
    if (choice == 9 || choice == 11) {
      // Compared with a tolerance because of the trip through degrees. Reading the angle also has
      // to refresh its stored sine and cosine, 1 and 0 at 90 degrees. Close to 90 degrees a small
      // error in the angle shows up directly in the cosine but only squared in the sine, hence the
      // looser bound on the cosine.
      EXPECT_NEAR(extern_lensethirring::blackhole_spin_angle, angle, 1e-10);
      EXPECT_NEAR(extern_lensethirring::sin_spinangle, 1.0, 1e-12);
      EXPECT_NEAR(extern_lensethirring::cos_spinangle, 0.0, 1e-10);
    }
  }
}

// A sub-block of another choice that the file gave a value is written after the choice's own
// lines, whole, with accradius1 once; a new file read forgets it.
TEST(ExternalForceOptions, SubBlockOfAnotherChoiceIsKeptBesideTheChosenOne) {
  std::string binary_without_accradius1 = binary_lines;
  // Both searches begin at the blanks that indent a line, so the erased stretch is exactly the
  // accradius1 line with its line break.
  const auto from = binary_lines.find("          accradius1 =");
  binary_without_accradius1.erase(from, binary_lines.find("          accradius2 =") - from);
  // Replaces the first 0.500, which belongs to binarymassr on the first line. The new text has the
  // same length, so the columns stay in place.
  binary_without_accradius1.replace(binary_without_accradius1.find("0.500"), 5, "0.250");  // binarymassr
  std::string corotate_two = corotate_lines;
  // The first 1.000 in these lines is the value of omega_corotate.
  corotate_two.replace(corotate_two.find("1.000"), 5, "2.000");
  // Row one: the star's own lines already hold accradius1, so the binary lines kept beside them
  // leave it out. Row two: the corotating lines come ahead of the binary's own, in the order
  // choice 16 uses. Row three: a value equal to the default brings no extra lines, even though it
  // was read.
  const struct {
    int choice;
    const char* key;
    const char* value;
    std::string expected;
  } cases[] = {
      {ef::iext_star, "binarymassr", "0.25", block_head(1) + central_lines + binary_without_accradius1},
      {ef::iext_binary, "omega_corotate", "2.", block_head(3) + corotate_two + binary_lines},
      {ef::iext_corotate, "stop_ratio", "0.005", expected_blocks().at(2)},  // at its default: left out
  };
  for (const auto& c : cases) {
    reset_options();
    set_block_values(c.choice);
    int iext = c.choice;
    bool imatch = false, igotall = false;
    int ierr = -1;
    // One key is enough to bring in the whole sub-block; its other lines are written with their
    // defaults.
    ef::read_options_externalforces(c.key, c.value, imatch, igotall, ierr, iext);
    EXPECT_TRUE(imatch) << c.key;
    EXPECT_EQ(ierr, 0) << c.key;
    EXPECT_EQ(write_block(c.choice), c.expected) << c.key;
    // The reset must also drop the record that the key was read, or the extra lines would be
    // written again here.
    reset_options();  // a new file
    set_block_values(c.choice);
    EXPECT_EQ(write_block(c.choice), expected_blocks().at(c.choice)) << c.key;
  }
}

TEST(ExternalForceOptions, HardRadiusBelowTinyTakesTheSoftRadiusForGood) {
  reset_options();
  extern_binary::accradius1 = 0.25;
  const std::string first = write_block(ef::iext_star);
  // Writing has a side effect: it stores the soft radius in accradius1_hard. The second write
  // therefore starts from a changed state and must still give the same text.
  EXPECT_EQ(ef::accradius1_hard, 0.25);
  EXPECT_EQ(write_block(ef::iext_star), first);
  EXPECT_NE(first.find("     accradius1_hard =       0.250    !"), std::string::npos);
}

TEST(ExternalForceOptions, AllKeysSeenForACentralObject) {
  reset_options();
  int iext = 0;
  // igotall starts true, so the first call has to clear it: for a central object the choice alone
  // is not enough, and mass1 completes it.
  bool imatch = false, igotall = true;
  int ierr = 0;
  ef::read_options_externalforces("iexternalforce", "1", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);
  ef::read_options_externalforces("mass1", "2.0", imatch, igotall, ierr, iext);
  EXPECT_TRUE(igotall);
  ef::read_options_externalforces("eps_soft", "0.1", imatch, igotall, ierr, iext);
  EXPECT_TRUE(igotall);
  // Reading eps_soft also sets its square: 0.1 * 0.1 = 0.01, up to rounding, hence the comparison
  // with a tolerance of a few units in the last place.
  EXPECT_DOUBLE_EQ(ef::eps2_soft, 0.01);
  // An unknown key clears imatch but does not undo a block that is already complete.
  ef::read_options_externalforces("not_a_key", "1", imatch, igotall, ierr, iext);
  EXPECT_FALSE(imatch);
  EXPECT_TRUE(igotall);
  // A second file starts counting afresh.
  ef::reset_read_counts_externalforces();
  ef::read_options_externalforces("iexternalforce", "1", imatch, igotall, ierr, iext);
  EXPECT_FALSE(igotall);
}

// The block is complete once its counted keys are in: each row that completes it has a row one
// key short that does not.
TEST(ExternalForceOptions, CompleteAfterTheCountedKeysAndNotOneKeyShort) {
  using kv = std::pair<const char*, const char*>;
  // Rows come in pairs with the same choice. The short row puts not_a_key in the place of the
  // counted key, so a reader that counted every line would call it complete.
  const struct {
    const char* what;
    int choice;
    std::vector<kv> keys;
    bool igotall;
  } rows[] = {
      {"no force: the choice alone", 0, {{"iexternalforce", "0"}}, true},
      {"no force: no counted key", 0, {{"not_a_key", "1"}}, false},
      {"merger: the choice and stop_ratio", 14, {{"iexternalforce", "14"}, {"stop_ratio", "0.5"}}, true},
      {"merger: the choice and a key not the merger's", 14, {{"iexternalforce", "14"}, {"not_a_key", "1"}}, false},
  };
  for (const auto& r : rows) {
    reset_options();
    // Set beforehand because one row never reads iexternalforce and still needs its choice.
    int iext = r.choice;
    // Starts as the opposite of the expected answer, so a call that leaves igotall alone fails the
    // row.
    bool imatch = false, igotall = !r.igotall;
    int ierr = 0;
    for (const auto& [key, value] : r.keys) ef::read_options_externalforces(key, value, imatch, igotall, ierr, iext);
    EXPECT_EQ(igotall, r.igotall) << r.what;
  }
}

TEST(ExternalForceOptions, AllKeysSeenForTheBinaryNeedsItsCountedKeys) {
  reset_options();
  int iext = 0;
  bool imatch = false, igotall = false;
  int ierr = 0;
  // The answer is not steady while the binary block is read: true after the choice line, false
  // after eps_soft1 and accradius2, true again once binarymassr is in. It says something about the
  // file only after the last key.
  ef::read_options_externalforces("iexternalforce", "3", imatch, igotall, ierr, iext);
  EXPECT_TRUE(igotall);
  ef::read_options_externalforces("eps_soft1", "0.1", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);
  ef::read_options_externalforces("accradius2", "0.2", imatch, igotall, ierr, iext);
  EXPECT_FALSE(igotall);
  ef::read_options_externalforces("binarymassr", "0.4", imatch, igotall, ierr, iext);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(extern_binary::binarymassr, 0.4);
  EXPECT_EQ(extern_binary::accradius2, 0.2);
  // The binary block's accradius1 line is the dispatcher's own key.
  ef::read_options_externalforces("accradius1", "0.3", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  EXPECT_EQ(extern_binary::accradius1, 0.3);
}

TEST(ExternalForceOptions, CorotatingBinaryHandsKeysToBothReaders) {
  reset_options();
  // The choice is handed in directly, so no iexternalforce line is needed before the other keys.
  int iext = 16;
  bool imatch = false, igotall = false;
  int ierr = 0;
  ef::read_options_externalforces("omega_corotate", "2.5", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  EXPECT_EQ(extern_corotate::omega_corotate, 2.5);
  ef::read_options_externalforces("binarymassr", "0.2", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  EXPECT_EQ(extern_binary::binarymassr, 0.2);
  // Logical values are read in the Fortran form, T or F, as the block writes them.
  ef::read_options_externalforces("ramp", "T", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  EXPECT_TRUE(extern_binary::ramp);
  // hsoft is accepted although the companion is off after the reset and the block for 16 does not
  // list it.
  ef::read_options_externalforces("hsoft", "0.7", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  // A key counts as unknown only when neither the corotating nor the binary reader takes it.
  ef::read_options_externalforces("nonsense", "0.7", imatch, igotall, ierr, iext);
  EXPECT_FALSE(imatch);
}

TEST(ExternalForceOptions, UnreadableValueReturnsItsStatus) {
  reset_options();
  int iext = 1;
  bool imatch = false, igotall = false;
  int ierr = 0;
  // The key is recognised, so imatch is true and the failure is told by ierr alone. The variable
  // keeps the 1.0 it had after the reset.
  ef::read_options_externalforces("mass1", "heavy", imatch, igotall, ierr, iext);
  EXPECT_TRUE(imatch);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(ef::mass1, 1.0);
}

TEST(ExternalForceOptions, ValuesWithoutAForceAreKeptWithAWarning) {
  reset_options();
  std::ostringstream log;
  // These warnings go to the log unit io::iprint, not to standard output, so that is the unit
  // captured here.
  fort::attach(io::iprint, &log);
  int iext = 0;
  bool imatch = false, igotall = false;
  int ierr = 0;
  ef::read_options_externalforces("accradius1", "0.7", imatch, igotall, ierr, iext);
  ef::read_options_externalforces("eps_soft", "0.2", imatch, igotall, ierr, iext);
  ef::read_options_externalforces("accradius1_hard", "0.1", imatch, igotall, ierr, iext);
  // A zero mass only gives a warning and the run goes on. The table of refused values further down
  // has a negative mass, which stops it.
  ef::read_options_externalforces("mass1", "0", imatch, igotall, ierr, iext);
  fort::detach(io::iprint);
  EXPECT_EQ(extern_binary::accradius1, 0.7);
  EXPECT_EQ(ef::eps_soft, 0.2);
  EXPECT_EQ(ef::accradius1_hard, 0.1);
  const std::string text = log.str();
  EXPECT_NE(text.find("no external forces: ignoring accradius1 value"), std::string::npos);
  EXPECT_NE(text.find("no external forces: ignoring accradius1_hard value"), std::string::npos);
  EXPECT_NE(text.find("no external forces: ignoring eps_soft value"), std::string::npos);
  EXPECT_NE(text.find("mass of central object is zero"), std::string::npos);
}

// ---------------------------------------------------------------------------------------
// Every refused value stops the program with its message.

struct refused_case {
  // Passed as the choice in force; the test reads no iexternalforce line for it.
  int choice;
  // Needed where a value is accepted or refused depending on an earlier key, as a_on_R is on
  // Rtorus.
  std::vector<std::pair<const char*, const char*>> before;  // keys read first
  const char* key;
  const char* value;
  // The routine named in the log in front of the message, as "where: message". It also shows which
  // reader refused the value.
  const char* where;
  const char* message;
};

class ExternalForceRefusedValue : public ::testing::TestWithParam<refused_case> {};

TEST_P(ExternalForceRefusedValue, StopsWithItsMessage) {
  const refused_case& c = GetParam();
  reset_options();
  std::ostringstream log;
  fort::attach(io::iprint, &log);
  int iext = c.choice;
  bool imatch = false, igotall = false;
  int ierr = 0;
  // Read outside the EXPECT_THROW, so a stop on one of these keys fails the test instead of
  // passing for the expected one.
  for (const auto& [k, v] : c.before) ef::read_options_externalforces(k, v, imatch, igotall, ierr, iext);
  // Stopping the program is an exception here, which lets the test carry on and look at what was
  // logged.
  EXPECT_THROW(ef::read_options_externalforces(c.key, c.value, imatch, igotall, ierr, iext),
               io::program_exit);
  fort::detach(io::iprint);
  EXPECT_NE(log.str().find(std::string(c.where) + ": " + c.message), std::string::npos) << log.str();
}

// Several rows sit on a limit: binarymassr and a_on_R are refused at both 0 and 1, Rtorus and
// nutorus at 0. The hard radius 0.6 fails against the default soft radius 0.5. An a_on_R of 0.5 is
// in range and is refused only because Rtorus has not been read, which is why the two range rows
// for a_on_R read Rtorus first. The eps_soft1 row uses choice 16 to reach the binary reader
// through the combined choice.
INSTANTIATE_TEST_SUITE_P(
    AllReaders, ExternalForceRefusedValue,
    ::testing::Values(
        refused_case{0, {}, "iexternalforce", "-1", "externalforces", "silly choice of iexternalforce, use 0"},
        refused_case{1, {}, "mass1", "-1.0", "externalforces", "mass of central object cannot be -ve"},
        refused_case{1, {}, "accradius1", "-0.1", "externalforces", "negative accretion radius"},
        refused_case{1, {}, "accradius1_hard", "0.6", "externalforces",
                     "hard accretion boundary must be within soft accretion boundary"},
        refused_case{1, {}, "eps_soft", "-1", "externalforces", "negative softening parameter"},
        refused_case{3, {}, "accradius2", "-1", "read_options_externbinary", "negative accretion radius"},
        refused_case{3, {}, "binarymassr", "0", "read_options_externbinary",
                     "invalid setting for binary mass ratio (<0)"},
        refused_case{3, {}, "binarymassr", "1.0", "read_options_externbinary",
                     "invalid setting for binary mass ratio (must be m1/(m1+m2) < 1)"},
        refused_case{16, {}, "eps_soft1", "-1", "read_options_externbinary", "negative eps_soft1"},
        refused_case{3, {}, "eps_soft2", "-1", "read_options_externbinary", "negative eps_soft2"},
        refused_case{9, {}, "blackhole_spin", "1.5", "read_options_ltforce",
                     "invalid spin parameter for black hole"},
        refused_case{11, {}, "blackhole_spin", "-1.01", "read_options_ltforce",
                     "invalid spin parameter for black hole"},
        refused_case{9, {}, "blackhole_spin_angle", "181", "read_options_ltforce",
                     "invalid spin angle for black hole (should be between 0 and 180 degrees)"},
        refused_case{9, {}, "blackhole_spin_angle", "-1", "read_options_ltforce",
                     "invalid spin angle for black hole (should be between 0 and 180 degrees)"},
        refused_case{7, {}, "itype_externB", "-1", "read_options_externB",
                     "invalid external field setting (itype_externB)"},
        refused_case{7, {}, "itype_externB", "3", "read_options_externB",
                     "invalid external field setting (itype_externB)"},
        refused_case{7, {}, "Rtorus", "0", "read_options_externB", "invalid value for Rtorus (must be >0)"},
        refused_case{7, {{"Rtorus", "2.0"}}, "a_on_R", "1.0", "read_options_externB",
                     "invalid value for a_on_R (must be 0-1)"},
        refused_case{7, {{"Rtorus", "2.0"}}, "a_on_R", "0", "read_options_externB",
                     "invalid value for a_on_R (must be 0-1)"},
        refused_case{7, {}, "a_on_R", "0.5", "read_options_externB",
                     "must read Rtorus before a_on_R in input file"},
        refused_case{7, {}, "nutorus", "0", "read_options_externB", "invalid setting for nutorus (must be >0)"},
        refused_case{14, {}, "stop_ratio", "-0.1", "read_options_gwinspiral",
                     "Cannot have negative merger percentage of particle overlap"},
        refused_case{14, {}, "stop_ratio", "1.5", "read_options_gwinspiral",
                     "Cannot have ratio of particle overlap > 1"}));

TEST(ExternalForceOptions, BinaryReaderRefusesNegativeRadiusOfPrimary) {
  reset_options();
  std::ostringstream log;
  fort::attach(io::iprint, &log);
  bool imatch = false, igotall = false;
  int ierr = 0;
  // Calls the binary reader directly. Through the dispatcher accradius1 is handled before this
  // reader sees it, and a negative value is reported under "externalforces" instead.
  EXPECT_THROW(extern_binary::read_options_externbinary("accradius1", "-0.5", imatch, igotall, ierr),
               io::program_exit);
  fort::detach(io::iprint);
  EXPECT_NE(log.str().find("read_options_externbinary: negative accretion radius"), std::string::npos);
}

}  // namespace
}  // namespace corvane
