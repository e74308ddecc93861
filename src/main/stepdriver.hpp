#pragma once
// A small evolution driver on the particle store: what the evolution program does before its
// first step (the locks, the sink files, the first sink and external accelerations, the first
// derivatives and the timestep bins) and then a number of steps of the deepest timestep bin.
#include <string_view>

namespace corvane::stepdriver {

struct run_state {
  double time = 0.0;
  double dtextforce = 1.0e29;  // sub-step length carried from one step to the next
  double dtnew = 0.0;          // next hydrodynamic step from the last derivative evaluation
  int nsteps = 0;              // steps taken
};

// Prepares a run at time state.time with the largest step timestep::dtmax; the sink files are
// named from logfile and dumpfile.
void init_run(run_state& state, std::string_view logfile, std::string_view dumpfile);
// Takes nsteps steps, each of the deepest occupied bin, all sinks and due particles advancing.
void run_steps(run_state& state, int nsteps);
// Closes the sink files.
void finish_run();

}  // namespace corvane::stepdriver
