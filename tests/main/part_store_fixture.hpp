#pragma once
// A small particle store for the tests of the store operations: n slots allocated through the
// memory set-up, emptied with init_part, with the log captured.
#include <gtest/gtest.h>

#include <sstream>
#include <string_view>
#include <type_traits>
#include <vector>

#include "main/dim.hpp"
#include "main/fort/fort.hpp"
#include "main/io.hpp"
#include "main/memory.hpp"
#include "main/part.hpp"

namespace corvane::testing {

class SmallStore : public ::testing::Test {
 protected:
  static constexpr int capacity = 12;
  std::ostringstream log;

  void SetUp() override {
    io::set_io_unit_numbers();
    fort::attach(6, &log);
    memory::deallocate_memory();
    memory::allocate_memory(capacity, {.part_only = true});
    part::init_part();
    part::set_boundaries_to_active = true;
  }
  void TearDown() override {
    memory::deallocate_memory({.part_only = true});
    fort::detach(6);
  }

  // np live gas particles at x = i (y = z = 0), h = 0.1 i, v = -i; every slot's values of the
  // other stored arrays are set from its number so that moves can be traced.
  void place(int np) {
    part::npart = np;
    part::npartoftype.fill(0);
    part::npartoftype(part::igas) = np;
    for (int i = 1; i <= np; ++i) {
      part::xyzh(1, i) = i;
      part::xyzh(2, i) = 0.0;
      part::xyzh(3, i) = 0.0;
      part::xyzh(4, i) = 0.1 * i;
      for (int k = 1; k <= 3; ++k) part::vxyzu(k, i) = -i;
      part::set_particle_type(i, part::igas);
    }
  }
  static double h(int i) { return part::xyzh(4, i); }
  static double x(int i) { return part::xyzh(1, i); }
};

// Applies f(array, name) to every per-particle array stored in this build.
template <class F>
void each_particle_array(F&& f) {
  f(part::xyzh, "xyzh");
  f(part::xyzh_soa, "xyzh_soa");
  f(part::vxyzu, "vxyzu");
  f(part::fext, "fext");
  f(part::fxyzu, "fxyzu");
  f(part::vpred, "vpred");
  f(part::divcurlv, "divcurlv");
  f(part::dvdx, "dvdx");
  f(part::divcurlb, "divcurlb");
  f(part::gradh, "gradh");
  f(part::eos_vars, "eos_vars");
  f(part::tstop, "tstop");
  f(part::iphase, "iphase");
  f(part::iphase_soa, "iphase_soa");
  f(part::ibin, "ibin");
  f(part::ibin_old, "ibin_old");
  f(part::ibin_wake, "ibin_wake");
  f(part::dt_in, "dt_in");
  f(part::twas, "twas");
  f(part::iorig, "iorig");
  f(part::ibelong, "ibelong");
  f(part::ll, "ll");
}

// Value k of particle i in an array of the store, and the number of values per particle.
template <class A>
auto& at(A& a, int k, int i) {
  if constexpr (requires { A::ncomp; }) {
    return a(k, i);
  } else if constexpr (requires { a.size1(); }) {
    return a(i, k);  // particle index first
  } else {
    (void)k;
    return a(i);
  }
}
template <class A>
int ncomp(const A& a) {
  if constexpr (requires { A::ncomp; }) {
    return A::ncomp;
  } else if constexpr (requires { a.size1(); }) {
    return static_cast<int>(a.size2());
  } else {
    return 1;
  }
}

// Marks slots 1..np of every array for which use(name) holds: a(k, i) = 10 i + k.
template <class Use>
void mark_slots(int np, Use use) {
  each_particle_array([&](auto& a, std::string_view name) {
    if (!use(name)) return;
    for (int i = 1; i <= np; ++i)
      for (int k = 1; k <= ncomp(a); ++k)
        at(a, k, i) = static_cast<std::remove_reference_t<decltype(at(a, k, i))>>(10 * i + k);
  });
}

// Checks that slot i of every array for which use(name) holds carries the mark of slot
// origin[i-1].
template <class Use>
void expect_marks(const std::vector<int>& origin, Use use) {
  each_particle_array([&](auto& a, std::string_view name) {
    if (!use(name)) return;
    for (int i = 1; i <= static_cast<int>(origin.size()); ++i)
      for (int k = 1; k <= ncomp(a); ++k)
        EXPECT_EQ(static_cast<double>(at(a, k, i)), 10.0 * origin[i - 1] + k) << name << "(" << k << ", " << i << ")";
  });
}

}  // namespace corvane::testing
