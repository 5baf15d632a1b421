/*
 * Converts raw log entries into message records, writes those records as JSON, and searches their
 * text. The loaders' and the statistics' conversions each apply their own rules for refusing an
 * entry, then both end in map_entry. For output, message_fields walks the keys once in a fixed
 * order and a sink decides the form: TreeSink fills a Json object, TextSink writes straight into a
 * JsonTextWriter. A key added or moved in that walk changes both forms at once.
 */
#include "records/message.hpp"

#include <uuid/uuid.h>

#include <cmath>

#include "utils/json_write.hpp"
#include "utils/lines.hpp"
#include "utils/time_format.hpp"
#include "utils/value_search.hpp"

namespace lorevane::records {
namespace {

// Both conversions share the field mapping and the sessionId and timestamp
// fallbacks; they differ in the uuid fallback only.
QuorelMessage map_entry(RawLogEntry&& e, std::string uuid) {
  QuorelMessage m;
  m.uuid = std::move(uuid);
  m.parent_uuid = std::move(e.parent_uuid);
  // Both callers have already refused entries that lack sessionId and timestamp together, so at
  // most one of these two fallbacks applies to an entry. The timestamp fallback is the time of
  // conversion, so converting the same line twice can give different values.
  m.session_id = e.session_id ? std::move(*e.session_id) : std::string("unknown-session");
  m.timestamp = e.timestamp ? std::move(*e.timestamp) : utils::now_rfc3339();
  m.type = std::move(e.type);
  if (e.message) {
    // When the line has a message, its content is used and a content on the line itself is
    // dropped; the line's own is read only in the other branch.
    MessageContent& msg = *e.message;
    m.content = std::move(msg.content);
    m.usage = std::move(msg.usage);
    m.role = std::move(msg.role);
    m.model = std::move(msg.model);
    m.stop_reason = std::move(msg.stop_reason);
    // The message's own id wins over the line's messageId, which serves only when the former is
    // absent.
    m.message_id = msg.id ? std::move(msg.id) : std::move(e.message_id);
  } else {
    m.content = std::move(e.content);
    m.message_id = std::move(e.message_id);
  }
  m.tool_use = std::move(e.tool_use);
  m.tool_use_result = std::move(e.tool_use_result);
  m.is_sidechain = e.is_sidechain;
  m.cost_usd = e.cost_usd;
  m.duration_ms = e.duration_ms;
  m.snapshot = std::move(e.snapshot);
  m.is_snapshot_update = e.is_snapshot_update;
  m.data = std::move(e.data);
  m.tool_use_id = std::move(e.tool_use_id);
  m.parent_tool_use_id = std::move(e.parent_tool_use_id);
  m.operation = std::move(e.operation);
  m.subtype = std::move(e.subtype);
  m.level = std::move(e.level);
  m.hook_count = e.hook_count;
  m.hook_infos = std::move(e.hook_infos);
  // The line's own stop reason, kept apart from the model's set above; has_errors searches this
  // one and not the other.
  m.stop_reason_system = std::move(e.stop_reason);
  m.prevented_continuation = e.prevented_continuation;
  m.compact_metadata = std::move(e.compact_metadata);
  m.microcompact_metadata = std::move(e.microcompact_metadata);
  // project_name and provider are not set by this mapping, so they are still absent when the
  // message is returned.
  return m;
}

// Gives a copy of the first block whose type is "tool_use", leaving the content whole; later ones
// are not reported. String content has no blocks and gives nothing.
std::optional<Json> first_tool_use_block(const Json& content) {
  if (!content.is_array()) return std::nullopt;
  for (const auto& block : content) {
    if (!block.is_object()) continue;
    auto t = block.find("type");
    // is_string has to come before get_ref, which throws when the value is of another type.
    if (t != block.end() && t->is_string() && t->get_ref<const std::string&>() == "tool_use") return block;
  }
  return std::nullopt;
}

}  // namespace

std::string new_uuid_v4() {
  uuid_t raw;
  uuid_generate_random(raw);
  // uuid_unparse_lower writes 36 characters and a closing NUL, hence 37; the returned string takes
  // the 36.
  char text[37];
  uuid_unparse_lower(raw, text);
  return std::string(text, 36);
}

namespace {

// The message's keys in the order the answer writes them, given to `sink`
// as `value` (always written), `always` (an optional, null when absent) or
// `present` (an optional, left out when absent). The tree and the text
// writers both take them from here, so they cannot drift apart. A message
// given as an rvalue gives up its values instead of having them copied.
template <class M, class Sink>
void message_fields(M&& m, Sink& sink) {
  // Forwarding m on line after line works because each expression gives up one member only. No
  // member may therefore be forwarded twice, and m must not be passed on whole before the end.
  sink.value("uuid", std::forward<M>(m).uuid);
  sink.always("parentUuid", std::forward<M>(m).parent_uuid);
  sink.value("sessionId", std::forward<M>(m).session_id);
  sink.value("timestamp", std::forward<M>(m).timestamp);
  sink.value("type", std::forward<M>(m).type);
  sink.always("content", std::forward<M>(m).content);
  sink.present("projectName", std::forward<M>(m).project_name);
  sink.always("toolUse", std::forward<M>(m).tool_use);
  sink.always("toolUseResult", std::forward<M>(m).tool_use_result);
  sink.always("isSidechain", std::forward<M>(m).is_sidechain);
  // Usage is turned into a Json even for the text writer, so its key names and order come from one
  // place.
  if (m.usage) sink.value("usage", to_json(*m.usage));
  sink.present("role", std::forward<M>(m).role);
  sink.present("model", std::forward<M>(m).model);
  sink.present("stop_reason", std::forward<M>(m).stop_reason);
  // JSON has no form for NaN or infinity, so such a cost is written as null, while an absent cost
  // leaves the key out. Passing a Json also spares TextSink an overload for double.
  if (m.cost_usd) sink.value("costUSD", std::isfinite(*m.cost_usd) ? Json(*m.cost_usd) : Json(nullptr));
  sink.present("durationMs", std::forward<M>(m).duration_ms);
  sink.present("messageId", std::forward<M>(m).message_id);
  sink.present("snapshot", std::forward<M>(m).snapshot);
  sink.present("isSnapshotUpdate", std::forward<M>(m).is_snapshot_update);
  sink.present("data", std::forward<M>(m).data);
  sink.present("toolUseID", std::forward<M>(m).tool_use_id);
  sink.present("parentToolUseID", std::forward<M>(m).parent_tool_use_id);
  sink.present("operation", std::forward<M>(m).operation);
  sink.present("subtype", std::forward<M>(m).subtype);
  sink.present("level", std::forward<M>(m).level);
  sink.present("hookCount", std::forward<M>(m).hook_count);
  sink.present("hookInfos", std::forward<M>(m).hook_infos);
  sink.present("stopReasonSystem", std::forward<M>(m).stop_reason_system);
  sink.present("preventedContinuation", std::forward<M>(m).prevented_continuation);
  sink.present("compactMetadata", std::forward<M>(m).compact_metadata);
  sink.present("microcompactMetadata", std::forward<M>(m).microcompact_metadata);
  sink.present("provider", std::forward<M>(m).provider);
}

struct TreeSink {
  Json& o;
  template <class T>
  void value(const char* key, T&& v) {
    o[key] = std::forward<T>(v);
  }
  template <class Opt>
  void always(const char* key, Opt&& v) {
    if (v)
      o[key] = Json(*std::forward<Opt>(v));
    else
      o[key] = nullptr;
  }
  template <class Opt>
  void present(const char* key, Opt&& v) {
    // The test is on the optional and not on its value: a member holding a JSON null is still
    // written, as null.
    if (v) o[key] = *std::forward<Opt>(v);
  }
};

// Keys are taken as references to arrays, so they have to be literals whose length is known when
// compiling.
struct TextSink {
  JsonTextWriter& out;
  bool first = true;
  template <std::size_t N>
  void key(const char (&k)[N]) {
    // The first key also opens the object, and write_message closes it. This relies on at least
    // one key being written, which uuid always is.
    out.raw(first ? '{' : ',');
    first = false;
    // The keys above are plain ASCII: nothing in them needs an escape.
    out.raw('"');
    out.literal(k);
    out.literal("\":");
  }
  // One overload for each member type that message_fields hands over; a member of a new type may
  // need its own here.
  void write(const std::string& v) { out.string(v); }
  void write(const Json& v) { out.value(v); }
  void write(bool v) {
    if (v)
      out.literal("true");
    else
      out.literal("false");
  }
  void write(std::uint64_t v) { out.integer(v); }
  void write(std::uint32_t v) { out.integer(std::uint64_t{v}); }
  template <std::size_t N, class T>
  void value(const char (&k)[N], const T& v) {
    key(k);
    write(v);
  }
  template <std::size_t N, class Opt>
  void always(const char (&k)[N], const Opt& v) {
    key(k);
    if (v)
      write(*v);
    else
      out.literal("null");
  }
  template <std::size_t N, class Opt>
  void present(const char (&k)[N], const Opt& v) {
    if (v) value(k, *v);
  }
};

void write_message(JsonTextWriter& out, const QuorelMessage& m) {
  TextSink sink{out};
  message_fields(m, sink);
  out.raw('}');
}

template <class M>
Json message_json(M&& m) {
  Json o = Json::object();
  // Room for every key: the map's growth would copy the values so far,
  // the message's content among them.
  o.get_ref<Json::object_t&>().reserve(32);
  // The 32 reserved above is exactly the number of keys message_fields can write, so a key added
  // there calls for more room here.
  TreeSink sink{o};
  message_fields(std::forward<M>(m), sink);
  return o;
}

}  // namespace

Json to_json(const QuorelMessage& m) { return message_json(m); }
// M deduces to a plain type here, so the values are moved out of m; the overload above deduces a
// const reference and copies.
Json to_json(QuorelMessage&& m) { return message_json(std::move(m)); }

void append_json(std::string& out, const QuorelMessage& m) {
  JsonTextWriter writer(out);
  write_message(writer, m);
  writer.finish();
}

void append_json(std::string& out, const std::vector<QuorelMessage>& messages) {
  JsonTextWriter writer(out);
  writer.raw('[');
  // An empty list skips the loop and comes out as [].
  for (std::size_t i = 0; i < messages.size(); ++i) {
    if (i > 0) writer.raw(',');
    write_message(writer, messages[i]);
  }
  writer.raw(']');
  writer.finish();
}

// content is a plain Json, so the message's optional is always set: a null passed in becomes a
// present null, which message_text_contains treats as no text.
QuorelMessage new_quorel_message(std::string provider, std::string uuid, std::string session_id,
                                 std::string timestamp, std::string message_type, std::optional<std::string> role,
                                 Json content, std::optional<std::string> model) {
  QuorelMessage m;
  m.provider = std::move(provider);
  m.uuid = std::move(uuid);
  m.session_id = std::move(session_id);
  m.timestamp = std::move(timestamp);
  m.type = std::move(message_type);
  m.role = std::move(role);
  m.content = std::move(content);
  m.model = std::move(model);
  return m;
}

std::optional<QuorelMessage> convert_log_line(std::string_view line, std::uint64_t line_index) {
  if (utils::is_blank_line(line)) return std::nullopt;
  auto read = read_raw_log_entry(line);
  if (!read.ok()) return std::nullopt;
  RawLogEntry& e = read.value();
  if (e.is_meta.value_or(false)) return std::nullopt;
  if (e.type == "summary") return std::nullopt;
  if (!e.session_id && !e.timestamp) return std::nullopt;
  // The line's own toolUse wins over a block in the content. This has to run before map_entry,
  // which moves the content away.
  if (!e.tool_use && e.message) e.tool_use = first_tool_use_block(e.message->content);
  // Index 0 gives a uuid ending in "-line-1". The random part is new each time, so reading the
  // same line again gives another uuid.
  std::string uuid = e.uuid ? std::move(*e.uuid) : new_uuid_v4() + "-line-" + std::to_string(line_index + 1);
  return map_entry(std::move(e), std::move(uuid));
}

// Unlike convert_log_line, this reports refusals as errors, lets meta entries through, does not
// fill tool_use from the content, and adds no line suffix to a generated uuid.
Result<QuorelMessage> convert_raw_entry(RawLogEntry entry) {
  if (entry.type == "summary") return Error{"Summary entries should be handled separately"};
  if (!entry.session_id && !entry.timestamp) return Error{"Missing session_id and timestamp"};
  std::string uuid = entry.uuid ? std::move(*entry.uuid) : new_uuid_v4();
  return map_entry(std::move(entry), std::move(uuid));
}

bool message_text_contains(const QuorelMessage& m, std::string_view query) {
  if (!m.content) return false;
  const Json& c = *m.content;
  if (c.is_string()) return utils::lowered_contains(c.get_ref<const std::string&>(), query);
  if (!c.is_array()) return false;
  // Each text block is searched by itself, so "foo" followed by a block "bar" does not match
  // "foobar". Blocks of other types, tool results among them, are passed over.
  for (const auto& block : c) {
    if (!block.is_object()) continue;
    auto t = block.find("type");
    auto text = block.find("text");
    if (t == block.end() || !t->is_string() || t->get_ref<const std::string&>() != "text") continue;
    if (text == block.end() || !text->is_string()) continue;
    if (utils::lowered_contains(text->get_ref<const std::string&>(), query)) return true;
  }
  return false;
}

}  // namespace lorevane::records
