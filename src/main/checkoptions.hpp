#pragma once
// Compile-time consistency check of the build switches.
namespace corvane::checkoptions {
// Sets ierr to 0: no combination of switches needs checking in this build.
void check_compile_time_settings(int& ierr);
}  // namespace corvane::checkoptions
