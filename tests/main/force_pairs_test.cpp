// The force loop against a direct sum over every pair of particles, written out from the
// SPH equations: pressure with the grad-h terms, artificial viscosity and physical viscosity.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <utility>
#include <cmath>
#include <cstdint>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/force.hpp"
#include "main/fort/fort.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/timestep.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/utils_summary.hpp"
#include "main/viscosity.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

// The flag part::all_active is put back here as well, since the cases with inactive particles set
// it to false and later tests would otherwise inherit that.
void reset_settings() {
  testing::reset_loop_settings();
  part::all_active = true;
}

// Holds the run parameters for the length of one test and restores the defaults on leaving, also
// when an ASSERT returns early. It does not cover dim::maxdvdx: the test that changes it has to
// put it back itself.
struct Settings {
  Settings() {
    reset_settings();
    timestep::dtmax = 1.0;
    timestep::c_cour = 0.3;
    timestep::c_force = 0.25;
    options::alpha = 1.0;
    options::beta = 2.0;
  }
  ~Settings() { reset_settings(); }
};

void run_force(int icall = 1) {
  forces::force(icall, part::npart, part::xyzh, part::vxyzu, part::fxyzu, part::divcurlv, part::divcurlb,
                part::bevol, part::dbevol, part::rad, part::drad, part::radprop, part::dustprop,
                part::dustgasprop, part::dustfrac, part::ddustevol, ptmass::ipart_rhomax, 0.0, 0.0,
                part::eos_vars, part::dens, part::metrics);
}

// dW/dq of the cubic spline.
double dwdq(double q) {
  // The derivative is never positive, and the pieces meet: at q = 1 both give -0.75, at q = 2 the
  // outer one reaches 0. It carries no normalisation; the caller multiplies by cnormk / h^4.
  if (q < 1.0) return q * (2.25 * q - 3.0);
  if (q < 2.0) return -0.75 * (2.0 - q) * (2.0 - q);
  return 0.0;
}

// Kinematic shear viscosity at particle i with sound speed cs: constant (irealvisc 1) or
// shearparam cs^2 r^(3/2) (irealvisc 2).
double shear_nu(int i, double cs) {
  const double x = part::xyzh(1, i), y = part::xyzh(2, i), z = part::xyzh(3, i);
  switch (viscosity::irealvisc) {
    case 1:
      return viscosity::shearparam;
    case 2:
      // The radius is measured from the origin. The exponent is 0.75 because it acts on r^2: at r
      // = 4 the sum is 16 and 16^0.75 = 8 = 4^(3/2).
      return viscosity::shearparam * cs * cs * std::pow(x * x + y * y + z * z, 0.75);
    default:
      return 0.0;
  }
}

struct expected {
  // Component k = 0, 1, 2 of particle i sits at 3 * i + k. Particle numbers start at 1, so the
  // first three entries stay unused.
  std::vector<double> f;  // 3 per particle
  std::vector<double> divv;
  std::vector<double> vsigmax;
};

