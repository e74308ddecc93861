/*
 * Converts positions, vector components and coordinate ranges between Cartesian coordinates and
 * six other systems, with Cartesian as the hub: a non-Cartesian input is turned into Cartesian,
 * whatever output system was asked for. Positions are padded to three components and go through
 * one of two helpers; vectors are multiplied by a 3x3 matrix built at their position, except for
 * rotations, which reuse the position transform. The flared and rotated systems read the shared
 * values xref, beta, sina, cosa, sinb and cosb, so the two setters must run before a transform
 * that needs them, and a round trip needs the same values both ways.
 */
#include "main/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::geometry {

namespace {

// Threshold below which a radius counts as zero in the cylindrical and toroidal matrices, so that
// dividing by it cannot overflow a direction cosine.
constexpr double tiny = fort::tiny8;  // smallest positive normal double
// Natural logarithm of 10, the factor between a step in R and a step in log10(R): dR = ln10 * R *
// dlogR.
constexpr double ln10 = 2.302585092994046;

// Indexed by system number minus one, so the order of the entries must follow the igeom numbering.
// Each entry is blank-padded to 24 characters, and the blanks are part of the label returned.
constexpr std::array<std::string_view, maxcoordsys> labelcoordsys_tab = {
    "cartesian   x,y,z       ", "cylindrical R,phi,z     ", "spherical   r,phi,theta ",
    "toroidal    r,theta,phi ", "rotated     x_1,x_2,x_3 ", "flared cyl  R,phi,zdash ",
    "log flared  logR,phi,zd "};

// Rows follow the same order as labelcoordsys_tab, columns the order of the components. Spherical
// has phi second and theta third, toroidal theta second and phi third; the transforms index their
// components in that same order. Labels are padded to 6 characters.
constexpr std::array<std::array<std::string_view, 3>, maxcoordsys> labelcoord_tab = {{
    {"x     ", "y     ", "z     "},
    {"R     ", "\\phi  ", "z     "},
    {"r     ", "\\phi  ", "\\theta"},
    {"r_t   ", "\\theta", "\\phi  "},
    {"x_1   ", "x_2   ", "x_3   "},
    {"R     ", "\\phi  ", "zdash "},
    {"log R ", "\\phi  ", "zdash "},
}};

// A number outside 2 to 7, not just igeom_cartesian, is handled as Cartesian by the callers, so an
// unknown system leads to a plain copy rather than an error.
bool is_curvilinear_or_rotated(int itype) { return itype >= 2 && itype <= 7; }

// Dimension checks shared by the two transforms: 0 when the dimensions are usable.
int check_dims(std::size_t nin, int ndimin, std::size_t nout, int ndimout) {
  // The spans may be longer than the dimension but not shorter, so the loops over ndimin and
  // ndimout that follow stay inside them. The input is judged first: ndimin = 0 with ndimout = 5
  // reports the input.
  if (ndimin < 1 || ndimin > 3 || nin < static_cast<std::size_t>(ndimin)) return ierr_invalid_dimsin;
  if (ndimout < 1 || ndimout > 3 || nout < static_cast<std::size_t>(ndimout)) return ierr_invalid_dimsout;
  // A missing input component cannot be made up: going from 2 to 3 dimensions is refused, from 3
  // to 2 is allowed.
  if (ndimout > ndimin) return ierr_invalid_dims;
  return 0;
}

// Copies the smallest of n and the two span lengths, so a negative n or a short span shortens the
// copy instead of running past an end. Components of out beyond that keep their values.
void copy_components(std::span<const double> in, std::span<double> out, int n) {
  const std::size_t m = std::min({static_cast<std::size_t>(std::max(n, 0)), in.size(), out.size()});
  std::copy_n(in.begin(), m, out.begin());
}

// Non-Cartesian position to Cartesian (x has ndimin valid components, the rest unused).
void to_cartesian(const std::array<double, 3>& x, int ndimin, int itypein, std::span<double> xout,
                  int ndimout) {
  std::array<double, 3> r{0.0, 0.0, 0.0};
  switch (itypein) {
    case igeom_cylindrical: {
      const double rr = x[0];
      const double phi = ndimin >= 2 ? x[1] : 0.0;
      // With one output dimension the result is the radius itself, not its projection on x: R = 2
      // at phi = pi gives 2, where two dimensions give x = -2.
      r[0] = ndimout == 1 ? rr : rr * std::cos(phi);
      r[1] = rr * std::sin(phi);
      r[2] = x[2];
      break;
    }
    case igeom_spherical: {
      const double rr = x[0];
      const double phi = ndimin >= 2 ? x[1] : 0.0;
      if (ndimout == 1) {
        r[0] = rr;
      } else if (ndimout == 2) {
        // The polar angle plays no part with two output dimensions, so the point keeps its full
        // radius rr in the plane.
        r[0] = rr * std::cos(phi);
        r[1] = rr * std::sin(phi);
      } else {
        const double theta = ndimin >= 3 ? x[2] : 0.5 * std::numbers::pi;
        const double sintheta = std::sin(theta);
        r[0] = rr * std::cos(phi) * sintheta;
        r[1] = rr * std::sin(phi) * sintheta;
        r[2] = rr * std::cos(theta);
      }
      break;
    }
    case igeom_toroidal: {
      // The tube angle and the azimuth are both needed to place a point on the torus, so with
      // fewer than three components the position is copied unchanged. vector_transform makes the
      // same exception and has to stay in step.
      if (ndimin != 3) {
        r = x;
        break;
      }
      const double rt = x[0], theta = x[1], phi = x[2];
      // Distance from the z axis: the ring of radius rtorus plus the part of the tube radius that
      // points outwards. At theta = 0 it is rtorus + rt, at theta = pi it is rtorus - rt.
      const double rcyl = rtorus + rt * std::cos(theta);
      r[0] = rcyl * std::cos(phi);
      r[1] = rcyl * std::sin(phi);
      r[2] = rt * std::sin(theta);
      break;
    }
    // The matrix has orthonormal columns as long as each sine and cosine pair has squares that sum
    // to one. from_cartesian applies its transpose, which is then the inverse, so a change of sign
    // here needs the matching change there.
    case igeom_rotated: {
      const double x1 = x[0], x2 = x[1], x3 = x[2];
      r[0] = cosa * cosb * x1 - sinb * x2 - cosb * sina * x3;
      r[1] = cosa * sinb * x1 + cosb * x2 - sinb * sina * x3;
      r[2] = sina * x1 + cosa * x3;
      break;
    }
    case igeom_flaredcyl:
    case igeom_logflared: {
      // The first component of the log system is log10(R): an input of 2 means R = 100. From here
      // on both flared systems share the same formulas.
      const double rr = itypein == igeom_logflared ? std::pow(10.0, x[0]) : x[0];
      const double phi = ndimin >= 2 ? x[1] : 0.0;
      r[0] = ndimout == 1 ? rr : rr * std::cos(phi);
      r[1] = rr * std::sin(phi);
      // Undoes the scaling of zdash in from_cartesian. With beta = 0.25 and R = 16 * xref the
      // factor is 2, so zdash = 3 becomes z = 6. With fewer than three input components x[2] is
      // the padding zero and z stays 0.
      r[2] = x[2] * std::pow(rr / xref, beta);
      break;
    }
    default:
      break;
  }
  // Writes ndimout components and leaves the rest of xout as it was.
  for (int k = 0; k < ndimout; ++k) xout[static_cast<std::size_t>(k)] = r[static_cast<std::size_t>(k)];
}

// Cartesian position to system itypeout (2..7).
void from_cartesian(const std::array<double, 3>& x, int ndimin, int itypeout, std::span<double> xout,
                    int ndimout) {
  std::array<double, 3> r{0.0, 0.0, 0.0};
  // In one dimension x may be negative, but a radius may not: x = -3 gives R = 3.
  const double rcyl = ndimin == 1 ? std::abs(x[0]) : std::sqrt(x[0] * x[0] + x[1] * x[1]);
  switch (itypeout) {
    case igeom_cylindrical:
      r = {rcyl, std::atan2(x[1], x[0]), x[2]};
      break;
    case igeom_spherical: {
      double r2 = 0.0;
      for (int k = 0; k < ndimin; ++k) r2 += x[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(k)];
      const double rr = std::sqrt(r2);
      // At the origin the polar angle is undefined and is set to 0, which avoids 0/0. In two
      // dimensions z is the padding zero, so theta comes out as pi/2. The point (0, 3, 4) gives r
      // = 5 and theta = acos(0.8), about 0.64.
      r = {rr, std::atan2(x[1], x[0]), rr > 0.0 ? std::acos(x[2] / rr) : 0.0};
      break;
    }
    case igeom_toroidal:
      if (ndimin != 3) {
        r = x;
        break;
      }
      // Measured from the ring in the plane through the z axis: theta is 0 on the outer side of
      // the ring and pi on the side towards the axis.
      r = {std::sqrt(x[2] * x[2] + (rcyl - rtorus) * (rcyl - rtorus)), std::atan2(x[2], rcyl - rtorus),
           std::atan2(x[1], x[0])};
      break;
    case igeom_rotated: {
      // Component along the horizontal direction at angle b. It is rotated with z by angle a
      // below, which gives the transpose of the matrix in to_cartesian.
      const double xy = cosb * x[0] + sinb * x[1];
      r = {cosa * xy + sina * x[2], cosb * x[1] - sinb * x[0], cosa * x[2] - sina * xy};
      break;
    }
    case igeom_flaredcyl:
    case igeom_logflared: {
      // On the axis the ratio xref/rcyl would divide by zero, so z is kept unscaled there.
      const double zdash = rcyl > 0.0 ? x[2] * std::pow(xref / rcyl, beta) : x[2];
      // The floor keeps log10 finite at R = 0; radii below small_number therefore all map to the
      // same first component and do not survive a round trip.
      const double r1 = itypeout == igeom_logflared ? std::log10(std::max(rcyl, small_number)) : rcyl;
      r = {r1, std::atan2(x[1], x[0]), zdash};
      break;
    }
    default:
      r = x;
      break;
  }
  for (int k = 0; k < ndimout; ++k) xout[static_cast<std::size_t>(k)] = r[static_cast<std::size_t>(k)];
}

// Azimuths covered by a sphere of radius rad whose centre lies at distance rcyl from the z
// axis at azimuth phi: phi +- asin(rad/rcyl), or the whole circle when the sphere reaches the axis.
void azimuth_range(double phi, double rad, double rcyl, double& lo, double& hi) {
  // The test also keeps the argument of asin below one. With rad = 1 and rcyl = 2 the half width
  // is pi/6. The limits are not wrapped: phi = 3 with that half width gives hi of about 3.52,
  // beyond pi, and a caller has to treat the range as periodic.
  if (rcyl > rad) {
    const double dphi = std::asin(rad / rcyl);
    lo = phi - dphi;
    hi = phi + dphi;
  } else {
    lo = -pi;
    hi = pi;
  }
}

// The transforms read all three components whatever the dimension, so the missing ones must be
// zero. The copy also means that xout may be the same storage as xin in a conversion, since
// nothing is read from xin afterwards.
std::array<double, 3> padded(std::span<const double> xin, int ndim) {
  std::array<double, 3> x{0.0, 0.0, 0.0};
  for (int k = 0; k < ndim && static_cast<std::size_t>(k) < xin.size(); ++k)
    x[static_cast<std::size_t>(k)] = xin[static_cast<std::size_t>(k)];
  return x;
}

}  // namespace

