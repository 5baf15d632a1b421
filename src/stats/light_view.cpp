/*
 * Reads the fields that statistics need from session log lines with simdjson and turns them into
 * token counters, tool counts and skill counts. A line is parsed once and its entry filled with
 * views into the parsed document; a line refused for its depth or a number takes a second route
 * through the owned view and ends in the same entry. Entries therefore last only until the
 * reader's next line. The functions near the end do the same counting on the full pass's raw
 * entries, through the same element accessors.
 */
#include "stats/light_view.hpp"

#include "stats/rules_access.hpp"
#include "records/raw_log_entry_fast.hpp"
#include "utils/lines.hpp"

namespace lorevane::stats {
namespace {

namespace dom = simdjson::dom;
using dom::element_type;

// Parsed elements. Of a key given twice inside a dynamic value the last
// counts, as in the dynamic values the full pass builds.
struct DomAccess {
  using V = Element;
  // The loop runs to the end instead of stopping at a match, so {"a":1,"a":2} gives 2, where
  // simdjson's own key lookup would give the first.
  static std::optional<V> member(V v, std::string_view key) {
    dom::object obj;
    if (v.get(obj) != simdjson::SUCCESS) return std::nullopt;
    std::optional<V> found;
    for (auto m : obj)
      if (m.key == key) found = m.value;
    return found;
  }
  // simdjson types an integer as INT64 when it fits and as UINT64 only above that range, so both
  // cases are needed. 5 gives 5; -1, 5.0 and "5" give none.
  static std::optional<std::uint64_t> count(V v) {
    switch (v.type()) {
      case element_type::UINT64:
        return v.get_uint64().value_unsafe();
      case element_type::INT64: {
        std::int64_t i = v.get_int64().value_unsafe();
        if (i >= 0) return static_cast<std::uint64_t>(i);
        return std::nullopt;
      }
      default:
        return std::nullopt;
    }
  }
  static std::optional<std::string_view> text(V v) {
    std::string_view s;
    if (v.get(s) != simdjson::SUCCESS) return std::nullopt;
    return s;
  }
  static bool is_true(V v) {
    bool b = false;
    return v.get(b) == simdjson::SUCCESS && b;
  }
  static bool is_object(V v) { return v.is_object(); }
  template <class F>
  static bool for_each_item(V v, F f) {
    dom::array arr;
    if (v.get(arr) != simdjson::SUCCESS) return false;
    for (Element item : arr) f(item);
    return true;
  }
};

// The nesting limit of kept values, counting the line's own object as 1;
// the owned view refuses a line whose kept value goes deeper.
constexpr int kMaxDepth = 127;
// Kept values sit at level 3: the line, `message` or `toolUseResult`, the value.
constexpr int kKeptLevel = 3;

// `level` is the level of `v` itself, and only arrays and objects are measured. Starting at 3, a
// value may nest 125 containers, which fill levels 3 to 127; the 126th sits at 128 and is refused.
// The test comes before the descent, which also bounds the recursion.
bool nests_too_deep(Element v, int level) {
  if (v.is_array()) {
    if (level > kMaxDepth) return true;
    for (Element item : dom::array(v.get_array().value_unsafe()))
      if (nests_too_deep(item, level + 1)) return true;
  } else if (v.is_object()) {
    if (level > kMaxDepth) return true;
    for (auto m : dom::object(v.get_object().value_unsafe()))
      if (nests_too_deep(m.value, level + 1)) return true;
  }
  return false;
}

// A usage is read strictly: a key given twice anywhere inside refuses it.
bool has_repeated_key(Element v) {
  if (v.is_array()) {
    for (Element item : dom::array(v.get_array().value_unsafe()))
      if (has_repeated_key(item)) return true;
    return false;
  }
  if (!v.is_object()) return false;
  dom::object obj = v.get_object().value_unsafe();
  // Each key is compared with those after it, then its value is searched, so {"a":{"b":1,"b":2}}
  // is caught too. The cost grows with the square of the number of keys in one object.
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    auto later = it;
    for (++later; later != obj.end(); ++later)
      if (later.key() == it.key()) return true;
    if (has_repeated_key(it.value())) return true;
  }
  return false;
}

// Declared keys of one object: each at most once.
struct SeenKeys {
  // One bit for each key, numbered by the enum of the reading function: first(2) turns 0 into 4
  // and returns true, and a second first(2) finds the bit set. Numbers must stay below the bit
  // width of `unsigned`.
  unsigned bits = 0;
  bool first(int i) {
    if (bits & (1u << i)) return false;
    bits |= 1u << i;
    return true;
  }
};

// Null counts as read and leaves the slot empty; any other type but text fails, which refuses the
// whole line. Callers mark the key as seen first, so a null followed by a second value for the
// same key is refused as well.
bool take_text(Element v, std::optional<std::string_view>& slot) {
  if (v.is_null()) return true;
  std::string_view s;
  if (v.get(s) != simdjson::SUCCESS) return false;
  slot = s;
  return true;
}

bool take_flag(Element v, std::optional<bool>& slot) {
  if (v.is_null()) return true;
  bool b = false;
  if (v.get(b) != simdjson::SUCCESS) return false;
  slot = b;
  return true;
}

// Integers beyond 2^53 may be rounded on the way to double.
bool take_number(Element v, std::optional<double>& slot) {
  switch (v.type()) {
    case element_type::NULL_VALUE:
      return true;
    case element_type::INT64:
      slot = static_cast<double>(v.get_int64().value_unsafe());
      return true;
    case element_type::UINT64:
      slot = static_cast<double>(v.get_uint64().value_unsafe());
      return true;
    case element_type::DOUBLE:
      slot = v.get_double().value_unsafe();
      return true;
    default:
      return false;
  }
}

// The slot keeps a reference into the parsed document, not a copy, so it is usable only while that
// document is.
bool take_kept(Element v, std::optional<Element>& slot, bool check_depth) {
  if (v.is_null()) return true;
  if (check_depth && nests_too_deep(v, kKeptLevel)) return false;
  slot = v;
  return true;
}

bool read_message(Element v, LightMessage& m, bool check_depth) {
  dom::object obj;
  if (v.get(obj) != simdjson::SUCCESS) return false;
  enum { Role, Id, Model, Usage, Cost, Content };
  SeenKeys seen;
  std::optional<std::string_view> role;
  for (auto member : obj) {
    std::string_view k = member.key;
    Element e = member.value;
    if (k == "role") {
      if (!seen.first(Role) || !take_text(e, role)) return false;
    } else if (k == "id") {
      if (!seen.first(Id) || !take_text(e, m.id)) return false;
    } else if (k == "model") {
      if (!seen.first(Model) || !take_text(e, m.model)) return false;
    } else if (k == "usage") {
      if (!seen.first(Usage)) return false;
      if (e.is_null()) continue;
      // The depth check comes first and so limits how deep the search for repeated keys recurses.
      // When it is switched off, the bracket count of the line has already ruled out deeper
      // nesting.
      if ((check_depth && nests_too_deep(e, kKeptLevel)) || has_repeated_key(e)) return false;
      try {
        m.usage = records::read_token_usage(e);
      } catch (const utils::json_read::ReadError&) {
        return false;
      }
    } else if (k == "costUSD") {
      if (!seen.first(Cost) || !take_number(e, m.cost_usd)) return false;
    } else if (k == "content") {
      if (!seen.first(Content) || !take_kept(e, m.content, check_depth)) return false;
    }
  }
  // A message needs a role that is text, though its value is not kept. Keys not named above are
  // skipped, even when they repeat.
  return role.has_value();
}

// An object without a name is accepted and leaves the name empty; only a repeated name, or one of
// another type, refuses the line.
bool read_tool_use(Element v, LightStatsEntry& out) {
  dom::object obj;
  if (v.get(obj) != simdjson::SUCCESS) return false;
  bool seen = false;
  for (auto member : obj) {
    if (member.key != "name") continue;
    if (seen || !take_text(member.value, out.tool_use_name)) return false;
    seen = true;
  }
  return true;
}

bool read_tool_result(Element v, LightToolUseResult& r, bool check_depth) {
  dom::object obj;
  if (v.get(obj) != simdjson::SUCCESS) return false;
  enum { IsError, Usage, Total };
  SeenKeys seen;
  for (auto member : obj) {
    std::string_view k = member.key;
    Element e = member.value;
    if (k == "is_error") {
      if (!seen.first(IsError) || !take_flag(e, r.is_error)) return false;
    } else if (k == "usage") {
      if (!seen.first(Usage) || !take_kept(e, r.usage, check_depth)) return false;
    } else if (k == "totalTokens") {
      if (!seen.first(Total)) return false;
      if (e.is_null()) continue;
      // A total must be a non-negative integer: -1 or 12.5 refuses the whole line instead of just
      // dropping the total.
      auto n = DomAccess::count(e);
      if (!n) return false;
      r.total_tokens = *n;
    }
  }
  return true;
}

bool read_entry(Element line, LightStatsEntry& out, bool check_depth) {
  // The reader passes the same entry for every line, so without this reset a field missing here
  // would keep the value of the line before.
  out = LightStatsEntry{};
  dom::object obj;
  if (line.get(obj) != simdjson::SUCCESS) return false;
  enum { Type, Uuid, Timestamp, Sidechain, Cost, Message, ToolUse, ToolResult };
  SeenKeys seen;
  std::optional<std::string_view> type;
  for (auto member : obj) {
    std::string_view k = member.key;
    Element e = member.value;
    bool ok = true;
    if (k == "type") {
      ok = seen.first(Type) && take_text(e, type);
    } else if (k == "uuid") {
      ok = seen.first(Uuid) && take_text(e, out.uuid);
    } else if (k == "timestamp") {
      ok = seen.first(Timestamp) && take_text(e, out.timestamp);
    } else if (k == "isSidechain") {
      ok = seen.first(Sidechain) && take_flag(e, out.is_sidechain);
    } else if (k == "costUSD") {
      ok = seen.first(Cost) && take_number(e, out.cost_usd);
    } else if (k == "message") {
      // The null test comes before `emplace`, so a null message leaves the optional empty. A
      // message that fails midway stays partly filled, which is why `out` must not be used after a
      // false return.
      ok = seen.first(Message) && (e.is_null() || read_message(e, out.message.emplace(), check_depth));
    } else if (k == "toolUse") {
      ok = seen.first(ToolUse) && (e.is_null() || read_tool_use(e, out));
    } else if (k == "toolUseResult") {
      ok = seen.first(ToolResult) && (e.is_null() || read_tool_result(e, out.tool_use_result.emplace(), check_depth));
    }
    if (!ok) return false;
  }
  if (!type) return false;
  out.type = *type;
  return true;
}

// Without enough brackets in the text, no kept value can pass the limit.
bool may_nest_too_deep(std::string_view line) {
  // Passing level 127 takes at least 128 opening and 128 closing brackets, 256 characters, so a
  // line of 254 or fewer needs no count. Brackets inside strings are counted too, which can only
  // cause a needless depth check, never skip a needed one.
  if (line.size() <= 2 * kMaxDepth) return false;
  std::size_t open = 0;
  for (char c : line) open += (c == '{') | (c == '[');
  return open > static_cast<std::size_t>(kMaxDepth);
}

}  // namespace

