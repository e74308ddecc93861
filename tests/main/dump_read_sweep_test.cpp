// Full and small dumps damaged record by record: cut at every record boundary and inside
// every record, with broken length markers, and with every count of the header sections and
// the block headers set to values it cannot have. Each reader and tool must either refuse
// the file with a status or return exactly what the intact file holds: never a crash, a
// write outside the store or a success with other data.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "main/dump_read_fixture.hpp"
#include "main/dump_utils_tools.hpp"
#include "main/fort/stop.hpp"
#include "main/readwrite_dumps.hpp"

namespace cv = corvane;
namespace part = corvane::part;
namespace du = corvane::dump_utils;
using corvane_test::dump_records;
using corvane_test::DumpStore;

namespace {

// What a read puts into the store, to compare a read of a damaged file with an intact one.
struct snapshot {
  int npart = 0, nptmass = 0;
  std::vector<std::int32_t> npartoftype;
  std::vector<double> massoftype, xyzh, vxyzu, sinks;
  std::vector<int> types;
  double tfile = 0.0;

  static snapshot take(double tfile) {
    snapshot s;
    s.npart = part::npart;
    s.nptmass = part::nptmass;
    s.tfile = tfile;
    for (int k = 1; k <= part::maxtypes; ++k) {
      s.npartoftype.push_back(part::npartoftype(k));
      s.massoftype.push_back(part::massoftype(k));
    }
    for (int i = 1; i <= std::min<int>(part::npart, cv::dim::maxp); ++i) {
      for (int k = 1; k <= 4; ++k) s.xyzh.push_back(part::xyzh(k, i));
      for (int k = 1; k <= 3; ++k) s.vxyzu.push_back(part::vxyzu(k, i));
      s.types.push_back(part::iamtype(part::iphase(i)));
    }
    for (int j = 1; j <= std::min<int>(part::nptmass, part::maxptmass); ++j) {
      for (int k = 1; k <= part::nsinkproperties; ++k) s.sinks.push_back(part::xyzmh_ptmass(k, j));
      for (int k = 1; k <= 3; ++k) s.sinks.push_back(part::vxyz_ptmass(k, j));
    }
    return s;
  }
  bool operator==(const snapshot&) const = default;
};

class DumpSweep : public DumpStore {
 protected:
  struct intact {
    std::string bytes;
    snapshot got;
  };

  // Writes the full (or small) dump and reads it back once to know what it holds.
  intact make(bool small, const std::string& p) {
    fill_store();
    if (small) {
      write_small(p.substr(p.find_last_of('/') + 1));
    } else {
      write_full(p.substr(p.find_last_of('/') + 1));
    }
    intact in;
    in.bytes = corvane_test::file_bytes(p);
    forget();
    const int ierr = small ? read_small(p) : read_full(p);
    EXPECT_EQ(ierr, 0) << log();
    in.got = snapshot::take(tfile);
    return in;
  }

