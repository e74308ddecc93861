#include "main/sort_particles.hpp"

#include <ctime>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/part.hpp"
#include "main/sortutils.hpp"

namespace corvane::sort_particles {

void sort_part_radius(int np) {
  const std::clock_t t1 = std::clock();
  fort::write_list(io::iprint, "> sorting particles in radius...");
  if (part::npart != np) io::error("sort", "np /= npart");
  // The index list is built in the link array: compact first so that no dead list is lost.
  if (part::ideadhead != 0) part::shuffle_part(part::npart);
  const int n = part::npart;
  sortutils::indexxfunc(n, sortutils::r2func, part::xyzh, part::ll.span());
  fort::write_list(io::iprint, " copying arrays...");
  part::reorder_particles(part::ll, n);
  const std::clock_t t2 = std::clock();
  fort::write_list(io::iprint, "> sort completed in ", static_cast<double>(t2 - t1) / CLOCKS_PER_SEC, "s");
}

}  // namespace corvane::sort_particles
