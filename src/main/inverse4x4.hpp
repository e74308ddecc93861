#pragma once
// Closed-form inverse of a 4x4 matrix (no loops, no pivoting).
#include "main/metric.hpp"

namespace corvane::inverse4x4 {

// b = a^-1 and det = det a. When |det| is below the smallest normal real, b is zero.
void inv4x4(const metric::mat4& a, metric::mat4& b, double& det);

}  // namespace corvane::inverse4x4
