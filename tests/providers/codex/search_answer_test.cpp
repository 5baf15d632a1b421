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
#include "providers/kit/sort.hpp"
#include "records/message.hpp"
#include "records/message_filters.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace {
namespace fs = std::filesystem;
using kit::fixtures::FixtureHome;
using records::QuorelMessage;

// A small deterministic generator, so the store is the same on every run.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : s_(seed) {}
  std::uint64_t next() {
    s_ = s_ * 6364136223846793005ull + 1442695040888963407ull;
    return s_ >> 33;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  bool chance(unsigned percent) { return below(100) < percent; }

 private:
  std::uint64_t s_;
};

Json line_of(std::string_view type, Json payload, const std::string& timestamp) {
  Json line{{"type", type}, {"payload", std::move(payload)}};
  if (!timestamp.empty()) line["timestamp"] = timestamp;
  return line;
}

Json text_item(std::string_view role, std::string text) {
  return {{"type", "message"},
          {"role", role},
          {"content", {{{"type", role == "assistant" ? "output_text" : "input_text"}, {"text", std::move(text)}}}}};
}

// Words for the texts: "build" in most of them, "needle" in a few, a
// non-ASCII word now and then, in any letter case.
std::string words(Dice& dice) {
  static const char* const kFiller[] = {"the parser", "reads lines", "a test fails", "rename the module",
                                        "check the diff", "ошибка в строке", "the cache", "done"};
  std::string text = kFiller[dice.below(8)];
  if (dice.chance(70)) text += dice.chance(50) ? " build step" : " BUILD log";
  if (dice.chance(4)) text += dice.chance(50) ? " a Needle here" : " needle";
  if (dice.chance(10)) text += " ОШИБКА";
  text += " " + std::string(kFiller[dice.below(8)]);
  return text;
}

// Times with ties across rollouts, other offsets, a time in the payload,
// and some that do not parse or are missing.
std::string time_of(Dice& dice) {
  switch (dice.below(12)) {
    case 0: return "not a time";
    case 1: return "";
    case 2: return "2026-03-0" + std::to_string(1 + dice.below(3)) + "T10:00:00+02:00";
    default:
      return "2026-03-0" + std::to_string(1 + dice.below(3)) + "T" + std::to_string(10 + dice.below(3)) + ":0" +
             std::to_string(dice.below(3)) + ":00Z";
  }
}

std::vector<Json> rollout_lines(Dice& dice, int index, bool user_items) {
  std::vector<Json> lines;
  Json meta{{"id", "s-" + std::to_string(index)}};
  if (index % 7 != 3) meta["cwd"] = "/work/proj-" + std::to_string(index % 5);
  lines.push_back(line_of("session_meta", meta, "2026-03-01T09:00:00Z"));
  lines.push_back(line_of("turn_context", {{"model", "quorel-summit-4-8"}}, "2026-03-01T09:00:00Z"));
  const int turns = 2 + static_cast<int>(dice.below(6));
  for (int t = 0; t < turns; ++t) {
    const std::string call = "call-" + std::to_string(index) + "-" + std::to_string(t);
    if (user_items) lines.push_back(line_of("response_item", text_item("user", words(dice)), time_of(dice)));
    else lines.push_back(line_of("event_msg", {{"type", "user_message"}, {"message", words(dice)}}, time_of(dice)));
    if (dice.chance(30)) lines.push_back(line_of("response_item", text_item("developer", words(dice)), time_of(dice)));
    if (dice.chance(50))
      lines.push_back(line_of("response_item",
                              {{"type", "reasoning"}, {"summary", {{{"type", "summary_text"}, {"text", words(dice)}}}}},
                              time_of(dice)));
    Json args{{"command", {"bash", "-lc", words(dice)}}};
    Json call_item{{"type", "function_call"}, {"name", "shell"}, {"call_id", call}, {"arguments", args.dump()}};
    if (dice.chance(20)) call_item["created_at"] = time_of(dice);
    lines.push_back(line_of("response_item", call_item, time_of(dice)));
    lines.push_back(line_of("event_msg",
                            {{"type", "token_count"},
                             {"info", {{"total_token_usage", {{"input_tokens", 100 * (t + 1)}, {"output_tokens", 10 * (t + 1)}}}}}},
                            time_of(dice)));
    lines.push_back(line_of("response_item",
                            {{"type", "function_call_output"}, {"call_id", call}, {"output", Json{{"output", words(dice)}}.dump()}},
                            time_of(dice)));
    if (dice.chance(40))
      lines.push_back(line_of("event_msg", {{"type", "agent_reasoning"}, {"text", words(dice)}}, time_of(dice)));
    lines.push_back(line_of("response_item", text_item("assistant", words(dice)), time_of(dice)));
    if (dice.chance(50))
      lines.push_back(line_of("event_msg", {{"type", "agent_message"}, {"message", words(dice)}}, time_of(dice)));
    if (user_items && dice.chance(50))
      lines.push_back(line_of("event_msg", {{"type", "user_message"}, {"message", words(dice)}}, time_of(dice)));
    if (dice.chance(10))
      lines.push_back(line_of("event_msg", {{"type", "turn_aborted"}, {"reason", words(dice)}, {"turn_id", call}}, time_of(dice)));
    if (dice.chance(8)) lines.push_back(line_of("compacted", {{"message", words(dice)}}, time_of(dice)));
  }
  return lines;
}

