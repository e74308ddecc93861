// The dump of a disc set-up read back through the library's own reader gives back what the
// set-up placed: every particle and sink value bit for bit, the counts, masses and units.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"
#include "main/units.hpp"
#include "setup/setup_disc_driver.hpp"
#include "setup_job_place.hpp"
#include "setup_test_text.hpp"

#include <unistd.h>

namespace fs = std::filesystem;
using namespace corvane;

namespace {

// A binary with a circumbinary disc, small enough to be quick.
constexpr const char* job_setup = R"(# input file for disc setup routine
                  np =        3000    ! number of gas particles
           dist_unit =          au    ! distance unit (e.g. au,pc,kpc,0.1pc)
           mass_unit =      solarm    ! mass unit (e.g. solarm,jupiterm,earthm)
            icentral =           1    ! use sink particles or external potential (0=potential,1=sinks)
              nsinks =           2    ! number of sinks
             ibinary =           0    ! binary orbit (0=bound,1=unbound [flyby])
                  m1 =       1.000    ! primary mass
                  m2 =       0.200    ! secondary mass
            binary_a =         10.    ! binary semi-major axis
            binary_e =       0.100    ! binary eccentricity
            binary_i =       0.000    ! i, inclination (deg)
            binary_O =       0.000    ! Omega, PA of ascending node (deg)
            binary_w =        270.    ! w, argument of periapsis (deg)
            binary_f =        180.    ! f, initial true anomaly (deg,180=apastron)
               accr1 =       1.000    ! primary accretion radius
               accr2 =       0.500    ! secondary accretion radius
      use_binarydisc =           T    ! setup circumbinary disc
     use_primarydisc =           F    ! setup circumprimary disc
   use_secondarydisc =           F    ! setup circumsecondary disc
       isetgasbinary =           0    ! how to set gas density profile
     itapergasbinary =           F    ! exponentially taper the outer disc profile
    ismoothgasbinary =           F    ! smooth inner disc
         iwarpbinary =           F    ! warp disc
          R_inbinary =         25.    ! inner radius
         R_refbinary =         25.    ! reference radius
         R_outbinary =        125.    ! outer radius
        disc_mbinary =       0.050    ! disc mass
        pindexbinary =       1.000    ! p index
        qindexbinary =       0.250    ! q index
       posanglbinary =       0.000    ! position angle (deg)
          inclbinary =      10.000    ! inclination (deg)
           H_Rbinary =       0.050    ! H/R at R=R_ref
             alphaSS =       0.005    ! desired alphaSS
          setplanets =           0    ! add planets? (0=no,1=yes)
             norbits =         100    ! maximum number of binary orbits
              deltat =       0.100    ! output interval as fraction of orbital period
)";

}  // namespace

