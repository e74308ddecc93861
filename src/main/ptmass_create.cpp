// Creation of a sink particle from a gas particle and the accretable particles around it.
#include <algorithm>
#include <atomic>
#include <cstdint>

#include "main/dim.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/linklist.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/units.hpp"
#include "main/utils_summary.hpp"

namespace corvane::ptmass {

namespace {

// Turns one gas particle into a sink when it passes a chain of tests, then feeds the surrounding
// particles to the new sink. Cheap checks on the candidate alone come first; only a survivor pays
// for the neighbour search and the parallel energy sum over the particles within h_acc. One
// failure code, zero while all is well, carries the outcome, and no sink array is touched until
// every test has passed. After that the order matters: the new column is initialised, neighbours
// are accreted, the sink is updated and its row is written to the sink file.
constexpr int maxcache = 12000;

// The energy failure is printed by the caller, because its message needs the total energy; passed
// here, that code would fall into the default branch.
void print_failure(int ifail, double hi) {
  const std::string p = "ptmass_create: FAILED because ";
  switch (ifail) {
    case io_summary::inosink_notgas: fort::write(io::iprint, "(/,1x,a)", p + "not a gas particle"); break;
    case io_summary::inosink_divv: fort::write(io::iprint, "(/,1x,a)", p + "div v > 0"); break;
    case io_summary::inosink_h:
      fort::write(io::iprint, "(/,1x,2(a,es10.3),a)", p + "2h > h_acc (", 2.0 * hi, " > ", h_acc, ")");
      break;
    case io_summary::inosink_active:
      fort::write(io::iprint, "(/,1x,a)", p + "not all particles within h_acc are active");
      break;
    default: fort::write(io::iprint, "(/,1x,a)", "ptmass_create: FAILED (unknown reason)"); break;
  }
}

// type and mass of particle j from its phase code (all gas without stored types)
void type_and_mass(int j, const fort::arr<double, 8>& massoftype, int& itype, double& pmass, bool& active) {
  if (dim::maxphase == dim::maxp) {
    itype = part::iamtype(part::iphase(j));
    active = part::iactive(part::iphase(j));
  } else {
    itype = part::igas;
    active = true;
  }
  // A type outside 1..maxtypes gets zero mass, so massoftype is never indexed out of range.
  pmass = itype >= 1 && itype <= part::maxtypes ? massoftype(itype) : 0.0;
}

}  // namespace

void ptmass_create(int& nptmass, int npart, int itest, fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu,
                   const fort::cols<double, 3>& fxyzu, const fort::cols<double, 3>& fext,
                   const fort::cols<float, 1>& divcurlv, const fort::vec<float>& /*poten*/,
                   const fort::arr<double, 8>& massoftype, fort::cols<double, 17>& xyzmh_ptmass,
                   fort::cols<double, 3>& vxyz_ptmass, fort::cols<double, 4>& fxyz_ptmass, double time) {
  if (itest < 1 || itest > npart) io::fatal("ptmass", "index out of range testing for sink creation");
  const double xi = xyzh(1, itest), yi = xyzh(2, itest), zi = xyzh(3, itest), hi = xyzh(4, itest);
  const double vxi = vxyzu(1, itest), vyi = vxyzu(2, itest), vzi = vxyzu(3, itest);
  const double divvi = divcurlv(1, itest);
  const std::int8_t ibin_itest = part::ibin(itest);
  int itypei = part::igas;
  double pmassi = 0.0;
  bool activei = true;
  type_and_mass(itest, massoftype, itypei, pmassi, activei);
  // Recorded before any test, so candidates that are then rejected count as well.
  io_summary::summary_variable_rhomax(itest, part::rhoh(hi, pmassi) * units::unit_density, io::iprint, nptmass);
  const bool verbose = io::iverbose >= 1;
  // the outcome continues this line, or starts a new one for a failure
  if (verbose) {
    fort::write_noadv(io::iprint, "(a,i10,a,i2,a)", " ptmass_create: Testing particle i=", itest, " on thread ", io::id,
                " for ptmass creation...");
  }
  int ifail = 0;
  // a candidate that a sink has already swallowed (negative h) or that is dead is no longer
  // gas: its h would pass the size test, and its mass is in a sink already
  if (!part::is_accretable(itypei) || part::isdead_or_accreted(hi)) {
    ifail = io_summary::inosink_notgas;
  } else if (divvi > 0.0) {
    // Only a positive divergence rejects; a value of exactly zero passes.
    ifail = io_summary::inosink_divv;
  } else if (hi > 0.5 * h_acc) {
    // The candidate's 2h must fit inside the accretion radius. With h_acc = 1.0, h = 0.5 passes
    // and h = 0.6 fails, since 2h = 1.2.
    ifail = io_summary::inosink_h;
  }
  if (ifail != 0) {
    io_summary::summary_ptmass_fail(ifail);
    if (verbose) print_failure(ifail, hi);
    return;
  }

  fort::vec<std::int32_t> listneigh(dim::maxp_hard);
  fort::array2<double> xyzcache(maxcache, 3);
  int nneigh = 0;
  const fort::arr<double, 3> xpos{{xi, yi, zi}};
  linklist::getneigh_pos(xpos, 0.0, h_acc, 3, listneigh, nneigh, xyzh, xyzcache, maxcache, linklist::ifirstincell);

  const double h_acc2 = h_acc * h_acc;
  const int ieos = eos::ieos;
  const double gamma = eos::gamma;
  double ekin = 0.0, etherm = 0.0;
  // So small that a candidate passes only when its neighbours have practically no kinetic and
  // thermal energy between them.
  const double epot = -2.220446049250313e-16;  // no self-gravity in this build
#pragma omp parallel for schedule(static) default(none) reduction(+ : ekin, etherm) \
    shared(listneigh, xyzcache, xyzh, vxyzu, massoftype, part::ibin_wake, ifail) \
    firstprivate(nneigh, xi, yi, zi, vxi, vyi, vzi, h_acc2, ibin_itest, ieos, gamma)
  for (int k = 1; k <= nneigh; ++k) {
    const int j = listneigh(k);
    // a particle accreted since the tree was built is still in its lists: it is no longer gas
    if (part::isdead_or_accreted(xyzh(4, j))) continue;
    int itypej = 0;
    double pmassj = 0.0;
    bool activej = true;
    type_and_mass(j, massoftype, itypej, pmassj, activej);
    if (!part::is_accretable(itypej)) continue;
    // Only the first maxcache neighbours have cached coordinates; from k = 12001 on they are read
    // from the particle array.
    const double xj = k <= maxcache ? xyzcache(k, 1) : xyzh(1, j);
    const double yj = k <= maxcache ? xyzcache(k, 2) : xyzh(2, j);
    const double zj = k <= maxcache ? xyzcache(k, 3) : xyzh(3, j);
    const double dx = xi - xj, dy = yi - yj, dz = zi - zj;
    // The list may hold particles farther away than h_acc, so the exact distance decides; one at
    // exactly h_acc is left out.
    if (dx * dx + dy * dy + dz * dz >= h_acc2) continue;
    // Done before the activity test, so an inactive neighbour is also raised to at least the
    // candidate's bin, even though it makes the creation fail.
    part::ibin_wake(j) = std::max(part::ibin_wake(j), ibin_itest);
    int ifail_now = 0;
#pragma omp atomic read
    ifail_now = ifail;
    // One inactive neighbour is enough to fail. The other threads see the code and skip their
    // remaining work, which leaves the sums incomplete; they are used only while ifail is still
    // zero.
    if (!activej || ifail_now == io_summary::inosink_active) {
#pragma omp atomic write
      ifail = io_summary::inosink_active;
      continue;
    }
    const double dvx = vxi - vxyzu(1, j), dvy = vyi - vxyzu(2, j), dvz = vzi - vxyzu(3, j);
    ekin += pmassj * (dvx * dvx + dvy * dvy + dvz * dvz);
    // Other accretable types add kinetic energy but no thermal energy.
    if (itypej == part::igas) {
      const double hj = xyzh(4, j);
      const double rhoj = part::rhoh(hj, pmassj);
      double ponrhoj = 0.0, spsoundj = 0.0;
      eos::equationofstate(ieos, ponrhoj, spsoundj, rhoj, xj, yj, zj);
      // Thermal energy is m (P/rho) / (gamma - 1). The bound keeps the divisor away from zero; a
      // gamma nearer to 1 takes the factor 1.5 below, which equals 1 / (gamma - 1) for gamma =
      // 5/3.
      if (ieos == eos::ieos_adiabatic && gamma > 1.001) {
        etherm += pmassj * ponrhoj / (gamma - 1.0);
      } else if (ieos == eos::ieos_piecewise_polytrope) {
        etherm += pmassj * ponrhoj / (eos::gamma_pwp(rhoj) - 1.0);
      } else {
        etherm += 1.5 * pmassj * ponrhoj;
      }
    }
  }
  if (ifail == 0) {
    // The loop summed m v^2, with velocities relative to the candidate rather than to a centre of
    // mass.
    ekin *= 0.5;
    const double etot = ekin + etherm + epot;
    if (etot > 0.0) {
      ifail = io_summary::inosink_etot;
      io_summary::summary_ptmass_fail(ifail);
      if (verbose) fort::write(io::iprint, "(/,1x,a,es10.3)", "ptmass_create: FAILED because total energy > 0, etot = ", etot);
      return;
    }
  }
  // The energy failure has already returned, so the only code that can arrive here is the one for
  // inactive neighbours.
  if (ifail != 0) {
    io_summary::summary_ptmass_fail(ifail);
    if (verbose) print_failure(ifail, hi);
    return;
  }
  if (verbose) fort::write(io::iprint, "(1x,a)", "ptmass_create: OK");

  // make the sink and let it swallow its neighbours
  nptmass += 1;
  // Checked before column n of the sink arrays is written.
  if (nptmass > part::maxptmass) io::fatal("ptmass_create", "nptmass > maxptmass");
  const int n = nptmass;
  // The mass starts at zero too, so the sink's mass has to come from what it accretes, the
  // candidate's own included.
  for (int k = 1; k <= part::nsinkproperties; ++k) xyzmh_ptmass(k, n) = 0.0;
  xyzmh_ptmass(1, n) = xi;
  xyzmh_ptmass(2, n) = yi;
  xyzmh_ptmass(3, n) = zi;
  xyzmh_ptmass(part::ihacc, n) = h_acc;
  xyzmh_ptmass(part::ihsoft, n) = h_soft_sinkgas;
  for (int k = 1; k <= 3; ++k) vxyz_ptmass(k, n) = 0.0;
  int nacc = 0;
  // Handed to each ptmass_accrete call and then to update_ptmass, so it has to outlive the loop.
  fort::cols<double, ndptmass> dptmass(n);
  for (int k = 1; k <= nneigh; ++k) {
    const int j = listneigh(k);
    if (part::isdead_or_accreted(xyzh(4, j))) continue;  // its mass is in a sink already
    int itypej = 0;
    double pmassj = 0.0;
    bool activej = true;
    type_and_mass(j, massoftype, itypej, pmassj, activej);
    bool accreted = false;
    std::int8_t ibin_wakej = 0;
    // Whether a neighbour is swallowed is reported back through accreted; being in the list is not
    // enough. The acceleration passed is the sum of the internal and external parts.
    ptmass_accrete(n, n, xyzh(1, j), xyzh(2, j), xyzh(3, j), xyzh(4, j), vxyzu(1, j), vxyzu(2, j), vxyzu(3, j),
                   fxyzu(1, j) + fext(1, j), fxyzu(2, j) + fext(2, j), fxyzu(3, j) + fext(3, j), itypej, pmassj,
                   xyzmh_ptmass, vxyz_ptmass, accreted, dptmass, time, 1.0, 0, ibin_wakej);
    if (accreted) ++nacc;
  }
  // Cleared before update_ptmass, which receives the force array, and before the row is written
  // from both arrays.
  for (int k = 1; k <= 4; ++k) {
    fxyz_ptmass(k, n) = 0.0;
    part::fxyz_ptmass_sinksink(k, n) = 0.0;
  }
  // a sink without mass has no centre of mass: stop before it is formed
  if (nacc < 1) io::fatal("ptmass_create", " created ptmass but failed to accrete anything");
  update_ptmass(dptmass, xyzmh_ptmass, vxyz_ptmass, fxyz_ptmass, n);
  fort::write(io::iprint, "(a,i3,a,4(es10.3,1x),a,i6,a,es10.3)", " created ptmass #", n, " at (x,y,z,t)=(",
              xyzmh_ptmass(1, n), xyzmh_ptmass(2, n), xyzmh_ptmass(3, n), time, ") by accreting ", nacc,
              " particles: M=", xyzmh_ptmass(4, n));
  // With one file per sink each new sink opens its own; a shared file is opened only for the first
  // sink, since opening it again could discard earlier rows.
  if (!write_one_ptfile || n == 1) pt_open_sinkev(n);
  // Writes a row for each sink from 1 to n, not just the new one.
  pt_write_sinkev(n, time, xyzmh_ptmass, vxyz_ptmass, fxyz_ptmass, part::fxyz_ptmass_sinksink);
}

}  // namespace corvane::ptmass
