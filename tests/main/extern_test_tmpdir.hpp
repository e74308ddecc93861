#pragma once
// A fresh temporary working directory for the lifetime of the object, for tests of files that
// the external forces read and write by plain name.
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace corvane::testing_util {

class scoped_tmpdir {
 public:
  scoped_tmpdir() : old_(std::filesystem::current_path()) {
    std::string templ = (std::filesystem::temp_directory_path() / "corvane_extforces_XXXXXX").string();
    if (mkdtemp(templ.data()) == nullptr) std::abort();
    dir_ = templ;
    std::filesystem::current_path(dir_);
  }
  ~scoped_tmpdir() {
    std::filesystem::current_path(old_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  scoped_tmpdir(const scoped_tmpdir&) = delete;
  scoped_tmpdir& operator=(const scoped_tmpdir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path old_, dir_;
};

}  // namespace corvane::testing_util
