#pragma once
// Static plane-wave potential in the x-y plane, phi = A cos(k (x cos(theta) - y sin(theta) + phase)).
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::extern_staticsine {

// The defaults, stated once: the variables below start at them and
// set_defaults_staticsine puts them back.
struct default_values {
  double amplitude = 100.0;
  double wavek = 0.7853981634;
  double phase = 2.0;
  double inclination = 0.0;
};
inline constexpr default_values defaults{};

inline constinit double amplitude = defaults.amplitude;      // A
inline constinit double wavek = defaults.wavek;              // k (pi/4)
inline constinit double phase = defaults.phase;              // shift along the wave, in units of length
inline constinit double inclination = defaults.inclination;  // orientation in radians, 0 = wave along x

void staticsine_force(double xi, double yi, double& fxi, double& fyi, double& fzi, double& phi);

// The keys of the block: amplitude, wavek, phase and inclination.
std::span<const infile_utils::option_key> option_keys_staticsine();
void read_options_staticsine(std::string_view name, std::string_view valstring, bool& imatch,
                             bool& igotall, int& ierr);
void write_options_staticsine(int iunit);
// Puts the options back to their defaults.
void set_defaults_staticsine();
void reset_read_counts_staticsine();

}  // namespace corvane::extern_staticsine
