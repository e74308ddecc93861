#pragma once
// Reproducible uniform random numbers for particle placement and the deviates built on them.
// The generator combines two linear congruential streams (L'Ecuyer 1988) without a shuffle
// table, evaluated with Schrage's method so that no product overflows a 32-bit integer.
// The caller owns the first stream's seed; ran2 keeps the second stream's state here.
#include <array>
#include <cstdint>

namespace corvane::random {

// Second stream state of ran2, shared by all callers and never reset.
inline constinit std::int32_t iran2_saved = 123456789;

// Advances both stream states and returns a value in (0, 1).
double get_random(std::int32_t& s1, std::int32_t& s2);
// get_random with the saved second stream. Not for use inside parallel regions.
double ran2(std::int32_t& iseed);
// A standard normal deviate (one Box-Muller value from two draws).
double gauss_random(std::int32_t& iseed);
// sqrt(-ln u) of one uniform draw u.
double rayleigh_deviate(std::int32_t& iseed);
// A point distributed uniformly on the unit sphere.
std::array<double, 3> get_random_pos_on_sphere(std::int32_t& iseed);

}  // namespace corvane::random
