/*
 * Reads the monitor's JSON strictly into typed records and writes records back under the same
 * keys. read_record lets TreeBuilder turn the text into Nodes, then read_node picks the reader for
 * the requested type; record_slots matches each reader's key table to the tree, and the reader
 * converts the slots one by one. A bad value is reported by throwing ReadError, which read_record
 * turns into an Error. The to_json overloads go the other way and spell the keys out again, so a
 * changed key has to be changed in both places.
 */
#include "providers/antigravity/records.hpp"

#include <array>
#include <span>
#include <type_traits>

#include "utils/json_read.hpp"

namespace lorevane::providers::antigravity {
namespace {

namespace jr = utils::json_read;
using jr::ReadError;

// Deeper nesting fails the read rather than risking the stack.
constexpr std::size_t kMaxDepth = 128;

// The parsed text as a tree that keeps what a dynamic value loses: a key
// written twice, so that a repeated field can fail the read while a
// repeated session id simply replaces the earlier one.
struct Node {
  // Tells which member below holds the value; the other two stay unused, and scalar stays null for
  // an object or array.
  enum class Kind { scalar, object, array } kind = Kind::scalar;
  Json scalar;
  std::vector<std::pair<std::string, Node>> members;
  std::vector<Node> elements;
};

// Receives the parser's events and nests them. stack_ holds the containers still open, innermost
// last, and keys_ runs beside it with one slot per open container, arrays included, so both must
// be pushed and popped together. A callback that returns false ends the parse.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view text) : text_(text) {}

  bool null() { return put(Json(nullptr)); }
  bool boolean(bool v) { return put(Json(v)); }
  bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
  bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
  bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
  bool string(std::string& v) { return put(Json(std::move(v))); }
  bool binary(Json::binary_t&) { return put(Json(nullptr)); }
  bool start_object(std::size_t) { return open(Node::Kind::object); }
  bool key(std::string& k) {
    // The key waits in the innermost object's slot until its value is complete. A nested container
    // gets its own slot, so its keys cannot overwrite this one.
    keys_.back() = std::move(k);
    return true;
  }
  bool end_object() { return close(); }
  bool start_array(std::size_t) { return open(Node::Kind::array); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    // nlohmann words it "[json.exception.parse_error.101] parse error at
    // line 1, column 2: syntax error ..."; keep the reason, word the place
    // as the typed reader does.
    std::string what = e.what();
    auto colon = what.find(": ");
    // The parser's position counts the characters read, so the offending one lies one before it; 0
    // stays 0 because the unsigned subtraction would wrap.
    fault_ = (colon == std::string::npos ? what : what.substr(colon + 2)) +
             jr::position_suffix(text_, position == 0 ? 0 : position - 1);
    return false;
  }

  const std::string& fault() const { return fault_; }
  Node take() { return std::move(root_); }

 private:
  bool open(Node::Kind kind) {
    // Tested before the push, so 128 containers may be open and the 129th fails. The fault is set
    // here because a callback that stops the parse gets no parse_error call.
    if (stack_.size() >= kMaxDepth) {
      fault_ = "recursion limit exceeded";
      return false;
    }
    stack_.emplace_back();
    stack_.back().kind = kind;
    keys_.emplace_back();
    return true;
  }
  bool close() {
    // Taken off the stack before it is handed on: put looks at the new top, which is the parent,
    // and popping keys_ brings back the key the parent is waiting to fill.
    Node done = std::move(stack_.back());
    stack_.pop_back();
    keys_.pop_back();
    return put(std::move(done));
  }
  bool put(Json v) {
    Node n;
    n.scalar = std::move(v);
    return put(std::move(n));
  }
  bool put(Node n) {
    if (stack_.empty()) {
      root_ = std::move(n);
    } else if (stack_.back().kind == Node::Kind::object) {
      stack_.back().members.emplace_back(std::move(keys_.back()), std::move(n));
    } else {
      stack_.back().elements.push_back(std::move(n));
    }
    return true;
  }

