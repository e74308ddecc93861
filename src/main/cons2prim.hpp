#pragma once
// Primitive variables of every particle for the force evaluation (density from h, dust
// fractions, and pressure, sound speed and temperature from the equation of state), and the
// primitive and conserved variables of the relativistic formulation for one particle and for
// all particles (entropy variant). Dead and accreted particles are skipped.
#include <optional>
#include <span>

#include "main/fort/arrays.hpp"
#include "main/metric_tools.hpp"

namespace corvane::cons2prim {

// Conserved momentum and entropy of one particle; dens_i is computed from the smoothing length
// unless use_dens is true, when it is taken as given.
void prim2consi(std::span<const double, 4> xyzhi,
                std::span<const double, metric_tools::npacked> metrici,
                std::span<const double, 4> vxyzui, double& dens_i, std::span<double, 4> pxyzui,
                std::optional<bool> use_dens = {});
void prim2consall(int npart, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, metric_tools::npacked>& metrics,
                  const fort::cols<double, 4>& vxyzu, fort::vec<double>& dens,
                  fort::cols<double, 4>& pxyzu, std::optional<bool> use_dens = {});
// Velocity, energy, density, pressure and sound speed of every particle from its conserved
// variables; a particle whose solve does not converge is fatal.
void cons2primall(int npart, const fort::cols<double, 4>& xyzh,
                  const fort::cols<double, metric_tools::npacked>& metrics,
                  const fort::cols<double, 4>& pxyzu, fort::cols<double, 4>& vxyzu,
                  fort::vec<double>& dens, fort::cols<double, 4>& eos_vars);

// Density from h, dust fractions from the evolved dust variable (with one-fluid dust) and,
// for gas particles, pressure, sound speed and temperature into rows igasp, ics and itemp
// of eos_vars, for particles 1 to npart. Dead and accreted particles and the rows of other
// particle types are left as they were; row imu is never written. The equation of state is
// initialised first when it is not yet. vxyzu, dvdx, rad, radprop, gamma_chem, bevol, bxyz
// and alphaind are not used by this build.
void cons2prim_everything(int npart, const fort::cols<double, 4>& xyzh,
                          const fort::cols<double, 3>& vxyzu, const fort::cols<float, 9>& dvdx,
                          const fort::cols<double, 1>& rad, fort::cols<double, 4>& eos_vars,
                          const fort::cols<double, 8>& radprop, const fort::vec<double>& gamma_chem,
                          const fort::cols<double, 4>& bevol, fort::cols<double, 3>& bxyz,
                          const fort::cols<double, 1>& dustevol, fort::cols<double, 2>& dustfrac,
                          const fort::cols<float, 1>& alphaind);

}  // namespace corvane::cons2prim