  // Reads the damaged file with the reader and the tools; the reader must refuse it or give
  // the intact content.
  // A file that lacks an optional array may be read without it (strict false).
  void check(bool small, const std::string& p, const intact& in, const std::string& what, bool strict = true) {
    forget();
    clear_log();
    int ierr = -99;
    try {
      ierr = small ? read_small(p) : read_full(p);
    } catch (const cv::io::program_exit&) {
      ADD_FAILURE() << what << ": the reader stopped the program\n" << log();
      return;
    }
    cv::fort::close(iu);
    ASSERT_LE(part::nptmass, part::maxptmass) << what;
    ASSERT_LE(part::npart, std::max(cv::dim::maxp, 0)) << what;
    if (ierr == 0 && strict) {
      EXPECT_TRUE(snapshot::take(tfile) == in.got) << what << ": read as a success with other data\n" << log();
    }
    ++nread;
    if (ierr != 0) ++nrefused;
    // the tools walk the same records without the reader's checks
    int nblocks = 0, narraylengths = 0, e = 0;
    du::open_dumpfile_rh(iu, p, nblocks, narraylengths, e, {.singleprec = small});
    cv::fort::close(iu);
    std::vector<double> x8(2000, 0.0);
    du::read_array_from_file_r8(iu, p, "x", x8, e);
    std::vector<float> h4(2000, 0.0f);
    du::read_array_from_file_r4(iu, p, "h", h4, e, 1);
    du::print_arrays_in_file(iu, p);
    cv::fort::close(iu);
  }
  int nread = 0, nrefused = 0;
};

// Offsets of the record starts of a file.
std::vector<std::size_t> record_starts(const std::string& bytes) {
  std::vector<std::size_t> at;
  std::size_t pos = 0;
  while (pos + 8 <= bytes.size()) {
    at.push_back(pos);
    std::uint32_t n = 0;
    std::memcpy(&n, bytes.data() + pos, 4);
    pos += 8 + n;
  }
  return at;
}

class DumpSweepKinds : public DumpSweep, public ::testing::WithParamInterface<bool> {};

TEST_P(DumpSweepKinds, CutAnywhereIsRefused) {
  const bool small = GetParam();
  const std::string p = path("cut");
  const intact in = make(small, p);
  const auto starts = record_starts(in.bytes);
  std::vector<std::size_t> cuts;
  for (std::size_t s : starts) {
    std::uint32_t n = 0;
    std::memcpy(&n, in.bytes.data() + s, 4);
    for (std::size_t c : {s, s + 2, s + 4, s + 4 + n / 2, s + 4 + n, s + 6 + n}) cuts.push_back(c);
  }
  for (std::size_t c : cuts) {
    if (c >= in.bytes.size()) continue;
    corvane_test::put_bytes(p, in.bytes.substr(0, c));
    check(small, p, in, "cut at byte " + std::to_string(c));
  }
  EXPECT_EQ(nrefused, nread);
}

TEST_P(DumpSweepKinds, BrokenLengthMarkersAreRefused) {
  const bool small = GetParam();
  const std::string p = path("marker");
  const intact in = make(small, p);
  for (std::size_t s : record_starts(in.bytes)) {
    std::uint32_t n = 0;
    std::memcpy(&n, in.bytes.data() + s, 4);
    for (std::uint32_t m : {0u, n - 1, n + 1, n + 8, 0x7fffffffu, 0x80000000u, 0xffffffffu}) {
      if (m == n) continue;
      for (const bool tail : {false, true}) {
        std::string b = in.bytes;
        std::memcpy(b.data() + s + (tail ? 4 + n : 0), &m, 4);
        corvane_test::put_bytes(p, b);
        check(small, p, in,
              std::string(tail ? "tail" : "head") + " marker of the record at byte " + std::to_string(s) + " set to " +
                  std::to_string(m));
      }
    }
  }
  EXPECT_EQ(nrefused, nread);
}

// Every count of the file: the eight header section counts, the count of array blocks and
// each field of each block header, set to values the file cannot hold. A count that is
// merely other than the written one (0, one fewer, one more) may describe another valid
// file, so for those only a safe read is required.
TEST_P(DumpSweepKinds, CountsOutOfRangeAreRefusedOrHarmless) {
  const bool small = GetParam();
  const std::string p = path("counts");
  const intact in = make(small, p);
  const dump_records d0 = dump_records::of(p);
  const std::int32_t big = std::numeric_limits<std::int32_t>::max();
  const std::int32_t low = std::numeric_limits<std::int32_t>::min();
  for (int k = 1; k <= 8; ++k) {
    const auto n = corvane_test::value_at<std::int32_t>(d0.rec[static_cast<std::size_t>(d0.section[k])], 0);
    for (std::int32_t m : {0, -1, n - 1, n + 1, big, low}) {
      if (m == n) continue;
      dump_records d = d0;
      std::memcpy(d.at(d.section[static_cast<std::size_t>(k)]).data(), &m, 4);
      d.write(p);
      check(small, p, in, "header section " + std::to_string(k) + " count " + std::to_string(m), m < 0 || m == big);
    }
  }
  for (std::int32_t m : {0, -1, 1, 3, 4, big, low}) {
    dump_records d = d0;
    std::memcpy(d.at(d.nblockarrays).data(), &m, 4);
    d.write(p);
    check(small, p, in, "count of array blocks " + std::to_string(m), m != 1 && m != 3 && m != 4);
  }
  for (int b = 1; b <= 2; ++b) {
    for (int field = 0; field <= 8; ++field) {
      const std::string& r = d0.rec[static_cast<std::size_t>(d0.nblockarrays + b)];
      const std::int64_t n = field == 0 ? corvane_test::value_at<std::int64_t>(r, 0)
                                        : corvane_test::value_at<std::int32_t>(r, 2 + static_cast<std::size_t>(field - 1));
      for (std::int64_t m : std::vector<std::int64_t>{0, -1, n - 1, n + 1, big, low, std::int64_t{1} << 40}) {
        if (m == n || (field > 0 && m == (std::int64_t{1} << 40))) continue;
        dump_records d = d0;
        d.set_block(b, field, m);
        d.write(p);
        check(small, p, in,
              "block " + std::to_string(b) + " field " + std::to_string(field) + " = " + std::to_string(m),
              m < 0 || m >= big);
      }
    }
  }
}

// Every tag record of the arrays given another name, and every data record cut by one value
// or given one more.
TEST_P(DumpSweepKinds, ArrayRecordsRenamedOrResizedAreRefusedOrHarmless) {
  const bool small = GetParam();
  const std::string p = path("arrays");
  const intact in = make(small, p);
  const dump_records d0 = dump_records::of(p);
  for (int i = d0.nblockarrays + 3; i + 1 < static_cast<int>(d0.rec.size()); i += 2) {
    const std::string t = cv::fort::trim(d0.rec[static_cast<std::size_t>(i)]);
    {
      dump_records d = d0;
      d.at(i) = cv::fort::fixed("zz_" + t, 16);
      d.write(p);
      check(small, p, in, "array " + t + " renamed", false);
    }
    {
      dump_records d = d0;
      d.at(i).resize(8);
      d.write(p);
      check(small, p, in, "tag of array " + t + " cut to 8 characters");
    }
    const std::string& data = d0.rec[static_cast<std::size_t>(i + 1)];
    for (std::size_t cut : {std::size_t{1}, std::size_t{4}, data.size()}) {
      if (cut > data.size()) continue;
      dump_records d = d0;
      d.at(i + 1).resize(data.size() - cut);
      d.write(p);
      check(small, p, in, "data of array " + t + " shorter by " + std::to_string(cut) + " bytes");
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Readers, DumpSweepKinds, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "Small" : "Full"; });

}  // namespace
