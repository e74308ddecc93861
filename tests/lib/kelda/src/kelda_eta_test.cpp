// Resistivity coefficients: constant forms, degenerate inputs, the kept-state check, and the
// conductivities and coefficients of equilibrium and hand-made states against an independent
// evaluation, over the field range, the temperatures of thermal ionisation and code units.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "kelda_reference.hpp"
#include "kelda_testing.hpp"
#include "lib/kelda/src/kelda_nonideal.hpp"

namespace corvane {
namespace {

using kelda_testing::captured_unit;
using kelda_testing::log_unit;

class KeldaEta : public kelda_testing::KeldaState {
 protected:
  void init() {
    captured_unit out(log_unit);
    ASSERT_EQ(initialise(), 0);
  }
  struct etas {
    double ohm = -1, hall = -1, ambi = -1;
    int ierr = -1;
    std::array<double, kelda::ndata_out> data{};
  };
  // species densities, then coefficients, for one particle from an empty kept state
  etas evaluate(double rho, double T, double B) {
    std::array<double, 4> n_R{};
    double n_eT = 0.0;
    int ierr = 0;
    kelda::kelda_get_ion_n(rho, T, n_R, n_eT, ierr);
    etas e;
    kelda::kelda_get_eta(e.ohm, e.hall, e.ambi, B, rho, T, n_R, n_eT, e.ierr, {.data_out = &e.data});
    return e;
  }
};

TEST_F(KeldaEta, ConstantForms) {
  using namespace kelda;
  eta_constant = true;
  eta_const_type = icnst;
  init();
  etas e;
  std::array<double, 4> n_R{};
  for (const double B : {0.0, 0.3, 7.0}) {
    kelda_get_eta(e.ohm, e.hall, e.ambi, B, 2.0 + B, 0.0, n_R, 0.0, e.ierr);
    EXPECT_EQ(e.ierr, 0);
    EXPECT_EQ(e.ohm, c_or);
    EXPECT_EQ(e.hall, c_he);
    EXPECT_EQ(e.ambi, c_ad);
  }
  for (const int type : {icnstphys, icnstsemi}) {
    SetUp();
    eta_constant = true;
    eta_const_type = type;
    alpha_ad = 0.5;
    init();
    etas a, b;
    kelda_get_eta(a.ohm, a.hall, a.ambi, 0.2, 1e-10, 10.0, n_R, 0.0, a.ierr);
    kelda_get_eta(b.ohm, b.hall, b.ambi, 0.6, 4e-10, 10.0, n_R, 0.0, b.ierr);
    const double p = type == icnstphys ? 1.5 : 1.0;
    EXPECT_EQ(a.ohm, b.ohm);
    EXPECT_NEAR(b.hall / a.hall, 3.0, 1e-14) << type;
    EXPECT_NEAR(b.ambi / a.ambi, 9.0 / std::pow(4.0, p), 1e-14) << type;
    kelda_get_eta(b.ohm, b.hall, b.ambi, 0.6, 0.0, 10.0, n_R, 0.0, b.ierr);  // no gas
    EXPECT_EQ(b.ambi, 0.0) << type;
  }
}

TEST_F(KeldaEta, DegenerateInputs) {
  using namespace kelda;
  init();
  std::array<double, 4> n_R{1, 1, 1, 1};
  etas e;
  struct row {
    double T, B;
    int ierr;
  };
  for (const row& r : {row{0.0, 0.0, 300}, row{0.0, 1.0, 100}, row{10.0, 0.0, 200}}) {
    e.data.fill(5.0);
    kelda_get_eta(e.ohm, e.hall, e.ambi, r.B, 1e-12, r.T, n_R, 0.0, e.ierr, {.data_out = &e.data});
    EXPECT_EQ(e.ierr, r.ierr);
    EXPECT_EQ(e.ohm, 0.0);
    EXPECT_EQ(e.hall, 0.0);
    EXPECT_EQ(e.ambi, 0.0);
    EXPECT_EQ(e.data, (std::array<double, ndata_out>{}));
  }
  use_fdg_in = true;
  e = {};
  kelda_get_eta(e.ohm, e.hall, e.ambi, 1.0, 1e-12, 10.0, n_R, 0.0, e.ierr);
  EXPECT_EQ(e.ierr, ierr_fdg_in);
  EXPECT_EQ(e.ohm, -1.0);  // nothing set
  use_fdg_in = false;
  kelda_get_eta(e.ohm, e.hall, e.ambi, 1.0, 0.0, 10.0, n_R, 0.0, e.ierr);  // no gas
  EXPECT_EQ(e.ierr, 0);
  EXPECT_EQ(e.ohm, 0.0);
  EXPECT_EQ(e.ambi, 0.0);
}

namespace ref = kelda_reference;

// The conductivities and coefficients of a kept state (full layout) by the independent
// evaluation: electrons, the light and metallic ions, the thermal ions in Saha balance at
// n_eT, and the charged grains of every bin, each colliding with the neutrals, and with
// electron_ion the electrons and ions also with each other (Spitzer-like rate 51 n_e T^-1.5,
// the ions' share weighted by the mass densities).
std::vector<ref::species> species_of(double rho, double T, std::span<const double> n_R, double n_eT, bool mrn,
                                     bool electron_ion) {
  const ref::gas g = ref::gas_of(rho, T);
  const std::vector<ref::grain_bin> bins = ref::grains(rho, mrn);
  double n_e = n_R[0] + n_R[1] + n_eT;
  for (std::size_t k = 1; k <= bins.size(); ++k) n_e += n_R[2 * k + 1] - n_R[2 * k];
  const ref::thermal_ions t = n_eT > 0.0 ? ref::thermal_at(g, T, n_eT) : ref::thermal_ions{};
  const double m1 = ref::ion_mass(1), m2 = ref::ion_mass(2);
  const double rho_n = g.rho_gas - ref::me * n_e - m1 * n_R[0] - m2 * n_R[1] - t.m1 * t.n1 - t.m2 * t.n2;
  std::vector<ref::species> sp{{n_e, -1.0, ref::me, ref::nu_electron(g, T, rho_n)},
                               {n_R[0], 1.0, m1, ref::nu_ion(g, m1, rho_n)},
                               {n_R[1], 1.0, m2, ref::nu_ion(g, m2, rho_n)}};
  if (t.n1 > 0.0) sp.push_back({t.n1, 1.0, t.m1, ref::nu_ion(g, t.m1, rho_n)});
  if (t.n2 > 0.0) sp.push_back({t.n2, 2.0, t.m2, ref::nu_ion(g, t.m2, rho_n)});
  if (electron_ion) {
    const double nu_ei = 51.0 * n_e / std::pow(T, 1.5);
    sp[0].nu += nu_ei;
    for (std::size_t i = 1; i < sp.size(); ++i) {  // the ions: the grains are not pushed yet
      if (sp[i].n > 0.0) sp[i].nu += ref::me * n_e * nu_ei / (sp[i].m * sp[i].n);
    }
  }
  for (std::size_t k = 1; k <= bins.size(); ++k) {
    const double nu = ref::nu_grain(g, bins[k - 1].a, bins[k - 1].m, T, rho_n);
    sp.push_back({n_R[2 * k], -1.0, bins[k - 1].m, nu});
    sp.push_back({n_R[2 * k + 1], 1.0, bins[k - 1].m, nu});
  }
  return sp;
}
// The reference conductivities from their defining sums in high precision.
ref::conductivity reference(double rho, double T, double B, std::span<const double> n_R, double n_eT, bool mrn,
                            bool electron_ion = false) {
  return ref::conductivities_exact(species_of(rho, T, n_R, n_eT, mrn, electron_ion), B);
}

// The library's conductivities (from its diagnostics) and coefficients against the reference,
// to 1e-9 at every Hall parameter.
void expect_reference(const std::array<double, kelda::ndata_out>& data, double ohm, double hall, double ambi,
                      const ref::conductivity& r, const std::string& where) {
  EXPECT_NEAR(data[0] / r.ohm, 1.0, 1e-9) << "sigma_O " << where;
  EXPECT_NEAR(data[2] / r.pedersen, 1.0, 1e-9) << "sigma_P " << where;
  EXPECT_NEAR(ohm / r.eta_ohm, 1.0, 1e-9) << "eta_O " << where;
  EXPECT_NEAR(data[1] / r.hall, 1.0, 1e-9) << "sigma_H " << where;
  EXPECT_NEAR(hall / r.eta_hall, 1.0, 1e-9) << "eta_H " << where;
  EXPECT_NEAR(ambi / r.eta_ambi, 1.0, 1e-9) << "eta_A " << where;
}

TEST_F(KeldaEta, EquilibriumStatesAgainstTheirConductivities) {
  using namespace kelda;
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    ion_thermal = false;  // the thermal ions are held against the reference on their own below
    init();
    for (const double rho : {1e-16, 1e-12, 1e-9}) {
      for (const double T : {20.0, 300.0, 1500.0}) {
        const double B = 1e-3 * std::sqrt(rho / 1e-16);
        std::array<double, 12> n_R{};
        const std::span<double> s(n_R.data(), static_cast<std::size_t>(2 + 2 * na));
        double n_eT = 0.0;
        int ierr = -1;
        kelda_get_ion_n(rho, T, s, n_eT, ierr);
        ASSERT_EQ(ierr, 0);
        double ohm = 0.0, hall = 0.0, ambi = 0.0;
        std::array<double, ndata_out> data{};
        kelda_get_eta(ohm, hall, ambi, B, rho, T, s, n_eT, ierr, {.data_out = &data});
        ASSERT_EQ(ierr, 0) << rho << " " << T;
        expect_reference(data, ohm, hall, ambi, reference(rho, T, B, s, 0.0, mrn),
                         "bins " + std::to_string(na) + " rho " + std::to_string(rho) + " T " + std::to_string(T));
        EXPECT_GT(data[12], 0.0);  // neutral grains
      }
    }
  }
}

TEST_F(KeldaEta, ChargedGrainsAndIonsAcrossTheFieldRange) {
  using namespace kelda;
  // a kept state of light and metallic ions and grains of either charge in every bin; the
  // electrons make it neutral
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    init();
    for (const double rho : {1e-13, 1e-10}) {
      for (const double T : {30.0, 200.0}) {
        std::vector<double> n_R{1e-3, 2e-3};
        for (int k = 1; k <= na; ++k) {
          n_R.push_back(4e-4 / k);
          n_R.push_back(1e-4 * k);
        }
        const ref::gas g = ref::gas_of(rho, T);
        // fields by the electrons' Hall parameter, from 1e-9 (where the defining Hall sum and
        // ambipolar difference cancel to their last digits in double precision) to 1e3
        const double per_beta = ref::me * ref::c * ref::nu_electron(g, T, g.rho_gas) / ref::qe;
        for (const double beta_e : {1e-9, 1e-6, 1e-4, 1e-2, 0.1, 1.0, 10.0, 1e3}) {
          const double B = beta_e * per_beta;
          double ohm = 0.0, hall = 0.0, ambi = 0.0;
          std::array<double, ndata_out> data{};
          int ierr = -1;
          kelda_get_eta(ohm, hall, ambi, B, rho, T, n_R, 0.0, ierr, {.data_out = &data});
          ASSERT_EQ(ierr, 0);
          expect_reference(data, ohm, hall, ambi, reference(rho, T, B, n_R, 0.0, mrn),
                           "bins " + std::to_string(na) + " rho " + std::to_string(rho) + " T " + std::to_string(T) +
                               " beta_e " + std::to_string(beta_e));
        }
      }
    }
  }
}

