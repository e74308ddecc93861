// Radiation from sink particles: radiation pressure against the sink's gravity (none at the
// sink's own position), the dust temperature laws (radius law, the Lucy profile inside the star
// and in the optically thin limit), the kernel density along the line, thread independence,
// and the option pair.
#include "main/ptmass_radiation.hpp"

#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "main/dust_formation.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/random.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace pr = ptmass_radiation;

class SinkRadiation : public ::testing::Test {
 protected:
  static constexpr int n = 400;
  fort::cols<double, 4> xyzh;
  fort::cols<double, 3> fext;
  fort::cols<double, 17> sinks;
  fort::vec<double> tdust;

  void SetUp() override {
    options::set_default_options();
    units::set_units({});
    pr::reset_read_counts_ptmass_radiation();
    pr::set_defaults_ptmass_radiation();
    dust_formation::set_defaults_dust_formation();
    part::massoftype.fill(0.0);
    xyzh.allocate(n);
    fext.allocate(n);
    sinks.allocate(2);
    tdust.allocate(n);
    // a star at (0.3, -0.2, 0.1) of mass 2, luminosity 5, radius 1, temperature 3000 K
    const double s[4] = {0.3, -0.2, 0.1, 2.0};
    for (int k = 1; k <= 4; ++k) sinks(k, 1) = s[k - 1];
    sinks(part::ilum, 1) = 5.0;
    sinks(part::ireff, 1) = 1.0;
    sinks(part::iteff, 1) = 3000.0;
  }
  void TearDown() override {
    part::dust_temp.deallocate();
    part::massoftype.fill(0.0);
    pr::reset_read_counts_ptmass_radiation();
    pr::set_defaults_ptmass_radiation();
    dust_formation::set_defaults_dust_formation();
  }
  // particles at distances from 0.5 to 20 from the star in random directions
  void scatter(double hfac = 0.3) {
    std::int32_t iseed = -4321;
    for (int i = 1; i <= n; ++i) {
      const double r = 0.5 + 19.5 * random::ran2(iseed);
      const double mu = 2.0 * random::ran2(iseed) - 1.0;
      const double phi = 6.283185307179586 * random::ran2(iseed);
      const double st = std::sqrt(1.0 - mu * mu);
      xyzh(1, i) = sinks(1, 1) + r * st * std::cos(phi);
      xyzh(2, i) = sinks(2, 1) + r * st * std::sin(phi);
      xyzh(3, i) = sinks(3, 1) + r * mu;
      xyzh(4, i) = hfac * r;
    }
  }
  double dist(int i) const {
    double d2 = 0.0;
    for (int k = 1; k <= 3; ++k) d2 += (xyzh(k, i) - sinks(k, 1)) * (xyzh(k, i) - sinks(k, 1));
    return std::sqrt(d2);
  }
};

TEST_F(SinkRadiation, FixedFractionOneCancelsGravity) {
  scatter();
  xyzh(4, 7) = -xyzh(4, 7);  // accreted: no push
  pr::isink_radiation = 1;
  pr::alpha_rad = 1.0;
  // the fixed fraction holds for any luminous sink, however faint: 5 code units, 0.05 erg/s
  for (const double lum : {5.0, 0.05 * units::utime / units::unit_energ}) {
    SCOPED_TRACE(lum);
    sinks(part::ilum, 1) = lum;
    fext.fill(0.0);
    pr::get_rad_accel_from_ptmass(1, n, xyzh, sinks, fext);
    for (int i = 1; i <= n; ++i) {
      const double r = dist(i);
      for (int k = 1; k <= 3; ++k) {
        // the sink's gravity on the particle, G = 1
        const double grav = -sinks(4, 1) * (xyzh(k, i) - sinks(k, 1)) / (r * r * r);
        if (i == 7) {
          EXPECT_EQ(fext(k, i), 0.0);
        } else {
          EXPECT_NEAR(fext(k, i) + grav, 0.0, 1e-14 * std::abs(grav)) << i;
        }
      }
    }
  }
}

