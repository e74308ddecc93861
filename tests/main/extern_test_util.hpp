#pragma once
// Helpers of the external-force tests: the force parameters back at their defaults, the state of
// the galactic and radiation modules kept across a test, and a fresh temporary working directory
// for the files the forces read and write by plain name.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "kept_values.hpp"
#include "main/extern_bfield.hpp"
#include "main/extern_binary.hpp"
#include "main/extern_corotate.hpp"
#include "main/extern_gwinspiral.hpp"
#include "main/extern_lensethirring.hpp"
#include "main/extern_prdrag.hpp"
#include "main/extern_spiral.hpp"
#include "main/extern_staticsine.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/lumin_nsdisc.hpp"
#include "main/units.hpp"

namespace corvane::testing_util {

// The option block of the runtime input file that the external-force writer puts out for a
// choice, written through a memory stream attached to the unit iunit.
inline std::string write_externalforces_block(int iunit, int choice) {
  std::ostringstream out;
  fort::attach(iunit, &out);
  externalforces::write_options_externalforces(iunit, choice);
  fort::detach(iunit);
  return out.str();
}

// The option lines of a written block as (key, value text) pairs; titles and comments are left
// out.
inline std::vector<std::pair<std::string, std::string>> option_lines(const std::string& text) {
  std::vector<std::pair<std::string, std::string>> keys;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto eq = line.find('=');
    if (line.empty() || line[0] == '#' || eq == std::string::npos) continue;
    const auto bang = line.find('!');
    keys.emplace_back(fort::strip(line.substr(0, eq)), fort::strip(line.substr(eq + 1, bang - eq - 1)));
  }
  return keys;
}

// Every force parameter back at its default, code units of 1, no keys counted.
inline void reset_external_forces() {
  externalforces::set_defaults_externalforces();
  externalforces::reset_read_counts_externalforces();
  units::set_units();
}

// The galactic potential's options (converted to code units by the initialisation, which then
// clears initialsp), its arm tables and its potential grid; the derived constants are set again
// by every initialisation.
inline auto keep_spiral_state() {
  namespace sp = extern_spiral;
  return kept_values(sp::idisk, sp::ibulg, sp::ihalo, sp::iarms, sp::ibar, sp::iread, sp::nn, sp::alpha,
                     sp::phir, sp::phibar, sp::lmabar, sp::lmbbar, sp::lmcbar, sp::initialsp, sp::nni, sp::nt,
                     sp::rspheroids, sp::shapefn, sp::den0, sp::spiralsum, sp::potfilename, sp::potlenz,
                     sp::potlenx, sp::potleny, sp::newpot3d);
}

// The luminosity model and its optical-depth grids, with the radiation drag multipliers.
inline auto keep_radiation_state() {
  namespace ns = lumin_nsdisc;
  namespace pr = extern_prdrag;
  return kept_values(ns::burstprofile, ns::frac_x, ns::rad_trans, ns::rmin, ns::rmax, ns::thetamin, ns::thetamax,
                     ns::phimax, ns::zmin, ns::zmax, ns::ringrid, ns::cyl_ringrid, ns::thmingrid, ns::zmingrid,
                     ns::phmingrid, ns::npgrid, ns::densitygrid, ns::ldensitygrid, ns::tauradgrid,
                     ns::ltauradgrid, ns::betagrid, ns::lbetagrid, ns::cyl_npgrid, ns::cyl_densitygrid,
                     ns::cyl_ldensitygrid, ns::cyl_tauradgrid, ns::cyl_ltauradgrid, ns::cyl_betagrid,
                     ns::cyl_lbetagrid, ns::rcyl_sumbeta, ns::rcyl_npart, ns::rcyl_betagrid, ns::ledd,
                     ns::lstar_burst, ns::acclumeff, ns::lumacc, ns::lstar, ns::made_grid_points, pr::k0, pr::k1,
                     pr::k2);
}

// A test of the galactic potential or of the radiation drag leaves these modules as it found
// them, with no option keys counted and code units of 1.
class GalacticAndRadiationState : public ::testing::Test {
 protected:
  void TearDown() override {
    extern_spiral::reset_read_counts_spiral();
    extern_prdrag::reset_read_counts_prdrag();
    units::set_units();
  }

 private:
  decltype(keep_spiral_state()) spiral_ = keep_spiral_state();
  decltype(keep_radiation_state()) radiation_ = keep_radiation_state();
};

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
