/*
 * Reads one session log line into a record, with one set of templates serving both the owned and
 * the borrowed form. read_fields walks an object and hands the number and value of a known key to
 * a lambda, whose switch stores it; the message, its usage and the cache details inside that are
 * read the same way, one level down each. Broken rules travel upward as ReadError, and only the
 * overload that takes text turns them into a Result. The to_json functions write token counts back
 * out.
 */
#include "records/raw_log_entry.hpp"

#include <array>

#include "records/raw_log_entry_fast.hpp"

namespace lorevane::records {
namespace {

using utils::json_fast::Element;
using utils::json_fast::FieldKey;
using utils::json_fast::is_null;
using utils::json_read::ReadError;

// Stores what `read` makes of the value, or empties the slot on null, so that null and a missing
// key look alike afterwards. `read` never sees a null, and if it throws, the slot stays as it was.
template <class T, class F>
void set_optional(std::optional<T>& slot, Element v, F&& read) {
  if (is_null(v)) {
    slot.reset();
  } else {
    slot = read(v);
  }
}

// Both spellings of a key carry the same number, and `names` holds the snake_case name at that
// number.
CacheCreation read_cache_creation(Element v) {
  static constexpr std::array<std::string_view, 2> names = {"ephemeral_5m_input_tokens", "ephemeral_1h_input_tokens"};
  static constexpr utils::json_fast::FieldIndex<4> keys(std::array<FieldKey, 4>{{
      {"ephemeral_5m_input_tokens", 0},
      {"ephemeral5mInputTokens", 0},
      {"ephemeral_1h_input_tokens", 1},
      {"ephemeral1hInputTokens", 1},
  }});
  CacheCreation c;
  utils::json_fast::read_fields(v, "struct CacheCreation", keys, names, [&](int f, Element e) {
    // Only the numbers 0 and 1 occur in `keys`, so anything but 0 is the one-hour count.
    set_optional(f == 0 ? c.ephemeral_5m_input_tokens : c.ephemeral_1h_input_tokens, e, utils::json_fast::read_count32);
  });
  return c;
}

// Maps several spellings of each count onto one slot: {"input": 12, "cacheRead": 3} gives
// input_tokens 12 and cache_read_input_tokens 3, and leaves the other slots empty.
TokenUsage read_usage(Element v) {
  // Each enumerator is also the index of its name in `names`: Cache is 4, and names[4] is
  // "cache_creation". Insert or move a field in both places together.
  enum F { In, Out, CacheCreate, CacheRead, Cache, Create5m, Create1h, Reasoning, Tier };
  static constexpr std::array<std::string_view, 9> names = {
      "input_tokens",   "output_tokens",
      "cache_creation_input_tokens", "cache_read_input_tokens",
      "cache_creation", "cache_creation_input_tokens_5m",
      "cache_creation_input_tokens_1h", "reasoning_tokens",
      "service_tier"};
  // The size must equal the number of rows: too many rows do not compile, but too few leave blank
  // keys at the end without a word.
  static constexpr utils::json_fast::FieldIndex<22> keys(std::array<FieldKey, 22>{{
      {"input_tokens", In},
      {"inputTokens", In},
      {"input", In},
      {"output_tokens", Out},
      {"outputTokens", Out},
      {"output", Out},
      {"cache_creation_input_tokens", CacheCreate},
      {"cacheCreationInputTokens", CacheCreate},
      {"cacheWrite", CacheCreate},
      {"cache_read_input_tokens", CacheRead},
      {"cacheReadInputTokens", CacheRead},
      {"cacheRead", CacheRead},
      {"cache_creation", Cache},
      {"cache_creation_input_tokens_5m", Create5m},
      {"cacheCreationInputTokens5m", Create5m},
      {"cache_creation_input_tokens_1h", Create1h},
      {"cacheCreationInputTokens1h", Create1h},
      {"reasoning_tokens", Reasoning},
      {"reasoningTokens", Reasoning},
      {"thoughtsTokenCount", Reasoning},
      {"service_tier", Tier},
      {"serviceTier", Tier},
  }});
  TokenUsage u;
  utils::json_fast::read_fields(v, "struct TokenUsage", keys, names, [&](int f, Element e) {
    switch (f) {
      case In: return set_optional(u.input_tokens, e, utils::json_fast::read_count32);
      case Out: return set_optional(u.output_tokens, e, utils::json_fast::read_count32);
      case CacheCreate: return set_optional(u.cache_creation_input_tokens, e, utils::json_fast::read_count32);
      case CacheRead: return set_optional(u.cache_read_input_tokens, e, utils::json_fast::read_count32);
      // The nested object and the two flat counts below are kept side by side as read; neither is
      // worked out from the other.
      case Cache: return set_optional(u.cache_creation, e, read_cache_creation);
      case Create5m: return set_optional(u.cache_creation_input_tokens_5m, e, utils::json_fast::read_count32);
      case Create1h: return set_optional(u.cache_creation_input_tokens_1h, e, utils::json_fast::read_count32);
      case Reasoning: return set_optional(u.reasoning_tokens, e, utils::json_fast::read_count32);
      // Tier is the one number without a case of its own. A field added to the enum but not to the
      // switch would land here and be read as the service tier.
      default: return set_optional(u.service_tier, e, utils::json_fast::read_text);
    }
  });
  return u;
}

// A text of the line, owned or borrowed.
template <class Text>
Text read_text_as(Element v) {
  std::string_view s;
  // `s` points into the parsed line. Returning Text(s) copies it for std::string but keeps the
  // pointer for std::string_view, so the borrowed form must not outlive that line.
  if (v.get(s) != simdjson::SUCCESS) utils::json_fast::fail_type(v, utils::json_read::Reader<std::string>::expected);
  return Text(s);
}

// A value the record keeps whole: built, or the parsed element itself.
template <class Value>
Value value_as(Element e);
// The owned form builds a whole tree here, which is the cost that the borrowed form avoids.
template <>
Json value_as<Json>(Element e) {
  return utils::json_fast::to_json(e);
}
template <>
Element value_as<Element>(Element e) {
  return e;
}

// Reads the message object in either form. Role and content are required; the other fields may be
// missing or null.
template <class Text, class Value>
BasicMessageContent<Text, Value> read_message(Element v) {
  enum F { Role, Content, Id, Model, StopReason, Usage };
  static constexpr std::array<std::string_view, 6> names = {"role", "content", "id", "model", "stop_reason", "usage"};
  static constexpr utils::json_fast::FieldIndex<6> keys(std::array<FieldKey, 6>{{
      {"role", Role}, {"content", Content}, {"id", Id}, {"model", Model}, {"stop_reason", StopReason}, {"usage", Usage},
  }});
  BasicMessageContent<Text, Value> m;
  // Held apart from the record's plain text so that a missing or null role can be told from an
  // empty one: "" is accepted, null ends as a missing field.
  std::optional<Text> role;
  auto text = read_text_as<Text>;
  auto seen = utils::json_fast::read_fields(v, "struct MessageContent", keys, names, [&](int f, Element e) {
    switch (f) {
      case Role: return set_optional(role, e, text);
      // Skips set_optional because null is a legal content and has to be kept as a value. Whether
      // the key was there at all is then known only from `seen`.
      case Content: m.content = value_as<Value>(e); return;
      case Id: return set_optional(m.id, e, text);
      case Model: return set_optional(m.model, e, text);
      case StopReason: return set_optional(m.stop_reason, e, text);
      default: return set_optional(m.usage, e, read_usage);
    }
  });
  // Tested after the walk, since keys may come in any order. With both missing, role is the one
  // reported. {"role": "user", "content": null} passes, while {"role": "user"} fails for its
  // content.
  if (!role) throw ReadError(utils::json_read::missing_field("role"));
  if (!seen.test(Content)) throw ReadError(utils::json_read::missing_field("content"));
  m.role = std::move(*role);
  return m;
}

// The numbers index entry_names, so both lists must keep the same order: ToolUseId is 20, and
// entry_names[20] is "toolUseID". EntryFieldCount sizes the tables and must stay last.
enum EntryField {
  Uuid, ParentUuid, SessionId, Timestamp, Type, Summary, LeafUuid, AiTitle, Message, ToolUse, ToolUseResult,
  IsSidechain, Cwd, Entrypoint, CostUsd, DurationMs, MessageId, Snapshot, IsSnapshotUpdate, Data, ToolUseId,
  ParentToolUseId, Operation, Subtype, Level, HookCount, HookInfos, StopReason, PreventedContinuation,
  CompactMetadata, MicrocompactMetadata, Content, IsMeta, EntryFieldCount
};

// One exact spelling per field, unlike the usage keys; the casing matters, as in "costUSD" and
// "parentToolUseID".
constexpr std::array<std::string_view, EntryFieldCount> entry_names = {
    "uuid", "parentUuid", "sessionId", "timestamp", "type", "summary", "leafUuid", "aiTitle", "message",
    "toolUse", "toolUseResult", "isSidechain", "cwd", "entrypoint", "costUSD", "durationMs", "messageId",
    "snapshot", "isSnapshotUpdate", "data", "toolUseID", "parentToolUseID", "operation", "subtype", "level",
    "hookCount", "hookInfos", "stopReason", "preventedContinuation", "compactMetadata", "microcompactMetadata",
    "content", "isMeta"};

// Built from entry_names at compile time, so a key's text is written down once and its number is
// its position there.
constexpr utils::json_fast::FieldIndex<EntryFieldCount> entry_keys([] {
  std::array<FieldKey, EntryFieldCount> k{};
  for (int i = 0; i < EntryFieldCount; ++i) k[static_cast<std::size_t>(i)] = {entry_names[static_cast<std::size_t>(i)], i};
  return k;
}());

// Reads a whole line in either form. A fault inside the nested message or its usage throws through
// here, so no half-read record comes back.
template <class Text, class Value>
BasicRawLogEntry<Text, Value> read_entry(Element v) {
  BasicRawLogEntry<Text, Value> r;
  // Serves the same purpose as the separate role in read_message: type is plain text in the
  // record, and this shows whether it was given.
  std::optional<Text> type;
  auto json = value_as<Value>;
  auto text = read_text_as<Text>;
  auto flag = utils::json_fast::read_flag;
  utils::json_fast::read_fields(v, "struct RawLogEntry", entry_keys, entry_names, [&](int f, Element e) {
    switch (f) {
      case Uuid: return set_optional(r.uuid, e, text);
      case ParentUuid: return set_optional(r.parent_uuid, e, text);
      case SessionId: return set_optional(r.session_id, e, text);
      case Timestamp: return set_optional(r.timestamp, e, text);
      case Type: return set_optional(type, e, text);
      case Summary: return set_optional(r.summary, e, text);
      case LeafUuid: return set_optional(r.leaf_uuid, e, text);
      case AiTitle: return set_optional(r.ai_title, e, text);
      // A null message leaves the slot empty; an object must satisfy all the rules of
      // read_message.
      case Message: return set_optional(r.message, e, read_message<Text, Value>);
      case ToolUse: return set_optional(r.tool_use, e, json);
      case ToolUseResult: return set_optional(r.tool_use_result, e, json);
      case IsSidechain: return set_optional(r.is_sidechain, e, flag);
      case Cwd: return set_optional(r.cwd, e, text);
      case Entrypoint: return set_optional(r.entrypoint, e, text);
      case CostUsd: return set_optional(r.cost_usd, e, utils::json_fast::read_real);
      case DurationMs: return set_optional(r.duration_ms, e, utils::json_fast::read_count64);
      case MessageId: return set_optional(r.message_id, e, text);
      case Snapshot: return set_optional(r.snapshot, e, json);
      case IsSnapshotUpdate: return set_optional(r.is_snapshot_update, e, flag);
      case Data: return set_optional(r.data, e, json);
      case ToolUseId: return set_optional(r.tool_use_id, e, text);
      case ParentToolUseId: return set_optional(r.parent_tool_use_id, e, text);
      case Operation: return set_optional(r.operation, e, text);
      case Subtype: return set_optional(r.subtype, e, text);
      case Level: return set_optional(r.level, e, text);
      case HookCount: return set_optional(r.hook_count, e, utils::json_fast::read_count32);
      case HookInfos: return set_optional(r.hook_infos, e, json);
      case StopReason: return set_optional(r.stop_reason, e, text);
      case PreventedContinuation: return set_optional(r.prevented_continuation, e, flag);
      case CompactMetadata: return set_optional(r.compact_metadata, e, json);
      case MicrocompactMetadata: return set_optional(r.microcompact_metadata, e, json);
      // Here null empties the slot, unlike the message's own content, which keeps it.
      case Content: return set_optional(r.content, e, json);
      default: return set_optional(r.is_meta, e, flag);
    }
  });
  // The only required key at this level: {"type": "summary"} is a complete line with every other
  // slot empty. A wrong value met during the walk is thrown before this test is reached.
  if (!type) throw ReadError(utils::json_read::missing_field("type"));
  r.type = std::move(*type);
  return r;
}

// Writes an absent count as null, so the key is there either way.
void put_count(Json& o, const char* key, const std::optional<std::uint32_t>& v) {
  o[key] = v ? Json(*v) : Json(nullptr);
}

}  // namespace

// The overloads that take an element let ReadError pass to the caller, which has to catch it.
RawLogEntry read_raw_log_entry(utils::json_fast::Element line) { return read_entry<std::string, Json>(line); }
RawLogEntryView read_raw_log_entry_view(utils::json_fast::Element line) {
  return read_entry<std::string_view, Element>(line);
}
TokenUsage read_token_usage(utils::json_fast::Element usage) { return read_usage(usage); }

Result<RawLogEntry> read_raw_log_entry(std::string_view line) {
  try {
    // Asks for the owned form, so the result does not depend on how long the parsed line stays
    // valid.
    return read_entry<std::string, Json>(utils::json_fast::parse(line));
  } catch (const ReadError& e) {
    // Only ReadError becomes an error result; other exceptions, such as running out of memory,
    // pass through.
    return Error{e.what()};
  }
}

Json to_json(const CacheCreation& c) {
  Json o = Json::object();
  put_count(o, "ephemeral_5m_input_tokens", c.ephemeral_5m_input_tokens);
  put_count(o, "ephemeral_1h_input_tokens", c.ephemeral_1h_input_tokens);
  return o;
}

// With only input_tokens set to 5, the object holds that count and null for the other three main
// counts and service_tier; the four remaining keys are left out.
Json to_json(const TokenUsage& u) {
  Json o = Json::object();
  put_count(o, "input_tokens", u.input_tokens);
  put_count(o, "output_tokens", u.output_tokens);
  put_count(o, "cache_creation_input_tokens", u.cache_creation_input_tokens);
  put_count(o, "cache_read_input_tokens", u.cache_read_input_tokens);
  if (u.cache_creation) o["cache_creation"] = to_json(*u.cache_creation);
  if (u.cache_creation_input_tokens_5m) o["cache_creation_input_tokens_5m"] = *u.cache_creation_input_tokens_5m;
  if (u.cache_creation_input_tokens_1h) o["cache_creation_input_tokens_1h"] = *u.cache_creation_input_tokens_1h;
  if (u.reasoning_tokens) o["reasoning_tokens"] = *u.reasoning_tokens;
  o["service_tier"] = u.service_tier ? Json(*u.service_tier) : Json(nullptr);
  return o;
}

}  // namespace lorevane::records
