#pragma once
// Dumps of the other particle code: its particle phase numbers and its sink particles,
// translated to this system's particle types and sink arrays.
#include <cstdint>

#include "main/fort/arrays.hpp"

namespace corvane::tarvoutils {

inline constexpr int itarvo_accreted = 18;   // temporary type of a particle the other code accreted
inline constexpr int itarvo_sink_temp = 19;  // temporary type of one of the other code's sinks

// The other code's phase: 0 gas (1), negative accreted (18), 1..10 sink (19), 20 dust (7),
// any other value above 10: 0.
std::int8_t itype_from_tarvo_iphase(std::int8_t iphasein);
// True for the other code's sink phases 2..10.
bool is_tarvo_sink(std::int8_t iphasein);
// This system's phase to the other code's number: -1 untyped, 20 dust, 0 otherwise.
std::int8_t iphase_tarvo(std::int8_t iphasein);
// Turns the particles marked 19 into sink entries 1, 2, ... (position, h as accretion radius
// and softening, velocity) and removes them from the particles. ierr 0; 66 more marked
// particles than sinks; 67 fewer (nptmass is lowered).
void convert_sinks_tarvo(int npart, int& nptmass, fort::vec<std::int8_t>& iphase, const fort::cols<double, 4>& xyzh,
                         const fort::cols<double, 3>& vxyzu, fort::cols<double, 17>& xyzmh_ptmass,
                         fort::cols<double, 3>& vxyz_ptmass, int& ierr);

}  // namespace corvane::tarvoutils