std::string text_of(const std::vector<Json>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.dump() + "\n";
  return text;
}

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

// Lines whose words stand in the bytes only as JSON escapes: a letter
// written as \u escape, once or (inside tool arguments) twice, the Kelvin
// sign and "İ" as escapes and as themselves, and a line feed escape before
// letters, whose bytes then show words the text does not hold. Each line
// has a time of its own, and the newest are an item's own time or a
// repeated key, in the rollouts whose other lines are the oldest: a screen
// that missed a line, or a time bound that read the wrong time, would
// change the answer.
std::vector<std::string> escaped_lines(int index) {
  auto two = [](int n) { return (n < 10 ? "0" : "") + std::to_string(n); };
  auto time = [&](int day, int k) {
    return "2026-03-" + two(day) + "T" + two(10 + index / 5) + ":" + two(k) + ":" + two(index % 5) + "Z";
  };
  int k = 0;
  auto at = [&] { return R"({"timestamp":")" + time(4 + index % 5, k++) + R"(",)"; };
  const std::string user_item = R"("type":"response_item","payload":{"type":"message","role":"user","content":[{"type":"input_text","text":")";
  auto user = [&](std::string_view text) { return at() + user_item + std::string(text) + R"("}]}})"; };
  auto assistant = [&](std::string_view text) {
    return at() + R"("type":"response_item","payload":{"type":"message","role":"assistant","content":[{"type":"output_text","text":")" +
           std::string(text) + R"("}]}})";
  };
  auto prompt = [&](std::string_view text) {
    return at() + R"("type":"event_msg","payload":{"type":"user_message","message":")" + std::string(text) + R"("}})";
  };
  const std::string old_time = R"({"timestamp":"2026-03-01T08:00:00Z",)";
  const std::string call = "call-escaped-" + std::to_string(index);
  const std::vector<std::string> all = {
      user(R"(ne\u0065dle in the build)"),
      user(R"(\u004e\u0045EDLE)"),
      assistant(R"(N\u0065edle and \u212aey)"),
      user("the \xE2\x84\xAA" "ey to the build"),
      user(R"(\u0130D of the step)"),
      prompt("\xC4\xB0" "D given"),
      user(R"(line\nbuild and line\nneedle)"),
      at() + R"("type":"response_item","payload":{"type":"function_call","name":"shell","call_id":")" + call +
          R"(","arguments":"{\"command\":[\"bash\",\"-lc\",\"echo ne\\u0065dle \\u212aey\"]}"}})",
      at() + R"("type":"response_item","payload":{"type":"function_call_output","call_id":")" + call +
          R"(","output":"{\"output\":\"n\\u0065edle\\nbuild\"}"}})",
      old_time + user_item + R"(n\u0065edle \u212aey build"}],"created_at":")" + time(18 - 2 * (index % 5), 0) + R"("}})",
      old_time + user_item + R"(\u0130D ne\u0065dle build"}]},"timestamp":")" + time(28 - 2 * (index % 5), 1) + R"("})",
  };
  std::vector<std::string> some;
  for (std::size_t line = 0; line < all.size(); ++line)
    if ((index + line) % 3 != 0) some.push_back(all[line]);
  return some;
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

}  // namespace
}  // namespace lorevane::providers::codex
