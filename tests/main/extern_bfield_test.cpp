// Imposed toroidal field: profiles, torus coordinates, the full form and its advection term.
#include "main/extern_bfield.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane {
namespace {

namespace eb = extern_bfield;

// The settings are namespace variables that outlive a test, so each field test sets the whole
// torus here before it evaluates anything. The check runs last because it judges the values just
// assigned, and ierr starts at 1 so that a check which never writes it fails. ASSERT_EQ in a
// helper returns from the helper only; the calling test goes on.
void set_torus(int itype, double r0, double aonr, int nu, double j0, double bt) {
  eb::itype_externb = itype;
  eb::rtorus = r0;
  eb::a_on_rtorus = aonr;
  eb::nutorus = nu;
  eb::currj0 = j0;
  eb::bphi = bt;
  int ierr = 1;
  eb::check_externb_settings(ierr);
  ASSERT_EQ(ierr, 0);
}

struct field {
  double b[3], f[3], vg[3];
};
// Wraps the long argument list of externbfield for a particle with h = 0.1. A null bint or jint
// stands for a zero particle field or current, which leaves the imposed field alone at work.
field full_form(double x, double y, double z, const double v[3], std::string_view mode,
                const double bint[3] = nullptr, const double jint[3] = nullptr, double rho = 2.0) {
  const double zero[3] = {0, 0, 0};
  if (!bint) bint = zero;
  if (!jint) jint = zero;
  // Zeroed so that an output the chosen mode does not write reads as 0 and not as garbage; the
  // unknown-mode test relies on this.
  field out{};
  eb::externbfield(x, y, z, 0.1, v[0], v[1], v[2], rho, bint[0], bint[1], bint[2], jint[0], jint[1],
                   jint[2], out.b[0], out.b[1], out.b[2], out.f[0], out.f[1], out.f[2], out.vg[0],
                   out.vg[1], out.vg[2], mode);
  return out;
}

TEST(ExternBfield, NoForceWithoutFieldOrOnTheRing) {
  struct no_force_case {
    int itype;
    double x, y, z;
  };
  // Type 0 anywhere; on the torus ring (r = 0) B_theta vanishes.
  for (const no_force_case& c : {no_force_case{0, 1.1, 0.0, 0.05}, no_force_case{1, 0.0, 2.0, 0.0}}) {
    set_torus(c.itype, 2.0, 0.25, 2, 1.5, 0.3);
    // Starting from 1 shows that the zeros are written by the call and not left over.
    double fx = 1, fy = 1, fz = 1;
    eb::get_externalb_force(c.x, c.y, c.z, 0.1, 1.0, fx, fy, fz);
    EXPECT_EQ(fx, 0.0);
    EXPECT_EQ(fy, 0.0);
    EXPECT_EQ(fz, 0.0);
  }
}

// At x = y = 0 the azimuth is undefined, so this also guards against a NaN from dividing by the
// cylindrical radius. By symmetry around the ring only the z component can survive.
TEST(ExternBfield, OnTheAxisTheForceIsAlongZ) {
  set_torus(1, 2.0, 0.25, 2, 1.5, 0.3);
  double fx = 1, fy = 1, fz = 1;
  eb::get_externalb_force(0.0, 0.0, 0.4, 0.1, 1.0, fx, fy, fz);
  EXPECT_EQ(fx, 0.0);
  EXPECT_EQ(fy, 0.0);
  EXPECT_NE(fz, 0.0);
}

TEST(ExternBfield, WessonProfileAtTheMinorRadius) {
  set_torus(1, 2.0, 0.25, 2, 1.5, 0.0);
  const double a = 0.5;
  const double v[3] = {0, 0, 0};
  // At r = a in the midplane outside the ring: J_phi = 0, B_theta = a J0/6.
  const field out = full_form(2.0 + a, 0.0, 0.0, v, "Bfield");
  EXPECT_NEAR(out.b[2], a * 1.5 / 6.0, 1e-15);  // e_theta = +z there
  EXPECT_NEAR(out.b[0], 0.0, 1e-15);
  const field fo = full_form(2.0 + a, 0.0, 0.0, v, "fext");
  EXPECT_NEAR(fo.f[0], 0.0, 1e-15);
}

TEST(ExternBfield, GaussianProfileFarFromTheRing) {
  // The minor radius is 0.1 * 1.0 = 0.1, so r = 3 lies 30 minor radii out and the field is that of
  // the whole enclosed current: 2 * 0.01 / 24, about 8.3e-4.
  set_torus(2, 1.0, 0.1, 2, 2.0, 0.0);
  const double a = 0.1, r = 3.0;
  const double v[3] = {0, 0, 0};
  // In the midplane at distance r outside the ring e_theta = +z.
  const field out = full_form(1.0 + r, 0.0, 0.0, v, "Bfield");
  EXPECT_NEAR(out.b[2], 2.0 * a * a / (8.0 * r), 1e-15);
  EXPECT_EQ(out.b[0], 0.0);
  const field fo = full_form(1.0 + r, 0.0, 0.0, v, "fext");
  // The Gaussian current holds exp(-4 r^2 / a^2) = exp(-3600), which underflows to zero in double
  // precision; that is why so small a tolerance works.
  EXPECT_NEAR(fo.f[0], 0.0, 1e-300);
}

// Converts random vectors to torus components and back. Both directions must be given the same
// sines and cosines; the fixed seed makes a failure repeatable.
TEST(ExternBfield, CoordinateConversionsAreInverse) {
  std::mt19937_64 gen(7);
  std::uniform_real_distribution<double> u(-3.0, 3.0);
  for (int n = 0; n < 20; ++n) {
    const double th = u(gen), ph = u(gen);
    const double ct = std::cos(th), st = std::sin(th), cp = std::cos(ph), sp = std::sin(ph);
    const double vx = u(gen), vy = u(gen), vz = u(gen);
    double vr, vt, vp, wx, wy, wz;
    eb::vec_xyz_to_rthetaphi(vr, vt, vp, vx, vy, vz, ct, st, cp, sp);
    eb::vec_rthetaphi_to_xyz(vr, vt, vp, wx, wy, wz, ct, st, cp, sp);
    EXPECT_NEAR(wx, vx, 1e-14);
    EXPECT_NEAR(wy, vy, 1e-14);
    EXPECT_NEAR(wz, vz, 1e-14);
  }
}

// v.grad(B) of the "all" mode against a central difference of the imposed field along v,
// for a poloidal field and, moving along the azimuth only, with a toroidal part too.
TEST(ExternBfield, AdvectionTermIsTheDirectionalDerivativeOfTheField) {
  for (int itype : {1, 2}) {
    set_torus(itype, 1.5, 0.4, 3, 1.2, 0.0);
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 0; n < 10; ++n) {
      // The minor radius is 0.6, and the ranges allow points both inside and outside it, so either
      // branch of a profile can be drawn.
      const double x = 1.5 + 0.5 * u(gen), y = 0.7 * u(gen), z = 0.5 * u(gen);
      const double v[3] = {u(gen), u(gen), u(gen)};
      const field out = full_form(x, y, z, v, "all");
      // The truncation error goes as e^2, about 1e-12, and rounding adds about 1e-16 / e = 1e-10,
      // both well under the 1e-6 tolerance.
      const double e = 1e-6;
      const field bp = full_form(x + e * v[0], y + e * v[1], z + e * v[2], v, "Bfield");
      const field bm = full_form(x - e * v[0], y - e * v[1], z - e * v[2], v, "Bfield");
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(out.vg[k], (bp.b[k] - bm.b[k]) / (2 * e), 1e-6) << itype << " " << k;
      }
    }
  }
  set_torus(1, 1.5, 0.4, 3, 1.2, 0.7);
  const double x = 1.2, y = 0.9, z = 0.1;
  const double rc = std::hypot(x, y);
  // Here rc = hypot(1.2, 0.9) = 1.5, the ring radius itself, so the point sits 0.1 above the ring
  // and inside the minor radius of 0.6.
  const double v[3] = {-y / rc, x / rc, 0.0};  // along e_phi
  const field out = full_form(x, y, z, v, "all");
  const double e = 1e-6;
  // Turning by e / rc moves the point an arc length e at unit speed, so the two samples are 2e
  // apart. They stay on one circle about the z axis, where the field keeps its size and only its
  // direction turns.
  const double c = std::cos(e / rc), s = std::sin(e / rc);
  const field bp = full_form(c * x - s * y, s * x + c * y, z, v, "Bfield");
  const field bm = full_form(c * x + s * y, -s * x + c * y, z, v, "Bfield");
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(out.vg[k], (bp.b[k] - bm.b[k]) / (2 * e), 1e-6) << k;
}

