#pragma once
// The disc set-up's entry point, called once by the main program.
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::setup {

// Whether the dust check switched the dust method (no dust in this configuration).
inline bool ichange_method = false;

// Fills the particle store from <prefix>.setup: returns the particle count and counts per
// type, positions, masses per type, velocities, polyk, gamma, hfact and the start time.
// Without a set-up file it asks the questions, writes the file and stops (status 0).
template <int NV>
void setpart(int id, int& npart, fort::arr<int, 8>& npartoftype, fort::cols<double, 4>& xyzh,
             fort::arr<double, 8>& massoftype, fort::cols<double, NV>& vxyzu, double& polyk, double& gamma,
             double& hfact, double& time, std::string_view fileprefix);

extern template void setpart<3>(int, int&, fort::arr<int, 8>&, fort::cols<double, 4>&, fort::arr<double, 8>&,
                                fort::cols<double, 3>&, double&, double&, double&, double&, std::string_view);

}  // namespace corvane::setup
