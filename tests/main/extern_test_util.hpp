#pragma once
// Helpers of the external-force tests: the start values of the force parameters, and a fresh
// temporary working directory for the files the forces read and write by plain name.
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "main/extern_bfield.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_gwinspiral.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/extern_staticsine.hpp"
#include "main/externalforces.hpp"
#include "main/units.hpp"

namespace corvane::testing_util {

// Every force parameter back at its start value, code units of 1, no keys counted.
inline void reset_external_forces() {
  externalforces::mass1 = 1.0;
  externalforces::accradius1_hard = 0.0;
  externalforces::eps_soft = 0.0;
  externalforces::eps2_soft = 0.0;
  externalforces::rdisc = 5.0;
  extern_binary::binarymassr = 0.5;
  extern_binary::binarymassri = 0.0;
  extern_binary::accradius1 = 0.5;
  extern_binary::accradius2 = 0.5;
  extern_binary::eps_soft1 = 0.0;
  extern_binary::eps_soft2 = 0.0;
  extern_binary::ramp = false;
  extern_binary::surface_force = false;
  extern_binary::x1 = extern_binary::y1 = extern_binary::x2 = extern_binary::y2 = 0.0;
  extern_binary::accretedmass1 = 0.0;
  extern_binary::accretedmass2 = 0.0;
  extern_corotate::omega_corotate = 1.0;
  extern_corotate::icompanion_grav = 0;
  extern_corotate::companion_mass = 1.0;
  extern_corotate::companion_xpos = 1.0;
  extern_corotate::hsoft = 1.0;
  extern_corotate::primarycore_mass = 1.0;
  extern_corotate::primarycore_xpos = 1.0;
  extern_corotate::primarycore_hsoft = 1.0;
  extern_bfield::itype_externb = 0;
  extern_bfield::rtorus = 1.0;
  extern_bfield::a_on_rtorus = 0.2;
  extern_bfield::nutorus = 2;
  extern_bfield::currj0 = 1.0;
  extern_bfield::bphi = 0.0;
  extern_lensethirring::blackhole_spin = 1.0;
  extern_lensethirring::blackhole_spin_angle = 0.0;
  extern_lensethirring::sin_spinangle = 0.0;
  extern_lensethirring::cos_spinangle = 1.0;
  extern_staticsine::amplitude = 100.0;
  extern_staticsine::wavek = 0.7853981634;
  extern_staticsine::phase = 2.0;
  extern_staticsine::inclination = 0.0;
  extern_gwinspiral::stopratio = 0.005;
  extern_gwinspiral::isseparate = true;
  extern_gwinspiral::nstar(1) = 0;
  extern_gwinspiral::nstar(2) = 0;
  externalforces::reset_read_counts_externalforces();
  units::set_units();
}

// A companion and a primary core in the corotating frame, both switched on.
inline void set_companion_and_core() {
  extern_corotate::icompanion_grav = 2;
  extern_corotate::companion_mass = 0.3;
  extern_corotate::companion_xpos = 3.0;
  extern_corotate::hsoft = 0.8;
  extern_corotate::primarycore_mass = 0.5;
  extern_corotate::primarycore_xpos = -0.2;
  extern_corotate::primarycore_hsoft = 0.4;
}

class scoped_tmpdir {
 public:
  scoped_tmpdir() : old_(std::filesystem::current_path()) {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane_extforces_XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
    std::filesystem::current_path(dir_);
  }
  ~scoped_tmpdir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  scoped_tmpdir(const scoped_tmpdir&) = delete;
  scoped_tmpdir& operator=(const scoped_tmpdir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

}  // namespace corvane::testing_util
