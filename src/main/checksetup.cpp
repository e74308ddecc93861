// The particle-set checker. Each check prints its findings on the log unit in free format
// (or the quoted layouts of the summary lines) and adds to the error or warning count; the
// order of the checks is fixed because later checks rely on the repairs of earlier ones
// (types assigned, dead list rebuilt, gamma reset).
#include "main/checksetup.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "main/centreofmass.hpp"
#include "main/dim.hpp"
#include "main/dust.hpp"
#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps_tagged.hpp"
#include "main/sortutils.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"

namespace corvane::checksetup {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr double epsilon = 2.220446049250313e-16;    // squared separation of "the same place"
constexpr double huge = 1.7976931348623157e308;      // largest double
constexpr double hmax_allowed = 1e20;                // largest acceptable smoothing length
constexpr int max_unknown_printed = 9;
constexpr int max_badh_printed = 10;
constexpr int max_baddust_printed = 10;
constexpr int max_pairs_printed = 100;

// False for NaN, +infinity and values below min.
bool in_range(double x, double min) { return !(std::isnan(x) || x > huge || x < min); }

template <class... Args>
void say(const Args&... args) {
  fort::write_list(io::iprint, args...);
}
// An error or warning line (or a line that goes on with one): on the log and on standard
// error, so that the reason of a refused set-up is seen beside its count.
template <class... Args>
void tell(const Args&... args) {
  say(args...);
  io::to_stderr(fort::list(args...));
}

bool types_stored() { return dim::maxphase == dim::maxp && dim::maxp > 0; }

std::string trimmed_label(int itype) { return std::string(fort::trim(part::labeltype(itype))); }

// -----------------------------------------------------------------------------------------
// Coincident particles
// -----------------------------------------------------------------------------------------

// Counts and prints same-type pairs closer than sqrt(epsilon).
class pair_finder {
 public:
  explicit pair_finder(const fort::cols<double, 4>& xyzh) : xyzh_(xyzh), typed_(types_stored()) {}

  int type_of(int i) const { return typed_ ? part::iamtype(part::iphase(i)) : part::igas; }

  void test(int i, int itype, int j) {
    const double dx = xyzh_(1, i) - xyzh_(1, j);
    const double dy = xyzh_(2, i) - xyzh_(2, j);
    const double dz = xyzh_(3, i) - xyzh_(3, j);
    // written so that a NaN separation counts as no pair
    if (!(dx * dx + dy * dy + dz * dz < epsilon) || type_of(j) != itype) return;
    ++nbad;
    if (nbad <= max_pairs_printed) {
      tell("WARNING: particles of same type at same position: ");
      tell(" ", i, ":", xyzh_(1, i), xyzh_(2, i), xyzh_(3, i));
      tell(" ", j, ":", xyzh_(1, j), xyzh_(2, j), xyzh_(3, j));
    }
  }

  int nbad = 0;

