/*
 * Moves particles along one coordinate until the target profile encloses the mass that lay below
 * them in a uniform medium. set_density_profile puts the density function or table into a profile
 * object, derives the mean density from the total mass, and solves for each particle separately in
 * a parallel loop. solve_one finds the new coordinate from the enclosed mass and its slope. One
 * measure, chosen from geometry and coordinate, has to be used in volume, weight and the mass
 * integrals alike, or the mass fractions would not match.
 */
#include "setup/stretchmap.hpp"

#include <cmath>
#include <new>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/geometry.hpp"
#include "main/io.hpp"
#include "main/table_utils.hpp"

namespace corvane::stretchmap {

namespace {

enum class measure { spherical_r, cylindrical_r, length };

// Trapezoidal integral of w(x) rho(x) from xmin to x on ngrid equal cells, the first term
// taken as 0 (so a uniform profile gives (1 - 1/(2 ngrid)) of the exact value).
template <int W>
double integrate(density_func rhofunc, double x, double xmin) {
  // W is the power of x in the volume element; the constant angular factor is left to the callers.
  const int n = ngrid;
  const double dx = (x - xmin) / n;
  double sum = 0.0;
  double told = 0.0;
  for (int i = 1; i <= n; ++i) {
    const double xi = xmin + i * dx;
    double w = 1.0;
    if constexpr (W == 2) w = xi * xi;
    if constexpr (W == 1) w = xi;
    const double t = w * rhofunc(xi) * dx;
    sum += 0.5 * (t + told);
    told = t;
  }
  return sum;
}

// Mass coordinate of a uniform density between xmin and x.
double volume(measure m, double x, double xmin) {
  switch (m) {
    case measure::spherical_r:
      return 4.0 * pi / 3.0 * (x * x * x - xmin * xmin * xmin);
    case measure::cylindrical_r:
      return pi * (x * x - xmin * xmin);
    default:
      return x - xmin;
  }
}

// The derivative of volume with respect to x. Multiplied by the density it is the slope of the
// enclosed mass, which the Newton step divides by.
double weight(measure m, double x) {
  switch (m) {
    case measure::spherical_r:
      return 4.0 * pi * x * x;
    case measure::cylindrical_r:
      return 2.0 * pi * x;
    default:
      return 1.0;
  }
}

// The profile: a density function, or a table of density and enclosed mass.
struct profile {
  // A null rhofunc selects the tables. The spans do not own their data, so the vectors in
  // set_density_profile must outlive the particle loop.
  density_func rhofunc = nullptr;
  std::span<const double> rhotab;
  std::span<const double> xtable;
  std::span<const double> masstab;
  measure m = measure::length;
  double xmin = 0.0;

