#pragma once
// Small text helpers shared by the set-up tests: whole files and the lines of a log.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace setup_test {

inline std::string slurp(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void spit(const std::filesystem::path& p, const std::string& text) {
  std::ofstream out(p);
  out << text;
}

inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

inline bool has_line(const std::string& log, const std::string& line) {
  for (const auto& l : lines_of(log))
    if (l == line) return true;
  return false;
}

}  // namespace setup_test
