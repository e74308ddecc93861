#pragma once
// Our gfortran reference programs (tests/fortran_ref/<name>.f90), compiled into a temporary
// directory of their own and run there, for the tests that compare the library with what
// gfortran writes and reads. Tests skip when gfortran is not installed:
//   if (!testing_util::have_gfortran()) GTEST_SKIP() << "gfortran not found";
//   testing_util::gfortran_program prog("format_ref");
//   ASSERT_TRUE(prog.built()) << prog.output();
//   ASSERT_EQ(prog.run({cases, out}), 0) << prog.output();
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>

namespace corvane::testing_util {

inline bool have_gfortran() { return std::system("command -v gfortran > /dev/null 2>&1") == 0; }

class gfortran_program {
 public:
  explicit gfortran_program(const std::string& name) {
    std::string tmpl = (std::filesystem::temp_directory_path() / ("fortran_ref_" + name + "_XXXXXX")).string();
    if (mkdtemp(tmpl.data()) == nullptr) return;
    dir_ = tmpl;
    exe_ = (dir_ / name).string();
    const std::string src = std::string(CORVANE_SOURCE_DIR) + "/tests/fortran_ref/" + name + ".f90";
    built_ = shell("gfortran -O0 -J " + quote(dir_.string()) + " -o " + quote(exe_) + " " + quote(src)) == 0;
  }
  ~gfortran_program() {
    std::error_code ec;
    if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
  }
  gfortran_program(const gfortran_program&) = delete;
  gfortran_program& operator=(const gfortran_program&) = delete;

  bool built() const { return built_; }
  // The directory the program lives in, free for the files a test hands to it.
  const std::filesystem::path& dir() const { return dir_; }
  // Standard output and standard error of the last compilation or run.
  const std::string& output() const { return output_; }

  // Runs the program with the arguments; returns its exit status (-1 when it was not built
  // or did not exit normally).
  int run(std::initializer_list<std::string> args = {}) {
    if (!built_) return -1;
    std::string cmd = quote(exe_);
    for (const auto& a : args) cmd += " " + quote(a);
    return shell(cmd);
  }

 private:
  std::filesystem::path dir_;
  std::string exe_;
  std::string output_;
  bool built_ = false;

  // Single quotes for the shell, an embedded quote closed, escaped and reopened.
  static std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
  }
  int shell(const std::string& cmd) {
    const std::string log = (dir_ / "output.log").string();
    const int rc = std::system((cmd + " > " + quote(log) + " 2>&1").c_str());
    std::ifstream f(log);
    output_.assign(std::istreambuf_iterator<char>(f), {});
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
};

}  // namespace corvane::testing_util