// Every active particle's acceleration, divergence and largest signal speed, summed over
// all other particles in the order of their numbers.
expected direct_sum() {
  // Works in two passes: the first turns each particle's state into the terms it brings to a pair,
  // the second adds those terms over the pairs. It reads the module arrays as they stand,
  // including dim::maxdvdx and divcurlv, so both must hold the input of the force run when it is
  // called.
  const int n = part::npart;
  const bool realvisc = viscosity::irealvisc > 0;
  const double beta = options::beta;
  auto info = [](int i, bool& active, bool& gas, int& itype) {
    bool dust = false;
    part::get_partinfo(part::iphase(i), active, gas, dust, itype);
  };
  std::vector<double> rho(n + 1), pro2(n + 1), cs(n + 1);
  std::vector<std::array<double, 6>> s(n + 1);
  std::vector<double> viso(n + 1, 0.0), vaniso(n + 1, 0.0);
  const bool dvdx_stored = dim::maxdvdx == dim::maxp;
  for (int i = 1; i <= n; ++i) {
    bool active = false, gas = false;
    int itype = 0;
    info(i, active, gas, itype);
    const double m = part::massoftype(itype);
    rho[i] = part::rhoh(part::xyzh(4, i), m);
    cs[i] = gas ? part::eos_vars(part::ics, i) : 0.0;
    s[i].fill(0.0);
    double iso = 0.0;
    if (gas && realvisc && !dvdx_stored) {
      // the physical viscosity from second derivatives of the kernel
      const double nu = shear_nu(i, cs[i]);
      // With no bulk viscosity, rho = 1 and nu = 0.3, graddivv is 0.05, which makes viso 2.5 *
      // 0.05 = 0.125 m and vaniso 0.15 - 0.025 = 0.125 m. Both already contain the particle's
      // mass.
      const double graddivv = 0.5 * (viscosity::bulkvisc * rho[i] + rho[i] * nu / 3.0);
      viso[i] = 2.5 * graddivv * m / (rho[i] * rho[i]);
      vaniso[i] = (0.5 * rho[i] * nu - 0.5 * graddivv) * m / (rho[i] * rho[i]);
    }
    if (gas && realvisc && dvdx_stored) {
      const double nu = shear_nu(i, cs[i]);
      double d[9];
      for (int k = 0; k < 9; ++k) d[k] = part::dvdx(k + 1, i);
      const auto strain = part::strain_from_dvdx(std::span<const double, 9>(d, 9));
      // The mass is folded into the stress here, so the pair sum must not multiply it by mj again.
      // The isotropic part below is without mass: it joins the pressure in pro2, which does get
      // the factor mj.
      for (int k = 0; k < 6; ++k) s[i][static_cast<std::size_t>(k)] = -nu * m / rho[i] * strain[static_cast<std::size_t>(k)];
      iso = (2.0 / 3.0 * nu - viscosity::bulkvisc) * part::divcurlv(1, i) / rho[i];
    }
    pro2[i] = gas ? part::eos_vars(part::igasp, i) / (rho[i] * rho[i]) + iso : 0.0;
  }
  expected e;
  e.f.assign(3 * (n + 1), 0.0);
  e.divv.assign(n + 1, 0.0);
  e.vsigmax.assign(n + 1, 0.0);
  for (int i = 1; i <= n; ++i) {
    bool activei = false, gasi = false;
    int itypei = 0;
    info(i, activei, gasi, itypei);
    // Particles skipped here keep zeros in the result. These zeros are not expected values; the
    // test compares such particles with what their arrays held before the run.
    if (!activei || part::isdead_or_accreted(part::xyzh(4, i))) continue;
    const double hi = part::xyzh(4, i);
    double drhodt = 0.0;
    for (int j = 1; j <= n; ++j) {
      // A dead or accreted neighbour is passed over before its density or pressure term is read,
      // so it does not matter what the first pass made of an h that is zero or negative.
      if (j == i || part::isdead_or_accreted(part::xyzh(4, j))) continue;
      bool activej = false, gasj = false;
      int itypej = 0;
      info(j, activej, gasj, itypej);
      const double hj = part::xyzh(4, j);
      double dx[3], dv[3];
      for (int k = 0; k < 3; ++k) {
        dx[k] = part::xyzh(k + 1, i) - part::xyzh(k + 1, j);
        dv[k] = part::vxyzu(k + 1, i) - part::vxyzu(k + 1, j);
      }
      const double r2 = dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2];
      // A pair counts when it lies within 2h of either particle. With hi = 0.1, hj = 0.2 and r =
      // 0.3, r2 = 0.09 is above 0.04 but below 0.16: only the half with j's kernel is added.
      const bool usei = r2 < 4.0 * hi * hi, usej = r2 < 4.0 * hj * hj;
      if (!usei && !usej) continue;
      const double r = std::sqrt(r2);
      // Particles on the same spot have no direction between them. A zero inverse distance makes
      // runi, projv and the pair force vanish instead of dividing by zero. The limit is on r2, so
      // separations up to about 1.5e-8 count as the same spot, which matters when the box is tiny.
      const double rij1 = r2 > 0x1p-52 ? 1.0 / r : 0.0;
      double runi[3];
      for (int k = 0; k < 3; ++k) runi[k] = dx[k] * rij1;
      const double projv = dv[0] * runi[0] + dv[1] * runi[1] + dv[2] * runi[2];
      // a grad-h term of i that is not positive is taken as 1
      const double gradhi = part::gradh(1, i) > 0.0f ? part::gradh(1, i) : 1.0;
      const double grki = usei ? dwdq(r / hi) / std::pow(hi, 4) * kernel::cnormk * gradhi : 0.0;
      // Unlike i's term, j's grad-h term is used as it stands: a zero removes j's half of the
      // force on i. Seen from j the same term is taken as 1, so the two forces of such a pair no
      // longer cancel.
      const double grkj =
          usej ? dwdq(r / hj) / std::pow(hj, 4) * kernel::cnormk * part::gradh(1, j) : 0.0;
      // Approach makes projv negative and so raises the signal speed. With beta = 2, cs = 1 and
      // projv = -0.5 it is 2. If either particle is not gas, only the speed of approach counts.
      e.vsigmax[i] = std::max(e.vsigmax[i], gasi && gasj ? std::max(cs[i] - beta * projv, 0.0) : std::max(-projv, 0.0));
      // j's sound speed enters only where i lies inside j's kernel. Just j's type is asked here,
      // so a star within the kernel of a gas particle takes up the sound speed of the gas.
      if (usej) e.vsigmax[i] = std::max(e.vsigmax[i], gasj ? std::max(cs[j] - beta * projv, 0.0) : std::max(-projv, 0.0));
      // This must stay below the signal speeds: stars exert and feel no force here, but their
      // encounters still set a Courant step.
      if (!(gasi && gasj)) continue;
      auto qrho2 = [&](int a, double h) {
        const double alpha = options::alpha;
        // The term linear in the sound speed acts on separating pairs too, while the beta term is
        // for approach only. For alpha = 1, beta = 2 and cs = 1, projv = -0.5 gives visc = 2 and
        // projv = 0.5 gives 1. The result opposes the motion in both cases.
        const double visc = projv < 0.0 ? alpha * cs[a] - beta * projv : alpha * cs[a];
        return -0.5 / rho[a] * visc * h * rij1 * projv;
      };
      const double mj = part::massoftype(itypej);
      // Stands in for the second derivative of the kernel, built from the first one divided by r.
      // It is zero or positive, because the kernel gradient is zero or negative.
      const double grgri = -2.0 * grki * rij1, grgrj = -2.0 * grkj * rij1;
      // The viscous term has no mj because viso already holds a mass, that of its own particle.
      // Both particles are gas at this point, so the two masses are equal.
      const double gradpi = mj * (pro2[i] + qrho2(i, hi)) * grki + viso[i] * projv * grgri;
      const double gradpj = usej ? mj * (pro2[j] + qrho2(j, hj)) * grkj + viso[j] * projv * grgrj : 0.0;
      // the stress tensors, in the order xx, xy, xz, yy, yz, zz
      auto proj = [&](const std::array<double, 6>& t, int k) {
        const double row[3][3] = {{t[0], t[1], t[2]}, {t[1], t[3], t[4]}, {t[2], t[4], t[5]}};
        return row[k][0] * runi[0] + row[k][1] * runi[1] + row[k][2] * runi[2];
      };
      for (int k = 0; k < 3; ++k) {
        // The gradients are negative along the line from j to i, so subtracting them lets a
        // positive pressure push i away from j.
        e.f[static_cast<std::size_t>(3 * i + k)] -=
            runi[k] * (gradpi + gradpj) + proj(s[i], k) * grki + vaniso[i] * dv[k] * grgri +
            (usej ? proj(s[j], k) * grkj + vaniso[j] * dv[k] * grgrj : 0.0);
      }
      // Only i's own kernel enters the divergence. The mass is left out of the sum and multiplied
      // in once after the loop, together with the minus sign that turns a density rate into a
      // divergence.
      drhodt += projv * grki;
    }
    if (gasi) e.divv[i] = -part::massoftype(itypei) * drhodt / rho[i];
  }
  return e;
}

