// Relativistic conversions in flat space: round trips between primitive and conserved
// variables, the four-velocity, the normal-observer velocity and the geodesic acceleration.
#include "main/cons2prim.hpp"

#include <gtest/gtest.h>

#include <omp.h>

#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "main/cons2primsolver.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/utils_gr.hpp"
#include "option_block_testing.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

namespace c2p = cons2primsolver;
using metric_tools::npacked;

// Returns the packed metric built at one arbitrary point. The conversion tests use it with
// position zero, which is consistent only because a flat metric has the same components
// everywhere.
std::array<double, npacked> flat() {
  std::array<double, npacked> m{};
  metric_tools::pack_metric(std::array<double, 3>{0.3, -1.0, 2.0}, m);
  return m;
}

TEST(GrUtils, FourVelocityAndNormalObserver) {
  const auto m = flat();
  metric::mat4 gcov;
  metric_tools::unpack_metric(m, {.gcov = &gcov});
  double u0 = 0.0;
  // Starts at -1 so that the check for 0 proves get_u0 wrote the flag.
  int ierr = -1;
  utils_gr::get_u0(gcov, std::array<double, 3>{0.0, 0.0, 0.0}, u0, ierr);
  EXPECT_EQ(u0, 1.0);
  EXPECT_EQ(ierr, 0);
  // v^2 = 0.09 + 0.16 + 0.25 = 0.5, so u0 and the Lorentz factor are both 1/sqrt(1 - 0.5), about
  // 1.4142.
  const std::array<double, 3> v = {0.3, -0.4, 0.5};
  utils_gr::get_u0(gcov, v, u0, ierr);
  EXPECT_NEAR(u0, 1.0 / std::sqrt(0.5), 1e-14);
  // Here v^2 = 0.64 + 0.49 = 1.13, so 1 - v^2 is negative and no real u0 exists; get_u0 reports
  // this through ierr instead of throwing.
  utils_gr::get_u0(gcov, std::array<double, 3>{0.8, 0.7, 0.0}, u0, ierr);
  EXPECT_EQ(ierr, 1);

  std::array<double, 3> bigv{};
  double bigv2 = 0.0, alpha = 0.0, lorentz = 0.0;
  utils_gr::get_bigv(m, v, bigv, bigv2, alpha, lorentz);
  // With unit lapse and no shift the normal observer is the coordinate observer, so the velocity
  // must come back bit for bit.
  for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(bigv[k], v[k]);
  EXPECT_NEAR(bigv2, 0.5, 1e-15);
  EXPECT_EQ(alpha, 1.0);
  EXPECT_NEAR(lorentz, 1.0 / std::sqrt(0.5), 1e-14);
  testing_opts::unit_capture log(io::iprint);
  // v^2 = 1.62 is superluminal. Unlike get_u0, this call stops the program, so the test needs both
  // the exception and the message captured from io::iprint.
  EXPECT_THROW(utils_gr::get_bigv(m, std::array<double, 3>{0.9, 0.9, 0.0}, bigv, bigv2, alpha, lorentz),
               io::program_exit);
  EXPECT_NE(log.str().find("get_bigv: velocity faster than speed of light -- bigv2"), std::string::npos);
}

TEST(GrConvert, AtRestInFlatSpace) {
  const auto m = flat();
  // p = (2/3) * 2 * 0.3 = 0.4. At rest the pressure drops out of the total energy, leaving rest
  // mass plus internal energy, 1 + 0.3 = 1.3.
  const double dens = 2.0, u = 0.3, gamma = 5.0 / 3.0, p = (gamma - 1.0) * dens * u;
  double rho = 0.0, en = 0.0;
  // Nonzero start values, so that the zero momentum below has to be written by the conversion.
  std::array<double, 3> pmom{9, 9, 9};
  c2p::primitive2conservative(std::array<double, 3>{}, m, std::array<double, 3>{}, dens, u, p, rho, pmom, en,
                              c2p::ien_etotal, gamma);
  EXPECT_EQ(rho, dens);
  for (double pk : pmom) EXPECT_EQ(pk, 0.0);
  EXPECT_NEAR(en, 1.0 + u, 1e-15);
  c2p::primitive2conservative(std::array<double, 3>{}, m, std::array<double, 3>{}, dens, u, p, rho, pmom, en,
                              c2p::ien_entropy, gamma);
  // In entropy mode the conserved variable is p / dens^gamma, here 0.4 / 2^(5/3), about 0.126. The
  // exact comparison holds only while both sides evaluate the same expression.
  EXPECT_EQ(en, p / std::pow(dens, gamma));
}

