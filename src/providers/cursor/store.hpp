#pragma once
// Cursor keeps its chats ("composers") and their turns ("bubbles") in the
// editor's key-value databases, `state.vscdb`, inside its user folder. This
// module finds that folder, opens the databases read-only (one connection
// per operation, closed before it returns) and reads the composer records
// the scans, the session list and the message loaders share. Stored values
// are JSON text that may hold raw control characters, so they are decoded
// through `parse_sanitized_json`.
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "providers/context.hpp"
#include "providers/kit/sqlite.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::cursor {

inline constexpr std::string_view kId = "cursor";
inline constexpr std::string_view kLogTarget = "lorevane_lib::providers::cursor";
inline constexpr std::string_view kEnvUserDir = "CURSOR_USER_DIR";
// Session paths carry the composer id after this; the scheme is optional.
inline constexpr std::string_view kScheme = "cursor://";
inline constexpr std::string_view kComposerKeyPrefix = "composerData:";
inline constexpr std::string_view kBubbleKeyPrefix = "bubbleId:";

// CURSOR_USER_DIR when it is UTF-8 and names an existing folder (canonical,
// or as given when that fails), else `<config>/Cursor/User` when it exists.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

// `globalStorage/state.vscdb` below the base folder.
std::filesystem::path global_db_path(const std::filesystem::path& base);

// Characters below U+0020 other than tab, line feed and carriage return,
// and U+007F to U+009F, become spaces; then one JSON value is read.
// Fails with "JSON parse error: " and the parser's text.
Result<Json> parse_sanitized_json(std::string_view text);

// The keys that begin with `prefix` byte for byte are exactly those from
// `prefix` up to, not including, `prefix_end(prefix)`: a range the key's
// index answers, where LIKE (which ignores ASCII case) makes SQLite read the
// whole table. Empty for a prefix of no bytes or only 0xFF bytes.
std::string prefix_end(std::string_view prefix);

// Only the members `keys` of the object `text` holds, decoded as
// `parse_sanitized_json` decodes them; an empty object for another value,
// none where `parse_sanitized_json` fails. For the readers that look at a
// few keys of many large values.
std::optional<Json> parse_sanitized_members(std::string_view text, std::span<const std::string_view> keys);

// One (key, value) row of a multi-row read; both valid UTF-8 text.
using KeyValueFn = std::function<bool(std::string&& key, std::string&& value)>;  // false stops

// Runs `sql` (two text columns) with `params` and hands over every row
// whose cells are both UTF-8 text; other rows are skipped. A database error
// while stepping ends the rows, with a warning naming `db_path`; only a
// statement that cannot be prepared is an error (the database's text).
Result<void> for_each_key_value(kit::SqliteDb& db, const std::filesystem::path& db_path, std::string_view sql,
                                const std::vector<kit::SqlValue>& params, const KeyValueFn& on_row);

// The composer id and record of a session path ("cursor://<id>" or the bare
// id). Fails with "Cursor not found", "Failed to open Cursor DB: ...",
// "Composer not found: ..." or the decoding error.
Result<std::pair<std::string, Json>> load_composer(const ReaderContext& ctx, std::string_view session_path);

// The "allComposers" elements of a workspace database's
// "composer.composerData" item, in order. A missing file, table, item or a
// value that is no text gives none; an open failure is
// "Failed to open workspace DB: ...", a value that does not decode its error.
Result<std::vector<Json>> load_legacy_composers(const std::filesystem::path& db_path);

// The folder a `workspace.json` names by a "file://" address, with the
// slash before a drive letter dropped and percent-escapes decoded (when
// they decode to UTF-8); none on every failure.
std::optional<std::string> read_workspace_folder(const std::filesystem::path& workspace_json);

struct ComposerRow {
  std::string id;  // the key after "composerData:"
  Json record;
};

// The composers of the global database that are neither archived nor
// empty, in the database's order. Rows whose key does not begin with
// "composerData:" byte for byte, or whose value does not decode, are
// skipped. Fails only when the statement cannot be prepared.
Result<std::vector<ComposerRow>> scan_composer_rows(kit::SqliteDb& db, const std::filesystem::path& db_path);

}  // namespace lorevane::providers::cursor
