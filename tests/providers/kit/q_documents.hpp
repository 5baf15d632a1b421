#pragma once
// Conversation documents of the Kiro CLI and the Amazon Q CLI for reader
// tests, and the SQL text that stores them (through sql_text).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "records/message.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::kit::fixtures {

// An entry whose user types `text` at `at`, answered by `reply` when there is one.
inline Json prompt_entry(std::string_view text, std::optional<std::string_view> at = std::nullopt,
                         std::string_view reply = "") {
  Json user = {{"content", {{"Prompt", {{"prompt", text}}}}}};
  if (at) user["timestamp"] = *at;
  Json entry = {{"user", user}};
  if (!reply.empty()) entry["assistant"] = {{"Response", {{"content", reply}}}};
  return entry;
}
inline std::string q_document(std::vector<Json> entries) { return Json{{"history", std::move(entries)}}.dump(); }

inline std::vector<std::string> uuids(const std::vector<records::QuorelMessage>& messages) {
  std::vector<std::string> out;
  for (const auto& m : messages) out.push_back(m.uuid);
  return out;
}

}  // namespace lorevane::providers::kit::fixtures
