// Preloaded into corvanesetup by the out-of-memory test: a request of operator new for
// exactly $FAIL_NEW_BYTES bytes fails with std::bad_alloc, as it would when the memory is
// exhausted; every other request is served by malloc.
#include <cstdlib>
#include <new>

namespace {
std::size_t failing_size() {
  const char* s = std::getenv("FAIL_NEW_BYTES");
  return s != nullptr ? static_cast<std::size_t>(std::strtoull(s, nullptr, 10)) : 0;
}
}  // namespace

void* operator new(std::size_t n) {
  static const std::size_t fail = failing_size();
  if (fail != 0 && n == fail) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
