// Preloaded into corvanesetup by the signal tests: when the program flushes to the disc a
// file whose name contains $RAISE_AT_FSYNC_OF (the temporary copy of a dump, written whole
// and not yet renamed into place), the signal numbered $RAISE_SIGNAL is raised at that
// point, so that the test interrupts the dump write at the same place every time.
#include <dlfcn.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int fsync(int fd) {
  using fsync_fn = int (*)(int);
  static const auto next = reinterpret_cast<fsync_fn>(dlsym(RTLD_NEXT, "fsync"));
  const char* which = std::getenv("RAISE_AT_FSYNC_OF");
  const char* sig = std::getenv("RAISE_SIGNAL");
  if (which != nullptr && sig != nullptr) {
    char path[4096];
    const std::string link = "/proc/self/fd/" + std::to_string(fd);
    const ssize_t n = readlink(link.c_str(), path, sizeof(path) - 1);
    if (n > 0) {
      path[n] = '\0';
      if (std::strstr(path, which) != nullptr) std::raise(std::atoi(sig));
    }
  }
  return next(fd);
}
