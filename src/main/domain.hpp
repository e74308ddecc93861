#pragma once
// Which process owns a particle: particle numbers are dealt round-robin over the processes.
#include <cstdint>

namespace corvane::domain {

bool i_belong(std::int64_t iparttot);
bool i_belong_i4(std::int32_t iparttot);
int assign_to_domain(int i, int id);
void init_domains(int nprocs);

}  // namespace corvane::domain
