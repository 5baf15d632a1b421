/*
 * Reads one Grok session folder in two ways: as a short summary for lists, and as the full run of
 * its messages. The summary route takes its facts from `summary.json` and opens the history only
 * to look for tool use or, when the summary gives no usable count, to count entries. The message
 * route resolves the base, checks that the session folder lies inside it, reads the history,
 * converts entry by entry, and only then sets the end time and the token figure on messages
 * already built. Members that are missing or of the wrong JSON type are mostly treated as absent
 * rather than as errors.
 */
#include "providers/grok/store.hpp"

#include <algorithm>
#include <fstream>

#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::grok {
namespace fs = std::filesystem;
using kit::json_member;
using kit::json_string_member;
using records::QuorelMessage;

namespace {

constexpr std::string_view kId = "grok";
constexpr std::size_t kScanBuffer = 8192;

const kit::JsonFileTexts kJsonTexts{.link = "Refusing to read symlinked Grok JSON file"};
const kit::JsonlTexts kJsonlTexts{.link = "Refusing to read symlinked Grok JSONL file"};
const kit::GuardTexts kSessionTexts{.not_absolute = "Grok session path is outside Grok base path",
                                    .link = "Grok session path is not a directory",
                                    .root_unresolved = "Failed to resolve Grok base path: ",
                                    .path_unresolved = "Failed to resolve path: ",
                                    .outside = "Grok session path is outside Grok base path",
                                    .wrong_kind = "Grok session path is not a directory"};
// Shared by the file reader and by history_values, so the same history gives the same values
// whether it comes from disk or from memory.
const kit::JsonlOptions kJsonlLines{.require_utf8 = true, .trim_unicode_space = true};

// These types are counted when the summary has no number of its own. The count is of entries, not
// of converted messages: a blank `system` entry counts but yields no message, while
// `backend_tool_call` yields one and does not count.
bool is_chat_type(std::string_view type) {
  return type == "user" || type == "system" || type == "assistant" || type == "reasoning" || type == "tool_result";
}

// A link is turned down even when its target is a regular file.
bool is_regular_not_link(const fs::path& p) {
  return !kit::is_link_by_own_metadata(p) && kit::is_entry_kind(p, kit::EntryKind::File);
}

// A missing or broken file reads as an object without keys.
Json json_or_empty(const fs::path& path) {
  auto doc = read_json_file(path);
  return doc ? std::move(doc).value() : Json::object();
}

// Missing, non-string and whitespace-only values all come out as none, so a caller can fall
// through to another key. "  Fix login " gives "Fix login".
std::optional<std::string> trimmed_member(const Json& obj, std::string_view key) {
  const std::string* text = json_string_member(obj, key);
  if (!text) return std::nullopt;
  auto trimmed = utils::trim_unicode_whitespace(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string created_text(const Json& summary) {
  const std::string* created = json_string_member(summary, "created_at");
  return created ? *created : std::string();
}

// The first of the two keys that is present decides, whatever its value.
std::string end_text(const Json& summary) {
  // With `updated_at` set to the number 5 and `last_active_at` to a string, the result is
  // `created_at`: the second key is not tried once the first is present.
  for (std::string_view key : {"updated_at", "last_active_at"})
    if (const Json* v = json_member(summary, key)) return v->is_string() ? v->get<std::string>() : created_text(summary);
  return created_text(summary);
}

// The first key present decides here too: if `num_chat_messages` is there but is no valid count,
// the result is 0 and `num_messages` is not looked at. A 0 makes read_session_summary count the
// history itself.
std::uint64_t summary_count(const Json& summary) {
  for (std::string_view key : {"num_chat_messages", "num_messages"})
    if (const Json* v = json_member(summary, key)) return kit::json_count(*v).value_or(0);
  return 0;
}

bool count_at_least_one(const Json& obj, std::string_view key) { return kit::json_count_at(obj, key).value_or(0) >= 1; }

// A path's final name, trailing separators ignored; none for "/" or "..".
std::optional<std::string> final_name(std::string_view text) {
  while (text.size() > 1 && text.back() == '/') text.remove_suffix(1);
  // Without the trimming above, "/a/b/" would have an empty filename instead of "b". The size test
  // keeps "/" whole, and its filename is empty, so it ends as none.
  fs::path name = fs::path(std::string(text)).filename();
  if (name.empty() || name == "..") return std::nullopt;
  return utils::path_to_string(name);
}

Json text_block(std::string text) {
  Json block = Json::object();
  block["text"] = std::move(text);
  block["type"] = "text";
  return block;
}

// Without an `action` the whole `kind` value becomes the input, so the call's details stay
// visible. The block takes the id of the message that carries it.
Json backend_tool_block(const Json& kind, const std::string& id) {
  const std::string* tool_type = json_string_member(kind, "tool_type");
  const Json* action = json_member(kind, "action");
  Json block = Json::object();
  block["id"] = id;
  block["input"] = action ? *action : kind;
  block["name"] = tool_type ? *tool_type : std::string("backend_tool");
  block["type"] = "tool_use";
  return block;
}

// The three keys are written in every case: absent content becomes null and an absent call id an
// empty string. Content is passed on as it stands, without normalize_content.
Json tool_result_blocks(const Json& entry) {
  const std::string* call = json_string_member(entry, "tool_call_id");
  const Json* content = json_member(entry, "content");
  Json block = Json::object();
  block["content"] = content ? *content : Json();
  block["tool_use_id"] = call ? *call : std::string();
  block["type"] = "tool_result";
  return Json::array({std::move(block)});
}

struct Converted {
  std::string kind;  // message type and role
  Json content;
  // Empty for user, system and tool entries; apply_signals may still fill it on the last assistant
  // message.
  std::optional<std::string> model;
};

// None means the entry leaves no message: a blank system or reasoning text, a backend call without
// `kind`, or a type not handled here. User and assistant entries are kept even when their content
// is empty. Reasoning and backend calls become assistant messages, tool results user messages.
std::optional<Converted> convert_entry(const Json& entry, std::string_view type, const std::string& id,
                                       const std::optional<std::string>& session_model) {
  if (type == "user") return Converted{"user", normalize_content(json_member(entry, "content")), std::nullopt};
  if (type == "system") {
    Json content = normalize_content(json_member(entry, "content"));
    if (content_is_blank(content)) return std::nullopt;
    return Converted{"system", std::move(content), std::nullopt};
  }
  if (type == "assistant") {
    Json content = normalize_content(json_member(entry, "content"));
    // normalize_content returns an array for every input, so push_back is valid here, and the
    // calls follow the text they came with.
    if (const Json* calls = json_member(entry, "tool_calls"); calls && calls->is_array())
      for (const Json& call : *calls) content.push_back(kit::function_call_block(call));
    // The entry's own model wins; the session's current model only fills the gap.
    const std::string* model = json_string_member(entry, "model_id");
    return Converted{"assistant", std::move(content), model ? std::optional<std::string>(*model) : session_model};
  }
  if (type == "reasoning") {
    std::string text = reasoning_text(entry);
    if (utils::trim_unicode_whitespace(text).empty()) return std::nullopt;
    Json block = Json::object();
    block["thinking"] = std::move(text);
    block["type"] = "thinking";
    return Converted{"assistant", Json::array({std::move(block)}), session_model};
  }
  if (type == "tool_result") return Converted{"user", tool_result_blocks(entry), std::nullopt};
  if (type == "backend_tool_call") {
    const Json* kind = json_member(entry, "kind");
    if (!kind) return std::nullopt;
    return Converted{"assistant", Json::array({backend_tool_block(*kind, id)}), std::nullopt};
  }
  return std::nullopt;
}

}  // namespace

Result<Json> read_json_file(const fs::path& path) { return kit::read_json_file(path, kJsonTexts); }

Result<std::vector<Json>> read_jsonl_values(const fs::path& path) {
  return kit::read_jsonl_values(path, kJsonlTexts, kJsonlLines);
}

// Blank and relative bases are refused before the disk is touched. The resolved path is what
// load_messages_at later hands to the containment check, so both sides must go through here first.
Result<fs::path> resolve_base(std::string_view base) {
  if (utils::trim_unicode_whitespace(base).empty() || !kit::is_absolute_text(base))
    return Error("Grok base path must be a non-empty absolute path");
  auto real = kit::resolve_real_path(fs::path(std::string(base)));
  if (!real) return Error("Failed to resolve Grok base path: " + real.message());
  return *real;
}

std::uint64_t count_chat_messages(const std::vector<Json>& entries) {
  std::uint64_t n = 0;
  for (const Json& e : entries)
    if (const std::string* type = json_string_member(e, "type"); type && is_chat_type(*type)) ++n;
  return n;
}

bool entry_has_tool_use(const Json& entry) {
  if (const std::string* type = json_string_member(entry, "type");
      type && (*type == "backend_tool_call" || *type == "tool_result"))
    return true;
  const Json* calls = json_member(entry, "tool_calls");
  return calls && calls->is_array() && !calls->empty();
}

// Reads line by line, so a long history need not be held in memory. A link, a missing file or one
// that cannot be opened counts as having no tool use.
bool chat_history_has_tool_use(const fs::path& path) {
  if (!is_regular_not_link(path)) return false;
  std::vector<char> buffer(kScanBuffer);
  std::ifstream in;
  // The buffer has to be set before open() to take effect reliably, and it is declared before the
  // stream so that it is destroyed after it.
  in.rdbuf()->pubsetbuf(buffer.data(), static_cast<std::streamsize>(buffer.size()));
  in.open(path, std::ios::binary);
  if (!in) return false;
  std::string line;
  bool found = false;
  while (!found && std::getline(in, line)) {
    if (utils::trim_unicode_whitespace(line).empty()) continue;
    // The callback returns false once a tool entry is seen, and `found` then ends the outer loop
    // as well.
    kit::for_each_line_record(line, [&](Json&& entry) { return !(found = entry_has_tool_use(entry)); });
  }
  return found;
}

std::optional<GrokSessionSummary> read_summary_facts(const fs::path& session) {
  if (kit::is_link_by_own_metadata(session) || !kit::is_entry_kind(session, kit::EntryKind::Directory))
    return std::nullopt;
  const fs::path summary_file = session / "summary.json";
  const fs::path history = session / "chat_history.jsonl";
  // Both files must be present before anything is parsed, although the history is not read here.
  if (!is_regular_not_link(summary_file) || !is_regular_not_link(history)) return std::nullopt;
  auto doc = read_json_file(summary_file);
  if (!doc) return std::nullopt;

  GrokSessionSummary s;
  const Json* info = json_member(*doc, "info");
  // An id in the summary wins over the folder's name, even when the two differ. With neither, the
  // session is left out.
  if (const std::string* id = info ? json_string_member(*info, "id") : nullptr) {
    s.id = *id;
  } else if (auto name = final_name(session.string())) {
    s.id = std::move(*name);
  } else {
    return std::nullopt;
  }
  if (info) s.working_folder = trimmed_member(*info, "cwd");
  s.title = trimmed_member(*doc, "generated_title");
  // A blank generated title also falls through to this key, because trimmed_member treats blank as
  // absent.
  if (!s.title) s.title = trimmed_member(*doc, "session_summary");
  s.created_at = created_text(*doc);
  s.updated_at = end_text(*doc);
  s.message_count = summary_count(*doc);
  // Falls back from the summary's own times to the file's modification time, and to an empty
  // string when that cannot be had either.
  s.last_modified =
      !s.updated_at.empty() ? s.updated_at : kit::file_mtime_text(summary_file).value_or(std::string());
  return s;
}

std::optional<GrokSessionSummary> read_session_summary(const fs::path& session) {
  auto s = read_summary_facts(session);
  if (!s) return std::nullopt;
  const fs::path history = session / "chat_history.jsonl";
  const bool signalled_tools = count_at_least_one(json_or_empty(session / "signals.json"), "toolCallCount");
  // With a count from the summary, only tool use is still open, and `||` skips the scan when the
  // signals already report a call: 12 messages and a `toolCallCount` of 3 leave the history
  // unopened.
  if (s->message_count != 0) {
    s->has_tool_use = signalled_tools || chat_history_has_tool_use(history);
  } else {
    // Without a count the whole history is read once, for both the count and the tool test. An
    // unreadable history or one without chat entries drops the session.
    auto entries = read_jsonl_values(history);
    if (!entries) return std::nullopt;
    s->message_count = count_chat_messages(*entries);
    if (s->message_count == 0) return std::nullopt;
    s->has_tool_use = signalled_tools || std::any_of(entries->begin(), entries->end(), entry_has_tool_use);
  }
  return s;
}

Result<std::vector<Json>> history_values(std::string_view bytes) {
  if (!kit::valid_utf8(bytes)) return Error("Grok chat history is not UTF-8");
  return kit::json_values(bytes, kJsonlLines);
}

// The result is an array whatever comes in: none or null gives [], "hi" gives one text block, an
// array passes unchanged, and any other value, such as 5, becomes a text block holding its JSON
// text "5".
Json normalize_content(const Json* content) {
  if (!content || content->is_null()) return Json::array();
  if (content->is_string()) return Json::array({text_block(content->get<std::string>())});
  if (content->is_array()) return *content;
  return Json::array({text_block(content->dump())});
}

// In an array only string `text` members count, so an empty array, or one whose blocks have no
// text, is blank. A number or an object is not.
bool content_is_blank(const Json& value) {
  if (value.is_array()) {
    for (const Json& el : value)
      if (const std::string* text = json_string_member(el, "text"); text && !utils::trim_unicode_whitespace(*text).empty())
        return false;
    return true;
  }
  if (value.is_string()) return utils::trim_unicode_whitespace(value.get_ref<const std::string&>()).empty();
  return value.is_null();
}

// Tries `content`, then `thinking`, then the pieces of `summary`. The first two win by being
// strings, even empty ones, so an empty `content` hides a filled summary and convert_entry then
// drops the entry.
std::string reasoning_text(const Json& entry) {
  if (const std::string* content = json_string_member(entry, "content")) return *content;
  if (const std::string* thinking = json_string_member(entry, "thinking")) return *thinking;
  const Json* summary = json_member(entry, "summary");
  if (!summary || !summary->is_array()) return std::string();
  std::string out;
  bool first = true;
  for (const Json& piece : *summary) {
    // A piece may be a plain string or an object with `text`; others are skipped without adding a
    // line break.
    const std::string* text = piece.is_string() ? &piece.get_ref<const std::string&>() : json_string_member(piece, "text");
    if (!text) continue;
    // The flag, rather than a test for empty `out`, keeps the break after an empty first piece:
    // ["", "a"] gives "\na".
    if (!first) out += '\n';
    out += *text;
    first = false;
  }
  return out;
}

void apply_signals(const fs::path& session, std::vector<QuorelMessage>& messages) {
  if (messages.empty()) return;
  const Json signals = json_or_empty(session / "signals.json");
  auto tokens = kit::json_count_at(signals, "contextTokensUsed");
  // Zero tokens are treated like a missing figure, so the message keeps its usage unset.
  if (!tokens || *tokens < 1) return;
  const std::string* primary = json_string_member(signals, "primaryModelId");
  // Searches from the end, since tool results and user turns may follow the last assistant
  // message. Only that one message is changed; without an assistant message nothing is.
  for (auto it = messages.rbegin(); it != messages.rend(); ++it) {
    if (it->type != "assistant") continue;
    records::TokenUsage usage;
    usage.input_tokens = kit::saturate32(*tokens);
    it->usage = usage;
    // A model found during conversion is kept.
    if (!it->model && primary) it->model = *primary;
    return;
  }
}

Result<std::vector<QuorelMessage>> load_messages_at(std::string_view base, std::string_view session) {
  return load_messages_at(base, session, [](const fs::path& history) { return read_jsonl_values(history); });
}

Result<std::vector<QuorelMessage>> load_messages_at(std::string_view base, std::string_view session,
                                                    const HistoryReader& read_history) {
  LRV_TRY_ASSIGN(const fs::path canonical_base, resolve_base(base));
  // Containment comes first, so a link that leads out of the store reads as
  // outside; the resolved folder is read, so nothing swapped in is followed.
  LRV_TRY_ASSIGN(const fs::path folder, kit::guard_store_path(session, canonical_base, kit::EntryKind::Directory,
                                                              kSessionTexts, kit::LinkTest::AfterContainment));
  // Taken from the path as the caller wrote it, not from the resolved folder or the summary's
  // `info.id`. It also forms the ids of entries that have none.
  const std::string name = final_name(session).value_or(std::string(kit::kUnknown));

  // A broken summary only costs the times and the model; a failed history read below fails the
  // whole load.
  const Json summary = json_or_empty(folder / "summary.json");
  const std::string created = created_text(summary);
  const std::string end = end_text(summary);
  const std::string* session_model_text = json_string_member(summary, "current_model_id");
  const std::optional<std::string> session_model =
      session_model_text ? std::optional<std::string>(*session_model_text) : std::nullopt;

  LRV_TRY_ASSIGN(auto entries, read_history(folder / "chat_history.jsonl"));
  std::vector<QuorelMessage> out;
  std::uint64_t n = 0;
  for (const Json& entry : entries) {
    const std::string* type = json_string_member(entry, "type");
    if (!type) continue;
    // Counts typed entries, including those that convert to nothing or bring their own id, so a
    // dropped entry does not shift later ids. In session "s1", a user entry, a blank system entry
    // and an assistant entry give "s1-1", no message and "s1-3".
    ++n;
    const std::string* own_id = json_string_member(entry, "id");
    const std::string id = own_id ? *own_id : name + "-" + std::to_string(n);
    auto converted = convert_entry(entry, *type, id, session_model);
    if (!converted) continue;
    out.push_back(records::new_quorel_message(std::string(kId), id, name, created, converted->kind, converted->kind,
                                              std::move(converted->content), std::move(converted->model)));
  }
  // Messages are all built with the session's creation time; the last one gets the end time, so
  // the list spans the session. An empty end leaves the creation time in place.
  if (!out.empty() && !end.empty()) out.back().timestamp = end;
  apply_signals(folder, out);
  return out;
}

}  // namespace lorevane::providers::grok
