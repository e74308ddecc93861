/*
 * Fills a box with particles on a cubic, close-packed, hcp or random arrangement and can stretch
 * them to a density profile. set_unifdis checks its input, turns the optional cuts into limits
 * held by a placer, and offers it one candidate point after another. The placer rejects points
 * outside the limits, numbers the rest, and stores those the mask selects behind the particles
 * already present. Since the mask sees that running number, the order in which candidates are
 * generated is part of the result.
 */
#include "setup/unifdis.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/random.hpp"

namespace corvane::unifdis {

namespace {

// Keeps an exact fit from gaining a row: width 1 at spacing 0.1 gives int(9.99...) + 1 = 10, where
// a plain division would give 11.
constexpr double almost_one = 0.9999999999999998;  // 1 - 2^-52
constexpr double sqrt3on2 = 0.8660254037844386;
constexpr double sqrt6 = 2.449489742783178;
constexpr double big = std::numeric_limits<double>::max();

constexpr std::string_view fmt1 =
    "(/,1x,16('-'),' particles set on ',i3,2(' x ',i3),' uniform ',a,' lattice ',14('-'))";
constexpr std::string_view fmt2 =
    "(/,1x,13('-'),' particles set on',i6,2(' x',i6),' uniform ',a,' lattice ',14('-'))";
constexpr std::string_view fmtxx = "(3(2x,a,':',1pg12.3,'->',1pg11.3,' '))";
constexpr std::string_view fmtdx = "(3(1x,a,':',1pg12.3,14x))";
constexpr std::string_view fmtdy = "(28x,a,f8.4,14x,a,f8.4)";
constexpr std::string_view fmtnx =
    "(1x,'enforcing periodicity: nx, ny, nz = ',i6,2(' x',i6),',  np = ',i8)";

// A stop on an error: the message on the log and on standard error, then status 1.
[[noreturn]] void stop_with(const std::string& line) {
  fort::write_line(io::iprint, line);
  if (io::iprint != fort::stderr_unit) fort::write_line(fort::stderr_unit, line);
  fort::stop(1);
}

enum class kind { closepacked, cubic, hcp, random, unknown };

kind lattice_kind(std::string_view name) {
  // Trimmed so that a blank-padded name, such as the one set_slab passes, still matches.
  const std::string_view n = fort::trim_view(name);
  if (n == "closepacked") return kind::closepacked;
  if (n == "cubic") return kind::cubic;
  if (n == "hcp" || n == "hexagonal") return kind::hcp;
  if (n == "random") return kind::random;
  return kind::unknown;
}

// The candidate test and the store of the points that pass it.
struct placer {
  fort::cols<double, 4>& xyzh;
  long capacity;
  // ipart is the last used column of xyzh; iparttot counts the points inside the cuts whether or
  // not the mask keeps them.
  int ipart;
  std::int64_t iparttot;
  double rmin2, rmax2, rcylmin2, rcylmax2;
  double ca, cb, cc, ellmin, ellmax;
  mask_func mask;