// Returns an empty view for a number outside 1 to maxcoordsys, else a view into the static table,
// which needs no copy to outlive the call.
std::string_view labelcoordsys(int igeom) {
  if (igeom < 1 || igeom > maxcoordsys) return "";
  return labelcoordsys_tab[static_cast<std::size_t>(igeom - 1)];
}

// Both indices are 1-based, as in Fortran: ix = 3 with the spherical system gives the theta label.
// An index out of range gives an empty view.
std::string_view labelcoord(int ix, int igeom) {
  if (igeom < 1 || igeom > maxcoordsys || ix < 1 || ix > 3) return "";
  return labelcoord_tab[static_cast<std::size_t>(igeom - 1)][static_cast<std::size_t>(ix - 1)];
}

void coord_transform(std::span<const double> xin, int ndimin, int itypein, std::span<double> xout,
                     int ndimout, int itypeout, int* err) {
  // Equal systems are handled before the dimension checks, so differing dimensions are no error
  // here and the smaller one limits the copy.
  if (itypein == itypeout) {
    copy_components(xin, xout, std::min(ndimout, std::max(ndimin, 0)));
    return;
  }
  if (const int ierr = check_dims(xin.size(), ndimin, xout.size(), ndimout); ierr != 0) {
    if (err) *err = ierr;
    return;
  }
  const std::array<double, 3> x = padded(xin, ndimin);
  // The input system is tested first, so a request from cylindrical to spherical stops at
  // Cartesian. The warning code set at the end tells the caller that xout is not in the system it
  // asked for; a second call from Cartesian completes the conversion.
  if (is_curvilinear_or_rotated(itypein)) {
    to_cartesian(x, ndimin, itypein, xout, ndimout);
  } else if (is_curvilinear_or_rotated(itypeout)) {
    from_cartesian(x, ndimin, itypeout, xout, ndimout);
  } else {
    copy_components(xin, xout, ndimout);
  }
  if (err) *err = (itypein != igeom_cartesian && itypeout != igeom_cartesian) ? ierr_warning_assuming_cartesian : 0;
}

