// Flat metric, coordinate transforms, the closed-form 4x4 inverse, packing and the 3+1 split.
#include "main/metric.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>

#include "main/fort/fort.hpp"
#include "main/inverse4x4.hpp"
#include "main/metric_tools.hpp"

namespace corvane {
namespace {

using metric::mat4;

// Sets the diagonal only and relies on a default mat4 being zero elsewhere.
mat4 diag(double a, double b, double c, double d) {
  mat4 m;
  m(0, 0) = a;
  m(1, 1) = b;
  m(2, 2) = c;
  m(3, 3) = d;
  return m;
}

// A tolerance of 0.0 demands equal values, which suits results that involve no rounding.
void expect_mat_near(const mat4& a, const mat4& b, double tol) {
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(a(i, j), b(i, j), tol) << i << "," << j;
  }
}

TEST(MetricFlat, CartesianEverywhere) {
  const mat4 eta = diag(-1, 1, 1, 1);
  for (const auto& x : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{3.5, -2.0, 1e6}}) {
    mat4 gcov, gcon;
    // Starts at 0 so that the 1.0 checked below must have been written by the call.
    double sqrtg = 0.0;
    metric_tools::get_metric(x, gcov, gcon, sqrtg);
    expect_mat_near(gcov, eta, 0.0);
    expect_mat_near(gcon, eta, 0.0);
    EXPECT_EQ(sqrtg, 1.0);
    mat4 d1, d2, d3;
    metric_tools::numerical_metric_derivs(x, d1, d2, d3);
    expect_mat_near(d1, mat4{}, 0.0);
    expect_mat_near(d3, mat4{}, 0.0);
  }
}

TEST(MetricFlat, SphericalValuesAndDerivatives) {
  const std::array<double, 3> pos = {2.0, 1.5707963267948966, 0.3};
  mat4 gcov, gcon;
  double sqrtg = 0.0;
  metric::get_metric_spherical(pos, gcov, {.gcon = &gcon, .sqrtg = &sqrtg});
  // At r = 2 on the equator the angular terms are r^2 = 4 and r^2 sin^2(theta) = 4, their inverses
  // are 0.25, and the root of the determinant is r^2 sin(theta) = 4.
  expect_mat_near(gcov, diag(-1, 1, 4, 4), 1e-15);
  expect_mat_near(gcon, diag(-1, 1, 0.25, 0.25), 1e-15);
  EXPECT_NEAR(sqrtg, 4.0, 1e-15);
  // Analytic derivatives against central differences, off the equator.
  const std::array<double, 3> p = {1.7, 0.9, 2.1};
  mat4 dr, dth, dph;
  metric::metric_spherical_derivatives(p, dr, dth, dph);
  // With this step the truncation error is of order 1e-12 and rounding of order 1e-10, both well
  // under the 1e-8 tolerance. A much smaller step would let rounding dominate.
  const double h = 1e-6;
  for (int c = 0; c < 3; ++c) {
    std::array<double, 3> pp = p, pm = p;
    pp[static_cast<std::size_t>(c)] += h;
    pm[static_cast<std::size_t>(c)] -= h;
    mat4 gp, gm, fd;
    metric::get_metric_spherical(pp, gp);
    metric::get_metric_spherical(pm, gm);
    for (std::size_t k = 0; k < 16; ++k) fd.a[k] = (gp.a[k] - gm.a[k]) / (2.0 * h);
    // The derivatives come in the order r, theta, phi, matching the coordinate being shifted. The
    // phi one must vanish, as no component depends on phi.
    expect_mat_near(c == 0 ? dr : (c == 1 ? dth : dph), fd, 1e-8);
  }
}

TEST(MetricFlat, TransformsAndJacobian) {
  const std::array<double, 3> x = {1.2, -0.7, 0.4};
  std::array<double, 3> s{}, back{};
  metric::cartesian2spherical(x, s);
  metric::spherical2cartesian(s, back);
  for (std::size_t k = 0; k < 3; ++k) EXPECT_NEAR(back[k], x[k], 1e-15);
  // The Jacobian is the derivative of the transform.
  mat4 jac;
  metric::get_jacobian(x, jac);
  EXPECT_EQ(jac(0, 0), 1.0);
  const double h = 1e-6;
  for (int c = 1; c <= 3; ++c) {
    std::array<double, 3> xp = x, xm = x, sp{}, sm{};
    xp[static_cast<std::size_t>(c - 1)] += h;
    xm[static_cast<std::size_t>(c - 1)] -= h;
    metric::cartesian2spherical(xp, sp);
    metric::cartesian2spherical(xm, sm);
    // Rows are spherical components and columns Cartesian ones. Index 0 of the matrix is time, so
    // the spatial arrays are read one lower.
    for (int row = 1; row <= 3; ++row) {
      const double fd = (sp[static_cast<std::size_t>(row - 1)] - sm[static_cast<std::size_t>(row - 1)]) / (2.0 * h);
      EXPECT_NEAR(jac(row, c), fd, 1e-8) << row << "," << c;
    }
    // Time does not depend on position, so the transform must not mix the two.
    EXPECT_EQ(jac(0, c), 0.0);
  }
}

