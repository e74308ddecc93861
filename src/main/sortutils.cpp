/*
 * Supplies the plain-array entry to the shared index sort, stores the origin used by the distance
 * key, and ends the program when the sort's stack of bounds is full.
 */
#include "main/sortutils.hpp"

#include <string>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::sortutils {

// The origin is program-wide, so set it before sorting with r2func_origin and leave it alone until
// that sort ends.
void set_r2func_origin(double xorigin, double yorigin, double zorigin) {
  x0 = xorigin;
  y0 = yorigin;
  z0 = zorigin;
}

void indexx(int n, std::span<const double> arr, std::span<std::int32_t> indx) {
  detail::index_sort(
      n, [&](int p) { return arr[static_cast<std::size_t>(p - 1)]; }, indx, "indexx");
}

namespace detail {
void stack_exceeded(std::string_view routine) {
  const std::string line1 = "fatal error!!! stacksize exceeded in sort";
  const std::string line2 = "need to set parameter nstack higher in subroutine " + std::string(routine) + " ";
  for (int unit : {io::iprint, io::istderr}) {
    fort::write_list(unit, line1);
    fort::write_list(unit, line2);
    if (io::iprint == io::istderr) break;
  }
  fort::stop(1);
}
}  // namespace detail

}  // namespace corvane::sortutils