 private:
  const fort::cols<double, 4>& xyzh_;
  bool typed_;
};

// Two particles less than sqrt(epsilon) apart differ by less than that in their distance
// from the origin and in each coordinate. The allowance adds the rounding of the keys. Equal
// keys are always close: particles so far out that their squared distance overflows all
// have the key Infinity (a set shifted by 1e300 collapses onto one point there).
constexpr double max_sep = 1.4901161193847656e-08;  // sqrt(epsilon) = 2^-26
bool within_sep(double a, double b) {
  return a == b || b - a <= 1.01 * max_sep + 8.0 * epsilon * std::max(std::fabs(a), std::fabs(b));
}

// A run of particles chained in radius is small almost always: every pair in it is tested.
// A large run (particles on a sphere or ring of one radius) is swept along the coordinate
// in which it spreads most, so that the cost stays close to linear.
constexpr std::size_t small_group = 32;

// One particle of the radius order: its squared distance from the origin as the bits of a
// non-negative double (which order as the numbers do; a NaN sorts after every number), its
// number, which orders particles at equal distance, and a projection of its position kept
// in the record (in 4-byte precision, which fills the record's spare bytes) that rules out
// most pairs at one distance without reading the positions again.
struct keyed {
  std::uint64_t key;
  float proj;
  std::int32_t i;
};
// x + a y + b z changes by at most sqrt(1 + a^2 + b^2) < 3.07 times the displacement.
constexpr double proj_a = 1.6180339887498949, proj_b = 2.4142135623730951;
float projection(std::span<const double, 4> xyzhi) {
  return static_cast<float>(xyzhi[0] + proj_a * xyzhi[1] + proj_b * xyzhi[2]);
}
// False only when the two particles are certainly further apart than sqrt(epsilon): the
// projections differ by more than the displacement allows plus their rounding to 4 bytes
// (2^-24 relative each). NaN or infinite projections never rule a pair out.
bool may_coincide(float pa, float pb) {
  const double a = pa, b = pb;
  return !(std::fabs(a - b) > 3.1 * max_sep + 1.2e-7 * std::max(std::fabs(a), std::fabs(b)));
}
double radius_of(const keyed& p) { return std::sqrt(std::bit_cast<double>(p.key)); }

// A buffer of n elements for the pair search; memory that cannot be had stops the check with
// what the buffer is for and its size, not with a bare allocation failure.
template <class T>
std::vector<T> buffer_of(std::size_t n, std::string_view what) {
  try {
    return std::vector<T>(n);
  } catch (const std::bad_alloc&) {
    io::fatal("check_setup", "cannot allocate " + std::to_string(n * sizeof(T)) + " bytes for " + std::string(what) +
                                 " of the coincident-particle check (out of memory)");
  }
}

// Sorts by key, entries of equal key in their order before the sort (by particle number).
// A least-significant-digit radix sort of the upper 32 bits of the key, 16 bits a pass, and
// stable (a pass in which every key has the same digit is skipped); then each run of equal
// upper halves, almost always one or two entries since the upper half holds the exponent and
// 20 bits of the mantissa, is put in order of the whole key. Half the passes of a sort of all
// 64 bits, and each pass scatters the whole array.
void sort_by_key(std::vector<keyed>& a) {
  constexpr int bits = 16;
  constexpr int low = 32;
  constexpr int npass = (64 - low) / bits;
  constexpr std::size_t nbucket = std::size_t{1} << bits;
  std::vector<std::uint32_t> count = buffer_of<std::uint32_t>(npass * nbucket, "the digit counts");
  for (const keyed& p : a) {
    for (int d = 0; d < npass; ++d) ++count[d * nbucket + ((p.key >> (low + d * bits)) & (nbucket - 1))];
  }
  std::vector<keyed> tmp = buffer_of<keyed>(a.size(), "the sorted copy of the radius order");
  for (int d = 0; d < npass; ++d) {
    std::uint32_t* c = count.data() + d * nbucket;
    if (std::any_of(c, c + nbucket, [&](std::uint32_t m) { return m == a.size(); })) continue;
    std::uint32_t start = 0;
    for (std::size_t b = 0; b < nbucket; ++b) {
      const std::uint32_t m = c[b];
      c[b] = start;
      start += m;
    }
    const int shift = low + d * bits;
    for (const keyed& p : a) tmp[c[(p.key >> shift) & (nbucket - 1)]++] = p;
    a.swap(tmp);
  }
  // Runs of one upper half: in order of the whole key, then of the particle number (the
  // order the stable passes left them in).
  const auto upper = [](const keyed& p) { return p.key >> low; };
  const auto before = [](const keyed& p, const keyed& q) { return p.key < q.key || (p.key == q.key && p.i < q.i); };
  for (std::size_t first = 0; first < a.size();) {
    std::size_t last = first + 1;
    bool ordered = true;
    for (; last < a.size() && upper(a[last]) == upper(a[first]); ++last) ordered = ordered && a[last - 1].key <= a[last].key;
    if (!ordered) std::sort(a.begin() + static_cast<std::ptrdiff_t>(first), a.begin() + static_cast<std::ptrdiff_t>(last), before);
    first = last;
  }
}

void test_group(pair_finder& finder, std::span<const keyed> group, std::vector<std::int32_t>& scratch,
                const fort::cols<double, 4>& xyzh) {
  if (group.size() <= small_group) {
    for (std::size_t a = 0; a + 1 < group.size(); ++a) {
      const int i = group[a].i;
      const int itype = finder.type_of(i);
      for (std::size_t b = a + 1; b < group.size(); ++b) {
        if (may_coincide(group[a].proj, group[b].proj)) finder.test(i, itype, group[b].i);
      }
    }
    return;
  }
  if (scratch.size() < group.size()) scratch = buffer_of<std::int32_t>(group.size(), "a group of particles at one radius");
  scratch.resize(group.size());
  for (std::size_t k = 0; k < group.size(); ++k) scratch[k] = group[k].i;
  int axis = 1;
  double widest = -1.0;
  for (int k = 1; k <= 3; ++k) {
    double lo = xyzh(k, scratch[0]), hi = lo;
    for (const int i : scratch) {
      lo = std::min(lo, xyzh(k, i));
      hi = std::max(hi, xyzh(k, i));
    }
    if (hi - lo > widest) {
      widest = hi - lo;
      axis = k;
    }
  }
  std::sort(scratch.begin(), scratch.end(), [&](std::int32_t p, std::int32_t q) {
    const double a = xyzh(axis, p), b = xyzh(axis, q);
    return a < b || (a == b && p < q);
  });
  for (std::size_t a = 0; a + 1 < scratch.size(); ++a) {
    const int i = scratch[a];
    const int itype = finder.type_of(i);
    const double xa = xyzh(axis, i);
    for (std::size_t b = a + 1; b < scratch.size() && within_sep(xa, xyzh(axis, scratch[b])); ++b) {
      finder.test(i, itype, scratch[b]);
    }
  }
}

// -----------------------------------------------------------------------------------------
// One-fluid dust species and dust fractions
// -----------------------------------------------------------------------------------------

void check_setup_dustgrid(int& nerror, int& nwarn) {
  if (part::ndustsmall < 1) {
    tell("ERROR: Using one fluid dust but no dust types have been set (ndustsmall=",
        part::ndustsmall, ")");
    ++nerror;
  }
  if (part::ndustsmall + part::ndustlarge != part::ndusttypes) {
    tell("ERROR: nsmall + nlarge ", part::ndustsmall + part::ndustlarge,
        " not equal to ndusttypes: ", part::ndusttypes);
    ++nerror;
  }
  // the species arrays hold maxdusttypes entries
  const int nspecies = std::clamp(part::ndusttypes, 0, dim::maxdusttypes);
  for (int i = 1; i <= nspecies; ++i) {
    if (dust::idrag == 1 && part::grainsize(i) <= 0.0) {
      tell("ERROR: grainsize = ", part::grainsize(i), " in dust bin ", i);
      ++nerror;
    }
  }
  for (int i = 1; i <= nspecies; ++i) {
    if (dust::idrag == 1 && part::graindens(i) <= 0.0) {
      tell("ERROR: graindens = ", part::graindens(i), " in dust bin ", i);
      ++nerror;
    }
  }
  for (int i = 1; i <= nspecies; ++i) {
    if (part::grainsize(i) > 1e6 / units::udist) {
      tell("WARNING: grainsize is HUGE (>10km) in dust bin ", i, ": s = ",
          part::grainsize(i) * units::udist / 1e5, " km");
      ++nwarn;
    }
  }
}

void check_dust_fractions(int npart, int np, int& nerror, int& nwarn) {
  // only particles whose dust fractions are stored can be checked
  const int nstored = static_cast<int>(std::min<long>(np, part::dustfrac.size2()));
  const int nsmall = std::clamp(part::ndustsmall, 0, dim::maxdusttypes);
  int nbad = 0;
  int nunity = 0;
  double dust_to_gas = 0.0;
  bool all_zero = true;
  for (int i = 1; i <= nstored; ++i) {
    double dustfraci_sum = 0.0;
    for (int j = 1; j <= dim::maxdusttypes; ++j) {
      dustfraci_sum += part::dustfrac(j, i);
      if (!(part::dustfrac(j, i) < tiny)) all_zero = false;
    }
    for (int j = 1; j <= nsmall; ++j) {
      const double f = part::dustfrac(j, i);
      if (!(f >= 0.0 && f <= 1.0)) {  // NaN is outside [0,1] too
        ++nbad;
        if (nbad <= max_baddust_printed) say(" particle ", i, " dustfrac = ", f);
      } else if (std::fabs(f - 1.0) < tiny) {
        ++nunity;
      } else {
        dust_to_gas += f / (1.0 - dustfraci_sum);
      }
    }
  }
  if (nbad > 0) {
    tell("ERROR: ", nbad, " of ", npart, " particles with dustfrac outside [0,1]");
    ++nerror;
  }
  if (nunity > 0) {
    tell("WARNING: ", nunity, " of ", npart, " PARTICLES ARE PURE DUST (dustfrac=1.0)");
    ++nwarn;
  }
  if (all_zero) {
    tell("WARNING: one fluid dust is used but dust fraction is zero everywhere");
    if (dim::maxdusttypes > 1) {
      tell("WARNING about the previous WARNING: maxdusttypes > 1 so dust arrays are unnecessarily large!");
      tell("                                    Recompile with maxdusttypes = 1 for better efficiency.");
    }
    ++nwarn;
  }
  if (io::id == io::master) {
    // a set without any particle of mixed gas and dust has no mean ratio: shown as 0
    const int nmixed = npart - nbad - nunity;
    const double ratio = nmixed > 0 ? dust_to_gas / nmixed : 0.0;
    fort::write(io::iprint, "(a,es10.3,/)", " Mean dust-to-gas ratio is ", ratio);
  }
}

// -----------------------------------------------------------------------------------------
// Sink particles
// -----------------------------------------------------------------------------------------

void check_setup_ptmass(int& nerror, int& nwarn, double hmin) {
  const int nptmass = part::nptmass;
  const auto& xyzmh = part::xyzmh_ptmass;
  if (nptmass < 0) {
    tell(" Error in setup: nptmass = ", nptmass, " should be >= 0 ");
    ++nerror;
  }
  if (nptmass > dim::maxptmass) {
    tell(" Error in setup: nptmass = ", nptmass, " exceeds ptmass array dimensions of ",
        dim::maxptmass, ": " + dim::rebuild_hint(dim::maxptmass_setting, nptmass));
    ++nerror;
    return;
  }
  for (int i = 1; i <= nptmass; ++i) {
    for (int j = i + 1; j <= nptmass; ++j) {
      const double dx = xyzmh(1, j) - xyzmh(1, i);
      const double dy = xyzmh(2, j) - xyzmh(2, i);
      const double dz = xyzmh(3, j) - xyzmh(3, i);
      const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
      const double hacci = xyzmh(part::ihacc, i), haccj = xyzmh(part::ihacc, j);
      if (r <= tiny) {
        tell("Error in setup: sink ", j, " on top of sink ", i, " at ", xyzmh(1, i), xyzmh(2, i),
            xyzmh(3, i));
        ++nerror;
      } else if (r <= std::max(hacci, haccj)) {
        tell("Warning: sinks ", i, " and ", j, " within each others accretion radii: sep =", r,
            " h = ", hacci, haccj);
        ++nwarn;
      }
    }
  }
  int nzero = 0;
  for (int i = 1; i <= nptmass; ++i) {
    const double mi = xyzmh(4, i);
    if (!in_range(mi, 0.0)) {
      tell(" Error in setup: sink ", i, " mass = ", mi);
      ++nerror;
    } else if (mi < tiny) {
      ++nzero;
    }
  }
  if (nzero > 0) {
    tell("WARNING: ", nzero, " sink particles have zero mass ");
    ++nwarn;
  }
  for (int i = 1; i <= nptmass; ++i) {
    const double hacc = xyzmh(part::ihacc, i), hsoft = xyzmh(part::ihsoft, i);
    const double hsink = std::max(hacc, hsoft);
    if (hsink <= 0.0) {
      tell("Error in setup: sink ", i, " has accretion radius ", hacc, " and softening radius ",
          hsoft);
      ++nerror;
    } else if (hsink <= 0.5 * hmin && hmin > 0.0) {
      tell("Warning: sink ", i, " has unresolved accretion radius: hmin/racc = ", hmin / hsink);
      tell("         (this makes the code run pointlessly slow)");
      ++nwarn;
    }
  }
  if (nptmass > 0 && part::sinks_have_luminosity(nptmass, xyzmh)) {
    bool cold = false;
    for (int i = 1; i <= nptmass; ++i) cold = cold || xyzmh(part::iteff, i) < 100.0;
    if (cold) {
      tell("WARNING: sink particle temperature less than 100K");
      ++nwarn;
    }
  }
}

// -----------------------------------------------------------------------------------------
// The steps of check_setup
// -----------------------------------------------------------------------------------------

void check_counts_and_parameters(int& nerror, int& nwarn) {
  const int npart = part::npart;
  const auto& npartoftype = part::npartoftype;
  if (npart > dim::maxp) {
    tell("Error in setup: npart (", npart, ") > maxp (", dim::maxp, ")");
    ++nerror;
  }
  std::int64_t nsum = 0;
  bool negative = false;
  for (int t = 1; t <= part::maxtypes; ++t) {
    nsum += npartoftype(t);
    negative = negative || npartoftype(t) < 0;
  }
  if (negative) {
    tell("Error in setup: npartoftype -ve: ", npartoftype);
    ++nerror;
  }
  // the sum printed as a 4-byte integer where it fits, like the counts it adds up
  const bool sum_fits = nsum >= INT32_MIN && nsum <= INT32_MAX;
  const auto print_sum = [&](auto&&... before) {
    if (sum_fits) {
      tell(before..., static_cast<std::int32_t>(nsum));
    } else {
      tell(before..., nsum);
    }
  };
  if (nsum > dim::maxp) {
    print_sum("Error in setup: sum(npartoftype) > maxp ");
    ++nerror;
  }
  if (nsum != npart) {
    print_sum("ERROR: sum of npartoftype  /=  npart: np=", npart, " but sum=");
    ++nerror;
  }
  if (eos::gamma <= 0.0) {
    tell("WARNING! Error in setup: gamma not set (should be set > 0 even if not used)");
    ++nwarn;
  }
  if (part::hfact < 1.0 || std::isnan(part::hfact)) {
    tell("Error in setup: hfact = ", part::hfact, ", should be >= 1");
    ++nerror;
  }
  if (eos::polyk < 0.0 || std::isnan(eos::polyk)) {
    tell("Error in setup: polyk = ", eos::polyk, ", should be >= 0");
    ++nerror;
  }
  if (eos::polyk < tiny && eos::ieos != eos::ieos_adiabatic) {
    tell("WARNING! polyk = ", eos::polyk, " in setup, speed of sound will be zero in equation of state");
    ++nwarn;
  }
  if (eos::eos_is_non_ideal(eos::ieos)) {
    tell("WARNING! Using non-ideal EoS but not storing temperature");
    ++nwarn;
  }
  if (npart < 0) {
    tell("Error in setup: npart = ", npart, ", should be >= 0");
    ++nerror;
  } else if (npart == 0 && part::nptmass > 0) {
    tell("WARNING! setup contains no SPH particles (but has ", part::nptmass, " point masses)");
    ++nwarn;
  } else if (npart == 0 && part::nptmass == 0) {
    tell("WARNING! setup: npart = 0 (and no sink particles either)");
    ++nwarn;
  }
}

// np: the particles 1..np that the store holds (npart limited to the array extent).
void check_types(int np, int& nerror, int& nwarn) {
  auto& iphase = part::iphase;
  auto& npartoftype = part::npartoftype;

  int nuntyped = 0;
  for (int i = 1; i <= np; ++i) nuntyped += iphase(i) == 0 ? 1 : 0;
  if (nuntyped == np) {
    bool nongas = false;
    for (int t = 2; t <= part::maxtypes; ++t) nongas = nongas || npartoftype(t) > 0;
    if (nongas) {
      tell("Error in setup: npartoftype > 0 for non-gas particles, but types have not been assigned");
      ++nerror;
    }
    const std::int8_t active_gas = part::isetphase(part::igas, true);
    for (int i = 1; i <= np; ++i) iphase(i) = active_gas;
  } else if (nuntyped > 0) {
    tell("Error in setup: types need to be assigned to all particles (or none)");
    ++nerror;
  }

  std::array<std::int32_t, part::maxtypes> ncount{};
  int nbad = 0;
  int ndead = 0;
  for (int i = 1; i <= np; ++i) {
    const int itype = part::iamtype(iphase(i));
    if (itype >= 1 && itype <= part::maxtypes) {
      ++ncount[static_cast<std::size_t>(itype - 1)];
    } else {
      ++nbad;
      if (nbad <= max_unknown_printed) tell("ERROR: unknown particle type ", itype, " on particle ", i);
    }
    if (part::isdeadh(part::xyzh(4, i))) ++ndead;
  }
  if (nbad > 0) {
    tell("ERROR: unknown value of particle type on ", nbad, " particles");
    ++nerror;
  }
  if (!std::equal(ncount.begin(), ncount.end(), npartoftype.span().begin())) {
    tell("n(via iphase)=", ncount);
    tell("npartoftype  =", npartoftype);
    tell("ERROR: sum of types in iphase is not equal to npartoftype");
    ++nerror;
  }

  if (ndead > 0) {
    tell("ZOMBIE ALERT:", ndead, " DEAD PARTICLES in particle setup");
    if (part::ideadhead == 0) {
      tell("REBUILDING DEAD PARTICLE LIST...");
      for (int i = 1; i <= np; ++i) {
        if (!part::isdeadh(part::xyzh(4, i))) continue;
        part::ll(i) = part::ideadhead;
        part::ideadhead = i;
        // a particle of unknown type has no count to take it from
        if (part::iamtype(iphase(i)) <= part::maxtypes) {
          part::remove_particle_from_npartoftype(i, npartoftype);
        }
      }
    }
    ++nwarn;
  }
}

// Checks positions, velocities and smoothing lengths; a bad-h error prints hmin and hmax over
// every smoothing length. Returns the smallest smoothing length of the live particles (0 when
// there are none): dead and accreted particles must not switch off the resolution checks of
// accretion radii.
double check_positions_and_h(int npart, int np, bool dorestart, int& nerror) {
  const auto& xyzh = part::xyzh;
  const auto& vxyzu = part::vxyzu;
  double hmin = np > 0 ? xyzh(4, 1) : 0.0;
  double hmax = 0.0;
  double hmin_live = huge;
  int nbad = 0;
  int nbad4 = 0;
  for (int i = 1; i <= np; ++i) {
    const auto xyzhi = xyzh.col(i);
    if (std::isnan(xyzhi[0]) || std::isnan(xyzhi[1]) || std::isnan(xyzhi[2]) ||
        std::isnan(xyzhi[3])) {
      tell("NaN in position/smoothing length (xyzh array) : ", i);
      ++nerror;
    }
    const auto vi = vxyzu.col(i);
    if (std::isnan(vi[0]) || std::isnan(vi[1]) || std::isnan(vi[2])) {
      tell("NaN in velocity field (vxyzu array) : ", i);
      ++nerror;
    }
    const double hi = xyzhi[3];
    if ((!dorestart && hi <= 0.0) || hi > hmax_allowed) {
      ++nbad;
      if (nbad <= max_badh_printed) say(" particle ", i, " h = ", hi);
    } else if (hi > 0.0 && static_cast<float>(hi) == 0.0f) {
      // the dump stores h as a 4-byte real, in which this h is 0: a dead particle there
      ++nbad4;
      if (nbad4 <= max_badh_printed) say(" particle ", i, " h = ", hi);
    }
    hmin = std::min(hmin, hi);
    hmax = std::max(hmax, hi);
    if (hi >= tiny) hmin_live = std::min(hmin_live, hi);
  }
  if (nbad > 0) {
    tell("Error in setup: negative, zero or ridiculous h on ", nbad, " of ", npart, " particles");
    tell(" hmin = ", hmin, " hmax = ", hmax);
    ++nerror;
  }
  if (nbad4 > 0) {
    tell("Error in setup: h is zero in the 4-byte reals of the dump on ", nbad4, " of ", npart, " particles");
    ++nerror;
  }
  return hmin_live < huge ? hmin_live : 0.0;
}

// The dump stores each particle's time step, dtmax/2^ibin, as a 4-byte real: a step that is
// zero, infinite or NaN there (a dtmax beyond the 4-byte range, for one) is an error.
void check_stored_timesteps(int npart, int np, int& nerror) {
  const long nbin = std::min<long>(np, part::ibin.size());
  int nbad = 0;
  double dtbad = 0.0;
  for (int i = 1; i <= np; ++i) {
    if (part::isdead_or_accreted(part::xyzh(4, i))) continue;
    const double dt = readwrite_dumps_tagged::particle_dt(timestep::dtmax, i <= nbin ? part::ibin(i) : 0);
    const float dt4 = static_cast<float>(dt);
    if (dt4 == 0.0f || !std::isfinite(dt4)) {
      if (nbad == 0) dtbad = dt;
      ++nbad;
    }
  }
  if (nbad > 0) {
    tell("Error in setup: time step dt = ", dtbad, " is zero or infinite in the 4-byte reals of the dump on ", nbad,
        " of ", npart, " particles (dtmax = ", timestep::dtmax, ")");
    ++nerror;
  }
}

void check_isothermal_gamma(int& nwarn) {
  if (std::fabs(eos::gamma - 1.0) > tiny && eos::ieos != eos::ieos_adiabatic &&
      eos::ieos != eos::ieos_piecewise_polytrope) {
    tell("*** Error in setup: using isothermal EOS, but gamma = ", eos::gamma);
    eos::gamma = 1.0;
    tell("*** Resetting gamma to 1, gamma = ", eos::gamma);
    ++nwarn;
  }
}

void check_type_masses(int& nerror, int& nwarn) {
  for (int i = 1; i <= part::maxtypes; ++i) {
    if (part::npartoftype(i) <= 0) continue;
    const double m = part::massoftype(i);
    const std::string label = trimmed_label(i);
    if (std::fabs(m) < tiny) {
      tell("WARNING: npartoftype > 0 for " + label + " particles but massoftype = 0");
      ++nwarn;
    }
    if (!in_range(m, 0.0)) {
      tell("Error in setup: massoftype = ", m, " for " + label + " particles (n" + label + " = ",
          part::npartoftype(i), ")");
      ++nerror;
    }
  }
}

// Particles inside an accretion boundary are reported, not accreted: the set is written as
// it was built, with every h and every accreted-mass total unchanged.
void check_external_force(int npart, int np, bool dorestart, double hmin_live, int& nwarn) {
  const int iexternalforce = options::iexternalforce;
  if (iexternalforce == externalforces::iext_star && part::nptmass == 0) {
    tell("WARNING: iexternalforce=1 does not conserve momentum - use a sink particle at r=0 if you care about this");
    ++nwarn;
  }
  if (iexternalforce <= externalforces::iext_none || dorestart) return;
  const auto& xyzh = part::xyzh;
  int ninside = 0;
  for (int i = 1; i <= np; ++i) {
    if (externalforces::inside_accretion_boundary(iexternalforce, xyzh(1, i), xyzh(2, i), xyzh(3, i))) {
      ++ninside;
    }
  }
  if (ninside > 0) {
    tell("Warning: ", ninside, " of ", npart, " particles setup within the accretion boundary");
    ++nwarn;
  }
  if (externalforces::inside_accretion_boundary(iexternalforce, 0.0, 0.0, 0.0) &&
      extern_binary::accradius1 < 0.5 * hmin_live) {
    tell("Warning: accretion radius is unresolved by a factor of hmin/racc = ",
        hmin_live / extern_binary::accradius1);
    tell("(this will cause the code to run needlessly slow)");
    ++nwarn;
  }
}

// Gas that the central object re-types as boundary particles keeps its mass.
void check_boundary_mass(int& nerror) {
  const std::string why = externalforces::boundary_mass_refusal(options::iexternalforce);
  if (why.empty()) return;
  tell("Error in setup: " + why);
  ++nerror;
}

void check_dust_particles(int& nerror) {
  if (part::npartoftype(part::idust) <= 0) return;
  if (io::id == io::master) tell("Error in setup: dust particles present but -DDUST is not set");
  ++nerror;
  if (!options::use_dustfrac) return;
  const char* env = std::getenv("CORVANE_RESTART_ONEFLUID");
  const std::string value = fort::fixed(env ? std::string_view(env) : std::string_view(), 3);
  if (value == "yes") {
    if (io::id == io::master) {
      fort::write(io::iprint, "(/,a,/)", " DELETING DUST PARTICLES (from CORVANE_RESTART_ONEFLUID=yes)");
    }
    if (types_stored()) {
      const int np = std::min(part::npart, dim::maxp);
      for (int i = 1; i <= np; ++i) {
        if (part::iamdust(part::iphase(i))) part::kill_particle(i);
      }
    }
    part::shuffle_part(part::npart);
    part::npartoftype(part::idust) = 0;
  } else if (io::id == io::master) {
    if (options::use_hybrid) {
      tell("WARNING: HYBRID DUST IMPLEMENTATION IS NOT YET FINISHED (IT'S NOT GONNA RUN ANYWAY)");
    } else {
      fort::write(io::iprint, "(2(/,a),/)",
                  " ** Set CORVANE_RESTART_ONEFLUID=yes to restart a two fluid",
                  "    calculation using the one fluid method (dustfrac) **");
    }
  }
}

}  // namespace

