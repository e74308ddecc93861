// The threaded loops of the leapfrog step and of its sub-steps against the thread count: the
// start of the bins, the kicks, the drift (plain or in sub-steps with sinks, a central object,
// a binary potential, a velocity-dependent force and damping), the smoothing-length
// prediction, the corrector with its wake-ups (in one pass and in a repeated one) and the
// accretion by the sinks and the central objects give the same particles and sinks bit for
// bit with one thread and with several.
#include <gtest/gtest.h>
#include <omp.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "main/damping.hpp"
#include "main/extern_binary.hpp"
#include "main/externalforces.hpp"
#include "main/omputils.hpp"
#include "main/options.hpp"
#include "main/part.hpp"
#include "main/ptmass.hpp"
#include "main/step_lf_global.hpp"
#include "main/timestep.hpp"
#include "main/utils_indtimesteps.hpp"
#include "main/utils_summary.hpp"
#include "tree_fixture.hpp"

namespace corvane {
namespace {

namespace ef = externalforces;

// A stand-in derivative evaluation, serial and fixed: the accelerations depend on the
// positions and on the predicted velocities, so that both reach the result.
void stand_in_derivs(int /*icall*/, int npart, int /*nactive*/, double /*time*/, double dt, double& dtnew) {
  for (int i = 1; i <= npart; ++i) {
    for (int k = 1; k <= 3; ++k) part::fxyzu(k, i) = -part::xyzh(k, i) * (1.0 + 0.1 * part::vpred(k, i));
  }
  dtnew = dt;
}
// the same, with a velocity test that fails after the first evaluation and passes after the
// second: the corrector pass is made twice
void stand_in_derivs_then_pass(int icall, int npart, int nactive, double time, double dt, double& dtnew) {
  stand_in_derivs(icall, npart, nactive, time, dt, dtnew);
  if (icall == 2) timestep::tolv = 1e-2;
}

struct step_case {
  const char* name;
  int iexternalforce;
  int nsinks;
  int idamp;
  bool repeat = false;  // the corrector pass is repeated once
};

class StepThreads : public ::testing::Test {
 protected:
  static constexpr int np = 3000;
  static constexpr std::int8_t nbinmax = 3;
  static constexpr double dtmax = 0.04;  // bin 3 steps by dtmax / 8
  testing::TreeStore store{np};

  void SetUp() override {
    reset();
    omputils::init_omp();
  }
  void TearDown() override { reset(); }
  static void reset() {
    testing::reset_loop_settings();
    ptmass::set_defaults_ptmass();
    ef::set_defaults_externalforces();
    extern_binary::set_defaults_externbinary();
    damping::damp = 0.0;
    io::iverbose = 0;
    part::nptmass = 0;
  }

