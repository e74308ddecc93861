// Corotating frame: centrifugal, Coriolis and fixed companion forces.
#include "main/extern_corotate.hpp"

#include <cmath>

#include "main/fort/fort.hpp"
#include "main/extern_leapfrog.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/vectorutils.hpp"

namespace corvane::extern_corotate {

namespace {
int ngot = 0;  // keys of this block read since the start of the current file

// Kernel-softened point mass m at (xpos, 0, 0) with softening length h.
void add_softened_mass(std::span<const double, 3> r, double m, double xpos, double h,
                       double& fextxi, double& fextyi, double& fextzi, double& phi) {
  const double dx = xpos - r[0];
  const double dy = -r[1];
  const double dz = -r[2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  const double q = d / h;
  double potensoft = 0.0, fsoft = 0.0;
  kernel::kernel_softening(q * q, q, potensoft, fsoft);
  phi += m * potensoft / h;
  // At the mass itself the direction is undefined and the softened force is zero.
  if (d > 0.0) {
    const double fac = m * fsoft / (h * h * d);
    fextxi += dx * fac;
    fextyi += dy * fac;
    fextzi += dz * fac;
  }
}
}  // namespace

std::array<double, 3> get_omega() { return {0.0, 0.0, omega_corotate}; }

void get_centrifugal_force(std::span<const double, 3> r, double& fextxi, double& fextyi,
                           double& fextzi, double& phi) {
  const vectorutils::vec3 omega = get_omega();
  const vectorutils::vec3 rv = {r[0], r[1], r[2]};
  vectorutils::vec3 w{}, f{};
  vectorutils::cross_product3d(omega, rv, w);
  vectorutils::cross_product3d(w, omega, f);
  fextxi += f[0];
  fextyi += f[1];
  fextzi += f[2];
  phi -= 0.5 * (w[0] * w[0] + w[1] * w[1] + w[2] * w[2]);
}

void get_companion_force(std::span<const double, 3> r, double& fextxi, double& fextyi,
                         double& fextzi, double& phi) {
  add_softened_mass(r, companion_mass, companion_xpos, hsoft, fextxi, fextyi, fextzi, phi);
  if (icompanion_grav == 2) {
    add_softened_mass(r, primarycore_mass, primarycore_xpos, primarycore_hsoft, fextxi, fextyi,
                      fextzi, phi);
  }
}

void get_coriolis_force(std::span<const double, 3> /*r*/, std::span<const double, 3> vel,
                        std::span<double, 3> f_cor, double& /*poti*/) {
  const vectorutils::vec3 omega = get_omega();
  const vectorutils::vec3 v = {vel[0], vel[1], vel[2]};
  vectorutils::vec3 f{};
  vectorutils::cross_product3d(v, omega, f);
  for (int k = 0; k < 3; ++k) f_cor[k] = 2.0 * f[k];
}

void update_coriolis_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                              double& fyi, double& fzi, std::span<double, 3> vcrossomega,
                              double dt) {
  // v = u + dt/2 v x Omega' with Omega' = (0, 0, 2 omega).
  const vectorutils::vec3 omegap = {0.0, 0.0, 2.0 * omega_corotate};
  extern_leapfrog::implicit_vcross_kick(vhalfx, vhalfy, vhalfz, fxi, fyi, fzi, vcrossomega, dt,
                                        omegap, "extern_corotate");
}

void write_options_corotate(int iunit) {
  fort::write(iunit, "(/,a)", "# options relating to corotating frame");
  infile_utils::write_inopt_real8(omega_corotate, "omega_corotate",
                                  "angular speed of corotating frame", iunit);
  infile_utils::write_inopt_int(icompanion_grav, "icompanion_grav",
                                "1=add companion potential, 2=add companion and primary core potential",
                                iunit);
  // The companion and core lines are also written when they hold values other than their
  // defaults, so that a rewritten file keeps what the user set.
  const auto& d = defaults;
  const bool companion_set =
      companion_mass != d.companion_mass || companion_xpos != d.companion_xpos || hsoft != d.hsoft;
  const bool core_set = primarycore_mass != d.primarycore_mass || primarycore_xpos != d.primarycore_xpos ||
                        primarycore_hsoft != d.primarycore_hsoft;
  if (icompanion_grav == 1 || icompanion_grav == 2 || companion_set) {
    infile_utils::write_inopt_real8(companion_mass, "companion_mass", "mass of companion", iunit);
    infile_utils::write_inopt_real8(companion_xpos, "companion_xpos", "x-position of companion",
                                    iunit);
    infile_utils::write_inopt_real8(hsoft, "hsoft", "softening radius of companion gravity", iunit);
  }
  if (icompanion_grav == 2 || core_set) {
    infile_utils::write_inopt_real8(primarycore_mass, "primarycore_mass", "mass of primary", iunit);
    infile_utils::write_inopt_real8(primarycore_xpos, "primarycore_xpos", "x-position of primary",
                                    iunit);
    infile_utils::write_inopt_real8(primarycore_hsoft, "primarycore_hsoft",
                                    "softening radius of primary core", iunit);
  }
}

void read_options_corotate(std::string_view name, std::string_view valstring, bool& imatch,
                           bool& igotall, int& ierr) {
  imatch = true;
  igotall = false;
  if (fort::eq(name, "omega_corotate")) {
    ierr = fort::read_list(valstring, omega_corotate);
  } else if (fort::eq(name, "icompanion_grav")) {
    ierr = fort::read_list(valstring, icompanion_grav);
  } else if (fort::eq(name, "companion_mass")) {
    ierr = fort::read_list(valstring, companion_mass);
  } else if (fort::eq(name, "companion_xpos")) {
    ierr = fort::read_list(valstring, companion_xpos);
  } else if (fort::eq(name, "hsoft")) {
    ierr = fort::read_list(valstring, hsoft);
  } else if (fort::eq(name, "primarycore_mass")) {
    ierr = fort::read_list(valstring, primarycore_mass);
  } else if (fort::eq(name, "primarycore_xpos")) {
    ierr = fort::read_list(valstring, primarycore_xpos);
  } else if (fort::eq(name, "primarycore_hsoft")) {
    ierr = fort::read_list(valstring, primarycore_hsoft);
  } else {
    imatch = false;
  }
  if (imatch) ++ngot;
  igotall = ngot > 1;
}

void set_defaults_corotate() {
  omega_corotate = defaults.omega_corotate;
  icompanion_grav = defaults.icompanion_grav;
  companion_mass = defaults.companion_mass;
  companion_xpos = defaults.companion_xpos;
  hsoft = defaults.hsoft;
  primarycore_mass = defaults.primarycore_mass;
  primarycore_xpos = defaults.primarycore_xpos;
  primarycore_hsoft = defaults.primarycore_hsoft;
}

void reset_read_counts_corotate() { ngot = 0; }

}  // namespace corvane::extern_corotate
