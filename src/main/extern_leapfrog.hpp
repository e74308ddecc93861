#pragma once
// Implicit second half-kick of a velocity-dependent force of the form v x w (Coriolis,
// Lense-Thirring), with w held fixed during the kick: solves v = u + h (v x w) for the
// velocity at the end of the step, u = vhalf + h f and h = dt/2, by inverting the 3x3 system.
#include <span>
#include <string_view>

#include "main/io.hpp"
#include "main/vectorutils.hpp"

namespace corvane::extern_leapfrog {

// vcrossomega = v x w at the end of the step; (fxi, fyi, fzi) receive it added. The velocities
// are not changed here: the caller applies the kick. A singular system (which finite values
// cannot give, the determinant being 1 + h^2 |w|^2) is fatal from wherefrom.
inline void implicit_vcross_kick(double vhalfx, double vhalfy, double vhalfz, double& fxi,
                                 double& fyi, double& fzi, std::span<double, 3> vcrossomega,
                                 double dt, const vectorutils::vec3& w, std::string_view wherefrom) {
  using vectorutils::m3;
  const double h = 0.5 * dt;
  const double u[3] = {vhalfx + h * fxi, vhalfy + h * fyi, vhalfz + h * fzi};
  vectorutils::mat3 a{};
  m3(a, 1, 1) = 1.0;
  m3(a, 1, 2) = -h * w[2];
  m3(a, 1, 3) = h * w[1];
  m3(a, 2, 1) = h * w[2];
  m3(a, 2, 2) = 1.0;
  m3(a, 2, 3) = -h * w[0];
  m3(a, 3, 1) = -h * w[1];
  m3(a, 3, 2) = h * w[0];
  m3(a, 3, 3) = 1.0;
  vectorutils::mat3 ainv{};
  int ierr = 0;
  vectorutils::matrixinvert3d(a, ainv, ierr);
  if (ierr != 0) io::fatal(wherefrom, "Error: determinant = 0 in matrix inversion");
  vectorutils::vec3 v{};
  for (int i = 1; i <= 3; ++i) v[i - 1] = m3(ainv, i, 1) * u[0] + m3(ainv, i, 2) * u[1] + m3(ainv, i, 3) * u[2];
  vectorutils::vec3 vxw{};
  vectorutils::cross_product3d(v, w, vxw);
  for (int k = 0; k < 3; ++k) vcrossomega[k] = vxw[k];
  fxi += vxw[0];
  fyi += vxw[1];
  fzi += vxw[2];
}

}  // namespace corvane::extern_leapfrog
