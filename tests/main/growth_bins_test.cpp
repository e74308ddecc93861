// Reshaping a dust population: one-fluid to two-fluid conversion, binning grains by size
// with the table and file it writes, merging sparse bins forward and backward, and the
// limits of the particle store.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "main/checkconserved.hpp"
#include "main/fort/fort.hpp"
#include "main/growth.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/units.hpp"
#include "option_block_testing.hpp"
#include "setup/setup_test_text.hpp"

namespace corvane {
namespace {

class DustBins : public ::testing::Test {
 protected:
  static constexpr int capacity = 200;
  testing_opts::unit_capture* log = nullptr;

  void SetUp() override {
    io::set_io_unit_numbers();
    options::set_default_options();
    units::set_units({});
    memory::deallocate_memory();
    memory::allocate_memory(capacity, {.part_only = true});
    part::init_part();
    part::dustprop.allocate(capacity);
    part::dustfrac.allocate(capacity);
    part::deltav.allocate(capacity);
    part::ndusttypes = 1;
    part::ndustlarge = 1;
    part::grainsize.fill(0.0);
    part::graindens.fill(0.0);
    checkconserved::mdust_in.fill(0.0);
    log = new testing_opts::unit_capture(io::iprint);
  }
  void TearDown() override {
    delete log;
    part::dustprop.deallocate();
    part::dustfrac.deallocate();
    part::deltav.deallocate();
    memory::deallocate_memory({.part_only = true});
    part::ndusttypes = 0;
    part::ndustlarge = 0;
    part::ndustsmall = 0;
    part::grainsize.fill(0.0);
    part::graindens.fill(0.0);
    checkconserved::mdust_in.fill(0.0);
  }
  // dust particles with the given grain sizes (code units), intrinsic density 3
  void dust(const std::vector<double>& sizes) {
    part::npart = static_cast<int>(sizes.size());
    part::npartoftype.fill(0);
    part::npartoftype(part::idust) = part::npart;
    part::massoftype(part::idust) = 1.0e-6;
    for (int i = 1; i <= part::npart; ++i) {
      part::xyzh(1, i) = i;
      part::xyzh(4, i) = 0.1;
      part::set_particle_type(i, part::idust);
      part::dustprop(1, i) = sizes[static_cast<std::size_t>(i - 1)];
      part::dustprop(2, i) = 3.0;
    }
  }
  static std::vector<double> sizes(int n1, double s1, int n2, double s2) {
    std::vector<double> s(static_cast<std::size_t>(n1), s1);
    s.insert(s.end(), static_cast<std::size_t>(n2), s2);
    return s;
  }
  static int type_of(int i) { return part::iamtype(part::iphase(i)); }
};

TEST_F(DustBins, TwoFluidConversionAddsOneDustParticleEveryNpRatio) {
  // ten gas particles carrying dust: three dust particles from parents 3, 6 and 9
  part::npart = 10;
  part::npartoftype.fill(0);
  part::npartoftype(part::igas) = 10;
  part::massoftype(part::igas) = 2.0e-3;
  options::use_dustfrac = true;
  for (int i = 1; i <= 10; ++i) {
    for (int k = 1; k <= 3; ++k) part::xyzh(k, i) = i + 0.1 * k;
    part::xyzh(4, i) = 0.05 * i;
    for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = -0.5 * i + k;
    part::dustfrac(1, i) = 0.01 * i;
    for (int k = 1; k <= 3; ++k) part::deltav(k, i) = 0.2 * k;
    part::dustprop(1, i) = 1.0e-3 * i;
    part::set_particle_type(i, part::igas);
  }
  const double dtg = 0.01;
  growth::convert_to_twofluid(part::npart, part::xyzh, part::vxyzu, part::massoftype, part::npartoftype, 3, dtg);
  EXPECT_EQ(part::npart, 13);
  EXPECT_EQ(part::npartoftype(part::igas), 10);
  EXPECT_EQ(part::npartoftype(part::idust), 3);
  EXPECT_DOUBLE_EQ(part::massoftype(part::idust), dtg * 2.0e-3 * 3);
  EXPECT_FALSE(options::use_dustfrac);
  EXPECT_EQ(part::ndustlarge, 1);
  EXPECT_EQ(part::ndustsmall, 0);
  for (int d = 1; d <= 3; ++d) {
    const int j = 10 + d;
    const int k = 3 * d;
    const double eps = 0.01 * k;
    EXPECT_EQ(type_of(j), part::idust);
    for (int c = 1; c <= 3; ++c) EXPECT_EQ(part::xyzh(c, j), k + 0.1 * c);
    EXPECT_NEAR(part::xyzh(4, j), std::cbrt(3 * dtg / eps) * 0.05 * k, 1e-15);
    // dust moves with the barycentre plus the gas share of the drift
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(part::vxyzu(c, j), -0.5 * k + c + (1.0 - eps) * 0.2 * c, 1e-14);
    EXPECT_EQ(part::dustprop(1, j), 1.0e-3 * k);
  }
  // the gas gives up its dust: the barycentric momentum of each one-fluid particle is kept
  for (int i = 1; i <= 10; ++i) {
    const double eps = 0.01 * i;
    EXPECT_EQ(type_of(i), part::igas);
    EXPECT_NEAR(part::xyzh(4, i), 0.05 * i / std::cbrt(1.0 - eps), 1e-15);
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(part::vxyzu(c, i), -0.5 * i + c - eps * 0.2 * c, 1e-14);
  }
}

TEST_F(DustBins, TwoFluidConversionRefusesAFullStore) {
  part::npart = capacity;
  part::npartoftype.fill(0);
  part::npartoftype(part::igas) = capacity;
  for (int i = 1; i <= capacity; ++i) part::set_particle_type(i, part::igas);
  EXPECT_THROW(growth::convert_to_twofluid(part::npart, part::xyzh, part::vxyzu, part::massoftype,
                                           part::npartoftype, 10, 0.01),
               io::program_exit);
  EXPECT_EQ(part::npart, capacity);
  EXPECT_NE(log->str().find("no room in the particle arrays"), std::string::npos);
}

TEST_F(DustBins, TwoFluidConversionRefusesInputThatBreaksOrLosesTheDust) {
  struct bad_case {
    const char* name;
    int particle;  // whose dust fraction is set
    double eps, dust_to_gas;
    const char* message;
    int np_ratio = 3;
  };
  // parents are particles 3, 6 and 9
  const bad_case cases[] = {
      {"dust-free parent", 6, 0.0, 0.01, "a new dust particle needs dust in its parent"},
      {"gas made of dust", 4, 1.0, 0.01, "dust fraction of a gas particle outside [0,1)"},
      {"negative fraction", 2, -0.1, 0.01, "dust fraction of a gas particle outside [0,1)"},
      {"no dust", 0, 0.0, 0.0, "dust-to-gas ratio must be positive"},
      // ten gas particles make no dust particle at a ratio of eleven, and their dust would be lost
      {"no parent", 0, 0.0, 0.01, "np_ratio above the gas particle count leaves no particle to carry the dust", 11}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    part::npart = 10;
    part::npartoftype.fill(0);
    part::npartoftype(part::igas) = 10;
    for (int i = 1; i <= 10; ++i) {
      part::xyzh(4, i) = 0.1;
      part::dustfrac(1, i) = 0.05;
      part::set_particle_type(i, part::igas);
    }
    if (c.particle > 0) part::dustfrac(1, c.particle) = c.eps;
    EXPECT_THROW(growth::convert_to_twofluid(part::npart, part::xyzh, part::vxyzu, part::massoftype,
                                             part::npartoftype, c.np_ratio, c.dust_to_gas),
                 io::program_exit);
    EXPECT_NE(log->str().find(c.message), std::string::npos) << log->str();
    // nothing changed
    EXPECT_EQ(part::npart, 10);
    EXPECT_EQ(part::npartoftype(part::idust), 0);
    for (int i = 1; i <= 10; ++i) EXPECT_EQ(part::xyzh(4, i), 0.1);
  }
}

TEST_F(DustBins, GrainsOfOneSizeAreAnInitialCondition) {
  dust(std::vector<double>(80, 2.5e-3));
  bool force = false;
  growth::bin_to_multi(10, force, 0.0, false);
  EXPECT_NE(log->str().find("Detected initial condition, restraining nbins = 1"), std::string::npos);
  EXPECT_EQ(part::ndusttypes, 1);
  EXPECT_EQ(part::grainsize(1), 2.5e-3);
  EXPECT_EQ(part::graindens(1), 3.0);
  EXPECT_EQ(part::graindens(2), 3.0);
}

TEST_F(DustBins, TableAndFileOfTwoBins) {
  setup_test::work_dir dir("dustbins");
  // sizes 1 and 100 code units at one bin per decade ask for three bins; the store holds two
  std::vector<double> s = sizes(60, 1.0, 58, 100.0);
  s.push_back(10.0);  // exactly on the inner edge: the second bin
  s.push_back(9.999);
  dust(s);
  bool force = false;
  growth::bin_to_multi(1, force, 0.0, true);
  const std::string out = log->str();
  EXPECT_NE(out.find("size bins limited to the dust species the particle store holds"), std::string::npos) << out;
  EXPECT_NE(out.find("Binning sizes between    10000.0 (µm) and  1000000.0 (µm) in   2 bins"), std::string::npos)
      << out;
  EXPECT_NE(out.find("Bin|     s_min|         s|     s_max |==> npart\n"
                     "  1|   10000.0|   31622.8|  100000.0 |==>    61\n"
                     "  2|  100000.0|  316227.8| 1000000.0 |==>    59\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(part::npartoftype(part::idust), 61);
  EXPECT_EQ(part::npartoftype(part::idust + 1), 59);
  EXPECT_EQ(type_of(part::npart - 1), part::idust + 1);  // the grain at the inner edge
  EXPECT_EQ(type_of(61), part::idust + 1);  // the largest grains are in the last bin
  EXPECT_DOUBLE_EQ(checkconserved::mdust_in(1), 61 * 1.0e-6);
  EXPECT_DOUBLE_EQ(checkconserved::mdust_in(2), 59 * 1.0e-6);
  EXPECT_EQ(out.find("ERROR!"), std::string::npos);
  // one list-directed line a bin, no header (the lines gfortran writes for these values)
  EXPECT_EQ(setup_test::slurp("bin_distrib.dat"),
            "           1   10000.000000000000        31622.776601683796        100000.00000000000               61\n"
            "           2   100000.00000000000        316227.76601683791        1000000.0000000000               59\n");
}

TEST_F(DustBins, SparseBinsMergeBackwardAndForward) {
  struct merge_case {
    const char* name;
    int nsmall, nlarge;
    const char* message;
    double grainsize1;
  };
  const merge_case cases[] = {
      // the second bin has 10 particles: it joins the first
      {"backward", 70, 10, "Merging bin number            2  backward",
       (70 * std::sqrt(10.0) + 10 * std::sqrt(1000.0)) / 80.0},
      // the first bin has 10 particles: the two join in the dust type
      {"forward", 10, 70, "Merging bin number            1  forward",
       (10 * std::sqrt(10.0) + 70 * std::sqrt(1000.0)) / 80.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    dust(sizes(c.nsmall, 1.0, c.nlarge, 100.0));
    bool force = false;
    growth::bin_to_multi(1, force, 0.0, false);
    const std::string out = log->str();
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
    EXPECT_EQ(part::ndusttypes, 1);
    EXPECT_EQ(part::ndustlarge, 1);
    EXPECT_EQ(part::npartoftype(part::idust), 80);
    EXPECT_EQ(part::npartoftype(part::idust + 1), 0);
    for (int i = 1; i <= 80; ++i) EXPECT_EQ(type_of(i), part::idust);
    EXPECT_NEAR(part::grainsize(1), c.grainsize1, 1e-12 * c.grainsize1);
    EXPECT_EQ(checkconserved::mdust_in(2), 0.0);
    EXPECT_DOUBLE_EQ(checkconserved::mdust_in(1), 80 * 1.0e-6);
    EXPECT_EQ(out.find("ERROR!"), std::string::npos) << out;
  }
}

TEST_F(DustBins, UserUpperEdgeAboveEveryGrainIsOverruled) {
  dust(sizes(60, 1.0, 60, 100.0));
  bool force = true;
  growth::bin_to_multi(1, force, 500.0, false);  // 500 cm, above the largest grain (100 cm)
  EXPECT_FALSE(force);
  EXPECT_NE(log->str().find("Overruled force_smax from T to F"), std::string::npos);
  // a user edge below the largest grain is kept: grains above it join the last bin
  TearDown();
  SetUp();
  dust(sizes(60, 1.0, 60, 100.0));
  force = true;
  growth::bin_to_multi(1, force, 10.0, false);
  EXPECT_TRUE(force);
  EXPECT_EQ(part::npartoftype(part::idust + 1), 60);
}

TEST_F(DustBins, UnusableBinLimits) {
  // a user edge not above the smallest grain is overruled, and the bins end at the largest grain
  struct edge_case {
    double smax_user;
  };
  for (const auto& c : {edge_case{0.0}, edge_case{-1.0}, edge_case{0.5}}) {
    SCOPED_TRACE(c.smax_user);
    TearDown();
    SetUp();
    dust(sizes(60, 1.0, 60, 100.0));
    bool force = true;
    growth::bin_to_multi(1, force, c.smax_user, false);
    EXPECT_FALSE(force);
    EXPECT_NE(log->str().find("Overruled force_smax from T to F"), std::string::npos);
    EXPECT_EQ(part::ndusttypes, 2);
    EXPECT_EQ(part::npartoftype(part::idust), 60);
    EXPECT_EQ(part::npartoftype(part::idust + 1), 60);
  }
  // a bin count past any integer is held at what the store holds
  TearDown();
  SetUp();
  dust(sizes(60, 1.0, 60, 100.0));
  bool force = false;
  growth::bin_to_multi(2000000000, force, 0.0, false);
  EXPECT_EQ(part::ndusttypes, 2);
  EXPECT_EQ(part::npartoftype(part::idust + 1), 60);
  // a grain of size zero cannot be binned by the logarithm of its size
  TearDown();
  SetUp();
  std::vector<double> s = sizes(60, 1.0, 60, 100.0);
  s[5] = 0.0;
  dust(s);
  EXPECT_THROW(growth::bin_to_multi(1, force, 0.0, false), io::program_exit);
  EXPECT_NE(log->str().find("grain sizes must be positive to bin them"), std::string::npos);
  EXPECT_EQ(part::npartoftype(part::idust), 120);
  // the sizes must be stored
  part::dustprop.deallocate();
  EXPECT_THROW(growth::bin_to_multi(1, force, 0.0, false), io::program_exit);
  EXPECT_NE(log->str().find("grain sizes are not stored"), std::string::npos);
}

}  // namespace
}  // namespace corvane
