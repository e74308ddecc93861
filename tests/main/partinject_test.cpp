// Injection of particles and sinks: adding, overwriting with type counts kept right, the
// boundary smoothing length, the capacity and numbering stops, and the bins, kick times and
// identities of injected particles.
#include "main/partinject.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "main/utils_indtimesteps.hpp"
#include "part_store_fixture.hpp"

namespace corvane {
namespace {

class PartInject : public testing::SmallStore {
 protected:
  std::int8_t nbinmax0 = timestep_ind::nbinmax;
  void TearDown() override {
    timestep_ind::nbinmax = nbinmax0;
    SmallStore::TearDown();
  }
  // Slots on the dead list, walked at most capacity + 1 steps so that a list that loops ends too.
  static std::vector<int> dead_list() {
    std::vector<int> slots;
    for (int k = part::ideadhead; k > 0 && static_cast<int>(slots.size()) <= capacity; k = part::ll(k))
      slots.push_back(k);
    return slots;
  }
  void add(int itype, int n, double h = 0.3) {
    partinject::add_or_update_particle(itype, {1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}, h, 0.0, n, part::npart,
                                       part::npartoftype, part::xyzh, part::vxyzu);
  }
};

TEST_F(PartInject, NewParticleIsAppendedWithZeroDerivativesInTheDeepestBin) {
  place(3);
  timestep_ind::nbinmax = 2;
  part::fxyzu(1, 4) = 7.0;
  part::divcurlv(1, 4) = 7.0f;
  add(part::igas, 4);
  EXPECT_EQ(part::npart, 4);
  EXPECT_EQ(part::ntot, 4);
  EXPECT_EQ(part::npartoftype(part::igas), 4);
  EXPECT_DOUBLE_EQ(part::xyzh(3, 4), 3.0);
  EXPECT_DOUBLE_EQ(part::xyzh(4, 4), 0.3);
  EXPECT_DOUBLE_EQ(part::vxyzu(2, 4), 5.0);
  EXPECT_DOUBLE_EQ(part::fxyzu(1, 4), 0.0);
  EXPECT_EQ(part::divcurlv(1, 4), 0.0f);
  EXPECT_EQ(part::ibin(4), 2);
}

TEST_F(PartInject, OverwritingMovesOneCountBetweenTypes) {
  place(3);
  add(part::istar, 2);
  EXPECT_EQ(part::npart, 3);
  EXPECT_EQ(part::npartoftype(part::igas), 2);
  EXPECT_EQ(part::npartoftype(part::istar), 1);
  EXPECT_EQ(part::iamtype(part::iphase(2)), part::istar);
  EXPECT_DOUBLE_EQ(h(2), 0.3);
}

TEST_F(PartInject, OverwritingAnUntypedSlotTakesItsCountFromTheGas) {
  place(3);
  part::iphase(2) = 0;  // a slot never given a type counts as gas in the store
  add(part::istar, 2);
  EXPECT_EQ(part::npartoftype(part::igas), 2);
  EXPECT_EQ(part::npartoftype(part::istar), 1);
  EXPECT_EQ(part::iamtype(part::iphase(2)), part::istar);
}

// Slot 2 is killed or accreted (slot 4 is killed as well, so that the compaction moves a
// particle) and then overwritten by injection: the particle written is live, counted once
// under its type whatever the old slot was, and still there after the compaction.
TEST_F(PartInject, OverwritingAKilledOrAccretedSlotGivesALiveParticleThatSurvivesCompaction) {
  struct Case {
    const char* what;
    bool kill;      // slot 2 killed (else accreted)
    int itype;
    double h_after; // the given 0.7, or the kept |h| of the accreted boundary
  };
  const Case cases[] = {
      {"killed slot as gas", true, part::igas, 0.7},
      {"killed slot as star", true, part::istar, 0.7},
      {"killed slot as boundary", true, part::iboundary, 0.7},
      {"accreted slot as star", false, part::istar, 0.7},
      {"accreted slot as boundary", false, part::iboundary, 0.2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    part::init_part();
    place(6);
    part::kill_particle(4, part::npartoftype);
    if (c.kill) {
      part::kill_particle(2, part::npartoftype);
    } else {
      part::xyzh(4, 2) = -0.2;
    }
    partinject::add_or_update_particle(c.itype, {9.5, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.7, 0.0, 2, part::npart,
                                       part::npartoftype, part::xyzh, part::vxyzu);
    EXPECT_EQ(part::npart, 6);
    EXPECT_EQ(dead_list(), std::vector<int>{4});
    EXPECT_DOUBLE_EQ(h(2), c.h_after);
    // live slots 1, 2, 3, 5, 6: four gas and the injected one
    EXPECT_EQ(part::npartoftype(c.itype), c.itype == part::igas ? 5 : 1);
    if (c.itype != part::igas) {
      EXPECT_EQ(part::npartoftype(part::igas), 4);
    }
    int np = part::npart;
    part::shuffle_part(np);
    EXPECT_EQ(np, 5);
    EXPECT_DOUBLE_EQ(x(2), 9.5);
    EXPECT_EQ(part::iamtype(part::iphase(2)), c.itype);
    int counted = 0;
    for (int t = 1; t <= part::maxtypes; ++t) counted += part::npartoftype(t);
    EXPECT_EQ(counted, np);
    for (int i = 1; i <= np; ++i) EXPECT_GT(h(i), 0.0) << "slot " << i;
  }
}

// A particle injected into a killed slot can be killed again like any other: one entry on the
// dead list and one count less, and the compaction removes it.
TEST_F(PartInject, ParticleInjectedIntoAKilledSlotCanBeKilledAgain) {
  place(5);
  part::kill_particle(4, part::npartoftype);
  part::kill_particle(2, part::npartoftype);
  add(part::igas, 2);
  EXPECT_EQ(part::npartoftype(part::igas), 4);
  part::kill_particle(2, part::npartoftype);
  ASSERT_EQ(dead_list(), (std::vector<int>{2, 4}));  // a list that loops would hang the compaction
  EXPECT_EQ(part::npartoftype(part::igas), 3);
  int np = part::npart;
  part::shuffle_part(np);
  EXPECT_EQ(np, 3);
  EXPECT_EQ(part::ideadhead, 0);
  for (int i = 1; i <= np; ++i) EXPECT_GT(h(i), 0.0) << "slot " << i;
}

TEST_F(PartInject, TypeOutsideTheKnownTypesStopsBeforeAnyCountChanges) {
  place(3);
  for (const int itype : {0, -1, part::maxtypes + 1}) {
    for (const int n : {2, 4}) {
      EXPECT_THROW(add(itype, n), io::program_exit) << itype << " " << n;
      EXPECT_NE(log.str().find("Incorrect particle type."), std::string::npos);
    }
  }
  EXPECT_EQ(part::npart, 3);
  EXPECT_EQ(part::npartoftype(part::igas), 3);
  for (int t = 2; t <= part::maxtypes; ++t) EXPECT_EQ(part::npartoftype(t), 0) << t;
  EXPECT_EQ(part::iamtype(part::iphase(2)), part::igas);
}

TEST_F(PartInject, BoundaryParticleKeepsItsSmoothingLengthOnlyWhenOverwritten) {
  place(3);
  add(part::iboundary, 2, 0.9);  // overwritten: h of particle 2 (0.2) stays
  EXPECT_DOUBLE_EQ(h(2), 0.2);
  EXPECT_DOUBLE_EQ(x(2), 1.0);
  add(part::iboundary, 4, 0.9);  // new: h set
  EXPECT_DOUBLE_EQ(h(4), 0.9);
  EXPECT_EQ(part::npartoftype(part::iboundary), 2);
}

TEST_F(PartInject, NumberingAndCapacityStops) {
  place(3);
  EXPECT_THROW(add(part::igas, 5), io::program_exit);
  EXPECT_NE(log.str().find("Incorrect particle number (> npart + 1)."), std::string::npos);
  for (const int n : {0, -2}) {
    EXPECT_THROW(add(part::igas, n), io::program_exit) << n;
    EXPECT_NE(log.str().find("Incorrect particle number (< 1)."), std::string::npos);
  }
  EXPECT_EQ(part::npart, 3);
  EXPECT_EQ(part::npartoftype(part::igas), 3);
  place(capacity);
  EXPECT_THROW(add(part::igas, capacity + 1), io::program_exit);
  EXPECT_NE(log.str().find("npart > maxp"), std::string::npos);
  EXPECT_EQ(part::npart, capacity);
}

TEST_F(PartInject, SinksAreAddedFromAnEmptyColumnAndOverwrittenInPlace) {
  part::xyzmh_ptmass(part::ihsoft, 1) = 0.7;  // left by an earlier sink in this slot
  part::xyzmh_ptmass(part::imacc, 1) = 0.1;
  partinject::add_or_update_sink({1.0, 2.0, 3.0}, {0.0, 1.0, 0.0}, 0.05, 2.0, 1);
  EXPECT_EQ(part::nptmass, 1);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(4, 1), 2.0);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihacc, 1), 0.05);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihsoft, 1), 0.0);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::imacc, 1), 0.0);
  EXPECT_DOUBLE_EQ(part::vxyz_ptmass(2, 1), 1.0);
  part::xyzmh_ptmass(part::ihsoft, 1) = 0.4;
  partinject::add_or_update_sink({0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.1, 3.0, 1);
  EXPECT_EQ(part::nptmass, 1);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(4, 1), 3.0);
  EXPECT_DOUBLE_EQ(part::xyzmh_ptmass(part::ihsoft, 1), 0.4);  // an existing sink keeps it
  EXPECT_THROW(partinject::add_or_update_sink({}, {}, 0.1, 1.0, 3), io::program_exit);
  EXPECT_THROW(partinject::add_or_update_sink({}, {}, 0.1, 1.0, 0), io::program_exit);
  EXPECT_NE(log.str().find("Incorrect sink number (< 1)."), std::string::npos);
  EXPECT_EQ(part::nptmass, 1);
  part::nptmass = part::maxptmass;
  EXPECT_THROW(partinject::add_or_update_sink({}, {}, 0.1, 1.0, part::maxptmass + 1), io::program_exit);
  EXPECT_NE(log.str().find("nptmass > maxptmass"), std::string::npos);
  EXPECT_EQ(part::nptmass, part::maxptmass);
}

