/*
 * Advances the particle store by one kick-drift-kick step in which each particle follows the
 * timestep of its own bin. A step kicks velocities to the particle's mid-step time part::twas,
 * drifts positions, predicts velocities at the end of the step, evaluates derivatives from those
 * predictions and then corrects the stored velocities. The shared state is part::twas, part::ibin
 * and the table ibin_dts: kick lengths are differences from twas, so code that changes a bin must
 * also leave twas at the middle of that bin's step. init_step has to run before the first step,
 * because it fills twas and the table.
 */
#include "main/step_lf_global.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "main/cooling.hpp"
#include "main/damping.hpp"
#include "main/deriv.hpp"
#include "main/dim.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "main/utils_deriv.hpp"
#include "main/utils_summary.hpp"
#include "main/utils_supertimestep.hpp"
#include "main/utils_timing.hpp"

namespace corvane::step_lf_global {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr double no_bound = 1.0e29;  // an absent timestep bound

// Tells whether part::iphase is dimensioned like the particle store. When false, init_step looks
// for no boundary particles and the kicks in step take every particle as gas.
bool types_stored() { return dim::maxphase == dim::maxp; }

}  // namespace

// The velocity handed over is vpred, not vxyzu, so a caller must fill vpred first: step does it in
// its prediction loop, init_run by copying vxyzu.
void derivs_of_store(int icall, int npart, int nactive, double time, double dt, double& dtnew) {
  using namespace part;
  deriv::derivs(icall, npart, nactive, xyzh, vpred, fxyzu, fext, divcurlv, divcurlb, bpred, dbevol, radpred, drad,
                radprop, dustproppred, ddustprop, dustpred, ddustevol, dustfrac, eos_vars, time, dt, dtnew, ppred, dens,
                metrics);
}

void init_step(int npart, double time, double dtmax) {
  const bool stored = types_stored();
  const std::int8_t nbinmax = timestep_ind::nbinmax;
  // Bins are assigned only for a start at time zero. At a later time those already in part::ibin
  // are kept, and just the kick times and the table are rebuilt.
  if (time < tiny) {
#pragma omp parallel for schedule(static) default(none) shared(part::ibin, part::iphase) firstprivate(npart, stored, nbinmax)
    for (int i = 1; i <= npart; ++i) {
      part::ibin(i) = nbinmax;
      // Boundary particles, which step does not kick, go to bin 0 instead of the deepest bin.
      if (stored && part::iamboundary(part::iamtype(part::iphase(i)))) part::ibin(i) = 0;
    }
  }
#pragma omp parallel for schedule(static) default(none) shared(part::ibin, part::twas) firstprivate(npart, time, dtmax)
  // A particle whose bin has a step of 0.5 and which starts at time 0 gets twas = 0.25, the time
  // its first kick must reach.
  for (int i = 1; i <= npart; ++i) part::twas(i) = time + 0.5 * timestep_ind::get_dt(dtmax, part::ibin(i));
  for (int b = 0; b <= timestep_ind::maxbins; ++b) {
    const double dtb = timestep_ind::get_dt(dtmax, static_cast<std::int8_t>(b));
    ibin_dts(b)(timestep_ind::itdt) = dtb;
    ibin_dts(b)(timestep_ind::ithdt) = 0.5 * dtb;
    ibin_dts(b)(timestep_ind::itdt1) = 1.0 / dtb;
    ibin_dts(b)(timestep_ind::ittwas) = time + 0.5 * dtb;
  }
}

// Moves positions only; the smoothing length in xyzh(4, i) is left to the prediction loop of step.
// The velocities must already be at mid-step, so this has to follow the first kick.
void step_extern_sph(double dt, int npart, fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu) {
#pragma omp parallel for schedule(static) default(none) shared(xyzh, vxyzu) firstprivate(npart, dt)
  for (int i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(xyzh(4, i))) continue;
    for (int k = 1; k <= 3; ++k) xyzh(k, i) += dt * vxyzu(k, i);
  }
}

