/*
 * Checks the force loop by properties its results must have: pair forces that cancel, a lattice at
 * rest, time bins that follow the neighbours, a stop on bad input, the condition that limits a
 * step, and equal results for different thread counts. The state is global, held in the arrays of
 * part and the settings modules. A test therefore makes a TreeStore and a ForceSettings first,
 * sets the run parameters, places particles, builds the tree and then runs the loop, reading the
 * results from the same arrays. The limiter cases instead hand a cell filled by hand to the
 * finishing step alone.
 */
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "main/force.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/timestep.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/utils_summary.hpp"
#include "main/viscosity.hpp"
#include "omp_settings.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

// Module settings of the force loop, restored to the defaults after each test.
class ForceSettings {
 public:
  // Resetting on entry as well keeps a test independent of whatever ran before it. Run parameters
  // have to be set after this object is made, or they are lost.
  ForceSettings() { reset(); }
  ~ForceSettings() { reset(); }
  static void reset() { testing::reset_loop_settings(); }
};

// Isothermal gas with sound speed cs at the density given by each particle's h; grad-h
// terms, bins and derivative arrays cleared.
void isothermal(double cs, double gradh = 1.0) {
  // Needs the counts, the gas mass and the smoothing lengths in place, since the density follows
  // from h. It also clears bins, divergences and velocity gradients, so a test that wants its own
  // values must write them afterwards.
  for (int i = 1; i <= part::npart; ++i) {
    const double rho = part::rhoh(part::xyzh(4, i), part::massoftype(part::igas));
    part::eos_vars(part::igasp, i) = cs * cs * rho;
    part::eos_vars(part::ics, i) = cs;
    part::eos_vars(part::itemp, i) = 1.0;
    part::gradh(1, i) = static_cast<float>(gradh);
    part::divcurlv(1, i) = 0.0f;
    for (int k = 1; k <= 9; ++k) part::dvdx(k, i) = 0.0f;
    part::ibin(i) = 0;
    part::ibin_old(i) = 0;
    part::ibin_wake(i) = 0;
  }
}

void run_force(int icall = 1) {
  forces::force(icall, part::npart, part::xyzh, part::vxyzu, part::fxyzu, part::divcurlv, part::divcurlb,
                part::bevol, part::dbevol, part::rad, part::drad, part::radprop, part::dustprop,
                part::dustgasprop, part::dustfrac, part::ddustevol, ptmass::ipart_rhomax, 0.0, 0.0,
                part::eos_vars, part::dens, part::metrics);
}

void set_run_parameters() {
  timestep::dtmax = 1.0;
  timestep::c_cour = 0.3;
  timestep::c_force = 0.25;
  options::alpha = 1.0;
  options::beta = 2.0;
}

// np gas particles of total mass 1 uniform in the unit sphere with random velocities and
// smoothing lengths and grad-h terms that differ from particle to particle.
void random_sphere(int np, unsigned seed) {
  std::mt19937_64 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0), f(0.8, 1.25);
  // 4.18879 is the volume of the unit sphere, so the cube root is the mean spacing. For 5000
  // particles it is 0.094 and h0 is 0.113.
  const double h0 = 1.2 * std::cbrt(4.18879 / np);
  // The counter moves on only when a point falls inside the sphere; a rejected point leaves the
  // particle number to the next draw.
  for (int i = 1; i <= np;) {
    const double x = u(gen), y = u(gen), z = u(gen);
    if (x * x + y * y + z * z > 1.0) continue;
    TreeStore::put(i, x, y, z, h0 * f(gen));
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = u(gen);
    ++i;
  }
  TreeStore::set_counts(np);
  isothermal(1.0);
  // This has to follow isothermal, which sets all the grad-h terms to one value.
  for (int i = 1; i <= np; ++i) part::gradh(1, i) = static_cast<float>(f(gen));
}

