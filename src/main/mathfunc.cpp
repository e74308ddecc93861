#include "main/mathfunc.hpp"

#include <array>
#include <cmath>
#include <limits>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/physcon.hpp"

namespace corvane::mathfunc {

namespace {
constexpr double twopi = physcon::twopi_double;
constexpr double euler_gamma = 0.5772156649015329;

// Asymptotic series of I0 and I1 for large x, coefficients of x^-k.
constexpr std::array<double, 12> a_i0 = {
    0.125,           7.03125e-2,      7.32421875e-2,   1.1215209960938e-1, 2.2710800170898e-1, 5.7250142097473e-1,
    1.7277275025845, 6.0740420012735, 2.4380529699556e1, 1.1001714026925e2, 5.5133589612202e2, 3.0380905109224e3};
constexpr std::array<double, 12> b_i1 = {
    -0.375,           -1.171875e-1,     -1.025390625e-1,    -1.4419555664063e-1, -2.7757644653320e-1, -6.7659258842468e-1,
    -1.9935317337513, -6.8839142681099, -2.7248827311269e1, -1.2159789187654e2, -6.0384407670507e2, -3.3022722944809e3};
// Asymptotic series of K0 I0 for large x, coefficients of x^-2k.
constexpr std::array<double, 8> a_k0 = {0.125,           0.2109375,       1.0986328125,    1.1775970458984e1,
                                        2.1461706161499e2, 5.9511522710323e3, 2.3347645606175e5, 1.2312234987631e7};

// Abramowitz & Stegun 9.8.1 - 9.8.8.
constexpr std::array<double, 7> p_i0 = {1.0, 3.5156229, 3.0899424, 1.2067492, 0.2659732, 0.0360768, 0.0045813};
constexpr std::array<double, 9> q_i0 = {0.39894228,  0.01328592, 0.00225319,  -0.00157565, 0.00916281,
                                        -0.02057706, 0.02635537, -0.01647633, 0.00392377};
constexpr std::array<double, 7> p_i1 = {0.5, 0.87890594, 0.51498869, 0.15084934, 0.02658733, 0.00301532, 0.00032411};
constexpr std::array<double, 9> q_i1 = {0.39894228, -0.03988024, -0.00362018, 0.00163801, -0.01031555,
                                        0.02282967, -0.02895312, 0.01787654,  -0.00420059};
constexpr std::array<double, 7> p_k0 = {-0.57721566, 0.42278420, 0.23069756, 0.03488590, 0.00262698, 0.00010750, 0.00000740};
constexpr std::array<double, 7> q_k0 = {1.25331414, -0.07832358, 0.02189568, -0.01062446, 0.00587872, -0.00251540, 0.00053208};
constexpr std::array<double, 7> p_k1 = {1.0, 0.15443144, -0.67278579, -0.18156897, -0.01919402, -0.00110404, -0.00004686};
constexpr std::array<double, 7> q_k1 = {1.25331414, 0.23498619, -0.03655620, 0.01504268, -0.00780353, 0.00325614, -0.00068245};
}  // namespace

void ik01a(double x, double& bi0, double& di0, double& bi1, double& di1, double& bk0, double& dk0,
           double& bk1, double& dk1) {
  const double x2 = x * x;
  // Zero and subnormal x are answered here, since log(x / 2) and 1 / x below would diverge. K0 and
  // K1 get large finite values in place of infinity, and I1' gets its limit 0.5.
  if (std::fabs(x) < std::numeric_limits<double>::min()) {
    bi0 = 1.0;
    bi1 = 0.0;
    bk0 = 1.0e300;
    bk1 = 1.0e300;
    di0 = 0.0;
    di1 = 0.5;
    dk0 = -1.0e300;
    dk1 = -1.0e300;
    return;
  }
  // Power series: each term follows from the last by the factor (x^2/4)/k^2, until it no longer
  // matters at 1e-15 relative. For x = 2 the I0 terms are 1, 1, 0.25, 0.0278, ..., summing to
  // about 2.2796.
  if (x <= 18.0) {
    bi0 = 1.0;
    double r = 1.0;
    for (int k = 1; k <= 50; ++k) {
      r = 0.25 * r * x2 / (k * k);
      bi0 += r;
      if (std::fabs(r / bi0) < 1.0e-15) break;
    }
    bi1 = 1.0;
    r = 1.0;
    for (int k = 1; k <= 50; ++k) {
      r = 0.25 * r * x2 / (k * (k + 1));
      bi1 += r;
      if (std::fabs(r / bi1) < 1.0e-15) break;
    }
    bi1 = 0.5 * x * bi1;
  } else {
    // Larger x needs fewer terms; k0 must not exceed the 12 coefficients in a_i0 and b_i1.
    int k0 = 12;
    if (x >= 35.0) k0 = 9;
    if (x >= 50.0) k0 = 7;
    const double ca = std::exp(x) / std::sqrt(twopi * x);
    const double xr = 1.0 / x;
    bi0 = 1.0;
    bi1 = 1.0;
    double xrk = 1.0;
    for (int k = 1; k <= k0; ++k) {
      xrk *= xr;
      bi0 += a_i0[static_cast<std::size_t>(k - 1)] * xrk;
      bi1 += b_i1[static_cast<std::size_t>(k - 1)] * xrk;
    }
    bi0 *= ca;
    bi1 *= ca;
  }
  if (x <= 9.0) {
    // K0 is ct plus the sum of the I0 terms, each weighted by ct plus the harmonic number w0 = 1 +
    // 1/2 + ... + 1/k. ww holds the previous partial sum for the convergence test.
    const double ct = -(std::log(x / 2.0) + euler_gamma);
    bk0 = 0.0;
    double w0 = 0.0, r = 1.0, ww = 0.0;
    for (int k = 1; k <= 50; ++k) {
      w0 += 1.0 / k;
      r = 0.25 * r / (k * k) * x2;
      bk0 += r * (w0 + ct);
      if (std::fabs((bk0 - ww) / bk0) < 1.0e-15) break;
      ww = bk0;
    }
    bk0 += ct;
  } else {
    const double xr2 = 1.0 / x2;
    double s = 1.0, xrk = 1.0;
    for (double c : a_k0) {
      xrk *= xr2;
      s += c * xrk;
    }
    // The series gives the product K0 I0 = s / (2x), so dividing by I0 leaves K0. I0 may come from
    // either branch above, as they split at 18 and not at 9.
    bk0 = 0.5 / x * s / bi0;
  }
  di0 = bi1;
  if (std::isinf(bi0)) {
    // Beyond x ~ 709.78 e^x overflows: I0, I1 and I1' lie above the largest real and K0, K1
    // below the smallest, where (1/x - I1 K0) / I0 and I0 - I1/x would be inf * 0 and inf - inf.
    bk1 = 0.0;
    di1 = bi0;
  } else {
    // K1 follows from the Wronskian I0 K1 + I1 K0 = 1/x, so it needs no series of its own.
    bk1 = (1.0 / x - bi1 * bk0) / bi0;
    di1 = bi0 - bi1 / x;
  }
  dk0 = -bk1;
  dk1 = -bk0 - bk1 / x;
}

// Works from the highest coefficient down: {1, 2, 3} at x = 2 gives 3, then 8, then 17. An empty
// span gives 0.
double poly(double x, std::span<const double> coeffs) {
  double s = 0.0;
  for (std::size_t k = coeffs.size(); k > 0; --k) s = s * x + coeffs[k - 1];
  return s;
}

// Even in x, so negative arguments work. The split at 3.75 keeps the argument of either polynomial
// within 0 to 1, and the two coefficient sets are not interchangeable.
double bessi0_s(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return poly(t, p_i0);
  }
  return std::exp(ax) / std::sqrt(ax) * poly(3.75 / ax, q_i0);
}

