// Cosmic-ray ionisation equilibrium: converged solutions against the rate and neutrality
// equations, the fall-back paths, the grain-free limit, and the thermal electron density.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "kelda_reference.hpp"
#include "kelda_testing.hpp"
#include "lib/kelda/src/kelda_gas.hpp"
#include "lib/kelda/src/kelda_ionR.hpp"
#include "lib/kelda/src/kelda_nonideal.hpp"

namespace corvane {
namespace {

using kelda_testing::captured_unit;
using kelda_testing::log_unit;

class KeldaEquilibrium : public kelda_testing::KeldaState {
 protected:
  void init() {
    captured_unit out(log_unit);
    ASSERT_EQ(initialise(), 0);
  }
};

namespace ref = kelda_reference;

// Largest relative residual of the balance equations at a solution n_R, each residual taken
// relative to the largest of its own terms, with the rates, grains and composition of the
// independent evaluation. Neutral grains are the bin total less the charged ones.
double worst_residual(std::span<const double> n_R, double T, double rho, bool mrn, double zeta) {
  const std::vector<ref::grain_bin> bins = ref::grains(rho, mrn);
  const double ni[3] = {0.0, n_R[0], n_R[1]};
  double n_e = ni[1] + ni[2];
  for (std::size_t k = 1; k <= bins.size(); ++k) n_e += n_R[2 * k + 1] - n_R[2 * k];
  const double rho_gas = (1.0 - ref::fdg_default) * rho;
  const double n_n = (rho_gas - ref::me * n_e - ref::ion_mass(1) * ni[1] - ref::ion_mass(2) * ni[2]) / (ref::solar().mu * ref::mp);
  double worst = 0.0;
  auto judge = [&worst](std::initializer_list<double> terms) {
    double sum = 0.0, scale = 0.0;
    for (double t : terms) {
      sum += t;
      scale = std::max(scale, std::abs(t));
    }
    worst = std::max(worst, std::abs(sum) / scale);
  };
  auto ig = [&](int z, int j, std::size_t k) { return ref::capture(bins[k - 1].a, ref::ion_mass(j), T, z, 1); };
  auto eg = [&](int z, std::size_t k) { return ref::capture(bins[k - 1].a, ref::me, T, z, -1); };
  for (int j = 1; j <= 2; ++j) {
    double capture = 0.0;
    for (std::size_t k = 1; k <= bins.size(); ++k) {
      const double gm = n_R[2 * k], gp = n_R[2 * k + 1], g0 = bins[k - 1].n - gm - gp;
      capture += ig(-1, j, k) * gm + ig(0, j, k) * g0 + ig(1, j, k) * gp;
    }
    // made by ionisation of the neutrals, lost by recombination and capture on grains
    judge({zeta * n_n, -ref::recombination(j, T) * n_e * ni[j], -ni[j] * capture});
  }
  for (std::size_t k = 1; k <= bins.size(); ++k) {
    const double gm = n_R[2 * k], gp = n_R[2 * k + 1], g0 = bins[k - 1].n - gm - gp;
    // negative grains: made by electron capture on neutrals, lost by ion capture and further electrons
    judge({n_e * eg(0, k) * g0, -n_e * eg(-1, k) * gm, -gm * (ig(-1, 1, k) * ni[1] + ig(-1, 2, k) * ni[2])});
    judge({ni[1] * ig(0, 1, k) * g0, ni[2] * ig(0, 2, k) * g0, -(ni[1] * ig(1, 1, k) + ni[2] * ig(1, 2, k)) * gp,
           -eg(1, k) * n_e * gp});
  }
  return worst;
}

TEST_F(KeldaEquilibrium, ConvergedSolutionsSatisfyTheRateEquations) {
  using namespace kelda;
  struct model {
    bool mrn, attenuated;
  };
  for (const model m : {model{false, false}, model{true, false}, model{false, true}, model{true, true}}) {
    SetUp();
    g_cnst = !m.mrn;
    zeta_of_rho = m.attenuated;
    init();
    for (const double rho : {1e-18, 1e-14, 1e-12, 1e-10, 1e-7}) {
      for (const double T : {10.0, 150.0, 1500.0}) {
        std::array<double, 2 + 2 * na_max> n_R{};
        const std::span<double> s(n_R.data(), static_cast<std::size_t>(2 + 2 * na));
        double n_e = 0.0;
        int ierr = -1;
        double f_b = -1.0;
        kelda_get_ion_n(rho, T, s, n_e, ierr, {.f_bdust_out = &f_b});
        ASSERT_EQ(ierr, 0) << rho << " " << T;
        EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](double v) { return v >= 0.0; }));
        EXPECT_GT(f_b, 0.0);
        EXPECT_LE(f_b, 1.0);
        const double zeta = m.attenuated ? ref::zeta_attenuated(ref::gas_of(rho, T), T) : ref::zeta_default;
        // the electrons follow from the charges by a difference that loses digits where the
        // grains hold most of them (dense gas)
        EXPECT_LT(worst_residual(s, T, rho, m.mrn, zeta), 1e-5)
            << "mrn " << m.mrn << " attenuated " << m.attenuated << " rho " << rho << " T " << T;
        // the charged fraction of the grains over all bins, with the bin totals of the
        // size distribution
        const std::vector<ref::grain_bin> bins = ref::grains(rho, m.mrn);
        double charged = 0.0, total = 0.0;
        for (std::size_t k = 1; k <= bins.size(); ++k) {
          charged += s[2 * k] + s[2 * k + 1];
          total += bins[k - 1].n;
        }
        EXPECT_NEAR(f_b / (charged / total), 1.0, 1e-6) << "mrn " << m.mrn << " rho " << rho << " T " << T;
      }
    }
  }
}

