// Time-step defaults, the dynamic dump-interval rule and the time-step log line.
#include "main/timestep.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "main/fort/fort.hpp"

namespace corvane::timestep {

namespace {
// Particle count of the last log line (the line names np only when it changes).
int np_last_dtlog = 0;
}  // namespace

// Only the options go back to their defaults; run state such as time, dt and dtmax_ifactor keeps
// its values. A new option needs a line here as well as its default.
void set_defaults_timestep() {
  c_cour = defaults.c_cour;
  c_force = defaults.c_force;
  c_cool = defaults.c_cool;
  c_rad = defaults.c_rad;
  tmax = defaults.tmax;
  dtmax = defaults.dtmax;
  nmax = defaults.nmax;
  nout = defaults.nout;
  dtwallmax = defaults.dtwallmax;
  tolv = defaults.tolv;
  xtol = defaults.xtol;
  ptol = defaults.ptol;
  dtmax_dratio = defaults.dtmax_dratio;
  dtmax_max = defaults.dtmax_max;
  dtmax_min = defaults.dtmax_min;
}

// A positive dtmax_ifactor_out divides dtmax, a negative one multiplies it and 0 means no change.
// The factor is reported even when change_dtmax_now is false, in which case dtmax_io stays as it
// was.
void check_dtmax_for_decrease(int iprint, double& dtmax_io, float twallperdump, int& dtmax_ifactor_out,
                              double dtmax_log_dratio, double& rhomaxold, double rhomaxnew, int& nfulldump,
                              bool change_dtmax_now) {
  constexpr const char* fmt = "(1x,a,2(es10.3,a))";
  dtmax_ifactor_out = 0;
  int fw = 0;  // wall-time factor

  bool density_rule = true;
  if (dtwallmax > 0.0f && twallperdump > dtwallmax) {
    const float lnratio = std::log(twallperdump / dtwallmax);
    // Counts the doublings in the overrun and goes one further: 3 times the limit gives int(1.58)
    // + 1 = 2, so a factor of 4. The clamp keeps the shift inside an int.
    const int m = static_cast<int>(lnratio / 0.6931471805599453) + 1;
    fw = 1 << std::clamp(m, 0, 30);
    fort::write(iprint, fmt, "modifying dtmax: ", dtmax_io, " -> ", dtmax_io / fw, " due to wall time constraint");
    if (nfulldump > 1) {
      nfulldump = 1;
      fort::write(iprint, "(1x,a)", "modifying dtmax: nfulldump -> 1 to ensure data is not lost due to decreasing dtmax");
    }
    // With no density threshold the function must still run to its end, where the wall-time factor
    // is applied, so it cannot return here.
    if (dtmax_log_dratio <= 0.0) density_rule = false;
  } else if (dtmax_log_dratio <= 0.0) {
    return;
  }

  if (density_rule) {
    // The density change in decades, measured in thresholds. Growth by one threshold halves dtmax
    // and by two or more quarters it; a magnitude from 0.5 up to 1 matches neither branch below
    // and changes nothing.
    const double ratio = std::log10(rhomaxnew / rhomaxold) / dtmax_log_dratio;
    const int n = static_cast<int>(ratio);  // truncated toward zero
    if (std::abs(ratio) >= 0.5 && n >= 1) {
      const int f = n == 1 ? 2 : 4;
      if (dtmax_io / f >= dtmax_min) {
        dtmax_ifactor_out = f;
        fort::write(iprint, fmt, "modifying dtmax: ", dtmax_io, " -> ", dtmax_io / f, " due to density increase");
      }
    } else if (std::abs(ratio) < 0.5 || n <= -1) {
      if (2.0 * dtmax_io <= dtmax_max && 2.0f * twallperdump < dtwallmax) {
        dtmax_ifactor_out = -2;
        fort::write(iprint, fmt, "modifying dtmax: ", dtmax_io, " -> ", 2.0 * dtmax_io,
                    " due to density decrease/stabilisation");
      }
    }
    rhomaxold = rhomaxnew;
  }

  if (fw >= 1) {
    // Doubling requires twice the wall time to be under the limit, so -2 cannot occur together
    // with fw, and the larger of the two divisors wins.
    dtmax_ifactor_out = std::max(fw, dtmax_ifactor_out);
    if (change_dtmax_now) dtmax_io /= dtmax_ifactor_out;
  } else if (change_dtmax_now) {
    if (dtmax_ifactor_out > 0) {
      dtmax_io /= dtmax_ifactor_out;
    } else if (dtmax_ifactor_out < 0) {
      dtmax_io *= -dtmax_ifactor_out;
    }
  }
}

void print_dtlog(int iprint, double time_in, double dt_in, double dtforce_in, double dtcourant_in, double dterr_in,
                 double dtmax_in, double dtrad_in, const print_dtlog_opts& opt, int np) {
  constexpr double tiny = fort::tiny8;  // smallest positive normal double
  constexpr double eps = std::numeric_limits<double>::epsilon();
  std::string suffix;
  if (np != np_last_dtlog) {
    suffix = fort::fixed(", np = " + fort::trim(fort::adjustl(fort::format("(i12)", np))), 20);
    np_last_dtlog = np;
  }
  // A criterion is named only when dt is practically a copy of it. The first match wins, so a tie
  // between force and courant is logged as force.
  auto same = [&](double x) { return std::abs(dt_in - x) < tiny; };
  const char* reason = "(unknown)";
  if (same(dtforce_in)) {
    reason = "(force)";
  } else if (same(dtcourant_in)) {
    reason = "(courant)";
  } else if (same(dterr_in)) {
    reason = "(tolv)";
  } else if (std::abs(dt_in - dtmax_in) <= eps) {
    reason = "(dtmax)";
  } else if (opt.dtprint && same(*opt.dtprint)) {
    reason = "(dtprint)";
  } else if (opt.dtinj && same(*opt.dtinj)) {
    reason = "(dtinject)";
  } else if (same(dtrad_in)) {
    reason = "(radiation)";
  }
  fort::write(iprint, "(' t = ',g12.5,' dt = ',es10.3,1x,a)", time_in, dt_in,
              std::string(reason) + fort::trim(suffix));
}

}  // namespace corvane::timestep