// On entry v2mean is a sum of squared speeds over np particles; on return it is their mean, and
// errmax is relative to the rms speed. With np = 4, a sum of 400 and errmax = 0.5, the mean is
// 100, the rms speed 10 and the returned errmax 0.05.
void check_velocity_error(double& errmax, double& v2mean, int np, int its, double tolv, double /*dt*/,
                          double timei, int idamp, double& dterr, double& errmaxmean, bool& converged) {
  // the sums over processes are those of one process in this build
  if (idamp > 0) io::warning("step", "damping is ON");
  if (np > 0) {
    v2mean /= np;
    // Particles practically at rest have no speed to compare with, so the relative error is set to
    // zero instead of dividing by almost nothing.
    errmax = v2mean > tiny ? errmax / std::sqrt(v2mean) : 0.0;
  } else {
    v2mean = 0.0;
    errmax = 0.0;
  }
  dterr = std::numeric_limits<double>::max();
  errmaxmean += errmax;
  const bool master = io::id == io::master;
  // This branch alone can refuse a pass: with damping on, or tolv of 100 or more, the pass is
  // accepted whatever errmax is. The comparison is strict, so an errmax equal to tolv, or not a
  // number, leaves converged false.
  if (idamp == 0 && tolv < 100.0) {
    converged = errmax < tolv;
    if (!master) return;
    if (!converged) {
      io_summary::summary_variable("tolv", io_summary::iosumtve, 0, errmax);
      io_summary::summary_variable("tolv", io_summary::iosumtvv, 0, std::sqrt(v2mean));
    }
    if (io::iverbose >= 1 && (!converged || its > 1 || io::iverbose >= 2)) {
      fort::write(io::iprint, "(a,i2,a,es10.3,a,es10.3,a)", " velocity-dependent force (tolv) iteration ", its,
                  " errmax = ", errmax, " (vmean = ", std::sqrt(v2mean), ")");
    }
    return;
  }
  converged = true;
  if (master && tolv > 100.0 && errmax > 0.01) {
    fort::write(io::iprint, "(a,es10.3,a,es10.3,a,es10.3)", " velocity-dependent force (tolv) at time = ", timei,
                " with errmax = ", errmax, " and vmean = ", std::sqrt(v2mean));
  }
}

// For an inactive particle the kicks twas - t and timei - twas add up to dtsph, so with an
// unchanged acceleration its velocity advances by exactly this step. An active one gets the second
// part with its new acceleration. On return the velocities of live, non-boundary particles are at
// t + dtsph, while twas is again the middle of each particle's own step.
void step(int npart, int nactive, double t, double dtsph, double& dtextforce, double& dtnew, const step_opts& opts) {
  const derivs_fn derivs = opts.derivs ? opts.derivs : derivs_of_store;
  timestep::dterr = no_bound;
  if (timestep_sts::sts_it_n) {
    for (int b = 0; b <= timestep_ind::maxbins; ++b) {
      // Finds the middle of the step of bin b that contains t + dtsph, counting steps from time
      // zero. With a bin step of 0.25 and t + dtsph = 0.5, k is 2 and the middle is 0.625. Woken
      // particles take their kick time from this entry.
      const auto k = static_cast<std::int64_t>((t + dtsph) * ibin_dts(b)(timestep_ind::itdt1));
      ibin_dts(b)(timestep_ind::ittwas) = (static_cast<double>(k) + 0.5) * ibin_dts(b)(timestep_ind::itdt);
    }
  }
  int ntypes = part::get_ntypes(part::npartoftype);
  bool store_itype = types_stored() && ntypes > 1;
  const bool use_dustfrac = options::use_dustfrac;

  // first kick: every live particle to the middle of its own step
#pragma omp parallel for schedule(static) default(none) \
    shared(part::xyzh, part::vxyzu, part::fxyzu, part::twas, part::ibin, part::ibin_old, part::iphase, part::dustevol, \
           part::ddustevol) firstprivate(npart, t, store_itype, use_dustfrac)
  for (int i = 1; i <= npart; ++i) {
    if (part::isdead_or_accreted(part::xyzh(4, i))) continue;
    // Saved before the derivative evaluation, which gives active particles new bins.
    if (part::iactive(part::iphase(i))) part::ibin_old(i) = part::ibin(i);
    const int itype = store_itype ? part::iamtype(part::iphase(i)) : part::igas;
    if (part::iamboundary(itype)) continue;
    // Negative once the particle is past its mid-step. With twas = 0.5, t = 0.75 and dtsph = 0.25,
    // this kick is -0.25 and the later one 0.5, which together make 0.25.
    const double hdti = part::twas(i) - t;
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) += hdti * part::fxyzu(k, i);
    if (itype == part::igas && use_dustfrac) {
      // The absolute value keeps the dust variable from going negative when the kick overshoots
      // zero.
      part::dustevol(1, i) = std::abs(part::dustevol(1, i) + hdti * part::ddustevol(1, i));
    }
  }

  // drift, in sub-steps when fast forces act
  float t1 = 0.0f, tcpu1 = 0.0f, t2 = 0.0f, tcpu2 = 0.0f;
  timing::get_timings(t1, tcpu1);
  // Sinks, an external force, implicit cooling or damping each suffice to need the sub-stepped
  // drift; without them a single drift over dtsph does. Either way the velocities have just been
  // kicked to mid-step.
  if (part::nptmass > 0 || options::iexternalforce > externalforces::iext_none || cooling::cooling_implicit || options::idamp > 0) {
    step_extern(npart, ntypes, dtsph, dtextforce, part::xyzh, part::vxyzu, part::fext, part::fxyzu, t, part::nptmass,
                part::xyzmh_ptmass, part::vxyz_ptmass, part::fxyz_ptmass, timestep_ind::nbinmax, part::ibin_wake);
  } else {
    step_extern_sph(dtsph, npart, part::xyzh, part::vxyzu);
  }
  timing::get_timings(t2, tcpu2);
  timing::increment_timer(derivutils::timer_extf, t2 - t1, tcpu2 - tcpu1);

  const double timei = t + dtsph;
  // prediction of smoothing lengths and velocities to the end of the step
  const bool per_particle_alpha = dim::maxalpha == dim::maxp;
  const double alpha = options::alpha, alphamax = options::alphamax, avdecayconst = options::avdecayconst;
  int nlive = 0;  // particles neither dead nor accreted
