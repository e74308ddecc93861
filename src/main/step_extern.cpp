// Sub-steps of the drift for sinks, external forces, damping and implicit cooling.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "main/cooling.hpp"
#include "main/damping.hpp"
#include "main/dim.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/ptmass_radiation.hpp"
#include "main/step_lf_global.hpp"
#include "main/timestep.hpp"
#include "main/utils_summary.hpp"
#include "main/utils_supertimestep.hpp"

namespace corvane::step_lf_global {

namespace {

constexpr double tiny = fort::tiny8;  // smallest positive normal double
constexpr double largest = std::numeric_limits<double>::max();
// Starting value of the time-step minima; a force that sets no limit leaves its minimum at this
// size.
constexpr double no_bound = 1.0e29;

// accretion rate handed to the time-dependent external forces
double dmdt = 0.0;

// The gas loops run over this many contiguous blocks of particles whatever the thread count.
// The sinks' reactions and the accreted sums of each block are formed in particle order and
// added in block order, so that the sinks do not depend on the number of threads.
constexpr long nblocks = 64;

}  // namespace

// Advances particles and sinks from time to time + dtsph in kick-drift-kick sub-steps. On entry
// fext and fxyz_ptmass must hold the accelerations at the start, because the first half kick and
// the sink predictor use them before anything is recomputed. dtextforce goes in as the length of
// the first sub-step and comes back as the limit found in the last one.
void step_extern(int npart, int ntypes, double dtsph, double& dtextforce, fort::cols<double, 4>& xyzh,
                 fort::cols<double, 3>& vxyzu, fort::cols<double, 3>& fext, const fort::cols<double, 3>& /*fxyzu*/,
                 double time, int nptmass, fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                 fort::cols<double, 4>& fxyz_ptmass, std::int8_t nbinmax, fort::vec<std::int8_t>& ibin_wake) {
  const int iexternalforce = options::iexternalforce;
  const int idamp = options::idamp;
  const double c_force = timestep::c_force;
  const bool master = io::id == io::master;
  double dt = dtsph;
  bool last_step = true;
  // Sub-steps are needed only when an external force or a sink is present and its limit is shorter
  // than dtsph; otherwise a single pass covers the whole step.
  if ((iexternalforce > externalforces::iext_none || nptmass > 0) && dtsph > dtextforce) {
    dt = dtextforce;
    last_step = false;
  }
  double timei = time;
  const double t_end_step = time + dtsph;
  int nsubsteps = 1;
  double dtextforce_min = largest;
  const bool extf_is_velocity_dependent = externalforces::is_velocity_dependent(iexternalforce);
  // Types are looked up only if there are several and iphase has its full size; otherwise iphase
  // is not read and each particle counts as gas with the mass of type 1.
  const bool store_itype = ntypes > 1 && dim::maxphase == dim::maxp;
  const double pmass_gas = part::massoftype(1);
  fort::cols<double, ptmass::ndptmass> dptmass(nptmass);
  if (part::fxyz_ptmass_sinksink.size2() != fxyz_ptmass.size2()) part::fxyz_ptmass_sinksink.allocate(fxyz_ptmass.size2());
  const bool sts_it_n = timestep_sts::sts_it_n;
  // The cap at npart gives small sets fewer than 64 blocks, and with no particles nb is 0, so both
  // gas loops are skipped while the sinks still advance.
  const double f_acc = ptmass::f_acc;
  // per-block sums for the sinks (none without sinks)
  const long nb = std::min(nblocks, static_cast<long>(std::max(npart, 0)));
  const long nb_sinks = nptmass > 0 ? nb : 0;
  // Allocated once per call and reused by each sub-step, which is why both gas loops clear their
  // block's array before adding to it.
  std::vector<fort::cols<double, 4>> fxyz_block(static_cast<std::size_t>(nb_sinks), fort::cols<double, 4>(nptmass));
  std::vector<fort::cols<double, ptmass::ndptmass>> dptmass_block(static_cast<std::size_t>(nb_sinks),
                                                                  fort::cols<double, ptmass::ndptmass>(nptmass));

  // Neither side of this test changes inside the loop, so once entered it is left through the
  // break after the last sub-step.
  while (t_end_step >= time) {
    timei += dt;
    const double hdt = 0.5 * dt;
    // A vanishing sub-step would leave timei where it is, and the loop would make no progress
    // towards t_end_step.
    if (std::abs(dt) < tiny) io::fatal("step_extern", "dt <= 0 in sink-gas substepping", {.var = "dt", .val = dt});
    double dtextforcenew = no_bound;
    double dtsinkgas = no_bound;
    double damp_fac = 0.0;
    damping::calc_damp(time, damp_fac, idamp);
    if (!last_step && io::iverbose > 1 && master) {
      fort::write(io::iprint, "(a,f14.6)", "> external/ptmass forces only : t=", timei);
    }
    externalforces::update_externalforce(iexternalforce, timei, dmdt);
    if (nptmass > 0) {
      double dtsinksink = no_bound;
      // The sinks move first, so that the sink-sink forces here and the sink-gas forces in the
      // first gas loop are both taken at the new sink positions.
      ptmass::ptmass_predictor(nptmass, dt, xyzmh_ptmass, vxyz_ptmass, fxyz_ptmass);
      if (iexternalforce == externalforces::iext_gwinspiral) externalforces::update_externalforce(iexternalforce, timei, dmdt);
      ptmass::get_accel_sink_sink(nptmass, xyzmh_ptmass, fxyz_ptmass, part::epot_sinksink, dtsinksink, iexternalforce,
                                  timei);
      // Keeps the pure sink-sink part aside now, because the gas reactions are added to
      // fxyz_ptmass further down and the two could not be separated afterwards.
      for (long j = 1; j <= fxyz_ptmass.size2(); ++j) {
        for (int k = 1; k <= 4; ++k) part::fxyz_ptmass_sinksink(k, j) = fxyz_ptmass(k, j);
      }
      if (io::iverbose > 1) fort::write_list(io::iprint, "dt(sink-sink) = ", c_force * dtsinksink);
      dtextforcenew = std::min(dtextforcenew, c_force * dtsinksink);
    }

    // first gas loop: kick and drift in the sub-step forces, then the new forces
    double fonrmax = 0.0, dtphi2 = no_bound;
#pragma omp parallel for schedule(static) default(none) if (nb > 0) reduction(max : fonrmax) \
    reduction(min : dtphi2, dtextforcenew) \
    shared(xyzh, vxyzu, fext, part::iphase, part::massoftype, xyzmh_ptmass, fxyz_block) \
    firstprivate(npart, nb, nptmass, store_itype, pmass_gas, hdt, dt, timei, iexternalforce, \
                 extf_is_velocity_dependent, idamp, damp_fac, c_force)
    for (long b = 0; b < nb; ++b) {
      // Each block adds the reactions to its own array, so threads never write to the same sink
      // entry; without sinks the vector is empty and must not be indexed.
      fort::cols<double, 4>* fxyz_b = nptmass > 0 ? &fxyz_block[static_cast<std::size_t>(b)] : nullptr;
      if (fxyz_b != nullptr) fxyz_b->fill(0.0);
      const auto ifirst = static_cast<int>(omputils::block_first(npart, nb, b));
      const auto ilast = static_cast<int>(omputils::block_last(npart, nb, b));
      for (int i = ifirst; i <= ilast; ++i) {
        if (part::isdead_or_accreted(xyzh(4, i))) continue;
        int itype = part::igas;
        double pmassi = pmass_gas;
        if (store_itype) {
          itype = part::iamtype(part::iphase(i));
          pmassi = part::massoftype(itype);
        }
        // The half kick uses the accelerations left by the previous sub-step, or by the caller in
        // the first one, and the drift then uses the half-step velocity. With dt = 0.2, v = 1 and
        // fext = 2, v becomes 1.2 and the position moves by 0.24.
        for (int k = 1; k <= 3; ++k) vxyzu(k, i) += hdt * fext(k, i);
        for (int k = 1; k <= 3; ++k) xyzh(k, i) += dt * vxyzu(k, i);
        // Boundary particles have been kicked and drifted by now, but this loop computes no new
        // force for them and leaves their fext as it was.
        if (part::iamboundary(itype)) continue;
        const double x = xyzh(1, i), y = xyzh(2, i), z = xyzh(3, i), hi = xyzh(4, i);
        double fextx = 0.0, fexty = 0.0, fextz = 0.0;
        if (nptmass > 0) {
          double phii = 0.0, fonrmaxi = 0.0, dtphi2i = no_bound;
          ptmass::get_accel_sink_gas(nptmass, x, y, z, hi, xyzmh_ptmass, fextx, fexty, fextz, phii,
                                     {.pmassi = pmassi, .fxyz_ptmass = fxyz_b, .fonrmax = &fonrmaxi,
                                      .dtphi2 = &dtphi2i});
          fonrmax = std::max(fonrmax, fonrmaxi);
          dtphi2 = std::min(dtphi2, dtphi2i);
        }
        if (iexternalforce > externalforces::iext_none) {
          double fx = 0.0, fy = 0.0, fz = 0.0, poti = 0.0, dtf = no_bound;
          externalforces::externalforce(iexternalforce, x, y, z, hi, timei, fx, fy, fz, poti, {.dtf = &dtf, .ii = i});
          dtextforcenew = std::min(dtextforcenew, c_force * dtf);
          fextx += fx;
          fexty += fy;
          fextz += fz;
          // The velocity handed over is the half-step one, after the first kick only; the second
          // kick follows in the next gas loop.
          if (extf_is_velocity_dependent) {
            // the routine adds the velocity-dependent part to the accelerations it is given:
            // hand it copies, so that the part is added here once
            std::array<double, 3> fextv{};
            double fxi = fextx, fyi = fexty, fzi = fextz;
            externalforces::update_vdependent_extforce_leapfrog(iexternalforce, vxyzu(1, i), vxyzu(2, i),
                                                                vxyzu(3, i), fxi, fyi, fzi, fextv, dt, x, y, z);
            fextx += fextv[0];
            fexty += fextv[1];
            fextz += fextv[2];
          }
        }
        // Comes after the sink and external parts have been summed, so that damping is given the
        // total acceleration, and before that total is stored.
        if (idamp > 0) damping::apply_damp(i, fextx, fexty, fextz, vxyzu, damp_fac);
        // Overwrites the old accelerations: the second kick of this sub-step and the first kick of
        // the next one both read these values.
        fext(1, i) = fextx;
        fext(2, i) = fexty;
        fext(3, i) = fextz;
      }
    }
    // the sinks' reactions, block by block
    for (const auto& fb : fxyz_block) {
      for (int j = 1; j <= nptmass; ++j) {
        for (int k = 1; k <= 4; ++k) fxyz_ptmass(k, j) += fb(k, j);
      }
    }
    if (nptmass > 0) {
      // Has to stand between the two gas loops: the first overwrites fext, which would discard
      // anything put there earlier, and the second uses it for the closing kick.
      if (ptmass_radiation::isink_radiation > 0) {
        ptmass_radiation::get_rad_accel_from_ptmass(nptmass, npart, xyzh, xyzmh_ptmass, fext);
      }
      // The corrector needs the complete sink forces, so it must follow the addition of the gas
      // reactions above.
      if (master) ptmass::ptmass_corrector(nptmass, dt, vxyz_ptmass, fxyz_ptmass, xyzmh_ptmass, iexternalforce);
    }

    // second gas loop: kick and accretion
    int naccreted = 0, nfail = 0;
    // Cleared in each sub-step, so that mass taken in an earlier one is not handed to the sinks
    // again.
    dptmass.fill(0.0);
#pragma omp parallel for schedule(static) default(none) if (nb > 0) reduction(+ : naccreted, nfail) \
    shared(xyzh, vxyzu, fext, part::iphase, part::massoftype, xyzmh_ptmass, vxyz_ptmass, ibin_wake, dptmass_block) \
    firstprivate(npart, nb, nptmass, store_itype, pmass_gas, hdt, timei, iexternalforce, sts_it_n, f_acc, nbinmax)
    for (long b = 0; b < nb; ++b) {
      fort::cols<double, ptmass::ndptmass>* dptmass_b =
          nptmass > 0 ? &dptmass_block[static_cast<std::size_t>(b)] : nullptr;
      if (dptmass_b != nullptr) dptmass_b->fill(0.0);
      const auto ifirst = static_cast<int>(omputils::block_first(npart, nb, b));
      const auto ilast = static_cast<int>(omputils::block_last(npart, nb, b));
      for (int i = ifirst; i <= ilast; ++i) {
        if (part::isdead_or_accreted(xyzh(4, i))) continue;
        int itype = part::igas;
        double pmassi = pmass_gas;
        if (store_itype) {
          itype = part::iamtype(part::iphase(i));
          pmassi = part::massoftype(itype);
          if (part::iamboundary(itype)) continue;
        }
        // Closes the sub-step with the accelerations at the new positions, so the accretion tests
        // below see position and velocity at the same time, timei.
        for (int k = 1; k <= 3; ++k) vxyzu(k, i) += hdt * fext(k, i);
        bool accreted = false;
        if (iexternalforce > externalforces::iext_none) {
          externalforces::accrete_particles(iexternalforce, xyzh(1, i), xyzh(2, i), xyzh(3, i), xyzh(4, i), pmassi,
                                            timei, accreted, i);
        }
        // a particle the central object has just taken is not offered to the sinks as well
        if (nptmass > 0 && sts_it_n && !accreted) {
          // The routine works on a local copy of the wake bin, which is written back only if the
          // particle survives.
          std::int8_t ibin_wakei = ibin_wake(i);
          int nfaili = 0;
          ptmass::ptmass_accrete(1, nptmass, xyzh(1, i), xyzh(2, i), xyzh(3, i), xyzh(4, i), vxyzu(1, i),
                                 vxyzu(2, i), vxyzu(3, i), fext(1, i), fext(2, i), fext(3, i), itype, pmassi,
                                 xyzmh_ptmass, vxyz_ptmass, accreted, *dptmass_b, timei, f_acc, nbinmax, ibin_wakei,
                                 &nfaili);
          if (accreted) {
            // Counts only particles taken by sinks; those removed by the external force's own
            // accretion are not included in the message or the total.
            ++naccreted;
          } else {
            if (nfaili > 1) ++nfail;
            ibin_wake(i) = ibin_wakei;
          }
        }
      }
    }
    // the accreted sums, block by block
    for (const auto& db : dptmass_block) {
      for (int j = 1; j <= nptmass; ++j) {
        for (int k = 1; k <= ptmass::ndptmass; ++k) dptmass(k, j) += db(k, j);
      }
    }
    if (master) {
      // Both calls take the summed dptmass, so they must follow the block sums. The second one is
      // given the sinks as the first has left them.
      ptmass::update_ptmass(dptmass, xyzmh_ptmass, vxyz_ptmass, fxyz_ptmass, nptmass);
      ptmass::reevaluate_after_accretion(dptmass, xyzmh_ptmass, fxyz_ptmass, part::fxyz_ptmass_sinksink, nptmass,
                                         iexternalforce, timei);
    }
    if (io::iverbose > 1 && master && naccreted != 0) {
      fort::write(io::iprint, "(a,es10.3,a,i4,a,i4,a)", "Step: at time ", timei, ", ", naccreted,
                  " particles were accreted amongst ", nptmass, " sink(s).");
    }
    if (nptmass > 0) {
      io_summary::summary_accrete_fail(nfail);
      io_summary::summary_accrete(nptmass);
      if (npart == 0) {
        ptmass::pt_write_sinkev(nptmass, timei, xyzmh_ptmass, vxyz_ptmass, fxyz_ptmass, part::fxyz_ptmass_sinksink);
      }
      // Takes the shorter of two limits, and the test on fonrmax avoids a division by zero when no
      // gas felt a sink. With c_force = 0.25, fonrmax = 100 and dtphi2 = 0.04 the limits are 0.025
      // and 0.05, so dtsinkgas is 0.025.
      if (fonrmax > 0.0) dtsinkgas = std::min({c_force / std::sqrt(fonrmax), c_force * std::sqrt(dtphi2), dtsinkgas});
      if (io::iverbose > 1) {
        fort::write_list(io::iprint, nsubsteps, "dt(ext/sink-sink) = ", dtextforcenew, ", dt(sink-gas) = ", dtsinkgas);
      }
      dtextforcenew = std::min(dtextforcenew, dtsinkgas);
    }
    dtextforce = dtextforcenew;
    dtextforce_min = std::min(dtextforce_min, dtextforcenew);
    if (last_step) break;
    dt = dtextforcenew;
    // Shortens the final sub-step to end on t_end_step. With dtsph = 1 and a constant limit of 0.4
    // the sub-steps are 0.4, 0.4 and 0.2. Equality counts as last too, otherwise a further
    // sub-step of zero length would follow and trip the check at the top.
    if (timei + dt >= t_end_step) {
      dt = t_end_step - timei;
      last_step = true;
    }
    ++nsubsteps;
  }

  // dtextforce_min holds the limits computed during the sub-steps, including the one after the
  // last, but not the dtextforce passed in. The printed ratio therefore need not match the count:
  // 1 / 0.4 gives 2.5 for three sub-steps.
  if (nsubsteps > 1) {
    if (master && io::iverbose >= 1) {
      fort::write(io::iprint, "(a,i6,a,f8.2,a,es10.3,a,es10.3)", " using ", nsubsteps, " substeps (dthydro/dtextf = ",
                  dtsph / dtextforce_min, "), dt = ", dtextforce_min, " dtsph = ", dtsph);
    }
    io_summary::summary_variable("ext", io_summary::iosumextr, nsubsteps, dtsph / dtextforce_min);
    io_summary::summary_variable("ext", io_summary::iosumextt, nsubsteps, dtextforce_min,
                                 {.maxvalue = 1.0 / dtextforce_min});
  }
}

}  // namespace corvane::step_lf_global