void vector_transform(std::span<const double> xin, std::span<const double> vecin, int ndimin,
                      int itypein, std::span<double> vecout, int ndimout, int itypeout, int* err) {
  // Comes before the test for equal systems, so asking for more output than input components is
  // refused here even for a plain copy, unlike in coord_transform.
  if (ndimout > ndimin) {
    if (err) *err = ierr_invalid_dims;
    return;
  }
  if (itypein == itypeout) {
    copy_components(vecin, vecout, ndimout);
    return;
  }
  // Position and vector are both read up to ndimin, so the shorter of the two spans decides
  // whether the input is long enough.
  if (const int ierr = check_dims(std::min(xin.size(), vecin.size()), ndimin, vecout.size(), ndimout);
      ierr != 0) {
    if (err) *err = ierr;
    return;
  }
  // A rotation is linear and has no offset, so the components of a vector turn exactly as those of
  // a position do, and the position xin is not needed.
  if (itypein == igeom_rotated || (itypein == igeom_cartesian && itypeout == igeom_rotated)) {
    coord_transform(vecin, ndimin, itypein, vecout, ndimout, itypeout, err);
    return;
  }
  if (!is_curvilinear_or_rotated(itypein) && !is_curvilinear_or_rotated(itypeout)) {
    copy_components(vecin, vecout, ndimout);
    return;
  }
  // Toroidal coordinates need all three components; with fewer the position transform copies
  // the position, and the components of a vector are copied with it.
  const bool toroidal = itypein == igeom_toroidal || (!is_curvilinear_or_rotated(itypein) && itypeout == igeom_toroidal);
  if (toroidal && ndimin != 3) {
    copy_components(vecin, vecout, ndimout);
    if (err) *err = 0;
    return;
  }
  // Components missing from xin count as zero in the matrix, so a one-dimensional cylindrical
  // input is taken to lie at phi = 0.
  const std::array<double, 3> x = padded(xin, ndimin);
  // dxdx[i][j]: row i, column j.
  double dxdx[3][3] = {{0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}, {0.0, 0.0, 0.0}};
  auto set_col = [&](int j, double a, double b, double c) {
    dxdx[0][j] = a;
    dxdx[1][j] = b;
    dxdx[2][j] = c;
  };
  auto set_row = [&](int i, double a, double b, double c) {
    dxdx[i][0] = a;
    dxdx[i][1] = b;
    dxdx[i][2] = c;
  };
  // Apart from the log radius and the flared terms, the components are along unit vectors: the phi
  // component is a speed, not an angular rate. At phi = pi/2 a cylindrical vector (1, 0, 0)
  // becomes (0, 1, 0).
  if (is_curvilinear_or_rotated(itypein)) {
    // Columns: the unit vectors of the input system in Cartesian components.
    switch (itypein) {
      case igeom_cylindrical: {
        const double phi = x[1];
        set_col(0, std::cos(phi), std::sin(phi), 0.0);
        set_col(1, -std::sin(phi), std::cos(phi), 0.0);
        set_col(2, 0.0, 0.0, 1.0);
        break;
      }
      case igeom_spherical: {
        // without a polar angle the position lies in the plane theta = pi/2, as for positions
        const double phi = x[1], theta = ndimin >= 3 ? x[2] : 0.5 * std::numbers::pi;
        const double cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
        set_col(0, cp * st, sp * st, ct);
        set_col(1, -sp, cp, 0.0);
        set_col(2, cp * ct, sp * ct, -st);
        break;
      }
      case igeom_toroidal: {
        const double theta = x[1], phi = x[2];
        const double cp = std::cos(phi), sp = std::sin(phi), ct = std::cos(theta), st = std::sin(theta);
        set_col(0, ct * cp, ct * sp, st);
        set_col(1, -st * cp, -st * sp, ct);
        set_col(2, -sp, cp, 0.0);
        break;
      }
      default: {  // flared and log flared
        const bool logr = itypein == igeom_logflared;
        const double rr = logr ? std::pow(10.0, x[0]) : x[0];
        // Turns a rate of change of log10(R) into one of R: at R = 100 the factor is about 230.
        // Near the axis it is left at 1, and the log component is then taken as it is.
        const double f = (logr && rr > small_number) ? ln10 * rr : 1.0;
        const double phi = x[1], zdash = x[2];
        const double cp = std::cos(phi), sp = std::sin(phi);
        // The last entry is the derivative of z = zdash * (R/xref)^beta with respect to R: moving
        // outwards at fixed zdash also changes z when the surface flares.
        set_col(0, f * cp, f * sp, f * beta * zdash * std::pow(rr, beta - 1.0) / std::pow(xref, beta));
        set_col(1, -sp, cp, 0.0);
        // Matches the scale of z used for positions away from the axis; close to it the factor is
        // replaced by 1 so that the vertical component is neither lost nor blown up.
        if (rr > small_number) {
          set_col(2, 0.0, 0.0, std::pow(rr / xref, beta));
        } else {
          set_col(2, 0.0, 0.0, 1.0);
        }
        break;
      }
    }
  } else {
    // Rows: the unit vectors of the output system at the Cartesian position x.
    const double rcyl = ndimin == 1 ? std::abs(x[0]) : std::sqrt(x[0] * x[0] + x[1] * x[1]);
    switch (itypeout) {
      case igeom_cylindrical: {
        double cp = 1.0, sp = 0.0;
        // The azimuth is undefined on the axis; cp = 1 and sp = 0 take it as 0, so the x component
        // becomes the radial one and y the azimuthal one.
        if (rcyl > tiny) {
          cp = x[0] / rcyl;
          sp = ndimin == 1 ? 0.0 : x[1] / rcyl;
        }
        set_row(0, cp, sp, 0.0);
        set_row(1, -sp, cp, 0.0);
        set_row(2, 0.0, 0.0, 1.0);
        break;
      }
      case igeom_spherical: {
        double r2 = 0.0;
        for (int k = 0; k < ndimin; ++k) r2 += x[static_cast<std::size_t>(k)] * x[static_cast<std::size_t>(k)];
        const double rr = std::sqrt(r2);
        // With fewer than three dimensions the value of ct has no effect: the entries that use it
        // lie in the third row or third column, which the product at the end does not reach.
        const double ct = (ndimin == 3 && rr > 0.0) ? x[2] / rr : 1.0;
        double cp = 1.0, sp = 0.0, st = 0.0;
        // On the z axis st stays 0 and ct is the sign of z, so the radial component is the
        // vertical one with that sign. Off the axis rr is at least rcyl, so the division by rr is
        // defined.
        if (rcyl * rcyl > 0.0) {
          cp = x[0] / rcyl;
          sp = ndimin == 1 ? 0.0 : x[1] / rcyl;
          st = rcyl / rr;
        }
        set_row(0, cp * st, sp * st, ct);
        set_row(1, -sp, cp, 0.0);
        set_row(2, cp * ct, sp * ct, -st);
        break;
      }
      case igeom_toroidal: {
        double cp = 1.0, sp = 0.0, ct = 1.0, st = 0.0;
        if (rcyl > tiny) {
          cp = x[0] / rcyl;
          sp = x[1] / rcyl;
        }
        const double d = rcyl - rtorus;
        const double rt = std::sqrt(d * d + x[2] * x[2]);
        // On the ring itself the tube angle is undefined and is taken as 0, the outward direction.
        if (rt > tiny) {
          ct = d / rt;
          st = x[2] / rt;
        }
        set_row(0, ct * cp, ct * sp, st);
        set_row(1, -st * cp, -st * sp, ct);
        set_row(2, -sp, cp, 0.0);
        break;
      }
      case igeom_flaredcyl:
      case igeom_logflared: {
        // Inverse radius. Its starting value 1/xref serves near the axis: xref * rr1 is then 1, so
        // the flaring factor below is 1 instead of infinite.
        double rr1 = 1.0 / xref, cp = 1.0, sp = 0.0;
        const bool big = rcyl > small_number;
        if (big) {
          rr1 = 1.0 / rcyl;
          cp = x[0] / rcyl;
          sp = ndimin == 1 ? 0.0 : x[1] / rcyl;
        }
        set_row(0, cp, sp, 0.0);
        set_row(1, -sp, cp, 0.0);
        // Row 0 holds the rate of change of R; dividing by R * ln10 makes it that of log10(R), the
        // reverse of the factor f used for log flared input. Near the axis it is not scaled.
        if (itypeout == igeom_logflared && big) {
          for (int j = 0; j < 3; ++j) dxdx[0][j] *= rr1 / ln10;
        }
        if (ndimout == 3) {
          const double fac = std::pow(xref * rr1, beta);
          const double zdash = x[2] * fac;
          // Derivatives of zdash = z * (xref/R)^beta with respect to x, y and z. The first two are
          // negative for positive beta and z: a point moving outwards at constant height sinks
          // relative to the flared surface.
          set_row(2, -beta * cp * zdash * rr1, -beta * sp * zdash * rr1, fac);
        }
        break;
      }
      default:  // no Jacobian is defined for this pair of systems
        break;
    }
  }
  for (int i = 0; i < ndimout; ++i) {
    double s = 0.0;
    for (int j = 0; j < ndimin; ++j) s += dxdx[i][j] * vecin[static_cast<std::size_t>(j)];
    // Stored while later rows still read vecin, so vecout must not overlap vecin on this path.
    vecout[static_cast<std::size_t>(i)] = s;
  }
  if (err) *err = 0;
}

