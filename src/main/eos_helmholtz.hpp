#pragma once
// The Helmholtz free-energy equation of state (choice 15): its run-time option. The tables
// and their evaluation are not part of this build.

namespace corvane::eos_helmholtz {

// 1 keeps the temperature and sets the specific energy from it (relaxation), 0 evolves:
// the temperature follows from the specific energy. Only 0 and 1 are valid.
inline constinit int relaxflag = 1;

// Stores tmp in relaxflag; a value other than 0 or 1 is a fatal error.
void eos_helmholtz_set_relaxflag(int tmp);
// The option line of relaxflag.
void eos_helmholtz_write_inopt(int iunit);

}  // namespace corvane::eos_helmholtz
