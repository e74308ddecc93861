// The disc is placed for the force the run will feel. The set-up's own dump and .in, read
// back and stepped through the library's step driver as a program of its own would, keep the
// gas on its orbits: the mean radial speed across the disc stays a small fraction of the
// Keplerian speed about the potential's mass, for a point mass and for the binary potential
// (total mass 1 and separation 1 in code units, whatever m1 and m2 are). A disc placed for
// the wrong central mass falls in or flies out at once: for m1 = m2 = 1 read as the sum 2 its
// gas is sqrt(2) too fast and the mean radial speed reaches some 60 per cent in these steps,
// against about 1 per cent for the point mass.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

#include "main/eos.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"
#include "main/readwrite_infile.hpp"
#include "main/stepdriver.hpp"
#include "main/units.hpp"
#include "setup/setup_disc_driver.hpp"
#include "setup_job_place.hpp"
#include "setup_test_text.hpp"

using namespace corvane;

namespace {

// A thin disc from R = 4 to 12 about the potential given by the central lines.
std::string job_setup(const std::string& central) {
  return "                  np =        1000    ! number of gas particles\n"
         "           dist_unit =          au    ! distance unit (e.g. au,pc,kpc,0.1pc)\n"
         "           mass_unit =      solarm    ! mass unit (e.g. solarm,jupiterm,earthm)\n"
         "            icentral =           0    ! use sink particles or external potential (0=potential,1=sinks)\n" +
         central +
         "             isetgas =           0    ! how to set gas density profile\n"
         "           itapergas =           F    ! exponentially taper the outer disc profile\n"
         "          ismoothgas =           F    ! smooth inner disc\n"
         "               iwarp =           F    ! warp disc\n"
         "                R_in =          4.    ! inner radius\n"
         "               R_ref =          4.    ! reference radius\n"
         "               R_out =         12.    ! outer radius\n"
         "              disc_m =       0.001    ! disc mass\n"
         "              pindex =       1.000    ! p index\n"
         "              qindex =       0.250    ! q index\n"
         "             posangl =       0.000    ! position angle (deg)\n"
         "                incl =       0.000    ! inclination (deg)\n"
         "                 H_R =       0.050    ! H/R at R=R_ref\n"
         "             alphaSS =       0.005    ! desired alphaSS\n"
         "          setplanets =           0    ! add planets? (0=no,1=yes)\n"
         "             norbits =         100    ! maximum number of orbits at outer disc\n"
         "              deltat =       0.100    ! output interval as fraction of orbital period\n";
}

// Places the job and writes its dump and .in as the set-up tool does, then reads them back
// and takes nsteps steps as a program of the library does; returns the mean of v_R / v_K over
// the gas between R = 5 and 10, with v_K = sqrt(1/R) for the unit mass in code units.
double mean_radial_speed(const std::string& setup_text, int nsteps) {
  std::ofstream("job.setup") << setup_text;
  // each job starts from the potentials' defaults, as a new run of the tool does
  externalforces::set_defaults_externalforces();
  extern_binary::set_defaults_externbinary();
  std::ostringstream log;
  double time = setup_test::place_job(log);
  EXPECT_EQ(part::npart, 1000) << log.str();
  readwrite_dumps::init_readwrite_dumps();
  readwrite_dumps::write_fulldump(time, "job_00000.tmp", {.ntotal = part::npart});
  readwrite_infile::write_infile("job.in", "job01.log", "job01.ev", "job_00000.tmp", io::iwritein, io::iprint);

  // a program of its own: nothing of the set-up's memory is used
  memory::deallocate_memory();
  units::set_units();
  memory::allocate_memory(20000);
  options::set_default_options();
  part::init_part();
  std::string logfile, evfile, dumpfile;
  readwrite_infile::read_infile("job.in", logfile, evfile, dumpfile);
  readwrite_dumps::init_readwrite_dumps();
  double hfactfile = 0.0;
  int ierr = 0;
  readwrite_dumps::read_dump(dumpfile, time, hfactfile, io::idisk1, io::iprint, io::id, io::nprocs, ierr, {});
  EXPECT_EQ(ierr, 0) << log.str();
  stepdriver::run_state state;
  state.time = time;
  stepdriver::init_run(state, logfile, dumpfile);
  stepdriver::run_steps(state, nsteps);
  stepdriver::finish_run();

  double sum = 0.0;
  int n = 0;
  for (int i = 1; i <= part::npart; ++i) {
    if (!(part::xyzh(4, i) > 0.0)) continue;
    const double x = part::xyzh(1, i), y = part::xyzh(2, i);
    const double r = std::hypot(x, y);
    if (r < 5.0 || r > 10.0) continue;
    const double vr = (x * part::vxyzu(1, i) + y * part::vxyzu(2, i)) / r;
    sum += vr / std::sqrt(1.0 / r);
    ++n;
  }
  EXPECT_GT(n, 300);
  memory::deallocate_memory();
  fort::detach(6);
  return sum / n;
}

}  // namespace

TEST(PotentialDiscOrbit, SteppedDumpKeepsTheGasOnItsOrbitsAboutThePotentialsMass) {
  const struct {
    const char* name;
    std::string central;
  } cases[] = {
      {"point mass",
       "          ipotential =           1    ! potential\n"
       "                  m1 =       1.000    ! star mass\n"
       "               accr1 =       1.000    ! star accretion radius\n"},
      {"binary potential, equal masses",
       "          ipotential =           2    ! potential\n"
       "                  m1 =       1.000    ! primary mass\n"
       "                  m2 =       1.000    ! secondary mass\n"
       "               accr1 =       0.100    ! primary accretion radius\n"
       "               accr2 =       0.100    ! secondary accretion radius\n"
       "       surface_force =           F    ! model m1 as planet with surface\n"},
      {"binary potential, mass ratio 1/4",
       "          ipotential =           2    ! potential\n"
       "                  m1 =       4.000    ! primary mass\n"
       "                  m2 =       1.000    ! secondary mass\n"
       "               accr1 =       0.100    ! primary accretion radius\n"
       "               accr2 =       0.100    ! secondary accretion radius\n"
       "       surface_force =           F    ! model m1 as planet with surface\n"},
  };
  const setup_test::work_dir wd("potential_disc_orbit");
  // the point mass sets the level: what pressure, viscosity and the disc's edges give a disc
  // of 1000 particles over these steps (about a quarter of an orbit at R = 7)
  const double level = std::fabs(mean_radial_speed(job_setup(cases[0].central), 40));
  EXPECT_LT(level, 0.05);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const double vr = mean_radial_speed(job_setup(c.central), 40);
    // the binary's quadrupole adds little at R >= 5 separations
    EXPECT_LT(std::fabs(vr), 2.0 * level + 0.005) << vr << " against the point mass's " << level;
  }
}
