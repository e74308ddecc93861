// Velocity damping: the option block and the damping rate against time.
#include "main/damping.hpp"

#include <cmath>
#include <string>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/units.hpp"

namespace corvane::damping {

namespace {
int ngot_damping = 0;  // damping keys seen since the last reset
constexpr int maxdampform = 2;
}  // namespace

void reset_read_counts_damping() { ngot_damping = 0; }

void write_options_damping(int iunit, int idamp) {
  using infile_utils::write_inopt;
  fort::write(iunit, "(/,a)", "# options controlling damping");
  write_inopt(idamp, "idamp", "artificial damping of velocities (0=off, 1=constant, 2=star)", iunit);
  // A rate or a dynamical time set for another form (both start at 0) is written too, so that
  // a rewritten file keeps the user's value.
  if (idamp == 1 || damp != 0.0) {
    write_inopt(damp, "damp", "artificial damping of velocities (if on, v=0 initially)", iunit);
  }
  if (idamp == 2 || tdyn_s != 0.0) {
    write_inopt(tdyn_s, "tdyn_s", "dynamical timescale of star in seconds - damping is dependent on it", iunit);
  }
}

void read_options_damping(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr,
                          int& idamp) {
  constexpr const char* where = "read_options_damp";
  const std::string key = fort::trim(name);
  imatch = true;
  // a value is stored once its check has passed it
  using infile_utils::read_checked;
  if (key == "idamp") {
    ++ngot_damping;
    // only the forms 0 to 2 have a rate law and a complete block
    ierr = read_checked(valstring, idamp, [&](int v) {
      if (v < 0 || v > maxdampform) io::fatal(where, "damping form choice out of range");
    });
  } else if (key == "damp") {
    ++ngot_damping;
    // 0 is what a completed block holds for form 1 before the user sets a rate: no damping
    ierr = read_checked(valstring, damp, [&](double v) {
      if (v < 0.0) io::fatal(where, "damp <= 0: damping must be positive");
    });
  } else if (key == "tdyn_s") {
    ++ngot_damping;
    ierr = read_checked(valstring, tdyn_s, [&](double v) {
      if (v < 0.0) io::fatal(where, "tdyn_s < 0: this makes no sense");
    });
  } else {
    imatch = false;
  }
  igotall = idamp <= 0 ? ngot_damping >= 1 : ngot_damping >= 2;
}

void calc_damp(double time, double& damp_fac, int idamp) {
  switch (idamp) {
    case 1:
      damp_fac = damp;
      break;
    case 2: {
      const double tdyn_star = tdyn_s / units::utime;
      if (tdyn_star <= 0.0) {
        damp_fac = 0.0;  // no dynamical time: no damping rather than an infinite rate
        break;
      }
      const double tau1 = 0.1 * tdyn_star;  // damping time while the damping is strong
      const double tau2 = tdyn_star;        // damping time reached when it ends
      if (time > 5.0 * tdyn_star) {
        damp_fac = 0.0;
      } else if (time > 2.0 * tdyn_star) {
        damp_fac = 1.0 / (tau1 * std::pow(tau2 / tau1, (time - 2.0 * tdyn_star) / (3.0 * tdyn_star)));
      } else {
        damp_fac = 1.0 / tau1;
      }
      break;
    }
    default:
      damp_fac = 0.0;
      break;
  }
}

}  // namespace corvane::damping
