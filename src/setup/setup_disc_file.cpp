// Writing and reading the set-up file <prefix>.setup of the disc set-up.
#include "setup/setup_disc_file.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <type_traits>

#include "main/dim.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/units.hpp"
#include "setup/setup_disc.hpp"

namespace corvane::setup {

namespace {

constexpr int iunit_write = 20;
constexpr int iunit_read = 21;


bool has_sink_binary() { return icentral == 1 && nsinks >= 2; }

int n_possible_discs() { return has_sink_binary() ? 3 : 1; }

// ---------------------------------------------------------------------------------------
// Writing

// The text a value was typed with when the last read refused it, or nullptr.
const std::string* typed_text(std::string_view key) {
  for (const auto& t : typed_values)
    if (t.key == key) return &t.text;
  return nullptr;
}

// One option line per key; a value the last read refused is written as it was typed, so that
// the next read points at it again instead of running with a value the user did not choose.
// Every key written is recorded, for the lines kept after the file's own keys.
struct file_writer {
  int iu;
  std::set<std::string>* written;
  void title(std::string_view t) const { fort::write(iu, "(/,a)", t); }
  template <class T>
  void opt(const T& v, std::string_view key, std::string_view d) const {
    written->insert(std::string(key));
    if (const std::string* t = typed_text(key)) {
      infile_utils::write_inopt(std::string_view(*t), key, d, iu);
    } else if constexpr (std::is_same_v<T, std::int8_t>) {
      infile_utils::write_inopt(v != 0, key, d, iu);
    } else if constexpr (std::is_same_v<T, std::string>) {
      infile_utils::write_inopt(std::string_view(v), key, d, iu);
    } else {
      infile_utils::write_inopt(v, key, d, iu);
    }
  }
};

void write_central_objects(const file_writer& w) {
  w.title("# central object(s)/potential");
  w.opt(icentral, "icentral", "use sink particles or external potential (0=potential,1=sinks)");
  if (icentral == 0) {
    w.opt(ipotential, "ipotential", "potential (1=central point mass,2=binary potential,3=spinning black hole)");
    switch (ipotential) {
      case 1:
        w.opt(m1, "m1", "star mass");
        w.opt(accr1, "accr1", "star accretion radius");
        break;
      case 2:
        w.opt(m1, "m1", "primary mass (m1 and m2 set only the mass ratio: total mass 1 in code units)");
        w.opt(m2, "m2", "secondary mass (m1/(m1+m2) is the mass fraction of the primary)");
        w.opt(accr1, "accr1", "primary accretion radius");
        w.opt(accr2, "accr2", "secondary accretion radius");
        w.title("# options for planet surface/atmosphere");
        w.opt(extern_binary::surface_force, "surface_force", "model m1 as planet with surface");
        if (extern_binary::surface_force) {
          w.opt(rho_core_cgs, "rho_core", "planet core density (cgs units)");
          w.opt(ratm_in, "Ratm_in", "inner atmosphere radius (planet radii)");
          w.opt(ratm_out, "Ratm_out", "outer atmosphere radius (planet radii)");
          w.opt(atm_type, "atm_type", "atmosphere type (1:r**(-3); 2:r**(-1./(gamma-1.)))");
          w.opt(natmfrac, "Natm/Npart", "fraction of particles for planet atmosphere");
          w.opt(extern_binary::ramp, "ramp", "Do you want to ramp up the planet mass slowly?");
          if (!extern_binary::ramp && natmfrac == 0.0) {
            fort::write_list(io::iprint,
                             "Warning! Not ramping the mass or initialising an atmosphere will"
                             "likely cause explosive collisions between particles");
          } else if (extern_binary::ramp && natmfrac != 0.0) {
            fort::write_list(io::iprint, "Warning! The atmosphere will be lost while ramping up the planet mass...");
            fort::write_list(io::iprint, "         ...try using one or the other");
          }
        }
        break;
      case 3:
        w.opt(einst_prec, "einst_prec", "include Einstein precession");
        w.opt(m1, "m1", "black hole mass");
        w.opt(accr1, "accr1", "black hole accretion radius");
        w.opt(bhspin, "bhspin", "black hole spin");
        w.opt(bhspinangle, "bhspinangle", "black hole spin angle (deg)");
        break;
      default:
        break;
    }
    return;
  }
  if (icentral != 1) return;
  w.opt(nsinks, "nsinks", "number of sinks");
  switch (nsinks) {
    case 1:
      w.title("# options for central star");
      w.opt(m1, "m1", "star mass");
      w.opt(accr1, "accr1", "star accretion radius");
      break;
    case 2:
      w.opt(ibinary, "ibinary", "binary orbit (0=bound,1=unbound [flyby])");
      if (ibinary == 0) {
        w.title("# options for binary");
        w.opt(m1, "m1", "primary mass");
        w.opt(m2, "m2", "secondary mass");
        w.opt(binary_a, "binary_a", "binary semi-major axis");
        w.opt(binary_e, "binary_e", "binary eccentricity");
        w.opt(binary_i, "binary_i", "i, inclination (deg)");
        w.opt(binary_o, "binary_O", "Omega, PA of ascending node (deg)");
        w.opt(binary_w, "binary_w", "w, argument of periapsis (deg)");
        w.opt(binary_f, "binary_f", "f, initial true anomaly (deg,180=apastron)");
        w.opt(accr1, "accr1", "primary accretion radius");
        w.opt(accr2, "accr2", "secondary accretion radius");
      } else if (ibinary == 1) {
        w.title("# options for central star");
        w.opt(m1, "m1", "central star mass");
        w.opt(accr1, "accr1", "central star accretion radius");
        w.title("# options for perturber");
        w.opt(m2, "m2", "perturber mass");
        w.opt(accr2, "accr2", "perturber accretion radius");
        w.opt(flyby_a, "flyby_a", "distance of minimum approach");
        w.opt(flyby_d, "flyby_d", "initial distance (units of dist. min. approach)");
        w.opt(flyby_o, "flyby_O", "position angle of ascending node (deg)");
        w.opt(flyby_i, "flyby_i", "inclination (deg)");
      }
      break;
    case 3:
      w.title("# options for hierarchical triple");
      w.opt(m1, "m1", "first hierarchical level primary mass");
      w.opt(m2, "m2", "first hierarchical level secondary mass");
      w.opt(q2, "q2", "tight binary mass ratio");
      w.opt(subst, "subst", "star to substitute");
      w.opt(binary_a, "binary_a", "wide binary semi-major axis");
      w.opt(binary_e, "binary_e", "wide binary eccentricity");
      w.opt(binary_i, "binary_i", "wide binary i, inclination (deg)");
      w.opt(binary_o, "binary_O", "wide binary Omega, PA of ascending node (deg)");
      w.opt(binary_w, "binary_w", "wide binary w, argument of periapsis (deg)");
      w.opt(binary_f, "binary_f", "wide binary f, initial true anomaly (deg,180=apastron)");
      w.opt(binary2_a, "binary2_a", "tight binary semi-major axis");
      w.opt(binary2_e, "binary2_e", "tight binary eccentricity");
      w.opt(binary2_i, "binary2_i", "tight binary i, inclination (deg)");
      w.opt(binary2_o, "binary2_O", "tight binary Omega, PA of ascending node (deg)");
      w.opt(binary2_w, "binary2_w", "tight binary w, argument of periapsis (deg)");
      w.opt(binary2_f, "binary2_f", "tight binary f, initial true anomaly (deg,180=apastron)");
      w.opt(accr1, "accr1", "single star accretion radius");
      w.opt(accr2a, "accr2a", "tight binary primary accretion radius");
      w.opt(accr2b, "accr2b", "tight binary secondary accretion radius");
      break;
    default:
      break;
  }
}

void write_multiple_discs(const file_writer& w) {
  if (!has_sink_binary()) return;
  w.title("# options for multiple discs");
  for (int i = 1; i <= maxdiscs; ++i) {
    const bool written = (nsinks == 2 && i <= 3) || (nsinks == 3 && i == 4);
    if (!written) continue;
    const std::string kind(disctype(i));
    w.opt(iuse_disc(i), "use_" + kind + "disc", "setup circum" + kind + " disc");
  }
  w.opt(use_global_iso, "use_global_iso", std::string("globally isothermal or ") + farris_citation + "?");
}

void write_disc(const file_writer& w, int i, const std::string& label) {
  const auto k = [&](std::string_view base) { return disc_key(base, label); };
  w.title("# options for " + disc_heading(i));
  w.opt(isetgas(i), k("isetgas"),
        "how to set gas density profile (0=total disc mass,1=mass within annulus,2=surface density "
        "normalisation,3=surface density at reference radius,4=minimum Toomre Q)");
  w.opt(itapergas(i), k("itapergas"), "exponentially taper the outer disc profile");
  if (itapergas(i)) w.opt(itapersetgas(i), k("itapersetgas"), "how to set taper (0=exp[-(R/R_c)^(2-p)], 1=[1-exp(R-R_out)]");
  w.opt(ismoothgas(i), k("ismoothgas"), "smooth inner disc");
  w.opt(iwarp(i), k("iwarp"), "warp disc");
  w.opt(r_in(i), k("R_in"), "inner radius");
  w.opt(r_ref(i), k("R_ref"), "reference radius");
  w.opt(r_out(i), k("R_out"), "outer radius");
  if (itapergas(i) && itapersetgas(i) == 0) w.opt(r_c(i), k("R_c"), "characteristic radius of the exponential taper");
  switch (isetgas(i)) {
    case 0:
      w.opt(disc_m(i), k("disc_m"), "disc mass");
      break;
    case 1:
      w.opt(annulus_m(i), k("annulus_m"), "mass within annulus");
      w.opt(r_inann(i), k("R_inann"), "inner annulus radius");
      w.opt(r_outann(i), k("R_outann"), "outer annulus radius");
      break;
    case 2: {
      std::string taper_string;
      std::string smooth_string;
      if (itapergas(i) && itapersetgas(i) == 0) taper_string = "exp[-(R/R_c)^(2-p)]";
      if (itapergas(i) && itapersetgas(i) == 1) taper_string = "[1-exp(R-R_out)]";
      if (ismoothgas(i)) smooth_string = "(1-sqrt(R_in/R))";
      std::string law = "sigma = sig_norm (R/R_ref)^-p";
      for (const std::string* factor : {&taper_string, &smooth_string})
        if (!factor->empty()) law += " " + *factor;
      w.opt(sig_norm(i), k("sig_norm"), law + " (code units: mass_unit/dist_unit^2)");
      break;
    }
    case 3:
      w.opt(sig_ref(i), k("sig_ref"), "sigma at reference radius (code units: mass_unit/dist_unit^2)");
      break;
    case 4:
      w.opt(q_min(i), k("Q_min"), "minimum Toomre Q");
      break;
    default:
      break;
  }
  w.opt(pindex(i), k("pindex"), "p index");
  w.opt(qindex(i), k("qindex"), "q index");
  w.opt(posangl(i), k("posangl"), "position angle (deg)");
  w.opt(incl(i), k("incl"), "inclination (deg)");
  w.opt(h_r(i), k("H_R"), "H/R at R=R_ref");
  if (iwarp(i)) {
    w.opt(r_warp(i), k("R_warp"), "warp radius");
    w.opt(h_warp(i), k("H_warp"), "warp smoothing length");
  }
}

void write_planets(const file_writer& w) {
  w.title("# set planets");
  w.opt(setplanets, "setplanets", "add planets? (0=no,1=yes)");
  if (setplanets != 1) return;
  w.opt(nplanets, "nplanets", "number of planets");
  // a count above the nine planet slots was reported by the reader; only the slots exist
  for (int n = 1; n <= std::min(nplanets, maxplanets); ++n) {
    const std::string d(planets(n));
    w.title("# planet:" + d);
    w.opt(mplanet(n), "mplanet" + d, "planet mass (in Jupiter mass)");
    w.opt(rplanet(n), "rplanet" + d, "planet distance from star");
    w.opt(inclplan(n), "inclplanet" + d, "planet orbital inclination (deg)");
    w.opt(accrplanet(n), "accrplanet" + d, "planet accretion radius (in Hill radius)");
  }
}

void write_timestepping(const file_writer& w) {
  w.title("# timestepping");
  std::string_view d = "maximum number of orbits at outer disc";
  if (setplanets == 1) {
    d = "maximum number of outer planet orbits";
  } else if (has_sink_binary() && ibinary == 0) {
    d = "maximum number of binary orbits";
  }
  w.opt(norbits, "norbits", d);
  w.opt(deltat, "deltat", "output interval as fraction of orbital period");
}

// The option lines of the file last read whose keys the writer did not write, as the file
// holds them: keys of a choice the file does not make (the blocks of nsinks = 1 when it says
// nsinks = 7), misspelt keys. They follow the file's own keys, under one heading.
void write_kept_lines(const std::set<std::string>& written) {
  bool first = true;
  for (const auto& k : kept_lines) {
    if (written.count(k.key) > 0) continue;
    if (first) fort::write(iunit_write, "(/,a)", "# kept from " + kept_from + ": keys the choices above do not use");
    first = false;
    fort::write(iunit_write, "(a)", k.text);
  }
}

// ---------------------------------------------------------------------------------------
// Reading

// The last entry of key in the database (the one a look-up takes), or nullptr.
const infile_utils::inopts* entry_of(const infile_utils::inopts_db& db, std::string_view key) {
  const infile_utils::inopts* found = nullptr;
  for (const auto& e : db)
    if (fort::eq(e.tag, key)) found = &e;
  return found;
}

struct file_reader {
  infile_utils::inopts_db& db;
  int& nerr;

