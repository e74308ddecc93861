#pragma once
// Fixed-length (blank-padded) strings with Fortran semantics.
#include <string>
#include <string_view>

namespace corvane::fort {

// Cut or blank-pad s to exactly n characters (assignment to character(len=n)).
std::string fixed(std::string_view s, std::size_t n);
// Remove trailing blanks (TRIM).
std::string trim(std::string_view s);
std::string_view trim_view(std::string_view s);
// Length without trailing blanks (LEN_TRIM).
std::size_t len_trim(std::string_view s);
// Move leading blanks to the end (ADJUSTL), keeping the length.
std::string adjustl(std::string_view s);
// Leading and trailing blanks removed (TRIM(ADJUSTL(s))).
std::string strip(std::string_view s);
// Equality that ignores trailing blanks (Fortran character comparison).
bool eq(std::string_view a, std::string_view b);
// INDEX: 1-based position of the first (or, with back, last) occurrence of sub in s, 0 if none.
std::size_t index(std::string_view s, std::string_view sub, bool back = false);
// Lower and upper case (ASCII).
std::string lcase(std::string_view s);
std::string ucase(std::string_view s);
// Substring s(i:j) with 1-based inclusive bounds, clamped to the string.
std::string_view sub(std::string_view s, std::size_t i, std::size_t j);

}  // namespace corvane::fort
