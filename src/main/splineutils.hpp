#pragma once
// Resampling of a tabulated function with a natural cubic spline built in the table index
// (unit spacing between knots); each interval is then mapped linearly onto the interval
// between its two tabulated positions. For equally spaced positions this is the ordinary
// natural cubic spline in the position.
#include <array>
#include <span>
#include <vector>

namespace corvane::splineutils {

// Knot derivatives D(1..nval) of the spline through values(1..nval).
void spline_derivatives(int nval, std::span<const double> values, std::span<double> derivatives);
// a, b, c, d of each interval i = 1..nval-1: y = a + b t + c t^2 + d t^3 for t in [0, 1].
void spline_coefficients(int nval, std::span<const double> values, std::vector<std::array<double, 4>>& coefficients);
// new_values(j) = the spline at new_positions(j), j = 1..nnew: 0 outside the table, the last
// value at its last position. An entry whose position lies in no interval (positions not
// ascending) is left unchanged.
void spline_eval(int nval, std::span<const double> positions, std::span<const double> values, int nnew,
                 std::span<const double> new_positions, std::span<double> new_values);

}  // namespace corvane::splineutils