// Replaces a range in system itypein by one in itypeout, in place. A non-Cartesian input gives a
// Cartesian box, whatever itypeout says. With an invalid ndim or short spans it prints an error
// and leaves both arrays unchanged.
void coord_transform_limits(std::span<double> xmin, std::span<double> xmax, int itypein,
                            int itypeout, int ndim) {
  if (ndim < 1 || ndim > 3 || xmin.size() < static_cast<std::size_t>(ndim) ||
      xmax.size() < static_cast<std::size_t>(ndim)) {
    fort::write_list(io::iprint, "Error: limits coord transform: ndim invalid on input");
    return;
  }
  const auto n = static_cast<std::size_t>(ndim);
  // Results are collected here because several cases read xmin[0] or xmax[0] again after setting
  // the first axis. Starting from the input values means that an axis no case sets keeps its
  // range.
  std::array<double, 3> lo{0.0, 0.0, 0.0}, hi{0.0, 0.0, 0.0};
  std::copy_n(xmin.begin(), n, lo.begin());
  std::copy_n(xmax.begin(), n, hi.begin());
  // Ignores an axis beyond ndim, so the cases can set three axes without testing the dimension.
  auto set = [&](std::size_t k, double a, double b) {
    if (k < n) {
      lo[k] = a;
      hi[k] = b;
    }
  };
  switch (itypein) {
    case igeom_flaredcyl:
    case igeom_logflared: {
      const double rmax = itypein == igeom_logflared ? std::pow(10.0, std::abs(xmax[0])) : std::abs(xmax[0]);
      // The box must hold the full circle, so the lower radius plays no part. In three dimensions
      // the third axis is then overwritten with the zdash range scaled to a height at rmax.
      for (std::size_t k = 0; k < n; ++k) set(k, -rmax, rmax);
      if (ndim == 3) {
        const double fac = std::pow(rmax / xref, beta);
        set(2, xmin[2] * fac, xmax[2] * fac);
      }
      break;
    }
    case igeom_rotated:
      coord_transform(xmin.first(n), ndim, itypein, std::span<double>(lo.data(), n), ndim, igeom_cartesian);
      coord_transform(xmax.first(n), ndim, itypein, std::span<double>(hi.data(), n), ndim, igeom_cartesian);
      break;
    case igeom_toroidal:
      set(0, -rtorus - xmax[0], rtorus + xmax[0]);
      set(1, -rtorus - xmax[0], rtorus + xmax[0]);
      set(2, -xmax[0], xmax[0]);
      break;
    case igeom_spherical:
      for (std::size_t k = 0; k < n; ++k) set(k, -xmax[0], xmax[0]);
      break;
    case igeom_cylindrical:
      set(0, -xmax[0], xmax[0]);
      set(1, -xmax[0], xmax[0]);
      break;
    default:
      switch (itypeout) {
        case igeom_cylindrical:
        case igeom_flaredcyl: {
          double rmax = 0.0;
          if (ndim == 1) {
            rmax = std::max(std::abs(xmin[0]), std::abs(xmax[0]));
          } else {
            // The outer radius is the larger distance of the corners (xmin, ymin) and (xmax,
            // ymax): corners (-3, -4) and (1, 1) give a range of R from 0 to 5.
            rmax = std::sqrt(std::max(xmin[0] * xmin[0] + xmin[1] * xmin[1], xmax[0] * xmax[0] + xmax[1] * xmax[1]));
          }
          set(0, 0.0, rmax);
          set(1, -pi, pi);
          if (itypeout == igeom_flaredcyl && ndim == 3) {
            const double fac = std::pow(xref / rmax, beta);
            set(2, xmin[2] * fac, xmax[2] * fac);
          }
          break;
        }
        case igeom_spherical: {
          double m = 0.0;
          for (std::size_t k = 0; k < n; ++k) m = std::max({m, std::abs(xmin[k]), std::abs(xmax[k])});
          set(0, 0.0, m);
          set(1, -pi, pi);
          set(2, 0.0, pi);
          break;
        }
        case igeom_toroidal: {
          double m = 0.0;
          for (std::size_t k = 0; k < std::min<std::size_t>(n, 2); ++k)
            m = std::max({m, std::abs(xmin[k]), std::abs(xmax[k])});
          set(0, 0.0, m - rtorus);
          set(1, -0.5 * pi, 0.5 * pi);
          set(2, -pi, pi);
          break;
        }
        case igeom_rotated:
          coord_transform(xmin.first(n), ndim, igeom_cartesian, std::span<double>(lo.data(), n), ndim, igeom_rotated);
          coord_transform(xmax.first(n), ndim, igeom_cartesian, std::span<double>(hi.data(), n), ndim, igeom_rotated);
          break;
        default:
          break;
      }
      break;
  }
  for (std::size_t k = 0; k < n; ++k) {
    // A rotation can reverse an axis, so the ends are put back in order. With sinb = 1, cosb = 0
    // and sina = 0, x is -x_2: a range of 1 to 2 arrives as -1 to -2 and leaves as -2 to -1.
    xmin[k] = std::min(lo[k], hi[k]);
    xmax[k] = std::max(lo[k], hi[k]);
  }
}

