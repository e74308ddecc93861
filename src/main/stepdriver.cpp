/*
 * Sets up a run on the particle store and then drives it step by step. init_run computes the
 * starting accelerations and a first sub-step length, evaluates the derivatives once with all
 * particles in bin 0, and then fixes bins and kick times; run_steps relies on all of this and must
 * come after it. Progress within one dtmax is held in timestep_ind::istepfrac, counted in steps of
 * the deepest bin nbinmax, so the two have to change together.
 */
#include "main/stepdriver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

#include "main/externalforces.hpp"
#include "main/io.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/step_lf_global.hpp"
#include "main/timestep.hpp"
#include "main/utils_indtimesteps.hpp"

namespace corvane::stepdriver {

namespace {
// Start value for minima over timesteps, large enough that a real bound replaces it.
constexpr double no_bound = 1.0e29;
}

void init_run(run_state& state, std::string_view logfile, std::string_view dumpfile) {
  // Gas re-typed as boundary particles keeps its mass: a run whose boundary particles already
  // carry another mass (from its dump) cannot take them, and stops before the first step.
  if (const std::string why = externalforces::boundary_mass_refusal(options::iexternalforce); !why.empty())
    io::fatal("init_run", why);
  omputils::init_omp();
  ptmass::init_ptmass(part::nptmass, logfile, dumpfile, state.time);
  const int npart = part::npart, nptmass = part::nptmass, iexternalforce = options::iexternalforce;
  double dtext = no_bound;
  if (nptmass > 0) {
    double dtsinksink = no_bound;
    ptmass::get_accel_sink_sink(nptmass, part::xyzmh_ptmass, part::fxyz_ptmass, part::epot_sinksink, dtsinksink,
                                iexternalforce, state.time);
    dtext = std::min(dtext, timestep::c_force * dtsinksink);
  }
  // The first half kick takes the whole acceleration, as every later one does: a velocity-
  // dependent external force (Coriolis, drag, frame dragging) is added at the start's
  // velocities, to the sinks here and to the gas below.
  const bool vdependent = iexternalforce > externalforces::iext_none && externalforces::is_velocity_dependent(iexternalforce);
  // Adds the force to fx, fy and fz in place, so the caller must have set them already; the
  // potential is dropped.
  auto add_vdependent = [iexternalforce](double x, double y, double z, double vx, double vy, double vz, double& fx,
                                         double& fy, double& fz) {
    const std::array<double, 3> xyz{x, y, z}, vel{vx, vy, vz};
    std::array<double, 3> fextv{};
    double poti = 0.0;
    externalforces::externalforce_vdependent(iexternalforce, xyz, vel, fextv, poti);
    fx += fextv[0];
    fy += fextv[1];
    fz += fextv[2];
  };
  if (vdependent) {
    // Works on the array the sink-sink call has just written, so it cannot move ahead of that
    // call.
    for (int j = 1; j <= nptmass; ++j) {
      add_vdependent(part::xyzmh_ptmass(1, j), part::xyzmh_ptmass(2, j), part::xyzmh_ptmass(3, j),
                     part::vxyz_ptmass(1, j), part::vxyz_ptmass(2, j), part::vxyz_ptmass(3, j),
                     part::fxyz_ptmass(1, j), part::fxyz_ptmass(2, j), part::fxyz_ptmass(3, j));
    }
  }
  // sink and external accelerations of the gas, with the sinks' reactions
  double fonrmax = 0.0, dtphi2 = no_bound;
  for (int i = 1; i <= npart; ++i) {
    const double hi = part::xyzh(4, i);
    if (part::isdead_or_accreted(hi)) continue;
    const double x = part::xyzh(1, i), y = part::xyzh(2, i), z = part::xyzh(3, i);
    // A type of 0 would index below the first entry of massoftype, so it falls back to type 1.
    const double pmassi = part::massoftype(std::max(part::iamtype(part::iphase(i)), 1));
    double fx = 0.0, fy = 0.0, fz = 0.0;
    if (nptmass > 0) {
      double phi = 0.0, fonrmaxi = 0.0, dtphi2i = no_bound;
      // Each particle gets its own fonrmaxi and dtphi2i, which are then folded into the run's
      // extremes. The sink accelerations are passed along to collect the reactions.
      ptmass::get_accel_sink_gas(nptmass, x, y, z, hi, part::xyzmh_ptmass, fx, fy, fz, phi,
                                 {.pmassi = pmassi, .fxyz_ptmass = &part::fxyz_ptmass, .fonrmax = &fonrmaxi,
                                  .dtphi2 = &dtphi2i});
      fonrmax = std::max(fonrmax, fonrmaxi);
      dtphi2 = std::min(dtphi2, dtphi2i);
    }
    if (iexternalforce > externalforces::iext_none) {
      double fex = 0.0, fey = 0.0, fez = 0.0, phi = 0.0, dtf = no_bound;
      externalforces::externalforce(iexternalforce, x, y, z, hi, state.time, fex, fey, fez, phi, {.dtf = &dtf, .ii = i});
      fx += fex;
      fy += fey;
      fz += fez;
      dtext = std::min(dtext, timestep::c_force * dtf);
      if (vdependent) add_vdependent(x, y, z, part::vxyzu(1, i), part::vxyzu(2, i), part::vxyzu(3, i), fx, fy, fz);
    }
    part::fext(1, i) = fx;
    part::fext(2, i) = fy;
    part::fext(3, i) = fz;
  }
  // Without sinks fonrmax stays zero, and this guard avoids dividing by it. fonrmax is an inverse
  // time squared and dtphi2 a time squared, hence the roots: with c_force = 0.25, fonrmax = 4 and
  // dtphi2 = 0.04 the bounds are 0.125 and 0.05, and the smaller wins.
  if (fonrmax > 0.0) {
    dtext = std::min({dtext, timestep::c_force / std::sqrt(fonrmax), timestep::c_force * std::sqrt(dtphi2)});
  }
  if (part::fxyz_ptmass_sinksink.size2() != part::fxyz_ptmass.size2()) {
    part::fxyz_ptmass_sinksink.allocate(part::fxyz_ptmass.size2());
  }
  state.dtextforce = dtext;

  // first derivatives of every particle, all active, in bin 0
  timestep_ind::nbinmax = 0;
  timestep_ind::istepfrac = 0;
  // Stays the next step when there are no particles to evaluate.
  state.dtnew = timestep::dtmax;
  if (npart > 0) {
    for (int i = 1; i <= npart; ++i) {
      part::ibin(i) = 0;
      // The evaluation reads vpred, and at the start nothing has to be predicted, so it equals the
      // stored velocity.
      for (int k = 1; k <= 3; ++k) part::vpred(k, i) = part::vxyzu(k, i);
    }
    int nactive = 0, nalive = 0;
    timestep_ind::set_active_particles(npart, nactive, nalive, part::iphase, part::ibin, part::xyzh);
    step_lf_global::derivs_of_store(1, npart, nactive, state.time, 0.0, state.dtnew);
  }
  // Must follow the first evaluation: at time zero it gives particles the nbinmax in force by then
  // and derives their kick times from it.
  step_lf_global::init_step(npart, state.time, timestep::dtmax);
}

void run_steps(run_state& state, int nsteps) {
  const double dtmax = timestep::dtmax;
  for (int n = 0; n < nsteps; ++n) {
    const std::int8_t nbinmax = timestep_ind::nbinmax;
    double dt = timestep_ind::get_dt(dtmax, nbinmax);
    // Raised before the active particles are chosen, so the selection refers to the end of the
    // step about to be taken, when their new forces are due.
    timestep_ind::istepfrac += 1;
    int nactive = 0, nalive = 0;
    if (part::npart > 0) {
      timestep_ind::set_active_particles(part::npart, nactive, nalive, part::iphase, part::ibin, part::xyzh);
    }
    step_lf_global::step(part::npart, nactive, state.time, dt, state.dtextforce, state.dtnew);
    // Uses the length of the step just taken, and so must come before change_nbinmax is handed dt.
    state.time += dt;
    ++state.nsteps;
    // the end of dtmax: every bin is due again
    if (timestep_ind::istepfrac >= (1 << timestep_ind::nbinmax) && timestep_ind::nbinmax == nbinmax) {
      timestep_ind::istepfrac = 0;
    }
    if (timestep_ind::nbinmax != nbinmax) {
      // Re-expresses the count for the new deepest bin: half of dtmax is 2 of 4 steps at nbinmax =
      // 2 but 4 of 8 at nbinmax = 3. Only then can it be compared with the new total.
      timestep_ind::change_nbinmax(timestep_ind::nbinmax, nbinmax, timestep_ind::istepfrac, dtmax, dt);
      if (timestep_ind::istepfrac >= (1 << timestep_ind::nbinmax)) timestep_ind::istepfrac = 0;
    }
  }
}

void finish_run() { ptmass::finish_ptmass(part::nptmass); }

}  // namespace corvane::stepdriver
