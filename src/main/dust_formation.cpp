// Carbon dust formation: gas-phase equilibrium of the light elements, nucleation of carbon
// clusters, analytic growth of the moments of the grain-size distribution, the opacity laws
// and their option pair.
#include "main/dust_formation.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::dust_formation {

namespace {

constexpr double patm = 1013250.0;     // standard pressure (dyn/cm^2)
constexpr double scrit = 2.0;          // supersaturation above which clusters nucleate
constexpr double a0 = 2.07e-15;        // surface of a carbon monomer (cm^2)
constexpr double theta_inf = 20989.961322845596;  // a0 x surface tension 1400 erg/cm^2 / kB (K)
constexpr double alpha2 = 0.34;        // sticking coefficient of C2H2
constexpr double nl13 = 1.7099759466766968;  // cube root of the smallest nucleating cluster (5)
constexpr double kb = 1.38066e-16;     // Boltzmann constant (erg/K)
constexpr double amu = 1.660538921e-24;  // atomic mass unit (g)
constexpr double rgas = 1.987165;      // gas constant (cal/(mol K))
constexpr double mc = 1.9926467052e-23;  // mass of a carbon atom (g)
constexpr double rho_carbon = 2.62;    // density of carbon dust (g/cm^3)
constexpr double four_pi_c_g = 25135.5961107658;  // 4 pi c G in cgs
constexpr double tmolecular = 450.0;   // below this all hydrogen is molecular (K)
constexpr double tatomic = 1.0e5;      // above this the gas is atomic and no molecule forms (K)
constexpr int maxpass = 2000;          // passes of the equilibrium iteration
constexpr double tol_equilibrium = 1.0e-5;

// Fits of the Gibbs energy of formation G(T) = c1/T + c2 + c3 T + c4 T^2 + c5 T^3 of the
// molecules 1..25 (cal/mol); TiS has a fit of its own.
constexpr double coefs[25][5] = {
    {425321.0, -107123.0, 26.998, 0.00054828, -3.81498e-08},        // H2
    {415670.0, -105260.0, 25.4985, 0.00047802, -2.82416e-08},       // OH
    {866184.0, -227851.0, 56.1473, 0.000762548, -4.95254e-08},      // H2O
    {330340.0, -259792.0, 32.3662, 0.000333339, -1.69521e-08},      // CO
    {534072.0, -388536.0, 69.5497, 0.0, 0.0},                       // CO2
    {1515910.0, -409711.0, 119.952, 0.000571281, -4.77554e-08},     // CH4
    {631402.0, -285395.0, 59.7427, 0.000113748, -2.04586e-08},      // C2H
    {811613.0, -399041.0, 91.525, 2.53889e-05, -2.03949e-08},       // C2H2
    {380144.0, -228698.0, 30.9554, 0.000271276, -6.21348e-09},      // N2
    {1236260.0, -289588.0, 85.2686, 0.000566638, -3.66862e-08},     // NH3
    {451527.0, -183350.0, 29.7771, 0.000158267, -1.7251e-08},       // CN
    {602063.0, -308724.0, 60.0139, 0.000166592, -1.13252e-08},      // HCN
    {-110204.0, -74117.9, 25.747, 0.000137542, -2.83506e-09},       // Si2
    {60606.6, -171746.0, 57.5688, 0.000118547, -6.23584e-08},       // Si3
    {182780.0, -192839.0, 30.3804, 0.000416079, -1.91035e-08},      // SiO
    {234924.0, -260546.0, 62.9047, 0.000275378, -3.6463e-08},       // Si2C
    {983348.0, -316438.0, 113.885, 0.000290172, -2.37569e-08},      // SiH4
    {224963.0, -103636.0, 28.5814, 0.000177872, -8.41752e-09},      // S2
    {365656.0, -0.000877172, 24.1557, 0.000340917, -2.09217e-08},   // HS
    {741911.0, -181063.0, 53.5114, 0.000494594, -3.39231e-08},      // H2S
    {144507.0, -149916.0, 28.7381, 0.000396186, -2.18002e-08},      // SiS
    {245408.0, -71775.2, 22.9449, 0.000452999, -2.69915e-08},       // SiH
    {-438897.0, -158111.0, 24.9224, 0.00108714, -5.62504e-08},      // TiO
    {-332351.0, -304694.0, 58.6984, 0.00117096, -5.06729e-08},      // TiO2
    {226786.0, -143775.0, 29.2429, 0.000169434, -1.79867e-08},      // C2
};

int ngot_dust_formation = 0;  // keys seen since the last reset

// Carbon locked in grains beyond what the wind holds: nothing sensible can follow, the run
// ends at once (also from inside a parallel loop over particles).
[[noreturn]] void stop_epsc_negative() {
  constexpr std::string_view text = "[S-dust_formation] epsC < 0!";
  if (io::iprint != io::istderr) fort::write_list(io::iprint, text);
  fort::write_list(io::istderr, text);
  fort::stop_anywhere(1);
}

}  // namespace

