#pragma once
// Program stops. A stop unwinds to main() as io::program_exit, which main() turns into
// the process exit status. The type deliberately does not derive from std::exception,
// so that no library handler of std::exception swallows a stop.
namespace corvane::io {
struct program_exit {
  int status = 0;
};
}  // namespace corvane::io

namespace corvane::fort {
// Fortran STOP with an exit status: flushes the standard units and throws io::program_exit.
[[noreturn]] void stop(int status = 0);
// As stop(), but safe to call from inside an OpenMP parallel region (ends the process at once).
[[noreturn]] void stop_anywhere(int status);
}  // namespace corvane::fort
