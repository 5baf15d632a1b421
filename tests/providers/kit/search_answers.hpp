#pragma once
// For the tests that hold a reader's screened search to converting every
// file of its store: both answers compared whole, message by message as
// JSON text.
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
  std::size_t at_least;  // hits there are at all
};

using SearchFn = std::function<std::vector<records::QuorelMessage>(std::string_view query, std::uint64_t limit)>;

// Each case at the limits 0, 1, 7 and 100000: `search` answers what
// `reference` answers, and the reference finds at least `at_least` hits
// when nothing limits it.
inline void expect_same_answers(const std::vector<SearchCase>& cases, const SearchFn& search,
                                const SearchFn& reference) {
  auto texts = [](const std::vector<records::QuorelMessage>& messages) {
    std::vector<std::string> out;
    for (const auto& m : messages) out.push_back(records::to_json(m).dump());
    return out;
  };
  for (const auto& c : cases) {
    EXPECT_GE(reference(c.query, 100000).size(), c.at_least) << c.query;
    for (std::uint64_t limit : {0, 1, 7, 100000})
      EXPECT_EQ(texts(search(c.query, limit)), texts(reference(c.query, limit)))
          << "query \"" << c.query << "\", limit " << limit;
  }
}

}  // namespace lorevane::providers::kit::fixtures
