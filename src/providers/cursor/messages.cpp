/*
 * Builds a composer's messages in two ways and searches the stored bubbles. The full load indexes
 * the conversation headers, reads the bubble rows with one query and puts each converted row at
 * the positions of its headers; the statistics take empty messages from the headers alone. Both
 * end alike: a usage placeholder is added if no assistant message exists but the composer has
 * content, and only then is the token total written, as it needs an assistant message to land on.
 * The search goes over the bubbles of every composer, narrowed in SQL where the query allows, and
 * decides on the converted content.
 */
#include "providers/cursor/messages.hpp"

#include <unordered_map>

#include "providers/cursor/bubbles.hpp"
#include "providers/cursor/composers.hpp"
#include "providers/cursor/store.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::cursor {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

constexpr std::string_view kHeadersKey = "fullConversationHeadersOnly";

Json empty_text_content() { return Json::array({Json{{"type", "text"}, {"text", ""}}}); }

bool has_assistant(const std::vector<QuorelMessage>& messages) {
  for (const auto& m : messages)
    if (m.type == "assistant") return true;
  return false;
}

// Gives `apply_composer_token_total`, which writes to assistant messages only, a place for the
// total. It sets no figures itself.
QuorelMessage usage_message(std::string_view composer_id, const Json& composer) {
  return records::new_quorel_message(std::string(kId), std::string(composer_id) + "-usage", std::string(composer_id),
                                     composer_time_text(composer), "assistant", "assistant", empty_text_content(),
                                     "cursor");
}

