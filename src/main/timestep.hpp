#pragma once
// End time, dump interval, time-step factors and tolerances, the dynamic dump interval
// and the current time-step state of a run.
#include <optional>

namespace corvane::timestep {

inline constexpr double bignumber = 1.0e29;  // stands for an unlimited time step

// The option defaults, stated once: the options below start at them and
// set_defaults_timestep puts them back.
struct default_values {
  double c_cour = 0.3;
  double c_force = 0.25;
  double c_cool = 0.05;
  double c_rad = 0.8;
  double tmax = 10.0;
  double dtmax = 1.0;
  int nmax = -1;
  int nout = -1;
  float dtwallmax = 43200.0f;  // 12 hours
  double tolv = 1.0e-2;
  double xtol = 1.0e-7;
  double ptol = 1.0e-7;
  double dtmax_dratio = 0.0;
  double dtmax_max = -1.0;
  double dtmax_min = 0.0;
};
inline constexpr default_values defaults{};

inline constinit double c_cour = defaults.c_cour;              // Courant number
inline constinit double c_force = defaults.c_force;            // force time-step factor
inline constinit double c_cool = defaults.c_cool;              // cooling time-step factor
inline constinit double c_rad = defaults.c_rad;                // radiation time-step factor
inline constinit double tmax = defaults.tmax;                  // end time (code units)
inline constinit double dtmax = defaults.dtmax;                // time between dumps (code units)
inline constinit int nmax = defaults.nmax;  // maximum number of steps, 0 = derivatives only, < 0 = no limit
inline constinit int nout = defaults.nout;                     // steps between dumps, < 0 = ignore
inline constinit float dtwallmax = defaults.dtwallmax;         // maximum wall time between dumps (s), 0 = ignore
inline constinit double tolv = defaults.tolv;                  // tolerance of the velocity iterations
inline constinit double xtol = defaults.xtol;                  // tolerance of the position iterations
inline constinit double ptol = defaults.ptol;                  // tolerance of the momentum iterations
inline constinit double dtmax_dratio = defaults.dtmax_dratio;  // density ratio that changes dtmax, <= 0 = off
inline constinit double dtmax_max = defaults.dtmax_max;        // largest dtmax of the dynamic rule (dtmax when <= 0)
inline constinit double dtmax_min = defaults.dtmax_min;        // smallest dtmax of the dynamic rule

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
