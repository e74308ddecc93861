// Corotating frame: centrifugal, Coriolis and fixed companion forces.
#include "main/extern_corotate.hpp"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "main/fort/fort.hpp"
#include "main/extern_leapfrog.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/kernel.hpp"
#include "main/option_keys.hpp"
#include "main/vectorutils.hpp"

namespace corvane::extern_corotate {

namespace {
// Shared by the reader and the reset: read_options_corotate hands it to read_key and then tests
// it, so it has to return to zero through reset_read_counts_corotate before another file is read.
int ngot = 0;  // keys of this block read since the start of the current file

using infile_utils::option_key;
using infile_utils::written;
// Declared ahead of its body because the two write conditions call it, the table below points at
// those conditions, and the body searches that same table.
bool any_changed(std::initializer_list<std::string_view> names);
// The companion and core lines are also written when any of them holds a value other than
// its default, so that a rewritten file keeps what the user set. The condition is given the
// companion's form icompanion_grav.
bool companion_written(int icompanion) {
  // With icompanion 0 and companion_mass set to 2.0, any_changed is true and all three companion
  // lines are written, not just the changed one.
  return icompanion == 1 || icompanion == 2 || any_changed({"companion_mass", "companion_xpos", "hsoft"});
}
// Form 1 has no core, so it brings out the core lines only if one of their values was changed.
bool core_written(int icompanion) {
  return icompanion == 2 || any_changed({"primarycore_mass", "primarycore_xpos", "primarycore_hsoft"});
}
// The names listed in companion_written and core_written must match entries here exactly, since
// any_changed dereferences the lookup result directly.
const option_key keys[] = {
    {.name = "omega_corotate", .var = &omega_corotate, .start = defaults.omega_corotate,
     .comment = "angular speed of corotating frame"},
    {.name = "icompanion_grav", .var = &icompanion_grav, .start = defaults.icompanion_grav,
     .comment = "1=add companion potential, 2=add companion and primary core potential"},
    {.name = "companion_mass", .var = &companion_mass, .start = defaults.companion_mass,
     .comment = "mass of companion", .rule = written::when, .condition = companion_written},
    {.name = "companion_xpos", .var = &companion_xpos, .start = defaults.companion_xpos,
     .comment = "x-position of companion", .rule = written::when, .condition = companion_written},
    {.name = "hsoft", .var = &hsoft, .start = defaults.hsoft, .comment = "softening radius of companion gravity",
     .rule = written::when, .condition = companion_written},
    {.name = "primarycore_mass", .var = &primarycore_mass, .start = defaults.primarycore_mass,
     .comment = "mass of primary", .rule = written::when, .condition = core_written},
    {.name = "primarycore_xpos", .var = &primarycore_xpos, .start = defaults.primarycore_xpos,
     .comment = "x-position of primary", .rule = written::when, .condition = core_written},
    {.name = "primarycore_hsoft", .var = &primarycore_hsoft, .start = defaults.primarycore_hsoft,
     .comment = "softening radius of primary core", .rule = written::when, .condition = core_written},
};
const infile_utils::key_block block{"read_options_corotate", keys};

bool any_changed(std::initializer_list<std::string_view> names) {
  return std::any_of(names.begin(), names.end(),
                     [](std::string_view n) { return !infile_utils::at_default(*infile_utils::find_key(keys, n)); });
}

// Kernel-softened point mass m at (xpos, 0, 0) with softening length h.
void add_softened_mass(std::span<const double, 3> r, double m, double xpos, double h,
                       double& fextxi, double& fextyi, double& fextzi, double& phi) {
  // The vector points from the particle to the mass, so a positive factor below pulls the particle
  // towards it.
  const double dx = xpos - r[0];
  const double dy = -r[1];
  const double dz = -r[2];
  const double d = std::sqrt(dx * dx + dy * dy + dz * dz);
  // The softening length is a divisor here and below, so it must not be zero.
  const double q = d / h;
  double potensoft = 0.0, fsoft = 0.0;
  kernel::kernel_softening(q * q, q, potensoft, fsoft);
  phi += m * potensoft / h;
  // At the mass itself the direction is undefined and the softened force is zero.
  if (d > 0.0) {
    // One factor of d turns (dx, dy, dz) into a unit vector; the kernel's dimensionless force is
    // scaled by m/h^2, as the potential above is by m/h.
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
  // First w = omega x r, then w x omega, which points away from the axis. For omega_corotate = 2
  // and r = (3, 0, 0), w = (0, 6, 0), the force gains (12, 0, 0) and phi drops by 18. The z
  // component gains nothing.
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
  // The companion is added whatever the value of icompanion_grav, so the caller decides whether to
  // call at all; only the core is chosen here.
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
  // The order of the factors sets the sign: v = (1, 0, 0) with omega_corotate = 1 gives f_cor =
  // (0, -2, 0). The result is perpendicular to v and does no work, so the potential argument is
  // left alone.
  vectorutils::cross_product3d(v, omega, f);
  for (int k = 0; k < 3; ++k) f_cor[k] = 2.0 * f[k];
}

void update_coriolis_leapfrog(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                              double& fyi, double& fzi, std::span<double, 3> vcrossomega,
                              double dt) {
  // v = u + dt/2 v x Omega' with Omega' = (0, 0, 2 omega).
  const vectorutils::vec3 omegap = {0.0, 0.0, 2.0 * omega_corotate};
  // The factor 2 is already in omegap, so it must not be applied again to vcrossomega.
  extern_leapfrog::implicit_vcross_kick(vhalfx, vhalfy, vhalfz, fxi, fyi, fzi, vcrossomega, dt,
                                        omegap, "extern_corotate");
}

std::span<const infile_utils::option_key> option_keys_corotate() { return keys; }

void write_options_corotate(int iunit) {
  fort::write(iunit, "(/,a)", "# options relating to corotating frame");
  // icompanion_grav is the value handed to the write conditions of the table.
  infile_utils::write_keys(keys, iunit, icompanion_grav);
}

void read_options_corotate(std::string_view name, std::string_view valstring, bool& imatch,
                           bool& igotall, int& ierr) {
  imatch = infile_utils::read_key(block, fort::trim(name), valstring, ierr, ngot);
  // Tests how many keys were counted, not which; two is the number of entries without a write
  // condition.
  igotall = ngot > 1;
}

// Restores the option values only; the read count has its own reset below.
void set_defaults_corotate() { infile_utils::reset_keys(keys); }

void reset_read_counts_corotate() { ngot = 0; }

}  // namespace corvane::extern_corotate
