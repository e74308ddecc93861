#include <fmt/format.h>
#include <gtest/gtest.h>
#include <omp.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

#include "main/cons2prim.hpp"
#include "main/dens.hpp"
#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/kernel.hpp"
#include "main/linklist.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "main/viscosity.hpp"
#include "omp_settings.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

using testing::TreeStore;

// A tree store for the density loop that puts back the options and flags the loop reads
// or changes.
class DensStore : public TreeStore {
 public:
  explicit DensStore(int capacity, int nthreads = 0) : TreeStore(capacity, nthreads) {
    part::set_boundaries_to_active = true;
    densityforce::nptot = -1;  // no density evaluation yet, whatever ran before
  }
  ~DensStore() {
    options::tolh = tolh_;
    viscosity::irealvisc = irealvisc_;
    io::iverbose = iverbose_;
    part::set_boundaries_to_active = true;
    part::hfact = hfact_;
    timestep::rhomaxnow = 0.0;
    densityforce::nptot = -1;
  }
  DensStore(const DensStore&) = delete;
  DensStore& operator=(const DensStore&) = delete;

 private:
  double tolh_ = options::tolh;
  int irealvisc_ = viscosity::irealvisc;
  int iverbose_ = io::iverbose;
  double hfact_ = part::hfact;
};

void iterate(int icall) {
  double stressmax = 0.0;
  densityforce::densityiterate(icall, static_cast<int>(part::npart), static_cast<int>(part::npart), part::xyzh,
                               part::vxyzu, part::divcurlv, part::divcurlb, part::bevol, stressmax, part::fxyzu,
                               part::fext, part::alphaind, part::gradh, part::rad, part::radprop, part::dvdx);
}

// The disc of the tree tests, its particles active gas.
void disc_set(int n) {
  TreeStore::disc(n);
  for (int i = 1; i <= n; ++i) part::iphase(i) = part::isetphase(part::igas, true);
}

// Uniform gas with a shear flow and a dust population of one particle in ten, and one
// particle in eleven inactive.
void mixed_set(int n) {
  TreeStore::uniform(n, 5);
  int ndust = 0;
  for (int i = 1; i <= n; ++i) {
    const double x = part::xyzh(1, i), y = part::xyzh(2, i), z = part::xyzh(3, i);
    part::vxyzu(1, i) = std::sin(3.0 * y) + z;
    part::vxyzu(2, i) = x * x - 0.5 * z;
    part::vxyzu(3, i) = 0.3 * x * y;
    if (i % 10 == 0) {
      part::set_particle_type(i, part::idust);
      part::xyzh(4, i) *= 2.0;
      ++ndust;
    }
    if (i % 11 == 0) part::iphase(i) = static_cast<std::int8_t>(-part::iamtype(part::iphase(i)));
  }
  part::npartoftype(part::igas) = n - ndust;
  part::npartoftype(part::idust) = ndust;
  part::massoftype(part::idust) = 0.01 / n;
}

// The cubic spline kernel of the reference, written out here: w(q) and dw/dq with the
// normalisation 1/pi, and the term -q dw/dq - 3 w of the h-derivative of w(r/h)/h^3, which
// at q = 0 is the self term -3 w(0) = -3.
constexpr double spline_norm = 1.0 / M_PI;
double spline_w(double q) {
  if (q < 1.0) return 1.0 - 1.5 * q * q + 0.75 * q * q * q;
  if (q < 2.0) return 0.25 * (2.0 - q) * (2.0 - q) * (2.0 - q);
  return 0.0;
}
double spline_dw(double q) {
  if (q < 1.0) return -3.0 * q + 2.25 * q * q;
  if (q < 2.0) return -0.75 * (2.0 - q) * (2.0 - q);
  return 0.0;
}
double spline_dwdh(double q) { return -q * spline_dw(q) - 3.0 * spline_w(q); }

// Kernel sums of particle i at smoothing length h over every particle of its type (or of
// a type whose base type it is), by brute force.
struct brute {
  double rho = 0.0, gradh = 0.0, divv = 0.0;
  double dvdx[9] = {};
  int nneigh = 1;
};

brute brute_force(int i, double h) {
  brute b;
  const int itype = part::iamtype(part::iphase(i));
  const double m = part::massoftype(itype);
  double w = spline_w(0.0), g = spline_dwdh(0.0);
  double dv[10] = {};
  for (int j = 1; j <= part::npart; ++j) {
    if (j == i) continue;
    const int jt = part::iamtype(part::iphase(j));
    if (!(jt == itype || part::ibasetype(jt) == itype)) continue;
    double d[3], v[3];
    for (int a = 0; a < 3; ++a) {
      d[a] = part::xyzh(a + 1, i) - part::xyzh(a + 1, j);
      v[a] = part::vxyzu(a + 1, i) - part::vxyzu(a + 1, j);
    }
    const double r = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    const double q = r / h;
    if (q >= 2.0) continue;
    w += spline_w(q);
    const double gr = spline_dw(q);
    g += spline_dwdh(q);
    ++b.nneigh;
    for (int a = 0; a < 3; ++a) {
      dv[0] += v[a] * d[a] / r * gr;
      for (int c = 0; c < 3; ++c) dv[1 + 3 * a + c] += v[a] * d[c] / r * gr;
    }
  }
  b.rho = spline_norm * m * w / (h * h * h);
  const double dhdrho = -h / (3.0 * b.rho);
  const double omega = 1.0 - dhdrho * spline_norm * m * g / (h * h * h * h);
  b.gradh = 1.0 / omega;
  const double term = spline_norm * m * b.gradh / b.rho / (h * h * h * h);
  b.divv = -term * dv[0];
  for (int k = 0; k < 9; ++k) b.dvdx[k] = -term * dv[k + 1];
  return b;
}

// ---------------------------------------------------------------------------------------

