// The Fortran format interpreter: parses a format string once into a list of edit
// descriptors and drives the items through it with Fortran's rules (repeat counts,
// nested groups, reversion to the last top-level group, termination at the first data
// descriptor with no item left). Numbers get correctly rounded digits from fmt; the
// Fortran field rules (asterisks on overflow, optional leading zero, three-digit
// exponents without the letter, the persistent scale factor, G switching between F and
// E forms) are applied here.
#include "main/fort/format.hpp"

#include <fmt/format.h>

#include <cmath>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <unordered_map>

namespace corvane::fort {

namespace {

enum class ed : std::uint8_t {
  lit,     // quoted literal
  a,       // A[w]
  i,       // Iw[.m]
  f,       // Fw.d
  e,       // Ew.d[Ee]
  es,      // ESw.d[Ee]
  en,      // ENw.d[Ee]
  g,       // Gw.d[Ee]
  l,       // Lw
  x,       // nX
  t,       // Tn
  tl,      // TLn
  tr,      // TRn
  slash,   // /
  colon,   // :
  scale,   // kP
  group,   // ( ... )
  sign_s,  // S, SS, SP: sign control (SP forces '+')
};

struct node {
  ed kind = ed::lit;
  int repeat = 1;
  bool unlimited = false;  // *( ... )
  int w = -1;              // -1: absent
  int d = -1;
  int e = -1;
  int m = -1;
  int k = 0;  // scale factor, or sign mode for sign_s (0 = processor default, 1 = plus)
  std::size_t pos = 0;  // column (from 0) of the descriptor's last letter, for error messages
  std::string text;
  std::vector<node> children;
};

bool is_data(ed k) {
  switch (k) {
    case ed::a:
    case ed::i:
    case ed::f:
    case ed::e:
    case ed::es:
    case ed::en:
    case ed::g:
    case ed::l:
      return true;
    default:
      return false;
  }
}

[[noreturn]] void bad_format(std::string_view fmtstr, const char* why) {
  throw format_error(std::string("bad format ") + std::string(fmtstr) + ": " + why);
}

const char* type_name(const item& it) {
  switch (it.k) {
    case item::kind::r4:
    case item::kind::r8:
      return "REAL";
    case item::kind::str:
      return "CHARACTER";
    case item::kind::logical:
      return "LOGICAL";
    default:
      return "INTEGER";
  }
}

class parser {
 public:
  explicit parser(std::string_view s) : s_(s) {}

  std::vector<node> parse() {
    skip_blanks();
    if (pos_ >= s_.size() || s_[pos_] != '(') bad_format(s_, "must start with (");
    ++pos_;
    auto list = parse_list();
    skip_blanks();
    if (pos_ != s_.size()) bad_format(s_, "text after the closing parenthesis");
    return list;
  }

 private:
  std::string_view s_;
  std::size_t pos_ = 0;

  void skip_blanks() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
  }
  char peek() {
    skip_blanks();
    return pos_ < s_.size() ? s_[pos_] : '\0';
  }
  static char up(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }
  bool digit() {
    skip_blanks();
    return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9';
  }
  int number() {
    skip_blanks();
    int v = 0;
    bool any = false;
    while (pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9') {
      v = v * 10 + (s_[pos_] - '0');
      ++pos_;
      any = true;
      skip_blanks();
    }
    if (!any) bad_format(s_, "number expected");
    return v;
  }

  // A list of items separated by commas (or by slashes and colons, which separate themselves),
  // up to and including the closing parenthesis.
  std::vector<node> parse_list() {
    std::vector<node> out;
    while (true) {
      char c = peek();
      if (c == '\0') bad_format(s_, "missing closing parenthesis");
      if (c == ')') {
        ++pos_;
        return out;
      }
      if (c == ',') {
        ++pos_;
        continue;
      }
      parse_item(out);
    }
  }

