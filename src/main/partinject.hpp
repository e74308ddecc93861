#pragma once
// Adding particles and sinks to a running calculation, or overwriting them, and taking the
// new particles into the block-timestep scheme. Not for use inside a parallel region: the
// counters change without locks.
#include <array>
#include <cstdint>
#include <span>

#include "main/fort/arrays.hpp"
#include "main/part.hpp"

namespace corvane::partinject {

// Writes particle particle_number (at most npart + 1, which adds one) with type itype,
// position, velocity and smoothing length h; its derivatives are zeroed and its bin set to
// the deepest bin. An overwritten boundary particle keeps its smoothing length (|h| of an
// accreted slot; a dead slot takes h). The particle written is live and counted once under
// itype: a killed slot, whose count went with the kill, leaves the dead list and keeps the
// particle through later compactions. u and jkmus are not stored in this build.
void add_or_update_particle(int itype, const std::array<double, 3>& position, const std::array<double, 3>& velocity,
                            double h, double u, int particle_number, int& npart,
                            fort::arr<std::int32_t, part::maxtypes>& npartoftype, fort::cols<double, 4>& xyzh,
                            fort::cols<double, 3>& vxyzu, std::span<const double> jkmus = {});
// Writes sink sink_number (at most nptmass + 1, which adds one): position, mass, accretion
// radius and velocity. A new sink starts from an empty column.
void add_or_update_sink(const std::array<double, 3>& position, const std::array<double, 3>& velocity, double radius,
                        double mass, int sink_number);
// Puts the particles npartold+1..npart into the bin of the injection step dtinject (deepening
// the deepest bin when needed), sets the time of their last kick and their identity numbers.
void update_injected_particles(int npartold, int npart, int& istepfrac, std::int8_t& nbinmax, double time,
                               double dtmax, double& dt, double dtinject);

}  // namespace corvane::partinject
