#pragma once
// What the table of equation-of-state choices (eos.cpp) and the reader of the option block
// (eos_options.cpp) share.
#include "main/io.hpp"

namespace corvane::eos {

// Stops the read of the equation-of-state block on a value it refuses.
inline void refuse_value(bool bad, const char* text) {
  if (bad) io::fatal("read_options_eos", text);
}

}  // namespace corvane::eos
