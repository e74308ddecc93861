#pragma once
// The one look-up of the program's data tables: under $CORVANE_DIR/data/<loc>/, fetched from
// the data server when missing.
#include <string>
#include <string_view>

namespace corvane::datafiles {

// Built-in base address of the data server; the environment variable below overrides it.
inline constexpr std::string_view default_data_url = "https://data.corvane.org/";
inline constexpr std::string_view data_url_env = "CORVANE_DATA_URL";

// Base address of the data server, ending with "/": the setting, or the built-in address when
// the variable is unset or empty. A setting that is not a https address is reported and gives
// "" (no download).
std::string data_url();

// Path of the data file filename of sub-directory loc (for example "eos/mesa").
std::string find_corvane_datafile(std::string_view filename, std::string_view loc);

}  // namespace corvane::datafiles