  double rho(double x) const {
    return rhofunc ? rhofunc(x) : table_utils::yinterp(rhotab, xtable, x);
  }
  // With a function, each call integrates afresh over ngrid cells; with a table it is one
  // interpolation.
  double mass(double x) const {
    if (!rhofunc) return table_utils::yinterp(masstab, xtable, x);
    switch (m) {
      case measure::spherical_r:
        return get_mass_r(rhofunc, x, xmin);
      case measure::cylindrical_r:
        return get_mass_rcyl(rhofunc, x, xmin);
      default:
        return get_mass(rhofunc, x, xmin);
    }
  }
};

// Moves one particle's coordinate xi to where the profile encloses fracmassold; returns the
// number of iterations used.
int solve_one(const profile& p, double& xi, double fracmassold, double totmass, double xmin, double xmax) {
  double func = p.mass(xi) - fracmassold;
  // Newton steps leave this bracket at the full range, so bisection starts from the middle of
  // xmin..xmax whenever it takes over.
  double lo = xmin, hi = xmax;
  bool bisect = false;
  int its = 0;
  while (std::abs(func / totmass) > tol && its < maxits) {
    const double xprev = xi;
    ++its;
    func = p.mass(xi) - fracmassold;
    const double dfunc = weight(p.m, xi) * p.rho(xi);
    if (bisect) {
      // Too much mass enclosed means the root lies lower. This relies on the enclosed mass not
      // falling with x, so on a density that is not negative.
      if (func > 0.0) {
        hi = xi;
      } else {
        lo = xi;
      }
      xi = 0.5 * (lo + hi);
    } else {
      // Newton step, limited to a change of 20 per cent.
      xi = xprev - func / dfunc;
      // From 1.0 a step to 0.5 is held at 0.8. A coordinate of exactly 0 cannot leave by this rule
      // and waits for the bisection.
      if (std::abs(xi) < 0.8 * std::abs(xprev)) {
        xi = 0.8 * xprev;
      } else if (std::abs(xi) > 1.2 * std::abs(xprev)) {
        xi = 1.2 * xprev;
      }
    }
    // Leaving the range or passing maxits_nr iterations switches to bisection for good, since
    // nothing sets bisect back. The midpoint also brings an outside xi back between the limits.
    if (xi > xmax || xi < xmin || its > maxits_nr) {
      bisect = true;
      xi = 0.5 * (lo + hi);
    }
  }
  return its;
}

// Sums the mass from the first table point outwards. rhotab and xtab must have at least as many
// entries as masstab, and xtab must rise for the masses to grow.
void tabulate_mass(measure m, std::span<double> masstab, std::span<const double> rhotab,
                   std::span<const double> xtab) {
  const std::size_t nt = masstab.size();
  if (nt == 0) return;
  masstab[0] = 0.0;
  if (m == measure::spherical_r) {
    for (std::size_t i = 1; i < nt; ++i) {
      // Shell volume times the density at its outer edge: radii 0, 1, 2 at density 1 give 0, 4.19
      // and 33.5.
      masstab[i] = masstab[i - 1] + 4.0 * pi / 3.0 * (xtab[i] * xtab[i] * xtab[i] - xtab[i - 1] * xtab[i - 1] * xtab[i - 1]) * rhotab[i];
    }
    return;
  }
  // The first term is 0 as in integrate: coordinates 0, 1, 2 at density 1 give 0, 0.5 and 1.5 for
  // the plain length measure.
  double told = 0.0;
  for (std::size_t i = 1; i < nt; ++i) {
    double t = rhotab[i] * (xtab[i] - xtab[i - 1]);
    if (m == measure::cylindrical_r) t *= xtab[i];
    masstab[i] = masstab[i - 1] + 0.5 * (t + told);
    told = t;
  }
  if (m == measure::cylindrical_r) {
    for (auto& v : masstab) v *= 2.0 * pi;
  }
}

}  // namespace

double get_mass_r(density_func rhofunc, double r, double rmin) {
  return 4.0 * pi * integrate<2>(rhofunc, r, rmin);
}
double get_mass_rcyl(density_func rhofunc, double rcyl, double rmin) {
  return 2.0 * pi * integrate<1>(rhofunc, rcyl, rmin);
}
double get_mass(density_func rhofunc, double x, double xmin) { return integrate<0>(rhofunc, x, xmin); }

void get_mass_tab_r(std::span<double> masstab, std::span<const double> rhotab, std::span<const double> rtab) {
  tabulate_mass(measure::spherical_r, masstab, rhotab, rtab);
}
void get_mass_tab_rcyl(std::span<double> masstab, std::span<const double> rhotab, std::span<const double> rtab) {
  tabulate_mass(measure::cylindrical_r, masstab, rhotab, rtab);
}
void get_mass_tab(std::span<double> masstab, std::span<const double> rhotab, std::span<const double> xtab) {
  tabulate_mass(measure::length, masstab, rhotab, xtab);
}

bool is_rspherical(int igeom, int icoord) { return igeom == geometry::igeom_spherical && icoord == 1; }
bool is_rcylindrical(int igeom, int icoord) {
  return icoord == 1 && (igeom == geometry::igeom_cylindrical || igeom == geometry::igeom_toroidal);
}

void set_density_profile(int np, fort::cols<double, 4>& xyzh, double min, double max, const profile_opts& opts) {
  if (!opts.rhofunc && !opts.rhotab) return;
  const double xmin = min, xmax = max;
  int igeom = opts.geom.value_or(geometry::igeom_cartesian);
  // A system or index out of range falls back to the default instead of failing, so labelcoord
  // below gets the corrected pair.
  if (igeom < 1 || igeom > geometry::maxcoordsys) igeom = geometry::igeom_cartesian;
  int icoord = opts.coord.value_or(1);
  if (icoord < 1 || icoord > 3) icoord = 1;
  const int start = opts.start.value_or(0);
  const bool verbose = opts.verbose.value_or(true);
  const bool use_table = opts.rhotab.has_value();
  const std::string label = fort::trim(geometry::labelcoord(icoord, igeom));

  profile p;
  p.m = is_rspherical(igeom, icoord) ? measure::spherical_r
      : is_rcylindrical(igeom, icoord) ? measure::cylindrical_r
                                        : measure::length;
  p.xmin = xmin;

  if (verbose) {
    fort::write(io::iprint, "(a)", " >>>>>>  s  t  r  e   t    c     h       m     a    p   p  i  n  g  <<<<<<");
    fort::write_list(io::iprint,
                     use_table ? "stretching to match tabulated density profile in " : "stretching to match density profile in ",
                     label, " direction");
  }

  std::vector<double> xtable, masstab;
  double totmass = 0.0, rhoxmin = 0.0;
  if (use_table) {
    const std::span<const double> rhotab = *opts.rhotab;
    const std::size_t nt = rhotab.size();
    if (nt == 0) {
      if (verbose) fort::write_list(io::iprint, "ERROR: zero size density table");
      if (opts.err) *opts.err = ierr_zero_size_density_table;
      return;
    }
    try {
      xtable.resize(nt);
      masstab.resize(nt);
    } catch (const std::bad_alloc&) {
      if (verbose) fort::write_list(io::iprint, "ERROR: cannot allocate memory for mass/coordinate table");
      if (opts.err) *opts.err = ierr_memory_allocation;
      return;
    }
    if (opts.xtab) {
      // A longer coordinate table is accepted and its first nt entries are used; a shorter one
      // ends the call before any particle moves.
      if (nt > opts.xtab->size()) {
        if (verbose) fort::write_list(io::iprint, "ERROR: coordinate table different size to density table");
        if (opts.err) *opts.err = ierr_table_size_differs;
        return;
      }
      std::copy_n(opts.xtab->begin(), nt, xtable.begin());
    } else {
      table_utils::linspace(xtable, xmin, xmax);
    }
    tabulate_mass(p.m, masstab, rhotab, xtable);
    p.rhotab = rhotab;
    p.xtable = xtable;
    p.masstab = masstab;
    totmass = table_utils::yinterp(p.masstab, p.xtable, xmax);
    rhoxmin = table_utils::yinterp(p.rhotab, p.xtable, xmin);
  } else {
    p.rhofunc = opts.rhofunc;
    totmass = p.mass(xmax);
    rhoxmin = p.rhofunc(xmin);
  }
  // Mean density of the range, that is the uniform density with the same total mass. The particles
  // are taken to be laid out this way on entry.
  const double rhozero = totmass / volume(p.m, xmax, xmin);

  if (verbose) {
    fort::write_list(io::iprint, "density at " + label + " = ", xmin, " is ", rhoxmin);
    fort::write_list(io::iprint, "total mass      = ", totmass);
  }

  long nerr = 0;
  // The threads share this one object and only read it; each pass writes to its own column i of
  // xyzh.
  const profile& pr = p;
#pragma omp parallel for schedule(static) default(none) shared(xyzh, pr) \
    firstprivate(start, np, igeom, icoord, xmin, xmax, rhozero, totmass) reduction(+ : nerr)
  for (long i = start + 1; i <= np; ++i) {
    std::array<double, 3> x{xyzh(1, i), xyzh(2, i), xyzh(3, i)};
    const double hi = xyzh(4, i);
    std::array<double, 3> xt = x;
    if (igeom > 1) geometry::coord_transform(x, 3, geometry::igeom_cartesian, xt, 3, igeom);
    double xi = xt[static_cast<std::size_t>(icoord - 1)];
    // Mass below the particle in the uniform layout. In a sphere of radius 1 with xmin = 0, a
    // particle at 0.5 has one eighth of totmass below it; if the profile's mass grows linearly
    // with r, it moves to 0.125.
    const double fracmassold = rhozero * volume(pr.m, xi, xmin);
    // Particles at or below xmin keep their position and smoothing length. Written this way, the
    // test also skips a NaN.
    if (!(xi > xmin)) continue;
    const int its = solve_one(pr, xi, fracmassold, totmass, xmin, xmax);
    const double rhoi = pr.rho(xi);
    xt[static_cast<std::size_t>(icoord - 1)] = xi;
    geometry::coord_transform(xt, 3, igeom, x, 3, geometry::igeom_cartesian);
    xyzh(1, i) = x[0];
    xyzh(2, i) = x[1];
    xyzh(3, i) = x[2];
    // At fixed particle mass the spacing goes as the inverse cube root of the density: eight times
    // the mean density halves h.
    xyzh(4, i) = hi * std::pow(rhozero / rhoi, 1.0 / 3.0);
    // Using up maxits counts as a failure, though the particle has by then been moved to the last
    // estimate.
    if (its >= maxits) ++nerr;
  }

  if (nerr > 0) {
    if (opts.err) *opts.err = ierr_not_converged;
    if (verbose) fort::write_list(io::iprint, "ERROR: stretch mapping not converged on ", nerr, " particles");
  }
  if (verbose) fort::write(io::iprint, "(a,/)", " >>>>>> done");
}

}  // namespace corvane::stretchmap