// Takes a Cartesian centre xin and a radius rad, and returns the centre in system itypein with the
// coordinate ranges that the sphere spans. The angular ranges can run past pi, as in
// azimuth_range.
void get_coord_limits(double rad, const std::array<double, 3>& xin, std::array<double, 3>& xout,
                      std::array<double, 3>& xmin, std::array<double, 3>& xmax, int itypein) {
  const double x = xin[0], y = xin[1], z = xin[2];
  switch (itypein) {
    case igeom_cylindrical:
    case igeom_flaredcyl:
    case igeom_logflared: {
      const double rcyl = std::sqrt(x * x + y * y);
      double fac = 1.0;
      // Uses the radius of the centre for the whole sphere, so both ends of the zdash range below
      // are scaled alike; near the axis the factor stays 1, which avoids a division by zero.
      if (itypein != igeom_cylindrical && rcyl > small_number) fac = std::pow(xref / rcyl, beta);
      const double phi = std::atan2(y, x);
      xout = {rcyl, phi, z * fac};
      xmin[0] = std::max(rcyl - rad, 0.0);
      xmax[0] = rcyl + rad;
      // A lower radius clipped to 0 means that the sphere reaches the axis and so covers every
      // azimuth.
      if (rcyl > 0.0 && xmin[0] > 0.0) {
        // half the angle that a sphere of radius rad at distance R subtends about the axis
        const double dphi = std::asin(rad / rcyl);
        xmin[1] = phi - dphi;
        xmax[1] = phi + dphi;
      } else {
        xmin[1] = -pi;
        xmax[1] = pi;
      }
      xmin[2] = (z - rad) * fac;
      xmax[2] = (z + rad) * fac;
      // Has to come last, since the test for reaching the axis needs the linear radius. R = 55
      // with rad = 45 spans 10 to 100, which becomes 1 to 2.
      if (itypein == igeom_logflared) {
        xout[0] = std::log10(std::max(xout[0], small_number));
        xmin[0] = std::log10(std::max(xmin[0], small_number));
        xmax[0] = std::log10(std::max(xmax[0], small_number));
      }
      break;
    }
    case igeom_spherical: {
      const double r = std::sqrt(x * x + y * y + z * z);
      const double phi = std::atan2(y, x);
      const double theta = r > 0.0 ? std::acos(z / r) : 0.0;
      xout = {r, phi, theta};
      xmin[0] = std::max(r - rad, 0.0);
      xmax[0] = r + rad;
      if (r > 0.0 && xmin[0] > 0.0) {
        // Uses the distance from the z axis, not from the origin: a sphere of radius 1 about (0,
        // 0, 5) misses the origin but covers every azimuth, while theta spans just 0 to about 0.2.
        azimuth_range(phi, rad, std::sqrt(x * x + y * y), xmin[1], xmax[1]);
        const double dtheta = std::asin(rad / r);
        // Theta does not wrap round, so a range that crosses a pole is cut at 0 or pi.
        xmin[2] = std::max(theta - dtheta, 0.0);
        xmax[2] = std::min(theta + dtheta, pi);
      } else {
        xmin[1] = -pi;
        xmax[1] = pi;
        xmin[2] = 0.0;
        xmax[2] = pi;
      }
      break;
    }
    case igeom_toroidal: {
      const double rcyl = std::sqrt(x * x + y * y);
      const double rt = std::sqrt(z * z + (rcyl - rtorus) * (rcyl - rtorus));
      const double theta = std::atan2(z, rcyl - rtorus);
      const double phi = std::atan2(y, x);
      xout = {rt, theta, phi};
      xmin[0] = std::max(rt - rad, 0.0);
      xmax[0] = rt + rad;
      // theta runs over (-pi, pi]: a sphere that does not reach the ring spans theta +- asin(rad/rt)
      // about the point's own angle; in azimuth it spans +- asin(rad/R) when it stays off the z axis.
      if (rt > 0.0 && xmin[0] > 0.0) {
        const double dtheta = std::asin(std::min(rad / rt, 1.0));
        xmin[1] = theta - dtheta;
        xmax[1] = theta + dtheta;
      } else {
        xmin[1] = -pi;
        xmax[1] = pi;
      }
      // Kept outside the test on rt because reaching the ring and reaching the z axis are
      // independent: a small sphere centred on the ring covers all theta but a narrow range of
      // phi.
      azimuth_range(phi, rad, rcyl, xmin[2], xmax[2]);
      break;
    }
    default:
      xout = xin;
      for (std::size_t k = 0; k < 3; ++k) {
        xmin[k] = xin[k] - rad;
        xmax[k] = xin[k] + rad;
      }
      break;
  }
}

