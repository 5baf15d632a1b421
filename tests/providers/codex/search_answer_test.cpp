// The Codex search's answer held to the plainest reading of it: every
// rollout of the walk converted in full, its messages that hold the query
// kept, filtered, put in their rank groups, each group sorted newest first
// (stably, in the walk's order) and the groups joined up to the limit.
// Whatever the search spares (screening, conversions of lines that cannot
// enter the answer), its answer must be this one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "providers/codex/codex.hpp"
#include "providers/codex/search.hpp"
#include "providers/codex/store.hpp"
#include "providers/kit/fixture_home.hpp"
#include "providers/kit/rollout_lines.hpp"
#include "providers/kit/sort.hpp"
#include "records/message.hpp"
#include "records/message_filters.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using namespace kit::fixtures;
using records::QuorelMessage;

// Live rollouts in dated folders, a tenth archived, some compressed, and
// some with a compressed twin beside the plain one, which the walk passes
// over; its text holds hits the plain one lacks, so reading it would show.
struct Store {
  FixtureHome h;
  Store() {
    Dice dice(77);
    for (int i = 0; i < 64; ++i) {
      const std::string name = "rollout-2026-03-01T09-00-" + std::to_string(10 + i) + "-" + std::to_string(i);
      const fs::path folder = i % 10 == 9 ? fs::path(".codex/archived_sessions")
                                          : fs::path(".codex/sessions/2026/03") / ("0" + std::to_string(1 + i % 3));
      std::string text = text_of(rollout_lines(dice, i, i % 6 != 5));
      // Lines whose message's time is not the one their bytes start with:
      // a time of the item's own, a repeated key (the last one counts), and
      // the key spelled with an escape.
      const std::string user = R"("type":"response_item","payload":{"type":"message","role":"user","content":[)"
                               R"({"type":"input_text","text":"late needle build ошибка )" + std::to_string(i) + R"("}])";
      if (i % 9 == 4)
        text += R"({"timestamp":"2026-03-01T08:00:00Z",)" + user + R"(,"created_at":"2026-03-0)" +
                std::to_string(4 + i % 3) + "T10:00:00Z\"}}\n";
      if (i % 11 == 6)
        text += R"({"timestamp":"2026-03-01T08:00:00Z",)" + user + R"(},"timestamp":"2026-03-0)" +
                std::to_string(4 + i % 2) + "T11:00:00Z\"}\n";
      if (i % 13 == 7)
        text += R"({"timestamp":"2026-03-01T08:00:00Z",)" + user + R"(},"\u0074imestamp":"2026-03-0)" +
                std::to_string(4 + i % 2) + "T12:00:00Z\"}\n";
      if (i % 8 == 2) {
        h.zstd(folder / (name + ".jsonl.zst"), text);
      } else {
        h.write(folder / (name + ".jsonl"), text);
        if (i % 8 == 5) {
          std::vector<Json> twin = rollout_lines(dice, i, true);
          twin.push_back(line_of("response_item", text_item("user", "twin needle build"), "2026-03-09T10:00:00Z"));
          h.zstd(folder / (name + ".jsonl.zst"), text_of(twin));
        }
      }
    }
  }
};

std::size_t group_of(const QuorelMessage& m, std::string_view lowered) {
  if (!records::message_text_contains(m, lowered)) return 3;
  return m.type == "user" ? 0 : m.type == "assistant" ? 1 : 2;
}

// The answer converting everything gives.
std::vector<QuorelMessage> full_answer(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                       const records::SearchFilters& filters) {
  const std::string lowered = utils::to_lower_unicode(query);
  std::vector<fs::path> rollouts;
  const auto dirs = session_dirs(ctx);
  for (const auto& dir : *dirs)
    for (auto& file : walk_rollouts(dir))
      if (is_rollout_file(file)) rollouts.push_back(std::move(file));
  std::vector<QuorelMessage> groups[4];
  for (const auto& file : rollouts) {
    if (!rollout_matches_query(file, lowered)) continue;
    auto messages = load_messages(ctx, file.string());
    if (!messages) continue;
    auto hits = select_search_hits(std::move(messages).value(), lowered);
    for (auto& hit : hits) hit.project_name = rollout_project_name(file);
    for (auto& hit : records::filter_messages_by_filters(std::move(hits), filters))
      groups[group_of(hit, lowered)].push_back(std::move(hit));
  }
  std::vector<QuorelMessage> out;
  for (auto& group : groups) {
    kit::sort_newest_first_by_instant(group, [](const QuorelMessage& m) -> const std::string& { return m.timestamp; });
    for (auto& m : group)
      if (out.size() < limit) out.push_back(std::move(m));
  }
  return out;
}

std::vector<std::string> dumped(const std::vector<QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(records::to_json(m).dump());
  return out;
}

