#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

#include "main/part.hpp"

namespace corvane {
namespace {

struct BoundaryFlag {
  explicit BoundaryFlag(bool v) : saved(part::set_boundaries_to_active) { part::set_boundaries_to_active = v; }
  ~BoundaryFlag() { part::set_boundaries_to_active = saved; }
  bool saved;
};

TEST(PartTypeEncoding, IsetphaseTable) {
  struct Case {
    bool boundaries_active;
    int itype;
    bool iactive;
    int expected;
  };
  const Case cases[] = {
      {true, 3, false, 3},   {true, 8, false, 8},   {true, 3, true, 3},  {true, 1, true, 1},
      {true, 1, false, -1},  {true, 7, false, -7},  {false, 3, true, -3}, {false, 8, true, -8},
      {false, 8, false, -8}, {false, 1, true, 1},   {false, 4, false, -4},
  };
  for (const auto& c : cases) {
    BoundaryFlag flag(c.boundaries_active);
    EXPECT_EQ(part::isetphase(c.itype, c.iactive), c.expected)
        << "type " << c.itype << " active " << c.iactive << " boundaries " << c.boundaries_active;
  }
}

TEST(PartTypeEncoding, GetPartinfoDecodesBoundariesByFlag) {
  bool act = false, gas = false, dust = true;
  int t = -1;
  {
    BoundaryFlag flag(true);
    part::get_partinfo(-3, act, gas, dust, t);
    EXPECT_TRUE(act);
    EXPECT_TRUE(gas);
    EXPECT_FALSE(dust);
    EXPECT_EQ(t, 1);
    part::get_partinfo(-8, act, gas, dust, t);
    EXPECT_TRUE(act);
    EXPECT_FALSE(gas);
    EXPECT_EQ(t, 7);
  }
  {
    BoundaryFlag flag(false);
    part::get_partinfo(-3, act, gas, dust, t);
    EXPECT_FALSE(act);
    EXPECT_TRUE(gas);
    EXPECT_EQ(t, 3);
    part::get_partinfo(3, act, gas, dust, t);
    EXPECT_FALSE(act);
  }
  part::get_partinfo(7, act, gas, dust, t);
  EXPECT_TRUE(act);
  EXPECT_FALSE(gas);
  EXPECT_FALSE(dust);
  EXPECT_EQ(t, 7);
}

TEST(PartTypeEncoding, SmallPredicates) {
  EXPECT_EQ(part::iamtype(0), 0);
  EXPECT_FALSE(part::iactive(0));
  EXPECT_EQ(part::iamtype(-7), 7);
  EXPECT_EQ(part::iamtype_int1(-8), 8);
  EXPECT_TRUE(part::iamgas(-1));
  EXPECT_FALSE(part::iamgas(3));
  EXPECT_TRUE(part::iamdust(7));
  for (int t = 0; t <= 8; ++t) {
    EXPECT_EQ(part::iamboundary(t), t == 3 || t == 8) << t;
    EXPECT_EQ(part::is_accretable(t), t == 1 || t == 7) << t;
    EXPECT_EQ(part::ibasetype(t), t == 3 ? 1 : t == 8 ? 7 : t) << t;
  }
}

TEST(PartSmoothingLengthState, DeadAndAccretedTests) {
  EXPECT_TRUE(part::isdead_or_accreted(0.0));
  EXPECT_TRUE(part::isdead_or_accreted(-0.0));
  EXPECT_TRUE(part::isdead_or_accreted(-1e-30));
  EXPECT_TRUE(part::isdead_or_accreted(1e-310));
  EXPECT_FALSE(part::isdead_or_accreted(2.2250738585072014e-308));
  EXPECT_FALSE(part::isdeadh(-1.0));
  EXPECT_TRUE(part::isdeadh(-1e-310));
  EXPECT_TRUE(part::isdeadh(-0.0));
}

TEST(PartLabels, EveryTextHasTheLengthOfItsTable) {
  auto check = [](const auto& table, std::size_t len, const char* name) {
    for (long k = table.lbound(); k <= table.ubound(); ++k)
      EXPECT_EQ(table(k).size(), len) << name << "(" << k << ") = '" << table(k) << "'";
  };
  check(part::labeltype, 7, "labeltype");
  check(part::xyzh_label, 1, "xyzh_label");
  check(part::vxyzu_label, 2, "vxyzu_label");
  check(part::vxyz_ptmass_label, 2, "vxyz_ptmass_label");
  check(part::xyzmh_ptmass_label, 9, "xyzmh_ptmass_label");
  check(part::eos_vars_label, 11, "eos_vars_label");
  check(part::dvdx_label, 5, "dvdx_label");
  check(part::divcurlv_label, 6, "divcurlv_label");
  check(part::divcurlb_label, 6, "divcurlb_label");
  check(part::bxyz_label, 2, "bxyz_label");
  check(part::dustfrac_label, 8, "dustfrac_label");
  check(part::tstop_label, 5, "tstop_label");
  check(part::deltav_label, 7, "deltav_label");
  check(part::dustprop_label, 9, "dustprop_label");
  check(part::ddustprop_label, 7, "ddustprop_label");
  check(part::dustgasprop_label, 6, "dustgasprop_label");
  check(part::vrelvf_label, 10, "vrelvf_label");
  check(part::pxyzu_label, 7, "pxyzu_label");
  check(part::rad_label, 2, "rad_label");
  check(part::radprop_label, 5, "radprop_label");
  check(part::abundance_label, 7, "abundance_label");
  EXPECT_EQ(part::xyzmh_ptmass_label(part::ihacc), "h        ");
  EXPECT_EQ(part::xyzmh_ptmass_label(part::i_mlast), "mprev    ");
  EXPECT_EQ(part::labeltype(part::idustbound), "dustbnd");
}

}  // namespace
}  // namespace corvane
