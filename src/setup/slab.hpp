#pragma once
// A thin periodic slab: the periodic box around it is set and filled with set_unifdis.
#include <optional>
#include <string_view>

#include "main/fort/arrays.hpp"

namespace corvane::slab {

// nx particles across x from xmini to xmaxi; deltax receives the spacing used. The lattice
// name defaults to "closepacked".
void set_slab(int id, int master, int nx, double xmini, double xmaxi, double ymini,
              double ymaxi, double& deltax, double hfact, int& np, fort::cols<double, 4>& xyzh,
              std::optional<std::string_view> lattice = {});

}  // namespace corvane::slab
