// The dust-method check of the set-up: one-fluid particles whose Epstein stopping time exceeds
// h/cs are counted per species, more than 10% of them switch the one-fluid method to two
// fluid with an advice block, and IFORCE_DUST_METHOD=yes keeps the method.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>

#include "main/dust.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "setup/set_dust_options.hpp"

namespace corvane {
namespace {

namespace sdo = set_dust_options;

class DustMethodCheck : public ::testing::Test {
 protected:
  static constexpr int n = 100;
  static constexpr double pmass = 1.0e-9;
  static constexpr double f = 0.01;  // dust fraction of every particle
  std::ostringstream log;
  double hfact_was = 0.0, polyk_was = 0.0, gamma_was = 0.0;
  int ieos_was = 0;

  void SetUp() override {
    io::set_io_unit_numbers();
    options::set_default_options();
    units::set_units({});
    sdo::set_dust_default_options();
    unsetenv("IFORCE_DUST_METHOD");
    hfact_was = part::hfact;
    ieos_was = eos::ieos;
    polyk_was = eos::polyk;
    gamma_was = eos::gamma;
    memory::deallocate_memory();
    memory::allocate_memory(n, {.part_only = true});
    part::init_part();
    part::dustfrac.allocate(n);  // one-fluid dust is not stored in this build
    part::npart = n;
    part::ndusttypes = 1;
    part::massoftype.fill(0.0);
    part::massoftype(part::igas) = pmass;
    part::hfact = 1.2;
    eos::ieos = 1;
    eos::polyk = 1.0;  // cs = 1
    eos::gamma = 1.0;
    dust::idrag = 1;
    // a grain size giving the Epstein stopping time 0.1 at h = 1, so that ts = 0.1 h^3:
    // below h/cs for h = 1, above it for h = 4
    const double rho1 = pmass * part::hfact * part::hfact * part::hfact;
    part::graindens(1) = 3.0;
    part::grainsize(1) = 0.1 * std::sqrt(8.0 / (physcon::pi * eos::gamma)) * rho1 / part::graindens(1);
    for (int i = 1; i <= n; ++i) {
      part::xyzh(1, i) = 1.0;
      part::xyzh(4, i) = 1.0;
      part::dustfrac(1, i) = f;
      part::set_particle_type(i, part::igas);
    }
    options::use_dustfrac = true;
    sdo::ndusttypesinp = 1;
    fort::attach(6, &log);
  }
  void TearDown() override {
    fort::detach(6);
    unsetenv("IFORCE_DUST_METHOD");
    options::use_dustfrac = false;
    part::dustfrac.deallocate();
    memory::deallocate_memory({.part_only = true});
    part::npart = 0;
    part::hfact = hfact_was;
    eos::ieos = ieos_was;
    eos::polyk = polyk_was;
    eos::gamma = gamma_was;
    part::ndusttypes = 0;
    part::grainsize.fill(0.0);
    part::graindens.fill(0.0);
    sdo::set_dust_default_options();
  }
};

TEST_F(DustMethodCheck, ShareOfLooselyCoupledParticlesDecidesTheMethod) {
  // the closed form the counts rest on: ts = rho_s s / (sqrt(8/(pi gamma)) cs rho)
  {
    int ierr = 0;
    dust::init_drag(ierr);
    double ts = 0.0;
    int iregime = 0;
    const double rho = part::rhoh(4.0, pmass);
    dust::get_ts(1, 1, part::grainsize(1), part::graindens(1), (1.0 - f) * rho, f * rho, 1.0, 0.0, ts, iregime);
    ASSERT_EQ(iregime, dust::iregime_epstein);
    ASSERT_NEAR(ts, 6.4, 1e-9);
  }
  struct method_case {
    const char* name;
    int nloose;        // particles with h = 4, whose stopping time exceeds h/cs
    int naccreted;     // particles with h < 0, which have no h/cs to compare with
    const char* force; // IFORCE_DUST_METHOD, or none
    int method_in;
    int method_out;
    bool changed;
    bool advice;
  };
  const method_case cases[] = {
      {"ten per cent keeps the method", 10, 0, nullptr, 1, 1, false, false},
      {"eleven per cent switches to two fluid", 11, 0, nullptr, 1, 2, true, true},
      {"two fluid is advised but kept", 11, 0, nullptr, 2, 2, false, true},
      {"accreted particles are not counted", 0, 20, nullptr, 1, 1, false, false},
      {"accreted and loose particles", 11, 20, nullptr, 1, 2, true, true},
      {"forced", 100, 0, "yes", 1, 1, false, false},
      {"forced with trailing blanks", 100, 0, "yes  ", 1, 1, false, false},
      {"not forced by more characters", 100, 0, "yesno", 1, 2, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int i = 1; i <= n; ++i) part::xyzh(4, i) = 1.0;
    for (int i = 1; i <= c.nloose; ++i) part::xyzh(4, i) = 4.0;
    for (int i = 1; i <= c.naccreted; ++i) part::xyzh(4, n + 1 - i) = -1.0;
    if (c.force) {
      setenv("IFORCE_DUST_METHOD", c.force, 1);
    } else {
      unsetenv("IFORCE_DUST_METHOD");
    }
    log.str("");
    int method = c.method_in;
    bool changed = !c.changed;
    sdo::check_dust_method(method, changed);
    EXPECT_EQ(method, c.method_out);
    EXPECT_EQ(changed, c.changed);
    EXPECT_EQ(log.str().find("WARNING! More than 10% of particles") != std::string::npos, c.advice) << log.str();
    if (c.advice && c.nloose == 11) {
      EXPECT_NE(log.str().find("     Particles for grainsize( 1) not satisfying the condition:  11.%"),
                std::string::npos)
          << log.str();
    }
  }
}

TEST_F(DustMethodCheck, NoOneFluidDustExaminesNothing) {
  options::use_dustfrac = false;
  for (int i = 1; i <= n; ++i) part::xyzh(4, i) = 4.0;
  int method = 1;
  bool changed = true;
  sdo::check_dust_method(method, changed);
  EXPECT_EQ(method, 1);
  EXPECT_FALSE(changed);
  EXPECT_EQ(log.str(), "");
}

}  // namespace
}  // namespace corvane