void set_abundances() {
  eps(iel_h) = 1.0;
  eps(iel_he) = 0.104;
  eps(iel_c) = wind_co_ratio * 6.0e-4;
  eps(iel_o) = 6.0e-4;
  eps(iel_n) = 2.52e-4;
  eps(iel_ne) = 1.17e-4;
  eps(iel_si) = 3.58e-5;
  eps(iel_s) = 1.85e-5;
  eps(iel_fe) = 3.24e-5;
  eps(iel_ti) = 8.6e-8;
  double wsum = 0.0;
  for (int i = 1; i <= nelements; ++i) wsum += aw(i) * eps(i);
  mass_per_h = amu * wsum;
}

// ---- opacities ----

double kappa_dust_bowen(double teq) {
  // at the condensation temperature the step is half way, also for a step of zero width
  const double x = teq == bowen_tcond ? 0.0 : (teq - bowen_tcond) / bowen_delta;
  return bowen_kmax / (1.0 + std::exp(x)) + kappa_gas;
}

void calc_alpha_bowen(double mstar_cgs, double lstar_cgs, double teq, double& alpha) {
  alpha = kappa_dust_bowen(teq) * lstar_cgs / (four_pi_c_g * mstar_cgs);
}

void calc_alpha_dust(double mstar_cgs, double lstar_cgs, double kappa_cgs, double& alpha) {
  alpha = kappa_cgs * lstar_cgs / (four_pi_c_g * mstar_cgs);
}

double calc_kappa_dust(double k3, double tdust) {
  return std::max(0.75 * k3 * mc / (rho_carbon * mass_per_h), 1.0e-15) * 5.9 * tdust + kappa_gas;
}

void calc_kappa_dust(double k3, double tdust, double /*rho_cgs*/, double& kappa_cgs) {
  kappa_cgs = calc_kappa_dust(k3, tdust);
}

// ---- one particle ----

void evolve_dust(double dtsph, std::span<const double> xyzh, double u, std::span<double, n_nucleation> jkmus,
                 double tdust, double rho) {
  // the equation of state takes the energy as the fourth entry of the velocity vector
  const std::array<double, 4> vxyzui{0.0, 0.0, 0.0, u};
  const double t = eos::get_temperature(eos::ieos, xyzh, rho, vxyzui);
  const double dt = dtsph * units::utime;
  const double rho_cgs = rho * units::unit_density;
  evolve_chem(dt, t, rho_cgs, jkmus);
  jkmus[idkappa - 1] = calc_kappa_dust(jkmus[idK3 - 1], tdust);
}

void evolve_chem(double dt, double t, double rho_cgs, std::span<double, n_nucleation> jkmus) {
  const double nh = rho_cgs / mass_per_h;
  const double epsc = eps(iel_c) - jkmus[idK3 - 1];  // carbon not yet in grains
  if (epsc < 0.0) stop_epsc_negative();

  double jstar = jkmus[idJstar - 1];
  const std::array<double, 4> k{jkmus[idK0 - 1], jkmus[idK1 - 1], jkmus[idK2 - 1], jkmus[idK3 - 1]};
  std::array<double, 4> k_new = k;
  double s = 0.0;
  if (t > tmolecular) {
    double pc = 0.0, pc2 = 0.0, pc2h = 0.0, pc2h2 = 0.0, mu = 0.0;
    chemical_equilibrium_light(rho_cgs, t, epsc, pc, pc2, pc2h, pc2h2, mu);
    jkmus[idmu - 1] = mu;
    s = pc / psat_c(t);
    if (s > scrit) {
      double jstar_s = 0.0, taustar = 0.0, taugr = 0.0;
      nucleation(t, pc, pc2h2, s, nh, jstar_s, taustar, taugr);
      double jnew = 0.0;
      evol_k(jstar, k, jstar_s, taustar, taugr, dt, jnew, k_new);
      jstar = jnew;
    }
  } else {
    // all hydrogen molecular, all carbon not in CO held in C2H2: the grains only grow
    const double ehe = eps(iel_he);
    jkmus[idmu - 1] = (1.0 + 4.0 * ehe) / (0.5 + ehe);
    // with no more carbon than oxygen all of it is in CO: no C2H2, and the grains do not grow
    const double pc2h2 = 0.5 * std::max(epsc - eps(iel_o), 0.0) * nh * kb * t;
    const double vth = std::sqrt(kb * t / 5.012240789721436e-22);
    const double taugr = pc2h2 > 0.0 ? kb * t / (a0 * vth * 1.4142135623730951 * alpha2 * pc2h2)
                                     : std::numeric_limits<double>::infinity();
    double jnew = 0.0;
    evol_k(0.0, k, 0.0, 1.0, taugr, dt, jnew, k_new);
    jstar = jnew;
  }
  jkmus[idJstar - 1] = jstar;
  for (int i = 0; i < 4; ++i) jkmus[static_cast<std::size_t>(idK0 - 1 + i)] = k_new[static_cast<std::size_t>(i)];
  jkmus[idsat - 1] = s;
}

