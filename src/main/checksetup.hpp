#pragma once
// The particle-set checker: validates the particle store after a set-up has filled it and
// before the first dump and the input file are written. It runs a fixed sequence of checks
// (counts and global parameters, particle types, positions and smoothing lengths, the
// isothermal gas, type masses, coincident particles, the external force, units, dust, sinks),
// prints each finding directly on the log unit, repairs a few findings in place, prints the
// centre of mass of the whole set and, when nothing was found, " Particle setup OK".
//
// It never stops the program and never goes through io::warning/io::error/io::fatal: what
// the counts of errors and warnings mean is the caller's decision. The module keeps no state
// between calls.
//
// The repairs it makes: untyped sets become active gas, the dead list is rebuilt when dead
// particles exist but the list is empty, gamma is reset to 1 for the isothermal gas of this
// build, and dust particles are deleted when a two-fluid set is restarted with one-fluid dust
// and CORVANE_RESTART_ONEFLUID=yes. Particles found inside the accretion boundary of the
// external force are reported only: no particle and no accreted-mass total changes before
// the first dump.
#include <optional>

#include "main/fort/arrays.hpp"

namespace corvane::checksetup {

// Checks the particle store. nerror and nwarn are set to 0 on entry and return the numbers of
// errors and warnings found. restart (absent = false): the set is being restarted, so zero or
// negative smoothing lengths are accepted and the accretion-boundary checks are skipped.
void check_setup(int& nerror, int& nwarn, std::optional<bool> restart = {});

// Returns in nbad the number of pairs of particles of the same type among 1..npart whose
// squared separation is below machine epsilon (2^-52), and prints the first 100 pairs.
// Particles are taken in order of increasing distance from the origin (one sort, particles
// at equal distance in order of their numbers); every pair closer than that is found, also
// when other particles at the same distance from the origin lie between the two in that order.
void check_for_identical_positions(int npart, const fort::cols<double, 4>& xyzh, int& nbad);

}  // namespace corvane::checksetup
