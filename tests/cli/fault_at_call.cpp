// Preloaded into corvanesetup by the tests of how a run puts its files in place: it makes one
// system call misbehave at a chosen point, the same every time.
//
//   FAULT_RENAME_TO=<text> FAULT_RENAME_DO=fail|signal:<n>|sleep:<s>
//       at the first rename whose new name contains <text>: the rename fails (EPERM, as onto
//       an immutable file), or the signal <n> is sent to the whole process (as kill does)
//       and the rename follows a moment later, or the rename waits <s> seconds first.
//   FAULT_RENAME_FROM=<text>
//       every rename whose old name contains <text> fails (EIO, as on a file system that
//       has turned read-only), whatever the other fault does.
//   FAULT_MKSTEMP_OF=<text> FAULT_SIGNAL=<n>
//       just after the first mkstemp whose template contains <text> has created its file,
//       the signal <n> is sent to the whole process, which any thread may take.
//   FAULT_FLOCK_SIGNAL=<n>
//       just after the first flock has taken its lock, the signal <n> is sent to the process.
//   FAULT_HELD_SIGNAL=<n>
//       the program starts with the signal <n> blocked and one of it pending, as a program
//       whose starter blocked it and then received it.
//   FAULT_MARK=<path>: a file created when the fault acts, for the test to wait for.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

bool matches(const char* path, const char* env_name) {
  const char* which = std::getenv(env_name);
  return which != nullptr && path != nullptr && std::strstr(path, which) != nullptr;
}

void mark() {
  if (const char* m = std::getenv("FAULT_MARK")) {
    const int fd = ::open(m, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
  }
}

void pause_for(double seconds) {
  timespec ts{static_cast<time_t>(seconds), static_cast<long>((seconds - static_cast<double>(static_cast<time_t>(seconds))) * 1e9)};
  while (::nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

// the signal goes to the process, not to the calling thread, and is given time to be taken
void signal_process(int sig) {
  ::kill(::getpid(), sig);
  pause_for(0.2);
}

}  // namespace

__attribute__((constructor)) void start_with_held_signal() {
  if (const char* sig = std::getenv("FAULT_HELD_SIGNAL")) {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, std::atoi(sig));
    ::sigprocmask(SIG_BLOCK, &set, nullptr);
    ::kill(::getpid(), std::atoi(sig));
  }
}

extern "C" int flock(int fd, int operation) {
  using flock_fn = int (*)(int, int);
  static const auto next = reinterpret_cast<flock_fn>(dlsym(RTLD_NEXT, "flock"));
  static bool done = false;
  const int got = next(fd, operation);
  const char* sig = std::getenv("FAULT_FLOCK_SIGNAL");
  if (!done && got == 0 && sig != nullptr) {
    done = true;
    mark();
    signal_process(std::atoi(sig));
  }
  return got;
}

extern "C" int rename(const char* from, const char* to) {
  using rename_fn = int (*)(const char*, const char*);
  static const auto next = reinterpret_cast<rename_fn>(dlsym(RTLD_NEXT, "rename"));
  static bool done = false;
  if (matches(from, "FAULT_RENAME_FROM")) {
    errno = EIO;
    return -1;
  }
  if (!done && matches(to, "FAULT_RENAME_TO")) {
    done = true;
    const char* what = std::getenv("FAULT_RENAME_DO");
    mark();
    if (what != nullptr && std::strcmp(what, "fail") == 0) {
      errno = EPERM;
      return -1;
    }
    if (what != nullptr && std::strncmp(what, "signal:", 7) == 0) signal_process(std::atoi(what + 7));
    if (what != nullptr && std::strncmp(what, "sleep:", 6) == 0) pause_for(std::atof(what + 6));
  }
  return next(from, to);
}

extern "C" int mkstemp(char* tmpl) {
  using mkstemp_fn = int (*)(char*);
  static const auto next = reinterpret_cast<mkstemp_fn>(dlsym(RTLD_NEXT, "mkstemp"));
  static bool done = false;
  const bool hit = !done && matches(tmpl, "FAULT_MKSTEMP_OF");
  const int fd = next(tmpl);
  if (hit && fd >= 0) {
    done = true;
    mark();
    if (const char* sig = std::getenv("FAULT_SIGNAL")) signal_process(std::atoi(sig));
  }
  return fd;
}
