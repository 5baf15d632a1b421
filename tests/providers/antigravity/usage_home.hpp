#pragma once
// A home whose Antigravity desktop root lists the sessions a test gives,
// each with the usage lines given, and the usage lines themselves.
#include <filesystem>
#include <string>
#include <vector>

#include "providers/kit/fixture_home.hpp"
#include "utils/json.hpp"

namespace lorevane::providers::antigravity::testing {

// One usage line: model "quorel-summit-4-8", the creation time given, the
// context window given, the members of `extra` over them.
inline Json usage_line(Json extra, Json context_window = nullptr, std::string created = "2025-03-01T08:00:00Z") {
  Json meta = {{"createdAt", std::move(created)}};
  if (!context_window.is_null()) meta["contextWindowMetadata"] = std::move(context_window);
  Json line = {{"recordType", "usage"},
               {"model", "quorel-summit-4-8"},
               {"raw", {{"chatModel", {{"chatStartMetadata", std::move(meta)}}}}}};
  line.update(extra);
  return line;
}

inline Json breakdown(Json total, Json groups) {
  Json b = {{"totalTokens", std::move(total)}};
  if (!groups.is_null()) b["groups"] = std::move(groups);
  return {{"tokenBreakdown", std::move(b)}};
}

struct DesktopHome {
  kit::fixtures::FixtureHome home;
  std::filesystem::path root = home.at(".gemini/antigravity");

  // Its folder path.
  std::string session(const std::string& id, const std::vector<Json>& lines) {
    const std::filesystem::path folder = root / ".token-monitor/rpc-cache/v1" / id;
    home.write_jsonl(folder / "usage.jsonl", lines);
    state["sessions"][id] = {{"signature", id},
                             {"latest",
                              {{"sessionId", id},
                               {"label", "L " + id},
                               {"filePath", folder.string()},
                               {"lastModifiedMs", 1740816020000},
                               {"mode", "reported"},
                               {"source", "filesystem"}}},
                             {"snapshots", Json::array()},
                             {"lifecycle", {{"status", "active"}, {"lastSeenAt", 1740816000000}}}};
    home.write_json(root / "monitor-state.json", state);
    return folder.string();
  }
  Json state = {{"sessions", Json::object()}};
};

}  // namespace lorevane::providers::antigravity::testing
