// Sink particles: softened sink-gas gravity against finite differences of its potential,
// sink-sink and sink-gas gravity through the softened range against a kernel-smoothed mass
// formed by quadrature, the sink leapfrog on an eccentric binary and for a free sink in a
// rotating frame, accretion with each outcome and its conservation laws (also from many
// threads), the accretion rate, and the sink files.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/extern_corotate.hpp"
#include "main/externalforces.hpp"
#include "main/io.hpp"
#include "main/omputils.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/random.hpp"
#include "main/utils_summary.hpp"
#include "setup/setup_test_text.hpp"

namespace corvane {
namespace {

constexpr double largest = std::numeric_limits<double>::max();

struct sinks {
  fort::cols<double, 17> xyzmh{1000};
  fort::cols<double, 3> vxyz{1000};
  fort::cols<double, 4> fxyz{1000};
  fort::cols<double, 4> fss{1000};
  int n = 0;
  int add(double x, double y, double z, double m, double hacc = 0.1, double hsoft = 0.0) {
    ++n;
    xyzmh(1, n) = x;
    xyzmh(2, n) = y;
    xyzmh(3, n) = z;
    xyzmh(4, n) = m;
    xyzmh(part::ihacc, n) = hacc;
    xyzmh(part::ihsoft, n) = hsoft;
    return n;
  }
};

// potential and acceleration of a gas particle at p in the field of the sinks
void field(const sinks& s, std::array<double, 3> p, double h, std::array<double, 3>& f, double& phi) {
  f = {0.0, 0.0, 0.0};
  ptmass::get_accel_sink_gas(s.n, p[0], p[1], p[2], h, s.xyzmh, f[0], f[1], f[2], phi);
}

TEST(SinkGravity, SofteningCasesAgainstTheirPotential) {
  struct soft_case {
    const char* name;
    double hsoft, h, r;  // sink softening, particle h, separation
    bool softened;       // which branch applies
  };
  const soft_case cases[] = {
      {"unsoftened sink, large h", 0.0, 0.5, 0.05, false},
      {"softened inside the particle's h", 0.01, 0.05, 0.07, true},
      {"softened inside its own length", 0.2, 0.01, 0.1, true},
      {"just outside twice the softening", 0.01, 0.05, 0.1000001, false},
      {"far away", 0.01, 0.05, 3.0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sinks s;
    s.add(0.1, -0.2, 0.3, 2.5, 0.1, c.hsoft);
    const std::array<double, 3> dir{0.48, -0.6, 0.64};
    std::array<double, 3> p{}, f{};
    for (int k = 0; k < 3; ++k) p[static_cast<std::size_t>(k)] = s.xyzmh(k + 1, 1) + c.r * dir[static_cast<std::size_t>(k)];
    double phi = 0.0;
    field(s, p, c.h, f, phi);
    const double heff = c.hsoft > 0.0 ? std::max(c.hsoft, c.h) : 0.0;
    EXPECT_EQ(c.softened, c.r < 2.0 * heff);
    if (!c.softened) {
      EXPECT_NEAR(phi, -2.5 / c.r, 1e-12 * 2.5 / c.r);
    }
    // the acceleration is minus the gradient of the potential
    for (int k = 0; k < 3; ++k) {
      const double d = 1.0e-6 * c.r;
      auto pp = p, pm = p;
      pp[static_cast<std::size_t>(k)] += d;
      pm[static_cast<std::size_t>(k)] -= d;
      std::array<double, 3> fd{};
      double phip = 0.0, phim = 0.0;
      field(s, pp, c.h, fd, phip);
      field(s, pm, c.h, fd, phim);
      const double grad = (phip - phim) / (2.0 * d);
      EXPECT_NEAR(f[static_cast<std::size_t>(k)], -grad, 1e-6 * (std::abs(grad) + 1e-3)) << "component " << k;
    }
  }
  // a particle on top of a softened sink: no force, phi = -1.4 m / hsoft
  sinks s;
  s.add(0.0, 0.0, 0.0, 3.0, 0.1, 0.2);
  std::array<double, 3> f{};
  double phi = 0.0;
  field(s, {0.0, 0.0, 0.0}, 0.05, f, phi);
  for (const double fk : f) EXPECT_NEAR(fk, 0.0, 1e-12);
  EXPECT_NEAR(phi, -1.4 * 3.0 / 0.2, 1e-12);
}

TEST(SinkGravity, ReactionBoundsAndNoSinks) {
  sinks s;
  double fx = 1.0, fy = 2.0, fz = 3.0, phi = 7.0, fonrmax = 5.0, dtphi2 = 0.0;
  ptmass::get_accel_sink_gas(0, 0.0, 0.0, 0.0, 0.1, s.xyzmh, fx, fy, fz, phi,
                             {.pmassi = 0.01, .fxyz_ptmass = &s.fxyz, .fonrmax = &fonrmax, .dtphi2 = &dtphi2});
  EXPECT_EQ(phi, 0.0);
  EXPECT_EQ(fx, 1.0);
  EXPECT_EQ(dtphi2, largest);
  EXPECT_EQ(fonrmax, 0.0);
  // the reaction on two sinks balances the pull on the gas particle
  s.add(1.0, 0.0, 0.0, 2.0);
  s.add(-0.5, 0.7, 0.2, 0.5, 0.1, 0.3);
  const double mgas = 0.01;
  fx = fy = fz = 0.0;
  fonrmax = -1.0;
  ptmass::get_accel_sink_gas(s.n, 0.2, 0.1, -0.1, 0.05, s.xyzmh, fx, fy, fz, phi,
                             {.pmassi = mgas, .fxyz_ptmass = &s.fxyz, .fonrmax = &fonrmax, .dtphi2 = &dtphi2});
  const double f[3] = {fx, fy, fz};
  for (int k = 1; k <= 3; ++k) {
    const double ptot = mgas * f[k - 1] + s.xyzmh(4, 1) * s.fxyz(k, 1) + s.xyzmh(4, 2) * s.fxyz(k, 2);
    EXPECT_NEAR(ptot, 0.0, 1e-15);
  }
  EXPECT_GT(fonrmax, 0.0);
  EXPECT_NEAR(dtphi2, ptmass::dtfacphi2 * std::abs(phi) / (fx * fx + fy * fy + fz * fz), 1e-12 * dtphi2);
  // pmassi alone: no reaction, fonrmax untouched
  s.fxyz.fill(0.0);
  fonrmax = 9.0;
  ptmass::get_accel_sink_gas(s.n, 0.2, 0.1, -0.1, 0.05, s.xyzmh, fx, fy, fz, phi, {.pmassi = mgas, .fonrmax = &fonrmax});
  EXPECT_EQ(fonrmax, 9.0);
  EXPECT_EQ(s.fxyz(1, 1), 0.0);
}

TEST(SinkGravity, SinkSinkForcesAndPotential) {
  const double hss = ptmass::h_soft_sinksink;
  ptmass::h_soft_sinksink = 0.0;
  sinks s;
  s.add(0.0, 0.0, 0.0, 1.0);
  double phitot = 1.0, dt = 0.0;
  ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phitot, dt, 0, 0.0);
  EXPECT_EQ(phitot, 0.0);
  EXPECT_EQ(dt, largest);
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(s.fxyz(k, 1), 0.0);
  // Newtonian at every separation; the pair energy once; columns beyond nptmass zero
  s.add(0.3, 0.4, 0.0, 2.0);
  s.fxyz(1, 7) = 5.0;
  ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phitot, dt, 0, 0.0);
  EXPECT_NEAR(s.fxyz(1, 1), 2.0 * 0.3 / 0.125, 1e-12);
  EXPECT_NEAR(s.fxyz(2, 2), -1.0 * 0.4 / 0.125, 1e-12);
  EXPECT_NEAR(phitot, -2.0 / 0.5, 1e-12);
  EXPECT_EQ(s.fxyz(1, 7), 0.0);
  EXPECT_NEAR(dt, ptmass::dtfacphi * std::sqrt((2.0 / 0.5) / (4.0 / 0.0625)), 1e-12);
  // softened pairs: forces are minus the gradient of the pair energy
  ptmass::h_soft_sinksink = 0.4;
  s.add(0.5, 0.1, 0.2, 0.7);
  ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phitot, dt, 0, 0.0);
  for (int k = 1; k <= 3; ++k) {
    const double d = 1.0e-6;
    sinks sp = s, sm = s;
    sp.xyzmh(k, 3) += d;
    sm.xyzmh(k, 3) -= d;
    double ep = 0.0, em = 0.0, dtx = 0.0;
    ptmass::get_accel_sink_sink(sp.n, sp.xyzmh, sp.fxyz, ep, dtx, 0, 0.0);
    ptmass::get_accel_sink_sink(sm.n, sm.xyzmh, sm.fxyz, em, dtx, 0, 0.0);
    EXPECT_NEAR(0.7 * s.fxyz(k, 3), -(ep - em) / (2.0 * d), 1e-6);
  }
  ptmass::h_soft_sinksink = hss;
}

