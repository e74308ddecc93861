// Reshaping a grown dust population: one-fluid dust turned into dust particles, and dust
// particles of many grain sizes sorted into logarithmic size bins, one particle type each.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "main/checkconserved.hpp"
#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/growth.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/table_utils.hpp"
#include "main/units.hpp"

namespace corvane::growth {

namespace {

constexpr int nbinmax = 25;      // most size bins
constexpr int npartmin = 50;     // fewest particles a bin may keep
constexpr double tolm = 1.0e-5;  // relative tolerance of the dust-mass check
constexpr int maxmerge = 50;     // merge passes
constexpr int ibinfile = 41;     // unit of bin_distrib.dat
constexpr const char* binfile = "bin_distrib.dat";
// Bins the particle store can hold: one dust species per entry of the per-species arrays and
// one particle type per bin from the dust type up.
constexpr int nbin_capacity = std::min({nbinmax, dim::maxdusttypes, part::maxtypes - part::idust + 1});

int type_of(int i) { return part::iamtype(part::iphase(i)); }

// Moves particle i from its dust type to type tnew, with the counts.
void change_type(int i, int tnew) {
  part::npartoftype(type_of(i)) -= 1;
  part::npartoftype(tnew) += 1;
  part::iphase(i) = part::isetphase(tnew, part::iactive(part::iphase(i)));
}

}  // namespace

void convert_to_twofluid(int& npart, fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu,
                         fort::arr<double, 8>& massoftype, fort::arr<std::int32_t, 8>& npartoftype, int np_ratio,
                         double dust_to_gas) {
  constexpr const char* where = "convert_to_twofluid";
  if (np_ratio < 1) io::fatal(where, "np_ratio must be at least 1", {.var = "np_ratio", .ival = np_ratio});
  const int ngas = npartoftype(part::igas);
  const int ndust = ngas / np_ratio;
  // the gas gives up all its dust below, so the dust must go to at least one new particle
  if (ngas > 0 && ndust == 0) {
    io::fatal(where, "np_ratio above the gas particle count leaves no particle to carry the dust",
              {.var = "np_ratio", .ival = np_ratio});
  }
  const int nold = npart;
  const int nnew = nold + ndust;  // the dust particles follow the particles already there
  if (nnew > xyzh.size2() || nnew > vxyzu.size2() || nnew > part::iphase.size()) {
    io::fatal(where, "no room in the particle arrays for the new dust particles", {.var = "npart", .ival = nnew});
  }
  const int nread = std::max(ngas, nold);  // the parents and the gas particles
  if (part::dustfrac.size2() < nread || part::deltav.size2() < nread) {
    io::fatal(where, "one-fluid dust fractions and velocities are not stored");
  }
  // the new dust particle's smoothing length needs dust in its parent and the gas's needs gas
  // left: check every particle before anything changes
  if (!(dust_to_gas > 0.0)) {
    io::fatal(where, "dust-to-gas ratio must be positive", {.var = "dust_to_gas", .val = dust_to_gas});
  }
  for (int i = 1; i <= ndust; ++i) {
    const int k = np_ratio * i;
    if (!(part::dustfrac(1, k) > 0.0)) {
      io::fatal(where, "a new dust particle needs dust in its parent",
                {.i = k, .var = "dustfrac", .val = part::dustfrac(1, k)});
    }
  }
  for (int i = 1; i <= nold; ++i) {
    if (type_of(i) != part::igas) continue;
    const double eps = part::dustfrac(1, i);
    if (!(eps >= 0.0 && eps < 1.0)) {
      io::fatal(where, "dust fraction of a gas particle outside [0,1)", {.i = i, .var = "dustfrac", .val = eps});
    }
  }
  part::ndustlarge = 1;
  npart = nnew;

  for (int i = 1; i <= ndust; ++i) {
    const int j = nold + i;
    const int k = np_ratio * i;
    const double eps = part::dustfrac(1, k);
    for (int c = 1; c <= 3; ++c) xyzh(c, j) = xyzh(c, k);
    xyzh(4, j) = std::cbrt(np_ratio * dust_to_gas / eps) * xyzh(4, k);
    for (int c = 1; c <= 3; ++c) vxyzu(c, j) = vxyzu(c, k) + (1.0 - eps) * part::deltav(c, k);
    if (part::dustprop.size2() >= j) {
      for (int c = 1; c <= 2; ++c) part::dustprop(c, j) = part::dustprop(c, k);
    }
    if (part::dustgasprop.size2() >= j) {
      for (int c = 1; c <= 4; ++c) part::dustgasprop(c, j) = part::dustgasprop(c, k);
    }
    if (part::vrelvf.size() >= j) part::vrelvf(j) = part::vrelvf(k);
    part::set_particle_type(j, part::idust);
  }
  // the gas gives up its dust after the dust particles were built from its old values
  for (int i = 1; i <= npart; ++i) {
    if (type_of(i) != part::igas) continue;
    const double eps = part::dustfrac(1, i);
    xyzh(4, i) *= std::pow(1.0 - eps, -1.0 / 3.0);
    for (int c = 1; c <= 3; ++c) vxyzu(c, i) -= eps * part::deltav(c, i);
  }
  part::ndustsmall = 0;
  options::use_dustfrac = false;
  npartoftype(part::idust) = ndust;
  massoftype(part::idust) = dust_to_gas * massoftype(part::igas) * np_ratio;
}

void bin_to_multi(int bins_per_dex, bool& force_smax, double smax_user, bool verbose) {
  const int iprint = io::iprint;
  const int npart = part::npart;
  const double code_to_mum = units::udist * 1.0e4;
  if (part::dustprop.size2() < npart) io::fatal("bin_to_multi", "grain sizes are not stored for the particles");

  double densmax = 0.0;
  double sizemax_all = 0.0;
  for (int i = 1; i <= npart; ++i) {
    sizemax_all = std::max(sizemax_all, part::dustprop(1, i));
    densmax = std::max(densmax, part::dustprop(2, i));
  }
  part::graindens.fill(densmax);

  double smax = 0.0;
  double smin = 1.0e26;
  int nfound = 0;
  for (int i = 1; i <= npart; ++i) {
    if (type_of(i) != part::idust || part::isdeadh(part::xyzh(4, i))) continue;
    smax = std::max(smax, part::dustprop(1, i));
    smin = std::min(smin, part::dustprop(1, i));
    ++nfound;
  }
  if (nfound == 0) {
    io::warning("bin_to_multi", "no dust particles to bin");
    return;
  }
  const bool init = smax == smin;

  if (force_smax && smax_user > sizemax_all * units::udist) {
    force_smax = false;
    fort::write_list(iprint, "Overruled force_smax from T to F");
  }
  if (init) {
    fort::write_list(iprint, "Detected initial condition, restraining nbins = 1");
    part::grainsize(std::max(part::ndusttypes, 1)) = smax;
    return;
  }

  // logarithmic bins need positive sizes, and a user's upper edge above the smallest grain
  if (!(smin > 0.0)) {
    io::fatal("bin_to_multi", "grain sizes must be positive to bin them", {.var = "smin", .val = smin});
  }
  if (force_smax && !(smax_user > smin * units::udist)) {
    force_smax = false;
    fort::write_list(iprint, "Overruled force_smax from T to F");
  }

  const double sedge = force_smax ? smax_user / units::udist : smax;
  // the count is held within 1..nbinmax before it becomes an integer
  const double nbins_real = bins_per_dex * (std::log10(sedge) - std::log10(smin)) + 1.0;
  int nbins = nbins_real >= nbinmax ? nbinmax : nbins_real >= 1.0 ? static_cast<int>(nbins_real) : 1;
  if (nbins > nbin_capacity) {
    io::warning("bin_to_multi", "size bins limited to the dust species the particle store holds",
                {.var = "nbins", .ival = nbins});
    nbins = nbin_capacity;
  }
  part::ndusttypes = nbins;
  part::ndustlarge = nbins;
  const int n = nbins;
  fort::write(iprint, "(a,f10.1,a,f10.1,a,i3,a)", "Binning sizes between ", smin * code_to_mum, " (µm) and ",
              sedge * code_to_mum, " (µm) in ", n, " bins");

  // bin edges grid(1..n+1), the end points exact
  std::vector<double> grid(static_cast<std::size_t>(n + 1));
  table_utils::logspace(grid, smin, sedge);
  grid.front() = smin;
  grid.back() = sedge;
  const auto g = [&grid](int k) -> double& { return grid[static_cast<std::size_t>(k - 1)]; };
  for (int k = 1; k <= n; ++k) part::grainsize(k) = std::sqrt(g(k) * g(k + 1));

  const int ndustold = part::npartoftype(part::idust);
  const double mdustold = ndustold * part::massoftype(part::idust);

  // bin k spans grid(k) <= s < grid(k+1); the last bin also holds its upper edge (where the
  // largest grain sits) and any grain above a user's upper edge; bin 1 keeps the dust type
  for (int i = 1; i <= npart; ++i) {
    if (type_of(i) != part::idust || part::isdeadh(part::xyzh(4, i))) continue;
    const double s = part::dustprop(1, i);
    int kbin = n;
    for (int k = 1; k < n; ++k) {
      if (g(k) <= s && s < g(k + 1)) {
        kbin = k;
        break;
      }
    }
    if (kbin > 1) change_type(i, part::idust + kbin - 1);
  }

  const auto sparse_bin = [] {
    for (int t = part::idust; t <= part::idust + part::ndusttypes - 1; ++t) {
      if (part::npartoftype(t) < npartmin) return true;
    }
    return false;
  };
  int imerge = 0;
  while (part::ndusttypes > 1 && sparse_bin()) {
    merge_bins(npart, grid, npartmin);
    ++imerge;
    if (imerge > maxmerge) {
      io::fatal("bin merging", "merging number of iterations exceeded limit", {.var = "imerge", .ival = imerge});
    }
  }

  bool to_file = false;
  if (verbose) {
    to_file = fort::open(ibinfile, binfile, {.stat = fort::status::replace, .act = fort::action::write}) == 0;
    if (!to_file) io::error("bin_to_multi", "cannot create bin_distrib.dat");
  }
  fort::write(iprint, "(a3,a1,a10,a1,a10,a1,a10,a5,a6)", "Bin #", "|", "s_min", "|", "s", "|", "s_max", "|==>",
              "npart");
  double mdustnew = 0.0;
  for (int t = part::idust; t <= part::idust + part::ndusttypes - 1; ++t) {
    const int k = t - part::idust + 1;
    fort::write(iprint, "(i3,a1,f10.1,a1,f10.1,a1,f10.1,a5,i6)", k, "|", g(k) * code_to_mum, "|",
                part::grainsize(k) * code_to_mum, "|", g(k + 1) * code_to_mum, "|==>", part::npartoftype(t));
    if (t != part::idust) part::massoftype(t) = part::massoftype(part::idust);
    checkconserved::mdust_in(k) = part::npartoftype(t) * part::massoftype(t);
    mdustnew += checkconserved::mdust_in(k);
    if (to_file) {
      fort::write_list(ibinfile, k, g(k) * code_to_mum, part::grainsize(k) * code_to_mum, g(k + 1) * code_to_mum,
                       part::npartoftype(t));
    }
  }
  if (to_file && fort::close(ibinfile) != 0) io::error("bin_to_multi", "cannot write bin_distrib.dat");

  int nnew = 0;
  for (int t = part::idust; t <= part::maxtypes; ++t) nnew += part::npartoftype(t);
  if (nnew != ndustold) {
    fort::write_list(iprint, "ERROR! npartoftype not conserved");
    fort::write_list(iprint, nnew, " <-- new vs. old --> ", ndustold);
  }
  if (std::abs(mdustold - mdustnew) / mdustold > tolm) {
    fort::write_list(iprint, "ERROR! total dust mass not conserved");
    fort::write_list(iprint, mdustnew, " <-- new vs. old --> ", mdustold);
  }
}

void merge_bins(int npart, std::vector<double>& grid, int npartmin_in) {
  const int n = part::ndusttypes;
  // two bins at least to merge, and no more than the store's dust species and types hold
  if (n < 2 || n > nbin_capacity || static_cast<int>(grid.size()) < n + 1) return;
  const int tlast = part::idust + n - 1;
  const auto g = [&grid](int k) -> double& { return grid[static_cast<std::size_t>(k - 1)]; };
  int tmerge = 0;
  for (int t = tlast; t >= part::idust; --t) {
    if (part::npartoftype(t) < npartmin_in) {
      tmerge = t;
      break;
    }
  }
  if (tmerge == 0) return;
  const int ibin = tmerge - part::idust + 1;
  const int nmerge = part::npartoftype(tmerge);

  if (tmerge == part::idust) {
    // forward: the first two bins join in the dust type, the higher bins move down one
    fort::write_list(io::iprint, "Merging bin number ", ibin, " forward");
    const int ntarget = part::npartoftype(part::idust + 1);
    for (int i = 1; i <= npart; ++i) {
      const int t = type_of(i);
      if (t > part::idust && t <= tlast) change_type(i, t - 1);
    }
    part::grainsize(1) = (nmerge * part::grainsize(1) + ntarget * part::grainsize(2)) / (nmerge + ntarget);
    for (int k = 2; k <= n - 1; ++k) part::grainsize(k) = part::grainsize(k + 1);
    for (int k = 2; k <= n; ++k) g(k) = g(k + 1);
    part::massoftype(tlast) = 0.0;
    checkconserved::mdust_in(n) = 0.0;
    part::graindens(n) = 0.0;
    g(n + 1) = 0.0;
  } else {
    // backward: the bin joins the one below; higher bins move down one type, bin and edge,
    // so that the bins stay contiguous when a middle bin is merged
    fort::write_list(io::iprint, "Merging bin number ", ibin, " backward");
    const int ntarget = part::npartoftype(tmerge - 1);
    for (int i = 1; i <= npart; ++i) {
      const int t = type_of(i);
      if (t >= tmerge && t <= tlast) change_type(i, t - 1);
    }
    part::massoftype(tmerge) = 0.0;
    checkconserved::mdust_in(ibin) = 0.0;
    part::graindens(ibin) = 0.0;
    part::grainsize(ibin - 1) =
        (ntarget * part::grainsize(ibin - 1) + nmerge * part::grainsize(ibin)) / (nmerge + ntarget);
    for (int k = ibin; k <= n; ++k) g(k) = g(k + 1);
    if (ibin < n) {
      for (int k = ibin; k <= n - 1; ++k) {
        part::grainsize(k) = part::grainsize(k + 1);
        part::graindens(k) = part::graindens(k + 1);
        checkconserved::mdust_in(k) = checkconserved::mdust_in(k + 1);
        part::massoftype(part::idust + k - 1) = part::massoftype(part::idust + k);
      }
      part::massoftype(tlast) = 0.0;
      checkconserved::mdust_in(n) = 0.0;
      part::graindens(n) = 0.0;
      g(n + 1) = 0.0;
    }
  }
  part::ndusttypes = n - 1;
  part::ndustlarge = part::ndusttypes;
}

}  // namespace corvane::growth