#pragma omp parallel for schedule(guided) default(none) reduction(+ : nlive) \
    shared(part::xyzh, part::vxyzu, part::vpred, part::fxyzu, part::twas, part::iphase, part::massoftype, \
           part::divcurlv, part::eos_vars, part::alphaind, part::dustevol, part::ddustevol, part::dustpred) \
    firstprivate(npart, store_itype, use_dustfrac, dtsph, timei, per_particle_alpha, alpha, alphamax, avdecayconst)
  for (int i = 1; i <= npart; ++i) {
    const double hi = part::xyzh(4, i);
    if (part::isdead_or_accreted(hi)) continue;
    ++nlive;
    int itype = part::igas;
    double pmassi = part::massoftype(1);
    if (store_itype) {
      itype = part::iamtype(part::iphase(i));
      pmassi = part::massoftype(itype);
      // Boundary particles keep their velocity, dust variable and smoothing length. Their
      // predictions are still filled in, because the derivative evaluation reads them.
      if (part::iamboundary(itype)) {
        for (int k = 1; k <= 3; ++k) part::vpred(k, i) = part::vxyzu(k, i);
        if (use_dustfrac) part::dustpred(1, i) = part::dustevol(1, i);
        continue;
      }
    }
    const double divv = part::divcurlv(part::idivv, i);
    // First-order change of h from the continuity equation, drho/dt = -rho div v, using the
    // divergence of the previous evaluation. If rho scales as h^-3 this is h (1 + dt divv / 3): h
    // = 0.1, dt = 0.3 and divv = 1 give 0.11.
    const double hnew = hi - part::dhdrho(hi, pmassi) * dtsph * part::rhoh(hi, pmassi) * divv;
    part::xyzh(4, i) = hnew;
    const double hdti = timei - part::twas(i);
    // The result goes to vpred and vxyzu stays at mid-step, since the corrector starts its kick
    // from there.
    for (int k = 1; k <= 3; ++k) part::vpred(k, i) = part::vxyzu(k, i) + hdti * part::fxyzu(k, i);
    if (itype == part::igas && use_dustfrac) part::dustpred(1, i) = part::dustevol(1, i) + hdti * part::ddustevol(1, i);
    if (per_particle_alpha) {
      const double source = std::max(-divv, 0.0);
      const double tdecay1 = avdecayconst * part::eos_vars(part::ics, i) / hnew;
      const double a = part::alphaind(1, i);
      // Implicit step of d(alpha)/dt = source - (a - alpha) tdecay1, which stays bounded however
      // large dtsph * tdecay1 is. With a = 0.5, alpha = 0.1, no source and dtsph * tdecay1 = 1 it
      // gives 0.6 / 2 = 0.3. Only compression (negative divv) raises it, up to alphamax.
      part::alphaind(1, i) =
          static_cast<float>(std::min((a + dtsph * (source + alpha * tdecay1)) / (1.0 + dtsph * tdecay1), alphamax));
    }
  }
  if ((options::iexternalforce != externalforces::iext_none || part::nptmass > 0) && io::id == io::master && io::iverbose > 1) {
    fort::write(io::iprint, "(a,f14.6,/)", "> full step            : t=", timei);
  }
  // When the sinks or the central object have taken every particle there is nothing left to
  // evaluate: the step ends as one of sinks alone.
  const bool any_live = npart > 0 && nlive > 0;
  // When this is skipped, dtnew keeps the value the caller passed in.
  if (any_live) derivs(1, npart, nactive, timei, dtsph, dtnew);

  double dtsph_next = dtsph;
  if (timestep_sts::use_sts) {
    timestep_sts::sts_get_dtau_next(dtsph_next, dtsph, timestep::dtmax, timestep::dtdiff, timestep_ind::nbinmax);
  }
  // Has to come before the corrector and its saved copies, because both use the bins and the table
  // handed over here.
  if (timestep::dtmax_ifactor != 0 && timestep_sts::sts_it_n) {
    timestep_ind::decrease_dtmax(npart, timestep_ind::maxbins, timei - dtsph, timestep::dtmax_ifactor, timestep::dtmax,
                                 part::ibin, part::ibin_wake, part::ibin_sts, ibin_dts);
  }

  // corrector: kick of the active particles with their new accelerations, then every
  // particle's stored velocity brought to timei
  int its = 0, nwake = 0;
  bool converged = false;
  double errmaxmean = 0.0;
  // A repeated pass starts again from the velocities, kick times and dust before the first
  // one, with the accelerations, bins and wake-up requests of the evaluation just made. A
  // pass wakes inactive particles and clears their requests: those wake-ups are undone with
  // the kick times, and made again from the requests before the first pass together with
  // those the new evaluation raised.
  std::vector<double> v_before, twas_before, dust_before;
  std::vector<std::int8_t> ibin_before, ibin_wake_before;
  if (any_live) {
    v_before.assign(part::vxyzu.data(), part::vxyzu.data() + 3L * npart);
    twas_before.assign(part::twas.data(), part::twas.data() + npart);
    ibin_before.assign(part::ibin.data(), part::ibin.data() + npart);
    ibin_wake_before.assign(part::ibin_wake.data(), part::ibin_wake.data() + npart);
    if (use_dustfrac) dust_before.assign(part::dustevol.data(), part::dustevol.data() + npart);
  }
  while (any_live) {
    ++its;
    ntypes = part::get_ntypes(part::npartoftype);
    store_itype = types_stored() && ntypes > 1;
    if (its > 1) {
      std::copy(v_before.begin(), v_before.end(), part::vxyzu.data());
      std::copy(twas_before.begin(), twas_before.end(), part::twas.data());
      for (int i = 1; i <= npart; ++i) {
        // Active particles are left out: their bins come from the evaluation just made and must
        // not be rolled back.
        if (part::iactive(part::iphase(i))) continue;
        const auto s = static_cast<std::size_t>(i - 1);
        part::ibin(i) = ibin_before[s];
        part::ibin_wake(i) = std::max(part::ibin_wake(i), ibin_wake_before[s]);
      }
      nwake = 0;  // the particles are woken again
      if (use_dustfrac) std::copy(dust_before.begin(), dust_before.end(), part::dustevol.data());
    }
    double errmax = 0.0, v2mean = 0.0;
    int np = 0;
    const bool use_sts = timestep_sts::use_sts, sts_it_n = timestep_sts::sts_it_n;
    const std::int8_t nbinmax = timestep_ind::nbinmax;
#pragma omp parallel for schedule(static) default(none) reduction(+ : nwake) \
    shared(part::xyzh, part::vxyzu, part::fxyzu, part::twas, part::ibin, part::ibin_wake, part::ibin_sts, part::iphase, \
           part::dustevol, part::ddustevol, ibin_dts) \
    firstprivate(npart, store_itype, use_dustfrac, use_sts, sts_it_n, nbinmax, timei, dtsph_next)
    for (int i = 1; i <= npart; ++i) {
      if (part::isdead_or_accreted(part::xyzh(4, i))) continue;
      const int itype = store_itype ? part::iamtype(part::iphase(i)) : part::igas;
      if (store_itype && part::iamboundary(itype)) continue;
      const bool dust = itype == part::igas && use_dustfrac;
      if (part::iactive(part::iphase(i))) {
        // An active particle chooses its bin now, so an older wake-up request is void. Clearing it
        // also keeps the waking test below from firing for this particle.
        part::ibin_wake(i) = 0;
        double hdt_b = ibin_dts(part::ibin(i))(timestep_ind::ithdt);
        if (use_sts) {
          // A deeper bin asked for by super-timestepping is taken, but no deeper than nbinmax.
          // With ibin = 2, ibin_sts = 5 and nbinmax = 4 the particle goes to bin 4 with cut set,
          // and its half step is then half of dtsph_next, not the table's value.
          bool cut = false;
          if (part::ibin_sts(i) > part::ibin(i)) {
            cut = part::ibin_sts(i) > nbinmax;
            part::ibin(i) = std::min(part::ibin_sts(i), nbinmax);
          }
          hdt_b = (!sts_it_n || cut) ? 0.5 * dtsph_next : ibin_dts(part::ibin(i))(timestep_ind::ithdt);
        }
        // One kick closes the old step and opens the next. With timei = 0.5, twas = 0.25 and a
        // half step of 0.25 it is 0.5 long and moves twas to 0.75.
        const double hdti = timei - part::twas(i) + hdt_b;
        for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) += hdti * part::fxyzu(k, i);
        if (dust) part::dustevol(1, i) += hdti * part::ddustevol(1, i);
        part::twas(i) += hdti;
      }
      // For an active particle this is minus the half step just added, taking the velocity back
      // from the new twas to timei; for an inactive one it completes the present step.
      const double hdti = timei - part::twas(i);
      for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) += hdti * part::fxyzu(k, i);
      if (dust) part::dustevol(1, i) += hdti * part::ddustevol(1, i);
      // Waking must follow the kick above: the velocity is then at timei, so twas can move to the
      // middle of the new bin's step without losing or repeating part of a kick.
      if (allow_waking && sts_it_n && part::ibin_wake(i) > part::ibin(i)) {
        part::ibin(i) = std::min(part::ibin_wake(i), nbinmax);
        part::ibin_wake(i) = 0;
        part::twas(i) = ibin_dts(part::ibin(i))(timestep_ind::ittwas);
        ++nwake;
      }
    }
    check_velocity_error(errmax, v2mean, np, its, timestep::tolv, dtsph, timei, options::idamp, timestep::dterr,
                         errmaxmean, converged);
    if (converged) break;
