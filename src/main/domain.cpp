#include "main/domain.hpp"

#include "main/io.hpp"

namespace corvane::domain {

int assign_to_domain(int /*i*/, int id) { return id; }
void init_domains(int /*nprocs*/) {}

}  // namespace corvane::domain
