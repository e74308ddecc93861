#pragma once
// Gravitational-wave inspiral: two stars (each a set of gas particles or one sink) are driven
// together by the orbital energy loss of gravitational-wave emission. Once per step the
// centres of mass and velocities of the stars give a drag on each star opposing its velocity,
// and a merger test; after a merger the drag is off for good.
//
// Gas particles of star 1 come first (1..Nstar_1), those of star 2 right after them. A star
// with no gas particles is a sink: star 1 is sink 2 (two sinks), star 2 is sink 1.
#include <cstdint>
#include <span>
#include <string_view>

#include "main/fort/arrays.hpp"
#include "main/option_keys.hpp"

namespace corvane::dump_utils {
struct dump_h;
}

namespace corvane::extern_gwinspiral {

inline fort::arr<std::int32_t, 2> nstar{};   // gas particles of star 1 and star 2 (0: a sink)
// The defaults, stated once: the variables below start at them and
// set_defaults_gwinspiral puts them back.
struct default_values {
  double stopratio = 0.005;
  bool isseparate = true;
};
inline constexpr default_values defaults{};

inline constinit double stopratio = defaults.stopratio;  // fraction of particles crossing that means a merger
inline constinit std::int32_t n_threshhold = 0;
inline constinit bool isseparate = defaults.isseparate;  // the stars are still separate; never true again once false
inline fort::arr<double, 3> comstar1{}, comstar2{};    // centres of mass of the stars
inline fort::arr<double, 3> vcomstar1{}, vcomstar2{};  // their velocities
inline fort::arr<double, 3> com{};                     // centre of mass of both
inline constinit double fstar1_coef = 0.0, fstar2_coef = 0.0;  // drag coefficients
inline fort::arr<double, 3> fstar1{}, fstar2{};        // drag acceleration of each star's members

// Once per step: centres of mass and velocities of the two stars, drag coefficients and the
// merger test; stopped_now is true only in the call that finds the merger.
void gw_still_inspiralling(int npart, const fort::cols<double, 4>& xyzh,
                           const fort::cols<double, 3>& vxyzu, int nptmass,
                           const fort::cols<double, 17>& xyzmh_ptmass,
                           const fort::cols<double, 3>& vxyz_ptmass, bool& stopped_now);
// Drag accelerations fstar1 and fstar2 from the state of the last per-step update.
void get_gw_force();
// Drag acceleration of gas particle i (i > 0) or sink -i; phi is not set.
void get_gw_force_i(int i, double& fextxi, double& fextyi, double& fextzi, double& phi);
// Start of a run: merger threshold and check of the scenario; ierr = 1 when unsupported.
void initialise_gwinspiral(int npart, int nptmass, int& ierr);

void write_headeropts_gwinspiral(dump_utils::dump_h& hdr, int& ierr);
void read_headeropts_gwinspiral(const dump_utils::dump_h& hdr, int nptmass, int& ierr);

// The key of the block, the merger threshold stop_ratio.
std::span<const infile_utils::option_key> option_keys_gwinspiral();
void read_options_gwinspiral(std::string_view name, std::string_view valstring, bool& imatch,
                             bool& igotall, int& ierr);
void write_options_gwinspiral(int iunit);
// Puts the options back to their defaults, with the stars separate and no star particles counted.
void set_defaults_gwinspiral();
void reset_read_counts_gwinspiral();

}  // namespace corvane::extern_gwinspiral
