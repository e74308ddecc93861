/*
 * Checks index sorts that leave the keys in place and write a one-based permutation, so that
 * key[indx[p - 1] - 1] does not decrease with p. Small cases are compared with exact orders, large
 * ones through expect_sorted_permutation, which accepts any order among equal keys.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "main/sortutils.hpp"

namespace corvane {
namespace {

using I = std::vector<std::int32_t>;

void expect_sorted_permutation(const std::vector<double>& key, const I& indx, int n) {
  I seen(indx.begin(), indx.begin() + n);
  // The permutation check comes first because its fatal assertion leaves the helper before a bad
  // index can read outside key.
  std::sort(seen.begin(), seen.end());
  for (int p = 1; p <= n; ++p) ASSERT_EQ(seen[p - 1], p) << "not a permutation";
  for (int p = 1; p < n; ++p) ASSERT_LE(key[indx[p - 1] - 1], key[indx[p] - 1]) << "position " << p;
}

TEST(SortIndexx, SmallCasesAndUntouchedForEmpty) {
  I indx{9, 9, 9};
  sortutils::indexx(3, std::vector<double>{3, 1, 2}, indx);
  EXPECT_EQ(indx, (I{2, 3, 1}));
  I keep{7, 7};
  sortutils::indexx(0, std::vector<double>{}, keep);
  sortutils::indexx(-2, std::vector<double>{}, keep);
  EXPECT_EQ(keep, (I{7, 7}));
  I one{0};
  sortutils::indexx(1, std::vector<double>{5}, one);
  EXPECT_EQ(one, I{1});
  // Up to 7 entries only straight insertion runs: equal keys keep their order.
  I ins(7);
  // The key 0 sits at position 5, the ones at 2, 4, 7 and the twos at 1, 3, 6.
  sortutils::indexx(7, std::vector<double>{2, 1, 2, 1, 0, 2, 1}, ins);
  EXPECT_EQ(ins, (I{5, 2, 4, 7, 1, 3, 6}));
}

TEST(SortIndexx, AgainstBruteForceOnRandomAndOrderedKeys) {
  std::mt19937 gen(12345);
  std::uniform_int_distribution<int> few(0, 20);
  std::uniform_real_distribution<double> any(-1e3, 1e3);
  // A count of 8 is the smallest that goes beyond straight insertion.
  for (int n : {8, 9, 50, 1001, 20000}) {
    std::vector<double> a(n), b(n), asc(n), desc(n), flat(n, 1.0);
    for (int i = 0; i < n; ++i) {
      a[i] = any(gen);
      b[i] = few(gen);  // many equal keys
      asc[i] = i;
      desc[i] = n - i;
    }
    for (const auto* key : {&a, &b, &asc, &desc, &flat}) {
      I indx(n);
      sortutils::indexx(n, *key, indx);
      expect_sorted_permutation(*key, indx, n);
    }
  }
}

TEST(SortIndexxfunc, ParticlesByRadiusAndFromAChosenOrigin) {
  fort::cols<double, 4> xyzh(3);
  const double r[3] = {3, 1, 2};
  for (int i = 1; i <= 3; ++i) {
    xyzh(1, i) = 0;
    xyzh(2, i) = r[i - 1];
    xyzh(3, i) = 0;
    xyzh(4, i) = 0.1;
  }
  I indx(3);
  sortutils::indexxfunc(3, sortutils::r2func, xyzh, indx);
  EXPECT_EQ(indx, (I{2, 3, 1}));
  // Seen from (0, 3, 0), the points at y = 3, 1, 2 have squared distances 0, 4, 1, hence the order
  // 1, 3, 2.
  sortutils::set_r2func_origin(0, 3, 0);
  sortutils::indexxfunc(3, sortutils::r2func_origin, xyzh, indx);
  EXPECT_EQ(indx, (I{1, 3, 2}));
  // The origin persists between calls, so it is put back to zero for later users.
  sortutils::set_r2func_origin(0, 0, 0);

  std::mt19937 gen(7);
  std::normal_distribution<double> g;
  const int n = 5000;
  fort::cols<double, 4> p(n);
  std::vector<double> key(n);
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k <= 3; ++k) p(k, i) = g(gen);
    p(4, i) = 1;
    key[i - 1] = sortutils::r2func(p.col(i));
  }
  I big(n);
  sortutils::indexxfunc(n, sortutils::r2func, p, big);
  expect_sorted_permutation(key, big, n);
}

}  // namespace
}  // namespace corvane