// One primitive state to send through both conversions; ien selects whether total energy or
// entropy is the conserved energy variable, and must be the same in both directions.
struct roundtrip_case {
  std::array<double, 3> v;
  double dens, u, gamma;
  int ien;
};

TEST(GrConvert, PrimitiveConservedPrimitiveRoundTrips) {
  // A global that outlives the test, so every test here that converts back to primitives sets it
  // for itself instead of relying on test order.
  eos::ieos = 2;
  const auto m = flat();
  // The states must stay subluminal: the fastest, 0.9 along y, has v^2 = 0.81 and a Lorentz factor
  // of about 2.29. They also span cold to very hot gas, with u from 1e-4 to 50.
  const roundtrip_case cases[] = {
      {{0.0, 0.0, 0.0}, 1.0, 0.5, 5.0 / 3.0, c2p::ien_etotal},
      {{0.3, -0.2, 0.1}, 1.0, 0.5, 5.0 / 3.0, c2p::ien_etotal},
      {{0.6, 0.5, -0.4}, 3.0, 2.0, 4.0 / 3.0, c2p::ien_etotal},
      {{-0.05, 0.0, 0.02}, 1e-3, 1e-4, 1.4, c2p::ien_etotal},
      {{0.7, 0.0, 0.0}, 1.0, 1e-3, 5.0 / 3.0, c2p::ien_etotal},
      {{0.2, 0.2, 0.2}, 5.0, 50.0, 4.0 / 3.0, c2p::ien_etotal},
      {{0.3, -0.2, 0.1}, 1.0, 0.5, 5.0 / 3.0, c2p::ien_entropy},
      {{0.6, 0.5, -0.4}, 3.0, 2.0, 4.0 / 3.0, c2p::ien_entropy},
      {{0.0, 0.9, 0.0}, 0.2, 10.0, 5.0 / 3.0, c2p::ien_entropy},
  };
  for (const roundtrip_case& c : cases) {
    const double p = (c.gamma - 1.0) * c.dens * c.u;
    double rho = 0.0, en = 0.0;
    std::array<double, 3> pmom{};
    c2p::primitive2conservative(std::array<double, 3>{}, m, c.v, c.dens, c.u, p, rho, pmom, en, c.ien, c.gamma);
    // Start from a different previous state.
    std::array<double, 3> v{};
    // The guesses are 30% too high in density and 30% too low in pressure, far outside the
    // tolerances below, so returning the input unchanged would fail.
    double dens = 1.3 * c.dens, u = 0.0, pnew = 0.7 * p;
    int ierr = -1;
    c2p::conservative2primitive(std::array<double, 3>{}, m, v, dens, u, pnew, rho, pmom, en, ierr, c.ien, c.gamma);
    SCOPED_TRACE(fort::list("case v", c.v[0], c.v[1], c.v[2], "dens", c.dens, "u", c.u, "ien", c.ien));
    EXPECT_EQ(ierr, 0);
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], c.v[k], 1e-11);
    EXPECT_NEAR(dens, c.dens, 1e-11 * c.dens);
    // The tolerance is relative because the pressures differ by many orders of magnitude. The case
    // with dens 1e-3 and u 1e-4 has p = 4e-8, where an absolute 1e-10 would let through an error
    // of 0.25%.
    EXPECT_NEAR(pnew, p, 1e-10 * p);
    EXPECT_NEAR(u, c.u, 1e-10 * c.u);
    if (c.ien == c2p::ien_entropy) {
      // The returned pressure must be exactly the one the entropy gives at the returned density,
      // whatever small error that density carries.
      EXPECT_EQ(pnew, en * std::pow(dens, c.gamma));
    }
  }
}