// The "all" force must equal the "fext" force plus jint x bext + jext x bint, divided by rho. The
// particle's own jint x bint is not part of the sum: it would add -2 / 4 = -0.5 to the y
// component.
TEST(ExternBfield, FullFormCouplesToTheParticleFieldAndCurrent) {
  set_torus(2, 1.0, 0.3, 2, 1.0, 0.0);
  const double v[3] = {0, 0, 0};
  const double bint[3] = {0.0, 0.0, 2.0};
  const double jint[3] = {1.0, 0.0, 0.0};
  const double rho = 4.0;
  const field all = full_form(1.1, 0.0, 0.05, v, "all", bint, jint, rho);
  const field fext = full_form(1.1, 0.0, 0.05, v, "fext", bint, jint, rho);
  const field bext = full_form(1.1, 0.0, 0.05, v, "Bfield", bint, jint, rho);
  // At y = 0 the current J_phi e_phi points along +y.
  const double jphi = std::exp(-4.0 * (0.01 + 0.0025) / 0.09);
  const double jext[3] = {0.0, jphi, 0.0};
  const double extra[3] = {
      jint[1] * bext.b[2] - jint[2] * bext.b[1] + jext[1] * bint[2] - jext[2] * bint[1],
      jint[2] * bext.b[0] - jint[0] * bext.b[2] + jext[2] * bint[0] - jext[0] * bint[2],
      jint[0] * bext.b[1] - jint[1] * bext.b[0] + jext[0] * bint[1] - jext[1] * bint[0]};
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(all.f[k], fext.f[k] + extra[k] / rho, 1e-14) << k;
}