// The net force and torque are compared with the sums of their magnitudes, since round-off grows
// with the terms that cancel and not with what is left. The torque vanishes only while the pair
// forces lie along the line between the particles; the stress tensors of physical viscosity do not
// keep to that line.
TEST(ForceLoop, ConservesLinearAndAngularMomentumOfRandomSphere) {
  TreeStore store(5000);
  ForceSettings settings;
  set_run_parameters();
  random_sphere(5000, 7);
  TreeStore::build();
  run_force();
  const double m = part::massoftype(part::igas);
  double p[3] = {0, 0, 0}, l[3] = {0, 0, 0}, pscale = 0.0, lscale = 0.0;
  for (int i = 1; i <= part::npart; ++i) {
    const double x = part::xyzh(1, i), y = part::xyzh(2, i), z = part::xyzh(3, i);
    const double fx = part::fxyzu(1, i), fy = part::fxyzu(2, i), fz = part::fxyzu(3, i);
    p[0] += m * fx;
    p[1] += m * fy;
    p[2] += m * fz;
    l[0] += m * (y * fz - z * fy);
    l[1] += m * (z * fx - x * fz);
    l[2] += m * (x * fy - y * fx);
    const double fabs = std::sqrt(fx * fx + fy * fy + fz * fz);
    pscale += m * fabs;
    lscale += m * fabs * std::sqrt(x * x + y * y + z * z);
  }
  ASSERT_GT(pscale, 0.0);
  for (int k = 0; k < 3; ++k) {
    EXPECT_LT(std::fabs(p[k]), 1e-13 * pscale) << "component " << k;
    EXPECT_LT(std::fabs(l[k]), 1e-13 * lscale) << "component " << k;
  }
}

// Accretion leaves the tree shorter than the last one: the positions past its end still name
// particles of the earlier tree, with that tree's values. The pair forces after an accretion
// and a change of every velocity must still cancel to round-off.
TEST(ForceLoop, NetForceStaysAtRoundOffAfterParticlesAreAccreted) {
  struct cloud { int np; unsigned seed; int naccreted; };
  for (const cloud c : {cloud{300, 2, 10}, cloud{1000, 5, 10}}) {
    TreeStore store(c.np);
    ForceSettings settings;
    set_run_parameters();
    random_sphere(c.np, c.seed);
    TreeStore::build();
    // This first run belongs to the test: it leaves behind a tree that still holds all the
    // particles, with their old velocities, for the second build to replace.
    run_force();
    std::mt19937_64 gen(c.seed + 100);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int i = 1; i <= c.np; ++i) {
      // New velocities make values left over from the first tree differ from the current ones, so
      // a force computed from an old value would spoil the balance.
      for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = u(gen);
    }
    std::uniform_int_distribution<int> pick(1, c.np);
    for (int n = 0; n < c.naccreted; ++n) {
      const int i = pick(gen);
      // The same particle can be drawn twice. Forcing the sign keeps it accreted, where a plain
      // change of sign would bring it back; up to naccreted particles are lost, perhaps fewer.
      part::xyzh(4, i) = -std::fabs(part::xyzh(4, i));
    }
    TreeStore::build();
    run_force();
    const double m = part::massoftype(part::igas);
    double p[3] = {0, 0, 0}, pscale = 0.0;
    for (int i = 1; i <= c.np; ++i) {
      // Accreted particles are left out because their accelerations are not part of the second
      // run's balance.
      if (part::isdead_or_accreted(part::xyzh(4, i))) continue;
      for (int k = 1; k <= 3; ++k) p[k - 1] += m * part::fxyzu(k, i);
      pscale += m * std::sqrt(part::fxyzu(1, i) * part::fxyzu(1, i) + part::fxyzu(2, i) * part::fxyzu(2, i) +
                              part::fxyzu(3, i) * part::fxyzu(3, i));
    }
    ASSERT_GT(pscale, 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_LT(std::fabs(p[k]), 1e-13 * pscale) << c.np << " particles, component " << k;
  }
}