// Cold gas: with a zero previous pressure the first guess is w = 1, and a hot previous state
// still settles on zero pressure.
TEST(GrConvert, ColdGas) {
  eos::ieos = 2;
  const auto m = flat();
  const std::array<double, 3> vin = {0.4, 0.1, -0.3};
  const double gamma = 5.0 / 3.0, densin = 1.5;
  double rho = 0.0, en = 0.0;
  std::array<double, 3> pmom{};
  c2p::primitive2conservative(std::array<double, 3>{}, m, vin, densin, 0.0, 0.0, rho, pmom, en, c2p::ien_etotal, gamma);
  for (double pguess : {0.0, 1.0}) {
    std::array<double, 3> v{};
    // The stale u = 9 must be replaced by zero; velocity also starts from zero, while density
    // starts at its true value.
    double dens = densin, u = 9.0, p = pguess;
    int ierr = -1;
    c2p::conservative2primitive(std::array<double, 3>{}, m, v, dens, u, p, rho, pmom, en, ierr, c2p::ien_etotal, gamma);
    EXPECT_EQ(ierr, 0) << pguess;
    for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(v[k], vin[k], 1e-10) << pguess;
    EXPECT_NEAR(dens, densin, 1e-10) << pguess;
    // An absolute tolerance, since one relative to a zero pressure would have no width.
    EXPECT_NEAR(p, 0.0, 1e-10) << pguess;
    EXPECT_NEAR(u, 0.0, 1e-10) << pguess;
  }
}

TEST(GrConvert, AllParticlesRoundTripAndSkipDeadOnes) {
  eos::ieos = 2;
  eos::gamma = 5.0 / 3.0;
  part::massoftype(part::igas) = 0.01;
  part::hfact = 1.2;
  const int n = 6;
  fort::cols<double, 4> xyzh(n), vxyzu(n), pxyzu(n), eos_vars(n), vback(n);
  fort::cols<double, npacked> metrics(n);
  fort::cols<double, metric_tools::npackedderivs> derivs(n);
  fort::vec<double> dens(n);
  for (int i = 1; i <= n; ++i) {
    xyzh(1, i) = 0.1 * i;
    xyzh(2, i) = -0.2 * i;
    xyzh(3, i) = 0.05;
    xyzh(4, i) = i == 4 ? -0.1 : 0.2 + 0.01 * i;  // particle 4 is accreted
    vxyzu(1, i) = 0.1 * std::sin(i);
    vxyzu(2, i) = 0.2 * std::cos(i);
    // The components are bounded by 0.1, 0.2 and 0.3 for six particles, so v^2 stays below 0.14.
    // This one grows with i and reaches the speed of light at i = 20, which limits how far n can
    // be raised.
    vxyzu(3, i) = -0.05 * i;
    vxyzu(4, i) = 0.1 + 0.05 * i;
  }
  // The metrics must be filled before either conversion reads them.
  metric_tools::init_metric(n, xyzh, metrics, derivs);
  // A marker value: the column of accreted particle 4 must still hold it after the conversion.
  pxyzu.fill(-7.0);
  cons2prim::prim2consall(n, xyzh, metrics, vxyzu, dens, pxyzu);
  EXPECT_EQ(pxyzu(1, 4), -7.0);
  // The velocity rows keep this marker until cons2primall writes them. Row 4 is overwritten next,
  // so the skip check for particle 4 looks at row 1.
  vback.fill(-3.0);
  for (int i = 1; i <= n; ++i) vback(4, i) = 0.5 * vxyzu(4, i);  // previous energies: first guesses
  fort::vec<double> dens2(n);
  for (int i = 1; i <= n; ++i) dens2(i) = 1.2 * dens(i);  // previous densities as first guesses
  cons2prim::cons2primall(n, xyzh, metrics, pxyzu, vback, dens2, eos_vars);
  for (int i = 1; i <= n; ++i) {
    if (i == 4) {
      EXPECT_EQ(vback(1, i), -3.0);
      continue;
    }
    for (int k = 1; k <= 4; ++k) EXPECT_NEAR(vback(k, i), vxyzu(k, i), 1e-10) << i << " " << k;
    EXPECT_NEAR(dens2(i), dens(i), 1e-10 * dens(i));
    EXPECT_NEAR(eos_vars(part::igasp, i), (eos::gamma - 1.0) * dens(i) * vxyzu(4, i), 1e-9 * dens(i));
  }
}

