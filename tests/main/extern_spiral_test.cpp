// Galactic potential: components and bars against finite differences of their potentials,
// their analytic limits, the spheroid tables, the initialisation and the option block.
#include "main/extern_spiral.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <string>

#include "extern_test_util.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace sp = extern_spiral;

// Code units of a galaxy: 1 kpc, 1e10 solar masses, G = 1.
void galactic_units() { units::set_units({.dist = 3.086e21, .mass = 1.9891e43, .G = 1.0}); }

void switches(int idisk, int ibulg, int ihalo, int iarms, int ibar) {
  sp::idisk = idisk;
  sp::ibulg = ibulg;
  sp::ihalo = ihalo;
  sp::iarms = iarms;
  sp::ibar = ibar;
  sp::iread = 0;
}

std::string initialise() {
  testing_opts::unit_capture out(io::iprint);
  int ierr = -1;
  sp::initialise_spiral(ierr);
  EXPECT_EQ(ierr, 0);
  return out.str();
}

struct force_at {
  double phi = 0.0, fx = 0.0, fy = 0.0, fz = 0.0;
};

force_at galactic(double x, double y, double z, double t, double h = 0.01) {
  force_at f;
  sp::galactic_force(x, y, z, h, t, f.phi, f.fx, f.fy, f.fz);
  return f;
}

// The acceleration of the chosen components against central differences of the potential.
void expect_minus_gradient(double x, double y, double z, double t, double rtol, bool check_z) {
  const force_at f = galactic(x, y, z, t);
  const double h = 1e-5 * std::max(1.0, std::sqrt(x * x + y * y + z * z));
  auto dphi = [&](double dx, double dy, double dz) {
    return (galactic(x + dx, y + dy, z + dz, t).phi - galactic(x - dx, y - dy, z - dz, t).phi) / (2.0 * h);
  };
  const double gx = -dphi(h, 0, 0), gy = -dphi(0, h, 0), gz = -dphi(0, 0, h);
  const double scale = std::max({std::abs(gx), std::abs(gy), std::abs(gz), 1e-300});
  SCOPED_TRACE(fort::list("at", x, y, z, "t", t, "force", f.fx, f.fy, f.fz, "fd", gx, gy, gz));
  EXPECT_NEAR(f.fx, gx, rtol * scale);
  EXPECT_NEAR(f.fy, gy, rtol * scale);
  if (check_z) {
    EXPECT_NEAR(f.fz, gz, rtol * scale);
  }
}

struct component_case {
  const char* name;
  int idisk, ibulg, ihalo, iarms, ibar;
  double t;
  double rtol;
  bool check_z;  // the S-shaped bar keeps only the first term of its vertical force
};

using GalacticSwitchOn = testing_util::GalacticAndRadiationState;
using GalacticComponents = testing_util::GalacticAndRadiationState;
using GalacticArms = testing_util::GalacticAndRadiationState;
using GalacticBars = testing_util::GalacticAndRadiationState;
using GalacticInitialise = testing_util::GalacticAndRadiationState;
using GalacticOptions = testing_util::GalacticAndRadiationState;

class GalacticComponent : public testing_util::GalacticAndRadiationState,
                          public ::testing::WithParamInterface<component_case> {};