// Only the parsed line is at hand here, with no text to count brackets in, so the depth is always
// checked.
bool read_light_stats_entry(Element line, LightStatsEntry& out) { return read_entry(line, out, true); }

const LightStatsEntry* LightLineReader::read(std::string_view line) {
  Element root;
  auto err = parser_.parse(line, root);
  // These errors mean that the line passed simdjson's depth limit or holds a number it does not
  // take, so the line gets a second reading; any other error drops it.
  if (err == simdjson::DEPTH_ERROR || err == simdjson::NUMBER_ERROR || err == simdjson::NUMBER_OUT_OF_RANGE)
    return read_through_owned_view(line);
  if (err != simdjson::SUCCESS) return nullptr;
  return read_entry(root, entry_, may_nest_too_deep(line)) ? &entry_ : nullptr;
}

const LightStatsEntry* LightLineReader::read_through_owned_view(std::string_view line) {
  auto owned = records::read_global_stats_log_entry(line);
  if (!owned) return nullptr;
  // The result is moved into a member because the texts of the entry filled below point into it.
  owned_ = std::move(owned).value();
  const records::GlobalStatsLogEntry& o = *owned_;
  // The owned view holds content and usage as Json, while the entry needs simdjson elements, so
  // both are written out and parsed again in one array. Null stands in for an absent one, which
  // keeps content at index 0 and usage at index 1.
  Json parts = Json::array();
  parts.push_back(o.message && o.message->content ? *o.message->content : Json());
  parts.push_back(o.tool_use_result && o.tool_use_result->usage ? *o.tool_use_result->usage : Json());
  if (!owned_parser_) owned_parser_ = std::make_unique<simdjson::dom::parser>();
  Element doc;
  // With the replace handler, `dump` writes U+FFFD for invalid UTF-8 instead of throwing. The
  // temporary text may go away afterwards, as the parser keeps its own copy of strings and values.
  if (owned_parser_->parse(parts.dump(-1, ' ', false, Json::error_handler_t::replace)).get(doc) != simdjson::SUCCESS)
    return nullptr;
  dom::array kept = doc.get_array().value_unsafe();
  Element content = kept.at(0).value_unsafe();
  Element usage = kept.at(1).value_unsafe();

  LightStatsEntry& e = entry_;
  e = LightStatsEntry{};
  e.type = o.type;
  e.uuid = o.uuid;
  e.timestamp = o.timestamp;
  e.is_sidechain = o.is_sidechain;
  e.cost_usd = o.cost_usd;
  if (o.message) {
    LightMessage& m = e.message.emplace();
    m.id = o.message->id;
    m.model = o.message->model;
    m.usage = o.message->usage;
    m.cost_usd = o.message->cost_usd;
    // The owned optional is asked again, since otherwise an absent content would be stored as the
    // null that filled its place.
    if (o.message->content) m.content = content;
  }
  if (o.tool_use) e.tool_use_name = o.tool_use->name;
  if (o.tool_use_result) {
    LightToolUseResult& r = e.tool_use_result.emplace();
    r.is_error = o.tool_use_result->is_error;
    r.total_tokens = o.tool_use_result->total_tokens;
    if (o.tool_use_result->usage) r.usage = usage;
  }
  return &entry_;
}

