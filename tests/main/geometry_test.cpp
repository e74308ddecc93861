#include "main/geometry.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <sstream>
#include <utility>

#include "main/fort/fort.hpp"

namespace corvane {
namespace {

using vec3 = std::array<double, 3>;
using geometry::coord_transform;
using geometry::vector_transform;

constexpr int cart = geometry::igeom_cartesian;

// Points off every axis and away from the torus ring, above and below the plane.
const std::array<vec3, 5> sample_points = {{{0.3, -1.7, 0.4}, {-2.1, 0.6, -1.3}, {1.5, 1.5, 2.5},
                                            {-0.2, -0.45, -0.7}, {3.0, 0.1, 0.05}}};

TEST(GeometryTransform, PositionRoundTripsThroughEverySystem) {
  for (int igeom = 2; igeom <= geometry::maxcoordsys; ++igeom) {
    for (const vec3& x : sample_points) {
      vec3 xc{}, xback{};
      int err = 99;
      coord_transform(x, 3, cart, xc, 3, igeom, &err);
      EXPECT_EQ(err, 0);
      coord_transform(xc, 3, igeom, xback, 3, cart, &err);
      EXPECT_EQ(err, 0);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(xback[k], x[k], 1e-13 * (1.0 + std::abs(x[k]))) << "system " << igeom;
    }
  }
}

TEST(GeometryTransform, CoordinatesHaveTheirMeaning) {
  const vec3 x{1.0, 1.0, std::sqrt(2.0)};
  vec3 out{};
  coord_transform(x, 3, cart, out, 3, geometry::igeom_spherical);
  EXPECT_NEAR(out[0], 2.0, 1e-15);
  EXPECT_NEAR(out[1], std::numbers::pi / 4.0, 1e-15);
  EXPECT_NEAR(out[2], std::numbers::pi / 4.0, 1e-15);
  coord_transform(x, 3, cart, out, 3, geometry::igeom_flaredcyl);
  EXPECT_NEAR(out[2], std::sqrt(2.0) * std::pow(1.0 / std::sqrt(2.0), 1.5), 1e-15);
  // toroidal: distance from the unit ring in the plane z = 0
  coord_transform(vec3{0.0, 1.5, 0.5}, 3, cart, out, 3, geometry::igeom_toroidal);
  EXPECT_NEAR(out[0], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(out[1], std::numbers::pi / 4.0, 1e-15);
  EXPECT_NEAR(out[2], std::numbers::pi / 2.0, 1e-15);
}

TEST(GeometryTransform, EdgeCases) {
  // cylindrical input with spherical output comes back Cartesian, with the warning code
  vec3 out{};
  int err = 0;
  coord_transform(vec3{2.0, std::numbers::pi / 2.0, 3.0}, 3, geometry::igeom_cylindrical, out, 3,
                  geometry::igeom_spherical, &err);
  EXPECT_EQ(err, geometry::ierr_warning_assuming_cartesian);
  EXPECT_NEAR(out[0], 0.0, 1e-15);
  EXPECT_NEAR(out[1], 2.0, 1e-15);
  EXPECT_EQ(out[2], 3.0);

  // equal systems copy and leave err alone
  err = 42;
  coord_transform(vec3{1.0, 2.0, 3.0}, 3, 4, out, 3, 4, &err);
  EXPECT_EQ(err, 42);
  EXPECT_EQ(out, (vec3{1.0, 2.0, 3.0}));

  // more output than input dimensions: error 3, output untouched
  out = {7.0, 7.0, 7.0};
  coord_transform(vec3{1.0, 2.0, 0.0}, 2, cart, out, 3, geometry::igeom_cylindrical, &err);
  EXPECT_EQ(err, geometry::ierr_invalid_dims);
  EXPECT_EQ(out, (vec3{7.0, 7.0, 7.0}));
  coord_transform(vec3{1.0, 2.0, 0.0}, 4, cart, out, 3, geometry::igeom_cylindrical, &err);
  EXPECT_EQ(err, geometry::ierr_invalid_dimsin);
  coord_transform(vec3{1.0, 2.0, 0.0}, 3, cart, out, 0, geometry::igeom_cylindrical, &err);
  EXPECT_EQ(err, geometry::ierr_invalid_dimsout);

  // the origin in spherical coordinates
  coord_transform(vec3{0.0, 0.0, 0.0}, 3, cart, out, 3, geometry::igeom_spherical, &err);
  EXPECT_EQ(out, (vec3{0.0, 0.0, 0.0}));
  EXPECT_EQ(err, 0);

  // the z axis in log-flared coordinates
  coord_transform(vec3{0.0, 0.0, 2.0}, 3, cart, out, 3, geometry::igeom_logflared);
  EXPECT_DOUBLE_EQ(out[0], -15.0);

  // a two-dimensional position asked for in toroidal coordinates is copied
  std::array<double, 2> x2{0.25, -0.5}, o2{};
  err = 5;
  coord_transform(x2, 2, cart, o2, 2, geometry::igeom_toroidal, &err);
  EXPECT_EQ(o2, x2);
  EXPECT_EQ(err, 0);
}

TEST(GeometryTransform, RotatedSystemWithTheInitialAngles) {
  const auto& d = geometry::defaults;
  geometry::set_rotation_angles({.sin_a = d.sina, .sin_b = d.sinb, .cos_a = d.cosa, .cos_b = d.cosb});
  const double r5 = std::sqrt(5.0);
  struct tcase {
    vec3 x, expected;
  };
  const tcase cases[] = {{{1.0, 0.0, 0.0}, {1.0 / 3.0, -2.0 / r5, -2.0 / (3.0 * r5)}},
                         {{0.0, 0.0, 1.0}, {2.0 / 3.0, 0.0, r5 / 3.0}}};
  for (const auto& c : cases) {
    vec3 out{}, back{};
    coord_transform(c.x, 3, cart, out, 3, geometry::igeom_rotated);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(out[k], c.expected[k], 1e-15);
    coord_transform(out, 3, geometry::igeom_rotated, back, 3, cart);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(back[k], c.x[k], 1e-15);
  }
}

TEST(GeometryVectorTransform, KnownComponents) {
  vec3 out{};
  int err = 9;
  vector_transform(vec3{0.0, 1.0, 0.0}, vec3{1.0, 0.0, 0.0}, 3, cart, out, 3, geometry::igeom_cylindrical, &err);
  EXPECT_EQ(err, 0);
  EXPECT_NEAR(out[0], 0.0, 1e-15);
  EXPECT_NEAR(out[1], -1.0, 1e-15);
  EXPECT_NEAR(out[2], 0.0, 1e-15);

  // one dimension, x < 0: the radial component of v is -v in both systems
  for (const int igeom : {geometry::igeom_cylindrical, geometry::igeom_spherical}) {
    std::array<double, 1> x1{-2.0}, v1{0.7}, o1{};
    vector_transform(x1, v1, 1, cart, o1, 1, igeom, &err);
    EXPECT_DOUBLE_EQ(o1[0], -0.7) << "system " << igeom;
  }

  // into the rotated system: the code of the position transform it uses
  err = 9;
  vector_transform(vec3{1.0, 1.0, 1.0}, vec3{1.0, 0.0, 0.0}, 3, cart, out, 3, geometry::igeom_rotated, &err);
  EXPECT_EQ(err, 0);
  err = 9;
  vector_transform(vec3{1.0, 1.0, 1.0}, vec3{1.0, 0.0, 0.0}, 3, geometry::igeom_rotated, out, 3,
                   geometry::igeom_spherical, &err);
  EXPECT_EQ(err, geometry::ierr_warning_assuming_cartesian);

  err = 9;
  vector_transform(vec3{1.0, 1.0, 1.0}, vec3{1.0, 0.0, 0.0}, 2, cart, out, 3, geometry::igeom_spherical, &err);
  EXPECT_EQ(err, geometry::ierr_invalid_dims);
}

// The matrices of the two directions are inverse to each other: a vector taken into a system
// at a point and back again is unchanged. For the flared systems this checks the derivatives
// of the flaring factor against each other.
TEST(GeometryVectorTransform, RoundTripsThroughEverySystem) {
  const vec3 v{0.3, -1.1, 0.8};
  for (int igeom : {2, 3, 4, 6, 7}) {
    for (const vec3& x : sample_points) {
      vec3 xc{}, vc{}, vback{};
      coord_transform(x, 3, cart, xc, 3, igeom);
      vector_transform(x, v, 3, cart, vc, 3, igeom);
      vector_transform(xc, vc, 3, igeom, vback, 3, cart);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(vback[k], v[k], 1e-13) << "system " << igeom;
    }
  }
}

// In one and two dimensions a spherical position lies in the plane theta = pi/2: its radial
// and azimuthal components come back as the Cartesian components they were made from (in one
// dimension from x > 0, since the radius alone brings a position back to x = r). A toroidal
// position of fewer than three components is copied, and so is a vector there.
TEST(GeometryVectorTransform, VectorsInFewerDimensionsFollowTheirPositions) {
  struct Case {
    int ndim;
    vec3 x, v;
  };
  const Case cases[] = {{1, {2.0, 0.0, 0.0}, {0.7, 0.0, 0.0}},
                        {1, {3.0, 0.0, 0.0}, {-1.2, 0.0, 0.0}},
                        {2, {0.3, -1.7, 0.0}, {0.3, -1.1, 0.0}},
                        {2, {-2.1, 0.6, 0.0}, {1.0, 0.5, 0.0}}};
  for (const Case& c : cases) {
    vec3 xs{}, vs{}, vback{};
    int err = 9;
    coord_transform(c.x, c.ndim, cart, xs, c.ndim, geometry::igeom_spherical);
    vector_transform(c.x, c.v, c.ndim, cart, vs, c.ndim, geometry::igeom_spherical);
    vector_transform(xs, vs, c.ndim, geometry::igeom_spherical, vback, c.ndim, cart, &err);
    EXPECT_EQ(err, 0);
    for (int k = 0; k < c.ndim; ++k) EXPECT_NEAR(vback[k], c.v[k], 1e-14) << c.ndim << "-d, component " << k + 1;
  }
  // toroidal coordinates need three components: with two, vectors are copied like positions
  for (const auto& [in, out] : {std::pair{cart, geometry::igeom_toroidal}, std::pair{geometry::igeom_toroidal, cart}}) {
    std::array<double, 2> x2{1.5, 0.5}, v2{0.3, -1.1}, o2{}, p2{};
    int err = 9;
    coord_transform(x2, 2, in, p2, 2, out);
    EXPECT_EQ(p2, x2);
    vector_transform(x2, v2, 2, in, o2, 2, out, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(o2, v2) << in << " to " << out;
  }
  // a purely radial vector at azimuth phi points along (cos phi, sin phi)
  vec3 out{};
  vector_transform(vec3{2.0, 0.3, 0.0}, vec3{1.0, 0.0, 0.0}, 2, geometry::igeom_spherical, out, 2, cart);
  EXPECT_NEAR(out[0], std::cos(0.3), 1e-15);
  EXPECT_NEAR(out[1], std::sin(0.3), 1e-15);
}

// For the flared systems the input-side columns are the derivatives of the Cartesian position
// with respect to (R or log R, -, zdash): compare them with finite differences.
TEST(GeometryVectorTransform, FlaredColumnsAreDerivativesOfThePosition) {
  for (int igeom : {geometry::igeom_flaredcyl, geometry::igeom_logflared}) {
    const vec3 xc{igeom == geometry::igeom_logflared ? 0.2 : 1.6, 0.7, 0.3};
    for (const int j : {0, 2}) {
      vec3 e{0.0, 0.0, 0.0};
      e[j] = 1.0;
      vec3 col{};
      vector_transform(xc, e, 3, igeom, col, 3, cart);
      const double eps = 1e-6;
      vec3 xp = xc, xm = xc, cp{}, cm{};
      xp[j] += eps;
      xm[j] -= eps;
      coord_transform(xp, 3, igeom, cp, 3, cart);
      coord_transform(xm, 3, igeom, cm, 3, cart);
      for (int k = 0; k < 3; ++k) EXPECT_NEAR(col[k], (cp[k] - cm[k]) / (2.0 * eps), 1e-8);
    }
  }
}

TEST(GeometryTables, PeriodicAndLengthCoordinates) {
  struct tcase {
    int ix, igeom;
    bool periodic;
  };
  for (const auto& c : {tcase{2, 2, true}, tcase{2, 3, true}, tcase{2, 7, true}, tcase{3, 4, true},
                        tcase{1, 2, false}, tcase{3, 3, false}, tcase{2, 4, false}}) {
    EXPECT_EQ(geometry::coord_is_periodic(c.ix, c.igeom), c.periodic) << c.ix << "," << c.igeom;
  }
  EXPECT_TRUE(geometry::coord_is_length(3, 7));
  EXPECT_FALSE(geometry::coord_is_length(1, 7));
  EXPECT_TRUE(geometry::coord_is_length(2, 9));
  EXPECT_EQ(geometry::labelcoord(2, 3), "\\phi  ");
  EXPECT_EQ(geometry::labelcoordsys(7), "log flared  logR,phi,zd ");
}

TEST(GeometrySetters, CosineAloneSetsTheSine) {
  const double sa = geometry::sina, ca = geometry::cosa, sb = geometry::sinb, cb = geometry::cosb;
  geometry::set_rotation_angles({.cos_b = 0.6});
  EXPECT_DOUBLE_EQ(geometry::cosb, 0.6);
  EXPECT_DOUBLE_EQ(geometry::sinb, 0.8);
  geometry::set_rotation_angles({.a = 0.3, .sin_a = 0.5});
  EXPECT_DOUBLE_EQ(geometry::sina, 0.5);
  EXPECT_DOUBLE_EQ(geometry::cosa, std::sqrt(0.75));
  geometry::set_rotation_angles({.sin_a = sa, .sin_b = sb, .cos_a = ca, .cos_b = cb});
}

TEST(GeometryLimits, BoxesInOtherSystems) {
  std::ostringstream log;
  fort::attach(6, &log);
  std::array<double, 4> lo4{1, 2, 3, 4}, hi4{5, 6, 7, 8};
  geometry::coord_transform_limits(lo4, hi4, cart, geometry::igeom_cylindrical, 4);
  fort::detach(6);
  EXPECT_NE(log.str().find("Error: limits coord transform: ndim invalid on input"), std::string::npos);
  EXPECT_EQ(lo4, (std::array<double, 4>{1, 2, 3, 4}));

  std::array<double, 2> lo{-1.0, -1.0}, hi{1.0, 1.0};
  geometry::coord_transform_limits(lo, hi, cart, geometry::igeom_cylindrical, 2);
  EXPECT_DOUBLE_EQ(lo[0], 0.0);
  EXPECT_DOUBLE_EQ(hi[0], std::sqrt(2.0));
  EXPECT_DOUBLE_EQ(lo[1], -geometry::pi);
  EXPECT_DOUBLE_EQ(hi[1], geometry::pi);

  vec3 clo{0.0, -geometry::pi, -5.0}, chi{2.0, geometry::pi, 5.0};
  geometry::coord_transform_limits(clo, chi, geometry::igeom_cylindrical, cart, 3);
  EXPECT_EQ(clo, (vec3{-2.0, -2.0, -5.0}));
  EXPECT_EQ(chi, (vec3{2.0, 2.0, 5.0}));
}

// Points of a small sphere (the 26 lattice directions) lie inside the coordinate ranges get_coord_limits gives.
TEST(GeometryLimits, SphereRangesContainTheSphere) {
  const double rad = 0.2;
  for (int igeom = 1; igeom <= 5; ++igeom) {
    for (const vec3& x : sample_points) {
      vec3 xout{}, xmin{}, xmax{};
      geometry::get_coord_limits(rad, x, xout, xmin, xmax, igeom);
      for (int m = 0; m < 26; ++m) {
        const vec3 d{(m % 3) - 1.0, ((m / 3) % 3) - 1.0, (m / 9) - 1.0};
        const double dn = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (dn == 0.0) continue;
        const vec3 p{x[0] + rad * d[0] / dn, x[1] + rad * d[1] / dn, x[2] + rad * d[2] / dn};
        vec3 pc{};
        coord_transform(p, 3, cart, pc, 3, igeom == geometry::igeom_rotated ? cart : igeom);
        for (int k = 0; k < 3; ++k) {
          EXPECT_GE(pc[k], xmin[k] - 1e-12) << "system " << igeom << " coordinate " << k + 1;
          EXPECT_LE(pc[k], xmax[k] + 1e-12) << "system " << igeom << " coordinate " << k + 1;
        }
      }
    }
  }
}

}  // namespace
}  // namespace corvane
