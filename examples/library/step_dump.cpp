// Reads a set-up's runtime input file and the dump it names, prepares the run and takes a
// number of steps of the step driver, printing after the start and after every step the
// time, the total mass, the linear and angular momentum and the total energy (code units).
//
//   step_dump <prefix>.in [nsteps]
//
// The calls are the ones every program that evolves a dump with the library makes, in this
// order.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "main/dim.hpp"
#include "main/energies.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/readwrite_dumps.hpp"
#include "main/readwrite_infile.hpp"
#include "main/stepdriver.hpp"
#include "main/units.hpp"

namespace cv = corvane;

namespace {

void print_conserved(int step, double t) {
  cv::energies::compute_energies(t);
  std::printf("%6d %22.15e %22.15e %22.15e %22.15e %22.15e %22.15e %22.15e\n", step, t, cv::energies::mtot,
              cv::energies::xmom, cv::energies::ymom, cv::energies::zmom, cv::energies::angtot,
              cv::energies::etot);
}

int run(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: step_dump <prefix>.in [nsteps]\n");
    return 2;
  }
  const std::string infile = argv[1];
  const int nsteps = argc > 2 ? std::atoi(argv[2]) : 10;

  cv::io::set_io_unit_numbers();
  cv::units::set_units();
  cv::memory::allocate_memory(cv::dim::maxp_hard);
  cv::options::set_default_options();
  cv::part::init_part();
  std::string logfile, evfile, dumpfile;
  cv::readwrite_infile::read_infile(infile, logfile, evfile, dumpfile);

  cv::readwrite_dumps::init_readwrite_dumps();
  double time = 0.0, hfactfile = 0.0;
  int ierr = 0;
  cv::readwrite_dumps::read_dump(dumpfile, time, hfactfile, cv::io::idisk1, cv::io::iprint, cv::io::id, cv::io::nprocs,
                                 ierr, {});
  if (ierr != 0) {
    std::fprintf(stderr, "step_dump: could not read %s (error %d)\n", dumpfile.c_str(), ierr);
    return 1;
  }

  cv::stepdriver::run_state state;
  state.time = time;
  cv::stepdriver::init_run(state, logfile, dumpfile);
  std::printf("# step time mass px py pz angmom etot\n");
  print_conserved(0, state.time);
  for (int n = 1; n <= nsteps; ++n) {
    cv::stepdriver::run_steps(state, 1);
    print_conserved(n, state.time);
  }
  cv::stepdriver::finish_run();
  cv::memory::deallocate_memory();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Idle OpenMP workers would otherwise spin between the parallel loops of every step and
  // take the cores from the threads still working (the runtime fixes its wait policy when
  // it is loaded, so this restarts the program once with OMP_WAIT_POLICY=passive).
  cv::omputils::wait_passively_when_idle(argv);
  try {
    return run(argc, argv);
  } catch (const cv::io::program_exit& e) {
    cv::fort::flush_all();
    return e.status;
  }
}