  void parse_item(std::vector<node>& out) {
    char c = peek();
    // slash and colon, possibly with a repeat count before the slash
    if (c == '/') {
      ++pos_;
      node n;
      n.kind = ed::slash;
      out.push_back(n);
      return;
    }
    if (c == ':') {
      ++pos_;
      node n;
      n.kind = ed::colon;
      out.push_back(n);
      return;
    }
    if (c == '\'' || c == '"') {
      node n;
      n.kind = ed::lit;
      n.text = quoted(c);
      out.push_back(n);
      return;
    }
    if (c == '*') {
      ++pos_;
      if (peek() != '(') bad_format(s_, "* must precede a group");
      ++pos_;
      node n;
      n.kind = ed::group;
      n.unlimited = true;
      n.children = parse_list();
      out.push_back(n);
      return;
    }
    bool neg = false;
    if (c == '-' || c == '+') {
      neg = c == '-';
      ++pos_;
    }
    int r = -1;
    if (digit()) r = number();
    c = up(peek());
    if (c == 'P') {
      ++pos_;
      node n;
      n.kind = ed::scale;
      n.k = (r < 0 ? 0 : r) * (neg ? -1 : 1);
      out.push_back(n);
      return;
    }
    if (neg) bad_format(s_, "sign only before P");
    if (c == '(') {
      ++pos_;
      node n;
      n.kind = ed::group;
      n.repeat = r < 0 ? 1 : r;
      n.children = parse_list();
      out.push_back(n);
      return;
    }
    if (c == '/') {
      ++pos_;
      node n;
      n.kind = ed::slash;
      n.repeat = r < 0 ? 1 : r;
      out.push_back(n);
      return;
    }
    if (c == '\'' || c == '"') bad_format(s_, "repeat count before a literal");
    if (c == 'X') {
      ++pos_;
      node n;
      n.kind = ed::x;
      n.w = r < 0 ? 1 : r;
      out.push_back(n);
      return;
    }
    if (c == '\0') bad_format(s_, "unexpected end");
    ++pos_;
    node n;
    n.repeat = r < 0 ? 1 : r;
    n.pos = pos_ - 1;
    switch (c) {
      case 'A':
        n.kind = ed::a;
        if (digit()) n.w = number();
        break;
      case 'I':
        n.kind = ed::i;
        n.w = number();
        if (peek() == '.') {
          ++pos_;
          n.m = number();
        }
        break;
      case 'F':
        n.kind = ed::f;
        n.w = number();
        if (peek() != '.') bad_format(s_, "F needs .d");
        ++pos_;
        n.d = number();
        break;
      case 'D':  // Dw.d is Ew.d with the letter D; treated as E
      case 'E': {
        n.kind = ed::e;
        char c2 = up(peek());
        if (c == 'E' && c2 == 'S') {
          ++pos_;
          n.kind = ed::es;
          n.pos = pos_ - 1;
        } else if (c == 'E' && c2 == 'N') {
          ++pos_;
          n.kind = ed::en;
          n.pos = pos_ - 1;
        }
        n.w = number();
        decimals_and_exponent(n, true);
        break;
      }
      case 'G':
        n.kind = ed::g;
        n.w = number();
        decimals_and_exponent(n, false);
        break;
      case 'L':
        n.kind = ed::l;
        n.w = digit() ? number() : 2;
        break;
      case 'T': {
        char c2 = up(peek());
        if (c2 == 'L') {
          ++pos_;
          n.kind = ed::tl;
        } else if (c2 == 'R') {
          ++pos_;
          n.kind = ed::tr;
        } else {
          n.kind = ed::t;
        }
        n.w = number();
        n.repeat = 1;
        break;
      }
      case 'S': {
        n.kind = ed::sign_s;
        char c2 = up(peek());
        if (c2 == 'P') {
          ++pos_;
          n.k = 1;
        } else if (c2 == 'S') {
          ++pos_;
        }
        n.repeat = 1;
        break;
      }
      default:
        bad_format(s_, "unknown edit descriptor");
    }
    out.push_back(n);
  }

  // The .d after a width, then an optional Ee.
  void decimals_and_exponent(node& n, bool required) {
    if (peek() != '.') {
      if (required) bad_format(s_, "E needs .d");
      return;
    }
    ++pos_;
    n.d = number();
    if (up(peek()) == 'E') {
      ++pos_;
      n.e = number();
    }
  }

