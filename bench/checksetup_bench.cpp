// Time to check a clean set of 1,000,000 gas particles: the set-up's default disc (R from 1 to
// 150 about a unit-mass sink at the origin, H/R = 0.05), G = 1, isothermal gas. Prints the
// best of several runs of the whole checker and of the coincident-particle search alone.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "main/checksetup.hpp"
#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/units.hpp"
#include "setup/set_disc.hpp"

// Builds one gas disc with a sink in the global particle store, then times the set-up checker on
// it again and again. Placement and the equation-of-state and sink settings come first, outside
// the timed part, because the checker takes no particle arguments and works from that shared
// state. Each repeat times the full check and then a separate coincident-particle search, and the
// smallest time of each is kept.
int main(int argc, char** argv) {
  using namespace corvane;
  const int n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int nrep = argc > 2 ? std::atoi(argv[2]) : 5;
  io::set_io_unit_numbers();
  memory::allocate_memory(n, {.part_only = true});
  options::set_default_options();
  part::init_part();
  units::set_units({.dist = physcon::au, .mass = physcon::solarm, .G = 1.0});

  std::ostringstream placement_log;
  fort::attach(6, &placement_log);
  // Passed to set_disc by reference, so the count is read back from here afterwards and not taken
  // from n.
  int npart = n;
  double polyk = 0.0;
  setdisc::disc_opts opts;
  opts.disc_mass = 0.05;
  opts.verbose = false;
  setdisc::set_disc(0, 0, npart, 1.0, 150.0, 1.0, 0.25, 0.05, part::massoftype(1), part::hfact,
                    part::xyzh, part::vxyzu, polyk, opts);
  part::npart = npart;
  part::npartoftype.fill(0);
  part::npartoftype(part::igas) = npart;
  for (int i = 1; i <= npart; ++i) part::iphase(i) = part::isetphase(part::igas, true);
  eos::polyk = polyk;
  eos::gamma = 1.0;
  eos::ieos = 1;
  part::nptmass = 1;
  part::xyzmh_ptmass(4, 1) = 1.0;
  part::xyzmh_ptmass(part::ihacc, 1) = 1.0;

  // The two minima are kept independently, so they can come from different repeats; with a repeat
  // count of 0 both stay at 1e30 and are printed so.
  double best_all = 1e30, best_pairs = 1e30;
  for (int rep = 0; rep < nrep; ++rep) {
    std::ostringstream out;
    fort::attach(6, &out);
    int nerror = 0, nwarn = 0;
    const auto t0 = std::chrono::steady_clock::now();
    checksetup::check_setup(nerror, nwarn);
    const auto t1 = std::chrono::steady_clock::now();
    int nbad = 0;
    checksetup::check_for_identical_positions(part::npart, part::xyzh, nbad);
    const auto t2 = std::chrono::steady_clock::now();
    // Detached before out goes out of scope at the end of the repeat, so unit 6 is not left
    // attached to a destroyed stream.
    fort::detach(6);
    const double dt_all = std::chrono::duration<double>(t1 - t0).count();
    const double dt_pairs = std::chrono::duration<double>(t2 - t1).count();
    best_all = dt_all < best_all ? dt_all : best_all;
    best_pairs = dt_pairs < best_pairs ? dt_pairs : best_pairs;
    std::printf("checked %d particles in %.4f s (coincident search %.4f s): %d errors, %d warnings\n",
                part::npart, dt_all, dt_pairs, nerror, nwarn);
    if (rep == 0 && (nerror != 0 || nwarn != 0)) std::printf("%s", out.str().c_str());
  }
  std::printf("best of %d: %.4f s (coincident search %.4f s)\n", nrep, best_all, best_pairs);
  return 0;
}