TEST_P(GalacticComponent, ForceIsMinusGradientOfPotential) {
  const component_case& c = GetParam();
  galactic_units();
  switches(c.idisk, c.ibulg, c.ihalo, c.iarms, c.ibar);
  initialise();
  const std::array<std::array<double, 3>, 6> points = {{{3.1, 1.7, 0.4},
                                                       {-5.2, 2.3, -0.3},
                                                       {0.8, -6.1, 1.2},
                                                       {8.0, 4.0, 0.05},
                                                       {-2.0, -2.5, 0.0},
                                                       {4.3, -7.9, -0.7}}};
  for (const auto& p : points) expect_minus_gradient(p[0], p[1], p[2], c.t, c.rtol, c.check_z);
  // The force of the composite is what the component routine adds.
  const force_at f = galactic(3.1, 1.7, 0.4, c.t);
  EXPECT_TRUE(std::isfinite(f.phi) && f.phi != 0.0) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Components, GalacticComponent,
    ::testing::Values(component_case{"logdisc", 1, 0, 0, 0, 0, 0.0, 1e-6, true},
                      component_case{"mndisc", 2, 0, 0, 0, 0, 0.0, 1e-6, true},
                      component_case{"kfdiscsp", 3, 0, 0, 0, 0, 30.0, 1e-6, true},
                      component_case{"plumbul", 0, 1, 0, 0, 0, 0.0, 1e-6, true},
                      component_case{"hernbul", 0, 2, 0, 0, 0, 0.0, 1e-6, true},
                      component_case{"hubbbul", 0, 3, 0, 0, 0, 0.0, 1e-6, true},
                      component_case{"cohalo", 0, 0, 1, 0, 0, 0.0, 1e-6, true},
                      component_case{"flathalo", 0, 0, 2, 0, 0, 0.0, 1e-6, true},
                      component_case{"amhalo", 0, 0, 3, 0, 0, 0.0, 1e-6, true},
                      component_case{"kbhalo", 0, 0, 4, 0, 0, 0.0, 1e-6, true},
                      component_case{"nfwhalo", 0, 0, 5, 0, 0, 0.0, 1e-6, true},
                      component_case{"s_potential", 0, 0, 0, 1, 0, 30.0, 1e-6, true},
                      component_case{"pichardo_linear", 0, 0, 0, 2, 0, 3.0, 1e-5, true},
                      component_case{"pichardo_log", 0, 0, 0, 3, 0, 3.0, 1e-5, true},
                      component_case{"schmidt", 0, 0, 0, 4, 0, 3.0, 1e-5, true},
                      component_case{"lmxbar", 0, 0, 0, 0, 1, 20.0, 1e-6, true},
                      component_case{"lmtbar", 0, 0, 0, 0, 2, 20.0, 1e-6, true},
                      component_case{"orthog_basisbar", 0, 0, 0, 0, 3, 20.0, 1e-4, true},
                      component_case{"dehnenbar", 0, 0, 0, 0, 4, 20.0, 1e-6, true},
                      component_case{"vogtsbar", 0, 0, 0, 0, 5, 20.0, 1e-6, false},
                      component_case{"wadabar", 0, 0, 0, 0, 6, 20.0, 1e-6, true}),
    [](const ::testing::TestParamInfo<component_case>& p) { return std::string(p.param.name); });

TEST_F(GalacticSwitchOn, RisesSmoothlyFromZeroToOne) {
  EXPECT_EQ(sp::softpot(2.0, 1.0, 0.0), 0.0);
  EXPECT_NEAR(sp::softpot(2.0, 1.0, 0.5 * 6.28318 / 2.0), 0.5, 1e-15);
  EXPECT_EQ(sp::softpot(2.0, 1.0, 6.28318 / 2.0), 1.0);
  EXPECT_EQ(sp::softpot(2.0, 1.0, 100.0), 1.0);
  const double t1 = 6.28318 / 2.0, dt = 1e-6 * t1;  // zero slope at both ends
  EXPECT_NEAR(sp::softpot(2.0, 1.0, dt) / dt, 0.0, 1e-9);
  EXPECT_NEAR((1.0 - sp::softpot(2.0, 1.0, t1 - dt)) / dt, 0.0, 1e-9);
}

TEST_F(GalacticComponents, AnalyticLimits) {
  galactic_units();
  switches(0, 0, 0, 0, 0);
  initialise();
  const double g = sp::gcode;
  ASSERT_NEAR(g, 1.0, 1e-12);
  // Radial acceleration at (r, 0, 0) of one component.
  auto radial = [](auto fn, double r) {
    force_at f;
    fn(r, f);
    return f;
  };
  // Plummer and Hernquist bulges tend to -G mbulge/r far out.
  const double rfar = 1e4;
  auto plum = radial([](double r, force_at& f) { sp::plumbul(r, 0, 0, r, f.phi, f.fx, f.fy, f.fz); }, rfar);
  auto hern = radial([](double r, force_at& f) { sp::hernbul(r, 0, 0, r, f.phi, f.fx, f.fy, f.fz); }, rfar);
  EXPECT_NEAR(plum.phi / (-g * sp::mbulge / rfar), 1.0, 1e-6);
  EXPECT_NEAR(hern.phi / (-g * sp::mbulge / rfar), 1.0, 1e-3);
  // Flat halo: r |a| tends to vhalo^2.
  auto flat = radial([](double r, force_at& f) { sp::flathalo(r, 0, 0, r, f.phi, f.fx, f.fy, f.fz); }, rfar);
  EXPECT_NEAR(-rfar * flat.fx / (sp::vhalo * sp::vhalo), 1.0, 1e-5);
  // Enclosed masses -r^2 a_r/G at the normalisation radii.
  const double ra = sp::amrhalo;
  auto kb = radial([](double r, force_at& f) { sp::kbhalo(r, 0, 0, r, 1.0 / r, f.phi, f.fx, f.fy, f.fz); }, ra);
  EXPECT_NEAR(-ra * ra * kb.fx / g / sp::mhalo, 1.0, 1e-12);
  const double rh = sp::rhubbmax;
  auto hub = radial([](double r, force_at& f) { sp::hubbbul(r, 0, 0, r, 1.0 / r, f.phi, f.fx, f.fy, f.fz); }, rh);
  EXPECT_NEAR(-rh * rh * hub.fx / g / sp::mhubbbulge, 1.0, 1e-12);
}

