// Galactic potential components: discs, bulges, haloes and spiral arms, and the composite of
// external force 8. Accelerations are the exact negative gradients of the potentials.
#include "main/extern_spiral.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "main/fort/fort.hpp"
#include "main/mathfunc.hpp"
#include "main/physcon.hpp"

namespace corvane::extern_spiral {

namespace {
using physcon::pi;
using physcon::fourpi;

// ln cosh q without overflow for large |q|.
double log_cosh(double q) {
  const double a = std::abs(q);
  return a + std::log1p(std::exp(-2.0 * a)) - 0.6931471805599453;
}

// The coefficients of y^-n in the series of I0 K1 - I1 K0 and I0 K0 - I1 K1 (times 2y).
// I_nu ~ e^y/sqrt(2 pi y) sum_k (-1)^k a_k(nu) y^-k and K_nu ~ sqrt(pi/2y) e^-y sum_k a_k(nu)
// y^-k, with a_k(nu) = prod_{m=1..k} (4 nu^2 - (2m - 1)^2) / (k! 8^k).
struct bessel_series_coefficients {
  std::array<double, 20> c01{}, c00{};
};
constexpr bessel_series_coefficients make_bessel_series() {
  constexpr int nterms = 20;
  std::array<double, nterms> a0{}, a1{};
  a0[0] = a1[0] = 1.0;
  for (int k = 1; k < nterms; ++k) {
    const double odd2 = (2.0 * k - 1.0) * (2.0 * k - 1.0);
    a0[k] = a0[k - 1] * (0.0 - odd2) / (8.0 * k);
    a1[k] = a1[k - 1] * (4.0 - odd2) / (8.0 * k);
  }
  bessel_series_coefficients c;
  for (int n = 0; n < nterms; ++n) {
    for (int k = 0; k <= n; ++k) {
      const double sign = k % 2 == 0 ? 1.0 : -1.0;
      c.c01[n] += sign * (a0[k] * a1[n - k] - a1[k] * a0[n - k]);
      c.c00[n] += sign * (a0[k] * a0[n - k] - a1[k] * a1[n - k]);
    }
  }
  return c;
}
constexpr bessel_series_coefficients bessel_series = make_bessel_series();

// The two differences of products of modified Bessel functions of the exponential disc,
// d01 = I0 K1 - I1 K0 (its potential) and d00 = I0 K0 - I1 K1 (its radial force). The
// leading terms of the two products cancel, so formed from the functions themselves these
// keep only about five digits at large y, and beyond y = 700, where e^y overflows, none. Beyond
// y = 30 they are formed from the asymptotic series I_mu(y) K_nu(y) = (1/2y) sum_k c_k y^-k
// instead, subtracted term by term, so that the cancelling terms drop out exactly; with
// twenty terms the series is exact to rounding there.
void bessel_differences(double y, double& d01, double& d00) {
  constexpr double yfar = 30.0;
  if (y <= yfar) {
    double bi0, di0, bi1, di1, bk0, dk0, bk1, dk1;
    mathfunc::ik01a(y, bi0, di0, bi1, di1, bk0, dk0, bk1, dk1);
    d01 = bi0 * bk1 - bi1 * bk0;
    d00 = bi0 * bk0 - bi1 * bk1;
    return;
  }
  const double t = 1.0 / y;
  double s01 = 0.0, s00 = 0.0, tn = 1.0;
  for (std::size_t n = 0; n < bessel_series.c01.size(); ++n) {
    s01 += bessel_series.c01[n] * tn;
    s00 += bessel_series.c00[n] * tn;
    tn *= t;
  }
  d01 = s01 / (2.0 * y);
  d00 = s00 / (2.0 * y);
}

// Adds an acceleration given in cylindrical components (radial, azimuthal) at azimuth phii.
void add_cylindrical(double ar, double aphi, double phii, double& fextxi, double& fextyi) {
  const double c = std::cos(phii);
  const double s = std::sin(phii);
  fextxi += ar * c - aphi * s;
  fextyi += ar * s + aphi * c;
}

// Adds the central acceleration -fac (x, y, z).
void add_central(double fac, double xi, double yi, double zi, double& fextxi, double& fextyi,
                 double& fextzi) {
  fextxi -= fac * xi;
  fextyi -= fac * yi;
  fextzi -= fac * zi;
}

// The enclosed-mass factors of the cored profiles differ from their leading terms by a
// quantity of order s^3 near the centre; the differences are summed as series there, where
// forming them directly would lose every digit. Above the switch the direct form keeps
// about 12 digits.
constexpr double series_below = 0.02;

// s - atan(s) = s^3/3 - s^5/5 + s^7/7 - ...
double s_minus_atan(double s) {
  if (s >= series_below) return s - std::atan(s);
  const double s2 = s * s;
  return s * s2 * (1.0 / 3.0 - s2 * (1.0 / 5.0 - s2 * (1.0 / 7.0 - s2 * (1.0 / 9.0 - s2 / 11.0))));
}

// asinh(s) - s/sqrt(1 + s^2), the integral of t^2 (1 + t^2)^(-3/2) from 0 to s.
double asinh_minus(double s) {
  if (s >= series_below) return std::asinh(s) - s / std::sqrt(1.0 + s * s);
  const double s2 = s * s;
  return s * s2 *
         (1.0 / 3.0 - s2 * (3.0 / 10.0 - s2 * (15.0 / 56.0 - s2 * (35.0 / 144.0 - s2 * 315.0 / 1408.0))));
}

// ln(1 + x)/x^2 - 1/(x (1 + x)) = sum over k of (-1)^k (k + 1)/(k + 2) x^k, which tends to 1/2.
double nfw_factor(double x) {
  if (x >= 0.01) return std::log1p(x) / (x * x) - 1.0 / (x * (1.0 + x));
  double sum = 0.0;
  for (int k = 7; k >= 0; --k) sum = (k + 1.0) / (k + 2.0) - x * sum;
  return sum;
}
}  // namespace

double softpot(double pspeed, double softfac, double ti) {
  const double t1 = 6.28318 / pspeed * softfac;
  if (ti < t1) {
    const double x = 2.0 * ti / t1 - 1.0;
    const double x3 = x * x * x;
    return 0.5 + 0.9375 * x - 0.625 * x3 + 0.1875 * x3 * x * x;
  }
  return 1.0;
}

// ---------------------------------------------------------------------------------------
// Discs

void logdisc(double xi, double yi, double zi, double d2, double& phi, double& fextxi,
             double& fextyi, double& fextzi) {
  const double d = rc * rc + d2 + (dzq * zi) * (dzq * zi);
  phi += co * std::log(d);
  const double fac = 2.0 * co / d;
  fextxi -= fac * xi;
  fextyi -= fac * yi;
  fextzi -= fac * dzq * dzq * zi;
}

void mndisc(double xi, double yi, double zi, double d2, double& phi, double& fextxi,
            double& fextyi, double& fextzi) {
  const double b = std::sqrt(mnbdisk * mnbdisk + zi * zi);
  const double apb = mnadisk + b;
  const double d = std::sqrt(d2 + apb * apb);
  const double gm = gcode * mnmdisk;
  phi -= gm / d;
  const double fac = gm / (d * d * d);
  fextxi -= fac * xi;
  fextyi -= fac * yi;
  fextzi -= fac * zi * apb / b;
}

void kfdiscsp(double /*xi*/, double /*yi*/, double zi, double d2, double /*r*/, double phii, double ti,
              double& phi, double& fextxi, double& fextyi, double& fextzi) {
  const double k = gcode * mdisk / (physcon::twopi * adisk * adisk);
  const double rcyl = std::sqrt(d2);
  const double y = rcyl / (2.0 * adisk);
  double d01 = 0.0, d00 = 0.0;
  bessel_differences(y, d01, d00);
  const double q = zi / zdisk;
  // On the axis y K1(y) tends to 1 and y I1 K0 to 0, so adisk y (I0 K1 - I1 K0) tends to
  // adisk (the potential is continuous there), while the radial force vanishes.
  const double radial = rcyl > 0.0 ? adisk * y * d01 : adisk;
  const double phi0_ = pi * k * (zdisk * log_cosh(q) - radial);
  const double eta = std::min(0.1 * ti / tau_arm, eta_khop);

  // Bar and arm terms: they vanish on the axis, where their phases are undefined.
  double p = 0.0, dpdr = 0.0, dpdpsi = 0.0;
  if (rcyl > 0.0 && eta != 0.0) {
    const double psi = phii + (t0 + ti) * phir + phi0;
    const double psip = psi - cotalpha * std::log(rcyl / rsk);
    const double dpsipdr = -cotalpha / rcyl;
    // u/(1 + u)^1.5 with u proportional to R^2, and its R derivative 2u(1 - u/2)/(R (1 + u)^2.5)
    auto term = [rcyl](double u, double& dtdr) {
      const double opu = 1.0 + u;
      const double s = std::sqrt(opu);
      dtdr = 2.0 * u * (1.0 - 0.5 * u) / (rcyl * opu * opu * s);
      return u / (opu * s);
    };
    const double s1 = rcyl / ra1;
    const double s3 = rcyl / ra3;
    const double w = (rcyl / ra2) * s3;
    double dt1, dt2, dt3;
    const double t1 = term(s1 * s1, dt1);
    const double t2 = term(w, dt2);
    const double t3 = term(s3 * s3, dt3);
    const double c2 = std::cos(2.0 * psi), sn2 = std::sin(2.0 * psi);
    const double c2p = std::cos(2.0 * psip), s2p = std::sin(2.0 * psip);
    const double c4p = std::cos(4.0 * psip), s4p = std::sin(4.0 * psip);
    p = t1 * c2 + t2 * c2p + t3 * c4p;
    dpdr = dt1 * c2 + dt2 * c2p - 2.0 * t2 * s2p * dpsipdr + dt3 * c4p - 4.0 * t3 * s4p * dpsipdr;
    dpdpsi = -2.0 * t1 * sn2 - 2.0 * t2 * s2p - 4.0 * t3 * s4p;
  }
  const double amp = 1.0 + eta * p;
  phi += phi0_ * amp;
  if (rcyl > 0.0) {
    const double ar = -(pi * k * y * d00 * amp + eta * phi0_ * dpdr);
    const double aphi = -eta * phi0_ * dpdpsi / rcyl;
    add_cylindrical(ar, aphi, phii, fextxi, fextyi);
  }
  fextzi -= pi * k * std::tanh(q) * amp;
}

// ---------------------------------------------------------------------------------------
// Bulges

void plumbul(double xi, double yi, double zi, double r, double& phi, double& fextxi,
             double& fextyi, double& fextzi) {
  const double d = std::sqrt(r * r + rbulge * rbulge);
  const double gm = gcode * mbulge;
  phi -= gm / d;
  add_central(gm / (d * d * d), xi, yi, zi, fextxi, fextyi, fextzi);
}

void hernbul(double xi, double yi, double zi, double r, double& phi, double& fextxi,
             double& fextyi, double& fextzi) {
  const double gm = gcode * mbulge;
  const double rpb = r + rbulge;
  phi -= gm / rpb;
  if (r <= 0.0) return;  // no force at the centre
  add_central(gm / (r * rpb * rpb), xi, yi, zi, fextxi, fextyi, fextzi);
}

void hubbbul(double xi, double yi, double zi, double r, double dr, double& phi, double& fextxi,
             double& fextyi, double& fextzi) {
  const double gmc = gcode * mhubbbulge * hubbci;
  if (r <= 0.0) {
    phi -= gmc / rhubbbulge;  // asinh(s)/r tends to 1/rhubbbulge
    return;
  }
  const double s = r / rhubbbulge;
  const double a = std::asinh(s);  // ln(s + sqrt(s^2 + 1))
  phi -= gmc * a * dr;
  // (A dr^2 - dr/(rhubbbulge sqrt(s^2 + 1))) dr
  add_central(gmc * asinh_minus(s) * dr * dr * dr, xi, yi, zi, fextxi, fextyi, fextzi);
}

// ---------------------------------------------------------------------------------------
// Haloes

void cohalo(double xi, double yi, double zi, double r, double /*dr*/, double& phi, double& fextxi,
            double& fextyi, double& fextzi) {
  const double u = r / rc2;
  const double atanu_u = u > 0.0 ? std::atan(u) / u : 1.0;
  phi -= p1 * rc2 * rc2 * (1.0 + 0.5 * std::log(rtotterm / (1.0 + u * u)) - atanu_u);
  if (r <= 0.0) return;
  // (r - rc2 atan(u)) = rc2 (u - atan(u))
  add_central(p1 * rc2 * rc2 * rc2 * s_minus_atan(u) / (r * r * r), xi, yi, zi, fextxi, fextyi, fextzi);
}

void flathalo(double xi, double yi, double zi, double r, double& phi, double& fextxi,
              double& fextyi, double& fextzi) {
  const double d = r * r + rlhalo * rlhalo;
  phi += 0.5 * vhalo * vhalo * std::log(d);
  add_central(vhalo * vhalo / d, xi, yi, zi, fextxi, fextyi, fextzi);
}

void amhalo(double xi, double yi, double zi, double r, double /*dr*/, double& phi, double& fextxi,
            double& fextyi, double& fextzi) {
  const double s = r / amrhalo;
  const double d = std::pow(s, 1.02);
  const double e = std::pow(rlim / amrhalo, 1.02);
  const double mass = ammhalo * d * s / (1.0 + d);
  const double outer = (gcode * ammhalo / (1.02 * amrhalo)) *
                       (std::log(1.0 + e) - 1.02 / (1.0 + e) + 1.02 / (1.0 + d) - std::log(1.0 + d));
  if (r <= 0.0) {
    phi -= outer;  // the enclosed mass over r tends to 0
    return;
  }
  phi -= gcode * mass / r + outer;
  add_central(gcode * mass / (r * r * r), xi, yi, zi, fextxi, fextyi, fextzi);
}

void kbhalo(double xi, double yi, double zi, double r, double /*dr*/, double& phi, double& fextxi,
            double& fextyi, double& fextzi) {
  const double gmc = gcode * mhalo * haloci;
  const double s = r / rhalo;
  if (s <= 0.0) {
    phi += gmc / rhalo;  // atan(s)/s tends to 1, the logarithms to 0
    return;
  }
  phi += (gmc / rhalo) * (std::atan(s) / s + std::log(s) + 0.5 * std::log((1.0 + s * s) / (s * s)));
  add_central(gmc * s_minus_atan(s) / (r * r * r), xi, yi, zi, fextxi, fextyi, fextzi);
}

void nfwhalo(double xi, double yi, double zi, double r, double /*dr*/, double& phi, double& fextxi,
             double& fextyi, double& fextzi) {
  const double n = std::log(1.0 + cnfw) - cnfw / (1.0 + cnfw);
  const double gm = gcode * mnfw / n;
  if (r <= 0.0) {
    phi -= gm / rnfw;  // ln(1 + r/rnfw)/r tends to 1/rnfw
    return;
  }
  const double l = std::log1p(r / rnfw);
  phi -= gm * l / r;
  // l/r^2 - 1/(r rnfw (1 + r/rnfw)) = nfw_factor(r/rnfw)/rnfw^2: the pull of the central cusp
  // tends to G mnfw/(2 N rnfw^2)
  add_central(gm * nfw_factor(r / rnfw) / (rnfw * rnfw * r), xi, yi, zi, fextxi, fextyi, fextzi);
}

// ---------------------------------------------------------------------------------------
// Sinusoidal arms: three harmonics of a logarithmic spiral density wave (G = 1 assumed).

void s_potential(double xi, double yi, double zi, double ti, double& potout, double& fextxi,
                 double& fextyi, double& fextzi) {
  const double rho = p0 * softpot(phir, 1.0, ti);
  const double rcyl = std::sqrt(xi * xi + yi * yi);
  if (rho == 0.0 || rcyl <= 0.0) return;  // nothing before switch-on; the wave vanishes on the axis
  const double phii = std::atan2(yi, xi);
  const double gam = nn * ((ti + t0) * phir + phii - cotalpha * std::log(rcyl / r0));
  const double dgamdr = -nn * cotalpha / rcyl;
  const double cg = std::cos(gam), sg = std::sin(gam);
  const double cosn[3] = {cg, 2.0 * cg * cg - 1.0, cg * (4.0 * cg * cg - 3.0)};
  const double sinn[3] = {sg, 2.0 * sg * cg, sg * (3.0 - 4.0 * sg * sg)};
  const double pre = -fourpi * hz * rho * std::exp(-(rcyl - r0) / rs);

  double pot = 0.0, dpdr = 0.0, dpdphi = 0.0, dpdz = 0.0;
  for (int n = 1; n <= 3; ++n) {
    const double kn = n * nn / (rcyl * sinalpha);
    const double kh = kn * hz;
    const double bn = kh * (1.0 + 0.4 * kh);
    const double dn = (1.0 + kh + 0.3 * kh * kh) / (1.0 + 0.3 * kh);
    const double q = zi / (hz * (1.0 + 0.4 * kh));  // kn z / bn
    const double lch = log_cosh(q);
    const double sech_b = std::exp(-bn * lch);
    const double amp = cz(n) / (kn * dn);
    const double c = cosn[n - 1], s = sinn[n - 1];
    const double term = pre * amp * sech_b;
    pot += term * c;
    // R dependence through kh (d kh/dR = -kh/R) and through the exponential.
    const double dlnd_dk = (1.0 + 0.6 * kh) / (1.0 + kh + 0.3 * kh * kh) - 0.3 / (1.0 + 0.3 * kh);
    const double dlnamp_dk = -1.0 / kh - dlnd_dk;
    const double dlnsech_dk = -(1.0 + 0.8 * kh) * lch + 0.4 * kh * q * std::tanh(q);
    const double dlnterm_dr = -1.0 / rs + (dlnamp_dk + dlnsech_dk) * hz * (-kn / rcyl);
    dpdr += term * (c * dlnterm_dr - n * s * dgamdr);
    dpdphi += term * (-n * s * nn);
    dpdz += term * c * (-kn * std::tanh(q));
  }
  potout += pot;
  add_cylindrical(-dpdr, -dpdphi / rcyl, phii, fextxi, fextyi);
  fextzi -= dpdz;
}

// ---------------------------------------------------------------------------------------
// Spheroid arms: chains of oblate spheroids (semi-axes a_0, a_0, c_0) in the mid-plane.

beta_pair betafn(double om2, double z2) {
  // (b - sqrt(b^2 - 4 om2 a^2 e^2))/(2 om2) written without the cancellation near the axis
  const double b = om2 + z2 + a_02 * e_02;
  const double sb = std::sqrt(2.0 * a_02 * e_02 / (b + std::sqrt(b * b - 4.0 * om2 * a_02 * e_02)));
  return {sb, std::asin(sb)};
}

namespace {
enum class spheroid_density { linear, inverse };

void spheroid_arms(spheroid_density kind, double xi, double yi, double zi, double rcyl2,
                   double ti, double phii, double& phi, double& fextxi, double& fextyi,
                   double& fextzi) {
  const double rcyl = std::sqrt(rcyl2);
  const double cphi = std::cos(phii), sphi = std::sin(phii);
  const double z = zi, z2 = zi * zi;
  const double s = strength;
  // Inside a spheroid the coordinate is fixed: sin(beta) = e_0.
  const double beta_in = std::asin(e_0);
  const double cb_in = std::sqrt(1.0 - e_02);
  double sumpot = 0.0, sumfx = 0.0, sumfy = 0.0, sumfz = 0.0;
  for (int i = 1; i <= nni; ++i) {
    for (int j = 1; j <= nt; ++j) {
      const double a = rspheroids(i, j);
      const double phis = shapefn(i, j) - (ti + t0) * phir;
      const double cs = std::cos(phis), ss = std::sin(phis);
      const double rho = den0(i, j);
      // cos(phis - phii) from the two angles
      // (rounding can take it just below 0 above a spheroid's centre, where its root is 0)
      const double om2 = std::max(0.0, a * a + rcyl2 - 2.0 * a * rcyl * (cs * cphi + ss * sphi));
      if (om2 <= 0.0 && z2 <= 0.0) continue;  // the spheroid's centre: singular, left out
      double sb, beta, cb;
      if (om2 / a_02 + z2 / c_02 <= 1.0) {
        sb = e_0;
        beta = beta_in;
        cb = cb_in;
      } else {
        const beta_pair bp = betafn(om2, z2);
        sb = bp.sinbeta;
        beta = bp.beta;
        cb = std::sqrt(1.0 - sb * sb);
      }
      const double tb = sb / cb;
      const double w = beta - sb * cb;
      const double om = std::sqrt(om2);
      const double d = std::sqrt(z2 + om2);
      const double q = std::sqrt(om2 * cb * cb + z2);
      // ln((z + Q)(D - z)/(om2 cb)) and D - Q, free of cancellation near the axis: the
      // logarithm is odd in z and 0 in the mid-plane.
      const double az = std::abs(z);
      const double zsign = z > 0.0 ? 1.0 : (z < 0.0 ? -1.0 : 0.0);
      const double l2 = zsign * std::log((az + q) / ((d + az) * cb));
      const double dmq_om2 = (1.0 - cb * cb) / (d + q);  // (D - Q)/om2
      // direction of the in-plane pull, from the spheroid's centre to the point
      const double dx = xi - a * cs, dy = yi - a * ss;
      const double dl = std::sqrt(dx * dx + dy * dy);
      const double cth = dl > 0.0 ? dx / dl : 1.0, sth = dl > 0.0 ? dy / dl : 0.0;
      double f, pot, fz;
      if (kind == spheroid_density::linear) {
        const double k = -rho / a_0;
        // ln((z + Q)(D - z)/((Q - z)(z + D)))
        const double l1 = 2.0 * l2;
        const double q3md3_om2 = -dmq_om2 * (q * q + q * d + d * d);  // (Q^3 - D^3)/om2
        f = s * om * (rho * e_0 * w / 2.0 + k * (q3md3_om2 / 3.0 + d - q + z * l1 / 2.0));
        pot = s * ((k * z2 / 6.0 - k * (om2 - z2) / 3.0) * d +
                   beta * a_0 * e_0 * e_02 * (k * a_02 / 3.0 + a_0 * rho / 2.0) -
                   (w * om2 / 2.0 + z2 * (tb - beta)) * rho * e_0 / 2.0 + (d * d * d - q * q * q) * k / 9.0 +
                   (k * (om2 - z2) / 3.0 - k * z2 / (6.0 * cb * cb)) * q - l2 * (om2 / 2.0 - z2 / 3.0) * z * k);
        fz = s * (k * ((om2 - 2.0 * z2) * l1 / 4.0 + z * q * (1.0 / (2.0 * cb * cb) + 1.0) - 1.5 * z * d) +
                  rho * e_0 * z * (tb - beta));
      } else {
        const double m = -a_0 * rho * e_0;
        f = s * e_0 * om * (dmq_om2 * m + rho * w / 2.0);
        pot = s * e_0 * (-e_02 * a_02 * beta * rho / 2.0 - (om2 * w / 2.0 + z2 * (tb - beta)) * rho / 2.0 -
                         (d - q + z * l2) * m);
        fz = s * e_0 * (m * l2 + rho * z * (tb - beta));
      }
      sumpot += pot;
      sumfx += f * cth;
      sumfy += f * sth;
      sumfz += fz;
    }
  }
  phi += sumpot;
  fextxi += sumfx;
  fextyi += sumfy;
  fextzi += sumfz;
}
}  // namespace

void pichardo_potential(double xi, double yi, double zi, double rcyl2, double ti, double phii,
                        double& phi, double& fextxi, double& fextyi, double& fextzi) {
  spheroid_arms(spheroid_density::linear, xi, yi, zi, rcyl2, ti, phii, phi, fextxi, fextyi, fextzi);
}

void schmidt_potential(double xi, double yi, double zi, double rcyl2, double ti, double phii,
                       double& phi, double& fextxi, double& fextyi, double& fextzi) {
  spheroid_arms(spheroid_density::inverse, xi, yi, zi, rcyl2, ti, phii, phi, fextxi, fextyi, fextzi);
}

// ---------------------------------------------------------------------------------------
// The composite of external force 8

void galactic_force(double xi, double yi, double zi, double hi, double ti, double& phi,
                    double& fextxi, double& fextyi, double& fextzi) {
  const double d2 = xi * xi + yi * yi;
  const double r = std::sqrt(d2 + zi * zi);
  const double dr = 1.0 / r;
  const double angle = std::atan2(yi, xi);

  switch (idisk) {
    case 1: logdisc(xi, yi, zi, d2, phi, fextxi, fextyi, fextzi); break;
    case 2: mndisc(xi, yi, zi, d2, phi, fextxi, fextyi, fextzi); break;
    case 3: kfdiscsp(xi, yi, zi, d2, r, angle, ti, phi, fextxi, fextyi, fextzi); break;
    default: break;
  }
  switch (ibulg) {
    case 1: plumbul(xi, yi, zi, r, phi, fextxi, fextyi, fextzi); break;
    case 2: hernbul(xi, yi, zi, r, phi, fextxi, fextyi, fextzi); break;
    case 3: hubbbul(xi, yi, zi, r, dr, phi, fextxi, fextyi, fextzi); break;
    default: break;
  }
  switch (ihalo) {
    case 1: cohalo(xi, yi, zi, r, dr, phi, fextxi, fextyi, fextzi); break;
    case 2: flathalo(xi, yi, zi, r, phi, fextxi, fextyi, fextzi); break;
    case 3: amhalo(xi, yi, zi, r, dr, phi, fextxi, fextyi, fextzi); break;
    case 4: kbhalo(xi, yi, zi, r, dr, phi, fextxi, fextyi, fextzi); break;
    case 5: nfwhalo(xi, yi, zi, r, dr, phi, fextxi, fextyi, fextzi); break;
    default: break;
  }
  switch (iarms) {
    case 1: s_potential(xi, yi, zi, ti, phi, fextxi, fextyi, fextzi); break;
    case 2:
    case 3: pichardo_potential(xi, yi, zi, d2, ti, angle, phi, fextxi, fextyi, fextzi); break;
    case 4: schmidt_potential(xi, yi, zi, d2, ti, angle, phi, fextxi, fextyi, fextzi); break;
    default: break;
  }
  switch (ibar) {
    case 1: lmxbar(0.0, 1.0, 1.0, xi, yi, zi, ti, phi, fextxi, fextyi, fextzi); break;
    case 2: lmtbar(xi, yi, zi, ti, phi, fextxi, fextyi, fextzi); break;
    case 3: orthog_basisbar(xi, yi, zi, r, dr, ti, hi, phi, fextxi, fextyi, fextzi); break;
    case 4: dehnenbar(xi, yi, d2, angle, ti, phi, fextxi, fextyi); break;
    case 5: vogtsbar(xi, yi, zi, ti, phi, fextxi, fextyi, fextzi); break;
    case 6: wadabar(xi, yi, d2, angle, ti, hi, phi, fextxi, fextyi); break;
    default: break;
  }
  if (iread == 1) binreadpot3d(xi, yi, zi, ti, phi, fextxi, fextyi, fextzi);
}

}  // namespace corvane::extern_spiral
