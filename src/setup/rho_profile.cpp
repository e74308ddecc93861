/*
 * Builds radial tables of density for spheres and stars, from a formula, by integrating an
 * equilibrium equation outwards, or by reading a stellar profile from a text file. The integrators
 * take G = 1 and either scale a dimensionless solution or try central densities until the wanted
 * mass is met; calc_mass_enc supplies the mass for those trials. Both readers load the whole file
 * through read_all_lines and close it before they parse, so a bad row leaves no unit open. They
 * share one unit number with the profile writer, so these calls must not overlap.
 */
#include "setup/rho_profile.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "main/datafiles.hpp"
#include "main/eos.hpp"
#include "main/fileutils.hpp"
#include "main/fort/format.hpp"
#include "main/fort/listread.hpp"
#include "main/fort/strings.hpp"
#include "main/fort/units.hpp"
#include "main/io.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "utils/prompting.hpp"

namespace corvane::rho_profile {

namespace {

// Units of the profile files.
constexpr int iunit_profile = 71;
constexpr int iunit_befile = 72;
// Bounds of a profile text file, read whole into memory: one line (a label line of 500 wide
// columns), the whole file, and its number of lines (stellar-evolution profiles have some
// thousands of zones). Lines are read by the bounded read of the option files, with these
// limits of their own: a profile line is far longer than an option line.
constexpr fort::line_limits profile_limits{.maxline = 1u << 20, .maxfile = 1ull << 28};
constexpr std::size_t maxprofilelines = 1000000;

// All lines of the open unit, within the limits. False when a line, the file or its number of
// lines is beyond them, or a line cannot be read; why then says which.
bool read_all_lines(int iunit, std::vector<std::string>& lines, std::string& why) {
  std::string line;
  while (true) {
    const int ios = fort::read_line(iunit, line, profile_limits);
    // End of file is the one successful exit, so an empty file returns true with no lines and the
    // callers turn it away afterwards.
    if (ios == fort::iostat_end) return true;
    if (ios == fort::iostat_line_too_long) {
      why = "line " + std::to_string(lines.size() + 1) + " is longer than " + std::to_string(profile_limits.maxline) +
            " characters";
      return false;
    }
    if (ios == fort::iostat_file_too_long) {
      why = "the file is longer than " + std::to_string(profile_limits.maxfile) + " bytes";
      return false;
    }
    if (ios != 0) {
      why = "line " + std::to_string(lines.size() + 1) + " cannot be read";
      return false;
    }
    if (lines.size() == maxprofilelines) {
      why = "the file has more than " + std::to_string(maxprofilelines) + " lines";
      return false;
    }
    lines.push_back(line);
  }
}

bool is_blank(std::string_view s) { return s.find_first_not_of(" \t\r") == std::string_view::npos; }

// Reads n reals of one free-format row; false when the row holds fewer, an unreadable one or
// one left out (a null value or a slash, which would keep the value of the row before).
bool read_row(std::string_view line, std::span<double> values) {
  std::vector<std::string> items;
  if (!fort::split_list(line, items)) return false;
  if (items.size() < values.size()) return false;
  for (std::size_t k = 0; k < values.size(); ++k) {
    if (items[k] == "," || items[k] == "/") return false;
    if (fort::read_value(items[k], values[k]) != 0) return false;
  }
  return true;
}

}  // namespace

// The grid begins at dr, not at the centre, and ends on the surface: ng = 4 and radius 1 give
// 0.25, 0.5, 0.75, 1. ng must be positive, and both tables must hold at least ng entries.
void rho_uniform(int ng, double mass, double radius, std::span<double> rtab, std::span<double> rhotab) {
  const double dr = radius / ng;
  const double dens = 3.0 * mass / (physcon::fourpi * radius * radius * radius);
  for (int i = 1; i <= ng; ++i) {
    rtab[i - 1] = i * dr;
    rhotab[i - 1] = dens;
  }
}

void rho_evrard(int ng, double mass, double radius, std::span<double> rtab, std::span<double> rhotab) {
  const double dr = radius / ng;
  for (int i = 1; i <= ng; ++i) {
    rtab[i - 1] = i * dr;
    // Density falls as 1/r, and 4 pi r^2 rho integrated from 0 to radius gives back mass. Starting
    // the grid at dr keeps the division away from r = 0.
    rhotab[i - 1] = mass / (physcon::twopi * radius * radius * rtab[i - 1]);
  }
}

// Solves the Lane-Emden equation in dimensionless form, then scales the result to mstar and polyk.
// npts is 0 and the tables are untouched when the input cannot be scaled or no surface is found,
// so callers must test npts.
void rho_polytrope(double gamma, double& polyk, double mstar, std::span<double> rtab,
                   std::span<double> rhotab, int& npts, const polytrope_opts& opt) {
  const long n = static_cast<long>(rtab.size());
  npts = 0;
  // The scaling needs gamma > 1 and 3 gamma - 4 != 0; the first step writes v(3).
  if (!(gamma > 1.0) || std::abs(3.0 * gamma - 4.0) < 1e-12 || n < 3 ||
      static_cast<long>(rhotab.size()) < n) {
    return;
  }
  const double an = 1.0 / (gamma - 1.0);
  // v = xi theta on the uniform grid xi(i) = (i-1) dr; r, v and den are 1-based here.
  std::vector<double> r(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<double> v(static_cast<std::size_t>(n) + 1, 0.0);
  std::vector<double> den(static_cast<std::size_t>(n) + 1, 0.0);
  double dr = 0.001;
  bool found = false;
  while (!found) {
    r[1] = 0.0;
    v[1] = 0.0;
    r[2] = dr;
    // Series start at the centre, theta = 1 - xi^2/6, which gives the second point that the
    // three-point recurrence needs.
    v[2] = dr * (1.0 - dr * dr / 6.0);
    for (long i = 2; i <= n - 1; ++i) {
      // The sign test comes before the power below, because a negative base with a fractional
      // index is NaN. The last point kept is i-1, the one before the crossing.
      if (v[i] < 0.0) {
        npts = static_cast<int>(i - 1);
        found = true;
        break;
      }
      r[i] = static_cast<double>(i - 1) * dr;
      // Central difference of v'' = -xi theta^an. Working with v = xi theta removes the
      // first-derivative term of the equation. The loop stops at n-1 because v(i+1) is written.
      v[i + 1] = 2.0 * v[i] - v[i - 1] - dr * dr * r[i] * std::pow(v[i] / r[i], an);
    }
    // The table was too short to reach the surface, so the integration restarts on a grid twice as
    // coarse. For gamma = 5/3 (surface near xi = 3.65) and 1000 points the reach goes from about 1
    // to 2 to 4, and dr = 0.004 succeeds.
    if (!found) dr *= 2.0;
  }
  // Index 5 and above (gamma <= 1.2) has no surface at finite radius: the step grows until
  // the series start itself is negative, leaving the centre alone, with no mass to scale.
  if (npts < 2) {
    npts = 0;
    return;
  }
  den[1] = 1.0;
  double mstar_f = 0.0;
  for (int i = 2; i <= npts; ++i) {
    den[i] = std::pow(v[i] / r[i], an);
    mstar_f += physcon::fourpi * r[i] * r[i] * den[i] * dr;
  }
  double fac = 0.0, rhoc = 0.0, rfac = 0.0;
  auto scale = [&] {
    fac = gamma * polyk / (physcon::fourpi * (gamma - 1.0));
    // From mstar = mstar_f rhoc rfac^3 and rfac^2 = fac rhoc^(gamma-2), the mass varies as
    // rhoc^((3 gamma - 4)/2); solving for rhoc gives this exponent, 2 for gamma = 5/3. At gamma =
    // 4/3 the mass does not depend on rhoc, hence the check at the top.
    rhoc = std::pow(mstar / mstar_f / std::pow(fac, 1.5), 2.0 / (3.0 * gamma - 4.0));
    rfac = std::sqrt(std::pow(rhoc, gamma - 2.0) * fac);
  };
  scale();
  if (opt.set_polyk.value_or(false) && opt.rstar != nullptr) {
    polyk = polyk * *opt.rstar / (rfac * r[static_cast<std::size_t>(npts)]);
    scale();
  }
  std::fill(rtab.begin(), rtab.end(), 0.0);
  std::fill(rhotab.begin(), rhotab.end(), 0.0);
  for (int i = 1; i <= npts; ++i) {
    rtab[i - 1] = r[i] * rfac;
    rhotab[i - 1] = den[i] * rhoc;
  }
  if (opt.rstar) *opt.rstar = rfac * r[static_cast<std::size_t>(npts)];
  if (opt.rhocentre) *opt.rhocentre = rhoc;
}

// Gives each point a shell bounded by the midpoints to its neighbours, with a solid sphere inside
// the first midpoint and a half shell at the last point. Radii 1, 2, 3 with density 1 give 1.125,
// 5.125 and 9.625 before the factor 4 pi, where the exact total is 9. npts must be at least 2;
// mtab may be empty and mstar null.
void calc_mass_enc(int npts, std::span<const double> rtab, std::span<const double> rhotab,
                   std::span<double> mtab, double* mstar) {
  // menc(i) is 1-based: menc[i-1].
  std::vector<double> menc(static_cast<std::size_t>(npts), 0.0);
  auto rt = [&](int i) { return rtab[i - 1]; };
  auto rh = [&](int i) { return rhotab[i - 1]; };
  const double r12 = 0.5 * (rt(1) + rt(2));
  menc[0] = r12 * r12 * r12 * rh(1) / 3.0;
  for (int i = 2; i <= npts - 1; ++i) {
    const double ri = 0.5 * (rt(i - 1) + rt(i));
    const double ro = 0.5 * (rt(i) + rt(i + 1));
    menc[i - 1] = menc[i - 2] + rt(i) * rt(i) * rh(i) * (ro - ri);
  }
  menc[npts - 1] = menc[npts - 2] +
                   rt(npts) * rt(npts) * rh(npts) * (rt(npts) - 0.5 * (rt(npts - 1) + rt(npts)));
  for (auto& x : menc) x *= physcon::fourpi;
  if (!mtab.empty()) std::copy(menc.begin(), menc.end(), mtab.begin());
  if (mstar) *mstar = menc[npts - 1];
}

namespace {

// Segments of the piecewise polytrope in code units.
struct pwp_segments {
  double rhocrit0, rhocrit1, rhocrit2;
  double polyk0, polyk1, polyk2, polyk3;
};

// One pressure is given, at rhocrit1, and it fixes segments 1 and 2. The constants of the outer
// segments follow from continuity: the laws on both sides of rhocrit2 must give equal pressure
// there, so polyk3 = polyk2 rhocrit2^(gamma2pwp - gamma3pwp). The code units must be set before
// the call.
pwp_segments make_pwp_segments() {
  pwp_segments s{};
  s.rhocrit0 = eos::rhocrit0pwpcgs / units::unit_density;
  s.rhocrit1 = eos::rhocrit1pwpcgs / units::unit_density;
  s.rhocrit2 = eos::rhocrit2pwpcgs / units::unit_density;
  const double presscrit = eos::p1pwpcgs / units::unit_pressure;
  s.polyk1 = presscrit / std::pow(s.rhocrit1, eos::gamma1pwp);
  s.polyk2 = presscrit / std::pow(s.rhocrit1, eos::gamma2pwp);
  s.polyk3 = s.polyk2 * std::pow(s.rhocrit2, eos::gamma2pwp - eos::gamma3pwp);
  s.polyk0 = s.polyk1 * std::pow(s.rhocrit0, eos::gamma1pwp - eos::gamma0pwp);
  return s;
}

double get_dpdrho(const pwp_segments& s, double rho) {
  double gamma = 0.0, polyk = 0.0;
  if (rho < s.rhocrit0) {
    // the lowest segment keeps the index 5/3 whatever gamma0pwp holds
    gamma = 1.6666666666666667;
    polyk = s.polyk0;
  } else if (rho < s.rhocrit1) {
    gamma = eos::gamma1pwp;
    polyk = s.polyk1;
  } else if (rho < s.rhocrit2) {
    gamma = eos::gamma2pwp;
    polyk = s.polyk2;
  } else {
    gamma = eos::gamma3pwp;
    polyk = s.polyk3;
  }
  // P = K rho^gamma within a segment, so this derivative is the squared sound speed. A negative
  // rho with a fractional power gives NaN, which integrate_rho_profile discards because its pass
  // ends at that point.
  return gamma * polyk * std::pow(rho, gamma - 1.0);
}

// One outward pass from the central density rhoc; the step is doubled until the surface
// falls inside the table. Returns false when it does not within the doubling cap.
bool integrate_rho_profile(const pwp_segments& s, std::span<double> rtab, std::span<double> rhotab,
                           double rhoc, double& dr, int& npts) {
  const long n = static_cast<long>(rtab.size());
  for (int doubling = 0; doubling <= pwp_maxdoublings; ++doubling) {
    std::fill(rtab.begin(), rtab.end(), 0.0);
    std::fill(rhotab.begin(), rhotab.end(), 0.0);
    rtab[0] = 0.0;
    rhotab[0] = rhoc;
    double drhodr = 0.0;
    double dpdrho_prev = 0.0;
    for (long j = 2; j <= n; ++j) {
      rhotab[j - 1] = rhotab[j - 2] + drhodr * dr;
      rtab[j - 1] = rtab[j - 2] + dr;
      const double dpdrho = get_dpdrho(s, rhotab[j - 1]);
      if (j == 2) {
        // On the first step the gradient is still zero and dpdrho_prev holds no real value, so the
        // terms that use them are left out and only gravity acts.
        drhodr = drhodr - physcon::fourpi * rhotab[0] * rhotab[0] * dr / dpdrho;
      } else {
        // Hydrostatic balance and Poisson's equation with G = 1, written for the second derivative
        // of rho. The third term carries the change of dP/drho with radius, which matters where
        // one segment gives way to the next.
        drhodr = drhodr + dr * (drhodr * drhodr / rhotab[j - 2] -
                                physcon::fourpi * rhotab[j - 1] * rhotab[j - 1] / dpdrho -
                                ((dpdrho - dpdrho_prev) / (dpdrho * dr)) * drhodr -
                                2.0 * drhodr / rtab[j - 1]);
      }
      dpdrho_prev = dpdrho;
      // The surface is the first negative density, stored as 0 and counted in npts. On the last
      // entry it is not accepted, so the step is doubled and the pass begins again.
      if (rhotab[j - 1] < 0.0 && j < n) {
        rhotab[j - 1] = 0.0;
        npts = static_cast<int>(j);
        return true;
      }
    }
    // dr is the caller's variable, so the enlarged step stays for the next trial density and the
    // doubling need not be repeated.
    dr *= 2.0;
  }
  return false;
}

}  // namespace

// Shoots for the central density whose profile holds mstar_in: a cube-root guess, then fixed steps
// until the mass is bracketed, then halved steps. If the guess is 10 and the mass short, steps of
// 1 may reach 13, which is too heavy; the next trial is 12.5 and, if that is short, 12.75. The
// signs assume that mass grows with central density.
void rho_piecewise_polytrope(std::span<double> rtab, std::span<double> rhotab, double& rhocentre,
                             double mstar_in, int& npts, int& ierr) {
  constexpr double tol = 2.220446049250313e-12;
  ierr = 0;
  npts = 0;
  const long n = static_cast<long>(rtab.size());
  if (n < 4 || static_cast<long>(rhotab.size()) < n) {
    ierr = ierr_pwp_nosurface;
    return;
  }
  const pwp_segments seg = make_pwp_segments();
  double rhoc = 1.0;
  double dr = 30.0 / static_cast<double>(n);
  int iter = 0;
  int lastsign = 1;
  double drho = 0.0;
  bool bisect = false;
  while (true) {
    if (!integrate_rho_profile(seg, rtab, rhotab, rhoc, dr, npts)) {
      ierr = ierr_pwp_nosurface;
      rhocentre = rhoc;
      return;
    }
    double mass = 0.0;
    calc_mass_enc(npts, rtab, rhotab, {}, &mass);
    const double diff = mstar_in - mass;
    const int sgn = diff >= 0.0 ? 1 : -1;
    if (iter == 0) {
      rhoc = rhoc * std::cbrt(mstar_in / mass);
      if (std::abs(diff) < tol) break;
      lastsign = sgn;
      iter = 1;
      continue;
    }
    if (iter == 1) {
      // the first step goes the way this pass asks: up when the mass is short; the sign
      // of the pass before would send a cube-root correction that overshot further away
      drho = 0.1 * rhoc * sgn;
    } else if (bisect) {
      // The product of signs is -1 when the mass has crossed the target since the last pass, which
      // turns the step around; otherwise the search goes on the same way, half as far.
      drho = 0.5 * drho * lastsign * sgn;
    } else if (sgn != lastsign) {
      bisect = true;
      drho = -0.5 * drho;
    }
    rhoc += drho;
    // a pass that meets the mass is a success, also on the last allowed pass
    if (std::abs(diff) < tol) break;
    if (iter + 1 > pwp_itermax) {
      ierr = ierr_pwp_itermax;
      break;
    }
    lastsign = sgn;
    ++iter;
  }
  rhocentre = rhoc;
}

void prompt_beparameters(int& ibeparam, double& rho_cen, double& rad_phys, double& rad_norm,
                         double& mass_phys, double& fac, double umass, double udist, double au,
                         double solarm) {
  for (const char* line : {"Please select parameters used to fit the BE sphere:", "The pairs are: ",
                           "  1: central density & physical radius",
                           "  2: central density & normalised radius",
                           "  3: central density & physical mass",
                           "  4: normalised radius & physical radius & overdensity factor",
                           "  5: normalised radius & physical mass   & overdensity factor",
                           "  6: physical mass & physical radius"}) {
    fort::write(io::iprint, "(1x,a)", line);
  }
  ibeparam = 5;
  prompting::integer_prompt("Please enter your choice now: ", ibeparam, {.min = 1, .max = 6});
  // This default is in g/cm^3, while those of mass and radius are in code units. The conversion at
  // the end also runs when the question was not asked, so rho_cen leaves in code units for each
  // choice.
  rho_cen = 3.8e-18;
  rad_norm = 7.45;
  fac = 1.0;
  mass_phys = solarm / umass;
  rad_phys = 7000.0 * au / udist;
  auto one_of = [&](std::initializer_list<int> l) {
    return std::find(l.begin(), l.end(), ibeparam) != l.end();
  };
  if (one_of({1, 2, 3})) prompting::double_prompt("Enter the central density [cgs]: ", rho_cen, {.min = 0.0});
  if (one_of({1, 4, 6})) prompting::double_prompt("Enter the physical radius [code]: ", rad_phys, {.min = 0.0});
  if (one_of({2, 4, 5})) {
    prompting::double_prompt("Enter the normalised radius (critical==6.45): ", rad_norm, {.min = 0.0});
  }
  if (one_of({3, 5, 6})) prompting::double_prompt("Enter the physical mass [code]: ", mass_phys, {.min = 0.0});
  if (one_of({4, 5})) {
    prompting::double_prompt("Enter density enhancement factor (for mass = fac*mBE): ", fac, {.min = 1.0});
  }
  rho_cen = rho_cen * udist * udist * udist / umass;
}

// Integrates a dimensionless isothermal sphere on a fixed grid, scales it to the chosen pair of
// parameters and cuts it at point ibelast. central_density, rbe, xbe and mbe serve as inputs or
// outputs depending on ibeparam, and a successful call returns the values of the sphere actually
// built. Failures set ierr = 1, some of them after the outputs have changed.
void rho_bonnorebert(int ibeparam, double& central_density, double& edge_density, double& rbe,
                     double& xbe, double& mbe, double facbe, double csbe, int npts, int& ibelast,
                     std::span<double> rtab, std::span<double> rhotab, int& ierr) {
  constexpr double fourpi3 = 1984.40170755853;
  ierr = 0;
  if (npts < 2 || static_cast<long>(rtab.size()) < npts || static_cast<long>(rhotab.size()) < npts) {
    ierr = 1;
    return;
  }
  std::fill(rtab.begin(), rtab.end(), 0.0);
  std::fill(rhotab.begin(), rhotab.end(), 0.0);
  // mtab(i) is mtab[i-1], as rtab and rhotab.
  std::vector<double> mtab(static_cast<std::size_t>(npts), 0.0);
  rhotab[0] = 1.0;
  const double dxi = 32.3145 / npts;

  // isothermal Lane-Emden equation for phi = ln(rho/rho_c)
  double phi = 0.0, dphi = 0.0, increment = -dxi, containedmass = 0.0;
  for (int i = 2; i <= npts; ++i) {
    // dphi is advanced before phi uses it, with the increment found at the previous point. For the
    // first step that is -dxi, the term -rho at rho = 1, since 2 dphi/xi is undefined at the
    // centre.
    dphi += increment;
    phi += dxi * dphi;
    const double rho = std::exp(phi);
    const double xi = (i - 1) * dxi;
    rtab[i - 1] = xi;
    rhotab[i - 1] = rho;
    containedmass += physcon::fourpi * xi * xi * rho * dxi;
    mtab[i - 1] = containedmass;
    increment = (-rho - 2.0 * dphi / xi) * dxi;
  }

  ibelast = npts;
  double rhoc = 0.0, a = 0.0;
  auto scale = [&] {
    // The length unit a is cs/sqrt(4 pi rhoc) with G = 1, so masses scale by rhoc a^3. The arrays
    // are changed in place: a second call would scale them twice, and a search in dimensionless
    // units must come before it.
    a = csbe / std::sqrt(physcon::fourpi * rhoc);
    for (int i = 0; i < npts; ++i) {
      rtab[i] = a * rtab[i];
      rhotab[i] = rhoc * rhotab[i];
      mtab[i] = rhoc * a * a * a * mtab[i];
    }
  };
  auto last_below = [&](std::span<const double> values, double x) {
    for (int i = npts; i >= 1; --i) {
      // Strictly below, searched from the outside in: for values 0, 1, 2, 3 and x = 2 the answer
      // is point 2. With x = 0 no point qualifies and the whole table is kept.
      if (values[i - 1] < x) return i;
    }
    return npts;
  };
  const std::span<const double> rt(rtab.data(), static_cast<std::size_t>(npts));
  const std::span<const double> mt(mtab.data(), mtab.size());
  switch (ibeparam) {
    case 1:
      rhoc = central_density;
      scale();
      ibelast = last_below(rt, rbe);
      break;
    case 2:
      rhoc = central_density;
      // xbe is dimensionless, so the cut is found before scale; choices 1 and 3 compare with code
      // units and search after it.
      ibelast = last_below(rt, xbe);
      scale();
      break;
    case 3:
      rhoc = central_density;
      scale();
      ibelast = last_below(mt, mbe);
      break;
    case 4:
      rhoc = (xbe * csbe / rbe) * (xbe * csbe / rbe) / physcon::fourpi;
      central_density = rhoc;
      scale();
      ibelast = last_below(rt, rbe);
      central_density = facbe * rhoc;
      mtab[ibelast - 1] *= facbe;
      for (auto& x : rhotab) x *= facbe;
      break;
    case 5: {
      ibelast = last_below(rt, xbe);
      // The mass is cs^3 m/((4 pi)^1.5 sqrt(rhoc)), with m the dimensionless mass, and fourpi3 is
      // (4 pi)^3. Including facbe makes the sphere hold mbe/facbe at first, so the later
      // multiplication brings the total to mbe.
      const double q = csbe * csbe * csbe * mtab[ibelast - 1] * facbe / mbe;
      rhoc = q * q / fourpi3;
      scale();
      central_density = rhoc / std::sqrt(facbe);
      mtab[ibelast - 1] *= facbe;
      for (auto& x : rhotab) x /= std::sqrt(facbe);
      break;
    }
    case 6: {
      double fac_close = 1000.0;
      for (int j = 1; j <= npts; ++j) {
        const double xi = rtab[j - 1];
        const double rho1 = (csbe * xi / rbe) * (csbe * xi / rbe) / physcon::fourpi;
        const double q = csbe * csbe * csbe * mtab[j - 1] / mbe;
        const double rho2 = q * q / fourpi3;
        fort::write_list(io::iprint, j, xi, rho1, rho2, rho1 / rho2);
        // At each cut rho1 is the central density that the radius needs and rho2 the one that the
        // mass needs; the best cut is where they agree. The first point gives 0/0, a NaN that
        // fails the comparison and is passed over.
        if (std::abs(rho1 / rho2 - 1.0) < fac_close) {
          fac_close = std::abs(rho1 / rho2 - 1.0);
          ibelast = j;
        }
      }
      const double qbest = csbe * csbe * csbe * mtab[ibelast - 1] / mbe;
      // The mass decides rhoc, so mbe is met and rbe returns slightly moved: a tolerated mismatch
      // of 10 % in density is about 5 % in radius.
      rhoc = qbest * qbest / fourpi3;
      central_density = rhoc;
      if (fac_close > 0.1) {
        fort::write_list(io::iprint, "A BE sphere with the requested mass and radius cannot be constructed.  Aborting.");
        ierr = 1;
        return;
      }
      scale();
      break;
    }
    default:
      rhoc = central_density;
      scale();
      break;
  }

  mbe = mtab[ibelast - 1];
  rbe = rtab[ibelast - 1];
  edge_density = rhotab[ibelast - 1];
  xbe = rbe / a;

  const double rho_cgs = central_density * units::umass / (units::udist * units::udist * units::udist);
  const double msun = mbe * units::umass / physcon::solarm;
  const double rpc = rbe * units::udist / physcon::pc;
  const int ip = io::iprint;
  fort::write_list(ip, "------ BE sphere properties --------");
  fort::write_list(ip, " Value of central density (code units) = ", central_density);
  fort::write_list(ip, " Value of central density (g/cm^3)     = ", rho_cgs);
  fort::write_list(ip, " Value of central density (1/cm^3)     = ",
                   rho_cgs / (eos::gmw * physcon::mass_proton_cgs));
  fort::write_list(ip, " Radius (dimensionless) = ", xbe);
  fort::write_list(ip, " Radius (code)          = ", rbe);
  fort::write_list(ip, " Radius (cm)            = ", rbe * units::udist);
  fort::write_list(ip, " Radius (au)            = ", rbe * units::udist / physcon::au);
  fort::write_list(ip, " Radius (pc)            = ", rpc);
  fort::write_list(ip, " Total mass (Msun)      = ", msun);
  fort::write_list(ip, " rho_c/rho_outer             = ", central_density / edge_density);
  fort::write_list(ip, " Equilibrium temperature (K) = ", msun / (2.02 * rpc));
  fort::write_list(ip, "------------------------------------");

  // a zero central density, radius or mass (all allowed as answers) scales the table to
  // zeros, infinities and NaNs, which no density-contrast test would catch
  const bool finite = std::isfinite(edge_density) && std::isfinite(rbe) && std::isfinite(mbe) && std::isfinite(xbe);
  if (!(central_density > 0.0 && std::isfinite(central_density)) || !finite) {
    fort::write_list(ip, "The BE sphere parameters give no sphere of finite, positive central density.");
    fort::write_list(ip, "Aborting.");
    ierr = 1;
    return;
  }
  // Both densities carry the same enhancement, so their ratio is that of the equilibrium profile
  // and facbe cannot lift a sphere over this limit. The value 14.1 is the known critical contrast,
  // which goes with the radius 6.45 named in the prompt.
  if (central_density / rhotab[ibelast - 1] < 14.1) {
    fort::write_list(ip, "The density ratio between the central and edge densities is too low and the sphere will not collapse.");
    fort::write_list(ip, "Aborting.");
    ierr = 1;
    return;
  }

  if (fort::open(iunit_befile, befile, {.stat = fort::status::replace, .act = fort::action::write}) != 0) {
    io::error("rho_bonnorebert", std::string("cannot create ") + befile + ": " + fort::io_reason());
    ierr = 1;
    return;
  }
  fort::write(iunit_befile, "(a)", "# [01     r(code)]   [02 M_enc(code)]   [03   rho(code)]");
  // Only the sphere up to the cut is written; the tables handed back go on to npts, so callers
  // must stop at ibelast.
  for (int i = 1; i <= ibelast; ++i) {
    fort::write(iunit_befile, "(3(1pe18.10,1x))", rtab[i - 1], mtab[i - 1], rhotab[i - 1]);
  }
  if (fort::close(iunit_befile) != 0) {
    io::error("rho_bonnorebert", std::string("cannot write ") + befile + ": " + fort::io_reason());
    ierr = 1;
  }
}

// Reads named columns in any order into eight vectors of equal length, turned so that index 0 is
// the last row read; for a file that starts at the surface this puts the centre first. Results are
// in code units unless cgsunits is true. On a failure the vectors and mstar are left as they were.
void read_mesa(std::string_view filepath, std::vector<double>& rho, std::vector<double>& r,
               std::vector<double>& pres, std::vector<double>& m, std::vector<double>& ene,
               std::vector<double>& temp, std::vector<double>& xfrac, std::vector<double>& yfrac,
               double& mstar, int& ierr, std::optional<bool> cgsunits) {
  constexpr std::size_t maxlabels = 500;
  constexpr std::size_t lenlabel = 24;
  ierr = 0;
  const bool usecgs = cgsunits.value_or(false);
  const std::string path = datafiles::find_corvane_datafile(filepath, "star_data_files");
  if (path.empty() || !fort::exists(path)) {
    ierr = 1;
    return;
  }
  if (fort::open(iunit_profile, path, {.stat = fort::status::old, .act = fort::action::read, .regular = true}) != 0) {
    if (fort::refused_not_regular()) io::error("read_mesa", "profile " + path + " is not read: not a regular file");
    ierr = 1;
    return;
  }
  std::vector<std::string> lines;
  std::string why;
  const bool whole = read_all_lines(iunit_profile, lines, why);
  fort::close(iunit_profile);
  if (!whole) {
    io::error("read_mesa", "profile " + path + " is not read: " + why);
    ierr = 1;
    return;
  }
  // the header lines are counted on the text read within the limits
  int ncolumns_num = 0, nheader = 0;
  {
    std::string text;
    for (const auto& l : lines) text.append(l).push_back('\n');
    std::istringstream in(text);
    // get_ncolumns works on a unit, so the lines already in memory are presented to it as one. The
    // file must have been closed first, and detach has to come before the stream goes out of
    // scope.
    fort::attach(iunit_profile, &in);
    fileutils::get_ncolumns(iunit_profile, ncolumns_num, nheader);
    fort::detach(iunit_profile);
  }
  if (nheader < 1 || static_cast<std::size_t>(nheader) > lines.size()) {
    ierr = 1;
    return;
  }
  // data lines after the label line; blank lines at the end of the file are not rows
  std::size_t ndata = lines.size() - static_cast<std::size_t>(nheader);
  while (ndata > 0 && is_blank(lines[static_cast<std::size_t>(nheader) + ndata - 1])) --ndata;

  // Six header lines mark the layout that states its own row count and gives mass in solar masses.
  // In other files the data are taken to run from the label line to the end, with mass in grams.
  const bool mesa_layout = nheader == 6;
  long nrows = 0;
  if (mesa_layout) {
    // line 3 holds the number of data rows as its second number; it must fit the file
    int idum = 0, count = 0;
    // A count below the number of data lines is allowed and the rest is ignored; a larger one
    // would index past the text.
    if (fort::read_list(lines[2], idum, count) != 0 || count > static_cast<long>(ndata)) {
      ierr = 1;
      return;
    }
    nrows = count;
  } else {
    nrows = static_cast<long>(ndata);
  }
  if (nrows <= 0) {
    ierr = 1;
    return;
  }

  // label line: brackets removed, split in free format
  std::string labelline = lines[static_cast<std::size_t>(nheader) - 1];
  std::erase(labelline, '[');
  std::erase(labelline, ']');
  std::vector<std::string> words;
  fort::split_list(labelline, words);
  if (auto slash = std::find(words.begin(), words.end(), "/"); slash != words.end()) {
    words.erase(slash, words.end());
  }
  std::vector<std::string> labels;
  if (words.size() < maxlabels) {
    for (auto& w : words) {
      std::string lab = w.substr(0, lenlabel);
      if (lab == "aaa") break;  // the fill text of an empty label slot ends the list
      labels.push_back(lab);
    }
  } else {
    io::warning("read_mesa", "label line of " + path + " has 500 or more labels: none are used");
  }
  const std::size_t ncols = labels.size();
  // A label line without a single known column gives nothing to return. This is also what a
  // damaged data block looks like: a blank line or an unreadable number early in the rows
  // moves the header count past them, and a row of numbers becomes the label line.
  constexpr std::array<std::string_view, 12> keys{"density", "rho", "e_int", "energy", "mass", "mass_grams",
                                                  "pressure", "radius", "radius_cm", "temperature",
                                                  "x_mass_fraction_h", "y_mass_fraction_he"};
  const bool any_key = std::any_of(labels.begin(), labels.end(), [&](const std::string& lab) {
    return std::find(keys.begin(), keys.end(), fort::trim(fort::lcase(lab))) != keys.end();
  });
  if (!any_key) {
    io::error("read_mesa", "no known column label (radius, density, pressure, mass, ...) in " + path);
    ierr = 1;
    return;
  }

  // rows in reverse file order: the first data row becomes the last entry
  const std::size_t nr = static_cast<std::size_t>(nrows);
  std::vector<double> dat(nr * ncols, 0.0);  // dat(row, col) at [(row-1)*ncols + col-1]
  std::vector<double> row(ncols);
  std::vector<std::int8_t> used(ncols, 0);  // columns of a known label
  for (std::size_t j = 0; j < ncols; ++j) {
    used[j] = std::find(keys.begin(), keys.end(), fort::trim(fort::lcase(labels[j]))) != keys.end();
  }
  for (std::size_t k = 1; k <= nr; ++k) {
    const std::size_t iline = static_cast<std::size_t>(nheader) + k;  // 1-based line of the file
    if (!read_row(lines[iline - 1], row)) {
      io::error("read_mesa", "profile " + path + " data row " + std::to_string(k) + " (line " + std::to_string(iline) +
                                 "): fewer values than columns, one left out or one that is not a number");
      ierr = 1;
      return;
    }
    // a value that is not a finite number in a column the profile uses is no stellar profile
    for (std::size_t j = 0; j < ncols; ++j) {
      // Columns with unknown labels must still be readable numbers, because they hold the places
      // of the others, but they may be infinite or NaN.
      if (used[j] && !std::isfinite(row[j])) {
        io::error("read_mesa", "profile " + path + " data row " + std::to_string(k) + " (line " +
                                   std::to_string(iline) + "): " + fort::trim(labels[j]) + " is not a finite number");
        ierr = 1;
        return;
      }
    }
    std::copy(row.begin(), row.end(), dat.begin() + static_cast<long>((nr - k) * ncols));
  }

  for (auto* a : {&rho, &r, &pres, &m, &ene, &temp, &xfrac, &yfrac}) a->assign(nr, 0.0);
  // Composition falls back on the values of eos when the file has no such columns; other missing
  // columns stay 0.
  std::fill(xfrac.begin(), xfrac.end(), eos::x_in);
  std::fill(yfrac.begin(), yfrac.end(), 1.0 - eos::x_in - eos::z_in);
  for (std::size_t j = 0; j < ncols; ++j) {
    const std::string key = fort::trim(fort::lcase(labels[j]));
    std::vector<double>* target = nullptr;
    double fac = 1.0;
    if (key == "density" || key == "rho") target = &rho;
    else if (key == "e_int" || key == "energy") target = &ene;
    else if (key == "mass") {
      target = &m;
      if (mesa_layout) fac = physcon::solarm;
    } else if (key == "mass_grams") target = &m;
    else if (key == "pressure") target = &pres;
    else if (key == "radius" || key == "radius_cm") target = &r;
    else if (key == "temperature") target = &temp;
    else if (key == "x_mass_fraction_h") target = &xfrac;
    else if (key == "y_mass_fraction_he") target = &yfrac;
    if (!target) continue;
    // If two labels name the same quantity, such as density and rho, the column further right
    // wins.
    for (std::size_t i = 0; i < nr; ++i) (*target)[i] = dat[i * ncols + j] * fac;
  }
  if (!usecgs) {
    for (auto& x : m) x /= units::umass;
    for (auto& x : r) x /= units::udist;
    for (auto& x : pres) x /= units::unit_pressure;
    for (auto& x : rho) x /= units::unit_density;
    for (auto& x : ene) x /= units::unit_ergg;
  }
  // The last entry is the first data row of the file, taken after the conversion so that mstar has
  // the units of m. It is the total mass only for a file that begins at the surface.
  mstar = m[nr - 1];
}

// Reads fixed columns by position, keeps the rows in file order and gives code units except for
// the temperature. The five tables must hold at least n entries, and mcut and rcut take effect
// only as a pair.
void read_kepler_file(std::string_view filepath, int ng_max, int& n, std::span<double> rtab,
                      std::span<double> rhotab, std::span<double> ptab,
                      std::span<double> temperature, std::span<double> enitab, double& totmass,
                      int& ierr, const kepler_opts& opt) {
  ierr = 0;
  n = 0;
  const std::string path = datafiles::find_corvane_datafile(filepath, "star_data_files");
  if (path.empty() || !fort::exists(path)) {
    ierr = ierr_kepler_nofile;
    return;
  }
  if (fort::open(iunit_profile, path, {.stat = fort::status::old, .act = fort::action::read, .regular = true}) != 0) {
    if (fort::refused_not_regular()) {
      io::error("read_kepler_file", "profile " + path + " is not read: not a regular file");
      ierr = ierr_kepler_badrow;
      return;
    }
    ierr = ierr_kepler_nofile;
    return;
  }
  std::vector<std::string> lines;
  std::string why;
  const bool whole = read_all_lines(iunit_profile, lines, why);
  fort::close(iunit_profile);
  if (!whole) {
    io::error("read_kepler_file", "profile " + path + " is not read: " + why);
    ierr = ierr_kepler_badrow;
    return;
  }
  // rows after the header, up to the end of the file or the first blank line
  std::size_t avail = 0;
  for (std::size_t k = kepler_nheader; k < lines.size() && !is_blank(lines[k]); ++k) ++avail;
  // The limit is exclusive: with ng_max = 1000, 999 rows are accepted, while 1000 or more give n =
  // 1000 and ierr_kepler_toomany. A zero or negative ng_max gives n = 0 and is reported as no
  // rows.
  n = static_cast<int>(std::min<std::size_t>(avail, static_cast<std::size_t>(std::max(ng_max, 0))));
  if (n <= 0) {
    ierr = ierr_kepler_norows;
    return;
  }
  if (n >= ng_max) {
    ierr = ierr_kepler_toomany;
    return;
  }
  // stardata(i, col) at [(i-1)*9 + col-1]
  std::vector<double> stardata(static_cast<std::size_t>(n) * maxstardatacols, 0.0);
  for (int i = 1; i <= n; ++i) {
    std::span<double> rowv(stardata.data() + static_cast<std::size_t>(i - 1) * maxstardatacols,
                           maxstardatacols);
    if (!read_row(lines[static_cast<std::size_t>(kepler_nheader + i - 1)], rowv)) {
      io::error("read_kepler_file", "profile " + path + " row " + std::to_string(i) + " (line " +
                                        std::to_string(kepler_nheader + i) +
                                        "): fewer values than columns, one left out or one that is not a number");
      ierr = ierr_kepler_badrow;
      return;
    }
    // the mass, radius, density, temperature, pressure and energy must be finite numbers (the
    // quantity of column 1 is only compared with mcut, where a NaN is passed over)
    for (const int col : {3, 4, 6, 7, 8, 9}) {
      if (!std::isfinite(rowv[static_cast<std::size_t>(col - 1)])) {
        io::error("read_kepler_file", "profile " + path + " row " + std::to_string(i) + " (line " +
                                          std::to_string(kepler_nheader + i) + "): column " + std::to_string(col) +
                                          " is not a finite number");
        ierr = ierr_kepler_badrow;
        return;
      }
    }
  }
  auto sd = [&](int i, int col) { return stardata[static_cast<std::size_t>(i - 1) * maxstardatacols + col - 1]; };
  for (int i = 1; i <= n; ++i) {
    rtab[i - 1] = sd(i, 4) / units::udist;
    rhotab[i - 1] = sd(i, 6) / units::unit_density;
    ptab[i - 1] = sd(i, 8) / units::unit_pressure;
    temperature[i - 1] = sd(i, 7);
    enitab[i - 1] = sd(i, 9) / units::unit_ergg;
  }
  totmass = sd(n, 3) / units::umass;
  if (opt.mcut && opt.rcut) {
    int k = 0;
    double best = std::numeric_limits<double>::infinity();
    for (int i = 1; i <= n; ++i) {
      const double d = std::abs(sd(i, 1) - *opt.mcut);
      // mcut is compared in the file's own units of column 1, and the strict test keeps the first
      // of equally near rows. A NaN distance is never smaller, so if all are NaN k stays 0 and the
      // first row is used.
      if (d < best) {
        best = d;
        k = i;
      }
    }
    if (k == 0) k = 1;
    *opt.rcut = rtab[k - 1];
    fort::write_list(io::iprint, " rcut = ", *opt.rcut);
  }
}

// Writes one label line and one row per entry of r; the other spans must be at least as long,
// since they are read by the same index. Values go out as given, with no unit conversion.
void write_softened_profile(std::string_view outputpath, std::span<const double> m,
                            std::span<const double> pres, std::span<const double> temp,
                            std::span<const double> r, std::span<const double> rho,
                            std::span<const double> ene, const softened_profile_opts& opt) {
  constexpr const char* label6 =
      "[    Mass   ]  [  Pressure ]  [Temperature]  [   Radius  ]  [  Density  ]  [   E_int   ]";
  const int iu = iunit_profile;
  // Status new asks for a file that does not exist yet, so an earlier profile is refused rather
  // than replaced, and the run ends.
  if (fort::open(iu, outputpath, {.stat = fort::status::new_, .act = fort::action::write}) != 0) {
    io::fatal("write_softened_profile",
              "cannot create " + std::string(outputpath) + ": " + fort::io_reason());
  }
  const std::size_t n = r.size();
  const bool fracs = opt.xfrac && opt.yfrac;
  // Sound speed is written only together with both fractions; given without them it is left out,
  // and so is a single fraction.
  const bool cs = fracs && opt.csound;
  if (cs) {
    fort::write(iu, "(a)", std::string(label6) + "  [   Xfrac   ]  [   Yfrac   ]  [Sound speed]");
  } else if (fracs) {
    fort::write(iu, "(a)", std::string(label6) + "  [   Xfrac   ]  [   Yfrac   ]");
  } else {
    fort::write(iu, "(a)", label6);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (cs) {
      fort::write(iu, "(es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6,        2x,es13.6,2x,es13.6)",
                  m[i], pres[i], temp[i], r[i], rho[i], ene[i], (*opt.xfrac)[i], (*opt.yfrac)[i],
                  (*opt.csound)[i]);
    } else if (fracs) {
      fort::write(iu, "(es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6,        2x,es13.6)",
                  m[i], pres[i], temp[i], r[i], rho[i], ene[i], (*opt.xfrac)[i], (*opt.yfrac)[i]);
    } else {
      fort::write(iu, "(es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6,2x,es13.6)", m[i], pres[i],
                  temp[i], r[i], rho[i], ene[i]);
    }
  }
  // Buffered rows may reach the disk only now, so a full disk can first show here.
  if (fort::close(iu) != 0) {
    io::fatal("write_softened_profile",
              "cannot write " + std::string(outputpath) + ": " + fort::io_reason());
  }
}

}  // namespace corvane::rho_profile