TEST_F(KeldaEquilibrium, CaptureAndRecombinationRates) {
  using namespace kelda;
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    init();
    const std::vector<ref::grain_bin> bins = ref::grains(1.0, mrn);
    for (const double T : {10.0, 100.0, 1000.0, 3000.0}) {
      capture_rates r;
      kelda_ionT_calc_k(T, r);
      for (int k = 1; k <= na; ++k) {
        const double a = bins[static_cast<std::size_t>(k - 1)].a;
        for (int z = -1; z <= 1; ++z) {
          for (int j = 1; j <= 2; ++j) {
            EXPECT_NEAR(r.ig(z, j, k) / ref::capture(a, ref::ion_mass(j), T, z, 1), 1.0, 1e-9)
                << "ion " << j << " on Z = " << z << " bin " << k << " T " << T;
          }
          EXPECT_NEAR(r.eg(z, k) / ref::capture(a, ref::me, T, z, -1), 1.0, 1e-9)
              << "electron on Z = " << z << " bin " << k << " T " << T;
        }
      }
      for (int j = 1; j <= 2; ++j) EXPECT_NEAR(r.ei(j) / ref::recombination(j, T), 1.0, 1e-9) << j << " T " << T;
    }
  }
}

TEST_F(KeldaEquilibrium, SolutionAsGuessComesBackUnchanged) {
  using namespace kelda;
  init();
  const double rho = 1e-12, T = 50.0;
  std::array<double, 4> n_R{};
  double n_e = 0.0;
  int ierr = 0;
  kelda_get_ion_n(rho, T, n_R, n_e, ierr);
  const std::array<double, 4> first = n_R;
  double n_e_out = 0.0, f_b = 0.0;
  kelda_ionR_get_n(n_R, T, rho * one_minus_fdg, rho * mass_neutral_cold1, fdg, zeta0, n_e_out, f_b, ierr);
  EXPECT_EQ(ierr, 0);
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(n_R[i] / first[i], 1.0, 1e-8) << i;
  EXPECT_NEAR(n_e_out / kelda_ionR_get_ne(n_R), 1.0, 1e-8);
}

// Newton's iteration with the exact Jacobian converges quadratically: once an update is
// below the tolerance the solution is the root to round-off, so solving again from it moves
// no entry beyond round-off, and no state needs the fall-back.
TEST_F(KeldaEquilibrium, ConvergedSolutionIsTheRootToRoundOff) {
  using namespace kelda;
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    warn_verbose = true;
    init();
    for (const double rho : {1e-14, 1e-12, 1e-10}) {
      for (const double T : {20.0, 100.0, 600.0}) {
        std::array<double, 2 + 2 * na_max> n_R{};
        const std::span<double> s(n_R.data(), static_cast<std::size_t>(2 + 2 * na));
        double n_eT = 0.0;
        int ierr = -1;
        kelda_get_ion_n(rho, T, s, n_eT, ierr);
        ASSERT_EQ(ierr, 0) << "mrn " << mrn << " rho " << rho << " T " << T;
        const std::array<double, 2 + 2 * na_max> first = n_R;
        double n_e = 0.0, f_b = 0.0;
        kelda_ionR_get_n(s, T, rho * one_minus_fdg, rho * mass_neutral_cold1, fdg, zeta0, n_e, f_b, ierr);
        ASSERT_EQ(ierr, 0);
        for (std::size_t i = 0; i < s.size(); ++i) {
          EXPECT_NEAR(n_R[i] / first[i], 1.0, 1e-12) << i << " mrn " << mrn << " rho " << rho << " T " << T;
        }
      }
    }
  }
}

