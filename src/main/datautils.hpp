#pragma once
// Generic search of a data table: the name as given, then the data tree named by an
// environment variable, downloading a missing table from a server into the tree (or into
// the working directory when the tree cannot be written).
#include <optional>
#include <string>
#include <string_view>

namespace corvane::datautils {

// Longest path handed back or downloaded to; a longer one is an error, never cut.
inline constexpr std::size_t maxpath = 120;

struct find_opts {
  std::optional<std::string_view> dir = {};      // sub-directory below the root
  std::optional<std::string_view> env_var = {};  // variable holding the root (default "DATA_DIR")
  std::optional<std::string_view> url = {};      // base address of the server; none: no download
  std::optional<bool> verbose = {};              // the search's own messages (default true)
};

// Path of the data file: filename itself when it exists, else the path in the tree (after a
// download when url is given); filename when the table cannot be had.
std::string find_datafile(std::string_view filename, const find_opts& opt = {});

// Chooses the target directory and fetches one file; filepath receives the local path.
void download_datafile(std::string_view url, std::string_view dir, std::string_view filename,
                       std::string& filepath, int& ierr);
// True when a file can be created in dir ("" is the working directory; dir ends with "/").
bool has_write_permission(std::string_view dir);
// Runs the downloader for url+file into dir+file. ierr: 0, 1 nothing arrived, 2 an empty
// file arrived (deleted), 127 no downloader on PATH, or the downloader's non-zero exit status.
void retrieve_remote_file(std::string_view url, std::string_view file, std::string_view dir,
                          std::string& localfile, int& ierr);

// A name that may be fetched: no "/", not "." or "..", no leading "-".
bool is_plain_filename(std::string_view name);
// Absolute path of an executable found on PATH (only absolute PATH entries count), or "".
std::string find_on_path(std::string_view program);

}  // namespace corvane::datautils
