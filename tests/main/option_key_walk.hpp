#pragma once
// A walk over the key rows of an option block, checking each row against the block's own
// writer and reader: every row the writer should write is written once, with its comment;
// every line written reads back through the module's reader to the value written, each into
// its own row's variable; a block written whole reads back complete; the reset of the read
// count and of the defaults puts the block back as it started. A row with a missing piece
// fails the walk with the row's name.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <set>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "main/fort/fort.hpp"
#include "main/infile_utils.hpp"
#include "main/io.hpp"
#include "main/option_keys.hpp"
#include "option_block_testing.hpp"

namespace corvane::testing_opts {

// Every row's variable as the test found it, put back when it ends.
class kept_rows {
 public:
  explicit kept_rows(std::initializer_list<std::span<const infile_utils::option_key>> blocks) {
    for (const auto keys : blocks) {
      for (const infile_utils::option_key& k : keys) {
        std::visit([&](auto* p) { saved_.push_back([p, v = *p] { *p = v; }); }, k.var);
      }
    }
  }
  explicit kept_rows(std::span<const infile_utils::option_key> keys) : kept_rows({keys}) {}
  ~kept_rows() {
    for (auto& put_back : saved_) put_back();
  }
  kept_rows(const kept_rows&) = delete;
  kept_rows& operator=(const kept_rows&) = delete;

 private:
  std::vector<std::function<void()>> saved_;
};

struct key_block_case {
  const char* block = {};  // named in the failures
  std::span<const infile_utils::option_key> keys = {};
  // The block's writer for one choice, and the module's reader with its matched, complete and
  // status results.
  std::function<void(int iunit, int choice)> write = {};
  std::function<void(std::string_view, std::string_view, bool&, bool&, int&)> read = {};
  std::function<void()> reset_counts = {};
  std::function<void()> set_defaults = {};  // the module's own reset to defaults, if it has one
  std::vector<int> choices = {0};      // the choices the block is written for
  // Keys the writer writes that are not rows of this block (another module's keys in it).
  std::set<std::string> others = {};
};

// The value of a row's variable as a text that compares exactly.
inline std::string value_text(const infile_utils::option_key& k) {
  return std::visit(
      [](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::string>) {
          return *p;
        } else if constexpr (std::is_same_v<T, bool>) {
          return std::string(*p ? "T" : "F");
        } else {
          char buf[64];
          std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(*p));
          return std::string(buf);
        }
      },
      k.var);
}

// Sets a row's variable to a value no block holds, so that a read is seen to store.
inline void spoil(const infile_utils::option_key& k) {
  std::visit(
      [](auto* p) {
        using T = std::remove_pointer_t<decltype(p)>;
        if constexpr (std::is_same_v<T, std::string>) {
          *p = "spoilt";
        } else if constexpr (std::is_same_v<T, bool>) {
          *p = !*p;
        } else {
          *p = static_cast<T>(-12345);
        }
      },
      k.var);
}

inline bool unmatched_complete(const key_block_case& c) {
  bool imatch = true, igotall = false;
  int ierr = 0;
  c.read("no_such_key_anywhere", "0", imatch, igotall, ierr);
  EXPECT_FALSE(imatch) << c.block << " matched a key that is none of its rows";
  return igotall;
}

inline void walk_key_block(const key_block_case& c) {
  using infile_utils::option_key;
  const kept_rows kept(c.keys);  // the rows' variables as the walk found them
  unit_capture log(io::iprint);
  unit_capture err(io::istderr);
  std::set<std::string> names;
  for (const option_key& k : c.keys) {
    const std::string name(k.name);
    EXPECT_FALSE(name.empty()) << c.block << ": a row has no name";
    EXPECT_LE(name.size(), static_cast<std::size_t>(infile_utils::maxlen)) << c.block << ": " << name;
    EXPECT_FALSE(k.comment.empty()) << c.block << ": " << name << " has no comment";
    EXPECT_TRUE(names.insert(name).second) << c.block << ": " << name << " is two rows";
    EXPECT_TRUE(k.rule == infile_utils::written::always || k.condition != nullptr)
        << c.block << ": " << name << " is written on a condition it does not have";
  }
  // The rows' defaults are the module's.
  if (c.set_defaults) {
    c.set_defaults();
    for (const option_key& k : c.keys) {
      EXPECT_TRUE(infile_utils::at_default(k)) << c.block << ": " << k.name << " = " << value_text(k)
                                               << " after the module's reset, not the row's default";
    }
  }
  infile_utils::reset_keys(c.keys);
  c.reset_counts();
  const bool complete_at_start = unmatched_complete(c);

  for (const int choice : c.choices) {
    infile_utils::reset_keys(c.keys);
    const std::string text = written([&](int iunit) { c.write(iunit, choice); });
    // key and value of each option line as the file reader cuts them (a time becomes seconds)
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const std::string& l : lines_of(text)) {
      if (l.empty() || l[0] == '#' || l.find('=') == std::string::npos) continue;
      std::string key, value;
      int ierr_line = 0;
      infile_utils::read_inopt_from_line(l, key, value, ierr_line);
      EXPECT_EQ(ierr_line, 0) << c.block << ": " << l;
      pairs.emplace_back(fort::trim(key), value);
    }
    // Each row the rule writes is written once, with its comment.
    for (const option_key& k : c.keys) {
      int n = 0;
      for (const auto& [key, value] : pairs) n += key == k.name ? 1 : 0;
      const bool expected = infile_utils::is_written(k, choice);
      EXPECT_EQ(n, expected ? 1 : 0) << c.block << " for choice " << choice << ": " << k.name;
      if (expected) {
        EXPECT_NE(text.find(std::string("! ") + std::string(k.comment)), std::string::npos)
            << c.block << ": " << k.name << " written without its comment";
      }
    }
    // Every line read back stores the value written, in its own row's variable, and is not
    // refused: a row whose limits refuse its own default fails here.
    c.reset_counts();
    bool imatch = false, igotall = false;
    for (const auto& [key, value] : pairs) {
      const option_key* k = infile_utils::find_key(c.keys, key);
      if (k == nullptr) {
        EXPECT_TRUE(c.others.count(key) == 1) << c.block << " wrote " << key << ", which is none of its rows";
        continue;
      }
      const std::string before = value_text(*k);
      spoil(*k);
      int ierr = 0;
      imatch = false;
      try {
        c.read(key, value, imatch, igotall, ierr);
      } catch (const io::program_exit&) {
        ADD_FAILURE() << c.block << ": " << key << " = " << value << " as written is refused";
      }
      EXPECT_TRUE(imatch) << c.block << ": its reader does not take " << key;
      EXPECT_EQ(ierr, 0) << c.block << ": " << key << " = " << value;
      EXPECT_EQ(value_text(*k), before) << c.block << ": " << key << " = " << value << " did not read back";
    }
    if (!pairs.empty()) {
      EXPECT_TRUE(igotall) << c.block << " for choice " << choice << ": the block written whole reads back incomplete";
    }
    // The read count starts again from nothing.
    c.reset_counts();
    EXPECT_EQ(unmatched_complete(c), complete_at_start) << c.block << ": its read count is not reset";
  }
  infile_utils::reset_keys(c.keys);
  if (c.set_defaults) c.set_defaults();
  c.reset_counts();
}

}  // namespace corvane::testing_opts
