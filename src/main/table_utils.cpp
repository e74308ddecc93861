/*
 * Builds grids in caller-supplied storage and looks values up in tables. The procedures share no
 * state; an empty table is accepted throughout, while matching lengths and ascending order are
 * left to the caller.
 */
#include "main/table_utils.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace corvane::table_utils {

void linspace(std::span<double> x, double xmin, double xmax) {
  const auto n = static_cast<long>(x.size());
  if (n == 0) return;
  // One entry has no spacing: it is the start of the range (not 0/0).
  const double dx = n > 1 ? (xmax - xmin) / static_cast<double>(n - 1) : 0.0;
  for (long i = 1; i <= n; ++i) x[static_cast<std::size_t>(i - 1)] = xmin + static_cast<double>(i - 1) * dx;
}

// Both limits must be positive, as their logarithms are taken. The exponents are spaced evenly
// first and raised afterwards: 1 to 1000 in four entries has dx = 1 and gives 1, 10, 100, 1000.
void logspace(std::span<double> x, double xmin, double xmax) {
  const auto n = static_cast<long>(x.size());
  if (n == 0) return;
  const double dx = n > 1 ? std::log10(xmax / xmin) / static_cast<double>(n - 1) : 0.0;
  for (long i = 1; i <= n; ++i) x[static_cast<std::size_t>(i - 1)] = std::log10(xmin) + static_cast<double>(i - 1) * dx;
  for (double& v : x) v = std::pow(10.0, v);
}

double yinterp(std::span<const double> ytab, std::span<const double> xtab, double x) {
  const std::size_t n = xtab.size();
  if (n == 0) return 0.0;
  if (x <= xtab[0]) return ytab[0];
  if (x >= xtab[n - 1]) return ytab[n - 1];
  for (std::size_t i = 1; i < n; ++i) {
    // The half-open interval can never match two equal xtab entries, so the slope does not divide
    // by zero there.
    if (xtab[i - 1] <= x && x < xtab[i]) {
      const double slope = (ytab[i] - ytab[i - 1]) / (xtab[i] - xtab[i - 1]);
      return ytab[i - 1] + (x - xtab[i - 1]) * slope;
    }
  }
  return 0.0;
}

void interpolator(std::span<const double> array, double value, int& valueidx) {
  if (array.empty()) {
    valueidx = 0;
    return;
  }
  valueidx = 1;
  bool found = false;
  double best = 0.0;
  for (std::size_t i = 0; i < array.size(); ++i) {
    const double d = std::fabs(array[i] - value);
    if (std::isnan(d)) continue;
    // The strict comparison keeps the first of equal distances: for 1, 2, 4 and value 3 the result
    // is 2.
    if (!found || d < best) {
      best = d;
      valueidx = static_cast<int>(i) + 1;
      found = true;
    }
  }
}

void diff(std::span<const double> array, fort::vec<double>& darray) {
  const long n = static_cast<long>(array.size());
  // The maximum stops an empty input from asking for a size of -1.
  darray.allocate(std::max(n - 1, 0L));
  for (long i = 1; i <= n - 1; ++i) darray(i) = array[static_cast<std::size_t>(i)] - array[static_cast<std::size_t>(i - 1)];
}

void flip_array(std::span<double> array) { std::reverse(array.begin(), array.end()); }

}  // namespace corvane::table_utils