void chemical_equilibrium_light(double rho_cgs, double t, double epsc, double& pc, double& pc2, double& pc2h,
                                double& pc2h2, double& mu) {
  const double ehe = eps(iel_he);
  pc = 0.0;
  pc2 = 0.0;
  pc2h = 0.0;
  pc2h2 = 0.0;
  const double ph_tot = rho_cgs * kb * t / (mass_per_h * patm);  // hydrogen pressure (atm)
  // hot gas, and gas of no pressure (the limit of thin gas), are atomic
  if (t > tatomic || !(ph_tot > 0.0)) {
    mu = (1.0 + 4.0 * ehe) / (1.0 + ehe);
    return;
  }
  fort::arr<double, nmolecules> kd{};
  for (int i = 1; i <= 25; ++i) kd(i) = calc_kd(std::span<const double, 5>(coefs[i - 1], 5), t);
  kd(iTiS) = calc_kd_tis(t);

  const double ph = solve_q(2.0 * kd(iH2), 1.0, -ph_tot);
  const double ph2 = ph * ph;
  const double ph4 = ph2 * ph2;

  // atomic pressures of C, O, Si, S and Ti; 98 percent of the CO term lags one pass
  double pcl = 0.0, po = 0.0, psi = 0.0, ps = 0.0, pti = 0.0;
  double pco = epsc * ph_tot;
  for (int pass = 1; pass <= maxpass; ++pass) {
    const double pc_old = pcl, po_old = po, psi_old = psi, ps_old = ps, pti_old = pti;
    const double a = 2.0 * (kd(iC2H) * ph + kd(iC2H2) * ph2 + kd(iC2));
    const double b = 1.0 + 0.02 * kd(iCO) * po + kd(iCO2) * po * po + kd(iCH4) * ph4 + kd(iSi2C) * psi * psi;
    const double c = 0.98 * pco - epsc * ph_tot;
    pcl = solve_q(a, b, c);
    po = eps(iel_o) * ph_tot /
         (1.0 + kd(iOH) * ph + kd(iH2O) * ph2 + kd(iCO) * pcl + 2.0 * kd(iCO2) * pcl * po_old + kd(iSiO) * psi_old);
    pco = kd(iCO) * pcl * po;
    psi = eps(iel_si) * ph_tot /
          (1.0 + kd(iSiO) * po + kd(iSiH) * ph + kd(iSiH4) * ph4 + kd(iSiS) * ps_old +
           2.0 * (kd(iSi2C) * pcl + kd(iSi2)) * psi_old + 3.0 * kd(iSi3) * psi_old * psi_old);
    ps = solve_q(2.0 * kd(iS2), 1.0 + kd(iSiS) * psi + kd(iHS) * ph + kd(iH2S) * ph2, -eps(iel_s) * ph_tot);
    pti = eps(iel_ti) * ph_tot / (1.0 + kd(iTiO) * po + kd(iTiO2) * po * po + kd(iTiS) * patm * ps);
    double err = 0.0;
    const double pnew[5] = {pcl, po, psi, ps, pti};
    const double pold[5] = {pc_old, po_old, psi_old, ps_old, pti_old};
    for (int m = 0; m < 5; ++m) {
      if (pnew[m] > 1.0e-50) err += std::abs(pnew[m] - pold[m]) / pnew[m];
    }
    if (err <= tol_equilibrium) break;  // after the last pass its values are used as they are
  }
  mu = (1.0 + 4.0 * ehe) * ph_tot / (ehe * ph_tot + ph + kd(iH2) * ph2);
  pc2h2 = kd(iC2H2) * pcl * pcl * ph2 * patm;
  pc = pcl * patm;
}

