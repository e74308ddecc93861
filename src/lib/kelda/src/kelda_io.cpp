// Message units and number formats of the library.
#include "kelda_io.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>

namespace corvane::kelda {
namespace {

std::mutex& unit_mutex() {
  static std::mutex m;
  return m;
}
std::map<int, std::ostream*>& attached() {
  static std::map<int, std::ostream*> units;
  return units;
}

// A field of w characters: the text right-aligned, or w asterisks when it does not fit.
std::string fit(const std::string& s, int w) {
  if (static_cast<int>(s.size()) > w) return std::string(static_cast<std::size_t>(w), '*');
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

std::string non_finite(double x, int w) {
  if (std::isnan(x)) return fit("NaN", w);
  const std::string sign = x < 0 ? "-" : "";
  if (w >= static_cast<int>(sign.size()) + 8) return fit(sign + "Infinity", w);
  return fit(sign + "Inf", w);
}

}  // namespace

void attach_unit(int unit, std::ostream* os) {
  std::lock_guard lock(unit_mutex());
  if (os == nullptr) {
    attached().erase(unit);
  } else {
    attached()[unit] = os;
  }
}

void write_line(int unit, std::string_view text) {
  std::lock_guard lock(unit_mutex());
  std::ostream* os = nullptr;
  if (const auto it = attached().find(unit); it != attached().end()) {
    os = it->second;
  } else {
    os = unit == 0 ? &std::cerr : &std::cout;
  }
  *os << text << '\n';
  os->flush();
}

std::string fmt_es(double x, int w, int d) {
  if (!std::isfinite(x)) return non_finite(x, w);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*E", d, x);
  std::string s(buf);
  // the exponent takes two digits after its sign and drops the E when it needs three
  const auto epos = s.find('E');
  const int e = std::atoi(s.c_str() + epos + 1);
  const int ae = std::abs(e);
  std::snprintf(buf, sizeof buf, ae > 99 ? "%c%03d" : "E%c%02d", e < 0 ? '-' : '+', ae);
  s = s.substr(0, epos) + buf;
  return fit(s, w);
}

std::string fmt_f(double x, int w, int d) {
  if (!std::isfinite(x)) return non_finite(x, w);
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.*f", d, x);
  std::string s(buf);
  // a leading zero is the first to go when the field is one short
  if (static_cast<int>(s.size()) == w + 1) {
    if (s.rfind("0.", 0) == 0) s.erase(0, 1);
    else if (s.rfind("-0.", 0) == 0) s.erase(1, 1);
  }
  return fit(s, w);
}

}  // namespace corvane::kelda
