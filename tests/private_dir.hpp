#pragma once
// A temporary folder of the test's own: created by mkdtemp under the system's temporary
// directory (a new name, readable and writable by this user alone, so that another user of
// the machine or another run never shares it) and removed whole, with everything in it, when
// the object goes.
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace corvane::testing_util {

class private_dir {
 public:
  // stem: the start of the folder's name (a name of letters, digits and '_').
  explicit private_dir(const std::string& stem) {
    std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "_XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("cannot create a temporary folder " + tmpl);
    dir_ = tmpl;
  }
  ~private_dir() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  private_dir(const private_dir&) = delete;
  private_dir& operator=(const private_dir&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
  std::filesystem::path dir_;
};

}  // namespace corvane::testing_util
