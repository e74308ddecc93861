#pragma once
// Sink particles: run-time options and their block of the runtime input file.
#include <string_view>

namespace corvane::ptmass {

inline constinit int icreate_sinks = 0;        // > 0: sinks may be created during a run
inline constinit double rho_crit_cgs = 1.0e-10;  // density threshold of sink creation (g/cm^3)
inline constinit double r_crit = 5.0e-3;       // critical radius of sink creation
inline constinit double h_acc = 1.0e-3;        // accretion radius of created sinks
inline constinit double h_soft_sinkgas = 0.0;  // softening of created sinks, 0 = none
inline constinit double h_soft_sinksink = 0.0;  // softening between sinks, 0 = Newtonian
inline constinit double f_acc = 0.8;           // particles inside f_acc*h_acc accreted without checks
inline constinit int ipart_rhomax = 0;         // densest particle, a sink candidate (0 = none)

void write_options_ptmass(int iunit);
void read_options_ptmass(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall,
                         int& ierr);
// Sets the count of sink keys seen back to 0 (at the start of each file read).
void reset_read_counts_ptmass();

}  // namespace corvane::ptmass
