// Values the external forces add to a dump header and take back from it.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "extern_test_util.hpp"
#include "main/dump_utils.hpp"
#include "main/fort/fort.hpp"

namespace corvane {
namespace {

namespace ef = externalforces;
namespace du = dump_utils;

// The sum runs over every datatype section from 1 to ndatatypes, so an item filed under the wrong
// type still shows up in the total.
int count_items(const du::dump_h& hdr) {
  int n = 0;
  for (int k = 1; k <= du::ndatatypes; ++k) n += hdr.nums(k);
  return n;
}

TEST(ExternalForceHeader, ChoicesWithoutStateAddNothing) {
  testing_util::reset_external_forces();
  for (int choice : {0, 1, 13}) {
    du::dump_h hdr = du::allocate_header();
    // The 7 is a marker. For these choices the writer must leave ierr as it found it, while the
    // reader sets it to 0.
    int ierr = 7;
    ef::write_headeropts_extern(choice, hdr, 1.0, ierr);
    EXPECT_EQ(ierr, 7);
    EXPECT_EQ(count_items(hdr), 0);
    ef::read_headeropts_extern(choice, hdr, 0, ierr);
    EXPECT_EQ(ierr, 0);
  }
}

TEST(ExternalForceHeader, BinaryItemsInOrderAndAccretedMassesReadBack) {
  testing_util::reset_external_forces();
  extern_binary::binarymassr = 0.2;
  extern_binary::accretedmass1 = 0.125;
  extern_binary::accretedmass2 = 0.5;
  const double t = 2.0;
  // The update and both writes get the same t, so the positions and velocities expected below
  // depend on one time only.
  ef::update_externalforce(ef::iext_binary, t, 0.0);
  du::dump_h hdr3 = du::allocate_header();
  du::dump_h hdr16 = du::allocate_header();
  int ierr = 0;
  ef::write_headeropts_extern(ef::iext_binary, hdr3, t, ierr);
  EXPECT_EQ(ierr, 0);
  // The same state goes into a second header under the corotating choice, so the two can be
  // compared item by item.
  ef::write_headeropts_extern(ef::iext_corot_binary, hdr16, t, ierr);
  const char* tags[] = {"x1",  "y1",  "z1",  "m1",  "h1",  "x2",  "y2",  "z2",  "m2",
                        "h2",  "vx1", "vy1", "vz1", "vx2", "vy2", "vz2", "accretedmass1",
                        "accretedmass2"};
  // An ASSERT, because the loop below reads items 1 to 18 and must not run on a shorter section.
  // The total on the next line then shows that no other section got an item.
  ASSERT_EQ(hdr3.nums(du::i_real), 18);
  EXPECT_EQ(count_items(hdr3), 18);
  for (int k = 1; k <= 18; ++k) {
    // Header items count from 1 and the C array from 0, hence k - 1. The expected tag is brought
    // to 16 characters before it is compared.
    EXPECT_EQ(hdr3.realtags(k), fort::fixed(tags[k - 1], 16));
    EXPECT_EQ(hdr16.realtags(k), hdr3.realtags(k));
    EXPECT_EQ(hdr16.realvals(k), hdr3.realvals(k));
  }
  // With binarymassr q = 0.2 the primary sits at (1 - q) cos t = 0.8 cos 2, and item 11, its x
  // velocity, is the time derivative -0.8 sin 2. Item 4 is 0.2/0.8 = 0.25 in units where m2, item
  // 9, is 1.
  EXPECT_DOUBLE_EQ(hdr3.realvals(1), 0.8 * std::cos(t));
  EXPECT_DOUBLE_EQ(hdr3.realvals(4), 0.25);  // m1 = q/(1 - q)
  EXPECT_EQ(hdr3.realvals(9), 1.0);
  EXPECT_DOUBLE_EQ(hdr3.realvals(11), -0.8 * std::sin(t));
  EXPECT_EQ(hdr3.realvals(17), 0.125);
  EXPECT_EQ(hdr3.realvals(18), 0.5);

  // Zeroed so that the values checked below can only come from the header. It was written under
  // the binary choice and is read under the corotating one, so the two layouts must stay
  // interchangeable.
  extern_binary::accretedmass1 = 0.0;
  extern_binary::accretedmass2 = 0.0;
  ef::read_headeropts_extern(ef::iext_corot_binary, hdr3, 0, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(extern_binary::accretedmass1, 0.125);
  EXPECT_EQ(extern_binary::accretedmass2, 0.5);
}

TEST(ExternalForceHeader, FullRealSectionIsReported) {
  testing_util::reset_external_forces();
  // Ten slots for the 18 reals of a binary: the writer reports ierr 1 and the count stops at the
  // capacity.
  du::dump_h hdr = du::allocate_header({.nreal = 10});
  int ierr = 0;
  ef::write_headeropts_extern(ef::iext_binary, hdr, 0.0, ierr);
  EXPECT_EQ(ierr, 1);
  EXPECT_EQ(hdr.nums(du::i_real), 10);
}

TEST(ExternalForceHeader, MissingAccretedMassesAreAnError) {
  testing_util::reset_external_forces();
  du::dump_h hdr = du::allocate_header();
  std::ostringstream out;
  // The message goes to the Fortran-style standard output unit, so that unit is pointed at a
  // string stream for the duration of the call.
  fort::attach(fort::stdout_unit, &out);
  int ierr = 0;
  ef::read_headeropts_extern(ef::iext_binary, hdr, 0, ierr);
  fort::detach(fort::stdout_unit);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(out.str().find(" ERROR extracting accretedmass1 and accretedmass2 from file"),
            std::string::npos);
}

TEST(ExternalForceHeader, InspiralCountsInTheFourByteIntegerSection) {
  testing_util::reset_external_forces();
  extern_gwinspiral::nstar(1) = 1200;
  extern_gwinspiral::nstar(2) = 800;
  du::dump_h hdr = du::allocate_header();
  // Starts non-zero because this writer has to set ierr to 0 itself, unlike the choices that add
  // nothing.
  int ierr = 5;
  ef::write_headeropts_extern(ef::iext_gwinspiral, hdr, 0.0, ierr);
  EXPECT_EQ(ierr, 0);
  // The counts are four-byte integers with a section of their own. The default integer section has
  // to stay empty.
  EXPECT_EQ(hdr.nums(du::i_int), 0);
  ASSERT_EQ(hdr.nums(du::i_int4), 2);
  EXPECT_EQ(hdr.int4tags(1), fort::fixed("Nstar_1", 16));
  EXPECT_EQ(hdr.int4vals(2), 800);
  extern_gwinspiral::nstar(1) = 0;
  extern_gwinspiral::nstar(2) = 0;
  ef::read_headeropts_extern(ef::iext_gwinspiral, hdr, 0, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(extern_gwinspiral::nstar(1), 1200);
  EXPECT_EQ(extern_gwinspiral::nstar(2), 800);
}

TEST(ExternalForceHeader, MissingInspiralCounts) {
  struct missing_case {
    bool with_nstar1;
    int nptmass;
    const char* line;
    int ierr;
  };
  // The outcome depends on the header and on the number of sink particles together. Nstar_1 alone
  // is accepted with a warning when nptmass is 2, but the same header with nptmass 1 is an error.
  // With neither count, two sinks still give only a warning.
  const missing_case cases[] = {
      {true, 2, " WARNING: NStar_2 not found: applying GW emission to 1 sink particle + gas", 0},
      {false, 2, " WARNING: NStar_1 and NStar_2 not found: applying GW emission to sink particles", 0},
      {true, 1, " ERROR: NStar_1 and NStar_2 not present in dump file", 1},
      {false, 0, " ERROR: NStar_1 and NStar_2 not present in dump file", 1},
  };
  for (const missing_case& c : cases) {
    testing_util::reset_external_forces();
    du::dump_h hdr = du::allocate_header();
    int ierr = 0;
    if (c.with_nstar1) du::add_to_header_int4(40, "Nstar_1", hdr, ierr);
    std::ostringstream out;
    fort::attach(fort::stdout_unit, &out);
    ef::read_headeropts_extern(ef::iext_gwinspiral, hdr, c.nptmass, ierr);
    fort::detach(fort::stdout_unit);
    EXPECT_EQ(ierr, c.ierr) << c.line;
    // The leading blank and the added newline are part of the match, so extra text at the end of
    // the message fails too.
    EXPECT_NE(out.str().find(std::string(c.line) + "\n"), std::string::npos) << out.str();
  }
}

}  // namespace
}  // namespace corvane
