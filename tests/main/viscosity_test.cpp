// Physical viscosity: the coefficient of each choice, its time-step limit and the report.
#include "main/viscosity.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "option_block_testing.hpp"

namespace corvane {
namespace {

// Sink 1 lies at x = -1 and sink 2 at x = 3. Choice 3 must measure the radius from the nearer one:
// the point x = 2 is 3 and 1 away from them, so r = 1 and nu = 0.01 * 0.5 * 0.2 = 0.001. Choice 2
// measures from the origin, where (3, 4, 0) gives r = 5.
TEST(PhysicalViscosity, CoefficientOfEachChoice) {
  options::set_default_options();
  memory::allocate_memory(1, {.part_only = true});  // the sinks' array, through the particle store
  part::xyzmh_ptmass(1, 1) = -1.0;
  part::xyzmh_ptmass(1, 2) = 3.0;
  // Its square root is the factor 0.2 in the expected values of choice 3.
  eos::polyk = 0.04;
  eos::qfacdisc = 0.25;
  viscosity::shearparam = 0.01;
  struct visc_case {
    int irealvisc;
    double x, y, z, cs, nu;
  };
  const visc_case cases[] = {
      {0, 3, 4, 0, 0.5, 0.0},
      {1, 3, 4, 0, 0.5, 0.01},
      {2, 3, 4, 0, 0.5, 0.01 * 0.25 * std::pow(5.0, 1.5)},
      // nearer to sink 2 (distance 1) than to sink 1 (distance 3)
      {3, 2, 0, 0, 0.5, 0.01 * 0.5 * 0.2 * std::pow(1.0, 1.25)},
      // nearer to sink 1 (distance 1.5)
      {3, 0.5, 0, 0, 0.5, 0.01 * 0.5 * 0.2 * std::pow(1.5, 1.25)},
  };
  for (const auto& c : cases) {
    viscosity::irealvisc = c.irealvisc;
    EXPECT_NEAR(viscosity::shearfunc(c.x, c.y, c.z, c.cs), c.nu, 1e-15) << c.irealvisc;
  }
}

// Restoring the defaults first matters, because irealvisc is shared and another test may have left
// it set. With viscosity off, the huge value means no limit. With constant nu = 0.02 and a length
// of 0.1, the limit is 0.1 * 0.01 / 0.02 = 0.05.
TEST(PhysicalViscosity, TimestepLimit) {
  options::set_default_options();
  EXPECT_EQ(viscosity::dt_viscosity(1, 2, 3, 0.1, 0.5), 1.0e29);
  viscosity::irealvisc = 1;
  viscosity::shearparam = 0.02;
  EXPECT_DOUBLE_EQ(viscosity::dt_viscosity(1, 2, 3, 0.1, 0.5), 0.4 * 0.25 * 0.01 / 0.02);
}

TEST(PhysicalViscosity, UnknownChoiceStopsWithStatusOne) {
  options::set_default_options();
  viscosity::irealvisc = 4;
  testing_opts::unit_capture err(io::istderr);
  // The exception is caught by hand because its status is checked too, and ADD_FAILURE covers a
  // call that returns normally.
  try {
    viscosity::shearfunc(1, 0, 0, 1);
    ADD_FAILURE() << "no stop";
  } catch (const io::program_exit& e) {
    EXPECT_EQ(e.status, 1);
  }
  EXPECT_NE(err.str().find("invalid choice for physical viscosity"), std::string::npos);
}

// The choice is passed as an argument, so irealvisc plays no part. An unknown number such as 7 is
// only reported here, whereas shearfunc stops the run on one, and 0 writes nothing at all.
TEST(PhysicalViscosity, Report) {
  viscosity::shearparam = 0.1;
  struct info_case {
    int ivisc;
    std::string first;
  };
  const info_case cases[] = {
      {1, " Constant physical viscosity, nu =  1.000E-01\n"},
      {2, " Shakura-Sunyaev viscosity, alpha_SS =  1.000E-01\n"},
      {3, " Shakura-Sunyaev viscosity for binary systems, alpha_SS =  1.000E-01\n"},
      {7, " Unknown setting for physical viscosity, nu =  1.000E-01\n"},
  };
  for (const auto& c : cases) {
    const int ivisc = c.ivisc;
    // the velocity gradient is stored for every particle in this build
    EXPECT_EQ(testing_opts::written([ivisc](int iunit) { viscosity::viscinfo(ivisc, iunit); }), c.first + " (computed using two first derivatives)\n\n") << c.ivisc;
  }
  EXPECT_EQ(testing_opts::written([](int iunit) { viscosity::viscinfo(0, iunit); }), "");
}

}  // namespace
}  // namespace corvane
