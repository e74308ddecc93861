// H2 chemistry of one particle: sub-stepped H2 formation and destruction with the CO network
// inside each sub-step, then one explicit step of the hydrogen ionisation balance.
#include "main/chem.hpp"

#include <algorithm>
#include <cmath>

#include "main/h2cooling.hpp"
#include "main/io.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::chem {

namespace {

constexpr double mp = 1.67262158e-24;
constexpr double k0 = 5.0e-16;          // CII + H2 step
constexpr double k1 = 5.0e-10;          // reaction with oxygen
constexpr double phrates = 1.56e-10;    // CO photodissociation rate
constexpr double rate_diss0 = 4.17e-11; // unshielded H2 photodissociation rate
constexpr double rconst = 6.6e-19;      // H2 formation on grains, times sqrt(T)
constexpr double kelvin_to_ev = 8.617330029522092e-05;
// CO starting from none takes one explicit sub-step per 1e-3 solar masses per cubic parsec of
// gas density (g/cm^3; a hydrogen density of about 0.03 cm^-3), and does not start below it
constexpr double rho_co_start = 1.0e-3 * physcon::solarm / (physcon::pc * physcon::pc * physcon::pc);

// dn_H2/dt at the H2 density nh2 for hydrogen-nucleus density n
double h2_rate(double nh2, double n, double t, double dphot, double e_h2) {
  const double na = n - 2.0 * nh2;  // hydrogen not in H2
  const double y = nh2 * dphot * 2.0e-15;
  const double shield = 0.965 / ((1.0 + y / 3.0) * (1.0 + y / 3.0)) +
                        0.035 / std::sqrt(1.0 + y) * std::exp(-8.5e-4 * std::sqrt(1.0 + y));
  return rconst * std::sqrt(t) * n * na - (rate_diss0 * e_h2 * shield + h2cooling::cosmic_ray_ion_rate) * nh2;
}

// A count of sub-steps held within max_substeps; the step then takes longer sub-steps.
int capped(double count, const char* what) {
  if (count > max_substeps) {
    io::warning("update_abundances", what, {.var = "substeps", .val = count});
    return max_substeps;
  }
  return static_cast<int>(count);
}

}  // namespace

void init_chem() {}

int h2_substeps(double nh2, double rate0, double dt_s) {
  if (rate0 == 0.0) return 5000;
  const double q = nh2 / rate0;
  if (q >= 0.0) return 201;
  const double s = -0.1 * q / dt_s;
  if (!(s > 0.0)) return 5000;
  return std::max(201, capped(std::floor(1.0 / s) + 1.0, "H2 sub-steps limited"));
}

