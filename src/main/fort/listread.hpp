#pragma once
// Free-format (list-directed) reads, following gfortran: reals take E or D exponents (and
// the exponent-letter-free form 1.0+5), an item ends at a blank, comma or slash, integers
// are optionally signed digits, logicals are an optional point then T or F (so .true. and
// T both read), strings are the next blank-delimited word or a quoted string.
// A failed read leaves the value unchanged and returns a positive status; too few items
// returns iostat_end (-1). A slash ends the list and leaves the remaining targets unchanged.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::fort {

int read_value(std::string_view text, double& v);
int read_value(std::string_view text, float& v);
int read_value(std::string_view text, std::int32_t& v);
int read_value(std::string_view text, std::int64_t& v);
int read_value(std::string_view text, std::int8_t& v);
int read_value(std::string_view text, std::int16_t& v);
int read_value(std::string_view text, bool& v);
int read_value(std::string_view text, std::string& v);

// Splits text into list-directed items (blank, comma and slash separated; quoted strings
// kept whole, r*value repeats expanded; a semicolon separates as a comma does). Returns
// false for an unterminated quote or a closing quote followed by more characters.
bool split_list(std::string_view text, std::vector<std::string>& items);

// Reads the reals of a line of plain items, blank-separated with no comma, semicolon,
// slash, quote or repeat count, into v[got], v[got + 1], ... as read_value reads each item,
// stopping when v is full. Returns 0 with got advanced past the values read, 1 at an item
// that is not a real (got is its place), or -1, reading nothing, for any other line (for
// split_list and read_value to take).
int read_plain_reals(std::string_view text, std::span<double> v, std::size_t& got);

// read(text, *) a, b, c: every target read in order from the items of text.
template <class... T>
int read_list(std::string_view text, T&... v) {
  std::vector<std::string> items;
  if (!split_list(text, items)) return 1;
  std::size_t k = 0;
  int ierr = 0;
  bool ended = false;  // a slash ends the list: the targets left keep their values
  auto one = [&](auto& x) {
    if (ierr != 0 || ended) return;
    if (k >= items.size()) {
      ierr = -1;
      return;
    }
    if (items[k] == "/") {
      ended = true;
      return;
    }
    ierr = read_value(items[k++], x);
  };
  (one(v), ...);
  return ierr;
}

}  // namespace corvane::fort