TEST(ForceLoop, StaticLatticeHasNoInteriorForceAndItsFacesPushOutward) {
  constexpr int n = 12;
  TreeStore store(n * n * n);
  ForceSettings settings;
  set_run_parameters();
  const double dx = 1.0 / n;
  // Numbers start at 1 and a runs fastest: index(1, 2, 3) is 1 + 1 + 12 * (2 + 36) = 458.
  auto index = [&](int a, int b, int c) { return 1 + a + n * (b + n * c); };
  for (int c = 0; c < n; ++c)
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a) TreeStore::put(index(a, b, c), (a + 0.5) * dx, (b + 0.5) * dx, (c + 0.5) * dx, 1.2 * dx);
  TreeStore::set_counts(n * n * n);
  isothermal(1.0);
  TreeStore::build();
  run_force();
  auto fmag = [](int i) {
    return std::sqrt(part::fxyzu(1, i) * part::fxyzu(1, i) + part::fxyzu(2, i) * part::fxyzu(2, i) +
                     part::fxyzu(3, i) * part::fxyzu(3, i));
  };
  // The acceleration in the middle of one face serves as the scale for what counts as zero inside.
  double fface = fmag(index(n - 1, n / 2, n / 2));
  ASSERT_GT(fface, 0.0);
  // With h = 1.2 dx the kernel reaches 2.4 spacings, so two layers to each side. A particle at a =
  // 3 sees layers 1 to 5, all present, and its pair forces cancel by symmetry. For n = 12 the
  // interior is 3 to 8; a larger h would need a wider margin.
  auto interior = [&](int a) { return a >= 3 && a <= n - 4; };
  for (int c = 0; c < n; ++c)
    for (int b = 0; b < n; ++b)
      for (int a = 0; a < n; ++a)
        if (interior(a) && interior(b) && interior(c)) {
          EXPECT_LT(fmag(index(a, b, c)), 1e-10 * fface);
        }
  // The middle of each face accelerates along its outward normal.
  for (int k = 1; k <= 3; ++k) {
    for (const int side : {0, n - 1}) {
      int abc[3] = {n / 2, n / 2, n / 2};
      abc[k - 1] = side;
      const int i = index(abc[0], abc[1], abc[2]);
      const double outward = side == 0 ? -1.0 : 1.0;
      // Along the face the neighbours balance each other, so the acceleration should point mainly
      // along the normal; the test asks for more than half of its magnitude.
      EXPECT_GT(outward * part::fxyzu(k, i), 0.5 * fmag(i)) << "axis " << k << " side " << side;
    }
  }
  // At rest the divergence is zero and the Courant step with the sound speed sets every step.
  EXPECT_NEAR(part::divcurlv(1, index(n / 2, n / 2, n / 2)), 0.0f, 1e-6f);
  EXPECT_EQ(timestep::dtcourant, timestep::bignumber);
  EXPECT_EQ(timestep::dtforce, timestep::bignumber);
  EXPECT_EQ(timestep::dtrad, timestep::bignumber);
  EXPECT_EQ(ptmass::ipart_rhomax, 0);
}

// Squared distance between particles i and j.
double r2(int i, int j) {
  double s = 0.0;
  for (int k = 1; k <= 3; ++k) s += (part::xyzh(k, i) - part::xyzh(k, j)) * (part::xyzh(k, i) - part::xyzh(k, j));
  return s;
}

TEST(ForceLoop, BinIsAtMostOneShallowerThanTheDeepestNeighbourAndNeighboursWake) {
  constexpr int np = 2000;
  TreeStore store(np);
  ForceSettings settings;
  set_run_parameters();
  random_sphere(np, 11);
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> bins(0, 6);
  // The bins are drawn after random_sphere, which clears them through isothermal.
  for (int i = 1; i <= np; ++i) part::ibin_old(i) = static_cast<std::int8_t>(bins(gen));
  for (int i = 1; i <= np; i += 7) part::iphase(i) = part::isetphase(part::igas, false);  // inactive
  timestep_ind::ibinnow = 3;
  TreeStore::build();
  run_force();
  // The neighbours are found again by trying all pairs, without the tree. Only active particles
  // look for neighbours, but the neighbours they mark for waking may be active or not.
  std::vector<std::int8_t> deepest(np + 1, 0);
  std::vector<char> woken(np + 1, 0);
  for (int i = 1; i <= np; ++i) {
    if (!part::iactive(part::iphase(i))) continue;
    const double hi2 = part::xyzh(4, i) * part::xyzh(4, i);
    for (int j = 1; j <= np; ++j) {
      const double hj2 = part::xyzh(4, j) * part::xyzh(4, j);
      const double d2 = r2(i, j);
      // A pair interacts unless it lies outside both kernels, so one reach of 2h is enough to make
      // two particles neighbours.
      if (j == i || (d2 >= 4.0 * hi2 && d2 >= 4.0 * hj2)) continue;
      deepest[i] = std::max(deepest[i], part::ibin_old(j));
      woken[j] = 1;
    }
  }
  int nchecked = 0;
  for (int i = 1; i <= np; ++i) {
    if (part::iactive(part::iphase(i))) {
      EXPECT_GE(part::ibin(i), deepest[i] - 1) << "particle " << i;
      // A deepest neighbour in bin 0 or 1 makes the bound 0 or less, which any bin satisfies.
      // Counting from 2 upwards shows how often the check says something, and more than half of
      // all particles must be among them.
      if (deepest[i] >= 2) ++nchecked;
    } else {
      EXPECT_EQ(part::fxyzu(1, i), 0.0) << "inactive particle " << i << " was finished";
    }
    // With ibinnow at 3, a neighbour of an active particle is expected to hold 2; the others keep
    // the 0 written by isothermal.
    EXPECT_EQ(part::ibin_wake(i), woken[i] ? 2 : 0) << "particle " << i;
  }
  EXPECT_GT(nchecked, np / 2);
  int deepest_bin = 0;
  for (int i = 1; i <= np; ++i)
    if (part::iactive(part::iphase(i))) deepest_bin = std::max(deepest_bin, static_cast<int>(part::ibin(i)));
  EXPECT_EQ(timestep_ind::nbinmax, deepest_bin);
}

