/*
 * Turns the settings of a disc set-up into bodies, masses and a frame of reference.
 * setup_central_objects has to run first, since it fills star_m, which calculate_disc_mass
 * integrates against, and mcentral, which set_planets needs for orbital speeds. set_planets also
 * weighs the disc particles inside an orbit, and planet_atmosphere appends gas behind them and
 * then shifts velocities, so both need the disc in place. Results pass through shared set-up
 * variables and the part arrays, and formulas such as v = sqrt(M/r) imply code units with G = 1.
 */
#include "setup/setup_disc_objects.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "main/vectorutils.hpp"
#include "setup/set_disc.hpp"
#include "setup/setbinary.hpp"
#include "setup/setflyby.hpp"
#include "setup/setup_disc.hpp"
#include "setup/setup_disc_file.hpp"
#include "setup/spherical.hpp"

namespace corvane::setup {

namespace {

using physcon::deg_to_rad;
// total mass of the binary potential in code units (its separation is 1 too)
constexpr double binary_potential_mass = 1.0;
constexpr double jupiter_mass_g = 1.89813e30;
constexpr double sun_mass_g = 1.9891e33;
constexpr double earth_mass_g = 5.979e27;
constexpr double au_cm = 1.496e13;
constexpr double year_s = 31556926.0;
using physcon::twopi;

void say(std::string_view text) { fort::write(io::iprint, "(a)", text); }
void say_mass(std::string_view text, double v) { fort::write(io::iprint, "(a,g10.3,a)", text, v, fort::trim(mass_unit)); }
void say_dist(std::string_view text, double v) { fort::write(io::iprint, "(a,g10.3,a)", text, v, fort::trim(dist_unit)); }
void say_value(std::string_view text, double v) { fort::write(io::iprint, "(a,g10.3)", text, v); }

// A sink placement that refused its elements stops the set-up with that routine's code,
// naming the keys of the elements it was given.
void check_placement(int ierr, std::string_view what, std::initializer_list<named_value> keys) {
  if (ierr != 0)
    io::fatal("setup_disc", "could not place the " + std::string(what) + " (" + located(keys) + ")",
              {.var = "ierr", .ival = ierr});
}

}  // namespace

std::string disc_label(int i) { return nsinks > 1 ? std::string(disctype(i)) : std::string(); }

// The key text sits in a static array with one string per slot, so it outlasts the call and the
// keys of different slots can be held side by side. The cases must keep the isetgas numbering of
// calculate_disc_mass, or its error message names the wrong setting.
named_value disc_mass_key(int i) {
  static fort::arr<std::string, maxdiscs> keys;
  const std::string label = disc_label(i);
  switch (isetgas(i)) {
    case 1: keys(i) = disc_key("annulus_m", label); return {keys(i), annulus_m(i)};
    case 2: keys(i) = disc_key("sig_norm", label); return {keys(i), sig_norm(i)};
    case 3: keys(i) = disc_key("sig_ref", label); return {keys(i), sig_ref(i)};
    case 4: keys(i) = disc_key("Q_min", label); return {keys(i), q_min(i)};
    default: keys(i) = disc_key("disc_m", label); return {keys(i), disc_m(i)};
  }
}

// With icentral 0 the central gravity comes from an external potential and no sink is made here;
// with icentral 1 nsinks decides which sinks are placed. mcentral starts as m1, so a branch has to
// overwrite it where the orbited mass differs, as the binaries do.
void setup_central_objects() {
  mcentral = m1;
  if (icentral == 0) {
    switch (ipotential) {
      case 1:
        say(" Central point mass represented by external force with accretion boundary");
        say_mass("   Object mass:      ", m1);
        say_dist("   Accretion Radius: ", accr1);
        externalforces::mass1 = m1;
        mcentral = m1;
        extern_binary::accradius1 = accr1;
        break;
      case 2: {
        // The potential holds two stars of total mass 1 at separation 1 in code units,
        // circling at unit angular speed: m1 and m2 give only star 1's share of that mass,
        // and the disc is placed in orbit about the whole of it.
        const double q = m1 / (m1 + m2);
        // m1 = 3 and m2 = 1 give q = 0.75. The test is written as a negation so that the NaN from
        // m1 = m2 = 0 stops the run as well.
        if (!(q > 0.0 && q < 1.0))
          io::fatal("setup_disc", "binary potential needs two positive masses (" +
                                      located({{"m1", m1}, {"m2", m2}}) + ")");
        say(" Central binary represented by external force with accretion boundary");
        say("   m1 and m2 set only the mass ratio: the potential has total mass 1 and separation 1 in code units");
        say_value("   Star 1 mass m1/(m1+m2): ", q);
        say_value("   Star 2 mass m2/(m1+m2): ", 1.0 - q);
        say_dist("   Accretion Radius 1: ", accr1);
        say_dist("   Accretion Radius 2: ", accr2);
        externalforces::mass1 = m1;
        extern_binary::accradius1 = accr1;
        extern_binary::accradius2 = accr2;
        extern_binary::binarymassr = q;
        mcentral = binary_potential_mass;
        break;
      }
      case 3:
        say(" Central black hole represented by external force with accretion boundary");
        say_mass("   Black hole mass:        ", m1);
        say_dist("   Accretion Radius:       ", accr1);
        say_value("   Black hole spin:        ", bhspin);
        fort::write(io::iprint, "(a,g10.3,a)", "   Black hole spin angle:  ", bhspinangle, "deg");
        externalforces::mass1 = m1;
        mcentral = m1;
        extern_binary::accradius1 = accr1;
        extern_lensethirring::blackhole_spin = bhspin;
        extern_lensethirring::blackhole_spin_angle = bhspinangle * deg_to_rad;
        break;
      default:
        break;
    }
    // Has to follow the switch, which stores the masses, accretion radii and spin of the chosen
    // potential.
    externalforces::update_externalforce(options::iexternalforce, tinitial, 0.0);
  } else if (icentral == 1) {
    int ierr = 0;
    switch (nsinks) {
      case 1:
        say(" Central object represented by a sink at the system origin");
        say_mass("   Object mass:      ", m1);
        say_dist("   Accretion Radius: ", accr1);
        part::nptmass = 1;
        part::xyzmh_ptmass.fill(0.0);
        part::vxyz_ptmass.fill(0.0);
        part::xyzmh_ptmass(4, 1) = m1;
        part::xyzmh_ptmass(part::ihacc, 1) = accr1;
        part::xyzmh_ptmass(part::ihsoft, 1) = accr1;
        break;
      case 2:
        if (ibinary == 0) {
          part::nptmass = 0;
          say(" Central objects represented by two sinks");
          say_mass("   Primary mass:       ", m1);
          say_value("   Binary mass ratio:  ", m1 != 0.0 ? m2 / m1 : 0.0);
          say_dist("   Accretion Radius 1: ", accr1);
          say_dist("   Accretion Radius 2: ", accr2);
          setbinary::set_binary(m1, m2, binary_a, binary_e, accr1, accr2, part::xyzmh_ptmass, part::vxyz_ptmass,
                                part::nptmass, ierr,
                                {.posang_ascnode = binary_o, .arg_peri = binary_w, .incl = binary_i, .f = binary_f});
          check_placement(ierr, "binary", {{"binary_a", binary_a}, {"binary_e", binary_e}});
          // A disc around the pair orbits both stars, so the sum replaces m1. The flyby branch
          // keeps m1, since the perturber is not part of the central mass.
          mcentral = m1 + m2;
        } else if (ibinary == 1) {
          say(" Central object represented by a sink at the system origin with a perturber sink");
          say_mass("   Primary mass:       ", m1);
          say_mass("   Perturber mass:     ", m2);
          say_dist("   Accretion Radius 1: ", accr1);
          say_dist("   Accretion Radius 2: ", accr2);
          setflyby::set_flyby(m1, m2, flyby_a, flyby_d, accr1, accr2, part::xyzmh_ptmass, part::vxyz_ptmass,
                              part::nptmass, ierr, {.posang_ascnode = flyby_o, .inclination = flyby_i});
          check_placement(ierr, "flyby", {{"flyby_a", flyby_a}, {"flyby_d", flyby_d}});
          mcentral = m1;
        }
        break;
      case 3:
        part::nptmass = 0;
        say(" Central objects represented by a hierarchical triple");
        say_mass("     First hierarchical level primary mass: ", m1);
        say_mass("   First hierarchical level secondary mass: ", m2);
        say_value("                    Wide binary mass ratio: ", m1 != 0.0 ? m2 / m1 : 0.0);
        say_value("                   Tight binary mass ratio: ", q2);
        fort::write(io::iprint, "(a,i10)", "                    Star to be substituted: ", std::abs(subst));
        say_dist("                        Accretion Radius 1: ", accr1);
        say_dist("                       Accretion Radius 2a: ", accr2a);
        say_dist("                       Accretion Radius 2b: ", accr2b);
        // The sign of subst picks the reference for the tight orbit, while its magnitude is what
        // was printed above: 12 and -12 both print 12, but the first refers to the star's orbital
        // plane and the second to the sky.
        if (subst > 0) {
          say("      Tight binary orientation referred to: substituted star orbital plane");
        } else {
          say("      Tight binary orientation referred to: sky");
        }
        // The wide pair comes before the tight one because subst names a star that must already
        // have been placed.
        setbinary::set_multiple(m1, m2, binary_a, binary_e, accr1, accr1, part::xyzmh_ptmass, part::vxyz_ptmass,
                                part::nptmass, ierr,
                                {.posang_ascnode = binary_o, .arg_peri = binary_w, .incl = binary_i, .f = binary_f});
        check_placement(ierr, "wide binary of the triple", {{"binary_a", binary_a}, {"binary_e", binary_e}});
        // m2 is the mass of the whole tight pair, split by q2 so that the parts add up to it
        // again: m2 = 1 and q2 = 0.25 give 0.8 and 0.2. The central mass therefore stays m1 + m2.
        setbinary::set_multiple(m2 / (1.0 + q2), m2 * q2 / (1.0 + q2), binary2_a, binary2_e, accr2a, accr2b,
                                part::xyzmh_ptmass, part::vxyz_ptmass, part::nptmass, ierr,
                                {.posang_ascnode = binary2_o,
                                 .arg_peri = binary2_w,
                                 .incl = binary2_i,
                                 .f = binary2_f,
                                 .subst = subst});
        check_placement(ierr, "tight binary of the triple",
                        {{"binary2_a", binary2_a}, {"binary2_e", binary2_e}, {"q2", q2}});
        mcentral = m1 + m2;
        break;
      default:
        break;
    }
  }
  // The position in the list is the disc slot, the value the mass that disc orbits. A binary with
  // m1 = 1 and m2 = 0.5 gives 1.5, 1, 0.5 and 1.5; slots without a disc are then zeroed.
  star_m = {{mcentral, m1, m2, m1 + m2}};
  for (int k = 1; k <= maxdiscs; ++k)
    if (!iuse_disc(k)) star_m(k) = 0.0;
}

// Finds sig_norm by ratio: disc mass grows in proportion to the norm and Toomre Q falls as its
// inverse, so one trial integration at norm 1 is enough and no iteration is needed. Cases 1 to 4
// end with an integration at the final norm, which fills disc_m and q_min. enc_m and rad are
// scratch space for get_disc_mass.
void calculate_disc_mass() {
  std::vector<double> enc_m(setdisc::maxbins), rad(setdisc::maxbins);
  totmass_gas = 0.0;
  for (int i = 1; i <= maxdiscs; ++i) {
    if (!iuse_disc(i)) continue;
    const auto integrate = [&](double norm, double rin, double rout, double& mass, double& qmin) {
      setdisc::get_disc_mass(mass, enc_m, rad, qmin, sigmaprofilegas(i), norm, star_m(i), pindex(i), qindex(i), rin,
                             rout, r_ref(i), r_c(i), h_r(i));
    };
    double m_trial = 0.0;
    double q_trial = 0.0;
    switch (isetgas(i)) {
      case 0:
        integrate(1.0, r_in(i), r_out(i), m_trial, q_trial);
        sig_norm(i) = disc_m(i) / m_trial;
        break;
      case 1:
        // The trial covers the annulus alone, since annulus_m is the mass between r_inann and
        // r_outann; the second integration spans the whole disc. With 0.01 wanted and a trial mass
        // of 2, the norm is 0.005.
        integrate(1.0, r_inann(i), r_outann(i), m_trial, q_trial);
        sig_norm(i) = annulus_m(i) / m_trial;
        integrate(sig_norm(i), r_in(i), r_out(i), disc_m(i), q_min(i));
        break;
      case 2:
        integrate(sig_norm(i), r_in(i), r_out(i), disc_m(i), q_min(i));
        break;
      case 3:
        // With inner smoothing the reference radius must lie strictly outside r_in, because the
        // next step divides by the profile at r_ref. For sig_ref = 0.02 and a profile value of 0.5
        // the norm is 0.04.
        if (r_ref(i) <= r_in(i) && ismoothgas(i))
          io::fatal("setup_disc", "if smoothing inner disc and setting disc mass by sigma(R_ref), require R_in < R_ref (" +
                                      located({{disc_key("R_in", disc_label(i)), r_in(i)},
                                               {disc_key("R_ref", disc_label(i)), r_ref(i)}}) +
                                      ")");
        sig_norm(i) =
            sig_ref(i) / setdisc::scaled_sigma(r_ref(i), sigmaprofilegas(i), pindex(i), r_ref(i), r_in(i), r_out(i), r_c(i));
        integrate(sig_norm(i), r_in(i), r_out(i), disc_m(i), q_min(i));
        break;
      case 4:
        integrate(1.0, r_in(i), r_out(i), m_trial, q_trial);
        // The ratio is the other way up than for the masses because Q falls as the norm rises: a
        // trial minimum of 0.06 with 2 wanted gives 0.03.
        sig_norm(i) = q_trial / q_min(i);
        integrate(sig_norm(i), r_in(i), r_out(i), disc_m(i), q_min(i));
        break;
      default:
        break;
    }
    // a normalisation that is not a positive finite number would make every particle count
    // and mass of the discs meaningless
    if (!(std::isfinite(sig_norm(i)) && sig_norm(i) > 0.0 && std::isfinite(disc_m(i)) && disc_m(i) > 0.0)) {
      // A trial mass of zero also ends here, as dividing by it leaves the norm infinite or NaN.
      const named_value by = disc_mass_key(i);
      io::fatal("setup_disc", "disc mass of the circum" + std::string(disctype(i)) + " disc is not a positive number (" +
                                  located({by, {disc_key("R_in", disc_label(i)), r_in(i)},
                                           {disc_key("R_out", disc_label(i)), r_out(i)}}) +
                                  ")",
                {.var = "disc_m", .val = disc_m(i)});
    }
    totmass_gas += disc_m(i);
  }
}

// Serves set_sphere as the density profile of the atmosphere. For type 2 with gamma = 5/3 the
// exponent is -1.5, so r = 4 gives 0.125; gamma = 1 would divide by zero, hence the check.
double atm_dens(double r) {
  switch (atm_type) {
    case 1:
      return 1.0 / (r * r * r);
    case 2:
      if (!(eos::gamma > 1.0))
        io::fatal("setup_disc", "atmosphere type 2 needs gamma > 1", {.var = "gamma", .val = eos::gamma});
      return std::pow(r, -1.0 / (eos::gamma - 1.0));
    default:
      fort::write(0, "(a)", "atmosphere not yet implemented...stopping!");
      fort::write(io::iprint, "(a)", "atmosphere not yet implemented...stopping!");
      fort::stop(1);
  }
}

// The planets' sinks go behind the central ones, in list order, and planets beyond maxplanets are
// ignored. Unless setplanets is 1 the function returns at once, leaving period_planet_longest at
// 0.
void set_planets(int npart, const fort::arr<double, 8>& massoftype, const fort::cols<double, 4>& xyzh) {
  period_planet_longest = 0.0;
  if (setplanets != 1) return;
  const int nplan = std::min(nplanets, maxplanets);
  fort::write(io::iprint, "(a,i2,a)", " --------- added ", nplan, " planets ------------");
  const std::string lunit = " " + fort::trim(dist_unit);
  for (int i = 1; i <= nplan; ++i) {
    part::nptmass += 1;
    const int n = part::nptmass;
    if (n > part::xyzmh_ptmass.size2()) io::fatal("setup_disc", "too many sink particles for the planets: " +
                                                                   dim::rebuild_hint(dim::maxptmass_setting, n));
    const double rp = rplanet(i);
    // m_in collects the mass strictly inside the orbit: particles by their distance from the
    // origin, then planets with a smaller rplanet, wherever they stand in the list. The strict
    // comparison keeps the planet itself out of its own enclosed mass.
    double m_in = 0.0;
    for (long j = 1; j <= npart; ++j) {
      const double r2 = xyzh(1, j) * xyzh(1, j) + xyzh(2, j) * xyzh(2, j) + xyzh(3, j) * xyzh(3, j);
      if (r2 < rp * rp) m_in += massoftype(part::iamtype(part::iphase(j)));
    }
    if (nplan > 1) {
      for (int k = 1; k <= nplan; ++k)
        if (rplanet(k) < rp) m_in += mplanet(k) * jupiter_mass_g / units::umass;
    }
    // Hill radius with the planet and the central mass both in code units
    const double mp_code = mplanet(i) * jupiter_mass_g / units::umass;
    // For rp = 1, a planet of 0.001 and mcentral = 1 this is about 0.069. accrplanet is a fraction
    // of it, so 0.25 gives an accretion radius near 0.017.
    double hill = rp * std::cbrt(mp_code / (3.0 * mcentral));
    bool circumprimary = false;
    // With two sinks, a planet closer in than their present separation is taken to circle sink 1:
    // m1 then sets its Hill radius and speed, and the position and velocity of sink 1 are added to
    // its own. Otherwise it circles the origin with mcentral.
    if (nsinks == 2) {
      const double dx = part::xyzmh_ptmass(1, 1) - part::xyzmh_ptmass(1, 2);
      const double dy = part::xyzmh_ptmass(2, 1) - part::xyzmh_ptmass(2, 2);
      const double dz = part::xyzmh_ptmass(3, 1) - part::xyzmh_ptmass(3, 2);
      circumprimary = rp < std::sqrt(dx * dx + dy * dy + dz * dz);
      if (circumprimary) hill = rp * std::cbrt(mp_code / (3.0 * m1));
    }
    for (int k = 1; k <= 17; ++k) part::xyzmh_ptmass(k, n) = 0.0;
    vectorutils::vec3 xp{rp, 0.0, 0.0};
    part::xyzmh_ptmass(4, n) = mp_code;
    part::xyzmh_ptmass(part::ihacc, n) = accrplanet(i) * hill;
    part::xyzmh_ptmass(part::ihsoft, n) = accrplanet(i) * hill;
    // The enclosed mass is added so that the orbit starts circular: mcentral = 1, m_in = 0.05 and
    // rp = 4 give about 0.512, against 0.5 for the central mass alone.
    const double v = circumprimary ? std::sqrt((m_in + m1) / rp) : std::sqrt((mcentral + m_in) / rp);
    vectorutils::vec3 vp{0.0, v, 0.0};
    // The shared array itself changes from degrees to radians, so a second call on the same
    // settings would scale the angles twice.
    inclplan(i) *= physcon::pi / 180.0;
    const vectorutils::vec3 yaxis{0.0, 1.0, 0.0};
    // The velocity lies along the rotation axis and is unchanged, while the position leaves the xy
    // plane. Radius, speed and the right angle between them survive, so the tilted orbit is still
    // circular.
    vectorutils::rotatevec(xp, yaxis, -inclplan(i));
    vectorutils::rotatevec(vp, yaxis, -inclplan(i));
    for (int k = 1; k <= 3; ++k) {
      const double xc = circumprimary ? part::xyzmh_ptmass(k, 1) : 0.0;
      const double vc = circumprimary ? part::vxyz_ptmass(k, 1) : 0.0;
      part::xyzmh_ptmass(k, n) = xc + xp[static_cast<std::size_t>(k - 1)];
      part::vxyz_ptmass(k, n) = vc + vp[static_cast<std::size_t>(k - 1)];
    }
    const double omega = v / rp;
    const double racc = part::xyzmh_ptmass(part::ihacc, n);
    fort::write(io::iprint, "(a,i2,a)", " >>> planet ", i, " <<<");
    fort::write(io::iprint, "(a,g10.3,a)", " orbital radius: ", rp * units::udist / au_cm, " AU");
    // The 2p in the format multiplies by 100 on output, so the ratio goes in as a plain fraction:
    // 0.05 prints as 5.000.
    fort::write(io::iprint, "(a,g10.3,a,2pf7.3,a)", "          M(<R): ", (m_in + mcentral) * units::umass / sun_mass_g,
                " MSun, disc mass correction is ", m_in / mcentral, "%");
    fort::write(io::iprint, "(a,g10.3,a)", "    planet mass: ", mplanet(i), " MJup");
    fort::write(io::iprint, "(a,g10.3,a)", "    planet mass: ", mplanet(i) * jupiter_mass_g / earth_mass_g, " MEarth");
    fort::write(io::iprint, "(a,g10.3,a)", "    planet mass: ", mplanet(i) * jupiter_mass_g / sun_mass_g, " MSun");
    fort::write(io::iprint, "(a,2(g10.3,a))", " orbital period: ", twopi * rp / v * units::utime / year_s, " years or ",
                twopi * rp / v, " in code units");
    fort::write(io::iprint, "(a,g10.3,a)", "    Hill radius: ", hill, lunit);
    fort::write(io::iprint, "(a,g10.3,a,i3,a)", "   accr. radius: ", racc, lunit + " or ",
                static_cast<int>(100.0 * racc / hill), " % of Hill radius");
    fort::write(io::iprint, "(a)", "     resonances:");
    // Solves sqrt(M/r^3) = nres * omega for r, the radius where a body orbits nres times per
    // planet orbit. With M = 1 and omega = 1 the 3:1 resonance lies at about 0.48.
    for (int nres : {3, 4, 5, 9}) {
      fort::write(io::iprint, "(a,g10.3,a)", "    " + std::to_string(nres) + ":1 : ",
                  std::pow(std::sqrt(mcentral) / (nres * omega), 2.0 / 3.0) * units::udist / au_cm, " AU");
    }
    if (accrplanet(i) < 0.05) {
      io::warning("setup_disc", "accretion radius of planet < 1/20 Hill radius: unnecessarily small");
    } else if (accrplanet(i) > 0.5) {
      io::warning("setup_disc", "accretion radius of planet > Hill radius: too large");
    } else if (accrplanet(i) * hill > accr1) {
      io::warning("setup_disc", "accretion radius of planet > accretion radius of primary star: this is unphysical");
    }
    fort::write_list(io::iprint);
    period_planet_longest = std::max(period_planet_longest, twopi / omega);
  }
  fort::write(io::iprint, "(1x,45('-'))");
  fort::write_list(io::iprint);
}

// The frame moves at (-omega0 y, omega0 x), and r sin(phi) and r cos(phi) are just y and x. With
// omega0 = 1 a particle at (1, 0) moving at (0, 1) ends at rest. The shift is added to the present
// velocities, so it must be applied once.
void make_corotate(const fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu, double a0, double mass,
                   int npart, int npart_disc) {
  const double omega0 = std::sqrt(mass / (a0 * a0 * a0));
  fort::write_list(io::iprint, "Transforming to corotating frame: angular velocity ", omega0);
  for (long i = 1; i <= npart_disc; ++i) {
    const double r = std::sqrt(xyzh(1, i) * xyzh(1, i) + xyzh(2, i) * xyzh(2, i));
    const double phi = std::atan2(xyzh(2, i), xyzh(1, i));
    vxyzu(1, i) += r * omega0 * std::sin(phi);
    vxyzu(2, i) -= r * omega0 * std::cos(phi);
  }
  for (long i = npart_disc + 1; i <= npart; ++i) {
    vxyzu(1, i) = 0.0;
    vxyzu(2, i) = 0.0;
    vxyzu(3, i) = 0.0;
  }
  extern_corotate::omega_corotate = omega0;
}

// With surface_force set, the surface radius comes first, then the gas shell, then the rotating
// frame. Without it no particles are added, and the frame changes just for iext_corotate.
void planet_atmosphere(int id, int& npart, fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu,
                       fort::arr<int, 8>& npartoftype, double hfact) {
  constexpr double a0 = 1.0;
  // The disc keeps every particle it was placed with; the atmosphere gets a count of its own.
  const int npart_disc = npart;
  if (extern_binary::surface_force) {
    npart_planet_atm = static_cast<int>(std::floor(natmfrac * np));
    const double udens = units::umass / (units::udist * units::udist * units::udist);
    const double rho_core = rho_core_cgs / udens;
    // Radius of a uniform sphere of mass m1, cbrt(3 m / (4 pi rho)), with 0.2387 standing for 3 /
    // (4 pi). The density had to be brought from cgs to code units first.
    const double r_surface = std::cbrt(0.23873241463706737 * m1 / rho_core);
    extern_binary::eps_soft1 = r_surface;
    if (!(r_surface > 0.0 && std::isfinite(r_surface))) {
      // the planet's softening and the atmosphere's radii are built from this radius
      fort::write_list(io::iprint, "Something wrong in the surface radius: eps_soft1 =", r_surface);
      io::fatal("setup_disc", "planet surface radius is not a positive number", {.var = "eps_soft1", .val = r_surface});
    }
    if (npart_planet_atm > 0) {
      // Both radii come in as multiples of the surface radius and become code lengths: 1.2 with
      // r_surface = 0.02 turns into 0.024. The shared values are overwritten, so they must not be
      // scaled again.
      ratm_in *= r_surface;
      ratm_out *= r_surface;
      // Masses q and 1 - q at unit separation lie 1 - q and q from their centre of mass, so star 1
      // sits at x = 0.001 for q = 0.999. With ramp set the shell is centred at x = 1 instead.
      const std::array<double, 3> xyz_orig =
          extern_binary::ramp ? std::array<double, 3>{a0, 0.0, 0.0}
                              : std::array<double, 3>{a0 - extern_binary::binarymassr, 0.0, 0.0};
      const double vol_sphere = 4.1887902048 * ratm_out * ratm_out * ratm_out;
      // A request for 1100 particles gives nx = 10, and psep is then a tenth of the side of a cube
      // with the outer sphere's volume. This is an estimate, as the hole inside ratm_in is not
      // subtracted.
      const int nx = static_cast<int>(std::cbrt(static_cast<double>(npart_planet_atm)));
      double psep = std::cbrt(vol_sphere) / std::max(nx, 1);
      std::int64_t nptot = npart;
      int ierr = 0;
      spherical::set_sphere("closepacked", id, 0, ratm_in, ratm_out, psep, hfact, npart, xyzh,
                            {.rhofunc = atm_dens, .xyz_origin = xyz_orig, .nptot = &nptot,
                             .np_requested = npart_planet_atm, .ierr = &ierr});
      if (ierr != 0) io::fatal("setup_disc", "could not place the planet atmosphere", {.var = "ierr", .ival = ierr});
      // The number actually placed replaces the requested one.
      npart_planet_atm = npart - npart_disc;
      npartoftype(1) = npart;
      for (int i = npart_disc + 1; i <= npart; ++i) {
        part::set_particle_type(i, part::igas);
        for (int k = 1; k <= 3; ++k) vxyzu(k, i) = 0.0;
      }
    }
  }
  // the frame turns with the binary of the potential, whose total mass sets the angular speed
  if (extern_binary::surface_force) {
    // Separation and mass are both 1 here, so omega0 is 1. The branches exclude each other because
    // a second shift would take the frame's velocity away twice.
    make_corotate(xyzh, vxyzu, a0, binary_potential_mass, npart, npart_disc);
  } else if (options::iexternalforce == externalforces::iext_corotate) {
    make_corotate(xyzh, vxyzu, a0, m2, npart, npart_disc);
  }
}

}  // namespace corvane::setup
