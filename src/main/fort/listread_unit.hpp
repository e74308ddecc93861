#pragma once
// Free-format reads of reals from a formatted unit: read(unit, *) v(1:n).
#include <cstddef>
#include <span>

#include "main/fort/units.hpp"

namespace corvane::fort {

// Reads v.size() reals: the read starts on the next line, goes on to the following lines
// until it has its values, and drops the rest of its last line. Each line is read within
// the limits (read_line), so that a file that never ends is refused rather than read on.
// A table has a number in every place: a null value (an empty item between commas, "r*")
// or a slash before the last value leaves one out and is refused, where a list-directed read
// would keep the value the target held. Returns 0, iostat_end when the file ends first, the
// status of a line beyond the limits, iostat_missing_value for a value left out, or
// iostat_error for a value that cannot be read (v then holds what was read before it).
int read_reals(int unit, std::span<double> v, const line_limits& lim);

}  // namespace corvane::fort