// On an infinite cubic lattice of spacing dx every particle has the same h, the root of
// sum_j W(r_j/h) = pi hfact^3 (dx = 1, unit mass), found here by bisection over the lattice.
double lattice_h(double hfact) {
  auto f = [hfact](double h) {
    double s = 0.0;
    const int nmax = static_cast<int>(2.0 * h) + 1;
    for (int a = -nmax; a <= nmax; ++a)
      for (int b = -nmax; b <= nmax; ++b)
        for (int c = -nmax; c <= nmax; ++c) {
          const double q = std::sqrt(static_cast<double>(a * a + b * b + c * c)) / h;
          if (q < 2.0) s += spline_w(q);
        }
    return s - M_PI * hfact * hfact * hfact;
  };
  double lo = 0.6 * hfact, hi = 1.6 * hfact;
  for (int it = 0; it < 200; ++it) {
    const double mid = 0.5 * (lo + hi);
    (f(mid) < 0.0 ? lo : hi) = mid;
  }
  return 0.5 * (lo + hi);
}

TEST(DensityLattice, InteriorParticlesReachTheSelfConsistentHAndRho) {
  constexpr int nside = 14;
  constexpr double dx = 1.0 / nside;
  DensStore store(nside * nside * nside);
  int n = 0;
  for (int a = 0; a < nside; ++a)
    for (int b = 0; b < nside; ++b)
      for (int c = 0; c < nside; ++c) TreeStore::put(++n, (a + 0.5) * dx, (b + 0.5) * dx, (c + 0.5) * dx, 1.1 * dx);
  const double m = 3.0e-4;
  TreeStore::set_counts(n, part::igas, m);
  part::hfact = 1.2;
  options::tolh = 1.0e-12;
  TreeStore::build();
  iterate(1);

  const double hexact = lattice_h(part::hfact) * dx;
  const double rhoexact = m * std::pow(part::hfact / hexact, 3);
  int ninterior = 0;
  for (int i = 1; i <= n; ++i) {
    bool interior = true;
    for (int k = 1; k <= 3; ++k) {
      const double x = part::xyzh(k, i);
      interior = interior && x > 2.2 * hexact && x < 1.0 - 2.2 * hexact;
    }
    if (!interior) continue;
    ++ninterior;
    const double h = part::xyzh(4, i);
    EXPECT_NEAR(h, hexact, 1.0e-11 * hexact) << i;
    EXPECT_NEAR(part::rhoh(h, m), rhoexact, 1.0e-10 * rhoexact) << i;
    // the density summed at the stored h is the one h implies
    EXPECT_NEAR(brute_force(i, h).rho, part::rhoh(h, m), 1.0e-10 * rhoexact) << i;
  }
  EXPECT_GT(ninterior, 100);
  EXPECT_NEAR(timestep::rhomaxnow, rhoexact, 1.0e-3 * rhoexact);  // edges are less dense
  EXPECT_FALSE(part::set_boundaries_to_active);
}

// ---------------------------------------------------------------------------------------

struct sums_case {
  const char* name;
  int n;
  void (*place)(int);
  int stride;  // particles checked by brute force
  bool relinks = false;  // h grows past every list it had, so new walks are needed
  bool exact_walk = false;  // too far out for the compact tree: walks go through the exact one
  double hfact = 0.0;  // h in units of the local spacing; 0: the value the set comes with
};

void PrintTo(const sums_case& c, std::ostream* os) { *os << c.name; }

class DensitySums : public ::testing::TestWithParam<sums_case> {};

// After a tight iteration every stored particle's h, grad-h term, neighbour count and
// velocity derivatives are those of the brute-force sums at that h; inactive particles
// keep their h.
TEST_P(DensitySums, StoredValuesAreTheBruteForceSumsAtTheStoredH) {
  const sums_case& c = GetParam();
  DensStore store(c.n);
  c.place(c.n);
  if (c.hfact > 0.0) part::hfact = c.hfact;
  options::tolh = 1.0e-12;
  viscosity::irealvisc = 1;  // velocity derivatives are formed
  std::vector<double> h0(static_cast<std::size_t>(c.n + 1));
  for (int i = 1; i <= c.n; ++i) h0[static_cast<std::size_t>(i)] = part::xyzh(4, i);
  TreeStore::build();
  iterate(1);

  double vscale = 0.0;
  for (int i = 1; i <= c.n; ++i)
    for (int k = 1; k <= 3; ++k) vscale = std::max(vscale, std::fabs(part::vxyzu(k, i)));
  int checked = 0;
  for (int i = 1; i <= c.n; i += c.stride) {
    const double h = part::xyzh(4, i);
    if (part::iphase(i) < 0) {
      EXPECT_EQ(h, h0[static_cast<std::size_t>(i)]) << i;
      continue;
    }
    ++checked;
    const double m = part::massoftype(part::iamtype(part::iphase(i)));
    const brute b = brute_force(i, h);
    EXPECT_NEAR(b.rho, part::rhoh(h, m), 1.0e-9 * b.rho) << i;
    EXPECT_NEAR(part::gradh(1, i), b.gradh, 1.0e-6 * std::fabs(b.gradh)) << i;
    const double dscale = vscale / h;
    EXPECT_NEAR(part::divcurlv(1, i), b.divv, 1.0e-5 * dscale) << i;
    for (int k = 0; k < 9; ++k) EXPECT_NEAR(part::dvdx(k + 1, i), b.dvdx[k], 1.0e-5 * dscale) << i << " " << k;
  }
  EXPECT_GT(checked, 10);
  double trial = 0, actual = 0;
  int maxtrial = 0, maxactual = 0;
  std::int64_t ncalc = 0, nacttot = 0;
  densityforce::get_neighbour_stats(trial, actual, maxtrial, maxactual, ncalc, nacttot);
  EXPECT_GE(trial, actual);
  // about 4/3 pi (2 hfact)^3 neighbours, 58 for hfact = 1.2
  const double nexpect = 4.0 / 3.0 * M_PI * std::pow(2.0 * part::hfact, 3);
  EXPECT_GT(actual, 0.5 * nexpect);
  EXPECT_LT(actual, 1.7 * nexpect);
  EXPECT_GT(ncalc, densityforce::nptot);  // more than one pass
  if (c.relinks) {
    EXPECT_GT(densityforce::nrelink, 0);
  }
  EXPECT_EQ(kdtree::walk_table_ok, !c.exact_walk);
}