  std::string quoted(char q) {
    ++pos_;  // opening quote
    std::string t;
    while (true) {
      if (pos_ >= s_.size()) bad_format(s_, "unterminated literal");
      char c = s_[pos_++];
      if (c == q) {
        if (pos_ < s_.size() && s_[pos_] == q) {
          t.push_back(q);
          ++pos_;
          continue;
        }
        return t;
      }
      t.push_back(c);
    }
  }
};

// Parsed formats are kept: the same literal format strings are used over and over.
const std::vector<node>& parsed(std::string_view f) {
  thread_local std::unordered_map<std::string, std::vector<node>> cache;
  auto it = cache.find(std::string(f));
  if (it != cache.end()) return it->second;
  auto list = parser(f).parse();
  return cache.emplace(std::string(f), std::move(list)).first->second;
}

std::string stars(int w) { return std::string(static_cast<std::size_t>(w > 0 ? w : 0), '*'); }

std::string rjust(const std::string& s, int w) {
  if (static_cast<int>(s.size()) >= w) return s;
  return std::string(static_cast<std::size_t>(w) - s.size(), ' ') + s;
}

// Iw[.m]; w = 0 gives the minimal width.
std::string edit_i(std::int64_t v, int w, int m, bool plus) {
  std::string digits;
  if (!(m == 0 && v == 0)) {
    std::uint64_t a = v < 0 ? static_cast<std::uint64_t>(-(v + 1)) + 1 : static_cast<std::uint64_t>(v);
    digits = fmt::format("{}", a);
    if (m > 0 && static_cast<int>(digits.size()) < m) digits.insert(0, static_cast<std::size_t>(m) - digits.size(), '0');
  }
  std::string s = (v < 0 ? "-" : (plus ? "+" : "")) + digits;
  if (w == 0) return s.empty() ? std::string() : s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return rjust(s, w);
}

// Infinity and NaN in a field of w characters (w = 0: the minimal width).
std::string inf_nan(double x, int w, bool plus) {
  if (std::isnan(x)) return w == 0 ? "NaN" : (w < 3 ? stars(w) : rjust("NaN", w));
  bool neg = std::signbit(x);
  std::string s = neg ? "-Infinity" : (plus ? "+Infinity" : "Infinity");
  if (w == 0) return neg ? "-Inf" : (plus ? "+Inf" : "Inf");
  if (static_cast<int>(s.size()) <= w) return rjust(s, w);
  s = neg ? "-Inf" : (plus ? "+Inf" : "Inf");
  return static_cast<int>(s.size()) <= w ? rjust(s, w) : stars(w);
}

// Digits of round(a * 10^p) for a >= 0, rounded once on the exact binary value (ties to
// even, as the F and E digits of fmt). p may be negative: the rounding then falls left of
// the point (-2pf9.1 of 127 rounds at the tens).
std::string scaled_round(double a, int p) {
  if (p >= 0) {
    std::string s = fmt::format("{:.{}f}", a, p);
    if (const auto dot = s.find('.'); dot != std::string::npos) s.erase(dot, 1);
    return s;
  }
  const double ip = std::trunc(a);
  std::string s = fmt::format("{:.0f}", ip);  // integers are exact in binary
  const auto cut = static_cast<std::size_t>(-p);
  if (s.size() <= cut) s.insert(0, cut + 1 - s.size(), '0');
  std::string head = s.substr(0, s.size() - cut);
  const std::string tail = s.substr(s.size() - cut);
  const std::string half = "5" + std::string(cut - 1, '0');
  const bool up = tail > half || (tail == half && (a != ip || (head.back() - '0') % 2 == 1));
  if (up) {
    std::size_t j = head.size();
    while (j > 0 && head[j - 1] == '9') head[--j] = '0';
    if (j == 0) head.insert(0, 1, '1');
    else ++head[j - 1];
  }
  return head;
}

// Fixed-point form of x*10^k with d decimals, with the sign and leading zero rules. The
// scale factor moves the point: |x| is rounded once at d+k decimals, never multiplied first.
std::string edit_f(double x, int w, int d, int k, bool plus) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  bool neg = std::signbit(x);
  std::string digits = scaled_round(std::fabs(x), d + k);  // the value times 10^d
  // no leading zeros but the one before the point
  const auto ndec = static_cast<std::size_t>(d);
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  if (digits.size() < ndec + 1) digits.insert(0, ndec + 1 - digits.size(), '0');
  const std::size_t nint = digits.size() - ndec;
  std::string body = digits.substr(0, nint) + "." + digits.substr(nint);  // e.g. "0.50", "12."
  bool zero_int = body.size() >= 2 && body[0] == '0' && body[1] == '.';
  std::string sign = neg ? "-" : (plus ? "+" : "");
  if (w == 0) {
    if (zero_int && d > 0) body.erase(0, 1);  // minimal width drops the leading zero
    return sign + body;
  }
  std::string s = sign + body;
  if (static_cast<int>(s.size()) > w && zero_int) s = sign + body.substr(1);
  if (static_cast<int>(s.size()) > w) return stars(w);
  return rjust(s, w);
}

