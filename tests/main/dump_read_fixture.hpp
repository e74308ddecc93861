#pragma once
// A particle store with known values, written as a full or small dump in a temporary
// directory, and the record-level surgery that turns such a dump into a damaged one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/checkconserved.hpp"
#include "main/dim.hpp"
#include "main/dump_records.hpp"
#include "main/dump_utils.hpp"
#include "main/eos.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps_read.hpp"
#include "main/readwrite_dumps_small.hpp"
#include "main/readwrite_dumps_tagged.hpp"
#include "main/setup_params.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "private_dir.hpp"

namespace corvane_test {

namespace fs = std::filesystem;
namespace cv = corvane;

// The records of a dump file, located by the structure of the format: identification,
// identifier, eight header sections, the count of array blocks, block headers and arrays.
struct dump_records {
  std::vector<std::string> rec;
  std::array<int, 9> section{};  // index of the count record of section k
  int nblockarrays = 0;          // index of the count of array blocks

  static dump_records of(const std::string& path) {
    dump_records d;
    d.rec = records_of(path);
    int i = 2;
    for (int k = 1; k <= 8; ++k) {
      d.section[static_cast<std::size_t>(k)] = i;
      const auto n = value_at<std::int32_t>(d.rec[static_cast<std::size_t>(i)], 0);
      i += n > 0 ? 3 : 1;
    }
    d.nblockarrays = i;
    return d;
  }
  std::string& at(int i) { return rec[static_cast<std::size_t>(i)]; }
  // Index of item `tag` within header section k (0-based), -1 when absent.
  int item(int k, std::string_view tag) {
    const std::string& tags = at(section[static_cast<std::size_t>(k)] + 1);
    for (std::size_t j = 0; j * 16 < tags.size(); ++j) {
      if (cv::fort::trim(tags.substr(j * 16, 16)) == tag) return static_cast<int>(j);
    }
    return -1;
  }
  template <class T>
  void set_item(int k, std::string_view tag, T v) {
    const int j = item(k, tag);
    ASSERT_GE(j, 0) << tag;
    std::memcpy(at(section[static_cast<std::size_t>(k)] + 2).data() + static_cast<std::size_t>(j) * sizeof(T), &v,
                sizeof(T));
  }
  // Renames a header item so that look-ups no longer find it.
  void hide_item(int k, std::string_view tag) {
    int j;
    while ((j = item(k, tag)) >= 0) {
      at(section[static_cast<std::size_t>(k)] + 1).replace(static_cast<std::size_t>(j) * 16, 16,
                                                           cv::fort::fixed("zz_hidden", 16));
    }
  }
  // Element count (field 0) or array count of type k (field k) of block header b of set 1.
  void set_block(int b, int field, std::int64_t v) {
    std::string& r = at(nblockarrays + b);
    if (field == 0) {
      std::memcpy(r.data(), &v, 8);
    } else {
      const auto v4 = static_cast<std::int32_t>(v);
      std::memcpy(r.data() + 8 + 4 * (field - 1), &v4, 4);
    }
  }
  void write(const std::string& path) const {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    for (const auto& r : rec) {
      const auto n = static_cast<std::uint32_t>(r.size());
      f.write(reinterpret_cast<const char*>(&n), 4);
      f.write(r.data(), static_cast<std::streamsize>(r.size()));
      f.write(reinterpret_cast<const char*>(&n), 4);
    }
  }
};

inline std::string file_bytes(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), {}};
}
inline void put_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Values of the run that a dump carries, set to distinctive numbers.
struct run_values {
  double udist = 1.496e13, umass = 1.989e33, utime = 5.0226e6;
  double gamma = 1.0, polyk = 0.0025, rhozero = 3.25e-3, hfact = 1.1, alpha = 0.35, polyk2 = 1.0e-4;
  double qfacdisc = 0.25, etot = -1.125, angtot = 0.75, totmom = 2.0e-9;
  int isink = 2, ieos = 3;
  double m_gas = 1.0e-7, m_dust = 3.0e-8;
};

class DumpStore : public ::testing::Test {
 protected:
  static constexpr int ngas = 5;
  static constexpr int ndust = 2;
  static constexpr int np = ngas + ndust;
  static constexpr int nsinks = 2;
  static constexpr int iu = 17;  // reading unit
  run_values v;