TEST_F(SinkRadiation, DustOpacityFractionAndDarkSinks) {
  scatter();
  part::dust_temp.allocate(n);
  part::dust_temp.fill(1500.0);
  units::set_units({.dist = 1.496e13, .mass = 1.989e33, .G = 1.0});
  pr::isink_radiation = 2;
  const double mstar = sinks(4, 1) * units::umass;
  const double lstar = sinks(part::ilum, 1) * units::unit_energ / units::utime;
  double alpha = 0.0;
  dust_formation::calc_alpha_bowen(mstar, lstar, 1500.0, alpha);
  pr::get_rad_accel_from_ptmass(1, n, xyzh, sinks, fext);
  const double r = dist(3);
  EXPECT_NEAR(fext(1, 3), alpha * sinks(4, 1) * (xyzh(1, 3) - sinks(1, 1)) / (r * r * r),
              1e-12 * std::abs(fext(1, 3)));
  // a sink without luminosity pushes nothing
  fext.fill(0.0);
  sinks(part::ilum, 1) = 0.0;
  pr::get_rad_accel_from_ptmass(1, n, xyzh, sinks, fext);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(fext(1, i), 0.0);
}

TEST_F(SinkRadiation, ParticleAtTheSinkIsNotPushed) {
  scatter();
  part::dust_temp.allocate(n);
  part::dust_temp.fill(1500.0);
  for (int k = 1; k <= 3; ++k) xyzh(k, 5) = sinks(k, 1);
  for (const int method : {1, 2}) {
    fext.fill(0.0);
    pr::isink_radiation = method;
    pr::alpha_rad = 0.5;
    pr::get_rad_accel_from_ptmass(1, n, xyzh, sinks, fext);
    for (int k = 1; k <= 3; ++k) EXPECT_EQ(fext(k, 5), 0.0) << method;
    // the others are pushed as usual
    const double r = dist(6);
    if (method == 1) {
      EXPECT_NEAR(fext(1, 6), 0.5 * sinks(4, 1) * (xyzh(1, 6) - sinks(1, 1)) / (r * r * r),
                  1e-14 * std::abs(fext(1, 6)));
    }
    for (int i = 1; i <= n; ++i) {
      for (int k = 1; k <= 3; ++k) EXPECT_TRUE(std::isfinite(fext(k, i))) << method << " " << i;
    }
  }
}

TEST_F(SinkRadiation, DustTemperaturesMustBeStored) {
  scatter();
  pr::isink_radiation = 2;
  EXPECT_THROW(pr::get_rad_accel_from_ptmass(1, n, xyzh, sinks, fext), io::program_exit);
  for (const int method : {1, 2}) {
    pr::iget_tdust = method;
    fort::vec<double> few;
    few.allocate(n - 1);
    EXPECT_THROW(pr::get_dust_temperature_from_ptmass(n, xyzh, 1, sinks, few), io::program_exit) << method;
  }
}

TEST_F(SinkRadiation, RadiusLawAndNoSinks) {
  pr::iget_tdust = 1;
  // on the star's surface its effective temperature, at four radii half of it
  xyzh(1, 1) = sinks(1, 1) + 1.0;
  xyzh(2, 1) = sinks(2, 1);
  xyzh(3, 1) = sinks(3, 1);
  xyzh(4, 1) = 0.1;
  xyzh(1, 2) = sinks(1, 1);
  xyzh(2, 2) = sinks(2, 1) - 4.0;
  xyzh(3, 2) = sinks(3, 1);
  xyzh(4, 2) = 0.1;
  pr::get_dust_temperature_from_ptmass(2, xyzh, 1, sinks, tdust);
  EXPECT_DOUBLE_EQ(tdust(1), 3000.0);
  EXPECT_DOUBLE_EQ(tdust(2), 1500.0);
  tdust.fill(7.0);
  pr::get_dust_temperature_from_ptmass(2, xyzh, 0, sinks, tdust);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(tdust(i), 0.0);
}

TEST_F(SinkRadiation, LucyProfileInsideTheStarIsTheStarsTemperature) {
  pr::iget_tdust = 2;
  part::massoftype(part::igas) = 1.0e-3;
  std::int32_t iseed = -77;
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= 3; ++k) xyzh(k, i) = sinks(k, 1) + 0.5 * (2.0 * random::ran2(iseed) - 1.0);
    xyzh(4, i) = 0.05;
  }
  pr::get_dust_temperature_from_ptmass(n, xyzh, 1, sinks, tdust);
  for (int i = 1; i <= n; ++i) EXPECT_NEAR(tdust(i), 3000.0, 1e-9) << i;
  // every particle at the star's centre: no line to sample, the star's temperature
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= 3; ++k) xyzh(k, i) = sinks(k, 1);
  }
  tdust.fill(-1.0);
  pr::get_dust_temperature_from_ptmass(n, xyzh, 1, sinks, tdust);
  for (int i = 1; i <= n; ++i) EXPECT_EQ(tdust(i), 3000.0) << i;
}

