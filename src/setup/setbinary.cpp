#include "setup/setbinary.hpp"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "main/binaryutils.hpp"
#include "main/io.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/physcon.hpp"

namespace corvane::setbinary {

namespace {

using physcon::deg_to_rad_double;
using physcon::fourpi2_double;
using vec3 = std::array<double, 3>;

// The pair placements print on standard output whatever the process number.

void say(std::string_view text) { fort::write(io::iprint, "(1x,a)", text); }

// Checks the elements of a pair and the room for two more sinks, printing one message per
// failed check; the code of the last failure is returned (0 when all pass). An eccentricity
// outside [0, 1) ends the checks at once.
int check_binary(double m1, double m2, double a, double e, int nptmass, long maxsinks) {
  int ierr = 0;
  if (!(m1 > 0.0)) {
    say("ERROR: set_binary: primary mass <= 0");
    ierr = ierr_m1;
  }
  if (!(m2 > 0.0)) {
    say("ERROR: set_binary: secondary mass <= 0");
    ierr = ierr_m2;
  }
  if (!(a > 0.0)) {
    say("ERROR: set_binary: semi-major axis <= 0");
    ierr = ierr_semi;
  }
  // e = 1 is refused too: the orbit is not bound and the velocities at pericentre are infinite.
  if (!(e >= 0.0 && e < 1.0)) {
    say("ERROR: set_binary: eccentricity must be between 0 and 1");
    return ierr_ecc;
  }
  if (ierr == 0 && (nptmass < 0 || nptmass + 2 > maxsinks)) {
    say("ERROR: set_binary: no room for two more sinks in the sink arrays");
    ierr = ierr_room;
  }
  return ierr;
}

// xyz turned by theta (right-handed) about the unit axis n.
void rotate_about(vec3& xyz, const vec3& n, double theta) {
  const double c = std::cos(theta), s = std::sin(theta);
  const vec3 nx{n[1] * xyz[2] - n[2] * xyz[1], n[2] * xyz[0] - n[0] * xyz[2], n[0] * xyz[1] - n[1] * xyz[0]};
  const double ndot = n[0] * xyz[0] + n[1] * xyz[1] + n[2] * xyz[2];
  for (std::size_t k = 0; k < 3; ++k) xyz[k] = c * xyz[k] + s * nx[k] + (1.0 - c) * ndot * n[k];
}

// Rotation about the axis of direction angles (alpha, beta, gamma).
void gen_rotate(vec3& xyz, double alpha, double beta, double gamma, double theta) {
  rotate_about(xyz, {std::cos(alpha), std::cos(beta), std::cos(gamma)}, theta);
}

// Rotation about the y axis by angle i.
void rotate_y(vec3& v, double i) {
  const double c = std::cos(i), s = std::sin(i);
  const double x = v[0], z = v[2];
  v[0] = c * x + s * z;
  v[2] = -s * x + c * z;
}

vec3 column3(const fort::cols<double, 17>& a, long i) { return {a(1, i), a(2, i), a(3, i)}; }
vec3 column3(const fort::cols<double, 3>& a, long i) { return {a(1, i), a(2, i), a(3, i)}; }
template <int N>
void set_column3(fort::cols<double, N>& a, long i, const vec3& v) {
  for (int j = 1; j <= 3; ++j) a(j, i) = v[static_cast<std::size_t>(j - 1)];
}

}  // namespace

void set_binary(double m1, double m2, double semimajoraxis, double eccentricity,
                double accretion_radius1, double accretion_radius2,
                fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                int& nptmass, int& ierr, const binary_opts& opts) {
  ierr = 0;
  const bool do_verbose = opts.verbose.value_or(true);
  const double a = semimajoraxis;
  const double e = eccentricity;
  const double mtot = m1 + m2;
  const double rochelobe1 = rochelobe_estimate(m2, m1, a);
  const double rochelobe2 = rochelobe_estimate(m1, m2, a);
  const double reducedmass = m1 * m2 / mtot;
  const double angmbin = reducedmass * std::sqrt(mtot * a * (1.0 - e * e));
  const double period = std::sqrt(fourpi2_double * a * a * a / mtot);

  if (do_verbose) {
    fort::write(io::iprint, "(/,2x,a)", "---------- binary parameters ----------- ");
    fort::write(io::iprint, "(8(2x,a,g12.3,/),2x,a,g12.3)", "primary mass     :", m1,
                "secondary mass   :", m2, "mass ratio m2/m1 :", m2 / m1, "reduced mass     :",
                reducedmass, "semi-major axis  :", a, "period           :", period,
                "eccentricity     :", e, "pericentre       :", a * (1.0 - e),
                "apocentre        :", a * (1.0 + e));
  }
  if (rochelobe1 < accretion_radius1) say("WARNING: set_binary: accretion radius of primary > Roche lobe");
  if (rochelobe2 < accretion_radius2) say("WARNING: set_binary: accretion radius of secondary > Roche lobe");

  // Nothing in the sink arrays is touched, and nptmass is not raised, unless every check passes.
  ierr = check_binary(m1, m2, a, e, nptmass, xyzmh_ptmass.size2());
  if (ierr != 0) return;
  const int i1 = nptmass + 1;
  const int i2 = nptmass + 2;
  nptmass += 2;

  // Position and velocity of the secondary relative to the primary.
  vec3 dx{}, dv{};
  if (opts.posang_ascnode && opts.arg_peri && opts.incl) {
    const double w = *opts.arg_peri * deg_to_rad_double;
    const double inc = *opts.incl * deg_to_rad_double;
    // The node angle is measured from the +y axis towards -x.
    const double big_omega = *opts.posang_ascnode * deg_to_rad_double + 0.5 * pi;
    double ecc_anomaly = 0.0;
    if (opts.f) {
      const double phi = *opts.f * deg_to_rad_double;
      ecc_anomaly = std::atan2(std::sqrt(1.0 - e * e) * std::sin(phi), e + std::cos(phi));
    } else {
      binaryutils::get_e(period, e, 0.5 * period, ecc_anomaly);
    }
    const double cw = std::cos(w), sw = std::sin(w), ci = std::cos(inc), si = std::sin(inc);
    const double co = std::cos(big_omega), so = std::sin(big_omega);
    const vec3 p{cw * co - sw * ci * so, cw * so + sw * ci * co, sw * si};
    const vec3 q{-sw * co - cw * ci * so, -sw * so + cw * ci * co, cw * si};
    const double e_dot = std::sqrt(mtot / (a * a * a)) / (1.0 - e * std::cos(ecc_anomaly));
    const double ce = std::cos(ecc_anomaly), se = std::sin(ecc_anomaly), rte = std::sqrt(1.0 - e * e);
    for (std::size_t k = 0; k < 3; ++k) {
      dx[k] = a * (ce - e) * p[k] + a * rte * se * q[k];
      dv[k] = -a * e_dot * se * p[k] + a * e_dot * rte * ce * q[k];
    }
    if (do_verbose) {
      fort::write(io::iprint, "(4(2x,a,g12.4,/),2x,a,g12.4)", "Eccentric anomaly:", ecc_anomaly,
                  "E_dot            :", e_dot, "inclination     (i, deg):", *opts.incl,
                  "angle asc. node (O, deg):", *opts.posang_ascnode, "arg. pericentre (w, deg):",
                  *opts.arg_peri);
      if (opts.f) fort::write(io::iprint, "(2x,a,g12.4)", "true anomaly    (f, deg):", *opts.f);
    }
  } else {
    // At apocentre on the x axis.
    dx = {a * (1.0 + e), 0.0, 0.0};
    dv = {0.0, std::sqrt(a * (1.0 - e * e) * mtot) / (a * (1.0 + e)), 0.0};
  }

  vec3 x1{}, x2{}, v1{}, v2{};
  for (std::size_t k = 0; k < 3; ++k) {
    x1[k] = -m2 * dx[k] / mtot;
    x2[k] = m1 * dx[k] / mtot;
    v1[k] = -m2 * dv[k] / mtot;
    v2[k] = m1 * dv[k] / mtot;
  }
  const double omega0 = dv[1] / a;
  if (do_verbose) {
    fort::write(io::iprint, "(7(2x,a,g12.4,/),2x,a,g12.4)", "angular momentum :", angmbin,
                "mean ang. speed  :", omega0, "Omega_0 (prim)   :", v1[1] / x1[0],
                "Omega_0 (second) :", v1[1] / x1[0], "R_accretion (1)  :", accretion_radius1,
                "R_accretion (2)  :", accretion_radius2, "Roche lobe  (1)  :", rochelobe1,
                "Roche lobe  (2)  :", rochelobe2);
  }
  if (opts.omega_corotate) {
    *opts.omega_corotate = omega0;
    v1[1] -= omega0 * x1[0];
    v2[1] -= omega0 * x2[0];
    if (do_verbose) {
      fort::write(io::iprint, "(a)", " SETTING VELOCITIES FOR COROTATING FRAME: ");
      fort::write(io::iprint, "(2(2x,a,g12.4,/))", "Omega_0 (primary)     :", v1[1] / x1[0],
                  "Omega_0 (secondary)   :", v2[1] / x2[0]);
    }
  }
  if (do_verbose) fort::write(io::iprint, "(2x,40('-'),/)");

  for (int j = 1; j <= 17; ++j) {
    xyzmh_ptmass(j, i1) = 0.0;
    xyzmh_ptmass(j, i2) = 0.0;
  }
  set_column3(xyzmh_ptmass, i1, x1);
  set_column3(xyzmh_ptmass, i2, x2);
  xyzmh_ptmass(4, i1) = m1;
  xyzmh_ptmass(4, i2) = m2;
  xyzmh_ptmass(5, i1) = accretion_radius1;
  xyzmh_ptmass(5, i2) = accretion_radius2;
  set_column3(vxyz_ptmass, i1, v1);
  set_column3(vxyz_ptmass, i2, v2);

  // An inclination without the other two angles tilts the orbit about the y axis.
  if (opts.incl && !(opts.arg_peri && opts.posang_ascnode)) {
    const double inc = *opts.incl * deg_to_rad_double;
    for (const int i : {i1, i2}) {
      vec3 x = column3(xyzmh_ptmass, i), v = column3(vxyz_ptmass, i);
      rotate_y(x, inc);
      rotate_y(v, inc);
      set_column3(xyzmh_ptmass, i, x);
      set_column3(vxyz_ptmass, i, v);
    }
  }
}

double rochelobe_estimate(double m1, double m2, double sep) {
  const double q13 = std::pow(m2 / m1, 0.3333333333333333);
  const double q23 = q13 * q13;
  return 0.49 * sep * q23 / (0.6 * q23 + std::log(1.0 + q13));
}

double get_a_from_period(double m1, double m2, double period) {
  const double x = period / physcon::twopi_double;
  return std::pow(x * x * (m1 + m2), 0.3333333333333333);
}

double l1_point(double qinv) {
  // Newton's method converges in a few steps from the first guess; the cap bounds the loop
  // for a mass ratio without a solution (qinv not positive gives NaN).
  constexpr int maxiter = 100;
  double l = 0.5 + 0.2222222 * std::log10(qinv);
  for (int iter = 0; iter < maxiter; ++iter) {
    const double fl = qinv / (l * l) - 1.0 / ((1.0 - l) * (1.0 - l)) - (1.0 + qinv) * l + 1.0;
    const double dfl = -2.0 * qinv / (l * l * l) - 2.0 / ((1.0 - l) * (1.0 - l) * (1.0 - l)) - (1.0 + qinv);
    const double dl = fl / (l * dfl);
    l = l * (1.0 - dl);
    if (std::abs(dl) <= 1e-6) break;
  }
  return l;
}

std::array<double, 3> get_eccentricity_vector(double m1, double m2, const vec3& x1, const vec3& x2,
                                              const vec3& v1, const vec3& v2) {
  const vec3 r{x2[0] - x1[0], x2[1] - x1[1], x2[2] - x1[2]};
  const vec3 v{v2[0] - v1[0], v2[1] - v1[1], v2[2] - v1[2]};
  const double mu = m1 + m2;
  const double v2sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
  const double rmag = std::sqrt(r[0] * r[0] + r[1] * r[1] + r[2] * r[2]);
  const double rdotv = r[0] * v[0] + r[1] * v[1] + r[2] * v[2];
  vec3 ecc{};
  for (std::size_t k = 0; k < 3; ++k) ecc[k] = (v2sq / mu - 1.0 / rmag) * r[k] - (rdotv / mu) * v[k];
  return ecc;
}

std::array<double, 3> get_eccentricity_vector_sinks(const fort::cols<double, 17>& xyzmh_ptmass,
                                                    const fort::cols<double, 3>& vxyz_ptmass,
                                                    int i1, int i2) {
  if (i1 <= 0 || i2 <= 0) return {0.0, 0.0, 0.0};
  return get_eccentricity_vector(xyzmh_ptmass(4, i1), xyzmh_ptmass(4, i2), column3(xyzmh_ptmass, i1),
                                 column3(xyzmh_ptmass, i2), column3(vxyz_ptmass, i1),
                                 column3(vxyz_ptmass, i2));
}

// ---------------------------------------------------------------------------------------
// Hierarchical multiples
// ---------------------------------------------------------------------------------------

namespace {

constexpr int ncols_hier = 10;
using hier_row = std::array<double, ncols_hier>;

// One line of HIERARCHY: the sink column, the label, then eight reals; angles not given are
// written as the integer 0.
void write_hier_line(int iunit, long icol, long long label, double m, double mcomp, double a, double e,
                     double period, const std::optional<double>& incl, const std::optional<double>& w,
                     const std::optional<double>& o) {
  std::string line = fort::list(static_cast<int>(icol), static_cast<std::int64_t>(label), m, mcomp, a, e, period);
  for (const auto* ang : {&incl, &w, &o}) {
    line += ang->has_value() ? fort::list(**ang) : fort::list(0);
  }
  fort::write_line(iunit, line);
}

bool is_whole(double x) { return std::isfinite(x) && x == std::trunc(x); }

// Reads HIERARCHY into rows, checking every line. Returns 0, or ierr_hier1 after printing
// what is wrong with which line.
int read_hierarchy(std::vector<hier_row>& rows) {
  rows.clear();
  if (fort::open(ihierarchy, hierarchy_file, {.stat = fort::status::old, .act = fort::action::read, .regular = true}) !=
      0) {
    say(fort::refused_not_regular() ? "ERROR: set_multiple: cannot read the HIERARCHY file: not a regular file"
                                    : "ERROR: set_multiple: cannot open the HIERARCHY file.");
    return ierr_hier1;
  }
  std::string line;
  int lineno = 0;
  int ierr = 0;
  auto bad = [&](std::string_view why) {
    say(fort::format("('ERROR: set_multiple: HIERARCHY line ',i0,': ',a)", lineno, why));
    ierr = ierr_hier1;
  };
  int ios = 0;
  while (ierr == 0 && (ios = infile_utils::read_text_line(ihierarchy, line)) == 0) {
    ++lineno;
    std::vector<std::string> items;
    if (!fort::split_list(line, items)) {
      bad("unreadable");
      break;
    }
    if (items.empty()) continue;
    if (items.size() != ncols_hier) {
      bad("must hold ten values");
      break;
    }
    hier_row row{};
    for (std::size_t k = 0; k < ncols_hier && ierr == 0; ++k) {
      if (items[k] == "," || items[k] == "/") {
        bad("value " + std::to_string(k + 1) + " is missing");  // a null value or a slash would keep the row's 0
      } else if (fort::read_value(items[k], row[k]) != 0 || !std::isfinite(row[k])) {
        bad("value " + std::to_string(k + 1) + " is not a number");
      }
    }
    if (ierr != 0) break;
    // the column and the label are written back as integers: they must fit them
    if (!is_whole(row[0]) || row[0] < 0.0 || row[0] > 2147483647.0) {
      bad("the sink column must be a whole number >= 0");
    } else if (!is_whole(row[1]) || row[1] < 1.0 || row[1] > 9.2e18) {
      bad("the label must be a whole number >= 1");
    } else if (static_cast<int>(rows.size()) >= maxhierlines) {
      bad("more stars than the 24 a hierarchy can hold");
    } else {
      rows.push_back(row);
    }
  }
  if (ierr == 0 && ios != fort::iostat_end) {
    ++lineno;
    bad(infile_utils::line_error_text(ios));
  }
  fort::close(ihierarchy);
  return ierr;
}

// An error of the record that the run stops on: on the log and, when that is not where
// standard error goes, on standard error, since the stop's own message names no file.
void say_stop(const std::string& text) {
  say(text);
  io::to_stderr(" " + text);
}

// Opens HIERARCHY for writing from its beginning; prints the error with the system's reason
// when it cannot.
bool open_hierarchy_for_writing() {
  if (fort::open(ihierarchy, hierarchy_file, {.stat = fort::status::replace, .act = fort::action::write}) == 0)
    return true;
  say_stop("ERROR: set_multiple: cannot write the HIERARCHY file: " + fort::io_reason());
  return false;
}

// Closes HIERARCHY after writing it; prints the error with the system's reason when the data
// did not all reach the file (a full disc), which the caller reports as an unusable record.
bool close_hierarchy_after_writing() {
  if (fort::close(ihierarchy) == 0) return true;
  say_stop("ERROR: set_multiple: cannot write the HIERARCHY file: " + fort::io_reason());
  return false;
}

// A value that is not finite would be written as "Infinity" or "NaN", a record that no later
// substitution can read: the values of the lines to be written are checked first, and the
// first that is not finite is named. True when all are finite.
bool finite_record(std::initializer_list<std::pair<const char*, double>> values) {
  for (const auto& [name, v] : values) {
    if (std::isfinite(v)) continue;
    say_stop(std::string("ERROR: set_multiple: ") + name + " = " + fort::trim(fort::adjustl(fort::list(v))) +
             " is not a finite number: not written to the HIERARCHY file");
    return false;
  }
  return true;
}

int write_hierarchy_start(int icol1, double m1, double m2, double a, double e, double period,
                          const multiple_opts& opts) {
  if (!open_hierarchy_for_writing()) return ierr_hier1;
  std::optional<double> incl, w, o;
  if (opts.incl) {
    incl = opts.incl;
    if (opts.arg_peri && opts.posang_ascnode) {
      w = opts.arg_peri;
      o = opts.posang_ascnode;
    }
  }
  write_hier_line(ihierarchy, icol1, 11, m1, m2, a, e, period, incl, w, o);
  write_hier_line(ihierarchy, icol1 + 1, 12, m2, m1, a, e, period, incl, w, o);
  return close_hierarchy_after_writing() ? 0 : ierr_hier1;
}

}  // namespace

void set_multiple(double m1, double m2, double semimajoraxis, double eccentricity,
                  double accretion_radius1, double accretion_radius2,
                  fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                  int& nptmass, int& ierr, const multiple_opts& opts) {
  ierr = 0;
  const double a = semimajoraxis;
  const double e = eccentricity;

  if (!opts.subst) {
    // The outermost binary. Its elements are checked before the old record is removed, so a
    // refused pair leaves neither sinks nor a record behind.
    ierr = check_binary(m1, m2, a, e, nptmass, xyzmh_ptmass.size2());
    if (ierr != 0) return;
    const double period = std::sqrt(fourpi2_double * a * a * a / (m1 + m2));
    if (!finite_record({{"mass", m1}, {"companion mass", m2}, {"semi-major axis", a}, {"eccentricity", e},
                        {"period", period}, {"inclination", opts.incl.value_or(0.0)},
                        {"argument of pericentre", opts.arg_peri.value_or(0.0)},
                        {"node angle", opts.posang_ascnode.value_or(0.0)}})) {
      ierr = ierr_hier1;
      return;
    }
    if (fort::exists(hierarchy_file)) {
      say("WARNING: set_multiple: deleting an existing HIERARCHY file.");
      std::error_code ec;
      std::filesystem::remove(std::string(hierarchy_file), ec);
    }
    // The pair takes sink columns nptmass+1 and nptmass+2, and the record says so.
    ierr = write_hierarchy_start(nptmass + 1, m1, m2, a, e, period, opts);
    if (ierr != 0) return;
    if (opts.posang_ascnode) rel_posang_ascnode = *opts.posang_ascnode;
    if (opts.arg_peri) rel_arg_peri = *opts.arg_peri;
    if (opts.incl) rel_incl = *opts.incl;
    set_binary(m1, m2, a, e, accretion_radius1, accretion_radius2, xyzmh_ptmass, vxyz_ptmass, nptmass,
               ierr,
               {.posang_ascnode = rel_posang_ascnode, .arg_peri = rel_arg_peri, .incl = rel_incl, .f = opts.f});
    return;
  }

  // Substitution of a recorded star by a binary.
  const int subst = *opts.subst;
  if (!fort::exists(hierarchy_file)) {
    say("ERROR: set_multiple: there is no HIERARCHY file, cannot perform subtitution.");
    ierr = ierr_hier2;
    return;
  }
  std::vector<hier_row> data;
  ierr = read_hierarchy(data);
  if (ierr != 0) return;

  const long long abs_subst = subst < 0 ? -static_cast<long long>(subst) : subst;
  // |subst| as a free-format integer: a blank, the number right-aligned in 11 columns.
  const std::string hier_prefix = fort::fixed(" " + fort::format("(i11)", abs_subst), 20);
  const std::string label = fort::trim(hier_prefix);
  std::size_t o = data.size();
  for (std::size_t k = 0; k < data.size(); ++k) {
    if (data[k][1] == static_cast<double>(abs_subst)) {
      o = k;
      break;
    }
  }
  if (o == data.size()) {
    say("ERROR: set_multiple: star " + label + " not present in HIERARCHY file.");
    ierr = ierr_missstar;
    return;
  }
  hier_row& row = data[o];
  if (row[0] == 0.0) {
    say("ERROR: set_multiple: star " + label + " substituted yet.");
    ierr = ierr_subststar;
    return;
  }
  const int subst_index = static_cast<int>(row[0]);
  if (subst_index > nptmass) {
    say("ERROR: set_multiple: star " + label + " is recorded in sink column " + std::to_string(subst_index) +
        ", which holds no sink.");
    ierr = ierr_hier1;
    return;
  }
  const double m_sub = row[2], m_comp = row[3], a_comp = row[4], e_comp = row[5];
  if (!(m_sub > 0.0 && m_comp > 0.0 && a_comp > 0.0 && e_comp >= 0.0 && e_comp < 1.0)) {
    say("ERROR: set_multiple: the orbit of star " + label +
        " in HIERARCHY needs positive masses and semi-major axis and an eccentricity in [0,1).");
    ierr = ierr_hier1;
    return;
  }
  // Angles not given count as 0, as in the record.
  const double incl = opts.incl.value_or(0.0);
  const double arg_peri = opts.arg_peri.value_or(0.0);
  const double posang_ascnode = opts.posang_ascnode.value_or(0.0);
  if (subst <= 0) {
    rel_posang_ascnode = posang_ascnode;
    rel_arg_peri = arg_peri;
    rel_incl = incl;
  } else {
    if (row[9] != 0.0) {
      say("ERROR: set_multiple: at the moment corvane can subst only Omega=0 binaries.");
      ierr = ierr_omegasubst;
      return;
    }
    rel_posang_ascnode = row[9];
    rel_arg_peri = row[8];
    rel_incl = row[7];
  }

  // Mardling and Aarseth stability criterion in its period-ratio form.
  double q_comp = m_sub / m_comp;
  if (q_comp > 1.0) q_comp = 1.0 / q_comp;
  const double period_ratio = std::sqrt(a_comp * a_comp * a_comp / (m_comp + m_sub) / (a * a * a) * m_sub);
  const double criterion =
      4.7 * std::pow(1.0 - e_comp, -1.8) * std::pow(1.0 + e_comp, 0.6) * std::pow(1.0 + q_comp, 0.1);
  if (criterion > period_ratio) {
    say("WARNING: set_multiple: orbital parameters does not satisfy Mardling and Aarseth stability criterion.");
  }

  const double q2 = m2 / m1;
  const double mprimary = m_sub / (1.0 + q2);
  const double msecondary = q2 * m_sub / (1.0 + q2);
  const vec3 x_subst = column3(xyzmh_ptmass, subst_index);
  const vec3 v_subst = column3(vxyz_ptmass, subst_index);
  const double period = std::sqrt(fourpi2_double * a * a * a / m_sub);
  // the two lines of the new pair, checked before anything is placed
  if (!finite_record({{"mass", mprimary}, {"companion mass", msecondary}, {"semi-major axis", a},
                      {"eccentricity", e}, {"period", period}, {"inclination", incl},
                      {"argument of pericentre", arg_peri}, {"node angle", posang_ascnode}})) {
    ierr = ierr_hier1;
    return;
  }

  const int n = nptmass;
  set_binary(mprimary, msecondary, a, e, accretion_radius1, accretion_radius2, xyzmh_ptmass, vxyz_ptmass,
             nptmass, ierr,
             {.posang_ascnode = rel_posang_ascnode, .arg_peri = rel_arg_peri, .incl = rel_incl, .f = opts.f});
  // A refused pair changes nothing: no sink, no record.
  if (ierr != 0) return;
  row[0] = 0.0;

  // The new secondary takes the replaced star's column, the new primary stays in n+1.
  for (int j = 1; j <= 6; ++j) xyzmh_ptmass(j, subst_index) = xyzmh_ptmass(j, n + 2);
  for (int j = 1; j <= 3; ++j) vxyz_ptmass(j, subst_index) = vxyz_ptmass(j, n + 2);
  nptmass = n + 1;

  std::array<vec3, 4> vecs{column3(xyzmh_ptmass, subst_index), column3(xyzmh_ptmass, n + 1),
                           column3(vxyz_ptmass, subst_index), column3(vxyz_ptmass, n + 1)};
  if (subst >= 1) {
    // Turn the pair into the frame of the replaced star's orbit (node angle 0).
    const double w = rel_arg_peri * pi / 180.0;
    const double i = rel_incl * pi / 180.0;
    double big_a = 0.0, big_b = 0.0;
    if (i <= pi / 2.0) {
      big_a = pi / 2.0 - i;
      big_b = i;
    } else if (i <= pi) {
      big_a = i - pi / 2.0;
      big_b = i;
    } else if (i <= 3.0 * pi / 2.0) {
      big_a = i - pi / 2.0;
      big_b = 2.0 * pi - i;
    } else {
      big_a = 5.0 * pi / 2.0 - i;
      big_b = 2.0 * pi - i;
    }
    const double wdash = w <= pi / 2.0 ? w : 2.0 * pi - w;
    double s_b = 1.0, s_g = -1.0;
    if (w <= pi / 2.0) {
      s_b = i <= pi ? 1.0 : -1.0;
      s_g = -1.0;
    } else {
      s_b = i <= pi ? -1.0 : 1.0;
      s_g = 1.0;
    }
    const double bt = std::acos(s_b * std::sin(wdash) * std::sin(i));
    const double sw2 = std::sin(wdash) * std::sin(wdash);
    const double cb2 = std::cos(bt) * std::cos(bt);
    const double big_g = std::acos(s_g * std::sqrt(std::abs(sw2 - cb2)));
    for (auto& v : vecs) gen_rotate(v, big_a, pi / 2.0, big_b, arg_peri * pi / 180.0);
    for (auto& v : vecs) gen_rotate(v, big_g, wdash, bt, incl * pi / 180.0);
    for (auto& v : vecs) gen_rotate(v, big_a, pi / 2.0, big_b, posang_ascnode * pi / 180.0);
  }
  for (std::size_t k = 0; k < 3; ++k) {
    vecs[0][k] += x_subst[k];
    vecs[1][k] += x_subst[k];
    vecs[2][k] += v_subst[k];
    vecs[3][k] += v_subst[k];
  }
  set_column3(xyzmh_ptmass, subst_index, vecs[0]);
  set_column3(xyzmh_ptmass, n + 1, vecs[1]);
  set_column3(vxyz_ptmass, subst_index, vecs[2]);
  set_column3(vxyz_ptmass, n + 1, vecs[3]);

  // Rewrite the record: the old lines (the replaced star now with column 0), then the pair.
  if (!open_hierarchy_for_writing()) {
    ierr = ierr_hier1;
    return;
  }
  for (const auto& r : data) {
    fort::write_list(ihierarchy, static_cast<int>(r[0]), static_cast<std::int64_t>(r[1]), r[2], r[3], r[4],
                     r[5], r[6], r[7], r[8], r[9]);
  }
  const std::optional<double> oi = opts.incl, ow = opts.arg_peri, oo = opts.posang_ascnode;
  write_hier_line(ihierarchy, n + 1, abs_subst * 10 + 1, mprimary, msecondary, a, e, period, oi, ow, oo);
  write_hier_line(ihierarchy, subst_index, abs_subst * 10 + 2, msecondary, mprimary, a, e, period, oi, ow, oo);
  if (!close_hierarchy_after_writing()) ierr = ierr_hier1;
}

}  // namespace corvane::setbinary