  void SetUp() override {
    cv::io::set_io_unit_numbers();
    cv::io::id = 0;
    cv::io::nprocs = 1;
    cv::fort::attach(cv::fort::stdout_unit, &log_);
    cv::memory::deallocate_memory();
    cv::part::init_part();
    cv::options::set_default_options();
    cv::eos::extract_eos_from_hdr = false;
    cv::externalforces::extract_iextern_from_hdr = false;
    cv::part::ndusttypes = 0;
    cv::options::use_dustfrac = false;
  }
  void TearDown() override {
    cv::fort::close(iu);
    cv::fort::detach(cv::fort::stdout_unit);
    cv::memory::deallocate_memory();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  std::string log() const { return log_.str(); }
  void clear_log() { log_.str(""); }

  // The run values into their modules.
  void set_run_values(const run_values& r) {
    cv::units::udist = r.udist;
    cv::units::umass = r.umass;
    cv::units::utime = r.utime;
    cv::units::set_units_extra();
    cv::eos::gamma = r.gamma;
    cv::eos::polyk = r.polyk;
    cv::eos::polyk2 = r.polyk2;
    cv::eos::qfacdisc = r.qfacdisc;
    cv::eos::isink = r.isink;
    cv::eos::ieos = r.ieos;
    cv::setup_params::rhozero = r.rhozero;
    cv::part::hfact = r.hfact;
    cv::options::alpha = r.alpha;
    cv::checkconserved::get_conserv = -1.0;
    cv::checkconserved::etot_in = r.etot;
    cv::checkconserved::angtot_in = r.angtot;
    cv::checkconserved::totmom_in = r.totmom;
  }

  // ngas gas and ndust dust particles and nsinks sinks, every value distinct and none a
  // 4-byte real exactly, so that narrowing shows.
  void fill_store(int nsink = nsinks) {
    cv::memory::allocate_memory(np);
    set_run_values(v);
    cv::timestep::dtmax = 0.625;
    cv::part::npart = np;
    cv::part::npartoftype.fill(0);
    cv::part::npartoftype(cv::part::igas) = ngas;
    cv::part::npartoftype(cv::part::idust) = ndust;
    cv::part::massoftype.fill(0.0);
    cv::part::massoftype(cv::part::igas) = v.m_gas;
    cv::part::massoftype(cv::part::idust) = v.m_dust;
    for (int i = 1; i <= np; ++i) {
      for (int k = 1; k <= 4; ++k) cv::part::xyzh(k, i) = value(i, k);
      for (int k = 1; k <= 3; ++k) cv::part::vxyzu(k, i) = -value(i, k + 4);
      cv::part::divcurlv(1, i) = static_cast<float>(0.1 * i + 1.0 / 3.0);
      cv::part::ibin(i) = static_cast<std::int8_t>(i % 4);
      cv::part::iorig(i) = 100 + i;
      cv::part::set_particle_type(i, i <= ngas ? cv::part::igas : cv::part::idust);
    }
    cv::part::nptmass = nsink;
    for (int j = 1; j <= nsink; ++j) {
      for (int k = 1; k <= cv::part::nsinkproperties; ++k) cv::part::xyzmh_ptmass(k, j) = value(j, k) * 7.0;
      for (int k = 1; k <= 3; ++k) cv::part::vxyz_ptmass(k, j) = value(j, k) * -3.0;
    }
  }
  static double value(int i, int k) { return 1.0 / 3.0 * i + 0.1 * k + 1.0e-9 * i * k; }

  // Clears the store and the run values before a read.
  void forget() {
    cv::memory::deallocate_memory();
    cv::part::init_part();
    run_values z;
    z.udist = z.umass = z.utime = 1.0;
    z.gamma = z.polyk = z.rhozero = z.hfact = z.alpha = z.polyk2 = z.qfacdisc = 0.0;
    z.etot = z.angtot = z.totmom = 0.0;
    z.isink = 0;
    z.ieos = 1;
    set_run_values(z);
    cv::part::massoftype.fill(0.0);
    cv::part::hfact = 1.2;
  }

  std::string write_full(const std::string& name = "disc_00000") {
    const std::string p = path(name);
    cv::readwrite_dumps_tagged::write_fulldump_tagged(2.5, p);
    return p;
  }
  std::string write_small(const std::string& name = "disc_00001") {
    const std::string p = path(name);
    cv::readwrite_dumps_tagged::write_smalldump_tagged(2.5, p);
    return p;
  }
  int read_full(const std::string& p, const cv::readwrite_dumps::read_dump_opts& o = {}) {
    int ierr = -99;
    cv::readwrite_dumps_tagged::read_dump_tagged(p, tfile, hfactfile, iu, cv::fort::stdout_unit, 0, 1, ierr, o);
    return ierr;
  }
  int read_small(const std::string& p) {
    int ierr = -99;
    cv::readwrite_dumps_tagged::read_smalldump_tagged(p, tfile, hfactfile, iu, cv::fort::stdout_unit, 0, 1, ierr);
    return ierr;
  }
  double tfile = 0.0, hfactfile = 0.0;

 private:
  // every file of the test, in a folder of its own removed whole afterwards
  corvane::testing_util::private_dir tmp_{"corvane_dr"};
  fs::path dir_ = tmp_.path();
  std::ostringstream log_;
};

}  // namespace corvane_test
