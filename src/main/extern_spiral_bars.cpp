// Galactic bar potentials. Bars 1, 2, 3 and 5 are evaluated in the frame turned by
// ti * phibar and their in-plane force is turned back; bars 4 and 6 use the phase
// phii + ti * phibar. Both give a pattern turning towards negative azimuth at the rate phibar.
#include <algorithm>
#include <array>
#include <cmath>

#include "main/extern_spiral.hpp"
#include "main/mathfunc.hpp"
#include "main/units.hpp"

namespace corvane::extern_spiral {

namespace {
// Turns the in-plane position by theta and turns forces back with the transposed matrix. For theta
// = pi/2 the point (1, 0) becomes (xr, yr) = (0, 1), and a force (0, 1) in that frame returns as
// (1, 0). c and s must stay declared before xr and yr, because members are initialised in
// declaration order and xr and yr use them.
struct bar_frame {
  double c, s;  // cos and sin of the bar angle
  double xr, yr;
  bar_frame(double theta, double xi, double yi)
      : c(std::cos(theta)), s(std::sin(theta)), xr(xi * c - yi * s), yr(xi * s + yi * c) {}
  void add_back(double fxr, double fyr, double& fextxi, double& fextyi) const {
    fextxi += c * fxr + s * fyr;
    fextyi += -s * fxr + c * fyr;
  }
};

// Prolate bar of half-length a with transverse term q2 = (minor scale)^2 + y^2 (+ z^2):
// potential G M/(2a) ln((x - a + T-)/(x + a + T+)) and the x force and the factor K/(2 T+ T- Q).
struct needle {
  double tp, tm, pot, fx, kfac;
  // Needs a > 0 and q > 0: pot divides by a, kfac by q, and at q = 0 with |x| < a the logarithm
  // gets zero. The caller forms the transverse force as -y * kfac. With a = 1, x = 0 and q = 1, tp
  // and tm are sqrt(2) and kfac is gm / sqrt(2).
  needle(double gm, double a, double x, double q) {
    tp = std::sqrt((a + x) * (a + x) + q);
    tm = std::sqrt((a - x) * (a - x) + q);
    const double sum = tp + tm;
    pot = gm / (2.0 * a) * std::log((x - a + tm) / (x + a + tp));
    const double k = sum - 4.0 * x * x / sum;
    // The x derivative of pot contains 1/tm - 1/tp. Since tp^2 - tm^2 = 4 a x, it can be written
    // with tp + tm, which cancels a and avoids subtracting nearly equal roots.
    fx = -2.0 * gm * x / (tp * tm * sum);
    kfac = gm * k / (2.0 * tp * tm * q);
  }
};
}  // namespace

// offset turns this bar against the common phase ti * phibar and the two scales resize it, so
// calls with different values give bars at a fixed angle to each other. Results are added, so the
// caller must have set the totals beforehand.
void lmxbar(double offset, double ascale, double bscale, double xi, double yi, double zi,
            double ti, double& phi, double& fextxi, double& fextyi, double& fextzi) {
  const bar_frame fr(ti * phibar + offset, xi, yi);
  const double a = ascale * lmabar;
  const double b = bscale * lmbbar;
  const double gm = gcode * barmass * softpot(phibar, 1.0, ti);
  const double q = b * b + fr.yr * fr.yr + zi * zi;
  const needle nd(gm, a, fr.xr, q);
  phi += nd.pot;
  fr.add_back(nd.fx, -fr.yr * nd.kfac, fextxi, fextyi);
  fextzi += -zi * nd.kfac;
}

void lmtbar(double xi, double yi, double zi, double ti, double& phi, double& fextxi,
            double& fextyi, double& fextzi) {
  const bar_frame fr(ti * phibar, xi, yi);
  // sz is a divisor in the z force, so lmcbar must be positive or a particle in the plane gives
  // 0/0. It also keeps q above zero when lmbbar is zero.
  const double sz = std::sqrt(lmcbar * lmcbar + zi * zi);
  const double cp = lmbbar + sz;
  const double gm = gcode * barmass * softpot(phibar, 1.0, ti);
  const double q = fr.yr * fr.yr + cp * cp;
  const needle nd(gm, lmabar, fr.xr, q);
  phi += nd.pot;
  fr.add_back(nd.fx, -fr.yr * nd.kfac, fextxi, fextyi);
  // Here z enters q through cp, with dq/dz = 2 * cp * zi / sz, hence the factor cp / sz that
  // lmxbar does not have.
  fextzi += -zi * nd.kfac * cp / sz;
}

// Overwrites pot instead of adding to it. Each term is a radial function of s times a Legendre
// function and cos(m * phii), with no time dependence, so the caller must pass angles already in
// the bar frame.
void wang_bar(double rad, double phii, double thetai, double& pot) {
  const double s = rad / rbars;
  // Maps the radii from 0 to infinity onto -1 to 1: s = 0 gives -1, s = 1 gives 0 and s = 3 gives
  // 0.5.
  const double xi = (s - 1.0) / (s + 1.0);
  const double costh = std::clamp(std::cos(thetai), -1.0, 1.0);
  double sum = 0.0;
  for (int k = 1; k <= 20; ++k) {
    const int n = n_wbar(k), l = l_wbar(k), m = m_wbar(k);
    std::array<double, 4> cn{};  // degrees 0..n, n <= 3
    std::array<double, 7> plm{}; // degrees 0..l, l <= 6
    mathfunc::gegenbauer_poly(n, 2.0 * l + 1.5, xi, std::span<double>(cn.data(), static_cast<std::size_t>(n + 1)));
    mathfunc::legendre_associated(l, m, costh, std::span<double>(plm.data(), static_cast<std::size_t>(l + 1)));
    sum += anlm(k) * std::pow(s, l) / std::pow(1.0 + s, 2 * l + 1) * cn[static_cast<std::size_t>(n)] *
           plm[static_cast<std::size_t>(l)] * std::cos(m * phii);
  }
  pot = gcode * barmass / rbars * sum;
}

// Gets the force from forward differences of wang_bar along the three bar-frame axes, so a call
// with a force costs four sums. dr must be 1 / r, because z * dr is used as the cosine of the
// polar angle.
void orthog_basisbar(double xi, double yi, double zi, double r, double dr, double ti, double hi,
                     double& phi, double& fextxi, double& fextyi, double& fextzi) {
  const bar_frame fr(ti * phibar, xi, yi);
  auto pot_at = [](double x, double y, double z, double rad, double drad) {
    // The polar angle is undefined at the centre, where only the l = 0 terms remain.
    const double theta = rad > 0.0 ? std::acos(std::clamp(z * drad, -1.0, 1.0)) : 0.0;
    double p = 0.0;
    wang_bar(rad, std::atan2(y, x), theta, p);
    return p;
  };
  const double pot0 = pot_at(fr.xr, fr.yr, zi, r, dr);
  phi += pot0;
  const double h = 1e-6 * hi;
  if (!(h > 0.0)) return;  // no difference step: the force is left out
  auto pot_shift = [&](double x, double y, double z) {
    const double rad = std::sqrt(x * x + y * y + z * z);
    return pot_at(x, y, z, rad, 1.0 / rad);
  };
  const double potx = pot_shift(fr.xr + h, fr.yr, zi);
  const double poty = pot_shift(fr.xr, fr.yr + h, zi);
  const double potz = pot_shift(fr.xr, fr.yr, zi + h);
  fr.add_back(-(potx - pot0) / h, -(poty - pot0) / h, fextxi, fextyi);
  fextzi += -(potz - pot0) / h;
}

void dehnenbar(double xi, double yi, double d2, double phii, double ti, double& phi,
               double& fextxi, double& fextyi) {
  const double rb = radiusofbar;
  const double rcyl = std::sqrt(d2);
  const double psi = phii + ti * phibar;
  const double c2 = std::cos(2.0 * psi), s2 = std::sin(2.0 * psi);
  const double td = 12.5663706144 / phibar;
  // Growth ramp over td = 4 pi / phibar, two bar turns. x runs from -1 at ti = 0 to 1 at ti = td,
  // where p goes from 0 through 0.5 to 1 with zero slope at both ends. Later p would rise above 1,
  // so it is capped.
  const double x = 2.0 * ti / td - 1.0;
  const double x3 = x * x * x;
  const double p = 0.5 + 0.9375 * x - 0.625 * x3 + 0.1875 * x3 * x * x;
  const double a = strbard * std::min(p, 1.0);
  const double rb3 = rb * rb * rb;
  // The two branches meet at rb: the outer potential is -a * c2 there, and inside v = 1 - 2 = -1
  // gives the same value.
  if (rcyl > rb) {
    const double r5 = d2 * d2 * rcyl;
    phi += -a * c2 * rb3 / (d2 * rcyl);
    fextxi += -a * rb3 * (3.0 * xi * c2 - 2.0 * yi * s2) / r5;
    fextyi += -a * rb3 * (2.0 * xi * s2 + 3.0 * yi * c2) / r5;
  } else {
    const double v = d2 * rcyl / rb3 - 2.0;
    phi += a * c2 * v;
    // Towards the centre v tends to -2 and the terms in v / d2 grow as 1 / rcyl, so within
    // 1.543e20 cm only the potential is added.
    if (rcyl > 1.543e20 / units::udist && rcyl < rb) {
      fextxi += -a * (2.0 * yi * s2 * v / d2 + 3.0 * xi * rcyl * c2 / rb3);
      fextyi += -a * (3.0 * yi * rcyl * c2 / rb3 - 2.0 * xi * s2 * v / d2);
    }
  }
}

// Adds a skew term g2 to the logarithm l used by needle; with ebar = 0 the potential is that of
// the plain bar. s is odd in x, so y * s keeps its sign when the point is turned by 180 degrees
// but flips across either axis.
void vogtsbar(double xi, double yi, double zi, double ti, double& phi, double& fextxi,
              double& fextyi, double& fextzi) {
  const bar_frame fr(ti * phibar, xi, yi);
  const double a = lmabar, b = lmbbar, gm = gcode * barmass, e = ebar;
  const double x = fr.xr, y = fr.yr;
  const double q = b * b + y * y + zi * zi;
  const double tp = std::sqrt((x + a) * (x + a) + q);
  const double tm = std::sqrt((x - a) * (x - a) + q);
  const double n1 = x - a + tm, n2 = x + a + tp;
  const double l = std::log(n1 / n2);
  // Partial derivatives in x and in q (q carries the y and z dependence).
  const double tp_x = (x + a) / tp, tm_x = (x - a) / tm;
  const double tp_q = 0.5 / tp, tm_q = 0.5 / tm;
  const double l_x = 1.0 / tm - 1.0 / tp;
  const double l_q = tm_q / n1 - tp_q / n2;
  const double pp = tp * tm, pp_x = tp_x * tm + tp * tm_x, pp_q = tp_q * tm + tp * tm_q;
  const double u = tp + tm, u_x = tp_x + tm_x, u_q = tp_q + tm_q;
  const double v = tp - tm, v_x = tp_x - tm_x, v_q = tp_q - tm_q;
  const double x2 = x * x;
  const double c = (x2 + q) * (2.0 * q - x2) + q * a * a;
  const double c_x = 2.0 * x * (2.0 * q - x2) - 2.0 * x * (x2 + q);
  const double c_q = (2.0 * q - x2) + 2.0 * (x2 + q) + a * a;
  // s_x and s_q below are the derivatives of this expression term by term, so a change here must
  // be carried into both or the in-plane force stops being the gradient of phi.
  const double s = 3.0 * x * q * pp * l + a * x * (5.0 * q - x2) * u - c * v;
  const double s_x = 3.0 * q * pp * l + 3.0 * x * q * (pp_x * l + pp * l_x) +
                     a * (5.0 * q - 3.0 * x2) * u + a * x * (5.0 * q - x2) * u_x - c_x * v - c * v_x;
  const double s_q = 3.0 * x * pp * l + 3.0 * x * q * (pp_q * l + pp * l_q) + 5.0 * a * x * u +
                     a * x * (5.0 * q - x2) * u_q - c_q * v - c * v_q;
  const double den = q * a * a * pp;
  const double g2 = e * y * s / den;
  const double den_q = a * a * (pp + q * pp_q);
  const double g2_x = e * y * (s_x * den - s * q * a * a * pp_x) / (den * den);
  const double g2_q = e * y * (s_q * den - s * den_q) / (den * den);
  const double pre = gm / (2.0 * a);
  phi += pre * (l + g2);
  const double dphidx = pre * (l_x + g2_x);
  // y acts through q, with dq/dy = 2 y, and also as the explicit factor in g2, which gives the
  // middle term.
  const double dphidy = pre * (2.0 * y * l_q + e * s / den + 2.0 * y * g2_q);
  fr.add_back(-dphidx, -dphidy, fextxi, fextyi);
  fextzi += pre * zi * ((x - a) * tp - (x + a) * tm) / (q * tp * tm);
}

void wadabar(double xi, double yi, double d2, double phii, double ti, double /*hi*/, double& phi,
             double& fextxi, double& fextyi) {
  const double rcyl = std::sqrt(d2);
  const double rc2_ = rcore * rcore;
  const double u = d2 / rc2_;
  const double s = strbarw * softpot(phibar, 1.0, ti);
  const double psi = phii + ti * phibar;
  const double c2 = std::cos(2.0 * psi), s2 = std::sin(2.0 * psi);
  const double opu = 1.0 + u;
  // The radial factor is 0 at the centre, peaks at 1/4 where rcyl = rcore, and falls off as 1 / u
  // far out.
  phi += s * c2 * u / (opu * opu);
  // The terms below divide by rcyl and d2. The potential grows as d2 near the centre, so its
  // gradient is zero there and nothing is lost.
  if (rcyl <= 0.0) return;  // no force at the centre
  const double dphidr = s * c2 * 2.0 * rcyl * (rc2_ - d2) / (rc2_ * rc2_ * opu * opu * opu);
  const double dphidpsi = -2.0 * s * s2 * u / (opu * opu);
  fextxi += -(xi * dphidr / rcyl - yi * dphidpsi / d2);
  fextyi += -(yi * dphidr / rcyl + xi * dphidpsi / d2);
}

}  // namespace corvane::extern_spiral
