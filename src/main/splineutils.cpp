/*
 * Fits cubics through a table and samples them at new positions. Evaluation first builds the
 * coefficients, which in turn need the knot slopes from the tridiagonal solve. Slopes are per
 * table interval, not per unit of position. Nothing is kept between calls, so one call with many
 * new positions avoids repeated fits.
 */
#include "main/splineutils.hpp"

namespace corvane::splineutils {

void spline_derivatives(int nval, std::span<const double> y, std::span<double> d) {
  const auto n = static_cast<std::size_t>(nval > 0 ? nval : 0);
  if (nval < 2) {
    for (std::size_t i = 0; i < n; ++i) d[i] = 0.0;
    return;
  }
  // The tridiagonal system 2 D1 + D2 = 3 (y2 - y1); D(i-1) + 4 D(i) + D(i+1) = 3 (y(i+1) - y(i-1));
  // D(n-1) + 2 D(n) = 3 (y(n) - y(n-1)), by elimination without pivoting. Only the three
  // diagonals take part, so this is the elimination of the full matrix.
  std::vector<double> diag(n), upper(n), rhs(n);
  for (std::size_t i = 0; i < n; ++i) {
    diag[i] = (i == 0 || i == n - 1) ? 2.0 : 4.0;
    upper[i] = 1.0;
    if (i == 0) {
      rhs[i] = 3.0 * (y[1] - y[0]);
    } else if (i == n - 1) {
      rhs[i] = 3.0 * (y[n - 1] - y[n - 2]);
    } else {
      rhs[i] = 3.0 * (y[i + 1] - y[i - 1]);
    }
  }
  for (std::size_t i = 1; i < n; ++i) {
    const double f = 1.0 / diag[i - 1];  // sub-diagonal entries are 1
    diag[i] -= f * upper[i - 1];
    rhs[i] -= f * rhs[i - 1];
  }
  d[n - 1] = rhs[n - 1] / diag[n - 1];
  // Back substitution from the last knot; testing before the decrement lets the unsigned index
  // stop after 0 without wrapping. For y = 0, 1, 4 the right-hand sides 3, 12, 9 become 3, 10.5, 6
  // and the slopes come out as 0.5, 2, 3.5.
  for (std::size_t i = n - 1; i-- > 0;) d[i] = (rhs[i] - upper[i] * d[i + 1]) / diag[i];
}

void spline_coefficients(int nval, std::span<const double> y, std::vector<std::array<double, 4>>& coefficients) {
  const auto n = static_cast<std::size_t>(nval > 0 ? nval : 0);
  coefficients.assign(n > 1 ? n - 1 : 0, {});
  if (n < 2) return;
  std::vector<double> d(n);
  spline_derivatives(nval, y, d);
  for (std::size_t i = 0; i + 1 < n; ++i) {
    coefficients[i] = {y[i], d[i], 3.0 * (y[i + 1] - y[i]) - 2.0 * d[i] - d[i + 1],
                       2.0 * (y[i] - y[i + 1]) + d[i] + d[i + 1]};
  }
}

void spline_eval(int nval, std::span<const double> positions, std::span<const double> values, int nnew,
                 std::span<const double> new_positions, std::span<double> new_values) {
  const auto nn = static_cast<std::size_t>(nnew > 0 ? nnew : 0);
  if (nval < 1) {
    // No table: nothing to resample.
    for (std::size_t j = 0; j < nn; ++j) new_values[j] = 0.0;
    return;
  }
  const auto n = static_cast<std::size_t>(nval);
  std::vector<std::array<double, 4>> c;
  spline_coefficients(nval, values, c);
  for (std::size_t j = 0; j < nn; ++j) {
    const double x = new_positions[j];
    if (x < positions[0] || x > positions[n - 1]) {
      new_values[j] = 0.0;
    } else if (x == positions[n - 1]) {
      new_values[j] = values[n - 1];
    } else {
      for (std::size_t i = 0; i + 1 < n; ++i) {
        // The half-open test gives a shared knot to the interval on its right, and an interval of
        // zero width never matches, so the division below cannot be by zero. A NaN position
        // matches nothing and leaves its entry unchanged.
        if (positions[i] <= x && x < positions[i + 1]) {
          const double t = (x - positions[i]) / (positions[i + 1] - positions[i]);
          const auto& k = c[i];
          new_values[j] = k[0] + k[1] * t + k[2] * t * t + k[3] * t * t * t;
        }
      }
    }
  }
}

}  // namespace corvane::splineutils