TEST(MetricInverse, ClosedFormInverse) {
  mat4 b;
  double det = 0.0;
  inverse4x4::inv4x4(diag(-1, 1, 1, 1), b, det);
  expect_mat_near(b, diag(-1, 1, 1, 1), 0.0);
  EXPECT_EQ(det, -1.0);
  // A general matrix: a b = identity, and the determinant by permutations.
  mat4 a;
  // No symmetry and no zeros, so a swapped index or a wrong sign in one cofactor shows up in the
  // product with the inverse.
  const double v[16] = {2.0, -1.0, 0.5, 3.0, 0.3, 4.0, -2.0, 1.0, 1.5, 0.2, 5.0, -0.7, -1.1, 0.6, 0.9, 2.5};
  for (std::size_t k = 0; k < 16; ++k) a.a[k] = v[k];
  inverse4x4::inv4x4(a, b, det);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      double s = 0.0;
      for (int k = 0; k < 4; ++k) s += a(i, k) * b(k, j);
      EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-13);
    }
  }
  // Sums the 24 signed products of the Leibniz formula, a route to the determinant independent of
  // the closed form.
  double detp = 0.0;
  const int perm[24][4] = {{0,1,2,3},{0,1,3,2},{0,2,1,3},{0,2,3,1},{0,3,1,2},{0,3,2,1},{1,0,2,3},{1,0,3,2},
                           {1,2,0,3},{1,2,3,0},{1,3,0,2},{1,3,2,0},{2,0,1,3},{2,0,3,1},{2,1,0,3},{2,1,3,0},
                           {2,3,0,1},{2,3,1,0},{3,0,1,2},{3,0,2,1},{3,1,0,2},{3,1,2,0},{3,2,0,1},{3,2,1,0}};
  for (const auto& p : perm) {
    int inv = 0;
    // Counts the pairs that are out of order, and an odd count makes the term negative. For
    // example {1,2,0,3} has two such pairs, (1,0) and (2,0), so its sign is plus.
    for (int i = 0; i < 4; ++i) for (int j = i + 1; j < 4; ++j) inv += p[i] > p[j];
    detp += (inv % 2 ? -1.0 : 1.0) * a(0, p[0]) * a(1, p[1]) * a(2, p[2]) * a(3, p[3]);
  }
  EXPECT_NEAR(det, detp, 1e-12 * std::abs(detp));
  // A zero row: zero inverse.
  for (int j = 0; j < 4; ++j) a(2, j) = 0.0;
  // b still holds the previous inverse, so the zeros prove that the singular branch overwrites it.
  inverse4x4::inv4x4(a, b, det);
  EXPECT_EQ(det, 0.0);
  expect_mat_near(b, mat4{}, 0.0);
}