// The point mass smoothed with the cubic spline kernel, formed here from its density: the
// shape w(q) normalised so that 4 pi int w q^2 dq = pi, the mass within q by quadrature, the
// force m(q)/r^2 and the potential -(M/h)(m(q)/q + 4 int_q^2 w s ds).
double spline_shape(double q) {
  if (q < 1.0) return 1.0 - 1.5 * q * q + 0.75 * q * q * q;
  if (q < 2.0) return 0.25 * (2.0 - q) * (2.0 - q) * (2.0 - q);
  return 0.0;
}
// Simpson's rule of f over [a, b] in pieces that end on q = 1, where w'' jumps.
template <class F>
double integral(F f, double a, double b) {
  const auto simpson = [&f](double lo, double hi) {
    constexpr int n = 2000;
    const double d = (hi - lo) / n;
    double sum = f(lo) + f(hi);
    for (int k = 1; k < n; ++k) sum += (k % 2 == 1 ? 4.0 : 2.0) * f(lo + k * d);
    return sum * d / 3.0;
  };
  if (a < 1.0 && b > 1.0) return simpson(a, 1.0) + simpson(1.0, b);
  return simpson(a, b);
}
// Acceleration towards and potential of a mass m smoothed over h, at distance r.
void smoothed_mass(double m, double h, double r, double& accel, double& phi) {
  const double q = r / h;
  if (q >= 2.0) {
    accel = m / (r * r);
    phi = -m / r;
    return;
  }
  const double enclosed = 4.0 * integral([](double s) { return spline_shape(s) * s * s; }, 0.0, q);
  const double outside = 4.0 * integral([](double s) { return spline_shape(s) * s; }, q, 2.0);
  accel = m * enclosed / (r * r);
  phi = -m / h * (enclosed / q + outside);
}

