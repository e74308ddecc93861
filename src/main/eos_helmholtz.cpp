#include "main/eos_helmholtz.hpp"

#include "main/infile_utils.hpp"
#include "main/io.hpp"

namespace corvane::eos_helmholtz {

void eos_helmholtz_set_relaxflag(int tmp) {
  relaxflag = tmp;
  if (tmp != 0 && tmp != 1) {
    io::fatal("read_options_eos_helmholtz", "relax flag incorrect, try using 0 (evolve) or 1 (relaxation)");
  }
}

void eos_helmholtz_write_inopt(int iunit) {
  infile_utils::write_inopt(relaxflag, "relaxflag", "0=evolve, 1=relaxation on (keep T const)", iunit);
}

}  // namespace corvane::eos_helmholtz