void check_for_identical_positions(int npart, const fort::cols<double, 4>& xyzh, int& nbad) {
  nbad = 0;
  const int n = static_cast<int>(std::clamp<long>(npart, 0, xyzh.size2()));
  if (n < 2) return;
  // Particles in order of increasing squared distance from the origin (r2func); particles
  // at equal distance in order of their numbers, so that the pairs and the order in which
  // they are printed do not depend on the sort.
  std::vector<keyed> order = buffer_of<keyed>(static_cast<std::size_t>(n), "the radius order");
  for (int i = 1; i <= n; ++i) {
    const auto xyzhi = xyzh.col(i);
    order[static_cast<std::size_t>(i - 1)] = {std::bit_cast<std::uint64_t>(sortutils::r2func(xyzhi)),
                                              projection(xyzhi), i};
  }
  sort_by_key(order);

  pair_finder finder(xyzh);
  std::vector<std::int32_t> scratch;
  // Runs of particles whose distances from the origin follow each other within the pair
  // separation hold every coincident pair; each run is tested on its own.
  const std::span<const keyed> sorted(order);
  std::size_t first = 0;
  double rprev = radius_of(sorted[0]);
  for (std::size_t k = 1; k <= sorted.size(); ++k) {
    const double r = k < sorted.size() ? radius_of(sorted[k]) : huge;
    if (k == sorted.size() || !within_sep(rprev, r)) {
      if (k - first > 1) test_group(finder, sorted.subspan(first, k - first), scratch, xyzh);
      first = k;
    }
    rprev = r;
  }
  nbad = finder.nbad;
}