// Sink-sink and sink-gas gravity through the whole softened range, on both sides of q = 1 and
// of the switch at two softening lengths, against the smoothed mass formed above.
TEST(SinkGravity, SoftenedForcesAcrossTheKernelSupport) {
  const double hss = ptmass::h_soft_sinksink;
  const double hs = 0.25;
  // separations in softening lengths: from near the centre to just outside the support
  const double qs[] = {0.05, 0.5, 0.999, 1.001, 1.3, 1.45, 1.6, 1.8, 1.99, 2.001, 2.5};
  const std::array<double, 3> dir{0.48, -0.6, 0.64};
  for (const double q : qs) {
    SCOPED_TRACE("q = " + std::to_string(q));
    double accel = 0.0, phi = 0.0;
    // two sinks with the sink-sink softening
    ptmass::h_soft_sinksink = hs;
    sinks s;
    s.add(0.1, -0.2, 0.3, 1.5);
    s.add(0.1 + q * hs * dir[0], -0.2 + q * hs * dir[1], 0.3 + q * hs * dir[2], 0.4);
    double phitot = 0.0, dt = 0.0;
    ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phitot, dt, 0, 0.0);
    smoothed_mass(0.4, hs, q * hs, accel, phi);
    for (int k = 1; k <= 3; ++k) {
      EXPECT_NEAR(s.fxyz(k, 1), accel * dir[static_cast<std::size_t>(k - 1)], 1e-10 * accel) << "sink 1, " << k;
      EXPECT_NEAR(s.fxyz(k, 2), -1.5 / 0.4 * accel * dir[static_cast<std::size_t>(k - 1)], 1e-10 * accel)
          << "sink 2, " << k;
    }
    EXPECT_NEAR(s.fxyz(4, 1), phi, 1e-10 * std::abs(phi));
    EXPECT_NEAR(phitot, 1.5 * phi, 1e-10 * std::abs(phitot));
    ptmass::h_soft_sinksink = hss;

    // a gas particle about a softened sink: the longer of the two lengths smooths the sink
    struct gas_case {
      double hsoft_sink, h;
    };
    for (const gas_case g : {gas_case{hs, 0.5 * hs}, gas_case{0.5 * hs, hs}}) {
      sinks t;
      t.add(0.1, -0.2, 0.3, 1.5, 0.01, g.hsoft_sink);
      std::array<double, 3> p{}, f{};
      for (int k = 0; k < 3; ++k) {
        p[static_cast<std::size_t>(k)] = t.xyzmh(k + 1, 1) + q * hs * dir[static_cast<std::size_t>(k)];
      }
      double phig = 0.0;
      field(t, p, g.h, f, phig);
      smoothed_mass(1.5, hs, q * hs, accel, phi);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(f[static_cast<std::size_t>(k)], -accel * dir[static_cast<std::size_t>(k)], 1e-10 * accel)
            << "gas, sink softening " << g.hsoft_sink << ", " << k;
      }
      EXPECT_NEAR(phig, phi, 1e-10 * std::abs(phi)) << "gas, sink softening " << g.hsoft_sink;
    }
  }
}