// All negative charge on the grains, none on free electrons: the grains then carry most of
// the conductivity, and in a weak field the ambipolar difference is the sum over pairs of
// species, in which the two charges of every bin drift apart (their Hall parameters enter
// with their signs). The ions' charge is put on the negative grains of the first bin in
// powers of two, so that the electron density is exactly zero.
TEST_F(KeldaEta, GrainsHoldingAllNegativeChargeAcrossTheFieldRange) {
  using namespace kelda;
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    init();
    const double rho = 1e-10, T = 50.0, n1 = 0x1.0p-40, n2 = 0x1.0p-41;
    std::vector<double> n_R{n1, n2, 1.0 + n1 + n2, 1.0};
    for (int k = 2; k <= na; ++k) {
      n_R.push_back(std::ldexp(1.0, -k));
      n_R.push_back(std::ldexp(1.0, -k));
    }
    const ref::gas g = ref::gas_of(rho, T);
    const ref::grain_bin first = ref::grains(rho, mrn)[0];
    const double per_beta = first.m * ref::c * ref::nu_grain(g, first.a, first.m, T, g.rho_gas) / ref::qe;
    for (const double B : {1e-9 * per_beta, 1e-2 * per_beta, per_beta, 1e2 * per_beta}) {
      double ohm = 0.0, hall = 0.0, ambi = 0.0;
      std::array<double, ndata_out> data{};
      int ierr = -1;
      kelda_get_eta(ohm, hall, ambi, B, rho, T, n_R, 0.0, ierr, {.data_out = &data});
      ASSERT_EQ(ierr, 0);
      EXPECT_EQ(data[5], 0.0) << "no free electrons";
      const ref::conductivity r = reference(rho, T, B, n_R, 0.0, mrn);
      const std::string where = "bins " + std::to_string(na) + " B/B_1 " + std::to_string(B / per_beta);
      // the Hall sum is the ions' share left over by nearly equal grain populations, whose
      // net densities are exact
      expect_reference(data, ohm, hall, ambi, r, where);
    }
  }
}

