#include "main/domain.hpp"

#include "main/io.hpp"

namespace corvane::domain {

bool i_belong(std::int64_t iparttot) { return iparttot % io::nprocs == io::id; }
bool i_belong_i4(std::int32_t iparttot) { return iparttot % io::nprocs == io::id; }
int assign_to_domain(int /*i*/, int id) { return id; }
void init_domains(int /*nprocs*/) {}

}  // namespace corvane::domain
