#pragma once
// Helpers of the option-module tests: a unit captured in memory, and the key and value of
// every option line of a written block, to read the block back through a module's reader.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "main/fort/fort.hpp"

namespace corvane::testing_opts {

// Everything written on a unit while the object lives.
struct unit_capture {
  int unit;
  std::ostringstream os;
  explicit unit_capture(int u) : unit(u) { fort::attach(unit, &os); }
  ~unit_capture() { fort::detach(unit); }
  unit_capture(const unit_capture&) = delete;
  unit_capture& operator=(const unit_capture&) = delete;
  std::string str() const { return os.str(); }
};

inline std::vector<std::string> lines_of(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream is(s);
  for (std::string l; std::getline(is, l);) out.push_back(l);
  return out;
}

// What a block writer puts on a unit.
template <class Writer>
std::string written(Writer&& writer, int unit = 79) {
  unit_capture out(unit);
  writer(unit);
  return out.str();
}

// Key and value text of each option line of a block (its blank line and title skipped).
inline std::vector<std::pair<std::string, std::string>> option_pairs(const std::string& block) {
  std::vector<std::pair<std::string, std::string>> kv;
  for (const std::string& l : lines_of(block)) {
    const auto eq = l.find('=');
    if (l.empty() || l[0] == '#' || eq == std::string::npos) continue;
    const auto bang = l.find('!');
    kv.emplace_back(fort::trim(fort::adjustl(l.substr(0, eq))),
                    fort::trim(fort::adjustl(l.substr(eq + 1, bang == std::string::npos ? bang : bang - eq - 1))));
  }
  return kv;
}

}  // namespace corvane::testing_opts