// A maximum taken over no particles would come out as 0, so the loop must leave the earlier value
// alone. It is set to 4 just before the run for that reason.
TEST(ForceLoop, NoActiveParticleKeepsTheDeepestBins) {
  TreeStore store(500);
  ForceSettings settings;
  set_run_parameters();
  random_sphere(500, 3);
  for (int i = 1; i <= 500; ++i) part::iphase(i) = part::isetphase(part::igas, false);
  TreeStore::build();
  timestep_ind::nbinmax = 4;
  run_force();
  EXPECT_EQ(timestep_ind::nbinmax, 4);
}

using ForceLoopDeathTest = ::testing::Test;

TEST_F(ForceLoopDeathTest, NegativeSmoothingLengthOfAnActiveParticleStops) {
  TreeStore store(500);
  ForceSettings settings;
  set_run_parameters();
  random_sphere(500, 3);
  TreeStore::build();
  // The sign is changed only after the tree is built. A negative h also marks accretion, and a
  // particle marked so beforehand would be left out of the tree and never reach the check.
  part::xyzh(4, 17) = -part::xyzh(4, 17);
  EXPECT_EXIT(
      {
        fort::attach(6, &std::cerr);  // the message, where the death test can read it
        run_force();
      },
      ::testing::ExitedWithCode(1), "negative smoothing length on particle 17");
}

// The finishing step on one hand-made cell of one particle: which condition sets the step.
struct limiter_case {
  const char* name;
  int itype;
  double force;      // magnitude of the pair acceleration
  double vsig;       // largest signal speed
  double dtmax;
  int irealvisc;
  forces::limiter expected;
  double cs = 1.0;  // sound speed of a gas particle
};
void PrintTo(const limiter_case& c, std::ostream* os) { *os << c.name; }

class ForceLimiters : public ::testing::TestWithParam<limiter_case> {};