// Decimal digits of |x| rounded to nsig significant digits: digits string and exponent so
// that |x| ~ 0.d1d2d3... x 10^exp. Zero gives all-zero digits and exponent 0.
void sig_digits(double a, int nsig, std::string& digits, int& exp10) {
  if (a == 0.0) {
    digits.assign(static_cast<std::size_t>(nsig), '0');
    exp10 = 0;
    return;
  }
  std::string s = fmt::format("{:.{}e}", a, nsig - 1);  // d.ddde+XX
  std::size_t epos = s.find('e');
  digits.clear();
  for (std::size_t j = 0; j < epos; ++j)
    if (s[j] != '.') digits.push_back(s[j]);
  exp10 = std::atoi(s.c_str() + epos + 1) + 1;
}

std::string exponent_text(int ex, int e, bool& ok) {
  ok = true;
  int ae = std::abs(ex);
  std::string sgn = ex < 0 ? "-" : "+";
  if (e < 0) {
    if (ae <= 99) return "E" + sgn + fmt::format("{:02d}", ae);
    if (ae <= 999) return sgn + fmt::format("{:03d}", ae);
    ok = false;
    return {};
  }
  std::string dd = fmt::format("{:0{}d}", ae, e);
  if (static_cast<int>(dd.size()) > e) {
    ok = false;
    return {};
  }
  return "E" + sgn + dd;
}


// Ew.d[Ee] with scale factor k.
std::string edit_e(double x, int w, int d, int e, int k, bool plus) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  bool neg = std::signbit(x);
  double a = std::fabs(x);
  int nsig = k > 0 ? d + 1 : d + k;
  if (nsig <= 0 || (k > 0 && k >= d + 2)) return stars(w);
  std::string digits;
  int ex = 0;
  sig_digits(a, nsig, digits, ex);
  std::string mant;
  if (k > 0) {
    mant = digits.substr(0, static_cast<std::size_t>(k)) + "." + digits.substr(static_cast<std::size_t>(k));
  } else {
    mant = "0." + std::string(static_cast<std::size_t>(-k), '0') + digits;
  }
  int eshow = a == 0.0 ? 0 : ex - k;
  bool ok = true;
  std::string et = exponent_text(eshow, e, ok);
  if (!ok) return stars(w);
  std::string sign = neg ? "-" : (plus ? "+" : "");
  std::string s = sign + mant + et;
  if (w == 0) return s;
  if (static_cast<int>(s.size()) > w && k <= 0) s = sign + mant.substr(1) + et;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return rjust(s, w);
}

// ESw.d[Ee]: one non-zero digit before the point.
std::string edit_es(double x, int w, int d, int e, bool plus) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  bool neg = std::signbit(x);
  std::string digits;
  int ex = 0;
  sig_digits(std::fabs(x), d + 1, digits, ex);
  std::string mant = digits.substr(0, 1) + "." + digits.substr(1);
  bool ok = true;
  std::string et = exponent_text(x == 0.0 ? 0 : ex - 1, e, ok);
  if (!ok) return stars(w);
  std::string s = (neg ? "-" : (plus ? "+" : "")) + mant + et;
  if (w == 0) return s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return rjust(s, w);
}