bool for_each_light_line(const std::filesystem::path& path,
                         const std::function<void(const LightStatsEntry&)>& on_entry,
                         const std::function<void(std::size_t)>& on_lines) {
  // One reader serves the whole walk, so its parser's buffers are reused. `on_entry` must copy
  // what it wants to keep, as the next line overwrites the entry; lines that cannot be read are
  // passed over in silence.
  LightLineReader reader;
  return utils::for_each_mapped_line(path, on_lines, [&](std::string_view line) {
    if (const LightStatsEntry* e = reader.read(line)) on_entry(*e);
  });
}

void read_usage_counters(const Element& usage, UsageCounters& counters) {
  access::read_usage_counters<DomAccess>(usage, counters);
}

UsageCounters extract_global_token_usage(const LightStatsEntry& e) {
  UsageCounters c;
  if (e.message) {
    // A declared usage ends the search even if its counters are zero. Usage inside the content
    // ends it only when it yields something; otherwise the counters are cleared and the tool
    // result is tried.
    if (e.message->usage) return usage_counters_of(*e.message->usage);
    if (e.message->content) {
      if (auto usage = DomAccess::member(*e.message->content, "usage")) {
        access::read_usage_counters<DomAccess>(*usage, c);
        if (c.any()) return c;
        c = UsageCounters{};
      }
    }
  }
  if (e.tool_use_result) {
    if (e.tool_use_result->usage) access::read_usage_counters<DomAccess>(*e.tool_use_result->usage, c);
    if (e.tool_use_result->total_tokens) access::assign_total_tokens(c, *e.tool_use_result->total_tokens, e.type);
  }
  return c;
}

