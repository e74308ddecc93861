// The gridded galactic potential read from pot3D.bin: exact node values, forward-difference
// forces, the turning frame, and damaged files refused.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "extern_test_util.hpp"
#include "main/extern_spiral.hpp"
#include "main/io.hpp"
#include "main/units.hpp"
#include "named_pipe.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

namespace sp = extern_spiral;

// The three counts and the three extents all differ, so swapping two axes in the reader would
// change the results.
constexpr int nz = 4, nx = 5, ny = 6;
constexpr double zext = 1.0, xext = 2.0, yext = 3.0;  // kpc

// The digits spell the node's 1-based indices in the order z, x, y: node_value(2, 3, 4) = 234.25.
// Each node thus has its own value, and .25 is exact in binary, so tests can compare with
// equality.
double node_value(int k, int i, int j) { return 100.0 * k + 10.0 * i + j + 0.25; }

template <class T>
void append(std::vector<char>& b, const T& v) {
  const char* p = reinterpret_cast<const char*>(&v);
  b.insert(b.end(), p, p + sizeof(T));
}

// One record: 4-byte length, payload, the length again (or the markers given).
void record(std::vector<char>& file, const std::vector<char>& payload, std::int32_t head = -1,
            std::int32_t tail = -1) {
  const auto n = static_cast<std::int32_t>(payload.size());
  // A negative argument means the true payload length, so the default writes a sound record and a
  // case can falsify either marker alone.
  append(file, head < 0 ? n : head);
  file.insert(file.end(), payload.begin(), payload.end());
  append(file, tail < 0 ? n : tail);
}

// The payloads are kept apart until bytes() frames them. A damage case can alter one first, and
// the markers then fit the altered payload, so the reader has to judge the content itself.
struct grid_file {
  std::vector<char> counts, extents, values;
  grid_file() {
    for (std::int32_t n : {nz, nx, ny}) append(counts, n);
    for (double e : {zext, xext, yext}) append(extents, e);
    // z varies fastest, then x, then y, which is the column-major order of an array indexed (k, i,
    // j). Changing the nesting would put values on the wrong nodes.
    for (int j = 1; j <= ny; ++j) {
      for (int i = 1; i <= nx; ++i) {
        for (int k = 1; k <= nz; ++k) append(values, node_value(k, i, j));
      }
    }
  }
  std::vector<char> bytes() const {
    std::vector<char> f;
    record(f, counts);
    record(f, extents);
    record(f, values);
    return f;
  }
};