// ENw.d[Ee]: exponent a multiple of three, 1 to 3 digits before the point.
std::string edit_en(double x, int w, int d, int e, bool plus) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  bool neg = std::signbit(x);
  double a = std::fabs(x);
  std::string digits;
  int ex = 0;
  int before = 1;
  if (a == 0.0) {
    digits.assign(static_cast<std::size_t>(d + 1), '0');
    ex = 0;
    before = 1;
  } else {
    // exponent of the leading digit, then choose the engineering exponent; rounding may
    // carry into a new leading digit, so redo once with the rounded exponent.
    sig_digits(a, 17, digits, ex);  // exponent of the leading digit of the unrounded value
    int lead = ex - 1;
    int eng = static_cast<int>(std::floor(lead / 3.0)) * 3;
    before = lead - eng + 1;
    sig_digits(a, d + before, digits, ex);
    if (ex - 1 != lead) {
      // rounding carried into a new leading digit: one more digit before the point
      digits.push_back('0');
      ++before;
      if (before > 3) {
        eng += 3;
        before = 1;
        digits.resize(static_cast<std::size_t>(d + 1));
      }
    }
    ex = eng;
  }
  std::string mant = digits.substr(0, static_cast<std::size_t>(before)) + "." + digits.substr(static_cast<std::size_t>(before));
  bool ok = true;
  std::string et = exponent_text(ex, e, ok);
  if (!ok) return stars(w);
  std::string s = (neg ? "-" : (plus ? "+" : "")) + mant + et;
  if (w == 0) return s;
  if (static_cast<int>(s.size()) > w) return stars(w);
  return rjust(s, w);
}

// The decade of Gw.d for |x| = a, as the Fortran run-time finds it: by comparing a in the
// precision R of the item (not its exact decimal value) with the rounding bounds, -1 below
// 0.1 - 0.5*10^(-d-1), else the number s of bounds 10^s (1 - 0.5*10^-d), s = 0..d, that a
// reaches. So 9.9995 under g10.4, just below 10 - 0.0005 in decimal but not in binary, takes
// the decade of 10.00. -1 and d+1 call for the E form.
template <class R>
int g_decade(R a, int d) {
  if (a < static_cast<R>(0.1) - static_cast<R>(0.5) * static_cast<R>(std::pow(10.0, -d - 1))) return -1;
  const R t = static_cast<R>(1) - static_cast<R>(0.5) * static_cast<R>(std::pow(10.0, -d));
  int s = 0;
  while (s <= d && a >= static_cast<R>(std::pow(10.0, s)) * t) ++s;
  return s;
}

// Gw.d[Ee] for reals: F form with d-s decimals and n trailing blanks in decade s, else the E
// form with the scale factor. An F form that does not fit fills the whole field with stars.
std::string edit_g(double x, int w, int d, int e, int k, bool plus, bool r4) {
  if (!std::isfinite(x)) return inf_nan(x, w, plus);
  int n = e < 0 ? 4 : e + 2;
  double a = std::fabs(x);
  auto f_form = [&](int decimals) {
    std::string f = edit_f(x, w - n, decimals, 0, plus);
    if (f.find('*') != std::string::npos) return stars(w);
    return f + std::string(static_cast<std::size_t>(n), ' ');
  };
  if (a == 0.0) return f_form(d > 0 ? d - 1 : 0);
  const int s = r4 ? g_decade(static_cast<float>(a), d) : g_decade(a, d);
  if (s < 0 || s > d) return edit_e(x, w, d, e, k, plus);
  return f_form(d - s);
}

// List-directed layout of a real: 1PG25.17E3 for 8-byte reals, 1PG16.9E2 for 4-byte reals.
// In the F range this is G editing; outside it gfortran keeps the same number of
// significant digits (d) in the E form, one of them before the point.
std::string list_real(double x, bool r4) {
  const int w = r4 ? 16 : 25;
  const int d = r4 ? 9 : 17;
  const int e = r4 ? 2 : 3;
  if (std::isfinite(x) && x != 0.0) {
    std::string digits;
    int ex = 0;
    sig_digits(std::fabs(x), d, digits, ex);
    if (ex < 0 || ex > d) return edit_es(x, w, d - 1, e, false);
  }
  return edit_g(x, w, d, e, 1, false, r4);
}

// G0 of a real: F form in the G range, else the E form with the shortest exponent.
std::string g0_real(double x, bool r4) {
  const int d = r4 ? 9 : 17;
  if (!std::isfinite(x)) return inf_nan(x, 0, false);
  double a = std::fabs(x);
  std::string digits;
  int ex = 0;
  sig_digits(a, d, digits, ex);
  std::string sign = std::signbit(x) ? "-" : "";
  if (a == 0.0) return edit_f(x, 0, d - 1, 0, false).insert(std::signbit(x) ? 1 : 0, "0");
  if (ex >= 0 && ex <= d) {
    std::string s = edit_f(x, 0, d - ex, 0, false);
    if (ex == 0) s.insert(std::signbit(x) ? 1 : 0, "0");
    return s;
  }
  return sign + "0." + digits + "E" + (ex < 0 ? "-" : "+") + std::to_string(std::abs(ex));
}

