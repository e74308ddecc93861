#pragma once
// The particle store the dump benchmarks write and read: n gas particles with regular
// values and two sinks.
#include <cstdint>
#include <sstream>

#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"

namespace bench_store {

inline void fill(int n, std::ostringstream& log) {
  using namespace corvane;
  fort::attach(fort::stdout_unit, &log);
  io::set_io_unit_numbers();
  options::set_default_options();
  memory::allocate_memory(n);
  part::init_part();
  timestep::dtmax = 0.1;
  part::npart = n;
  part::npartoftype(1) = n;
  part::massoftype(1) = 1.0 / n;
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= 4; ++k) part::xyzh(k, i) = 1.0e-6 * i + k;
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = -1.0e-6 * i * k;
    part::iorig(i) = i;
    part::ibin(i) = static_cast<std::int8_t>(i % 5);
    part::divcurlv(1, i) = 0.0f;
    part::iphase(i) = part::isetphase(1, true);
  }
  part::nptmass = 2;
  for (int j = 1; j <= 2; ++j) part::xyzmh_ptmass(4, j) = 1.0;
}

}  // namespace bench_store
