/*
 * Checks the cubic spline kernel, its gravitational softening and the shock indicator of the
 * viscosity switch against relations that do not depend on how they are coded. Kernel functions
 * take q squared and q, with support ending at q = 2, and the small helpers pick one output out of
 * routines that return several. Integrals and centred differences then tie the functions to one
 * another: density to gradient, potential to force, force back to density. Exact values cover the
 * joins and the limiting cases.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "main/cullendehnen.hpp"
#include "main/kernel.hpp"

namespace corvane {
namespace {

double pot(double q) {
  double p = 0, f = 0;
  kernel::kernel_softening(q * q, q, p, f);
  return p;
}
double force(double q) {
  double p = 0, f = 0;
  kernel::kernel_softening(q * q, q, p, f);
  return f;
}
double dphidh(double q) {
  double w = 0, g = 0, d = 0;
  kernel::get_kernel_grav1(q * q, q, w, g, d);
  return d;
}

// 4 pi int_0^2 q^2 f(q) dq by Simpson's rule on a fine grid whose nodes include the join at
// q = 1.
template <class F>
double radial_integral(F&& f) {
  // Simpson's rule needs an even n. With dq = 0.001 the join is node 1000, also even, so no
  // parabola spans both pieces.
  const int n = 2000;
  const double dq = kernel::radkern / n;
  double s = 0;
  for (int k = 0; k <= n; ++k) {
    const double q = k * dq;
    const double wgt = (k == 0 || k == n) ? 1 : (k % 2 ? 4 : 2);
    s += wgt * q * q * f(q);
  }
  return 4.0 * M_PI * s * dq / 3.0;
}

TEST(KernelCubicSpline, NormalisedToOneInThreeDimensions) {
  EXPECT_NEAR(kernel::cnormk * radial_integral([](double q) { return kernel::wkern(q * q, q); }), 1.0, 1e-11);
  EXPECT_NEAR(kernel::cnormk_drag * radial_integral([](double q) { return kernel::wkern_drag(q * q, q); }), 1.0, 1e-10);
}

TEST(KernelCubicSpline, GradientMatchesFiniteDifference) {
  const double eps = 1e-6;
  // 0.99 and 1.01 sit on either side of the join, far enough for the step to stay in one piece;
  // 2.5 lies outside the support, where both sides are zero.
  for (double q : {0.05, 0.3, 0.7, 0.99, 1.01, 1.4, 1.9, 2.5}) {
    const double fd = (kernel::wkern((q + eps) * (q + eps), q + eps) - kernel::wkern((q - eps) * (q - eps), q - eps)) / (2 * eps);
    EXPECT_NEAR(kernel::grkern(q * q, q), fd, 1e-8) << "q = " << q;
    double w = 0, g = 0;
    kernel::get_kernel(q * q, q, w, g);
    EXPECT_EQ(w, kernel::wkern(q * q, q));
    EXPECT_EQ(g, kernel::grkern(q * q, q));
  }
}

TEST(KernelCubicSpline, ValuesAtTheJoins) {
  EXPECT_EQ(kernel::wkern(0, 0), kernel::wab0);
  EXPECT_EQ(kernel::grkern(0, 0), 0.0);
  // Both pieces meet here: 1 - 1.5 + 0.75 = 0.25 from inside and 0.25 (2 - 1)^3 = 0.25 from
  // outside.
  EXPECT_DOUBLE_EQ(kernel::wkern(1, 1), 0.25);
  EXPECT_DOUBLE_EQ(kernel::grkern(1, 1), -0.75);
  EXPECT_EQ(kernel::wkern(4, 2), 0.0);
  EXPECT_EQ(kernel::grkern(4, 2), 0.0);
  EXPECT_EQ(kernel::gradh0, -3.0);
}

TEST(KernelSoftening, ForceIsTheDerivativeOfThePotential) {
  const double eps = 1e-6;
  for (double q : {0.1, 0.5, 0.9, 1.2, 1.7, 1.99, 2.5, 4.0}) {
    const double fd = (pot(q + eps) - pot(q - eps)) / (2 * eps);
    EXPECT_NEAR(force(q), fd, 1e-8) << "q = " << q;
  }
}

TEST(KernelSoftening, PoissonEquationGivesTheKernelDensity) {
  // (1/q^2) d(q^2 fsoft)/dq = 4 pi cnormk w(q) = 4 w(q)
  const double eps = 1e-5;
  for (double q : {0.2, 0.6, 0.95, 1.05, 1.5, 1.9}) {
    auto g = [](double x) { return x * x * force(x); };
    const double lap = (g(q + eps) - g(q - eps)) / (2 * eps) / (q * q);
    EXPECT_NEAR(lap, 4.0 * M_PI * kernel::cnormk * kernel::wkern(q * q, q), 1e-7) << "q = " << q;
  }
}

TEST(KernelSoftening, PointMassOutsideTheSupportAndFixedValues) {
  // At q = 0 the force term drops out of -(pot + q force), leaving dphidh0 = -pot(0).
  EXPECT_DOUBLE_EQ(pot(0), -kernel::dphidh0);
  EXPECT_EQ(force(0), 0.0);
  EXPECT_NEAR(pot(2.0), -0.5, 1e-15);
  EXPECT_NEAR(force(2.0), 0.25, 1e-15);
  // Just inside the support the spline piece must run smoothly into the point mass values -1/q and
  // 1/q^2.
  EXPECT_NEAR(pot(2.0 - 1e-12), -0.5, 1e-10);
  EXPECT_NEAR(force(2.0 - 1e-12), 0.25, 1e-10);
  EXPECT_NEAR(pot(1.0 - 1e-12), pot(1.0), 1e-10);
  EXPECT_NEAR(force(1.0 - 1e-12), force(1.0), 1e-10);
  EXPECT_DOUBLE_EQ(pot(3.0), -1.0 / 3.0);
  EXPECT_DOUBLE_EQ(force(3.0), 1.0 / 9.0);
}

TEST(KernelSoftening, DphidhIsTheSmoothingLengthDerivativeOfThePotential) {
  // phi(r, h) = potensoft(r/h)/h, so h^2 dphi/dh = -(potensoft + q fsoft).
  for (double q : {0.0, 0.3, 0.8, 1.0, 1.3, 1.8, 2.0, 2.6}) {
    EXPECT_NEAR(dphidh(q), -(pot(q) + q * force(q)), 1e-13) << "q = " << q;
  }
  EXPECT_NEAR(dphidh(1.0 - 1e-14), 0.3, 1e-12);
  EXPECT_NEAR(dphidh(1.0), 0.3, 1e-12);
  // From the edge outwards the potential no longer depends on h: -0.5 + 2 * 0.25 = 0.
  EXPECT_EQ(dphidh(2.0), 0.0);
  EXPECT_DOUBLE_EQ(dphidh(0.0), kernel::dphidh0);
}

TEST(CullenDehnenSwitch, ShockIndicator) {
  std::array<float, 9> g{};
  EXPECT_EQ(cullendehnen::xi_limiter(g), 1.0);  // no gradient
  g = {-1, 0, 0, 0, -1, 0, 0, 0, -1};            // pure compression
  EXPECT_EQ(cullendehnen::xi_limiter(g), 1.0);
  g = {0, -1, 0, 1, 0, 0, 0, 0, 0};  // rigid rotation about z: dvx/dy = -1, dvy/dx = 1
  EXPECT_EQ(cullendehnen::xi_limiter(g), 0.0);
  g = {1, -1, 0, 1, 1, 0, 0, 0, 1};  // expansion with rotation
  // Expansion counts as no compression, so the numerator is 0 while the curl keeps the denominator
  // above 0.
  EXPECT_EQ(cullendehnen::xi_limiter(g), 0.0);
  g = {1, 0, 0, 0, 1, 0, 0, 0, 1};  // expansion alone: nothing to divide by, the limiter is 1
  EXPECT_EQ(cullendehnen::xi_limiter(g), 1.0);
  g = {-1, 0, 0, 1, 0, 0, 0, 0, 0};  // compression div v = -1 with curl 1: 1/(1+1)
  EXPECT_DOUBLE_EQ(cullendehnen::xi_limiter(g), 0.5);
}

TEST(CullenDehnenSwitch, LocalViscosityIsClamped) {
  // A zero sound speed gives the minimum instead of a division by zero.
  EXPECT_EQ(cullendehnen::get_alphaloc(-5.0, 0.0, 1.0, 1.0, 0.1, 1.0), 0.1);
  EXPECT_EQ(cullendehnen::get_alphaloc(-1e6, 1.0, 1.0, 1.0, 0.1, 1.0), 1.0);
  EXPECT_EQ(cullendehnen::get_alphaloc(+3.0, 1.0, 1.0, 1.0, 0.1, 1.0), 0.1);
  // Lies between the limits 0 and 1, so the unclamped value shows: 0.2 / 4 = 0.05, with the sound
  // speed 2 entering squared.
  EXPECT_DOUBLE_EQ(cullendehnen::get_alphaloc(-0.02, 2.0, 1.0, 1.0, 0.0, 1.0), 10.0 * 0.02 / 4.0);
}

}  // namespace
}  // namespace corvane
