#pragma once
// Super-timestepping: diffusion terms whose explicit step dtdiff is far shorter than the
// hydrodynamic step dt advance through dt in a planned sequence of sub-steps. A plan is one
// or several super-steps of N sub-steps with Chebyshev-distributed lengths and damping nu,
// a run of equal sub-steps, or the single step dt. Per particle, an activity flag marks the
// particles whose diffusion bin is deeper than their hydrodynamic bin.
#include <cstdint>
#include <optional>

#include "main/fort/arrays.hpp"

namespace corvane::timestep_sts {

inline constexpr int ndtau_max = 256;   // capacity of the plan
inline constexpr int dtcoef_max = 18;   // number of target ratios
inline constexpr int nnu = 2;           // number of tabulated sub-step counts

inline constinit bool use_sts = false;           // super-timestepping switched on
inline constinit bool sts_it_n = true;           // make a new plan at the next request
inline constinit bool print_nu_to_file = false;  // sts_initialise writes Nnu.dat
inline fort::arr<double, ndtau_max> dtau{};              // planned sub-step lengths
inline fort::arr<std::int8_t, ndtau_max> isfirstdtau{};  // 1 where a sub-step opens a super-step
inline constinit int nmegasts_done = 0;  // sub-steps of the plan already taken
inline constinit int nmegasts_next = 0;  // length of the plan made at the start of a sequence
inline constinit int nmegasts_now = 0;   // length of the plan after a re-plan
inline constinit int nsts = 0;           // sub-steps per super-step of the current plan
inline constinit int nreal = 0;          // equal steps no longer than dtdiff that cover dt
inline constinit int icase_sts = 0;      // case of the current plan
inline fort::arr<double, dtcoef_max> dtdiffcoef{};  // target ratios 0.90, 0.85, ..., 0.05
inline fort::array2<double> nu(nnu, dtcoef_max);    // nu for N = 1, 2 and each target ratio
inline constexpr double nu_min = 1.0e-4;       // smallest usable nu
inline constexpr double sts_max_rat = 20.0;    // largest first sub-step of a super-step over dtdiff
inline constexpr double bigdt = 1.0e29;        // the dtdiff of no diffusion limit
inline constinit std::int8_t nbinmaxsts = 0;   // deepest diffusion bin

// Cases of a plan.
inline constexpr int inosts = 0;     // one step of dt
inline constexpr int insts = 1;      // one super-step of nsts sub-steps
inline constexpr int inmegasts = 2;  // several super-steps of nsts sub-steps
inline constexpr int inostssml = 3;  // nsts = nreal equal sub-steps found by the search
inline constexpr int inostsbig = 4;  // nreal equal sub-steps

inline constexpr std::int8_t iyes = 1;
inline constexpr std::int8_t ino = 0;

// Per-particle activity flags (part::istsactive).
inline constexpr std::int8_t isactive_no = 0;
inline constexpr std::int8_t isactive_yes = 1;
inline constexpr std::int8_t isactive_sts = 2;

// Resets the module and the particle flags and builds the nu table; ierr = 1 when a nu
// cannot be found. dtdiff = bigdt.
void sts_initialise(int& ierr, double& dtdiff);
// Plans the sub-steps that cover dt_next from slot nmegasts_done + 1 on, in nmega_in
// super-steps (1 by default); nmegasts = slot of the last sub-step. A plan that does not fit
// into dtau stops the program.
void sts_get_dtau_array(int& nmegasts, double dt_next, double dtdiff_in, std::optional<int> nmega_in = {});
// The next sub-step, planning or re-planning as needed.
void sts_get_dtau_next(double& dtau_next, double dt_in, double dtmax, double dtdiff_in,
                       std::optional<std::int8_t> nbinmax = {});
// Mid-step time of the particles that use super-steps.
void sts_init_step(int npart, double timei, double dtmax, double dtau_in);
// Activity flag of every particle; counts those that use super-steps.
void sts_initialise_activity(int& nactive_sts, int npart, const fort::vec<std::int8_t>& ibin,
                             const fort::vec<std::int8_t>& iphase);
// Marks particles active for the current sub-step and counts them.
void sts_set_active_particles(int npart, int& nactive, bool all_active);

}  // namespace corvane::timestep_sts
