#pragma once
// Initial velocity fields of a particle set: solid-body rotation or rest, and rescaling to a
// target rms speed, kinetic energy or rms Mach number.
#include <cstdint>
#include <optional>

#include "main/fort/arrays.hpp"
#include "main/part.hpp"

namespace corvane::setvfield {

inline constexpr int iuniform_rotation_z = 1;

// Rotation about z at angular speed angvel for itype = iuniform_rotation_z, rest otherwise.
void set_vfield(int itype, double angvel, int npart, const fort::arr<std::int32_t, part::maxtypes>& npartoftype,
                const fort::cols<double, 4>& xyzh, const fort::arr<double, part::maxtypes>& massoftype,
                fort::cols<double, 3>& vxyzu);

// One target, taken in this order of precedence.
struct vfield_target {
  std::optional<double> rms = {};
  std::optional<double> ke = {};
  std::optional<double> rmsmach_in = {};
};
// Scales every velocity by one factor to reach the target. ierr: 0 done, 1 no target or more
// than one, 2 the target cannot be reached; on an error the velocities are unchanged.
void normalise_vfield(int npart, fort::cols<double, 3>& vxyzu, int& ierr, const vfield_target& target = {});

}  // namespace corvane::setvfield