TEST_F(GalacticComponents, TimeDependenceOfArmsAndExponentialDisc) {
  galactic_units();
  switches(0, 0, 0, 0, 0);
  initialise();
  force_at f;
  sp::s_potential(3.0, 2.0, 0.1, 0.0, f.phi, f.fx, f.fy, f.fz);  // not switched on yet
  EXPECT_EQ(f.phi, 0.0);
  EXPECT_EQ(f.fx, 0.0);
  EXPECT_EQ(f.fz, 0.0);
  // At t = 0 the exponential disc is axisymmetric; from t = 10 tau_arm eta_khop on the
  // perturbation keeps its largest amplitude.
  auto kf = [](double x, double y, double t) {
    force_at k;
    const double d2 = x * x + y * y;
    sp::kfdiscsp(x, y, 0.2, d2, std::sqrt(d2 + 0.04), std::atan2(y, x), t, k.phi, k.fx, k.fy, k.fz);
    return k;
  };
  EXPECT_NEAR(kf(3.0, 4.0, 0.0).phi, kf(5.0, 0.0, 0.0).phi, 1e-14 * std::abs(kf(5.0, 0.0, 0.0).phi));
  const double tfull = 10.0 * sp::tau_arm * sp::eta_khop;
  const double tlater = tfull + 2.0 * 3.1415926536 / sp::phir;  // one pattern period later
  EXPECT_NEAR(kf(3.0, 4.0, tfull).phi, kf(3.0, 4.0, tlater).phi, 1e-9 * std::abs(kf(3.0, 4.0, tfull).phi));
  EXPECT_NE(kf(3.0, 4.0, tfull).phi, kf(5.0, 0.0, tfull).phi);
}

// Far out, where y = R/(2 adisk) is large (e^y overflows beyond y = 700), the exponential
// disc keeps a finite potential and force: the model's -pi K adisk y (I0 K1 - I1 K0) and
// -pi K y (I0 K0 - I1 K1), with the Bessel differences evaluated to 20 digits elsewhere;
// they are continuous where the series takes over (y = 30) and tend to those of the disc's
// mass, -G mdisk/(2R) and -G mdisk/(2R^2) in this model's normalisation.
TEST_F(GalacticComponents, ExponentialDiscFarOutsideTendsToItsMass) {
  galactic_units();
  switches(0, 0, 0, 0, 0);
  initialise();
  auto kf = [](double y) {
    const double r = 2.0 * y * sp::adisk;
    force_at k;
    sp::kfdiscsp(r, 0.0, 0.0, r * r, r, 0.0, 0.0, k.phi, k.fx, k.fy, k.fz);
    return k;
  };
  const double pik = 0.5 * sp::gcode * sp::mdisk / (sp::adisk * sp::adisk);  // pi K = G mdisk/(2 adisk^2)
  const struct {
    double y, d01, d00;  // I0 K1 - I1 K0 and I0 K0 - I1 K1 at y
  } known[] = {{30.0, 0.00055578776636942980914, 9.2708943126063303032e-6},
               {50.0, 0.00020003003384898503617, 2.000901694440002559e-6},
               {1000.0, 5.000001875005273476e-7, 2.5000028125131837283e-10}};
  for (const auto& c : known) {
    SCOPED_TRACE(c.y);
    const force_at f = kf(c.y);
    EXPECT_NEAR(f.phi / (-pik * sp::adisk * c.y * c.d01), 1.0, c.y > 30.0 ? 1e-14 : 1e-12);
    EXPECT_NEAR(f.fx / (-pik * c.y * c.d00), 1.0, c.y > 30.0 ? 1e-14 : 1e-10);
  }
  const force_at in = kf(30.0 * (1.0 - 1e-13)), out = kf(30.0 * (1.0 + 1e-13));
  EXPECT_NEAR(out.phi / in.phi, 1.0, 1e-12);
  EXPECT_NEAR(out.fx / in.fx, 1.0, 1e-10);
  const double gm = 0.5 * sp::gcode * sp::mdisk;
  for (const double y : {710.0, 1e4, 1e6, 1e12}) {
    SCOPED_TRACE(y);
    const double r = 2.0 * y * sp::adisk;
    const force_at f = kf(y);
    ASSERT_TRUE(std::isfinite(f.phi) && std::isfinite(f.fx));
    EXPECT_NEAR(-f.phi * r / gm, 1.0, std::max(1.0 / (y * y), 1e-15));
    EXPECT_NEAR(-f.fx * r * r / gm, 1.0, std::max(3.0 / (y * y), 1e-15));
    EXPECT_EQ(f.fy, 0.0);
    // the force is minus the gradient of the potential
    const double dy = 1e-4 * y;
    const double grad = (kf(y + dy).phi - kf(y - dy).phi) / (2.0 * dy * 2.0 * sp::adisk);
    EXPECT_NEAR(-grad / f.fx, 1.0, 1e-7);
  }
}

