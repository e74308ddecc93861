// Gravitational-wave inspiral of two stars.
#include "main/extern_gwinspiral.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include "main/centreofmass.hpp"
#include "main/dump_utils.hpp"
#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/part.hpp"
#include "main/units.hpp"

namespace corvane::extern_gwinspiral {

namespace {
// Slows two stars along their orbits and detects when they merge, with the working state held in
// namespace variables. Each step needs a fixed order: gw_still_inspiralling measures the stars and
// stores the drag coefficients, get_gw_force turns them into one acceleration per star, and
// get_gw_force_i hands that to a particle or sink. isseparate gates all three. Before the first
// step, the star counts and stopratio must be in place and initialise_gwinspiral must have derived
// the merger threshold from them.
int ngot = 0;  // readings of "stop_ratio" since the start of the current file

using infile_utils::option_key;
const option_key keys[] = {
    {.name = "stop_ratio", .var = &stopratio, .start = defaults.stopratio,
     .comment = "ratio of particles crossing CoM to indicate a merger",
     .low = infile_utils::refuse_below(0.0, "Cannot have negative merger percentage of particle overlap"),
     .high = infile_utils::refuse_above(1.0, "Cannot have ratio of particle overlap > 1")},
};
const infile_utils::key_block block{"read_options_gwinspiral", keys};

// Common form for a gas star and a sink star, so the code after the selection need not know which
// it has. The zero defaults make an empty star weightless in the common centre of mass.
struct star_state {
  double x[3] = {0.0, 0.0, 0.0};
  double v[3] = {0.0, 0.0, 0.0};
  double m = 0.0;
};

// Centre of mass, velocity and mass of the live gas particles first..last (none when
// last < first: mass 0 at the origin).
star_state gas_star(long first, long last, const fort::cols<double, 4>& xyzh,
                    const fort::cols<double, 3>& vxyzu) {
  star_state s;
  const long n = last - first + 1;
  if (n < 1) return s;
  std::array<double, 3> xcom{}, vcom{};
  // The mass goes straight into s.m through the pointer, so just position and velocity remain to
  // be copied.
  centreofmass::get_centreofmass(xcom, vcom, static_cast<int>(n), xyzh, vxyzu,
                                 {.nptmass = {}, .xyzmh_ptmass = nullptr, .vxyz_ptmass = nullptr, .mass = &s.m, .first = first});
  for (int j = 0; j < 3; ++j) {
    s.x[j] = xcom[j];
    s.v[j] = vcom[j];
  }
  return s;
}

star_state sink_star(int k, const fort::cols<double, 17>& xyzmh_ptmass,
                     const fort::cols<double, 3>& vxyz_ptmass) {
  star_state s;
  for (int j = 0; j < 3; ++j) {
    // Columns and rows count from 1: rows 1 to 3 hold the position and row 4 the mass. The merger
    // test also reads row 5.
    s.x[j] = xyzmh_ptmass(j + 1, k);
    s.v[j] = vxyz_ptmass(j + 1, k);
  }
  s.m = xyzmh_ptmass(4, k);
  return s;
}

// Number of particles first..last on the given side (sign +1 or -1) of the plane through com
// normal to d, dead and accreted particles included.
long count_crossed(long first, long last, const fort::cols<double, 4>& xyzh, const double com_[3],
                   const double d[3], double side) {
  long n = 0;
#pragma omp parallel for default(none) shared(first, last, xyzh, com_, d, side) reduction(+ : n) \
    schedule(static)
  for (long i = first; i <= last; ++i) {
    // d is not normalised, since just the sign of the projection matters. A particle exactly on
    // the plane is not counted, and an empty range gives 0.
    const double proj = (xyzh(1, i) - com_[0]) * d[0] + (xyzh(2, i) - com_[1]) * d[1] +
                        (xyzh(3, i) - com_[2]) * d[2];
    if (side * proj > 0.0) ++n;
  }
  return n;
}

double clight_code() { return 2.997924e10 / units::unit_velocity; }
}  // namespace

void gw_still_inspiralling(int npart, const fort::cols<double, 4>& xyzh,
                           const fort::cols<double, 3>& vxyzu, int nptmass,
                           const fort::cols<double, 17>& xyzmh_ptmass,
                           const fort::cols<double, 3>& vxyz_ptmass, bool& stopped_now) {
  // Cleared ahead of the gate, so calls after a merger leave zero coefficients and stopped_now
  // false.
  fstar1_coef = 0.0;
  fstar2_coef = 0.0;
  stopped_now = false;
  if (!isseparate) return;
  const long n1 = nstar(1), n2 = nstar(2);
  // The gas of each star, within the particles that exist: counts from a dump header that
  // do not fit the particle arrays (negative, or more than npart together) never index past
  // them.
  const long first1 = 1, last1 = std::min<long>(n1, npart);
  // With nstar = (600, 500) and npart = 1000, star 1 is 1..600 and star 2 is 601..1000. The lower
  // bound of 1 covers a negative first count.
  const long first2 = std::max<long>(n1 + 1, 1), last2 = std::min<long>(n1 + n2, npart);

  // A sink replaces star 1 only when there are exactly two sinks, while star 2 takes sink 1 as
  // soon as one exists. A gas star of 1000 particles with one sink therefore pairs the gas as star
  // 1 with sink 1 as star 2.
  const star_state s1 = (n1 == 0 && nptmass == 2) ? sink_star(2, xyzmh_ptmass, vxyz_ptmass)
                                                  : gas_star(first1, last1, xyzh, vxyzu);
  const star_state s2 = (n2 == 0 && nptmass > 0) ? sink_star(1, xyzmh_ptmass, vxyz_ptmass)
                                                 : gas_star(first2, last2, xyzh, vxyzu);
  for (int j = 0; j < 3; ++j) {
    comstar1(j + 1) = s1.x[j];
    comstar2(j + 1) = s2.x[j];
    vcomstar1(j + 1) = s1.v[j];
    vcomstar2(j + 1) = s2.v[j];
  }
  const double m1 = s1.m, m2 = s2.m;
  const double mtot = m1 + m2;
  double c[3] = {0.0, 0.0, 0.0};
  // Two empty stars have no common centre; c then stays at the origin instead of becoming 0/0.
  if (mtot > fort::tiny8) {
    for (int j = 0; j < 3; ++j) c[j] = (m1 * s1.x[j] + m2 * s2.x[j]) / mtot;
  }
  double d[3];
  for (int j = 0; j < 3; ++j) {
    com(j + 1) = c[j];
    // Points from the common centre towards star 1, so star 1's own side has positive projections
    // and star 2's negative ones.
    d[j] = s1.x[j] - c[j];
  }

  // Star 1 particles behind the plane, star 2 particles in front of it.
  const long count1 = count_crossed(first1, last1, xyzh, c, d, -1.0);
  const long count2 = count_crossed(first2, last2, xyzh, c, d, 1.0);

  const double cl = clight_code();
  const double c5 = fort::ipow<5>(cl);
  // The negative sign makes the force oppose the velocity. The cubed mass is the companion's, so
  // the lighter star gets the larger coefficient: m1 = 2 and m2 = 1 give -12.8/c5 for star 1 and
  // -51.2/c5 for star 2.
  fstar1_coef = -6.4 * m1 * fort::ipow<3>(m2) / c5;
  fstar2_coef = -6.4 * fort::ipow<3>(m1) * m2 / c5;

  // Needs the threshold from initialise_gwinspiral: it is 0 before that, and 0 >= 0 would report a
  // merger in the first call.
  bool merged = count1 + count2 >= n_threshhold;
  // Two sink stars have no gas to cross the plane, so their merger is found from the separation
  // falling to the sum of the row 5 values of both sinks.
  if (!merged && nptmass == 2) {
    const double dx = s1.x[0] - s2.x[0], dy = s1.x[1] - s2.x[1], dz = s1.x[2] - s2.x[2];
    const double sep = std::sqrt(dx * dx + dy * dy + dz * dz);
    fort::write_list(io::iprint, " SEP is ", sep, m1, m2, fstar1_coef, fstar2_coef);
    merged = sep <= xyzmh_ptmass(5, 1) + xyzmh_ptmass(5, 2);
  }
  if (merged) {
    // Clearing the flag here makes the next call return early, which is why stopped_now is raised
    // once. Within this code, set_defaults_gwinspiral is what sets it again.
    isseparate = false;
    stopped_now = true;
  }
}

void get_gw_force() {
  if (!isseparate) return;
  double d2 = 0.0, v12 = 0.0, v22 = 0.0;
  for (int j = 1; j <= 3; ++j) {
    d2 += (comstar1(j) - comstar2(j)) * (comstar1(j) - comstar2(j));
    v12 += vcomstar1(j) * vcomstar1(j);
    v22 += vcomstar2(j) * vcomstar2(j);
  }
  const double d5 = fort::ipow<5>(std::sqrt(d2));
  // A star at rest, or stars at one point, feel no drag (its direction is undefined).
  const double f1 = (v12 > fort::tiny8 && d5 > fort::tiny8) ? fstar1_coef / (v12 * d5) : 0.0;
  const double f2 = (v22 > fort::tiny8 && d5 > fort::tiny8) ? fstar2_coef / (v22 * d5) : 0.0;
  for (int j = 1; j <= 3; ++j) {
    // The velocity supplies the direction, so the size is |coef|/(|v| d^5). At separation 2 and
    // speed 0.5, f1 = coef/(0.25 * 32) = coef/8 and the acceleration is |coef|/16.
    fstar1(j) = f1 * vcomstar1(j);
    fstar2(j) = f2 * vcomstar2(j);
  }
}

void get_gw_force_i(int i, double& fextxi, double& fextyi, double& fextzi, double& /*phi*/) {
  const int n1 = nstar(1), n2 = nstar(2);
  // Assigns rather than adds, so the caller has to do its own summing.
  auto set = [&](const fort::arr<double, 3>& f) {
    fextxi = f(1);
    fextyi = f(2);
    fextzi = f(3);
  };
  if (isseparate) {
    if (i > 0 && i <= n1) {
      set(fstar1);
      return;
    }
    if (i > n1 && i > 0) {
      if (n2 > 0) set(fstar2);
      return;
    }
    // Mirrors the choice in gw_still_inspiralling: sink 1 carries star 2 and sink 2 carries star
    // 1, provided that star has no gas. Both places must change together.
    if (i == -1 && n2 == 0) {
      set(fstar2);
      return;
    }
    if (i == -2 && n1 == 0) {
      set(fstar1);
      return;
    }
  }
  // Reached after a merger and by sinks that do not stand for a star.
  fextxi = 0.0;
  fextyi = 0.0;
  fextzi = 0.0;
}

void initialise_gwinspiral(int npart, int nptmass, int& ierr) {
  ierr = 0;
  // The product is truncated, so the floor of 1 matters for small runs: 1000 particles at 0.005
  // give 5, but 100 give 0.5, cut to 0 and raised to 1.
  n_threshhold = std::max(1, static_cast<int>(npart * stopratio));
  const int n1 = nstar(1), n2 = nstar(2);
  if (n1 > 0) {
    fort::write(io::iprint, "(2(a,i8))", " Initialising inspiral two stars scenario, Nstar_1 = ",
                n1, " Nstar_2 = ", n2);
  } else if (n2 != 0) {
    // Gas in star 2 without gas in star 1 is refused. Clearing isseparate also turns the drag off
    // should the caller carry on despite ierr.
    ierr = 1;
    isseparate = false;
  } else if (n1 == 0 && nptmass == 2) {
    fort::write(io::iprint, "(2(a,i8))", " Initialising inspiral on two sink particles");
  } else if (nptmass == 1) {
    fort::write(io::iprint, "(2(a,i8))",
                " Initialising inspiral star-particle scenario, Nstar_1 = ", n1);
  } else {
    ierr = 1;
    isseparate = false;
  }
}

void write_headeropts_gwinspiral(dump_utils::dump_h& hdr, int& ierr) {
  ierr = 0;
  dump_utils::add_to_header_int4(nstar(1), "Nstar_1", hdr, ierr);
  dump_utils::add_to_header_int4(nstar(2), "Nstar_2", hdr, ierr);
}

void read_headeropts_gwinspiral(const dump_utils::dump_h& hdr, int nptmass, int& ierr) {
  int ierr1 = 0, ierr2 = 0;
  ierr = 0;
  dump_utils::extracthdr_int4("Nstar_1", nstar(1), hdr, ierr1);
  dump_utils::extracthdr_int4("Nstar_2", nstar(2), hdr, ierr2);
  if (ierr1 == 0 && ierr2 == 0) return;
  // A missing count is tolerated when at least two sinks exist. Finding Nstar_2 without Nstar_1
  // ends in the error branch whatever the number of sinks.
  if (ierr1 == 0 && nptmass > 1) {
    fort::write(io::iprint, "(a)",
                " WARNING: NStar_2 not found: applying GW emission to 1 sink particle + gas");
  } else if (ierr1 != 0 && ierr2 != 0 && nptmass > 1) {
    fort::write(io::iprint, "(a)",
                " WARNING: NStar_1 and NStar_2 not found: applying GW emission to sink particles");
  } else {
    fort::write(io::iprint, "(a)", " ERROR: NStar_1 and NStar_2 not present in dump file");
    ierr = 1;
  }
}

std::span<const infile_utils::option_key> option_keys_gwinspiral() { return keys; }

void write_options_gwinspiral(int iunit) { infile_utils::write_keys(keys, iunit); }

void read_options_gwinspiral(std::string_view name, std::string_view valstring, bool& imatch,
                             bool& igotall, int& ierr) {
  imatch = infile_utils::read_key(block, fort::trim(name), valstring, ierr, ngot);
  igotall = ngot > 0;
}

// Also clears the star counts, so it has to come before they are read from a dump header. The
// threshold is left alone until initialise_gwinspiral computes it again.
void set_defaults_gwinspiral() {
  infile_utils::reset_keys(keys);
  isseparate = defaults.isseparate;
  nstar.fill(0);
}

// Needed before each new file, or igotall would still be true from the previous one.
void reset_read_counts_gwinspiral() { ngot = 0; }

}  // namespace corvane::extern_gwinspiral