// Uniform gas and 40 sparse dust particles: the dust particles' lists hold more entries
// than the position cache.
void dust_long_lists(int n) {
  TreeStore::uniform(n, 9);
  for (int i = 1; i <= 40; ++i) {
    const int k = i * (n / 40);
    part::set_particle_type(k, part::idust);
    part::xyzh(4, k) = 0.3;
  }
  part::npartoftype(part::igas) = n - 40;
  part::npartoftype(part::idust) = 40;
  part::massoftype(part::idust) = 1.0 / n;
}

// Uniform gas starting from half its smoothing lengths: h grows on every pass, beyond the
// lists each particle and cell kept and beyond the cells' walks.
void growing_set(int n) {
  TreeStore::uniform(n, 11);
  for (int i = 1; i <= n; ++i) part::xyzh(4, i) *= 0.5;
}

// The random set with dust scaled up by 10^31 about the origin (masses by the cube, so that
// the densities stay): no centre fits a 4-byte real.
void far_scaled_set(int n) {
  mixed_set(n);
  constexpr double scale = 1.0e31;
  for (int i = 1; i <= n; ++i) {
    for (int c = 1; c <= 4; ++c) part::xyzh(c, i) *= scale;
  }
  for (int t = 1; t <= part::maxtypes; ++t) part::massoftype(t) *= scale * scale * scale;
}

INSTANTIATE_TEST_SUITE_P(DensitySets, DensitySums,
                         ::testing::Values(sums_case{"random_with_dust", 3000, mixed_set, 1},
                                           sums_case{"disc", 4000, disc_set, 3},
                                           sums_case{"longer_than_cache", 60000, dust_long_lists, 1499},
                                           sums_case{"h_grows_from_half", 3000, growing_set, 1, true},
                                           sums_case{"far_beyond_4_byte_reals", 3000, far_scaled_set, 1, false, true},
                                           // some 360 neighbours inside 2h: the lists each particle
                                           // keeps for its next passes run over several blocks
                                           sums_case{"hundreds_of_neighbours", 3000, mixed_set, 7, true, false, 2.2}));

TEST(DensitySums, ListLongerThanTheCacheReadsTheRestFromTheParticles) {
  DensStore store(60000);
  dust_long_lists(60000);
  options::tolh = 1.0e-4;
  TreeStore::build();
  iterate(1);
  EXPECT_GT(densityforce::maxneightry, densityforce::isizecellcache);
  // The same cell summed with a cache of a few rows gives the same sums bit for bit.
  const int k = 20 * (60000 / 40);
  int icell = 0;
  for (int n = 1; n <= linklist::ncells && icell == 0; ++n) {
    if (linklist::ifirstincell(n) == 0) continue;
    for (int ip = kdtree::inoderange(1, n); ip <= kdtree::inoderange(2, n); ++ip)
      if (std::abs(kdtree::inodeparts(ip)) == k) icell = n;
  }
  ASSERT_GT(icell, 0);
  auto sums_with_cache = [&](int rows) {
    fort::array2<double> cache(rows, 3);
    int nneigh = 0;
    mpidens::celldens cell;
    cell.icell = icell;
    cell.npcell = 0;
    for (int ip = kdtree::inoderange(1, icell); ip <= kdtree::inoderange(2, icell); ++ip) {
      const int i = kdtree::inodeparts(ip);
      const int l = ++cell.npcell;
      cell.arr_index(l) = ip;
      cell.iphase(l) = part::iphase(i);
      cell.h(l) = part::xyzh(4, i);
      for (int a = 1; a <= 3; ++a) cell.xpartvec(l)(a) = part::xyzh(a, i);
    }
    fort::arr<double, 3> x;
    double xsize = 0.0, rcut = 0.0;
    linklist::get_cell_location(icell, x, xsize, rcut);
    linklist::get_neighbour_list(-1, linklist::listneigh, nneigh, part::xyzh, cache, rows,
                                 {.cell_xpos = x, .cell_xsizei = xsize, .cell_rcuti = 1.0});
    densityforce::compute_cell(cell, linklist::listneigh, nneigh, true, part::xyzh, part::vxyzu, cache);
    return cell;
  };
  const mpidens::celldens full = sums_with_cache(densityforce::isizecellcache);
  const mpidens::celldens few = sums_with_cache(7);
  EXPECT_GT(full.nneightry, densityforce::isizecellcache);
  EXPECT_EQ(full.nneightry, few.nneightry);
  for (int l = 1; l <= full.npcell; ++l) {
    EXPECT_EQ(full.nneigh(l), few.nneigh(l));
    for (int r = 1; r <= mpidens::size_rhosums; ++r) EXPECT_EQ(full.rhosums(l)(r), few.rhosums(l)(r)) << l << " " << r;
  }
}

// ---------------------------------------------------------------------------------------