  // Gas about the origin on near-circular orbits, with boundary and dust particles, a dead
  // and an accreted one, bins 1 to 3 with some particles not due and some asked to wake,
  // and the sinks of the case.
  static void place(const step_case& c) {
    reset();
    options::iexternalforce = c.iexternalforce;
    options::idamp = c.idamp;
    damping::damp = c.idamp > 0 ? 0.3 : 0.0;
    ef::accradius1_hard = 0.1;
    extern_binary::accradius1 = 0.15;  // soft radius of the central object; star 1 of the binary
    extern_binary::accradius2 = 0.12;
    // totals carried from before: each addition rounds, so that its order shows
    extern_binary::accretedmass1 = 0.1;
    extern_binary::accretedmass2 = 0.3;
    ef::update_externalforce(c.iexternalforce, 0.0, 0.0);
    timestep::c_force = 0.25;
    timestep::tolv = c.repeat ? 0.0 : 1e-2;
    timestep_ind::nbinmax = nbinmax;
    std::mt19937_64 gen(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    part::npartoftype.fill(0);
    for (int i = 1; i <= np; ++i) {
      const double r = 0.05 + 1.2 * u(gen), phi = 6.283185307179586 * u(gen), z = 0.05 * (u(gen) - 0.5);
      const double vk = 1.0 / std::sqrt(r);
      const int itype = i % 50 == 0 ? part::iboundary : i % 37 == 0 ? part::idust : part::igas;
      testing::TreeStore::put(i, r * std::cos(phi), r * std::sin(phi), z, 0.02 + 0.03 * u(gen), itype);
      part::npartoftype(itype) += 1;
      part::vxyzu(1, i) = -vk * std::sin(phi) + 0.05 * (u(gen) - 0.5);
      part::vxyzu(2, i) = vk * std::cos(phi);
      part::vxyzu(3, i) = 0.02 * (u(gen) - 0.5);
      for (int k = 1; k <= 3; ++k) {
        part::fxyzu(k, i) = -part::xyzh(k, i) / (r * r * r);
        part::fext(k, i) = 0.0;
      }
      part::divcurlv(part::idivv, i) = static_cast<float>(u(gen) - 0.5);
      part::eos_vars(part::ics, i) = 0.1;
    }
    part::npart = np;
    part::massoftype(part::igas) = 1e-5;
    part::massoftype(part::iboundary) = 1e-5;
    part::massoftype(part::idust) = 3e-6;
    part::xyzh(4, 7) = 0.0;     // dead
    part::xyzh(4, 11) = -0.03;  // accreted earlier
    step_lf_global::init_step(np, 0.0, dtmax);
    for (int i = 1; i <= np; ++i) {
      if (i % 5 == 0) part::ibin(i) = 1;  // in the middle of their longer steps: not due
      if (i % 5 == 0) part::iphase(i) = part::isetphase(part::iamtype(part::iphase(i)), false);
      if (i % 10 == 0) part::ibin_wake(i) = 3;
      part::twas(i) = 0.5 * timestep_ind::get_dt(dtmax, part::ibin(i));
    }
    const double xs[3] = {0.5, -0.4, 0.1}, ys[3] = {0.0, 0.3, -0.7}, ms[3] = {0.05, 0.03, 0.02};
    part::nptmass = c.nsinks;
    for (int n = 1; n <= c.nsinks; ++n) {
      for (int k = 1; k <= part::nsinkproperties; ++k) part::xyzmh_ptmass(k, n) = 0.0;
      const double r = std::hypot(xs[n - 1], ys[n - 1]), vk = 1.0 / std::sqrt(r);
      part::xyzmh_ptmass(1, n) = xs[n - 1];
      part::xyzmh_ptmass(2, n) = ys[n - 1];
      part::xyzmh_ptmass(4, n) = ms[n - 1];
      part::xyzmh_ptmass(part::ihacc, n) = 0.1;
      part::vxyz_ptmass(1, n) = -vk * ys[n - 1] / r;
      part::vxyz_ptmass(2, n) = vk * xs[n - 1] / r;
      part::vxyz_ptmass(3, n) = 0.0;
      for (int k = 1; k <= 4; ++k) part::fxyz_ptmass(k, n) = 0.0;
    }
  }

  // Two steps of bin 3 from the placed set on nthreads threads: every per-particle value the
  // step writes, the sinks, the accreted totals of the binary and the sub-step length.
  static std::vector<double> run(const step_case& c, int nthreads) {
    place(c);
    omp_set_num_threads(nthreads);
    const double dtsph = timestep_ind::get_dt(dtmax, nbinmax);
    double dtextforce = 0.2 * dtsph, dtnew = 0.0;
    for (int n = 0; n < 2; ++n) {
      step_lf_global::step(np, np, n * dtsph, dtsph, dtextforce, dtnew,
                           {.derivs = c.repeat ? stand_in_derivs_then_pass : stand_in_derivs});
    }
    extern_binary::add_held_accreted_mass();
    std::vector<double> out;
    for (int i = 1; i <= np; ++i) {
      for (int k = 1; k <= 4; ++k) out.push_back(part::xyzh(k, i));
      for (int k = 1; k <= 3; ++k) {
        out.push_back(part::vxyzu(k, i));
        out.push_back(part::vpred(k, i));
        out.push_back(part::fext(k, i));
      }
      out.push_back(part::twas(i));
      out.push_back(part::ibin(i));
      out.push_back(part::ibin_old(i));
      out.push_back(part::ibin_wake(i));
      out.push_back(part::iphase(i));
    }
    for (int n = 1; n <= c.nsinks; ++n) {
      for (int k = 1; k <= part::nsinkproperties; ++k) out.push_back(part::xyzmh_ptmass(k, n));
      for (int k = 1; k <= 3; ++k) out.push_back(part::vxyz_ptmass(k, n));
      for (int k = 1; k <= 4; ++k) out.push_back(part::fxyz_ptmass(k, n));
    }
    out.push_back(extern_binary::accretedmass1);
    out.push_back(extern_binary::accretedmass2);
    out.push_back(dtextforce);
    return out;
  }
  static int accreted() {
    int n = 0;
    for (int i = 1; i <= np; ++i) n += part::xyzh(4, i) < 0.0 ? 1 : 0;
    return n;
  }
};

TEST_F(StepThreads, StepsDoNotDependOnTheThreadCount) {
  const step_case cases[] = {
      {"drift without sub-steps", 0, 0, 0},
      {"three sinks", 0, 3, 0},
      {"central star and two sinks", ef::iext_star, 2, 0},
      {"binary potential", ef::iext_binary, 0, 0},
      {"Lense-Thirring force, damping and a sink", ef::iext_lensethirring, 1, 1},
      {"a repeated corrector pass", ef::iext_star, 1, 0, true},
  };
  for (const step_case& c : cases) {
    const std::vector<double> one = run(c, 1);
    const int naccreted = accreted();
    // the first step of the repeating case makes two corrector passes, the second one
    EXPECT_EQ(io_summary::iosum_nstep(io_summary::iosumtvi), c.repeat ? 1 : 0) << c.name;
    // the cases with sinks or a central object take gas, the others only the one taken before
    if (c.nsinks > 0 || c.iexternalforce != 0) {
      EXPECT_GT(naccreted, 1) << c.name;
    } else {
      EXPECT_EQ(naccreted, 1) << c.name;
    }
    if (c.iexternalforce == ef::iext_binary) {
      EXPECT_GT(extern_binary::accretedmass1, 0.0) << c.name;
      EXPECT_GT(extern_binary::accretedmass2, 0.0) << c.name;
    }
    for (const int nt : {4, 8}) {
      const std::vector<double> other = run(c, nt);
      ASSERT_EQ(other.size(), one.size());
      std::size_t ndiff = 0, first = other.size();
      for (std::size_t k = 0; k < one.size(); ++k) {
        if (std::memcmp(&one[k], &other[k], sizeof(double)) != 0) {
          ++ndiff;
          if (first == other.size()) first = k;
        }
      }
      EXPECT_EQ(ndiff, 0u) << c.name << ", " << nt << " threads: first difference at value " << first;
    }
  }
}

}  // namespace
}  // namespace corvane
