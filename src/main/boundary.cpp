/*
 * Sets the shared box limits with their lengths and volume, and shifts positions back across
 * periodic faces using those stored values, so set_boundary must run before cross_boundary.
 */
#include "main/boundary.hpp"

namespace corvane::boundary {

void set_boundary(const boundary_opts& opts) {
  if (opts.pos) {
    const auto& p = *opts.pos;
    xmin = p[0];
    xmax = p[1];
    ymin = p[2];
    ymax = p[3];
    zmin = p[4];
    zmax = p[5];
  } else {
    xmin = opts.x_min.value_or(-0.5);
    xmax = opts.x_max.value_or(0.5);
    ymin = opts.y_min.value_or(-0.5);
    ymax = opts.y_max.value_or(0.5);
    zmin = opts.z_min.value_or(-0.5);
    zmax = opts.z_max.value_or(0.5);
  }
  dxbound = xmax - xmin;
  dybound = ymax - ymin;
  dzbound = zmax - zmin;
  totvol = dxbound * dybound * dzbound;
}

void cross_boundary(const std::array<bool, 3>& isperiodic, std::span<double> xyz, int& ncross) {
  const double lo[3] = {xmin, ymin, zmin};
  const double hi[3] = {xmax, ymax, zmax};
  const double len[3] = {dxbound, dybound, dzbound};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!isperiodic[k]) continue;
    // In the default box 0.6 becomes -0.4, a coordinate exactly on a face stays, and 1.7 only
    // reaches 0.7.
    if (xyz[k] < lo[k]) {
      xyz[k] += len[k];
      ++ncross;
    } else if (xyz[k] > hi[k]) {
      xyz[k] -= len[k];
      ++ncross;
    }
  }
}

}  // namespace corvane::boundary
