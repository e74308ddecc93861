#pragma once
// A small particle store for the tests of the store operations: n slots allocated through the
// memory set-up, emptied with init_part, with the log captured.
#include <gtest/gtest.h>

#include <sstream>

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

}  // namespace corvane::testing