TEST_F(GalacticArms, SpheroidTablesCarryTheArmMass) {
  galactic_units();
  switches(0, 0, 0, 2, 0);
  const std::string log = initialise();
  EXPECT_NE(log.find("Setting up spiral arm spheroids..."), std::string::npos);
  EXPECT_NE(log.find("There are"), std::string::npos);
  EXPECT_NE(log.find("linear density inside spheroids(a)  linear density from galactic centre(r)"),
            std::string::npos);
  EXPECT_EQ(sp::nt, 64);
  EXPECT_EQ(sp::nni, 2);
  for (int i = 1; i <= sp::nni; ++i) {
    double sum = 0.0;
    for (int j = 1; j <= sp::nt; ++j) sum += sp::den0(i, j);
    EXPECT_NEAR(sum * 3.1415926536 * sp::a_02 * sp::c_0 / 3.0, sp::mspiral / sp::nni, 1e-12 * sp::mspiral);
  }
  // Inside a spheroid sin(beta) is e_0; on its surface the outer branch gives the same value.
  const auto on_surface = sp::betafn(sp::a_02, 0.0);
  EXPECT_NEAR(on_surface.sinbeta, sp::e_0, 1e-12);
  // In the mid-plane the spheroids pull only within it.
  force_at f;
  sp::pichardo_potential(5.0, 1.0, 0.0, 26.0, 3.0, std::atan2(1.0, 5.0), f.phi, f.fx, f.fy, f.fz);
  EXPECT_EQ(f.fz, 0.0);
  EXPECT_LT(f.phi, 0.0);
}

// Points inside one spheroid and just outside its surface, for both density laws.
TEST_F(GalacticArms, ForcesInsideAndAcrossASpheroid) {
  galactic_units();
  for (int iarms : {2, 4}) {
    switches(0, 0, 0, iarms, 0);
    initialise();
    const double t = 3.0;
    const double a = sp::rspheroids(1, 10);
    const double phis = sp::shapefn(1, 10) - (t + sp::t0) * sp::phir;
    const double xc = a * std::cos(phis), yc = a * std::sin(phis);
    for (const auto& d : {std::array<double, 3>{0.3, 0.2, 0.1}, std::array<double, 3>{-0.5, 0.1, -0.2},
                          std::array<double, 3>{0.0, 0.0, 0.3}, std::array<double, 3>{0.7, 0.75, 0.0}}) {
      SCOPED_TRACE(iarms);
      expect_minus_gradient(xc + d[0], yc + d[1], d[2], t, 1e-5, true);
    }
  }
}

TEST_F(GalacticArms, ArmCountTruncatesAndOtherModelsBuildNoTables) {
  galactic_units();
  switches(0, 0, 0, 4, 0);
  sp::nn = 2.7;
  initialise();
  EXPECT_EQ(sp::nni, 2);
  EXPECT_EQ(sp::den0.size1(), 2);
  // The sinusoidal arms build nothing.
  sp::iarms = 1;
  sp::rspheroids.deallocate();
  const std::string log = initialise();
  EXPECT_NE(log.find("No spiral arm spheroids set."), std::string::npos);
  EXPECT_EQ(log.find("Setting up"), std::string::npos);
  EXPECT_FALSE(sp::rspheroids.allocated());
}

