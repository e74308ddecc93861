#pragma once
// A named pipe for the tests of readers that must refuse it. A reader that opens a pipe with
// no writer waits for ever; here a writer thread opens the pipe and closes it at once as soon
// as any reader opens it, so that a reader that does open it reads an empty file and returns
// (failing the test) instead of hanging it. The guard opens the pipe itself on leaving, so that
// the writer never waits past the test either.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>

namespace corvane::testing_pipe {

class named_pipe {
 public:
  explicit named_pipe(std::filesystem::path path) : path_(std::move(path)) {
    made_ = ::mkfifo(path_.c_str(), 0600) == 0;
    if (made_) {
      writer_ = std::thread([p = path_.string()] {
        const int fd = ::open(p.c_str(), O_WRONLY);
        if (fd >= 0) ::close(fd);
      });
    }
  }
  ~named_pipe() {
    if (made_) {
      // a reader end lets the writer's open return whether a reader came or not
      const int fd = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
      writer_.join();
      if (fd >= 0) ::close(fd);
    }
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  named_pipe(const named_pipe&) = delete;
  named_pipe& operator=(const named_pipe&) = delete;

  bool made() const { return made_; }
  std::string path() const { return path_.string(); }
  // Still a pipe (a reader must not have replaced or removed it).
  bool still_a_pipe() const {
    struct stat st {};
    return ::lstat(path_.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
  }

 private:
  std::filesystem::path path_;
  bool made_ = false;
  std::thread writer_;
};

}  // namespace corvane::testing_pipe
