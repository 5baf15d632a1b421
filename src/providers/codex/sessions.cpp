/*
 * Lists one project's sessions by testing each rollout found in the session folders against the
 * project key. `load_sessions` reads the thread titles once, before the walk, and the parallel
 * calls of `session_row_from_rollout` then share that map and the key without changing them. A
 * rollout that yields no row comes back as an error, which is dropped before the sort, so one bad
 * file does not fail the list.
 */
#include "providers/codex/sessions.hpp"

#include "providers/codex/rollout.hpp"
#include "providers/codex/store.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;
using records::QuorelSession;

std::optional<QuorelSession> session_row_from_rollout(const fs::path& rollout, std::string_view key,
                                                      const ThreadTitles& titles) {
  // The working folder alone usually ends at the first line, so rollouts of
  // other projects cost little.
  if (auto folder = read_session_meta(rollout); folder && *folder && **folder != key) return std::nullopt;
  auto summary = read_rollout_summary(rollout);
  if (!summary) return std::nullopt;
  // A rollout without a working folder passes the early test above and is matched here as
  // "unknown", the same key `scan_rollouts` groups it under.
  if (summary->cwd.value_or(std::string(kUnknownProject)) != key) return std::nullopt;

  QuorelSession row;
  // The file path serves as the row's id; the id Codex gave the session is kept apart in
  // `actual_session_id`.
  row.session_id = summary->file_path;
  row.actual_session_id = summary->session_id;
  row.file_path = summary->file_path;
  row.project_name = utils::to_valid_utf8(kit::last_component_text(key, ""));
  row.message_count = summary->message_count;
  row.first_message_time = std::move(summary->first_timestamp);
  row.last_message_time = std::move(summary->last_timestamp);
  row.last_modified = std::move(summary->last_modified);
  row.has_tool_use = summary->has_tool_use;
  row.has_errors = false;
  // The map leaves out titles that merely repeat the first message, so finding an entry is enough
  // to mark the row renamed.
  if (auto title = titles.find(summary->session_id); title != titles.end()) {
    row.summary = title->second;
    row.is_renamed = true;
  } else {
    row.summary = std::move(summary->first_user_text);
  }
  row.provider = std::string(kId);
  return row;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path, bool) {
  LRV_TRY_ASSIGN(auto dirs, session_dirs(ctx));
  const ThreadTitles titles = read_thread_titles(ctx);
  if (dirs.empty()) return std::vector<QuorelSession>{};
  std::string_view key = project_path;
  if (key.starts_with(kProjectPrefix)) key.remove_prefix(kProjectPrefix.size());

  std::vector<fs::path> rollouts;
  for (const auto& dir : dirs)
    for (auto& file : walk_rollouts(dir)) rollouts.push_back(std::move(file));
  auto rows = kit::parallel_map(rollouts, [&](const fs::path& file) -> Result<QuorelSession> {
    auto row = session_row_from_rollout(file, key, titles);
    if (!row) return Error("not in the project");
    return std::move(*row);
  });
  auto sessions = kit::successes(std::move(rows));
  kit::sort_newest_first_by_text(sessions, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return sessions;
}

}  // namespace lorevane::providers::codex
