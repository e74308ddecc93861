#pragma once
// The small dump of the tagged format: the full-dump header, then only positions, smoothing
// lengths, particle types and sink properties, with every default real as a 4-byte value.
#include <string_view>

namespace corvane::readwrite_dumps_tagged {

void write_smalldump_tagged(double t, std::string_view dumpfile);

}  // namespace corvane::readwrite_dumps_tagged
