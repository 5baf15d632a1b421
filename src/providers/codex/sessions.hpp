#pragma once
// The session rows of a Codex project: one cheap pass over each rollout
// (its summary: id, times, counts, first user text), the titles of the
// Codex thread index laid over them, and the list of one project built
// from every rollout of both session folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/codex/threads.hpp"
#include "providers/registry.hpp"

namespace lorevane::providers::codex {

// Longer first user texts are cut to this many characters and "...".
inline constexpr std::size_t kFirstUserTextChars = 200;

struct RolloutSummary {
  std::string session_id;  // the first "session_meta" id, else the file name's UUID, else empty
  std::string first_timestamp;
  std::string last_timestamp;
  std::string last_modified;  // last_timestamp, else the file time
  std::string file_path;
  std::optional<std::string> cwd;  // the working-folder rule of read_session_meta
  std::optional<std::string> model;
  std::optional<std::string> first_user_text;
  // Messages of every role and tool items; where no response item is the
  // user's, the prompts of "user_message" events too (they give the first
  // user text and times as well).
  std::uint64_t message_count = 0;
  bool has_tool_use = false;
};

// Fails only when the rollout cannot be read (read_rollout's text).
Result<RolloutSummary> read_rollout_summary(const std::filesystem::path& path);

// The first text part of a message payload, cut to kFirstUserTextChars.
std::optional<std::string> first_message_text(const Json& payload);
// Whether the text begins, after white space, with "<environment_context>".
bool is_environment_context(std::string_view text);

// The row of one rollout in the project `key`; none when it belongs to
// another project or cannot be read.
std::optional<records::QuorelSession> session_row_from_rollout(const std::filesystem::path& rollout,
                                                               std::string_view key, const ThreadTitles& titles);

// Every rollout of the project, live ones first, newest first by
// `last_modified` text. `project_path` may be "codex://<folder>" or the
// folder itself. Fails only without a Codex base folder.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                          bool exclude_sidechain);

}  // namespace lorevane::providers::codex