void count_global_tool_uses(const LightStatsEntry& e, ToolCountMap& tools) {
  if (e.type == "assistant" && e.message && e.message->content &&
      access::count_tool_blocks<DomAccess>(*e.message->content, tools))
    return;
  if (!e.tool_use_name) return;
  ToolCount& c = utils::text_map_entry(tools, *e.tool_use_name);
  ++c.uses;
  // A result whose error flag is absent or false is a success; a use without any result counts as
  // a use only.
  if (e.tool_use_result && e.tool_use_result->is_error != true) ++c.successes;
}

void count_light_skills_and_subagents(const LightStatsEntry& e, ToolCountMap& skills, ToolCountMap& subagents) {
  if (e.type == "assistant" && e.message && e.message->content)
    access::count_skill_blocks<DomAccess>(*e.message->content, skills, subagents);
}

namespace {

// The content of the message a line converts into.
std::optional<Element> converted_content(const records::RawLogEntryView& e) {
  // Once there is a message, its content decides even when it is empty; the line's own content is
  // not a fallback for it.
  if (e.message) return e.message->content;
  return e.content;
}

}  // namespace

UsageCounters extract_entry_token_usage(const records::RawLogEntryView& e) {
  if (e.message && e.message->usage) return usage_counters_of(*e.message->usage);
  UsageCounters c;
  if (auto content = converted_content(e)) {
    if (auto usage = DomAccess::member(*content, "usage")) access::read_usage_counters<DomAccess>(*usage, c);
  }
  // Unlike in the light extraction, usage found in the content does not end the search: the tool
  // result is read into the same counters. A total that is no non-negative integer is ignored here
  // and does not refuse the line.
  if (e.tool_use_result) {
    if (auto usage = DomAccess::member(*e.tool_use_result, "usage")) access::read_usage_counters<DomAccess>(*usage, c);
    if (auto total = DomAccess::member(*e.tool_use_result, "totalTokens")) {
      if (auto n = DomAccess::count(*total)) access::assign_total_tokens(c, *n, e.type);
    }
  }
  return c;
}