TEST_P(ForceLimiters, LabelAndCountOfTheLimitingCondition) {
  const limiter_case& c = GetParam();
  TreeStore store(20);
  ForceSettings settings;
  set_run_parameters();
  timestep::dtmax = c.dtmax;
  viscosity::irealvisc = c.irealvisc;
  viscosity::shearparam = 1.0;
  for (int i = 1; i <= 12; ++i) TreeStore::put(i, 0.1 * i, 0.0, 0.0, 0.1, c.itype);
  TreeStore::set_counts(12, c.itype, 1.0);
  isothermal(1.0);
  TreeStore::build();
  int pos = 0;
  // The cell names its particles by their place in the tree order, not by their number, so the
  // place of particle 5 has to be looked up first.
  for (long k = 1; k <= kdtree::inodeparts.size(); ++k)
    if (kdtree::inodeparts(k) == 5) pos = static_cast<int>(k);
  ASSERT_GT(pos, 0);

  // The cell is filled as if its pair sums were done: one particle with its h, density, sound
  // speed, acceleration and largest signal speed. Whatever is not set stays zero from the
  // initialisation.
  mpiforce::cellforce cell{};
  cell.npcell = 1;
  cell.arr_index(1) = pos;
  cell.iphase(1) = part::iphase(5);
  cell.xpartvec(forces::ihi, 1) = 0.1;
  cell.xpartvec(forces::irhoi, 1) = 1.0;
  cell.xpartvec(forces::ispsoundi, 1) = c.itype == part::igas ? c.cs : 0.0;
  cell.xpartvec(forces::ivwavei, 1) = cell.xpartvec(forces::ispsoundi, 1);
  cell.fsums(forces::ifxi, 1) = c.force;
  cell.vsigmax(1) = c.vsig;
  cell.ibinneigh(1) = 0;

  fort::vec<std::int8_t> limit(20);
  // Filling with -1 tells an entry the finishing step never wrote from one that says no limiter
  // applied.
  limit.fill(-1);
  fort::vec<double> ratio(20);
  fort::vec<float> divv(20);
  const forces::force_arrays a{part::xyzh, part::vxyzu, part::fxyzu, part::divcurlv, part::dustfrac,
                               part::ddustevol, part::eos_vars, divv};
  forces::force_stats stats;
  forces::finish_cell_and_store_results(1, cell, a, stats, limit, ratio);

  EXPECT_EQ(limit(5), c.expected) << forces::limiter_label[static_cast<std::size_t>(limit(5))];
  EXPECT_EQ(part::fxyzu(1, 5), c.force);
  // A Courant-limited step adds to none of the counts, so for lim_none all of them must be 0.
  for (int k = 1; k <= forces::nlimiters; ++k) {
    EXPECT_EQ(stats.ndt[static_cast<std::size_t>(k)], k == c.expected ? 1 : 0) << forces::limiter_label[k];
  }
  EXPECT_EQ(stats.ncheckbin, 1);
  // The bin is the one of the step that was chosen.
  // The Courant step only from a signal speed above the smallest normal number.
  const double vsigdtc = std::max(c.vsig, c.itype == part::igas ? c.cs : 0.0);
  const double dtc = vsigdtc > std::numeric_limits<double>::min() ? 0.3 * 0.1 / vsigdtc : c.dtmax;
  // A force of 1e6 gives 7.9e-5, far below the Courant step 0.03 of signal speed 1. A force of 1e4
  // gives 7.9e-4: also below 0.03, but above a dtmax of 1e-4, so it does not count as a limit.
  const double dtf = c.force > 0.0 ? 0.25 * std::sqrt(0.1 / c.force) : timestep::bignumber;
  // The viscous step is 0.001 here. It beats the force step 0.079 of a unit force and loses to the
  // 7.9e-6 of a force of 1e8.
  const double dtv = c.irealvisc > 0 ? 0.4 * 0.25 * 0.01 : timestep::bignumber;
  double dti = std::min(dtc, c.dtmax);
  if (c.expected != forces::lim_none) dti = std::min(dtf, dtv);
  std::int8_t bin = 0;
  timestep_ind::get_newbin(dti, c.dtmax, bin);
  EXPECT_EQ(part::ibin(5), bin);
  if (c.expected != forces::lim_none) {
    // The ratio uses the Courant step before it is capped by dtmax. Where no Courant step exists,
    // dtc is dtmax itself.
    EXPECT_DOUBLE_EQ(ratio(5), dtc / dti);
  }
}

INSTANTIATE_TEST_SUITE_P(
    ForceCases, ForceLimiters,
    ::testing::Values(limiter_case{"gas_courant", part::igas, 1.0, 1.0, 1.0, 0, forces::lim_none},
                      limiter_case{"gas_no_force_courant", part::igas, 0.0, 0.0, 1.0, 0, forces::lim_none},
                      limiter_case{"gas_force", part::igas, 1e6, 1.0, 1.0, 0, forces::lim_gasforce},
                      limiter_case{"gas_viscosity", part::igas, 1.0, 1.0, 1.0, 1, forces::lim_visc},
                      limiter_case{"gas_force_beats_viscosity", part::igas, 1e8, 1.0, 1.0, 1, forces::lim_gasforce},
                      // a force step shorter than the Courant step but not than dtmax
                      limiter_case{"gas_force_above_dtmax", part::igas, 1e4, 1.0, 1e-4, 0, forces::lim_none},
                      limiter_case{"star_force", part::istar, 1e6, 1.0, 1.0, 0, forces::lim_force},
                      limiter_case{"star_courant", part::istar, 1.0, 10.0, 1.0, 0, forces::lim_none},
                      limiter_case{"star_no_signal_keeps_dtmax", part::istar, 0.0, 0.0, 1.0, 0, forces::lim_none},
                      // a signal speed of the smallest normal number gives no Courant step: the
                      // force step is measured against dtmax
                      limiter_case{"gas_smallest_sound_speed_keeps_dtmax", part::igas, 1e6, 0.0, 1.0, 0,
                                   forces::lim_gasforce, std::numeric_limits<double>::min()},
                      limiter_case{"star_smallest_signal_keeps_dtmax", part::istar, 1e6,
                                   std::numeric_limits<double>::min(), 1.0, 0, forces::lim_force}),
    [](const ::testing::TestParamInfo<limiter_case>& i) { return std::string(i.param.name); });

