#pragma once
// Fortran formatted output. Format strings are given literally, as in Fortran source:
//   fort::write(io::iprint, "(/' FATAL ERROR! ',a,': ',a)", where, text);
//   std::string s = fort::format("(es10.3)", x);
//   fort::write_list(iunit, "npart = ", npart);
// Supported: quoted literals ('..' and ".."), a[w], iw[.m], i0, fw.d, f0.d, ew.d[Ee], esw.d[Ee],
// enw.d, gw.d[Ee], g0, lw, nx, tn, tln, trn, /, :, kP, repeat counts, nested groups,
// unlimited repeat *( ), and format reversion. Items are integers (1, 2, 4 and 8 bytes),
// reals (4 and 8 bytes), logicals (bool), strings, and contiguous ranges of these
// (std::span, std::vector, std::array, fort::arr), which expand to their elements.
// A whole record is built first and written with one call, so lines stay whole under threads.
#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace corvane::fort {

// A format string that does not parse, or an item that its edit descriptor cannot take (an
// integer or text under F, E, ES or EN, a real, text or logical under I). The text of the
// latter is gfortran's run-time message: the first line names the item, the next two show
// the format with a caret under the descriptor.
struct format_error : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

struct item {
  enum class kind : std::uint8_t { i1, i2, i4, i8, r4, r8, str, logical };
  kind k = kind::i4;
  std::int64_t i = 0;
  double r = 0.0;
  std::string_view s;
  bool l = false;
};

namespace detail {
template <class T>
struct is_range : std::false_type {};
template <class T, std::size_t E>
struct is_range<std::span<T, E>> : std::true_type {};
template <class T, class A>
struct is_range<std::vector<T, A>> : std::true_type {};
template <class T, std::size_t N>
struct is_range<std::array<T, N>> : std::true_type {};

template <class T>
void push_item(std::vector<item>& out, const T& v) {
  using U = std::remove_cvref_t<T>;
  item it;
  if constexpr (std::is_same_v<U, bool>) {
    it.k = item::kind::logical;
    it.l = v;
  } else if constexpr (std::is_same_v<U, char>) {
    it.k = item::kind::str;
    // a single character is a string of length 1; the caller's char outlives the call
    it.s = std::string_view(&v, 1);
  } else if constexpr (std::is_integral_v<U>) {
    it.k = sizeof(U) == 1 ? item::kind::i1
         : sizeof(U) == 2 ? item::kind::i2
         : sizeof(U) == 4 ? item::kind::i4
                          : item::kind::i8;
    it.i = static_cast<std::int64_t>(v);
  } else if constexpr (std::is_same_v<U, float>) {
    it.k = item::kind::r4;
    it.r = static_cast<double>(v);
  } else if constexpr (std::is_floating_point_v<U>) {
    it.k = item::kind::r8;
    it.r = static_cast<double>(v);
  } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
    it.k = item::kind::str;
    it.s = std::string_view(v);
  } else if constexpr (is_range<U>::value || requires { v.span(); }) {
    if constexpr (requires { v.span(); }) {
      for (const auto& e : v.span()) push_item(out, e);
    } else {
      for (const auto& e : v) push_item(out, e);
    }
    return;
  } else {
    static_assert(sizeof(U) == 0, "type cannot be a formatted output item");
  }
  out.push_back(it);
}

template <class... Args>
std::vector<item> make_items(const Args&... args) {
  std::vector<item> v;
  v.reserve(sizeof...(Args));
  (push_item(v, args), ...);
  return v;
}
}  // namespace detail

// Format the items; records are separated by '\n' (no trailing newline).
std::string format_items(std::string_view fmt, std::span<const item> items);
// List-directed output of one record (it starts with a blank, as Fortran's does).
std::string list_items(std::span<const item> items);

template <class... Args>
std::string format(std::string_view fmt, const Args&... args) {
  auto it = detail::make_items(args...);
  return format_items(fmt, it);
}
template <class... Args>
std::string list(const Args&... args) {
  auto it = detail::make_items(args...);
  return list_items(it);
}

// Writes text followed by a newline (advance) or without one, as one call on the unit.
int write_text(int unit, std::string_view text, bool advance = true);

template <class... Args>
int write(int unit, std::string_view fmt, const Args&... args) {
  return write_text(unit, format(fmt, args...), true);
}
// Non-advancing write (advance='no'): a prompt that waits on the same line.
template <class... Args>
int write_noadv(int unit, std::string_view fmt, const Args&... args) {
  return write_text(unit, format(fmt, args...), false);
}
template <class... Args>
int write_list(int unit, const Args&... args) {
  return write_text(unit, list(args...), true);
}

}  // namespace corvane::fort
