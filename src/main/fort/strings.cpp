/*
 * Blank-padded text helpers: trimming, trimmed length and comparison all rest on one scan for
 * trailing blanks, and a returned view shares the caller's characters, which must outlive it.
 */
#include "main/fort/strings.hpp"

#include <algorithm>
#include <cctype>

namespace corvane::fort {

std::string fixed(std::string_view s, std::size_t n) {
  std::string r(s.substr(0, std::min(s.size(), n)));
  r.resize(n, ' ');
  return r;
}

std::string_view trim_view(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return s.substr(0, n);
}

std::string trim(std::string_view s) { return std::string(trim_view(s)); }

std::size_t len_trim(std::string_view s) { return trim_view(s).size(); }

std::string adjustl(std::string_view s) {
  std::size_t k = 0;
  while (k < s.size() && s[k] == ' ') ++k;
  std::string r(s.substr(k));
  r.append(k, ' ');
  return r;
}

// Tabs go at both ends but CR and LF only at the tail; stopping at k leaves an all-blank string
// empty.
std::string strip(std::string_view s) {
  std::size_t k = 0;
  while (k < s.size() && (s[k] == ' ' || s[k] == '\t')) ++k;
  std::size_t n = s.size();
  while (n > k && (s[n - 1] == ' ' || s[n - 1] == '\t' || s[n - 1] == '\r' || s[n - 1] == '\n')) --n;
  return std::string(s.substr(k, n - k));
}

bool eq(std::string_view a, std::string_view b) { return trim_view(a) == trim_view(b); }

std::size_t index(std::string_view s, std::string_view sub_, bool back) {
  std::size_t p = back ? s.rfind(sub_) : s.find(sub_);
  // An empty sub_ gives 1, or s.size() + 1 with back.
  return p == std::string_view::npos ? 0 : p + 1;
}

std::string lcase(std::string_view s) {
  std::string r(s);
  // A negative char passed to tolower is undefined, hence the unsigned char cast.
  for (auto& c : r) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return r;
}

std::string ucase(std::string_view s) {
  std::string r(s);
  for (auto& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

std::string_view sub(std::string_view s, std::size_t i, std::size_t j) {
  if (i < 1) i = 1;
  if (j > s.size()) j = s.size();
  // Also catches i past the end, where substr could throw: for "abc", i = 5, j = 9 is cut to 3.
  if (j < i) return {};
  return s.substr(i - 1, j - i + 1);
}

}  // namespace corvane::fort
