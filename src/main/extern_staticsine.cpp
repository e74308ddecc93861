// Static sinusoidal potential.
#include "main/extern_staticsine.hpp"

#include <cmath>
#include <string>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "main/physcon.hpp"

namespace corvane::extern_staticsine {

namespace {
int ngot = 0;  // keys of this block read since the start of the current file
using physcon::twopi;

using infile_utils::option_key;
// Each row points at the live variable that staticsine_force uses, so reading, writing and
// resetting through this table act directly on the force.
const option_key keys[] = {
    {.name = "amplitude", .var = &amplitude, .start = defaults.amplitude, .comment = "Amplitude of sine perturbation"},
    {.name = "wavek", .var = &wavek, .start = defaults.wavek, .comment = "Wavenumber of perturbation"},
    {.name = "phase", .var = &phase, .start = defaults.phase, .comment = "Phase of perturbation"},
    {.name = "inclination", .var = &inclination, .start = defaults.inclination,
     .comment = "Orientation angle of perturbation (rad, 0.0=aligned with x axis)"},
};
const infile_utils::key_block block{"read_options_staticsine", keys};
}  // namespace

// The force is minus the gradient of phi, so a change to one needs the matching change to the
// other.
void staticsine_force(double xi, double yi, double& fxi, double& fyi, double& fzi, double& phi) {
  const double cosi = std::cos(inclination);
  const double sini = std::sin(inclination);
  // phase is added before the multiplication by wavek, so it shifts by a length, not an angle.
  // With the defaults, the origin gives s = 0.7854 * 2, about pi/2: phi is near zero and fxi about
  // 78.5.
  const double s = wavek * (xi * cosi - yi * sini + phase);
  const double aks = amplitude * wavek * std::sin(s);
  phi = amplitude * std::cos(s);
  fxi = aks * cosi;
  fyi = -aks * sini;
  fzi = 0.0;
}

std::span<const infile_utils::option_key> option_keys_staticsine() { return keys; }

void write_options_staticsine(int iunit) { infile_utils::write_keys(keys, iunit); }

void read_options_staticsine(std::string_view name, std::string_view valstring, bool& imatch,
                             bool& igotall, int& ierr) {
  const std::string key = fort::trim(name);
  imatch = infile_utils::read_key(block, key, valstring, ierr, ngot);
  // an angle beyond a full turn is taken modulo 2 pi, which no row can say
  if (imatch && key == "inclination" && inclination > twopi) {
    // For example, 7.0 becomes about 0.717; negative angles and exactly 2 pi stay as read.
    inclination = fort::mod(inclination, twopi);
    fort::write(io::iprint, "(a,es10.3)", "Inclination> 2pi, set to mod(inclination,2pi)= ", inclination);
  }
  // True once ngot reaches 4, one for each row of keys; a new row needs a higher threshold.
  igotall = ngot > 3;
}

void set_defaults_staticsine() { infile_utils::reset_keys(keys); }

// Without this, counts from an earlier file could make igotall true too soon;
// set_defaults_staticsine does not clear them.
void reset_read_counts_staticsine() { ngot = 0; }

}  // namespace corvane::extern_staticsine
