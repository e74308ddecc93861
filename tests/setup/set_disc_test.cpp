/*
 * Checks the disc set-up routines by rebuilding their results from closed formulas, and by
 * matching printed text and log messages. Pure functions for the surface density, disc mass and
 * tilt come first, then the summary writer, then whole particle discs. The placement tests share a
 * fixture: SetUp resets units, external force and random seed, alloc sizes the global particle
 * arrays, and place fills them, so alloc has to run before place. Messages are caught by attaching
 * a string stream to unit 6, and fatal stops arrive as io::program_exit. The last test compares a
 * complete summary with a stored file.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/random.hpp"
#include "main/units.hpp"
#include "setup/set_disc.hpp"
#include "private_dir.hpp"

namespace {
using namespace corvane;
using setdisc::maxbins;


// Code units of 1 cm and 1 g with the time unit chosen so that G = 1.
void set_units_g_unity() { units::set_units({.dist = 1.0, .mass = 1.0, .G = 1.0}); }

// Kolmogorov-Smirnov distance between a sample and a model CDF.
template <class F>
double ks_distance(std::vector<double> x, F cdf) {
  // The sample is taken by value, so this sort leaves the caller's vector alone. The order is
  // needed because the index i below stands for the number of smaller samples.
  std::sort(x.begin(), x.end());
  const double n = static_cast<double>(x.size());
  double d = 0.0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    const double c = cdf(x[i]);
    // The empirical CDF jumps from i/n to (i+1)/n at x[i], so the largest gap can sit on either
    // side of the jump. For one sample with c = 0.3 the gaps are 0.3 and 0.7, and d becomes 0.7.
    d = std::max({d, std::fabs(c - static_cast<double>(i) / n), std::fabs(static_cast<double>(i + 1) / n - c)});
  }
  // An empty sample skips the loop and gives 0, which would pass an upper limit on the distance.
  return d;
}

// ---------------------------------------------------------------------------------------
// Surface-density shapes and the disc mass
// ---------------------------------------------------------------------------------------
struct sigma_case {
  int profile;
  double expected;  // at r = 4, r_ref = 2, p = 1.5, r_in = 1, r_out = 5, r_c = 3
};

TEST(SetDiscScaledSigma, ShapesAgainstTheirFormulas) {
  // Gives 2^-1.5, about 0.354. The expected values below are this power law times the factors for
  // the outer taper, the smoothed inner edge and the outer cut-off.
  const double x = std::pow(4.0 / 2.0, -1.5);
  // The exponent 0.5 is 2 - p for p = 1.5, so a change of p here has to change both this line and
  // the power law above.
  const double taper = std::exp(-std::pow(4.0 / 3.0, 0.5));
  // Comes to 1 - sqrt(1/4) = 0.5 at r = 4, and to 0 at r = r_in, which the two exact checks at the
  // end rely on.
  const double smooth = 1.0 - std::sqrt(1.0 / 4.0);
  const double outer = 1.0 - std::exp(4.0 - 5.0);
  const sigma_case cases[] = {
      {0, x}, {1, x * taper}, {2, x * smooth}, {3, x * taper * smooth}, {4, x * outer}, {5, x * outer * smooth},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(setdisc::scaled_sigma(4.0, c.profile, 1.5, 2.0, 1.0, 5.0, 3.0), c.expected, 1e-15) << c.profile;
  }
  // the smoothed inner edge carries no surface density
  EXPECT_EQ(setdisc::scaled_sigma(1.0, 2, 1.0, 1.0, 1.0, 5.0, 3.0), 0.0);
  EXPECT_EQ(setdisc::scaled_sigma(1.0, 3, 1.0, 1.0, 1.0, 5.0, 3.0), 0.0);
}

TEST(SetDiscScaledSigma, UnknownProfileIsAnErrorAndZero) {
  std::ostringstream log;
  // Unit 6 carries the log. The stream is a local variable, so it is detached again before the
  // test ends and leaves no dangling pointer on the unit.
  fort::attach(6, &log);
  // The valid profiles run from 0 to 5, so -1 and 6 are the nearest values outside on either side.
  for (int profile : {-1, 6}) EXPECT_EQ(setdisc::scaled_sigma(2.0, profile, 1.0, 1.0, 1.0, 5.0, 3.0), 0.0);
  fort::detach(6);
  EXPECT_NE(log.str().find("unavailable sigmaprofile; surface density is set to zero"), std::string::npos);
}

TEST(SetDiscMass, RectangleSumOfAFlatRingProfile) {
  // p = 1, no taper: 2 pi R Sigma = 2 pi sigma_norm r_ref at every radius, so the 4096-point
  // rectangle sum is 4096 of those rings of width (r_out - r_in)/4095.
  set_units_g_unity();
  std::vector<double> enc(maxbins), rad(maxbins);
  double m = 0.0, qmin = 0.0;
  // After the profile number come the normalisation 0.3, star mass 2, p = 1, q = 0.25, the radii 1
  // to 9, reference radius 1.5, a taper radius that profile 0 does not use, and H/R = 0.05.
  setdisc::get_disc_mass(m, enc, rad, qmin, 0, 0.3, 2.0, 1.0, 0.25, 1.0, 9.0, 1.5, 0.0, 0.05);
  // The 4096 points include both edges, which leaves 4095 intervals across the width 9 - 1 = 8.
  const double dr = 8.0 / 4095.0;
  // The rounded 2 pi is deliberate in effect: it differs from the full value by about 3e-12
  // relative, which is more than the 1e-13 allowed on m. Replacing it with a more exact constant
  // would break the comparison.
  const double ring = 6.2831853072 * 0.3 * 1.5 * dr;
  EXPECT_NEAR(m, 4096.0 * ring, 1e-13 * m);
  // The enclosed mass starts from the star, 2.0, and already includes the first ring.
  EXPECT_NEAR(enc[0], 2.0 + ring, 1e-14);
  EXPECT_NEAR(enc[maxbins - 1], 2.0 + m, 1e-14);
  // A radius entry is the outer edge of its ring, half a step beyond the sample point, so enc[i]
  // is the mass inside rad[i]. The last entry therefore lies half a step outside r_out.
  EXPECT_NEAR(rad[0], 1.0 + 0.5 * dr, 1e-15);
  EXPECT_NEAR(rad[maxbins - 1], 9.0 + 0.5 * dr, 1e-14);
  EXPECT_TRUE(std::is_sorted(enc.begin(), enc.end()));
  // Q = cs Omega / (pi G Sigma) ~ R^(-q - 3/2 + p) = R^-0.75 falls outwards: minimum at r_out
  const double cs0 = 0.05 * std::sqrt(2.0 / 1.5) * std::pow(1.5, 0.25);
  // The density at r_out is 0.3 (9/1.5)^-1 = 0.05.
  const double sigma_out = 0.3 * 1.5 / 9.0;
  // Omega at r_out is sqrt(G M / R^3) with M = 2 and 9^3 = 729. As with the ring mass, the rounded
  // pi matters, because the tolerance is tighter than its rounding error.
  const double q_out = cs0 * std::pow(9.0, -0.25) * std::sqrt(2.0 / 729.0) / (3.1415926536 * sigma_out);
  EXPECT_NEAR(qmin, q_out, 1e-12 * q_out);
}

TEST(SetDiscMass, ScalesWithTheNormalisation) {
  set_units_g_unity();
  std::vector<double> enc1(maxbins), rad1(maxbins), enc2(maxbins), rad2(maxbins), enc0(maxbins), rad0(maxbins);
  double m1 = 0, q1 = 0, m2 = 0, q2 = 0, m0 = 0, q0 = 0;
  setdisc::get_disc_mass(m1, enc1, rad1, q1, 3, 1.0, 1.0, 1.0, 0.25, 1.0, 150.0, 1.0, 50.0, 0.05);
  setdisc::get_disc_mass(m2, enc2, rad2, q2, 3, 2.0, 1.0, 1.0, 0.25, 1.0, 150.0, 1.0, 50.0, 0.05);
  // Exact equality is fair here: doubling a binary floating-point number loses nothing, so a
  // doubled normalisation doubles the terms and their sum without new rounding.
  EXPECT_EQ(m2, 2.0 * m1);
  // Q goes as one over the surface density, so twice the density halves its minimum.
  EXPECT_NEAR(q2, 0.5 * q1, 1e-15 * q1);
  EXPECT_EQ(rad1, rad2);
  setdisc::get_disc_mass(m0, enc0, rad0, q0, 3, 0.0, 1.0, 1.0, 0.25, 1.0, 150.0, 1.0, 50.0, 0.05);
  EXPECT_EQ(m0, 0.0);
  // Without surface density no finite Q exists, and the minimum stays at the largest double
  // instead of becoming infinite or not a number.
  EXPECT_EQ(q0, std::numeric_limits<double>::max());
  // With a massless disc the enclosed mass is the star's 1.0 in each bin.
  for (double e : enc0) ASSERT_EQ(e, 1.0);
}

// ---------------------------------------------------------------------------------------
// Tilt and warp
// ---------------------------------------------------------------------------------------
class SetDiscWarp : public ::testing::Test {
 protected:
  fort::cols<double, 4> xyzh{4};
  fort::cols<double, 3> vxyz{4};
  // Stores one particle under a 1-based index, as the routines under test expect, while the
  // std::array arguments count from 0; hence the j - 1. The smoothing length is a filler, since
  // the warp tests do not check it.
  void put(int i, std::array<double, 3> x, std::array<double, 3> v) {
    for (int j = 1; j <= 3; ++j) {
      xyzh(j, i) = x[static_cast<std::size_t>(j - 1)];
      vxyz(j, i) = v[static_cast<std::size_t>(j - 1)];
    }
    xyzh(4, i) = 0.1;
  }
};

TEST_F(SetDiscWarp, RigidTiltAboutTheLineOfNodes) {
  put(1, {1, 0, 0}, {0, 1, 0});
  double psimax = 0.0;
  // The two arguments after the arrays are the last and first particle, followed by position
  // angle, inclination, warp radius and warp width. A warp radius of 0 tilts the disc as a rigid
  // body.
  setdisc::set_incline_or_warp(xyzh, vxyz, 1, 1, 0.0, 0.5 * setdisc::pi, 0.0, 0.0, psimax);
  // This tolerance is wider because a small error e in pi/2 moves x by about e, but z by only
  // e*e/2. The velocity lies along y, the rotation axis here, and stays as it was.
  EXPECT_NEAR(xyzh(1, 1), 0.0, 1e-10);
  EXPECT_NEAR(xyzh(2, 1), 0.0, 1e-15);
  EXPECT_NEAR(xyzh(3, 1), -1.0, 1e-15);
  EXPECT_NEAR(vxyz(1, 1), 0.0, 1e-15);
  EXPECT_NEAR(vxyz(2, 1), 1.0, 1e-15);
  EXPECT_NEAR(vxyz(3, 1), 0.0, 1e-15);
  EXPECT_EQ(psimax, 0.0);
}

TEST_F(SetDiscWarp, ZeroInclinationChangesNothing) {
  put(1, {0.3, -2, 0.1}, {1, 2, 3});
  put(2, {5, 1, -0.2}, {-1, 0.5, 0});
  const auto x0 = xyzh;
  const auto v0 = vxyz;
  double psimax = 0.0;
  // The particles lie at radii of about 2.02 and 5.10, one close to the warp radius 2 and one well
  // outside it, so both regions are checked with zero tilt.
  setdisc::set_incline_or_warp(xyzh, vxyz, 2, 1, 0.7, 0.0, 2.0, 1.0, psimax);
  for (int i = 1; i <= 2; ++i) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_NEAR(xyzh(j, i), x0(j, i), 1e-15);
      EXPECT_NEAR(vxyz(j, i), v0(j, i), 1e-15);
    }
  }
  EXPECT_EQ(psimax, 0.0);
}

TEST_F(SetDiscWarp, TransitionAcrossTheWarpRadius) {
  const double incl = 0.6, rwarp = 5.0, hwarp = 1.0;
  put(1, {3.0, 0, 0}, {0, 1, 0});    // inside the warp: flat
  put(2, {rwarp, 0, 0}, {0, 1, 0});  // at the warp radius: half-way in sin
  put(3, {8.0, 0, 0}, {0, 1, 0});    // outside: fully tilted
  put(4, {2.0, 0, 0}, {0, 1, 0});    // outside the index range
  double psimax = 0.0;
  // The range ends at 3, so particle 4 must keep its exact position although it has been filled
  // in.
  setdisc::set_incline_or_warp(xyzh, vxyz, 3, 1, 0.0, incl, rwarp, hwarp, psimax);
  // rotation about +y by angle a sends (r, 0, 0) to (r cos a, 0, -r sin a)
  EXPECT_NEAR(xyzh(3, 1), 0.0, 1e-15);
  // Half-way is meant in the sine of the tilt, not in the angle: sin a = 0.5 sin 0.6 = 0.282 gives
  // a = 0.286 and not 0.3.
  EXPECT_NEAR(-xyzh(3, 2) / rwarp, 0.5 * std::sin(incl), 1e-14);
  EXPECT_NEAR(-xyzh(3, 3) / 8.0, std::sin(incl), 1e-14);
  EXPECT_EQ(xyzh(1, 4), 2.0);
  EXPECT_EQ(xyzh(3, 4), 0.0);
  // This is R times the gradient of the tilt angle at the warp radius. The sine of the tilt rises
  // there with slope pi sin(incl) / (4 hwarp), and dividing by the cosine of the local tilt turns
  // that into a slope of the angle. With these numbers psi is about 2.31.
  const double psi = rwarp * setdisc::pi / (4.0 * hwarp) * std::sin(incl) /
                     std::sqrt(1.0 - std::pow(0.5 * std::sin(incl), 2));
  EXPECT_NEAR(psimax, psi, 1e-14);
  // with no warp width the inner part stays flat and the rest tilts, with no division by 0
  put(1, {4.9, 0, 0}, {0, 1, 0});
  put(2, {5.1, 0, 0}, {0, 1, 0});
  // Cleared so that the value left by the previous call cannot be mistaken for the result of the
  // next one.
  psimax = 0.0;
  setdisc::set_incline_or_warp(xyzh, vxyz, 2, 1, 0.0, incl, rwarp, 0.0, psimax);
  EXPECT_EQ(xyzh(3, 1), 0.0);
  EXPECT_NEAR(-xyzh(3, 2) / 5.1, std::sin(incl), 1e-14);
  EXPECT_EQ(psimax, 0.0);
}

// ---------------------------------------------------------------------------------------
// Summary
// ---------------------------------------------------------------------------------------
std::vector<std::string> lines_of(const std::string& text) {
  // Blank lines inside the text are kept as empty strings, but a final newline adds no extra
  // entry: "\na\n" gives "" and "a". The line counts in the summary test depend on this.
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

// Takes the part before the first " = " without its padding, and returns an empty string for a
// line that has no such separator, so a missing option line shows up as a key mismatch.
std::string key_of(const std::string& line) {
  const auto eq = line.find(" = ");
  return eq == std::string::npos ? std::string() : fort::strip(line.substr(0, eq));
}

// One expected layout of the summary. The option keys and the closing lines are kept apart because
// keys are compared exactly, while closing lines are first compared by prefix.
struct summary_case {
  const char* name;
  int itype, profile;
  double r_warp, psimax;
  std::vector<std::string> keys;  // option keys in order
  std::vector<std::string> tail;  // the lines after the last option line, with their prefixes
  std::string sigma_line;         // the surface-density line in full
};

TEST(SetDiscSummary, LinesByDiscKindProfileAndWarp) {
  const std::vector<std::string> gas_keys = {
      "R_in",    "R_ref",    "R_out",    "H/R_in", "H/R_ref", "H/R_out", "sig_in",        "sig_ref",
      "sig_out", "sig_max",  "Qmin",     "n",      "p_index", "q_index", "M_star",        "M_disc",
      "M_disc/M_star", "cs0", "T_in",    "T_ref",  "T_out",   "inc.deg", "<h/H>",         "alphaSS_min",
      "alphaSS_max", "udist", "umass",   "utime",  "G",       "c"};
  // A dust disc has no sound speed or temperature lines, which leaves 26 of the 30 gas keys, in
  // the same order.
  std::vector<std::string> dust_keys;
  for (const auto& k : gas_keys) {
    if (k != "cs0" && k != "T_in" && k != "T_ref" && k != "T_out") dust_keys.push_back(k);
  }
  std::vector<std::string> warp_keys = gas_keys;
  // The positions count the entries inserted before them, so these three inserts cannot be
  // reordered. The first puts two keys after R_out, which moves H/R_out to index 7 and makes 8 the
  // place for H/R_warp; p_index then sits at 15 and R_c goes to 16.
  warp_keys.insert(warp_keys.begin() + 3, {"R_warp", "psi_max"});
  warp_keys.insert(warp_keys.begin() + 8, "H/R_warp");
  warp_keys.insert(warp_keys.begin() + 16, "R_c");  // after p_index
  // The closing bracket is left off because each case appends it together with its own profile
  // factors.
  const std::string s0 = "# Surface density      =  1.00E-03 g/cm^2 (R/  1.0)^(-1.0";
  // The spacing of the closing lines differs between profiles: profile 4 has no blank line after
  // its surface density, and an unknown profile loses the density line and its blank altogether.
  const summary_case cases[] = {
      {"gas, profile 0", 1, 0, 0.0, 0.0, gas_keys,
       {"", "# Temperature profile  = ", "", "# Surface density      = ", "", "# Disc total angular momentum = ", ""}, s0 + ")"},
      {"dust, profile 0", 7, 0, 0.0, 0.0, dust_keys,
       {"", "# Surface density      = ", "", "# Disc total angular momentum = ", ""}, s0 + ")"},
      {"gas, warped, profile 3", 1, 3, 20.0, 1.5, warp_keys,
       {"", "# Temperature profile  = ", "", "# Surface density      = ", "", "# Disc total angular momentum = ", ""},
       s0 + ") exp[-(R/150.0)^(2- 1.0)] (1 - sqrt( 1.0/R))"},
      {"gas, profile 4", 1, 4, 0.0, 0.0, gas_keys,
       {"", "# Temperature profile  = ", "", "# Surface density      = ", "# Disc total angular momentum = ", ""},
       s0 + ") (1-exp(R-150.0))"},
      {"gas, unknown profile", 1, 9, 0.0, 0.0, gas_keys,
       {"", "# Temperature profile  = ", "", "# Disc total angular momentum = ", ""}, ""},
  };
  // With lengths in cm and masses in g, the normalisation 1e-3 and the angular momentum 1e40
  // passed below appear in the text as the same numbers in cgs.
  set_units_g_unity();
  for (const auto& c : cases) {
    std::ostringstream out, log;
    fort::attach(20, &out);
    fort::attach(6, &log);  // the unknown profile reports its error on the log
    setdisc::write_discinfo(20, 1.0, 150.0, 1.0, 5.0, 1000, c.profile, 150.0, 1.0, 0.25, 1.0, 0.05, 1e-3, 0.0, 0.2, 0.05,
                            0.01, 0.04, c.r_warp, c.psimax, 1e40, c.itype);
    fort::detach(20);
    fort::detach(6);
    const auto lines = lines_of(out.str());
    // An assertion, not an expectation, because the loops below index into lines and would run
    // past the end of a short output. The 2 stands for the leading blank line and the title.
    ASSERT_EQ(lines.size(), 2 + c.keys.size() + c.tail.size()) << c.name << "\n" << out.str();
    EXPECT_EQ(lines[0], "") << c.name;
    EXPECT_EQ(lines[1], std::string("# ") + (c.itype == 7 ? "dust" : "gas") +
                            " disc parameters - this file is NOT read by setup") << c.name;
    for (std::size_t k = 0; k < c.keys.size(); ++k) EXPECT_EQ(key_of(lines[2 + k]), c.keys[k]) << c.name << " " << k;
    for (std::size_t k = 0; k < c.tail.size(); ++k) {
      const auto& l = lines[2 + c.keys.size() + k];
      EXPECT_EQ(l.substr(0, c.tail[k].size()), c.tail[k]) << c.name << " " << k;
      if (l.starts_with("# Surface density")) {
        EXPECT_EQ(l, c.sigma_line) << c.name;
      } else if (l.starts_with("# Temperature")) {
        // Temperature follows the square of the sound speed, so its exponent is -2q = -0.5 for q =
        // 0.25.
        EXPECT_EQ(l, "# Temperature profile  =   0.0K (R/  1.0)^(-0.5)");
      } else if (l.starts_with("# Disc total")) {
        EXPECT_EQ(l, "# Disc total angular momentum =  1.00E+40 g*cm^2/sec");
      }
      // An empty prefix matches any line, so a line that should be blank needs this separate
      // check.
      if (c.tail[k].empty()) {
        EXPECT_EQ(l, "") << c.name << " " << k;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------
// Placement
// ---------------------------------------------------------------------------------------
class SetDiscPlace : public ::testing::Test {
 protected:
  // These are globals that other tests change, for example to another unit system or external
  // force. Setting them before each test keeps the results independent of the order in which tests
  // run.
  void SetUp() override {
    set_units_g_unity();
    options::iexternalforce = 0;
    random::iran2_saved = 123456789;
  }
  // Sizes the global particle arrays for n particles and then initialises them. Tests may call it
  // again with another n, as the progress test does.
  void alloc(int n) {
    memory::allocate_memory(n, {.part_only = true});
    part::init_part();
  }
  // A disc about unit mass with the set-up's default shape: p = 1, q = 0.25, H/R = 0.05,
  // smoothed inner edge, R from 1 to 150.
  void place(int n, setdisc::disc_opts o = {}) {
    // Defaults are filled in just for options that were left unset. An explicit disc_mass of 0.0
    // is kept, which the refused-input test needs, and a given sig_norm blocks the default mass
    // because setting both is fatal.
    if (!o.disc_mass && !o.sig_norm) o.disc_mass = 0.05;
    if (!o.ismooth) o.ismooth = true;
    if (!o.verbose) o.verbose = false;
    npart = n;
    // set_disc writes the particle mass into massoftype(1) and the squared reference sound speed
    // into polyk. The 1.2 is the factor in h = 1.2 (m/rho)^(1/3).
    setdisc::set_disc(0, 0, npart, rin, rout, p, q, hr, part::massoftype(1), 1.2, part::xyzh, part::vxyzu, polyk, o);
  }
  // Tests overwrite these members before calling place to change the shape of the disc.
  double rin = 1.0, rout = 150.0, p = 1.0, q = 0.25, hr = 0.05;
  int npart = 0;
  double polyk = 0.0;
};

TEST_F(SetDiscPlace, MirroredPairsShareTheirCentre) {
  alloc(2001);
  place(2001);
  ASSERT_EQ(npart, 2001);
  // Pairs are (1, 2), (3, 4) and so on, the last being (1999, 2000). Positions must be exact
  // negatives, while velocities may differ by rounding.
  for (int i = 1; i < 2001; i += 2) {
    for (int j = 1; j <= 3; ++j) ASSERT_EQ(part::xyzh(j, i + 1), -part::xyzh(j, i)) << i;
    ASSERT_EQ(part::xyzh(4, i + 1), part::xyzh(4, i));
    for (int j = 1; j <= 3; ++j) ASSERT_NEAR(part::vxyzu(j, i + 1), -part::vxyzu(j, i), 1e-15) << i;
  }
  // the odd last particle has no mirror; nothing lies beyond the disc
  EXPECT_GT(part::xyzh(4, 2001), 0.0);
  EXPECT_EQ(part::iphase(2001), 1);
  EXPECT_NEAR(part::massoftype(1) * 2001, 0.05, 1e-16);
}

TEST_F(SetDiscPlace, VelocitiesAndSmoothingLengthsFollowTheirClosedForms) {
  alloc(4000);
  place(4000);
  // normalisation of the surface density that gives the requested mass
  std::vector<double> enc(maxbins), rad(maxbins);
  double m1 = 0, qmin = 0;
  // Run with a normalisation of 1, this gives the mass per unit normalisation. Mass is linear in
  // it, so 0.05 / m1 is the value that yields the requested disc. Profile 2 is the power law with
  // a smoothed inner edge.
  setdisc::get_disc_mass(m1, enc, rad, qmin, 2, 1.0, 1.0, p, q, rin, rout, rin, rout, hr);
  const double sigma_norm = 0.05 / m1;
  const double cs0 = hr;  // R_ref = 1, M = 1, G = 1
  EXPECT_NEAR(polyk, cs0 * cs0, 1e-17);
  const double pmass = part::massoftype(1);
  for (int i = 1; i <= 4000; ++i) {
    const double x = part::xyzh(1, i), y = part::xyzh(2, i), z = part::xyzh(3, i);
    const double r = std::hypot(x, y);
    ASSERT_GE(r, rin);
    ASSERT_LE(r, rout);
    const double cs = cs0 * std::pow(r, -q);
    // Gravity of the star less the support from the pressure gradient of a pure power law; the
    // smoothing of the inner edge does not enter. At r = 4, cs^2 = 0.0025 / 2 = 0.00125 and vk2 =
    // 0.25 - 2.75 * 0.00125 = 0.24656.
    const double vk2 = 1.0 / r - (1.5 + p + q) * cs * cs;
    const double vx = part::vxyzu(1, i), vy = part::vxyzu(2, i);
    ASSERT_NEAR(std::hypot(vx, vy), std::sqrt(vk2), 1e-14) << i;
    // No radial motion, and with the next check the disc turns anticlockwise seen from +z.
    ASSERT_NEAR(x * vx + y * vy, 0.0, 1e-13) << i;
    ASSERT_GT(x * vy - y * vx, 0.0);
    ASSERT_EQ(part::vxyzu(3, i), 0.0);
    // H = cs / Omega, with Omega = r^-1.5 for unit G and M.
    const double hscale = cs * std::pow(r, 1.5);
    // Heights are cut where z^2 / (2 H^2) = 9. The small factor allows for rounding at the limit
    // itself.
    ASSERT_LE(std::fabs(z), 3.0 * std::sqrt(2.0) * hscale * (1 + 1e-14));
    const double sigma = sigma_norm * (1.0 / r) * (1.0 - std::sqrt(rin / r));
    // The Gaussian is normalised over infinite height, with no correction for the cut, and the
    // smoothing length has to be compared with that same density.
    const double rho = sigma * std::exp(-z * z / (2 * hscale * hscale)) / (std::sqrt(2 * setdisc::pi) * hscale);
    ASSERT_NEAR(part::xyzh(4, i), 1.2 * std::cbrt(pmass / rho), 1e-9 * part::xyzh(4, i)) << i;
  }
}

TEST_F(SetDiscPlace, RadiiAndHeightsFollowTheProfiles) {
  const int n = 400000;
  alloc(n);
  place(n);
  // radii: R Sigma ~ 1 - R^-1/2 on [1, 150] -> CDF (R - 1) - 2 (sqrt R - 1), normalised
  auto f = [](double r) { return (r - 1.0) - 2.0 * (std::sqrt(r) - 1.0); };
  // The integral up to the outer edge, 149 - 2 (sqrt 150 - 1), or about 126.5, scales the CDF so
  // that it ends at 1.
  const double fnorm = f(150.0);
  std::vector<double> radii, zeta;
  radii.reserve(n / 2);
  zeta.reserve(n / 2);
  // Only one particle of each pair is used. Its mirror has the same radius and the opposite
  // height, so counting both would double the sample size without adding independent data and make
  // the limit below too strict.
  for (int i = 1; i <= n; i += 2) {
    const double r = std::hypot(part::xyzh(1, i), part::xyzh(2, i));
    radii.push_back(r);
    // Dividing by the local scale height lets particles from different radii be tested against a
    // single distribution.
    zeta.push_back(part::xyzh(3, i) / (hr * std::pow(r, -q) * std::pow(r, 1.5)));
  }
  // For the 200000 independent particles this is about 0.0044.
  const double crit = 1.95 / std::sqrt(static_cast<double>(radii.size()));  // 0.1 per cent level
  EXPECT_LT(ks_distance(radii, [&](double r) { return f(r) / fnorm; }), crit);
  // heights over H: a unit Gaussian cut at |z/H| = 3 sqrt(2)
  const double zc = 3.0 * std::sqrt(2.0);
  // Equals erf(3), the share of the Gaussian inside the cut. Dividing by it makes the model CDF
  // run from 0 to 1 between -zc and zc.
  const double cut = std::erf(zc / std::sqrt(2.0));
  EXPECT_LT(ks_distance(zeta, [&](double s) { return 0.5 + 0.5 * std::erf(s / std::sqrt(2.0)) / cut; }), crit);
}

TEST_F(SetDiscPlace, TiltedShiftedDiscKeepsItsCentreAndSymmetry) {
  alloc(3000);
  const std::array<double, 3> x0{10.0, -3.0, 2.0}, v0{0.1, 0.2, -0.3};
  place(3000, {.xyz_origin = x0, .vxyz_origin = v0, .position_angle = 0.4, .inclination = 0.3});
  std::array<double, 3> xc{}, vc{};
  // With an even particle number the mirrored offsets cancel in the mean, leaving just the
  // requested shift. An odd number would leave one particle unbalanced and spoil the 1e-12
  // tolerance.
  for (int i = 1; i <= 3000; ++i) {
    for (int j = 0; j < 3; ++j) {
      xc[static_cast<std::size_t>(j)] += part::xyzh(j + 1, i) / 3000.0;
      vc[static_cast<std::size_t>(j)] += part::vxyzu(j + 1, i) / 3000.0;
    }
  }
  for (std::size_t j = 0; j < 3; ++j) {
    EXPECT_NEAR(xc[j], x0[j], 1e-12);
    EXPECT_NEAR(vc[j], v0[j], 1e-13);
  }
  for (int i = 1; i < 3000; i += 2) {
    for (int j = 1; j <= 3; ++j) {
      const double c = x0[static_cast<std::size_t>(j - 1)];
      ASSERT_NEAR(part::xyzh(j, i + 1) - c, -(part::xyzh(j, i) - c), 1e-12);
    }
  }
  // every velocity lies in the tilted plane: the mid-plane normal z rotated by 0.3 about
  // k = (-sin 0.4, cos 0.4, 0) is (sin 0.3 cos 0.4, sin 0.3 sin 0.4, cos 0.3)
  const double nx = std::sin(0.3) * std::cos(0.4), ny = std::sin(0.3) * std::sin(0.4), nz = std::cos(0.3);
  for (int i = 1; i <= 3000; ++i) {
    // The bulk velocity has a component along the normal, so it is removed before the projection.
    const double vx = part::vxyzu(1, i) - v0[0], vy = part::vxyzu(2, i) - v0[1], vz = part::vxyzu(3, i) - v0[2];
    ASSERT_NEAR(vx * nx + vy * ny + vz * nz, 0.0, 1e-13) << i;
  }
}

TEST_F(SetDiscPlace, SecondDiscLeavesTheFirstUntouched) {
  alloc(2000);
  place(1000);
  const auto first = part::xyzh;
  const auto vfirst = part::vxyzu;
  // The particle count is that of the second disc alone, which fills 1001 to 2000. Its shift, tilt
  // and warp must be confined to that range, hence the exact comparison below.
  place(1000, {.npart_start = 1001, .xyz_origin = std::array<double, 3>{50, 0, 0}, .inclination = 1.0, .rwarp = 20.0,
               .warp_smoothl = 5.0});
  for (int i = 1; i <= 1000; ++i) {
    for (int j = 1; j <= 4; ++j) ASSERT_EQ(part::xyzh(j, i), first(j, i));
    for (int j = 1; j <= 3; ++j) ASSERT_EQ(part::vxyzu(j, i), vfirst(j, i));
  }
  EXPECT_GT(part::xyzh(4, 2000), 0.0);
}

TEST_F(SetDiscPlace, SameSeedSameParticles) {
  alloc(600);
  place(600);
  const auto a = part::xyzh;
  // Back to the value that SetUp gave, so both placements start from the same random state.
  random::iran2_saved = 123456789;
  place(600);
  for (int i = 1; i <= 600; ++i) {
    for (int j = 1; j <= 4; ++j) ASSERT_EQ(part::xyzh(j, i), a(j, i));
  }
}

// One variation of the orbital speed: the external force, the profile switch that removes the
// pressure term, and the black hole spin.
struct velocity_case {
  const char* name;
  int iexternalforce;
  int indexprofile;
  double bh_spin;
};

TEST_F(SetDiscPlace, VelocityCorrections) {
  const velocity_case cases[] = {
      {"pressure", 0, 0, 0.0},
      {"taper drops pressure", 0, 1, 0.0},
      {"Einstein precession", 11, 0, 0.0},
      {"spin", 0, 0, 0.5},
      {"spin not a number", 0, 0, std::nan("")},
  };
  alloc(200);
  for (const auto& c : cases) {
    options::iexternalforce = c.iexternalforce;
    // Set before place, which uses the units to find the speed of light in code units.
    units::set_units({.dist = 1.0e13, .mass = 1.0e33, .G = 1.0});  // c ~ 1e4: the spin term shows
    place(200, {.indexprofile = c.indexprofile, .bh_spin = c.bh_spin});
    const double ccode = 2.997924e10 * units::utime / units::udist;
    for (int i = 1; i <= 200; ++i) {
      const double r = std::hypot(part::xyzh(1, i), part::xyzh(2, i));
      double term = 1.0 / r;
      // Option 11 strengthens gravity by the factor 1 + 6/r, for example to 2 at r = 6.
      if (c.iexternalforce == 11) term *= 1.0 + 6.0 / r;
      const double cs = hr * std::pow(r, -q);
      const double term_pr = c.indexprofile == 1 ? 0.0 : -(1.5 + p + q) * cs * cs;
      // A spin that is not a number must act like no spin; otherwise the speeds would be not a
      // number too.
      const double a = std::isnan(c.bh_spin) ? 0.0 : c.bh_spin;
      const double tbh = 2.0 * a / (r * r) / std::pow(ccode, 3);
      const double v = std::hypot(part::vxyzu(1, i), part::vxyzu(2, i));
      // With spin the speed is the positive root of v^2 + tbh v = term + term_pr, so the equation
      // itself is checked and not a second copy of the root formula. At r = 1 and spin 0.5 the
      // spin term is about 6e-13, above the tolerance; it falls as 1/r^2.
      ASSERT_NEAR(v * v + tbh * v, term + term_pr, 1e-13) << c.name << " " << i;
      if (a == 0.0) {
        ASSERT_NEAR(v, std::sqrt(term + term_pr), 1e-14) << c.name;
      }
    }
  }
}

// One rejected input. A non-zero ierr marks an error that is handed back to the caller, and 0
// marks one that stops the set-up by an exception.
struct refused_case {
  const char* name;
  double rin, rout, hr;
  int npart;
  setdisc::disc_opts opts;
  int ierr;          // expected error code, 0 for a fatal stop
  const char* text;  // expected in the log
};

TEST_F(SetDiscPlace, SingularInputsAreRefused) {
  const double nan = std::nan("");
  // In the last case H/R = 1 gives a squared speed of 1 - 2.75 = -1.75 at r = 1, so no circular
  // orbit exists there.
  const refused_case cases[] = {
      {"outer below inner", 5, 2, 0.05, 100, {}, 2, "outer radius < inner radius"},
      {"zero width", 5, 5, 0.05, 100, {}, 2, "outer radius = inner radius"},
      {"no particles", 1, 5, 0.05, 0, {}, 3, "nparttot <= 0"},
      {"zero inner radius", 0, 5, 0.05, 100, {}, 0, "inner disc radius must be positive"},
      {"zero H/R", 1, 5, 0.0, 100, {}, 0, "disc aspect ratio must be positive"},
      {"negative H/R", 1, 5, -0.1, 100, {}, 0, "disc aspect ratio must be positive"},
      {"H/R not a number", 1, 5, nan, 100, {}, 0, "disc aspect ratio must be positive"},
      {"no central mass", 1, 5, 0.05, 100, {.star_mass = 0.0}, 0, "central mass must be positive"},
      {"zero disc mass", 1, 5, 0.05, 100, {.disc_mass = 0.0}, 0, "disc mass must be positive"},
      {"both mass and norm", 1, 5, 0.05, 100, {.disc_mass = 0.1, .sig_norm = 0.1}, 0,
       "cannot set disc_mass and sig_norm at same time"},
      {"too many particles", 1, 5, 0.05, -1, {}, 0, "number of particles > array size"},  // -1: capacity + 1
      {"pressure beats gravity", 1, 5, 1.0, 100, {}, 0, "pressure correction causing -ve sqrt"},
  };
  alloc(100);
  for (const auto& c : cases) {
    setdisc::disc_opts o = c.opts;
    int ierr = 0;
    // The error code goes to a variable of this iteration, so one case cannot pass on the code of
    // the case before it.
    o.ierr = &ierr;
    o.verbose = false;
    if (!o.disc_mass && !o.sig_norm) o.disc_mass = 0.05;
    rin = c.rin;
    rout = c.rout;
    hr = c.hr;
    std::ostringstream log;
    fort::attach(6, &log);
    // The capacity is known only after allocation, so the table holds -1 and the real count, one
    // more than fits, is formed here.
    const int n = c.npart < 0 ? static_cast<int>(dim::maxp) + 1 : c.npart;
    if (c.ierr != 0) {
      place(n, o);
      EXPECT_EQ(ierr, c.ierr) << c.name;
    } else {
      EXPECT_THROW(place(n, o), io::program_exit) << c.name;
    }
    fort::detach(6);
    EXPECT_NE(log.str().find(c.text), std::string::npos) << c.name << ": " << log.str();
  }
}

TEST_F(SetDiscPlace, NeitherMassNorNormalisationIsFatal) {
  alloc(10);
  npart = 10;
  std::ostringstream log;
  fort::attach(6, &log);
  // set_disc is called directly because place would supply a default disc mass and hide the error.
  EXPECT_THROW(setdisc::set_disc(0, 0, npart, 1.0, 10.0, 1.0, 0.25, 0.05, part::massoftype(1), 1.2, part::xyzh,
                                 part::vxyzu, polyk, {.verbose = false}),
               io::program_exit);
  fort::detach(6);
  EXPECT_NE(log.str().find("need to set disc mass directly or via sigma normalisation"), std::string::npos);
}

TEST_F(SetDiscPlace, TinyDiscPrintsWithoutDividingByZero) {
  alloc(5);
  std::ostringstream log;
  fort::attach(6, &log);
  // With 5 particles, npart / 10 is 0 in integer arithmetic, and a remainder by it would divide by
  // zero in the progress output.
  place(5, {.verbose = true});
  fort::detach(6);
  EXPECT_NE(log.str().find("Setting up disc containing        5 gas particles"), std::string::npos) << log.str();
  EXPECT_NE(log.str().find("(<h>/H) mean"), std::string::npos);
}

TEST_F(SetDiscPlace, ProgressLineAtEveryMultipleOfATenthOfTheParticles) {
  // pairs start at the odd numbers: the line appears at each odd particle number that is a
  // multiple of npart/10, and at none when that is even
  for (const int n : {30, 40, 50, 62}) {
    SCOPED_TRACE(n);
    alloc(n);
    std::ostringstream log;
    fort::attach(6, &log);
    place(n, {.verbose = true});
    fort::detach(6);
    std::vector<long> printed;
    std::istringstream in(log.str());
    for (std::string line; std::getline(in, line);) {
      // A progress line consists of blanks and digits with at least one digit. The first condition
      // drops blank lines, and the second drops the text that verbose output mixes in.
      if (line.find_first_not_of(' ') != std::string::npos &&
          line.find_first_not_of(" 0123456789") == std::string::npos) {
        printed.push_back(std::stol(line));
      }
    }
    // For n = 30 the step is 3 and the list is 3, 9, 15, 21, 27; for 50 it is 5, 15, 25, 35, 45.
    // For 40 and 62 the integer steps 4 and 6 are even, and no odd number is a multiple of them.
    std::vector<long> expected;
    for (int i = 1; i <= n; i += 2)
      if (i % (n / 10) == 0) expected.push_back(i);
    EXPECT_EQ(printed, expected);
  }
}

TEST_F(SetDiscPlace, SummaryFileNamedFromTheWholePrefix) {
  alloc(200);
  // The directory object is kept in a named variable so that it lives until the files have been
  // read back.
  const corvane::testing_util::private_dir tmp("setdisc");
  const auto& dir = tmp.path();
  const std::string prefix = (dir / "a_rather_long_job_name_of_thirty-two").string();
  place(200, {.prefix = prefix});
  std::ifstream in(prefix + ".discparams");
  ASSERT_TRUE(in.good());
  std::string line1, line2;
  std::getline(in, line1);
  std::getline(in, line2);
  EXPECT_EQ(line1, "");
  EXPECT_EQ(line2, "# gas disc parameters - this file is NOT read by setup");
  // a disc of another particle type adds its label to the name
  place(200, {.particle_type = 7, .prefix = prefix});
  std::ifstream dust(prefix + "-dust.discparams");
  ASSERT_TRUE(dust.good());
  std::getline(dust, line1);
  std::getline(dust, line2);
  EXPECT_EQ(line2, "# dust disc parameters - this file is NOT read by setup");
  // The particle type is also stored per particle, so the second call has retyped the last one
  // from gas to dust.
  EXPECT_EQ(part::iphase(200), 7);
}

// With a smoothed inner edge the statistics start at the peak of the profile,
// R_in (1 + 2p)^2 / (4 p^2); for p = 0.1 that is 36 R_in, beyond this disc's outer edge,
// so the statistics take the whole disc and the viscosity conversion stays finite.
TEST_F(SetDiscPlace, ResolutionStatisticsWhenTheProfilePeakLiesOutsideTheDisc) {
  alloc(20000);
  p = 0.1;
  rout = 10.0;
  // Passed by pointer, alpha goes in as the requested disc viscosity and comes back converted. The
  // checks below ask for a changed, finite value in a plausible range.
  double alpha = 0.005;
  place(20000, {.alpha = &alpha});
  EXPECT_TRUE(std::isfinite(alpha));
  EXPECT_GT(alpha, 0.005);
  EXPECT_LT(alpha, 1.0);
}

TEST_F(SetDiscPlace, SummaryThatCannotBeWrittenIsFatal) {
  alloc(20);
  std::ostringstream log;
  fort::attach(6, &log);
  // The path fails because its directory does not exist, and the message must give both the full
  // file name and the system's reason.
  EXPECT_THROW(place(20, {.prefix = "/nonexistent-directory/job"}), io::program_exit);
  fort::detach(6);
  EXPECT_NE(log.str().find("cannot create /nonexistent-directory/job.discparams: No such file or directory"), std::string::npos)
      << log.str();
}

}  // namespace

namespace {
using namespace corvane;

// Gas and dust in one particle set: the particle mass carries both, the dust disc is
// normalised to its own mass, and a second summary names the dust disc.
TEST_F(SetDiscPlace, MixtureOfGasAndDust) {
  alloc(1000);
  const corvane::testing_util::private_dir tmp("setdisc_mix");
  const auto& dir = tmp.path();
  const std::string prefix = (dir / "mix").string();
  place(1000, {.mixture = true, .rmindust = 2.0, .rmaxdust = 50.0, .p_indexdust = 1.0, .q_indexdust = 0.25,
               .hoverrdust = 0.02, .disc_massdust = 0.005, .prefix = prefix});
  // The default gas mass 0.05 plus the dust mass 0.005, shared among 1000 particles.
  EXPECT_NEAR(part::massoftype(1) * 1000, 0.055, 1e-15);
  std::ifstream gas(prefix + ".discparams"), dust(prefix + "-dust.discparams");
  ASSERT_TRUE(gas.good());
  ASSERT_TRUE(dust.good());
  std::string l;
  // Two reads are needed: the summary opens with a blank line and the title is the second. The
  // remaining text is then taken from where these reads stopped.
  std::getline(dust, l);
  std::getline(dust, l);
  EXPECT_EQ(l, "# dust disc parameters - this file is NOT read by setup");
  std::string text((std::istreambuf_iterator<char>(dust)), std::istreambuf_iterator<char>());
  // The dust summary must show the dust's own outer radius of 50, not the 150 of the gas.
  EXPECT_NE(text.find("               R_out =         50."), std::string::npos) << text;
  EXPECT_EQ(text.find("cs0"), std::string::npos);
}

// One faulty dust set-up, with the same meaning of ierr as for the single discs: non-zero is
// returned, 0 is fatal.
struct mixture_case {
  const char* name;
  setdisc::disc_opts opts;
  int ierr;
  const char* text;
};

TEST_F(SetDiscPlace, MixtureInputsChecked) {
  // The last case is refused for its flaring alone. With q = 0.1 the dust H/R grows as R^0.4
  // against R^0.25 for the gas, yet at R = 9 it is still lower, 0.048 against 0.087.
  const mixture_case cases[] = {
      {"dust arguments missing", {.mixture = true, .rmindust = 1.0}, 0,
       "setup for dusty disc in the mixture is not specified"},
      {"dust radii reversed",
       {.mixture = true, .rmindust = 9.0, .rmaxdust = 2.0, .p_indexdust = 1.0, .q_indexdust = 0.25,
        .hoverrdust = 0.02, .disc_massdust = 0.005},
       2, "dust outer radius < dust inner radius"},
      {"dust thicker than gas",
       {.mixture = true, .rmindust = 1.0, .rmaxdust = 9.0, .p_indexdust = 1.0, .q_indexdust = 0.25,
        .hoverrdust = 0.2, .disc_massdust = 0.005},
       2, "dust scale height > gas scale height"},
      {"dust flaring faster than gas",
       {.mixture = true, .rmindust = 1.0, .rmaxdust = 9.0, .p_indexdust = 1.0, .q_indexdust = 0.1,
        .hoverrdust = 0.02, .disc_massdust = 0.005},
       2, "dust scale height > gas scale height"},
  };
  alloc(100);
  for (const auto& c : cases) {
    // Copied because the table is constant and the pointer for the error code has to be filled in.
    setdisc::disc_opts o = c.opts;
    int ierr = 0;
    o.ierr = &ierr;
    std::ostringstream log;
    fort::attach(6, &log);
    if (c.ierr != 0) {
      place(100, o);
      EXPECT_EQ(ierr, c.ierr) << c.name;
    } else {
      EXPECT_THROW(place(100, o), io::program_exit) << c.name;
    }
    fort::detach(6);
    EXPECT_NE(log.str().find(c.text), std::string::npos) << c.name << ": " << log.str();
  }
}

}  // namespace

namespace {
using namespace corvane;

// Reads the whole file unchanged; binary mode prevents any newline translation, which a
// byte-for-byte comparison needs. A file that cannot be opened gives an empty string.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// default.discparams was checked against the disc formulas formed again without the set-up
// (tests/data/check_goldens.py: aspect ratios, surface densities, Qmin, temperatures, units,
// profile lines and angular momentum).
// The set-up's default disc (1,000,000 particles from 1 to 150 au about one solar mass,
// Sigma ~ R^-1 with a smoothed inner edge, H/R = 0.05, q = 0.25, 0.05 solar masses,
// alpha_SS = 0.005) placed as the set-up driver places it, summary compared byte for byte.
TEST(SetDiscSummaryFile, DefaultDiscByteForByte) {
  units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});
  options::iexternalforce = 1;
  // Particle positions depend on the seed, so a different value could change the particle-based
  // statistics in the summary and break the match with the stored file.
  random::iran2_saved = 123456789;
  const int n = 1000000;
  memory::allocate_memory(n, {.part_only = true});
  part::init_part();
  const corvane::testing_util::private_dir tmp("setdisc_golden");
  const auto& dir = tmp.path();
  const std::string prefix = (dir / "disc").string();
  int npart = n;
  double polyk = 0.0, alpha = 0.005;
  // The options are written out in full because this test does not use the fixture, so place and
  // its defaults are not available here.
  setdisc::set_disc(0, 0, npart, 1.0, 150.0, 1.0, 0.25, 0.05, part::massoftype(1), 1.2, part::xyzh, part::vxyzu,
                    polyk,
                    {.indexprofile = 0, .rc = 150.0, .gamma = 1.0, .disc_mass = 0.05, .star_mass = 1.0,
                     .xyz_origin = std::array<double, 3>{0, 0, 0}, .vxyz_origin = std::array<double, 3>{0, 0, 0},
                     .particle_type = 1, .position_angle = 0.0, .inclination = 0.0, .ismooth = true, .alpha = &alpha,
                     .rwarp = 0.0, .warp_smoothl = 0.0, .bh_spin = 1.0, .rref = 1.0, .prefix = prefix,
                     .verbose = false});
  const std::string got = slurp(prefix + ".discparams");
  const std::string want = slurp(std::string(CORVANE_TEST_DATA_DIR) + "/discparams/default.discparams");
  EXPECT_EQ(got, want);
}

}  // namespace
