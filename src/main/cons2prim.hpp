#pragma once
// Primitive and conserved variables of the relativistic formulation for one particle and for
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

}  // namespace corvane::cons2prim
