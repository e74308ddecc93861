// Terminal questions with defaults, ranges and lists.
#include "utils/prompting.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"

namespace corvane::prompting {

namespace {

constexpr int iin = fort::stdin_unit;

// Answer buffers of the questions, in characters: a longer answer line is cut.
constexpr std::size_t lenanswer_number = 64;
constexpr std::size_t lenanswer_yesno = 32;
constexpr std::size_t lenanswer_list = 120;

void ask(const std::string& question) { fort::write_text(io::iprint, question, false); }

// One answer line, left-adjusted and without trailing blanks. End of input while a question
// waits ends the program: no answer can ever come.
std::string answer(std::size_t buflen) {
  std::string line;
  // an answer is one line of at most the capacity of a text line; input that never ends a
  // line (a device) cannot be an answer
  const int ios = fort::read_line(iin, line, {.maxline = infile_utils::maxlinechars, .maxfile = UINT64_MAX});
  if (ios == fort::iostat_line_too_long) {
    fort::write_line(io::iprint, "");
    io::fatal("prompting", "answer " + infile_utils::line_error_text(ios));
  }
  if (ios != 0) {
    fort::write_line(io::iprint, "");
    io::fatal("prompting", "end of input while waiting for an answer");
  }
  if (buflen > 0 && line.size() > buflen) line.resize(buflen);
  return fort::strip(line);
}

// The question left-adjusted and without trailing blanks; a final line feed stays, so that
// the default and the answer then stand on a line of their own.
std::string question_text(std::string_view text) { return fort::trim(fort::adjustl(text)); }

// "text (default=D): ", or "text ([B], default=D): " when bounds are given.
std::string question(std::string_view text, const std::optional<std::string>& bounds, const std::string& def) {
  std::string q = question_text(text);
  if (bounds) return q + " ([" + *bounds + "], default=" + def + "): ";
  return q + " (default=" + def + "): ";
}

void say(std::string_view err) { fort::write_line(io::iprint, std::string(err)); }

std::string real_text(double x) { return fort::strip(fort::format("(g10.4)", x)); }

template <class T>
std::string bound_text(const std::optional<T>& b) {
  if (!b) return {};
  if constexpr (std::is_integral_v<T>) {
    return std::to_string(*b);
  } else {
    return real_text(static_cast<double>(*b));
  }
}

// An integer answer: an optional sign and digits, nothing else; returns false otherwise.
// A number beyond the 4-byte range is reported as out of range.
bool read_integer(const std::string& a, int& v, bool& toobig) {
  toobig = false;
  std::size_t k = (!a.empty() && (a[0] == '+' || a[0] == '-')) ? 1 : 0;
  if (k >= a.size() || a.size() - k > 18) return false;
  for (std::size_t i = k; i < a.size(); ++i)
    if (a[i] < '0' || a[i] > '9') return false;
  const long long x = std::strtoll(a.c_str(), nullptr, 10);
  if (x < -2147483648LL || x > 2147483647LL) {
    toobig = true;
    return true;
  }
  v = static_cast<int>(x);
  return true;
}

template <class T>
void real_question(std::string_view text, T& value, const range<T>& r) {
  for (;;) {
    std::optional<std::string> bounds;
    if (r.min || r.max) bounds = bound_text(r.min) + ":" + bound_text(r.max);
    ask(question(text, bounds, real_text(static_cast<double>(value))));
    const std::string a = answer(lenanswer_number);
    if (a.empty()) return;
    T v = value;
    // NaN and infinity are no answers: a NaN would pass the range checks below
    if (fort::read_list(a, v) != 0 || !std::isfinite(v)) {
      say("Error, not a real number");
      continue;
    }
    bool ok = true;
    if (r.min && v < *r.min) {
      say("Error, value out of range");
      ok = false;
    }
    if (r.max && v > *r.max) {
      say("Error, value out of range");
      ok = false;
    }
    if (ok) {
      value = v;
      return;
    }
  }
}

}  // namespace

void integer_prompt(std::string_view text, int& value, const int_range& r) {
  const bool second = (r.min || r.max) && (r.min2 || r.max2);
  for (;;) {
    std::optional<std::string> bounds;
    if (r.min || r.max) bounds = bound_text(r.min) + ":" + bound_text(r.max);
    if (second) *bounds += "," + bound_text(r.min2) + ":" + bound_text(r.max2);
    ask(question(text, bounds, std::to_string(value)));
    const std::string a = answer(lenanswer_number);
    if (a.empty()) return;
    int v = 0;
    bool toobig = false;
    if (!read_integer(a, v, toobig)) {
      say("Error, not an integer number");
      continue;
    }
    bool inside = !toobig && (!r.min || v >= *r.min) && (!r.max || v <= *r.max);
    if (!toobig && r.min2 && r.max2 && v >= *r.min2 && v <= *r.max2) inside = true;
    if (!inside) {
      say("Error, value out of range");
      continue;
    }
    value = v;
    return;
  }
}

void double_prompt(std::string_view text, double& value, const range<double>& r) { real_question(text, value, r); }

void real_prompt(std::string_view text, float& value, const range<float>& r) { real_question(text, value, r); }

void logical_prompt(std::string_view text, bool& lvalue, std::optional<bool> default_value) {
  for (;;) {
    if (default_value) lvalue = *default_value;
    ask(question(text, std::nullopt, lvalue ? "yes" : "no"));
    const std::string a = answer(lenanswer_yesno);
    if (a.empty()) return;
    if (a == "y" || a == "yes" || a == "t" || a == "true" || a == "on") {
      lvalue = true;
      return;
    }
    if (a == "n" || a == "no" || a == "f" || a == "false" || a == "off") {
      lvalue = false;
      return;
    }
    say("Error, answer y(es)/t(rue)/on or n(o)/f(alse)/off");
  }
}

void string_prompt(std::string_view text, std::string& string, const string_opts& opt) {
  const bool allow_blank = !(opt.noblank && *opt.noblank);
  for (;;) {
    const std::string def = fort::trim(string);
    std::string q = question_text(text);
    if (allow_blank && !def.empty()) {
      q += " (blank=\"blank\",default=\"" + def + "\"): ";
    } else {
      q += " (default=\"" + def + "\"): ";
    }
    ask(q);
    const std::string a = answer(0);
    std::string s = def;
    if (a.empty()) {
      if (!allow_blank && fort::strip(def).empty()) {
        say("Error, cannot enter blank string");
        continue;
      }
    } else if (allow_blank && a == "blank") {
      s.clear();
    } else {
      s = a;
    }
    if (opt.case_ && *opt.case_ == lower) s = fort::lcase(s);
    if (opt.case_ && *opt.case_ == upper) s = fort::ucase(s);
    if (opt.list) {
      const std::string key = fort::strip(s);
      const auto& l = *opt.list;
      if (std::none_of(l.begin(), l.end(), [&](std::string_view e) { return fort::strip(e) == key; })) {
        say("Error, value not in list");
        continue;
      }
    }
    string = s;
    if (opt.length) *opt.length = static_cast<int>(fort::len_trim(string));
    return;
  }
}

void intarr_prompt(std::string_view text, std::span<int> value, int nvalues, const range<int>& r) {
  const std::size_t nv = std::min(value.size(), static_cast<std::size_t>(std::max(nvalues, 0)));
  for (;;) {
    std::string def;
    for (std::size_t i = 0; i < nv; ++i) def += (i > 0 ? "," : "") + std::to_string(value[i]);
    std::optional<std::string> bounds;
    if (r.min || r.max) bounds = bound_text(r.min) + ":" + bound_text(r.max);
    ask(question(text, bounds, def));
    const std::string a = answer(lenanswer_list);
    if (a.empty()) return;
    // as many integers as the answer holds, up to the length of the array
    std::vector<std::string> items;
    std::vector<int> got;
    if (fort::split_list(a, items)) {
      for (const auto& it : items) {
        if (got.size() >= value.size()) break;
        int v = 0;
        if (fort::read_value(it, v) != 0) break;
        got.push_back(v);
      }
    }
    if (got.empty()) {
      say("Error, no integer numbers could be read");
      continue;
    }
    bool ok = true;
    if (r.min && std::any_of(got.begin(), got.end(), [&](int v) { return v < *r.min; })) {
      say("Error, value(s) out of range (min)");
      ok = false;
    }
    if (r.max && std::any_of(got.begin(), got.end(), [&](int v) { return v > *r.max; })) {
      say("Error, value(s) out of range (max)");
      ok = false;
    }
    if (!ok) continue;
    std::copy(got.begin(), got.end(), value.begin());
    return;
  }
}

std::string print_logical(bool lvalue, std::optional<bool> mask) {
  if (mask && !*mask) return "  -";
  return lvalue ? "ON " : "OFF";
}

}  // namespace corvane::prompting
