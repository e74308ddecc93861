#pragma once
// Small text helpers shared by the set-up tests: whole files and the lines of a log.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "private_dir.hpp"

namespace setup_test {

// A fresh temporary folder of this user's alone, its name starting with a stem, made the working
// directory for the object's lifetime; the previous one is restored and the folder removed whole.
class work_dir {
 public:
  explicit work_dir(const std::string& stem) : old_(std::filesystem::current_path()), tmp_(stem) {
    std::filesystem::current_path(dir_);
  }
  ~work_dir() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
  }
  work_dir(const work_dir&) = delete;
  work_dir& operator=(const work_dir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_;
  corvane::testing_util::private_dir tmp_;
  std::filesystem::path dir_ = tmp_.path();
};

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
