/*
 * Reads the chat sessions that editors of the VS Code family keep under "workspaceStorage" and
 * turns them into project rows, session rows, messages and search hits. A session file is either
 * one JSON document or a log whose first line is a snapshot and whose later lines change it;
 * parse_session_file brings both to the same JSON state. That state is then walked by
 * summarize_session for the listings and by convert_session for the messages, and the two must
 * agree on what counts as a message. Listings go from a user data folder through its workspace
 * folders to the files in "chatSessions". The loaders take a path from the caller, so they resolve
 * it and test where it lies before they read.
 */
#include "providers/copilot/vscode.hpp"

#include <algorithm>

#include "providers/copilot/cli.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::vscode {
namespace fs = std::filesystem;
using kit::json_member;
using kit::json_string_member;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::size_t kTitleChars = 200;
constexpr std::size_t kScanThreads = 8;
constexpr std::string_view kDefaultName = "VS Code";

// --- Mutation log replay ------------------------------------------------------

// An array index the replay accepts: a non-negative integer up to the limit.
std::optional<std::size_t> array_index(const Json& segment) {
  // The limit is tested on the full count before the cast, so a huge number is refused and not
  // narrowed into a small index.
  auto n = kit::json_count(segment);
  if (!n || *n > kMaxIndex) return std::nullopt;
  return static_cast<std::size_t>(*n);
}

// Looser than array_index: a count above the limit still passes here, so the caller enters its
// array branch and gives up there.
bool is_index_segment(const Json& segment) { return kit::json_count(segment).has_value(); }

// Pads `array` with nulls to hold index + 1 elements, within the log's
// padding budget; false (and nothing padded) when that would exceed it.
bool pad_to(Json& array, std::size_t index, std::uint64_t& padded) {
  if (array.size() > index) return true;
  // With 2 elements and index 5, `more` is 5 + 1 - 2 = 4, and the nulls fill positions 2 to 5.
  const std::uint64_t more = index + 1 - array.size();
  // Tested before `padded` grows, so a refused operation uses up none of the budget and a smaller
  // one later in the log can still pad. The budget covers the whole log, as replay_log hands the
  // same counter to every operation.
  if (padded + more > kPaddingBudget) return false;
  padded += more;
  while (array.size() <= index) array.push_back(nullptr);
  return true;
}

// Follows `path[0, n)` from `state`, inserting {} for missing keys and
// padding arrays; none when a segment cannot be followed.
Json* resolve(Json& state, const Json& path, std::size_t n, std::uint64_t& padded) {
  // `at` points into `state` itself, so what the callers write through the result changes the
  // session. The pointer holds only until the container around it is next changed.
  Json* at = &state;
  for (std::size_t i = 0; i < n; ++i) {
    const Json& segment = path[i];
    if (at->is_object() && segment.is_string()) {
      const auto& key = segment.get_ref<const std::string&>();
      auto it = at->find(key);
      // A missing key becomes an object, whatever the next segment is. For the path ["a", "b"] on
      // {}, both segments are followed and the state is left as {"a": {"b": {}}}.
      if (it == at->end()) it = at->emplace(key, Json::object()).first;
      at = &*it;
    } else if (at->is_array() && is_index_segment(segment)) {
      auto index = array_index(segment);
      if (!index || !pad_to(*at, *index, padded)) return nullptr;
      at = &(*at)[*index];
    } else {
      // Reached on a mismatch, such as a string key on an array, or any segment on a null left by
      // padding. Keys and nulls put in for earlier segments stay in the state.
      return nullptr;
    }
  }
  return at;
}

// Kind 1 of the log: writes `value` at `path`, making the missing parents on the way. An operation
// that cannot be followed is dropped without an error.
void apply_set(Json& state, const Json& path, const Json& value, std::uint64_t& padded) {
  // An empty path means the whole state. It must be handled first, since path.size() - 1 below
  // would wrap around for it.
  if (path.empty()) {
    state = value;
    return;
  }
  Json* parent = resolve(state, path, path.size() - 1, padded);
  if (!parent) return;
  const Json& last = path.back();
  if (parent->is_object() && last.is_string()) {
    (*parent)[last.get_ref<const std::string&>()] = value;
  } else if (parent->is_array() && is_index_segment(last)) {
    auto index = array_index(last);
    // Writing past the end pads first: index 3 on [a] gives [a, null, null, value].
    if (index && pad_to(*parent, *index, padded)) (*parent)[*index] = value;
  }
}

