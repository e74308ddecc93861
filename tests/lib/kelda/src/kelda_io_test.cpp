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

}  // namespace
}  // namespace corvane