  // A value that was there but refused keeps the text it was typed with, for the completed
  // file (a missing key has none: its default is written).
  void keep_typed(std::string_view key) const {
    const infile_utils::inopts* e = entry_of(db, key);
    if (e == nullptr || typed_text(key) != nullptr) return;
    typed_values.push_back({std::string(key), e->val});
  }
  template <class F>
  void counted(std::string_view key, F&& lookup) const {
    const int before = nerr;
    lookup();
    if (nerr != before) keep_typed(key);
  }

  void get(double& v, std::string_view key, std::optional<double> mn = {}, std::optional<double> mx = {}) const {
    counted(key, [&] { infile_utils::read_inopt(v, key, db, {.errcount = &nerr, .min = mn, .max = mx}); });
  }
  void get(int& v, std::string_view key, std::optional<int> mn = {}, std::optional<int> mx = {}) const {
    counted(key, [&] { infile_utils::read_inopt(v, key, db, {.errcount = &nerr, .min = mn, .max = mx}); });
  }
  void get(bool& v, std::string_view key) const {
    counted(key, [&] { infile_utils::read_inopt(v, key, db, {.errcount = &nerr}); });
  }
  void get(std::int8_t& v, std::string_view key) const {
    bool b = v != 0;
    get(b, key);
    v = b ? 1 : 0;
  }
  void get(std::string& v, std::string_view key) const {
    counted(key, [&] { infile_utils::read_inopt(v, key, db, {.errcount = &nerr}); });
  }
  // A value the physics cannot use although the option bounds admit it: reported in the
  // form of the look-up's range error, with the line it was read from, and counted.
  void require(bool ok, std::string_view key, double v, std::string_view rule) const {
    if (!ok) refuse(key, fort::strip(fort::format("(g12.5)", v)), rule);
  }
  void require(bool ok, std::string_view key, int v, std::string_view rule) const {
    if (!ok) refuse(key, std::to_string(v), rule);
  }
  void refuse(std::string_view key, const std::string& value, std::string_view rule) const {
    std::string where;
    if (const infile_utils::inopts* e = entry_of(db, key)) where = " in " + e->file + " line " + std::to_string(e->line);
    io::alert(" ERROR: " + std::string(key) + " = " + value + " " + std::string(rule) + where);
    ++nerr;
    keep_typed(key);
  }
  // A rule between two values, "a = x rule b = y", reported with the lines of both and
  // counted; both values are kept as typed for the completed file.
  void require2(bool ok, const named_value& a, const named_value& b, std::string_view rule) const {
    if (ok) return;
    const auto where = [&](std::string_view key) {
      const infile_utils::inopts* e = entry_of(db, key);
      return e != nullptr ? std::string(key) + " in " + e->file + " line " + std::to_string(e->line)
                          : std::string(key) + " (the default)";
    };
    const auto value = [](double v) { return fort::strip(fort::format("(g12.5)", v)); };
    io::alert(" ERROR: " + std::string(a.key) + " = " + value(a.value) + " " + std::string(rule) + " " +
              std::string(b.key) + " = " + value(b.value) + " (" + where(a.key) + ", " + where(b.key) + ")");
    ++nerr;
    keep_typed(a.key);
    keep_typed(b.key);
  }
  // A unit name that the unit table does not know: named with its text and line, counted.
  void unit(std::string_view key, const std::string& name, std::string_view what) const {
    double u = 1.0;
    int ierr = 0;
    units::select_unit(name, u, ierr);
    if (ierr == 0) return;
    const infile_utils::inopts* e = entry_of(db, key);
    const std::string where =
        e != nullptr ? " in " + e->file + " line " + std::to_string(e->line) : std::string(" (the default)");
    io::alert(" ERROR: " + std::string(what) + " unit not recognised: " + std::string(key) + " = " + name + where);
    // names are matched as typed, lower case: the list says what can be typed instead
    io::alert("        the unit names are " + units::unit_names() + " (a number may stand before one, as in 0.1pc)");
    ++nerr;
  }
};

// Every key that some configuration of the set-up file uses. A key of the file outside this
// set can only be a misspelling (or a key of no set-up at all) and is an error; a key of
// another configuration is dropped silently by the rewrite.
const std::set<std::string>& known_keys() {
  static const std::set<std::string> keys = [] {
    std::set<std::string> k = {
        "np", "dist_unit", "mass_unit", "icentral", "ipotential", "m1", "m2", "accr1", "accr2", "surface_force",
        "rho_core", "Ratm_in", "Ratm_out", "atm_type", "Natm/Npart", "ramp", "einst_prec", "bhspin", "bhspinangle",
        "nsinks", "ibinary", "binary_a", "binary_e", "binary_i", "binary_O", "binary_w", "binary_f", "flyby_a",
        "flyby_d", "flyby_O", "flyby_i", "q2", "subst", "binary2_a", "binary2_e", "binary2_i", "binary2_O",
        "binary2_w", "binary2_f", "accr2a", "accr2b", "use_global_iso", "alphaSS", "setplanets", "nplanets",
        "norbits", "deltat"};
    constexpr std::string_view per_disc[] = {"isetgas", "itapergas", "itapersetgas", "ismoothgas", "iwarp",
                                             "R_in", "R_ref", "R_out", "R_c", "disc_m", "annulus_m", "R_inann",
                                             "R_outann", "sig_norm", "sig_ref", "Q_min", "pindex", "qindex",
                                             "posangl", "incl", "H_R", "R_warp", "H_warp"};
    for (auto base : per_disc) {
      k.insert(disc_key(base, ""));
      for (int i = 1; i <= maxdiscs; ++i) k.insert(disc_key(base, disctype(i)));
    }
    for (int i = 1; i <= maxdiscs; ++i) k.insert("use_" + std::string(disctype(i)) + "disc");
    for (int n = 1; n <= maxplanets; ++n) {
      const std::string d(planets(n));
      for (auto base : {"mplanet", "rplanet", "inclplanet", "accrplanet"}) k.insert(base + d);
    }
    return k;
  }();
  return keys;
}

void read_central_objects(const file_reader& r) {
  r.get(icentral, "icentral", 0, 1);
  if (icentral == 0) {
    r.get(ipotential, "ipotential", 1, 3);
    switch (ipotential) {
      case 1:
        options::iexternalforce = externalforces::iext_star;
        r.get(m1, "m1", 0.0);
        r.require(m1 > 0.0, "m1", m1, "must be positive");
        r.get(accr1, "accr1", 0.0);
        break;
      case 2:
        options::iexternalforce = externalforces::iext_binary;
        r.get(m1, "m1", 0.0);
        r.require(m1 > 0.0, "m1", m1, "must be positive");
        r.get(m2, "m2", 0.0);
        r.require(m2 > 0.0, "m2", m2, "must be positive");
        r.get(accr1, "accr1", 0.0);
        r.get(accr2, "accr2", 0.0);
        r.get(extern_binary::surface_force, "surface_force");
        if (extern_binary::surface_force) {
          options::iexternalforce = externalforces::iext_corot_binary;
          r.get(rho_core_cgs, "rho_core", 0.0);
          r.require(rho_core_cgs > 0.0, "rho_core", rho_core_cgs, "must be positive");
          r.get(ratm_in, "Ratm_in", 1.0);
          r.get(ratm_out, "Ratm_out", 1.0, 10.0);
          r.get(atm_type, "atm_type", 1, 2);
          r.get(natmfrac, "Natm/Npart", 0.0, 1.0);
          r.get(extern_binary::ramp, "ramp");
        }
        break;
      case 3:
        options::iexternalforce = externalforces::iext_lensethirring;
        r.get(einst_prec, "einst_prec");
        if (einst_prec) options::iexternalforce = externalforces::iext_einsteinprec;
        r.get(m1, "m1", 0.0);
        r.require(m1 > 0.0, "m1", m1, "must be positive");
        r.get(accr1, "accr1", 0.0);
        r.get(bhspin, "bhspin", 0.0);
        r.get(bhspinangle, "bhspinangle", 0.0);
        break;
      default:
        break;
    }
    return;
  }
  if (icentral != 1) return;
  options::iexternalforce = externalforces::iext_none;
  r.get(nsinks, "nsinks", 1, 3);
  // a sink accretes and is softened within its accretion radius: one of zero would be a
  // point mass the particle checker refuses
  const auto sink_radius = [&](std::string_view key, double radius) {
    r.require(radius > 0.0, key, radius, "must be positive for a sink");
  };
  const auto bound_orbit = [&](std::string_view ka, double a, std::string_view ke, double e) {
    r.require(a > 0.0, ka, a, "must be positive");
    r.require(e >= 0.0 && e < 1.0, ke, e, "must lie in [0,1) for a bound orbit");
  };
  switch (nsinks) {
    case 1:
      r.get(m1, "m1", 0.0);
      r.require(m1 > 0.0, "m1", m1, "must be positive");
      r.get(accr1, "accr1", 0.0);
      sink_radius("accr1", accr1);
      break;
    case 2:
      r.get(ibinary, "ibinary", 0, 1);
      if (ibinary == 0) {
        r.get(m1, "m1", 0.0);
        r.require(m1 > 0.0, "m1", m1, "must be positive");
        r.get(m2, "m2", 0.0);
        r.require(m2 > 0.0, "m2", m2, "must be positive");
        r.get(binary_a, "binary_a");
        r.get(binary_e, "binary_e", 0.0);
        r.get(binary_i, "binary_i");
        r.get(binary_o, "binary_O");
        r.get(binary_w, "binary_w");
        r.get(binary_f, "binary_f");
        r.get(accr1, "accr1", 0.0);
        r.get(accr2, "accr2", 0.0);
        sink_radius("accr1", accr1);
        sink_radius("accr2", accr2);
        bound_orbit("binary_a", binary_a, "binary_e", binary_e);
      } else if (ibinary == 1) {
        r.get(m1, "m1", 0.0);
        r.require(m1 > 0.0, "m1", m1, "must be positive");
        r.get(accr1, "accr1", 0.0);
        r.get(m2, "m2", 0.0);
        r.require(m2 > 0.0, "m2", m2, "must be positive");
        r.get(accr2, "accr2", 0.0);
        sink_radius("accr1", accr1);
        sink_radius("accr2", accr2);
        r.get(flyby_a, "flyby_a", 0.0);
        r.get(flyby_d, "flyby_d", 0.0);
        r.get(flyby_o, "flyby_O", 0.0);
        r.get(flyby_i, "flyby_i", 0.0);
      }
      break;
    case 3:
      r.get(m1, "m1", 0.0);
      r.require(m1 > 0.0, "m1", m1, "must be positive");
      r.get(m2, "m2", 0.0);
      r.require(m2 > 0.0, "m2", m2, "must be positive");
      r.get(q2, "q2", 0.0, 1.0);
      r.require(q2 > 0.0, "q2", q2, "must be positive");
      r.get(subst, "subst");
      r.get(binary_a, "binary_a");
      r.get(binary_e, "binary_e");
      r.get(binary_i, "binary_i");
      r.get(binary_o, "binary_O");
      r.get(binary_w, "binary_w");
      r.get(binary_f, "binary_f");
      r.get(binary2_a, "binary2_a");
      r.get(binary2_e, "binary2_e");
      r.get(binary2_i, "binary2_i");
      r.get(binary2_o, "binary2_O");
      r.get(binary2_w, "binary2_w");
      r.get(binary2_f, "binary2_f");
      r.get(accr1, "accr1");
      r.get(accr2a, "accr2a");
      r.get(accr2b, "accr2b");
      sink_radius("accr1", accr1);
      sink_radius("accr2a", accr2a);
      sink_radius("accr2b", accr2b);
      bound_orbit("binary_a", binary_a, "binary_e", binary_e);
      bound_orbit("binary2_a", binary2_a, "binary2_e", binary2_e);
      break;
    default:
      break;
  }
}

void read_disc(const file_reader& r, int i, const std::string& label) {
  const auto k = [&](std::string_view base) { return disc_key(base, label); };
  r.get(r_in(i), k("R_in"), 0.0);
  r.require(r_in(i) > 0.0, k("R_in"), r_in(i), "must be positive");
  r.get(r_out(i), k("R_out"), 0.0);
  r.get(r_ref(i), k("R_ref"), 0.0);
  // the order of the radii is a rule between two keys: it names both, with their lines, so
  // that an inner radius too large is not blamed on the radii that follow it
  r.require2(r_out(i) > r_in(i), {k("R_in"), r_in(i)}, {k("R_out"), r_out(i)}, "must be smaller than");
  r.require2(r_ref(i) >= r_in(i), {k("R_in"), r_in(i)}, {k("R_ref"), r_ref(i)}, "must not be larger than");
  r.get(itapergas(i), k("itapergas"));
  if (itapergas(i)) r.get(itapersetgas(i), k("itapersetgas"));
  r.get(ismoothgas(i), k("ismoothgas"));
  r.get(isetgas(i), k("isetgas"), 0, 4);
  if (itapergas(i) && itapersetgas(i) == 0) r.get(r_c(i), k("R_c"), 0.0);
  switch (isetgas(i)) {
    case 0:
      r.get(disc_m(i), k("disc_m"), 0.0);
      r.require(disc_m(i) > 0.0, k("disc_m"), disc_m(i), "must be positive");
      break;
    case 1:
      r.get(annulus_m(i), k("annulus_m"), 0.0);
      r.require(annulus_m(i) > 0.0, k("annulus_m"), annulus_m(i), "must be positive");
      r.get(r_inann(i), k("R_inann"), r_in(i));
      r.get(r_outann(i), k("R_outann"), r_in(i));
      break;
    case 2:
      r.get(sig_norm(i), k("sig_norm"), 0.0);
      r.require(sig_norm(i) > 0.0, k("sig_norm"), sig_norm(i), "must be positive");
      break;
    case 3:
      r.get(sig_ref(i), k("sig_ref"), 0.0);
      r.require(sig_ref(i) > 0.0, k("sig_ref"), sig_ref(i), "must be positive");
      break;
    case 4:
      r.get(q_min(i), k("Q_min"), 0.0);
      r.require(q_min(i) > 0.0, k("Q_min"), q_min(i), "must be positive");
      break;
    default:
      break;
  }
  r.get(pindex(i), k("pindex"));
  r.get(qindex(i), k("qindex"));
  r.get(posangl(i), k("posangl"), 0.0, 360.0);
  r.get(incl(i), k("incl"), 0.0, 180.0);
  r.get(h_r(i), k("H_R"), 0.0);
  r.require(h_r(i) > 0.0, k("H_R"), h_r(i), "must be positive");
  r.get(iwarp(i), k("iwarp"));
  if (iwarp(i)) {
    r.get(r_warp(i), k("R_warp"), 0.0);
    r.get(h_warp(i), k("H_warp"), 0.0);
  }
}

}  // namespace

std::string disc_heading(int i) {
  return n_possible_discs() == 1 ? std::string("gas accretion disc") : "circum" + std::string(disctype(i)) + " gas disc";
}

std::string disc_key(std::string_view base, std::string_view label) {
  std::string key = std::string(base) + std::string(fort::trim_view(label));
  if (key.size() > static_cast<std::size_t>(infile_utils::maxlen)) key.resize(static_cast<std::size_t>(infile_utils::maxlen));
  return key;
}

std::string located(std::initializer_list<named_value> keys) {
  std::string text;
  for (const auto& [key, value] : keys) {
    if (!text.empty()) text += ", ";
    const key_place* place = nullptr;
    for (const auto& k : key_places)
      if (fort::eq(k.key, key)) place = &k;  // the last line of a key given twice is the one read
    if (place != nullptr) {
      text += std::string(key) + " = " + fort::strip(place->value) + " in " + place->file + " line " +
              std::to_string(place->line);
    } else {
      text += std::string(key) + " = " + fort::strip(fort::format("(g12.5)", value)) + " (the default)";
    }
  }
  return text;
}

// with_outputs: the file is one of the outputs of the run, put in place with them or not at all.
void write_setupfile(std::string_view fname, bool with_outputs) {
  // A file read back without change is left as it is: the same bytes, and its times kept.
  if (fort::open(iunit_write, fort::trim(fname),
                 {.stat = fort::status::replace, .act = fort::action::write, .output = with_outputs, .keep_unchanged = true}) != 0)
    io::fatal("setup_disc", "cannot create the set-up file " + fort::trim(fname) + ": " + fort::io_reason());
  std::set<std::string> written;
  const file_writer w{iunit_write, &written};
  fort::write(iunit_write, "(a)", "# input file for disc setup routine");
  w.title("# resolution");
  w.opt(np, "np", "number of gas particles");
  w.title("# units");
  w.opt(dist_unit, "dist_unit", "distance unit (e.g. au,pc,kpc,0.1pc)");
  w.opt(mass_unit, "mass_unit", "mass unit (e.g. solarm,jupiterm,earthm)");
  write_central_objects(w);
  write_multiple_discs(w);
  bool done_alpha = false;
  for (int i = 1; i <= maxdiscs; ++i) {
    if (!iuse_disc(i)) continue;
    disclabel = n_possible_discs() == 3 ? std::string(disctype(i)) : std::string();
    write_disc(w, i, disclabel);
    if (!done_alpha && dim::maxalpha == 0) {
      w.opt(alphass, "alphaSS", "desired alphaSS");
      done_alpha = true;
    }
  }
  write_planets(w);
  write_timestepping(w);
  write_kept_lines(written);
  typed_values.clear();
  kept_lines.clear();
  if (fort::close(iunit_write) != 0)
    io::fatal("setup_disc", "could not write the set-up file " + fort::trim(fname) + ": " + fort::io_reason());
  // said once the file is in place, with the other outputs of the run when it waits for them
  const std::string said = fort::closed_unchanged()
                               ? " setup options file " + fort::trim(fname) + " left as it was (no value changed)"
                               : " writing setup options file " + fort::trim(fname);
  fort::after_placing(fort::trim(fname), [said] { fort::write(io::iprint, "(/,a)", said); });
}

void read_setupfile(std::string_view fname, int& ierr) {
  fort::write(io::iprint, "(a)", " reading setup options from " + fort::trim(fname));
  infile_utils::inopts_db db;
  typed_values.clear();
  kept_lines.clear();
  kept_from = fort::trim(fname);
  int nerr = 0;
  int iopen = 0;
  int nbad = 0;
  infile_utils::open_db_from_file(db, fort::trim(fname), iunit_read, iopen, &nbad);
  // a line that cannot be read is reported and counted, the lines after it still count; a
  // file that cannot be opened, or that holds no option line at all, leaves nothing to read
  if (iopen != 0 && nbad == 0) {
    const std::string why = iopen == -1 ? "the file holds no option line (key = value)" : fort::io_reason();
    io::fatal("setup_disc", "cannot read " + fort::trim(fname) + ": " + why);
  }
  nerr += nbad;
  const file_reader r{db, nerr};
  r.get(mass_unit, "mass_unit");
  r.get(dist_unit, "dist_unit");
  read_central_objects(r);
  // the units are set from these names once the file is read: a name the unit table does
  // not know is an error of the file (the spinning black hole takes its length from c)
  r.unit("mass_unit", mass_unit, "mass");
  if (!(icentral == 0 && ipotential == 3)) r.unit("dist_unit", dist_unit, "length");
  // every disc needs particles: a count of zero would only fail when the disc is placed
  r.get(np, "np", 1);

  iuse_disc.fill(0);
  if (icentral == 1 && nsinks > 1) {
    if (nsinks == 2) {
      if (ibinary == 0) r.get(iuse_disc(1), "use_binarydisc");
      r.get(iuse_disc(2), "use_primarydisc");
      r.get(iuse_disc(3), "use_secondarydisc");
    } else if (nsinks == 3) {
      r.get(iuse_disc(4), "use_tripledisc");
    }
  } else {
    iuse_disc(1) = 1;
  }
  ndiscs = 0;
  for (int i = 1; i <= maxdiscs; ++i)
    if (iuse_disc(i)) ++ndiscs;
  if (ndiscs > 1) r.get(use_global_iso, "use_global_iso");
  // every step after the read needs a disc; a choice out of range has been counted already
  if (ndiscs == 0 && icentral == 1 && (nsinks == 2 || nsinks == 3)) {
    io::alert(" ERROR: no disc is switched on in " + fort::trim(fname) + ": set one of the use_...disc keys to T");
    ++nerr;
  }

  for (int i = 1; i <= maxdiscs; ++i) {
    if (!iuse_disc(i)) continue;
    disclabel = nsinks > 1 ? std::string(disctype(i)) : std::string();
    read_disc(r, i, disclabel);
  }
  // alphaSS is written with the first disc: without a disc there is none to read
  if (dim::maxalpha == 0 && ndiscs > 0) r.get(alphass, "alphaSS", 0.0);

  r.get(setplanets, "setplanets", 0, 1);
  if (setplanets == 1) {
    r.get(nplanets, "nplanets", 0, maxplanets);
    // a count above the slots has been counted as an error; only the slots are read
    for (int n = 1; n <= std::min(nplanets, maxplanets); ++n) {
      const std::string d(planets(n));
      r.get(mplanet(n), "mplanet" + d, 0.0);
      r.require(mplanet(n) > 0.0, "mplanet" + d, mplanet(n), "must be positive");
      r.get(rplanet(n), "rplanet" + d, 0.0);
      r.require(rplanet(n) > 0.0, "rplanet" + d, rplanet(n), "must be positive");
      r.get(inclplan(n), "inclplanet" + d, 0.0, 180.0);
      r.get(accrplanet(n), "accrplanet" + d, 0.0);
      r.require(accrplanet(n) > 0.0, "accrplanet" + d, accrplanet(n), "must be positive for a sink");
    }
  }
  // optional keys: a missing one keeps its default, but a value that is there and cannot be
  // read (NaN and infinity included) is an error like that of any other key
  auto optional_key = [&](auto& var, const char* key) {
    std::string text;
    int found = 0;
    infile_utils::match_inopt_in_db(db, key, text, found);
    if (found == 0) r.get(var, key);
  };
  optional_key(norbits, "norbits");
  optional_key(deltat, "deltat");
  // the dump interval scales an orbital period; a negative one counts orbits of the tight
  // binary of a triple, and zero would leave the run without a dump interval
  if (icentral == 1 && nsinks == 3 && ibinary == 0) {
    r.require(deltat != 0.0 && std::isfinite(deltat), "deltat", deltat,
              "must not be zero (positive: of the wide orbit, negative: of the tight one)");
  } else {
    r.require(deltat > 0.0 && std::isfinite(deltat), "deltat", deltat, "must be positive");
    // only a triple counts orbits of a second period; elsewhere a negative count would leave
    // the run without its end time
    r.require(norbits >= 0, "norbits", norbits, "must not be negative");
  }
  for (const auto& e : db) {
    if (e.retrieved || known_keys().count(e.tag) > 0) continue;
    io::alert(" ERROR: unknown key " + e.tag + " in " + e.file + " line " + std::to_string(e.line) +
              ": no set-up uses it");
    ++nerr;
  }
  key_places.clear();
  for (const auto& e : db) key_places.push_back({fort::trim(e.tag), e.val, e.file, e.line});
  // the completed file keeps every line whose key it would not write
  if (nerr > 0)
    for (const auto& e : db) kept_lines.push_back({e.tag, e.text});
  infile_utils::close_db(db);
  ierr = nerr;
}

}  // namespace corvane::setup