// Kind 2 of the log. The whole path is followed here, not just up to the parent, because the
// target is the array itself; an empty path makes that the root.
void apply_append(Json& state, const Json& path, const Json& values, std::uint64_t& padded) {
  Json* target = resolve(state, path, path.size(), padded);
  if (!target) return;
  // A null, such as a slot made by padding, turns into an empty array so that it can take the
  // values; a target of another type is left as it is.
  if (target->is_null()) *target = Json::array();
  if (!target->is_array()) return;
  for (const Json& v : values) target->push_back(v);
}

// Kind 3 of the log. An empty path is ignored, so the root cannot be deleted, and path.size() - 1
// below cannot wrap.
void apply_delete(Json& state, const Json& path, std::uint64_t& padded) {
  if (path.empty()) return;
  Json* parent = resolve(state, path, path.size() - 1, padded);
  if (!parent) return;
  const Json& last = path.back();
  if (parent->is_object() && last.is_string()) {
    parent->erase(last.get_ref<const std::string&>());
  } else if (parent->is_array()) {
    // The last index is held against the current size and not padded for, so deleting past the end
    // does nothing. Later elements move down: index 1 of [a, b, c] leaves [a, c], and the
    // following operations count in the shortened array.
    if (auto n = kit::json_count(last); n && *n < parent->size()) parent->erase(static_cast<std::size_t>(*n));
  }
}

std::string_view blank_trimmed(std::string_view line) { return utils::trim_unicode_whitespace(line); }

// The first line that is not blank must be the snapshot, and a bad one fails the file. The
// callback can only say whether to go on, so the reason for stopping is carried out in `failure`.
Result<Json> replay_log(std::string_view text) {
  std::optional<Json> state;
  std::uint64_t padded = 0;
  std::optional<std::string> failure;
  kit::for_each_line(text, [&](std::string_view raw) {
    std::string_view line = blank_trimmed(raw);
    if (line.empty()) return true;
    if (!state) {
      auto header = kit::parse_json_text(line);
      if (!header) {
        failure = "Invalid VS Code session header: " + header.error();
        return false;
      }
      const Json* kind = json_member(*header, "kind");
      if (!kind || kit::json_integer(*kind) != 0) {
        failure = "VS Code session file missing initial snapshot (kind=0)";
        return false;
      }
      const Json* v = json_member(*header, "v");
      if (!v) {
        failure = "VS Code session snapshot has no `v` field";
        return false;
      }
      // The header's other members are dropped; from here on, paths in the log start at the value
      // of `v`.
      state = *v;
      return true;
    }
    // A later line that does not parse is skipped, so a last line cut off while being written
    // costs that one operation and not the session.
    auto op = kit::parse_json_text(line);
    if (op) apply_operation(*state, *op, padded);
    return true;
  });
  // Must come before the test of `state`, which is also unset after a bad header; the other order
  // would report such a file as empty.
  if (failure) return Error(std::move(*failure));
  if (!state) return Error("Empty VS Code session file");
  return std::move(*state);
}

// --- Conversion ---------------------------------------------------------------

std::optional<std::uint64_t> count_member(const Json& obj, std::string_view key) { return kit::json_count_at(obj, key); }

// Takes a null pointer so that a member lookup can be passed straight in. The result points into
// the JSON value and lives no longer than it does.
const std::string* non_empty_string(const Json* v) {
  return v && v->is_string() && !v->get_ref<const std::string&>().empty() ? &v->get_ref<const std::string&>()
                                                                           : nullptr;
}
// The `value` string inside member `key`.
const std::string* inner_value(const Json& part, std::string_view key) {
  const Json* holder = json_member(part, key);
  return holder ? non_empty_string(json_member(*holder, "value")) : nullptr;
}

Json text_block(const std::string& text) { return Json{{"text", text}, {"type", "text"}}; }

// What a response part gives, by its kind; a tool invocation takes a
// number from `n` when it has no id of its own.
enum class PartKind { Tool, Progress, Thinking, Skipped, Plain };

// A part without a string `kind` is plain text held in `value`; a kind not named here is skipped,
// so new kinds add nothing until they are given a case.
PartKind part_kind(const Json& part) {
  const auto* kind = json_string_member(part, "kind");
  if (!kind) return PartKind::Plain;
  if (*kind == "toolInvocationSerialized") return PartKind::Tool;
  if (*kind == "progressTaskSerialized") return PartKind::Progress;
  if (*kind == "thinking") return PartKind::Thinking;
  return PartKind::Skipped;
}