TEST_F(SinkRadiation, LucyProfileOfThinGasIsTheDilutedStar) {
  // with a vanishing optical depth the equilibrium is T = T* W^(1/4), W = (1 - sqrt(1 - (R/r)^2))/2
  pr::iget_tdust = 2;
  part::massoftype(part::igas) = 1.0e-30;
  scatter();
  for (int i = 1; i <= n; ++i) {
    if (dist(i) < 1.0) xyzh(4, i) = 0.0;  // dead: left alone
  }
  tdust.fill(-1.0);
  pr::get_dust_temperature_from_ptmass(n, xyzh, 1, sinks, tdust);
  for (int i = 1; i <= n; ++i) {
    const double r = dist(i);
    if (r < 1.0) {
      EXPECT_EQ(tdust(i), -1.0);
      continue;
    }
    if (r < 1.1) continue;  // the grid interpolation across the stellar surface
    const double x = 1.0 / r;
    const double texact = 3000.0 * std::pow(0.5 * (1.0 - std::sqrt(1.0 - x * x)), 0.25);
    EXPECT_NEAR(tdust(i), texact, 2e-3 * texact) << "r = " << r;
  }
}

TEST_F(SinkRadiation, LucyProfileOfThickGasFollowsTheOpticalDepth) {
  // With an opacity that does not depend on temperature (no dust, the constant gas opacity
  // 2e-4 cm^2/g of the dust module plus the 2e-4 of the sweeps) the equilibrium is
  // T = T* (3/4 tau + W)^(1/4), W = (1 - sqrt(1 - (R/r)^2))/2, with the optical depth from r
  // to the end of the line tau(r) = kappa R^2 int_r^rmax (f(s) + f(-s)) ds. For
  // f = F |s| (density rising as |s|^3) the trapezoid sums are exact:
  // tau_i = kappa F R^2 dr^2 (N^2 - i^2), over a hundred at the stellar surface.
  dust_formation::bowen_kmax = 0.0;
  const double kappa = 2.0e-4 + 2.0e-4;
  const double r_star = 1.01, t_star = 3000.0, dr = 1.0 / 64.0, big_f = 1000.0;
  constexpr int nr = pr::n_radial;
  std::vector<double> f(2 * nr + 2, 0.0);
  for (int k = 1; k <= 2 * nr + 1; ++k) {
    const double s = (k - 1 - nr) * dr;
    if (std::abs(s) >= r_star) f[static_cast<std::size_t>(k)] = big_f * std::abs(s);
  }
  std::vector<double> teq;
  pr::calculate_teq(r_star, t_star, dr, f, teq);
  const int istart = 65;  // the first radius i dr beyond the star
  for (int i = 0; i < istart; ++i) EXPECT_EQ(teq[static_cast<std::size_t>(i)], t_star) << i;
  const double tau_surface = kappa * big_f * r_star * r_star * dr * dr * (double(nr) * nr - double(istart) * istart);
  EXPECT_GT(tau_surface, 100.0);
  for (int i = istart; i < nr; ++i) {
    const double r = i * dr;
    const double w = 0.5 * (1.0 - std::sqrt(1.0 - (r_star / r) * (r_star / r)));
    const double tau = kappa * big_f * r_star * r_star * dr * dr * (double(nr) * nr - double(i) * i);
    const double texact = t_star * std::pow(0.75 * tau + w, 0.25);
    EXPECT_NEAR(teq[static_cast<std::size_t>(i)], texact, 1e-12 * texact) << "r = " << r << " tau = " << tau;
  }
}