void update_abundances(double ui, double rhoi, std::span<double> chemarrays, int /*nchem*/, double dphot, double dt,
                       std::span<double> abund, int /*nabn*/, double& gmwvar, double abundc, double abunde, double abundo,
                       double abundsi) {
  double x = chemarrays[0];
  const double mu = 1.4 / (1.1 - x);
  const double t = (2.0 / 3.0) * ui * mu * units::unit_ergg / physcon::rg;
  const double rho_cgs = rhoi * units::unit_density;
  const double n = rho_cgs / mp * 5.0 / 7.0;
  const double dt_s = dt * units::utime;
  const double av = h2cooling::av_conversion_factor * n * dphot;
  const double e_h2 = std::exp(-3.74 * av);
  const double e_co = std::exp(-2.5 * av);

  double nh2 = x * n;
  // The count from the rate at the start alone lets a step that begins with growing H2 take
  // explicit sub-steps far longer than the relaxation time of the H2 density once destruction
  // catches up, and the density then swings between 0 and far above its equilibrium. No
  // sub-step is therefore longer than a tenth of the shortest relaxation time the rate can
  // have: unshielded destruction plus formation at the full density.
  const double relax = rate_diss0 * e_h2 + h2cooling::cosmic_ray_ion_rate + 2.0 * rconst * std::sqrt(t) * n;
  int nsub = h2_substeps(nh2, h2_rate(nh2, n, t, dphot, e_h2), dt_s);
  if (10.0 * dt_s * relax > nsub) nsub = capped(std::ceil(10.0 * dt_s * relax), "H2 sub-steps limited");
  const double h = dt_s / nsub;
  double c = chemarrays[4];
  double na = n - 2.0 * nh2;
  const double ao = h2cooling::abundo, ac = h2cooling::abundc;
  for (int step = 1; step <= nsub; ++step) {
    na = n - 2.0 * nh2;  // hydrogen not in H2 at the start of the sub-step
    nh2 = std::clamp(nh2 + h * h2_rate(nh2, n, t, dphot, e_h2), 0.0, 0.5 * n);
    if (n > 0.0) x = nh2 / n;  // gas of no density keeps its molecular fraction
    if (x <= 0.0) {
      c = 0.0;
      continue;
    }
    const double gamma_chx = 5.0 * phrates * e_co / nh2;
    const auto rate_co = [&](double cc) {
      const double beta = k1 * (ao - cc);
      return std::max(ac - cc, 0.0) * k0 * n * n * beta / (beta + gamma_chx) - phrates * e_co * n * cc;
    };
    int m = 0;
    if (c > 0.0) {
      m = std::max(1, capped(std::floor(-rate_co(c) / c * h * 10.0), "CO sub-steps limited"));
    } else {
      m = capped(std::floor(rho_cgs / rho_co_start), "CO sub-steps limited");
      if (m < 1) continue;  // too thin to start CO in this sub-step
    }
    // an explicit step of fast formation would overshoot: CO holds at most the carbon and
    // the oxygen there is
    const double hm = h / m;
    const double cmax = std::min(ac, ao);
    for (int k = 1; k <= m; ++k) c = std::clamp(c + rate_co(c) * hm, 0.0, cmax);
  }

  // ionisation of the hydrogen not in H2
  const double nhi = chemarrays[1] * na;
  const double nhp = chemarrays[2] * n;
  const double ne = chemarrays[3] * n;
  const double tev = t * kelvin_to_ev;
  const double lt = std::log(tev);
  constexpr double pci[9] = {-32.71396786, 13.536556,  -5.73932875,    1.56315498,   -0.2877056,
                             0.0348255977, -0.00263197617, 0.000111954395, -2.03914985e-6};
  double pl = 0.0;
  for (int k = 8; k >= 0; --k) pl = pl * lt + pci[k];
  const double k_ci = std::exp(pl);
  const double k_rec = 2.753e-14 * std::pow(315614.0 / t, 1.5) / std::pow(1.0 + std::pow(115188.0 / t, 0.407), 2.242);
  const double dtg = h2cooling::dust_to_gas_ratio;
  double phi = 0.0;
  double phi_term = 0.0;  // 8.074e-6 phi^1.378
  if (chemarrays[3] < 1.0e-20) {
    phi = 1.0e20;
    phi_term = 2.9314922142137837e22;
  } else {
    double g = h2cooling::uv_field_strength;
    if (h2cooling::iphoto != 0) g *= std::exp(-2.5 * h2cooling::av_conversion_factor * dtg * nhi * h2cooling::dchem);
    phi = g * std::sqrt(t) / ne;
    phi_term = 8.074e-6 * std::pow(phi, 1.378);
  }
  const double k_gr = phi == 0.0 ? 1.225e-13 * dtg
                                 : 1.225e-13 * dtg /
                                       (1.0 + phi_term * (1.0 + 508.7 * std::pow(t, 0.01586) *
                                                                    std::pow(phi, -0.4723 - 1.102e-5 * std::log(t))));
  const double nhi_new =
      nhi + dt_s * (k_gr * n * nhp + k_rec * ne * nhp - (k_ci * ne + h2cooling::cosmic_ray_ion_rate) * nhi);
  const double fr = (nhi_new > 0.0 && na > 0.0) ? std::min(nhi_new / na, 1.0) : 1.0;

  const double w = 1.0 - 2.0 * x;
  chemarrays[0] = x;
  chemarrays[1] = fr;
  chemarrays[2] = 1.0 - fr;
  chemarrays[3] = h2cooling::abunde + (1.0 - fr);
  chemarrays[4] = c;
  const double out[10] = {x,   fr * w, abunde + (1.0 - fr) * w, (1.0 - fr) * w, std::max(abundo - c, 0.0),
                          0.0, std::max(abundc - c, 0.0), 0.0, abundsi, c};
  std::copy(out, out + 10, abund.begin());
  gmwvar = 1.4 / (1.1 - x);
}

double get_dphot(int dphotflag, double dphot0, double xi, double yi, double zi) {
  if (dphotflag != 1) return dphot0;
  // density of the Miyamoto-Nagai disc of the Galaxy at the particle, in solar masses per
  // code length cubed, so that the length (1e-4 rho)^(-1/3) in cm is the same in every system
  // of code units (the solar mass being the mass the factor 1e-4 refers to)
  const double kpc = 3.086e21 / units::udist;
  const double a = 5.3 * kpc, b = 0.25 * kpc;
  const double m = 8.56e10;
  const double r2 = xi * xi + yi * yi;
  const double s = std::sqrt(zi * zi + b * b);
  const double rho_d = m * b * b / 12.5663706144 * ((a + 3.0 * s) * (a + s) * (a + s) + a * r2) /
                       (s * s * s * std::pow(r2 + (a + s) * (a + s), 2.5));
  return units::udist * std::pow(1.0e-4 * rho_d, -1.0 / 3.0);
}

}  // namespace corvane::chem