TEST(SinkGravity, PredictorAndCorrectorWithAConstantForce) {
  sinks s;
  s.add(1.0, 2.0, 3.0, 1.0);
  for (int k = 1; k <= 3; ++k) {
    s.vxyz(k, 1) = 0.1 * k;
    s.fxyz(k, 1) = -0.3 * k;
  }
  const double dt = 0.25;
  ptmass::ptmass_predictor(s.n, dt, s.xyzmh, s.vxyz, s.fxyz);
  ptmass::ptmass_corrector(s.n, dt, s.vxyz, s.fxyz, s.xyzmh, 0);
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(s.vxyz(k, 1), 0.1 * k + dt * (-0.3 * k), 1e-15);
    EXPECT_NEAR(s.xyzmh(k, 1), k + dt * 0.1 * k + 0.5 * dt * dt * (-0.3 * k), 1e-15);
  }
}

// A sink with no force on it, seen from a frame that rotates with angular speed 1 about z,
// moves on the straight line of the inertial frame turned back by the frame's angle: the
// Coriolis force must act over the whole of every step, and the centrifugal force with it.
TEST(SinkGravity, FreeSinkInARotatingFrameFollowsTheInertialLine) {
  const double omega0 = extern_corotate::omega_corotate;
  const int icomp0 = extern_corotate::icompanion_grav;
  extern_corotate::omega_corotate = 1.0;
  extern_corotate::icompanion_grav = 0;
  const int iext = externalforces::iext_corotate;
  struct start {
    const char* name;
    std::array<double, 3> x, v;  // position and velocity in the rotating frame
  };
  const start starts[] = {
      {"from the axis", {0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}},
      {"off the axis, moving in z too", {0.5, -0.2, 0.1}, {0.3, 0.4, -0.2}},
  };
  for (const auto& c : starts) {
    SCOPED_TRACE(c.name);
    sinks s;
    s.add(c.x[0], c.x[1], c.x[2], 1.0);
    for (int k = 1; k <= 3; ++k) s.vxyz(k, 1) = c.v[static_cast<std::size_t>(k - 1)];
    double phi = 0.0, dts = 0.0;
    ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phi, dts, iext, 0.0);
    // the start holds the whole acceleration, the Coriolis part -2 omega x v included
    s.fxyz(1, 1) += 2.0 * s.vxyz(2, 1);
    s.fxyz(2, 1) -= 2.0 * s.vxyz(1, 1);
    const int nstep = 4000;
    const double tend = 1.0, dt = tend / nstep;
    for (int step = 0; step < nstep; ++step) {
      ptmass::ptmass_predictor(s.n, dt, s.xyzmh, s.vxyz, s.fxyz);
      ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phi, dts, iext, 0.0);
      ptmass::ptmass_corrector(s.n, dt, s.vxyz, s.fxyz, s.xyzmh, iext);
    }
    // inertial velocity u = v + omega x x at the start; the line x + u t turned by -t
    const double ux = c.v[0] - c.x[1], uy = c.v[1] + c.x[0];
    const double xin = c.x[0] + ux * tend, yin = c.x[1] + uy * tend, zin = c.x[2] + c.v[2] * tend;
    const double ct = std::cos(tend), st = std::sin(tend);
    EXPECT_NEAR(s.xyzmh(1, 1), ct * xin + st * yin, 1e-6);
    EXPECT_NEAR(s.xyzmh(2, 1), -st * xin + ct * yin, 1e-6);
    EXPECT_NEAR(s.xyzmh(3, 1), zin, 1e-12);
  }
  extern_corotate::omega_corotate = omega0;
  extern_corotate::icompanion_grav = icomp0;
}