// Without cosmic rays and below the temperatures of thermal ionisation nothing carries a
// charge: the conductivities are zero (not undefined) and so are the coefficients.
TEST_F(KeldaEta, NoChargeCarriersGiveZeroConductivities) {
  using namespace kelda;
  ion_rays = false;
  init();
  const std::array<double, 4> n_R{};
  for (const double B : {1e-4, 0.1}) {
    double ohm = -1.0, hall = -1.0, ambi = -1.0;
    std::array<double, ndata_out> data{};
    data.fill(-2.0);
    int ierr = -1;
    kelda_get_eta(ohm, hall, ambi, B, 1e-12, 100.0, n_R, 0.0, ierr, {.data_out = &data});
    EXPECT_EQ(ierr, 0);
    EXPECT_EQ(ohm, 0.0);
    EXPECT_EQ(hall, 0.0);
    EXPECT_EQ(ambi, 0.0);
    for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(data[i], 0.0) << "sigma " << i;
    EXPECT_EQ(data[5], 0.0);
    EXPECT_NEAR(data[3], (1.0 - ref::fdg_default) * 1e-12, 1e-12 * 1e-15) << "all gas neutral";
  }
}

TEST_F(KeldaEta, StrongAndWeakFieldLimits) {
  using namespace kelda;
  init();
  // electrons and two ions: n_e = n_1 + n_2
  const double rho = 1e-12, T = 100.0, n1 = 1e-3, n2 = 2e-3, n_e = n1 + n2;
  const std::array<double, 4> n_R{n1, n2, 0.0, 0.0};
  const ref::gas g = ref::gas_of(rho, T);
  auto of = [&](double B) {
    std::array<double, 3> e{};
    int ierr = -1;
    kelda_get_eta(e[0], e[1], e[2], B, rho, T, n_R, 0.0, ierr);
    EXPECT_EQ(ierr, 0) << B;
    return e;
  };
  // electrons tied to the field, ions not (beta_e >> 1 >> beta_i): eta_H = cB/(4 pi e n_e)
  // and eta_A = B^2/(4 pi rho_i nu_in)
  const double B = 1e-2, m1 = ref::ion_mass(1), m2 = ref::ion_mass(2);
  const double drag = m1 * n1 * ref::nu_ion(g, m1, g.rho_gas) + m2 * n2 * ref::nu_ion(g, m2, g.rho_gas);
  const std::array<double, 3> strong = of(B);
  EXPECT_NEAR(strong[1] / (ref::c * B / (4.0 * ref::pi * ref::qe * n_e)), 1.0, 0.02);
  EXPECT_NEAR(strong[2] / (B * B / (4.0 * ref::pi * drag)), 1.0, 0.05);
  // weak field (beta_e ~ 1e-3): eta_H grows as B and eta_A as B^2, eta_O stays
  const std::array<double, 3> w1 = of(1e-7), w2 = of(1e-6);
  EXPECT_NEAR(w2[1] / w1[1], 10.0, 1e-5);
  EXPECT_NEAR(w2[2] / w1[2], 100.0, 1e-4);
  EXPECT_NEAR(w2[0] / w1[0], 1.0, 1e-12);
}

