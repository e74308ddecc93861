/*
 * Settles the particles of a star onto a tabulated profile by repeated small moves, with their
 * kinetic energy as a measure of what is left to do. relax_star integrates the mass of the
 * profile, saves global options, checks the particles and then loops: shift_particles moves them
 * with the current forces, the derivatives are recomputed, and get_rms_error compares densities at
 * equal enclosed mass. The state is shared through globals of part, eos, options and damping, so
 * the order of these calls matters. Once the options are saved, the returns of relax_star pass
 * through restore_options.
 */
#include "setup/relaxstar.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "main/checksetup.hpp"
#include "main/damping.hpp"
#include "main/deriv.hpp"
#include "main/dim.hpp"
#include "main/energies.hpp"
#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/fileutils.hpp"
#include "main/fort/format.hpp"
#include "main/fort/strings.hpp"
#include "main/fort/units.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/readwrite_dumps.hpp"
#include "main/sortutils.hpp"
#include "main/step_lf_global.hpp"
#include "main/table_utils.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "main/utils_summary.hpp"

namespace corvane::relaxstar {

namespace {

constexpr int iunit_ev = 74;
constexpr double huge_double = std::numeric_limits<double>::max();

// Puts back the options changed for the relaxation and leaves the star at rest.
void restore_options(int npart) {
  eos::gamma = gammaprev;
  part::hfact = hfactprev;
  eos::ieos = ieos_prev;
  options::idamp = 0;
  damping::damp = 0.0;
  // The velocities left by the shift loop are displacements over local timesteps, kept for the
  // kinetic energy, so they must not reach the caller as real motion.
  for (int i = 1; i <= npart; ++i) {
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = 0.0;
  }
}

// Moves every particle along its SPH acceleration plus the sinks' gravity by half its local
// timestep squared, at most h; returns the smallest timestep and the count of cut shifts.
void shift_particles(int npart, fort::cols<double, 4>& xyzh, double& dtmin, long& nlargeshift) {
  dtmin = huge_double;
  nlargeshift = 0;
  const double pmass = part::massoftype(1);
  const double hfact = part::hfact;
  const int ieos = eos::ieos;
  const int nptmass = part::nptmass;
  auto& fext = part::fext;
  auto& fxyzu = part::fxyzu;
  auto& vxyzu = part::vxyzu;
  const auto& xyzmh_ptmass = part::xyzmh_ptmass;
#pragma omp parallel default(none) shared(npart, xyzh, dtmin, nlargeshift, fext, fxyzu, vxyzu, xyzmh_ptmass) \
    firstprivate(pmass, hfact, ieos, nptmass)
  {
    // Each thread keeps its own minimum and count and merges them once in the critical section,
    // which spares a lock for each particle. A particle writes only its own columns of the shared
    // arrays.
    double dtmin_t = huge_double;
    long nlarge_t = 0;
#pragma omp for schedule(guided)
    for (int i = 1; i <= npart; ++i) {
      const double hi = xyzh(4, i);
      double fx = 0.0, fy = 0.0, fz = 0.0;
      if (nptmass > 0) {
        double phi = 0.0;
        ptmass::get_accel_sink_gas(nptmass, xyzh(1, i), xyzh(2, i), xyzh(3, i), hi, xyzmh_ptmass, fx, fy, fz, phi);
      }
      fext(1, i) = fx;
      fext(2, i) = fy;
      fext(3, i) = fz;
      // Density follows from the smoothing length alone, rho = m (hfact/h)^3: with hfact = 1.2 and
      // h = 0.1 it is 1728 m. get_rms_error uses the same relation.
      const double rhoi = pmass * std::pow(hfact / std::abs(hi), 3);
      const std::array<double, 3> vel{vxyzu(1, i), vxyzu(2, i), vxyzu(3, i)};
      const double cs = eos::get_spsound(ieos, xyzh.col(i), rhoi, vel);
      // without a sound speed the local timestep has no bound: the particle stays
      if (!(cs > 0.0)) {
        // Zeroing the velocity stops a value from an earlier iteration from counting in the
        // kinetic energy of a particle that did not move.
        for (int k = 1; k <= 3; ++k) vxyzu(k, i) = 0.0;
        continue;
      }
      const double dti = 0.3 * hi / cs;
      std::array<double, 3> dx{};
      for (int k = 0; k < 3; ++k) dx[k] = 0.5 * dti * dti * (fxyzu(k + 1, i) + fext(k + 1, i));
      const double dx2 = dx[0] * dx[0] + dx[1] * dx[1] + dx[2] * dx[2];
      // A shift longer than h is scaled back to length h along the same direction: at 2.5 h the
      // factor is 0.4. The velocity below is then that of the cut shift.
      if (dx2 > hi * hi) {
        const double fac = hi / std::sqrt(dx2);
        for (auto& d : dx) d *= fac;
        ++nlarge_t;
      }
      for (int k = 0; k < 3; ++k) {
        xyzh(k + 1, i) += dx[k];
        // No velocity is integrated: this is the mean speed of the shift, 0.5 dt a when uncut, so
        // it fades as the forces balance. compute_energies turns it into the ekin that the stop
        // test reads.
        vxyzu(k + 1, i) = dx[k] / dti;
      }
      dtmin_t = std::min(dtmin_t, dti);
    }
#pragma omp critical(shift)
    {
      nlargeshift += nlarge_t;
      dtmin = std::min(dtmin, dtmin_t);
    }
  }
}

}  // namespace

void get_rms_error(int npart, const fort::cols<double, 4>& xyzh, std::span<const double> mr,
                   std::span<const double> rho, double mstar, double& rmserr, double& rmax) {
  // Sorting by radius turns rank into enclosed mass for particles of equal mass: number 250 of
  // 1000 sits at 0.25 mstar. The profile is then read at that mass rather than at the particle's
  // radius.
  sortutils::indexxfunc(npart, sortutils::r2func, xyzh, part::ll.span().first(static_cast<std::size_t>(npart)));
  const double rho1 = table_utils::yinterp(rho, mr, 0.0);
  const double pmass = part::massoftype(1);
  double sum = 0.0;
  rmax = 0.0;
  for (int i = 1; i <= npart; ++i) {
    const int j = part::ll(i);
    const double massri = mstar * static_cast<double>(i) / npart;
    const double rhor = table_utils::yinterp(rho, mr, massri);
    const double rhoi = pmass * std::pow(part::hfact / std::abs(xyzh(4, j)), 3);
    sum += (rhor - rhoi) * (rhor - rhoi);
    const double ri = std::sqrt(xyzh(1, j) * xyzh(1, j) + xyzh(2, j) * xyzh(2, j) + xyzh(3, j) * xyzh(3, j));
    rmax = std::max(rmax, ri);
  }
  rmserr = std::sqrt(sum / npart) / rho1;
}

void relax_star(int nt, std::span<const double> rho, std::span<const double> pr, std::span<const double> r,
                int npart, fort::cols<double, 4>& xyzh, int* ierr) {
  int ierr_local = 0;
  int& status = ierr ? *ierr : ierr_local;
  status = 0;
  // A profile of one point holds no mass (the first point has enclosed mass 0), and the
  // tables must hold the nt points; nothing has been changed yet, so nothing is restored.
  if (nt < 2 || r.size() < static_cast<std::size_t>(nt) || rho.size() < static_cast<std::size_t>(nt) ||
      pr.size() < static_cast<std::size_t>(nt)) {
    io::error("relax_star", "cannot relax star: the profile needs at least two points of radius, density and pressure");
    status = ierr_profile;
    return;
  }
  const auto ntu = static_cast<std::size_t>(nt);
  // 1. the star: radius, enclosed mass, dynamical time
  const double rstar = *std::max_element(r.begin(), r.begin() + nt);
  std::vector<double> mr(ntu, 0.0), utherm(ntu, 0.0);
  for (std::size_t i = 1; i < ntu; ++i) {
    // The shell volume is 4 pi/3 times r1^3 - r0^3, written in factors so that close radii do not
    // lose digits in a difference of cubes. With rho = 1 and radii 0, 1, 2 the enclosed masses are
    // 0, 4.19 and 33.5.
    mr[i] = mr[i - 1] + 4.1887902048 * rho[i] * (r[i] - r[i - 1]) * (r[i] * r[i] + r[i] * r[i - 1] + r[i - 1] * r[i - 1]);
  }
  const double mstar = mr[ntu - 1];
  const double tdyn = 6.2831853072 * std::sqrt(rstar * rstar * rstar / (32.0 * mstar));
  fort::write_list(io::iprint, "rstar  = ", rstar, " mstar = ", mstar, " tdyn = ", tdyn);

  // 2. options for the relaxation
  ieos_prev = eos::ieos;
  // These must be saved before the first return that calls restore_options, which would otherwise
  // write stale values into eos and part.
  gammaprev = eos::gamma;
  hfactprev = part::hfact;
  if (tdyn > 0.0) {
    options::idamp = 2;
    damping::tdyn_s = tdyn * units::utime;
  } else {
    options::idamp = 1;
    damping::damp = 0.05;
  }

  // 3. the particle set must be sound
  io_summary::summary_initialise();
  int nerror = 0, nwarn = 0;
  checksetup::check_setup(nerror, nwarn);
  if (nerror > 0) {
    io::error("relax_star", "cannot relax star because particle setup contains errors");
    restore_options(npart);
    status = ierr_setup;
    return;
  }

  // 4. with an external force the star is evolved in time with the damped leapfrog step
  const bool use_step = options::iexternalforce > externalforces::iext_none;
  if (use_step) {
    io::warning("relax_star", "asynchronous shifting not implemented with external forces: evolving in time instead");
  }

  // 5. the profile needs thermal energy everywhere
  for (std::size_t i = 0; i < ntu; ++i) {
    // The relation is u = P/((gamma - 1) rho). The negated test also rejects the NaN of a point
    // with zero pressure and zero density.
    utherm[i] = pr[i] / ((eos::gamma - 1.0) * rho[i]);
    if (!(utherm[i] > 0.0)) {
      io::error("relax_star", "relax-o-matic needs non-zero pressure array set in order to work");
      restore_options(npart);
      status = ierr_pressure;
      return;
    }
  }

  const std::span<const double> mrs(mr), rhos = rho.first(ntu);
  double rmserr = 0.0, rmax = 0.0;
  // 6. derivatives of the placed star; the tree needs room beside the particles, but a store
  // already holding them is never reallocated (that would lose the star)
  get_rms_error(npart, xyzh, mrs, rhos, mstar, rmserr, rmax);
  double t = 0.0;
  const int nwant = 2 * npart;
  // With maxp = 1000, 400 particles ask for 800, while 600 would need 1200 and ask for the present
  // 1000 instead. An empty store (maxp = 0) asks for the full 2 npart.
  memory::allocate_memory(dim::maxp >= nwant || dim::maxp == 0 ? nwant : dim::maxp);
  deriv::get_derivs_global();

  // 7. the star must be bound
  get_rms_error(npart, xyzh, mrs, rhos, mstar, rmserr, rmax);
  energies::compute_energies(t);
  if (energies::etherm > std::abs(energies::epot)) {
    io::error("relax_star", "cannot relax star because it is unbound (etherm > epot)");
    fort::write_list(io::iprint, " Etherm = ", energies::etherm, " Epot = ", energies::epot);
    fort::write_text(io::iprint, "");
    restore_options(npart);
    status = ierr_unbound;
    return;
  }

  // 8. banner
  fort::write(io::iprint, "(/,3(a,1pg11.3),/,a,0pf6.2,a,es11.3,a)", " RELAX-A-STAR-O-MATIC: Etherm:",
              energies::etherm, " Epot:", energies::epot, " R*:", rstar, "       WILL stop WHEN: dens error < ",
              tol_dens, "% AND Ekin/Epot < ", tol_ekin, " OR Iter=0");

  // 9. the first dump
  std::string filename = "relax_00000";
  readwrite_dumps::init_readwrite_dumps();
  readwrite_dumps::write_fulldump(t, filename, {});

  // 10. the iteration log
  if (fort::open(iunit_ev, evfile, {.stat = fort::status::replace, .act = fort::action::write}) != 0) {
    io::fatal("relax_star", std::string("cannot create ") + evfile + ": " + fort::io_reason());
  }
  fort::write(iunit_ev, "(a)", "# nits,rmax,etherm,epot,ekin/epot,L2_{err}");

  // 11-12. the iterations
  double dt = 2.220446049250313e-16;
  double dtext = huge_double;
  // The bin table of the step is laid out with the longest step that the force loop bins
  // the particles against, so that a particle's kicks and drift cover one and the same step.
  if (use_step) step_lf_global::init_step(npart, t, timestep::dtmax);
  bool converged = false;
  int nits = 0;
  while (!converged) {
    ++nits;
    t += dt;
    if (use_step) {
      double dtnew = 0.0;
      step_lf_global::step(npart, npart, t, dt, dtext, dtnew);
      dt = dtnew;
    } else {
      double dtmin = huge_double;
      long nlargeshift = 0;
      shift_particles(npart, xyzh, dtmin, nlargeshift);
      dt = dtmin;
      if (nlargeshift > 0) fort::write_list(io::iprint, "Warning: Restricted dx for ", nlargeshift, "particles");
      // The shift made densities and forces stale; they must be renewed before the error and the
      // energies are measured and before the next shift.
      deriv::get_derivs_global();
    }

    get_rms_error(npart, xyzh, mrs, rhos, mstar, rmserr, rmax);
    energies::compute_energies(t);
    const double ratio = energies::ekin / std::abs(energies::epot);
    // Zero kinetic energy does not count as settled, since particles without a sound speed are
    // held still with zero velocity. tol_dens is a percentage and rmserr a fraction, so a
    // tolerance of 1.0 means 0.01.
    const bool stop_tests = energies::ekin > 0.0 && ratio < tol_ekin && rmserr < 0.01 * tol_dens;
    converged = stop_tests || nits >= maxits;
    // Tests that hold on the last allowed iteration still count as success; only running out of
    // iterations without them sets the code.
    if (!stop_tests && converged) status = ierr_not_converged;

    if (use_step) {
      fort::write(io::iprint, "(a,es10.3,a,2pf6.2,2(a,1pg11.3))", " Relaxing star: t/dyn:", t / tdyn,
                  ", dens error:", rmserr, "%, R*:", rmax, " Ekin/Epot:", ratio);
    } else {
      // The 2p scale factor prints the fraction rmserr times 100, so 0.0123 shows as 1.23 %, while
      // the log unit below receives the fraction itself.
      fort::write(io::iprint, "(a,i4,a,i4,a,2pf6.2,2(a,1pg11.3))", " Relaxing star: Iter", nits, "/", maxits,
                  ", dens error:", rmserr, "%, R*:", rmax, " Ekin/Epot:", ratio);
    }
    fort::write_list(iunit_ev, nits, rmax, energies::etherm, energies::epot, ratio, rmserr);
    // The log is flushed with each dump, so that a run stopped midway leaves both up to about the
    // same iteration.
    if (nits % 5 == 0) {
      filename = fileutils::getnextfilename(filename);
      readwrite_dumps::write_fulldump(t, filename, {});
      fort::flush(iunit_ev);
    }
  }

  // 13. close and restore
  if (fort::close(iunit_ev) != 0) {
    io::error("relax_star", std::string("cannot write ") + evfile + ": " + fort::io_reason());
  }
  restore_options(npart);
}

void set_defaults_relax() {
  tol_ekin = defaults.tol_ekin;
  tol_dens = defaults.tol_dens;
  maxits = defaults.maxits;
}

void read_options_relax(infile_utils::inopts_db& db, int& nerr) {
  infile_utils::read_inopt_real(tol_ekin, "tol_ekin", db, {.errcount = &nerr});
  infile_utils::read_inopt_real(tol_dens, "tol_dens", db, {.errcount = &nerr});
  infile_utils::read_inopt_int(maxits, "maxits", db, {.errcount = &nerr});
}

void write_options_relax(int iunit) {
  infile_utils::write_inopt(tol_ekin, "tol_ekin", "tolerance on ekin/epot to stop relaxation", iunit);
  infile_utils::write_inopt(tol_dens, "tol_dens", "% error in density to stop relaxation", iunit);
  infile_utils::write_inopt(maxits, "maxits", "maximum number of relaxation iterations", iunit);
}

}  // namespace corvane::relaxstar
