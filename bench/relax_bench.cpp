// Relaxation of a star of n particles (default 100,000) for a fixed number of iterations
// (default 10): a uniform sphere of unit mass and radius about a unit sink, isothermal, on
// the profile of the same sphere. Prints the wall time of the whole relaxation, and per
// iteration and per particle-iteration. The relaxation runs in a temporary directory; its
// dumps (the first and every fifth iteration) are part of the time.
//   build-rel/bench/relax_bench [n] [iterations]
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "main/eos.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/physcon.hpp"
#include "main/timestep.hpp"
#include "main/units.hpp"
#include "setup/relaxstar.hpp"
#include "setup/rho_profile.hpp"

int main(int argc, char** argv) {
  using namespace corvane;
  const int n = argc > 1 ? std::atoi(argv[1]) : 100000;
  const int nits = argc > 2 ? std::atoi(argv[2]) : 10;
  if (n < 100 || nits < 1) {
    std::fprintf(stderr, "usage: relax_bench [n >= 100] [iterations >= 1]\n");
    return 1;
  }
  const auto dir = std::filesystem::temp_directory_path() / ("relax_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const auto old = std::filesystem::current_path();
  std::filesystem::current_path(dir);

  std::ostringstream log;
  fort::attach(fort::stdout_unit, &log);
  io::set_io_unit_numbers();
  options::set_default_options();
  timestep::set_defaults_timestep();
  units::set_units({.dist = physcon::solarr, .mass = physcon::solarm, .G = 1.0});
  memory::allocate_memory(2 * n);
  part::init_part();
  eos::ieos = 1;
  eos::gamma = 1.0;
  eos::polyk = 0.05;
  part::hfact = 1.2;
  std::mt19937_64 gen(3);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  const double h = part::hfact * std::cbrt(4.18879 / n);
  for (int i = 1; i <= n;) {
    const double x = u(gen), y = u(gen), z = u(gen);
    if (x * x + y * y + z * z >= 1.0) continue;
    part::xyzh(1, i) = x;
    part::xyzh(2, i) = y;
    part::xyzh(3, i) = z;
    part::xyzh(4, i) = h;
    part::set_particle_type(i, part::igas);
    ++i;
  }
  part::npart = n;
  part::npartoftype(part::igas) = n;
  part::massoftype(part::igas) = 1.0 / n;
  part::nptmass = 1;
  part::xyzmh_ptmass(4, 1) = 1.0;
  part::xyzmh_ptmass(part::ihacc, 1) = 0.01;
  part::xyzmh_ptmass(part::ihsoft, 1) = 0.1;
  const int nt = 200;
  std::vector<double> r(nt), rho(nt), pr(nt);
  rho_profile::rho_uniform(nt, 1.0, 1.0, r, rho);
  for (int i = 0; i < nt; ++i) pr[i] = eos::polyk * rho[i];
  relaxstar::maxits = nits;

  const auto t0 = std::chrono::steady_clock::now();
  relaxstar::relax_star(nt, rho, pr, r, n, part::xyzh);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  fort::detach(fort::stdout_unit);
  std::filesystem::current_path(old);
  std::filesystem::remove_all(dir);
  std::printf("relax_star: %d particles, %d iterations, %d threads\n", n, nits,
              std::atoi(std::getenv("OMP_NUM_THREADS") ? std::getenv("OMP_NUM_THREADS") : "0"));
  std::printf("  whole relaxation   %10.3f s\n", wall);
  std::printf("  per iteration      %10.3f s\n", wall / nits);
  std::printf("  per particle-iter. %10.3e s\n", wall / nits / n);
  return 0;
}