// G0: the shortest form of an item.
std::string edit_g0(const item& it) {
  switch (it.k) {
    case item::kind::str:
      return std::string(it.s);
    case item::kind::logical:
      return it.l ? "T" : "F";
    case item::kind::r4:
    case item::kind::r8:
      return g0_real(it.r, it.k == item::kind::r4);
    default:
      return edit_i(it.i, 0, -1, false);
  }
}

std::int64_t as_int(const item& it) {
  switch (it.k) {
    case item::kind::r4:
    case item::kind::r8:
      return static_cast<std::int64_t>(it.r);
    case item::kind::logical:
      return it.l ? 1 : 0;
    case item::kind::str:
      return 0;
    default:
      return it.i;
  }
}

bool is_int(const item& it) {
  return it.k == item::kind::i1 || it.k == item::kind::i2 || it.k == item::kind::i4 || it.k == item::kind::i8;
}

// One record under construction, with a current position for X and T editing: blanks
// that a position move leaves are only written when something follows them.
struct record {
  std::string text;
  std::size_t pos = 0;
  void put(const std::string& s) {
    if (pos > text.size()) text.append(pos - text.size(), ' ');
    if (pos == text.size()) {
      text += s;
    } else {
      text.replace(pos, std::min(s.size(), text.size() - pos), s);
      if (pos + s.size() > text.size()) text.resize(pos + s.size());
    }
    pos += s.size();
  }
};

class engine {
 public:
  engine(std::string_view fmtstr, std::span<const item> items) : fmtstr_(fmtstr), items_(items) {}

  std::string run(const std::vector<node>& fmtlist) {
    // index of the last top-level group, where reversion restarts
    std::size_t revert = 0;
    bool has_group = false;
    for (std::size_t j = 0; j < fmtlist.size(); ++j) {
      if (fmtlist[j].kind == ed::group) {
        revert = j;
        has_group = true;
      }
    }
    std::size_t start = 0;
    while (true) {
      std::size_t before = next_;
      bool stop = false;
      for (std::size_t j = start; j < fmtlist.size() && !stop; ++j) stop = exec(fmtlist[j]);
      if (stop || next_ >= items_.size()) break;
      if (next_ == before) break;  // no data descriptor: the items cannot be written
      end_record();
      start = has_group ? revert : 0;
    }
    out_ += rec_.text;
    return out_;
  }

 private:
  std::string_view fmtstr_;
  std::span<const item> items_;
  std::size_t next_ = 0;
  int scale_ = 0;
  bool plus_ = false;
  record rec_;
  std::string out_;

  void end_record() {
    out_ += rec_.text;
    out_ += '\n';
    rec_ = record{};
  }

  // Returns true when output must stop (a data descriptor with no item left, or a colon).
  bool exec(const node& n) {
    switch (n.kind) {
      case ed::lit:
        rec_.put(n.text);
        return false;
      case ed::slash:
        for (int r = 0; r < n.repeat; ++r) end_record();
        return false;
      case ed::colon:
        return next_ >= items_.size();
      case ed::scale:
        scale_ = n.k;
        return false;
      case ed::sign_s:
        plus_ = n.k == 1;
        return false;
      case ed::x:
      case ed::tr:
        rec_.pos += static_cast<std::size_t>(n.w);
        return false;
      case ed::tl:
        rec_.pos = rec_.pos > static_cast<std::size_t>(n.w) ? rec_.pos - static_cast<std::size_t>(n.w) : 0;
        return false;
      case ed::t:
        rec_.pos = n.w > 0 ? static_cast<std::size_t>(n.w - 1) : 0;
        return false;
      case ed::group: {
        if (n.unlimited) {
          while (next_ < items_.size()) {
            std::size_t before = next_;
            for (const auto& c : n.children)
              if (exec(c)) return true;
            if (next_ == before) break;
          }
          return next_ >= items_.size() && has_data(n);
        }
        for (int r = 0; r < n.repeat; ++r)
          for (const auto& c : n.children)
            if (exec(c)) return true;
        return false;
      }
      default:
        break;
    }
    // data edit descriptor, repeated
    for (int r = 0; r < n.repeat; ++r) {
      if (next_ >= items_.size()) return true;
      const item& it = items_[next_++];
      check_type(n, it);
      rec_.put(edit(n, it));
    }
    return false;
  }