TEST(SinkGravity, EccentricBinaryOverTenOrbits) {
  ptmass::set_defaults_ptmass();  // Newtonian sink-sink gravity, no softening left by another test
  // masses 1 and 0.5, semi-major axis 1, eccentricity 0.5, started at apocentre
  const double m1 = 1.0, m2 = 0.5, mt = m1 + m2, a = 1.0, e = 0.5;
  const double rap = a * (1.0 + e);
  const double vap = std::sqrt(mt / a * (1.0 - e) / (1.0 + e));
  sinks s;
  s.add(m2 / mt * rap, 0.0, 0.0, m1);
  s.add(-m1 / mt * rap, 0.0, 0.0, m2);
  s.vxyz(2, 1) = m2 / mt * vap;
  s.vxyz(2, 2) = -m1 / mt * vap;
  const auto energy = [&] {
    double ek = 0.0;
    for (int i = 1; i <= 2; ++i) {
      ek += 0.5 * s.xyzmh(4, i) * (s.vxyz(1, i) * s.vxyz(1, i) + s.vxyz(2, i) * s.vxyz(2, i) + s.vxyz(3, i) * s.vxyz(3, i));
    }
    double phi = 0.0, dt = 0.0;
    ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phi, dt, 0, 0.0);
    return ek + phi;
  };
  const auto angmom = [&] {
    double lz = 0.0;
    for (int i = 1; i <= 2; ++i) lz += s.xyzmh(4, i) * (s.xyzmh(1, i) * s.vxyz(2, i) - s.xyzmh(2, i) * s.vxyz(1, i));
    return lz;
  };
  const double e0 = energy(), l0 = angmom();
  EXPECT_NEAR(e0, -m1 * m2 / (2.0 * a), 1e-14);
  const double period = 2.0 * 3.141592653589793 * std::sqrt(a * a * a / mt);
  const int nstep = 2000;  // a step of period/2000
  const double dt = period / nstep;
  double phi = 0.0, dts = 0.0;
  ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phi, dts, 0, 0.0);
  double maxerr_first = 0.0, maxerr = 0.0;
  for (int orbit = 1; orbit <= 10; ++orbit) {
    for (int step = 0; step < nstep; ++step) {
      ptmass::ptmass_predictor(s.n, dt, s.xyzmh, s.vxyz, s.fxyz);
      ptmass::get_accel_sink_sink(s.n, s.xyzmh, s.fxyz, phi, dts, 0, 0.0);
      ptmass::ptmass_corrector(s.n, dt, s.vxyz, s.fxyz, s.xyzmh, 0);
      const double err = std::abs(energy() - e0) / std::abs(e0);
      maxerr = std::max(maxerr, err);
      if (orbit == 1) maxerr_first = maxerr;
    }
  }
  // the leapfrog's energy error is of order (dt/T)^2 and bounded: no drift over the orbits
  EXPECT_LT(maxerr, 1.0e-4);
  EXPECT_LT(maxerr, 1.5 * maxerr_first);
  EXPECT_NEAR(angmom(), l0, 1e-12 * std::abs(l0));
  for (int k = 1; k <= 3; ++k) {
    EXPECT_NEAR(m1 * s.vxyz(k, 1) + m2 * s.vxyz(k, 2), 0.0, 1e-14);
  }
  // back at apocentre after ten periods
  EXPECT_NEAR(s.xyzmh(1, 1) - s.xyzmh(1, 2), rap, 2e-3);
}

// ---- accretion ----

class Accretion : public ::testing::Test {
 protected:
  sinks s;
  fort::cols<double, ptmass::ndptmass> dpt{1000};
  void SetUp() override {
    omputils::init_omp();
    io_summary::iosum_ptmass.fill(0);
    io_summary::print_acc = false;
  }
  struct outcome {
    bool accreted;
    int code;
    std::int8_t wake;
    double h;
  };
  outcome test(std::array<double, 3> x, std::array<double, 3> v, double h = 0.01, int itype = part::igas, double facc = 0.8,
               int is = 1) {
    outcome o{false, 99, 0, h};
    ptmass::ptmass_accrete(is, s.n, x[0], x[1], x[2], o.h, v[0], v[1], v[2], 0.0, 0.0, 0.0, itype, 1.0e-3, s.xyzmh, s.vxyz,
                           o.accreted, dpt, 0.0, facc, 5, o.wake, &o.code);
    return o;
  }
};

