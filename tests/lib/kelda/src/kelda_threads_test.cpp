// Per-particle evaluation of the ionisation library in parallel loops gives the bits of
// the serial loop.
#include <gtest/gtest.h>
#include <omp.h>

#include <array>
#include <cstring>
#include <vector>

#include "kelda_disc.hpp"
#include "kelda_testing.hpp"
#include "lib/kelda/src/kelda_nonideal.hpp"

namespace corvane {
namespace {

// One entry per particle in each vector, sized before the loop starts, so threads write to
// separate elements and nothing is resized while they run.
struct results {
  std::vector<std::array<double, 4>> n_R;
  std::vector<double> n_eT;
  std::vector<std::array<double, 3>> eta;
  std::vector<int> ierr;
};

// Runs the same loop for any thread count, so the serial reference and the threaded result come
// from identical code. All outputs start at zero in both runs.
results evaluate(const std::vector<kelda_testing::disc_particle>& p, int nthreads) {
  const long n = static_cast<long>(p.size());
  results r{std::vector<std::array<double, 4>>(p.size()), std::vector<double>(p.size(), 0.0),
            std::vector<std::array<double, 3>>(p.size()), std::vector<int>(p.size(), 0)};
#pragma omp parallel for default(none) shared(p, r, n) schedule(dynamic, 256) num_threads(nthreads)
  for (long i = 0; i < n; ++i) {
    const auto k = static_cast<std::size_t>(i);
    int e1 = 0, e2 = 0;
    // The densities and n_eT found here are the input of the coefficient call below, so the order
    // is fixed within a particle.
    kelda::kelda_get_ion_n(p[k].rho, p[k].T, r.n_R[k], r.n_eT[k], e1);
    kelda::kelda_get_eta(r.eta[k][0], r.eta[k][1], r.eta[k][2], p[k].B, p[k].rho, p[k].T, r.n_R[k], r.n_eT[k], e2);
    r.ierr[k] = e1 + e2;
  }
  return r;
}

// Compares bytes, not values: 0.0 and -0.0 differ, and a NaN matches a NaN of the same bits. T
// must have no padding.
template <class T>
bool same_bits(const std::vector<T>& a, const std::vector<T>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(T)) == 0;
}

class KeldaCoefficientsThreads : public kelda_testing::KeldaState {};

TEST_F(KeldaCoefficientsThreads, EightThreadsGiveTheSerialBits) {
  {
    // The inner block detaches the captured log before the loops begin.
    kelda_testing::captured_unit out(kelda_testing::log_unit);
    ASSERT_EQ(initialise(), 0);  // cgs units: the disc's values as they are
  }
  const auto disc = kelda_testing::synthetic_disc(100000, 20261227);
  const results serial = evaluate(disc, 1);
  const results threaded = evaluate(disc, 8);
  EXPECT_TRUE(same_bits(serial.n_R, threaded.n_R));
  EXPECT_TRUE(same_bits(serial.n_eT, threaded.n_eT));
  EXPECT_TRUE(same_bits(serial.eta, threaded.eta));
  EXPECT_TRUE(same_bits(serial.ierr, threaded.ierr));
  std::size_t bad = 0;
  for (std::size_t i = 0; i < disc.size(); ++i) {
    // The negated comparisons count a NaN as bad too. The Hall coefficient is left out because it
    // may be negative.
    if (serial.ierr[i] != 0 || !(serial.eta[i][0] > 0.0) || !(serial.eta[i][2] >= 0.0)) ++bad;
  }
  EXPECT_EQ(bad, 0u);  // every particle of the disc has a clean equilibrium
}

}  // namespace
}  // namespace corvane