// Everything the loop writes, for comparing runs.
struct force_result {
  std::vector<double> f;
  std::vector<float> divv;
  std::vector<std::int8_t> ibin, wake;
  int nbinmax = 0;
  double dtf_mean = 0.0, dtf_max = 0.0;
};

// all_active false: the loop works out the neighbours' values cell by cell, as it does when
// few particles are active, instead of for every particle before the cells.
force_result run_with(int nthreads, omp_sched_t kind, int chunk, unsigned seed, bool all_active = true) {
  // Made before the thread count and the schedule change, and therefore destroyed last, after the
  // store and the settings.
  const testing_util::kept_omp_settings kept;
  TreeStore store(3000, nthreads);
  ForceSettings settings;
  set_run_parameters();
  viscosity::irealvisc = 1;
  viscosity::shearparam = 1e-3;
  random_sphere(3000, seed);
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> bins(0, 5);
  std::uniform_real_distribution<float> g(-1.0f, 1.0f);
  // Overwrites what random_sphere cleared. Mixed bins and non-zero gradients give the bin logic
  // and the viscous stresses something to work on; as the generators start from the seed, each run
  // gets the same input.
  for (int i = 1; i <= 3000; ++i) {
    part::ibin_old(i) = static_cast<std::int8_t>(bins(gen));
    part::ibin(i) = part::ibin_old(i);
    part::divcurlv(1, i) = g(gen);
    for (int k = 1; k <= 9; ++k) part::dvdx(k, i) = g(gen);
  }
  timestep_ind::ibinnow = 2;
  TreeStore::build();
  // Only loops declared with schedule(runtime) follow this setting. A chunk of 0 asks for the
  // default size.
  omp_set_schedule(kind, chunk);
  // All the particles stay active here; only the flag changes, so the other path through the loop
  // has to reach the same results. It is put back to true right after the run.
  part::all_active = all_active;
  run_force();
  part::all_active = true;
  force_result r;
  for (int i = 1; i <= 3000; ++i) {
    for (int k = 1; k <= 3; ++k) r.f.push_back(part::fxyzu(k, i));
    r.divv.push_back(part::divcurlv(1, i));
    r.ibin.push_back(part::ibin(i));
    r.wake.push_back(part::ibin_wake(i));
  }
  r.nbinmax = timestep_ind::nbinmax;
  r.dtf_mean = io_summary::iosum_ave(io_summary::iosumdtf);
  r.dtf_max = io_summary::iosum_max(io_summary::iosumdtf);
  return r;
}

TEST(ForceLoopThreads, ResultsDoNotDependOnThreadsOrSchedule) {
  // The run on one thread is the reference for the others.
  const force_result one = run_with(1, omp_sched_static, 0, 21);
  EXPECT_GT(one.nbinmax, 0);
  struct run { int nthreads; omp_sched_t kind; int chunk; bool all_active; };
  for (const run& r : {run{4, omp_sched_dynamic, 1, true}, run{8, omp_sched_guided, 0, true},
                       run{3, omp_sched_static, 2, true}, run{8, omp_sched_dynamic, 1, false}}) {
    const force_result other = run_with(r.nthreads, r.kind, r.chunk, 21, r.all_active);
    // Equality is exact. Floating-point sums depend on their order, so each particle's terms must
    // be added in the same order whichever thread takes its cell, and also when neighbour values
    // are worked out cell by cell.
    EXPECT_EQ(other.f, one.f) << r.nthreads << " threads, all active " << r.all_active;
    EXPECT_EQ(other.divv, one.divv) << r.nthreads << " threads";
    EXPECT_EQ(other.ibin, one.ibin) << r.nthreads << " threads";
    EXPECT_EQ(other.wake, one.wake) << r.nthreads << " threads";
    EXPECT_EQ(other.nbinmax, one.nbinmax);
    // The mean over all limited particles is a sum across threads, so it too must be gathered in
    // an order that does not depend on which thread finished first.
    EXPECT_EQ(other.dtf_mean, one.dtf_mean);
    EXPECT_EQ(other.dtf_max, one.dtf_max);
  }
}

}  // namespace
}  // namespace corvane
