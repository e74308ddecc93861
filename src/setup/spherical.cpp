/*
 * Builds spherical and ellipsoidal bodies of particles about the origin and appends them to those
 * already in xyzh. set_sphere places points by mirrored random draws, by a search for a requested
 * count, or by one lattice cut at the caller's spacing. The search, which set_ellipse shares,
 * refills the same columns of xyzh with one trial lattice after another. set_sphere then stretches
 * the new particles to a density profile and shifts them last, because the profile is measured
 * about the origin.
 */
#include "setup/spherical.hpp"

#include <array>
#include <cmath>
#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/physcon.hpp"
#include "main/random.hpp"

namespace corvane::spherical {

namespace {

constexpr double fourpion3 = 4.1887902048;
// A close-packed lattice of spacing d has a volume of d^3/sqrt(2) per particle, so a cubic spacing
// times 2^(1/6) gives the same number density.
constexpr double two_to_sixth = 1.122462048309373;
using physcon::twopi;

// Random points in mirrored pairs: the centre of mass of the new particles is the origin.
void set_sphere_mc(int id, int master, double rmin, double rmax, double hfact, int np_requested, int& np,
                   fort::cols<double, 4>& xyzh, std::int64_t* nptot, unifdis::mask_func mask) {
  const int npin = np;
  const long capacity = xyzh.size2();
  std::int64_t ipart = npin;
  const double vol = fourpion3 * (rmax * rmax * rmax - rmin * rmin * rmin);
  const double psep = std::pow(vol / np_requested, 1.0 / 3.0);
  const double h = hfact * psep;
  std::int32_t iseed = iseed_mc;
  // An odd request is rounded up to a whole pair: 7 gives 4 pairs, so up to 8 points.
  const int npairs = np_requested / 2 + np_requested % 2;
  bool full = false;
  auto append = [&](double x, double y, double z) {
    // ipart advances before the mask is asked, so it numbers the points offered, while np counts
    // only those stored.
    ++ipart;
    if (!mask(ipart)) return;
    if (np + 1 > capacity) {
      fort::write_list(io::iprint, " ERROR: np > maxp");
      full = true;
      return;
    }
    ++np;
    xyzh(1, np) = x;
    xyzh(2, np) = y;
    xyzh(3, np) = z;
    xyzh(4, np) = h;
  };
  for (int i = 1; i <= npairs && !full; ++i) {
    // The cube root makes the points uniform in volume: a draw of 0.125 gives r = 0.5 rmax, the
    // radius that encloses one eighth of the sphere.
    const double r = rmax * std::pow(random::ran2(iseed), 1.0 / 3.0);
    const double phi = (random::ran2(iseed) - 0.5) * twopi;
    const double costheta = 2.0 * random::ran2(iseed) - 1.0;
    const double sintheta = std::sin(std::acos(costheta));
    const double x = r * std::cos(phi) * sintheta;
    const double y = r * std::sin(phi) * sintheta;
    const double z = r * costheta;
    append(x, y, z);
    if (!full) append(-x, -y, -z);
  }
  if (nptot) *nptot = ipart;
  if (id == master) {
    fort::write(io::iprint, "(1x,a,i10,a)", "placed ", np - npin, " particles in random-but-symmetric sphere");
  }
}

// Turns a trial count into lattice steps along the cube root of the body's volume: 1100 has cube
// root 10.3, cut to 10, less one is 9. Neighbouring counts often share one result and so one
// lattice.
int cube_root_nx(int np) { return static_cast<int>(std::pow(static_cast<double>(np), 0.3333333333333333)) - 1; }

}  // namespace

void set_sphere(std::string_view lattice, int id, int master, double rmin, double rmax, double& delta,
                double hfact, int& np, fort::cols<double, 4>& xyzh, const sphere_opts& opts) {
  const double xmin = -rmax, xmax = rmax, ymin = -rmax, ymax = rmax, zmin = -rmax, zmax = rmax;
  const int npin = np;
  const unifdis::mask_func mask = opts.mask ? opts.mask : unifdis::mask_true;
  int ierr = 0;

  // The random mode needs np_requested and wins over exactn. Without a requested count the name
  // goes on to set_unifdis, which has a random fill of its own.
  if (opts.np_requested && fort::eq(lattice, "random")) {
    set_sphere_mc(id, master, rmin, rmax, hfact, *opts.np_requested, np, xyzh, opts.nptot, mask);
  } else if (opts.exactn && opts.np_requested && *opts.exactn) {
    std::int64_t nptot_local = 0;
    std::int64_t& nptot = opts.nptot ? *opts.nptot : nptot_local;
    set_unifdis_spheren(lattice, id, master, xmin, xmax, ymin, ymax, zmin, zmax, delta, hfact, np,
                        *opts.np_requested, xyzh, fourpion3 * rmax * rmax * rmax, nptot, mask, ierr,
                        {.r_sphere = rmax});
  } else {
    unifdis::set_unifdis(lattice, id, master, xmin, xmax, ymin, ymax, zmin, zmax, delta, hfact, np, xyzh, false,
                         {.rmin = rmin, .rmax = rmax, .nptot = opts.nptot, .verbose = false, .centre = true,
                          .mask = mask});
  }

  if (opts.ierr) *opts.ierr = ierr;

  const int icoord = (opts.dir && *opts.dir >= 1 && *opts.dir <= 3) ? *opts.dir : 1;
  // A function is taken before a table here, and only one of them is passed on, because
  // set_density_profile would prefer the table. start = npin leaves earlier particles where they
  // are.
  if (opts.rhofunc) {
    stretchmap::set_density_profile(np, xyzh, rmin, rmax,
                                    {.rhofunc = opts.rhofunc, .start = npin, .geom = 3, .coord = icoord});
  } else if (opts.rhotab && opts.rtab) {
    stretchmap::set_density_profile(np, xyzh, rmin, rmax,
                                    {.rhotab = opts.rhotab, .xtab = opts.rtab, .start = npin, .geom = 3, .coord = icoord});
  }

  if (opts.xyz_origin) {
    const auto& o = *opts.xyz_origin;
    if (id == master) fort::write(io::iprint, "(1x,a,3(es10.3,1x))", "shifting origin to ", o);
    for (long i = npin + 1; i <= np; ++i) {
      xyzh(1, i) += o[0];
      xyzh(2, i) += o[1];
      xyzh(3, i) += o[2];
    }
  }
}

void set_ellipse(std::string_view lattice, int id, int master, const std::array<double, 3>& r_ellipsoid,
                 double& delta, double hfact, fort::cols<double, 4>& xyzh, int& np, std::int64_t& nptot,
                 int np_requested, unifdis::mask_func mask, int* ierr_out) {
  const double a = r_ellipsoid[0], b = r_ellipsoid[1], c = r_ellipsoid[2];
  int ierr = 0;
  set_unifdis_spheren(lattice, id, master, -1.5 * a, 1.5 * a, -1.5 * b, 1.5 * b, -1.5 * c, 1.5 * c, delta, hfact,
                      np, np_requested, xyzh, fourpion3 * a * b * c, nptot, mask ? mask : unifdis::mask_true, ierr,
                      {.r_ellipsoid = r_ellipsoid, .in_ellipsoid = true});
  if (ierr_out) *ierr_out = ierr;
}

void set_unifdis_spheren(std::string_view lattice, int id, int master, double xmin, double xmax, double ymin,
                         double ymax, double zmin, double zmax, double& psep, double hfact, int& npart,
                         int nps_requested, fort::cols<double, 4>& xyzh, double v_sphere,
                         std::int64_t& npart_total, unifdis::mask_func mask, int& ierr, const shape_opts& opts) {
  ierr = 0;
  const int npin = npart;
  // Saved with npin so that each trial starts from the same counts and overwrites the particles of
  // the trial before.
  const std::int64_t nptot_in = npart_total;
  // npmax also marks an upper bound that has not been found yet, as 0 does for the lower one.
  const int npmax = static_cast<int>(std::min<long>(xyzh.size2(), 2147483647L));
  const int nreq = nps_requested;
  const bool closepacked = unifdis::is_closepacked(lattice);
  const unifdis::mask_func umask = mask ? mask : unifdis::mask_true;

  std::string c_shape;
  if (opts.r_sphere) {
    c_shape = fort::fixed("sphere", 9);
  } else if (opts.r_ellipsoid && opts.in_ellipsoid) {
    c_shape = fort::fixed("ellipsoid", 9);
  } else {
    fort::write(io::iprint, "(a)", " ERROR: set_sphere: This must either be a sphere or ellipsoid.");
    ierr = ierr_notashape;
    return;
  }
  // The spacing is v^(1/3)/(int(n^(1/3)) - 1): a request of 8 or fewer particles has no spacing.
  if (cube_root_nx(nreq) < 1) {
    fort::write(io::iprint, "(a,i0,a)", " ERROR: set_sphere: cannot iterate to ", nreq,
                " particles: at least 9 are needed");
    ierr = ierr_notinrange;
    return;
  }

  // Fills one trial lattice and returns how many particles it added. For a unit sphere and nx = 9
  // the cubic spacing is 1.612 / 9 = 0.179, or 0.201 when close-packed. psep, npart and
  // npart_total keep the values of the last call, so that call decides the result.
  auto place = [&](int nx) {
    psep = std::pow(v_sphere, 1.0 / 3.0) / nx;
    if (closepacked) psep *= two_to_sixth;
    npart = npin;
    npart_total = nptot_in;
    if (opts.r_sphere) {
      unifdis::set_unifdis(lattice, id, master, xmin, xmax, ymin, ymax, zmin, zmax, psep, hfact, npart, xyzh, false,
                           {.rmax = *opts.r_sphere, .nptot = &npart_total, .verbose = false, .mask = umask});
    } else {
      unifdis::set_unifdis(lattice, id, master, xmin, xmax, ymin, ymax, zmin, zmax, psep, hfact, npart, xyzh, false,
                           {.rellipsoid = *opts.r_ellipsoid, .in_ellipsoid = *opts.in_ellipsoid,
                            .nptot = &npart_total, .verbose = false, .mask = umask});
    }
    return npart - npin;
  };

  fort::write_list(io::iprint, " set_sphere: Iterating to form ", c_shape, " with approx ", nreq, " particles");

  // np is the value put into cube_root_nx, not the count placed. nps_lo and nps_hi hold placed
  // counts on either side of nreq; npr_lo and npr_hi hold the np values that produced them.
  int np = nreq;
  int npart0 = 0;
  int nps_lo = 0, npr_lo = 0;
  int nps_hi = npmax, npr_hi = npmax;
  int nps_hi_nx = 0;
  const int dn = nreq / 20;
  int test_region = 10;
  std::array<int, 4> nold{0, 0, 0, 0};
  int iter = 0;
  int final_nx = 0;
  bool exact = false;
  bool finished = false;
  bool no_spacing = false;
  while (!finished && iter < maxits) {
    ++iter;
    const int nx = cube_root_nx(np);
    if (nx < 1) {
      // the search has walked below the smallest count that has a lattice spacing
      no_spacing = true;
      break;
    }
    const int placed = place(nx);
    const std::array<int, 4> state{np, npart0, nps_lo, nps_hi};
    // Once both bounds exist, a state equal to that of the previous pass means the search has
    // stopped moving.
    if (state == nold) finished = true;
    if (nps_lo > 0 && nps_hi < npmax) nold = state;
    npart0 = placed;
    if (npart0 == nreq) {
      exact = true;
      final_nx = nx;
      break;
    }
    // With no upper bound yet, a count that is too small becomes the lower bound and np goes up by
    // dn, 50 for a request of 1000. The next branch does the same downwards.
    if (npart0 < nreq && nps_hi == npmax) {
      nps_lo = npart0;
      npr_lo = np;
      np += dn;
    } else if (npart0 > nreq && nps_lo == 0) {
      nps_hi = npart0;
      npr_hi = np;
      nps_hi_nx = nx;  // the nx of the trial that set the upper bound
      np -= dn;
    } else {
      // The trial that closes the bracket sets the bound on its own side of nreq. Then np goes a
      // third of the way up: npr_lo = 1000 and npr_hi = 1050 give 1000 + 50 / 3 = 1016.
      if (test_region == 10) {
        if (npart0 < nreq) {
          nps_lo = npart0;
          npr_lo = np;
        } else {
          nps_hi = npart0;
          npr_hi = np;
        }
        np = npr_lo + (npr_hi - npr_lo) / 3;
        test_region = -1;
      } else if (test_region == -1) {
        // The lower bound is raised while trials improve on it. The first that does not hands over
        // to the upper bound, tried from two thirds of the way, 1033 in the same example.
        if (nps_lo < npart0 && npart0 < nreq) {
          nps_lo = npart0;
          npr_lo = np;
          np = np + (npr_hi - np) / 3;
        } else {
          test_region = 1;
          np = npr_lo + 2 * (npr_hi - npr_lo) / 3;
        }
      } else if (test_region == 1) {
        // Without an improvement np stays as it is, which lets the repeated state end the loop.
        if (nreq < npart0 && npart0 < nps_hi) {
          nps_hi = npart0;
          npr_hi = np;
          np = npr_lo + 2 * (npr_hi - npr_lo) / 3;
        }
      }
      if (npart0 == nps_hi) nps_hi_nx = nx;
    }
  }

  if (!exact && (no_spacing || iter >= maxits || nreq < nps_lo || nreq > nps_hi || nps_hi_nx < 1)) {
    fort::write(io::iprint, "(a)",
                " ERROR: set_sphere: Failed to converge to the correct number of particles in the sphere");
    ierr = ierr_not_converged;
  } else {
    // The last trial may have used another nx, so the lattice is filled again: with the exact
    // match if there was one, otherwise with the nx recorded for the upper bound.
    npart0 = place(exact ? final_nx : nps_hi_nx);
    if (npart0 == nreq) {
      fort::write(io::iprint, "(a,I8)", " set_sphere: Iterated to exactly the requested number of ", npart0);
    } else {
      if (nreq - nps_lo < npart0 - nreq) {
        fort::write(io::iprint, "(a,I8,a,F5.2,a)",
                    " set_sphere: The closest number of particles to the requested number is ", nps_lo,
                    ", which is ", 100.0 * (nreq - nps_lo) / nreq, "% than less requested.");
        fort::write(io::iprint, "(a)", " set_sphere: We will not use fewer than the requested number of particles.");
      }
      fort::write(io::iprint, "(a,I8,a,F5.2,a)", " set_sphere: Using ", npart0, " particles, which is ",
                  100.0 * (npart0 - nreq) / nreq, "% more than requested.");
    }
  }
  fort::write(io::iprint, "(a,I10,2a)", " set_sphere: Iterations complete: added ", npart - npin,
              " particles in the ", fort::trim(c_shape));
}

}  // namespace corvane::spherical
