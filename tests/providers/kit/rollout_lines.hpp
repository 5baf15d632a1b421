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

// Lines of odd shapes, for holding a reading of the lines to another:
// missing and repeated keys, values of the wrong kind, every item and event
// kind the conversion knows with its optional parts, values passed on as
// they stand (keys out of order, nested, empty), numbers the fast parser
// refuses, nesting deeper than it takes, and lines that are no record.
inline std::vector<std::string> odd_lines(int index) {
  const std::string call = "call-odd-" + std::to_string(index);
  const std::string at = R"({"timestamp":"2026-03-05T10:00:0)" + std::to_string(index % 10) + R"(Z",)";
  auto item = [&](const std::string& payload) { return at + R"("type":"response_item","payload":)" + payload + "}"; };
  auto event = [&](const std::string& payload) { return at + R"("type":"event_msg","payload":)" + payload + "}"; };
  auto nested = [](int depth) { return std::string(depth, '[') + "1" + std::string(depth, ']'); };
  return {
      item(R"({"type":"message"})"),
      item(R"({"type":"message","role":7,"content":"not a list"})"),
      item(R"({"type":"message","role":"user","role":"assistant","content":[{"type":"output_text","text":"the second role"}]})"),
      item(R"({"type":"message","role":"assistant","content":[7,{"type":"refusal"},{"type":"refusal","refusal":"no"},{"type":"input_image","image_url":""},{"type":"input_image","image_url":"file:///work/app/shot.png"},{"type":"text"},{"text":"no kind"}]})"),
      item(R"({"type":"message","role":"developer","content":[]})"),
      item(R"({"type":"reasoning","summary":"not a list","content":[{"type":"reasoning_text","text":"first"},{"type":"other","text":"x"},{"type":"reasoning_text","text":"second"}]})"),
      item(R"({"type":"reasoning","summary":[{"text":""},{"text":""}]})"),
      item(R"({"type":"reasoning"})"),
      item(R"({"type":"function_call","name":"exec_command","call_id":")" + call + R"(a","arguments":"{\"cmd\":[\"ls\",7,\"-la\"],\"workdir\":\"/w\",\"a\":2}"})"),
      item(R"({"type":"function_call","name":"shell","call_id":")" + call + R"(b","arguments":{"z":{"y":1,"x":[{"q":1,"p":2}]},"command":"echo"}})"),
      item(R"({"type":"function_call","arguments":"not json"})"),
      item(R"({"type":"function_call","name":"write_stdin","arguments":7,"call_id":7})"),
      item(R"({"type":"function_call_output","call_id":")" + call + R"(a","output":{"z":1,"a":{"d":[1,{"c":2,"b":3}]}}})"),
      item(R"({"type":"function_call_output","call_id":")" + call + R"(b","output":"Exit code: 0\nOutput:\nthe listing"})"),
      item(R"({"type":"function_call_output","call_id":"nowhere","output":"{\"output\":{\"k\":2,\"j\":1}}"})"),
      item(R"({"type":"function_call_output"})"),
      item(R"({"type":"custom_tool_call","name":"apply_patch","input":"*** Begin Patch"})"),
      item(R"({"type":"custom_tool_call","name":"apply_patch","input":7,"id":"own-id"})"),
      item(R"({"type":"custom_tool_call","input":{"b":[],"a":{},"c":null}})"),
      item(R"({"type":"custom_tool_call","name":"t","call_id":")" + call + R"(c","input":[3,{"y":1,"x":2}]})"),
      item(R"({"type":"custom_tool_call_output","call_id":")" + call + R"(c","output":["a",{"y":1,"x":2}]})"),
      item(R"({"type":"local_shell_call","call_id":")" + call + R"(d","action":{"command":["git",3,"status"]}})"),
      item(R"({"type":"local_shell_call","action":{"command":"pwd"}})"),
      item(R"({"type":"local_shell_call","action":"none"})"),
      item(R"({"type":"web_search_call","id":"ws-1","action":{"type":"search","query":"the build","queries":["a",{"b":2,"a":1}]}})"),
      item(R"({"type":"web_search_call","action":{"pattern":"p","url":"u"}})"),
      item(R"({"type":"web_search_call","action":[1]})"),
      item(R"({"type":"unknown_kind","id":"u"})"),
      item(R"({"type":7})"),
      item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"Ünïcödé \u00e9 \ud83d\ude00 and a tab\t"}],"created_at":7})"),
      // A number no double holds, and one no 64-bit integer holds: the fast
      // parser refuses the line, the longer way reads it.
      item(R"({"type":"custom_tool_call","name":"n","input":{"big":1e400,"small":-1e-400,"wide":18446744073709551617}})"),
      event(R"({"type":"token_count","info":{"total_token_usage":{"input_tokens":18446744073709551617,"output_tokens":5}}})"),
      event(R"({"type":"token_count","info":{"last_token_usage":{"input_tokens":-4,"output_tokens":1.0},"total_token_usage":{"input_tokens":"7"}}})"),
      event(R"({"type":"token_count","info":{"last_token_usage":{"input_tokens":4294967297,"output_tokens":9,"cached_input_tokens":3}},"service_tier":7})"),
      item(R"({"type":"message","role":"assistant","content":[{"type":"output_text","text":"counted"}]})"),
      event(R"({"type":"token_count","info":{"total_token_usage":{"input_tokens":9000000000,"output_tokens":40,"cached_input_tokens":-1}},"usage":{"service_tier":"flex"}})"),
      event(R"({"type":"token_count","serviceTier":"priority","info":{"total_token_usage":{"input_tokens":9000000100,"output_tokens":60}}})"),
      event(R"({"type":"user_message","message":"with images","images":["data:image/png;base64,iVBORw0KGgo=",7,"data:text/plain;base64,aGk=","not a data address"]})"),
      event(R"({"type":"user_message","message":""})"),
      event(R"({"type":"agent_reasoning","text":" \u00a0\n"})"),
      event(R"({"type":"agent_reasoning","text":"  thought  "})"),
      event(R"({"type":"task_started","turn_id":7})"),
      event(R"({"type":"task_complete"})"),
      event(R"({"type":"turn_aborted","reason":7,"turn_id":"t-1"})"),
      event(R"({"type":"context_compacted"})"),
      event(R"({"type":7})"),
      at + R"("type":"compacted","payload":{"message":"m","replacement_history":[1,{"a":2},[],"x"]}})",
      at + R"("type":"compacted","payload":{"replacement_history":"none"}})",
      at + R"("type":"compacted"})",
      at + R"("type":"turn_context","payload":{"model":7}})",
      at + R"("type":"turn_context","payload":{"model":"quorel-summit-4-8","model":"quorel-breeze-4-5"}})",
      at + R"("type":"session_meta","payload":{"id":"later meta"}})",
      R"({"type":"response_item","timestamp":7,"payload":{"type":"message","role":"user","content":[{"type":"input_text","text":"a time of the wrong kind"}]}})",
      item(R"({"type":"custom_tool_call","name":"deep","input":)" + nested(300) + "}"),
      item(R"({"type":"custom_tool_call","name":"too deep","input":)" + nested(600) + "}"),
      "",
      "   ",
      R"({"type":"response_item","payload":)",
      R"([1,2])",
      item(R"({"type":"message","role":"user","content":[{"type":"input_text","text":"one"}]})") + item(R"({"type":"message"})"),
      "null",
  };
}

// A whole rollout of every shape: generated turns (prompts as items or as
// events), the escaped lines and the odd ones in a seeded order; some
// without their session meta, some without the last line feed.
inline std::string odd_rollout(Dice& dice, int index) {
  auto lines = rollout_lines(dice, index, index % 4 != 3);
  if (index % 5 == 4) lines.erase(lines.begin());
  std::string text = text_of(lines);
  std::vector<std::string> more = escaped_lines(index);
  for (auto& line : odd_lines(index)) more.push_back(std::move(line));
  for (std::size_t k = more.size(); k > 1; --k) std::swap(more[k - 1], more[dice.below(k)]);
  for (const auto& line : more) text += line + "\n";
  if (index % 2 == 1) text.pop_back();
  return text;
}

}  // namespace lorevane::providers::kit::fixtures