TEST(ExternBfield, LowDensityAndUnknownModeLeaveOutputsAlone) {
  set_torus(1, 1.0, 0.2, 2, 1.0, 0.0);
  std::ostringstream log;
  fort::attach(io::iprint, &log);
  double fx = 5, fy = 5, fz = 5;
  eb::get_externalb_force(1.05, 0.0, 0.0, 0.1, 0.0, fx, fy, fz);
  const double v[3] = {0, 0, 0};
  // "force" is none of the modes used above, so f[0] keeps the zero from full_form and the call is
  // reported in the log.
  const field out = full_form(1.05, 0.0, 0.0, v, "force");
  fort::detach(io::iprint);
  EXPECT_EQ(out.f[0], 0.0);
  EXPECT_NE(log.str().find("rho <= tiny in externalBfield !!!"), std::string::npos);
  EXPECT_NE(log.str().find("unknown string in call to externBfield"), std::string::npos);
}

TEST(ExternBfield, CheckRefusesAZeroMinorRadius) {
  eb::a_on_rtorus = 0.0;
  std::ostringstream log;
  fort::attach(io::iprint, &log);
  // Starts at 0 so that the 1 expected below must come from the check.
  int ierr = 0;
  eb::check_externb_settings(ierr);
  fort::detach(io::iprint);
  EXPECT_EQ(ierr, 1);
  EXPECT_NE(log.str().find("atorus not set properly for external Bfield force"), std::string::npos);
  // Puts back a nonzero ratio, since the variable is shared with every test in the process.
  eb::a_on_rtorus = 0.2;
}

TEST(ExternBfield, ReaderCountsItsThreeKeysAndSetsTheMinorRadius) {
  // The key counts persist between calls, so reads made earlier would make igotall true too soon.
  eb::reset_read_counts_externb();
  bool imatch = false, igotall = true;
  int ierr = 0;
  eb::read_options_externb("itype_externB", "2", imatch, igotall, ierr);
  EXPECT_FALSE(igotall);
  eb::read_options_externb("Rtorus", "3.0", imatch, igotall, ierr);
  EXPECT_FALSE(igotall);
  eb::read_options_externb("currJ0", "0.5", imatch, igotall, ierr);
  EXPECT_FALSE(igotall);
  // This fourth key completes the set, without Bphi. The minor radius follows as 0.5 * 3.0 = 1.5,
  // and da2 as 1 / 1.5^2.
  eb::read_options_externb("a_on_R", "0.5", imatch, igotall, ierr);
  EXPECT_TRUE(igotall);
  EXPECT_EQ(eb::atorus, 1.5);
  EXPECT_DOUBLE_EQ(eb::da2, 1.0 / 2.25);
  eb::read_options_externb("Bphi", "0.5", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_EQ(eb::bphi, 0.5);
  // imatch is still true from Bphi, so an unknown key has to clear it.
  eb::read_options_externb("stop_ratio", "0.5", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
}

}  // namespace
}  // namespace corvane