TEST_F(GalacticBars, StartAndCentreValues) {
  galactic_units();
  switches(0, 0, 0, 0, 0);
  initialise();
  const double x = 2.0, y = 1.0, z = 0.3, d2 = x * x + y * y, ang = std::atan2(y, x);
  force_at b1, b2, b4, b6, b3, b5;
  sp::lmxbar(0.0, 1.0, 1.0, x, y, z, 0.0, b1.phi, b1.fx, b1.fy, b1.fz);
  sp::lmtbar(x, y, z, 0.0, b2.phi, b2.fx, b2.fy, b2.fz);
  sp::dehnenbar(x, y, d2, ang, 0.0, b4.phi, b4.fx, b4.fy);
  sp::wadabar(x, y, d2, ang, 0.0, 0.01, b6.phi, b6.fx, b6.fy);
  for (const force_at* b : {&b1, &b2, &b4, &b6}) {
    EXPECT_EQ(b->phi, 0.0);
    EXPECT_EQ(b->fx, 0.0);
    EXPECT_EQ(b->fy, 0.0);
  }
  sp::orthog_basisbar(x, y, z, std::sqrt(d2 + z * z), 1.0 / std::sqrt(d2 + z * z), 0.0, 0.01, b3.phi, b3.fx, b3.fy,
                      b3.fz);
  sp::vogtsbar(x, y, z, 0.0, b5.phi, b5.fx, b5.fy, b5.fz);
  EXPECT_NE(b3.phi, 0.0);  // full strength from the start
  EXPECT_NE(b5.phi, 0.0);
  // No pull at the bar centre.
  const double tfull = 100.0;
  force_at c1, c2, c5;
  sp::lmxbar(0.0, 1.0, 1.0, 0.0, 0.0, 0.0, tfull, c1.phi, c1.fx, c1.fy, c1.fz);
  sp::lmtbar(0.0, 0.0, 0.0, tfull, c2.phi, c2.fx, c2.fy, c2.fz);
  sp::vogtsbar(0.0, 0.0, 0.0, tfull, c5.phi, c5.fx, c5.fy, c5.fz);
  for (const force_at* c : {&c1, &c2, &c5}) {
    EXPECT_EQ(c->fx, 0.0);
    EXPECT_EQ(c->fy, 0.0);
    EXPECT_EQ(c->fz, 0.0);
  }
}

TEST_F(GalacticBars, DehnenAndWadaProfiles) {
  galactic_units();
  switches(0, 0, 0, 0, 0);
  initialise();
  const double tfull = 2.0 * 12.5663706144 / sp::phibar;  // after the two-period switch-on
  const double rb = sp::radiusofbar, ang = 0.3;
  auto dehnen = [&](double rr) {
    force_at f;
    sp::dehnenbar(rr * std::cos(ang), rr * std::sin(ang), rr * rr, ang, tfull, f.phi, f.fx, f.fy);
    return f;
  };
  const double c2 = std::cos(2.0 * (ang + tfull * sp::phibar));
  EXPECT_NEAR(dehnen(rb).phi, -sp::strbard * c2, 1e-14 * sp::strbard);
  EXPECT_NEAR(dehnen(rb * (1.0 + 1e-12)).phi, -sp::strbard * c2, 1e-9 * sp::strbard);
  EXPECT_EQ(dehnen(rb).fx, 0.0);
  EXPECT_EQ(dehnen(0.04).fx, 0.0);  // inside 0.05 kpc
  EXPECT_EQ(dehnen(0.04).fy, 0.0);
  // The Wada bar is strongest at R = rcore.
  auto wada = [&](double rr) {
    force_at f;
    sp::wadabar(rr, 0.0, rr * rr, 0.0, 1e6, 0.01, f.phi, f.fx, f.fy);
    return f;
  };
  const double cw = std::cos(2.0 * 1e6 * sp::phibar);
  EXPECT_NEAR(wada(sp::rcore).phi, sp::strbarw * cw / 4.0, 1e-14 * sp::strbarw);
  EXPECT_LT(std::abs(wada(0.9 * sp::rcore).phi), std::abs(wada(sp::rcore).phi));
  EXPECT_LT(std::abs(wada(1.1 * sp::rcore).phi), std::abs(wada(sp::rcore).phi));
}

