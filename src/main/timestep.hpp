#pragma once
// End time, dump interval, time-step factors and tolerances, the dynamic dump interval
// and the current time-step state of a run.
#include <optional>

namespace corvane::timestep {

inline constexpr double bignumber = 1.0e29;  // stands for an unlimited time step

inline constinit double c_cour = 0.0;     // Courant number
inline constinit double c_force = 0.0;    // force time-step factor
inline constinit double c_cool = 0.0;     // cooling time-step factor
inline constinit double c_rad = 0.0;      // radiation time-step factor
inline constinit double tmax = 0.0;       // end time (code units)
inline constinit double dtmax = 0.0;      // time between dumps (code units)
inline constinit int nmax = 0;            // maximum number of steps, 0 = derivatives only, < 0 = no limit
inline constinit int nout = 0;            // steps between dumps, < 0 = ignore
inline constinit float dtwallmax = 0.0f;  // maximum wall time between dumps (s), 0 = ignore
inline constinit double tolv = 0.0;       // tolerance of the velocity iterations
inline constinit double xtol = 0.0;       // tolerance of the position iterations
inline constinit double ptol = 0.0;       // tolerance of the momentum iterations
inline constinit double dtmax_dratio = 0.0;  // density ratio that changes dtmax, <= 0 = off
inline constinit double dtmax_max = 0.0;  // largest dtmax of the dynamic rule (dtmax when <= 0)
inline constinit double dtmax_min = 0.0;  // smallest dtmax of the dynamic rule

// State of a run, set by the evolution side.
inline constinit double time = 0.0;
inline constinit double dt = 0.0;
inline constinit double dtcourant = 0.0;
inline constinit double dtforce = 0.0;
inline constinit double dtrad = 0.0;
inline constinit double dtdiff = 0.0;
inline constinit double dterr = 0.0;
inline constinit double dtextforce = 0.0;
inline constinit int nsteps = 0;
inline constinit double rhomaxnow = 0.0;   // current maximum density
inline constinit int dtmax_ifactor = 0;    // change of dtmax asked by the dynamic rule

void set_defaults_timestep();

// Dynamic dump interval: decreases dtmax for a wall-time limit or a density increase and
// doubles it when the density has settled.
void check_dtmax_for_decrease(int iprint, double& dtmax, float twallperdump, int& dtmax_ifactor,
                              double dtmax_log_dratio, double& rhomaxold, double rhomaxnew,
                              int& nfulldump, bool change_dtmax_now);

struct print_dtlog_opts {
  std::optional<double> dtprint = {};
  std::optional<double> dtinj = {};
};
// One log line naming the criterion that set the time step dt.
void print_dtlog(int iprint, double time, double dt, double dtforce, double dtcourant, double dterr,
                 double dtmax, double dtrad, const print_dtlog_opts& opt, int np);

}  // namespace corvane::timestep
