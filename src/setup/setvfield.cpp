/*
 * Gives particles a simple starting velocity field and rescales a field to a wanted strength.
 * set_vfield overwrites the velocities, while normalise_vfield measures them through
 * compute_energies, derives one factor from the chosen target and multiplies the velocities by it,
 * so the shape of the flow is kept. The measured values pass through the energies variables, which
 * have to be refreshed before they are read.
 */
#include "setup/setvfield.hpp"

#include <cmath>

#include "main/energies.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mpiutils.hpp"
#include "main/part.hpp"

namespace corvane::setvfield {

// Kinds other than iuniform_rotation_z give zero velocities. With angvel = 2, a particle at (3, 0)
// gets (0, 6).
void set_vfield(int itype, double angvel, int npart, const fort::arr<std::int32_t, part::maxtypes>& /*npartoftype*/,
                const fort::cols<double, 4>& xyzh, const fort::arr<double, part::maxtypes>& /*massoftype*/,
                fort::cols<double, 3>& vxyzu) {
  const bool rotate = itype == iuniform_rotation_z;
  for (int i = 1; i <= npart; ++i) {
    vxyzu(1, i) = rotate ? -angvel * xyzh(2, i) : 0.0;
    vxyzu(2, i) = rotate ? angvel * xyzh(1, i) : 0.0;
    vxyzu(3, i) = 0.0;
  }
}

namespace {
void print_values(std::string_view what) {
  if (io::id != io::master) return;
  fort::write(io::iprint, "(1x,3(a,es10.3))", what, energies::ekin, " rms v = ", energies::vrms, " rms mach = ",
              energies::rmsmach);
}
}  // namespace

void normalise_vfield(int npart, fort::cols<double, 3>& vxyzu, int& ierr, const vfield_target& target) {
  ierr = 0;
  energies::compute_energies(0.0);
  print_values("Values from original   v-field: Ekin = ");
  mpiutils::bcast_mpi_real8(energies::ekin);
  mpiutils::bcast_mpi_real8(energies::vrms);
  mpiutils::bcast_mpi_real8(energies::rmsmach);
  double factor = 0.0;
  if (target.rms) {
    if (energies::vrms <= 0.0) ierr = 2; else factor = *target.rms / energies::vrms;
    if (target.ke || target.rmsmach_in) ierr = ierr == 0 ? 1 : ierr;
  } else if (target.ke) {
    // The kinetic energy holds that of the sinks, which keep their orbits: the gas makes up
    // the rest of the target.
    double ekin_sinks = 0.0;
    for (int i = 1; i <= part::nptmass; ++i) {
      double v2 = 0.0;
      for (int k = 1; k <= 3; ++k) v2 += part::vxyz_ptmass(k, i) * part::vxyz_ptmass(k, i);
      ekin_sinks += 0.5 * part::xyzmh_ptmass(4, i) * v2;
    }
    const double ekin_gas = energies::ekin - ekin_sinks;
    // Energy goes with the square of speed, hence the root. A target of 10 with 4 in the sinks and
    // 1.5 in the gas gives sqrt(6 / 1.5) = 2.
    if (ekin_gas <= 0.0) ierr = 2; else factor = std::sqrt((*target.ke - ekin_sinks) / ekin_gas);
    if (target.rmsmach_in) ierr = ierr == 0 ? 1 : ierr;
  } else if (target.rmsmach_in) {
    if (energies::rmsmach <= 0.0) ierr = 2; else factor = *target.rmsmach_in / energies::rmsmach;
  } else {
    ierr = 1;
  }
  // A target below the sinks' own energy makes the root NaN and ends here. On an error the
  // velocities stay as they were.
  if (ierr != 2 && (target.rms || target.ke || target.rmsmach_in) && (factor < 0.0 || std::isnan(factor))) ierr = 2;
  if (ierr != 0) return;
  for (int i = 1; i <= npart; ++i) {
    for (int k = 1; k <= 3; ++k) vxyzu(k, i) *= factor;
  }
  energies::compute_energies(0.0);
  print_values("Values from normalised v-field: Ekin = ");
}

}  // namespace corvane::setvfield
