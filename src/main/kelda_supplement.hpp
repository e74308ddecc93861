#pragma once
// The ionisation library's options in the runtime input file, and the equation of state's
// mean molecular weight made consistent with the library's.
#include <span>
#include <string_view>

#include "main/option_keys.hpp"

namespace corvane::kelda_sup {

// Keys of the library accepted so far (repeats included) since the last reset.
inline int ngot = 0;

// The library's keys, in the order they are written.
std::span<const infile_utils::option_key> option_keys_kelda();
// Offered one key and value of the .in file; ierr is written only for a key of the library.
void read_options_kelda(std::string_view name, std::string_view valstring, bool& imatch, bool& igotall, int& ierr);
// Sets the count of keys seen back to 0 (at the start of each file read).
void reset_read_counts_kelda();
// The non-ideal MHD block and, unless the coefficients are constant, the ionisation block.
void write_options_kelda(int iunit);
// After kelda_initialise: eos::gmw becomes the library's mean molecular mass; when that is a
// change, ierr = 1 with the old and new values (otherwise the arguments are not written).
void use_consistent_gmw(int& ierr, double& gmw_old, double& gmw_new);

}  // namespace corvane::kelda_sup