TEST_F(KeldaEquilibrium, FallBackOnSingularJacobianAndOnNonConvergence) {
  using namespace kelda;
  warn_verbose = true;
  init();
  // no gas and no ionisation: every row of the Jacobian is zero, from either guess
  std::array<double, 4> n_R{};
  double n_e = -1.0, f_b = -1.0;
  int ierr = 0;
  kelda_ionR_get_n(n_R, 100.0, 0.0, 0.0, fdg, 0.0, n_e, f_b, ierr);
  EXPECT_EQ(ierr, ierr_zave);
  EXPECT_EQ(n_e, 0.0);
  EXPECT_EQ(f_b, 0.0);

  // an ionisation rate that is not a number never converges: both phases run out, and so
  // does the average-charge iteration
  ierr = 0;
  n_R = {1.0, 1.0, 1.0, 1.0};
  kelda_ionR_get_n(n_R, 100.0, 1e-12, 1e-12 * mass_neutral_cold1, fdg, std::numeric_limits<double>::quiet_NaN(), n_e,
                   f_b, ierr);
  EXPECT_TRUE(code_present(ierr, ierr_zave));
  EXPECT_TRUE(code_present(ierr, ierr_nrconv));

  // with quiet warnings a successful fall-back adds nothing
  warn_verbose = false;
  ierr = 0;
  n_R = {};
  kelda_ionR_get_n(n_R, 100.0, 0.0, 0.0, fdg, 0.0, n_e, f_b, ierr);
  EXPECT_EQ(ierr, 0);
}

TEST_F(KeldaEquilibrium, AverageChargeMethodWhereGrainsDominate) {
  using namespace kelda;
  init();
  struct row {
    double rho, T;
    bool valid;  // grains remove the charges (dense gas); otherwise the method flags itself
  };
  for (const row& c : {row{1e-10, 100.0, true}, row{1e-8, 1000.0, true}, row{1e-16, 1000.0, false}}) {
    const double rho_gas = c.rho * one_minus_fdg, n0 = rho_gas * mass_neutral_cold1;
    std::array<double, 4> n_R{};
    double n_eT = 0.0;
    int ierr = 0;
    kelda_get_ion_n(c.rho, c.T, n_R, n_eT, ierr);
    ASSERT_EQ(ierr, 0);

    capture_rates r;
    kelda_ionT_calc_k(c.T, r);
    const std::array<double, 1> n_grain{n_grain_coef(1) * c.rho * mass_neutral_cold1};
    std::array<double, 4> z_R{};
    double n_e = 0.0, f_b = 0.0;
    kelda_ionR_get_n_via_zave(z_R, n_e, n0, n_grain, c.T, zeta0, r, f_b, ierr);
    // each bin's pair of charged grains balances the ions and electrons
    EXPECT_NEAR(z_R[2] - z_R[3], z_R[0] + z_R[1] - n_e, 1e-9 * std::max(z_R[2], z_R[0]));
    if (c.valid) {
      // The average charge Z (in units of e) where every grain captures ions at
      // k_0 (1 - e^2 Z/(a k T)) and electrons at k_0 exp(e^2 Z/(a k T)), each species'
      // density being its ionisation rate over its capture rate, n = zeta n0 / (k n_g), and the
      // gas neutral, n_1 + n_2 + Z n_g = n_e: found here by bisection. Then the grain
      // populations: capture balances at Z, and the positive population averaged with what
      // neutrality asks of the negative one.
      const ref::grain_bin b = ref::grains(c.rho, false)[0];
      const double m1 = ref::ion_mass(1), m2 = ref::ion_mass(2), ng = n_grain[0];
      const double coulomb = ref::qe * ref::qe / (b.a * ref::kb * c.T);
      auto ig = [&](int zg, double m) { return ref::capture(b.a, m, c.T, zg, 1); };
      auto eg = [&](int zg) { return ref::capture(b.a, ref::me, c.T, zg, -1); };
      const auto ion = [&](double m, double zz) { return zeta0 * n0 / (ig(0, m) * (1.0 - coulomb * zz) * ng); };
      const auto electrons = [&](double zz) { return zeta0 * n0 / (eg(0) * std::exp(coulomb * zz) * ng); };
      const auto net = [&](double zz) { return ion(m1, zz) + ion(m2, zz) + zz * ng - electrons(zz); };
      double lo = -1.0e3, hi = 0.0;  // net(lo) < 0 < net(hi)
      ASSERT_LT(net(lo), 0.0);
      ASSERT_GT(net(hi), 0.0);
      for (int it = 0; it < 200; ++it) (net(0.5 * (lo + hi)) > 0.0 ? hi : lo) = 0.5 * (lo + hi);
      const double z = 0.5 * (lo + hi);
      const double n1 = ion(m1, z), n2 = ion(m2, z), ne = electrons(z);
      EXPECT_NEAR(z_R[0] / n1, 1.0, 1e-6) << c.rho;
      EXPECT_NEAR(z_R[1] / n2, 1.0, 1e-6) << c.rho;
      EXPECT_NEAR(n_e / ne, 1.0, 1e-6) << c.rho;
      const double dm = ig(-1, m1) * n1 + ig(-1, m2) * n2 + (2.0 * eg(0) + eg(-1)) * ne;
      const double dp = (2.0 * ig(0, m1) + ig(1, m1)) * n1 + (2.0 * ig(0, m2) + ig(1, m2)) * n2 + eg(1) * ne;
      const double gm = eg(0) * (1.0 + z) * ne * ng / dm;
      const double gp = (ig(0, m1) * n1 + ig(0, m2) * n2) * (1.0 - z) * ng / dp;
      const double excess = ne - n1 - n2;
      const double gp_c = 0.5 * gp + 0.5 * (gm + excess);
      EXPECT_LT(z, 0.0) << c.rho;
      EXPECT_NEAR(z_R[3] / gp_c, 1.0, 1e-6) << c.rho;
      EXPECT_NEAR(z_R[2] / (gp_c - excess), 1.0, 1e-6) << c.rho;
      EXPECT_EQ(ierr, 0) << c.rho;
      for (int i = 0; i < 2; ++i) {
        EXPECT_GT(z_R[i], 0.5 * n_R[i]) << c.rho;
        EXPECT_LT(z_R[i], 2.0 * n_R[i]) << c.rho;
      }
      EXPECT_GE(f_b, 0.0);
      EXPECT_LE(f_b, 1.0);
    } else {
      EXPECT_TRUE(code_present(ierr, ierr_nrle0)) << "negative grain populations are reported";
      EXPECT_LT(std::min(z_R[2], z_R[3]), 0.0);
    }
  }
}

