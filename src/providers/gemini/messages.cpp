// Gemini message records as the system's messages, and the search over them.
#include <unordered_map>

#include "providers/gemini/gemini.hpp"
#include "providers/gemini/internal.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/json_text.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::gemini {
namespace fs = std::filesystem;
using records::QuorelMessage;

namespace {

using kit::json_member;
using kit::json_string_member;

// Splits the stored token counts into the message's usage fields. With input 1000 and cached 800
// the input becomes 200; with cached 1200 it becomes 0 instead of going below zero. When either
// count is absent, input stays as it was read.
records::TokenUsage usage_of(const Json& tokens) {
  records::TokenUsage u;
  u.input_tokens = kit::json_low32_at(tokens, "input");
  u.output_tokens = kit::json_low32_at(tokens, "output");
  u.cache_read_input_tokens = kit::json_low32_at(tokens, "cached");
  // The record's `input` includes what was read from the cache (its `total`
  // is input + output + thoughts + tool): only the rest is fresh input.
  if (u.input_tokens && u.cache_read_input_tokens)
    u.input_tokens = *u.input_tokens > *u.cache_read_input_tokens ? *u.input_tokens - *u.cache_read_input_tokens : 0;
  // `thoughts`, once there, decides even when it holds no count.
  u.reasoning_tokens = json_member(tokens, "thoughts") ? kit::json_low32_at(tokens, "thoughts") : kit::json_low32_at(tokens, "reasoning");
  return u;
}

// A tool result as one text. A string is taken as it is; from an array the outputs of its function
// responses are joined by line breaks and elements without one are skipped. Anything else,
// including an array with no output at all, is kept whole as JSON text.
std::string result_text(const Json& result) {
  if (result.is_string()) return result.get<std::string>();
  if (result.is_array()) {
    std::string joined;
    // Tracks whether an output was found, which the text alone cannot tell, since an output may be
    // empty: "" followed by "b" gives a line break and then "b", and a single "" gives an empty
    // text and not the JSON form.
    bool any = false;
    for (const Json& e : result) {
      auto output = function_response_output(e);
      if (!output) continue;
      if (any) joined += '\n';
      joined += *output;
      any = true;
    }
    if (any) return joined;
  }
  return kit::sorted_compact_json(result);
}

std::optional<Json> display_block(const Json& call) {
  const Json* display = json_member(call, "resultDisplay");
  if (!display) return std::nullopt;
  if (display->is_object() && !display->empty()) {
    if (json_member(*display, "fileDiff")) return text_block("[File Change] " + string_or(*display, "fileName", "unknown file"));
    if (json_member(*display, "todos")) return text_block("[Task List Updated]");
    if (json_member(*display, "isSubagentProgress"))
      return text_block("[Subagent: " + string_or(*display, "agentName", "agent") + "]");
    return std::nullopt;
  }
  if (display->is_string() && !display->get_ref<const std::string&>().empty())
    return text_block(display->get<std::string>());
  return std::nullopt;
}

// Adds one thinking block per thought. Subject "Plan" with description "Read it" becomes
// "**Plan**", a line break and "Read it"; without a subject the description stands alone, and a
// thought with neither is dropped.
void append_thoughts(Json& blocks, const Json& record) {
  const Json* thoughts = json_member(record, "thoughts");
  if (!thoughts || !thoughts->is_array()) return;
  for (const Json& t : *thoughts) {
    const std::string subject = string_or(t, "subject", "");
    std::string description = string_or(t, "description", "");
    if (subject.empty() && description.empty()) continue;
    std::string text = subject.empty() ? std::move(description) : "**" + subject + "**\n" + description;
    blocks.push_back(Json{{"thinking", std::move(text)}, {"type", "thinking"}});
  }
}

// Adds up to three blocks for each call, in this order: the call itself, its result and its
// display text. The id is read once and used for both call and result, so the two stay paired even
// when the fallback id is used.
void append_tool_calls(Json& blocks, const Json& record) {
  const Json* calls = json_member(record, "toolCalls");
  if (!calls || !calls->is_array()) return;
  for (const Json& call : *calls) {
    const std::string id = string_or(call, "id", kit::kUnknown);
    const Json* args = json_member(call, "args");
    Json use = kit::tool_use_block(id, tool_display_name(string_or(call, "name", kit::kUnknown)),
                                   args ? *args : Json::object());
    if (const std::string* agent = json_string_member(call, "agentId")) use["agentId"] = *agent;
    blocks.push_back(std::move(use));
    if (const Json* result = json_member(call, "result")) {
      const std::string* status = json_string_member(call, "status");
      blocks.push_back(Json{{"content", result_text(*result)},
                            {"is_error", status && *status == "error"},
                            {"tool_use_id", id},
                            {"type", "tool_result"}});
    }
    if (auto display = display_block(call)) blocks.push_back(std::move(*display));
  }
}

// The message constructor is given a null Json when there is no content. This clears the field
// afterwards, so that a message without content has an unset field and not a JSON null.
QuorelMessage with_content(QuorelMessage m, const std::optional<Json>& content) {
  if (!content) m.content.reset();
  return m;
}

}  // namespace

