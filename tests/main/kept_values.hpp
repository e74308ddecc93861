#pragma once
// Module variables saved when a test starts and put back when it ends, for the modules whose
// values (options converted in place, tables and grids built on initialisation) have no
// setter of their own.
#include <tuple>

namespace corvane::testing_util {

template <class... T>
class kept_values {
 public:
  explicit kept_values(T&... vars) : vars_(vars...), saved_(vars...) {}
  ~kept_values() { vars_ = saved_; }
  kept_values(const kept_values&) = delete;
  kept_values& operator=(const kept_values&) = delete;

 private:
  std::tuple<T&...> vars_;
  std::tuple<T...> saved_;
};

}  // namespace corvane::testing_util