TEST_F(GalacticComponents, CentreAndAxisGiveFiniteValues) {
  galactic_units();
  for (int idisk = 1; idisk <= 3; ++idisk) {
    for (int ihalo = 1; ihalo <= 5; ++ihalo) {
      for (int ibar : {0, 1, 2, 3, 4, 5, 6}) {
        switches(idisk, ihalo <= 3 ? ihalo : 0, ihalo, 1, ibar);
        initialise();
        for (const auto& p : {std::array<double, 3>{0, 0, 0}, std::array<double, 3>{0, 0, 0.5}}) {
          const force_at f = galactic(p[0], p[1], p[2], 40.0);
          EXPECT_TRUE(std::isfinite(f.phi) && std::isfinite(f.fx) && std::isfinite(f.fy) && std::isfinite(f.fz))
              << idisk << " " << ihalo << " " << ibar << " z " << p[2];
        }
      }
    }
  }
}

// Near the centre a cored profile pulls as a uniform core, a_r = -c r, and the NFW cusp with
// the constant G mnfw/(2 N rnfw^2); the forces keep these limits at every small radius.
TEST_F(GalacticComponents, CoresAndCuspPullAsTheirInnerProfilesNearTheCentre) {
  galactic_units();
  switches(0, 0, 0, 0, 0);
  initialise();
  const double g = sp::gcode;
  const double nnfw = std::log(1.0 + sp::cnfw) - sp::cnfw / (1.0 + sp::cnfw);
  struct centre_case {
    const char* name;
    int ibulg, ihalo;
    double limit;     // -a_r/r for a core, -a_r for the cusp
    bool cusp;
  };
  const centre_case cases[] = {
      {"hubble bulge", 3, 0, g * sp::mhubbbulge * sp::hubbci / (3.0 * std::pow(sp::rhubbbulge, 3)), false},
      {"pseudo-isothermal halo", 0, 1, sp::p1 / 3.0, false},
      {"cored halo", 0, 4, g * sp::mhalo * sp::haloci / (3.0 * std::pow(sp::rhalo, 3)), false},
      {"nfw halo", 0, 5, g * sp::mnfw / (2.0 * nnfw * sp::rnfw * sp::rnfw), true},
  };
  for (const centre_case& c : cases) {
    switches(0, c.ibulg, c.ihalo, 0, 0);
    for (double r : {1e-5, 1e-6, 1e-7, 1e-8, 1e-9}) {
      const double x = 0.6 * r, y = -0.48 * r, z = 0.64 * r;  // |(x, y, z)| = r
      const force_at f = galactic(x, y, z, 0.0);
      const double ar = (f.fx * x + f.fy * y + f.fz * z) / r;
      EXPECT_NEAR(-ar / (c.cusp ? 1.0 : r), c.limit, 1e-6 * c.limit) << c.name << " at r = " << r;
    }
  }
}

// Directly above a spheroid's centre the in-plane distance is zero; rounding must not turn
// it into the root of a negative number.
TEST_F(GalacticArms, ForceIsFiniteAboveEverySpheroidCentre) {
  galactic_units();
  for (int iarms : {2, 4}) {
    switches(0, 0, 0, iarms, 0);
    initialise();
    for (double t : {0.0, 3.0}) {
      for (int i = 1; i <= sp::nni; ++i) {
        for (int j = 1; j <= sp::nt; ++j) {
          const double a = sp::rspheroids(i, j);
          const double phis = sp::shapefn(i, j) - (t + sp::t0) * sp::phir;
          const double x = a * std::cos(phis), y = a * std::sin(phis), z = 0.3;
          const force_at f = galactic(x, y, z, t);
          ASSERT_TRUE(std::isfinite(f.phi) && std::isfinite(f.fx) && std::isfinite(f.fy) && std::isfinite(f.fz))
              << "iarms " << iarms << " spheroid " << i << " " << j << " t " << t;
          const double h = 1e-5;
          const double gz = -(galactic(x, y, z + h, t).phi - galactic(x, y, z - h, t).phi) / (2.0 * h);
          EXPECT_NEAR(f.fz, gz, 1e-5 * std::abs(gz)) << "iarms " << iarms << " spheroid " << i << " " << j;
        }
      }
    }
  }
}