// The vector selection of the entries inside 2h takes exactly those the distance test of
// one entry at a time takes, on and next to the edge of the kernel too, for any count (the
// last entries do not fill a vector).
TEST(DensitySums, VectorSelectionTakesExactlyTheEntriesInside2h) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-2.5, 2.5);
  const double xi = 0.25, yi = -0.5, zi = 0.125;
  for (const double h : {1.0, 0.3, 1.0 / 3.0}) {
    std::vector<double> x, y, z;
    for (int k = 0; k < 300; ++k) {
      x.push_back(xi + u(gen) * h);
      y.push_back(yi + u(gen) * h);
      z.push_back(zi + u(gen) * h);
    }
    // On the edge and one step either side of it, along each axis.
    for (const double d : {2.0 * h, std::nextafter(2.0 * h, 0.0), std::nextafter(2.0 * h, 4.0)}) {
      x.push_back(xi + d);
      y.push_back(yi);
      z.push_back(zi);
      x.push_back(xi);
      y.push_back(yi - d);
      z.push_back(zi);
    }
    const double hi21 = (1.0 / h) * (1.0 / h);
    for (const int n : {0, 1, 3, 4, 5, 7, 256, static_cast<int>(x.size())}) {
      std::vector<int> expected;
      for (int k = 0; k < n; ++k) {
        const double dx = xi - x[k], dy = yi - y[k], dz = zi - z[k];
        if ((dx * dx + dy * dy + dz * dz) * hi21 < kernel::radkern2) expected.push_back(k);
      }
      std::vector<int> sel(static_cast<std::size_t>(n) + 4);
      const int ng = densityforce::detail::select_inside_generic(xi, yi, zi, hi21, kernel::radkern2, x.data(), y.data(), z.data(),
                                                                  n, sel.data());
      EXPECT_EQ(std::vector<int>(sel.begin(), sel.begin() + ng), expected) << "generic h=" << h << " n=" << n;
#if defined(__x86_64__) && defined(__GNUC__)
      if (__builtin_cpu_supports("avx2")) {
        const int na = densityforce::detail::select_inside_avx2(xi, yi, zi, hi21, kernel::radkern2, x.data(), y.data(), z.data(),
                                                                 n, sel.data());
        EXPECT_EQ(std::vector<int>(sel.begin(), sel.begin() + na), expected) << "avx2 h=" << h << " n=" << n;
      }
#endif
    }
  }
}

// The vector selection of the entries within reach of a box takes exactly those one entry
// at a time takes: inside the box, on its faces, and at the reach and next to it.
TEST(DensitySums, VectorBoxSelectionTakesExactlyTheEntriesWithinReach) {
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1.0, 2.0);
  const double lo[3] = {0.0, 0.25, -0.5}, hi[3] = {1.0, 0.5, 0.5};
  const double reach = 0.5, reach2 = reach * reach;
  std::vector<double> x, y, z;
  for (int k = 0; k < 400; ++k) {
    x.push_back(u(gen));
    y.push_back(u(gen) - 0.5);
    z.push_back(u(gen) - 1.0);
  }
  for (const double d : {0.0, reach, std::nextafter(reach, 0.0), std::nextafter(reach, 1.0)}) {
    x.push_back(hi[0] + d);  // beyond the face x = 1
    y.push_back(0.3);
    z.push_back(0.0);
    x.push_back(0.5);  // below the face y = 0.25
    y.push_back(lo[1] - d);
    z.push_back(0.0);
  }
  auto gap = [](double v, double l, double h) { return std::max(0.0, std::max(l - v, v - h)); };
  for (const int n : {0, 2, 4, 6, 255, static_cast<int>(x.size())}) {
    std::vector<int> expected;
    for (int k = 0; k < n; ++k) {
      const double dx = gap(x[k], lo[0], hi[0]), dy = gap(y[k], lo[1], hi[1]), dz = gap(z[k], lo[2], hi[2]);
      if (dx * dx + dy * dy + dz * dz < reach2) expected.push_back(k);
    }
    std::vector<int> sel(static_cast<std::size_t>(n) + 4);
    const int ng = densityforce::detail::select_box_generic(lo, hi, reach2, x.data(), y.data(), z.data(), n, sel.data());
    EXPECT_EQ(std::vector<int>(sel.begin(), sel.begin() + ng), expected) << "generic n=" << n;
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) {
      const int na = densityforce::detail::select_box_avx2(lo, hi, reach2, x.data(), y.data(), z.data(), n, sel.data());
      EXPECT_EQ(std::vector<int>(sel.begin(), sel.begin() + na), expected) << "avx2 n=" << n;
    }
#endif
  }
}

// The vector selection of the leaves whose boxes come within reach of a cell's box takes
// exactly those the box-to-box distance of one leaf at a time takes: overlapping boxes,
// boxes at the reach and a rounding step either side of it, single points and the
// inverted box of an empty leaf.
TEST(DensitySums, VectorLeafSelectionTakesExactlyTheBoxesWithinReach) {
  std::mt19937_64 gen(13);
  std::uniform_real_distribution<float> u(-1.0f, 2.0f), w(0.0f, 0.3f);
  const double lo[3] = {0.0, 0.25, -0.5}, hi[3] = {1.0, 0.5, 0.5};
  const double reach = 0.5, reach2 = reach * reach;
  std::vector<float> bl[3], bh[3];
  auto add = [&](float x0, float x1, float y0, float y1, float z0, float z1) {
    bl[0].push_back(x0), bh[0].push_back(x1), bl[1].push_back(y0), bh[1].push_back(y1);
    bl[2].push_back(z0), bh[2].push_back(z1);
  };
  for (int k = 0; k < 300; ++k) {
    const float x = u(gen), y = u(gen) - 0.5f, z = u(gen) - 1.0f;
    add(x, x + w(gen), y, y + w(gen), z, z + w(gen));
  }
  // Beyond the face x = 1 by the reach and a step either side, as a box and as a point.
  for (const float d : {0.5f, std::nextafter(0.5f, 0.0f), std::nextafter(0.5f, 1.0f)}) {
    add(1.0f + d, 1.2f + d, 0.3f, 0.4f, 0.0f, 0.1f);
    add(0.5f, 0.5f, 0.25f - d, 0.25f - d, 0.0f, 0.0f);
  }
  add(std::numeric_limits<float>::max(), -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
      -std::numeric_limits<float>::max(), std::numeric_limits<float>::max(), -std::numeric_limits<float>::max());
  const int ntot = static_cast<int>(bl[0].size());
  for (const int n : {0, 3, 4, 8, 9, 17, ntot}) {
    std::vector<int> expected;
    for (int k = 0; k < n; ++k) {
      double d2 = 0.0;
      for (int c = 0; c < 3; ++c) {
        const double g = std::max({static_cast<double>(bl[c][k]) - hi[c], lo[c] - static_cast<double>(bh[c][k]), 0.0});
        d2 += g * g;
      }
      if (d2 < reach2) expected.push_back(k);
    }
    const float* blo[3] = {bl[0].data(), bl[1].data(), bl[2].data()};
    const float* bhi[3] = {bh[0].data(), bh[1].data(), bh[2].data()};
    std::vector<int> sel(static_cast<std::size_t>(n) + 4);
    const int ng = densityforce::detail::select_boxes_generic(lo, hi, reach2, blo, bhi, n, sel.data());
    EXPECT_EQ(std::vector<int>(sel.begin(), sel.begin() + ng), expected) << "generic n=" << n;
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports("avx2")) {
      const int na = densityforce::detail::select_boxes_avx2(lo, hi, reach2, blo, bhi, n, sel.data());
      EXPECT_EQ(std::vector<int>(sel.begin(), sel.begin() + na), expected) << "avx2 n=" << n;
    }
    if (__builtin_cpu_supports("avx512f")) {
      const int nw = densityforce::detail::select_boxes_avx512(lo, hi, reach2, blo, bhi, n, sel.data());
      EXPECT_EQ(std::vector<int>(sel.begin(), sel.begin() + nw), expected) << "avx512 n=" << n;
    }
#endif
    if (n == ntot) {
      EXPECT_LT(ng, n);  // the set holds boxes on both sides of the reach
      EXPECT_GT(ng, 0);
    }
  }
}

