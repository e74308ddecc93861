#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/mathfunc.hpp"

namespace corvane {
namespace {

struct Ik {
  double i0, di0, i1, di1, k0, dk0, k1, dk1;
};
Ik ik(double x) {
  Ik r{};
  mathfunc::ik01a(x, r.i0, r.di0, r.i1, r.di1, r.k0, r.dk0, r.k1, r.dk1);
  return r;
}
double rel(double a, double b) { return std::fabs(a - b) / std::fabs(b); }

TEST(MathfuncIk01a, AgainstTheStandardLibraryAndTheWronskian) {
  // Series below 9 (K) and 18 (I); asymptotic expansions above, whose truncation sets the
  // accuracy just above the switch points.
  for (double x : {1e-3, 0.1, 0.5, 1.0, 2.0, 5.0, 8.9, 9.1, 12.0, 17.9, 18.1, 25.0, 36.0, 51.0, 80.0}) {
    const Ik r = ik(x);
    // The K0 series loses digits to cancellation as x approaches 9 (K0 ~ 1e-4 from terms of
    // order I0 ~ 1e3), and the asymptotic K series of 8 terms is good to a few 1e-9 just above
    // 9; the I series is truncated at 12 terms just above 18.
    const double tol_i = 3e-12, tol_k = x > 5 && x < 15 ? 5e-9 : 1e-11;
    EXPECT_LT(rel(r.i0, std::cyl_bessel_i(0.0, x)), tol_i) << "I0 at " << x;
    EXPECT_LT(rel(r.i1, std::cyl_bessel_i(1.0, x)), tol_i) << "I1 at " << x;
    EXPECT_LT(rel(r.k0, std::cyl_bessel_k(0.0, x)), tol_k) << "K0 at " << x;
    EXPECT_LT(rel(r.k1, std::cyl_bessel_k(1.0, x)), tol_k) << "K1 at " << x;
    // derivatives: I0' = I1, I1' = I0 - I1/x, K0' = -K1, K1' = -K0 - K1/x
    EXPECT_EQ(r.di0, r.i1);
    EXPECT_LT(rel(r.di1, std::cyl_bessel_i(0.0, x) - std::cyl_bessel_i(1.0, x) / x), 1e-11) << x;
    EXPECT_EQ(r.dk0, -r.k1);
    EXPECT_LT(rel(r.i0 * r.k1 + r.i1 * r.k0, 1.0 / x), 1e-14) << "Wronskian at " << x;
  }
}

TEST(MathfuncIk01a, ContinuousAcrossTheSwitchPoints) {
  for (double xs : {9.0, 18.0}) {
    const Ik lo = ik(xs), hi = ik(std::nextafter(xs, 100.0));
    EXPECT_LT(rel(hi.i0, lo.i0), 3e-12) << xs;
    EXPECT_LT(rel(hi.i1, lo.i1), 3e-12) << xs;
    EXPECT_LT(rel(hi.k0, lo.k0), 1e-8) << xs;
    EXPECT_LT(rel(hi.k1, lo.k1), 1e-8) << xs;
  }
}

TEST(MathfuncIk01a, FixedValuesAtZero) {
  const Ik r = ik(0.0);
  EXPECT_EQ(r.i0, 1.0);
  EXPECT_EQ(r.i1, 0.0);
  EXPECT_EQ(r.k0, 1e300);
  EXPECT_EQ(r.k1, 1e300);
  EXPECT_EQ(r.di0, 0.0);
  EXPECT_EQ(r.di1, 0.5);
  EXPECT_EQ(r.dk0, -1e300);
  EXPECT_EQ(r.dk1, -1e300);
}

TEST(MathfuncIk01a, FarArgumentsOverflowAndUnderflowWithoutNaN) {
  // Just below the overflow of e^x the functions are finite and keep the Wronskian; above it
  // I0, I1 and I1' are beyond the largest real and K0, K1 and their derivatives round to 0.
  const Ik near = ik(709.0);
  EXPECT_TRUE(std::isfinite(near.i0) && std::isfinite(near.k1));
  EXPECT_LT(rel(near.i0 * near.k1 + near.i1 * near.k0, 1.0 / 709.0), 1e-13);
  for (double x : {710.0, 745.0, 800.0, 1e4}) {
    const Ik r = ik(x);
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(r.i0, inf) << x;
    EXPECT_EQ(r.i1, inf) << x;
    EXPECT_EQ(r.di0, inf) << x;
    EXPECT_EQ(r.di1, inf) << x;
    EXPECT_EQ(r.k0, 0.0) << x;
    EXPECT_EQ(r.k1, 0.0) << x;
    EXPECT_EQ(r.dk0, 0.0) << x;
    EXPECT_EQ(r.dk1, 0.0) << x;
  }
}

TEST(MathfuncPolynomialBessel, WithinTheAccuracyOfTheFits) {
  for (double x : {0.0, 0.3, 1.0, 2.0, 2.5, 3.7, 3.8, 6.0, 15.0, 40.0}) {
    EXPECT_LT(rel(mathfunc::bessi0_s(x), std::cyl_bessel_i(0.0, x)), 3e-7) << "I0 at " << x;
    if (x > 0) {
      EXPECT_LT(rel(mathfunc::bessi1_s(x), std::cyl_bessel_i(1.0, x)), 3e-7) << "I1 at " << x;
      EXPECT_EQ(mathfunc::bessi1_s(-x), -mathfunc::bessi1_s(x));
      EXPECT_EQ(mathfunc::bessi0_s(-x), mathfunc::bessi0_s(x));
      EXPECT_LT(rel(mathfunc::bessk0_s(x), std::cyl_bessel_k(0.0, x)), 3e-7) << "K0 at " << x;
      EXPECT_LT(rel(mathfunc::bessk1_s(x), std::cyl_bessel_k(1.0, x)), 3e-7) << "K1 at " << x;
    }
  }
  EXPECT_EQ(mathfunc::bessi0_s(0.0), 1.0);
  EXPECT_EQ(mathfunc::bessi1_s(0.0), 0.0);
}

TEST(MathfuncPoly, HornerOverAllCoefficients) {
  const std::vector<double> c{1, -2, 3};
  EXPECT_EQ(mathfunc::poly(2.0, c), 1 - 4 + 12);
  EXPECT_EQ(mathfunc::poly(5.0, std::vector<double>{}), 0.0);
}

TEST(MathfuncLegendre, AssociatedFunctionsWithPhaseFactor) {
  std::vector<double> cx(3);
  mathfunc::legendre_associated(2, 0, 0.3, cx);
  EXPECT_DOUBLE_EQ(cx[0], 1.0);
  EXPECT_DOUBLE_EQ(cx[1], 0.3);
  EXPECT_DOUBLE_EQ(cx[2], (3 * 0.09 - 1) / 2);
  mathfunc::legendre_associated(2, 1, 0.5, cx);
  EXPECT_EQ(cx[0], 0.0);
  EXPECT_DOUBLE_EQ(cx[1], -std::sqrt(0.75));
  // Against the standard library, which leaves out the (-1)^m factor.
  for (int m = 0; m <= 4; ++m) {
    for (double x : {-0.9, -0.2, 0.4, 0.99}) {
      std::vector<double> c(11, 7.0);
      mathfunc::legendre_associated(10, m, x, c);
      for (int k = m; k <= 10; ++k) {
        const double ref = (m % 2 ? -1.0 : 1.0) * std::assoc_legendre(k, m, x);
        EXPECT_NEAR(c[k], ref, 1e-12 * std::max(1.0, std::fabs(ref))) << "k " << k << " m " << m << " x " << x;
      }
      for (int k = 0; k < m; ++k) EXPECT_EQ(c[k], 0.0);
    }
  }
}

TEST(MathfuncLegendre, InvalidArgumentsPrintAndLeaveTheOutputAlone) {
  struct Case {
    int n, m;
    double x;
    const char* text;
  };
  const Case cases[] = {
      {2, -1, 0.0, " \nLEGENDRE_ASSOCIATED - Fatal error!\n  Input value of M is       -1\n  but M must be nonnegative.\n"},
      {2, 3, 0.0,
       " \nLEGENDRE_ASSOCIATED - Fatal error!\n  Input value of M =        3\n  Input value of N =        2\n"
       "  but M must be less than or equal to N.\n"},
      {2, 1, -1.5, " \nLEGENDRE_ASSOCIATED - Fatal error!\n  Input value of X =   -1.50000    \n  but X must be no less than -1.\n"},
      {2, 1, 2.0, " \nLEGENDRE_ASSOCIATED - Fatal error!\n  Input value of X =    2.00000    \n  but X must be no more than 1.\n"},
  };
  for (const auto& c : cases) {
    std::ostringstream os;
    fort::attach(6, &os);
    std::vector<double> cx(4, 9.0);
    mathfunc::legendre_associated(c.n, c.m, c.x, cx);
    fort::detach(6);
    EXPECT_EQ(os.str(), c.text);
    EXPECT_EQ(cx, std::vector<double>(4, 9.0));
  }
}

TEST(MathfuncGegenbauer, ChebyshevAndLegendreSpecialCases) {
  std::vector<double> cx(9);
  for (double x : {-0.7, 0.1, 0.8}) {
    mathfunc::gegenbauer_poly(8, 1.0, x, cx);  // Chebyshev of the second kind
    const double th = std::acos(x);
    for (int k = 0; k <= 8; ++k) EXPECT_NEAR(cx[k], std::sin((k + 1) * th) / std::sin(th), 1e-12) << k;
    EXPECT_DOUBLE_EQ(cx[2], 4 * x * x - 1);
    mathfunc::gegenbauer_poly(8, 0.5, x, cx);  // Legendre polynomials
    for (int k = 0; k <= 8; ++k) EXPECT_NEAR(cx[k], std::legendre(k, x), 1e-13) << k;
  }
  std::ostringstream os;
  fort::attach(6, &os);
  std::vector<double> keep(3, 5.0);
  mathfunc::gegenbauer_poly(2, -0.5, 0.3, keep);
  fort::detach(6);
  EXPECT_EQ(os.str(), " \nGEGENBAUER_POLY - Fatal error!\n  Illegal value of ALPHA =  -0.500000    \n  but ALPHA must be greater than -0.5.\n");
  EXPECT_EQ(keep, std::vector<double>(3, 5.0));
}

}  // namespace
}  // namespace corvane