TEST(MetricTools, PackUnpackAndTheThreePlusOneSplit) {
  std::array<double, metric_tools::npacked> m{};
  metric_tools::pack_metric(std::array<double, 3>{1.0, 2.0, 3.0}, m);
  mat4 gcov, gcon;
  metric_tools::mat3 gdown, gup;
  double alpha = 0.0;
  // Starts from ones because the flat metric has zero shift, and an output left unwritten would
  // otherwise pass.
  std::array<double, 3> bdown{1, 1, 1}, bup{1, 1, 1};
  // Holds pointers to the locals above, so the second unpack_metric call refills the same
  // variables.
  metric_tools::unpack_out out{&gcov, &gcon, &gdown, &gup, &alpha, &bdown, &bup};
  metric_tools::unpack_metric(m, out);
  expect_mat_near(gcov, diag(-1, 1, 1, 1), 0.0);
  expect_mat_near(gcon, diag(-1, 1, 1, 1), 0.0);
  EXPECT_EQ(alpha, 1.0);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(bdown[static_cast<std::size_t>(i - 1)], 0.0);
    EXPECT_EQ(bup[static_cast<std::size_t>(i - 1)], 0.0);
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(gdown(i, j), i == j ? 1.0 : 0.0);
      EXPECT_EQ(gup(i, j), i == j ? 1.0 : 0.0);
    }
  }
  // A metric built from a lapse, a shift and a spatial metric gives them back.
  const double a0 = 0.8;
  const std::array<double, 3> beta = {0.1, -0.2, 0.05};  // beta^i
  const double gam[3] = {1.2, 0.9, 1.5};                 // diagonal gamma_ij
  mat4 g;
  double b2 = 0.0;
  for (int i = 1; i <= 3; ++i) {
    // Lowers the index with the diagonal spatial metric: the shift (0.1, -0.2, 0.05) becomes
    // (0.12, -0.18, 0.075), and b2 sums to 0.05175.
    const double bi_down = gam[i - 1] * beta[static_cast<std::size_t>(i - 1)];
    g(0, i) = g(i, 0) = bi_down;
    g(i, i) = gam[i - 1];
    b2 += bi_down * beta[static_cast<std::size_t>(i - 1)];
  }
  // In the 3+1 form g_00 is minus the lapse squared plus the shift squared, here -0.64 + 0.05175 =
  // -0.58825.
  g(0, 0) = -a0 * a0 + b2;
  mat4 ginv;
  double det = 0.0;
  inverse4x4::inv4x4(g, ginv, det);
  // The packed layout is the 16 covariant components first, then the 16 contravariant ones. Both
  // halves must describe the same metric, so the inverse is computed from g.
  for (std::size_t k = 0; k < 16; ++k) {
    m[k] = g.a[k];
    m[16 + k] = ginv.a[k];
  }
  metric_tools::unpack_metric(m, out);
  EXPECT_NEAR(alpha, a0, 1e-14);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_NEAR(bup[static_cast<std::size_t>(i - 1)], beta[static_cast<std::size_t>(i - 1)], 1e-14);
    EXPECT_NEAR(bdown[static_cast<std::size_t>(i - 1)], gam[i - 1] * beta[static_cast<std::size_t>(i - 1)], 1e-15);
    // gup is the inverse of the spatial metric, not the spatial block of the inverse 4-metric. The
    // two differ by beta^i beta^j / alpha^2: for i = j = 1 the block holds 0.8333 - 0.0156 =
    // 0.8177, while 0.8333 is expected.
    for (int j = 1; j <= 3; ++j) EXPECT_NEAR(gup(i, j), i == j ? 1.0 / gam[i - 1] : 0.0, 1e-14);
  }
}

TEST(MetricTools, AllParticlesAndInformation) {
  const int n = 5;
  fort::cols<double, 4> xyzh(n);
  for (int i = 1; i <= n; ++i) {
    xyzh(1, i) = i;
    xyzh(4, i) = i == 3 ? -1.0 : 0.1;  // an accreted particle is packed too
  }
  fort::cols<double, metric_tools::npacked> metrics(n);
  fort::cols<double, metric_tools::npackedderivs> derivs(n);
  // Filled with a non-zero value so the zero derivatives checked below must come from init_metric,
  // for the accreted particle as well.
  derivs.fill(9.0);
  metric_tools::init_metric(n, xyzh, metrics, derivs);
  for (int i = 1; i <= n; ++i) {
    EXPECT_EQ(metric_tools::packed(metrics.col(i), 0, 0, 1), -1.0);
    EXPECT_EQ(metric_tools::packed(metrics.col(i), 3, 3, 2), 1.0);
    EXPECT_EQ(metric_tools::packed(metrics.col(i), 0, 1, 1), 0.0);
    for (int k = 0; k < metric_tools::npackedderivs; ++k) EXPECT_EQ(derivs.col(i)[static_cast<std::size_t>(k)], 0.0);
  }
  std::ostringstream os;
  fort::attach(77, &os);
  metric_tools::print_metricinfo(77);
  metric::write_options_metric(77);
  fort::detach(77);
  EXPECT_EQ(os.str(), " Metric = Minkowski\n\n# There are no options relating to the Minkowski metric\n");
  // There are no options to match, so the reader must leave imatch and ierr as the caller set
  // them.
  bool imatch = true, igotall = true;
  int ierr = 3;
  metric::read_options_metric("x", "1", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_EQ(ierr, 3);
}

}  // namespace
}  // namespace corvane