// The name is relative, so callers create their temporary directory first. The stream closes on
// return, which flushes the data before the reader opens the file.
void write_file(const std::vector<char>& bytes) {
  std::ofstream os("pot3D.bin", std::ios::binary);
  os.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Turns the disc off and grid reading on, then returns the status of the initialisation. ierr
// starts at -1, so a status that was never set cannot pass for 0 or 1. The log is copied while the
// capture still exists.
int initialise_with_grid(std::string* log = nullptr) {
  units::set_units({.dist = 3.086e21, .mass = 1.9891e43, .G = 1.0});
  sp::idisk = 0;
  sp::iread = 1;
  testing_opts::unit_capture out(io::iprint);
  int ierr = -1;
  sp::initialise_spiral(ierr);
  if (log) *log = out.str();
  return ierr;
}

struct lookup {
  double phi = 0.0, fx = 0.0, fy = 0.0, fz = 0.0;
};
// The outputs start at zero, so a point where the grid contributes nothing comes back as all
// zeros.
lookup at(double x, double y, double z, double t) {
  lookup l;
  sp::binreadpot3d(x, y, z, t, l.phi, l.fx, l.fy, l.fz);
  return l;
}

using GalacticGrid = testing_util::GalacticAndRadiationState;

TEST_F(GalacticGrid, NodesReturnTheirValuesAndForwardDifferences) {
  testing_util::scoped_tmpdir tmp;
  write_file(grid_file().bytes());
  std::string log;
  ASSERT_EQ(initialise_with_grid(&log), 0) << log;
  EXPECT_NE(log.find("Reading in potential from an external file (BINARY): pot3D.bin"), std::string::npos);
  EXPECT_NE(log.find("Potential file read in successfully."), std::string::npos);
  EXPECT_NE(log.find("Grid lengths [z:x:y],"), std::string::npos);
  EXPECT_EQ(sp::potlenz, nz);
  EXPECT_EQ(sp::potlenx, nx);
  EXPECT_EQ(sp::potleny, ny);
  // The spacing is the full width over the count, not over the count less one: 4/5 = 0.8. The x
  // nodes therefore run from -2 to 1.2 and do not reach +2.
  EXPECT_DOUBLE_EQ(sp::dxpot, 2.0 * xext / nx);

  // The loops stop one node short on each axis because a forward difference needs the next node.
  for (int j = 1; j < ny; ++j) {
    for (int i = 1; i < nx; ++i) {
      for (int k = 1; k < nz; ++k) {
        const double x = -sp::potxmax + (i - 1) * sp::dxpot;
        const double y = -sp::potymax + (j - 1) * sp::dypot;
        const double z = -sp::potzmax + (k - 1) * sp::dzpot;
        const lookup l = at(x, y, z, 0.0);
        EXPECT_EQ(l.phi, node_value(k, i, j));
        // The value rises by 10 for each x node, 1 for each y node and 100 for each z node. With
        // spacings 0.8, 1 and 0.5 the forces are -12.5, -1 and -200 at each node tested.
        EXPECT_DOUBLE_EQ(l.fx, (node_value(k, i, j) - node_value(k, i + 1, j)) / sp::dxpot);
        EXPECT_DOUBLE_EQ(l.fy, (node_value(k, i, j) - node_value(k, i, j + 1)) / sp::dypot);
        EXPECT_DOUBLE_EQ(l.fz, (node_value(k, i, j) - node_value(k + 1, i, j)) / sp::dzpot);
      }
    }
  }
  // Nearest node: a little off a node still reads it.
  EXPECT_EQ(at(-sp::potxmax + 0.4 * sp::dxpot, -sp::potymax, -sp::potzmax, 0.0).phi, node_value(1, 1, 1));
}

TEST_F(GalacticGrid, GridTurnsWithTheArms) {
  testing_util::scoped_tmpdir tmp;
  write_file(grid_file().bytes());
  ASSERT_EQ(initialise_with_grid(), 0);
  const double t = 7.0, th = t * sp::phir, c = std::cos(th), s = std::sin(th);
  const int k = 2, i = 3, j = 4;
  const double xr = -sp::potxmax + (i - 1) * sp::dxpot, yr = -sp::potymax + (j - 1) * sp::dypot;
  const double z = -sp::potzmax + (k - 1) * sp::dzpot;
  // The node at (-0.4, 0) in the grid's frame is turned by -th to get the position passed in; the
  // lookup has to turn it back by +th. Nearest-node reading absorbs the rounding of the two turns,
  // so phi can still be compared exactly.
  const lookup l = at(xr * c + yr * s, -xr * s + yr * c, z, t);
  EXPECT_EQ(l.phi, node_value(k, i, j));
  const double fxr = (node_value(k, i, j) - node_value(k, i + 1, j)) / sp::dxpot;
  const double fyr = (node_value(k, i, j) - node_value(k, i, j + 1)) / sp::dypot;
  // The differences are taken along the grid's own axes, so the expected force is turned by the
  // same -th as the position.
  EXPECT_NEAR(l.fx, c * fxr + s * fyr, 1e-12);
  EXPECT_NEAR(l.fy, -s * fxr + c * fyr, 1e-12);
}

TEST_F(GalacticGrid, OutsideAndLastLayerAddNothing) {
  testing_util::scoped_tmpdir tmp;
  write_file(grid_file().bytes());
  ASSERT_EQ(initialise_with_grid(), 0);
  const double inx = -sp::potxmax, iny = -sp::potymax, inz = -sp::potzmax;
  const double lastx = -sp::potxmax + (nx - 1) * sp::dxpot;
  // The points are one spacing below the lower x edge, on the last x node (1.2), far above the
  // grid in z, and at a NaN x. NaN fails every ordered comparison, so it must be rejected before
  // it is turned into an index.
  for (const auto& p : {std::array<double, 3>{inx - sp::dxpot, iny, inz},
                        std::array<double, 3>{lastx, iny, inz},
                        std::array<double, 3>{inx, iny, 50.0},
                        std::array<double, 3>{std::numeric_limits<double>::quiet_NaN(), iny, inz}}) {
    const lookup l = at(p[0], p[1], p[2], 0.0);
    EXPECT_EQ(l.phi, 0.0);
    EXPECT_EQ(l.fx, 0.0);
    EXPECT_EQ(l.fz, 0.0);
  }
}

// Pairs the suffix of a test's name with the function that builds the damaged bytes.
struct damage_case {
  const char* name;
  std::vector<char> (*make)();
};

// Eight bytes hold two of the three counts.
std::vector<char> short_counts() {
  grid_file g;
  g.counts.resize(8);
  return g.bytes();
}
std::vector<char> long_counts() {
  grid_file g;
  append(g.counts, std::int32_t{7});
  return g.bytes();
}
// Offset 4 is the x count. An axis with one node has no neighbour to difference against.
std::vector<char> single_node_axis() {
  grid_file g;
  const std::int32_t one = 1;
  std::memcpy(g.counts.data() + 4, &one, 4);
  return g.bytes();
}
std::vector<char> negative_count() {
  grid_file g;
  const std::int32_t neg = -5;
  std::memcpy(g.counts.data(), &neg, 4);
  return g.bytes();
}
// The product is 1e15 nodes, which overflows a 32-bit integer and would need 8e15 bytes, so the
// counts must be refused before memory is requested.
std::vector<char> huge_counts() {
  grid_file g;
  const std::int32_t big = 100000;
  for (int a = 0; a < 3; ++a) std::memcpy(g.counts.data() + 4 * a, &big, 4);
  return g.bytes();
}
// Offset 8 is the x extent; zero would make the spacing that the forces divide by zero.
std::vector<char> zero_extent() {
  grid_file g;
  const double zero = 0.0;
  std::memcpy(g.extents.data() + 8, &zero, 8);
  return g.bytes();
}
std::vector<char> nan_extent() {
  grid_file g;
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::memcpy(g.extents.data(), &nan, 8);
  return g.bytes();
}
// Leaves 119 values for 120 nodes.
std::vector<char> short_values() {
  grid_file g;
  g.values.resize(g.values.size() - 8);
  return g.bytes();
}
std::vector<char> extra_values() {
  grid_file g;
  append(g.values, 1.0);
  return g.bytes();
}
// The intact file has 1020 bytes. Cutting 100 leaves 864 bytes after the last leading marker,
// which promises 960.
std::vector<char> truncated_file() {
  std::vector<char> f = grid_file().bytes();
  f.resize(f.size() - 100);
  return f;
}
// The extents record opens with its true length, 24, but closes with 16.
std::vector<char> markers_disagree() {
  grid_file g;
  std::vector<char> f;
  record(f, g.counts);
  record(f, g.extents, -1, 16);
  record(f, g.values);
  return f;
}
// The file ends cleanly after a whole record, so no marker betrays the loss.
std::vector<char> missing_values() {
  grid_file g;
  std::vector<char> f;
  record(f, g.counts);
  record(f, g.extents);
  return f;
}

class GalacticGridDamaged : public testing_util::GalacticAndRadiationState,
                            public ::testing::WithParamInterface<damage_case> {};

TEST_P(GalacticGridDamaged, IsRefusedWithoutAGrid) {
  testing_util::scoped_tmpdir tmp;
  write_file(GetParam().make());
  std::string log;
  EXPECT_EQ(initialise_with_grid(&log), 1) << log;
  EXPECT_NE(log.find("ERROR! initialise_spiral: pot3D.bin: "), std::string::npos) << log;
  EXPECT_FALSE(sp::newpot3d.allocated());
  // After a refusal a lookup must still be harmless: it adds nothing and does not touch the
  // unallocated grid.
  EXPECT_EQ(at(0.0, 0.0, 0.0, 0.0).phi, 0.0);
}

// The last argument names each test after its case; GoogleTest accepts only letters, digits and
// underscores there, and the names must be unique.
INSTANTIATE_TEST_SUITE_P(Files, GalacticGridDamaged,
                         ::testing::Values(damage_case{"ShortCounts", short_counts},
                                           damage_case{"LongCounts", long_counts},
                                           damage_case{"SingleNodeAxis", single_node_axis},
                                           damage_case{"NegativeCount", negative_count},
                                           damage_case{"HugeCounts", huge_counts},
                                           damage_case{"ZeroExtent", zero_extent},
                                           damage_case{"NanExtent", nan_extent},
                                           damage_case{"ShortValues", short_values},
                                           damage_case{"ExtraValues", extra_values},
                                           damage_case{"TruncatedFile", truncated_file},
                                           damage_case{"MarkersDisagree", markers_disagree},
                                           damage_case{"MissingValues", missing_values}),
                         [](const ::testing::TestParamInfo<damage_case>& p) { return std::string(p.param.name); });

TEST_F(GalacticGrid, MissingFileIsAnError) {
  testing_util::scoped_tmpdir tmp;
  std::string log;
  EXPECT_EQ(initialise_with_grid(&log), 1);
  EXPECT_NE(log.find(" Error opening file:pot3D.bin"), std::string::npos) << log;
  EXPECT_FALSE(sp::newpot3d.allocated());
}

// A named pipe with no writer would make the read wait for ever: it is refused unread, naming it.
TEST_F(GalacticGrid, NamedPipeIsRefusedNamingIt) {
  testing_util::scoped_tmpdir tmp;
  testing_pipe::named_pipe pipe("pot3D.bin");
  // Without this check a pipe that could not be made would leave no file, and the status 1 below
  // would come from a different error.
  ASSERT_TRUE(pipe.made());
  std::string log;
  EXPECT_EQ(initialise_with_grid(&log), 1);
  EXPECT_NE(log.find("ERROR! initialise_spiral: pot3D.bin: not a regular file"), std::string::npos) << log;
  EXPECT_FALSE(sp::newpot3d.allocated());
}

}  // namespace
}  // namespace corvane