  std::string_view text_;
  std::vector<Node> stack_;
  std::vector<std::string> keys_;
  Node root_;
  std::string fault_;
};

Result<Node> parse_tree(std::string_view text) {
  if (auto fault = jr::leading_mark_fault(text)) return Error(*fault);
  TreeBuilder builder(text);
  bool ok = false;
  try {
    // The parser is strict by default, so further text after the value fails the parse as well.
    ok = Json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
  if (!ok) return Error(builder.fault().empty() ? std::string("invalid JSON") : builder.fault());
  return builder.take();
}

// What an "invalid type" message names the node as.
Json sample(const Node& n) {
  switch (n.kind) {
    case Node::Kind::object:
      // An empty container is enough, as the message needs the type; the real members are not
      // copied.
      return Json::object();
    case Node::Kind::array:
      return Json::array();
    default:
      return n.scalar;
  }
}

bool is_null(const Node* n) { return !n || (n->kind == Node::Kind::scalar && n->scalar.is_null()); }

std::uint64_t read_u64(const Node& n) {
  // The kind is tested first because an object or array carries a null scalar, which would
  // otherwise be read in its place.
  if (n.kind != Node::Kind::scalar) throw ReadError(jr::invalid_type(sample(n), "u64"));
  return jr::read_unsigned(n.scalar, UINT64_MAX, "u64");
}
std::uint32_t read_u32(const Node& n) {
  if (n.kind != Node::Kind::scalar) throw ReadError(jr::invalid_type(sample(n), "u32"));
  return static_cast<std::uint32_t>(jr::read_unsigned(n.scalar, UINT32_MAX, "u32"));
}
std::string read_string(const Node& n) {
  if (n.kind != Node::Kind::scalar || !n.scalar.is_string()) throw ReadError(jr::invalid_type(sample(n), "a string"));
  return n.scalar.get<std::string>();
}

// The members of a record, one slot per key of its table (none when
// missing): from an object by name, skipping other keys and refusing a key
// given twice, or from an array by position, every position present.
template <std::size_t N>
std::array<const Node*, N> record_slots(const Node& n, std::string_view name, const std::array<std::string_view, N>& keys) {
  // The slots point into n, so the tree must outlive them; read_record holds it until the record
  // is built.
  std::array<const Node*, N> slots{};
  if (n.kind == Node::Kind::object) {
    for (const auto& [key, value] : n.members) {
      for (std::size_t i = 0; i < N; ++i) {
        if (keys[i] != key) continue;
        // The test is on the slot and not on the value, so a second key is refused even when the
        // first held null.
        if (slots[i]) throw ReadError(jr::duplicate_field(key));
        slots[i] = &value;
      }
    }
    return slots;
  }
  if (n.kind == Node::Kind::array) {
    // By position nothing may be left out, not even an optional: a lifecycle of ["active",5,null]
    // has the right length, while ["active",5] fails. The order of each key table is therefore
    // part of the format.
    if (n.elements.size() < N)
      throw ReadError(jr::invalid_length(n.elements.size(), std::string(name) + " with " + std::to_string(N) + " elements"));
    if (n.elements.size() > N) throw ReadError(jr::invalid_length(n.elements.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < N; ++i) slots[i] = &n.elements[i];
    return slots;
  }
  throw ReadError(jr::invalid_type(sample(n), name));
}

const Node& required(const Node* slot, std::string_view key) {
  if (!slot) throw ReadError(jr::missing_field(key));
  return *slot;
}

template <class F>
auto optional(const Node* slot, F&& read) -> std::optional<decltype(read(*slot))> {
  if (is_null(slot)) return std::nullopt;
  return read(*slot);
}

// A map whose keys are data: a key written twice replaces the earlier value.
template <class Map, class F>
Map read_map(const Node& n, F&& read) {
  if (n.kind != Node::Kind::object) throw ReadError(jr::invalid_type(sample(n), "a map"));
  Map out;
  // Each value is read before it is stored, so a faulty earlier entry fails the read even when a
  // later one has the same key. With two good ones, the later stays.
  for (const auto& [key, value] : n.members) out.insert_or_assign(key, read(value));
  return out;
}

// The status as its text, or as an object whose one member is the text with
// a null value (the other form the monitor writes a unit variant in).
SessionLifecycleStatus read_status(const Node& n) {
  static constexpr std::array<std::string_view, 2> kVariants{"active", "archived"};
  // Matches {"archived":null}. An object with two members, or with a value other than null, is
  // refused as the wrong type.
  const bool tagged = n.kind == Node::Kind::object && n.members.size() == 1 &&
                      n.members[0].second.kind == Node::Kind::scalar && n.members[0].second.scalar.is_null();
  if (!tagged && (n.kind != Node::Kind::scalar || !n.scalar.is_string()))
    throw ReadError(jr::invalid_type(sample(n), "variant identifier"));
  const std::string& s = tagged ? n.members[0].first : n.scalar.get_ref<const std::string&>();
  if (s == kVariants[0]) return SessionLifecycleStatus::active;
  if (s == kVariants[1]) return SessionLifecycleStatus::archived;
  throw ReadError(jr::unknown_variant(s, kVariants));
}

SessionSnapshot read_snapshot(const Node& n) {
  static constexpr std::array<std::string_view, 8> kKeys{
      "capturedAt",       "inputTokens",     "outputTokens", "cacheReadTokens",
      "cacheWriteTokens", "reasoningTokens", "totalTokens",  "mode"};
  // Slots follow kKeys by index, so a key put in the middle shifts each index behind it, here and
  // in the array form. Fields are read in table order, and the first bad one decides the error.
  auto s = record_slots(n, "struct SessionSnapshot", kKeys);
  SessionSnapshot out;
  out.captured_at = read_u64(required(s[0], kKeys[0]));
  out.input_tokens = read_u64(required(s[1], kKeys[1]));
  out.output_tokens = read_u64(required(s[2], kKeys[2]));
  out.cache_read_tokens = read_u64(required(s[3], kKeys[3]));
  out.cache_write_tokens = read_u64(required(s[4], kKeys[4]));
  out.reasoning_tokens = read_u64(required(s[5], kKeys[5]));
  out.total_tokens = read_u64(required(s[6], kKeys[6]));
  out.mode = read_string(required(s[7], kKeys[7]));
  return out;
}

SessionLifecycle read_lifecycle(const Node& n) {
  static constexpr std::array<std::string_view, 3> kKeys{"status", "lastSeenAt", "archivedAt"};
  auto s = record_slots(n, "struct SessionLifecycle", kKeys);
  SessionLifecycle out;
  out.status = read_status(required(s[0], kKeys[0]));
  out.last_seen_at = read_u64(required(s[1], kKeys[1]));
  out.archived_at = optional(s[2], read_u64);
  return out;
}

SessionTotals read_totals(const Node& n) {
  static constexpr std::array<std::string_view, 15> kKeys{
      "sessionId",       "label",           "filePath",         "lastModifiedMs",  "mode",
      "source",          "evidenceCount",   "messageCount",     "inputTokens",     "outputTokens",
      "cacheReadTokens", "cacheWriteTokens", "reasoningTokens", "totalTokens",     "modelTotals"};
  auto s = record_slots(n, "struct SessionTotals", kKeys);
  SessionTotals out;
  out.session_id = read_string(required(s[0], kKeys[0]));
  out.label = read_string(required(s[1], kKeys[1]));
  out.file_path = read_string(required(s[2], kKeys[2]));
  out.last_modified_ms = read_u64(required(s[3], kKeys[3]));
  out.mode = read_string(required(s[4], kKeys[4]));
  out.source = read_string(required(s[5], kKeys[5]));
  out.evidence_count = read_u32(required(s[6], kKeys[6]));
  // Of the fifteen keys, this one and modelTotals may be missing or null; the other thirteen are
  // required.
  out.message_count = optional(s[7], read_u32);
  out.input_tokens = read_u64(required(s[8], kKeys[8]));
  out.output_tokens = read_u64(required(s[9], kKeys[9]));
  out.cache_read_tokens = read_u64(required(s[10], kKeys[10]));
  out.cache_write_tokens = read_u64(required(s[11], kKeys[11]));
  out.reasoning_tokens = read_u64(required(s[12], kKeys[12]));
  out.total_tokens = read_u64(required(s[13], kKeys[13]));
  // A repeated model name keeps its last count. An empty object gives an empty map, which is not
  // the same as no map.
  out.model_totals = optional(s[14], [](const Node& m) { return read_map<ModelTotals>(m, read_u64); });
  return out;
}

PersistedSessionState read_persisted(const Node& n) {
  static constexpr std::array<std::string_view, 4> kKeys{"signature", "latest", "snapshots", "lifecycle"};
  auto s = record_slots(n, "struct PersistedSessionState", kKeys);
  PersistedSessionState out;
  out.signature = read_string(required(s[0], kKeys[0]));
  out.latest = read_totals(required(s[1], kKeys[1]));
  const Node& snaps = required(s[2], kKeys[2]);
  // Snapshots must be an array even when there are none; null fails here and a missing key one
  // line earlier.
  if (snaps.kind != Node::Kind::array) throw ReadError(jr::invalid_type(sample(snaps), "a sequence"));
  out.snapshots.reserve(snaps.elements.size());
  for (const auto& e : snaps.elements) out.snapshots.push_back(read_snapshot(e));
  out.lifecycle = read_lifecycle(required(s[3], kKeys[3]));
  return out;
}

AntigravityState read_state(const Node& n) {
  static constexpr std::array<std::string_view, 2> kKeys{"lastPollAt", "sessions"};
  auto s = record_slots(n, "struct AntigravityState", kKeys);
  AntigravityState out;
  out.last_poll_at = optional(s[0], read_u64);
  // The map key is taken as it stands and is not compared with the sessionId inside the record.
  out.sessions = read_map<decltype(out.sessions)>(required(s[1], kKeys[1]), read_persisted);
  return out;
}

template <class T>
T read_node(const Node& n) {
  // Decided at compile time because the readers return different types. The last branch stands for
  // AntigravityState, so another record type needs its own branch before it.
  if constexpr (std::is_same_v<T, SessionSnapshot>) return read_snapshot(n);
  else if constexpr (std::is_same_v<T, SessionLifecycle>) return read_lifecycle(n);
  else if constexpr (std::is_same_v<T, SessionTotals>) return read_totals(n);
  else if constexpr (std::is_same_v<T, PersistedSessionState>) return read_persisted(n);
  else return read_state(n);
}

Json model_totals_json(const ModelTotals& m) {
  // Made an object up front so that an empty map is written as {} and not null. Entries are added
  // in the map's own order, which is not fixed.
  Json out = Json::object();
  for (const auto& [name, count] : m) out[name] = count;
  return out;
}

}  // namespace

std::string_view status_text(SessionLifecycleStatus status) {
  return status == SessionLifecycleStatus::archived ? "archived" : "active";
}

template <class T>
Result<T> read_record(std::string_view text) {
  auto tree = parse_tree(text);
  if (!tree) return std::move(tree).take_error();
  try {
    return read_node<T>(*tree);
  } catch (const ReadError& e) {
    return Error(e.what());
  }
}

// The template's body is in this source file, so callers elsewhere can link to just these five
// types. Another one needs a line here and an extern line in the header.
template Result<SessionSnapshot> read_record(std::string_view);
template Result<SessionLifecycle> read_record(std::string_view);
template Result<SessionTotals> read_record(std::string_view);
template Result<PersistedSessionState> read_record(std::string_view);
template Result<AntigravityState> read_record(std::string_view);

Json to_json(const SessionSnapshot& r) {
  // The names below must match kKeys in read_snapshot, or a written record no longer reads back.
  Json out = Json::object();
  out["capturedAt"] = r.captured_at;
  out["inputTokens"] = r.input_tokens;
  out["outputTokens"] = r.output_tokens;
  out["cacheReadTokens"] = r.cache_read_tokens;
  out["cacheWriteTokens"] = r.cache_write_tokens;
  out["reasoningTokens"] = r.reasoning_tokens;
  out["totalTokens"] = r.total_tokens;
  out["mode"] = r.mode;
  return out;
}

Json to_json(const SessionLifecycle& r) {
  Json out = Json::object();
  out["status"] = status_text(r.status);
  out["lastSeenAt"] = r.last_seen_at;
  if (r.archived_at) out["archivedAt"] = *r.archived_at;
  return out;
}

Json to_json(const SessionTotals& r) {
  Json out = Json::object();
  out["sessionId"] = r.session_id;
  out["label"] = r.label;
  out["filePath"] = r.file_path;
  out["lastModifiedMs"] = r.last_modified_ms;
  out["mode"] = r.mode;
  out["source"] = r.source;
  out["evidenceCount"] = r.evidence_count;
  if (r.message_count) out["messageCount"] = *r.message_count;
  out["inputTokens"] = r.input_tokens;
  out["outputTokens"] = r.output_tokens;
  out["cacheReadTokens"] = r.cache_read_tokens;
  out["cacheWriteTokens"] = r.cache_write_tokens;
  out["reasoningTokens"] = r.reasoning_tokens;
  out["totalTokens"] = r.total_tokens;
  if (r.model_totals) out["modelTotals"] = model_totals_json(*r.model_totals);
  return out;
}

Json to_json(const PersistedSessionState& r) {
  Json out = Json::object();
  out["signature"] = r.signature;
  out["latest"] = to_json(r.latest);
  // A default Json would be null, which read_persisted refuses; the explicit array writes [] when
  // there are no snapshots.
  Json snaps = Json::array();
  for (const auto& s : r.snapshots) snaps.push_back(to_json(s));
  out["snapshots"] = std::move(snaps);
  out["lifecycle"] = to_json(r.lifecycle);
  return out;
}

Json to_json(const AntigravityState& r) {
  Json out = Json::object();
  if (r.last_poll_at) out["lastPollAt"] = *r.last_poll_at;
  // An object from the start for the same reason: read_map refuses null, so an empty state has to
  // write {}.
  Json sessions = Json::object();
  for (const auto& [id, s] : r.sessions) sessions[id] = to_json(s);
  out["sessions"] = std::move(sessions);
  return out;
}

Json to_json(const AntigravitySessionSummary& r) {
  Json out = Json::object();
  out["sessionId"] = r.session_id;
  out["label"] = r.label;
  // Plain status text here, where a persisted session has a nested object under the same key.
  out["lifecycle"] = status_text(r.lifecycle);
  out["lastSeenAt"] = r.last_seen_at;
  out["totalTokens"] = r.total_tokens;
  out["snapshotsCount"] = r.snapshots_count;
  return out;
}

Json to_json(const AntigravityProjectSummary& r) {
  Json out = Json::object();
  out["sessionCount"] = r.session_count;
  out["activeSessions"] = r.active_sessions;
  out["archivedSessions"] = r.archived_sessions;
  out["totalInputTokens"] = r.total_input_tokens;
  out["totalOutputTokens"] = r.total_output_tokens;
  out["totalCacheReadTokens"] = r.total_cache_read_tokens;
  out["totalCacheWriteTokens"] = r.total_cache_write_tokens;
  out["totalReasoningTokens"] = r.total_reasoning_tokens;
  out["totalTokens"] = r.total_tokens;
  out["snapshotsCount"] = r.snapshots_count;
  // Rows keep the order of r.sessions. The totals above are written as given and not added up from
  // the rows.
  Json rows = Json::array();
  for (const auto& s : r.sessions) rows.push_back(to_json(s));
  out["sessions"] = std::move(rows);
  return out;
}

}  // namespace lorevane::providers::antigravity
