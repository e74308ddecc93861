#pragma once
// Splits a file of sequential unformatted records by their 4-byte length markers, for
// tests that check the byte layout of dump files independently of the library's readers.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace corvane_test {

inline std::vector<std::string> records_of(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  const std::string all(std::istreambuf_iterator<char>(f), {});
  std::vector<std::string> recs;
  std::size_t pos = 0;
  while (pos + 8 <= all.size()) {
    std::uint32_t n = 0, m = 0;
    std::memcpy(&n, all.data() + pos, 4);
    if (pos + 8 + n > all.size()) break;
    std::memcpy(&m, all.data() + pos + 4 + n, 4);
    EXPECT_EQ(n, m) << "markers disagree at byte " << pos;
    recs.emplace_back(all.substr(pos + 4, n));
    pos += 8 + n;
  }
  EXPECT_EQ(pos, all.size()) << "bytes after the last whole record";
  return recs;
}

template <class T>
T value_at(const std::string& rec, std::size_t k) {
  T v{};
  std::memcpy(&v, rec.data() + k * sizeof(T), sizeof(T));
  return v;
}

}  // namespace corvane_test