TEST_F(KeldaEquilibrium, AverageChargeMethodKeepsTheGasNeutral) {
  using namespace kelda;
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    init();
    for (const double rho : {1e-16, 1e-12, 1e-10, 1e-8}) {
      for (const double T : {30.0, 300.0, 1000.0}) {
        capture_rates r;
        kelda_ionT_calc_k(T, r);
        std::vector<double> n_grain;
        for (const ref::grain_bin& b : ref::grains(rho, mrn)) n_grain.push_back(b.n);
        const double n0 = (1.0 - fdg) * rho / (ref::solar().mu * ref::mp);
        std::array<double, 12> n_R{};
        const std::span<double> s(n_R.data(), static_cast<std::size_t>(2 + 2 * na));
        double n_e = 0.0, f_b = 0.0;
        int ierr = 0;
        kelda_ionR_get_n_via_zave(s, n_e, n0, n_grain, T, zeta0, r, f_b, ierr);
        // ions and positive grains against electrons and negative grains
        double positive = s[0] + s[1], negative = n_e;
        for (int k = 1; k <= na; ++k) {
          negative += s[static_cast<std::size_t>(2 * k)];
          positive += s[static_cast<std::size_t>(2 * k + 1)];
        }
        EXPECT_NEAR(positive / negative, 1.0, 1e-9) << "bins " << na << " rho " << rho << " T " << T;
        if (ierr == 0) {
          EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](double v) { return v >= 0.0; })) << rho << " " << T;
        }
      }
    }
  }
}

// At 10 g/cm^3 the charged grains outnumber the ions by 1e14 and the free electrons by 1e16:
// the ions' and electrons' charge is less than one unit in the last place of a grain density.
// The fall-back's state is then neutral to the resolution of the grain densities, which is
// all that doubles can hold: the net charge is a few roundings of the largest of them.
TEST_F(KeldaEquilibrium, DenseGasIsNeutralToTheResolutionOfItsGrainDensities) {
  using namespace kelda;
  g_cnst = false;
  warn_verbose = true;
  init();
  const double rho = 10.0;
  for (const double T : {80.0, 320.0, 1280.0}) {
    std::vector<double> n_R(static_cast<std::size_t>(2 + 2 * na), 0.0);
    double n_eT = 0.0, f_b = 0.0;
    int ierr = -1;
    kelda_get_ion_n(rho, T, n_R, n_eT, ierr, {.f_bdust_out = &f_b});
    EXPECT_TRUE(code_present(ierr, ierr_zave)) << T;
    // the electrons of the same state, from the solver itself
    std::vector<double> again = n_R;
    double n_e = 0.0, f_again = 0.0;
    int ierr_again = 0;
    const double rho_gas = rho * one_minus_fdg;
    kelda_ionR_get_n(again, T, rho_gas, rho * mass_neutral_cold1, fdg, zeta0, n_e, f_again, ierr_again);
    double net = again[0] + again[1] - n_e, largest = 0.0;
    for (int k = 1; k <= na; ++k) {
      const double gm = again[static_cast<std::size_t>(2 * k)], gp = again[static_cast<std::size_t>(2 * k + 1)];
      net += gp - gm;
      largest = std::max({largest, gm, gp});
    }
    EXPECT_GT(largest, 1e12 * (again[0] + again[1])) << T;
    EXPECT_LE(std::abs(net), 4.0 * na * std::numeric_limits<double>::epsilon() * largest) << T;
    EXPECT_GT(n_e, 0.0) << T;
  }
}