void check_setup(int& nerror, int& nwarn, std::optional<bool> restart) {
  nerror = 0;
  nwarn = 0;
  const bool dorestart = restart.value_or(false);

  // Step 1: counts and global parameters
  check_counts_and_parameters(nerror, nwarn);

  // The per-particle checks read only the particles the arrays hold: a count above the
  // capacity is an error of its own (above) and must not send the loops past the arrays.
  const int npart = part::npart;
  const int np = std::clamp(npart, 0, dim::maxp);

  // Step 2: particle types
  if (types_stored()) check_types(np, nerror, nwarn);

  // Step 3: positions, velocities and smoothing lengths
  const double hmin_live = check_positions_and_h(npart, np, dorestart, nerror);
  check_stored_timesteps(npart, np, nerror);

  // Step 4: this build stores no thermal energy, so the gas is isothermal
  check_isothermal_gamma(nwarn);

  // Step 5: type masses
  check_type_masses(nerror, nwarn);

  // Step 6: particles at the same place
  int nbad = 0;
  check_for_identical_positions(np, part::xyzh, nbad);
  if (nbad > 0) {
    tell("Error in setup: ", nbad, " of ", npart, " particles have identical or near-identical positions");
    ++nwarn;
  }

  // Step 7: external force
  check_external_force(npart, np, dorestart, hmin_live, nwarn);
  check_boundary_mass(nerror);

  // Step 8: units
  if (part::nptmass > 0 && !units::g_is_unity()) {
    tell("Error in setup: sink particles used but G /= 1 in code units, got G=", units::get_g_code());
    ++nerror;
  }

  // Step 9: this build has no dust particles
  check_dust_particles(nerror);

  // Step 10: one-fluid dust
  if (options::use_dustfrac) {
    check_setup_dustgrid(nerror, nwarn);
    check_dust_fractions(part::npart, std::clamp(part::npart, 0, dim::maxp), nerror, nwarn);
  }

  // Step 11: sinks
  check_setup_ptmass(nerror, nwarn, hmin_live);

  // Step 12: centre of mass of the whole set, and the verdict
  std::array<double, 3> xcom{}, vcom{};
  centreofmass::get_centreofmass(
      xcom, vcom, std::clamp(part::npart, 0, dim::maxp), part::xyzh, part::vxyzu,
      {.nptmass = std::clamp(part::nptmass, 0, dim::maxptmass),
       .xyzmh_ptmass = &part::xyzmh_ptmass,
       .vxyz_ptmass = &part::vxyz_ptmass});
  if (io::id == io::master) {
    fort::write(io::iprint, "(a,2(es10.3,', '),es10.3,a)", " Centre of mass is at (x,y,z) = (",
                xcom[0], xcom[1], xcom[2], ")");
  }
  if (nerror == 0 && nwarn == 0 && io::id == io::master) {
    fort::write(io::iprint, "(1x,a)", "Particle setup OK");
  }
}

}  // namespace corvane::checksetup
