#include "main/partinject.hpp"

#include <cmath>

#include "main/dim.hpp"
#include "main/io.hpp"
#include "main/utils_indtimesteps.hpp"

namespace corvane::partinject {

void add_or_update_particle(int itype, const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                            double h, double /*u*/, int particle_number, int& npart,
                            fort::arr<std::int32_t, part::maxtypes>& npartoftype, fort::cols<double, 4>& xyzh,
                            fort::cols<double, 3>& vxyzu, std::span<const double> /*jkmus*/) {
  const int n = particle_number;
  const bool new_particle = n == npart + 1;
  // the type counts have one entry per type 1..maxtypes
  if (itype < 1 || itype > part::maxtypes)
    io::fatal("Add particle", "Incorrect particle type.", {.var = "itype", .ival = itype});
  if (new_particle) {
    if (n > dim::maxp) io::fatal("Add particle", "npart > maxp");
    npart = n;
    part::ntot = n;
    npartoftype(itype) += 1;
  } else if (n > npart + 1) {
    io::fatal("Add particle", "Incorrect particle number (> npart + 1).");
  } else if (n < 1) {
    // particles are numbered from 1: a lower number names no slot of the arrays
    io::fatal("Add particle", "Incorrect particle number (< 1).", {.var = "particle_number", .ival = n});
  } else {
    // A killed slot left its type's count when it was killed: it only leaves the dead list
    // here, so that the next compaction keeps the particle written into it. Any other slot,
    // accreted ones included, still counts under its old type (an untyped slot as gas).
    const bool killed = part::isdeadh(xyzh(4, n)) && part::take_off_dead_list(n);
    if (!killed) part::remove_particle_from_npartoftype(n, npartoftype);
    npartoftype(itype) += 1;
  }
  // An overwritten boundary particle keeps its smoothing length, |h| of an accreted slot so
  // that the particle written is live; a dead slot has none left and takes h.
  const bool keep_h = !new_particle && itype == part::iboundary && !part::isdeadh(xyzh(4, n));
  part::set_particle_type(n, itype);
  for (int k = 1; k <= 3; ++k) xyzh(k, n) = position[static_cast<std::size_t>(k - 1)];
  xyzh(4, n) = keep_h ? std::fabs(xyzh(4, n)) : h;
  for (int k = 1; k <= 3; ++k) vxyzu(k, n) = velocity[static_cast<std::size_t>(k - 1)];
  for (int k = 1; k <= 3; ++k) {
    part::fxyzu(k, n) = 0.0;
    part::fext(k, n) = 0.0;
  }
  part::divcurlv(1, n) = 0.0f;
  for (int k = 1; k <= 4; ++k) part::divcurlb(k, n) = 0.0f;
  if (dim::maxalpha == dim::maxp) part::alphaind(1, n) = 0.0f;
  if (dim::maxgradh == dim::maxp) part::gradh(1, n) = 0.0f;
  part::ibin(n) = timestep_ind::nbinmax;
}

void add_or_update_sink(const std::array<double, 3>& position, const std::array<double, 3>& velocity, double radius,
                        double mass, int sink_number) {
  const int n = sink_number;
  if (n == part::nptmass + 1) {
    if (n > part::maxptmass) io::fatal("Add sink", "nptmass > maxptmass");
    part::nptmass = n;
    // a slot freed earlier may still hold another sink's softening, spin and accreted mass
    for (int k = 1; k <= part::nsinkproperties; ++k) part::xyzmh_ptmass(k, n) = 0.0;
    for (int k = 1; k <= 4; ++k) {
      part::fxyz_ptmass(k, n) = 0.0;
      part::fxyz_ptmass_sinksink(k, n) = 0.0;
    }
  } else if (n > part::nptmass + 1) {
    io::fatal("Add sink", "Incorrect sink number (> nptmass + 1).");
  } else if (n < 1) {
    io::fatal("Add sink", "Incorrect sink number (< 1).", {.var = "sink_number", .ival = n});
  }
  for (int k = 1; k <= 3; ++k) part::xyzmh_ptmass(k, n) = position[static_cast<std::size_t>(k - 1)];
  part::xyzmh_ptmass(4, n) = mass;
  part::xyzmh_ptmass(part::ihacc, n) = radius;
  for (int k = 1; k <= 3; ++k) part::vxyz_ptmass(k, n) = velocity[static_cast<std::size_t>(k - 1)];
}

void update_injected_particles(int npartold, int npart, int& istepfrac, std::int8_t& nbinmax, double time,
                               double dtmax, double& dt, double dtinject) {
  if (npartold == npart) return;
  const std::int8_t nbinmaxprev = nbinmax;
  timestep_ind::get_newbin(dtinject, dtmax, nbinmax, {.allow_decrease = false});
  if (nbinmax > nbinmaxprev) timestep_ind::change_nbinmax(nbinmax, nbinmaxprev, istepfrac, dtmax, dt);
  for (int i = npartold + 1; i <= npart; ++i) {
    part::ibin(i) = nbinmax;
    part::twas(i) = time + 0.5 * timestep_ind::get_dt(dtmax, nbinmax);
    part::iorig(i) = part::norig + (i - npartold);
  }
  part::norig += npart - npartold;
}

}  // namespace corvane::partinject