// Whether the part yields a block (a tool invocation always does).
bool yields_block(const Json& part) {
  // Must give the same answer as add_part_blocks would by adding something, or the message counts
  // in the listings part from the messages that convert_session makes. A new kind has to be added
  // in both.
  switch (part_kind(part)) {
    case PartKind::Tool:
      return true;
    case PartKind::Progress:
      return inner_value(part, "content") != nullptr;
    case PartKind::Thinking:
    case PartKind::Plain:
      return non_empty_string(json_member(part, "value")) != nullptr;
    case PartKind::Skipped:
      return false;
  }
  return false;
}

// For example, numbered("vscode-req-", 2, 7) gives "vscode-req-2-7": the request's index, then the
// session's running number.
std::string numbered(std::string_view prefix, std::size_t i, std::uint64_t n) {
  return std::string(prefix) + std::to_string(i) + "-" + std::to_string(n);
}

// Appends to `blocks` what one part gives: up to two blocks for a tool invocation, at most one for
// the other kinds. `i` is the index of the request, not of the part, so it is `n` that keeps
// made-up tool ids in one response apart.
void add_part_blocks(const Json& part, std::size_t i, std::uint64_t& n, Json& blocks) {
  switch (part_kind(part)) {
    case PartKind::Tool: {
      const auto* tool = json_string_member(part, "toolId");
      std::string id;
      if (const std::string* own = non_empty_string(json_member(part, "toolCallId")))
        id = *own;
      else
        id = numbered("vscode-tool-", i, ++n);
      Json input = Json::object();
      if (const std::string* message = inner_value(part, "invocationMessage")) input["message"] = *message;
      blocks.push_back(kit::tool_use_block(id, tool ? *tool : std::string("tool"), std::move(input)));
      // The result block needs both a true `isComplete` and a past tense message; without them the
      // tool call stands alone. It carries the same id as the call above, which is how the two are
      // matched.
      const Json* complete = json_member(part, "isComplete");
      const std::string* past = inner_value(part, "pastTenseMessage");
      if (complete && complete->is_boolean() && complete->get<bool>() && past)
        blocks.push_back(Json{{"content", *past}, {"tool_use_id", id}, {"type", "tool_result"}});
      return;
    }
    case PartKind::Progress:
      if (const std::string* v = inner_value(part, "content")) blocks.push_back(text_block(*v));
      return;
    case PartKind::Thinking:
      if (const std::string* v = non_empty_string(json_member(part, "value")))
        blocks.push_back(Json{{"thinking", *v}, {"type", "thinking"}});
      return;
    case PartKind::Plain:
      if (const std::string* v = non_empty_string(json_member(part, "value"))) blocks.push_back(text_block(*v));
      return;
    case PartKind::Skipped:
      return;
  }
}

std::string time_text(const Json* ms, const std::string& fallback) {
  // A missing member, or one that is not a count, gives the fallback. The count is unsigned and
  // the formatter gets a signed value, so it is capped at INT64_MAX to keep it from turning
  // negative.
  if (ms)
    if (auto n = kit::json_count(*ms)) return utils::format_iso_timestamp(static_cast<std::int64_t>(std::min<std::uint64_t>(*n, INT64_MAX)));
  return fallback;
}

// --- Listing ------------------------------------------------------------------

bool is_link(const fs::path& p) { return kit::is_link_by_own_metadata(p); }

// Both tests are needed: the second follows links, so by itself it would accept a link to a
// folder.
bool is_real_directory(const fs::path& p) { return !is_link(p) && utils::is_directory_followed(p); }

std::string name_of(const std::string& folder, std::string_view fallback) {
  return utils::to_valid_utf8(kit::last_component_text(folder, fallback));
}

// `folder` is the edition's name below the config home and `label` its display name. `labels_rows`
// says whether scan_projects puts that label on the edition's project rows; plain VS Code rows go
// without.
struct Edition {
  std::string_view folder;
  std::string_view label;
  bool labels_rows;
};
// The order matters: user_data_dirs keeps it, so detect reports the first edition found here, and
// search fills its limit from the earlier ones first.
constexpr Edition kEditions[] = {
    {"Code", "VS Code", false}, {"Code - Insiders", "VS Code Insiders", true}, {"VSCodium", "VSCodium", true}};

