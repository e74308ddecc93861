#pragma once
// The keys of an option block of the runtime input file, each described once: its name, the
// module variable it sets, its default, the values it refuses, its comment and when it is
// written. Writing the block, reading one of its lines, the count of its keys read and the
// reset to defaults are all derived from the rows, so that a key is stated in one place.
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "main/infile_utils.hpp"

namespace corvane::infile_utils {

// The module variable a key reads into, and the default it is put back to.
using key_var = std::variant<int*, double*, float*, bool*, std::string*>;
using key_value = std::variant<int, double, float, bool, std::string_view>;

// A value the key refuses: below (or at) a lower limit, above (or at) an upper one. The run
// stops with the message, naming the block's reader, and the value is not stored.
struct key_limit {
  enum class refuse { none, below, at_or_below, above, at_or_above };
  refuse when = refuse::none;
  double value = 0.0;
  std::string_view message = {};
};
constexpr key_limit refuse_below(double v, std::string_view message) { return {key_limit::refuse::below, v, message}; }
constexpr key_limit refuse_at_or_below(double v, std::string_view message) {
  return {key_limit::refuse::at_or_below, v, message};
}
constexpr key_limit refuse_above(double v, std::string_view message) { return {key_limit::refuse::above, v, message}; }
constexpr key_limit refuse_at_or_above(double v, std::string_view message) {
  return {key_limit::refuse::at_or_above, v, message};
}

// When a key is written: always; only while its condition holds (a key of one choice); or
// while its condition holds or its variable differs from its default, so that a rewritten file
// keeps a value it was given. The condition is given the block's choice (the form of damping,
// the equation of state, ...) that the block's writer was called with.
enum class written { always, when, when_or_changed };

struct option_key {
  std::string_view name;
  key_var var;
  key_value start;  // the default
  std::string_view comment;
  key_limit low = {};
  key_limit high = {};
  // Any other refusal of a numeric value, after the limits: stops the run through io::fatal.
  void (*check)(double v) = nullptr;
  written rule = written::always;
  bool (*condition)(int choice) = nullptr;  // the condition of written::when and when_or_changed
  bool exp = false;               // a real in scientific layout
  bool time = false;              // a real in hours:minutes layout
  bool counted = true;            // reading it counts towards the block's read count
};

// The keys of one block and the reader named in its refusals.
struct key_block {
  std::string_view where;
  std::span<const option_key> keys;
};

// The row of the key called name, or nullptr.
const option_key* find_key(std::span<const option_key> keys, std::string_view name);
// Whether the row's rule writes it now, for the block's choice.
bool is_written(const option_key& k, int choice = 0);
// Writes the keys of the rows whose rule holds, in the order of the rows.
void write_keys(std::span<const option_key> keys, int iunit, int choice = 0);
// Reads a line whose key is one of the block's: the value is read into a copy, checked
// against the row's limits and check, and only then stored; a counted key adds one to ngot.
// Returns whether the key is the block's; ierr receives the status of the read.
bool read_key(const key_block& block, std::string_view name, std::string_view valstring, int& ierr, int& ngot);
// Puts every row's variable back to its default.
void reset_keys(std::span<const option_key> keys);
// Whether every row's variable holds its default.
bool keys_at_defaults(std::span<const option_key> keys);
// Whether this row's variable holds its default.
bool at_default(const option_key& k);
// The number of rows whose rule writes them now.
int keys_written(std::span<const option_key> keys, int choice = 0);

}  // namespace corvane::infile_utils
