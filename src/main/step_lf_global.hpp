#pragma once
// The kick-drift-kick leapfrog on block timesteps, its sub-steps for sinks, external forces,
// damping and implicit cooling, and the state shared with the timestep bookkeeping.
#include <cstdint>

#include "main/fort/arrays.hpp"
#include "main/utils_indtimesteps.hpp"

namespace corvane::step_lf_global {

// Per-bin table: step, half step, inverse step and mid-step time of bins 0..30
// (rows timestep_ind::itdt, ithdt, itdt1, ittwas).
inline timestep_ind::bin_table ibin_dts{};

inline constexpr int maxits = 30;           // passes of the corrector
inline constexpr bool allow_waking = true;  // inactive particles may be woken in the corrector

// One evaluation of the derivatives of the particle store at time with predicted velocities
// part::vpred (icall 1: tree, densities and forces; 2: forces on the same tree); sets
// part::fxyzu, part::fext, the bins of the active particles and dtnew.
using derivs_fn = void (*)(int icall, int npart, int nactive, double time, double dt, double& dtnew);
// The evaluation through deriv::derivs with the arrays of the particle store.
void derivs_of_store(int icall, int npart, int nactive, double time, double dt, double& dtnew);

// Bins (at time 0), kick times part::twas and the per-bin table before the first step.
void init_step(int npart, double time, double dtmax);

struct step_opts {
  derivs_fn derivs = nullptr;  // the derivative evaluation; derivs_of_store when absent
};
// Advances the particles from t by dtsph. dtextforce carries the sub-step length from one
// step to the next; dtnew is the next step from the last derivative evaluation.
void step(int npart, int nactive, double t, double dtsph, double& dtextforce, double& dtnew,
          const step_opts& opts = {});

// Drift of every live particle by dt with its velocity.
void step_extern_sph(double dt, int npart, fort::cols<double, 4>& xyzh, const fort::cols<double, 3>& vxyzu);

// Drift of one hydrodynamic step in sub-steps set by the sink and external-force timesteps,
// with the sinks, external forces, damping and accretion inside each sub-step.
void step_extern(int npart, int ntypes, double dtsph, double& dtextforce, fort::cols<double, 4>& xyzh,
                 fort::cols<double, 3>& vxyzu, fort::cols<double, 3>& fext, const fort::cols<double, 3>& fxyzu,
                 double time, int nptmass, fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
                 fort::cols<double, 4>& fxyz_ptmass, std::int8_t nbinmax, fort::vec<std::int8_t>& ibin_wake);

void check_velocity_error(double& errmax, double& v2mean, int np, int its, double tolv, double dt, double timei,
                          int idamp, double& dterr, double& errmaxmean, bool& converged);

}  // namespace corvane::step_lf_global