void nucleation(double t, double pc, double pc2h2, double s, double nh, double& jstar_s, double& taustar,
                double& taugr) {
  const double lns = std::log(s);
  const double kt = kb * t;
  const double x = 41979.92264569119 / (3.0 * t * lns);  // 2 theta_inf / (3 T ln S)
  const double y = 3.4199518933533937 / x;               // 2 Nl^(1/3) / x
  const double w = 1.0 + std::sqrt(1.0 + y) - y;
  const double nstar = 1.0 + 0.125 * x * x * x * w * w * w;  // critical cluster size
  const double m = nstar - 1.0;
  const double m13 = std::cbrt(m);
  const double m23 = m13 * m13;
  const double theta_n = theta_inf / (1.0 + nl13 / m13);
  const double dtheta = theta_n * theta_n * 0.5699919822255656 / (m23 * m23 * theta_inf);
  const double d2 = (2.0 / t) * m23 * (theta_n / (9.0 * m * m) - dtheta * dtheta / theta_n);
  const double zeldovich = std::sqrt(d2 / physcon::twopi);
  const double area = a0 * std::pow(nstar, 2.0 / 3.0);
  const double beta = (0.37 * pc + 0.9616652224137047 * pc2h2) * std::sqrt(kt / 5.048792854260581e-22) / kt;
  const double expon = lns * m - theta_n * m23 / t;
  const double cstar = expon >= -100.0 ? std::exp(expon) * pc / kt : 1.0e-99;
  jstar_s = beta * area * zeldovich * cstar / nh;
  taustar = 1.0 / (d2 * beta * area);
  taugr = kt / (a0 * std::sqrt(kt / 5.012240789721436e-22) *
                (0.37 * pc * (1.0 - 1.0 / s) + 0.48083261120685233 * pc2h2 * (1.0 - 1.0 / (s * s))));
}

void evol_k(double jstar, std::span<const double, 4> k, double jstar_s, double taustar, double taugr, double dt,
            double& jstar_new, std::span<double, 4> k_new) {
  const double tau = 3.0 * taugr;
  const double d = dt / taustar;
  const double r = dt / tau;
  // The integrals i1..i5 are the remainders of the Taylor series of exp(-d) after 1..5 terms,
  // i_n = d^n/n! p_n(d). Formed by the recursion i_n = d^(n-1)/(n-1)! - i_(n-1) they lose every
  // digit (and their sign) for a short step, d << 1, and tau*^4 overflows for a slow
  // nucleation; there the series p_n is summed and the powers of tau* are taken into
  // r = dt/tau and d.
  double dk0 = 0.0, dk1 = 0.0, dk2 = 0.0, dk3 = 0.0;
  if (std::abs(d) < 1.0) {
    std::array<double, 6> p{};  // p[n], n = 1..5
    for (int n = 1; n <= 5; ++n) {
      double term = 1.0, sum = 1.0;
      for (int m = 0; m < 30; ++m) {
        term *= -d / (n + m + 1);
        sum += term;
      }
      p[static_cast<std::size_t>(n)] = sum;
    }
    jstar_new = jstar + (jstar_s - jstar) * d * p[1];
    dk0 = dt * (p[1] * jstar + d * p[2] / 2.0 * jstar_s);
    dk1 = dt * r * (p[2] / 2.0 * jstar + d * p[3] / 6.0 * jstar_s);
    dk2 = 2.0 * dt * r * r * (p[3] / 6.0 * jstar + d * p[4] / 24.0 * jstar_s);
    dk3 = 6.0 * dt * r * r * r * (p[4] / 24.0 * jstar + d * p[5] / 120.0 * jstar_s);
  } else {
    const double e = d > 500.0 ? 0.0 : std::exp(-d);
    jstar_new = jstar * e + jstar_s * (1.0 - e);
    const double i1 = 1.0 - e;
    const double i2 = d - i1;
    const double i3 = d * d / 2.0 - i2;
    const double i4 = d * d * d / 6.0 - i3;
    const double i5 = d * d * d * d / 24.0 - i4;
    const double ts = taustar;
    const double a = ts / tau;
    dk0 = ts * (i1 * jstar + i2 * jstar_s);
    dk1 = a * ts * (i2 * jstar + i3 * jstar_s);
    dk2 = 2.0 * a * a * ts * (i3 * jstar + i4 * jstar_s);
    dk3 = 6.0 * a * a * a * ts * (i4 * jstar + i5 * jstar_s);
  }
  k_new[0] = k[0] + dk0;
  k_new[1] = k[1] + r * k[0] + dk1 + 10.0 * dk0;
  k_new[2] = k[2] + 2.0 * r * k[1] + r * r * k[0] + dk2 + 20.0 * dk1 + 100.0 * dk0;
  k_new[3] = k[3] + 3.0 * r * k[2] + 3.0 * r * r * k[1] + r * r * r * k[0] + dk3 + 30.0 * dk2 + 300.0 * dk1 +
             1000.0 * dk0;
}