#pragma omp parallel for schedule(static) default(none) \
    shared(part::vxyzu, part::vpred, part::iphase, part::dustevol, part::dustpred) firstprivate(npart, use_dustfrac)
    for (int i = 1; i <= npart; ++i) {
      // Only active particles get their corrected values as the new prediction; inactive ones keep
      // the first.
      if (part::iactive(part::iphase(i)) && !part::iamboundary(part::iamtype(part::iphase(i)))) {
        for (int k = 1; k <= 3; ++k) part::vpred(k, i) = part::vxyzu(k, i);
        if (use_dustfrac) part::dustpred(1, i) = part::dustevol(1, i);
      }
    }
    derivs(2, npart, nactive, timei, dtsph, dtnew);
    // Leaving here keeps converged false, which ends in the fatal error below.
    if (its >= maxits) break;
  }
  if (nwake > 1) io_summary::summary_variable("wake", io_summary::iowake, 0, nwake);
  if (its > 1) io_summary::summary_variable("tolv", io_summary::iosumtvi, 0, its);
  if (any_live && !converged) {
    io_summary::summary_printout(io::iprint, part::nptmass);
    io::fatal("step", "VELOCITY ITERATIONS NOT CONVERGED!!");
  }
}

}  // namespace corvane::step_lf_global
