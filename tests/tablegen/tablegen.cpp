// Table files for the tests, written from analytic functions.
#include "tablegen.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <stdexcept>

namespace corvane::tablegen {

namespace {

void put_le32(std::FILE* fp, std::uint32_t n) {
  const unsigned char b[4] = {static_cast<unsigned char>(n), static_cast<unsigned char>(n >> 8),
                              static_cast<unsigned char>(n >> 16), static_cast<unsigned char>(n >> 24)};
  std::fwrite(b, 1, 4, fp);
}

std::string fixed2(double v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%4.2f", v);
  return buf;
}

constexpr double kb_on_mh = 82544672.1786287;

}  // namespace

record_file::record_file(const std::string& path) : fp_(std::fopen(path.c_str(), "wb")) {
  if (fp_ == nullptr) throw std::runtime_error("cannot create " + path);
}
record_file::~record_file() { std::fclose(fp_); }

void record_file::record(const void* data, std::size_t bytes) {
  put_le32(fp_, static_cast<std::uint32_t>(bytes));
  std::fwrite(data, 1, bytes, fp_);
  put_le32(fp_, static_cast<std::uint32_t>(bytes));
}

void truncate_file(const std::string& path, std::uintmax_t n) { std::filesystem::resize_file(path, n); }

double mesa_comp_term(double x, double z) { return x * x + 100.0 * z * z; }

double mesa_eos_value(int k, double loge, double logv, double x, double z) {
  switch (k) {
    case 1:
      return mesa_comp_term(x, z);
    case 2:
      return std::log10(2.0 / 3.0) + logv - 20.0 + 1.7 * loge;
    case 4:
      return loge - std::log10(1.5 * kb_on_mh) + 0.1 * x - 0.2 * z;
    case 11:
      return 5.0 / 3.0 + 0.01 * x + 0.02 * z;
    default: {
      const double c = 0.1 * k;
      return c + 0.2 * loge - 0.3 * c * logv + 0.01 * c * loge * loge - 0.02 * loge * logv + 0.005 * c * logv * logv +
             0.5 * c * x - 0.25 * z;
    }
  }
}

std::string mesa_eos_name(double z, double x) { return "output_DE_z" + fixed2(z) + "x" + fixed2(x) + ".bindata"; }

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
      if (++n == g.short_record) point.pop_back();
      f.record(point);
    }
  }
}

void write_mesa_eos_set(const std::string& dir, const mesa_eos_grid& g) {
  for (int iz = 0; iz < 3; ++iz) {
    for (int ih = 0; ih < 5; ++ih) {
      const double z = 0.02 * iz, x = 0.2 * ih;
      write_mesa_eos_table((std::filesystem::path(dir) / mesa_eos_name(z, x)).string(), z, x, g);
    }
  }
}

double mesa_log_kappa(double logr, double logt, double x, double z) {
  return 0.3 + opacs_slope_r * logr + opacs_slope_t * logt + 0.5 * x + 2.0 * z + mesa_comp_term(x, z);
}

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

}  // namespace corvane::tablegen
