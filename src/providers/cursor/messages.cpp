#include "providers/cursor/messages.hpp"

#include <unordered_map>

#include "providers/cursor/bubbles.hpp"
#include "providers/cursor/composers.hpp"
#include "providers/cursor/store.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_members.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::cursor {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

constexpr std::string_view kHeadersKey = "fullConversationHeadersOnly";

bool file_at(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(p, ec);
}

Json empty_text_content() { return Json::array({Json{{"type", "text"}, {"text", ""}}}); }

bool has_assistant(const std::vector<QuorelMessage>& messages) {
  for (const auto& m : messages)
    if (m.type == "assistant") return true;
  return false;
}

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
  if (!headers || !headers->is_array()) return Error("No conversation headers found");

  // One query for all bubbles of the composer; the headers then find theirs.
  const std::string prefix = std::string(kBubbleKeyPrefix) + composer_id + ":";
  std::unordered_map<std::string, std::string> bubbles;
  bubbles.reserve(headers->size());
  auto ran = for_each_key_value(db, db_path, "SELECT key, value FROM cursorDiskKV WHERE key LIKE ?1", {prefix + "%"},
                                [&](std::string&& key, std::string&& value) {
                                  // LIKE ignores ASCII case, and "%" or "_" in the id match more.
                                  if (key.starts_with(prefix))
                                    bubbles.insert_or_assign(key.substr(prefix.size()), std::move(value));
                                  return true;
                                });
  if (!ran) return Error("Query failed: " + ran.error());

  std::vector<QuorelMessage> messages;
  messages.reserve(headers->size());
  for (const Json& header : *headers) {
    const std::string* bubble_id = kit::json_string_member(header, "bubbleId");
    if (!bubble_id) continue;
    const std::uint64_t kind = kit::json_count_at(header, "type").value_or(0);
    auto stored = bubbles.find(*bubble_id);
    if (stored == bubbles.end()) continue;
    auto record = parse_sanitized_json(stored->second);
    if (!record) continue;
    if (auto message = convert_bubble(*record, kind, composer_id)) messages.push_back(std::move(*message));
  }
  if (!has_assistant(messages) && composer_has_content(composer))
    messages.push_back(usage_message(composer_id, composer));
  apply_composer_token_total(composer, messages);
  return messages;
}

std::vector<QuorelMessage> messages_from_headers(std::string_view composer_id, const Json& composer) {
  const std::string time = composer_time_text(composer);
  std::vector<QuorelMessage> messages;
  if (const Json* headers = kit::json_member(composer, kHeadersKey); headers && headers->is_array()) {
    messages.reserve(headers->size());
    std::size_t position = 0;
    for (const Json& header : *headers) {
      const std::size_t at = position++;
      const auto kind = kit::json_count_at(header, "type");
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
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->type != "assistant") continue;
    it->model = "cursor";
    it->usage = records::TokenUsage{};
    it->usage->input_tokens = kit::saturate32(*total);
    if (!time.empty()) it->timestamp = time;
    return;
  }
}

ValueFilter value_filter_for(std::string_view query) {
  for (unsigned char c : query)
    if (c >= 0x7F || c < 0x20 || c == '"' || c == '\\') return ValueFilter::None;
  return ValueFilter::Like;
}

std::string like_literal(std::string_view query) {
  std::string out;
  out.reserve(query.size() + 2);
  for (char c : query) {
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
  if (!file_at(db_path) || limit == 0 || query.empty()) return hits;
  LRV_TRY_ASSIGN(auto db, open_global_db(db_path));
  const std::string needle = utils::to_lower_unicode(query);

  std::string sql = "SELECT key, value FROM cursorDiskKV WHERE key LIKE 'bubbleId:%'";
  std::vector<kit::SqlValue> params;
  if (filter == ValueFilter::Like) {
    sql += " AND value LIKE ?1 ESCAPE '\\'";
    params.emplace_back("%" + like_literal(query) + "%");
  }
  auto ran = for_each_key_value(db, db_path, sql, params, [&](std::string&& key, std::string&& value) {
    auto record = parse_sanitized_json(value);
    if (!record) return true;
    const std::uint64_t kind = kit::json_count_at(*record, "type").value_or(0);
    auto message = convert_bubble(*record, kind, composer_of_key(key));
    if (!message || !utils::json_value_contains(*message->content, needle)) return true;
    message->project_name = "Cursor";
    hits.push_back(std::move(*message));
    return hits.size() < limit;
  });
  if (!ran) return Error("Query failed: " + ran.error());
  return hits;
}

}  // namespace lorevane::providers::cursor
