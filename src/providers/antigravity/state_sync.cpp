/*
 * Reads trajectory summaries from the editor's SQLite state database. The path runs from
 * load_trajectory_summaries through locating the file and querying one value to decode_summaries,
 * which unwraps base64 text into wire-format messages, and each entry's inner base64 text into
 * another. parse_fields hands out views into its input, so the decoded string has to outlive the
 * fields taken from it. Bad data at any layer drops an entry or shortens a field list, and callers
 * see missing summaries, not an error.
 */
#include "providers/antigravity/state_sync.hpp"

#include <limits>

#include "providers/kit/base64.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/sqlite.hpp"
#include "utils/base64.hpp"
#include "utils/fs.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity_state_sync {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kLog = "lorevane_lib::providers::antigravity";
constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
// argument() treats a member with this text as absent, so the task label is then built from the
// other member alone.
constexpr std::string_view kSame = "%SAME%";

// The low three bits of a field's key. parse_fields keeps the values of varints and byte strings,
// steps over the fixed widths and stops at the rest.
enum WireType : std::uint64_t { kVarint = 0, kFixed64 = 1, kBytes = 2, kGroupStart = 3, kGroupEnd = 4, kFixed32 = 5 };

// The first field of `number` with the wanted kind; later ones and fields
// of the number with another wire type do not count.
// Values, not pointers: callers often ask a level they parsed in the same
// expression.
std::optional<std::uint64_t> first_varint(const std::vector<WireField>& fields, std::uint32_t number) {
  for (const auto& f : fields)
    if (f.number == number)
      if (const auto* v = std::get_if<std::uint64_t>(&f.value)) return *v;
  return std::nullopt;
}
std::optional<std::string_view> first_bytes(const std::vector<WireField>& fields, std::uint32_t number) {
  for (const auto& f : fields)
    if (f.number == number)
      if (const auto* v = std::get_if<std::string_view>(&f.value)) return *v;
  return std::nullopt;
}

// Returns a copy, so unlike first_bytes the result does not depend on the buffer staying alive.
std::optional<std::string> wire_text(const std::vector<WireField>& fields, std::uint32_t number) {
  const auto bytes = first_bytes(fields, number);
  if (!bytes) return std::nullopt;
  return utils::to_valid_utf8(*bytes);
}

// Standard base64 with its padding, after the white space at both ends.
std::optional<std::string> decode_base64(std::string_view text) {
  text = utils::trim_unicode_whitespace(text);
  if (!kit::is_base64_text(text)) return std::nullopt;
  auto bytes = utils::base64_decode(text);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

// The limit is tested before the arithmetic, since unsigned overflow would wrap a huge time round
// to a small one. In the product, `b != 0` also guards the division.
std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) { return a > kMax - b ? kMax : a + b; }
std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) { return b != 0 && a > kMax / b ? kMax : a * b; }

// Field 1 is scaled as seconds and field 2 as nanoseconds; a missing one counts as 0. 3 and
// 250000000 give 3250.
std::uint64_t time_millis(std::string_view message) {
  const auto fields = parse_fields(message);
  return saturating_add(saturating_mul(first_varint(fields, 1).value_or(0), 1000),
                        first_varint(fields, 2).value_or(0) / 1000000);
}

// A string member of the tool's arguments other than "%SAME%".
std::optional<std::string> argument(const Json& args, std::string_view key) {
  const std::string* s = kit::json_string_member(args, key);
  if (!s || *s == kSame) return std::nullopt;
  return *s;
}

// Remembers the highest step index that has set each text, as steps need not come in index order.
// Task steps 4, 9, 7 leave the label of 9. On equal indexes the later one wins, and starting at 0
// lets a step with index 0 count.
struct StepWalk {
  std::uint64_t last_task_step = 0;
  std::uint64_t last_message_step = 0;

