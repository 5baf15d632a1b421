#pragma once
// Holds a reader's load of rollouts to the kit's reading of every line as a
// dynamic value, over odd rollouts of the seeded generator.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/codex_rollout.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/search_answers.hpp"
#include "records/message.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kit::fixtures {

using RolloutWrite = std::function<std::filesystem::path(int index, const std::string& text)>;
using RolloutLoad = std::function<Result<std::vector<records::QuorelMessage>>(const std::filesystem::path& file)>;

// `write` stores rollout `index` and gives its path; `load` reads it as the
// reader does. Its messages are those of the kit's reading of each line as
// a value, under the reader's id.
inline void expect_load_equals_values(std::uint64_t seed, int rollouts, std::string_view provider,
                                      const RolloutWrite& write, const RolloutLoad& load) {
  Dice dice(seed);
  for (int i = 0; i < rollouts; ++i) {
    const std::string text = odd_rollout(dice, i);
    const std::filesystem::path file = write(i, text);
    auto got = load(file);
    ASSERT_TRUE(got) << got.error();
    auto want = codex_rollout::parse_rollout_values(text, file);
    EXPECT_GT(want.size(), 20u) << i;
    for (auto& m : want) m.provider = std::string(provider);
    EXPECT_EQ(answer_texts(std::move(*got)), answer_texts(std::move(want))) << "rollout " << i;
  }
}

}  // namespace lorevane::providers::kit::fixtures
