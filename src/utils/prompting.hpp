#pragma once
// Questions on the terminal: each shows the current value as its default, reads one answer
// line from standard input (unit 5), keeps the default on an empty answer, and asks again
// after an error line until the answer is acceptable. End of standard input stops the
// program with status 1.
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace corvane::prompting {

// Values of the case argument of string_prompt.
inline constexpr int lower = 1;
inline constexpr int upper = 2;

// Accepted range [min, max] (open where a bound is absent) or, with both min2 and max2,
// the second range [min2, max2].
struct int_range {
  std::optional<int> min = {};
  std::optional<int> max = {};
  std::optional<int> min2 = {};
  std::optional<int> max2 = {};
};
template <class T>
struct range {
  std::optional<T> min = {};
  std::optional<T> max = {};
};

void integer_prompt(std::string_view text, int& value, const int_range& r = {});
void double_prompt(std::string_view text, double& value, const range<double>& r = {});
void real_prompt(std::string_view text, float& value, const range<float>& r = {});
// With a default, the value is set to it before the question, so an empty answer gives it.
void logical_prompt(std::string_view text, bool& lvalue, std::optional<bool> default_value = {});

struct string_opts {
  int* length = nullptr;            // receives the length of the answer without trailing blanks
  std::optional<int> case_ = {};    // lower: A-Z to a-z; upper: a-z to A-Z
  std::optional<bool> noblank = {}; // refuse a blank string
  std::optional<std::span<const std::string_view>> list = {};  // the only answers accepted
};
void string_prompt(std::string_view text, std::string& string, const string_opts& opt = {});

// One or more integers separated by blanks or commas, each inside [min, max]; entries
// beyond the numbers given keep their values.
void intarr_prompt(std::string_view text, std::span<int> value, int nvalues, const range<int>& r = {});

// "ON " or "OFF"; "  -" when mask is given and false.
std::string print_logical(bool lvalue, std::optional<bool> mask = {});

}  // namespace corvane::prompting
