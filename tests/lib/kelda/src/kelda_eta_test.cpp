// Resistivity coefficients: constant forms, degenerate inputs, the kept-state check and the
// conductivity relations behind the three coefficients.
#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "kelda_testing.hpp"
#include "lib/kelda/src/kelda_gas.hpp"
#include "lib/kelda/src/kelda_ionR.hpp"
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

TEST_F(KeldaEta, ConductivityRelations) {
  using namespace kelda;
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    init();
    for (const double rho : {1e-16, 1e-12, 1e-9}) {
      for (const double T : {20.0, 300.0, 1500.0}) {
        const double B = 1e-3 * std::sqrt(rho / 1e-16);
        const etas e = evaluate(rho, T, B);
        ASSERT_EQ(e.ierr, 0) << rho << " " << T;
        const double so = e.data[0], sh = e.data[1], sp = e.data[2];
        // eta_O = c^2/(4 pi sigma_O), eta_H = c^2 sigma_H/(4 pi sigma_perp^2),
        // eta_A = c^2/(4 pi) (sigma_P/sigma_perp^2 - 1/sigma_O), and never negative
        const double c2 = 7.152063698867061e19;
        const double perp2 = sh * sh + sp * sp;
        EXPECT_NEAR(e.ohm * so / c2, 1.0, 1e-12);
        EXPECT_NEAR(e.hall * perp2 / (c2 * sh), 1.0, 1e-12);
        EXPECT_GE(e.ambi, 0.0);
        EXPECT_NEAR(e.ambi / (c2 * (sp / perp2 - 1.0 / so)), 1.0, 1e-6);
        // the species behind them: electrons, neutral gas (less the ions) and neutral grains
        EXPECT_GT(e.data[5], 0.0);
        EXPECT_NEAR(e.data[3] / (rho * one_minus_fdg), 1.0, 1e-4);  // hot thin gas loses its alkali metals
        EXPECT_GT(e.data[12], 0.0);  // neutral grains
      }
    }
  }
}

TEST_F(KeldaEta, CoefficientsOfElectronsAndTwoIonsByHand) {
  using namespace kelda;
  ion_thermal = false;
  init();
  // a kept state of light and metallic ions with uncharged grains: n_e = n_1 + n_2
  const double rho = 1e-12, T = 100.0, n1 = 1e-3, n2 = 2e-3, n_e = n1 + n2;
  const std::array<double, 4> n_R{n1, n2, 0.0, 0.0};
  gas_state g;
  ASSERT_EQ(kelda_gas_state(rho, T, {}, g), 0);
  // collision frequencies with the neutrals: rho_n/(m_j + m_n) <sigma v>_j
  const double rho_n = g.rho_gas - mass_electron_cgs * n_e - massj(inihr) * n1 - massj(inimr) * n2;
  const double per_mass = rho_n / mass_proton_cgs;
  const double lt = std::log10(T);
  const double sv_e = 1e-9 * std::sqrt(T) *
                          ((0.535 + 0.203 * lt - 0.163 * lt * lt + 0.05 * lt * lt * lt) * g.mfrac(1) +
                           (2.841 + 0.093 * lt - 0.245 * lt * lt + 0.089 * lt * lt * lt) * g.mfrac(2)) +
                      massfrac_y * 0.428e-9 * std::sqrt(T);
  const double nu_e = per_mass / (massj_mp(ine) + g.mass_neutral_mp) * sv_e;
  double nu_i[3]{}, m_i[3]{};
  for (int i = 1; i <= 2; ++i) {
    nu_i[i] = per_mass / (massj_mp(1 + i) + g.mass_neutral_mp) *
              (sigmavirn(1, i) * g.mfrac(1) + sigmavirn(2, i) * g.mfrac(2) + sigmavirn(3, i));
    m_i[i] = massj_mp(1 + i) * mass_proton_cgs;
  }
  const double n_i[3] = {0.0, n1, n2};
  const double c2 = c * c / (4.0 * pi);
  // Ohmic: sigma_O = e^2 sum n/(m nu), whatever the field
  const double sigma_o =
      qe * qe * (n_e / (mass_electron_cgs * nu_e) + n1 / (m_i[1] * nu_i[1]) + n2 / (m_i[2] * nu_i[2]));
  struct coefficients {
    double ohm, hall, ambi;
  };
  auto of = [&](double B) {
    coefficients e{};
    int ierr = -1;
    kelda_get_eta(e.ohm, e.hall, e.ambi, B, rho, T, n_R, 0.0, ierr);
    EXPECT_EQ(ierr, 0) << B;
    return e;
  };
  for (const double B : {1e-6, 1e-3, 1e-1, 10.0}) {
    const coefficients e = of(B);
    // Hall parameters and the Pedersen and Hall conductivities
    const double b_e = qe * B / (mass_electron_cgs * c * nu_e);
    double s_p = qe * c / B * n_e * b_e / (1.0 + b_e * b_e), s_h = -qe * c / B * n_e / (1.0 + b_e * b_e);
    for (int i = 1; i <= 2; ++i) {
      const double b_i = qe * B / (m_i[i] * c * nu_i[i]);
      s_p += qe * c / B * n_i[i] * b_i / (1.0 + b_i * b_i);
      s_h += qe * c / B * n_i[i] / (1.0 + b_i * b_i);
    }
    const double perp2 = s_p * s_p + s_h * s_h;
    EXPECT_NEAR(e.ohm / (c2 / sigma_o), 1.0, 1e-10) << B;
    EXPECT_NEAR(e.hall / (c2 * s_h / perp2), 1.0, 1e-9) << B;
    EXPECT_NEAR(e.ambi / (c2 * (s_p / perp2 - 1.0 / sigma_o)), 1.0, 1e-6) << B;
  }
  // electrons tied to the field, ions not (beta_e >> 1 >> beta_i): eta_H = cB/(4 pi e n_e) and
  // eta_A = B^2/(4 pi rho_i nu_in)
  const double B = 1e-2;
  const coefficients strong = of(B);
  EXPECT_NEAR(strong.hall / (c * B / (4.0 * pi * qe * n_e)), 1.0, 0.02);
  EXPECT_NEAR(strong.ambi / (B * B / (4.0 * pi * (m_i[1] * n1 * nu_i[1] + m_i[2] * n2 * nu_i[2]))), 1.0, 0.05);
  // weak field (beta_e ~ 1e-3): eta_H grows as B and eta_A as B^2
  const coefficients w1 = of(1e-7), w2 = of(1e-6);
  EXPECT_NEAR(w2.hall / w1.hall, 10.0, 1e-5);
  EXPECT_NEAR(w2.ambi / w1.ambi, 100.0, 1e-4);
  EXPECT_NEAR(w2.ohm / w1.ohm, 1.0, 1e-12);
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
}

}  // namespace
}  // namespace corvane
