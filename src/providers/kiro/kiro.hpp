#pragma once
// The Kiro CLI keeps its conversations in one SQLite database,
// `kiro-cli/data.sqlite3` in the local data folder, table `conversations_v2`:
// one row per conversation, keyed by its project folder (`key`) and its id,
// with the conversation document as JSON text and its times in
// milliseconds. Projects go by "kiro://<folder>", sessions by
// "kiro://<conversation id>"; the scheme may be left off. Only read; every
// operation opens its own connection and closes it before it returns.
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
#include "utils/result.hpp"

namespace lorevane::providers::kiro {

inline constexpr std::string_view kId = "kiro";
inline constexpr std::string_view kDisplayName = "Kiro CLI";
inline constexpr std::string_view kScheme = "kiro://";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::kiro";
// What every search hit names as its project.
inline constexpr std::string_view kHitProject = "Kiro CLI";

// `kiro-cli/data.sqlite3` in the local data folder, there or not.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);
Result<kit::SqliteDb> open_db(const ReaderContext& ctx);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);
// The most recently updated project first.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);

// One stored conversation as the session list reads it.
struct ConversationRow {
  std::string conversation_id;
  std::string value;
  std::int64_t created_at = 0;
  std::int64_t updated_at = 0;
};
// None for a document that is no JSON or has no `history` array.
std::optional<records::QuorelSession> session_from_row(const ConversationRow& row, std::string_view project_name);
// The most recently updated conversation first.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);

Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);

// Entry by entry, the user message before the assistant one; at most `limit`.
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::kiro