// The file's path serves as the session's id, since load_messages opens a session by path; the id
// written inside the file goes to actual_session_id. The times come from the session's content,
// not from the file system.
QuorelSession session_row(const fs::path& file, const VscodeSessionSummary& s, const std::string& project_name) {
  QuorelSession row;
  row.session_id = utils::path_to_string(file);
  row.file_path = row.session_id;
  row.actual_session_id = s.session_id;
  row.project_name = project_name;
  row.message_count = s.message_count;
  row.first_message_time = utils::format_iso_timestamp(static_cast<std::int64_t>(std::min<std::uint64_t>(s.created_ms, INT64_MAX)));
  row.last_message_time = utils::format_iso_timestamp(static_cast<std::int64_t>(std::min<std::uint64_t>(s.last_ms, INT64_MAX)));
  row.last_modified = row.last_message_time;
  row.has_tool_use = s.has_tool_use;
  row.has_errors = false;
  row.summary = s.title;
  row.is_renamed = false;
  row.provider = std::string(kId);
  row.entrypoint = "copilot-vscode";
  return row;
}

Result<std::vector<QuorelMessage>> read_messages(const fs::path& file) {
  LRV_TRY_ASSIGN(Json session, parse_session_file(file));
  return convert_session(session);
}

// Hits of one workspaceStorage folder added to `hits`; a file that fails to
// read is passed over.
Result<void> search_workspace_storage(const fs::path& storage, kit::SearchHits& hits) {
  // A user data folder without the storage folder is normal and gives no hits, whereas a failure
  // to list an existing one is returned as an error.
  if (!utils::is_directory_followed(storage)) return ok();
  LRV_TRY_ASSIGN(auto workspaces, kit::list_folders(storage, {.list_failed = "", .entry_failed = ""}));
  for (const auto& dir : workspaces) {
    const fs::path chats = dir / "chatSessions";
    if (!utils::is_directory_followed(chats)) continue;
    LRV_TRY_ASSIGN(auto files, list_session_files(chats));
    for (const auto& file : files) {
      auto messages = read_messages(file);
      if (!messages) continue;
      // A true answer from offer ends the whole walk, not just this file, and counts as success.
      for (auto& m : *messages)
        if (hits.offer(std::move(m))) return ok();
    }
  }
  return ok();
}

}  // namespace

// Applies one log line to `state`. A line without `kind` or an array `k`, or with an unknown kind,
// changes nothing; `v` is required for kinds 1 and 2, must be an array for 2, and is not looked at
// for 3.
void apply_operation(Json& state, const Json& operation, std::uint64_t& padded) {
  const Json* kind_value = json_member(operation, "kind");
  const Json* path = json_member(operation, "k");
  if (!kind_value || !path || !path->is_array()) return;
  // Stays an optional on purpose: a `kind` that is not a count compares unequal to 1, 2 and 3 and
  // falls through.
  auto kind = kit::json_count(*kind_value);
  const Json* v = json_member(operation, "v");
  if (kind == 1u) {
    if (v) apply_set(state, *path, *v, padded);
  } else if (kind == 2u) {
    if (v && v->is_array()) apply_append(state, *path, *v, padded);
  } else if (kind == 3u) {
    apply_delete(state, *path, padded);
  }
}

Result<Json> parse_session_file(const fs::path& path) {
  // The extension decides the format: ".json" in any case is one document, and anything else is
  // replayed as a log.
  if (kit::has_extension_ignoring_case(path, "json"))
    return kit::read_json_file(path, kit::JsonFileTexts{.link = {}, .read_failed = "", .parse_failed = "Invalid VS Code session: "});
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes) return Error(bytes.message());
  // Checked over the whole file before the replay, so bad bytes fail the file here and are not
  // lost as one skipped line.
  if (!utils::is_valid_utf8(*bytes)) return Error(std::string(kit::kNotUtf8));
  return replay_log(*bytes);
}