// Converts the content of user records and of info, warning and error records. A string becomes
// one text block, even when it is empty; an array is converted part by part, and parts that
// convert to nothing are left out.
std::optional<Json> convert_user_content(const Json* content) {
  if (!content) return std::nullopt;
  if (content->is_string()) return Json::array({text_block(content->get<std::string>())});
  if (!content->is_array()) return std::nullopt;
  // A response without an id answers the last call of its name in the record.
  std::unordered_map<std::string, std::string> call_ids;
  Json blocks = Json::array();
  for (const Json& part : *content) {
    if (const Json* call = json_member(part, "functionCall")) {
      auto block = convert_part(part);
      if (!block) continue;
      // The id is taken from the converted block, not from the raw call, so an id that
      // convert_part derived is matched as well. The key is the raw name, because responses are
      // looked up by their raw name too.
      if (const std::string* id = json_string_member(*block, "id"))
        call_ids[string_or(*call, "name", kit::kUnknown)] = *id;
      blocks.push_back(std::move(*block));
    } else if (const Json* response = json_member(part, "functionResponse")) {
      const std::string* id = json_string_member(*response, "id");
      std::string tool_use_id;
      if (id) {
        tool_use_id = *id;
      } else {
        const std::string name = string_or(*response, "name", kit::kUnknown);
        // Only calls earlier in this same array are known here. After a "read_file" call with id
        // "c1", a "read_file" response without an id gets "c1"; with no such call before it, it
        // gets "fc_read_file".
        auto known = call_ids.find(name);
        tool_use_id = known != call_ids.end() ? known->second : "fc_" + name;
      }
      // A response without a string output still gives a result block, with empty text, so that
      // its call does not appear unanswered.
      blocks.push_back(Json{{"content", function_response_output(part).value_or("")},
                            {"tool_use_id", std::move(tool_use_id)},
                            {"type", "tool_result"}});
    } else if (auto block = convert_part(part)) {
      blocks.push_back(std::move(*block));
    }
  }
  // An empty array, or one whose parts all failed to convert, counts as no content.
  if (blocks.empty()) return std::nullopt;
  return blocks;
}

// Collects the blocks of a model record in a fixed order: thoughts, then the content, then the
// tool calls. Unlike user content, an empty string adds no block here, so a record holding only
// tool calls starts with those calls.
QuorelMessage convert_assistant_message(const Json& record, std::string id, std::string session_id,
                                        std::string timestamp) {
  Json blocks = Json::array();
  append_thoughts(blocks, record);
  if (const Json* content = json_member(record, "content")) {
    if (content->is_string() && !content->get_ref<const std::string&>().empty()) {
      blocks.push_back(text_block(content->get<std::string>()));
    } else if (content->is_array()) {
      for (const Json& part : *content)
        if (auto block = convert_part(part)) blocks.push_back(std::move(*block));
    }
  }
  append_tool_calls(blocks, record);
  const std::string* model = json_string_member(record, "model");
  std::optional<Json> content;
  if (!blocks.empty()) content = std::move(blocks);
  // value_or copies from `content` here, which leaves it intact for with_content, whatever order
  // the arguments are evaluated in.
  auto m = with_content(records::new_quorel_message(std::string(kId), std::move(id), std::move(session_id),
                                                    std::move(timestamp), "assistant", "assistant",
                                                    content.value_or(Json()),
                                                    model ? std::optional<std::string>(*model) : std::nullopt),
                        content);
  if (const Json* tokens = json_member(record, "tokens")) m.usage = usage_of(*tokens);
  return m;
}

// Picks the conversion by the record's `type`. User and system records share one path and differ
// in role and in the fields set afterwards. A record of another type, or without a string `type`,
// gives none, and callers skip it.
std::optional<QuorelMessage> convert_message(const Json& record, const std::string& session_id) {
  const std::string* type = json_string_member(record, "type");
  if (!type) return std::nullopt;
  std::string id = string_or(record, "id", kit::kUnknown);
  std::string timestamp = string_or(record, "timestamp", "");
  if (*type == "gemini") return convert_assistant_message(record, std::move(id), session_id, std::move(timestamp));
  const bool user = *type == "user";
  if (!user && *type != "info" && *type != "warning" && *type != "error") return std::nullopt;
  auto content = convert_user_content(json_member(record, "content"));
  auto m = with_content(records::new_quorel_message(std::string(kId), std::move(id), session_id, std::move(timestamp),
                                                    user ? "user" : "system",
                                                    user ? std::optional<std::string>("user") : std::nullopt,
                                                    content.value_or(Json()), std::nullopt),
                        content);
  if (!user) {
    // The original type is kept as the subtype, since info, warning and error all become "system"
    // messages; only an error also sets a level.
    m.subtype = *type;
    if (*type == "error") m.level = "error";
  }
  return m;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  // The path is resolved before anything is read, so a path outside the chat store ends here with
  // the resolver's error.
  auto path = resolve_session_path(ctx, session_path);
  if (!path) return Error(path.error());
  if (!kit::is_entry_kind(*path, kit::EntryKind::File))
    return Error("Session file not found: " + std::string(session_path));
  std::optional<GeminiChat> chat;
  {
    // The raw text lives only inside these braces, so it is freed before the messages are built
    // and a large chat is not held in both forms meanwhile.
    auto text = read_text(*path);
    if (!text) return Error("Failed to read session file: " + text.error());
    chat = read_chat_file(*text);
  }
  if (!chat) return Error("Failed to parse session");
  // The id comes from the chat's header, not from the file name, and is given to every message.
  const std::string session_id = string_or(chat->root, "sessionId", kit::kUnknown);
  std::vector<QuorelMessage> out;
  out.reserve(chat->messages.size());
  for (Json& record : chat->messages) {
    if (auto m = convert_message(record, session_id)) out.push_back(std::move(*m));
    // What the record held serves the messages that follow.
    record = Json();
  }
  return out;
}