TEST(DensityPasses, IcallZeroMakesOnePassPerParticleAndCountsIt) {
  DensStore store(3000);
  TreeStore::uniform(3000, 3);
  for (int i = 1; i <= 3000; ++i) part::xyzh(4, i) *= 0.5;  // far from converged
  std::vector<double> h0(3001);
  for (int i = 1; i <= 3000; ++i) h0[static_cast<std::size_t>(i)] = part::xyzh(4, i);
  options::tolh = 1.0e-4;
  io::iverbose = 2;
  TreeStore::build();
  iterate(0);
  EXPECT_EQ(densityforce::nptot, 3000);
  EXPECT_EQ(densityforce::ncalc, 3000);
  EXPECT_EQ(densityforce::nrelink, 0);
  // One update from the too-small h: at most 20 % up, and the stored h is the one of the
  // density summed at the first estimate.
  for (int i = 1; i <= 3000; ++i) {
    EXPECT_GT(part::xyzh(4, i), h0[static_cast<std::size_t>(i)]);
  }
  EXPECT_NE(store.log.str().find("n density calcs   :       3000, mean per part   =   1.000"), std::string::npos)
      << store.log.str();
}

TEST(DensityPasses, FullIterationPrintsItsStatisticsAndIcallTwoKeepsThem) {
  DensStore store(3000);
  TreeStore::uniform(3000, 4);
  options::tolh = 1.0e-4;
  io::iverbose = 2;
  densityforce::nptot = -1;  // no statistics yet, whatever an earlier iteration left
  double trial = 0, actual = 0;
  int maxtrial = 0, maxactual = 0;
  std::int64_t ncalc = 0, nacttot = 0;
  densityforce::get_neighbour_stats(trial, actual, maxtrial, maxactual, ncalc, nacttot);
  EXPECT_EQ(trial, -1.0);
  EXPECT_EQ(actual, -1.0);
  EXPECT_EQ(maxtrial, -1);
  EXPECT_EQ(maxactual, -1);
  EXPECT_EQ(ncalc, -1);
  EXPECT_EQ(nacttot, -1);
  TreeStore::build();
  iterate(1);
  densityforce::get_neighbour_stats(trial, actual, maxtrial, maxactual, ncalc, nacttot);
  EXPECT_EQ(densityforce::nptot, 3000);
  EXPECT_GT(ncalc, 3000);
  EXPECT_EQ(nacttot, densityforce::nneighact);
  const std::string log = store.log.str();
  EXPECT_NE(log.find(" trial neigh mean  :"), std::string::npos) << log;
  EXPECT_NE(log.find(" trial neigh max   :"), std::string::npos) << log;
  EXPECT_NE(log.find(" n neighbour calls :"), std::string::npos) << log;
  EXPECT_NE(log.find(" n density calcs   :"), std::string::npos) << log;

  store.log.str("");
  iterate(2);  // converged already: statistics neither reset nor printed
  std::int64_t ncalc2 = 0;
  densityforce::get_neighbour_stats(trial, actual, maxtrial, maxactual, ncalc2, nacttot);
  EXPECT_EQ(ncalc2, ncalc + 3000);
  EXPECT_EQ(densityforce::nptot, 3000);
  EXPECT_EQ(store.log.str(), "");
}

// Smoothing lengths 5 % short: most leaves' h grow past the hmax of the tree build, and each
// of those fetches its list again at least once, which counts however far the first walk went.
// A cell's trial neighbours are the length of its own list, for its hmax as the loop leaves
// it in the tree, counted for each of its particles.
TEST(DensityPasses, StatisticsCountEveryRefetchAndTheLengthOfEachCellsList) {
  DensStore store(5000);
  TreeStore::uniform(5000, 8);
  for (int i = 1; i <= 5000; ++i) part::xyzh(4, i) *= 0.95;
  options::tolh = 1.0e-4;
  io::iverbose = 2;
  TreeStore::build();
  std::vector<double> hbuild(static_cast<std::size_t>(linklist::ncells) + 1, 0.0);
  for (long n = 1; n <= linklist::ncells; ++n) hbuild[static_cast<std::size_t>(n)] = linklist::node(n).hmax;
  iterate(1);

  long nleaves = 0, ngrown = 0;
  std::int64_t trial = 0, maxtrial = 0;
  fort::array2<double> cache(1, 3);
  for (long n = 1; n <= linklist::ncells; ++n) {
    if (linklist::ifirstincell(n) <= 0) continue;
    ++nleaves;
    ngrown += linklist::node(n).hmax > hbuild[static_cast<std::size_t>(n)] ? 1 : 0;
    int nneigh = 0;
    linklist::get_neighbour_list(static_cast<int>(n), linklist::listneigh, nneigh, part::xyzh, cache, 0);
    const int npcell = kdtree::inoderange(2, static_cast<int>(n)) - kdtree::inoderange(1, static_cast<int>(n)) + 1;
    trial += static_cast<std::int64_t>(npcell) * nneigh;
    maxtrial = std::max<std::int64_t>(maxtrial, nneigh);
  }
  ASSERT_GT(nleaves, 100);
  EXPECT_GT(ngrown, nleaves / 2);
  EXPECT_GE(densityforce::nrelink, ngrown);
  EXPECT_EQ(densityforce::nneightry, trial);
  EXPECT_EQ(densityforce::maxneightry, maxtrial);
  const std::string line = " n neighbour calls :" + fmt::format("{:11d}", densityforce::nrelink);
  EXPECT_NE(store.log.str().find(line), std::string::npos) << store.log.str();
}

