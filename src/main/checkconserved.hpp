#pragma once
// Reference values of the conservation laws and the check of one conservation error.
// The reference values travel in every dump header.
#include <optional>
#include <string_view>

#include "main/dim.hpp"
#include "main/fort/arrays.hpp"

namespace corvane::checkconserved {

// The start values of the references, stated once (the dust masses start at zero).
struct default_values {
  double etot_in = 0.0, totmom_in = 0.0, angtot_in = 0.0, get_conserv = 1.0;
};
inline constexpr default_values defaults{};

inline constinit double etot_in = defaults.etot_in;      // reference total energy
inline constinit double totmom_in = defaults.totmom_in;  // reference magnitude of the linear momentum
inline constinit double angtot_in = defaults.angtot_in;  // reference magnitude of the angular momentum
inline fort::arr<double, dim::maxdusttypes> mdust_in{};  // reference dust mass of each dust type
inline constinit double get_conserv = defaults.get_conserv;  // 1.0: the reference values are still to be taken

void init_conservation_checks(bool& should_conserve_energy, bool& should_conserve_momentum,
                              bool& should_conserve_angmom, bool& should_conserve_dustmass);
// decrease present: only a rise of val above ref counts.
void check_conservation_error(double val, double ref, double tol, std::string_view label,
                              std::optional<bool> decrease = {});

}  // namespace corvane::checkconserved