namespace {

// The project is kept as an index, not a pointer or reference, because the list of names still
// grows while chats are collected and may move its strings.
struct SearchedChat {
  fs::path path;
  std::size_t project;  // its place in the project names
};

// The hits of one chat, at most `limit`, in record order. A chat whose bytes
// spell the query in no text, even through escapes, has none and is not parsed.
std::vector<QuorelMessage> chat_hits(const fs::path& file, const std::string& needle, const kit::TextScreen* screen,
                                     std::uint64_t limit, const std::string& project_name) {
  std::vector<QuorelMessage> hits;
  const kit::ThreadFileBytes read(file);
  const auto& bytes = read.bytes();
  // Larger files do not read as text at all.
  if (!bytes || bytes->size() > kit::kMaxJsonFileBytes) return hits;
  // The screen looks at the raw bytes and runs before the UTF-8 check and the parse, so chats that
  // cannot match cost no more than the read.
  if (screen && !screen->some_message_may_hold(*bytes)) return hits;
  if (!kit::valid_utf8(*bytes)) return hits;
  auto chat = read_chat_file(*bytes);
  if (!chat || string_or(chat->root, "kind", "") == "subagent") return hits;
  const std::string session_id = string_or(chat->root, "sessionId", "");
  // The raw record is what is searched, ids and tool arguments included.
  for (const Json& record : chat->messages) {
    if (!utils::json_value_contains(record, needle)) continue;
    auto m = convert_message(record, session_id);
    // A record that matches but converts to no message does not count towards the limit.
    if (!m) continue;
    m->project_name = project_name;
    hits.push_back(std::move(*m));
    // Checked after adding, so this relies on a limit of at least 1, which search ensures by
    // returning early on 0.
    if (hits.size() >= limit) break;
  }
  return hits;
}

}  // namespace

// Works in two stages: a walk over the project folders lists the chats and project names, then
// chat_hits reads the listed chats. A missing tmp folder gives no hits, while an unknown base or
// an unreadable tmp folder is an error.
Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  std::vector<QuorelMessage> hits;
  // A limit of 0 asks for no hits, not for the first one.
  if (limit == 0) return hits;
  auto base = get_base_path(ctx);
  if (!base) return Error("Could not determine Gemini base path");
  const fs::path tmp = *base / "tmp";
  if (!utils::is_directory_followed(tmp)) return hits;
  const std::string needle = utils::to_lower_unicode(query);
  auto projects = kit::list_entries(tmp);
  if (!projects) return Error(projects.message());
  std::vector<std::string> project_names;
  std::vector<SearchedChat> chats;
  for (const auto& project : *projects) {
    if (project.kind == fs::file_type::symlink) continue;
    const fs::path folder = project.path / "chats";
    if (!is_unlinked_folder(folder)) continue;
    auto listed = kit::list_entries(folder);
    // One unreadable chats folder only drops its own project; the search goes on with the others.
    if (!listed) continue;
    // The index is the size of the name list before this project's name is added, so the chats
    // must be pushed first: those of the first project get 0, and its name then lands at 0.
    for (auto& file : chat_files(*listed)) chats.push_back({std::move(file), project_names.size()});
    project_names.push_back(utils::to_valid_utf8(project.path.filename().string()));
  }
  // Without the screen (a query the literal engine refuses) every chat is parsed.
  const auto screen = kit::TextScreen::build(needle);
  const kit::TextScreen* screening = screen ? &*screen : nullptr;
  // Chats are read side by side and their hits taken in walk order.
  return kit::take_file_hits(chats.size(), limit, [&](std::size_t i) {
    // Each chat may return up to the full limit, as it cannot know how many hits the chats before
    // it will supply; the overall limit is passed to take_file_hits.
    return chat_hits(chats[i].path, needle, screening, limit, project_names[chats[i].project]);
  });
}

}  // namespace lorevane::providers::gemini
