/*
 * Checks the centre of mass, its reset, the angular momentum and the bulk motion correction
 * against sums done by hand or by a plain serial loop. The fixture fills the global particle store
 * with two particle types, dead and accreted particles and three sinks, and the routines read or
 * change that store in place. Sinks count only when they are passed in through the options, except
 * in the bulk motion correction, which takes no arguments. A last test repeats the sums with
 * several thread counts and demands equal results.
 */
#include "main/centreofmass.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <sstream>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"
#include "main/random.hpp"
#include "omp_settings.hpp"

namespace corvane {
namespace {

using vec3 = std::array<double, 3>;

// A store of gas (type 1) and star (type 4) particles with random positions and velocities
// and three sinks; some particles are accreted or dead.
class CentreOfMass : public ::testing::Test {
 protected:
  static constexpr int n = 5000;
  void SetUp() override {
    fort::attach(6, &log);
    memory::allocate_memory(n, {.part_only = true});
    part::init_part();
    part::massoftype(1) = 1e-3;
    part::massoftype(4) = 5e-3;
    // The fixed seed gives every test the same particles.
    std::int32_t iseed = -271;
    for (int i = 1; i <= n; ++i) {
      for (int j = 1; j <= 3; ++j) {
        // The shift of 0.3 in x, like the uneven offsets of velocity and acceleration below, keeps
        // the means away from zero, so a correction that did nothing would be noticed.
        part::xyzh(j, i) = 2.0 * random::ran2(iseed) - 1.0 + (j == 1 ? 0.3 : 0.0);
        part::vxyzu(j, i) = random::ran2(iseed) - 0.4;
        part::fxyzu(j, i) = random::ran2(iseed) - 0.7;
      }
      part::xyzh(4, i) = 0.1;
      // Every third particle is a star of 5e-3 and the rest are gas of 1e-3, so a sum that used
      // one mass for all would be wrong.
      part::iphase(i) = part::isetphase(i % 3 == 0 ? 4 : 1, true);
    }
    // A smoothing length of zero or less takes a particle out of the sums. Particle 17 is gas and
    // particle 18 is a star, so one of each type is left out.
    part::xyzh(4, 17) = -0.1;  // accreted
    part::xyzh(4, 18) = 0.0;   // dead
    part::npart = n;
    part::nptmass = 3;
    for (int k = 1; k <= 3; ++k) {
      for (int j = 1; j <= 3; ++j) {
        part::xyzmh_ptmass(j, k) = 0.5 * k - 0.2 * j;
        part::vxyz_ptmass(j, k) = 0.1 * j - 0.05 * k;
      }
      // The sink masses are 0.3, 0.6 and 0.9, 1.8 in total.
      part::xyzmh_ptmass(4, k) = 0.3 * k;
    }
  }
  void TearDown() override {
    fort::detach(6);
    memory::deallocate_memory({.part_only = true});
  }
  // Brute-force centre of mass of the live particles and the sinks.
  static void brute_force(vec3& x, vec3& v, double& m) {
    x = v = {0.0, 0.0, 0.0};
    m = 0.0;
    for (int i = 1; i <= part::npart; ++i) {
      // Skips accreted (negative) and dead (zero) particles alike.
      if (part::xyzh(4, i) <= 0.0) continue;
      const double pm = part::massoftype(part::iamtype(part::iphase(i)));
      m += pm;
      for (int j = 0; j < 3; ++j) {
        x[j] += pm * part::xyzh(j + 1, i);
        v[j] += pm * part::vxyzu(j + 1, i);
      }
    }
    for (int k = 1; k <= part::nptmass; ++k) {
      const double pm = part::xyzmh_ptmass(4, k);
      m += pm;
      for (int j = 0; j < 3; ++j) {
        x[j] += pm * part::xyzmh_ptmass(j + 1, k);
        v[j] += pm * part::vxyz_ptmass(j + 1, k);
      }
    }
    for (int j = 0; j < 3; ++j) {
      x[j] /= m;
      v[j] /= m;
    }
  }
  // Bundles the count and both sink arrays, which are passed as pointers to the live store. A null
  // mass means that the caller does not ask for the total.
  static centreofmass::com_opts with_sinks(double* mass = nullptr) {
    return {.nptmass = part::nptmass, .xyzmh_ptmass = &part::xyzmh_ptmass, .vxyz_ptmass = &part::vxyz_ptmass,
            .mass = mass};
  }
  std::ostringstream log;
};

TEST_F(CentreOfMass, MatchesTheBruteForceSumOverLiveParticlesAndSinks) {
  vec3 xcom{}, vcom{}, xb{}, vb{};
  double mass = 0.0, mb = 0.0;
  centreofmass::get_centreofmass(xcom, vcom, part::npart, part::xyzh, part::vxyzu, with_sinks(&mass));
  brute_force(xb, vb, mb);
  EXPECT_NEAR(mass, mb, 1e-12);
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(xcom[j], xb[j], 1e-13);
    EXPECT_NEAR(vcom[j], vb[j], 1e-13);
  }
  // sinks given without their count are left out
  vec3 x2{}, v2{};
  centreofmass::get_centreofmass(x2, v2, part::npart, part::xyzh, part::vxyzu,
                                 {.xyzmh_ptmass = &part::xyzmh_ptmass, .vxyz_ptmass = &part::vxyz_ptmass,
                                  .mass = &mass});
  // Without the count the total falls by the three sink masses, 0.3 + 0.6 + 0.9 = 1.8, even though
  // the arrays are given.
  EXPECT_NEAR(mass, mb - 1.8, 1e-12);
}

TEST_F(CentreOfMass, ResetLeavesTheSetAtRestAtTheOrigin) {
  // Taken before the reset, which overwrites the store.
  const double h17 = part::xyzh(4, 17);
  const vec3 x17{part::xyzh(1, 17), part::xyzh(2, 17), part::xyzh(3, 17)};
  vec3 xold{}, vold{};
  // The centre before the reset is both the expected shift of each position and the first vector
  // in the log line checked below.
  centreofmass::get_centreofmass(xold, vold, part::npart, part::xyzh, part::vxyzu, with_sinks());
  centreofmass::reset_centreofmass(part::npart, part::xyzh, part::vxyzu,
                                   {.nptmass = part::nptmass, .xyzmh_ptmass = &part::xyzmh_ptmass,
                                    .vxyz_ptmass = &part::vxyz_ptmass});
  vec3 xcom{}, vcom{};
  centreofmass::get_centreofmass(xcom, vcom, part::npart, part::xyzh, part::vxyzu, with_sinks());
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(xcom[j], 0.0, 1e-15);
    EXPECT_NEAR(vcom[j], 0.0, 1e-15);
    // the accreted particle is shifted too
    EXPECT_DOUBLE_EQ(part::xyzh(j + 1, 17), x17[j] - xold[j]);
  }
  // The smoothing length must keep its negative value, since that is what marks the particle as
  // accreted.
  EXPECT_EQ(part::xyzh(4, 17), h17);
  const std::string line = log.str();
  EXPECT_NE(line.find(" reset CofM: ("), std::string::npos);
  EXPECT_NE(line.find(fort::format("(3(es9.2,1x))", xold)), std::string::npos) << line;
}

