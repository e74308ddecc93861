// The program's data tables: $CORVANE_DIR/data/<loc>/<file>, fetched from the data server.
#include "main/datafiles.hpp"

#include <cstdlib>

#include "main/datautils.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/mpiutils.hpp"

namespace corvane::datafiles {

std::string data_url() {
  const char* env = std::getenv(std::string(data_url_env).c_str());
  // An unset variable and a blank one both end up empty here, so both select the built-in address.
  std::string u = env ? fort::strip(env) : std::string();
  if (u.empty()) return std::string(default_data_url);
  // rfind from position 0 can match only at the start, making this a case-sensitive prefix test.
  if (u.rfind("https://", 0) != 0) {
    fort::write_line(io::iprint, " ERROR: " + std::string(data_url_env) + " = " + u +
                                            " is not a https address; no data file is downloaded");
    return {};
  }
  if (u.back() != '/') u += '/';
  return u;
}

// Every process must make this call, since each one waits at the barrier inside.
std::string find_corvane_datafile(std::string_view filename, std::string_view loc) {
  const std::string search_dir = "data/" + fort::strip(loc);
  std::string filepath;
  if (io::id == io::master) {
    const std::string url = data_url();
    datautils::find_opts opt{.dir = search_dir, .env_var = "CORVANE_DIR", .url = std::nullopt, .verbose = true};
    // opt.url only views the characters of url, so url must outlive the search below.
    if (!url.empty()) opt.url = url;
    filepath = datautils::find_datafile(filename, opt);
  }
  // the other processes find the table that the master has fetched before this point
  mpiutils::barrier_mpi();
  if (io::id != io::master) {
    // Without a url this search never downloads, leaving the master as the only process that
    // fetches.
    filepath = datautils::find_datafile(filename, {.dir = search_dir, .env_var = "CORVANE_DIR", .url = {},
                                                   .verbose = false});
  }
  return filepath;
}

}  // namespace corvane::datafiles
