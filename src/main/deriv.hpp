#pragma once
// The derivative evaluation: the one way into the tree, density and force code. One call
// rebuilds the neighbour tree, iterates smoothing lengths and densities, converts to
// primitive variables and evaluates the forces, times each phase and returns the next
// hydrodynamic step from the deepest occupied timestep bin.
#include "main/fort/arrays.hpp"

namespace corvane::deriv {

// Largest stress of the negative-stress correction; 0 before the force loop.
inline constinit double stressmax = 0.0;

// Phases by icall: 0 tree, primitive variables and forces (smoothing lengths and densities
// kept); 1 every phase; 2 primitive variables and forces on the previous tree. Any other
// value stops the program. time, ddustprop and pxyzu are not read in this build.
void derivs(int icall, int npart, int nactive, fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu,
            fort::cols<double, 3>& fxyzu, fort::cols<double, 3>& fext, fort::cols<float, 1>& divcurlv,
            fort::cols<float, 4>& divcurlb, fort::cols<double, 4>& bevol, fort::cols<double, 4>& dbevol,
            fort::cols<double, 1>& rad, fort::cols<double, 1>& drad, fort::cols<double, 8>& radprop,
            fort::cols<double, 2>& dustprop, fort::cols<double, 2>& ddustprop, fort::cols<double, 1>& dustevol,
            fort::cols<double, 1>& ddustevol, fort::cols<double, 2>& dustfrac, fort::cols<double, 4>& eos_vars,
            double time, double dt, double& dtnew, fort::cols<double, 3>& pxyzu, fort::vec<double>& dens,
            fort::cols<double, 32>& metrics);

struct get_derivs_global_opts {
  float* tused = nullptr;    // wall-clock seconds taken (printed first on the master process)
  double* dt_new = nullptr;  // the next step
};
// All derivatives of every particle of the store, with the store's own arrays.
void get_derivs_global(const get_derivs_global_opts& opts = {});

}  // namespace corvane::deriv
