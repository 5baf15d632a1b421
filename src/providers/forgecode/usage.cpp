/*
 * Turns the loosely typed JSON of a message payload, or of a conversation's metrics text, into
 * typed counts, amounts, times and metadata objects. The value readers interpret a single value
 * and recurse through wrapper objects; first_count and first_amount run them over an ordered list
 * of key spellings, and message_usage and message_cost are built on those. Times from messages and
 * metrics alike pass through convert_time_value. No state is kept between calls, so the functions
 * can be called in any order, and absence is reported as nullopt or an empty list.
 */
#include "providers/forgecode/usage.hpp"

#include <algorithm>
#include <charconv>
#include <set>

#include "providers/forgecode/messages.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::forgecode {

namespace {

using kit::json_first_member;

// Epoch values below 10^10 in magnitude are seconds; larger ones are
// milliseconds (10^10 seconds lies in the year 2286).
constexpr std::int64_t kSecondsBound = 10'000'000'000;

// from_chars takes no plus sign, so one is removed first; the digit test then refuses a second
// sign. The whole text must be consumed, so "12a" gives none, as does "4294967296", which
// overflows.
std::optional<std::uint32_t> parse_u32(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint32_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

std::optional<double> parse_f64(std::string_view text) {
  if (text.starts_with('+')) {
    text.remove_prefix(1);
    // from_chars accepts a minus by itself, so without this test "+-1" would read as -1.
    if (text.starts_with('+') || text.starts_with('-')) return std::nullopt;
  }
  // The reader would also take "nan(...)", which is no number of this syntax.
  if (text.empty() || text.find('(') != std::string_view::npos) return std::nullopt;
  double n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  // A value out of range, such as "1e999", and trailing characters both give none.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// The digits are checked on a copy without its sign, which refuses "+-5" before the plus is
// removed. A date such as "2024-05-01" fails the same check and is left to the date parsers of
// convert_time_value.
std::optional<std::int64_t> parse_i64(std::string_view text) {
  std::string_view digits = text;
  if (digits.starts_with('+') || digits.starts_with('-')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  if (text.starts_with('+')) text.remove_prefix(1);
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return n;
}

// 1700000000 and 1700000000000 thus give the same instant. Both bounds are exclusive: 10^10 itself
// counts as milliseconds.
std::optional<std::string> epoch_text(std::int64_t n) {
  if (n > -kSecondsBound && n < kSecondsBound) return kit::epoch_seconds_text(n);
  return kit::millis_text(n);
}

// The first of `keys` whose member reads as a count.
std::optional<std::uint32_t> first_count(const Json& obj, std::initializer_list<std::string_view> keys) {
  // A key that is present but unreadable does not end the search: with input_tokens "n/a" and
  // inputTokens 12 the result is 12.
  for (std::string_view key : keys)
    if (const Json* v = kit::json_member(obj, key))
      if (auto n = value_as_u32(*v)) return n;
  return std::nullopt;
}

std::optional<double> first_amount(const Json& obj, std::initializer_list<std::string_view> keys) {
  for (std::string_view key : keys)
    if (const Json* v = kit::json_member(obj, key))
      if (auto n = value_as_f64(*v)) return n;
  return std::nullopt;
}

Json string_array(const std::vector<std::string>& texts) {
  Json out = Json::array();
  for (const auto& t : texts) out.push_back(t);
  return out;
}

}  // namespace

std::optional<std::uint32_t> value_as_u32(const Json& value) {
  // A float such as 12.0 is not an integer here and ends at the nullopt below, even when its value
  // is whole.
  if (value.is_number_integer()) {
    auto n = kit::json_count(value);
    if (!n || *n > kit::kMax32) return std::nullopt;
    return static_cast<std::uint32_t>(*n);
  }
  if (value.is_string()) return parse_u32(value.get_ref<const std::string&>());
  if (value.is_object()) {
    // The wrapper's first present member decides alone: {"actual": "x", "value": 5} gives none.
    // Wrappers may nest, so {"actual": {"value": "7"}} gives 7.
    const Json* inner = json_first_member(value, {"actual", "value", "count"});
    return inner ? value_as_u32(*inner) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<double> value_as_f64(const Json& value) {
  if (value.is_number()) return value.get<double>();
  if (value.is_string()) return parse_f64(value.get_ref<const std::string&>());
  if (value.is_object()) {
    const Json* inner = json_first_member(value, {"actual", "value", "amount"});
    return inner ? value_as_f64(*inner) : std::nullopt;
  }
  return std::nullopt;
}

std::optional<records::TokenUsage> message_usage(const Json& payload) {
  const Json* usage = kit::json_member(payload, "usage");
  // A "usage" member replaces the payload entirely; counts beside it are not consulted, even if
  // nothing in it can be read.
  const Json& u = usage ? *usage : payload;
  records::TokenUsage out;
  out.input_tokens = first_count(u, {"input_tokens", "inputTokens"});
  // Kept apart from the input count instead of being one more spelling of it, because cached
  // tokens must first be taken off.
  const auto prompt = first_count(u, {"prompt_tokens", "promptTokens"});
  out.output_tokens = first_count(u, {"output_tokens", "outputTokens", "completion_tokens", "completionTokens"});
  out.cache_creation_input_tokens = first_count(u, {"cache_creation_input_tokens", "cacheCreationInputTokens"});
  out.cache_read_input_tokens =
      first_count(u, {"cache_read_input_tokens", "cacheReadInputTokens", "cached_tokens", "cachedTokens"});
  out.reasoning_tokens = first_count(u, {"reasoning_tokens", "reasoningTokens"});
  // A prompt count includes what was read from the cache.
  if (!out.input_tokens && prompt) {
    const std::uint32_t cached = out.cache_read_input_tokens.value_or(0);
    // A prompt of 1000 with 800 cached leaves 200. With 500 and 800 the unsigned difference would
    // wrap around, so it is held at 0.
    out.input_tokens = *prompt > cached ? *prompt - cached : 0;
  }
  out.service_tier = first_string_field(u, {"service_tier", "serviceTier"});
  // A count of 0 is present and keeps the record, and so does a service tier alone.
  if (!out.input_tokens && !out.output_tokens && !out.cache_creation_input_tokens && !out.cache_read_input_tokens &&
      !out.reasoning_tokens && !out.service_tier)
    return std::nullopt;
  return out;
}

// The payload's own cost wins over the one in "usage", where a single spelling is tried.
std::optional<double> message_cost(const Json& payload) {
  if (auto cost = first_amount(payload, {"cost_usd", "costUSD", "cost"})) return cost;
  if (const Json* usage = kit::json_member(payload, "usage")) return first_amount(*usage, {"cost"});
  return std::nullopt;
}

std::optional<std::string> message_time(const Json& payload) {
  const Json* at = json_first_member(payload, {"timestamp", "created_at", "createdAt", "time"});
  // The first present member decides; if it does not convert, the later keys are not tried.
  return at ? convert_time_value(*at) : std::nullopt;
}

std::optional<std::string> convert_time_value(const Json& value) {
  if (value.is_number_integer()) {
    auto n = kit::json_integer(value);
    return n ? epoch_text(*n) : std::nullopt;
  }
  if (!value.is_string()) return std::nullopt;
  const std::string_view text = utils::trim_unicode_whitespace(value.get_ref<const std::string&>());
  if (text.empty()) return std::nullopt;
  // Digit texts go first, so that "1700000000" is read as an epoch value before the date parsers
  // see it.
  if (auto n = parse_i64(text)) return epoch_text(*n);
  if (auto at = utils::parse_rfc3339(text)) return kit::instant_text(*at);
  for (char separator : {' ', 'T'}) {
    if (auto at = kit::parse_naive_utc(text, separator)) {
      // Whole seconds and "Z": such a time never said which zone it meant.
      auto whole = kit::instant_text(*at, kit::Digits::WholeSeconds);
      if (!whole) return std::nullopt;
      // Relies on instant_text ending in "+00:00": "2024-05-01 10:00:00" becomes
      // "2024-05-01T10:00:00+00:00", loses those six characters and gains "Z".
      whole->resize(whole->size() - std::string_view("+00:00").size());
      return *whole + "Z";
    }
  }
  // Text in no known form is returned as it is, so a result is no proof of a readable time; a
  // caller that needs an instant must parse it again.
  return std::string(text);
}

std::optional<Json> message_metadata(const Json& payload) {
  // Members in byte order of their keys.
  Json out = Json::object();
  // Values are copied as they stand, with no check of their kind; the snake_case key wins when
  // both spellings exist.
  if (const Json* v = json_first_member(payload, {"file_operations", "fileOperations"})) out["fileOperations"] = *v;
  if (const Json* v = json_first_member(payload, {"files_accessed", "filesAccessed"})) out["filesAccessed"] = *v;
  if (const Json* v = json_first_member(payload, {"raw_content", "rawContent"})) out["rawContent"] = *v;
  if (const Json* v = json_first_member(payload, {"reasoning_details", "reasoningDetails"}))
    out["reasoningDetails"] = *v;
  if (auto ids = related_conversation_ids(payload); !ids.empty()) out["relatedConversationIds"] = string_array(ids);
  if (out.empty()) return std::nullopt;
  return out;
}

std::vector<std::string> related_conversation_ids(const Json& value) {
  // The set merges what the different keys yield, drops repeats and gives the byte order of the
  // result.
  std::set<std::string> ids;
  for (std::string_view key : {"related_conversation_ids", "relatedConversationIds", "related_conversations",
                               "relatedConversations", "related_conversation_id", "relatedConversationId"})
    if (const Json* v = kit::json_member(value, key)) collect_conversation_ids(*v, ids);
  return {ids.begin(), ids.end()};
}

std::optional<Json> conversation_metrics(std::string_view text) {
  auto parsed = kit::parse_json_text(text);
  if (!parsed) return std::nullopt;
  const Json& m = *parsed;
  // Held outside the result until the fallback below has seen which of the two are missing.
  std::optional<Json> operations, accessed;
  if (const Json* v = json_first_member(m, {"file_operations", "fileOperations"})) operations = *v;
  if (const Json* v = json_first_member(m, {"files_accessed", "filesAccessed"})) accessed = *v;
  // The changed files stand in for the two lists ForgeCode did not keep.
  if (const Json* changed = json_first_member(m, {"files_changed", "filesChanged"}); changed && changed->is_object()) {
    // Each list is filled independently. Changed files {"b.cpp": {}, "a.cpp": {}} give a
    // fileOperations of 2 and a filesAccessed of ["a.cpp", "b.cpp"].
    if (!operations) operations = Json(static_cast<std::uint64_t>(changed->size()));
    if (!accessed) {
      std::vector<std::string> names;
      for (auto it = changed->begin(); it != changed->end(); ++it) names.push_back(it.key());
      // Makes the list independent of the order in which the object hands out its keys.
      std::sort(names.begin(), names.end());
      accessed = string_array(names);
    }
  }
  // Members in byte order of their keys.
  Json out = Json::object();
  if (operations) out["fileOperations"] = std::move(*operations);
  if (accessed) out["filesAccessed"] = std::move(*accessed);
  if (auto ids = related_conversation_ids(m); !ids.empty()) out["relatedConversationIds"] = string_array(ids);
  if (const Json* start = json_first_member(
          m, {"session_start_time", "sessionStartTime", "start_time", "startTime", "started_at", "startedAt"})) {
    auto converted = convert_time_value(*start);
    // A start time that does not convert, such as the float 1700000000.5, is passed on unchanged
    // instead of being dropped.
    out["sessionStartTime"] = converted ? Json(std::move(*converted)) : *start;
  }
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace lorevane::providers::forgecode