void note_entry_uses(const records::RawLogEntryView& e, std::vector<UseNote>& notes) {
  UseNotes tools{notes, UseCounter::tools};
  UseNotes skills{notes, UseCounter::skills};
  UseNotes subagents{notes, UseCounter::subagents};
  // Lines of other types have no content looked at, but their own `toolUse` can still count.
  const std::optional<Element> content = e.type == "assistant" ? converted_content(e) : std::nullopt;
  // The line's own `toolUse` counts only when no block of its content did.
  const bool blocks = content && access::count_tool_blocks<DomAccess>(*content, tools);
  const std::optional<Element> own = blocks ? std::nullopt : e.tool_use;
  if (own) {
    if (auto name = access::member_text<DomAccess>(*own, "name")) {
      ToolCount& c = access::use_entry(tools, *name);
      ++c.uses;
      if (e.tool_use_result && !access::member_is_true<DomAccess>(*e.tool_use_result, "is_error")) ++c.successes;
    }
  }
  if (content) access::count_skill_blocks<DomAccess>(*content, skills, subagents);
  // `own` is empty when content blocks were counted, so a tool use given both as a block and on
  // the line is not noted twice.
  if (own) access::count_skills_and_subagents<DomAccess>(*own, skills, subagents);
}

}  // namespace lorevane::stats