// The same set far from the origin: the same neighbours of every particle, the same trial
// lists, and its smoothing lengths to the rounding of the shifted positions.
TEST(DensityPasses, SetFarFromTheOriginHasTheNeighboursItHasAtTheOrigin) {
  struct result {
    std::int64_t nneighact = 0, nneightry = 0;
    std::vector<double> h;
  };
  const auto run = [](double shift) {
    DensStore store(4000);
    TreeStore::uniform(4000, 9);
    for (int i = 1; i <= 4000; ++i) {
      for (int c = 1; c <= 3; ++c) part::xyzh(c, i) += shift;
    }
    options::tolh = 1.0e-4;
    TreeStore::build();
    iterate(1);
    result r{densityforce::nneighact, densityforce::nneightry, {}};
    for (int i = 1; i <= 4000; ++i) r.h.push_back(part::xyzh(4, i));
    return r;
  };
  const result at0 = run(0.0);
  for (const double shift : {1.0e6, 1.0e7}) {
    const result far = run(shift);
    EXPECT_EQ(far.nneighact, at0.nneighact) << shift;
    EXPECT_EQ(far.nneightry, at0.nneightry) << shift;
    for (std::size_t i = 0; i < at0.h.size(); ++i) ASSERT_NEAR(far.h[i], at0.h[i], 1e-6 * at0.h[i]) << shift;
  }
}

// Lengths scaled by a power of two and masses by its cube leave every q = r/h and every
// density as they were: the passes, the list fetches and the neighbour counts are the same,
// and the smoothing lengths scale with the lengths.
TEST(DensityPasses, CountsAndSmoothingLengthsDoNotDependOnTheUnitOfLength) {
  struct result {
    std::int64_t ncalc = 0, nneighact = 0, nneightry = 0;
    std::int32_t nrelink = 0;
    std::vector<double> h;
  };
  const auto run = [](double scale) {
    DensStore store(3000);
    TreeStore::uniform(3000, 12);
    for (int i = 1; i <= 3000; ++i) {
      part::xyzh(4, i) *= 0.95;  // h short of the converged values: lists are fetched again
      for (int c = 1; c <= 4; ++c) part::xyzh(c, i) *= scale;
    }
    part::massoftype(part::igas) *= scale * scale * scale;
    options::tolh = 1.0e-6;
    TreeStore::build();
    iterate(1);
    result r{densityforce::ncalc, densityforce::nneighact, densityforce::nneightry, densityforce::nrelink, {}};
    for (int i = 1; i <= 3000; ++i) r.h.push_back(part::xyzh(4, i) / scale);
    return r;
  };
  const result unit = run(1.0);
  EXPECT_GT(unit.nrelink, 0);
  for (const double scale : {0x1p-7, 0x1p9}) {
    const result r = run(scale);
    EXPECT_EQ(r.ncalc, unit.ncalc) << scale;
    EXPECT_EQ(r.nneighact, unit.nneighact) << scale;
    EXPECT_EQ(r.nneightry, unit.nneightry) << scale;
    EXPECT_EQ(r.nrelink, unit.nrelink) << scale;
    for (std::size_t i = 0; i < unit.h.size(); ++i) ASSERT_NEAR(r.h[i], unit.h[i], 1e-13 * unit.h[i]) << scale;
  }
}

// What one call reports to the log, by the flags it reads: the cache sizes from verbosity 3
// on, and the negative stress correction only with physical viscosity, a positive stressmax
// (which a call with every particle active sets to 0) and verbosity 1 or more. stressmax
// leaves the call as it came, or 0.
struct report_case {
  const char* name;
  int irealvisc;
  bool all_active;
  int iverbose;
  bool warns;
  bool cache_line;
};
void PrintTo(const report_case& c, std::ostream* os) { *os << c.name; }

class DensityReports : public ::testing::TestWithParam<report_case> {};

TEST_P(DensityReports, LogLinesFollowVerbosityViscosityAndStressmax) {
  const report_case& c = GetParam();
  DensStore store(1000);
  TreeStore::uniform(1000, 14);
  options::tolh = 1.0e-4;
  viscosity::irealvisc = c.irealvisc;
  io::iverbose = c.iverbose;
  const bool buffered = io::buffer_warnings;
  io::buffer_warnings = false;  // print each warning, keep no count of it
  part::all_active = c.all_active;
  TreeStore::build();
  double stressmax = 0.25;
  densityforce::densityiterate(2, 1000, 1000, part::xyzh, part::vxyzu, part::divcurlv, part::divcurlb, part::bevol,
                               stressmax, part::fxyzu, part::fext, part::alphaind, part::gradh, part::rad,
                               part::radprop, part::dvdx);
  part::all_active = true;
  io::buffer_warnings = buffered;
  const std::string log = store.log.str();
  EXPECT_EQ(stressmax, c.all_active ? 0.0 : 0.25);
  EXPECT_EQ(log.find("WARNING! force: applying negative stress correction") != std::string::npos, c.warns) << log;
  EXPECT_EQ(log.find("max = -2.500E-01") != std::string::npos, c.warns) << log;
  EXPECT_EQ(log.find(" cell cache =") != std::string::npos, c.cache_line) << log;
  if (c.cache_line) {
    EXPECT_NE(log.find("icall = "), std::string::npos) << log;
  }
}

