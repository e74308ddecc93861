// The kernel sums of one density cell against a sum over every particle of the set, with the
// cubic spline and its derivative written out here.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "main/dens.hpp"
#include "main/fort/fort.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/part.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

// The cubic spline W(q) and dW/dq, unnormalised.
double w_of(double q) {
  if (q < 1.0) return 1.0 - 1.5 * q * q + 0.75 * q * q * q;
  if (q < 2.0) return 0.25 * (2.0 - q) * (2.0 - q) * (2.0 - q);
  return 0.0;
}
double dw_of(double q) {
  if (q < 1.0) return q * (2.25 * q - 3.0);
  if (q < 2.0) return -0.75 * (2.0 - q) * (2.0 - q);
  return 0.0;
}

// Rows 1, 2 and 4 .. 13 of the sums of particle i at smoothing length h over every other
// particle of its type or of a type based on it, and the count of those inside 2h plus one.
// A boundary particle counted as active sums as the gas it is based on.
struct raw_sums {
  double row[14] = {};
  int nneigh = 1;
};
raw_sums all_pairs(int i, double h) {
  raw_sums s;
  int itype = part::iamtype(part::iphase(i));
  if (itype == part::iboundary && part::set_boundaries_to_active) itype = part::igas;
  for (int j = 1; j <= part::npart; ++j) {
    if (j == i) continue;
    const int jt = part::iamtype(part::iphase(j));
    if (jt != itype && part::ibasetype(jt) != itype) continue;
    double d[3], dv[3];
    for (int a = 0; a < 3; ++a) {
      d[a] = part::xyzh(a + 1, i) - part::xyzh(a + 1, j);
      dv[a] = part::vxyzu(a + 1, i) - part::vxyzu(a + 1, j);
    }
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double q = r / h;
    if (q >= 2.0) continue;
    ++s.nneigh;
    s.row[1] += w_of(q);
    s.row[2] += -q * dw_of(q) - 3.0 * w_of(q);
    const double g = dw_of(q) / r;
    s.row[4] += (dv[0] * d[0] + dv[1] * d[1] + dv[2] * d[2]) * g;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) s.row[5 + 3 * a + b] += dv[a] * d[b] * g;
  }
  return s;
}

// Gas with a shear flow, one particle in seven dust and one in eleven a boundary particle,
// smoothing lengths spread by a factor two; the sums of the particles of several leaves
// over a list that reaches past 2h of each of them, with and without the velocity sums.
TEST(DensityCellSums, EveryRowIsTheSumOverAllPairsAtEachParticlesOwnH) {
  constexpr int np = 800;
  TreeStore store(np);
  part::set_boundaries_to_active = true;
  TreeStore::uniform(np, 21);
  std::mt19937_64 gen(5);
  std::uniform_real_distribution<double> f(0.7, 1.4);
  int ndust = 0, nbound = 0;
  for (int i = 1; i <= np; ++i) {
    const double x = part::xyzh(1, i), y = part::xyzh(2, i), z = part::xyzh(3, i);
    part::xyzh(4, i) *= f(gen);
    part::vxyzu(1, i) = std::sin(3.0 * y) + z;
    part::vxyzu(2, i) = x * x - 0.5 * z;
    part::vxyzu(3, i) = 0.3 * x * y - x;
    if (i % 7 == 0) {
      part::set_particle_type(i, part::idust);
      part::xyzh(4, i) *= 2.0;
      ++ndust;
    } else if (i % 11 == 0) {
      part::set_particle_type(i, part::iboundary);
      ++nbound;
    }
  }
  part::npartoftype(part::igas) = np - ndust - nbound;
  part::npartoftype(part::idust) = ndust;
  part::npartoftype(part::iboundary) = nbound;
  TreeStore::build();

  int ncells = 0, nchecked = 0;
  for (int icell = 1; icell <= linklist::ncells && ncells < 12; ++icell) {
    if (linklist::ifirstincell(icell) <= 0) continue;
    ++ncells;
    mpidens::celldens cell{};
    cell.icell = icell;
    double hmax = 0.0;
    for (int ip = kdtree::inoderange(1, icell); ip <= kdtree::inoderange(2, icell); ++ip) {
      const int i = kdtree::inodeparts(ip);
      const int l = ++cell.npcell;
      cell.arr_index(l) = ip;
      cell.iphase(l) = part::iphase(i);
      cell.h(l) = part::xyzh(4, i);
      hmax = std::max(hmax, cell.h(l));
      for (int a = 1; a <= 3; ++a) {
        cell.xpartvec(l)(densityforce::ixi + a - 1) = part::xyzh(a, i);
        cell.xpartvec(l)(densityforce::ivxi + a - 1) = part::vxyzu(a, i);
      }
    }
    fort::arr<double, 3> x;
    double xsize = 0.0, rcut = 0.0;
    linklist::get_cell_location(icell, x, xsize, rcut);
    fort::array2<double> cache(densityforce::isizecellcache, 3);
    int nneigh = 0;
    linklist::get_neighbour_list(-1, linklist::listneigh, nneigh, part::xyzh, cache, densityforce::isizecellcache,
                                 {.cell_xpos = x, .cell_xsizei = xsize, .cell_rcuti = 2.2 * hmax});
    for (const auto& [getdv, boundaries_active] : {std::pair{true, true}, std::pair{false, true},
                                                   std::pair{true, false}}) {
      part::set_boundaries_to_active = boundaries_active;
      densityforce::compute_cell(cell, linklist::listneigh, nneigh, getdv, part::xyzh, part::vxyzu, cache);
      EXPECT_EQ(cell.nneightry, nneigh);
      for (int l = 1; l <= cell.npcell; ++l) {
        const int i = kdtree::inodeparts(cell.arr_index(l));
        const raw_sums want = all_pairs(i, cell.h(l));
        ++nchecked;
        EXPECT_EQ(cell.nneigh(l), want.nneigh) << "particle " << i;
        EXPECT_NEAR(cell.rhosums(l)(densityforce::irhoi), want.row[1], 1e-12 * want.nneigh) << "particle " << i;
        EXPECT_NEAR(cell.rhosums(l)(densityforce::igradhi), want.row[2], 1e-12 * want.nneigh) << "particle " << i;
        // the velocity sums in units of the velocity scale (about 1) over h
        const double tol = 1e-11 * want.nneigh / cell.h(l);
        for (int k = densityforce::idivvi; k <= densityforce::idvzdzi; ++k)
          EXPECT_NEAR(cell.rhosums(l)(k), getdv ? want.row[k] : 0.0, tol) << "particle " << i << " row " << k;
      }
    }
  }
  part::set_boundaries_to_active = true;
  EXPECT_EQ(ncells, 12);
  EXPECT_GT(nchecked, 100);
}

}  // namespace
}  // namespace corvane