TEST(GrGeodesic, FlatSpaceAndAWeakField) {
  const int n = 2;
  fort::cols<double, 4> xyzh(n);
  fort::cols<double, 3> vxyz(n), axyz(n);
  fort::cols<double, npacked> metrics(n);
  fort::cols<double, metric_tools::npackedderivs> derivs(n);
  vxyz(1, 1) = 0.3;
  vxyz(2, 2) = -0.2;
  metric_tools::init_metric(n, xyzh, metrics, derivs);
  // Nonzero, so that the exact zeros below show the accelerations are overwritten and not added
  // to. With every metric derivative zero, the velocities cannot contribute.
  axyz.fill(5.0);
  utils_gr::get_geodesic_accel(axyz, n, vxyz, metrics, derivs);
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(axyz(k, i), 0.0);
  }
  // g_00 = -(1 + 2 Phi) with Phi = gx x: a particle at rest returns +dPhi/dx (the coordinate
  // acceleration is -gx).
  const double gx = 0.01;
  vxyz.fill(0.0);
  // Only the x derivative of g_00 for particle 1 is changed; the metric stays flat, as it is where
  // Phi = 0. Minus half of -0.02 gives the expected 0.01, and particle 2 must stay at zero.
  metric_tools::packed(derivs.col(1), 0, 0, 1) = -2.0 * gx;
  utils_gr::get_geodesic_accel(axyz, n, vxyz, metrics, derivs);
  EXPECT_NEAR(axyz(1, 1), gx, 1e-17);
  EXPECT_EQ(axyz(2, 1), 0.0);
  EXPECT_EQ(axyz(3, 1), 0.0);
  EXPECT_EQ(axyz(1, 2), 0.0);
}

// ---------------------------------------------------------------------------------------
// Primitive variables of every particle from the equation of state
// ---------------------------------------------------------------------------------------

// Runs the conversion over the store with one-fluid dust carried in the given arrays.
void convert_all(fort::cols<double, 1>& dustevol, fort::cols<double, 2>& dustfrac) {
  // Everything except the dust arrays comes from the globals in part, so callers must set those up
  // first; the results land in part::eos_vars.
  cons2prim::cons2prim_everything(static_cast<int>(part::npart), part::xyzh, part::vxyzu, part::dvdx, part::rad,
                                  part::eos_vars, part::radprop, part::gamma_chem, part::bevol, part::bxyz, dustevol,
                                  dustfrac, part::alphaind);
}

