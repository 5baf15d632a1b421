#pragma once
// Rollout lines for the tests of the readers that read rollouts through the
// kit: a seeded generator of whole rollouts (user, developer and assistant
// items, prompts kept as events, reasoning, tool calls and their JSON
// outputs, token counts after the calls and some ahead of a turn's first
// one, aborted turns, compactions; times with ties, other offsets and some
// that do not parse) and lines whose words stand in the bytes only as JSON
// escapes.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "utils/json.hpp"

namespace lorevane::providers::kit::fixtures {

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

inline Json line_of(std::string_view type, Json payload, const std::string& timestamp) {
  Json line{{"type", type}, {"payload", std::move(payload)}};
  if (!timestamp.empty()) line["timestamp"] = timestamp;
  return line;
}

inline Json text_item(std::string_view role, std::string text) {
  return {{"type", "message"},
          {"role", role},
          {"content", {{{"type", role == "assistant" ? "output_text" : "input_text"}, {"text", std::move(text)}}}}};
}

// Words for the texts: "build" in most of them, "needle" in a few, a
// non-ASCII word now and then, in any letter case.
inline std::string words(Dice& dice) {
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
inline std::string time_of(Dice& dice) {
  switch (dice.below(12)) {
    case 0: return "not a time";
    case 1: return "";
    case 2: return "2026-03-0" + std::to_string(1 + dice.below(3)) + "T10:00:00+02:00";
    default:
      return "2026-03-0" + std::to_string(1 + dice.below(3)) + "T" + std::to_string(10 + dice.below(3)) + ":0" +
             std::to_string(dice.below(3)) + ":00Z";
  }
}

inline std::vector<Json> rollout_lines(Dice& dice, int index, bool user_items) {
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
    // Older rollouts count the turn's first request ahead of its reasoning.
    if (dice.chance(30))
      lines.push_back(line_of("event_msg",
                              {{"type", "token_count"},
                               {"info", {{"total_token_usage", {{"input_tokens", 100 * t + 50}, {"output_tokens", 10 * t + 5}}}}}},
                              time_of(dice)));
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

inline std::string text_of(const std::vector<Json>& lines) {
  std::string text;
  for (const auto& line : lines) text += line.dump() + "\n";
  return text;
}

// Lines whose words stand in the bytes only as JSON escapes: a letter
// written as \u escape, once or (inside tool arguments) twice, the Kelvin
// sign and "İ" as escapes and as themselves, and a line feed escape before
// letters, whose bytes then show words the text does not hold. Each line
// has a time of its own, and the newest are an item's own time or a
// repeated key, in the rollouts whose other lines are the oldest: a screen
// that missed a line, or a time bound that read the wrong time, would
// change the answer.
inline std::vector<std::string> escaped_lines(int index) {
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

}  // namespace lorevane::providers::kit::fixtures
