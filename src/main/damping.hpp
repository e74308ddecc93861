#pragma once
// Velocity damping: an artificial drag -damp_fac*v that lets a particle set settle.
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::damping {

inline constinit double damp = 0.0;    // constant damping rate of form 1 (1/code time)
inline constinit double tdyn_s = 0.0;  // dynamical time of the star of form 2 (s)

// The keys of the damping block (the form idamp, the rate damp, the star's time tdyn_s).
std::span<const infile_utils::option_key> option_keys_damping();
void write_options_damping(int iunit, int idamp);
void read_options_damping(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                          int& ierr, int& idamp);
// Sets the count of damping keys seen back to 0 (at the start of each file read).
void reset_read_counts_damping();
// Damping rate of form idamp at a time.
void calc_damp(double time, double& damp_fac, int idamp);
// Subtracts damp_fac times the velocity of particle i from its acceleration.
// vxyzu is any particle array addressed as vxyzu(k, i), rows 1 to 3 the velocity.
template <class V>
void apply_damp(long i, double& fextx, double& fexty, double& fextz, const V& vxyzu, double damp_fac) {
  fextx -= damp_fac * vxyzu(1, i);
  fexty -= damp_fac * vxyzu(2, i);
  fextz -= damp_fac * vxyzu(3, i);
}

}  // namespace corvane::damping
