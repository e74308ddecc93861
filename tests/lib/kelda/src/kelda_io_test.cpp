// Number formats of the library's messages, against what gfortran writes.
#include "lib/kelda/src/kelda_io.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace corvane {
namespace {

TEST(KeldaFormat, EditDescriptorsAsGfortranWritesThem) {
  struct row {
    double v;
    const char *es16_4, *es10_3, *f6_3;
  };
  // gfortran: write(*,'(Es16.4,Es10.3,F6.3)') v
  const row rows[] = {
      {1.0, "      1.0000E+00", " 1.000E+00", " 1.000"},
      {0.0, "      0.0000E+00", " 0.000E+00", " 0.000"},
      {-2.5e-3, "     -2.5000E-03", "-2.500E-03", "-0.003"},
      {9.99951e-100, "      9.9995-100", " 1.000E-99", " 0.000"},  // the rounding moves the exponent
      {1.1, "      1.1000E+00", " 1.100E+00", " 1.100"},
      {1.23456e300, "      1.2346+300", " 1.235+300", "******"},
      {0.739, "      7.3900E-01", " 7.390E-01", " 0.739"},
      {0.0004999, "      4.9990E-04", " 4.999E-04", " 0.000"},
      {24.3, "      2.4300E+01", " 2.430E+01", "24.300"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(kelda::fmt_es(r.v, 16, 4), r.es16_4) << r.v;
    EXPECT_EQ(kelda::fmt_es(r.v, 10, 3), r.es10_3) << r.v;
    EXPECT_EQ(kelda::fmt_f(r.v, 6, 3), r.f6_3) << r.v;
  }
  EXPECT_EQ(kelda::fmt_es(std::numeric_limits<double>::quiet_NaN(), 10, 3), "       NaN");
  EXPECT_EQ(kelda::fmt_es(-std::numeric_limits<double>::infinity(), 10, 3), " -Infinity");
}

// Infinity is spelt out from 8 columns (9 with its sign), shortened to Inf below that, and
// asterisks fill a field too narrow even for Inf.
TEST(KeldaFormat, InfinityInNarrowFields) {
  const double inf = std::numeric_limits<double>::infinity();
  struct row {
    double v;
    int w;
    const char* text;
  };
  // gfortran: write(*,'(esW.3)') v, and the same with fW.3
  const row rows[] = {
      {inf, 10, "  Infinity"}, {inf, 8, "Infinity"}, {inf, 7, "    Inf"},   {inf, 3, "Inf"},
      {inf, 2, "**"},          {-inf, 9, "-Infinity"}, {-inf, 8, "    -Inf"}, {-inf, 4, "-Inf"},
      {-inf, 3, "***"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(kelda::fmt_es(r.v, r.w, 3), r.text) << r.v << " in " << r.w;
    EXPECT_EQ(kelda::fmt_f(r.v, r.w, 3), r.text) << r.v << " in " << r.w;
  }
}

// Fw.d drops the zero before the point when the field is one column short, and only then:
// a number whose integer part is not zero, or a field shorter still, gives asterisks.
TEST(KeldaFormat, FixedNotationDropsTheLeadingZeroOnlyWhenShort) {
  struct row {
    double v;
    const char *f4_3, *f5_3, *f6_3, *f4_2, *f3_2;
  };
  // gfortran: write(*,'(f4.3,f5.3,f6.3,f4.2,f3.2)') v
  const row rows[] = {
      {0.5, ".500", "0.500", " 0.500", "0.50", ".50"},
      {-0.5, "****", "-.500", "-0.500", "-.50", "***"},
      {0.25, ".250", "0.250", " 0.250", "0.25", ".25"},
      {-0.125, "****", "-.125", "-0.125", "-.12", "***"},
      {0.9996, "****", "1.000", " 1.000", "1.00", "***"},  // rounds up to one: no zero to drop
      {-0.9996, "****", "*****", "-1.000", "****", "***"},
      {1.5, "****", "1.500", " 1.500", "1.50", "***"},
      {0.0, ".000", "0.000", " 0.000", "0.00", ".00"},
      {-0.0004, "****", "-.000", "-0.000", "-.00", "***"},
  };
  for (const row& r : rows) {
    EXPECT_EQ(kelda::fmt_f(r.v, 4, 3), r.f4_3) << r.v;
    EXPECT_EQ(kelda::fmt_f(r.v, 5, 3), r.f5_3) << r.v;
    EXPECT_EQ(kelda::fmt_f(r.v, 6, 3), r.f6_3) << r.v;
    EXPECT_EQ(kelda::fmt_f(r.v, 4, 2), r.f4_2) << r.v;
    EXPECT_EQ(kelda::fmt_f(r.v, 3, 2), r.f3_2) << r.v;
  }
}

}  // namespace
}  // namespace corvane