  // Descends through nested messages: field 1 of the step, field 5 in it, field 4 in that, which
  // holds the tool name (2) and its arguments as JSON text (3). A level that is missing leaves the
  // summary untouched.
  void take(std::string_view step, TrajectorySummary& summary) {
    // The field vector is a temporary, but the view taken from it points into `step`, so it stays
    // valid.
    const auto info_bytes = first_bytes(parse_fields(step), 1);
    if (!info_bytes) return;
    const auto info = parse_fields(*info_bytes);
    const std::uint64_t index = first_varint(info, 1).value_or(0);
    const auto action = first_bytes(info, 5);
    if (!action) return;
    const auto call_bytes = first_bytes(parse_fields(*action), 4);
    if (!call_bytes) return;
    const auto call = parse_fields(*call_bytes);
    auto name = wire_text(call, 2);
    auto args_text = wire_text(call, 3);
    if (!name || !args_text) return;
    auto args = kit::parse_json_text(*args_text);
    if (!args) return;

    if (*name == "task_boundary" && index >= last_task_step) {
      auto task = argument(*args, "TaskName");
      auto status = argument(*args, "TaskStatus");
      // Returns before the index is recorded, so a step without a usable label does not block one
      // with a lower index.
      if (!task && !status) return;
      summary.task_label = task && status ? *task + " \u2014 " + *status : task ? *task : *status;
      last_task_step = index;
    } else if (*name == "notify_user" && index >= last_message_step) {
      const std::string* message = kit::json_string_member(*args, "Message");
      if (!message) return;
      summary.last_message = *message;
      last_message_step = index;
    }
  }
};

// Steps are accepted under any number but these six. Of those, decode_summary reads 1, 2, 7 and 10
// itself, while 3 and 9 are passed over.
bool is_step_number(std::uint32_t number) { return number != 1 && number != 2 && number != 3 && number != 7 && number != 9 && number != 10; }

TrajectorySummary decode_summary(std::string_view bytes) {
  const auto fields = parse_fields(bytes);
  TrajectorySummary summary;
  summary.title = wire_text(fields, 1).value_or(std::string());
  summary.step_count = first_varint(fields, 2).value_or(0);
  auto time = first_bytes(fields, 7);
  // Field 10 stands in only when no byte-string field 7 exists; a field 7 that holds no readable
  // time does not fall back to it.
  if (!time) time = first_bytes(fields, 10);
  summary.updated_ms = time ? time_millis(*time) : 0;
  StepWalk walk;
  for (const auto& f : fields)
    if (is_step_number(f.number))
      if (const auto* step = std::get_if<std::string_view>(&f.value)) walk.take(*step, summary);
  return summary;
}

}  // namespace

// Seven bits per byte, lowest group first, with the top bit set while more follow. The bytes AC 02
// give 44 + (2 << 7) = 300. The second value returned is the position just past the number; a
// number cut short by the end of the buffer gives none.
std::optional<std::pair<std::uint64_t, std::size_t>> read_varint(std::string_view buffer, std::size_t pos) {
  std::uint64_t value = 0;
  for (int i = 0; i < 10; ++i, ++pos) {
    if (pos >= buffer.size()) return std::nullopt;
    const auto byte = static_cast<std::uint8_t>(buffer[pos]);
    if (i == 9) {
      // The tenth byte holds bit 63 alone and must end the number.
      if (byte & 0x80) return std::nullopt;
      value |= static_cast<std::uint64_t>(byte & 1) << 63;
      return std::pair{value, pos + 1};
    }
    value |= static_cast<std::uint64_t>(byte & 0x7f) << (7 * i);
    if (!(byte & 0x80)) return std::pair{value, pos + 1};
  }
  return std::nullopt;
}