Result<kit::SqliteDb> open_global_db(const fs::path& db_path) {
  auto db = kit::SqliteDb::open_read_only(db_path, kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open Cursor DB: " + db.error());
  return db;
}

// The second ":" field of a bubble key, when there are at least three.
std::string_view composer_of_key(std::string_view key) {
  // For "bubbleId:c1:b7" the colons are at 8 and 11, so the result is substr(9, 2), "c1". It is a
  // view into the key.
  const auto first = key.find(':');
  if (first == std::string_view::npos) return {};
  const auto second = key.find(':', first + 1);
  if (second == std::string_view::npos) return {};
  return key.substr(first + 1, second - first - 1);
}

}  // namespace

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(auto loaded, load_composer(ctx, session_path));
  const auto& [composer_id, composer] = loaded;
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor not found");
  const fs::path db_path = global_db_path(*base);
  LRV_TRY_ASSIGN(auto db, open_global_db(db_path));
  const Json* headers = kit::json_member(composer, kHeadersKey);
  // An error here, while `messages_from_headers` takes the same record as one without headers.
  if (!headers || !headers->is_array()) return Error("No conversation headers found");

  // The headers by bubble id: each id's first position, and for every
  // position the next one naming the same bubble.
  constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  const std::size_t count = headers->size();
  // The keys are views of strings inside `composer`, which must stay unchanged until the query has
  // run.
  std::unordered_map<std::string_view, std::size_t> first_at;
  first_at.reserve(count);
  std::vector<std::size_t> next_at(count, kNone);
  std::vector<std::uint64_t> kinds(count, 0);
  for (std::size_t at = 0; at < count; ++at) {
    const Json& header = (*headers)[at];
    const std::string* bubble_id = kit::json_string_member(header, "bubbleId");
    if (!bubble_id) continue;
    // 0 is neither the user nor the assistant kind, so a header without a usable type ends up with
    // no message.
    kinds[at] = kit::json_count_at(header, "type").value_or(0);
    auto [slot, fresh] = first_at.try_emplace(*bubble_id, at);
    // The map moves on to the latest position, and `next_at` links back to the one before. For an
    // id at 0, 2 and 5 the map ends at 5, next_at[5] is 2, next_at[2] is 0, and next_at[0] stays
    // kNone.
    if (!fresh) {
      next_at[at] = slot->second;
      slot->second = at;
    }
  }

  // One query for all bubbles of the composer. Each row is converted as it
  // comes, into the places of the headers that name it, so that no stored
  // text is kept; a later row of the same bubble id replaces an earlier one.
  std::vector<QuorelMessage> messages(count);
  // Marks the places that hold a message, as a default-built one does not show that it is empty.
  std::vector<char> filled(count, 0);
  const std::string prefix = std::string(kBubbleKeyPrefix) + composer_id + ":";
  auto take_row = [&](std::string&& key, std::string&& value) {
    // LIKE ignores ASCII case, and "%" or "_" in the id match more.
    if (!key.starts_with(prefix)) return true;
    auto named = first_at.find(std::string_view(key).substr(prefix.size()));
    // A stored bubble that no header names is left out.
    if (named == first_at.end()) return true;
    auto record = parse_sanitized_members(value, kBubbleKeys);
    // Parsed once but converted for each position, because headers naming the same bubble may give
    // different kinds.
    for (std::size_t at = named->second; at != kNone; at = next_at[at]) {
      auto message = record ? convert_bubble(*record, kinds[at], composer_id) : std::nullopt;
      // Assigned either way: a later row that converts to nothing clears the place, even though
      // the earlier message is still in `messages`.
      filled[at] = message.has_value();
      if (message) messages[at] = std::move(*message);
    }
    return true;
  };
  // The range lets the key's index find the rows; LIKE alone reads every row.
  auto ran = for_each_key_value(db, db_path,
                                "SELECT key, value FROM cursorDiskKV WHERE key LIKE ?1 AND key >= ?2 AND key < ?3",
                                {prefix + "%", prefix, prefix_end(prefix)}, take_row);
  if (!ran) return Error("Query failed: " + ran.error());

  // In header order, without the places no message filled.
  std::size_t kept = 0;
  // `kept` never passes `at`, so a move only overwrites a place already dealt with, and the
  // comparison avoids moving a message onto itself. With places 0 and 2 filled out of three,
  // message 2 moves to 1 and two remain.
  for (std::size_t at = 0; at < count; ++at) {
    if (!filled[at]) continue;
    if (kept != at) messages[kept] = std::move(messages[at]);
    ++kept;
  }
  messages.resize(kept);
  // Asked only after the gaps are closed, since a cleared place may still hold an old assistant
  // message.
  if (!has_assistant(messages) && composer_has_content(composer))
    messages.push_back(usage_message(composer_id, composer));
  apply_composer_token_total(composer, messages);
  return messages;
}

std::vector<QuorelMessage> messages_from_headers(std::string_view composer_id, const Json& composer) {
  const std::string time = composer_time_text(composer);
  std::vector<QuorelMessage> messages;
  // Without a header array the list starts empty, and the usage placeholder can still follow from
  // the token total.
  if (const Json* headers = kit::json_member(composer, kHeadersKey); headers && headers->is_array()) {
    messages.reserve(headers->size());
    std::size_t position = 0;
    for (const Json& header : *headers) {
      // Counts skipped headers too, so the number in the uuid is the header's index: types 1, 3, 2
      // give the endings 0 and 2. It also keeps uuids apart when a bubble id repeats or is
      // missing.
      const std::size_t at = position++;
      const auto kind = kit::json_count_at(header, "type");
      // An absent kind compares unequal to both constants, so such a header is skipped as well.
      if (kind != kUserBubble && kind != kAssistantBubble) continue;
      const std::string* bubble_id = kit::json_string_member(header, "bubbleId");
      const bool user = kind == kUserBubble;
      const char* type = user ? "user" : "assistant";
      std::string uuid = std::string(composer_id) + "-" + (bubble_id ? *bubble_id : "stats") + "-" + std::to_string(at);
      messages.push_back(records::new_quorel_message(std::string(kId), std::move(uuid), std::string(composer_id), time,
                                                     type, std::string(type), empty_text_content(),
                                                     user ? std::nullopt : std::optional<std::string>("cursor")));
    }
  }
  if (!has_assistant(messages) && composer_has_content(composer))
    messages.push_back(usage_message(composer_id, composer));
  apply_composer_token_total(composer, messages);
  return messages;
}

