#pragma once
// A scratch working directory holding a data tree (CORVANE_DIR) for generated table files,
// with the data-table environment and standard output restored afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "extern_test_util.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::testing_tables {

class table_tree {
 public:
  table_tree() {
    root_ = tmp_.path() / "code";
    setenv("CORVANE_DIR", root_.c_str(), 1);
    setenv("CORVANE_DATA_URL", "none", 1);  // nothing is downloaded
    unsetenv("MESA_DATA_DIR");
    fort::attach(fort::stdout_unit, &out_);
  }
  ~table_tree() {
    fort::detach(fort::stdout_unit);
    unsetenv("CORVANE_DIR");
    unsetenv("CORVANE_DATA_URL");
    unsetenv("MESA_DATA_DIR");
  }
  table_tree(const table_tree&) = delete;
  table_tree& operator=(const table_tree&) = delete;

  // The directory of the data tree for sub-directory loc (for example "eos/mesa"), created.
  std::filesystem::path dir(const std::string& loc) const {
    const auto d = root_ / "data" / loc;
    std::filesystem::create_directories(d);
    return d;
  }
  std::string file(const std::string& loc, const std::string& name) const { return (dir(loc) / name).string(); }
  const std::filesystem::path& work() const { return tmp_.path(); }
  std::string out() const { return out_.str(); }
  bool printed(const std::string& s) const { return out_.str().find(s) != std::string::npos; }

 private:
  testing_util::scoped_tmpdir tmp_;
  std::filesystem::path root_;
  std::ostringstream out_;
};

}  // namespace corvane::testing_tables
