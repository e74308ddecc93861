#pragma once
// The start of a set-up run as the tool makes it, for the tests that place a whole job: a
// fresh memory of 20000 particles, the default options, and setup::setpart on the job
// "job" in the working directory, its log on unit 6 (attached to log; the caller detaches).
#include <sstream>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "setup/setup_disc_driver.hpp"

namespace setup_test {

// Places the job and returns the time setpart gives.
inline double place_job(std::ostringstream& log) {
  using namespace corvane;
  io::set_io_unit_numbers();
  fort::attach(6, &log);
  memory::deallocate_memory();
  memory::allocate_memory(20000, {.part_only = true});
  options::set_default_options();
  part::init_part();
  double time = 0.0;
  setup::setpart(0, part::npart, part::npartoftype, part::xyzh, part::massoftype, part::vxyzu, eos::polyk,
                 eos::gamma, part::hfact, time, "job");
  return time;
}

}  // namespace setup_test