TEST_F(PartInject, InjectedParticlesJoinTheBinOfTheInjectionStep) {
  place(5);
  part::norig = 3;
  const double dtmax = 1.0;
  std::int8_t nbinmax = 1;
  int istepfrac = 1;
  double dt = 0.5;
  // nothing injected: nothing changes, not even the bins
  partinject::update_injected_particles(5, 5, istepfrac, nbinmax, 2.0, dtmax, dt, 1e-3);
  EXPECT_EQ(nbinmax, 1);
  EXPECT_EQ(part::norig, 3);
  // an injection step longer than the deepest bin's: bookkeeping unchanged
  partinject::update_injected_particles(4, 5, istepfrac, nbinmax, 2.0, dtmax, dt, 0.9);
  EXPECT_EQ(nbinmax, 1);
  EXPECT_EQ(istepfrac, 1);
  EXPECT_DOUBLE_EQ(dt, 0.5);
  EXPECT_EQ(part::ibin(5), 1);
  EXPECT_DOUBLE_EQ(part::twas(5), 2.25);
  EXPECT_EQ(part::iorig(5), 4);
  // a step of 0.1 dtmax needs bin 4 (dtmax/16): the deepest bin and the step fraction follow
  partinject::update_injected_particles(3, 5, istepfrac, nbinmax, 2.0, dtmax, dt, 0.1);
  EXPECT_EQ(nbinmax, 4);
  EXPECT_EQ(istepfrac, 8);
  EXPECT_DOUBLE_EQ(dt, 0.0625);
  for (int i = 4; i <= 5; ++i) {
    EXPECT_EQ(part::ibin(i), 4);
    EXPECT_DOUBLE_EQ(part::twas(i), 2.0 + 0.03125);
  }
  EXPECT_EQ(part::iorig(4), 5);
  EXPECT_EQ(part::iorig(5), 6);
  EXPECT_EQ(part::norig, 6);
}

}  // namespace
}  // namespace corvane