TEST_F(Accretion, EachOutcome) {
  s.add(0.0, 0.0, 0.0, 1.0, 0.1);
  struct acc_case {
    const char* name;
    std::array<double, 3> x, v;
    double facc;
    int code;
    bool wake;
    double h = 0.01;
  };
  const acc_case cases[] = {
      {"inside facc h_acc", {0.05, 0.0, 0.0}, {1.0, 0.0, 0.0}, 0.8, -1, false},
      {"at rest at 0.09, bound", {0.09, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.8, -2, true},
      {"exactly at facc h_acc goes to the checks", {0.05, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.5, -2, true},
      {"no unconditional zone with facc 0", {0.01, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.0, -2, true},
      {"too much angular momentum", {0.09, 0.0, 0.0}, {0.0, 5.0, 0.0}, 0.8, 2, true},
      {"unbound", {0.09, 0.0, 0.0}, {5.0, 0.0, 0.0}, 0.8, 3, true},
      {"outside, within 2h of the sink", {0.115, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.8, 1, true, 0.06},
      {"outside, far", {0.5, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.8, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto o = test(c.x, c.v, c.h, part::igas, c.facc);
    EXPECT_EQ(o.code, c.code);
    EXPECT_EQ(o.accreted, c.code < 0);
    EXPECT_EQ(o.h < 0.0, c.code < 0);
    EXPECT_EQ(o.wake == 5, c.wake);
  }
  // a boundary particle is never tested; dust can be accreted
  EXPECT_EQ(test({0.01, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.01, part::iboundary).code, 5);
  EXPECT_EQ(test({0.01, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.01, part::idust).code, -1);
  // no sink from is on: nothing tested, the code is left as it was
  EXPECT_EQ(test({0.01, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.01, part::igas, 0.8, 2).code, 99);
  EXPECT_TRUE(io_summary::print_acc);
  EXPECT_EQ(io_summary::iosum_ptmass(1, 1), 5);
  EXPECT_EQ(io_summary::iosum_ptmass(2, 1), 2);
}

TEST_F(Accretion, MoreBoundToAnotherSink) {
  s.add(0.0, 0.0, 0.0, 0.01, 0.1);  // light sink whose radius reaches the particle
  s.add(0.12, 0.0, 0.0, 5.0, 0.1);  // a heavy one close by
  // from sink 1: code 4, then sink 2 takes it
  const auto o = test({0.07, 0.0, 0.0}, {0.0, 0.0, 0.0}, 0.01, part::igas, 0.0);
  EXPECT_EQ(o.code, -2);
  EXPECT_EQ(dpt(ptmass::idmsi, 1), 0.0);
  EXPECT_EQ(dpt(ptmass::idmsi, 2), 1.0e-3);
}

TEST_F(Accretion, UpdateConservesMassMomentumAndAngularMomentum) {
  s.add(0.3, -0.1, 0.2, 1.5, 0.3);
  s.add(-0.6, 0.4, -0.2, 0.7, 0.3);
  for (int i = 1; i <= 2; ++i) {
    for (int k = 1; k <= 3; ++k) s.vxyz(k, i) = 0.1 * (k - i);
    s.xyzmh(part::ispinz, i) = 0.01 * i;
  }
  const auto totals = [&](std::array<double, 7>& t) {
    t.fill(0.0);
    for (int i = 1; i <= s.n; ++i) {
      const double m = s.xyzmh(4, i);
      const double x = s.xyzmh(1, i), y = s.xyzmh(2, i), z = s.xyzmh(3, i);
      const double vx = s.vxyz(1, i), vy = s.vxyz(2, i), vz = s.vxyz(3, i);
      t[0] += m;
      t[1] += m * vx;
      t[2] += m * vy;
      t[3] += m * vz;
      t[4] += s.xyzmh(part::ispinx, i) + m * (y * vz - z * vy);
      t[5] += s.xyzmh(part::ispiny, i) + m * (z * vx - x * vz);
      t[6] += s.xyzmh(part::ispinz, i) + m * (x * vy - y * vx);
    }
  };
  std::array<double, 7> before{}, after{}, gas{};
  totals(before);
  std::int32_t seed = -11;
  int nacc = 0;
  for (int p = 0; p < 200; ++p) {
    const int target = 1 + p % 2;
    std::array<double, 3> x{}, v{};
    for (int k = 0; k < 3; ++k) {
      x[static_cast<std::size_t>(k)] = s.xyzmh(k + 1, target) + 0.1 * (2.0 * random::ran2(seed) - 1.0);
      v[static_cast<std::size_t>(k)] = s.vxyz(k + 1, target) + 0.01 * (2.0 * random::ran2(seed) - 1.0);
    }
    const auto o = test(x, v, 0.01, part::igas, 1.0);
    if (!o.accreted) continue;
    ++nacc;
    const double m = 1.0e-3;
    gas[0] += m;
    for (int k = 0; k < 3; ++k) gas[static_cast<std::size_t>(k + 1)] += m * v[static_cast<std::size_t>(k)];
    gas[4] += m * (x[1] * v[2] - x[2] * v[1]);
    gas[5] += m * (x[2] * v[0] - x[0] * v[2]);
    gas[6] += m * (x[0] * v[1] - x[1] * v[0]);
  }
  EXPECT_EQ(nacc, 200);
  ptmass::update_ptmass(dpt, s.xyzmh, s.vxyz, s.fxyz, s.n);
  totals(after);
  for (int q = 0; q < 7; ++q) EXPECT_NEAR(after[q], before[q] + gas[q], 1e-14) << q;
  EXPECT_NEAR(s.xyzmh(part::imacc, 1) + s.xyzmh(part::imacc, 2), 0.2, 1e-15);
  // a sink that took nothing is unchanged; so is one of zero mass
  sinks t = s;
  dpt.fill(0.0);
  ptmass::update_ptmass(dpt, s.xyzmh, s.vxyz, s.fxyz, s.n);
  for (int k = 1; k <= 17; ++k) EXPECT_EQ(s.xyzmh(k, 1), t.xyzmh(k, 1));
}

TEST_F(Accretion, MeanAccretionRate) {
  s.add(0.0, 0.0, 0.0, 1.0);
  s.xyzmh(part::imacc, 1) = 0.3;
  ptmass::calculate_mdot(1, 2.0, s.xyzmh);
  EXPECT_DOUBLE_EQ(s.xyzmh(part::imdotav, 1), 0.15);
  s.xyzmh(part::imacc, 1) = 0.5;
  ptmass::calculate_mdot(1, 2.0, s.xyzmh);  // no time has passed: the rate is kept
  EXPECT_DOUBLE_EQ(s.xyzmh(part::imdotav, 1), 0.15);
  ptmass::calculate_mdot(1, 3.0, s.xyzmh);
  EXPECT_DOUBLE_EQ(s.xyzmh(part::imdotav, 1), 0.0);
}

TEST(AccretionThreads, ParallelAccretionLosesNothing) {
  omputils::init_omp();
  sinks s;
  s.add(0.0, 0.0, 0.0, 1.0, 0.2);
  s.add(1.0, 0.0, 0.0, 1.0, 0.2);
  s.add(0.0, 1.0, 0.0, 1.0, 0.2);
  for (int i = 1; i <= 7; ++i) s.add(2.0 + i, 2.0, 0.0, 1.0, 0.2);  // more sinks than summary columns
  constexpr int n = 20000;
  std::vector<std::array<double, 3>> x(n);
  std::int32_t seed = -5;
  for (auto& p : x) {
    for (auto& c : p) c = -0.3 + 1.6 * random::ran2(seed);
  }
  const int nthreads = omp_get_max_threads();
  std::vector<std::array<double, 4>> result;
  std::vector<int> counted;
  for (const int nt : {1, 4}) {
    omp_set_num_threads(nt);
    io_summary::iosum_ptmass.fill(0);
    fort::cols<double, ptmass::ndptmass> dpt(1000);
    int nacc = 0;
    const int ns = s.n;
#pragma omp parallel for schedule(static) default(none) shared(x, s, dpt, n) firstprivate(ns) reduction(+ : nacc)
    for (int i = 0; i < n; ++i) {
      bool accreted = false;
      double h = 0.01;
      std::int8_t wake = 0;
      const auto& p = x[static_cast<std::size_t>(i)];
      ptmass::ptmass_accrete(1, ns, p[0], p[1], p[2], h, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, part::igas, 1.0e-4, s.xyzmh, s.vxyz,
                             accreted, dpt, 0.0, 0.5, 2, wake);
      if (accreted) ++nacc;
    }
    result.push_back({dpt(ptmass::idmsi, 1), dpt(ptmass::idmsi, 2), dpt(ptmass::idmsi, 3), static_cast<double>(nacc)});
    counted.push_back(io_summary::iosum_ptmass(1, 1));
  }
  omp_set_num_threads(nthreads);
  EXPECT_GT(result[0][3], 100.0);
  EXPECT_EQ(result[0][3], result[1][3]);
  EXPECT_EQ(counted[0], counted[1]);
  EXPECT_EQ(counted[0], static_cast<int>(result[0][3]));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(result[0][static_cast<std::size_t>(k)], result[1][static_cast<std::size_t>(k)], 1e-15);
  io_summary::iosum_ptmass.fill(0);
}

// ---- sink files ----

class SinkFiles : public ::testing::Test {
 protected:
  sinks s;
  std::string title() const {
    const char* names[20] = {"time", "x",     "y",     "z",  "mass", "vx", "vy",   "vz",   "spinx",   "spiny",
                             "spinz", "macc", "fx",    "fy", "fz",   "fssx", "fssy", "fssz", "sink ID", "nptmass"};
    std::string t = "#";
    for (int k = 0; k < 20; ++k) {
      const std::string nm = names[k];
      t += " [" + std::string(k + 1 < 10 ? "0" : "") + std::to_string(k + 1) + " " + std::string(11 - nm.size(), ' ') +
           nm + "]" + (k < 19 ? "  " : "");
    }
    return t;
  }
  void TearDown() override {
    ptmass::icreate_sinks = 0;
    ptmass::finish_ptmass(s.n);
  }
};

TEST_F(SinkFiles, OneFilePerSinkAndTheRowLayout) {
  setup_test::work_dir dir("sinkfiles");
  s.add(1.0, 0.0, 0.0, 1.0);
  s.add(0.0, 2.0, 0.0, 0.5);
  ptmass::init_ptmass(s.n, "disc01.log", "disc_00000", 0.0);
  EXPECT_EQ(ptmass::sink_file_name(1), "discSink0001N01.ev");
  EXPECT_EQ(setup_test::slurp("discSink0002N01.ev"), title() + "\n");
  ptmass::pt_write_sinkev(s.n, 1.0, s.xyzmh, s.vxyz, s.fxyz, s.fss);
  ptmass::finish_ptmass(s.n);
  const auto lines = setup_test::lines_of(setup_test::slurp("discSink0001N01.ev"));
  ASSERT_EQ(lines.size(), 2u);
  const std::string one = "   1.000000000E+00 ";
  const std::string zero = "   0.000000000E+00 ";
  std::string row = one + one + zero + zero + one;
  for (int k = 0; k < 13; ++k) row += zero;
  row += std::string(17, ' ') + "1 " + std::string(17, ' ') + "2";
  EXPECT_EQ(lines[1], row);
  const auto second = setup_test::lines_of(setup_test::slurp("discSink0002N01.ev"));
  EXPECT_EQ(second[1].substr(19 * 18 + 17, 1), "2");
}

TEST_F(SinkFiles, ContinuedRunAppendsAndNewRunReplaces) {
  setup_test::work_dir dir("sinkfiles_restart");
  s.add(1.0, 0.0, 0.0, 1.0);
  ptmass::init_ptmass(s.n, "disc01.log", "disc_00000", 0.0);
  ptmass::pt_write_sinkev(s.n, 0.0, s.xyzmh, s.vxyz, s.fxyz, s.fss);
  ptmass::finish_ptmass(s.n);
  // continued from a dump at t = 1.5: the rows so far stay, no second header
  ptmass::init_ptmass(s.n, "disc01.log", "disc_00003", 1.5);
  ptmass::pt_write_sinkev(s.n, 1.5, s.xyzmh, s.vxyz, s.fxyz, s.fss);
  ptmass::finish_ptmass(s.n);
  EXPECT_EQ(setup_test::lines_of(setup_test::slurp("discSink0001N01.ev")).size(), 3u);
  // a new run starts the file afresh
  ptmass::init_ptmass(s.n, "disc01.log", "disc_00000", 0.0);
  ptmass::finish_ptmass(s.n);
  EXPECT_EQ(setup_test::slurp("discSink0001N01.ev"), title() + "\n");
}

TEST_F(SinkFiles, SharedFileNamesAndLateSinks) {
  setup_test::work_dir dir("sinkfiles_shared");
  ptmass::icreate_sinks = 1;
  ptmass::init_ptmass(0, "disc01.log", "disc_00000", 0.0);
  EXPECT_FALSE(fort::exists("disc01.sink"));  // nothing opened without sinks
  s.add(1.0, 0.0, 0.0, 1.0);
  ptmass::pt_open_sinkev(0);
  ptmass::pt_write_sinkev(s.n, 0.0, s.xyzmh, s.vxyz, s.fxyz, s.fss);
  ptmass::finish_ptmass(s.n);
  const auto lines = setup_test::lines_of(setup_test::slurp("disc01.sink"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "To extract one file per sink: make sinks; ./corvanesinks ");
  EXPECT_EQ(lines[1], title());
  // names: no "_" in the dump name, no "." in the log name, a dump in a directory
  ptmass::icreate_sinks = 0;
  struct name_case {
    const char* log;
    const char* dump;
    const char* name;
  };
  const name_case names[] = {{"disc01.log", "disc00000", "Sink0001Ndisc01.ev"},
                             {"disc01", "disc_00000", "discSink0001N01.ev"},
                             {"disc01.log", "runs/disc_00000", "runs/discSink0001N01.ev"}};
  for (const auto& nc : names) {
    ptmass::init_ptmass(0, nc.log, nc.dump, 0.0);
    EXPECT_EQ(ptmass::sink_file_name(1), nc.name) << nc.dump;
  }
  // a sink that appears without its file gets it opened at its first row
  ptmass::init_ptmass(0, "disc01.log", "disc_00000", 0.0);
  s.add(2.0, 0.0, 0.0, 1.0);
  ptmass::pt_write_sinkev(s.n, 0.5, s.xyzmh, s.vxyz, s.fxyz, s.fss);
  ptmass::finish_ptmass(s.n);
  EXPECT_EQ(setup_test::lines_of(setup_test::slurp("discSink0002N01.ev")).size(), 2u);
}

}  // namespace
}  // namespace corvane
