#pragma once
// Static plane-wave potential in the x-y plane, phi = A cos(k (x cos(theta) - y sin(theta) + phase)).
#include <string_view>

namespace corvane::extern_staticsine {

inline constinit double amplitude = 100.0;        // A
inline constinit double wavek = 0.7853981634;     // k (pi/4)
inline constinit double phase = 2.0;              // shift along the wave, in units of length
inline constinit double inclination = 0.0;        // orientation in radians, 0 = wave along x

void staticsine_force(double xi, double yi, double& fxi, double& fyi, double& fzi, double& phi);

void read_options_staticsine(std::string_view name, std::string_view valstring, bool& imatch,
                             bool& igotall, int& ierr);
void write_options_staticsine(int iunit);
void reset_read_counts_staticsine();

}  // namespace corvane::extern_staticsine
