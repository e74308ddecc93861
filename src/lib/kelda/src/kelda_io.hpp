#pragma once
// Message units of the library and the few Fortran edit descriptors its lines use.
// Unit 0 is the standard error stream and 6 standard output; a host attaches its own
// streams to any unit (its log, or a memory stream in a test).
#include <ostream>
#include <string>
#include <string_view>

namespace corvane::kelda {

// Sends the lines of a unit to os (nullptr restores the default for the unit).
void attach_unit(int unit, std::ostream* os);
// Writes one line (a newline is added); lines of different threads do not mix.
void write_line(int unit, std::string_view text);

// Ew.dEe-style scientific notation of the ESw.d descriptor: one digit before the point.
std::string fmt_es(double x, int w, int d);
// Fw.d fixed notation.
std::string fmt_f(double x, int w, int d);

}  // namespace corvane::kelda
