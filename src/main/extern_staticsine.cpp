// Static sinusoidal potential.
#include "main/extern_staticsine.hpp"
#include "main/io.hpp"

#include <cmath>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/physcon.hpp"

namespace corvane::extern_staticsine {

namespace {
int ngot = 0;  // keys of this block read since the start of the current file
using physcon::twopi;
}  // namespace

void staticsine_force(double xi, double yi, double& fxi, double& fyi, double& fzi, double& phi) {
  const double cosi = std::cos(inclination);
  const double sini = std::sin(inclination);
  const double s = wavek * (xi * cosi - yi * sini + phase);
  const double aks = amplitude * wavek * std::sin(s);
  phi = amplitude * std::cos(s);
  fxi = aks * cosi;
  fyi = -aks * sini;
  fzi = 0.0;
}

void write_options_staticsine(int iunit) {
  infile_utils::write_inopt_real8(amplitude, "amplitude", "Amplitude of sine perturbation", iunit);
  infile_utils::write_inopt_real8(wavek, "wavek", "Wavenumber of perturbation", iunit);
  infile_utils::write_inopt_real8(phase, "phase", "Phase of perturbation", iunit);
  infile_utils::write_inopt_real8(inclination, "inclination",
                                  "Orientation angle of perturbation (rad, 0.0=aligned with x axis)",
                                  iunit);
}

void read_options_staticsine(std::string_view name, std::string_view valstring, bool& imatch,
                             bool& igotall, int& ierr) {
  imatch = true;
  igotall = false;
  if (fort::eq(name, "amplitude")) {
    ierr = fort::read_list(valstring, amplitude);
    ++ngot;
  } else if (fort::eq(name, "wavek")) {
    ierr = fort::read_list(valstring, wavek);
    ++ngot;
  } else if (fort::eq(name, "phase")) {
    ierr = fort::read_list(valstring, phase);
    ++ngot;
  } else if (fort::eq(name, "inclination")) {
    ierr = fort::read_list(valstring, inclination);
    ++ngot;
    if (inclination > twopi) {
      inclination = fort::mod(inclination, twopi);
      fort::write(io::iprint, "(a,es10.3)",
                  "Inclination> 2pi, set to mod(inclination,2pi)= ", inclination);
    }
  } else {
    imatch = false;
  }
  igotall = ngot > 3;
}

void set_defaults_staticsine() {
  amplitude = defaults.amplitude;
  wavek = defaults.wavek;
  phase = defaults.phase;
  inclination = defaults.inclination;
}

void reset_read_counts_staticsine() { ngot = 0; }

}  // namespace corvane::extern_staticsine