TEST_F(CentreOfMass, NoLiveParticlesAndNoSinksGiveZeros) {
  // Every smoothing length is now zero and no sinks are passed, so the total mass is zero.
  for (int i = 1; i <= n; ++i) part::xyzh(4, i) = 0.0;
  // Starts from ones so that the zeros below must have been written by the call.
  vec3 xcom{1, 1, 1}, vcom{1, 1, 1};
  centreofmass::get_centreofmass(xcom, vcom, part::npart, part::xyzh, part::vxyzu);
  EXPECT_EQ(xcom, (vec3{0, 0, 0}));
  EXPECT_EQ(vcom, (vec3{0, 0, 0}));
  const double x1 = part::xyzh(1, 1);
  centreofmass::reset_centreofmass(part::npart, part::xyzh, part::vxyzu);
  EXPECT_EQ(part::xyzh(1, 1), x1);
  EXPECT_NE(log.str().find(" reset CofM: ( 0.00E+00  0.00E+00  0.00E+00 ) -> ( 0.00E+00  0.00E+00  0.00E+00 )"),
            std::string::npos)
      << log.str();
}

TEST_F(CentreOfMass, TwoParticlesOnACircleCarryAngularMomentum) {
  part::npart = 2;
  part::iphase(1) = part::iphase(2) = part::isetphase(1, true);
  part::xyzh(1, 1) = 1.0, part::xyzh(2, 1) = 0.0, part::xyzh(3, 1) = 0.0, part::xyzh(4, 1) = 0.1;
  part::xyzh(1, 2) = -1.0, part::xyzh(2, 2) = 0.0, part::xyzh(3, 2) = 0.0, part::xyzh(4, 2) = 0.1;
  part::vxyzu(1, 1) = 0.0, part::vxyzu(2, 1) = 1.0, part::vxyzu(3, 1) = 0.0;
  part::vxyzu(1, 2) = 0.0, part::vxyzu(2, 2) = -1.0, part::vxyzu(3, 2) = 0.0;
  vec3 l{};
  centreofmass::get_total_angular_momentum(part::xyzh, part::vxyzu, 2, l);
  // Each particle adds 1e-3 * 1 * 1 about z: the second has both its position and its velocity
  // reversed, so the two add up instead of cancelling.
  EXPECT_EQ(l, (vec3{0.0, 0.0, 2e-3}));
  vec3 xcom{}, vcom{};
  centreofmass::get_centreofmass(xcom, vcom, 2, part::xyzh, part::vxyzu);
  EXPECT_EQ(xcom, (vec3{0, 0, 0}));
  EXPECT_EQ(vcom, (vec3{0, 0, 0}));
  // a sub-range of the store: particle 2 alone
  centreofmass::get_total_angular_momentum(part::xyzh, part::vxyzu, 1, l, {.first = 2});
  EXPECT_EQ(l, (vec3{0.0, 0.0, 1e-3}));
  // with sinks
  centreofmass::get_total_angular_momentum(part::xyzh, part::vxyzu, 2, l,
                                           {.xyzmh_ptmass = &part::xyzmh_ptmass, .vxyz_ptmass = &part::vxyz_ptmass,
                                            .npart_ptmass = 1});
  // Only sink 1 takes part: mass 0.3, x = 0.3, y = 0.1, vx = 0.05, vy = 0.15. So m * (x * vy - y *
  // vx) = 0.3 * (0.045 - 0.005) = 0.012.
  const double lz_sink = 0.3 * (0.3 * 0.15 - 0.1 * 0.05);
  EXPECT_NEAR(l[2], 2e-3 + lz_sink, 1e-15);
}

