// Block timestep bins: the bin of a required step, the due particles, changes of the
// deepest bin and of dtmax, the record of the limiting condition, and the reports.
#include "main/utils_indtimesteps.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mpiutils.hpp"
#include "main/part.hpp"

namespace corvane::timestep_ind {

namespace {

constexpr double dlog2 = 1.4426950408889634;        // 1/ln 2
constexpr double vsmall = fort::epsilon8;            // 2^-52
constexpr float twoepsilon = 2.0f * fort::epsilon4;  // 2^-22
using fort::tiny8;

// The 64-bit result leaves room for one bin beyond the deepest and for products with the step
// fraction. k must lie between 0 and 62, so callers check that a bin is not above nbinmax before
// shifting by the difference.
constexpr std::int64_t pow2(int k) { return std::int64_t{1} << k; }

// Smallest s with 2^s >= n, for n >= 1.
int ceil_log2(std::int64_t n) {
  int s = 0;
  while (pow2(s) < n) ++s;
  return s;
}
// Largest s with 2^s <= n, for n >= 1.
int floor_log2(std::int64_t n) {
  int s = 0;
  while (pow2(s + 1) <= n) ++s;
  return s;
}

// Fills a column from scratch, with the step's midpoint counted from time. decrease_dtmax uses it
// only for bins that have no old column to take over, since copied columns must keep their own
// ittwas.
void set_bin_column(bin_table& ibin_dts, int b, double dtmax, double time) {
  const double dtb = get_dt(dtmax, static_cast<std::int8_t>(b));
  ibin_dts(b)(itdt) = dtb;
  ibin_dts(b)(ithdt) = 0.5 * dtb;
  ibin_dts(b)(itdt1) = 1.0 / dtb;
  ibin_dts(b)(ittwas) = time + 0.5 * dtb;
}

}  // namespace

// Particles may move to a shorter step at once but to a longer one only bin by bin and at matching
// times. With dtmax = 1 and dti = 0.3, log2(2/0.3) = 2.7 is cut to bin 2, whose step 0.25 fits
// into dti.
void get_newbin(double dti, double dtmax, std::int8_t& ibini, const get_newbin_opts& opts) {
  const bool allow_decrease = opts.allow_decrease.value_or(true);
  const bool limit_maxbin = opts.limit_maxbin.value_or(true);
  long n = 0;
  if (dti > dtmax) {
    n = 0;
  } else if (dti < tiny8) {
    // Zero and negative steps end here too, which keeps them out of the division and the logarithm
    // below.
    n = maxbins;
  } else {
    // the bin's step dtmax/2^n lies between dti/2 and dti; the order of the operations
    // decides the rounding at exact powers of two and is kept
    n = fort::ftrunc_sat<long>(std::log((dtmax + dtmax) / dti) * dlog2 - vsmall);
  }
  if (n > maxbins && limit_maxbin) {
    if (opts.dtchar) {
      fort::write(io::iprint, "(a,Es16.7)", "get_newbin: dt_ibin(0)   = ", dtmax);
      fort::write(io::iprint, "(a,Es16.7)", "get_newbin: dt_ibin(max) = ", dtmax / static_cast<double>(pow2(maxbins - 1)));
      fort::write(io::iprint, "(2a)", "get_newbin: dt = ", *opts.dtchar);
    }
    io::fatal("get_newbin", "step too small: bin would exceed maximum", {.var = "dt", .val = dti});
  }
  // The result is stored in 8 bits. Without limit_maxbin n can exceed maxbins, so it is held at
  // the largest value the type can take.
  n = std::clamp<long>(n, 0, std::numeric_limits<std::int8_t>::max());
  const int nbmax = nbinmax;
  if (ibini < n) {
    ibini = static_cast<std::int8_t>(n);
  } else if (ibini > n && allow_decrease && ibini <= nbmax && istepfrac % pow2(nbmax - ibini + 1) == 0) {
    ibini = static_cast<std::int8_t>(ibini - 1);
  }
}

// Keeps the position within dtmax when the number of bins changes: 3 of 8 smallest steps become 6
// of 16 when one bin is added. Only istepfrac_io and dt are updated; the shared nbinmax is left to
// the caller.
void change_nbinmax(std::int8_t nbinmax_new, std::int8_t nbinmaxprev, int& istepfrac_io, double dtmax, double& dt) {
  const bool verbose = io::id == io::master && io::iverbose > 1;
  if (verbose) {
    fort::write(io::iprint, "(1x,45('*'))");
    fort::write_list(io::iprint, "* current step fraction = ", istepfrac_io, " / ",
                     static_cast<std::int32_t>(pow2(std::clamp<int>(nbinmaxprev, 0, maxbins))));
  }
  // This check has to precede the shifts below, which depend on the new bin number.
  if (nbinmax_new > maxbins) {
    io::fatal("change_nbinmax", "step too small: maximum number of timestep bins (30) exceeded");
  }
  if (nbinmax_new > nbinmaxprev) {
    istepfrac_io = static_cast<int>(istepfrac_io * pow2(nbinmax_new - nbinmaxprev));
  } else if (nbinmax_new < nbinmaxprev) {
    const auto d = static_cast<std::int32_t>(pow2(nbinmaxprev - nbinmax_new));
    // Removing bins is possible only at a time the coarser steps can express: 6 of 16 becomes 3 of
    // 8, but 3 of 8 has no counterpart in quarters and stops the run.
    if (istepfrac_io % d != 0) {
      fort::write_list(io::iprint, "error: istepfrac not multiple of ", d, " when changing nbinmax from ", nbinmaxprev,
                       "->", nbinmax_new);
      io::die();
    }
    istepfrac_io /= d;
  }
  // dt is the step of the deepest bin, the smallest one in use.
  dt = dtmax / static_cast<double>(pow2(nbinmax_new));
  if (verbose) {
    fort::write_list(io::iprint, "* number of timestep bins old = ", nbinmaxprev, ", new = ", nbinmax_new);
    fort::write_list(io::iprint, "* new istepfrac = ", istepfrac_io, " / ", static_cast<std::int32_t>(pow2(nbinmax_new)));
    fort::write(io::iprint, "(1x,45('*'))");
  }
}

void set_active_particles(int npart, int& nactive, int& nalive, fort::vec<std::int8_t>& iphase,
                          fort::vec<std::int8_t>& ibin, const fort::cols<double, 4>& xyzh) {
  const int nbmax = nbinmax;
  const int isf = istepfrac;
  int nact = 0, nliv = 0;
  // A bin that is too deep is only recorded inside the parallel loop, through the max reduction,
  // and reported once afterwards.
  int ibin_bad = std::numeric_limits<int>::min();  // largest bin above nbinmax, if any
#pragma omp parallel for default(none) shared(npart, iphase, ibin, xyzh, nbmax, isf) \
    schedule(guided, 10) reduction(+ : nact, nliv) reduction(max : ibin_bad)
  for (int i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    const int itype = part::iamtype(iphase(i));
    // Boundary particles are held in the longest step, so they are active only when istepfrac is a
    // multiple of 2^nbinmax.
    if (itype == part::iboundary) ibin(i) = 0;
    // This must come before the activity test, where a bin above nbmax would give a negative
    // shift.
    if (ibin(i) > nbmax) {
      ibin_bad = std::max<int>(ibin_bad, ibin(i));
      continue;
    }
    // A bin is due when its step, counted in smallest steps, divides the step fraction. With
    // nbinmax = 3 and istepfrac = 4, bins 1, 2 and 3 are due, while bin 0 needs a multiple of 8.
    const bool active = isf % pow2(nbmax - ibin(i)) == 0;
    iphase(i) = part::isetphase(itype, active);
    ++nliv;
    if (active) ++nact;
  }
  if (ibin_bad > nbmax) {
    fort::write_list(io::iprint, "ERROR in timesteps: ibin = ", static_cast<std::int8_t>(ibin_bad),
                     " nbinmax = ", nbinmax);
    io::fatal("set_active_particles", "timestep bin exceeds max bins");
  }
  nactive = nact;
  nalive = nliv;
  ibinnow = nbinmax;
  // Finds the shallowest bin that is due, by the same rule as the loop above: istepfrac = 4 with
  // nbinmax = 3 stops at k = 2 and gives bin 1. An odd fraction finds no k and keeps the deepest
  // bin.
  for (int k = nbmax; k >= 1; --k) {
    if (isf % pow2(k) == 0) {
      ibinnow = static_cast<std::int8_t>(nbmax - k);
      break;
    }
  }
  // The counts are not summed over processes, so the flag describes the local particles; it is
  // also true when none are alive.
  part::all_active = nalive == nactive;
}

void init_ibin(int npart, double dtmax) {
  auto& dt_in = part::dt_in;
  auto& ibin = part::ibin;
  auto& ibin_old = part::ibin_old;
#pragma omp parallel for default(none) shared(npart, dtmax, dt_in, ibin, ibin_old) schedule(static)
  for (int i = 1; i <= npart; ++i) {
    // Written as a negation so that a step that is not a number is skipped as well. Skipped
    // particles keep the bins they had.
    if (!(dt_in(i) > twoepsilon)) continue;
    const double dti = dt_in(i);
    for (int b = 0; b <= maxbins - 1; ++b) {
      // Bin steps shrink with b, so the last bin that passes is kept and the first failure ends
      // the search. A step of 0.25 with dtmax = 1 gets bin 2; the tolerance allows for
      // single-precision rounding. A step clearly above dtmax fails at once and leaves the bins
      // unchanged.
      if (dti < dtmax / static_cast<double>(pow2(b)) + static_cast<double>(twoepsilon)) {
        ibin(i) = static_cast<std::int8_t>(b);
        ibin_old(i) = static_cast<std::int8_t>(b);
      } else {
        break;
      }
    }
  }
}

double get_dt(double dtmax, std::int8_t ibini) {
  // Within this range the power of two fits a 32-bit integer. Other bins go through ldexp, which
  // also accepts negative ones: bin -1 gives twice dtmax.
  if (ibini >= 0 && ibini <= maxbins) return dtmax / static_cast<double>(static_cast<std::int32_t>(pow2(ibini)));
  return std::ldexp(dtmax, -ibini);
}

// Uses the sign convention of check_dtmax_for_decrease: a positive factor divides dtmax, a
// negative one multiplies it. Bins shift the opposite way so that steps survive: dtmax = 8 with
// factor 4 becomes 2, and a particle in bin 3 moves to bin 1, with a step of 1 both before and
// after.
void decrease_dtmax(int npart, int nbins, double time, int dtmax_ifactor, double& dtmax, fort::vec<std::int8_t>& ibin,
                    fort::vec<std::int8_t>& ibin_wake, [[maybe_unused]] fort::vec<std::int8_t>& ibin_sts,
                    bin_table& ibin_dts) {
  const int f = dtmax_ifactor;
  // a factor of 1 or -1 keeps dtmax, so it changes nothing either
  if (f >= -1 && f <= 1) return;
  nbins = std::clamp(nbins, 0, maxbins);
  int s = 0;  // bin shift: new bin = old bin - s
  if (f > 0) {
    // a shorter dtmax: shifting by floor(log2 f) keeps every particle's step no longer than
    // it was (exactly the same when f is a power of two)
    s = floor_log2(f);
  } else {
    // Rounding up keeps steps from growing: a factor of -3 gives k = 2, so a step becomes 3/4 of
    // what it was. The 64-bit cast makes the negation valid for every int.
    const int k = ceil_log2(-static_cast<std::int64_t>(f));
    int deepest = nbinmax;
#pragma omp parallel for default(none) shared(npart, ibin, ibin_wake) schedule(static) reduction(max : deepest)
    for (int i = 1; i <= npart; ++i) deepest = std::max({deepest, int{ibin(i)}, int{ibin_wake(i)}});
    // Checked before anything is written, so a refused increase leaves dtmax, the bins and the
    // table as they were.
    if (deepest + k > nbins) {
      io::warning("decrease_dtmax", "dtmax not increased: timestep bins would exceed maximum",
                  {.var = "ibin", .ival = deepest + k});
      return;
    }
    s = -k;
  }

  if (f > 0) {
    dtmax = dtmax / f;
    // Each column is read from s places further up, so the ascending order reads it before it is
    // overwritten. The deepest columns then have no source and are computed anew, all of them if s
    // exceeds nbins.
    for (int b = 0; b <= nbins - s; ++b) ibin_dts(b) = ibin_dts(b + s);
    for (int b = std::max(nbins - s + 1, 0); b <= nbins; ++b) set_bin_column(ibin_dts, b, dtmax, time);
  } else {
    dtmax = static_cast<double>(-f) * dtmax;
    const int k = -s;
    // Here the sources lie below the targets, so the copy must run downwards: with k = 1, column 3
    // takes column 2 before column 2 takes column 1. The first k columns are new, longer steps.
    for (int b = nbins; b >= k; --b) ibin_dts(b) = ibin_dts(b - k);
    for (int b = 0; b <= k - 1; ++b) set_bin_column(ibin_dts, b, dtmax, time);
  }

#pragma omp parallel for default(none) shared(npart, ibin, ibin_wake, s) schedule(static)
  for (int i = 1; i <= npart; ++i) {
    // Bins that would become negative had steps longer than the new dtmax, so they stop at 0: with
    // s = 2, bin 3 becomes 1 and bin 1 becomes 0.
    ibin(i) = static_cast<std::int8_t>(std::max(ibin(i) - s, 0));
    ibin_wake(i) = static_cast<std::int8_t>(std::max(ibin_wake(i) - s, 0));
  }
  // The deepest bin moves with the particles, otherwise the activity tests against nbinmax would
  // use the wrong step lengths.
  nbinmax = static_cast<std::int8_t>(std::max(nbinmax - s, 0));
}

// Called in turn for each candidate condition of a step. The first whose dtopt equals dti is
// booked and clears dtcheck, so later calls do nothing and the order of the calls settles ties.
void check_dtmin(bool& dtcheck, double dti, double dtopt, double dtrat, int& ndtopt, double& dtoptfacmean,
                 double& dtoptfacmax, std::string& dtchar_out, std::string_view dtchar_in) {
  if (!dtcheck || !(std::abs(dti - dtopt) < tiny8)) return;
  dtcheck = false;
  ndtopt += 1;
  // Despite its name this is a running sum, to be divided by ndtopt for the mean.
  dtoptfacmean += dtrat;
  dtoptfacmax = std::max(dtoptfacmax, dtrat);
  // The name is fitted to the current length of dtchar_out, so the caller has to pass a string
  // that already has the wanted width.
  dtchar_out = fort::fixed(dtchar_in, dtchar_out.size());
}

// Reports ------------------------------------------------------------------------------

void update_time_per_bin(float dtcpu, int istepfrac_in, std::int8_t nbinmax_in, fort::arr<float, maxbins + 1, 0>& timeperbin,
                         int& inbin) {
  int k = 0;
  for (int m = nbinmax_in; m >= 0; --m) {
    if (istepfrac_in % pow2(m) == 0) {
      k = m;
      break;
    }
  }
  // The time of a step is booked to the shallowest bin that was due, as ibinnow does it: step 6
  // with nbinmax = 3 is divisible by 2 but not by 4, so k = 1 and the bin is 2. The search
  // includes m = 0, which always matches.
  inbin = nbinmax_in - k;
  timeperbin(inbin) += dtcpu;
}

void print_dtlog_ind(int iprint, int ifrac, int nfrac, double time, double dt, std::int64_t nactive, float tcpu, int np) {
  constexpr std::size_t maxlen = 120;
  const auto field = [](const std::string& text) { return fort::trim(fort::fixed(text, 14)); };
  std::string line = "> step " + field(io::formatint(ifrac));
  line = fort::trim(line) + " / " + field(io::formatint(nfrac));
  line = fort::trim(line) + " t = " + field(fort::strip(fort::format("(g14.7)", time)));
  line = fort::trim(line) + " dt = " + field(io::formatreal(dt));
  line = fort::trim(line) + " moved " + field(io::formatint(nactive));
  line = fort::trim(line) + " in " + field(io::formatreal(tcpu)) + " cpu-s <";
  // The particle number is added only when it differs from the last one logged, which nplast
  // remembers between calls.
  if (np != nplast) {
    nplast = np;
    line = fort::trim(line) + " | np = " + field(fort::strip(fort::format("(i12)", np))) + " |";
  }
  if (line.size() > maxlen) line.resize(maxlen);
  fort::write(iprint, "(a)", fort::trim(line));
}

void print_dtind_efficiency(int iverbose, std::int64_t nalive, std::int64_t nmoved, float& tall, float tlast, int icall) {
  if (iverbose < 0 || nalive < 1) return;
  // A step that moved every live particle sets the reference time and prints nothing. Until one
  // has been seen with icall = 1, tall gives nothing to compare with and the function returns
  // below.
  if (nmoved == nalive && icall == 1) {
    tall = tlast;
    return;
  }
  if (tall <= 0.0f) return;
  const double fracactive = static_cast<double>(nmoved) / static_cast<double>(nalive);
  const float speedup = tlast / tall;
  // Compares the share of particles moved with the share of a full step's time: 10% of the
  // particles in 20% of the time is an efficiency of 50.
  const float efficiency = speedup > 0.0f ? static_cast<float>(100.0 * fracactive / speedup) : 0.0f;
  if (icall == 2) {
    const std::string rate =
        fort::strip(fort::format("(f12.2)", static_cast<double>(nmoved) * 1.0e-6 / tlast)) + "M particles per second";
    fort::write(io::iprint, "(1x,a,a,f6.2,'%',/)", rate, ", IND TIMESTEPS efficiency:", efficiency);
    if (iverbose > 0) {
      fort::write(io::iprint, "(a,f12.1,a)", "  particles per second (last full step) : ",
                  static_cast<double>(nalive) / tall, "s");
      fort::write(io::iprint, "(a,f12.1,a)", "  particles per second (ave. all steps) : ",
                  static_cast<double>(nmoved) / tlast, "s");
    }
  } else if (iverbose > 1) {
    fort::write(io::iprint, "(1x,'(',3(a,f6.2,'%'),')')", "moved ", 100.0 * fracactive, " of particles in ",
                100.0 * static_cast<double>(speedup), " of time, efficiency = ", efficiency);
  }
}

void write_binsummary(int npart, std::int8_t nbinmax_in, double dtmax, const fort::arr<float, maxbins + 1, 0>& timeperbin,
                      const fort::vec<std::int8_t>& iphase, const fort::vec<std::int8_t>& ibin,
                      const fort::cols<double, 4>& xyzh) {
  if (npart < 1) return;
  const int nb = nbinmax_in;
  constexpr int ntypes = part::maxtypes;
  const bool typed = dim::maxphase == dim::maxp;
  std::vector<std::int32_t> ninbin(static_cast<std::size_t>(nb + 1), 0);
  fort::array2<std::int32_t> noftypeinbin(nb + 1, ntypes);  // bin + 1, type
  int np = 0;
  for (int i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    ++np;
    const int b = ibin(i);
    // Such a particle is already counted in np, so it still enters the total behind the shares
    // although no bin lists it.
    if (b < 0 || b > nb) {
      io::error("write_bin", "timestep bin exceeds maximum", {.var = "ibin", .ival = b});
      continue;
    }
    ++ninbin[static_cast<std::size_t>(b)];
    if (typed) {
      const int itype = part::iamtype(iphase(i));
      if (itype >= 1 && itype <= ntypes) noftypeinbin(b + 1, itype) += 1;
    }
  }

  // sums over processes
  const auto ninbin_tot = mpiutils::reduceall_mpi_int4arr("+", ninbin);
  std::vector<std::vector<std::int64_t>> ntype_tot(ntypes + 1);
  std::vector<int> itypelist;
  for (int t = 1; t <= ntypes; ++t) {
    std::vector<std::int32_t> column(static_cast<std::size_t>(nb + 1));
    for (int b = 0; b <= nb; ++b) column[static_cast<std::size_t>(b)] = noftypeinbin(b + 1, t);
    ntype_tot[static_cast<std::size_t>(t)] = mpiutils::reduceall_mpi_int4arr("+", column);
    // A type gets a column as soon as one bin holds a particle of it on some process, because the
    // summed counts are tested.
    for (const auto c : ntype_tot[static_cast<std::size_t>(t)]) {
      if (c > 0) {
        itypelist.push_back(t);
        break;
      }
    }
  }
  const std::int64_t ntot = mpiutils::reduceall_mpi_int("+", np);
  const auto timeperbintot = mpiutils::reduceall_mpi_real4arr("+", timeperbin.span());
  // The other processes may leave only here, since the reductions above need all of them.
  if (io::id != io::master) return;

  float dtimetot = 0.0f;
  for (int b = 0; b <= nb; ++b) dtimetot += timeperbintot[static_cast<std::size_t>(b)];
  // Turned into a reciprocal so that the rows can multiply by it; if no time was recorded it stays
  // 0 and the CPU shares print as 0.
  if (dtimetot > 0.0f) dtimetot = 1.0f / dtimetot;
  // a bin's share of the live particles, as the quotient of the counts (with no live
  // particle the shares are shown as 0)
  const auto share = [ntot](std::int64_t n, double scale) {
    return ntot > 0 ? scale * static_cast<double>(n) / static_cast<double>(ntot) : 0.0;
  };

  const int ntypesprint = static_cast<int>(itypelist.size());
  const bool other_types = std::any_of(itypelist.begin(), itypelist.end(), [](int t) { return t != part::igas; });
  // Per-type columns appear only when a type other than gas is present; otherwise the bin total
  // already says everything.
  if (!(typed && other_types)) {
    const std::string dashes(49, '-');
    fort::write(io::iprint, "(a)", dashes);
    fort::write(io::iprint, "(a)", "| bin |    dt    |   npart  |   frac  | cpufrac |");
    fort::write(io::iprint, "(a)", dashes);
    for (int b = 0; b <= nb; ++b) {
      const auto nbin = ninbin_tot[static_cast<std::size_t>(b)];
      fort::write(io::iprint, "('|',i3,3x,es10.3,1x,i10,2x,f6.2,'%',2x,f6.2,'% |')", b,
                  dtmax / static_cast<double>(pow2(b)), nbin, share(nbin, 100.0),
                  100.0 * static_cast<double>(timeperbintot[static_cast<std::size_t>(b)]) * dtimetot);
    }
    fort::write(io::iprint, "(a)", dashes);
    return;
  }

  const int n = ntypesprint;
  // The rule is as wide as the header: 17 characters in front, 11 for each type and 32 behind, so
  // two types give 71 dashes. A change to the header text must be repeated in the 49.
  const std::string fmtstring = "(" + fort::format("(i3)", 49 + 11 * n) + "('-'))";
  std::string header = "| bin |    dt    ";
  std::vector<std::string> labels;
  for (const int t : itypelist) labels.push_back(fort::fixed("| n(" + fort::trim(part::labeltype(t)) + ")     ", 11));
  const std::string fmtstring2 = "(" + fort::format("(i2)", n) + "(a11))";
  header += fort::format(fmtstring2, labels);
  header += "|    npart |   frac  | cpufrac |";
  // The integer field repeats n + 1 times, for the type counts and the bin total. The 2p scale
  // factor multiplies the shares by 100 on output, so this table passes plain fractions where the
  // simpler one passes percentages.
  const std::string rowfmt =
      "('|',i3,3x,es10.3," + fort::format("(i2)", n + 1) + "(1x,i10),2x,2pf6.2,'%',3x,2pf6.2,'% |')";

  fort::write(io::iprint, fmtstring);
  fort::write(io::iprint, "(a)", header);
  fort::write(io::iprint, fmtstring);
  for (int b = 0; b <= nb; ++b) {
    std::vector<std::int64_t> counts;
    for (const int t : itypelist) counts.push_back(ntype_tot[static_cast<std::size_t>(t)][static_cast<std::size_t>(b)]);
    const auto nbin = ninbin_tot[static_cast<std::size_t>(b)];
    fort::write(io::iprint, rowfmt, b, dtmax / static_cast<double>(pow2(b)), counts, nbin,
                share(nbin, 1.0), timeperbintot[static_cast<std::size_t>(b)] * dtimetot);
  }
  fort::write(io::iprint, fmtstring);
}

}  // namespace corvane::timestep_ind