// A particle set for the cases below.
struct pair_case {
  const char* name;
  int np;
  int nstar;      // the last nstar particles are stars (not gas)
  int every_inactive;  // every so many particles are inactive (0: none)
  int irealvisc;
  double hscale;  // smoothing lengths in units of the mean spacing
  double box;     // side of the cube they fill
  int ncoincide;  // particle 2 .. 1 + ncoincide sit on particle 1
  // The fields from here on have defaults, so a row of the case table may end after ncoincide. To
  // set a later one, all those before it have to be written out.
  bool dvdx_stored = true;  // false: physical viscosity from second derivatives of the kernel
  int every_zero_gradh = 0;  // every so many particles have a grad-h term of zero
  int every_dead = 0;        // every so many particles are accreted (h < 0) or dead (h = 0)
  double alpha = 1.0;        // artificial viscosity parameter
};
// GoogleTest finds this by argument-dependent lookup and prints the case name in its messages
// instead of the bytes of the struct.
void PrintTo(const pair_case& c, std::ostream* os) { *os << c.name; }

class ForcePairs : public ::testing::TestWithParam<pair_case> {};

TEST_P(ForcePairs, AccelerationsAndDivergencesAreTheDirectPairSums) {
  const pair_case& c = GetParam();
  TreeStore store(std::max(c.np, 20));
  Settings settings;
  timestep::c_cour = 1.5;  // long Courant steps, so that the force and viscous steps limit some
  options::alpha = c.alpha;
  viscosity::irealvisc = c.irealvisc;
  viscosity::shearparam = 0.3;
  // The seed depends on np alone, so cases with the same np begin with the same random numbers. An
  // extra draw placed anywhere in the set-up changes all values drawn after it.
  std::mt19937_64 gen(42 + static_cast<unsigned>(c.np));
  std::uniform_real_distribution<double> u(0.0, 1.0), f(0.8, 1.25), g(-1.0, 1.0);
  // For 800 particles in a unit box the mean spacing is 0.108, so hscale 1.2 gives h0 = 0.129, and
  // the factor f spreads h from 0.103 to 0.162. With hscale 50 and 300 particles 2h is at least
  // 11.9, beyond the box diagonal, so all pairs interact.
  const double h0 = c.hscale * c.box * std::cbrt(1.0 / c.np);
  for (int i = 1; i <= c.np; ++i) {
    const int itype = i > c.np - c.nstar ? part::istar : part::igas;
    TreeStore::put(i, c.box * u(gen), c.box * u(gen), c.box * u(gen), h0 * f(gen), itype);
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = g(gen);
  }
  for (int i = 2; i <= 1 + c.ncoincide; ++i)
    for (int k = 1; k <= 3; ++k) part::xyzh(k, i) = part::xyzh(k, 1);
  part::npart = c.np;
  part::npartoftype(part::igas) = c.np - c.nstar;
  part::npartoftype(part::istar) = c.nstar;
  part::massoftype(part::igas) = 1.0 / c.np;
  part::massoftype(part::istar) = 3.0 / c.np;
  for (int i = 1; i <= c.np; ++i) {
    // The gas mass is used for stars as well. Their pressure and sound speed are filled in but
    // have no part in the direct sum, which sets both terms to zero for anything that is not gas.
    const double rho = part::rhoh(part::xyzh(4, i), part::massoftype(part::igas));
    const double cs = 0.5 + 0.5 * u(gen);
    part::eos_vars(part::igasp, i) = cs * cs * rho;
    part::eos_vars(part::ics, i) = cs;
    part::eos_vars(part::itemp, i) = 1.0;
    part::gradh(1, i) = static_cast<float>(f(gen));
    // Divergence and velocity gradients are random and do not match the velocities. That is enough
    // here, since the direct sum and the force loop take them as given input.
    part::divcurlv(1, i) = static_cast<float>(g(gen));
    for (int k = 1; k <= 9; ++k) part::dvdx(k, i) = static_cast<float>(g(gen));
    part::ibin(i) = 0;
    part::ibin_old(i) = 0;
    part::ibin_wake(i) = 0;
    part::fxyzu(1, i) = part::fxyzu(2, i) = part::fxyzu(3, i) = 7.0;  // marks particles left alone
  }
  for (int i = 3; c.every_zero_gradh > 0 && i <= c.np; i += c.every_zero_gradh) part::gradh(1, i) = 0.0f;
  // With every_dead = 6 this picks 2, 8, 14 and so on; i / 6 is 0, 1, 2, so they become accreted,
  // dead, accreted in turn. It has to follow the loop above, which needs positive h for the
  // densities.
  for (int i = 2; c.every_dead > 0 && i <= c.np; i += c.every_dead)
    part::xyzh(4, i) = (i / c.every_dead) % 2 == 0 ? -part::xyzh(4, i) : 0.0;
  const int maxdvdx = dim::maxdvdx;
  // The direct sum chooses its form of the physical viscosity by comparing this size with
  // dim::maxp, so it must change before direct_sum is called. Nothing between here and the line
  // that puts it back may leave the test early.
  if (!c.dvdx_stored) dim::maxdvdx = 0;
  if (c.every_inactive > 0) {
    part::all_active = false;
    // A value of 3 switches off particles 1, 4, 7 and so on, which leaves two thirds active. Only
    // the active flag changes; the type is read from the old phase and kept.
    for (int i = 1; i <= c.np; i += c.every_inactive)
      part::iphase(i) = part::isetphase(part::iamtype(part::iphase(i)), false);
  }
  std::vector<float> divv_before(static_cast<std::size_t>(c.np) + 1);
  for (int i = 1; i <= c.np; ++i) divv_before[static_cast<std::size_t>(i)] = part::divcurlv(1, i);
  // The expected values have to come before the run, because the force loop overwrites the
  // divergences that the direct sum reads for the isotropic viscous stress.
  const expected e = direct_sum();
  TreeStore::build();
  run_force();
  dim::maxdvdx = maxdvdx;

  // The largest acceleration component in the set is the yardstick for the tolerances, so that a
  // particle whose pair forces nearly cancel is not held to its own tiny sum. With a single
  // particle it is 0, and the comparison then demands exactly zero.
  double fscale = 0.0;
  for (int i = 1; i <= c.np; ++i)
    for (int k = 0; k < 3; ++k) fscale = std::max(fscale, std::fabs(e.f[static_cast<std::size_t>(3 * i + k)]));
  if (c.np > 1) {
    ASSERT_GT(fscale, 0.0);
  }
  double p[3] = {0, 0, 0};
  struct count { long n = 0; double sum = 0.0, max = 0.0; };
  // The limiter number is the index, hence one slot more than there are limiters.
  std::array<count, forces::nlimiters + 1> lim{};
  int deepest = 0;
  for (int i = 1; i <= c.np; ++i) {
    bool active = false, gas = false, dust = false;
    int itype = 0;
    part::get_partinfo(part::iphase(i), active, gas, dust, itype);
    active = active && !part::isdead_or_accreted(part::xyzh(4, i));
    for (int k = 1; k <= 3; ++k) {
      const double want = active ? e.f[static_cast<std::size_t>(3 * i + k - 1)] : 7.0;
      EXPECT_NEAR(part::fxyzu(k, i), want, 1e-12 * fscale) << "particle " << i << " component " << k;
      if (active) p[k - 1] += part::massoftype(itype) * part::fxyzu(k, i);
    }
    const float divv_want = active && gas ? static_cast<float>(e.divv[static_cast<std::size_t>(i)])
                                          : divv_before[static_cast<std::size_t>(i)];
    EXPECT_NEAR(part::divcurlv(1, i), divv_want, 1e-5f * std::max(1.0f, std::fabs(divv_want))) << "particle " << i;
    if (!active) continue;
    // The timestep: the Courant step from the largest signal speed (for gas shortened by
    // alpha where alpha exceeds 1) unless the force step (or, for gas, the viscous step) is
    // shorter than it and than dtmax.
    const double hi = part::xyzh(4, i);
    const double vsig = e.vsigmax[static_cast<std::size_t>(i)];
    double dtc = timestep::dtmax;
    // Gas uses at least its own sound speed, so a particle without neighbours still gets a Courant
    // step. With h = 0.1 and signal speed 1, alpha = 3 gives 1.5 * 0.1 / 3 = 0.05, while alpha =
    // 0.5 leaves 0.15. A star that nothing approaches stays at dtmax.
    if (gas) dtc = timestep::c_cour * hi / (std::max(vsig, part::eos_vars(part::ics, i)) * std::max(c.alpha, 1.0));
    else if (vsig > 0.0) dtc = timestep::c_cour * hi / vsig;
    double fabs2 = 0.0;
    for (int k = 0; k < 3; ++k) fabs2 += std::pow(e.f[static_cast<std::size_t>(3 * i + k)], 2);
    const double dtf = fabs2 > 0x1p-52 ? 0.25 * std::sqrt(hi / std::sqrt(fabs2)) : timestep::bignumber;
    // the viscous step 0.4 c_force h^2 / nu
    const double nu = gas ? shear_nu(i, part::eos_vars(part::ics, i)) : 0.0;
    // For h = 0.1 and nu = 0.3 this is 0.001 / 0.3 = 0.0033. A Courant step of 0.05, from signal
    // speed 3, is then 15 times as long, and 15 is the ratio that goes into the summary.
    const double dtv = nu > 0.0 ? 0.4 * 0.25 * hi * hi / nu : timestep::bignumber;
    double dti = dtc;
    if (std::min(dtf, dtv) < dtc && std::min(dtf, dtv) < timestep::dtmax) {
      dti = std::min(dtf, dtv);
      // A tie between force and viscous step counts as the force. Stars have a label of their own
      // and no viscous step.
      const int which = !gas ? forces::lim_force : dtf <= dtv ? forces::lim_gasforce : forces::lim_visc;
      auto& l = lim[static_cast<std::size_t>(which)];
      l.n += 1;
      l.sum += dtc / dti;
      l.max = std::max(l.max, dtc / dti);
    }
    std::int8_t bin = 0;
    timestep_ind::get_newbin(dti, timestep::dtmax, bin);
    EXPECT_EQ(part::ibin(i), bin) << "particle " << i;
    deepest = std::max(deepest, static_cast<int>(bin));
  }
  EXPECT_EQ(timestep_ind::nbinmax, deepest);
  // The run summary holds the count, the mean and the largest ratio of Courant step to
  // limiting step of each limiter.
  for (const auto& [which, entry] : {std::pair{forces::lim_gasforce, io_summary::iosumdtf},
                                     std::pair{forces::lim_force, io_summary::iosumdtfng},
                                     std::pair{forces::lim_visc, io_summary::iosumdtv}}) {
    const auto& l = lim[static_cast<std::size_t>(which)];
    EXPECT_EQ(io_summary::iosum_npart(entry), l.n) << forces::limiter_label[which];
    // Without an entry there is no mean to compare, and l.sum / l.n would divide by zero.
    if (l.n > 0) {
      EXPECT_NEAR(io_summary::iosum_ave(entry), l.sum / l.n, 1e-9 * l.sum / l.n) << forces::limiter_label[which];
      EXPECT_NEAR(io_summary::iosum_max(entry), l.max, 1e-9 * l.max) << forces::limiter_label[which];
    }
  }
  // With every particle active the pair forces cancel: total momentum is conserved (a grad-h
  // term reset to 1 on one side of a pair only breaks the symmetry).
  if (c.every_inactive == 0 && c.every_zero_gradh == 0 && c.np > 1) {
    for (int k = 0; k < 3; ++k) EXPECT_LE(std::fabs(p[k]), 1e-12 * fscale) << "component " << k;
  }
}

