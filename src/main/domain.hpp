#pragma once
// Which process owns a particle: particle numbers are dealt round-robin over the processes.
#include <cstdint>

#include "main/io.hpp"

namespace corvane::domain {

// Inline, since the placement asks for every particle: one process owns them all without a
// division.
inline bool i_belong(std::int64_t iparttot) {
  return io::nprocs == 1 ? io::id == 0 : iparttot % io::nprocs == io::id;
}
inline bool i_belong_i4(std::int32_t iparttot) {
  return io::nprocs == 1 ? io::id == 0 : iparttot % io::nprocs == io::id;
}
int assign_to_domain(int i, int id);
void init_domains(int nprocs);

}  // namespace corvane::domain
