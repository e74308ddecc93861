// The questions of the disc set-up, asked when <prefix>.setup does not exist yet. The
// answers, and the disc radii, masses and aspect ratios derived from them, are only a
// proposal: the driver writes them to the set-up file for the user to edit.
#include <cmath>
#include <optional>
#include <string>

#include "main/dim.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "setup/setup_disc.hpp"
#include "setup/setup_disc_file.hpp"
#include "utils/prompting.hpp"

namespace corvane::setup {

namespace {

// Prompts with optional bounds.
void ask_int(std::string_view t, int& v, std::optional<int> mn = {}, std::optional<int> mx = {}) {
  // A bound the caller leaves out stays an empty optional and no limit goes to the prompt on that
  // side. The hierarchical-triple questions use this to take negative numbers.
  prompting::integer_prompt(t, v, {.min = mn, .max = mx});
}
void ask_real(std::string_view t, double& v, std::optional<double> mn = {}, std::optional<double> mx = {}) {
  prompting::double_prompt(t, v, {.min = mn, .max = mx});
}

// The rule is n characters wide as given by the caller, not measured from the title, so n has to
// be changed together with the text: "+++  OUTPUT  +++" is 16 characters and is passed with 16.
// first drops the blank line that otherwise separates the banner from earlier output.
void banner(std::string_view title, int n, bool first) {
  const std::string rule(static_cast<std::size_t>(n), '=');
  if (!first) fort::write(io::iprint, "(a)", "");
  fort::write(io::iprint, "(a)", rule);
  fort::write(io::iprint, "(a)", title);
  fort::write(io::iprint, "(a)", rule);
}

// The slot flags are small integers while the prompt works on a bool, so the flag goes through a
// local copy. A non-zero flag is offered as yes, and the answer is stored as exactly 0 or 1.
void ask_logical(std::string_view text, std::int8_t& v) {
  bool b = v != 0;
  prompting::logical_prompt(text, b);
  v = b ? 1 : 0;
}

// H/R in slot k rounded to four decimals (halves away from zero).
double round4(double x) { return static_cast<double>(std::lround(10000.0 * x)) / 10000.0; }

// Settles what the discs orbit and fills in masses, accretion radii and orbits to match. It has to
// run before the rest: the slots depend on nsinks and ibinary, and the disc radii on accr1, accr2
// and binary_a set here.
void central_objects() {
  banner("+++  CENTRAL OBJECT(S)  +++", 27, true);
  ask_int("Do you want to use sink particles or an external potential?\n 0=potential\n 1=sinks\n",
                            icentral, 0, 1);
  if (icentral == 0) {
    ask_int(
        "Which potential?\n 1=central point mass\n 2=binary potential (total mass 1 and separation 1 in code units, m1 and m2 set the mass ratio)\n 3=spinning black hole\n", ipotential, 1, 3);
    switch (ipotential) {
      case 1:
        options::iexternalforce = externalforces::iext_star;
        m1 = 1.0;
        accr1 = 1.0;
        break;
      case 2:
        prompting::logical_prompt("Do you want model a surface on one mass (i.e. planet)?",
                                  extern_binary::surface_force);
        if (extern_binary::surface_force) {
          // Here m1 is the light body, at a thousandth of m2, and has a zero accretion radius.
          // setup_interactive therefore replaces the radii it first takes from accr1.
          options::iexternalforce = externalforces::iext_corot_binary;
          m1 = 0.001;
          m2 = 1.0;
          accr1 = 0.0;
          accr2 = 0.1;
          prompting::string_prompt("Enter orbital radius of the planet (e.g. 5.2au)", dist_unit);
          ask_real("Enter average core density for the planet (g/cm^3)", rho_core_cgs, 0.0);
          ask_real("Enter inner atmosphere radius in planet radii", ratm_in, 1.0, 10.0);
          // The lower limit is the inner radius just answered, so the two questions must stay in
          // this order: an inner radius of 2 leaves 2 to 10 for the outer one.
          ask_real("Enter outer atmosphere radius in planet radii", ratm_out, ratm_in, 10.0);
          ask_int("Enter atmosphere type (1:r**(-3); 2:r**(-1./(gamma-1.)))", atm_type, 1, 2);
          ask_real("Enter fraction of particles to be used in planet atmosphere", natmfrac, 0.0, 1.0);
          prompting::logical_prompt("Do you want to ramp up the planet mass slowly?", extern_binary::ramp);
        } else {
          options::iexternalforce = externalforces::iext_binary;
          m1 = m2 = accr1 = accr2 = 1.0;
        }
        break;
      case 3:
        options::iexternalforce = externalforces::iext_lensethirring;
        prompting::logical_prompt("Include Einstein precession?", einst_prec);
        // Replaces the Lense-Thirring choice made two lines above, so the assignment there has to
        // come first.
        if (einst_prec) options::iexternalforce = externalforces::iext_einsteinprec;
        m1 = 1.0;
        // This radius also becomes the proposed inner and reference radius of the disc, 30 in code
        // units.
        accr1 = 30.0;
        bhspin = 1.0;
        bhspinangle = 0.0;
        break;
      default:
        break;
    }
    return;
  }
  ask_int("How many sinks?", nsinks, 1, 3);
  switch (nsinks) {
    case 1:
      m1 = 1.0;
      accr1 = 1.0;
      break;
    case 2:
      ask_int(
          "Do you want the binary orbit to be bound (elliptic) or unbound (parabolic/hyperbolic) [flyby]?\n"
          " 0=bound\n 1=unbound\n",
          ibinary, 0, 1);
      if (ibinary == 0) {
        m1 = 1.0;
        m2 = 0.2;
        binary_a = 10.0;
        binary_e = 0.0;
        binary_i = 0.0;
        binary_o = 0.0;
        binary_w = 270.0;
        binary_f = 180.0;
        accr1 = 1.0;
        accr2 = 0.5;
      } else {
        m1 = m2 = accr1 = accr2 = 1.0;
        flyby_a = 200.0;
        flyby_d = 10.0;
        flyby_o = 0.0;
        flyby_i = 0.0;
      }
      break;
    case 3:
      banner("+++   HIERARCHICAL TRIPLE    +++", 32, false);
      // No bound-or-unbound question is asked for a triple, but the later tests for ibinary == 0
      // must still hold, or its disc would not get radii scaled to the outer orbit.
      ibinary = 0;
      m1 = 1.0;
      m2 = 0.2;
      binary_a = 10.0;
      binary_e = binary_i = binary_o = 0.0;
      binary_w = 270.0;
      binary_f = 180.0;
      accr1 = 1.0;
      subst = 12;
      q2 = 1.0;
      // The two halves add up to the m2 of 0.2 given above and agree with q2 = 1, so a change to
      // one of these values calls for the others.
      m2a = m2b = 0.1;
      binary2_a = 1.0;
      binary2_e = binary2_i = binary2_o = 0.0;
      binary2_w = 270.0;
      binary2_f = 180.0;
      accr2a = accr2b = 0.1;
      break;
    default:
      break;
  }
}

// Switches on the disc slots: 1 circumbinary, 2 circumprimary, 3 circumsecondary, 4 circum-triple.
// With a potential or a single sink it returns at once and leaves the slots and ndiscs as they
// were.
void choose_disc_slots() {
  if (!(icentral == 1 && nsinks > 1)) return;
  if (nsinks == 2 && ibinary == 0) {
    iuse_disc(1) = 1;
    iuse_disc(2) = 0;
    iuse_disc(3) = 0;
    ask_logical("Do you want a circumbinary disc?", iuse_disc(1));
    ask_logical("Do you want a circumprimary disc?", iuse_disc(2));
    ask_logical("Do you want a circumsecondary disc?", iuse_disc(3));
  } else if (nsinks == 2) {
    iuse_disc(1) = 0;
    iuse_disc(2) = 1;
    iuse_disc(3) = 0;
    ask_logical("Do you want a circumprimary disc?", iuse_disc(2));
    ask_logical("Do you want a circumsecondary disc?", iuse_disc(3));
  } else {
    iuse_disc(1) = iuse_disc(2) = iuse_disc(3) = 0;
    iuse_disc(4) = 1;
    fort::write(io::iprint, "(/,a)", "Setting circum-triple disc.");
  }
  ndiscs = 0;
  for (int i = 1; i <= maxdiscs; ++i)
    if (iuse_disc(i)) ++ndiscs;
  // When each question is answered no, slot 1 is switched on all the same, so the set-up goes on
  // with one disc.
  if (ndiscs == 0) {
    iuse_disc(1) = 1;
    ndiscs = 1;
  }
  // Resets the starting point for several discs: the globally isothermal question asked later
  // offers no, and the temperature index offered begins at zero.
  if (ndiscs > 1) {
    use_global_iso = false;
    qindex.fill(0.0);
  }
}

// Aspect ratios and temperature index of several discs about a bound binary.
void aspect_ratios(fort::arr<double, maxdiscs>& disc_mfac) {
  (void)disc_mfac;
  const double mt = m1 + m2;
  if (use_global_iso) {
    if (iuse_disc(1)) {
      qindex(2) = qindex(3) = qindex(1);
      // One sound speed everywhere makes H/R grow as the square root of radius over central mass.
      // With the proposed binary (r_ref 25 and 1, masses 1.2 and 1) the factor is sqrt(1/25 *
      // 1.2), about 0.219.
      h_r(2) = h_r(1) * std::sqrt(r_ref(2) / r_ref(1) * mt / m1);
      h_r(3) = h_r(1) * std::sqrt(r_ref(3) / r_ref(1) * mt / m2);
      io::warning("setup_disc", "using circumbinary (H/R)_ref to set global temperature");
    } else if (iuse_disc(2)) {
      qindex(3) = qindex(2);
      h_r(3) = h_r(2) * std::sqrt(r_ref(3) / r_ref(2) * m1 / m2);
      io::warning("setup_disc", "using circumprimary (H/R)_ref to set global temperature");
    }
  } else {
    ask_real("Enter q_index", qindex(1));
    qindex(2) = qindex(3) = qindex(4) = qindex(1);
    if (iuse_disc(1)) {
      ask_real("Enter H/R of circumbinary at R_ref", h_r(1));
      // A sound speed falling as R^-q gives H/R rising as R^(0.5-q). At q = 0 the exponent is 0.5
      // and the two lines below give the same result as the globally isothermal branch; at q = 0.5
      // the discs share one H/R.
      const double e = 0.5 - qindex(1);
      h_r(2) = h_r(1) * std::pow(r_ref(2) / r_ref(1) * mt / m1, e);
      h_r(3) = h_r(1) * std::pow(r_ref(3) / r_ref(1) * mt / m2, e);
    } else if (iuse_disc(2)) {
      ask_real("Enter H/R of circumprimary at R_ref", h_r(2));
      const double e = 0.5 - qindex(2);
      h_r(1) = h_r(2) * std::pow(r_ref(1) / r_ref(2) * m1 / mt, e);
      h_r(3) = h_r(2) * std::pow(r_ref(3) / r_ref(2) * m2 / m1, e);
    } else {
      ask_real("Enter H/R of circumsecondary at R_ref", h_r(3));
      const double e = 0.5 - qindex(3);
      h_r(1) = h_r(3) * std::pow(std::sqrt(r_ref(1) / r_ref(3) * m2 / mt), e);
      h_r(2) = h_r(3) * std::pow(std::sqrt(r_ref(2) / r_ref(3) * m2 / m1), e);
    }
  }
  // Keeps the derived ratios short for the set-up file: 0.05 * 0.219 = 0.01095 becomes 0.011.
  h_r(2) = round4(h_r(2));
  h_r(3) = round4(h_r(3));
}

// Picks the time unit in which the dump interval and run length are asked. The first match wins,
// so with planets the outer planet's period is used even around a binary. It reads setplanets and
// iwarp, and so has to come after the disc and planet questions.
void output_questions() {
  banner("+++  OUTPUT  +++", 16, false);
  const bool sinks = icentral == 1;
  if (setplanets == 1) {
    ask_real("Enter time between dumps as fraction of outer planet period", deltat, 0.0);
    ask_int("Enter number of orbits to simulate", norbits, 0);
  } else if (sinks && nsinks == 2 && ibinary == 0) {
    ask_real("Enter time between dumps as fraction of binary period", deltat, 0.0);
    ask_int("Enter number of orbits to simulate", norbits, 0);
  } else if (sinks && nsinks == 2 && ibinary == 1) {
    // A flyby is not counted in orbits: the number is fixed at one and only the dump interval is
    // asked, starting from a hundredth of the flyby time.
    norbits = 1;
    deltat = 0.01;
    ask_real("Enter time between dumps as fraction of flyby time", deltat, 0.0);
  } else if (sinks && nsinks == 3) {
    // No lower bound is given here or for the number of orbits, because the sign carries meaning:
    // a negative number selects the shorter period.
    ask_real(
        "Enter time between dumps as fraction of binary period\n(enter a negative number to refer to the shorter "
        "period)",
        deltat);
    ask_int(
        "Enter number of orbits to simulate\n(enter a negative number to refer to the shorter period)", norbits);
  } else {
    // One warped slot is enough to change the wording of the question; the value still goes to
    // deltat.
    bool warped = false;
    for (int i = 1; i <= maxdiscs; ++i)
      if (iwarp(i)) warped = true;
    ask_real(warped ? "Enter time between dumps as fraction of orbital time at warp"
                                    : "Enter time between dumps as fraction of outer disc orbital time",
                             deltat, 0.0);
    ask_int("Enter number of orbits to simulate", norbits, 0);
  }
}

}  // namespace

// Runs the questions in an order where each stage uses earlier answers: central objects, disc
// slots, radii and aspect ratios, then per-disc choices, planets and output. The radii are set in
// layers, general values first and special cases over them, so the blocks cannot be swapped.
void setup_interactive() {
  central_objects();

  banner("+++  DISC(S)  +++", 17, false);
  choose_disc_slots();

  fort::arr<double, maxdiscs> disc_mfac{};
  for (int i = 1; i <= maxdiscs; ++i) {
    r_in(i) = accr1;
    r_ref(i) = accr1;
    r_c(i) = r_out(i);
    disc_mfac(i) = 1.0;
  }
  if (dim::maxalpha == 0) alphass = defaults.alphass;

  // The planet case has accr1 = 0, which the loop above has just copied into r_in and r_ref;
  // without these values the disc would start at radius zero.
  if (extern_binary::surface_force) {
    for (int i = 1; i <= maxdiscs; ++i) {
      r_in(i) = 0.1;
      r_out(i) = 3.0;
      r_ref(i) = 1.0;
    }
  }

  if (icentral == 1 && nsinks > 1 && ibinary == 0) {
    ismoothgas(1) = 0;
    // Entries follow slot order. With binary_a = 10, accr1 = 1 and accr2 = 0.5 the proposed discs
    // span 25 to 125, 1 to 5 and 0.5 to 2.5, which keeps the circumbinary disc outside the orbit
    // and the other two close to their stars.
    const double rin[maxdiscs] = {2.5 * binary_a, accr1, accr2, 2.5 * binary_a};
    // Scales the proposed masses further down: a total of 0.05 becomes 0.005 for the circumprimary
    // disc and 0.0005 for the circumsecondary one.
    const double mfac[maxdiscs] = {1.0, 0.1, 0.01, 1.0};
    for (int i = 1; i <= maxdiscs; ++i) {
      r_in(i) = rin[i - 1];
      r_out(i) = 5.0 * r_in(i);
      r_ref(i) = r_in(i);
      r_c(i) = r_out(i);
      disc_mfac(i) = mfac[i - 1];
    }
    if (ndiscs > 1) {
      prompting::logical_prompt(
          "Do you want a globally isothermal disc (if not Farris et al. (2014))?", use_global_iso);
      // Must follow the loop above, since the ratios are derived from the r_ref values set there.
      aspect_ratios(disc_mfac);
    }
  }

  for (int i = 1; i <= maxdiscs; ++i) {
    if (!iuse_disc(i)) continue;
    if (ndiscs > 1) fort::write(io::iprint, "(/,a)", " >>>  circum" + std::string(disctype(i)) + " disc  <<<");
    ask_int(
        "How do you want to set the gas disc mass?\n 0=total disc mass\n 1=mass within annulus\n 2=surface density "
        "normalisation\n 3=surface density at reference radius\n 4=minimum Toomre Q\n",
        isetgas(i), 0, 4);
    ask_logical("Do you want to exponentially taper the outer gas disc profile?", itapergas(i));
    ask_logical("Do you want to warp the disc?", iwarp(i));
    switch (isetgas(i)) {
      case 0:
        disc_m(i) = 0.05 * disc_mfac(i);
        break;
      case 1:
        // The annulus starts out as the whole disc, so its mass equals the total until the user
        // narrows it.
        r_inann(i) = r_in(i);
        r_outann(i) = r_out(i);
        annulus_m(i) = 0.05 * disc_mfac(i);
        break;
      case 2:
        sig_norm(i) = 0.01 * disc_mfac(i);
        break;
      case 3:
        sig_ref(i) = 0.01 * disc_mfac(i);
        break;
      case 4:
        // Toomre Q is a stability threshold rather than an amount of gas, so the mass factor is
        // not applied.
        q_min(i) = 1.0;
        break;
      default:
        break;
    }
    if (iwarp(i)) {
      // One warped disc fills the warp values of every slot, with the warp midway between the
      // edges: 75 for a disc from 25 to 125. A second warped disc repeats the same values, as the
      // radii no longer change.
      for (int j = 1; j <= maxdiscs; ++j) {
        r_warp(j) = 0.5 * (r_in(j) + r_out(j));
        h_warp(j) = 20.0;
        incl(j) = 30.0;
      }
    }
  }
  np_dust = 0;

  banner("+++  PLANETS  +++", 17, false);
  prompting::logical_prompt("Do you want to add planets?", questplanets);
  if (questplanets) {
    // Set only on a yes, and read by output_questions to ask for times in planet periods.
    setplanets = 1;
    nplanets = 1;
    ask_int("Enter the number of planets", nplanets, 1, maxplanets);
  }

  output_questions();
}

}  // namespace corvane::setup