INSTANTIATE_TEST_SUITE_P(DensitySets, DensityReports,
                         ::testing::Values(report_case{"stress_correction", 1, false, 1, true, false},
                                           report_case{"no_correction_when_all_active", 1, true, 1, false, false},
                                           report_case{"no_correction_without_viscosity", 0, false, 1, false, false},
                                           report_case{"quiet", 1, false, 0, false, false},
                                           report_case{"no_cache_line_at_verbosity_2", 1, false, 2, true, false},
                                           report_case{"cache_line_at_verbosity_3", 0, true, 3, false, true}),
                         [](const ::testing::TestParamInfo<report_case>& i) { return std::string(i.param.name); });

TEST(DensityPasses, BoundaryParticlesIterateOnlyWhileCountedActive) {
  DensStore store(2000);
  TreeStore::uniform(2000, 6);
  for (int i = 1; i <= 2000; i += 7) part::set_particle_type(i, part::iboundary);
  options::tolh = 1.0e-4;
  const double h1 = part::xyzh(4, 1);
  TreeStore::build();
  iterate(1);
  EXPECT_FALSE(part::set_boundaries_to_active);
  const double hb = part::xyzh(4, 1);
  EXPECT_NE(hb, h1);
  for (int i = 1; i <= 2000; i += 7) part::xyzh(4, i) = h1;
  TreeStore::build();
  iterate(1);
  for (int i = 1; i <= 2000; i += 7) EXPECT_EQ(part::xyzh(4, i), h1) << i;
}

// A particle with no neighbour inside 2h (and none of its type anywhere) can only grow by
// 20 % per pass and never converges: the report of its state, then the stop.
TEST(DensityFailureDeathTest, UnconvergedParticleReportsAndStops) {
  EXPECT_EXIT(
      {
        DensStore store(500);
        TreeStore::uniform(500, 8);
        part::set_particle_type(250, part::idust);
        part::massoftype(part::idust) = 1.0e-3;
        options::tolh = 1.0e-4;
        fort::attach(6, &std::cerr);
        TreeStore::build();
        iterate(1);
      },
      ::testing::ExitedWithCode(1),
      " ERROR: density iteration failed after +50 +iterations\n"
      " hnew = .* hi_old = .* nneighi = +1\n"
      " rhoi = .* gradhi = .*\n"
      " error = .* tolh = .*\n"
      " itype = +7\n"
      " x,y,z = .*\n"
      " vx,vy,vz = .*\n"
      "(.|\n)*FATAL ERROR! densityiterate: could not converge in density on particle 250: error =");
}

// ---------------------------------------------------------------------------------------

struct run_result {
  std::vector<double> h;
  std::vector<float> gradh, divv;
  std::int64_t ncalc = 0, nneighact = 0, nneightry = 0, maxneightry = 0;
  int maxneighact = 0, nrelink = 0;
  double rhomax = 0.0;
  bool operator==(const run_result&) const = default;
};

run_result run_with(int nthreads, const char* schedule, const std::vector<double>& h0) {
  omp_set_num_threads(nthreads);
  omp_sched_t kind = omp_sched_static;
  if (std::string(schedule).starts_with("dynamic")) kind = omp_sched_dynamic;
  if (std::string(schedule).starts_with("guided")) kind = omp_sched_guided;
  omp_set_schedule(kind, std::string(schedule).find(',') != std::string::npos ? 3 : 0);
  const int n = static_cast<int>(part::npart);
  for (int i = 1; i <= n; ++i) part::xyzh(4, i) = h0[static_cast<std::size_t>(i)];
  part::set_boundaries_to_active = true;
  TreeStore::build();
  iterate(1);
  run_result r;
  for (int i = 1; i <= n; ++i) {
    r.h.push_back(part::xyzh(4, i));
    r.gradh.push_back(part::gradh(1, i));
    r.divv.push_back(part::divcurlv(1, i));
  }
  r.ncalc = densityforce::ncalc;
  r.nneighact = densityforce::nneighact;
  r.nneightry = densityforce::nneightry;
  r.maxneightry = densityforce::maxneightry;
  r.maxneighact = densityforce::maxneighact;
  r.nrelink = densityforce::nrelink;
  r.rhomax = timestep::rhomaxnow;
  return r;
}

// The set and the viscosity choice (1: physical viscosity, which asks for the velocity sums
// of the strain; 0: without them) of each case, run as cases of their own.
class DensityIterateThreads : public ::testing::TestWithParam<std::tuple<std::string, int>> {};

