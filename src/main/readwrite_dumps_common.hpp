#pragma once
// What the dump writers and readers share beyond the record format: the 100-character file
// identifier, the options read back from it, and the checks of the arrays after a read.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::readwrite_dumps_common {

// The identifier: firstchar ("FT" full, "ST" small), code name, version, commit id, the
// physics present, date and time, blank-filled to 100 characters.
std::string fileident(std::string_view firstchar, std::string_view codestring = {});

void get_options_from_fileid(std::string_view fileid, bool& tagged, bool& corvanedump, bool& smalldump,
                             bool& use_onefluiddust, int& ierr);

// Got flags of one block set, set by the array readers. Logical arrays are int8.
struct got_flags {
  bool got_iphase = false;
  std::array<std::int8_t, 4> got_xyzh{};       // x, y, z, h
  std::array<std::int8_t, 4> got_vxyzu{};      // vx, vy, vz (u not stored here)
  bool got_alpha = false;
  std::array<std::int8_t, 2> got_dustfrac{};   // one per dust species
  std::array<std::int8_t, 17> got_sink_data{}; // one per sink column
  std::array<std::int8_t, 3> got_sink_vels{};
  bool got_iorig = false;
  // accepted and not examined in this configuration: chemistry, abundances, magnetic and
  // cleaning fields, dust properties, conserved variables, dust-gas velocities,
  // temperature, radiation and opacity
};

// Post-read checks of one block set (particles i1..i2). ierr is set to 8 (types needed but
// missing), 9 (positions or h missing), 10 (sink x, y, z, m or h missing) or 12 (a type with
// particles has no mass), and otherwise left as passed.
void check_arrays(int i1, int i2, const fort::arr<std::int32_t, 8>& npartoftype, int npartread, int nptmass,
                  int nsinkproperties, const fort::arr<double, 8>& massoftype, double alphafile, double tfile,
                  bool corvanedump, const got_flags& got, fort::vec<std::int8_t>& iphase,
                  fort::cols<double, 4>& xyzh, fort::cols<double, 3>& vxyzu, fort::cols<float, 1>& alphaind,
                  fort::cols<double, 17>& xyzmh_ptmass, fort::vec<std::int32_t>& iorig, int iprint, int& ierr);

}  // namespace corvane::readwrite_dumps_common
