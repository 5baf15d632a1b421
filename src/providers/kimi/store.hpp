#pragma once
// Kimi CLI: `<base>/sessions/<project>/<session>/` folders, each with a
// `context.jsonl` conversation, an optional `wire.jsonl` whose timestamps
// date it and an optional `state.json` with a custom title. Project and
// session rows of that store. Read only; every call reads the store again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/fs.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::kimi {

// The Kimi CLI data folder by the row's rule, canonical.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

// "Kimi base path must be a non-empty absolute path" unless it is one.
Result<void> check_base(const std::filesystem::path& base);
Result<std::filesystem::path> resolve_base_dir(const std::filesystem::path& base);

// A JSONL file's bytes (a link or an unreadable file fails), then the
// values of those bytes: every line that parses, in file order.
Result<utils::MappedFile> map_jsonl(const std::filesystem::path& file);
std::vector<Json> json_values_of(std::string_view bytes);
// The accepted "timestamp" seconds of `wire.jsonl` as time texts, in order.
std::vector<std::string> read_wire_timestamps(const std::filesystem::path& session);

// What the rows need of one session folder, read in one pass of its context.
struct KimiSessionSummary {
  std::string id;
  std::string first_time;
  std::string last_time;
  std::string last_modified;
  std::optional<std::string> working_folder;
  std::optional<std::string> title;
  std::uint64_t message_count = 0;
  bool has_tool_use = false;
};

// The working folder a "_system_prompt" content names, when it is accepted
// as a path of either system.
std::optional<std::string> working_folder_of_prompt(const Json& content);

// None for a linked or missing folder or context, an unreadable context,
// or one without a user, assistant or tool record.
std::optional<KimiSessionSummary> read_session_summary(const std::filesystem::path& session);

Result<std::vector<records::QuorelProject>> scan_cli_projects(const std::filesystem::path& base);
// Whether a project folder is to be read at all.
using ProjectFilter = std::function<bool(const std::filesystem::path& project)>;
// The same rows, of only the project folders `keep` takes (every one when
// unset), each as the full scan gives it: a folder left out is not read.
Result<std::vector<records::QuorelProject>> scan_cli_projects(const std::filesystem::path& base,
                                                              const ProjectFilter& keep);
// `project_path` with or without "kimi://".
Result<std::vector<records::QuorelSession>> load_cli_sessions(const std::filesystem::path& base,
                                                              std::string_view project_path);

}  // namespace lorevane::providers::kimi