// Damage ends the parse but keeps the fields read before it. `pos` never passes the end of the
// buffer, which the subtractions below depend on.
std::vector<WireField> parse_fields(std::string_view buffer) {
  std::vector<WireField> fields;
  std::size_t pos = 0;
  while (pos < buffer.size()) {
    auto key = read_varint(buffer, pos);
    if (!key) break;
    pos = key->second;
    const std::uint64_t type = key->first & 7;
    // The key 18 is type 2 and number 2. A key of 2^35 or more has a number beyond 32 bits; it
    // becomes 0, because cutting it down could make it look like a field the decoders ask for.
    const auto number = key->first < (std::uint64_t{1} << 35) ? static_cast<std::uint32_t>(key->first >> 3) : 0u;
    if (type == kVarint) {
      auto value = read_varint(buffer, pos);
      if (!value) break;
      pos = value->second;
      fields.push_back({number, value->first});
    } else if (type == kFixed64) {
      pos = buffer.size() - pos < 8 ? buffer.size() : pos + 8;
    } else if (type == kBytes) {
      auto length = read_varint(buffer, pos);
      // Compared with the bytes that remain rather than added to the position, as a huge length
      // could overflow that sum. It also has to precede the cast to size_t.
      if (!length || length->first > buffer.size() - length->second) break;
      const std::size_t size = static_cast<std::size_t>(length->first);
      fields.push_back({number, buffer.substr(length->second, size)});
      pos = length->second + size;
    } else if (type == kFixed32) {
      pos = buffer.size() - pos < 4 ? buffer.size() : pos + 4;
    } else {
      // Leaves the whole loop: neither case has a length here by which to step over it.
      break;  // groups and the unused types 6 and 7
    }
  }
  return fields;
}

TrajectorySummaries decode_summaries(std::string_view stored) {
  TrajectorySummaries out;
  auto bytes = decode_base64(stored);
  if (!bytes) return out;
  for (const auto& field : parse_fields(*bytes)) {
    const auto* entry_bytes = field.number == 1 ? std::get_if<std::string_view>(&field.value) : nullptr;
    if (!entry_bytes) continue;
    const auto entry = parse_fields(*entry_bytes);
    auto id = wire_text(entry, 1);
    const auto wrapper = first_bytes(entry, 2);
    if (!id || !wrapper) continue;
    const auto inner = first_bytes(parse_fields(*wrapper), 1);
    if (!inner) continue;
    // The summary is base64 text inside the already decoded entry, hence the second decoding.
    // `summary` owns the bytes that decode_summary looks into.
    auto summary = decode_base64(utils::to_valid_utf8(*inner));
    if (!summary) continue;
    // When an id occurs twice, the later entry replaces the earlier one.
    out.insert_or_assign(std::move(*id), decode_summary(*summary));
  }
  return out;
}

// The environment variable wins when it names an existing folder in valid UTF-8; otherwise the
// config folder is tried. Once a user folder is chosen the other is not consulted, even if the
// chosen one has no database.
std::optional<fs::path> state_db_path(const ReaderContext& ctx) {
  std::optional<fs::path> user;
  if (auto dir = ctx.env_value("ANTIGRAVITY_USER_DIR");
      dir && utils::is_valid_utf8(*dir) && utils::is_directory_followed(*dir))
    user = fs::path(*dir);
  else if (auto config = config_home(ctx); config && utils::is_directory_followed(*config / "Antigravity" / "User"))
    user = *config / "Antigravity" / "User";
  if (!user) return std::nullopt;
  fs::path db = *user / "globalStorage" / "state.vscdb";
  if (!kit::is_entry_kind(db, kit::EntryKind::File)) return std::nullopt;
  return db;
}

TrajectorySummaries read_from_database(const fs::path& db_path) {
  auto db = kit::SqliteDb::open_read_only(db_path, kit::kBusyTimeout, kLog);
  if (!db) return {};
  std::optional<std::string> stored;
  // A value past the readers' cap is left in the database, as an
  // over-large file is left unread.
  auto read = db->query(
      "SELECT value FROM ItemTable WHERE key = ?1 AND length(CAST(value AS BLOB)) <= ?2",
      {std::string(kSummariesKey), static_cast<std::int64_t>(kit::kMaxJsonFileBytes)},
      [&](const kit::SqlRow& row) {
        // A value stored as another type, such as a blob, leaves `stored` unset and so ends in an
        // empty result.
        if (row.type(0) == kit::SqlType::Text) stored = row.text(0);
        return false;
      });
  if (!read || !stored || !utils::is_valid_utf8(*stored)) return {};
  return decode_summaries(*stored);
}

TrajectorySummaries load_trajectory_summaries(const ReaderContext& ctx) {
  auto db = state_db_path(ctx);
  if (!db) return {};
  return read_from_database(*db);
}

}  // namespace lorevane::providers::antigravity_state_sync