// The potential on the rotation axis is the limit of its values beside the axis (the Dehnen
// bar, whose cos 2 phi term keeps its amplitude at R = 0, is the one exception).
TEST_F(GalacticComponents, PotentialIsContinuousOntoTheAxis) {
  galactic_units();
  const std::array<std::array<int, 5>, 15> components = {{{1, 0, 0, 0, 0},
                                                          {2, 0, 0, 0, 0},
                                                          {3, 0, 0, 0, 0},
                                                          {0, 1, 0, 0, 0},
                                                          {0, 2, 0, 0, 0},
                                                          {0, 3, 0, 0, 0},
                                                          {0, 0, 1, 0, 0},
                                                          {0, 0, 3, 0, 0},
                                                          {0, 0, 4, 0, 0},
                                                          {0, 0, 5, 0, 0},
                                                          {0, 0, 0, 1, 0},
                                                          {0, 0, 0, 2, 0},
                                                          {0, 0, 0, 0, 1},
                                                          {0, 0, 0, 0, 3},
                                                          {0, 0, 0, 0, 6}}};
  for (const auto& c : components) {
    switches(c[0], c[1], c[2], c[3], c[4]);
    initialise();
    for (double z : {0.0, 0.2, -1.5}) {
      const double t = 40.0;
      const force_at on = galactic(0.0, 0.0, z, t);
      for (double ang : {0.0, 1.1, 2.5, -2.0}) {
        const double eps = 1e-9;
        const force_at off = galactic(eps * std::cos(ang), eps * std::sin(ang), z, t);
        EXPECT_NEAR(on.phi, off.phi, 1e-7 * std::max(1.0, std::abs(off.phi)))
            << c[0] << c[1] << c[2] << c[3] << c[4] << " z " << z << " azimuth " << ang;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Initialisation and options

TEST_F(GalacticInitialise, DefaultsGiveTheLogarithmicDiscAlone) {
  galactic_units();
  const std::string log = initialise();
  EXPECT_EQ(log, " No spiral arm spheroids set.\n No potential to be read in.\n");
  EXPECT_EQ(sp::initialsp, 0);
  EXPECT_NEAR(sp::phir, 20.0 * 1e5 / 3.086e21 * units::utime, 1e-15);
  EXPECT_NEAR(sp::alpha, 15.0 * 3.1415926536 / 180.0, 1e-15);
  force_at a, b;
  sp::galactic_force(3.0, 1.0, 0.2, 0.01, 5.0, a.phi, a.fx, a.fy, a.fz);
  sp::logdisc(3.0, 1.0, 0.2, 10.0, b.phi, b.fx, b.fy, b.fz);
  EXPECT_EQ(a.phi, b.phi);
  EXPECT_EQ(a.fx, b.fx);
  EXPECT_EQ(a.fz, b.fz);
  // A second initialisation does not convert the options again.
  const double phir = sp::phir;
  initialise();
  EXPECT_EQ(sp::phir, phir);
}

// An option that a chosen component divides by must not be zero: the start of the run is
// refused with its key (it would give NaN forces); with that component off it does no harm.
TEST_F(GalacticInitialise, ZeroOptionsThatAChosenComponentDividesByAreRefused) {
  struct zero_case {
    const char* key;
    double* option;
    std::array<int, 5> uses;  // idisk, ibulg, ihalo, iarms, ibar
  };
  const zero_case cases[] = {
      {"pitchA", &sp::alpha, {0, 0, 0, 1, 0}}, {"pitchA", &sp::alpha, {0, 0, 0, 2, 0}},
      {"pitchA", &sp::alpha, {3, 0, 0, 0, 0}}, {"NN", &sp::nn, {0, 0, 0, 1, 0}},
      {"a_bar", &sp::lmabar, {0, 0, 0, 0, 1}}, {"a_bar", &sp::lmabar, {0, 0, 0, 0, 2}},
      {"a_bar", &sp::lmabar, {0, 0, 0, 0, 5}}, {"b_bar", &sp::lmbbar, {0, 0, 0, 0, 1}},
      {"b_bar", &sp::lmbbar, {0, 0, 0, 0, 5}}, {"c_bar", &sp::lmcbar, {0, 0, 0, 0, 2}},
  };
  for (const zero_case& c : cases) {
    galactic_units();
    for (bool used : {true, false}) {
      sp::initialsp = 1;
      sp::nn = 2.0;
      sp::alpha = 15.0;
      sp::lmabar = 4.0;
      sp::lmbbar = 1.0;
      sp::lmcbar = 1.0;
      *c.option = 0.0;
      if (used) {
        switches(c.uses[0], c.uses[1], c.uses[2], c.uses[3], c.uses[4]);
      } else {
        switches(1, 0, 0, 0, 4);  // the logarithmic disc and the Dehnen bar use none of them
      }
      testing_opts::unit_capture out(io::iprint);
      int ierr = -1;
      sp::initialise_spiral(ierr);
      SCOPED_TRACE(fort::list(c.key, c.uses[0], c.uses[1], c.uses[2], c.uses[3], c.uses[4], "used", used));
      if (used) {
        EXPECT_EQ(ierr, 1);
        EXPECT_NE(out.str().find(std::string("initialise_spiral: ") + c.key + " must be > 0"), std::string::npos)
            << out.str();
      } else {
        EXPECT_EQ(ierr, 0) << out.str();
        const force_at f = galactic(3.1, 1.7, 0.4, 20.0);
        EXPECT_TRUE(std::isfinite(f.phi) && std::isfinite(f.fx) && std::isfinite(f.fy) && std::isfinite(f.fz));
      }
      sp::rspheroids.deallocate();
      sp::shapefn.deallocate();
      sp::den0.deallocate();
      sp::spiralsum.deallocate();
    }
  }
}

TEST_F(GalacticOptions, BlockKeepsAstronomicalUnitsAcrossInitialisation) {
  galactic_units();
  const std::string before = testing_opts::written(sp::write_options_spiral);
  initialise();
  const double phir_code = sp::phir, alpha_code = sp::alpha, a_code = sp::lmabar;
  const std::string after = testing_opts::written(sp::write_options_spiral);
  EXPECT_EQ(after, before);
  EXPECT_EQ(sp::phir, phir_code);  // the module values are left in code units
  const auto kv = testing_opts::option_pairs(after);
  ASSERT_EQ(kv.size(), 13u);
  EXPECT_EQ(kv[0].first, "idisk");
  EXPECT_EQ(kv[8].first, "phir");
  EXPECT_EQ(kv[8].second, "20.");
  EXPECT_NE(after.find("# options relating to spiral potentials"), std::string::npos);
  // Read back while in code units: each value is converted once.
  sp::reset_read_counts_spiral();
  for (const auto& [k, v] : kv) {
    bool imatch = false, igotall = false;
    int ierr = -1;
    sp::read_options_spiral(k, v, imatch, igotall, ierr);
    EXPECT_TRUE(imatch) << k;
    EXPECT_EQ(ierr, 0) << k;
    EXPECT_TRUE(igotall) << k;  // "idisk" comes first
  }
  EXPECT_NEAR(sp::phir, phir_code, 1e-12 * phir_code);
  EXPECT_NEAR(sp::alpha, alpha_code, 1e-12 * alpha_code);
  EXPECT_NEAR(sp::lmabar, a_code, 1e-12 * a_code);
}

TEST_F(GalacticOptions, CountsOnlyIdiskAndRefusesNegativeValues) {
  bool imatch = false, igotall = true;
  int ierr = 0;
  sp::read_options_spiral("phir", "25.0", imatch, igotall, ierr);
  EXPECT_TRUE(imatch);
  EXPECT_FALSE(igotall);
  EXPECT_EQ(sp::phir, 25.0);
  sp::read_options_spiral("iread", "5", imatch, igotall, ierr);  // accepted, no range test
  EXPECT_EQ(sp::iread, 5);
  EXPECT_FALSE(igotall);
  sp::read_options_spiral("nokey", "1", imatch, igotall, ierr);
  EXPECT_FALSE(imatch);
  sp::read_options_spiral("idisk", "2", imatch, igotall, ierr);
  EXPECT_TRUE(igotall);
  sp::reset_read_counts_spiral();
  sp::read_options_spiral("ibar", "1", imatch, igotall, ierr);
  EXPECT_FALSE(igotall);
  // An unreadable value keeps the variable and reports the status.
  sp::read_options_spiral("pitchA", "abc", imatch, igotall, ierr);
  EXPECT_NE(ierr, 0);
  EXPECT_EQ(sp::alpha, 15.0);

  struct bad {
    const char* key;
    const char* msg;
  };
  for (const bad& b : {bad{"idisk", "idisk < 0"}, bad{"ibulg", "ibulg < 0"}, bad{"NN", "NN < 0"},
                       bad{"phib", "phib < 0"}, bad{"c_bar", "c_bar < 0"}}) {
    testing_opts::unit_capture log(io::iprint);
    EXPECT_THROW(sp::read_options_spiral(b.key, "-1", imatch, igotall, ierr), io::program_exit);
    EXPECT_NE(log.str().find(std::string("read_options_spiral: ") + b.msg), std::string::npos) << log.str();
  }
}

}  // namespace
}  // namespace corvane