double bessi1_s(double x) {
  const double ax = std::fabs(x);
  if (ax < 3.75) {
    const double t = (x / 3.75) * (x / 3.75);
    return x * poly(t, p_i1);
  }
  const double v = std::exp(ax) / std::sqrt(ax) * poly(3.75 / ax, q_i1);
  // I1 is odd: v was built from |x|, so the sign is put back here.
  return x < 0.0 ? -v : v;
}

double bessk0_s(double x) {
  // The logarithm carries the divergence at small x. At x = 2 it vanishes and the result is just
  // the sum of p_k0, about 0.113894.
  if (x <= 2.0) return -std::log(x / 2.0) * bessi0_s(x) + poly(x * x / 4.0, p_k0);
  return std::exp(-x) / std::sqrt(x) * poly(2.0 / x, q_k0);
}

double bessk1_s(double x) {
  if (x <= 2.0) return std::log(x / 2.0) * bessi1_s(x) + (1.0 / x) * poly(x * x / 4.0, p_k1);
  return std::exp(-x) / std::sqrt(x) * poly(2.0 / x, q_k1);
}

void legendre_associated(int n, int m, double x, std::span<double> cx) {
  const int out = io::iprint;
  auto heading = [&]() {
    fort::write(out, "(a)", " ");
    fort::write(out, "(a)", "LEGENDRE_ASSOCIATED - Fatal error!");
  };
  if (m < 0) {
    heading();
    fort::write(out, "(a,i8)", "  Input value of M is ", m);
    fort::write(out, "(a)", "  but M must be nonnegative.");
    return;
  }
  if (m > n) {
    heading();
    fort::write(out, "(a,i8)", "  Input value of M = ", m);
    fort::write(out, "(a,i8)", "  Input value of N = ", n);
    fort::write(out, "(a)", "  but M must be less than or equal to N.");
    return;
  }
  if (x < -1.0) {
    heading();
    fort::write(out, "(a,g14.6)", "  Input value of X = ", x);
    fort::write(out, "(a)", "  but X must be no less than -1.");
    return;
  }
  if (x > 1.0) {
    heading();
    fort::write(out, "(a,g14.6)", "  Input value of X = ", x);
    fort::write(out, "(a)", "  but X must be no more than 1.");
    return;
  }
  auto c = [&](int k) -> double& { return cx[static_cast<std::size_t>(k)]; };
  // P_k^m is zero for degrees below the order. cx must have room for n + 1 values.
  for (int k = 0; k < m; ++k) c(k) = 0.0;
  c(m) = 1.0;
  // Builds the starting value (-1)^m (2m-1)!! (1 - x^2)^(m/2), with f running through the odd
  // numbers. For m = 2 and x = 0, c(m) goes 1, -1, 3.
  if (m > 0) {
    const double s = std::sqrt(1.0 - x * x);
    double f = 1.0;
    for (int k = 1; k <= m; ++k) {
      c(m) = -c(m) * f * s;
      f += 2.0;
    }
  }
  // Second starting value; the guard stops a write past degree n when m equals n.
  if (m < n) c(m + 1) = x * (2 * m + 1) * c(m);
  // Each degree needs the two below it. With m = 0 and x = 0.5 the values run 1, 0.5, -0.125.
  for (int i = m + 2; i <= n; ++i)
    c(i) = ((2 * i - 1) * x * c(i - 1) - (i + m - 1) * c(i - 2)) / (i - m);
}

void gegenbauer_poly(int n, double alpha, double x, std::span<double> cx) {
  if (alpha <= -0.5) {
    const int out = io::iprint;
    fort::write(out, "(a)", " ");
    fort::write(out, "(a)", "GEGENBAUER_POLY - Fatal error!");
    fort::write(out, "(a,g14.6)", "  Illegal value of ALPHA = ", alpha);
    fort::write(out, "(a)", "  but ALPHA must be greater than -0.5.");
    return;
  }
  if (n < 0) return;
  cx[0] = 1.0;
  // Returning here lets a span of one element serve for n = 0.
  if (n == 0) return;
  cx[1] = 2.0 * alpha * x;
  for (int i = 2; i <= n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // For alpha = 1 and x = 0.5 the first values are 1 and 1, and i = 2 gives (2 - 2) / 2 = 0.
    cx[k] = ((2 * i - 2 + 2 * alpha) * x * cx[k - 1] + (2 - i - 2 * alpha) * cx[k - 2]) / i;
  }
}

}  // namespace corvane::mathfunc
