/*
 * Exercises the reordering of the particle arrays: a given permutation, a sort by radius and the
 * packing of one particle into an exchange buffer. Slots are one-based, and new slot i takes its
 * data from old slot iorder[i - 1]. The tests write marks of 10 * slot + component, apply an
 * operation and read from the marks which old slot each value came from. Particle arrays, dead
 * list and log are shared state, so steps within a test depend on their order.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "main/sort_particles.hpp"
#include "part_store_fixture.hpp"

namespace corvane {
namespace {

using Reorder = testing::SmallStore;

// Every stored per-particle array is permuted but the tree's copies and the index list.
bool permuted(std::string_view name) { return name != "xyzh_soa" && name != "iphase_soa" && name != "ll"; }
void fill_all(int np) { testing::mark_slots(np, permuted); }
void check_all(const std::vector<int>& origin) { testing::expect_marks(origin, permuted); }

TEST_F(Reorder, EveryStoredArrayIsPermuted) {
  place(3);
  fill_all(3);
  const std::vector<std::int32_t> iorder{3, 1, 2};
  part::reorder_particles(iorder, 3);
  check_all({3, 1, 2});

  fill_all(capacity);
  std::vector<std::int32_t> ident(capacity);
  for (int i = 0; i < capacity; ++i) ident[i] = i + 1;
  part::reorder_particles(ident, capacity);
  std::vector<int> same(capacity);
  for (int i = 0; i < capacity; ++i) same[i] = i + 1;
  check_all(same);
}

TEST_F(Reorder, DeadListFollowsTheParticles) {
  place(5);
  part::kill_particle(2, part::npartoftype);
  part::kill_particle(5, part::npartoftype);
  const std::vector<std::int32_t> iorder{5, 4, 3, 2, 1};
  part::reorder_particles(iorder, 5);
  // old slot 5 is now slot 1, old slot 2 now slot 4
  EXPECT_EQ(part::ideadhead, 1);
  // Killing 2 and then 5 leaves the chain 5 -> 2 -> 0, with the latest kill at the head.
  // Renumbered, it must read 1 -> 4 -> 0, or shuffle_part below would fill the wrong slots.
  EXPECT_EQ(part::ll(1), 4);
  EXPECT_EQ(part::ll(4), 0);
  int np = 5;
  part::shuffle_part(np);
  EXPECT_EQ(np, 3);
  for (int i = 1; i <= np; ++i) EXPECT_GT(part::xyzh(4, i), 0.0) << i;
}

TEST_F(Reorder, SortByRadiusAppliesAndKeepsThePermutation) {
  std::mt19937 gen(3);
  std::normal_distribution<double> g;
  place(capacity);
  fill_all(capacity);
  std::vector<double> r2(capacity);
  for (int i = 1; i <= capacity; ++i) {
    // Positions and h are written after fill_all, which marks xyzh too; the other arrays keep
    // their marks.
    for (int k = 1; k <= 3; ++k) part::xyzh(k, i) = g(gen);
    part::xyzh(4, i) = 0.1 * i;
  }
  std::vector<std::array<double, 4>> before(capacity);
  for (int i = 1; i <= capacity; ++i)
    for (int k = 1; k <= 4; ++k) before[i - 1][k - 1] = part::xyzh(k, i);
  log.str("");
  sort_particles::sort_part_radius(capacity);
  std::vector<int> origin(capacity);
  for (int i = 1; i <= capacity; ++i) {
    // After the sort, ll holds the permutation: the one-based old slot of the particle now in slot
    // i.
    const int o = part::ll(i);
    origin[i - 1] = o;
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(part::xyzh(k, i), before[o - 1][k - 1]);
    if (i > 1) {
      auto rr = [](int j) { return part::xyzh(1, j) * part::xyzh(1, j) + part::xyzh(2, j) * part::xyzh(2, j) + part::xyzh(3, j) * part::xyzh(3, j); };
      EXPECT_LE(rr(i - 1), rr(i));
    }
  }
  // If old slot 4 came first, iorig(1) would be 41; this shows that arrays other than xyzh moved
  // along.
  EXPECT_EQ(part::iorig(1), 10 * origin[0] + 1);
  EXPECT_EQ(part::dt_in(capacity), 10.0f * origin[capacity - 1] + 1);
  const std::string head = " > sorting particles in radius...\n  copying arrays...\n > sort completed in ";
  EXPECT_EQ(log.str().substr(0, head.size()), head);
  EXPECT_EQ(log.str().substr(log.str().size() - 3), " s\n");
}

TEST_F(Reorder, SortWithWrongCountReportsAndSortsEverything) {
  place(6);
  for (int i = 1; i <= 6; ++i) part::xyzh(1, i) = 7 - i;
  // x runs from 6 down to 1. Sorting only the first four slots would put 3 in slot 1, so finding i
  // in each slot i shows that all six were sorted.
  sort_particles::sort_part_radius(4);
  EXPECT_NE(log.str().find("np /= npart"), std::string::npos);
  for (int i = 1; i <= 6; ++i) EXPECT_EQ(part::xyzh(1, i), i);
}

TEST_F(Reorder, SortCompactsAStoreWithKilledParticlesFirst) {
  place(6);
  for (int i = 1; i <= 6; ++i) part::xyzh(1, i) = 7 - i;
  part::kill_particle(3, part::npartoftype);
  sort_particles::sort_part_radius(6);
  EXPECT_EQ(part::npart, 5);
  EXPECT_EQ(part::ideadhead, 0);
  // radii 1, 2, 3, 5, 6 remain (4 was killed)
  const double expect[] = {1, 2, 3, 5, 6};
  for (int i = 1; i <= 5; ++i) {
    EXPECT_EQ(part::xyzh(1, i), expect[i - 1]);
    EXPECT_GT(part::xyzh(4, i), 0.0);
  }
}

TEST_F(Reorder, ExchangeRecordRoundTrip) {
  place(4);
  fill_all(4);
  part::iphase(2) = -4;
  part::ibin(2) = 5;
  std::array<double, part::ipartbufsize> buf{};
  // The record holds doubles, so the negative iphase and the small integer ibin must survive
  // conversion both ways.
  part::fill_sendbuf(2, buf);
  EXPECT_EQ(buf[0], 21.0);   // x
  EXPECT_EQ(buf[3], 24.0);   // h
  EXPECT_EQ(buf[16], 21.0);  // velocity divergence
  EXPECT_EQ(buf[18], -4.0);  // iphase
  EXPECT_EQ(buf[27], 21.0);  // twas
  // Slot 4 held its own marks, such as 44 for h, so reading 24 there shows the value came from
  // particle 2's record.
  part::unfill_buffer(4, buf);
  EXPECT_EQ(part::xyzh(4, 4), 24.0);
  EXPECT_EQ(part::vpred(3, 4), 23.0);
  EXPECT_EQ(part::eos_vars(4, 4), 24.0);
  EXPECT_EQ(part::iphase(4), -4);
  EXPECT_EQ(part::ibin(4), 5);
  EXPECT_EQ(part::dt_in(4), 21.0f);
  EXPECT_EQ(part::gradh(1, 4), 21.0f);

  EXPECT_THROW(part::fill_sendbuf(0, buf), io::program_exit);
  EXPECT_NE(log.str().find("error in send buffer size"), std::string::npos);
}

}  // namespace
}  // namespace corvane