TEST_F(KeldaEta, ThermalIonsAcrossTemperatures) {
  using namespace kelda;
  for (const bool electron_ion : {false, true}) {
    SetUp();
    ion_rays = false;
    mod_beta = electron_ion;
    init();
    const std::array<double, 4> n_R{};
    for (const double rho : {1e-9, 1e-6}) {
      // alkali metals only, then hydrogen and helium, with the electrons' Langevin cap at 5000 K
      for (const double T : {1000.0, 1500.0, 3000.0, 5000.0}) {
        const ref::gas g = ref::gas_of(rho, T);
        const double n_eT = ref::saha_electrons(g, T);
        // fields by the electrons' Hall parameter, 1e-6 to 30
        const double per_beta = ref::me * ref::c * ref::nu_electron(g, T, g.rho_gas) / ref::qe;
        for (const double B : {1e-6 * per_beta, 1e-3 * per_beta, 0.3 * per_beta, 3.0 * per_beta, 30.0 * per_beta}) {
          double ohm = 0.0, hall = 0.0, ambi = 0.0;
          std::array<double, ndata_out> data{};
          int ierr = -1;
          kelda_get_eta(ohm, hall, ambi, B, rho, T, n_R, n_eT, ierr, {.data_out = &data});
          ASSERT_EQ(ierr, 0);
          std::array<double, 12> none{};
          expect_reference(data, ohm, hall, ambi, reference(rho, T, B, none, n_eT, false, electron_ion),
                           "rho " + std::to_string(rho) + " T " + std::to_string(T) + " B " + std::to_string(B) +
                               (electron_ion ? " with electron-ion collisions" : ""));
        }
      }
    }
  }
}

