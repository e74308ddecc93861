/*
 * Sums the second time derivative of the mass quadrupole over the live particles, then turns its
 * components into dimensionless strains for two viewing directions. Threads fill separate blocks,
 * which are added serially before the conversion from code units.
 */
#include "utils/gravwaveutils.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "main/fort/numeric.hpp"
#include "main/omputils.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"

namespace corvane::gravwaveutils {

void calculate_strain(double& hx, double& hp, double& hxx, double& hpp, const fort::cols<double, 4>& xyzh,
                      const fort::cols<double, 3>& vxyz, const fort::cols<double, 3>& axyz, double pmass, int npart) {
  // Second time derivative of the mass quadrupole: xx, xy, xz, yy, yz, zz, summed in fixed
  // blocks of particles (omputils::block_first), so that the strain is the same bit for bit
  // with any number of threads.
  constexpr int maxblocks = 256;
  // Depends on npart alone, never on the thread count: 100 particles give 100 blocks, 1000 give
  // 256, and zero still gives one.
  const int nblocks = std::clamp(npart, 1, maxblocks);
  std::vector<std::array<double, 6>> block_ddq(static_cast<std::size_t>(nblocks));
#pragma omp parallel for schedule(static) default(none) shared(xyzh, vxyz, axyz, block_ddq) \
    firstprivate(npart, nblocks, pmass)
  for (int ib = 0; ib < nblocks; ++ib) {
    std::array<double, 6> d{};
    const auto ifirst = static_cast<int>(omputils::block_first(npart, nblocks, ib));
    const auto ilast = static_cast<int>(omputils::block_last(npart, nblocks, ib));
    for (int i = ifirst; i <= ilast; ++i) {
      if (part::isdead_or_accreted(xyzh(4, i))) continue;
      const std::array<double, 3> r{xyzh(1, i), xyzh(2, i), xyzh(3, i)};
      const std::array<double, 3> v{vxyz(1, i), vxyz(2, i), vxyz(3, i)};
      const std::array<double, 3> a{axyz(1, i), axyz(2, i), axyz(3, i)};
      std::size_t n = 0;
      for (std::size_t j = 0; j < 3; ++j) {
        // Product rule for the second derivative of r[j]*r[k]; k starts at j because the tensor is
        // symmetric, so n runs from 0 (xx) to 5 (zz).
        for (std::size_t k = j; k < 3; ++k) d[n++] += pmass * (a[j] * r[k] + 2.0 * v[j] * v[k] + r[j] * a[k]);
      }
    }
    block_ddq[static_cast<std::size_t>(ib)] = d;
  }
  std::array<double, 6> ddq{};
  // Adding in block order keeps the rounding independent of which thread finished first.
  for (const auto& d : block_ddq) {
    for (std::size_t n = 0; n < ddq.size(); ++n) ddq[n] += d[n];
  }
  const double gc4 = physcon::gg / fort::ipow<4>(physcon::c);
  const double fac = gc4 * units::umass * units::udist * units::udist / (units::utime * units::utime * distance_cm);
  const double ddq_xx = ddq[0], ddq_xy = ddq[1], ddq_xz = ddq[2], ddq_yy = ddq[3], ddq_zz = ddq[5];
  // The difference of two diagonal terms cancels the trace, so it need not be subtracted
  // beforehand.
  hp = fac * (ddq_xx - ddq_yy);
  hx = 2.0 * fac * ddq_xy;
  hpp = fac * (ddq_xx - ddq_zz);
  hxx = -2.0 * fac * ddq_xz;
}

}  // namespace corvane::gravwaveutils