TEST(CodexSearchAnswer, EqualsConvertingEveryRollout) {
  Store store;
  const auto ctx = store.h.context();
  records::SearchFilters assistants;
  assistants.message_type = "assistant";
  struct Case {
    std::string query;
    records::SearchFilters filters;
    std::size_t at_least;  // hits there are at all: the limits cut where it matters
  };
  const std::vector<Case> cases = {
      {"needle", {}, 20}, {"Build", {}, 600}, {"", {}, 1000}, {"ошибка", {}, 200}, {"build", assistants, 300},
      {"absent-word", {}, 0},
  };
  for (const auto& c : cases) {
    // The groups are joined before the cut, so every limit's answer is the
    // start of the whole one.
    const auto everything = dumped(full_answer(ctx, c.query, 100000, c.filters));
    EXPECT_GE(everything.size(), c.at_least) << c.query;
    for (std::uint64_t limit : {1, 250, 10000}) {
      const std::vector<std::string> expected(everything.begin(),
                                              everything.begin() + std::min<std::size_t>(limit, everything.size()));
      for (std::size_t threads : {1, 8}) {
        auto hits = search(ctx, c.query, limit, c.filters, threads);
        ASSERT_TRUE(hits) << hits.error();
        EXPECT_EQ(dumped(*hits), expected) << "query \"" << c.query << "\", limit " << limit << ", threads " << threads;
      }
    }
  }
}

TEST(CodexSearchAnswer, EscapedWordsEqualConvertingEveryRollout) {
  FixtureHome h;
  Dice dice(91);
  // Every seventh archived; every fourth compressed, and some plain ones
  // with a compressed twin holding one more hit, which the walk passes over.
  auto place = [](int i, std::string_view extension) {
    const fs::path folder =
        i % 7 == 6 ? fs::path(".codex/archived_sessions") : fs::path(".codex/sessions/2026/03/0" + std::to_string(2 + i % 2));
    return folder / ("rollout-2026-03-02T10-00-" + std::to_string(10 + i) + "-e" + std::to_string(i) + std::string(extension));
  };
  for (int i = 0; i < 48; ++i) {
    std::string text = text_of(rollout_lines(dice, i, i % 6 != 5));
    for (const auto& line : escaped_lines(i)) text += line + "\n";
    if (i % 4 == 1) {
      h.zstd(place(i, ".jsonl.zst"), text);
      continue;
    }
    h.write(place(i, ".jsonl"), text);
    if (i % 8 == 2) h.zstd(place(i, ".jsonl.zst"), text + escaped_lines(i + 1).front() + "\n");
  }
  const auto ctx = h.context();
  struct Case {
    std::string query;
    std::size_t at_least;
  };
  const std::vector<Case> cases = {
      {"needle", 60}, {"NEEDLE", 60}, {"build", 400}, {"key", 20}, {"nbuild", 0}, {"\xC4\xB0" "D", 20}, {"ed", 60},
  };
  for (const auto& c : cases) {
    const auto everything = dumped(full_answer(ctx, c.query, 100000, {}));
    EXPECT_GE(everything.size(), c.at_least) << c.query;
    for (std::uint64_t limit : {1, 250, 10000}) {
      const std::vector<std::string> expected(everything.begin(),
                                              everything.begin() + std::min<std::size_t>(limit, everything.size()));
      for (std::size_t threads : {1, 8}) {
        auto hits = search(ctx, c.query, limit, {}, threads);
        ASSERT_TRUE(hits) << hits.error();
        EXPECT_EQ(dumped(*hits), expected) << "query \"" << c.query << "\", limit " << limit << ", threads " << threads;
      }
    }
  }
}

// The session folders reached through links (the Codex home a link, and
// below it the live folder a link of its own): the rollouts are read where
// the links lead, and the answer is the one the plain store gives.
TEST(CodexSearchAnswer, SessionFoldersBehindLinksGiveTheSameAnswer) {
  Store store;
  FixtureHome linked;
  linked.link("moved/sessions", store.h.at(".codex/sessions"));
  linked.link("moved/archived_sessions", store.h.at(".codex/archived_sessions"));
  linked.link("codex-home", linked.at("moved"));
  linked.set_env("CODEX_HOME", linked.at("codex-home").string());
  const auto plain = store.h.context();
  const auto through_links = linked.context();
  for (const std::string query : {"needle", "Build", ""}) {
    const auto expected = dumped(full_answer(plain, query, 250, {}));
    ASSERT_FALSE(expected.empty()) << query;
    for (std::size_t threads : {1, 8}) {
      auto hits = search(through_links, query, 250, {}, threads);
      ASSERT_TRUE(hits) << hits.error();
      EXPECT_EQ(dumped(*hits), expected) << "query \"" << query << "\", threads " << threads;
    }
  }
}

}  // namespace
}  // namespace lorevane::providers::codex
