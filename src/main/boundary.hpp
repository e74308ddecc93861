#pragma once
// The rectangular box of the calculation and the periodic wrapping of positions that leave it.
#include <array>
#include <optional>
#include <span>

namespace corvane::boundary {

inline constinit double xmin = 0.0, xmax = 0.0;
inline constinit double ymin = 0.0, ymax = 0.0;
inline constinit double zmin = 0.0, zmax = 0.0;
inline constinit double dxbound = 0.0, dybound = 0.0, dzbound = 0.0;
inline constinit double totvol = 0.0;

struct boundary_opts {
  std::optional<double> x_min{}, x_max{}, y_min{}, y_max{}, z_min{}, z_max{};
  // All six limits (xmin, xmax, ymin, ymax, zmin, zmax); when given the single limits are ignored.
  std::optional<std::array<double, 6>> pos{};
};

// Sets the box: the cube from -0.5 to 0.5 in each direction, with any limit given replacing
// its default; then the box lengths and the volume.
void set_boundary(const boundary_opts& opts = {});

// Wraps xyz(1:3) once per periodic direction: a coordinate below the minimum gains a box
// length, one above the maximum loses one; ncross counts the shifts (it is not reset).
void cross_boundary(const std::array<bool, 3>& isperiodic, std::span<double> xyz, int& ncross);

}  // namespace corvane::boundary
