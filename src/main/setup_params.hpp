#pragma once
// Values a set-up hands to the rest of the program.
#include <cstdint>

namespace corvane::setup_params {

inline constinit double rhozero = 0.0;          // mean density of the particle set (dump header "rhozero")
inline constinit double rmax = 0.0;             // radius of the particle set
inline constinit std::int64_t npart_total = 0;  // particles of the whole set; 0 unless a set-up sets it

}  // namespace corvane::setup_params
