#pragma once
// One-dimensional tables of 8-byte reals: evenly and logarithmically spaced grids, linear
// interpolation in a tabulated function, nearest entry, differences and reversal.
// Tables are 1-based in the text of the procedures: x(1) is x[0].
#include <span>

#include "main/fort/arrays.hpp"

namespace corvane::table_utils {

// x(i) = xmin + (i-1) dx with dx = (xmax - xmin)/(n - 1); a single entry is xmin.
void linspace(std::span<double> x, double xmin, double xmax);
// 10^(log10(xmin) + (i-1) dx) with dx = log10(xmax/xmin)/(n - 1); a single entry is xmin.
void logspace(std::span<double> x, double xmin, double xmax);
// Linear interpolation of the tabulated function (xtab ascending) at x, clamped to the end
// values outside the table; 0 for an empty table or when no interval holds x.
double yinterp(std::span<const double> ytab, std::span<const double> xtab, double x);
// Index (1-based) of the entry nearest to value, the first on a tie, entries that are not
// numbers passed over (1 when all are); 0 for an empty array.
void interpolator(std::span<const double> array, double value, int& valueidx);
// darray(i) = array(i+1) - array(i), i = 1..n-1 (empty for fewer than two entries).
void diff(std::span<const double> array, fort::vec<double>& darray);
// Reverses the entries in place.
void flip_array(std::span<double> array);

}  // namespace corvane::table_utils
