// Writing, reading and resetting the keys of an option block from its rows.
#include "main/option_keys.hpp"

#include <algorithm>
#include <type_traits>

#include "main/io.hpp"

namespace corvane::infile_utils {
namespace {

// The default as the variable's type: a number given for a variable of another numeric type
// is converted, so that a row may state 0 for a real.
template <class T>
T start_as(const key_value& v) {
  if constexpr (std::is_same_v<T, std::string>) {
    // A text variable needs a text default: std::get throws std::bad_variant_access if the row
    // holds a number.
    return std::string(std::get<std::string_view>(v));
  } else {
    return std::visit(
        [](const auto& x) -> T {
          if constexpr (std::is_arithmetic_v<std::decay_t<decltype(x)>>) {
            // Conversion to an integer drops the fraction, so a default of 2.7 on an int variable
            // becomes 2.
            return static_cast<T>(x);
          } else {
            throw std::bad_variant_access();  // a text given as the default of a number
          }
        },
        v);
  }
}

bool refused_by(const key_limit& l, double v) {
  using r = key_limit::refuse;
  // The limit describes what is refused, not what is accepted: with value 0, below lets 0 through
  // while at_or_below refuses it. A row that states no limit has none and refuses nothing here.
  switch (l.when) {
    case r::none: return false;
    case r::below: return v < l.value;
    case r::at_or_below: return v <= l.value;
    case r::above: return v > l.value;
    case r::at_or_above: return v >= l.value;
  }
  return false;
}

}  // namespace

const option_key* find_key(std::span<const option_key> keys, std::string_view name) {
  // The first match wins, so a second row of the same name would never be reached by a read,
  // though write_keys would still visit it.
  const auto it = std::find_if(keys.begin(), keys.end(), [&](const option_key& k) { return k.name == name; });
  return it == keys.end() ? nullptr : &*it;
}

bool at_default(const option_key& k) {
  return std::visit(
      [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        // The comparison is exact and made in the variable's own type. A double default of 0.1 on
        // a float variable is rounded to float first, just as reset_keys stores it, so a reset
        // variable compares equal.
        return *p == start_as<T>(k.start);
      },
      k.var);
}

bool is_written(const option_key& k, int choice) {
  switch (k.rule) {
    case written::always: return true;
    // The condition is called without a null test, so a row with either conditional rule must
    // supply one.
    case written::when: return k.condition(choice);
    case written::when_or_changed: return k.condition(choice) || !at_default(k);
  }
  return true;
}

void write_keys(std::span<const option_key> keys, int iunit, int choice) {
  for (const option_key& k : keys) {
    if (!is_written(k, choice)) continue;
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          // Only reals have the scientific and time layouts, so the flags are passed for them
          // alone.
          if constexpr (std::is_floating_point_v<T>) {
            write_inopt(*p, k.name, k.comment, iunit, {.exp = k.exp, .time = k.time});
          } else {
            write_inopt(*p, k.name, k.comment, iunit);
          }
        },
        k.var);
  }
}

bool read_key(const key_block& block, std::string_view name, std::string_view valstring, int& ierr, int& ngot) {
  const option_key* k = find_key(block.keys, name);
  // On an unknown key ierr and ngot stay untouched, so a caller can offer the line to another
  // block.
  if (k == nullptr) return false;
  // Counted before the value is parsed: ngot rises even when ierr then reports a failed read.
  if (k->counted) ++ngot;
  std::visit(
      [&](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        ierr = read_checked(valstring, *p, [&](const T& v) {
          if constexpr (std::is_arithmetic_v<T>) {
            // Limits are compared in double, which holds int, float and bool values exactly. The
            // lower limit is tested first, then the upper, then the row's own check; text values
            // skip all three.
            const double x = static_cast<double>(v);
            if (refused_by(k->low, x)) io::fatal(block.where, k->low.message);
            if (refused_by(k->high, x)) io::fatal(block.where, k->high.message);
            if (k->check != nullptr) k->check(x);
          }
        });
      },
      k->var);
  return true;
}

void reset_keys(std::span<const option_key> keys) {
  for (const option_key& k : keys) {
    std::visit(
        [&](auto* p) {
          using T = std::remove_pointer_t<decltype(p)>;
          *p = start_as<T>(k.start);
        },
        k.var);
  }
}

// An empty block counts as being at its defaults.
bool keys_at_defaults(std::span<const option_key> keys) { return std::all_of(keys.begin(), keys.end(), at_default); }

int keys_written(std::span<const option_key> keys, int choice) {
  // Uses the same test as write_keys, so the count matches the keys written only for the same
  // choice and unchanged variables.
  return static_cast<int>(
      std::count_if(keys.begin(), keys.end(), [choice](const option_key& k) { return is_written(k, choice); }));
}

}  // namespace corvane::infile_utils
