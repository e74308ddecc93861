// Global diagnostics on small particle sets against sums taken by hand: energies, momenta,
// centre of mass, rms speed and Mach number, the thermal energy of each equation of state,
// the sink-sink potential, the statistics columns and the fatal stop on an untyped particle.
#include "main/energies.hpp"

#include <gtest/gtest.h>

#include <omp.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/options.hpp"
#include "main/ptmass.hpp"
#include "main/random.hpp"
#include "eos_parameters.hpp"
#include "part_store_fixture.hpp"

namespace corvane {
namespace {

class Energies : public testing::SmallStore {
 protected:
  int ieos0 = eos::ieos;
  double gamma0 = eos::gamma, polyk0 = eos::polyk, h_soft_sinksink0 = ptmass::h_soft_sinksink;
  void SetUp() override {
    SmallStore::SetUp();
    ptmass::h_soft_sinksink = 0.0;
    testing_eos::reset_eos_parameters();  // the thermal energy is that of the default equation of state
    part::massoftype(part::igas) = 0.5;
  }
  void TearDown() override {
    eos::ieos = ieos0;
    eos::gamma = gamma0;
    eos::polyk = polyk0;
    ptmass::h_soft_sinksink = h_soft_sinksink0;
    energies::iquantities = 0;
    energies::iev_rho = 0;
    energies::iev_entrop = 0;
    options::set_default_options();
    SmallStore::TearDown();
  }
  static void gas(int i, double x, double y, double z, double h, double vx, double vy, double vz) {
    part::xyzh(1, i) = x;
    part::xyzh(2, i) = y;
    part::xyzh(3, i) = z;
    part::xyzh(4, i) = h;
    part::vxyzu(1, i) = vx;
    part::vxyzu(2, i) = vy;
    part::vxyzu(3, i) = vz;
    part::set_particle_type(i, part::igas);
  }
  static void sink(int n, double x, double y, double z, double m, double vx, double vy, double vz) {
    part::nptmass = n;
    part::xyzmh_ptmass(1, n) = x;
    part::xyzmh_ptmass(2, n) = y;
    part::xyzmh_ptmass(3, n) = z;
    part::xyzmh_ptmass(4, n) = m;
    part::vxyz_ptmass(1, n) = vx;
    part::vxyz_ptmass(2, n) = vy;
    part::vxyz_ptmass(3, n) = vz;
  }
  // three live gas particles, one accreted one, and one spinning sink on the z axis
  void fixture() {
    part::npart = 4;
    gas(1, 1.0, 0.0, 0.0, 0.1, 0.0, 1.0, 0.0);
    gas(2, 0.0, 2.0, 0.0, 0.2, -1.0, 0.0, 0.5);
    gas(3, 0.0, 0.0, -1.0, 0.1, 2.0, 0.0, 0.0);
    gas(4, 5.0, 5.0, 5.0, -0.1, 9.0, 9.0, 9.0);
    sink(1, 0.0, 0.0, 2.0, 2.0, 0.0, 0.5, 0.0);
    part::xyzmh_ptmass(part::ispinz, 1) = 0.25;
    eos::ieos = 1;
    eos::gamma = 1.0;
    eos::polyk = 0.36;  // sound speed 0.6
  }
};

TEST_F(Energies, IsothermalSetWithSinkMatchesHandSums) {
  fixture();
  energies::compute_energies(0.0);
  const double m = 0.5, ms = 2.0;
  // kinetic energy: particles 1, 2, 3 and the sink
  EXPECT_DOUBLE_EQ(energies::ekin, 0.5 * (m * (1.0 + 1.25 + 4.0) + ms * 0.25));
  EXPECT_DOUBLE_EQ(energies::etherm, 1.5 * 0.36);  // the isothermal seed, without mass
  // each particle in the sink's potential -M/r
  const double epot = -m * ms * (1.0 / std::sqrt(5.0) + 1.0 / std::sqrt(8.0) + 1.0 / 3.0);
  EXPECT_NEAR(energies::epot, epot, 1e-12);
  EXPECT_NEAR(energies::etot, energies::ekin + energies::etherm + epot, 1e-12);
  EXPECT_DOUBLE_EQ(energies::mtot, 3.5);
  EXPECT_DOUBLE_EQ(energies::mgas, 1.5);
  EXPECT_NEAR(energies::xyzcom(1), m * 1.0 / 3.5, 1e-15);
  EXPECT_NEAR(energies::xyzcom(2), m * 2.0 / 3.5, 1e-15);
  EXPECT_NEAR(energies::xyzcom(3), (-m + 2.0 * ms) / 3.5, 1e-15);
  // momentum (0.5, 1.5, 0.25); angular momentum sum m r x v plus the sink's spin
  EXPECT_DOUBLE_EQ(energies::xmom, 0.5);
  EXPECT_DOUBLE_EQ(energies::ymom, 0.5 + 1.0);
  EXPECT_DOUBLE_EQ(energies::zmom, 0.25);
  EXPECT_NEAR(energies::totmom, std::sqrt(0.25 + 2.25 + 0.0625), 1e-15);
  const double lx = m * 1.0 + ms * (-1.0), ly = -m * 2.0, lz = m * 1.0 + m * 2.0 + 0.25;
  EXPECT_NEAR(energies::angtot, std::sqrt(lx * lx + ly * ly + lz * lz), 1e-14);
  EXPECT_NEAR(energies::vrms, std::sqrt((1.0 + 1.25 + 4.0) / 3.0), 1e-15);
  EXPECT_NEAR(energies::rmsmach, std::sqrt((1.0 + 1.25 + 4.0) / 3.0) / 0.6, 1e-14);
  EXPECT_EQ(energies::npartall, 4);
  EXPECT_EQ(energies::ndead, 1);  // accreted by a sink: neither live nor counted as accreted
  EXPECT_EQ(energies::np_cs_eq_0, 0);
}

// the same sums from a parallel pass over many particles, against a serial sum
class EnergiesThreads : public Energies {};

TEST_F(EnergiesThreads, ManyParticlesAgreeWithSerialSums) {
  memory::deallocate_memory();
  memory::allocate_memory(2000, {.part_only = true});
  part::init_part();
  eos::ieos = 1;
  eos::gamma = 1.0;
  eos::polyk = 1.0;
  part::massoftype(part::igas) = 1e-3;
  part::npart = 2000;
  double ek = 0.0, lz = 0.0;
  for (int i = 1; i <= part::npart; ++i) {
    const double phi = 0.01 * i, r = 1.0 + 0.001 * i;
    gas(i, r * std::cos(phi), r * std::sin(phi), 0.0, 0.1, -std::sin(phi) / r, std::cos(phi) / r, 0.0);
    ek += 0.5e-3 / (r * r);
    lz += 1e-3;
  }
  energies::compute_energies(1.0);
  EXPECT_NEAR(energies::ekin, ek, 1e-12 * ek);
  EXPECT_NEAR(energies::angtot, lz, 1e-12 * lz);
  // 2000 additions of the rounded 1e-3: exact to the rounding of the sum, not to 4 ulp
  EXPECT_NEAR(energies::mtot, 2.0, 1e-12 * 2.0);
}

// the totals and the statistics sums are the same bit for bit whatever the number of threads
TEST_F(EnergiesThreads, ResultsDoNotDependOnTheThreadCount) {
  memory::deallocate_memory();
  memory::allocate_memory(5000, {.part_only = true});
  part::init_part();
  eos::ieos = 2;
  eos::gamma = 5.0 / 3.0;
  eos::polyk = 0.7;
  part::massoftype(part::igas) = 1e-3;
  part::npart = 5000;
  std::int32_t seed = -17;
  for (int i = 1; i <= part::npart; ++i) {
    std::array<double, 7> r{};
    for (auto& c : r) c = random::ran2(seed);
    // magnitudes over several decades, so that the order of the additions shows in the last bits
    const double scale = std::pow(10.0, 4.0 * r[6] - 2.0);
    gas(i, scale * (r[0] - 0.5), scale * (r[1] - 0.5), r[2] - 0.5, 0.05 + 0.1 * r[3], scale * (r[4] - 0.5),
        r[5] - 0.5, scale * (r[3] - 0.5));
  }
  sink(1, 0.3, -0.2, 0.1, 1.0, 0.1, 0.2, -0.3);
  sink(2, -0.4, 0.5, 0.0, 0.5, -0.2, 0.1, 0.3);
  energies::iquantities = 2;
  energies::iev_rho = 1;
  energies::iev_entrop = 2;
  const auto run = [] {
    energies::xyzcom.fill(0.0);
    energies::compute_energies(0.5);
    return std::vector<double>{energies::ekin, energies::etherm, energies::epot, energies::etot,
                               energies::mtot, energies::xyzcom(1), energies::xyzcom(2), energies::xyzcom(3),
                               energies::totmom, energies::angtot, energies::vrms, energies::rmsmach,
                               energies::ev_data(energies::iev_sum, 1), energies::ev_data(energies::iev_ave, 1),
                               energies::ev_data(energies::iev_sum, 2)};
  };
  const int nthreads = omp_get_max_threads();
  omp_set_num_threads(1);
  const auto serial = run();
  for (const int nt : {2, 3, 7, 8}) {
    omp_set_num_threads(nt);
    for (int repeat = 0; repeat < 3; ++repeat) {
      const auto parallel = run();
      for (std::size_t k = 0; k < serial.size(); ++k) {
        EXPECT_EQ(serial[k], parallel[k]) << "quantity " << k << " with " << nt << " threads";
      }
    }
  }
  omp_set_num_threads(nthreads);
}

struct etherm_case {
  int ieos;
  double gamma;
  double polyk;
  double expected_over_sum;  // etherm = this * sum m polyk rho^(gamma-1), or -1 for 1.5 polyk
};

class EnergiesEtherm : public Energies, public ::testing::WithParamInterface<etherm_case> {};

TEST_P(EnergiesEtherm, ThermalEnergyOfEachEquationOfState) {
  const auto c = GetParam();
  fixture();
  part::nptmass = 0;
  eos::ieos = c.ieos;
  eos::gamma = c.gamma;
  eos::polyk = c.polyk;
  energies::compute_energies(0.0);
  double sum = 0.0;
  for (int i = 1; i <= 3; ++i) sum += 0.5 * c.polyk * std::pow(part::rhoh(part::xyzh(4, i), 0.5), c.gamma - 1.0);
  const double expected = c.expected_over_sum < 0.0 ? 1.5 * c.polyk : c.expected_over_sum * sum;
  EXPECT_NEAR(energies::etherm, expected, 1e-12 * std::max(1.0, expected));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EnergiesEtherm,
    ::testing::Values(etherm_case{1, 1.0, 0.36, -1.0},        // isothermal: the seed alone
                      etherm_case{3, 1.0, 0.36, -1.0},        // locally isothermal: the same
                      etherm_case{2, 1.0005, 0.36, 0.0},      // neither seed nor per-particle term
                      etherm_case{2, 5.0 / 3.0, 0.36, 1.5}));  // m (P/rho)/(gamma-1)

TEST_F(Energies, SinkSinkPotentialCountsFromTwoSinksWithoutEarlierForces) {
  sink(1, -0.5, 0.0, 0.0, 1.0, 0.0, -0.5, 0.0);
  sink(2, 0.5, 0.0, 0.0, 3.0, 0.0, 0.5, 0.0);
  part::epot_sinksink = 0.0;  // no sink-sink evaluation yet
  energies::compute_energies(0.0);
  EXPECT_NEAR(energies::epot, -3.0, 1e-12);
  EXPECT_DOUBLE_EQ(energies::ekin, 0.5 * (0.25 + 0.75));
  EXPECT_DOUBLE_EQ(energies::vrms, 0.0);  // no live particles: no division by zero
  EXPECT_DOUBLE_EQ(energies::rmsmach, 0.0);
  part::nptmass = 1;  // one sink and no external force: no term
  energies::compute_energies(0.0);
  EXPECT_DOUBLE_EQ(energies::epot, 0.0);
}

// Sinks in a fixed central potential -M/r: each sink's potential energy m phi counts in epot
// with one sink as with two, besides the sinks' pair energy.
TEST_F(Energies, SinksInAFixedPotentialCarryTheirPotentialEnergy) {
  externalforces::set_defaults_externalforces();
  options::iexternalforce = externalforces::iext_star;
  externalforces::mass1 = 2.0;
  struct planet { double x, y, z, m; };
  const std::vector<planet> planets = {{3.0, 4.0, 0.0, 1e-3}, {0.0, -2.0, 0.0, 0.5}};
  for (std::size_t n = 1; n <= planets.size(); ++n) {
    SCOPED_TRACE(n);
    double expect = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
      const planet& p = planets[i];
      sink(static_cast<int>(i + 1), p.x, p.y, p.z, p.m, 0.0, 0.0, 0.0);
      expect += -p.m * 2.0 / std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
    }
    if (n == 2) expect += -1e-3 * 0.5 / std::sqrt(9.0 + 36.0);
    energies::compute_energies(0.0);
    EXPECT_NEAR(energies::epot, expect, 1e-15);
    // etot is the sum of the same terms added in another order: each addition may round
    // differently, by up to half a spacing of the reals at the size of the terms, so the
    // tolerance is a few spacings at the sum of their magnitudes, not an absolute figure
    // (which, for a large thermal energy, is below one spacing of etot itself).
    const double eps = std::numeric_limits<double>::epsilon();
    const double terms = std::abs(energies::ekin) + std::abs(energies::etherm) + std::abs(expect);
    EXPECT_NEAR(energies::etot, energies::ekin + energies::etherm + expect, 4.0 * eps * terms);
  }
  externalforces::set_defaults_externalforces();
}

TEST_F(Energies, DensityStatisticsFillAllFourRows) {
  fixture();
  part::set_particle_type(3, part::istar);
  energies::iquantities = 1;
  energies::iev_rho = 1;
  energies::compute_energies(0.0);
  const double r1 = part::rhoh(0.1, 0.5), r2 = part::rhoh(0.2, 0.5);
  // particle 3 is a star of mass massoftype(istar) = 0
  EXPECT_DOUBLE_EQ(energies::ev_data(energies::iev_sum, 1), r1 + r2 + 0.0);
  EXPECT_DOUBLE_EQ(energies::ev_data(energies::iev_max, 1), r1);
  EXPECT_DOUBLE_EQ(energies::ev_data(energies::iev_min, 1), 0.0);
  // mean over all live particles, not only the gas
  EXPECT_DOUBLE_EQ(energies::ev_data(energies::iev_ave, 1), (r1 + r2) / 3.0);
}

TEST_F(Energies, UntypedLiveParticleIsFatal) {
  fixture();
  part::iphase(2) = 0;
  EXPECT_THROW(energies::compute_energies(0.0), io::program_exit);
  EXPECT_NE(log.str().find("particle type <= 0"), std::string::npos);
}

}  // namespace
}  // namespace corvane
