// setup::setpart: the one entry point of the disc set-up. It takes the parameters from
// <prefix>.setup (or asks for them and writes the file), sets the code units and the
// equation of state, places the central objects, the discs and the planets, moves the whole
// system to its centre-of-mass frame and sets the output interval and run length.
#include "setup/setup_disc_driver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/readwrite_infile.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "main/centreofmass.hpp"
#include "setup/set_disc.hpp"
#include "setup/set_dust_options.hpp"
#include "setup/setbinary.hpp"
#include "setup/setflyby.hpp"
#include "setup/setup_disc.hpp"
#include "setup/setup_disc_file.hpp"
#include "setup/setup_disc_objects.hpp"

namespace corvane::setup {

namespace {

using physcon::deg_to_rad;
using physcon::fourpi2;
constexpr int iunit_orbits = 23;
constexpr std::size_t max_orbit_files = 26;  // one set-up file per letter A to Z

void banner(std::string_view title) {
  const std::string rule(65, '-');
  fort::write(io::iprint, "(a)", "");
  fort::write(io::iprint, "(a)", rule);
  fort::write(io::iprint, "(a)", "");
  fort::write(io::iprint, "(a)", title);
  fort::write(io::iprint, "(a)", "");
  fort::write(io::iprint, "(a)", rule);
  fort::write(io::iprint, "(a)", "");
}

// The orbital elements of orbits.dat, six values per orbit, read as free-format records: an
// orbit may run over several lines, a "/" ends it early (the elements left keep the job's
// values); a value after the sixth is refused. Any line that cannot be read, a value
// that is not a number or is NaN or infinite, and an orbit cut short by the end of the file
// stop the run with the line they stand on: a batch must never lose orbits silently.
std::vector<std::array<double, 6>> read_orbits() {
  constexpr std::string_view file = "orbits.dat";
  std::vector<std::array<double, 6>> orbits;
  if (fort::open(iunit_orbits, std::string(file),
                 {.stat = fort::status::old, .act = fort::action::read, .regular = true}) != 0) {
    io::fatal("setup_disc", "cannot open orbits.dat: " + fort::io_reason());
  }
  auto refuse = [&](int lineno, const std::string& why) {
    fort::close(iunit_orbits);
    io::fatal("setup_disc", std::string(file) + " line " + std::to_string(lineno) + ": " + why);
  };
  int lineno = 0;
  std::string line;
  std::vector<std::string> items;
  while (orbits.size() <= max_orbit_files) {
    std::array<double, 6> el{binary_a, binary_e, binary_i, binary_o, binary_w, binary_f};
    std::size_t nread = 0;
    bool ended = false;
    int ios = 0;
    while (nread < el.size() && !ended && (ios = infile_utils::read_text_line(iunit_orbits, line)) == 0) {
      ++lineno;
      if (!fort::split_list(line, items)) refuse(lineno, "cannot be read");
      for (const auto& item : items) {
        if (item == "/") {
          ended = true;
          break;
        }
        if (nread == el.size()) refuse(lineno, "a seventh value " + item + " after the six orbital elements");
        double& x = el[nread];
        if (fort::read_value(item, x) != 0) refuse(lineno, "the value " + item + " is not a number");
        if (!std::isfinite(x)) refuse(lineno, "the value " + item + " is not a finite number");
        // the bounds the set-up file's reader puts on a bound orbit
        if (nread == 0 && !(x > 0.0)) refuse(lineno, "the semi-major axis " + item + " must be positive");
        if (nread == 1 && !(x >= 0.0 && x < 1.0))
          refuse(lineno, "the eccentricity " + item + " must lie in [0,1) for a bound orbit");
        ++nread;
      }
    }
    if (ios != 0) {
      if (ios != fort::iostat_end) refuse(lineno + 1, infile_utils::line_error_text(ios));
      if (nread > 0) refuse(lineno, "fewer than six orbital elements before the end of the file");
      break;
    }
    orbits.push_back(el);
  }
  fort::close(iunit_orbits);
  return orbits;
}

// Batch of set-up files from the orbital elements of orbits.dat, one file per line and
// letter. The whole file is read first, so that a file with too many orbits is refused
// before any set-up file is written: a partial batch would leave the A file behind, and the
// next run would then skip the batch and place the job's own set-up instead.
void write_orbit_series(int id, const std::string& prefix) {
  if (!fort::exists("orbits.dat") || fort::exists(prefix + "A.setup")) return;
  const std::vector<std::array<double, 6>> orbits = read_orbits();
  // an empty file would end every run of the job with nothing written
  if (orbits.empty()) io::fatal("setup_disc", "orbits.dat holds no line of six orbital elements");
  if (orbits.size() > max_orbit_files)
    io::fatal("setup_disc", "orbits.dat holds more than 26 orbits: one set-up file per letter A to Z");
  // the batch appears whole or not at all: a run that stops half-way would leave the A file,
  // and the next run would skip the batch
  fort::file_group batch;
  char letter = 'A';
  for (const auto& el : orbits) {
    binary_a = el[0];
    binary_e = el[1];
    binary_i = el[2];
    binary_o = el[3];
    binary_w = el[4];
    binary_f = el[5];
    filename = prefix + letter + ".setup";
    if (id == 0) write_setupfile(filename);
    letter = static_cast<char>(letter + 1);
  }
  if (batch.commit() != 0)
    io::fatal("setup_disc", "could not put the set-up files of orbits.dat in place: " + fort::io_reason());
  // beside orbits.dat a member would start a batch of its own (binB gives binBA.setup, ...)
  const std::string first = prefix + "A";
  const std::string last = prefix + static_cast<char>(letter - 1);
  fort::write(io::iprint, "(/,a)",
              " orbits.dat gave " + std::to_string(orbits.size()) + " set-up file(s), " + first + ".setup to " + last +
                  ".setup: run each as its own job in a folder without orbits.dat, as in");
  const std::string q = readwrite_infile::shell_quoted(first);
  const std::string job = readwrite_infile::shell_quoted(first.substr(first.find_last_of('/') + 1));
  fort::write(io::iprint, "(a)", "   mkdir " + q + " && mv " + readwrite_infile::shell_quoted(first + ".setup") + " " + q +
                                     "/ && cd " + q + " && corvanesetup " + job);
  fort::stop(0);
}

void set_units_from_names() {
  double umass = 1.0;
  double udist = 1.0;
  int ierr = 0;
  units::select_unit(mass_unit, umass, ierr);
  if (ierr != 0) io::fatal("setup_disc", "mass unit not recognised");
  if (icentral == 0 && ipotential == 3) {
    units::set_units({.mass = umass, .c = 1.0});
    return;
  }
  units::select_unit(dist_unit, udist, ierr);
  if (ierr != 0) io::fatal("setup_disc", "length unit not recognised");
  units::set_units({.dist = udist, .mass = umass, .G = 1.0});
}

void warn_hr(int slot) {
  if (slot == 1) io::warning("setup_disc", "using circumbinary (H/R)_ref to set global temperature");
  if (slot == 2) io::warning("setup_disc", "using circumprimary (H/R)_ref to set global temperature");
}

void set_equation_of_state(double& gamma) {
  gamma = 1.0;
  if (ndiscs > 1) {
    if (use_global_iso) {
      eos::ieos = eos::ieos_isothermal;
      qindex.fill(0.0);
      eos::qfacdisc = 0.0;
      fort::write(io::iprint, "(/,a)", " setting ieos=" + std::to_string(eos::ieos) + " for globally isothermal disc");
      if (iuse_disc(1)) {
        h_r(2) = h_r(1) * std::sqrt(r_ref(2) / r_ref(1) * (m1 + m2) / m1);
        h_r(3) = h_r(1) * std::sqrt(r_ref(3) / r_ref(1) * (m1 + m2) / m2);
        warn_hr(1);
      } else if (iuse_disc(2)) {
        h_r(3) = h_r(2) * std::sqrt(r_ref(3) / r_ref(2) * m1 / m2);
        warn_hr(2);
      }
    } else {
      eos::ieos = eos::ieos_locally_isothermal_binary;
      fort::write(io::iprint, "(/,a)",
                  " setting ieos=" + std::to_string(eos::ieos) + " for locally isothermal from " + farris_citation);
      if (iuse_disc(1)) {
        eos::qfacdisc = qindex(1);
        warn_hr(1);
      } else if (iuse_disc(2)) {
        eos::qfacdisc = qindex(2);
        warn_hr(2);
      }
    }
  } else if (onlydisc >= 1 && qindex(onlydisc) > 0.0) {
    const int isink = onlydisc - 1;
    if (isink == 1 || isink == 2) {
      eos::isink = isink;
      eos::ieos = eos::ieos_locally_isothermal_sink;
      fort::write(io::iprint, "(/,a)",
                  " setting ieos=" + std::to_string(eos::ieos) + " for locally isothermal disc around sink");
    } else {
      eos::isink = 0;
      eos::ieos = eos::ieos_locally_isothermal;
      fort::write(io::iprint, "(/,a)",
                  " setting ieos=" + std::to_string(eos::ieos) + " for locally isothermal disc around origin");
    }
    eos::qfacdisc = qindex(onlydisc);
  }
}

void set_profile_codes() {
  for (int i = 1; i <= maxdiscs; ++i) {
    const bool taper = itapergas(i) != 0;
    const bool smooth = ismoothgas(i) != 0;
    if (itapersetgas(i) == 1) {
      sigmaprofilegas(i) = smooth ? 5 : 4;
    } else {
      sigmaprofilegas(i) = (taper ? 1 : 0) + (smooth ? 2 : 0);
    }
  }
}

// A warning the user must see: on the log and on standard error.
void warn_user(const std::string& text) {
  io::warning("setup_disc", text);
  io::to_stderr(" WARNING! setup_disc: " + text);
}

// A disc heavier than the mass it orbits is placed (its self-gravity is the user's choice),
// with a warning naming the key that set its mass: a surface density read in code units
// where cgs were meant gives such a disc.
void warn_heavy_discs() {
  for (int i = 1; i <= maxdiscs; ++i) {
    if (!iuse_disc(i) || !(disc_m(i) > star_m(i))) continue;
    warn_user("the " + disc_heading(i) + " of mass " + fort::strip(fort::format("(es10.3)", disc_m(i))) +
              " is heavier than its central mass " + fort::strip(fort::format("(es10.3)", star_m(i))) + " (" +
              located({disc_mass_key(i)}) + "; masses in mass_unit, surface densities in mass_unit per dist_unit^2)");
  }
}

// The keys that set how far from the origin the objects of the job lie.
std::vector<std::pair<std::string, double>> distance_keys() {
  if (icentral == 1 && nsinks == 2 && ibinary == 1) return {{"flyby_a", flyby_a}, {"flyby_d", flyby_d}};
  if (icentral == 1 && nsinks == 2) return {{"binary_a", binary_a}};
  if (icentral == 1 && nsinks == 3) return {{"binary_a", binary_a}, {"binary2_a", binary2_a}};
  std::vector<std::pair<std::string, double>> keys;
  for (int i = 1; i <= maxdiscs; ++i)
    if (iuse_disc(i)) keys.emplace_back(disc_key("R_out", disc_label(i)), r_out(i));
  if (setplanets == 1)
    for (int n = 1; n <= std::min(nplanets, maxplanets); ++n) keys.emplace_back("rplanet" + std::string(planets(n)), rplanet(n));
  return keys;
}

// Positions are 8-byte reals: at distance x from the origin neighbouring values lie x 2^-52
// apart. Where that spacing exceeds a thousandth of the smallest smoothing length, particles
// a smoothing length apart can no longer be told apart (far enough out, they all share one
// position), so the job is refused before anything is written, naming the keys that put its
// objects there.
// Positions beyond the largest real (an orbit whose start overflows) come out infinite or NaN:
// such a job is refused in the same way.
void check_resolvable(int npart, const fort::cols<double, 4>& xyzh) {
  double hmin = std::numeric_limits<double>::infinity();
  double xmax = 0.0;
  bool finite = true;
  const auto extend = [&](double x) {
    if (!std::isfinite(x)) finite = false;
    xmax = std::max(xmax, std::fabs(x));
  };
  for (int i = 1; i <= npart; ++i) {
    if (xyzh(4, i) > 0.0) hmin = std::min(hmin, xyzh(4, i));
    for (int k = 1; k <= 3; ++k) extend(xyzh(k, i));
  }
  for (int j = 1; j <= part::nptmass; ++j)
    for (int k = 1; k <= 3; ++k) extend(part::xyzmh_ptmass(k, j));
  std::string keys;
  for (const auto& [key, value] : distance_keys()) {
    if (!keys.empty()) keys += ", ";
    keys += located({{key, value}});
  }
  if (!finite)
    io::fatal("setup_disc", "objects lie beyond the largest 8-byte real, where positions are not finite: the "
                            "particles cannot be placed (" + keys + ")");
  if (!std::isfinite(hmin)) return;
  const double spacing = xmax * std::numeric_limits<double>::epsilon();
  if (!(spacing > 1e-3 * hmin)) return;
  io::fatal("setup_disc", "objects lie " + fort::strip(fort::format("(es10.3)", xmax)) +
                              " from the origin, where 8-byte reals are " + fort::strip(fort::format("(es10.3)", spacing)) +
                              " apart, more than 1e-3 of the smallest smoothing length " +
                              fort::strip(fort::format("(es10.3)", hmin)) + ": the particles cannot be resolved (" + keys +
                              ")");
}

// The gas orbits at v_phi^2 = v_K^2 (1 - (1.5 + p + q) (H/R)_ref^2 (R/R_ref)^(1 - 2q)), the
// Keplerian speed less the pressure gradient of cs = cs_ref (R/R_ref)^-q and sigma ~ R^-p.
// Where the bracket is not positive, pressure alone exceeds gravity and the disc has no
// orbit: the job is refused before it is placed, naming the keys that set the bracket, with
// the radius where it fails and R_ref when (R/R_ref)^(1 - 2q) is not 1 there. The
// bracket is monotonic in R, so its least value lies at R_in or R_out. A disc with the
// exponential taper has no pressure correction, and the Einstein-precession potential's
// stronger gravity is left to the placement's own check.
void check_pressure_support(int i, int iprofilegas) {
  if (iprofilegas == 1 || options::iexternalforce == externalforces::iext_einsteinprec) return;
  const double coeff = (1.5 + pindex(i) + qindex(i)) * h_r(i) * h_r(i);
  const std::string label = disc_label(i);
  double rworst = r_in(i);
  std::string rkey = disc_key("R_in", label);
  double worst = coeff * std::pow(r_in(i) / r_ref(i), 1.0 - 2.0 * qindex(i));
  const double at_out = coeff * std::pow(r_out(i) / r_ref(i), 1.0 - 2.0 * qindex(i));
  if (at_out > worst) {
    worst = at_out;
    rworst = r_out(i);
    rkey = disc_key("R_out", label);
  }
  if (worst < 1.0) return;
  std::string keys = located({{disc_key("H_R", label), h_r(i)},
                              {disc_key("pindex", label), pindex(i)},
                              {disc_key("qindex", label), qindex(i)}});
  if (rworst != r_ref(i) && qindex(i) != 0.5)
    keys += ", " + located({{rkey, rworst}, {disc_key("R_ref", label), r_ref(i)}});
  io::fatal("setup_disc", "the pressure of the " + disc_heading(i) + " exceeds its gravity at R = " +
                              fort::strip(fort::format("(g12.5)", rworst)) +
                              ": (1.5 + pindex + qindex) H_R^2 (R/R_ref)^(1 - 2 qindex) must stay below 1 (" + keys +
                              ")");
}

template <int NV>
void place_discs(int id, int& npart, fort::arr<int, 8>& npartoftype, fort::cols<double, 4>& xyzh,
                 fort::arr<double, 8>& massoftype, fort::cols<double, NV>& vxyzu, double& polyk, double gamma,
                 double hfact, const std::string& fileprefix) {
  for (int i = 1; i <= maxdiscs; ++i) {
    incl(i) *= deg_to_rad;
    posangl(i) *= deg_to_rad;
  }
  if (dim::maxalpha == 0) options::alpha = alphass;
  npart = 0;
  npartoftype.fill(0);
  fort::arr<double, maxdiscs> alpha_returned{};
  for (int i = 1; i <= maxdiscs; ++i) {
    if (!iuse_disc(i)) continue;
    const std::string kind(disctype(i));
    std::string prefix = fileprefix;
    if (ndiscs > 1) {
      fort::write(io::iprint, "(/,a)", ">>> Setting up circum" + kind + " disc <<<");
      prefix = fileprefix + "-" + kind;
    }
    std::array<double, 3> xorigini{0.0, 0.0, 0.0};
    std::array<double, 3> vorigini{0.0, 0.0, 0.0};
    double rochelobe = std::numeric_limits<double>::max();
    if (i == 2 || i == 3) {
      const int s = i - 1;
      for (int k = 1; k <= 3; ++k) {
        xorigini[static_cast<std::size_t>(k - 1)] = part::xyzmh_ptmass(k, s);
        vorigini[static_cast<std::size_t>(k - 1)] = part::vxyz_ptmass(k, s);
      }
      rochelobe = i == 2 ? setbinary::rochelobe_estimate(m2, m1, binary_a) : setbinary::rochelobe_estimate(m1, m2, binary_a);
    }
    if (ndiscs > 1 && ibinary == 0 && r_out(i) > rochelobe)
      io::warning("setup_disc", "Outer disc radius for circum" + kind + " > Roche lobe of " + kind);
    int iprofilegas = 0;
    if (itapergas(i)) iprofilegas = 1;
    if (itapersetgas(i) == 1) iprofilegas = 2;
    int npingasdisc = static_cast<int>(disc_m(i) / totmass_gas * np);
    // a disc's share of np that rounds to no particle cannot be placed
    if (npingasdisc <= 0)
      io::fatal("setup_disc", "the " + disc_heading(i) + " gets no particle of np: raise np (" +
                                  located({{"np", static_cast<double>(np)}}) + ")");
    check_pressure_support(i, iprofilegas);
    // every disc starts from the requested alpha_SS
    double alpha = dim::maxalpha == 0 ? alphass : options::alpha;
    int ierr = 0;
    setdisc::set_disc(id, 0, npingasdisc, r_in(i), r_out(i), pindex(i), qindex(i), h_r(i), massoftype(1), hfact,
                      xyzh, vxyzu, polyk,
                      {.npart_start = npart + 1,
                       .indexprofile = iprofilegas,
                       .rc = r_c(i),
                       .gamma = gamma,
                       .disc_mass = disc_m(i),
                       .star_mass = star_m(i),
                       .xyz_origin = xorigini,
                       .vxyz_origin = vorigini,
                       .particle_type = 1,
                       .position_angle = posangl(i),
                       .inclination = incl(i),
                       .ismooth = ismoothgas(i) != 0,
                       .alpha = &alpha,
                       .rwarp = r_warp(i),
                       .warp_smoothl = h_warp(i),
                       .bh_spin = bhspin,
                       .rref = r_ref(i),
                       .ierr = &ierr,
                       .prefix = prefix});
    if (ierr != 0) io::fatal("setup_disc", "could not place the " + disc_heading(i), {.var = "ierr", .ival = ierr});
    options::alpha = alpha;
    npart += npingasdisc;
    npartoftype(1) += npingasdisc;
    alpha_returned(i) = options::alpha;
  }
  if (ndiscs <= 1) {
    options::alpha = alpha_returned(onlydisc);
  } else {
    io::warning("setup_disc", "multiple discs: cannot use alpha_AV for alpha_SS, setting equal to 0.1");
    options::alpha = 0.1;
  }
}

template <int NV>
void print_angular_momenta(int npart, const fort::cols<double, 4>& xyzh, const fort::cols<double, NV>& vxyzu) {
  auto ldisc = setbinary::get_mean_angmom_vector(npart, xyzh, vxyzu);
  fort::write(io::iprint, "(a,'(',3(es10.2,1x),')')", " Disc specific angular momentum = ", ldisc);
  if (part::nptmass > 1) {
    auto lcentral = setbinary::get_mean_angmom_vector(part::nptmass, part::xyzmh_ptmass, part::vxyz_ptmass);
    fort::write(io::iprint, "(a,'(',3(es10.2,1x),')')", " Binary specific angular momentum = ", lcentral);
    const auto norm = [](std::array<double, 3>& v) {
      const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
      if (l > 0.0)
        for (auto& x : v) x /= l;
    };
    norm(ldisc);
    norm(lcentral);
    double c = ldisc[0] * lcentral[0] + ldisc[1] * lcentral[1] + ldisc[2] * lcentral[2];
    c = std::max(-1.0, std::min(1.0, c));
    fort::write(io::iprint, "(a,f6.1,a)", " Angle between disc and binary = ", std::acos(c) * 180.0 / physcon::pi, " deg");
  }
}

void set_output_times() {
  double period = 0.0;
  double period2 = 0.0;
  const bool triple = icentral == 1 && nsinks == 3 && ibinary == 0;
  if (icentral == 1 && nsinks == 2 && ibinary == 0) {
    period = std::sqrt(fourpi2 * binary_a * binary_a * binary_a / mcentral);
  } else if (icentral == 1 && nsinks == 2 && ibinary == 1) {
    period = setflyby::get_t_flyby(m1, m2, flyby_a, flyby_d);
  } else if (triple) {
    period = std::sqrt(fourpi2 * binary_a * binary_a * binary_a / mcentral);
    period2 = std::sqrt(fourpi2 * binary2_a * binary2_a * binary2_a / m2);
  } else if (setplanets == 1) {
    period = period_planet_longest;
  } else if (onlydisc >= 1 && iwarp(onlydisc)) {
    period = std::sqrt(fourpi2 * r_warp(onlydisc) * r_warp(onlydisc) * r_warp(onlydisc) / mcentral);
  } else if (onlydisc >= 1) {
    period = std::sqrt(fourpi2 * r_out(onlydisc) * r_out(onlydisc) * r_out(onlydisc) / mcentral);
  }
  if (!(period > 0.0)) return;
  if (triple) {
    if (deltat > 0.0) timestep::dtmax = deltat * period;
    if (deltat < 0.0) timestep::dtmax = -deltat * period2;
    timestep::tmax = norbits < 0 ? -norbits * period2 : norbits * period;
  } else {
    if (deltat > 0.0) timestep::dtmax = deltat * period;
    if (norbits >= 0) timestep::tmax = norbits * period;
  }
}

}  // namespace

template <int NV>
void setpart(int id, int& npart, fort::arr<int, 8>& npartoftype, fort::cols<double, 4>& xyzh,
             fort::arr<double, 8>& massoftype, fort::cols<double, NV>& vxyzu, double& polyk, double& gamma,
             double& hfact, double& time, std::string_view fileprefix) {
  banner("     Welcome to the New Disc Setup");

  set_default_central_objects();
  set_dust_options::set_dust_default_options();
  set_default_discs();
  time = tinitial;

  // The set-up file is named from the whole prefix, so that two jobs never share one.
  const std::string prefix = fort::trim(fileprefix);
  filename = prefix + ".setup";
  if (fort::exists(filename)) {
    int nerr = 0;
    read_setupfile(filename, nerr);
    if (nerr == 0) {
      // rewritten with the outputs of the run: a stop before their commit leaves it as it is
      if (id == 0) write_setupfile(filename, true);
    } else {
      // The user's file stays as it is; the file the set-up would write (the values as read,
      // defaults for what is missing) goes beside it, for the user to compare and take.
      const std::string newfile = filename + ".new";
      io::alert(fort::format("(1x,i2,a)", nerr, " error(s) during read of setup file " + filename));
      if (id == 0) {
        write_setupfile(newfile);
        fort::write(io::iprint, "(/,a)", " useful commands to cut and paste:");
        fort::write_list(io::iprint, " diff " + readwrite_infile::shell_quoted(newfile) + " " +
                                readwrite_infile::shell_quoted(filename));
        fort::write_list(io::iprint, " mv " + readwrite_infile::shell_quoted(newfile) + " " +
                                readwrite_infile::shell_quoted(filename));
      }
      fort::stop(1);
    }
  }
  write_orbit_series(id, prefix);
  if (!fort::exists(filename)) {
    if (id != 0) fort::stop(0);
    // no answers are asked for a file that could not be written
    if (fort::probe_create(filename) != 0)
      io::fatal("setup_disc", "cannot create " + filename + ": " + fort::io_reason());
    fort::write(io::iprint, "(a,/)", " " + filename + " not found: using interactive setup");
    setup_interactive();
    write_setupfile(filename);
    fort::write(io::iprint, "(/,a)",
                " >>> please edit " + filename + " to set parameters for your problem then rerun corvanesetup <<<");
    fort::stop(0);
  }

  set_units_from_names();

  ndiscs = 0;
  for (int i = 1; i <= maxdiscs; ++i)
    if (iuse_disc(i)) ++ndiscs;
  onlydisc = 0;
  if (ndiscs <= 1)
    for (int i = 1; i <= maxdiscs; ++i)
      if (iuse_disc(i)) onlydisc = i;
  // every step from the equation of state to the run length needs the slot of a disc
  if (ndiscs == 0) io::fatal("setup_disc", "no disc is switched on in " + filename);

  set_equation_of_state(gamma);
  set_profile_codes();
  setup_central_objects();
  calculate_disc_mass();
  warn_heavy_discs();

  hfact = kernel::hfact_default;
  place_discs(id, npart, npartoftype, xyzh, massoftype, vxyzu, polyk, gamma, hfact, prefix);

  planet_atmosphere(id, npart, xyzh, vxyzu, npartoftype, hfact);
  set_dust_options::check_dust_method(set_dust_options::dust_method, ichange_method);
  print_angular_momenta(npart, xyzh, vxyzu);
  fort::write(io::iprint, "(/,a,/)", " There is no dust here!");
  set_planets(npart, massoftype, xyzh);

  const int npart_recentre = options::iexternalforce == externalforces::iext_corot_binary ? npart - npart_planet_atm : npart;
  centreofmass::reset_centreofmass(npart_recentre, xyzh, vxyzu,
                                   {.nptmass = part::nptmass,
                                    .xyzmh_ptmass = &part::xyzmh_ptmass,
                                    .vxyz_ptmass = &part::vxyz_ptmass});
  check_resolvable(npart, xyzh);
  set_output_times();
  banner("     Check output for warnings and errors");
}

template void setpart<3>(int, int&, fort::arr<int, 8>&, fort::cols<double, 4>&, fort::arr<double, 8>&,
                         fort::cols<double, 3>&, double&, double&, double&, double&, std::string_view);

}  // namespace corvane::setup
