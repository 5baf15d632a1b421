#pragma once
// A rollout shaped as Codex Desktop writes one: the prompts only as
// "user_message" events, each followed by reasoning, a shell call with its
// output and the assistant's answer; no response item is the user's.
#include <string>
#include <vector>

#include "utils/json.hpp"

namespace lorevane::providers::codex::desktop {

inline constexpr const char* kSessionId = "019a0c2e-5f1d-7b40-9e2a-3c4d5e6f7a8b";
inline constexpr const char* kFolder = "/work/app";

// The first prompt is longer than a title may be.
inline const std::vector<std::string>& prompts() {
  static const std::vector<std::string> p = {
      "Why does the build fail on the release branch? " + std::string(200, 'x'),
      "Look at the wombat module as well",
      "Thanks, now write the fix",
  };
  return p;
}

inline std::string time_at(int second) {
  std::string s = std::to_string(second);
  return "2026-02-01T09:00:" + std::string(2 - s.size(), '0') + s + ".000Z";
}

inline Json line_at(int second, const char* type, Json payload) {
  return Json{{"timestamp", time_at(second)}, {"type", type}, {"payload", std::move(payload)}};
}

inline std::vector<Json> rollout_lines() {
  std::vector<Json> lines = {line_at(0, "session_meta",
                                     {{"id", kSessionId},
                                      {"cwd", kFolder},
                                      {"originator", "Codex Desktop"},
                                      {"cli_version", "0.128.0-alpha.1"}})};
  int at = 1;
  for (std::size_t t = 0; t < prompts().size(); ++t) {
    const std::string call = "call_" + std::to_string(t);
    // The second prompt carries images: one the page can show, one address
    // that is no data, one type it refuses.
    Json images = t == 1 ? Json::array({"data:image/png;base64,iVBORw0KGgo=", "https://example.invalid/a.png",
                                        "data:image/svg+xml;base64,PHN2Zz4="})
                         : Json::array();
    lines.push_back(line_at(at++, "event_msg", {{"type", "user_message"}, {"message", prompts()[t]}, {"images", images}}));
    // An event with no text is no prompt.
    lines.push_back(line_at(at++, "event_msg", {{"type", "user_message"}, {"message", ""}}));
    lines.push_back(line_at(at++, "response_item",
                            {{"type", "reasoning"}, {"summary", {{{"type", "summary_text"}, {"text", "Reading the logs"}}}}}));
    lines.push_back(line_at(at++, "response_item",
                            {{"type", "function_call"}, {"name", "shell"}, {"call_id", call},
                             {"arguments", R"({"command":["bash","-lc","ls"]})"}}));
    lines.push_back(line_at(at++, "response_item",
                            {{"type", "function_call_output"}, {"call_id", call}, {"output", "build.log"}}));
    lines.push_back(line_at(at++, "response_item",
                            {{"type", "message"}, {"role", "assistant"},
                             {"content", {{{"type", "output_text"}, {"text", "Answer " + std::to_string(t + 1)}}}}}));
    lines.push_back(line_at(at++, "event_msg", {{"type", "agent_message"}, {"message", "Answer"}}));
  }
  return lines;
}

inline std::string rollout_name() { return std::string("rollout-2026-02-01T09-00-00-") + kSessionId + ".jsonl"; }

}  // namespace lorevane::providers::codex::desktop
