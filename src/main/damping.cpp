// Velocity damping: the option block and the damping rate against time.
#include "main/damping.hpp"

#include <cmath>
#include <string>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/option_keys.hpp"
#include "main/options.hpp"
#include "main/io.hpp"
#include "main/units.hpp"

namespace corvane::damping {

namespace {
int ngot_damping = 0;  // damping keys seen since the last reset
constexpr int maxdampform = 2;

using infile_utils::option_key;
using infile_utils::written;
// A rate or a dynamical time set for another form (both start at 0) is written too, so that a
// rewritten file keeps the user's value. 0 is what a completed block holds for form 1 before
// the user sets a rate: no damping.
const option_key keys[] = {
    {.name = "idamp", .var = &options::idamp, .start = 0,
     .comment = "artificial damping of velocities (0=off, 1=constant, 2=star)",
     // only the forms 0 to 2 have a rate law and a complete block
     .low = infile_utils::refuse_below(0, "damping form choice out of range"),
     .high = infile_utils::refuse_above(maxdampform, "damping form choice out of range")},
    {.name = "damp", .var = &damp, .start = 0.0, .comment = "artificial damping of velocities (if on, v=0 initially)",
     .low = infile_utils::refuse_below(0.0, "damp <= 0: damping must be positive"),
     .rule = written::when_or_changed, .condition = [](int idamp) { return idamp == 1; }},
    {.name = "tdyn_s", .var = &tdyn_s, .start = 0.0,
     .comment = "dynamical timescale of star in seconds - damping is dependent on it",
     .low = infile_utils::refuse_below(0.0, "tdyn_s < 0: this makes no sense"),
     .rule = written::when_or_changed, .condition = [](int idamp) { return idamp == 2; }},
};
const infile_utils::key_block block{"read_options_damp", keys};
}  // namespace

std::span<const infile_utils::option_key> option_keys_damping() { return keys; }

void reset_read_counts_damping() { ngot_damping = 0; }

// The rows read and write options::idamp; a caller's own form variable takes its place for
// the call.
struct form_in_place {
  int& form;
  int kept = options::idamp;
  explicit form_in_place(int& f) : form(f) { options::idamp = form; }
  ~form_in_place() {
    form = options::idamp;
    if (&form != &options::idamp) options::idamp = kept;
  }
  form_in_place(const form_in_place&) = delete;
  form_in_place& operator=(const form_in_place&) = delete;
};

void write_options_damping(int iunit, int idamp) {
  fort::write(iunit, "(/,a)", "# options controlling damping");
  const form_in_place in_place(idamp);
  infile_utils::write_keys(keys, iunit, idamp);
}

void read_options_damping(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr,
                          int& idamp) {
  const std::string key = fort::trim(name);
  {
    const form_in_place in_place(idamp);
    imatch = infile_utils::read_key(block, key, valstring, ierr, ngot_damping);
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
