#pragma once
// Free-format reads of reals from a formatted unit: read(unit, *) v(1:n).
#include <cstddef>
#include <span>

namespace corvane::fort {

// Reads v.size() reals: the read starts on the next line, goes on to the following lines
// until it has its values, and drops the rest of its last line. Lines longer than max_line
// characters are refused. Returns 0, iostat_end when the file ends first, or a positive
// status for a value that cannot be read (v then holds what was read before it).
int read_reals(int unit, std::span<double> v, std::size_t max_line = 4096);

}  // namespace corvane::fort