Result<std::vector<QuorelMessage>> load_messages_for_stats(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(auto loaded, load_composer(ctx, session_path));
  return messages_from_headers(loaded.first, loaded.second);
}

void apply_composer_token_total(const Json& composer, std::vector<QuorelMessage>& messages) {
  if (messages.empty()) return;
  const auto total = composer_token_total(composer);
  if (!total || *total == 0) return;
  const std::string time = composer_time_text(composer);
  // The total belongs to the whole composer, so it is written once, on the assistant message
  // nearest the end; repeating it would multiply it in any sum.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->type != "assistant") continue;
    it->model = "cursor";
    // Starts from a fresh record, so no earlier figures of this message are counted beside the
    // total.
    it->usage = records::TokenUsage{};
    it->usage->input_tokens = kit::saturate32(*total);
    if (!time.empty()) it->timestamp = time;
    return;
  }
}

ValueFilter value_filter_for(std::string_view query) {
  // "café" has bytes above 0x7F and gives None. "50%" stays with Like, because `like_literal`
  // takes care of the wildcards.
  for (unsigned char c : query)
    if (c >= 0x7F || c < 0x20 || c == '"' || c == '\\') return ValueFilter::None;
  return ValueFilter::Like;
}

std::string like_literal(std::string_view query) {
  std::string out;
  out.reserve(query.size() + 2);
  for (char c : query) {
    // "50%_a" becomes "50\%\_a". The backslash needs escaping too: `value_filter_for` keeps it
    // away from LIKE, but a caller of `search_with` can choose Like for any query.
    if (c == '\\' || c == '%' || c == '_') out += '\\';
    out += c;
  }
  return out;
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::size_t limit) {
  return search_with(ctx, query, limit, value_filter_for(query));
}

Result<std::vector<QuorelMessage>> search_with(const ReaderContext& ctx, std::string_view query, std::size_t limit,
                                               ValueFilter filter) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor not found");
  const fs::path db_path = global_db_path(*base);
  std::vector<QuorelMessage> hits;
  // Comes after the base path check, so even an empty query fails when Cursor is not found.
  if (!kit::is_entry_kind(db_path, kit::EntryKind::File) || limit == 0 || query.empty()) return hits;
  LRV_TRY_ASSIGN(auto db, open_global_db(db_path));
  // The content check gets the lowered text, while LIKE gets the query as typed and folds ASCII
  // case itself.
  const std::string needle = utils::to_lower_unicode(query);

  std::string sql = "SELECT key, value FROM cursorDiskKV WHERE key LIKE 'bubbleId:%'";
  std::vector<kit::SqlValue> params;
  // This only drops rows early. The stored value also holds member names, so a query such as
  // "createdAt" passes LIKE and is then refused unless the converted content holds it.
  if (filter == ValueFilter::Like) {
    sql += " AND value LIKE ?1 ESCAPE '\\'";
    params.emplace_back("%" + like_literal(query) + "%");
  }
  auto ran = for_each_key_value(db, db_path, sql, params, [&](std::string&& key, std::string&& value) {
    auto record = parse_sanitized_members(value, kBubbleKeys);
    if (!record) return true;
    const std::uint64_t kind = kit::json_count_at(*record, "type").value_or(0);
    auto message = convert_bubble(*record, kind, composer_of_key(key));
    if (!message || !utils::json_value_contains(*message->content, needle)) return true;
    message->project_name = "Cursor";
    hits.push_back(std::move(*message));
    // The hit that reaches the limit answers false, which ends the scan; a limit of 0 has already
    // returned above.
    return hits.size() < limit;
  });
  if (!ran) return Error("Query failed: " + ran.error());
  return hits;
}

}  // namespace lorevane::providers::cursor