double solve_q(double a, double b, double c) {
  const double q = 4.0 * a * c / (b * b);
  if (q < -1.0e-8) return (std::sqrt(std::max(b * b - 4.0 * a * c, 0.0)) - b) / (2.0 * a);
  return -c / b;
}

double psat_c(double t) {
  if (t > 1.0e4) return std::numeric_limits<double>::max();
  return std::exp(18.5106 - 86124.0 / t + 5.8798e-4 * t - 2.51549e-7 * t * t + 3.24892e-11 * t * t * t + 13.8287);
}

double calc_kd(std::span<const double, 5> c, double t) {
  const double g = c[0] / t + c[1] + c[2] * t + c[3] * t * t + c[4] * t * t * t;
  return std::exp(-g / (rgas * t));
}

double calc_kd_tis(double t) {
  const double th = 5040.0 / t;
  return std::pow(10.0, -(13.316 - 6.2216 * th + 0.45829 * th * th - 0.064903 * th * th * th +
                          0.0032788 * th * th * th * th));
}

// ---- options ----

namespace {
using infile_utils::option_key;
using infile_utils::refuse_below;
constexpr auto bowen_opacity = [](int opacity) { return opacity == 1; };
const option_key keys[] = {
    {.name = "idust_opacity", .var = &idust_opacity, .start = defaults.idust_opacity,
     .comment = "compute dust opacity (0=off,1=on (bowen))"},
    {.name = "kappa_gas", .var = &kappa_gas, .start = defaults.kappa_gas, .comment = "constant gas opacity (cm²/g)",
     .low = refuse_below(0.0, "invalid setting for kappa_gas (<0)"), .rule = infile_utils::written::when,
     .condition = bowen_opacity},
    {.name = "bowen_kmax", .var = &bowen_kmax, .start = defaults.bowen_kmax, .comment = "maximum dust opacity (cm²/g)",
     .low = refuse_below(0.0, "invalid setting for bowen_kmax (<0)"), .rule = infile_utils::written::when,
     .condition = bowen_opacity},
    {.name = "bowen_Tcond", .var = &bowen_tcond, .start = defaults.bowen_tcond,
     .comment = "dust condensation temperature (K)", .low = refuse_below(0.0, "invalid setting for bowen_Tcond (<0)"),
     .rule = infile_utils::written::when, .condition = bowen_opacity},
    {.name = "bowen_delta", .var = &bowen_delta, .start = defaults.bowen_delta,
     .comment = "condensation temperature range (K)", .low = refuse_below(0.0, "invalid setting for bowen_delta (<0)"),
     .rule = infile_utils::written::when, .condition = bowen_opacity},
};
constexpr const char* where = "read_options_nucleation";
const infile_utils::key_block block{where, keys};
}  // namespace

std::span<const infile_utils::option_key> option_keys_dust_formation() { return keys; }

void set_defaults_dust_formation() {
  infile_utils::reset_keys(keys);
  wind_co_ratio = defaults.wind_co_ratio;
}

void reset_read_counts_dust_formation() { ngot_dust_formation = 0; }

void write_options_dust_formation(int iunit) {
  fort::write(iunit, "(/,a)", "# options controlling dust");
  infile_utils::write_keys(keys, iunit, idust_opacity);
}

void read_options_dust_formation(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                                 int& ierr) {
  const std::string key = fort::trim(name);
  if (key == "wind_CO_ratio") {
    // by hand: the key is read but never written, and a NaN is refused as well
    imatch = true;
    ++ngot_dust_formation;
    ierr = infile_utils::read_checked(valstring, wind_co_ratio, [](double v) {
      if (!(v > 0.0)) io::fatal(where, "invalid setting for wind_CO_ratio (must be > 0)");
    });
  } else {
    imatch = infile_utils::read_key(block, key, valstring, ierr, ngot_dust_formation);
  }
  // with the Bowen opacity on, its four parameters belong to the block as well
  igotall = idust_opacity > 0 ? ngot_dust_formation > 4 : ngot_dust_formation >= 1;
}

}  // namespace corvane::dust_formation