TEST_F(SinkRadiation, LucyProfileOfAnEnvelopeIsTheSameInEveryUnitSystem) {
  // A dusty envelope rho = rho0 (R*/r)^2 about a star of R* = 3e13 cm and T* = 3000 K. Its
  // equilibrium solves T^4 = T*^4 (W + 3/4 tau), W = (1 - sqrt(1 - (R*/r)^2))/2, with the
  // depth summed over both halves of the line, tau(r) = 2 int_r^rmax (kappa(T) + 2e-4) rho
  // (R*/r')^2 dr'. The reference solves that equation afresh in cgs on a fine grid, iterated
  // to convergence; the profile must give it at 10 R* whatever the units of the densities and
  // lengths it is given.
  const double r_star_cm = 3.0e13, t_star = 3000.0, rho0 = 1.0e-12;
  constexpr int nr = pr::n_radial;
  const double dr_cm = r_star_cm / 8.0;  // 10 R* is radius 80 dr; the line ends at 128 R*
  const double rmax = nr * dr_cm;
  const auto kappa = [](double t) {
    const double x = (t - dust_formation::bowen_tcond) / dust_formation::bowen_delta;
    return dust_formation::bowen_kmax / (1.0 + std::exp(std::min(x, 700.0))) + dust_formation::kappa_gas + 2.0e-4;
  };
  const auto wd = [&](double r) { return 0.5 * (1.0 - std::sqrt(1.0 - (r_star_cm / r) * (r_star_cm / r))); };
  constexpr int m = 127 * 400;  // nodes from R* to rmax; 10 R* is node 9 * 400
  std::vector<double> r(m + 1), t(m + 1, t_star), tn(m + 1);
  for (int j = 0; j <= m; ++j) r[j] = r_star_cm + (rmax - r_star_cm) * j / m;
  const auto g = [&](int j) { return kappa(t[j]) * rho0 * std::pow(r_star_cm / r[j], 4); };
  for (int it = 0; it < 500; ++it) {
    double tau = 0.0, change = 0.0;
    tn[m] = t_star * std::pow(wd(r[m]), 0.25);
    for (int j = m - 1; j >= 0; --j) {
      tau += (r[j + 1] - r[j]) * (g(j) + g(j + 1));
      tn[j] = t_star * std::pow(0.75 * tau + wd(r[j]), 0.25);
    }
    for (int j = 0; j <= m; ++j) change = std::max(change, std::abs(tn[j] - t[j]));
    t.swap(tn);
    if (change < 1e-9) break;
  }
  const double want = t[9 * 400];
  ASSERT_GT(want, 1.05 * t_star * std::pow(wd(10.0 * r_star_cm), 0.25));  // the envelope is not thin

  struct unit_system {
    const char* name;
    units::set_units_opts opts;
  };
  const unit_system systems[] = {{"cgs", {}},
                                 {"au and solar masses", {.dist = 1.496e13, .mass = 1.989e33, .G = 1.0}},
                                 {"parsecs, solar masses and years", {.dist = 3.086e18, .mass = 1.989e33, .time = 3.15576e7}}};
  std::vector<double> got;
  for (const auto& sys : systems) {
    units::set_units(sys.opts);
    const double r_star = r_star_cm / units::udist, dr = dr_cm / units::udist;
    std::vector<double> f(2 * nr + 2, 0.0);
    for (int k = 1; k <= 2 * nr + 1; ++k) {
      const double s = (k - 1 - nr) * dr;
      const double x = r_star / s;
      if (std::abs(s) >= r_star) f[static_cast<std::size_t>(k)] = rho0 * x * x / units::unit_density / (s * s);
    }
    std::vector<double> teq;
    pr::calculate_teq(r_star, t_star, dr, f, teq);
    EXPECT_NEAR(teq[80], want, 2e-3 * want) << sys.name;
    got.push_back(teq[80]);
  }
  // the same sweeps in every system: equal to rounding
  for (const double v : got) EXPECT_NEAR(v, got[0], 1e-10 * got[0]);
  units::set_units({});
}

