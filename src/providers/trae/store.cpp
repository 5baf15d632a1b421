// Where Trae's workspaces are and which row of a workspace database is its
// chat store.
#include <array>

#include "config/assets.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/trae/trae.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::trae {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDbName = "state.vscdb";

constexpr std::array<std::string_view, 3> kStoreKeys = {"memento/icube-ai-agent-storage", "ChatStore",
                                                        "chat.ChatSessionStore.index"};
constexpr std::array<std::string_view, 2> kStorePrefixes = {"memento/icube-ai-ng-chat-storage-",
                                                            "memento/icube-ai-chat-storage-"};

// The value comes back only when it is within the cap, so that an
// oversized one is never copied out; its type and size always come back.
constexpr std::string_view kByKeySql =
    "SELECT typeof(value), length(CAST(value AS BLOB)), CASE WHEN length(CAST(value AS BLOB)) <= ?2 THEN value END "
    "FROM ItemTable WHERE key = ?1";
constexpr std::string_view kByPrefixSql =
    "SELECT typeof(value), length(CAST(value AS BLOB)), CASE WHEN length(CAST(value AS BLOB)) <= ?2 THEN value END, "
    "key FROM ItemTable WHERE key LIKE ?1 ORDER BY key DESC LIMIT 1";

// The value of the first row `sql` gives, when it is text within the cap;
// a failing statement or another value gives none.
std::optional<std::string> candidate_text(kit::SqliteDb& db, std::string_view sql, const std::string& key_or_pattern) {
  const auto cap = static_cast<std::int64_t>(kit::kMaxJsonFileBytes);
  std::optional<std::string> text;
  (void)db.query(sql, {key_or_pattern, cap}, [&](const kit::SqlRow& row) {
    if (row.text(0) != std::optional<std::string>("text")) return false;
    if (row.is_null(2)) {
      const std::string key = row.size() > 3 ? row.text(3).value_or("") : key_or_pattern;
      utils::log::warn(kLogTarget, "Passing over the Trae chat store {}: {} bytes, more than {}", key,
                       row.integer(1).value_or(0), cap);
      return false;
    }
    text = row.text(2);
    return false;
  });
  return text;
}

// The conversations of a candidate's text; none when it does not parse.
std::vector<TraeConversation> conversations_of(const std::string& text) {
  auto parsed = kit::parse_json_text(text);
  if (!parsed) return {};
  return extract_conversations(std::move(parsed).value());
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto config = config_home(ctx);
  if (!config) return std::nullopt;
  fs::path base = *config / "Trae" / "User" / "workspaceStorage";
  if (!utils::is_directory_followed(base)) return std::nullopt;
  return base;
}

std::vector<Workspace> list_workspaces(const fs::path& base) {
  std::vector<Workspace> out;
  auto entries = kit::list_entries(base);
  if (!entries) return out;
  for (const auto& entry : *entries) {
    if (entry.kind != fs::file_type::directory) continue;
    fs::path db = entry.path / kDbName;
    if (!kit::is_entry_kind(db, kit::EntryKind::File)) continue;
    out.push_back({utils::to_valid_utf8(entry.path.filename().string()), std::move(db)});
  }
  return out;
}

Result<kit::SqliteDb> open_database(const fs::path& db_path) {
  // The kit sets the busy timeout as it opens, so a failure to set it reads
  // as a failure to open.
  auto db = kit::SqliteDb::open_read_only(db_path, kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open Trae DB: " + db.error());
  return std::move(db).value();
}

std::vector<TraeConversation> load_chat_store(kit::SqliteDb& db, const ChatStoreScreen& may_hit) {
  // Candidates whose text the screen turned away, in order: the first of
  // them that holds a conversation would be the store, so they are parsed
  // only once a later candidate passes.
  std::vector<std::string> turned_away;
  auto take = [&](std::optional<std::string> text) -> std::optional<std::vector<TraeConversation>> {
    if (!text) return std::nullopt;
    if (may_hit && !may_hit(*text)) {
      turned_away.push_back(std::move(*text));
      return std::nullopt;
    }
    for (const auto& earlier : turned_away)
      if (!conversations_of(earlier).empty()) return std::vector<TraeConversation>{};
    turned_away.clear();
    auto found = conversations_of(*text);
    if (found.empty()) return std::nullopt;
    return found;
  };
  for (std::string_view key : kStoreKeys)
    if (auto found = take(candidate_text(db, kByKeySql, std::string(key)))) return std::move(*found);
  for (std::string_view prefix : kStorePrefixes)
    if (auto found = take(candidate_text(db, kByPrefixSql, std::string(prefix) + "%"))) return std::move(*found);
  return {};
}

std::optional<std::string> read_workspace_folder(const fs::path& db_path) {
  auto doc = kit::read_json_file(db_path.parent_path() / "workspace.json");
  if (!doc) return std::nullopt;
  const std::string* folder = kit::json_string_member(*doc, "folder");
  if (!folder) return std::nullopt;
  std::string_view text = *folder;
  if (!text.starts_with("file://")) return std::string(text);
  text.remove_prefix(7);
  // A file address escapes its bytes, as the editors of its family read it;
  // escapes that do not decode to UTF-8 text stay as written.
  std::string decoded = config::percent_decode(text);
  return utils::is_valid_utf8(decoded) ? decoded : std::string(text);
}

}  // namespace lorevane::providers::trae