TEST_F(KeldaEta, TermSwitchesAndDiagnostics) {
  using namespace kelda;
  init();
  const etas all = evaluate(1e-12, 1200.0, 0.01);
  ASSERT_EQ(all.ierr, 0);
  SetUp();
  use_hall = false;
  zeta_of_rho = true;
  init();
  const etas no_hall = evaluate(1e-12, 1200.0, 0.01);
  EXPECT_EQ(no_hall.hall, 0.0);
  EXPECT_GT(no_hall.ohm, 0.0);
  EXPECT_GT(no_hall.ambi, 0.0);
  // six elements: first ionisations in entries 17 to 22, second ones 23 to 26, the rate in 27
  EXPECT_GT(no_hall.data[16 + 5], 0.0);  // potassium, the easiest to ionise
  EXPECT_GT(no_hall.data[26], 0.0);
  EXPECT_LT(no_hall.data[26], zeta_cr_cgs + zeta_r_cgs);
  double thermal_ions = 0.0;
  for (int j = 1; j <= 6; ++j) thermal_ions += no_hall.data[static_cast<std::size_t>(15 + j)];
  EXPECT_NEAR(thermal_ions / no_hall.data[9], 1.0, 1e-12);
}

TEST_F(KeldaEta, AttenuatedCosmicRayRate) {
  using namespace kelda;
  zeta_of_rho = true;
  init();
  // columns from a tenth of the attenuation column to many of them
  for (const double rho : {1e-14, 1e-12, 1e-10}) {
    for (const double T : {20.0, 100.0}) {
      const etas e = evaluate(rho, T, 1e-3 * std::sqrt(rho / 1e-16));
      ASSERT_EQ(e.ierr, 0);
      const double zeta = ref::zeta_attenuated(ref::gas_of(rho, T), T);
      EXPECT_NEAR(e.data[26] / zeta, 1.0, 1e-12) << rho << " " << T;
    }
  }
}

TEST_F(KeldaEta, CodeUnitsGiveTheCgsResults) {
  using namespace kelda;
  struct point {
    double rho, T, B;
  };
  const point points[] = {{1e-12, 100.0, 1e-3}, {1e-9, 1500.0, 0.1}, {1e-14, 30.0, 1e-4}};
  struct model {
    bool mrn, electron_ion;
  };
  for (const model m : {model{false, false}, model{true, false}, model{false, true}}) {
    const bool mrn = m.mrn, electron_ion = m.electron_ion;
    struct result {
      std::array<double, 12> n_R{};
      double n_eT = 0.0;
      std::array<double, 3> eta{};
    };
    // au, solar mass, the orbital time unit, and a field unit of its own
    const double ud = 1.496e13, um = 1.989e33, ut = 5.0226e6, ub = 3.7e2;
    const double unit_density = um / (ud * ud * ud);
    auto run = [&](bool code_units, const point& p) {
      SetUp();
      g_cnst = !mrn;
      zeta_of_rho = true;
      mod_beta = electron_ion;  // the electron-ion collisions in the Hall parameters
      {
        captured_unit out(log_unit);
        EXPECT_EQ(code_units ? initialise(ut, ud, um, ub) : initialise(), 0);
      }
      const double rho = code_units ? p.rho / unit_density : p.rho, B = code_units ? p.B / ub : p.B;
      result r;
      const std::span<double> s(r.n_R.data(), static_cast<std::size_t>(2 + 2 * na));
      int ierr = -1;
      kelda_get_ion_n(rho, p.T, s, r.n_eT, ierr);
      EXPECT_EQ(ierr, 0);
      kelda_get_eta(r.eta[0], r.eta[1], r.eta[2], B, rho, p.T, s, r.n_eT, ierr);
      EXPECT_EQ(ierr, 0);
      // back to cgs: densities per cm^3 and coefficients in cm^2/s
      if (code_units) {
        for (double& n : r.n_R) n /= ud * ud * ud;
        r.n_eT /= ud * ud * ud;
        for (double& e : r.eta) e *= ud * ud / ut;
      }
      return r;
    };
    for (const point& p : points) {
      const result cgs = run(false, p), code = run(true, p);
      for (int i = 0; i < 2 + 2 * na; ++i) {
        const auto k = static_cast<std::size_t>(i);
        EXPECT_NEAR(code.n_R[k], cgs.n_R[k], 1e-7 * cgs.n_R[k]) << "n_R(" << i + 1 << ") mrn " << mrn << " rho " << p.rho;
      }
      EXPECT_NEAR(code.n_eT, cgs.n_eT, 1e-7 * cgs.n_eT) << p.rho;  // none in the cold points
      EXPECT_EQ(cgs.n_eT > 0.0, p.T > 1000.0) << p.rho;
      for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_NEAR(code.eta[i], cgs.eta[i], 1e-7 * std::abs(cgs.eta[i])) << i << " " << p.rho << " e-i " << electron_ion;
      }
    }
  }
}

