#pragma once
// The check of a search that passes over files whose bytes cannot give a
// hit: for every query and limit, its answer is the one that converting
// every file of the walk gives.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/rollout_lines.hpp"
#include "records/message.hpp"

namespace lorevane::providers::kit::fixtures {

struct SearchCase {
  std::string query;
  std::size_t at_least;  // hits there are at all
};

using SearchFn = std::function<std::vector<records::QuorelMessage>(std::string_view query, std::uint64_t limit)>;

// The messages as their answers' JSON texts, in order.
inline std::vector<std::string> answer_texts(std::vector<records::QuorelMessage> messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(records::to_json(m).dump());
  return out;
}

// For each case: the reference finds at least `at_least` hits without a
// limit, and under each limit the search answers as the reference does.
inline void expect_same_answers(const std::vector<SearchCase>& cases, std::initializer_list<std::uint64_t> limits,
                                const SearchFn& search, const SearchFn& reference) {
  for (const auto& c : cases) {
    EXPECT_GE(reference(c.query, 100000).size(), c.at_least) << c.query;
    for (std::uint64_t limit : limits)
      EXPECT_EQ(answer_texts(search(c.query, limit)), answer_texts(reference(c.query, limit)))
          << "query \"" << c.query << "\", limit " << limit;
  }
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

// About three in five of `lines`, drawn for file `index`: each file a draw
// of its own, so that no word comes only with another.
inline std::vector<std::string> drawn_lines(const std::vector<std::string>& lines, int index) {
  Dice pick(static_cast<std::uint64_t>(index) + 1);
  std::vector<std::string> some;
  for (const auto& line : lines)
    if (pick.chance(60)) some.push_back(line);
  return some;
}

// The texts of the `files` files of a seeded store: what `generated`
// writes for each, and for most of them the lines `escaped` gives after
// it; the rest hold only what the generator writes, so that a screen has
// files to pass over.
inline std::vector<std::string> seeded_texts(int files, std::uint64_t seed,
                                             const std::function<std::string(Dice&, int)>& generated,
                                             const std::function<std::vector<std::string>(int)>& escaped) {
  Dice dice(seed);
  std::vector<std::string> out;
  for (int i = 0; i < files; ++i) {
    std::string text = generated(dice, i);
    if (i % 3 != 2)
      for (const auto& line : escaped(i)) text += line + "\n";
    out.push_back(std::move(text));
  }
  return out;
}

// Most of `lines`, each ended by a line feed: every fourth one left out,
// starting at a place of the file's own.
inline std::string most_lines(const std::vector<std::string>& lines, int index) {
  std::string text;
  for (std::size_t line = 0; line < lines.size(); ++line)
    if ((static_cast<std::size_t>(index) + line) % 4 != 0) text += lines[line] + "\n";
  return text;
}

}  // namespace lorevane::providers::kit::fixtures
