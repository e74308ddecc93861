#pragma once
// An independent evaluation of the ionisation physics in cgs units, for the tests to hold the
// library against: the constants, element table and formulas written out here from the
// physics (Saha balance, grain capture with Coulomb focusing, Langevin and fitted collision
// rates, the Ohmic, Pedersen and Hall conductivities), sharing no code with the library.
// Every function takes the library's default settings unless told otherwise.
#include <array>
#include <cmath>
#include <vector>

namespace corvane::kelda_reference {

inline constexpr double c = 2.997924e10;
inline constexpr double kb = 1.38066e-16;
inline constexpr double mp = 1.67262158e-24;
inline constexpr double me = 9.10938291e-28;
inline constexpr double qe = 4.8032068e-10;
inline constexpr double hplanck = 6.6260755e-27;
inline constexpr double ev = 1.60217657e-12;
inline constexpr double ggrav = 6.67408e-8;
inline constexpr double pi = 3.1415926536;

// Default settings of the library.
inline constexpr double zeta_default = 1.0e-17, zeta_cr = 9.24e-18, zeta_r = 7.6e-19, sigma_cr = 96.0;
inline constexpr double fdg_default = 0.01, rho_bulk = 3.0, a0 = 1.0e-5, a_min = 5.0e-7, a_max = 2.5e-5;
inline constexpr double m_metal_ion = 24.3;  // proton masses
inline constexpr double delta_gn = 1.3;
inline constexpr double pol_h2 = 0.804, pol_h = 0.667, pol_he = 0.207;  // polarisabilities (1e-24 cm^3)

// Elements H2, H, He, Na, Mg, K (index 1 to 6; 0 unused): log abundance (H = 12), mass in
// proton masses, first and second ionisation potentials (eV), statistical-weight ratios.
struct element {
  double log_abun, m, chi1, chi2, g1, g2;
};
inline constexpr element elements[7] = {{},
                                        {0.0, 2.02, 15.6, 0.0, 0.5, 0.0},
                                        {12.0, 1.01, 13.6, 0.0, 0.5, 0.0},
                                        {10.93, 4.0, 24.59, 54.42, 2.0, 0.5},
                                        {6.24, 22.98, 5.14, 47.29, 0.5, 6.0},
                                        {7.6, 24.31, 7.65, 15.03, 2.0, 0.5},
                                        {5.03, 39.1, 4.34, 31.62, 0.5, 6.0}};

inline double reduced(double a, double b) { return a * b / (a + b); }

// Composition by number and mass of the six elements.
struct composition {
  std::array<double, 7> abundance{}, mass_frac{};
  double mu = 0;           // mean molecular mass of the cold gas, hydrogen as H2 (proton masses)
  double m_light = 0;      // light cosmic-ray ion: mean mass of the H2 and He mixture
  double metals_by_m = 0;  // sum of mass fraction over mass of He, Na, Mg, K
};
inline composition solar() {
  composition s;
  double n_sum = 0.0, m_sum = 0.0;
  for (int j = 2; j <= 6; ++j) n_sum += std::pow(10.0, elements[j].log_abun - 12.0);
  for (int j = 2; j <= 6; ++j) {
    s.abundance[j] = std::pow(10.0, elements[j].log_abun - 12.0) / n_sum;
    m_sum += s.abundance[j] * elements[j].m;
  }
  for (int j = 2; j <= 6; ++j) s.mass_frac[j] = s.abundance[j] * elements[j].m / m_sum;
  for (int j = 3; j <= 6; ++j) s.metals_by_m += s.mass_frac[j] / elements[j].m;
  s.mu = 1.0 / (s.mass_frac[2] / (2.0 * elements[2].m) + s.metals_by_m);
  s.m_light = 1.0 / (s.mass_frac[2] / (2.0 * elements[2].m) + s.mass_frac[3] / elements[3].m);
  return s;
}

// Gas of one particle: H2/H dissociation balance, mass fractions of H2 and H, mean neutral
// mass and the densities of the elements.
struct gas {
  double rho_gas = 0, x = 0, mf_h2 = 0, mf_h = 0, mu_n = 0, n_total = 0;
  std::array<double, 7> n_el{};  // H2 molecules, H atoms, then He, Na, Mg, K
};
inline gas gas_of(double rho, double T, double fdg = fdg_default) {
  const composition s = solar();
  gas g;
  g.rho_gas = (1.0 - fdg) * rho;
  const double a_h = s.abundance[2];
  const double chi_diss = 4.476 * ev / kb;
  double afrac_h2 = 0.5 * a_h, afrac_h = 0.0;
  if (T > 0.005 * chi_diss) {
    const double k = std::pow(pi * mp * kb * T / (hplanck * hplanck), 1.5) * std::exp(-chi_diss / T);
    const double a = 0.5 * a_h * g.rho_gas / (s.mu * mp);
    g.x = k > 8e7 * a ? 1.0 : (std::sqrt((4.0 * a + k) * k) - k) / (2.0 * a);
    afrac_h2 = 0.5 * (1.0 - g.x) * a_h;
    afrac_h = g.x * a_h;
  }
  const double m_h2 = elements[1].m, m_h = elements[2].m;
  const double d = (1.0 - g.x) * m_h2 + g.x * m_h;
  g.mf_h2 = s.mass_frac[2] * (1.0 - g.x) * m_h2 / d;
  g.mf_h = s.mass_frac[2] * g.x * m_h / d;
  g.mu_n = 1.0 / (g.mf_h2 / m_h2 + s.metals_by_m + g.mf_h / m_h);
  g.n_total = g.rho_gas / (g.mu_n * mp);
  const double total = afrac_h2 + afrac_h + s.abundance[3] + s.abundance[4] + s.abundance[5] + s.abundance[6];
  g.n_el[1] = afrac_h2 * g.n_total / total;
  g.n_el[2] = afrac_h * g.n_total / total;
  for (int j = 3; j <= 6; ++j) g.n_el[j] = s.abundance[j] * g.n_total / total;
  return g;
}

// Saha factor n_(l) n_e / n_(l-1) of ionisation l = 1, 2 of element j; 0 below 0.5 % of its
// ionisation temperature.
inline double saha(int l, int j, double T) {
  const double chi = (l == 1 ? elements[j].chi1 : elements[j].chi2) * ev / kb;
  const double g = l == 1 ? elements[j].g1 : elements[j].g2;
  if (chi <= 0.0 || T <= 0.005 * chi) return 0.0;
  return 2.0 * g * std::pow(2.0 * pi * me * kb * T / (hplanck * hplanck), 1.5) * std::exp(-chi / T);
}

// Singly and doubly ionised densities of every element at an electron density.
struct thermal_ions {
  std::array<double, 7> single{}, twice{};
  double n1 = 0, n2 = 0, m1 = 0, m2 = 0;  // densities and mean masses (g) of the two charge states
  double electrons() const { return n1 + 2.0 * n2; }
};
inline thermal_ions thermal_at(const gas& g, double T, double n_e) {
  thermal_ions t;
  double w1 = 0.0, w2 = 0.0;
  for (int j = 1; j <= 6; ++j) {
    const double r1 = saha(1, j, T) / n_e, r2 = saha(2, j, T) / n_e;
    t.single[j] = g.n_el[j] * r1 / (1.0 + r1 + r1 * r2);
    t.twice[j] = t.single[j] * r2;
    t.n1 += t.single[j];
    t.n2 += t.twice[j];
    w1 += t.single[j] * (elements[j].m * mp - me);
    w2 += t.twice[j] * (elements[j].m * mp - 2.0 * me);
  }
  t.m1 = t.n1 > 0.0 ? w1 / t.n1 : 0.0;
  t.m2 = t.n2 > 0.0 ? w2 / t.n2 : 0.0;
  return t;
}
// Thermal electron density: the root of n_e = electrons supplied at n_e, by bisection in
// log n_e (the supply falls as n_e grows).
inline double saha_electrons(const gas& g, double T) {
  double lo = std::log(1e-30), hi = std::log(2.0 * g.n_total + 1e-30);
  for (int i = 0; i < 300; ++i) {
    const double mid = 0.5 * (lo + hi);
    (std::exp(mid) > thermal_at(g, T, std::exp(mid)).electrons() ? hi : lo) = mid;
  }
  return std::exp(0.5 * (lo + hi));
}

// Grain bins: radius, mass and number density for a particle of total density rho.
struct grain_bin {
  double a, m, n;
};
inline std::vector<grain_bin> grains(double rho, bool mrn, double fdg = fdg_default) {
  std::vector<grain_bin> bins;
  if (!mrn) {
    const double m = 4.0 / 3.0 * pi * a0 * a0 * a0 * rho_bulk;
    bins.push_back({a0, m, fdg * rho / m});
    return bins;
  }
  // MRN: n(a) da ~ a^-3.5 da per hydrogen nucleus, 1.5e-25 cm^2.5, in five logarithmic bins
  const double n_h = rho / (solar().mu * mp);
  const double step = (std::log10(a_max) - std::log10(a_min)) / 5.0;
  for (int k = 1; k <= 5; ++k) {
    const double lo = std::pow(10.0, std::log10(a_min) + (k - 1) * step);
    const double hi = std::pow(10.0, std::log10(a_min) + k * step);
    const double a = std::pow(10.0, std::log10(a_min) + (k - 0.5) * step);
    bins.push_back({a, 4.0 / 3.0 * pi * a * a * a * rho_bulk, 1.5e-25 / 2.5 * (std::pow(lo, -2.5) - std::pow(hi, -2.5)) * n_h});
  }
  return bins;
}

// Capture rate coefficients (cm^3 s^-1) of ions of mass m (g) and of electrons on a grain of
// radius a and charge z = -1, 0, +1: geometric cross section times mean speed, with
// Coulomb focusing (1 + e^2/(a k T)) for attraction and the Boltzmann factor for repulsion.
inline double capture(double a, double m, double T, int z_grain, int z_particle) {
  const double base = a * a * std::sqrt(8.0 * pi * kb * T / m);
  const double coulomb = qe * qe / (a * kb * T);
  const int zz = z_grain * z_particle;
  return zz < 0 ? base * (1.0 + coulomb) : zz > 0 ? base * std::exp(-coulomb) : base;
}
inline double ion_mass(int j) { return (j == 1 ? solar().m_light : m_metal_ion) * mp; }
// Recombination of the light ion (H+ and He+ by their shares) and of the metallic ion (Mg+).
inline double recombination(int j, double T) {
  const composition s = solar();
  if (j == 1) return s.mass_frac[2] * 3.5e-12 * std::pow(T / 300.0, -0.7) + s.mass_frac[3] * 4.5e-12 * std::pow(T / 300.0, -0.67);
  return 2.8e-12 * std::pow(T / 300.0, -0.86);
}

// Cosmic-ray ionisation rate attenuated by the column rho lambda_J of a particle.
inline double zeta_attenuated(const gas& g, double T) {
  const double column = std::sqrt(kb * g.rho_gas * T / (pi * ggrav * g.mu_n * mp));
  return zeta_cr * std::exp(-column / sigma_cr) + zeta_r;
}

// Collision frequencies with the neutrals (s^-1).
inline double nu_electron(const gas& g, double T, double rho_n) {
  const double lt = std::log10(T), m_e = me / mp;
  const double sv_h2 = std::min(1e-9 * std::sqrt(T) * (0.535 + 0.203 * lt - 0.163 * lt * lt + 0.05 * lt * lt * lt),
                                2.81e-9 * std::sqrt(pol_h2 / reduced(2.02, m_e)));
  const double sv_h = std::min(1e-9 * std::sqrt(T) * (2.841 + 0.093 * lt - 0.245 * lt * lt + 0.089 * lt * lt * lt),
                               2.81e-9 * std::sqrt(pol_h / reduced(1.01, m_e)));
  const double y = solar().mass_frac[3];
  const double sv_he = y * std::min(0.428e-9 * std::sqrt(T), 2.81e-9 * std::sqrt(pol_he / reduced(4.0, m_e)));
  return rho_n / (me + g.mu_n * mp) * (sv_h2 * g.mf_h2 + sv_h * g.mf_h + sv_he);
}
// An ion of mass m (g): Langevin rates on H2, H and He weighted by their mass fractions.
inline double nu_ion(const gas& g, double m, double rho_n) {
  const double mi = m / mp, y = solar().mass_frac[3];
  const double sv = 2.81e-9 * (std::sqrt(pol_h2 / reduced(2.02, mi)) * g.mf_h2 + std::sqrt(pol_h / reduced(1.01, mi)) * g.mf_h +
                               y * std::sqrt(pol_he / reduced(4.0, mi)));
  return rho_n / (m + g.mu_n * mp) * sv;
}
// A grain of radius a and mass m: enhanced geometric cross section at the neutrals' speed.
inline double nu_grain(const gas& g, double a, double m, double T, double rho_n) {
  return rho_n / (m + g.mu_n * mp) * delta_gn * 4.0 / 3.0 * a * a * std::sqrt(8.0 * pi * kb * T / (g.mu_n * mp));
}

// One charged species: number density (cm^-3), charge number, mass (g), collision frequency.
struct species {
  double n, z, m, nu;
};
struct conductivity {
  double ohm = 0, pedersen = 0, hall = 0;  // s^-1
  double eta_ohm = 0, eta_hall = 0, eta_ambi = 0;  // cm^2 s^-1
};
// Conductivities of a neutral set of species in a field B, and the three coefficients.
// sigma_O sigma_P - sigma_perp^2 is formed as the sum over pairs, which needs no cancellation.
inline conductivity conductivities(const std::vector<species>& sp, double B) {
  conductivity s;
  std::vector<double> beta, w;
  for (const species& q : sp) {
    const double b = std::abs(q.z) * qe * B / (q.m * c * q.nu);
    beta.push_back(std::copysign(b, q.z));
    w.push_back(q.z * q.z * qe * qe * q.n / (q.m * q.nu) / (1.0 + b * b));
    s.ohm += q.z * q.z * qe * qe * q.n / (q.m * q.nu);
    s.hall += q.z * qe * c * q.n / B / (1.0 + b * b);
  }
  double d = 0.0;
  for (std::size_t i = 0; i < sp.size(); ++i) {
    s.pedersen += w[i];
    for (std::size_t j = i + 1; j < sp.size(); ++j) d += w[i] * w[j] * (beta[i] - beta[j]) * (beta[i] - beta[j]);
  }
  const double perp2 = s.hall * s.hall + s.pedersen * s.pedersen;
  const double c2 = c * c / (4.0 * pi);
  s.eta_ohm = c2 / s.ohm;
  s.eta_hall = c2 * s.hall / perp2;
  s.eta_ambi = c2 * d / (s.ohm * perp2);
  return s;
}

// The same conductivities and coefficients from their defining sums in 113-bit arithmetic,
// for the neutral plasma: the electron density (the first species) is the balance of the
// other charges. Each sum of weights h = 1/(1 + beta^2) is split as h = 1 - beta^2 h, so that
// the parts near 1 are summed exactly: sum(Z n h) = sum(Z n) - sum(Z n beta^2 h) and
// sigma_O - sigma_P = sum(a beta^2 h), a = Z^2 e^2 n/(m nu); then
// sigma_O sigma_P - sigma_perp^2 = sigma_P (sigma_O - sigma_P) - sigma_H^2.
__extension__ typedef __float128 quad;
inline conductivity conductivities_exact(const std::vector<species>& sp, double B) {
  quad balance = 0;
  for (std::size_t i = 1; i < sp.size(); ++i) balance += static_cast<quad>(sp[i].z) * sp[i].n;
  const quad qe_q = qe, c_q = c, b_q = B;
  quad ohm = 0, pedersen = 0, ohm_less_pedersen = 0, charge = 0, charge_beta = 0;
  for (std::size_t i = 0; i < sp.size(); ++i) {
    const species& q = sp[i];
    const quad n = i == 0 ? balance : static_cast<quad>(q.n);
    const quad z = q.z, m = q.m, nu = q.nu;
    const quad beta = (z < 0 ? -z : z) * qe_q * b_q / (m * c_q * nu);
    const quad h = 1 / (1 + beta * beta);
    const quad a = z * z * qe_q * qe_q * n / (m * nu);
    ohm += a;
    pedersen += a * h;
    ohm_less_pedersen += a * beta * beta * h;
    charge += z * n;
    charge_beta += z * n * beta * beta * h;
  }
  const quad hall = qe_q * c_q / b_q * (charge - charge_beta);
  const quad perp2 = hall * hall + pedersen * pedersen;
  const quad c2 = c_q * c_q / (4 * static_cast<quad>(pi));
  conductivity s;
  s.ohm = static_cast<double>(ohm);
  s.pedersen = static_cast<double>(pedersen);
  s.hall = static_cast<double>(hall);
  s.eta_ohm = static_cast<double>(c2 / ohm);
  s.eta_hall = static_cast<double>(c2 * hall / perp2);
  s.eta_ambi = static_cast<double>(c2 * (pedersen * ohm_less_pedersen - hall * hall) / (ohm * perp2));
  return s;
}

}  // namespace corvane::kelda_reference
