#pragma once
// Special functions of the galactic potentials: modified Bessel functions of orders 0 and 1,
// associated Legendre functions and Gegenbauer polynomials.
#include <span>

namespace corvane::mathfunc {

// I0, I0', I1, I1', K0, K0', K1, K1' for x >= 0 by series and asymptotic expansions
// (Zhang & Jin, Computation of Special Functions, 1996, routine IK01A).
void ik01a(double x, double& bi0, double& di0, double& bi1, double& di1, double& bk0, double& dk0,
           double& bk1, double& dk1);

// Polynomial approximations of Abramowitz & Stegun 9.8.1-9.8.8 (relative error about 2e-7);
// K0 and K1 need x > 0.
double bessi0_s(double x);
double bessi1_s(double x);
double bessk0_s(double x);
double bessk1_s(double x);

// coeffs(1) + coeffs(2) x + coeffs(3) x^2 + ... by Horner's rule.
double poly(double x, std::span<const double> coeffs);

// cx[k] = P_k^m(x), k = 0..n, with the phase factor (-1)^m. Invalid arguments print a message
// on standard output and leave cx untouched.
void legendre_associated(int n, int m, double x, std::span<double> cx);
// cx[k] = C_k^alpha(x), k = 0..n. alpha <= -0.5 prints a message and leaves cx untouched.
void gegenbauer_poly(int n, double alpha, double x, std::span<double> cx);

}  // namespace corvane::mathfunc
