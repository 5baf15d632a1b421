#pragma once
// The check of a reader whose search passes over the files whose bytes
// cannot give a hit: for each query, at each limit, the hits are those that
// converting every file gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "records/message.hpp"

namespace lorevane::providers::kit::fixtures {

struct SearchCase {
  std::string query;
  std::size_t at_least;  // hits there are at all, so that the store shows the case
};

// Hits as their JSON texts, in order.
using HitTexts = std::vector<std::string>;
inline HitTexts hit_texts(const std::vector<records::QuorelMessage>& hits) {
  HitTexts out;
  for (const auto& m : hits) out.push_back(records::to_json(m).dump());
  return out;
}

// The words of lines that hold them only as escapes: a letter as a \u
// escape (once, and twice in "twofold"), the Kelvin sign and "İ", a line
// feed escape; with a non-ASCII word, words no file holds and the empty
// query. The counts suit about forty files of a few turns each.
inline std::vector<SearchCase> escaped_word_cases() {
  return {{"needle", 40},      {"NEEDLE", 40},      {"build", 100},     {"key", 20},
          {"\xE2\x84\xAA" "EY", 20}, {"\xC4\xB0" "D", 20}, {"ошибка", 10},     {"twofold", 10},
          {"tw\\u006ffold", 0}, {"line\nbuild", 10}, {"\\u0065", 0},      {"absent-word", 0},
          {"", 200}};
}

// Most of `lines`, each ended by a line feed: every fourth one left out,
// starting at a place of the file's own.
inline std::string most_lines(const std::vector<std::string>& lines, int index) {
  std::string text;
  for (std::size_t line = 0; line < lines.size(); ++line)
    if ((static_cast<std::size_t>(index) + line) % 4 != 0) text += lines[line] + "\n";
  return text;
}

using SearchFn = std::function<HitTexts(std::string_view query, std::uint64_t limit)>;

inline void expect_search_equals_converting_all(const std::vector<SearchCase>& cases, const SearchFn& search,
                                                const SearchFn& converting_all) {
  for (const auto& c : cases) {
    EXPECT_GE(converting_all(c.query, 100000).size(), c.at_least) << c.query;
    for (std::uint64_t limit : {0, 1, 7, 100000})
      EXPECT_EQ(search(c.query, limit), converting_all(c.query, limit)) << "query \"" << c.query << "\", limit " << limit;
  }
}

}  // namespace lorevane::providers::kit::fixtures
