// Table files for the tests, written from analytic functions.
#include "tablegen.hpp"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <stdexcept>
#include <utility>
#include <vector>

namespace corvane::tablegen {

namespace {

// Shifting the value rather than copying its memory makes the least significant byte come first on
// any host: 300 is stored as 2C 01 00 00.
void put_le32(std::FILE* fp, std::uint32_t n) {
  const unsigned char b[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                              static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  std::fwrite(b, 1, 4, fp);
}

// Two decimals also hide the rounding of computed grid values: 0.2 * 3 is slightly above 0.6 in
// binary and still prints as 0.60.
std::string fixed2(double v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4.2f", v);
  return buf;
}

// Turns a temperature into specific energy, e = 1.5 * kb_on_mh * T; variable 4 of mesa_eos_value
// inverts this relation.
constexpr double kb_on_mh = 82544672.1786287;

}  // namespace

// When the open fails the constructor throws, so no destructor runs and fp_ is never null in a
// finished object.
record_file::record_file(const std::string& path) : fp_(std::fopen(path.c_str(), "wb")) {
  if (fp_ == nullptr) throw std::runtime_error("cannot create " + path);
}
record_file::~record_file() { std::fclose(fp_); }

// The same length goes before and after the data, which is what find_record counts on: 12 doubles
// take 4 + 96 + 4 = 104 bytes. The length must fit in 32 bits.
void record_file::record(const void* data, std::size_t bytes) {
  put_le32(fp_, static_cast<std::uint32_t>(bytes));
  std::fwrite(data, 1, bytes, fp_);
  put_le32(fp_, static_cast<std::uint32_t>(bytes));
}

// An n above the present size would lengthen the file with zero bytes instead of cutting it.
void truncate_file(const std::string& path, std::uintmax_t n) { std::filesystem::resize_file(path, n); }

namespace {

std::string slurp(const std::string& path) {
  // Opening at the end makes tellg return the file size, so the string can be sized once; the read
  // must then start again from 0.
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::string bytes(static_cast<std::size_t>(in.tellg()), '\0');
  in.seekg(0);
  if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
    throw std::runtime_error("cannot read " + path);
  return bytes;
}

// Replaces the whole content. A failed open is reported here too, as writing to a failed stream
// leaves it failed.
void spit(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// Byte offset and length (markers included) of record n of a file's contents.
std::pair<std::size_t, std::size_t> find_record(const std::string& bytes, long n) {
  // Steps from record to record by the leading length alone. Behind a first record of 12 bytes,
  // record 2 starts at offset 12 + 8 = 20.
  std::size_t at = 0;
  for (long k = 1;; ++k) {
    // A length needs four bytes; when fewer remain, the file has ended before record n.
    if (at + 4 > bytes.size()) throw std::runtime_error("no record " + std::to_string(n));
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    // The bytes are widened before the shift, as a byte promoted to int could overflow when
    // shifted by 24.
    const std::size_t len = b[0] | std::size_t{b[1]} << 8 | std::size_t{b[2]} << 16 | std::size_t{b[3]} << 24;
    if (k == n) return {at, len + 8};
    at += len + 8;
  }
}

// Byte offset and length (its newline included) of line n.
std::pair<std::size_t, std::size_t> find_line(const std::string& text, long n) {
  // Passing n - 1 line feeds leads to the start of line n. A last line without a line feed extends
  // to the end of the text; just behind a final line feed, the next line number gives an empty
  // line.
  std::size_t at = 0;
  for (long k = 1; k < n; ++k) {
    at = text.find('\n', at);
    if (at == std::string::npos) throw std::runtime_error("no line " + std::to_string(n));
    ++at;
  }
  const std::size_t end = text.find('\n', at);
  return {at, (end == std::string::npos ? text.size() : end + 1) - at};
}

}  // namespace

void duplicate_record(const std::string& path, long n) {
  std::string bytes = slurp(path);
  const auto [at, len] = find_record(bytes, n);
  // The markers are copied with the data, so each copy is a well-formed record and the damage lies
  // only in the number of records.
  bytes.insert(at, bytes.substr(at, len));
  spit(path, bytes);
}

void set_record_value(const std::string& path, long n, std::size_t i, double v) {
  std::string bytes = slurp(path);
  const auto [at, len] = find_record(bytes, n);
  // len counts the 8 marker bytes, and value i ends 8 * (i + 1) bytes into the data. A record of
  // 12 values has len 104: i = 11 needs exactly 104 and passes, i = 12 needs 112 and is refused.
  if (8 * (i + 1) + 8 > len) throw std::runtime_error("record " + std::to_string(n) + " has no value " + std::to_string(i));
  // The 4 skips the leading marker. The record keeps its length, so both markers stay valid.
  std::memcpy(bytes.data() + at + 4 + 8 * i, &v, sizeof v);
  spit(path, bytes);
}

void duplicate_line(const std::string& path, long n) {
  std::string text = slurp(path);
  const auto [at, len] = find_line(text, n);
  text.insert(at, text.substr(at, len));
  spit(path, text);
}

void replace_line(const std::string& path, long n, const std::string& line) {
  std::string text = slurp(path);
  const auto [at, len] = find_line(text, n);
  // The replaced span includes the old line feed, so a new one is added; otherwise the next line
  // would be joined to this one.
  text.replace(at, len, line + "\n");
  spit(path, text);
}

// The factor 100 brings the small z to the size of x: x = 0.6 and z = 0.02 give 0.36 + 0.04 =
// 0.40.
double mesa_comp_term(double x, double z) { return x * x + 100.0 * z * z; }

// The phases move with k, so that each variable has a wave of its own; its size never exceeds 0.3.
double mesa_eos_wave(int k, double loge, double logv) {
  return 0.3 * std::sin(1.1 * loge + 0.1 * k) * std::cos(0.6 * logv - 0.05 * k);
}

double mesa_eos_value(int k, double loge, double logv, double x, double z) {
  switch (k) {
    case 1:
      return mesa_comp_term(x, z);
    case 2:
      // Here log10 rho = logv - 20 + 0.7 * loge; adding loge for e in P = (2/3) rho e gives the
      // factor 1.7.
      return std::log10(2.0 / 3.0) + logv - 20.0 + 1.7 * loge;
    case 4:
      return loge - std::log10(1.5 * kb_on_mh) + 0.1 * x - 0.2 * z;
    case 11:
      return 5.0 / 3.0 + 0.01 * x + 0.02 * z;
    default: {
      // c grows with k, from 0.3 for variable 3 to 1.2 for variable 12, so that neighbouring
      // columns hold different functions and a look-up in the wrong column shows.
      const double c = 0.1 * k;
      return c + 0.2 * loge - 0.3 * c * logv + 0.01 * c * loge * loge - 0.02 * loge * logv + 0.005 * c * logv * logv +
             0.5 * c * x - 0.25 * z + mesa_eos_wave(k, loge, logv);
    }
  }
}

// The arguments are z, then x, while mesa_eos_value takes x, then z; both are doubles, so the
// compiler does not notice a swap.
std::string mesa_eos_name(double z, double x) { return "output_DE_z" + fixed2(z) + "x" + fixed2(x) + ".bindata"; }

// Record 1 holds the sizes with ne before nv, yet the log V axis (record 2) precedes the log E
// axis (record 3). The points follow with log E running fastest: point (ie, iv) is record 3 + (iv
// - 1) * ne + ie, so ie = 1, iv = 2 is record 33 of the default grid.
void write_mesa_eos_table(const std::string& path, double z, double x, const mesa_eos_grid& g) {
  record_file f(path);
  const std::vector<std::int32_t> sizes = {g.ne, g.nv, g.nvar};
  f.record(sizes);
  std::vector<double> logvs, loges;
  for (int iv = 1; iv <= g.nv; ++iv) logvs.push_back(g.logv(iv));
  for (int ie = 1; ie <= g.ne; ++ie) loges.push_back(g.loge(ie));
  f.record(logvs);
  f.record(loges);
  int n = 0;
  for (int iv = 1; iv <= g.nv; ++iv) {
    for (int ie = 1; ie <= g.ne; ++ie) {
      std::vector<double> point;
      for (int k = 1; k <= g.nvar; ++k) point.push_back(mesa_eos_value(k, g.loge(ie), g.logv(iv), x, z));
      // n counts points from 1, so the default short_record of 0 matches none. The shortened
      // record gets markers for its real length, 88 bytes instead of 96.
      if (++n == g.short_record) point.pop_back();
      f.record(point);
    }
  }
}

// The directory must exist, as opening a file does not create it.
void write_mesa_eos_set(const std::string& dir, const mesa_eos_grid& g) {
  for (int iz = 0; iz < 3; ++iz) {
    for (int ih = 0; ih < 5; ++ih) {
      const double z = 0.02 * iz, x = 0.2 * ih;
      write_mesa_eos_table((std::filesystem::path(dir) / mesa_eos_name(z, x)).string(), z, x, g);
    }
  }
}

double mesa_log_kappa(double logr, double logt, double x, double z) {
  return 0.3 + 0.4 * logr - 0.6 * logt + 0.5 * x + 2.0 * z + mesa_comp_term(x, z) +
         0.25 * std::sin(0.8 * logr + 0.3) * std::cos(0.9 * logt - 0.2);
}

// The sizes are nz, nx, nr, nt, but the log T axis is written before log R. Five header records
// precede the rows, and each row holds all log R of one (Z, X, log T), with log T running fastest:
// the default grid has 5 + 4 * 6 * 19 = 461 records.
void write_mesa_opacs_table(const std::string& path, const mesa_opacs_grid& g) {
  record_file f(path);
  const std::vector<std::int32_t> sizes = {static_cast<std::int32_t>(g.zs.size()),
                                           static_cast<std::int32_t>(g.xs.size()), g.nr, g.nt};
  f.record(sizes);
  f.record(g.zs);
  f.record(g.xs);
  std::vector<double> ts, rs;
  for (int it = 1; it <= g.nt; ++it) ts.push_back(g.logt(it));
  for (int ir = 1; ir <= g.nr; ++ir) rs.push_back(g.logr(ir));
  f.record(ts);
  f.record(rs);
  for (double z : g.zs) {
    for (double x : g.xs) {
      for (int it = 1; it <= g.nt; ++it) {
        std::vector<double> row;
        for (int ir = 1; ir <= g.nr; ++ir) row.push_back(mesa_log_kappa(g.logr(ir), g.logt(it), x, z));
        f.record(row);
      }
    }
  }
}

namespace {

// d^k/dx^k of x^m.
double dpow(int m, int k, double x) {
  // Without this exit the power would be negative, and at x = 0 a zero coefficient times infinity
  // would give NaN.
  if (k > m) return 0.0;
  double coef = 1.0;
  // Builds m (m - 1) ... (m - k + 1): for m = 3, k = 2 it is 3 * 2, so the result is 6x.
  for (int q = 0; q < k; ++q) coef *= m - q;
  return coef * std::pow(x, m - k);
}

}  // namespace

double helm_poly::value(int dd, int dt, double d, double T) const {
  double v = 0.0;
  for (int m = 0; m <= 5; ++m)
    for (int n = 0; n <= 5; ++n) v += c[m][n] * dpow(m, dd, d) * dpow(n, dt, T);
  return v;
}

// Taking magnitudes term by term keeps this large where the terms of value cancel, so a tolerance
// built on it does not shrink to zero there.
double helm_poly::scale(int dd, int dt, double d, double T) const {
  double v = 0.0;
  for (int m = 0; m <= 5; ++m)
    for (int n = 0; n <= 5; ++n) v += std::abs(c[m][n] * dpow(m, dd, d) * dpow(n, dt, T));
  return v;
}

// P_d = 2 d F_d + d^2 F_dd; its derivatives in d follow by Leibniz' rule (at most order 1
// is needed here), in T they act on F alone.
double helm_poly::dpdd(int dd, int dt, double d, double T) const {
  // For F = d^2, P = 2 d^3: this gives 2d * 2d + d^2 * 2 = 6 d^2. Every other dd takes the line
  // below, which is the first derivative (12 d in this example), so dd must be 0 or 1.
  if (dd == 0) return 2.0 * d * value(1, dt, d, T) + d * d * value(2, dt, d, T);
  return 2.0 * value(1, dt, d, T) + 4.0 * d * value(2, dt, d, T) + d * d * value(3, dt, d, T);
}

// The first node is a literal, so that the lower edge of the grid does not hang on the rounding of
// pow. The last, j = 101, is 1e13.
double helm_t(int j) { return j == 1 ? 1000.0 : std::pow(10.0, 3.0 + (j - 1) * 0.1); }
double helm_d(int i) { return i == 1 ? 1.0e-12 : std::pow(10.0, -12.0 + (i - 1) * 0.1); }

void write_helm_table(const std::string& path, const helm_poly& p, const helm_layout& how) {
  std::FILE* fp = std::fopen(path.c_str(), "w");
  if (fp == nullptr) throw std::runtime_error("cannot create " + path);
  if (how.placeholder) {
    std::fprintf(fp, "version 1 of a large-file pointer\noid sha256:0\nsize 0\n");
    std::fclose(fp);
    return;
  }
  long line = 0;
  auto put = [&](std::initializer_list<double> v) {
    // The loops below still run to their end, but nothing more is written once the limit is
    // reached; a limit of 0 leaves an empty file.
    if (how.lines >= 0 && line >= how.lines) return;
    ++line;
    if (line == how.bad_line) std::fprintf(fp, "x ");
    // 17 significant digits bring back the same double when read.
    for (double x : v) std::fprintf(fp, " %.17g", x);
    std::fprintf(fp, "\n");
  };
  // Density runs fastest: node (i, j) is line (j - 1) * 271 + i of this block, and each block has
  // 101 * 271 = 27371 lines.
  for (int j = 1; j <= 101; ++j) {
    for (int i = 1; i <= 271; ++i) {
      const double d = helm_d(i), T = helm_t(j);
      // The column order is F, F_d, F_T, F_dd, F_TT, F_dT, F_ddT, F_dTT, F_ddTT.
      put({p.value(0, 0, d, T), p.value(1, 0, d, T), p.value(0, 1, d, T), p.value(2, 0, d, T), p.value(0, 2, d, T),
           p.value(1, 1, d, T), p.value(2, 1, d, T), p.value(1, 2, d, T), p.value(2, 2, d, T)});
    }
  }
  for (int j = 1; j <= 101; ++j) {
    for (int i = 1; i <= 271; ++i) {
      const double d = helm_d(i), T = helm_t(j);
      put({p.dpdd(0, 0, d, T), p.dpdd(1, 0, d, T), p.dpdd(0, 1, d, T), p.dpdd(1, 1, d, T)});
    }
  }
  // Two further blocks of zeros complete the layout, four blocks and 109484 lines in all.
  for (int block = 0; block < 2; ++block) {
    for (int n = 0; n < 101 * 271; ++n) put({0.0, 0.0, 0.0, 0.0});
  }
  std::fclose(fp);
}

namespace {
// The 107 steps lie between i = 2 and i = 109, so the highest temperature is 10^1.875, about 75
// MeV.
constexpr double shen_dlogt = 2.875 / 107.0;
}

double shen_n(int k) { return std::pow(10.0, -8.0 + 0.025 * (k - 1)); }
double shen_t(int i) { return i == 1 ? 0.0 : std::pow(10.0, -1.0 + (i - 2) * shen_dlogt); }
double shen_ye(int j) { return 0.56 * (j - 1) / 52.0; }

double shen_node_f(int k, int i, int j) {
  return -3.0 + 2.0 * (k - 1) + 3.0 * (i - 1) + 5.0 * (j - 1) + 2.0 * std::sin(0.4 * (k - 1) + 0.3 * (i - 1) + 0.5 * (j - 1));
}
double shen_node_p(int k, int i, int j) {
  // One step in k adds 1, while the cosine changes by at most 1.5 * 0.35 = 0.525, so the pressure
  // keeps rising with density. A larger wave or frequency could break this.
  return 100.0 + (k - 1) + 2.0 * (i - 1) + 3.0 * (j - 1) + 1.5 * std::cos(0.35 * (k - 1) - 0.45 * (i - 1) + 0.4 * (j - 1));
}
double shen_node_s(int k, int i, int j) {
  // The same balance in i: a step adds 1 and the wave takes back at most 0.4, so entropy rises
  // with temperature.
  return 10.0 + 0.5 * (k - 1) + (i - 1) + 2.0 * (j - 1) + std::sin(0.3 * (k - 1)) * std::cos(0.4 * (i - 1)) +
         0.5 * std::sin(0.6 * (j - 1));
}

void write_shen_binary(const std::string& path, const shen_layout& how) {
  std::FILE* fp = std::fopen(path.c_str(), "wb");
  if (fp == nullptr) throw std::runtime_error("cannot create " + path);
  // the records of one temperature and proton fraction are gathered and written at once
  std::vector<unsigned char> block;
  auto put = [&](const void* data, std::size_t bytes) {
    const auto* b = static_cast<const unsigned char*>(data);
    block.insert(block.end(), b, b + bytes);
  };
  // Same byte order as put_le32, but gathered in memory with the data.
  auto marker = [&](std::size_t bytes) {
    const auto m = static_cast<std::uint32_t>(bytes);
    const unsigned char b[4] = {static_cast<unsigned char>(m), static_cast<unsigned char>(m >> 8),
                                static_cast<unsigned char>(m >> 16), static_cast<unsigned char>(m >> 24)};
    put(b, 4);
  };
  long n = 0;
  // n counts records over all three loops, so each loop tests the limit; the block cut short by it
  // is still written.
  for (int i = 1; i <= 109 && (how.records < 0 || n < how.records); ++i) {
    for (int j = 1; j <= 53 && (how.records < 0 || n < how.records); ++j) {
      block.clear();
      for (int k = 1; k <= 328; ++k) {
        if (how.records >= 0 && n >= how.records) break;
        ++n;
        // Temperature, proton fraction and density come first, with density running fastest and
        // temperature slowest.
        const double v[6] = {shen_t(i), shen_ye(j), shen_n(k), shen_node_f(k, i, j), shen_node_p(k, i, j),
                              shen_node_s(k, i, j)};
        // The short record drops the entropy, and both markers say 40 bytes, so it is consistent
        // in itself.
        const std::size_t bytes = n == how.short_record ? 5 * sizeof(double) : sizeof v;
        marker(bytes);
        put(v, bytes);
        marker(bytes);
      }
      std::fwrite(block.data(), 1, block.size(), fp);
    }
  }
  std::fclose(fp);
}

void write_shen_text(const std::string& path, long rows) {
  std::FILE* fp = std::fopen(path.c_str(), "w");
  if (fp == nullptr) throw std::runtime_error("cannot create " + path);
  // Each row as "%.17g %.17g %.17g %.17g %.17g %.17g 0 0 0 0 0 0 0 0 0 0\n" would print it
  // (to_chars with a precision is printf's %.*g), gathered in large blocks.
  std::string block;
  block.reserve(1 << 20);
  char num[64];
  auto put = [&](double v) {
    // A double with 17 digits needs at most 24 characters, so the buffer always suffices.
    const auto r = std::to_chars(num, num + sizeof num, v, std::chars_format::general, 17);
    block.append(num, r.ptr);
    block.push_back(' ');
  };
  long n = 0;
  for (int i = 1; i <= 109; ++i) {
    for (int j = 1; j <= 53; ++j) {
      for (int k = 1; k <= 328; ++k) {
        // The break leaves the density loop alone; later passes of the outer loops meet the same
        // test and add no row.
        if (rows >= 0 && n++ >= rows) break;
        for (double v : {shen_t(i), shen_ye(j), shen_n(k), shen_node_f(k, i, j), shen_node_p(k, i, j),
                         shen_node_s(k, i, j)})
          put(v);
        block += "0 0 0 0 0 0 0 0 0 0\n";
      }
      if (block.size() > (1 << 20) - 4096) {
        std::fwrite(block.data(), 1, block.size(), fp);
        block.clear();
      }
    }
  }
  // Writes the rows gathered since the last full block, which would otherwise be lost.
  std::fwrite(block.data(), 1, block.size(), fp);
  std::fclose(fp);
}

}  // namespace corvane::tablegen