  // I takes integers only, F, E, ES and EN reals only (G, A and L take any item): another
  // item stops the write with the run-time error gfortran gives, pointing into the format.
  void check_type(const node& n, const item& it) const {
    const char* want = nullptr;
    if (n.kind == ed::i && !is_int(it)) want = "INTEGER";
    const bool real = it.k == item::kind::r4 || it.k == item::kind::r8;
    if ((n.kind == ed::f || n.kind == ed::e || n.kind == ed::es || n.kind == ed::en) && !real) want = "REAL";
    if (want == nullptr) return;
    throw format_error(fmt::format("Expected {} for item {} in formatted transfer, got {}\n{}\n{}^", want, next_,
                                   type_name(it), fmtstr_, std::string(n.pos, ' ')));
  }

  static bool has_data(const node& n) {
    for (const auto& c : n.children) {
      if (is_data(c.kind)) return true;
      if (c.kind == ed::group && has_data(c)) return true;
    }
    return false;
  }

  std::string edit(const node& n, const item& it) {
    switch (n.kind) {
      case ed::a: {
        std::string s = it.k == item::kind::str ? std::string(it.s) : edit_g0(it);
        if (n.w < 0) return s;
        if (static_cast<int>(s.size()) >= n.w) return s.substr(0, static_cast<std::size_t>(n.w));
        return rjust(s, n.w);
      }
      case ed::i:
        return edit_i(it.i, n.w, n.m, plus_);
      case ed::l: {
        bool v = it.k == item::kind::logical ? it.l : as_int(it) != 0;
        std::string s(1, v ? 'T' : 'F');
        return n.w <= 0 ? s : rjust(s, n.w);
      }
      case ed::f:
        return edit_f(it.r, n.w, n.d, scale_, plus_);
      case ed::e:
        return edit_e(it.r, n.w, n.d, n.e, scale_, plus_);
      case ed::es:
        return edit_es(it.r, n.w, n.d, n.e, plus_);
      case ed::en:
        return edit_en(it.r, n.w, n.d, n.e, plus_);
      case ed::g: {
        if (n.w == 0 && n.d < 0) return edit_g0(it);
        if (it.k == item::kind::str) {
          std::string s(it.s);
          if (n.w <= 0 || static_cast<int>(s.size()) >= n.w) return s;
          return rjust(s, n.w);
        }
        if (it.k == item::kind::logical) return rjust(it.l ? "T" : "F", n.w);
        if (is_int(it)) return edit_i(it.i, n.w, -1, plus_);
        return edit_g(it.r, n.w, n.d < 0 ? 0 : n.d, n.e, scale_, plus_, it.k == item::kind::r4);
      }
      default:
        return {};
    }
  }
};

}  // namespace

std::string format_items(std::string_view fmtstr, std::span<const item> items) {
  if (fmtstr == "*") return list_items(items);
  return engine(fmtstr, items).run(parsed(fmtstr));
}

std::string list_items(std::span<const item> items) {
  std::string s;
  bool prev_str = false;
  bool first = true;
  for (const auto& it : items) {
    bool str = it.k == item::kind::str;
    if (first || !(str && prev_str)) s.push_back(' ');
    first = false;
    switch (it.k) {
      case item::kind::i1:
        s += edit_i(it.i, 4, -1, false);
        break;
      case item::kind::i2:
        s += edit_i(it.i, 6, -1, false);
        break;
      case item::kind::i4:
        s += edit_i(it.i, 11, -1, false);
        break;
      case item::kind::i8:
        s += edit_i(it.i, 20, -1, false);
        break;
      case item::kind::r4:
        s += list_real(it.r, true);
        break;
      case item::kind::r8:
        s += list_real(it.r, false);
        break;
      case item::kind::logical:
        s += it.l ? 'T' : 'F';
        break;
      case item::kind::str:
        s += it.s;
        break;
    }
    prev_str = str;
  }
  if (items.empty()) s = " ";
  return s;
}

}  // namespace corvane::fort
