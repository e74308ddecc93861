#pragma once
// A star at rest at the origin and a perturber sink on a parabolic orbit about it (G = 1,
// angles in degrees), and the time the perturber takes to pass.
#include <optional>

#include "main/fort/arrays.hpp"
#include "main/physcon.hpp"

namespace corvane::setflyby {

inline constexpr int ierr_m1 = 1;     // primary mass not positive
inline constexpr int ierr_m2 = 2;     // secondary mass not positive
inline constexpr int ierr_ecc = 3;    // declared; not returned
inline constexpr int ierr_peri = 4;   // distance of minimum approach not positive
inline constexpr int ierr_dist = 5;   // initial distance below the distance of minimum approach
inline constexpr int ierr_room = 6;   // no room for two more sinks in the sink arrays

using physcon::pi;

struct flyby_opts {
  std::optional<double> posang_ascnode{};  // default 0
  std::optional<double> inclination{};     // default 0
  std::optional<bool> verbose{};
};

// Appends the primary (at rest at the origin) and the perturber, which starts initial_dist
// pericentre distances away, at sink columns nptmass+1 and nptmass+2; nptmass rises by 2.
// On error (ierr > 0) nothing is changed.
void set_flyby(double m1, double m2, double minimum_approach, double initial_dist,
               double accretion_radius1, double accretion_radius2,
               fort::cols<double, 17>& xyzmh_ptmass, fort::cols<double, 3>& vxyz_ptmass,
               int& nptmass, int& ierr, const flyby_opts& opts = {});

// Time from n0 pericentre distances before pericentre to the same distance after it, for a
// parabola of pericentre dma about a total mass m1 + m2 (n0 >= 1).
double get_t_flyby(double m1, double m2, double dma, double n0);

}  // namespace corvane::setflyby