TEST_F(KeldaEta, KeptStateIsTrustedOnlyWhenComplete) {
  using namespace kelda;
  init();
  const double rho = 1e-13, T = 50.0, B = 1e-3;
  std::array<double, 4> n_R{};
  double n_eT = 0.0;
  int ierr = 0;
  kelda_get_ion_n(rho, T, n_R, n_eT, ierr);
  etas kept;
  kelda_get_eta(kept.ohm, kept.hall, kept.ambi, B, rho, T, n_R, n_eT, kept.ierr);
  // zero ions are not trusted: the equilibrium is solved again from the grain entries
  std::array<double, 4> no_ions = n_R;
  no_ions[0] = no_ions[1] = 0.0;
  etas fresh;
  kelda_get_eta(fresh.ohm, fresh.hall, fresh.ambi, B, rho, T, no_ions, n_eT, fresh.ierr);
  EXPECT_EQ(fresh.ierr, 0);
  EXPECT_NEAR(fresh.ohm / kept.ohm, 1.0, 1e-6);
  EXPECT_NEAR(fresh.ambi / kept.ambi, 1.0, 1e-6);
  EXPECT_EQ(no_ions[0], 0.0);  // the kept state itself is not changed

  // more ion mass than gas: fully ionised, no coefficients
  std::array<double, 4> ionised{2.0 * rho / massj(inihr), 0.0, 0.0, 0.0};
  ionised[1] = ionised[0];
  etas full;
  kelda_get_eta(full.ohm, full.hall, full.ambi, B, rho, T, ionised, 0.0, full.ierr, {.data_out = &full.data});
  EXPECT_EQ(full.ohm, 0.0);
  EXPECT_EQ(full.hall, 0.0);
  EXPECT_EQ(full.ambi, 0.0);
  EXPECT_EQ(full.data[0], -1.0);
  EXPECT_EQ(full.data[1], -1.0);
  EXPECT_EQ(full.data[2], -1.0);
  EXPECT_EQ(full.data[3], 0.0);

  // ions carrying exactly the whole gas mass, the negative charge on grains (no electron
  // mass): no neutrals are left, which is fully ionised too
  SetUp();
  rho_is_rhogas = true;
  init();
  const double n1 = 0x1.0p-30, n2 = 0x1.0p-31;
  const std::array<double, 4> exact{n1, n2, n1 + 2.0 * n2, n2};  // ions balanced by the grains
  const double rho_ions = massj(inihr) * n1 + massj(inimr) * exact[1];
  etas edge;
  kelda_get_eta(edge.ohm, edge.hall, edge.ambi, B, rho_ions, T, exact, 0.0, edge.ierr, {.data_out = &edge.data});
  EXPECT_EQ(edge.data[5], 0.0);
  EXPECT_EQ(edge.ohm, 0.0);
  EXPECT_EQ(edge.data[0], -1.0);
  EXPECT_EQ(edge.data[3], 0.0);
}

}  // namespace
}  // namespace corvane
