// corvanesetup: places the particles of a disc simulation from a job prefix and writes the
// first dump and the runtime input file.
#include <cstdio>
#include <exception>

#include "main/fort/stop.hpp"

namespace {
int run(int argc, char** argv) {
  (void)argv;
  if (argc < 2) {
    std::printf(" corvanesetup: disc set-up of the corvane SPH code, version 2021.0.0\n\n");
    std::printf(" Usage: corvanesetup fileprefix [nprocsfake]\n");
    std::printf("\n e.g. \"corvanesetup mysim\"\n");
    return 0;
  }
  return 0;
}
}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const corvane::io::program_exit& e) {
    std::fflush(stdout);
    return e.status;
  } catch (const std::exception& e) {
    std::fflush(stdout);
    std::fprintf(stdout, "\n FATAL ERROR! corvanesetup: %s\n", e.what());
    return 1;
  }
}