// Every live gas particle gets exactly what the equation of state gives for its gas density
// (with one-fluid dust the density less the dust's share); other types, dead and accreted
// particles, and row imu keep what they held, and the result is the same on 1 and 7 threads.
TEST(Cons2primEverythingThreads, GasRowsAreTheEquationOfStateValuesForEveryChoiceAndThreadCount) {
  // These globals are saved here and put back at the end. The checks use EXPECT, which carries on
  // after a failure; an ASSERT would return early and skip the restore.
  const int ieos0 = eos::ieos;
  const double polyk0 = eos::polyk, gamma0 = eos::gamma;
  const bool done0 = eos::done_init_eos, dust0 = options::use_dustfrac;
  const int ndust0 = part::ndustsmall;
  constexpr int np = 3000;
  constexpr double sentinel = -9.0;
  testing::TreeStore store(np);
  testing::TreeStore::uniform(np, 4);
  for (int i = 1; i <= np; ++i) part::xyzh(3, i) -= 0.5;  // above and below the mid-plane
  part::xyzh(4, 3) = 0.0;      // dead
  part::xyzh(4, 4) = -0.05;    // accreted
  part::xyzh(4, 10) = 1e-310;  // below the smallest normal real: dead too
  part::set_particle_type(5, part::idust);
  part::set_particle_type(6, part::istar);
  // Built with a false flag but still gas by iamtype, so the loop below expects it to be converted
  // like other gas.
  part::iphase(7) = part::isetphase(part::igas, false);
  part::massoftype(part::idust) = 3.0e-4;
  part::massoftype(part::istar) = 1.0;
  fort::cols<double, 1> dustevol(np);
  fort::cols<double, 2> dustfrac(np);
  // The values run from 0.1 to 1.3. For i = 1, dustevol = 0.4 gives eps2 = 0.16 and a dust
  // fraction of 0.16/1.16, about 0.138. They are also present in the cases without dust, where
  // they must have no effect.
  for (int i = 1; i <= np; ++i) dustevol(1, i) = 0.1 + 0.3 * (i % 5);

  struct eos_case {
    int ieos;
    double polyk, gamma;
    bool dust;
  };
  for (const eos_case& c : {eos_case{1, 0.36, 1.0, false}, eos_case{2, 0.2, 5.0 / 3.0, false},
                            eos_case{3, 0.0025, 1.0, false}, eos_case{7, 0.0025, 1.0, false},
                            eos_case{1, 0.36, 1.0, true}, eos_case{3, 0.0025, 1.0, true}}) {
    eos::ieos = c.ieos;
    eos::polyk = c.polyk;
    eos::gamma = c.gamma;
    eos::qfacdisc = 0.25;
    // Cleared because the choice and its constants have just changed, and a flag left by the
    // previous case would stand for other values.
    eos::done_init_eos = false;
    options::use_dustfrac = c.dust;
    part::ndustsmall = c.dust ? 1 : 0;
    std::vector<std::vector<double>> results;
    for (const int nthreads : {1, 7}) {
      omp_set_num_threads(nthreads);
      // Both outputs are reset before each run, so that the second thread count cannot pass on
      // values left by the first.
      part::eos_vars.fill(sentinel);
      dustfrac.fill(sentinel);
      convert_all(dustevol, dustfrac);
      // Copies all four rows of every particle, because the next run overwrites the store.
      results.emplace_back(part::eos_vars.data(), part::eos_vars.data() + 4L * np);
    }
    EXPECT_EQ(results[0], results[1]) << "ieos " << c.ieos;
    for (int i = 1; i <= np; ++i) {
      const double h = part::xyzh(4, i);
      const bool live = !part::isdead_or_accreted(h);
      const int itype = part::iamtype(part::iphase(i));
      const double eps2 = dustevol(1, i) * dustevol(1, i);
      // The dust fraction is expected for live particles of every type, including the dust and
      // star particles 5 and 6, whereas the pressure, sound speed and temperature are for gas
      // alone.
      if (live && c.dust) {
        EXPECT_EQ(dustfrac(1, i), eps2 / (1.0 + eps2)) << i;
      } else {
        EXPECT_EQ(dustfrac(1, i), sentinel) << i;
      }
      // With ndustsmall at most 1, the second dust row must stay untouched.
      EXPECT_EQ(dustfrac(2, i), sentinel) << i;
      EXPECT_EQ(part::eos_vars(part::imu, i), sentinel) << i;
      if (!live || itype != part::igas) {
        for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::eos_vars(k, i), sentinel) << "ieos " << c.ieos << " particle " << i;
        continue;
      }
      const double rho = part::massoftype(itype) * std::pow(part::hfact / h, 3);
      const double rhogas = c.dust ? rho * (1.0 - eps2 / (1.0 + eps2)) : rho;
      // The temperature starts at the marker, so if the equation of state leaves it alone, the
      // stored row is expected to keep the marker too.
      double ponrho = 0.0, cs = 0.0, temp = sentinel;
      eos::equationofstate(c.ieos, ponrho, cs, rhogas, part::xyzh(1, i), part::xyzh(2, i), part::xyzh(3, i),
                           {.tempi = &temp});
      EXPECT_DOUBLE_EQ(part::eos_vars(part::igasp, i), ponrho * rhogas) << "ieos " << c.ieos << " particle " << i;
      EXPECT_DOUBLE_EQ(part::eos_vars(part::ics, i), cs) << "ieos " << c.ieos << " particle " << i;
      EXPECT_DOUBLE_EQ(part::eos_vars(part::itemp, i), temp) << "ieos " << c.ieos << " particle " << i;
      // Stops this particle loop after a failure to avoid thousands of repeated messages.
      // HasFailure stays true for the rest of the test, so later cases end at their first live gas
      // particle.
      if (::testing::Test::HasFailure()) break;
    }
  }
  eos::ieos = ieos0;
  eos::polyk = polyk0;
  eos::gamma = gamma0;
  eos::done_init_eos = done0;
  options::use_dustfrac = dust0;
  part::ndustsmall = ndust0;
}

}  // namespace
}  // namespace corvane
