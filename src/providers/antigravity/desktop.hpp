#pragma once
// The desktop agent's side of the provider: the root a page path belongs
// to, a session's usage file, and the session rows, messages and search
// hits made from the token monitor's state, the usage files, the editor's
// logs and its trajectory summaries. Read only; nothing is kept between
// calls.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/message.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::antigravity {

// Texts equal byte for byte, or equal component by component ("/" and "\"
// both separate; repeated and trailing separators and a "." after the first
// component say nothing; letter case counts). Touches no file.
bool paths_equal(std::string_view a, std::string_view b);

// Whether `folder` is a root the provider reads: the home root or a
// discovered editor monitor folder, compared in canonical form.
bool is_known_root(const ReaderContext& ctx, const std::filesystem::path& folder);

// The known root that holds a request cache at or above `path`, else the
// desktop root when `path` is it or lies in it (by components).
std::optional<std::filesystem::path> resolve_desktop_root(const ReaderContext& ctx, std::string_view path);

// The session's usage.jsonl inside its canonical folder when that lies in a
// root, else the request cache's copy; never a folder or a link.
std::optional<std::filesystem::path> load_usage_records(const ReaderContext& ctx, std::string_view session_path);

struct UsageSummary {
  std::uint64_t record_count = 0;
  std::uint64_t first_ms = 0;  // 0: no record has a usable time
  std::uint64_t last_ms = 0;
};
// Zeros when the file cannot be read.
UsageSummary summarize_usage_file(const std::filesystem::path& path);

// A record's time again in whole seconds with its own offset ("Z" for a
// zero one); the epoch for a missing or unreadable time.
std::string record_time_text(std::string_view created_at);

// The tool names of the browser actions the editor's logs record for one session.
std::vector<std::string> browser_actions(const ReaderContext& ctx, std::string_view session_id);

// At most a task message and a last-message message of the session's
// trajectory summary.
std::vector<records::QuorelMessage> messages_from_trajectory_summary(const ReaderContext& ctx,
                                                                     std::string_view session_id);

Result<std::vector<records::QuorelSession>> desktop_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> desktop_messages(const ReaderContext& ctx, std::string_view session_path);
// The desktop hits, newest first and cut at `limit`.
Result<std::vector<records::QuorelMessage>> desktop_search(const ReaderContext& ctx, std::string_view query,
                                                           std::uint64_t limit);

}  // namespace lorevane::providers::antigravity