TEST_F(SinkRadiation, KernelDensityAlongTheLine) {
  // one particle on the line at z = 2 from the star, another whose support only touches it
  part::massoftype(part::igas) = 0.7;
  const std::array<double, 3> r0{0.0, 0.0, 0.0};
  xyzh(1, 1) = 0.0;
  xyzh(2, 1) = 0.0;
  xyzh(3, 1) = 2.0;
  xyzh(4, 1) = 0.5;
  std::vector<double> f;
  const double dmax = 4.0;  // grid spacing 1/256: z = 2 is point 1025 + 512
  pr::density_along_line(xyzh, r0, dmax, 1.0, {1}, f);
  const double rho_centre = 0.7 * kernel::cnormk / (0.5 * 0.5 * 0.5);
  EXPECT_NEAR(f[1025 + 512], rho_centre / 4.0, 1e-14 * rho_centre);
  EXPECT_EQ(f[1025], 0.0);  // inside the star
  // the support ends at 2h: nothing beyond z = 3
  EXPECT_EQ(f[1025 + 768 + 1], 0.0);
  EXPECT_GT(f[1025 + 768 - 1], 0.0);
  // a particle whose support is vastly wider than the line covers every point of it
  xyzh(4, 1) = 1.0e12;
  pr::density_along_line(xyzh, r0, dmax, 1.0, {1}, f);
  for (const int k : {1, 1025 + 600, 2049}) {
    const double s = -dmax + (k - 1) * (dmax / 1024.0);
    const double q2 = (s - 2.0) * (s - 2.0) / 1.0e24;
    const double rho = kernel::wkern(q2, std::sqrt(q2)) * 0.7 * kernel::cnormk / 1.0e36;
    EXPECT_GT(f[static_cast<std::size_t>(k)], 0.0) << k;
    EXPECT_NEAR(f[static_cast<std::size_t>(k)], rho / (s * s), 1e-14 * rho / (s * s)) << k;
  }
  // the squared distance from the line along z is dx^2 + dy^2, whatever dz
  const std::array<double, 3> offsets[] = {{1.0, 0.0, 0.3}, {0.0, -2.0, 5.0}, {0.6, 0.8, -7.0}, {-3.0, 1.5, 0.0}};
  for (const auto& d : offsets) {
    EXPECT_NEAR(pr::sq_distance_to_line(d), d[0] * d[0] + d[1] * d[1], 1e-14 * (1.0 + d[2] * d[2])) << d[0] << " " << d[1];
  }
}

TEST_F(SinkRadiation, LucySweepsStopAtTheFirstSmallChange) {
  // Gas only at the far end of the line: every radius inside it sees the same optical depth
  // tau = F fact (kappa(T_out) + 2e-4), fact = dr R*^2 / 2, set by the temperature T_out of
  // the outermost swept radius before the sweep. Each sweep is then one step of the map
  // T_out -> T* (3/4 tau + W)^(1/4), W = (1 - sqrt(1 - (R*/r)^2))/2; with a broad condensation
  // step the map contracts slowly, and the sweeps end at the first one whose largest change
  // |1 - T_new/(T_old + 1e-5)| is at most 1 percent, before the temperatures settle.
  dust_formation::bowen_delta = 600.0;
  const auto kappa = [](double t) { return 2.7991 / (1.0 + std::exp((t - 1500.0) / 600.0)) + 2.0e-4; };
  const double r_star = 1.0, t_star = 3000.0, dr = 1.0 / 64.0, big_f = 7.5;
  constexpr int nr = pr::n_radial;
  std::vector<double> f(2 * nr + 2, 0.0);
  f[2 * nr + 1] = big_f;  // the point at radius nr dr
  std::vector<double> teq;
  pr::calculate_teq(r_star, t_star, dr, f, teq);

  const int istart = 65;  // 64 dr is the stellar surface itself
  const auto wd = [&](int i) {
    const double x = r_star / (i * dr);
    return 0.5 * (1.0 - std::sqrt(1.0 - x * x));
  };
  std::vector<double> t(nr + 1, t_star);
  for (int i = istart; i < nr; ++i) t[static_cast<std::size_t>(i)] = t_star * wd(i);
  int sweeps = 0;
  double last_change = 0.0;
  for (int sweep = 1; sweep <= 20; ++sweep) {
    const double tau = big_f * (kappa(t[nr - 1]) + 2.0e-4) * 0.5 * dr * r_star * r_star;
    double change = 0.0;
    for (int i = istart; i < nr; ++i) {
      const double tn = t_star * std::pow(0.75 * tau + wd(i), 0.25);
      change = std::max(change, std::abs(1.0 - tn / (t[static_cast<std::size_t>(i)] + 1.0e-5)));
      t[static_cast<std::size_t>(i)] = tn;
    }
    sweeps = sweep;
    last_change = change;
    if (change <= 0.01) break;
  }
  ASSERT_GT(sweeps, 3);
  ASSERT_LT(sweeps, 20);
  EXPECT_GT(last_change, 1e-3);  // one more sweep would still move the profile
  for (int i = 0; i < nr; ++i) {
    EXPECT_NEAR(teq[static_cast<std::size_t>(i)], t[static_cast<std::size_t>(i)], 1e-10 * t_star) << "i = " << i;
  }
}

