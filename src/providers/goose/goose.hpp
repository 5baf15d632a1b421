#pragma once
// Goose keeps every session in one SQLite database, `sessions.db`, with the
// tables `sessions` (one row per session, tagged with its working folder)
// and `messages` (one row per message, its content parts as JSON text). A
// project is one working-folder key: `working_dir`, or "unknown" when it is
// NULL or empty. Projects go by "goose://<key>", sessions by
// "goose://<id>"; the scheme may be left off. Every operation opens its own
// read-only connection and closes it before it returns.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "stats/requests.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::goose {

inline constexpr std::string_view kId = "goose";
inline constexpr std::string_view kDisplayName = "Goose";
inline constexpr std::string_view kScheme = "goose://";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::goose";

// One content part of a stored message as a content block; none for a
// part of a kind the page has no block for.
std::optional<Json> convert_content(const Json& part);

// The first regular file among $GOOSE_PATH_ROOT/data/sessions/sessions.db,
// $XDG_DATA_HOME/goose/sessions/sessions.db (each variable trimmed, blank
// as unset), ~/.local/share/goose/sessions/sessions.db and
// <roaming>/Block/goose/data/sessions/sessions.db.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
Result<kit::SqliteDb> open_db(const ReaderContext& ctx);

// A stored date-time text in ISO form: "date time" becomes "dateTtimeZ",
// a text with a "T" stays as it is; nothing is parsed.
std::string normalize_time(std::string_view stored);
// Milliseconds above 10^12, seconds up to it; empty for 0 or less.
std::string message_time(std::int64_t created_timestamp);

// None for a role other than "user", "assistant" and "system", content
// that is no JSON array, or content without a block.
std::optional<records::QuorelMessage> message_from_row(std::string_view session_id, std::int64_t row_id,
                                                       std::string_view role, std::string_view content_json,
                                                       std::int64_t created_timestamp,
                                                       const std::optional<std::string>& message_id);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// Most recently updated first.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
// In row order; an unknown session gives none.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// Unsorted, at most `limit`.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

// The statistics' reads: every session of one project with its messages,
// in the order of its session list, and what every session adds to the
// global summary, each from one pass over the messages.
Result<std::vector<stats::SessionMessages>> project_sessions(const ReaderContext& ctx, std::string_view project_path);
std::vector<stats::cache::GlobalStatsPartial> global_partials(const ReaderContext& ctx,
                                                              const stats::ProviderGlobalRequest& request);

const ProviderParts& parts();

}  // namespace lorevane::providers::goose