TEST_F(CentreOfMass, BulkMotionCorrectionRemovesMeanVelocityAndAcceleration) {
  // momentum and force sums of the live particles, and the total mass with the sinks
  auto sums = [](vec3& p, vec3& f, double& m) {
    p = f = {0, 0, 0};
    m = 0.0;
    for (int i = 1; i <= n; ++i) {
      if (part::xyzh(4, i) <= 0.0) continue;
      const double pm = part::massoftype(part::iamtype(part::iphase(i)));
      m += pm;
      for (int j = 0; j < 3; ++j) {
        p[j] += pm * part::vxyzu(j + 1, i);
        f[j] += pm * part::fxyzu(j + 1, i);
      }
    }
    // Sinks add to the momentum and the mass but not to the force sum, which is why the force does
    // not vanish in the check below.
    for (int k = 1; k <= 3; ++k) {
      m += part::xyzmh_ptmass(4, k);
      for (int j = 0; j < 3; ++j) p[j] += part::xyzmh_ptmass(4, k) * part::vxyz_ptmass(j + 1, k);
    }
  };
  vec3 p0{}, f0{}, p1{}, f1{};
  double m = 0.0;
  sums(p0, f0, m);
  // The message about the correction is looked for in the log, so the verbosity is raised for this
  // one call.
  io::iverbose = 2;
  centreofmass::correct_bulk_motion();
  io::iverbose = 0;
  EXPECT_NE(log.str().find(" correcting bulk motion "), std::string::npos);
  sums(p1, f1, m);
  const double msinks = 0.3 + 0.6 + 0.9;
  for (int j = 0; j < 3; ++j) {
    EXPECT_NEAR(p1[j], 0.0, 1e-14);
    // the mean acceleration is taken over the whole mass, sinks included, which add none
    EXPECT_NEAR(f1[j], f0[j] * msinks / m, 1e-14);
  }
}

// The sums are the same bit for bit whatever the number of threads.
using CentreOfMassThreads = CentreOfMass;

TEST_F(CentreOfMassThreads, ResultsDoNotDependOnTheThreadCount) {
  // Holds the OpenMP settings for the length of the test, as compute() changes the thread count.
  const testing_util::kept_omp_settings kept;
  auto compute = [&](int nthreads) {
    omp_set_num_threads(nthreads);
    vec3 xcom{}, vcom{}, l{};
    double mass = 0.0;
    centreofmass::get_centreofmass(xcom, vcom, part::npart, part::xyzh, part::vxyzu, with_sinks(&mass));
    centreofmass::get_total_angular_momentum(part::xyzh, part::vxyzu, part::npart, l);
    return std::array<double, 10>{xcom[0], xcom[1], xcom[2], vcom[0], vcom[1], vcom[2], l[0], l[1], l[2], mass};
  };
  const auto one = compute(1);
  // The arrays are compared exactly, with no tolerance, so a sum whose rounding depended on how
  // the particles are shared out would fail. Odd counts such as 3 and 7 do not divide the 5000
  // particles evenly.
  for (const int nt : {2, 3, 4, 7}) EXPECT_EQ(compute(nt), one) << nt << " threads";
}

}  // namespace
}  // namespace corvane
