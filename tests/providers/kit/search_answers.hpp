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

}  // namespace lorevane::providers::kit::fixtures