TEST_F(KeldaEquilibrium, LowDustLimitIsTheGasPhaseBalance) {
  using namespace kelda;
  // without grains zeta n_n = k_ei(j) n_e n_i(j) for both ions and n_e = n_i(1) + n_i(2)
  const double rho = 1e-13, T = 80.0;
  auto closed_form = [&] {
    const double n_n = rho * (1.0 - fdg) / (ref::solar().mu * ref::mp);  // the ionised share is negligible
    return std::sqrt(ref::zeta_default * n_n * (1.0 / ref::recombination(1, T) + 1.0 / ref::recombination(2, T)));
  };
  double previous = 1.0;
  for (const double f : {1e-4, 1e-6, 1e-8}) {
    SetUp();
    fdg = f;
    init();
    std::array<double, 4> n_R{};
    double n_eT = 0.0;
    int ierr = 0;
    kelda_get_ion_n(rho, T, n_R, n_eT, ierr);
    ASSERT_EQ(ierr, 0) << f;
    const double rel = std::abs(kelda_ionR_get_ne(n_R) / closed_form() - 1.0);
    EXPECT_LT(rel, previous) << f;  // tends to the limit as the dust goes
    previous = rel;
  }
  EXPECT_LT(previous, 1e-3);

  // no dust at all: the fall-back's grain-free balance is the closed form itself
  SetUp();
  fdg = 0.0;
  init();
  capture_rates r;
  kelda_ionT_calc_k(T, r);
  std::array<double, 4> n_R{};
  double n_e = 0.0, f_b = -1.0;
  int ierr = 0;
  const double n0 = rho * mass_neutral_cold1;
  kelda_ionR_get_n_via_zave(n_R, n_e, n0, std::array<double, 1>{0.0}, T, zeta0, r, f_b, ierr);
  EXPECT_NEAR(n_e / closed_form(), 1.0, 1e-12);
  EXPECT_DOUBLE_EQ(n_R[0] + n_R[1], n_e);
  EXPECT_EQ(f_b, 0.0);
}