  // The cuts come before the count, and the count before the mask. With a mask that takes even
  // numbers, ten points inside the cuts raise iparttot by 10 and ipart by 5.
  void offer(double x, double y, double z, double h) {
    const double r2 = x * x + y * y + z * z;
    if (!in_range(r2, rmin2, rmax2)) return;
    const double rcyl2 = x * x + y * y;
    if (!in_range(rcyl2, rcylmin2, rcylmax2)) return;
    const double ell = x * x * ca + y * y * cb + z * z * cc;
    if (!in_range(ell, ellmin, ellmax)) return;
    ++iparttot;
    if (!mask(iparttot)) return;
    ++ipart;
    // Checked before the store, so a full array ends the program instead of being overrun.
    if (ipart > capacity) stop_with(fort::list("ipart > maxp: " + dim::rebuild_hint(dim::maxp_setting, 0)));
    xyzh(1, ipart) = x;
    xyzh(2, ipart) = y;
    xyzh(3, ipart) = z;
    xyzh(4, ipart) = h;
  }
};

void print_banner(int nx, int ny, int nz, std::string_view lattice) {
  const std::string name = fort::trim(lattice);
  // fmt1 has three digits per count, so anything above 999 needs the wider fmt2.
  if (std::max({nx, ny, nz}) > 999) {
    fort::write(io::iprint, fmt2, nx, ny, nz, name);
  } else {
    fort::write(io::iprint, fmt1, nx, ny, nz, name);
  }
}

}  // namespace

bool mask_true(std::int64_t /*ip*/) { return true; }

bool is_closepacked(std::string_view latticetype) { return fort::eq(latticetype, "closepacked"); }

bool is_valid_lattice(std::string_view latticetype) {
  const std::string_view n = fort::trim_view(latticetype);
  return n == "closepacked" || n == "cubic" || n == "hcp" || n == "random";
}

// Counts the rows and layers of a periodic close-packed box, rounded down to whole repeats of 2
// rows and 3 layers. A unit square section at delta = 0.1 gives 12 rows, and 13 layers cut to 12;
// a side with room for a single row gives 0. The periodic branch of set_unifdis uses the same
// rule, so the two must change together.
void get_ny_nz_closepacked(double delta, double ymin, double ymax, double zmin, double zmax, int& ny, int& nz) {
  ny = static_cast<int>((ymax - ymin) * almost_one / (delta * sqrt3on2)) + 1;
  ny = 2 * (ny / 2);
  nz = static_cast<int>((zmax - zmin) * almost_one / (delta * sqrt6 / 3.0)) + 1;
  nz = 3 * (nz / 3);
}

// Both ends belong to the range, and a NaN fails.
bool in_range(double x, double xmin, double xmax) { return x >= xmin && x <= xmax; }

void set_unifdis(std::string_view lattice, int id, int master, double xmin, double xmax, double ymin,
                 double ymax, double zmin, double zmax, double delta, double hfact, int& np,
                 fort::cols<double, 4>& xyzh, bool periodic, const unifdis_opts& opts) {
  const double dxbound = xmax - xmin;
  const double dybound = ymax - ymin;
  const double dzbound = zmax - zmin;
  const int npin = np;
  const bool verbose = opts.verbose.value_or(true);
  const bool centre = opts.centre.value_or(false);
  const bool talk = id == master && verbose;

  // Lattice choice first, then the spacing, the smoothing factor and the box.
  const kind k = lattice_kind(lattice);
  if (k == kind::unknown) {
    const std::string line = fort::list("unknown lattice choice '" + fort::trim(lattice) + "' in set_unifdis");
    if (id == master) {
      fort::write_line(io::iprint, line);
      if (io::iprint != fort::stderr_unit) fort::write_line(fort::stderr_unit, line);
    }
    fort::stop(1);
  }
  auto refuse = [](std::string_view text, std::string_view var, double val) {
    io::msg_opts o;
    o.var = var;
    o.val = val;
    io::fatal("set_unifdis", text, o);
  };
  // Written as negated comparisons so that a NaN is refused too.
  if (!(delta > 0.0)) refuse("lattice spacing must be positive", "delta", delta);
  if (!(hfact > 0.0)) refuse("smoothing-length factor must be positive", "hfact", hfact);
  if (!(dxbound > 0.0)) refuse("box must have xmax > xmin", "xmax-xmin", dxbound);
  if (!(dybound > 0.0)) refuse("box must have ymax > ymin", "ymax-ymin", dybound);
  if (!(dzbound > 0.0)) refuse("box must have zmax > zmin", "zmax-zmin", dzbound);

  // The limits start wide open and the ellipsoid weights at 0, so a cut that was not asked for has
  // no effect. The numbering continues from *nptot when that is given.
  placer pl{xyzh, xyzh.size2(), np, opts.nptot ? *opts.nptot : 0, 0.0, big, 0.0, big, 0.0, 0.0, 0.0, 0.0, big,
            opts.mask ? opts.mask : mask_true};
  if (opts.rmin) pl.rmin2 = *opts.rmin * *opts.rmin;
  if (opts.rmax) pl.rmax2 = *opts.rmax * *opts.rmax;
  if (opts.rcylmin) pl.rcylmin2 = *opts.rcylmin * *opts.rcylmin;
  if (opts.rcylmax) pl.rcylmax2 = *opts.rcylmax * *opts.rcylmax;
  // This cut needs both options. The weights give the surface the value 1, so the inside is 0 to 1
  // and the outside 1 and up.
  if (opts.rellipsoid && opts.in_ellipsoid) {
    const auto& r = *opts.rellipsoid;
    pl.ca = 1.0 / (r[0] * r[0]);
    pl.cb = 1.0 / (r[1] * r[1]);
    pl.cc = 1.0 / (r[2] * r[2]);
    if (*opts.in_ellipsoid) {
      pl.ellmin = 0.0;
      pl.ellmax = 1.0;
    } else {
      pl.ellmin = 1.0;
      pl.ellmax = big;
    }
  }

  switch (k) {
    case kind::cubic: {
      // The count is rounded and the spacing then refitted to the box: width 1 at delta = 0.3
      // gives 3 cells of 0.333. Points sit at cell centres, half a cell from the walls.
      const int nx = static_cast<int>(fort::nint(dxbound / delta));
      const int ny = static_cast<int>(fort::nint(dybound / delta));
      const int nz = static_cast<int>(fort::nint(dzbound / delta));
      const double deltax = dxbound / nx, deltay = dybound / ny, deltaz = dzbound / nz;
      if (talk) {
        print_banner(nx, ny, nz, lattice);
        fort::write(io::iprint, fmtxx, "x", xmin, xmax, "y", ymin, ymax, "z", zmin, zmax);
        fort::write(io::iprint, fmtdx, "dx", deltax, "dy", deltay, "dz", deltaz);
      }
      const double h = hfact * deltax;
      for (int kk = 1; kk <= nz; ++kk) {
        const double z = zmin + (kk - 0.5) * deltaz;
        for (int j = 1; j <= ny; ++j) {
          const double y = ymin + (j - 0.5) * deltay;
          for (int i = 1; i <= nx; ++i) pl.offer(xmin + (i - 0.5) * deltax, y, z, h);
        }
      }
      break;
    }
    case kind::closepacked:
    case kind::hcp: {
      const bool cp = k == kind::closepacked;
      double deltax = delta, deltay = delta * sqrt3on2, deltaz = delta * sqrt6 / 3.0;
      // Alternate rows shift by half a spacing in x, and the next layer by a third of a row in y,
      // which puts its points over the hollows of the layer below.
      const double delx = 0.5 * delta;
      double dely = deltay / 3.0;
      const int nx = static_cast<int>(dxbound * almost_one / deltax) + 1;
      int ny = static_cast<int>(dybound * almost_one / deltay) + 1;
      int nz = static_cast<int>(dzbound * almost_one / deltaz) + 1;
      // A given row or layer count replaces the computed one for the close-packed lattice only;
      // zero or negative values are ignored.
      if (cp && opts.npy && *opts.npy > 0) ny = *opts.npy;
      if (cp && opts.npz && *opts.npz > 0) nz = *opts.npz;
      // Widened before multiplying, so that the product of three int counts is formed in 64 bits.
      std::int64_t npnew = static_cast<std::int64_t>(nx) * ny * nz;
      if (talk) {
        print_banner(nx, ny, nz, lattice);
        fort::write(io::iprint, fmtxx, "x", xmin, xmax, "y", ymin, ymax, "z", zmin, zmax);
        fort::write(io::iprint, fmtdx, "dx", deltax, "dy", deltay, "dz", deltaz);
        fort::write(io::iprint, fmtdy, "dy/dx: ", deltay / deltax, " dz/dx: ", deltaz / deltax);
      }
      if (periodic) {
        // The pattern continues across a periodic wall only after whole repeats: 2 rows, and 3
        // layers when close-packed or 2 for hcp. The spacings are then refitted to the box. In a
        // unit cube at delta = 0.1, 13 close-packed layers become 12 and deltaz goes from 0.0816
        // to 0.0833.
        ny = 2 * (ny / 2);
        if (cp) {
          nz = 3 * (nz / 3);
          // A caller that fixes npy keeps the x spacing it asked for.
          if (!opts.npy) deltax = dxbound / nx;
        } else {
          nz = 2 * (nz / 2);
          deltax = dxbound / nx;
        }
        deltay = dybound / ny;
        deltaz = dzbound / nz;
        if (cp) dely = deltay / 3.0;
        npnew = static_cast<std::int64_t>(nx) * ny * nz;
        if (talk) {
          fort::write(io::iprint, fmtnx, nx, ny, nz, npnew);
          fort::write(io::iprint, fmtdx, "dx", deltax, "dy", deltay, "dz", deltaz);
          if (cp) {
            fort::write(io::iprint, fmtdy, "dy/dx: ", deltay / deltax, " dz/dx: ", deltaz / deltax);
          } else {
            fort::write_list(io::iprint, "boundary check: (1. if lattice is periodic across boundaries)",
                             (deltay / deltax) / sqrt3on2, (deltaz / deltax) / (sqrt6 / 3.0));
          }
        }
      }
      // Where nx spacings fill the width, rows start alternately a quarter and three quarters of a
      // spacing from xmin, which leaves the mirrored gaps at xmax.
      double xstart = xmin + 0.5 * delx, ystart = ymin + 0.5 * dely, zstart = zmin + 0.5 * deltaz;
      // Starts half the lattice extent below the middle of the box, so the pattern is laid out
      // about the centre of a sphere cut from it.
      if (cp && centre) {
        xstart = 0.5 * (xmin + xmax) - 0.5 * nx * deltax;
        ystart = 0.5 * (ymin + ymax) - 0.5 * ny * deltay;
        zstart = 0.5 * (zmin + zmax) - 0.5 * nz * deltaz;
      }
      const double h = hfact * deltax;
      std::array<double, 3> pmin{big, big, big}, pmax{-big, -big, -big};
      int i = 1, j = 1, kk = 1;
      // i runs fastest, then j, then kk; this order fixes the numbers the mask sees.
      for (std::int64_t l = 1; l <= npnew; ++l) {
        double xshift = 0.0, yshift = 0.0;
        const bool jeven = j % 2 == 0;
        if (cp) {
          // Layers repeat in threes: kk = 1, 4, 7 stay in place, 2, 5, 8 move by dely and 3, 6, 9
          // by twice that. The second kind also swaps which rows move by delx.
          switch (kk % 3) {
            case 1:
              if (jeven) xshift = delx;
              break;
            case 2:
              yshift = dely;
              if (!jeven) xshift = delx;
              break;
            default:
              yshift = 2.0 * dely;
              if (jeven) xshift = delx;
              break;
          }
        } else if (kk % 2 == 1) {
          if (jeven) xshift = delx;
        } else {
          yshift = dely;
          if (!jeven) xshift = delx;
        }
        const double x = xstart + xshift + (i - 1) * deltax;
        const double y = ystart + yshift + (j - 1) * deltay;
        const double z = zstart + (kk - 1) * deltaz;
        // The extent is taken before the cuts, so it describes the whole lattice.
        if (!cp) {
          pmin = {std::min(pmin[0], x), std::min(pmin[1], y), std::min(pmin[2], z)};
          pmax = {std::max(pmax[0], x), std::max(pmax[1], y), std::max(pmax[2], z)};
        }
        pl.offer(x, y, z, h);
        if (++i > nx) {
          i = 1;
          if (++j > ny) {
            j = 1;
            ++kk;
          }
        }
      }
      if (!cp && talk) {
        fort::write_list(io::iprint, "part boundaries", pmin[0], pmax[0], pmin[1], pmax[1], pmin[2], pmax[2]);
        fort::write_list(io::iprint, "part spacing with the edges of the box ", "x", (pmin[0] - xmin) / deltax,
                         (xmax - pmax[0]) / deltax, "y", (pmin[1] - ymin) / deltay, (ymax - pmax[1]) / deltay,
                         "z", (pmin[2] - zmin) / deltaz, (zmax - pmax[2]) / deltaz);
      }
      break;
    }
    case kind::random: {
      std::int32_t iseed = opts.inputiseed.value_or(default_seed);
      if (talk) {
        fort::write(io::iprint, "(/,1x,89('-'))");
        fort::write_list(io::iprint, "random seed = ", iseed);
      }
      // Here delta only sets the number of candidates and the smoothing length: a unit cube at 0.1
      // draws 1000 points.
      const std::int64_t nx = fort::nint(dxbound / delta);
      const std::int64_t ny = fort::nint(dybound / delta);
      const std::int64_t nz = fort::nint(dzbound / delta);
      const std::int64_t npnew = nx * ny * nz;
      const double h = hfact * delta;
      for (std::int64_t l = 1; l <= npnew; ++l) {
        // Three draws per candidate, kept or not, so later points do not depend on the cuts.
        const double x = xmin + random::ran2(iseed) * dxbound;
        const double y = ymin + random::ran2(iseed) * dybound;
        const double z = zmin + random::ran2(iseed) * dzbound;
        pl.offer(x, y, z, h);
      }
      if (talk) fort::write_list(io::iprint, pl.ipart, "particles set in uniform random distribution");
      break;
    }
    case kind::unknown:
      break;
  }

  np = pl.ipart;
  if (opts.nptot) *opts.nptot = pl.iparttot;
  if (talk) fort::write(io::iprint, "(1x,89('-'),/)");

  if (opts.rhofunc) {
    const int icoord = (opts.dir && *opts.dir >= 1 && *opts.dir <= 3) ? *opts.dir : 1;
    const int igeom = opts.geom.value_or(1);
    // The limits have to belong to the stretched coordinate, so Cartesian y and z replace the x
    // limits; other systems use xmin and xmax.
    double lo = xmin, hi = xmax;
    if (igeom == 1 && icoord == 2) {
      lo = ymin;
      hi = ymax;
    } else if (igeom == 1 && icoord == 3) {
      lo = zmin;
      hi = zmax;
    }
    int ierr = 0;
    stretchmap::set_density_profile(np, xyzh, lo, hi,
                                    {.rhofunc = opts.rhofunc, .start = npin, .geom = igeom, .coord = icoord,
                                     .verbose = talk, .err = &ierr});
    // Only positive codes are passed on; the -1 that stretch mapping gives for unconverged
    // particles does not reach opts.err.
    if (ierr > 0 && opts.err) *opts.err = ierr;
  }
}

}  // namespace corvane::unifdis