// The set-up, the writer and the reader all work on the same globals in part, eos and units. The
// test therefore copies those values out, dumps them, overwrites the globals and lets the reader
// refill them before comparing. The order of these stages matters: a copy taken after the wipe
// would compare the reader with nothing.
TEST(SetupDumpRoundTrip, ReaderGivesBackWhatTheSetupPlaced) {
  // Declared first so that the relative names below, job.setup and job_00000.tmp, land in the
  // temporary folder.
  const setup_test::work_dir wd("setupdump");
  // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
  // file before place_job has setpart look for it under the prefix "job".
  std::ofstream("job.setup") << job_setup;

  // Unit 6 stays attached to this local stream when place_job returns, so log has to live until
  // the detach below.
  std::ostringstream log;
  double time = setup_test::place_job(log);
  // The job asks for 3000 particles. This lower bound keeps the later loops from passing over an
  // empty or nearly empty set.
  ASSERT_GT(part::npart, 2000);
  ASSERT_EQ(part::nptmass, 2);

  const int npart = part::npart;
  const std::vector<double> xyzh(part::xyzh.data(), part::xyzh.data() + 4L * npart);
  const std::vector<double> vxyz(part::vxyzu.data(), part::vxyzu.data() + 3L * npart);
  // Sinks are stored as 17 values each, so two of them give 34 values here and 6 velocity
  // components in the next copy.
  const std::vector<double> sinks(part::xyzmh_ptmass.data(), part::xyzmh_ptmass.data() + 17L * 2);
  const std::vector<double> vsinks(part::vxyz_ptmass.data(), part::vxyz_ptmass.data() + 3L * 2);
  const auto npartoftype = part::npartoftype;
  const auto massoftype = part::massoftype;
  const double polyk = eos::polyk, udist = units::udist, umass = units::umass, utime = units::utime;

  readwrite_dumps::init_readwrite_dumps();
  readwrite_dumps::write_fulldump(time, "job_00000.tmp", {.ntotal = npart});

  // forget everything, then read the dump back
  part::init_part();
  // Zeroed so that values left over from the set-up cannot satisfy the comparisons if the reader
  // fails to fill these arrays.
  part::xyzh.fill(0.0);
  part::vxyzu.fill(0.0);
  eos::polyk = 0.0;
  units::set_units();
  ASSERT_NE(readwrite_dumps::read_dump, nullptr);
  // Starting values differ from the expected 0.0, 1.2 and 0, so an output the reader never sets
  // makes the test fail.
  double tfile = -1.0, hfactfile = 0.0;
  int ierr = -1;
  readwrite_dumps::read_dump("job_00000.tmp", tfile, hfactfile, io::idisk1, io::iprint, 0, 1, ierr, {});
  // Detached before the next assertion, because a failing ASSERT returns at once and would leave
  // unit 6 pointing at a destroyed stream.
  fort::detach(6);
  ASSERT_EQ(ierr, 0) << log.str();

  EXPECT_EQ(tfile, 0.0);
  // Exact equality holds only if the factor kept double precision: 1.2 passed through a 4-byte
  // real would return as about 1.20000005.
  EXPECT_EQ(hfactfile, 1.2);
  EXPECT_EQ(part::npart, npart);
  EXPECT_EQ(part::nptmass, 2);
  for (int t = 1; t <= 8; ++t) {
    EXPECT_EQ(part::npartoftype(t), npartoftype(t)) << t;
    EXPECT_EQ(part::massoftype(t), massoftype(t)) << t;
  }
  EXPECT_EQ(eos::polyk, polyk);
  EXPECT_EQ(units::udist, udist);
  EXPECT_EQ(units::umass, umass);
  EXPECT_EQ(units::utime, utime);
  // positions are 8-byte reals in the dump, smoothing lengths 4-byte reals
  int ndiff[4] = {0, 0, 0, 0};
  // k runs over the flat array, four values per particle: k = 7 gives 7 % 4 = 3, the smoothing
  // length of the second particle.
  for (long k = 0; k < 4L * npart; ++k) {
    double expected = xyzh[static_cast<std::size_t>(k)];
    // Rounds the expected value as the file does; 0.1, for example, comes back as about
    // 0.10000000149.
    if (k % 4 == 3) expected = static_cast<double>(static_cast<float>(expected));
    // Differences are counted per component, so a broken dump reports a few totals instead of
    // thousands of failures.
    if (expected != part::xyzh.data()[k]) ++ndiff[k % 4];
  }
  EXPECT_EQ(ndiff[0] + ndiff[1] + ndiff[2], 0) << "positions";
  EXPECT_EQ(ndiff[3], 0) << "smoothing lengths";
  // The saved copy sets the length compared, and the test is exact, with no tolerance.
  EXPECT_TRUE(std::equal(vxyz.begin(), vxyz.end(), part::vxyzu.data()));
  EXPECT_TRUE(std::equal(sinks.begin(), sinks.end(), part::xyzmh_ptmass.data()));
  EXPECT_TRUE(std::equal(vsinks.begin(), vsinks.end(), part::vxyz_ptmass.data()));

  memory::deallocate_memory();
}
