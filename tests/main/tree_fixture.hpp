#pragma once
// A particle store with the tree arrays for the tree and neighbour tests: capacity n, gas
// particles placed by the test, the log captured, and the thread settings restored.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <random>
#include <sstream>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/kdtree.hpp"
#include "main/linklist.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/timestep.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/utils_summary.hpp"
#include "main/viscosity.hpp"
#include "setup/set_disc.hpp"

namespace corvane::testing {

// The settings the derivative and force loops read, back at their defaults: the options,
// timestep and viscosity defaults, no timestep bins, and an empty run summary.
inline void reset_loop_settings() {
  options::set_default_options();
  timestep::set_defaults_timestep();
  viscosity::set_defaults_viscosity();
  timestep_ind::nbinmax = 0;
  timestep_ind::ibinnow = 0;
  timestep_ind::istepfrac = 0;
  io_summary::summary_reset();
}

class TreeStore {
 public:
  std::ostringstream log;

  explicit TreeStore(int capacity, int nthreads = 0) {
    io::set_io_unit_numbers();
    fort::attach(6, &log);
    saved_threads_ = omp_get_max_threads();
    if (nthreads > 0) omp_set_num_threads(nthreads);
    memory::deallocate_memory();
    memory::allocate_memory(capacity);
    part::init_part();
    part::npartoftype.fill(0);
    part::massoftype.fill(0.0);
    saved_numthreads_ = kdtree::numthreads;
    saved_done_ = kdtree::done_init_kdtree;
    kdtree::done_init_kdtree = false;  // measure the thread count of this store
  }
  ~TreeStore() {
    memory::deallocate_memory();
    kdtree::numthreads = saved_numthreads_;
    kdtree::done_init_kdtree = saved_done_;
    omp_set_num_threads(saved_threads_);
    fort::detach(6);
  }
  TreeStore(const TreeStore&) = delete;
  TreeStore& operator=(const TreeStore&) = delete;

  // Particle i of type itype at (x, y, z) with smoothing length h.
  static void put(int i, double x, double y, double z, double h, int itype = part::igas) {
    part::xyzh(1, i) = x;
    part::xyzh(2, i) = y;
    part::xyzh(3, i) = z;
    part::xyzh(4, i) = h;
    part::set_particle_type(i, itype);
  }
  // np gas particles of mass 1/np, uniform in the unit cube, h for about 58 neighbours.
  static void uniform(int np, unsigned seed = 1) {
    std::mt19937_64 gen(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double h = 1.2 * std::cbrt(1.0 / np);
    for (int i = 1; i <= np; ++i) {
      const double x = u(gen), y = u(gen), z = u(gen);
      put(i, x, y, z, h);
    }
    set_counts(np);
  }
  // A thin disc of n gas particles about a unit central mass, from the disc placement.
  static void disc(int n) {
    int npart = n;
    double polyk = 0.0;
    part::hfact = 1.2;
    setdisc::set_disc(0, 0, npart, 1.0, 150.0, 1.0, 0.25, 0.05, part::massoftype(1), 1.2, part::xyzh, part::vxyzu,
                      polyk, {.disc_mass = 0.05, .writefile = false, .verbose = false});
    part::npart = npart;
    part::npartoftype(part::igas) = npart;
  }
  static void set_counts(int np, int itype = part::igas, double mass = -1.0) {
    part::npart = np;
    part::npartoftype(itype) = np;
    part::massoftype(itype) = mass > 0.0 ? mass : 1.0 / np;
  }
  static void build() {
    linklist::set_linklist(part::npart, part::npart, part::xyzh, part::vxyzu);
  }

 private:
  int saved_threads_ = 1;
  int saved_numthreads_ = 1;
  bool saved_done_ = false;
};

}  // namespace corvane::testing