TEST_F(KeldaEquilibrium, SpeciesDensitiesEdgeCases) {
  using namespace kelda;
  init();
  std::array<double, 4> n_R{1, 2, 3, 4};
  double n_e = 5.0;
  int ierr = 0;
  kelda_get_ion_n(1e-12, 0.0, n_R, n_e, ierr);
  EXPECT_EQ(ierr, ierr_t);
  EXPECT_EQ(n_R, (std::array<double, 4>{}));
  EXPECT_EQ(n_e, 0.0);

  // a call that needs the dust fraction and does not give it: the same code from both
  // entries, with gas and without, the kept state as it was and no charged grains
  use_fdg_in = true;
  for (const double rho : {1e-12, 0.0}) {
    n_R = {1, 2, 3, 4};
    double f_b = 9.0;
    kelda_get_ion_n(rho, 100.0, n_R, n_e, ierr, {.f_bdust_out = &f_b});
    EXPECT_EQ(ierr, ierr_fdg_in) << rho;
    EXPECT_EQ(n_R, (std::array<double, 4>{1, 2, 3, 4})) << rho;
    EXPECT_EQ(f_b, 0.0) << rho;
    double ohm = -1.0, hall = -1.0, ambi = -1.0;
    kelda_get_eta(ohm, hall, ambi, 1e-3, rho, 100.0, n_R, 0.0, ierr);
    EXPECT_EQ(ierr, ierr_fdg_in) << rho;
  }
  use_fdg_in = false;

  // thermal ionisation alone leaves n_R as it is
  SetUp();
  ion_rays = false;
  init();
  n_R = {1, 2, 3, 4};
  n_e = 0.0;
  kelda_get_ion_n(1e-10, 1500.0, n_R, n_e, ierr);
  EXPECT_EQ(ierr, 0);
  EXPECT_EQ(n_R, (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_GT(n_e, 0.0);
}

TEST_F(KeldaEquilibrium, InvalidStatesAreRefusedWithZeroOutputs) {
  using namespace kelda;
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  struct row {
    const char* what;
    double rho, T;
    std::size_t n_R_size;
    int ierr;  // of both entries
  };
  const row rows[] = {
      {"negative density", -1e-12, 100.0, 4, ierr_rho},
      {"density not a number", nan, 100.0, 4, ierr_rho},
      {"infinite density", inf, 100.0, 12, ierr_rho},
      {"negative density at T = 0", -1e-12, 0.0, 4, ierr_rho},
      {"n_R of three", 1e-12, 100.0, 3, ierr_nrlen},
      {"n_R of none and a negative density", -1.0, 100.0, 0, ierr_nrlen + ierr_rho},
      {"infinite temperature", 1e-12, inf, 4, ierr_t_nonfinite},
      {"temperature not a number", 1e-12, nan, 12, ierr_t_nonfinite},
      {"temperature of minus infinity", 1e-12, -inf, 4, ierr_t_nonfinite},
      {"no gas at an infinite temperature", 0.0, inf, 4, ierr_t_nonfinite},
      {"density and temperature not numbers", nan, nan, 4, ierr_rho + ierr_t_nonfinite},
      {"no gas", 0.0, 100.0, 4, 0},
  };
  for (const bool mrn : {false, true}) {
    SetUp();
    g_cnst = !mrn;
    init();
    for (const row& r : rows) {
      std::vector<double> n_R(r.n_R_size, 7.0);
      double n_eT = 5.0, f_b = 9.0;
      int ierr = -1;
      kelda_get_ion_n(r.rho, r.T, n_R, n_eT, ierr, {.f_bdust_out = &f_b});
      EXPECT_EQ(ierr, r.ierr) << r.what;
      EXPECT_TRUE(std::all_of(n_R.begin(), n_R.end(), [](double v) { return v == 0.0; })) << r.what;
      EXPECT_EQ(n_eT, 0.0) << r.what;
      EXPECT_EQ(f_b, 0.0) << r.what;

      std::vector<double> kept(r.n_R_size, 1e-3);
      double ohm = -1.0, hall = -1.0, ambi = -1.0;
      std::array<double, ndata_out> data{};
      data.fill(5.0);
      kelda_get_eta(ohm, hall, ambi, 1e-3, r.rho, r.T, kept, 1e-3, ierr, {.data_out = &data});
      EXPECT_EQ(ierr, r.ierr) << r.what;
      EXPECT_EQ(ohm, 0.0) << r.what;
      EXPECT_EQ(hall, 0.0) << r.what;
      EXPECT_EQ(ambi, 0.0) << r.what;
      EXPECT_EQ(data, (std::array<double, ndata_out>{})) << r.what;
      int decoded = ierr;
      captured_unit out(log_unit);
      kelda_translate_error(decoded);
      EXPECT_EQ(decoded, r.ierr) << "the refusals are fatal: " << r.what;
    }
  }
  // a field strength that is not finite is refused by the coefficients, alone or with others
  struct field_row {
    double rho, T, B;
    int ierr;
  };
  SetUp();
  init();
  for (const field_row& r : {field_row{1e-12, 100.0, inf, ierr_b_nonfinite}, field_row{1e-12, 100.0, nan, ierr_b_nonfinite},
                             field_row{1e-12, 100.0, -inf, ierr_b_nonfinite},
                             field_row{1e-12, nan, nan, ierr_t_nonfinite + ierr_b_nonfinite},
                             field_row{-1.0, 100.0, inf, ierr_rho + ierr_b_nonfinite}}) {
    std::array<double, 4> kept{1e-3, 1e-3, 1e-3, 1e-3};
    double ohm = -1.0, hall = -1.0, ambi = -1.0;
    std::array<double, ndata_out> data{};
    data.fill(5.0);
    int ierr = -1;
    kelda_get_eta(ohm, hall, ambi, r.B, r.rho, r.T, kept, 1e-3, ierr, {.data_out = &data});
    EXPECT_EQ(ierr, r.ierr) << r.B << " " << r.T;
    EXPECT_EQ(ohm, 0.0);
    EXPECT_EQ(hall, 0.0);
    EXPECT_EQ(ambi, 0.0);
    EXPECT_EQ(data, (std::array<double, ndata_out>{}));
    EXPECT_EQ(kept, (std::array<double, 4>{1e-3, 1e-3, 1e-3, 1e-3}));
    int decoded = ierr;
    captured_unit out(log_unit);
    kelda_translate_error(decoded);
    EXPECT_EQ(decoded, r.ierr) << "the refusals are fatal";
  }
  // constant coefficients of types 1 and 2 divide by a power of the density; type 3 does not
  for (const int type : {icnstphys, icnstsemi, icnst}) {
    SetUp();
    eta_constant = true;
    eta_const_type = type;
    init();
    std::array<double, 4> kept{};
    for (const double rho : {-1e-12, nan}) {
      double ohm = -1.0, hall = -1.0, ambi = -1.0;
      int ierr = -1;
      kelda_get_eta(ohm, hall, ambi, 1e-3, rho, 100.0, kept, 0.0, ierr);
      EXPECT_EQ(ierr, type == icnst ? 0 : ierr_rho) << type;
      EXPECT_EQ(ohm, type == icnst ? eta_ohm_cnst : 0.0) << type;
      EXPECT_EQ(ambi, type == icnst ? eta_ambi_cnst : 0.0) << type;
    }
  }
}

TEST_F(KeldaEquilibrium, NoIonisationLeavesNoChargesWithoutACode) {
  using namespace kelda;
  struct row {
    const char* what;
    bool mrn, attenuated;
    double rho, T;
  };
  // a zero rate, or an attenuated rate without radionuclides that vanishes in dense gas
  for (const row& c : {row{"zeta = 0", false, false, 1e-12, 100.0}, row{"zeta = 0, MRN", true, false, 1e-12, 100.0},
                       row{"zeta = 0, thermal electrons", false, false, 1e-9, 1500.0},
                       row{"attenuated to zero", false, true, 1e-3, 1000.0}}) {
    SetUp();
    g_cnst = !c.mrn;
    zeta_cgs = 0.0;
    zeta_of_rho = c.attenuated;
    zeta_r_cgs = 0.0;
    init();
    std::array<double, 12> n_R{};
    const std::span<double> s(n_R.data(), static_cast<std::size_t>(2 + 2 * na));
    double n_eT = 0.0, f_b = -1.0;
    int ierr = -1;
    kelda_get_ion_n(c.rho, c.T, s, n_eT, ierr, {.f_bdust_out = &f_b});
    EXPECT_EQ(ierr, 0) << c.what;
    EXPECT_TRUE(std::all_of(s.begin(), s.end(), [](double v) { return v == 0.0; })) << c.what;
    EXPECT_EQ(f_b, 0.0) << c.what;
    double ohm = -1.0, hall = -1.0, ambi = -1.0;
    kelda_get_eta(ohm, hall, ambi, 1e-3, c.rho, c.T, s, n_eT, ierr);
    EXPECT_EQ(ierr, 0) << c.what;
    EXPECT_TRUE(std::isfinite(ohm) && std::isfinite(hall) && std::isfinite(ambi)) << c.what;
    if (c.T > 1000.0) {  // the thermal electrons still conduct
      EXPECT_GT(n_eT, 0.0) << c.what;
      EXPECT_GT(ohm, 0.0) << c.what;
    }
  }
}

TEST_F(KeldaEquilibrium, CompactAndFullLayoutsOfFiveBins) {
  using namespace kelda;
  g_cnst = false;
  init();
  std::array<double, 12> full{};
  std::array<double, 4> compact{};
  double ne_full = 0.0, ne_compact = 0.0;
  int ierr = 0;
  kelda_get_ion_n(1e-12, 100.0, full, ne_full, ierr);
  ASSERT_EQ(ierr, 0);
  kelda_get_ion_n(1e-12, 100.0, compact, ne_compact, ierr);
  ASSERT_EQ(ierr, 0);
  double gm = 0.0, gp = 0.0;
  for (int k = 1; k <= 5; ++k) {
    gm += full[static_cast<std::size_t>(2 * k)];
    gp += full[static_cast<std::size_t>(2 * k + 1)];
  }
  // the same equilibrium, summed over the bins
  EXPECT_NEAR(compact[0] / full[0], 1.0, 1e-6);
  EXPECT_NEAR(compact[2] / gm, 1.0, 1e-6);
  EXPECT_NEAR(compact[3] / gp, 1.0, 1e-6);
}

TEST_F(KeldaEquilibrium, ThermalElectronsSatisfySaha) {
  using namespace kelda;
  ion_rays = false;
  init();
  // from the alkali metals alone (800 K) to hydrogen and helium joining in (5000 K), in
  // thin and dense gas; hot dense gas also dissociates part of its molecules
  for (const double rho : {1e-12, 1e-9, 1e-6}) {
    for (const double T : {800.0, 1500.0, 3000.0, 5000.0}) {
      const double n_saha = ref::saha_electrons(ref::gas_of(rho, T), T);
      for (const double start : {0.0, 1e30}) {  // no previous value, and one far above the answer
        std::array<double, 4> n_R{};
        double n_e = start;
        int ierr = -1;
        kelda_get_ion_n(rho, T, n_R, n_e, ierr);
        EXPECT_EQ(ierr, 0);
        EXPECT_NEAR(n_e / n_saha, 1.0, 1e-6) << "rho " << rho << " T " << T << " from " << start;
      }
    }
  }
}

// Hydrogen and helium alone (mass-fraction composition) just above the threshold of thermal
// ionisation: Saha's law, n_e^2 = sum of n_j S_j(T) while n_e >> S_j, leaves almost no free
// electrons, bounded by the number of nuclei times the largest Saha factor, from any start.
TEST_F(KeldaEquilibrium, ThermalElectronsOfHydrogenAndHeliumNearThreshold) {
  using namespace kelda;
  ion_rays = false;
  use_massfrac = true;
  init();
  for (const double rho : {1e-12, 1e-9, 1e-6}) {
    for (const double T : {800.0, 1000.0}) {
      double s_max = 0.0;
      for (int j = 1; j <= 3; ++j) s_max = std::max(s_max, ref::saha(1, j, T));
      const double bound = std::sqrt(rho / ref::mp * s_max);
      for (const double start : {0.0, 1e5, 1e30}) {
        std::array<double, 4> n_R{};
        double n_e = start;
        int ierr = -1;
        kelda_get_ion_n(rho, T, n_R, n_e, ierr);
        EXPECT_EQ(ierr, 0) << "rho " << rho << " T " << T << " from " << start;
        EXPECT_GE(n_e, 0.0);
        EXPECT_LE(n_e, bound) << "rho " << rho << " T " << T << " from " << start;
      }
    }
  }
}

TEST_F(KeldaEquilibrium, HydrogenDissociation) {
  using namespace kelda;
  init();
  gas_state g;
  ASSERT_EQ(kelda_gas_state(1e-12, 10.0, {}, g), 0);  // cold: molecules only
  EXPECT_EQ(g.afrac(1), 0.5 * abundancej(ih));
  EXPECT_EQ(g.afrac(2), 0.0);
  EXPECT_NEAR(g.mass_neutral_mp, meanmolmass, 1e-12);
  ASSERT_EQ(kelda_gas_state(1e-12, 1e5, {}, g), 0);  // hot: atoms only
  EXPECT_EQ(g.afrac(1), 0.0);
  EXPECT_EQ(g.afrac(2), abundancej(ih));
  ASSERT_EQ(kelda_gas_state(1e-9, 2500.0, {}, g), 0);  // in between, atoms and molecules share the hydrogen
  EXPECT_GT(g.x_atomic, 0.0);
  EXPECT_LT(g.x_atomic, 1.0);
  EXPECT_NEAR(2.0 * g.afrac(1) + g.afrac(2), abundancej(ih), 1e-15);

  SetUp();
  use_fdg_in = true;
  init();
  ASSERT_EQ(kelda_gas_state(1.0, 10.0, 2.0, g), 0);
  EXPECT_EQ(g.fdg_local, fdg_max);
  ASSERT_EQ(kelda_gas_state(1.0, 10.0, 0.0, g), 0);
  EXPECT_EQ(g.fdg_local, fdg_min);
  EXPECT_EQ(kelda_gas_state(1.0, 10.0, std::nullopt, g), ierr_fdg_in);
  // a dust fraction that is not a number is refused like a missing one, by both entries
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(kelda_gas_state(1.0, 10.0, nan, g), ierr_fdg_in);
  std::array<double, 4> n_R{1, 2, 3, 4};
  double n_eT = 5.0, ohm = -1.0, hall = -1.0, ambi = -1.0;
  int ierr = 0;
  kelda_get_ion_n(1e-12, 1200.0, n_R, n_eT, ierr, {.fdg_in = nan});
  EXPECT_EQ(ierr, ierr_fdg_in);
  EXPECT_EQ(n_R, (std::array<double, 4>{1, 2, 3, 4}));
  EXPECT_EQ(n_eT, 5.0);
  kelda_get_eta(ohm, hall, ambi, 1e-3, 1e-12, 1200.0, n_R, n_eT, ierr, {.fdg_in = nan});
  EXPECT_EQ(ierr, ierr_fdg_in);
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

TEST(KeldaLinearSolve, LuSolutionAndSingularPivot) {
  kelda::set_defaults_kelda();
  kelda::state.small = 4.930380657631324e-32;
  // column-major 3 x 3: A = [[2, 1, 0], [1, 3, 1], [0, 1, 4]], x = (1, -1, 2)
  for (const bool pivoting : {false, true}) {
    kelda::reorder_jacobian = pivoting;
    std::array<double, 9> a{2, 1, 0, 1, 3, 1, 0, 1, 4};
    std::array<double, 3> b{2 * 1 + 1 * -1, 1 * 1 + 3 * -1 + 1 * 2, -1 + 4 * 2}, dn{};
    std::array<int, 3> order{};
    ASSERT_TRUE(kelda::get_dn_vialu(3, dn, order, b, a));
    EXPECT_NEAR(dn[0], 1.0, 1e-14) << pivoting;
    EXPECT_NEAR(dn[1], -1.0, 1e-14) << pivoting;
    EXPECT_NEAR(dn[2], 2.0, 1e-14) << pivoting;
  }
  kelda::reorder_jacobian = false;
  std::array<double, 9> singular{1, 2, 0, 2, 4, 0, 0, 0, 1};  // first two columns parallel
  std::array<double, 3> b{1, 1, 1}, dn{5, 5, 5};
  std::array<int, 3> order{};
  EXPECT_FALSE(kelda::get_dn_vialu(3, dn, order, b, singular));
  EXPECT_EQ(dn, (std::array<double, 3>{}));
  kelda::set_defaults_kelda();
}

TEST(KeldaLinearSolve, FullPivotingGivesTheSameEquilibrium) {
  using namespace kelda;
  for (const bool mrn : {false, true}) {
    std::array<std::array<double, 12>, 2> n_R{};
    for (const bool pivoting : {false, true}) {
      set_defaults_kelda();
      g_cnst = !mrn;
      reorder_jacobian = pivoting;
      kelda_testing::captured_unit out(kelda_testing::log_unit);
      int ierr = 0;
      kelda_initialise(1.0, 1.0, 1.0, 1.0, ierr, {.iprint_in = kelda_testing::log_unit});
      ASSERT_EQ(ierr, 0);
      double n_e = 0.0;
      const std::span<double> s(n_R[pivoting ? 1 : 0].data(), static_cast<std::size_t>(2 + 2 * na));
      kelda_get_ion_n(1e-12, 60.0, s, n_e, ierr);
      ASSERT_EQ(ierr, 0);
    }
    for (int i = 0; i < 2 + 2 * na; ++i) EXPECT_NEAR(n_R[1][i] / n_R[0][i], 1.0, 1e-6) << mrn << " " << i;
  }
  set_defaults_kelda();
}

}  // namespace
}  // namespace corvane