// The case name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    ForceCases, ForcePairs,
    ::testing::Values(pair_case{"sphere_pressure_and_viscosity", 800, 0, 0, 0, 1.2, 1.0, 0},
                      pair_case{"physical_viscosity", 800, 0, 0, 1, 1.2, 1.0, 0},
                      pair_case{"gas_and_stars_some_inactive", 800, 60, 7, 1, 1.2, 1.0, 0},
                      pair_case{"few_active_without_stress", 600, 0, 3, 0, 1.2, 1.0, 0},
                      pair_case{"all_in_one_leaf", 8, 0, 0, 1, 1.5, 1.0, 0},
                      pair_case{"one_particle", 1, 0, 0, 0, 1.2, 1.0, 0},
                      pair_case{"coincident_particles", 300, 0, 0, 0, 1.2, 1.0, 3},
                      pair_case{"huge_smoothing_lengths", 300, 0, 0, 1, 50.0, 1.0, 0},
                      pair_case{"tiny_box", 300, 0, 0, 0, 1.2, 1e-6, 0},
                      pair_case{"viscosity_from_second_derivatives", 600, 40, 5, 1, 1.2, 1.0, 0, false},
                      pair_case{"viscosity_growing_with_radius", 600, 40, 5, 2, 1.2, 1.0, 0},
                      pair_case{"viscosity_growing_with_radius_second_derivatives", 600, 40, 5, 2, 1.2, 1.0, 0, false},
                      pair_case{"zero_gradh_reset_to_one", 600, 0, 0, 0, 1.2, 1.0, 0, true, 5},
                      pair_case{"dead_and_accreted_left_alone", 600, 30, 0, 1, 1.2, 1.0, 0, true, 0, 6},
                      pair_case{"strong_artificial_viscosity", 600, 30, 0, 0, 1.2, 1.0, 0, true, 0, 0, 3.0},
                      pair_case{"weak_artificial_viscosity", 600, 30, 0, 0, 1.2, 1.0, 0, true, 0, 0, 0.5}),
    [](const ::testing::TestParamInfo<pair_case>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// Neighbours past the end of the position cache are read from the particle arrays and give
// the sums they would give from the cache.
TEST(ForceCellCache, NeighboursPastTheCacheGiveTheSameSums) {
  constexpr int np = 400;
  TreeStore store(np);
  Settings settings;
  viscosity::irealvisc = 1;
  viscosity::shearparam = 0.05;
  std::mt19937_64 gen(9);
  std::uniform_real_distribution<double> u(0.0, 1.0), g(-1.0, 1.0);
  for (int i = 1; i <= np; ++i) {
    // With h from 0.6 to 0.8 a kernel reaches at least 1.2, more than the side of the cube, so the
    // neighbour list of one leaf is far longer than the small caches used below.
    TreeStore::put(i, u(gen), u(gen), u(gen), 0.6 + 0.2 * u(gen), i % 9 == 0 ? part::istar : part::igas);
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = g(gen);
  }
  part::npart = np;
  part::npartoftype(part::igas) = np;
  part::massoftype(part::igas) = 1.0 / np;
  part::massoftype(part::istar) = 2.0 / np;
  for (int i = 1; i <= np; ++i) {
    part::eos_vars(part::igasp, i) = 1.0 + u(gen);
    part::eos_vars(part::ics, i) = 1.0;
    part::gradh(1, i) = 1.0f;
    part::divcurlv(1, i) = static_cast<float>(g(gen));
    for (int k = 1; k <= 9; ++k) part::dvdx(k, i) = static_cast<float>(g(gen));
    part::ibin_old(i) = static_cast<std::int8_t>(i % 4);
  }
  TreeStore::build();
  // Takes the first cell that holds particles directly; the loop ends as soon as one is found.
  int leaf = 0;
  for (long n = 1; n <= linklist::ncells && leaf == 0; ++n)
    if (linklist::ifirstincell(n) > 0) leaf = static_cast<int>(n);
  ASSERT_GT(leaf, 0);
  fort::vec<float> divv(np);
  const forces::force_arrays a{part::xyzh, part::vxyzu, part::fxyzu, part::divcurlv, part::dustfrac,
                               part::ddustevol, part::eos_vars, divv};
  // Takes one leaf through the steps of the loop by hand: load its particles, list the neighbours
  // with a cache of ncache positions, then sum. Each call begins with an empty cell, so no sums
  // carry over from the call before.
  auto sums = [&](int ncache) {
    mpiforce::cellforce cell{};
    cell.icell = leaf;
    forces::start_cell(cell, a, 0.0);
    fort::array2<double> cache;
    cache.allocate(ncache, 4);
    int nneigh = 0;
    linklist::get_neighbour_list(leaf, linklist::listneigh, nneigh, part::xyzh, cache, ncache, {.getj = true});
    if (ncache < np) {
      // Makes sure the small cache really overflows: for 37 positions more than 74 neighbours are
      // needed, so over half are read from the particle arrays.
      EXPECT_GT(nneigh, 2 * ncache);
    }
    forces::compute_cell(cell, linklist::listneigh, nneigh, cache, a, 0.0, 0);
    std::vector<double> r;
    for (int ip = 1; ip <= cell.npcell; ++ip) {
      for (int k = 1; k <= mpiforce::maxfsum; ++k) r.push_back(cell.fsums(k, ip));
      r.push_back(cell.vsigmax(ip));
      r.push_back(cell.ibinneigh(ip));
    }
    return r;
  };
  const std::vector<double> cached = sums(forces::maxcellcache);
  ASSERT_FALSE(cached.empty());
  // The comparison is exact, so cached and uncached neighbours must go through the same arithmetic
  // in the same order. A cache of one position is the extreme case, where all but the first
  // neighbour come from the arrays.
  EXPECT_EQ(sums(37), cached);
  EXPECT_EQ(sums(1), cached);
}

}  // namespace
}  // namespace corvane