// Shared by summarize_session and convert_session, so both agree on which requests have a user
// message. A non-empty `text` wins over `parts`.
std::optional<std::string> request_user_text(const Json& request) {
  const Json* message = json_member(request, "message");
  if (!message) return std::nullopt;
  if (const std::string* text = non_empty_string(json_member(*message, "text"))) return *text;
  const Json* parts = json_member(*message, "parts");
  if (!parts || !parts->is_array()) return std::nullopt;
  // Text parts are joined with nothing between them, so "fix " and "this" give "fix this". Parts
  // of other kinds are left out, and an empty result counts as no text.
  std::string joined;
  for (const Json& part : *parts) {
    const auto* kind = json_string_member(part, "kind");
    const auto* text = json_string_member(part, "text");
    if (kind && *kind == "text" && text) joined += *text;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// Gives up to two messages for each request, the user's text and then the assistant's response, in
// the order of the log. A session without a `requests` array gives an empty list, not an error.
std::vector<QuorelMessage> convert_session(const Json& session) {
  std::vector<QuorelMessage> out;
  const auto* id = json_string_member(session, "sessionId");
  const std::string session_id = id ? *id : std::string();
  const std::string created = time_text(json_member(session, "creationDate"), utils::format_iso_timestamp(0));
  const Json* requests = json_member(session, "requests");
  if (!requests || !requests->is_array()) return out;
  // Runs through the whole session, over messages and tools without an id. If request 0 has text,
  // one such tool and no ids of its own, it gives "vscode-req-0-1", "vscode-tool-0-2" and
  // "vscode-resp-0-3"; the text of request 1 then gets "vscode-req-1-4".
  std::uint64_t n = 0;
  for (std::size_t i = 0; i < requests->size(); ++i) {
    const Json& request = (*requests)[i];
    // A request without a usable time takes the session's creation time, which is itself the epoch
    // when that is missing.
    const std::string time = time_text(json_member(request, "timestamp"), created);
    if (auto text = request_user_text(request)) {
      ++n;
      const auto* own = json_string_member(request, "requestId");
      out.push_back(records::new_quorel_message(std::string(kId), own ? *own : numbered("vscode-req-", i, n),
                                                session_id, time, "user", "user", Json::array({text_block(*text)}),
                                                std::nullopt));
    }
    const Json* response = json_member(request, "response");
    if (!response || !response->is_array()) continue;
    Json blocks = Json::array();
    for (const Json& part : *response) add_part_blocks(part, i, n, blocks);
    // A response whose parts were all skipped or empty makes no message and takes no number.
    if (blocks.empty()) continue;
    ++n;
    // Copied out here because `blocks` is moved into the message below and cannot be read after
    // that.
    std::optional<Json> first_tool;
    for (const Json& b : blocks)
      if (const auto* t = json_string_member(b, "type"); t && *t == "tool_use") {
        first_tool = b;
        break;
      }
    const auto* own = json_string_member(request, "responseId");
    const auto* model = json_string_member(request, "modelId");
    auto m = records::new_quorel_message(std::string(kId), own ? *own : numbered("vscode-resp-", i, n), session_id,
                                         time, "assistant", "assistant", std::move(blocks),
                                         model ? std::optional<std::string>(*model) : std::nullopt);
    if (auto tokens = count_member(request, "completionTokens")) {
      records::TokenUsage usage;
      usage.output_tokens = kit::low32(*tokens);
      m.usage = usage;
    }
    m.duration_ms = count_member(request, "elapsedMs");
    m.tool_use = std::move(first_tool);
    out.push_back(std::move(m));
  }
  return out;
}

// Counts the messages convert_session would make without building them: one for each request with
// user text and one for each response with a part that yields a block.
VscodeSessionSummary summarize_session(const Json& session) {
  VscodeSessionSummary s;
  if (const auto* id = json_string_member(session, "sessionId")) s.session_id = *id;
  s.created_ms = count_member(session, "creationDate").value_or(0);
  // Never earlier than the creation time, so a session without a `lastMessageDate` is dated by
  // when it was created.
  s.last_ms = std::max(count_member(session, "lastMessageDate").value_or(0), s.created_ms);
  const Json* requests = json_member(session, "requests");
  if (!requests || !requests->is_array()) return s;
  for (const Json& request : *requests) {
    if (auto text = request_user_text(request)) {
      ++s.message_count;
      // The title is the first user text found, cut to kTitleChars; later requests leave it alone.
      if (!s.title) s.title = kit::cut_chars(*text, kTitleChars, kit::Ellipsis::Dots);
    }
    const Json* response = json_member(request, "response");
    if (!response || !response->is_array()) continue;
    for (const Json& part : *response) {
      if (!yields_block(part)) continue;
      // The response counts once however many parts it has, as convert_session gathers them all
      // into one message.
      ++s.message_count;
      if (part_kind(part) == PartKind::Tool) s.has_tool_use = true;
      break;
    }
  }
  return s;
}

// The reason for a failure is dropped: the listings pass over a file that cannot be read and still
// show the others.
std::optional<VscodeSessionSummary> read_session_summary(const fs::path& path) {
  auto session = parse_session_file(path);
  if (!session) return std::nullopt;
  return summarize_session(*session);
}

std::vector<UserDataDir> user_data_dirs(const ReaderContext& ctx) {
  std::vector<UserDataDir> out;
  auto config = config_home(ctx);
  if (!config) return out;
  for (const Edition& e : kEditions) {
    fs::path dir = *config / e.folder / "User";
    if (utils::is_directory_followed(dir)) out.push_back({std::move(dir), std::string(e.label)});
  }
  return out;
}

std::vector<fs::path> workspace_storage_roots(const ReaderContext& ctx) {
  std::vector<fs::path> out;
  for (auto& dir : user_data_dirs(ctx)) out.push_back(dir.path / "workspaceStorage");
  return out;
}

// `canonical` must already be resolved by the caller. The roots are resolved here, so both sides
// compare as real paths even when the config home is reached through a link; a root that does not
// resolve is passed over.
bool is_under_workspace_storage(const fs::path& canonical, const std::vector<fs::path>& roots) {
  for (const auto& root : roots)
    if (auto real = utils::real_path(root); real && utils::path_is_within(canonical, *real)) return true;
  return false;
}

// Editor servers inside a distribution keep their storage outside the local roots, so their paths
// are known by shape. Slashes are unified first to need one spelling, and the closing backslash of
// each segment means that the storage folder's own path, without one, does not match.
bool is_wsl_vscode_server_path(std::string_view path) {
  if (!copilot_cli::is_wsl_unc_path(path)) return false;
  std::string text(path);
  std::replace(text.begin(), text.end(), '/', '\\');
  for (std::string_view segment : {R"(\.vscode-server\data\User\workspaceStorage\)",
                                   R"(\.vscode-server-insiders\data\User\workspaceStorage\)",
                                   R"(\.vscodium-server\data\User\workspaceStorage\)"})
    if (text.find(segment) != std::string::npos) return true;
  return false;
}

std::optional<std::string> workspace_folder_from_uri(std::string_view uri) {
  constexpr std::string_view kFile = "file://";
  if (!uri.starts_with(kFile)) return std::nullopt;
  std::string_view candidate = uri.substr(kFile.size());
  // "/c:/Users/x" names a drive; the test reads the bytes before decoding.
  if (candidate.size() > 2 && candidate[2] == ':') candidate.remove_prefix(1);
  std::string decoded;
  decoded.reserve(candidate.size());
  for (std::size_t i = 0; i < candidate.size(); ++i) {
    // Two characters must follow the percent sign. "%2F" gives 2 * 16 + 15 = 47, a slash; a "%2"
    // at the end or a "%zz" is copied as it stands.
    if (candidate[i] == '%' && i + 2 < candidate.size()) {
      int hi = utils::hex_digit_value(candidate[i + 1]);
      int lo = utils::hex_digit_value(candidate[i + 2]);
      if (hi >= 0 && lo >= 0) {
        decoded.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    decoded.push_back(candidate[i]);
  }
  // Escapes that do not add up to valid UTF-8 are left undecoded, so the caller still gets
  // readable text.
  if (!utils::is_valid_utf8(decoded)) return std::string(candidate);
  return decoded;
}

std::optional<std::string> read_workspace_folder(const fs::path& workspace_json) {
  auto value = kit::read_json_file(workspace_json);
  if (!value) return std::nullopt;
  const auto* uri = json_string_member(*value, "folder");
  // Tried only when `folder` is missing or not a string; a `folder` with another scheme gives none
  // without a look at `workspace`.
  if (!uri) uri = json_string_member(*value, "workspace");
  if (!uri) return std::nullopt;
  return workspace_folder_from_uri(*uri);
}

bool has_session_extension(const fs::path& path) {
  return kit::has_extension_ignoring_case(path, "json") || kit::has_extension_ignoring_case(path, "jsonl");
}

Result<std::vector<fs::path>> list_session_files(const fs::path& chat_sessions) {
  std::vector<fs::path> files;
  // A linked chat folder is treated as empty, not as an error.
  if (is_link(chat_sessions)) return files;
  std::error_code ec;
  fs::directory_iterator it(chat_sessions, ec);
  if (ec) return Error(utils::os_error_text(ec.value()));
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Failing to open the folder is an error, but failing part way ends the listing and keeps the
    // files found so far.
    if (ec) break;
    const fs::path& p = it->path();
    std::error_code kind_ec;
    // Links are ruled out first, because the regular file test below follows them and would accept
    // a link to a file.
    if (it->is_symlink(kind_ec) || kind_ec) continue;
    if (!it->is_regular_file(kind_ec) || kind_ec) continue;
    if (has_session_extension(p)) files.push_back(p);
  }
  // Directory order is unspecified; sorting makes the result the same from run to run.
  std::sort(files.begin(), files.end());
  // A ".json" whose stem has a ".jsonl" beside it is an older copy.
  std::vector<fs::path> kept;
  for (const auto& f : files) {
    if (kit::has_extension_ignoring_case(f, "json")) {
      // With "a.json", "a.jsonl" and "b.json" present, "a.jsonl" and "b.json" are kept. Without
      // this the session "a" would be listed and counted twice.
      const bool newer = std::any_of(files.begin(), files.end(), [&](const fs::path& g) {
        return kit::has_extension_ignoring_case(g, "jsonl") && g.stem() == f.stem();
      });
      if (newer) continue;
    }
    kept.push_back(f);
  }
  return kept;
}

// An empty optional means there is no project to show here: a linked folder, no usable
// workspace.json, no chats, or no session with messages. An error means the chat folder could not
// be listed.
Result<std::optional<QuorelProject>> scan_workspace_dir(const fs::path& dir, const std::optional<std::string>& label) {
  const fs::path chats = dir / "chatSessions";
  if (!is_real_directory(dir)) return std::optional<QuorelProject>{};
  auto folder = read_workspace_folder(dir / "workspace.json");
  if (!folder || !utils::is_directory_followed(chats)) return std::optional<QuorelProject>{};
  LRV_TRY_ASSIGN(auto files, list_session_files(chats));
  kit::SessionTotals totals;
  std::uint64_t last_ms = 0;
  for (const auto& file : files) {
    auto s = read_session_summary(file);
    // load_sessions skips the same files, which keeps the project's session count equal to the
    // list it opens.
    if (!s || s->message_count == 0) continue;
    totals.add(s->message_count, {});
    last_ms = std::max(last_ms, s->last_ms);
  }
  if (totals.session_count == 0) return std::optional<QuorelProject>{};
  totals.last_modified = utils::format_iso_timestamp(static_cast<std::int64_t>(std::min<std::uint64_t>(last_ms, INT64_MAX)));
  // `path` names the storage folder behind the scheme, which load_sessions strips off again to
  // find the chats; `actual_path` is the folder the user worked in.
  auto row = kit::project_row({.name = name_of(*folder, *folder),
                               .path = std::string(kScheme) + utils::path_to_string(dir),
                               .actual_path = *folder},
                              std::move(totals), {.provider = kId, .storage_type = std::nullopt});
  if (label) row.custom_directory_label = *label;
  return std::optional<QuorelProject>(std::move(row));
}

Result<std::vector<QuorelProject>> scan_user_data_dir(const fs::path& dir, const std::optional<std::string>& label) {
  const fs::path storage = dir / "workspaceStorage";
  if (!utils::is_directory_followed(storage)) return std::vector<QuorelProject>{};
  LRV_TRY_ASSIGN(auto workspaces, kit::list_folders(storage, {.list_failed = "", .entry_failed = ""}));
  auto results = kit::parallel_map(
      workspaces, [&](const fs::path& w) { return scan_workspace_dir(w, label); }, kScanThreads);
  std::vector<QuorelProject> rows;
  // One workspace that fails to list fails the whole user data folder; those with nothing to show
  // are dropped.
  for (auto& r : results) {
    if (!r) return Error(r.error());
    if (*r) rows.push_back(std::move(**r));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto dirs = user_data_dirs(ctx);
  if (dirs.empty()) return std::nullopt;
  // An installed editor that has stored no workspaces yet is still reported, but as not available.
  bool available = std::any_of(dirs.begin(), dirs.end(),
                               [](const UserDataDir& d) { return utils::is_directory_followed(d.path / "workspaceStorage"); });
  return ProviderInfo{std::string(kId), std::string(kDefaultName), utils::path_to_string(dirs.front().path), available};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  std::vector<QuorelProject> rows;
  auto config = config_home(ctx);
  if (!config) return rows;
  // Walks the table itself and not user_data_dirs, whose entries do not carry `labels_rows`.
  for (const Edition& e : kEditions) {
    const fs::path dir = *config / e.folder / "User";
    if (!utils::is_directory_followed(dir)) continue;
    LRV_TRY_ASSIGN(auto more, scan_user_data_dir(dir, e.labels_rows ? std::optional<std::string>(e.label) : std::nullopt));
    for (auto& row : more) rows.push_back(std::move(row));
  }
  // The rows arrive sorted within each edition, so they need one more sort to be in order across
  // editions.
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  std::string_view text = project_path;
  // The scheme is optional, so a bare workspace storage path works too.
  if (text.starts_with(kScheme)) text.remove_prefix(kScheme.size());
  if (!kit::is_absolute_text(text) || utils::has_nul(text)) return Error("VS Code workspace path must be absolute");
  // Resolved before the test of where it lies, as ".." or a link in the text could make the path
  // seem to be in one place and lead to another.
  auto resolved = kit::resolve_real_path(fs::path(std::string(text)));
  if (!resolved) return Error("Failed to resolve VS Code workspace path: " + resolved.message());
  const fs::path dir = std::move(resolved).value();
  const auto roots = workspace_storage_roots(ctx);
  if (roots.empty()) return Error("VS Code user data directory not found");
  if (!is_under_workspace_storage(dir, roots) && !is_wsl_vscode_server_path(utils::path_to_string(dir)))
    return Error("VS Code workspace path is outside workspaceStorage");
  const fs::path chats = dir / "chatSessions";
  if (!utils::is_directory_followed(chats)) return std::vector<QuorelSession>{};
  auto folder = read_workspace_folder(dir / "workspace.json");
  // Sessions are listed even without a readable workspace.json; they then carry the default name.
  const std::string project_name = folder ? name_of(*folder, kDefaultName) : std::string(kDefaultName);
  LRV_TRY_ASSIGN(auto files, list_session_files(chats));
  std::vector<QuorelSession> rows;
  for (const auto& file : files) {
    auto s = read_session_summary(file);
    if (!s || s->message_count == 0) continue;
    rows.push_back(session_row(file, *s, project_name));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

// Checks the text first, then the path as given, then the resolved path, and stops with an error
// at the first test that fails.
Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string given(session_path);
  if (!kit::is_absolute_text(given) || utils::has_nul(given)) return Error("VS Code session path must be absolute");
  const fs::path path(given);
  if (!has_session_extension(path)) return Error("VS Code session path must be a .json or .jsonl file");
  // Must look at the path as given: after resolving, the link is replaced by its target and can no
  // longer be seen.
  if (is_link(path)) return Error("VS Code session path must not be a symlink");
  if (path.parent_path().filename() != "chatSessions")
    return Error("VS Code session path must be inside a chatSessions directory");
  auto resolved = kit::resolve_real_path(path);
  if (!resolved) return Error("Failed to resolve VS Code session path: " + resolved.message());
  const auto roots = workspace_storage_roots(ctx);
  if (roots.empty()) return Error("VS Code user data directory not found");
  if (!is_under_workspace_storage(*resolved, roots) && !is_wsl_vscode_server_path(utils::path_to_string(*resolved)))
    return Error("VS Code session path is outside workspaceStorage");
  // Opens the resolved path, the same one that was just tested, and not the text that was given.
  return read_messages(*resolved);
}

Result<std::vector<QuorelMessage>> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  for (const auto& dir : user_data_dirs(ctx)) {
    // Checked before each folder, so a search that is already full does not list the remaining
    // editions.
    if (hits.full()) break;
    LRV_TRY(search_workspace_storage(dir.path / "workspaceStorage", hits));
  }
  return std::move(hits).take();
}

// The same search over one folder named by the caller, which need not be under the config home.
Result<std::vector<QuorelMessage>> search_user_data_dir(const fs::path& dir, std::string_view query,
                                                        std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  if (!hits.full()) LRV_TRY(search_workspace_storage(dir / "workspaceStorage", hits));
  return std::move(hits).take();
}

}  // namespace lorevane::providers::vscode
