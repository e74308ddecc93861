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

// Sets (or checks) every per-particle array stored in this build to a value made from the
// slot it belongs to: a(k, i) = 10 origin(i) + k.
template <class F>
void each_stored_array(F&& f) {
  f(part::xyzh, "xyzh");
  f(part::vxyzu, "vxyzu");
  f(part::fext, "fext");
  f(part::fxyzu, "fxyzu");
  f(part::vpred, "vpred");
  f(part::divcurlv, "divcurlv");
  f(part::dvdx, "dvdx");
  f(part::divcurlb, "divcurlb");
  f(part::gradh, "gradh");
  f(part::eos_vars, "eos_vars");
  f(part::tstop, "tstop");
  f(part::iphase, "iphase");
  f(part::ibin, "ibin");
  f(part::ibin_old, "ibin_old");
  f(part::ibin_wake, "ibin_wake");
  f(part::dt_in, "dt_in");
  f(part::twas, "twas");
  f(part::iorig, "iorig");
  f(part::ibelong, "ibelong");
}

template <class A>
auto& at(A& a, int k, int i) {
  if constexpr (requires { A::ncomp; }) {
    return a(k, i);
  } else {
    (void)k;
    return a(i);
  }
}
template <class A>
int ncomp() {
  if constexpr (requires { A::ncomp; }) {
    return A::ncomp;
  } else {
    return 1;
  }
}

void fill_all(int np) {
  each_stored_array([np](auto& a, const char*) {
    using A = std::remove_reference_t<decltype(a)>;
    for (int i = 1; i <= np; ++i)
      for (int k = 1; k <= ncomp<A>(); ++k) at(a, k, i) = static_cast<std::remove_reference_t<decltype(at(a, k, i))>>(10 * i + k);
  });
}
void check_all(const std::vector<int>& origin) {
  each_stored_array([&](auto& a, const char* name) {
    using A = std::remove_reference_t<decltype(a)>;
    for (int i = 1; i <= static_cast<int>(origin.size()); ++i)
      for (int k = 1; k <= ncomp<A>(); ++k)
        EXPECT_EQ(static_cast<double>(at(a, k, i)), 10.0 * origin[i - 1] + k) << name << "(" << k << ", " << i << ")";
  });
}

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
    const int o = part::ll(i);
    origin[i - 1] = o;
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(part::xyzh(k, i), before[o - 1][k - 1]);
    if (i > 1) {
      auto rr = [](int j) { return part::xyzh(1, j) * part::xyzh(1, j) + part::xyzh(2, j) * part::xyzh(2, j) + part::xyzh(3, j) * part::xyzh(3, j); };
      EXPECT_LE(rr(i - 1), rr(i));
    }
  }
  EXPECT_EQ(part::iorig(1), 10 * origin[0] + 1);
  EXPECT_EQ(part::dt_in(capacity), 10.0f * origin[capacity - 1] + 1);
  const std::string head = " > sorting particles in radius...\n  copying arrays...\n > sort completed in ";
  EXPECT_EQ(log.str().substr(0, head.size()), head);
  EXPECT_EQ(log.str().substr(log.str().size() - 3), " s\n");
}

TEST_F(Reorder, SortWithWrongCountReportsAndSortsEverything) {
  place(6);
  for (int i = 1; i <= 6; ++i) part::xyzh(1, i) = 7 - i;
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
  part::fill_sendbuf(2, buf);
  EXPECT_EQ(buf[0], 21.0);   // x
  EXPECT_EQ(buf[3], 24.0);   // h
  EXPECT_EQ(buf[16], 21.0);  // velocity divergence
  EXPECT_EQ(buf[18], -4.0);  // iphase
  EXPECT_EQ(buf[27], 21.0);  // twas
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
