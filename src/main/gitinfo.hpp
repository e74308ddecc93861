#pragma once
// The version-information file "corvane_version" left by the build: the revision of the
// source that was built and the source files that differed from it.
#include <string>

namespace corvane::gitinfo {

// Short commit identifier placed in every dump-file identifier; seven blanks until read.
inline std::string gitsha = "       ";

// Most entries of the list of changed files; the last place says "Plus unlisted files".
inline constexpr int nfiles = 34;

// Prints the version file on unit iunit and takes gitsha from its "ID:" header line.
void get_and_print_gitinfo(int iunit);

}  // namespace corvane::gitinfo
