/*
 * Checks the particle store through its global arrays, from the coding of a particle's type to the
 * density relations. The first tests use functions and tables that need no allocated store; those
 * on Store get a fresh 12-slot store per test. There place fills slots, kill_particle links a slot
 * into the dead list, and shuffle_part empties that list by moving particles from the end into the
 * holes. Position, h, velocity and iorig follow from the slot number, which shows where a moved
 * particle came from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <string_view>

#include "main/part.hpp"

namespace corvane {
namespace {

// Sets the global boundary flag for one scope and puts the earlier value back in the destructor,
// so that one case cannot change the decoding seen by later ones.
struct BoundaryFlag {
  explicit BoundaryFlag(bool v) : saved(part::set_boundaries_to_active) { part::set_boundaries_to_active = v; }
  ~BoundaryFlag() { part::set_boundaries_to_active = saved; }
  bool saved;
};

// The size of the code is the type and its sign the activity. For types 3 and 8 the flag decides
// the sign and iactive is ignored: type 3 asked for as inactive still gives 3 with the flag set,
// and asked for as active gives -3 with it clear.
TEST(PartTypeEncoding, IsetphaseTable) {
  struct Case {
    bool boundaries_active;
    int itype;
    bool iactive;
    int expected;
  };
  const Case cases[] = {
      {true, 3, false, 3},   {true, 8, false, 8},   {true, 3, true, 3},  {true, 1, true, 1},
      {true, 1, false, -1},  {true, 7, false, -7},  {false, 3, true, -3}, {false, 8, true, -8},
      {false, 8, false, -8}, {false, 1, true, 1},   {false, 4, false, -4},
  };
  for (const auto& c : cases) {
    BoundaryFlag flag(c.boundaries_active);
    EXPECT_EQ(part::isetphase(c.itype, c.iactive), c.expected)
        << "type " << c.itype << " active " << c.iactive << " boundaries " << c.boundaries_active;
  }
}

// With the flag set, a boundary decodes as its active base type even from a negative code: -3
// gives type 1 and -8 gives type 7. With the flag clear, type 3 stays type 3 and is inactive even
// as +3, yet still counts as gas.
TEST(PartTypeEncoding, GetPartinfoDecodesBoundariesByFlag) {
  bool act = false, gas = false, dust = true;
  int t = -1;
  {
    BoundaryFlag flag(true);
    part::get_partinfo(-3, act, gas, dust, t);
    EXPECT_TRUE(act);
    EXPECT_TRUE(gas);
    EXPECT_FALSE(dust);
    EXPECT_EQ(t, 1);
    part::get_partinfo(-8, act, gas, dust, t);
    EXPECT_TRUE(act);
    EXPECT_FALSE(gas);
    EXPECT_EQ(t, 7);
  }
  {
    BoundaryFlag flag(false);
    part::get_partinfo(-3, act, gas, dust, t);
    EXPECT_FALSE(act);
    EXPECT_TRUE(gas);
    EXPECT_EQ(t, 3);
    part::get_partinfo(3, act, gas, dust, t);
    EXPECT_FALSE(act);
  }
  part::get_partinfo(7, act, gas, dust, t);
  EXPECT_TRUE(act);
  EXPECT_FALSE(gas);
  EXPECT_FALSE(dust);
  EXPECT_EQ(t, 7);
}

TEST(PartTypeEncoding, SmallPredicates) {
  EXPECT_EQ(part::iamtype(0), 0);
  EXPECT_FALSE(part::iactive(0));
  EXPECT_EQ(part::iamtype(-7), 7);
  EXPECT_EQ(part::iamtype_int1(-8), 8);
  EXPECT_TRUE(part::iamgas(-1));
  EXPECT_FALSE(part::iamgas(3));
  EXPECT_TRUE(part::iamdust(7));
  for (int t = 0; t <= 8; ++t) {
    EXPECT_EQ(part::iamboundary(t), t == 3 || t == 8) << t;
    EXPECT_EQ(part::is_accretable(t), t == 1 || t == 7) << t;
    EXPECT_EQ(part::ibasetype(t), t == 3 ? 1 : t == 8 ? 7 : t) << t;
  }
}

// The sign and size of h carry the state: negative means accreted, and a size below the smallest
// normal double, 2.2250738585072014e-308, means dead. So 1e-310 is dead although it is not zero,
// the limit itself is live, and -1.0 is accreted but not dead.
TEST(PartSmoothingLengthState, DeadAndAccretedTests) {
  EXPECT_TRUE(part::isdead_or_accreted(0.0));
  EXPECT_TRUE(part::isdead_or_accreted(-0.0));
  EXPECT_TRUE(part::isdead_or_accreted(-1e-30));
  EXPECT_TRUE(part::isdead_or_accreted(1e-310));
  EXPECT_FALSE(part::isdead_or_accreted(2.2250738585072014e-308));
  EXPECT_FALSE(part::isdeadh(-1.0));
  EXPECT_TRUE(part::isdeadh(-1e-310));
  EXPECT_TRUE(part::isdeadh(-0.0));
}

// Texts are padded with blanks to one width per table, so the label h takes eight blanks to fill
// nine characters. Running from lbound to ubound covers a table whatever its first index is.
TEST(PartLabels, EveryTextHasTheLengthOfItsTable) {
  auto check = [](const auto& table, std::size_t len, const char* name) {
    for (long k = table.lbound(); k <= table.ubound(); ++k)
      EXPECT_EQ(table(k).size(), len) << name << "(" << k << ") = '" << table(k) << "'";
  };
  check(part::labeltype, 7, "labeltype");
  check(part::xyzh_label, 1, "xyzh_label");
  check(part::vxyzu_label, 2, "vxyzu_label");
  check(part::vxyz_ptmass_label, 2, "vxyz_ptmass_label");
  check(part::xyzmh_ptmass_label, 9, "xyzmh_ptmass_label");
  check(part::eos_vars_label, 11, "eos_vars_label");
  check(part::dvdx_label, 5, "dvdx_label");
  check(part::divcurlv_label, 6, "divcurlv_label");
  check(part::divcurlb_label, 6, "divcurlb_label");
  check(part::bxyz_label, 2, "bxyz_label");
  check(part::dustfrac_label, 8, "dustfrac_label");
  check(part::tstop_label, 5, "tstop_label");
  check(part::deltav_label, 7, "deltav_label");
  check(part::dustprop_label, 9, "dustprop_label");
  check(part::ddustprop_label, 7, "ddustprop_label");
  check(part::dustgasprop_label, 6, "dustgasprop_label");
  check(part::vrelvf_label, 10, "vrelvf_label");
  check(part::pxyzu_label, 7, "pxyzu_label");
  check(part::rad_label, 2, "rad_label");
  check(part::radprop_label, 5, "radprop_label");
  check(part::abundance_label, 7, "abundance_label");
  EXPECT_EQ(part::xyzmh_ptmass_label(part::ihacc), "h        ");
  EXPECT_EQ(part::xyzmh_ptmass_label(part::i_mlast), "mprev    ");
  EXPECT_EQ(part::labeltype(part::idustbound), "dustbnd");
}

}  // namespace
}  // namespace corvane

// ---------------------------------------------------------------------------------------
// Store lifecycle, types and counts (with an allocated store)
// ---------------------------------------------------------------------------------------
#include <array>
#include <vector>

#include "part_store_fixture.hpp"

namespace corvane {
namespace {

using Store = testing::SmallStore;

TEST_F(Store, InitPartResetsIdentitiesTypesAndListButKeepsPositions) {
  part::xyzh(1, 5) = 3.5;
  part::iphase(4) = 7;
  part::ideadhead = 3;
  part::npartoftype(2) = 9;
  part::xyzmh_ptmass(4, 1000) = 1.0;
  part::iorig(2) = 77;
  part::init_part();
  EXPECT_EQ(part::iorig(capacity), capacity);
  EXPECT_EQ(part::iorig(2), 2);
  EXPECT_EQ(part::norig, capacity);
  EXPECT_EQ(part::iphase(4), 0);
  EXPECT_EQ(part::ideadhead, 0);
  EXPECT_EQ(part::npartoftype(2), 0);
  EXPECT_EQ(part::xyzmh_ptmass(4, 1000), 0.0);
  EXPECT_EQ(part::xyzh(1, 5), 3.5);
  EXPECT_EQ(part::count_dead_particles(), 0);
}

// A phase of 0 is handled as type 1: removing slot 1 takes the gas count from 3 to 2, and its mass
// is 2.0. For slot 2 of type 4 the last argument decides: false looks up its own 5.0, true returns
// the type 1 mass.
TEST_F(Store, UntypedSlotsCountAndWeighAsGas) {
  part::massoftype(1) = 2.0;
  part::massoftype(4) = 5.0;
  part::npartoftype(1) = 3;
  part::iphase(1) = 0;
  part::remove_particle_from_npartoftype(1, part::npartoftype);
  EXPECT_EQ(part::npartoftype(1), 2);
  EXPECT_EQ(part::get_pmass(1, false), 2.0);
  part::iphase(2) = -4;
  EXPECT_EQ(part::get_pmass(2, false), 5.0);
  EXPECT_EQ(part::get_pmass(2, true), 2.0);
}

TEST_F(Store, NumberOfTypesInUse) {
  struct Case {
    std::array<int, 8> n;
    int ntypes;
  };
  // The result is the highest type with a nonzero count, not how many types occur: counts in types
  // 3 and 8 give 8, not 2.
  const Case cases[] = {{{5, 0, 0, 0, 0, 0, 0, 0}, 1}, {{0, 0, 2, 0, 0, 0, 0, 1}, 8}, {{0, 0, 0, 0, 0, 0, 0, 0}, 0}};
  for (const auto& c : cases) {
    fort::arr<std::int32_t, 8> a{};
    for (int t = 1; t <= 8; ++t) a(t) = c.n[t - 1];
    EXPECT_EQ(part::get_ntypes(a), c.ntypes);
  }
}

TEST_F(Store, SetParticleTypeWithoutStoredTypesAllowsOnlyGas) {
  part::set_particle_type(3, part::istar);
  EXPECT_EQ(part::iphase(3), part::istar);
  const int saved = dim::maxphase;
  // A maxphase of 0 makes the store act as one without stored types. Being a global, it has to get
  // its saved value back before the test ends.
  dim::maxphase = 0;
  part::iphase(3) = 0;
  part::set_particle_type(3, 1);  // never fails, writes nothing
  EXPECT_EQ(part::iphase(3), 0);
  for (int itype : {0, 4}) {
    log.str("");
    EXPECT_THROW(part::set_particle_type(3, itype), io::program_exit);
    EXPECT_NE(log.str().find("attempt to setup a particle of type > 1, but iphase not allocated"), std::string::npos);
  }
  dim::maxphase = saved;
}

// ---------------------------------------------------------------------------------------
// Killing and compaction
// ---------------------------------------------------------------------------------------
TEST_F(Store, CompactionTables) {
  struct Case {
    const char* what;
    int np;
    std::vector<int> kills;          // in kill order
    int np_after;
    std::vector<int> slot_origins;   // iorig of slots 1..np_after afterwards
  };
  // The dead list is last in, first out. After kills of 2 then 4 among six, hole 4 is filled
  // first, from slot 6, and then hole 2 from slot 5, giving 1, 5, 3, 6. After kills of 3 then 5
  // among five, the dead end slot 5 is dropped without a move, and then slot 4 goes into hole 3.
  const Case cases[] = {
      {"two holes filled from the end", 6, {2, 4}, 4, {1, 5, 3, 6}},
      {"last slot killed", 5, {5}, 4, {1, 2, 3, 4}},
      {"end slot dead while its hole waits", 5, {3, 5}, 3, {1, 2, 4}},
      {"everything killed", 4, {1, 2, 3, 4}, 0, {}},
      {"nothing killed", 4, {}, 4, {1, 2, 3, 4}},
      {"first and last", 7, {7, 1}, 5, {6, 2, 3, 4, 5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // place leaves iorig and the dead list alone, so init_part has to run first to clear what the
    // previous case left.
    part::init_part();
    place(c.np);
    for (int k : c.kills) part::kill_particle(k, part::npartoftype);
    EXPECT_EQ(part::count_dead_particles(), static_cast<int>(c.kills.size()));
    int np = c.np;
    part::shuffle_part(np);
    EXPECT_EQ(np, c.np_after);
    EXPECT_EQ(part::ideadhead, 0);
    EXPECT_EQ(part::npartoftype(1), c.np_after);
    for (int i = 1; i <= np; ++i) {
      const int o = c.slot_origins[i - 1];
      EXPECT_EQ(part::iorig(i), o) << "slot " << i;
      EXPECT_EQ(x(i), o) << "slot " << i;
      EXPECT_DOUBLE_EQ(h(i), 0.1 * o);
      EXPECT_EQ(part::vxyzu(2, i), -o);
    }
  }
}

TEST_F(Store, AccretedEndParticleMovesAndStaysAccreted) {
  place(5);
  // Accreted is not dead: the compaction treats slot 5 as an ordinary particle and moves it into
  // hole 2 with its negative h.
  part::xyzh(4, 5) = -0.5;
  part::kill_particle(2, part::npartoftype);
  int np = 5;
  part::shuffle_part(np);
  EXPECT_EQ(np, 4);
  EXPECT_EQ(part::iorig(2), 5);
  EXPECT_EQ(h(2), -0.5);
}

// Slots in use run from 1 to npart, here 4, so kills of 0 and 5 change nothing. The second kill of
// slot 3 must be ignored too: linking a slot twice would make the dead list loop, and its count
// would be taken off twice.
TEST_F(Store, KillIgnoresOutOfRangeAndRepeatedKills) {
  place(4);
  part::kill_particle(0, part::npartoftype);
  part::kill_particle(5, part::npartoftype);
  EXPECT_EQ(part::ideadhead, 0);
  EXPECT_EQ(part::npartoftype(1), 4);
  part::kill_particle(3, part::npartoftype);
  part::kill_particle(3, part::npartoftype);
  EXPECT_EQ(part::npartoftype(1), 3);
  EXPECT_EQ(part::count_dead_particles(), 1);
  part::kill_particle(2);  // without counts
  EXPECT_EQ(part::npartoftype(1), 3);
  EXPECT_EQ(part::count_dead_particles(), 2);
  // An accreted particle is killed like a live one.
  part::xyzh(4, 4) = -0.4;
  part::kill_particle(4, part::npartoftype);
  EXPECT_EQ(h(4), 0.0);
  EXPECT_EQ(part::ideadhead, 4);
}

TEST_F(Store, ShuffleWithNegativeCountStops) {
  place(3);
  part::kill_particle(2);
  int np = -1;
  EXPECT_THROW(part::shuffle_part(np), io::program_exit);
  EXPECT_NE(log.str().find("npart < 0"), std::string::npos);
}

TEST_F(Store, RegionDeletesAgainstBruteForce) {
  // Particles on a 3 x 4 grid in x, y; the region counts are known by enumeration.
  auto grid = [this]() {
    part::init_part();
    place(capacity);
    for (int i = 1; i <= capacity; ++i) {
      part::xyzh(1, i) = (i - 1) % 3;        // 0, 1, 2
      part::xyzh(2, i) = (i - 1) / 3;        // 0..3
      part::xyzh(3, i) = 0.25 * (i % 2);     // 0 or 0.25
    }
  };
  auto count_if = [](auto pred) {
    int n = 0;
    for (int i = 1; i <= capacity; ++i) n += pred((i - 1) % 3, (i - 1) / 3, 0.25 * (i % 2)) ? 1 : 0;
    return n;
  };
  const std::array<double, 3> c{1.0, 1.0, 0.0};

  grid();
  int np = part::npart;
  part::delete_particles_inside_radius(c, 1.1, np, part::npartoftype);
  const int inside = count_if([](double x_, double y_, double z_) {
    return std::sqrt((x_ - 1) * (x_ - 1) + (y_ - 1) * (y_ - 1) + z_ * z_) < 1.1;
  });
  EXPECT_EQ(np, capacity - inside);
  EXPECT_EQ(part::npartoftype(1), np);
  for (int i = 1; i <= np; ++i) EXPECT_GE(std::sqrt(std::pow(x(i) - 1, 2) + std::pow(part::xyzh(2, i) - 1, 2) + std::pow(part::xyzh(3, i), 2)), 1.1);

  grid();
  np = part::npart;
  part::delete_particles_outside_sphere(c, 1.5, np);
  EXPECT_EQ(np, count_if([](double x_, double y_, double z_) {
              return (x_ - 1) * (x_ - 1) + (y_ - 1) * (y_ - 1) + z_ * z_ <= 2.25;
            }));

  grid();
  // This call takes no particle number and does not compact, so dead slots are counted in place.
  // The six slots with z = 0.25 fail the height limit and slots 10 and 12 the radius, which leaves
  // 4; those at exactly radius 1.0 stay.
  part::delete_particles_outside_cylinder(c, 1.0, 0.1);
  int dead = 0;
  for (int i = 1; i <= capacity; ++i) dead += part::isdead(i) ? 1 : 0;
  EXPECT_EQ(dead, count_if([](double x_, double y_, double z_) {
              return std::sqrt((x_ - 1) * (x_ - 1) + (y_ - 1) * (y_ - 1)) > 1.0 || std::fabs(z_) > 0.1;
            }));
  EXPECT_EQ(part::npartoftype(1), capacity - dead);

  grid();
  part::accrete_particles_outside_sphere(2.0);
  // The box call marks particles with a negative h and removes none. Slot 3 at (2, 0, 0.25) lies
  // outside both the sphere and the box, so a second marking must leave h negative; a plain change
  // of sign would make it live again.
  part::delete_particles_outside_box(-1, 1.5, -1, 10, -1, 1);
  for (int i = 1; i <= capacity; ++i) {
    const double r2 = x(i) * x(i) + part::xyzh(2, i) * part::xyzh(2, i) + part::xyzh(3, i) * part::xyzh(3, i);
    const bool out = r2 > 4.0 || x(i) > 1.5;
    EXPECT_EQ(h(i) < 0, out) << i;
    EXPECT_DOUBLE_EQ(std::fabs(h(i)), 0.1 * i);
  }
  EXPECT_EQ(part::npartoftype(1), capacity);  // accreting does not change the counts
  int np2 = part::npart;
  part::delete_dead_or_accreted_particles(np2, part::npartoftype);
  for (int i = 1; i <= np2; ++i) EXPECT_GT(h(i), 0.0);
  EXPECT_EQ(part::npartoftype(1), np2);
}

TEST_F(Store, DeadSlotsStayDeadUnderTheBoxAndDeadDeletesConserve) {
  place(6);
  part::kill_particle(2, part::npartoftype);
  // The dead slot is outside the box as well, but its h must stay zero: a negative value would
  // make a slot on the dead list look accreted.
  part::delete_particles_outside_box(-10, -9, -10, -9, -10, -9);  // every particle outside
  EXPECT_TRUE(part::isdead(2));
  EXPECT_TRUE(part::isdeadh(h(2)));
  // Accreted slots beyond the radius are killed and lose their count; the dead one is not
  // counted twice.
  int np = part::npart;
  part::delete_dead_particles_inside_radius({0, 0, 0}, 3.5, np);
  // x = 4, 5, 6 are killed; the hole at 2 takes the particle from x = 3.
  EXPECT_EQ(np, 2);
  EXPECT_EQ(part::npartoftype(1), 2);
  EXPECT_EQ(x(2), 3);
}

TEST_F(Store, ConservationCheckStopsOnInconsistentCounts) {
  place(4);
  part::npartoftype(1) = 10;
  int np = 4;
  // A radius of 100 deletes nothing here, so the stop comes from comparing the type counts with
  // the particle number: 10 against 4.
  EXPECT_THROW(part::delete_particles_outside_sphere({0, 0, 0}, 100.0, np), io::program_exit);
  EXPECT_NE(log.str().find("del_part_outside_sphere"), std::string::npos);
  EXPECT_NE(log.str().find("particles not conserved"), std::string::npos);
}

TEST_F(Store, RevivedSlotLeavesTheDeadListAndCountsAgain) {
  place(6);
  part::kill_particle(4, part::npartoftype);
  part::kill_particle(2, part::npartoftype);
  EXPECT_EQ(part::npartoftype(1), 4);
  // Slot 2 was killed last and heads the list. Reviving it has to unlink it, which leaves 4 as the
  // head, and raise the count from 4 to 5. Left on the list, it would be taken for a hole by
  // shuffle_part, which now moves slot 6 into hole 4 alone.
  const int slot = part::change_status_pos(6, 9, 8, 7, 0.3, 1, 2, 3);
  EXPECT_EQ(slot, 2);
  EXPECT_EQ(part::count_dead_particles(), 1);
  EXPECT_EQ(part::ideadhead, 4);
  EXPECT_EQ(part::npartoftype(1), 5);
  int np = 6;
  part::shuffle_part(np);
  EXPECT_EQ(np, 5);
  EXPECT_EQ(x(2), 9);  // the revived particle is still there
  EXPECT_EQ(part::vxyzu(3, 2), 3);
  EXPECT_EQ(part::iorig(4), 6);

  // An accreted slot is revived without any count change.
  part::xyzh(4, 1) = -0.1;
  EXPECT_EQ(part::change_status_pos(5, 0, 0, 0, 0.2, 0, 0, 0), 1);
  EXPECT_EQ(part::npartoftype(1), 5);
  EXPECT_EQ(h(1), 0.2);
}

TEST_F(Store, ChangeStatusWithNoFreeSlotWritesNothing) {
  place(3);
  EXPECT_EQ(part::change_status_pos(3, 9, 9, 9, 9, 9, 9, 9), 0);
  EXPECT_EQ(x(1), 1);
  EXPECT_EQ(x(3), 3);
  EXPECT_EQ(part::change_status_pos(0, 9, 9, 9, 9, 9, 9, 9), 0);
}

TEST_F(Store, CopiesAndNewIdentities) {
  place(4);
  part::fxyzu(1, 2) = 4.5;
  part::divcurlb(3, 2) = 1.5f;
  part::dvdx(9, 2) = 2.5f;
  part::ibelong(2) = 3;
  part::xyzh_soa(2, 4) = 6.5;
  part::ll(3) = 42;
  const int n0 = part::norig;
  part::copy_particle_all(2, 3, true);
  part::copy_particle_all(2, 4, true);
  EXPECT_EQ(part::iorig(3), n0 + 1);
  EXPECT_EQ(part::iorig(4), n0 + 2);
  EXPECT_EQ(part::norig, n0 + 2);
  EXPECT_EQ(x(3), 2);
  EXPECT_EQ(part::fxyzu(1, 3), 4.5);
  EXPECT_EQ(part::divcurlb(3, 3), 1.5f);
  EXPECT_EQ(part::dvdx(9, 3), 2.5f);
  EXPECT_EQ(part::ibelong(3), 3);
  EXPECT_EQ(part::xyzh_soa(3, 4), 6.5);
  // ll links slots in the dead list and is not a property of the particle, so a copy must leave it
  // alone. Setting npart is likewise left to the caller.
  EXPECT_EQ(part::ll(3), 42);
  EXPECT_EQ(part::npart, 4);

  // The lighter copy leaves the tree copies, accelerations and owner of dst alone.
  part::copy_particle(1, 3, false);
  EXPECT_EQ(x(3), 1);
  EXPECT_EQ(part::iorig(3), 1);
  EXPECT_EQ(part::fxyzu(1, 3), 4.5);
  EXPECT_EQ(part::ibelong(3), 3);
  EXPECT_EQ(part::xyzh_soa(3, 4), 6.5);
}

// Each copy carries exactly its arrays from slot 2 into slot 4 and leaves the others of slot
// 4 as they were (the identity is copied too when no new particle is made).
TEST_F(Store, EachCopyCarriesExactlyItsArrays) {
  using set = std::set<std::string_view>;
  struct Case {
    const char* copy;
    void (*fn)(int, int, bool);
    // Names of the arrays the copy must not touch. An array that each_particle_array visits has to
    // be either carried by the copy or listed here.
    set left;
  };
  const Case cases[] = {
      {"copy_particle_all", part::copy_particle_all, {"tstop", "ll"}},
      {"copy_particle", part::copy_particle,
       {"xyzh_soa", "iphase_soa", "vpred", "fxyzu", "divcurlb", "dvdx", "ibelong", "tstop", "ll"}},
  };
  auto all = [](std::string_view) { return true; };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.copy);
    place(4);
    // Slot 2 is marked 20 + k and slot 4 is marked 40 + k, so a carried first value reads 21 and
    // an untouched one 41. Marking comes after place, which would overwrite some marks.
    testing::mark_slots(4, all);
    c.fn(2, 4, false);
    testing::expect_marks({1, 2, 3, 2}, [&](std::string_view name) { return !c.left.contains(name); });
    testing::expect_marks({1, 2, 3, 4}, [&](std::string_view name) { return c.left.contains(name); });
  }
}

// ---------------------------------------------------------------------------------------
// Density relations and derived quantities
// ---------------------------------------------------------------------------------------
TEST_F(Store, DensityAndSmoothingLengthRelations) {
  // Unit mass and hfact 1.2 give values that can be worked by hand. The density m (hfact/|h|)^3 is
  // 1 at h = 1.2 and 8 at h = 0.6. The derivative -h/(3 rho) is -0.4 at h = 1.2 but keeps the sign
  // of h, so -1.2 gives +0.4.
  part::hfact = 1.2;
  part::massoftype(1) = 1.0;
  EXPECT_DOUBLE_EQ(part::rhoh(1.2, 1), 1.0);
  EXPECT_DOUBLE_EQ(part::rhoh(-1.2, 1), 1.0);
  EXPECT_DOUBLE_EQ(part::rhoh(0.6, 1), 8.0);
  EXPECT_DOUBLE_EQ(part::dhdrho(1.2, 1), -0.4);
  EXPECT_DOUBLE_EQ(part::dhdrho(-1.2, 1), 0.4);
  EXPECT_DOUBLE_EQ(part::hrho8_pmass(1, 1), 1.2);
  EXPECT_DOUBLE_EQ(part::hrho8_pmass(-8, 1), 0.6);
  EXPECT_DOUBLE_EQ(part::hrho8(8.0), 0.6);
  EXPECT_FLOAT_EQ(part::hrho4(8.0f), 0.6f);
  EXPECT_FLOAT_EQ(part::hrho4_pmass(1.0f, 8.0f), 2.4f);
  EXPECT_DOUBLE_EQ(part::hrhomixed_pmass(1.0, 8.0f), 2.4);
  double hi1, rhoi, rho1i, dhdrhoi;
  part::rhoanddhdrho(1.2, 1, hi1, rhoi, rho1i, dhdrhoi);
  EXPECT_DOUBLE_EQ(hi1, 1 / 1.2);
  EXPECT_DOUBLE_EQ(rhoi, 1.0);
  EXPECT_DOUBLE_EQ(rho1i, 1.0);
  EXPECT_DOUBLE_EQ(dhdrhoi, -0.4);
  // h(rho(h)) = h, and dh/drho against a finite difference of h(rho).
  for (double hh : {0.01, 0.7, 3.0}) {
    const double m = 0.3, rho = part::rhoh(hh, m);
    EXPECT_NEAR(part::hrho(rho, m), hh, 1e-14 * hh);
    // The step scales with rho because these h values spread the density over a factor of 2.7e7,
    // too wide for one fixed step.
    const double eps = 1e-6 * rho;
    EXPECT_NEAR(part::dhdrho(hh, m), (part::hrho(rho + eps, m) - part::hrho(rho - eps, m)) / (2 * eps),
                1e-6 * std::fabs(part::dhdrho(hh, m)));
  }
}

TEST_F(Store, StrainKeplerFrequencyAndSinkLuminosity) {
  const std::array<double, 9> g{1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Mirrored gradients are added without a factor of one half: 2 + 4 = 6, 3 + 7 = 10, 6 + 8 = 14,
  // and the diagonal 1, 5, 9 is doubled.
  EXPECT_EQ(part::strain_from_dvdx(g), (std::array<double, 6>{2, 6, 10, 10, 14, 18}));

  place(2);
  part::xyzh(1, 1) = 4;
  part::xyzh(1, 2) = 0;
  part::nptmass = 0;
  EXPECT_EQ(part::omega_k(1), 0.0);
  // Without sinks the frequency is 0 unless this flag is set, which stands in for a unit mass at
  // the origin: sqrt(1 / 4^3) = 0.125.
  part::this_is_a_test = true;
  EXPECT_DOUBLE_EQ(part::omega_k(1), 0.125);
  part::this_is_a_test = false;
  part::nptmass = 1;
  part::xyzmh_ptmass(4, 1) = 1.0;
  EXPECT_DOUBLE_EQ(part::omega_k(1), 0.125);
  EXPECT_EQ(part::omega_k(2), 0.0);
  part::nptmass = 2;
  part::xyzmh_ptmass(4, 2) = 3.0;  // masses add
  EXPECT_DOUBLE_EQ(part::omega_k(1), 0.25);
  part::this_is_a_flyby = true;  // sink 1 alone, measured from its position
  part::xyzmh_ptmass(1, 1) = 3.0;
  // Sink 1 has mass 1 and now lies at distance 4 - 3 = 1, so the result is 1; the mass 3 of sink 2
  // is left out.
  EXPECT_DOUBLE_EQ(part::omega_k(1), 1.0);
  part::this_is_a_flyby = false;

  part::xyzmh_ptmass(part::ilum, 1) = 1.0;
  // A value in ilum is not enough: the same sink needs one in iteff too. The count limits the
  // search, so sink 2 gives true for 2 sinks but is not reached for 1.
  EXPECT_FALSE(part::sinks_have_luminosity(2, part::xyzmh_ptmass));
  part::xyzmh_ptmass(part::iteff, 2) = 3000.0;
  part::xyzmh_ptmass(part::ilum, 2) = 1.0;
  EXPECT_TRUE(part::sinks_have_luminosity(2, part::xyzmh_ptmass));
  EXPECT_FALSE(part::sinks_have_luminosity(1, part::xyzmh_ptmass));
  EXPECT_FALSE(part::sinks_have_luminosity(0, part::xyzmh_ptmass));
}

}  // namespace
}  // namespace corvane