TEST_F(SinkRadiation, GridTemperatureInterpolatedLinearlyInRadius) {
  // On a grid T_j = 2000 - 1.5 j + 1e-3 j^2 the linear interpolant between the grid points
  // j <= x = d/dr <= j + 1 lies above the parabola by 1e-3 (x - j)(j + 1 - x); the last
  // interval runs up to the outermost point, radius n dr, which takes the grid's last value.
  constexpr int nr = pr::n_radial;
  const double dr = 0.03;
  const auto parabola = [](double x) { return 2000.0 - 1.5 * x + 1.0e-3 * x * x; };
  std::vector<double> teq(nr + 1);
  for (int j = 0; j <= nr; ++j) teq[static_cast<std::size_t>(j)] = parabola(j);
  const std::array<double, 3> r0{sinks(1, 1), sinks(2, 1), sinks(3, 1)};
  // up to the outermost point and beyond it (the last interval extended)
  const double x_of[] = {0.0, 0.4, 1.0, 7.25, 300.5, 511.5, 1022.3, 1023.0, 1023.6, 1024.0, 1030.0};
  constexpr int np = 11;
  std::int32_t iseed = -11;
  for (int i = 1; i <= np; ++i) {
    const double mu = 2.0 * random::ran2(iseed) - 1.0, phi = 6.283185307179586 * random::ran2(iseed);
    const double st = std::sqrt(1.0 - mu * mu), d = x_of[i - 1] * dr;
    xyzh(1, i) = r0[0] + d * st * std::cos(phi);
    xyzh(2, i) = r0[1] + d * st * std::sin(phi);
    xyzh(3, i) = r0[2] + d * mu;
    xyzh(4, i) = 0.1;
  }
  xyzh(4, np + 1) = -0.1;  // accreted: left alone
  tdust.fill(-1.0);
  pr::interpolate_on_particles(np + 1, xyzh, r0, dr, teq, tdust);
  for (int i = 1; i <= np; ++i) {
    const double x = dist(i) / dr;
    const double j = std::min(std::floor(x), double(nr - 1));
    EXPECT_NEAR(tdust(i), parabola(x) + 1.0e-3 * (x - j) * (j + 1.0 - x), 1e-9) << "x = " << x;
  }
  EXPECT_EQ(tdust(np + 1), -1.0);
}

// The block is complete after one key with the radiation off and after two with it on; each
// count has its row one key short.
TEST_F(SinkRadiation, BlockCompleteAfterTheKeysOfTheMethod) {
  using kv = std::pair<const char*, const char*>;
  const struct {
    const char* what;
    std::vector<kv> keys;
    bool igotall;
  } rows[] = {
      {"off: its switch", {{"isink_radiation", "0"}}, true},
      {"off: no key of the block", {{"not_a_key", "1"}}, false},
      {"alpha: switch and alpha_rad", {{"isink_radiation", "1"}, {"alpha_rad", "0.5"}}, true},
      {"alpha: the switch alone", {{"isink_radiation", "1"}}, false},
      {"dust: switch and iget_tdust", {{"isink_radiation", "2"}, {"iget_tdust", "1"}}, true},
      {"dust: the switch alone", {{"isink_radiation", "2"}}, false},
  };
  for (const auto& r : rows) {
    pr::set_defaults_ptmass_radiation();
    pr::reset_read_counts_ptmass_radiation();
    bool imatch = false, igotall = !r.igotall;
    int ierr = 0;
    for (const auto& [key, value] : r.keys) pr::read_options_ptmass_radiation(key, value, imatch, igotall, ierr);
    EXPECT_EQ(igotall, r.igotall) << r.what;
  }
}

