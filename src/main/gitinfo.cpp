// Printing of the version-information file.
#include "main/gitinfo.hpp"

#include <algorithm>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/io.hpp"

namespace corvane::gitinfo {

namespace {
constexpr std::size_t lenline = 128;  // characters taken of each line of the file
constexpr int nheader = 9;
constexpr std::size_t maxshown = 38;  // a longer file name is shown cut, ending in "..."
}  // namespace

void get_and_print_gitinfo(int iunit) {
  const std::string name = "corvane_version";
  std::string fileused;
  for (const std::string& f : {name, "../bin/" + name, "./bin/" + name}) {
    if (fort::exists(f)) {
      fileused = f;
      break;
    }
  }
  if (fileused.empty() ||
      fort::open(io::igit, fileused, {.stat = fort::status::old, .act = fort::action::read}) != 0) {
    fort::write_line(iunit, "corvane_version not found; no git information to display");
    fort::write_line(iunit, " ");
    return;
  }
  std::string line;
  // header: a file shorter than its nine header lines ends the header early
  for (int i = 1; i <= nheader; ++i) {
    if (fort::read_line(io::igit, line) != 0) break;
    if (line.size() > lenline) line.resize(lenline);
    fort::write_line(iunit, " " + fort::trim(line));
    if (line.find("ID:") != std::string::npos) gitsha = fort::fixed(fort::sub(line, 20, 26), 7);
  }
  std::vector<std::string> updatedfiles;
  std::size_t lfile = 0;
  while (static_cast<int>(updatedfiles.size()) < nfiles) {
    if (fort::read_line(io::igit, line) != 0) break;
    if (line.size() > lenline) line.resize(lenline);
    std::string entry = fort::trim(line);
    if (entry.size() > maxshown) entry = entry.substr(0, maxshown - 3) + "...";
    lfile = std::max(lfile, entry.size());
    updatedfiles.push_back(entry);
  }
  fort::close(io::igit);
  if (updatedfiles.empty()) updatedfiles.emplace_back("none");
  if (static_cast<int>(updatedfiles.size()) == nfiles) updatedfiles.back() = "Plus unlisted files";

  // three entries to a line, in columns lfile + 3 apart
  std::string out;
  for (std::size_t i = 0; i < updatedfiles.size(); ++i) {
    if (i % 3 == 0) {
      out = std::string(7, ' ') + updatedfiles[i];
    } else {
      const std::size_t prev = fort::len_trim(updatedfiles[i - 1]);
      out = fort::trim(out) + std::string(lfile >= prev ? lfile - prev + 3 : 3, ' ') + updatedfiles[i];
    }
    if (i % 3 == 2 || i + 1 == updatedfiles.size()) fort::write_line(iunit, fort::trim(out));
  }
  fort::write_line(iunit, " ");
}

}  // namespace corvane::gitinfo
