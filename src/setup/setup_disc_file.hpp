#pragma once
// The set-up file <prefix>.setup of the disc set-up and the questions asked when it is
// missing. Only the keys that belong to the current choices are written and read.
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace corvane::setup {

// Citation of the locally isothermal prescription for circumbinary discs, named by the
// question of the set-up file and by the set-up's log.
inline constexpr const char* farris_citation = "Farris et al. (2014)";

// What a read of a set-up file that found errors leaves for the completed file the driver
// writes beside it (<prefix>.setup.new), so that taking that file loses nothing the user
// typed: the text of each value that could not be read or was refused, written in place of
// the value held, and the option lines whose keys the writer does not write (keys of other
// choices, misspelt keys), written as they stand after the file's own keys. Every read sets
// them (empty after a read without errors), the next write uses them up, and
// set_default_discs clears them.
struct typed_value {
  std::string key;
  std::string text;
};
struct kept_line {
  std::string key;
  std::string text;
};
inline std::vector<typed_value> typed_values;
inline std::vector<kept_line> kept_lines;
inline std::string kept_from;  // the file the kept lines come from

// Where each key of the last set-up file read stands and the value as typed there, for the
// stops after the read that a value causes (placement, velocities): they name the key, the
// value, the file and the line. Every read sets them.
struct key_place {
  std::string key;
  std::string value;
  std::string file;
  int line = 0;
};
inline std::vector<key_place> key_places;
// "key = value in file line n" for each key and value given (the value as typed where the
// file holds the key, "(the default)" after the value held where it does not), ", " between.
struct named_value {
  std::string_view key;
  double value;
};
std::string located(std::initializer_list<named_value> keys);

// Writes the whole set-up file from the set-up parameters.
void write_setupfile(std::string_view filename, bool with_outputs = false);
// Reads the set-up file back; ierr is the number of errors found (0 on success): missing
// keys, values that cannot be read or lie outside their bounds, text after a value, lines
// that cannot be read and keys that no set-up uses. Each is reported with the file and line.
void read_setupfile(std::string_view filename, int& ierr);
// Asks the set-up questions on standard input, starting from the defaults.
void setup_interactive();

// The name of the disc in slot i as its section heading gives it: "gas accretion disc"
// when the job has one possible disc slot, else "circumprimary gas disc" and so on.
std::string disc_heading(int i);

// Key of a per-disc option of slot i: the base key, followed by the slot's kind when the job
// has several possible disc slots. A key longer than the 20-character key field is cut to it
// both when written and when read, so that it stays reachable.
std::string disc_key(std::string_view base, std::string_view label);

}  // namespace corvane::setup