TEST_F(SinkRadiation, OptionBlocksAndFatalValues) {
  const auto block = [] { return testing_opts::written([](int u) { pr::write_options_ptmass_radiation(u); }); };
  const auto line = [](const std::string& tag, const std::string& v10, const std::string& d) {
    return std::string(20 - tag.size(), ' ') + tag + " =  " + v10 + "    ! " + d + "\n";
  };
  const std::string first = line("isink_radiation", "         0", "sink radiation pressure method (0=off,1=alpha,2=dust)");
  EXPECT_EQ(block(), first);
  pr::isink_radiation = 1;
  pr::alpha_rad = 0.5;
  EXPECT_EQ(block(), line("isink_radiation", "         1", "sink radiation pressure method (0=off,1=alpha,2=dust)") +
                         line("alpha_rad", "     0.500", "fraction of the gravitational acceleration imparted to the gas"));
  pr::isink_radiation = 2;
  pr::iget_tdust = 2;
  const std::string two = block();
  EXPECT_EQ(two, line("isink_radiation", "         2", "sink radiation pressure method (0=off,1=alpha,2=dust)") +
                     line("iget_tdust", "         2", "method for computing dust temperature (0=none 1=T(r) 2=Lucy 3=MCFOST)"));
  pr::isink_radiation = 0;
  pr::iget_tdust = 0;
  const auto kv = testing_opts::option_pairs(two);
  bool igotall = false;
  for (std::size_t k = 0; k < kv.size(); ++k) {
    bool imatch = false;
    int ierr = -1;
    pr::read_options_ptmass_radiation(kv[k].first, kv[k].second, imatch, igotall, ierr);
    EXPECT_TRUE(imatch);
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(igotall, k + 1 == kv.size()) << kv[k].first;  // radiation on needs both keys
  }
  EXPECT_TRUE(igotall);
  EXPECT_EQ(block(), two);

  struct bad_case {
    const char* key;
    const char* value;
    const char* message;  // empty: accepted
  };
  const bad_case bad[] = {
      {"alpha_rad", "0.", ""},  // the ends of each range are accepted
      {"iget_tdust", "0", ""},
      {"iget_tdust", "2", ""},
      {"isink_radiation", "0", ""},
      {"isink_radiation", "2", ""},
      {"alpha_rad", "-0.1", "invalid setting for alpha_rad (must be >= 0)"},
      {"iget_tdust", "3", "invalid setting for iget_tdust ([0,2])"},  // listed in the description, refused
      {"isink_radiation", "-1", "invalid setting for isink_radiation ([0,2])"},
      {"isink_radiation", "3", "invalid setting for isink_radiation ([0,2])"},
  };
  for (const auto& b : bad) {
    bool imatch = false;
    int ierr = 0;
    testing_opts::unit_capture log(io::iprint);
    if (b.message[0] == '\0') {
      pr::read_options_ptmass_radiation(b.key, b.value, imatch, igotall, ierr);
      EXPECT_TRUE(imatch) << b.key << " " << b.value;
      EXPECT_EQ(ierr, 0) << b.key << " " << b.value;
      continue;
    }
    EXPECT_THROW(pr::read_options_ptmass_radiation(b.key, b.value, imatch, igotall, ierr), io::program_exit);
    EXPECT_NE(log.str().find(b.message), std::string::npos) << log.str();
  }
  pr::isink_radiation = 0;
}

TEST(SinkRadiationThreads, LucyProfileIndependentOfThreadCount) {
  constexpr int n = 3000;
  fort::cols<double, 4> xyzh(n);
  fort::cols<double, 17> sinks(1);
  sinks(4, 1) = 1.0;
  sinks(part::ireff, 1) = 0.8;
  sinks(part::iteff, 1) = 2500.0;
  std::int32_t iseed = -99;
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= 3; ++k) xyzh(k, i) = 10.0 * (2.0 * random::ran2(iseed) - 1.0);
    xyzh(4, i) = 0.8;
  }
  const double mgas = part::massoftype(part::igas);
  part::massoftype(part::igas) = 1.0e-2;
  const int iget = pr::iget_tdust;
  pr::iget_tdust = 2;
  const int nthreads = omp_get_max_threads();
  std::vector<std::vector<double>> results;
  for (const int nt : {1, 4}) {
    omp_set_num_threads(nt);
    fort::vec<double> t(n);
    pr::get_dust_temperature_from_ptmass(n, xyzh, 1, sinks, t);
    results.emplace_back(t.data(), t.data() + n);
  }
  omp_set_num_threads(nthreads);
  pr::iget_tdust = iget;
  part::massoftype(part::igas) = mgas;
  EXPECT_EQ(results[0], results[1]);
}

}  // namespace
}  // namespace corvane
