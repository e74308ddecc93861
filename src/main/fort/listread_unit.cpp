// Free-format reads of reals from a formatted unit.
#include "main/fort/listread_unit.hpp"

#include <string>
#include <vector>

#include "main/fort/listread.hpp"
#include "main/fort/units.hpp"

namespace corvane::fort {

int read_reals(int unit, std::span<double> v, const line_limits& lim) {
  std::size_t got = 0;
  // kept from read to read: a table's rows are read without taking memory for each
  thread_local std::string line;
  thread_local std::vector<std::string> items;
  while (got < v.size()) {
    if (const int ios = read_line(unit, line, lim); ios != iostat_ok) return ios;
    if (const int plain = read_plain_reals(line, v, got); plain >= 0) {
      if (plain > 0) return iostat_error;
      continue;
    }
    if (!split_list(line, items)) return iostat_error;
    for (const std::string& item : items) {
      if (got == v.size()) break;
      if (item == "/" || item == ",") return iostat_missing_value;
      if (read_value(item, v[got]) != 0) return iostat_error;
      ++got;
    }
  }
  return iostat_ok;
}

}  // namespace corvane::fort
