#pragma once
// Reordering of the whole particle store by distance from the origin.

namespace corvane::sort_particles {

// Sorts slots 1..part::npart by x^2 + y^2 + z^2, leaving the applied permutation in
// part::ll(1..npart). A store with killed particles is compacted first, because the sort
// index takes the place of the dead list's links. np differing from part::npart is
// reported and the sort goes on with part::npart.
void sort_part_radius(int np);

}  // namespace corvane::sort_particles