// Changes the surface used by later flared transforms: z = zdash * (R/xref)^beta. r_ref is divided
// by, so it must not be zero; findex = 0 gives plain cylindrical heights.
void set_flaring_index(double r_ref, double findex) {
  xref = r_ref;
  beta = findex;
}

// Sets the two rotation angles independently; an angle with no option given keeps its previous
// sine and cosine. The order matters: an explicit sine or cosine overrides the angle in radians.
void set_rotation_angles(const rotation_opts& opts) {
  if (opts.a) {
    sina = std::sin(*opts.a);
    cosa = std::cos(*opts.a);
  }
  if (opts.b) {
    sinb = std::sin(*opts.b);
    cosb = std::cos(*opts.b);
  }
  if (opts.sin_a) {
    sina = *opts.sin_a;
    // The root is never negative, so a sine alone selects an angle between -pi/2 and pi/2: 0.6
    // gives a cosine of 0.8. A magnitude above one would give NaN.
    cosa = std::sqrt(1.0 - sina * sina);
  }
  if (opts.sin_b) {
    sinb = *opts.sin_b;
    cosb = std::sqrt(1.0 - sinb * sinb);
  }
  if (opts.cos_a) {
    cosa = *opts.cos_a;
    // With both given, the sine is kept and the pair is stored as passed, so the caller must
    // supply values whose squares sum to one. A cosine alone selects an angle from 0 to pi.
    if (!opts.sin_a) sina = std::sqrt(1.0 - cosa * cosa);
  }
  if (opts.cos_b) {
    cosb = *opts.cos_b;
    if (!opts.sin_b) sinb = std::sqrt(1.0 - cosb * cosb);
  }
}

