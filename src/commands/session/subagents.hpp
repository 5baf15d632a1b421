#pragma once
// The sub-agent sessions of one primary-provider session: the transcripts in
// its `subagents` folders, each with its counts, times, first user text, the
// tool call that started it and its workflow run.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "providers/context.hpp"
#include "providers/registry.hpp"

namespace lorevane::commands::session {

struct SubagentInfo {
  std::string agent_id;
  std::string file_path;
  std::uint64_t message_count = 0;
  std::uint64_t file_size = 0;
  std::optional<std::string> first_message_time;
  std::optional<std::string> last_message_time;
  std::optional<std::string> summary;
  std::optional<std::string> tool_use_id;
  std::optional<std::string> workflow_run_id;
  bool operator==(const SubagentInfo&) const = default;
};

Json to_json(const SubagentInfo& info);

struct SubagentFileStats {
  std::uint64_t message_count = 0;
  std::optional<std::string> first_message_time;
  std::optional<std::string> last_message_time;
  std::optional<std::string> summary;
  bool operator==(const SubagentFileStats&) const = default;
};

// Non-blank lines counted, first and last timestamps, and the first 100
// characters of the first user text. Never fails.
SubagentFileStats read_subagent_file_stats(const std::filesystem::path& path);
// `toolUseId` of a meta file that is no link; none when empty or unreadable.
std::optional<std::string> read_subagent_tool_use_id(const std::filesystem::path& meta_path);
// The run folder's name for a transcript in `workflows/<run>/`.
std::optional<std::string> subagent_workflow_run_id(const std::filesystem::path& path);

// Rows for the session's transcripts, those without a time first, then by
// first time.
std::vector<SubagentInfo> list_file_subagents(const std::filesystem::path& session_path);

// For a path of a session scheme of a row whose store keeps sub-agents as
// child sessions, "<scheme><project>/<session>": a row per child in the
// store's order, with `file_path` "<scheme><project>/<child>", no size and
// the title as summary unless blank; empty for any other shape of the path
// and whatever the store fails to give. None for a path of no such scheme.
std::optional<std::vector<SubagentInfo>> list_child_session_subagents(
    std::string_view session_path, const providers::ReaderContext& ctx,
    std::span<const providers::ProviderRow> rows = providers::provider_rows());

Result<Json> get_session_subagents_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