TEST_P(DensityIterateThreads, SameResultsForEveryThreadCountAndSchedule) {
  const testing_util::kept_omp_settings kept;
  // 6000 particles give each of eight threads hundreds of cells under every schedule, and
  // cells that re-fetch their lists: what the thread count and schedule could change does
  // not grow with the count.
  constexpr int n = 6000;
  DensStore store(20000, 8);
  const auto& [set, irealvisc] = GetParam();
  if (set == "disc") {
    disc_set(n);
  } else {
    mixed_set(n);
    for (int i = 1; i <= n; i += 3) part::xyzh(4, i) *= 0.7;  // some cells re-fetch their lists
  }
  options::tolh = 1.0e-4;
  std::vector<double> h0(n + 1);
  for (int i = 1; i <= n; ++i) h0[static_cast<std::size_t>(i)] = part::xyzh(4, i);
  viscosity::irealvisc = irealvisc;
  const run_result ref = run_with(1, "static", h0);
  EXPECT_GT(ref.nrelink, 0);
  // Falling thread counts: a team that shrinks ends the surplus threads, and threads
  // started later have no neighbour list.
  for (const int nt : {8, 4, 1}) {
    for (const char* sched : {"static", "dynamic", "guided", "dynamic,3"}) {
      const run_result r = run_with(nt, sched, h0);
      EXPECT_TRUE(r == ref) << nt << " threads, " << sched << ", irealvisc " << irealvisc;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(DensitySets, DensityIterateThreads,
                         ::testing::Combine(::testing::Values("uniform", "disc"), ::testing::Values(1, 0)));

// Every vector variant the processor can run (generic loops, AVX2, AVX-512) gives the same
// smoothing lengths, grad-h terms, divergences and counts bit for bit, on gas with dust and
// inactive particles and on a disc.
class DensityVectorVariants : public ::testing::TestWithParam<std::string> {};

TEST_P(DensityVectorVariants, EveryVariantGivesTheSameBits) {
  using densityforce::detail::vector_width;
  const testing_util::kept_omp_settings kept;
  DensStore store(20000, 4);
  if (GetParam() == "disc") {
    disc_set(8000);
  } else {
    mixed_set(8000);
    for (int i = 1; i <= 8000; i += 3) part::xyzh(4, i) *= 0.7;
  }
  options::tolh = 1.0e-4;
  std::vector<double> h0(8001);
  for (int i = 1; i <= 8000; ++i) h0[static_cast<std::size_t>(i)] = part::xyzh(4, i);
  const vector_width widest = densityforce::detail::widest_vector_width();
  // Without and with the velocity sums (physical viscosity asks for the strain), which take
  // different paths through the sums.
  for (const int irealvisc : {0, 1}) {
    viscosity::irealvisc = irealvisc;
    densityforce::detail::vector_variant = vector_width::generic;
    const run_result ref = run_with(4, "dynamic", h0);
    for (const vector_width v : {vector_width::avx2, vector_width::avx512}) {
      if (v > widest) continue;
      densityforce::detail::vector_variant = v;
      EXPECT_TRUE(run_with(4, "dynamic", h0) == ref) << "variant " << static_cast<int>(v) << " irealvisc "
                                                     << irealvisc;
    }
  }
  densityforce::detail::vector_variant = widest;
}

INSTANTIATE_TEST_SUITE_P(DensitySets, DensityVectorVariants, ::testing::Values("uniform", "disc"));

// ---------------------------------------------------------------------------------------

class Cons2prim : public ::testing::Test {
 protected:
  DensStore store{40};
  int ieos_ = eos::ieos;
  double polyk_ = eos::polyk;
  bool done_ = eos::done_init_eos;
  void SetUp() override {
    TreeStore::uniform(40, 2);
    eos::ieos = 1;
    eos::polyk = 0.36;
    for (int i = 1; i <= 40; ++i)
      for (int k = 1; k <= 4; ++k) part::eos_vars(k, i) = -9.0;
  }
  void TearDown() override {
    eos::ieos = ieos_;
    eos::polyk = polyk_;
    eos::done_init_eos = done_;
  }
  static void convert() {
    cons2prim::cons2prim_everything(static_cast<int>(part::npart), part::xyzh, part::vxyzu, part::dvdx, part::rad,
                                    part::eos_vars, part::radprop, part::gamma_chem, part::bevol, part::bxyz,
                                    part::dustevol, part::dustfrac, part::alphaind);
  }
};

TEST_F(Cons2prim, IsothermalGasGetsPressureSoundSpeedAndTemperatureOthersUntouched) {
  part::xyzh(4, 3) = 0.0;     // dead
  part::xyzh(4, 4) = -0.02;   // accreted
  part::set_particle_type(5, part::idust);
  part::set_particle_type(6, part::istar);
  part::iphase(7) = part::isetphase(part::igas, false);  // inactive gas is converted too
  eos::done_init_eos = false;
  convert();
  EXPECT_TRUE(eos::done_init_eos);
  for (int i = 1; i <= 40; ++i) {
    const bool gas = i != 3 && i != 4 && i != 5 && i != 6;
    const double rho = part::massoftype(1) * std::pow(part::hfact / part::xyzh(4, i), 3);
    if (gas) {
      EXPECT_DOUBLE_EQ(part::eos_vars(part::igasp, i), 0.36 * rho) << i;
      EXPECT_DOUBLE_EQ(part::eos_vars(part::ics, i), 0.6) << i;
      EXPECT_DOUBLE_EQ(part::eos_vars(part::itemp, i), eos::get_temperature_from_ponrho(0.36)) << i;
    } else {
      for (int k = 1; k <= 3; ++k) EXPECT_EQ(part::eos_vars(k, i), -9.0) << i;
    }
    EXPECT_EQ(part::eos_vars(part::imu, i), -9.0) << i;
  }
}

TEST_F(Cons2prim, LocallyIsothermalDiscFollowsTheRadius) {
  eos::ieos = 3;
  eos::qfacdisc = 0.25;
  eos::done_init_eos = false;
  convert();
  for (int i = 1; i <= 40; ++i) {
    const double r2 = part::xyzh(1, i) * part::xyzh(1, i) + part::xyzh(2, i) * part::xyzh(2, i) +
                      part::xyzh(3, i) * part::xyzh(3, i);
    EXPECT_NEAR(part::eos_vars(part::ics, i), 0.6 * std::pow(r2, -0.125), 1e-12) << i;
  }
  eos::qfacdisc = 0.0;
}

TEST_F(Cons2prim, InitialisedEquationOfStateIsNotInitialisedAgain) {
  eos::ieos = 9;  // would fail: no units
  eos::done_init_eos = true;
  const double ud = units::unit_density;
  units::unit_density = 0.0;
  convert();
  units::unit_density = ud;
  EXPECT_TRUE(eos::done_init_eos);
}

TEST_F(Cons2prim, FailedInitialisationStops) {
  eos::ieos = 9;
  eos::done_init_eos = false;
  const double ud = units::unit_density;
  units::unit_density = 0.0;
  EXPECT_THROW(convert(), io::program_exit);
  units::unit_density = ud;
  EXPECT_NE(store.log.str().find("FATAL ERROR! eos: could not initialise equation of state"), std::string::npos)
      << store.log.str();
  for (int k = 1; k <= 4; ++k) EXPECT_EQ(part::eos_vars(k, 1), -9.0);
}

}  // namespace
}  // namespace corvane
