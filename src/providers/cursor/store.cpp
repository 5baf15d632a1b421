/*
 * Finds Cursor's user folder and reads composer records from its databases. Stored text passes a
 * UTF-8 check, has its control characters replaced by spaces and is then parsed as JSON.
 * for_each_key_value carries the multi-row reads and keeps what it has when stepping fails, while
 * single_text_value serves the lookups of one key. Connections and buffers are local to a call, so
 * nothing is shared between calls.
 */
#include "providers/cursor/store.hpp"

#include <algorithm>

#include "providers/cursor/composers.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "utils/fs.hpp"
#include "utils/json_fast.hpp"
#include "utils/log.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::cursor {
namespace fs = std::filesystem;

namespace {

// A raw control character the stored text may hold: C0 other than tab, line
// feed and carriage return, DEL, or C1 (U+0080 to U+009F, "\xC2\x80" to
// "\xC2\x9F" in UTF-8). Returns its length in bytes, 0 for anything else.
std::size_t control_at(std::string_view text, std::size_t i) {
  // Plain char may be signed; without the cast, bytes from 0x80 up could be negative and pass the
  // test for less than 0x20.
  const auto c = static_cast<unsigned char>(text[i]);
  if (c < 0x20) return (c == '\t' || c == '\n' || c == '\r') ? 0 : 1;
  if (c == 0x7F) return 1;
  if (c == 0xC2 && i + 1 < text.size()) {
    const auto next = static_cast<unsigned char>(text[i + 1]);
    if (next >= 0x80 && next <= 0x9F) return 2;
  }
  return 0;
}

std::optional<std::string> readable_text(const kit::SqlRow& row, int column) {
  auto text = row.text(column);
  if (!text || !utils::is_valid_utf8(*text)) return std::nullopt;
  return text;
}

// The one value of a single-row read as UTF-8 text; the error says why not.
Result<std::string> single_text_value(kit::SqliteDb& db, std::string_view sql,
                                      const std::vector<kit::SqlValue>& params) {
  // Kept apart from value so that a missing row and a row with an unreadable cell give different
  // errors.
  bool found = false;
  std::optional<std::string> value;
  LRV_TRY(db.query(sql, params, [&](const kit::SqlRow& row) {
    found = true;
    value = readable_text(row, 0);
    // Stops after the first row.
    return false;
  }));
  if (!found) return Error("Query returned no rows");
  if (!value) return Error("value is not UTF-8 text");
  return std::move(*value);
}

bool is_hex(char c) { return utils::hex_digit_value(c) >= 0; }

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist, so "%2" at the end of the text, or "%zz", is copied as written.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      // For "%3A" this is 3 * 16 + 10 = 58, a colon. The result is not decoded again: "%2541"
      // becomes "%41".
      out += static_cast<char>(utils::hex_digit_value(text[i + 1]) * 16 + utils::hex_digit_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

// Bytes of the first UTF-8 character of `text` (1 for a stray byte).
std::size_t first_char_size(std::string_view text) {
  // The lead byte gives the length, 0xC3 for example 2. The text must not be empty. A character
  // cut off at the end counts as 1, so a caller never removes more bytes than there are.
  const auto c = static_cast<unsigned char>(text[0]);
  std::size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
  return n <= text.size() ? n : 1;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto named = ctx.env_value(kEnvUserDir);
  // A value that is not UTF-8 or names no folder is passed over without an error, and the default
  // place is tried.
  if (named && utils::is_valid_utf8(*named) && utils::is_directory_followed(*named)) return canonical_or_self(*named);
  auto config = config_home(ctx);
  if (!config) return std::nullopt;
  fs::path user = *config / "Cursor" / "User";
  if (utils::is_directory_followed(user)) return user;
  return std::nullopt;
}

fs::path global_db_path(const fs::path& base) { return base / "globalStorage" / "state.vscdb"; }

namespace {

// `text` with its control characters as spaces: `text` itself when it has
// none (most values), else the copy made in `scratch`.
std::string_view sanitized(std::string_view text, std::string& scratch) {
  // Stepping by single bytes cannot mistake the inside of a character for a control pair, since
  // 0xC2 is never a continuation byte in valid UTF-8.
  std::size_t first = 0;
  while (first < text.size() && control_at(text, first) == 0) ++first;
  // The result is a view of text or of scratch, so both must live as long as it is used.
  if (first == text.size()) return text;
  scratch.clear();
  scratch.reserve(text.size());
  scratch.append(text.substr(0, first));
  for (std::size_t i = first; i < text.size();) {
    if (std::size_t n = control_at(text, i)) {
      // One space per character, not per byte: "a", C2 85, "b" shrinks from four bytes to three.
      scratch += ' ';
      i += n;
    } else {
      scratch += text[i++];
    }
  }
  return scratch;
}

}  // namespace

Result<Json> parse_sanitized_json(std::string_view text) {
  std::string scratch;
  auto parsed = kit::parse_json_text(sanitized(text, scratch));
  if (!parsed) return Error("JSON parse error: " + parsed.error());
  return parsed;
}

std::optional<Json> parse_sanitized_members(std::string_view text, std::span<const std::string_view> keys) {
  std::string scratch;
  try {
    const utils::json_fast::Element root = utils::json_fast::parse(sanitized(text, scratch));
    Json out = Json::object();
    simdjson::dom::object members;
    if (root.get(members) != simdjson::SUCCESS) return out;
    // Of repeated keys the last one is kept, as the whole value keeps it.
    for (auto member : members)
      if (std::find(keys.begin(), keys.end(), member.key) != keys.end())
        out[std::string(member.key)] = utils::json_fast::to_json(member.value);
    return out;
  } catch (const utils::json_fast::ReadError&) {
    return std::nullopt;
  }
}

std::string prefix_end(std::string_view prefix) {
  // A trailing 0xFF cannot be raised by one, so it is dropped and the byte before it is raised:
  // "ab" followed by 0xFF gives "ac".
  std::string end(prefix);
  while (!end.empty() && static_cast<unsigned char>(end.back()) == 0xFF) end.pop_back();
  if (!end.empty()) end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}

Result<void> for_each_key_value(kit::SqliteDb& db, const fs::path& db_path, std::string_view sql,
                                const std::vector<kit::SqlValue>& params, const KeyValueFn& on_row) {
  // A row that arrived proves that the statement compiled. Only without one is the statement tried
  // again behind EXPLAIN, which compiles it without running it.
  bool stepped = false;
  auto ran = db.query(sql, params, [&](const kit::SqlRow& row) {
    stepped = true;
    auto key = readable_text(row, 0);
    auto value = readable_text(row, 1);
    // Returning true goes on to the next row; a cell that is not UTF-8 text costs only its own
    // row.
    if (!key || !value) return true;
    return on_row(std::move(*key), std::move(*value));
  });
  if (ran) return ok();
  // The kit answers a statement that does not compile and a step that fails
  // alike; one that still compiles failed while stepping.
  if (!stepped &&
      !db.query(std::string("EXPLAIN ") + std::string(sql), params, [](const kit::SqlRow&) { return false; }))
    return ran;
  // Rows already handed to on_row stay with the caller, so a read that breaks off counts as
  // success with fewer rows.
  utils::log::warn(kLogTarget, "{}: reading rows stopped early: {}", db_path.string(), ran.error());
  return ok();
}

Result<std::pair<std::string, Json>> load_composer(const ReaderContext& ctx, std::string_view session_path) {
  std::string_view id = session_path;
  if (id.starts_with(kScheme)) id.remove_prefix(kScheme.size());
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor not found");
  auto db = kit::SqliteDb::open_read_only(global_db_path(*base), kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open Cursor DB: " + db.error());
  // The id is bound as a parameter, so quotes in it cannot change the statement.
  auto value = single_text_value(*db, "SELECT value FROM cursorDiskKV WHERE key = ?1",
                                 {std::string(kComposerKeyPrefix) + std::string(id)});
  if (!value) return Error("Composer not found: " + value.error());
  LRV_TRY_ASSIGN(auto record, parse_sanitized_json(*value));
  return std::pair<std::string, Json>{std::string(id), std::move(record)};
}

Result<std::vector<Json>> load_legacy_composers(const fs::path& db_path) {
  std::vector<Json> composers;
  if (!kit::is_entry_kind(db_path, kit::EntryKind::File)) return composers;
  auto db = kit::SqliteDb::open_read_only(db_path, kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open workspace DB: " + db.error());
  auto value = single_text_value(*db, "SELECT value FROM ItemTable WHERE key = 'composer.composerData'", {});
  // Every failed read, a missing table included, counts as having no composers, which lets
  // load_sessions go on to the global database.
  if (!value) return composers;
  LRV_TRY_ASSIGN(auto data, parse_sanitized_json(*value));
  if (const Json* all = kit::json_member(data, "allComposers"); all && all->is_array())
    composers.assign(all->begin(), all->end());
  return composers;
}

std::optional<std::string> read_workspace_folder(const fs::path& workspace_json) {
  auto doc = kit::read_json_file(workspace_json);
  if (!doc) return std::nullopt;
  const std::string* folder = kit::json_string_member(*doc, "folder");
  constexpr std::string_view kFileScheme = "file://";
  if (!folder || !folder->starts_with(kFileScheme)) return std::nullopt;
  std::string_view rest = std::string_view(*folder).substr(kFileScheme.size());
  // "/c:/..." names a drive: its slash goes. The test reads the text as
  // written, so an escaped colon ("/c%3A/") keeps the slash.
  if (rest.size() > 2 && rest[2] == ':') rest.remove_prefix(first_char_size(rest));
  std::string decoded = percent_decode(rest);
  // Escapes may decode to bytes that are not UTF-8, as "%FF" does; then the text is returned with
  // its escapes in place.
  if (utils::is_valid_utf8(decoded)) return decoded;
  return std::string(rest);
}

Result<std::vector<ComposerRow>> scan_composer_rows(kit::SqliteDb& db, const fs::path& db_path) {
  std::vector<ComposerRow> rows;
  // The bounds are "composerData:" and "composerData;", since the semicolon follows the colon in
  // ASCII.
  LRV_TRY(for_each_key_value(
      db, db_path, "SELECT key, value FROM cursorDiskKV WHERE key LIKE 'composerData:%' AND key >= ?1 AND key < ?2",
      {std::string(kComposerKeyPrefix), prefix_end(kComposerKeyPrefix)}, [&](std::string&& key, std::string&& value) {
        // LIKE ignores ASCII case; only the exact prefix names a composer.
        if (!key.starts_with(kComposerKeyPrefix)) return true;
        // A record that does not decode is skipped by returning true; false would end the whole
        // scan.
        auto record = parse_sanitized_json(value);
        if (!record) return true;
        if (const Json* archived = kit::json_member(*record, "isArchived");
            archived && archived->is_boolean() && archived->get<bool>())
          return true;
        if (!composer_has_content(*record)) return true;
        // The id comes from the key, not from the record: "composerData:abc" gives abc.
        rows.push_back({key.substr(kComposerKeyPrefix.size()), std::move(*record)});
        return true;
      }));
  return rows;
}

}  // namespace lorevane::providers::cursor