void print_error(int ierr) {
  switch (ierr) {
    case ierr_invalid_dimsin:
      fort::write_list(io::iprint, "Error: coord transform: invalid number of dimensions on input");
      break;
    case ierr_invalid_dimsout:
      fort::write_list(io::iprint, "Error: coord transform: invalid number of dimensions on output");
      break;
    case ierr_invalid_dims:
      fort::write_list(io::iprint, "Error: coord transform: ndimout must be <= ndimin");
      break;
    // This code comes with a usable result: the output was filled, but in Cartesian components.
    case ierr_warning_assuming_cartesian:
      fort::write_list(io::iprint, "warning: using default cartesian output");
      break;
    // Zero, the code for success, also lands here, so call this with a non-zero code.
    default:
      fort::write_list(io::iprint, " unknown error");
      break;
  }
}

// True for the azimuth phi, which is the second coordinate in the cylindrical, spherical and
// flared systems but the third in the toroidal one.
bool coord_is_periodic(int ix, int igeom) {
  switch (igeom) {
    case igeom_cylindrical:
    case igeom_spherical:
    case igeom_flaredcyl:
    case igeom_logflared:
      return ix == 2;
    case igeom_toroidal:
      return ix == 3;
    default:
      return false;
  }
}

bool coord_is_length(int ix, int igeom) {
  switch (igeom) {
    case igeom_cylindrical:
    case igeom_flaredcyl:
      return ix == 1 || ix == 3;
    case igeom_spherical:
    case igeom_toroidal:
      return ix == 1;
    // The first coordinate is a logarithm and the second an angle, which leaves zdash.
    case igeom_logflared:
      return ix == 3;
    default:
      return true;
  }
}

}  // namespace corvane::geometry
