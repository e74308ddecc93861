// Free-format (list-directed) input of one value or a list of values, with the rules of
// gfortran's list-directed reads: value separators are blanks, commas (or semicolons) and a
// slash (which ends the list), "r*value" repeats a value, "r*" and an empty item between commas are
// null values that leave the target unchanged.
#include "main/fort/listread.hpp"

#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <system_error>

namespace corvane::fort {

namespace {

constexpr int iostat_bad = 1;   // a value that cannot be read as the target's type
constexpr int iostat_eof = -1;  // no value left in the text

bool is_blank(char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r'; }
// gfortran takes a semicolon as it takes a comma
bool is_comma(char ch) { return ch == ',' || ch == ';'; }
bool is_separator(char ch) { return is_blank(ch) || is_comma(ch) || ch == '/'; }
bool is_digit(char ch) { return ch >= '0' && ch <= '9'; }
char lower(char ch) { return static_cast<char>(std::tolower(static_cast<unsigned char>(ch))); }

// The raw text of the next item: a quoted string with its quotes, or the characters up to
// the next separator. pos is left after the item. Returns false for an unterminated quote.
bool next_token(std::string_view text, std::size_t& pos, std::string& tok,
                bool open_quote_to_end = false) {
  tok.clear();
  const std::size_t start = pos;
  // a repeat count may stand before a quoted string: 2*'a b'
  std::size_t p = pos;
  while (p < text.size() && is_digit(text[p])) ++p;
  std::size_t qpos = pos;
  if (p > pos && p < text.size() && text[p] == '*') qpos = p + 1;
  if (qpos < text.size() && (text[qpos] == '\'' || text[qpos] == '"')) {
    const char q = text[qpos];
    std::size_t k = qpos + 1;
    while (true) {
      if (k >= text.size()) {
        if (!open_quote_to_end) return false;
        pos = text.size();
        tok.assign(text.substr(start));
        tok.push_back(q);  // closed here, so the string is the rest of the text
        return true;
      }
      if (text[k] == q) {
        if (k + 1 < text.size() && text[k + 1] == q) {
          k += 2;
          continue;
        }
        break;
      }
      ++k;
    }
    // a closing quote must end the item
    if (k + 1 < text.size() && !is_separator(text[k + 1])) return false;
    pos = k + 1;
    tok.assign(text.substr(start, pos - start));
    return true;
  }
  while (pos < text.size() && !is_separator(text[pos])) ++pos;
  tok.assign(text.substr(start, pos - start));
  return true;
}

// Splits "r*value" into its count and value text; returns 0 when there is no repeat count,
// -1 for a count that is not a positive integer.
long repeat_count(std::string_view tok, std::string_view& value) {
  const std::size_t star = tok.find('*');
  if (star == std::string_view::npos || star == 0) return 0;
  // a star inside a quoted string is part of the string
  if (tok[0] == '\'' || tok[0] == '"') return 0;
  for (std::size_t k = 0; k < star; ++k) {
    if (!is_digit(tok[k])) return 0;
  }
  long r = 0;
  for (std::size_t k = 0; k < star; ++k) {
    r = r * 10 + (tok[k] - '0');
    if (r > 1000000L) return -1;  // far beyond any record; bounds the expansion
  }
  if (r <= 0) return -1;
  value = tok.substr(star + 1);
  return r;
}

// The first value of text, with its repeat count removed. kind: 0 a value in tok,
// 1 a null value (target unchanged), 2 a slash (end of the list), -1 nothing left,
// -2 a bad item.
int first_item(std::string_view text, std::string& tok) {
  std::size_t pos = 0;
  while (pos < text.size() && is_blank(text[pos])) ++pos;
  if (pos >= text.size()) return -1;
  if (is_comma(text[pos])) return 1;
  if (text[pos] == '/') return 2;
  std::string raw;
  // a quote left open takes the rest of the text, as in gfortran's reads of one record
  if (!next_token(text, pos, raw, true)) return -2;
  std::string_view value = raw;
  const long r = repeat_count(raw, value);
  if (r < 0) return -2;
  if (r > 0 && value.empty()) return 1;
  tok.assign(value);
  return 0;
}

// A real in the forms gfortran's list-directed input takes: optional sign, digits with at
// most one decimal point, then an exponent with a letter E, D or Q (optionally signed) or a
// bare sign (1.0+5); also Inf, Infinity and NaN. The text is rewritten in C form.
bool normalise_real(std::string_view s, std::string& out) {
  out.clear();
  std::size_t k = 0;
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) {
    if (s[k] == '-') out.push_back('-');
    ++k;
  }
  // Inf, Infinity and NaN in any case; every other real starts with a digit or a point
  if (k < s.size() && (lower(s[k]) == 'i' || lower(s[k]) == 'n')) {
    std::string rest;
    for (std::size_t j = k; j < s.size(); ++j) rest.push_back(lower(s[j]));
    if (rest == "inf" || rest == "infinity") {
      out += "inf";
      return true;
    }
    if (rest.starts_with("nan")) {
      if (rest == "nan" || (rest.size() >= 5 && rest[3] == '(' && rest.back() == ')')) {
        out += "nan";
        return true;
      }
      return false;
    }
  }
  int ndigits = 0;
  bool point = false;
  for (; k < s.size(); ++k) {
    const char ch = s[k];
    if (is_digit(ch)) {
      ++ndigits;
      out.push_back(ch);
    } else if (ch == '.' && !point) {
      point = true;
      out.push_back('.');
    } else {
      break;
    }
  }
  if (ndigits == 0) return false;
  if (k == s.size()) return true;
  const char e = lower(s[k]);
  if (e == 'e' || e == 'd' || e == 'q') {
    ++k;
  } else if (s[k] != '+' && s[k] != '-') {
    return false;
  }
  out.push_back('e');
  if (k < s.size() && (s[k] == '+' || s[k] == '-')) out.push_back(s[k++]);
  if (k == s.size()) return false;
  for (; k < s.size(); ++k) {
    if (!is_digit(s[k])) return false;
    out.push_back(s[k]);
  }
  return true;
}

// The value of one item (a token without blanks, separators or repeat count) as a real of
// kind R; false when it is not a real. The text is taken in C form by a correctly rounded
// conversion, so that every form of a number reads as the same nearest value.
template <class R>
bool real_of_item(std::string_view item, R& v) {
  thread_local std::string c;
  if (!normalise_real(item, c)) return false;
  // Digits, a point and an exponent: converted without the C library's locale and string
  // scanning. A value beyond the range of the kind, and Inf and NaN, are left to strtod.
  if (!c.empty() && c.back() != 'f' && c.back() != 'n') {
    R x{};
    const auto [end, ec] = std::from_chars(c.data(), c.data() + c.size(), x, std::chars_format::general);
    if (ec == std::errc() && end == c.data() + c.size()) {
      v = x;
      return true;
    }
  }
  char* end = nullptr;
  R x{};
  if constexpr (std::is_same_v<R, float>) {
    x = std::strtof(c.c_str(), &end);
  } else {
    x = std::strtod(c.c_str(), &end);
  }
  if (end == c.c_str() || *end != '\0') return false;
  // as in gfortran, a value beyond the range of the kind reads as an infinity and one
  // below it as zero, without an error
  v = x;
  return true;
}

template <class R>
int read_real(std::string_view text, R& v) {
  std::string tok;
  const int kind = first_item(text, tok);
  if (kind == -1) return iostat_eof;
  if (kind == -2) return iostat_bad;
  if (kind != 0) return 0;
  return real_of_item(tok, v) ? 0 : iostat_bad;
}

template <class I>
int read_int(std::string_view text, I& v) {
  std::string tok;
  const int kind = first_item(text, tok);
  if (kind == -1) return iostat_eof;
  if (kind == -2) return iostat_bad;
  if (kind != 0) return 0;
  std::size_t k = 0;
  bool neg = false;
  if (k < tok.size() && (tok[k] == '+' || tok[k] == '-')) neg = tok[k++] == '-';
  if (k == tok.size()) return iostat_bad;
  // magnitude in unsigned 64 bits, then the range of the kind (one more for negatives)
  std::uint64_t m = 0;
  const std::uint64_t limit = static_cast<std::uint64_t>(std::numeric_limits<I>::max()) + (neg ? 1u : 0u);
  for (; k < tok.size(); ++k) {
    if (!is_digit(tok[k])) return iostat_bad;
    const auto d = static_cast<std::uint64_t>(tok[k] - '0');
    if (m > (limit - d) / 10) return iostat_bad;  // beyond the range of the kind
    m = m * 10 + d;
  }
  if (neg) {
    v = m == limit ? std::numeric_limits<I>::min() : static_cast<I>(-static_cast<std::int64_t>(m));
  } else {
    v = static_cast<I>(m);
  }
  return 0;
}

}  // namespace

int read_value(std::string_view text, double& v) { return read_real(text, v); }
int read_value(std::string_view text, float& v) { return read_real(text, v); }
int read_value(std::string_view text, std::int32_t& v) { return read_int(text, v); }
int read_value(std::string_view text, std::int64_t& v) { return read_int(text, v); }
int read_value(std::string_view text, std::int8_t& v) { return read_int(text, v); }
int read_value(std::string_view text, std::int16_t& v) { return read_int(text, v); }

int read_value(std::string_view text, bool& v) {
  std::string tok;
  const int kind = first_item(text, tok);
  if (kind == -1) return iostat_eof;
  if (kind == -2) return iostat_bad;
  if (kind != 0) return 0;
  std::size_t k = 0;
  if (k < tok.size() && tok[k] == '.') ++k;
  if (k >= tok.size()) return iostat_bad;
  const char ch = lower(tok[k]);
  if (ch == 't') {
    v = true;
  } else if (ch == 'f') {
    v = false;
  } else {
    return iostat_bad;
  }
  return 0;
}

int read_value(std::string_view text, std::string& v) {
  std::string tok;
  const int kind = first_item(text, tok);
  if (kind == -1) return iostat_eof;
  if (kind == -2) return iostat_bad;
  if (kind != 0) return 0;
  if (!tok.empty() && (tok[0] == '\'' || tok[0] == '"')) {
    // a quoted string: the text between the quotes, a doubled quote standing for one
    const char q = tok[0];
    std::string s;
    for (std::size_t k = 1; k + 1 < tok.size(); ++k) {
      s.push_back(tok[k]);
      if (tok[k] == q) ++k;
    }
    v = s;
    return 0;
  }
  v = tok;
  return 0;
}

bool split_list(std::string_view text, std::vector<std::string>& items) {
  items.clear();
  std::size_t pos = 0;
  // a comma right after the previous value (blanks aside) only separates; a second one
  // (or one at the start of the record) stands for a null value
  bool after_value = false;
  std::string raw;
  while (pos < text.size()) {
    const char ch = text[pos];
    if (is_blank(ch)) {
      ++pos;
      continue;
    }
    if (is_comma(ch)) {
      if (!after_value) items.emplace_back(",");
      after_value = false;
      ++pos;
      continue;
    }
    if (ch == '/') {
      items.emplace_back("/");
      return true;
    }
    if (!next_token(text, pos, raw)) return false;
    std::string_view value = raw;
    const long r = repeat_count(raw, value);
    if (r < 0) {
      items.push_back(raw);  // read_value reports the bad count
    } else if (r == 0) {
      items.push_back(raw);
    } else {
      const std::string one = value.empty() ? std::string(",") : std::string(value);
      for (long k = 0; k < r; ++k) items.push_back(one);
    }
    after_value = true;
  }
  return true;
}

int read_plain_reals(std::string_view text, std::span<double> v, std::size_t& got) {
  // commas, semicolons, slashes, quotes and repeat counts are left to split_list
  if (text.find_first_of(",;/'\"*") != std::string_view::npos) return -1;
  std::size_t pos = 0;
  while (got < v.size()) {
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos == text.size()) break;
    const std::size_t start = pos;
    while (pos < text.size() && !is_blank(text[pos])) ++pos;
    if (!real_of_item(text.substr(start, pos - start), v[got])) return 1;
    ++got;
  }
  return 0;
}

}  // namespace corvane::fort
