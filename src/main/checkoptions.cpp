/*
 * Reports success unconditionally by overwriting the caller's ierr with zero.
 */
#include "main/checkoptions.hpp"

namespace corvane::checkoptions {
void check_compile_time_settings(int& ierr) { ierr = 0; }
}  // namespace corvane::checkoptions
