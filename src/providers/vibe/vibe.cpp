/*
 * Reads chat sessions kept as one folder each under `logs/session`, where `meta.json` describes
 * the session and `messages.jsonl` holds its lines. Sessions are grouped into projects by working
 * directory, and a session is listed only when its meta file is usable and its log has at least
 * one user, assistant or tool line. The lists read the meta file before the log, so a log is
 * parsed only when it can matter. Search first screens the raw log bytes, then puts the remaining
 * sessions in the order the lists would show, and converts them with the same code that loads one
 * session. The operations at the end find the base folder from the context and pass it to
 * functions that take it as an argument.
 */
#include "providers/vibe/vibe.hpp"

#include <algorithm>
#include <functional>
#include <numeric>
#include <unordered_map>

#include "providers/kit/images.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/fs.hpp"
#include "utils/json_parse.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::vibe {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kDisplayName = "Mistral Vibe";
// Limits a title taken from the first user message; a title from the meta file is not cut.
constexpr std::size_t kTitleChars = 200;

using kit::json_member;
using kit::json_string_member;

fs::path sessions_root(const fs::path& base) { return base / "logs" / "session"; }

// `symlink_status` does not follow links, so a link to a folder fails here, as does a missing
// path.
bool is_real_directory(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::directory && !ec;
}

bool is_real_file(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() == fs::file_type::regular && !ec;
}

// Sessions without a working directory share one project under the unknown key. The scan, the
// session list and the search all group by this function, so their keys agree.
std::string group_key(const VibeSessionMeta& meta) { return meta.working_directory.value_or(std::string(kit::kUnknown)); }

std::string name_of(const std::string& key) { return kit::last_component_text(key, key); }

// The folders directly below the sessions root, in listing order.
Result<std::vector<fs::path>> session_folders(const fs::path& root) {
  return kit::list_folders(root, {.list_failed = "Failed to read Vibe sessions: ",
                                  .entry_failed = "Failed to read Vibe session entry: "});
}

// The value of `key` in the source object when its kind matches, else the
// element's own `key`.
const Json* image_field(const Json& image, std::string_view kind, std::string_view key) {
  // A source of another kind does not end the lookup. For kind "inline" and key "data", a source
  // of kind "file" is passed over and the element's own `data` is returned, or null when there is
  // none.
  if (const Json* source = json_member(image, "source"))
    if (const auto* k = json_string_member(*source, "kind"); k && *k == kind)
      if (const Json* v = json_member(*source, key)) return v;
  return json_member(image, key);
}

std::optional<Json> file_image(std::string_view mime, const std::string& path_text, const fs::path& folder) {
  // The folder is resolved first, so that a relative image path and the containment test below
  // start from the same real location.
  auto real_folder = kit::resolve_real_path(folder);
  if (!real_folder) return std::nullopt;
  const fs::path given{path_text};
  const fs::path candidate = given.is_absolute() ? given : *real_folder / given;
  std::error_code ec;
  const auto status = fs::symlink_status(candidate, ec);
  // Only a link in the last component is refused here. Links further up the path are followed by
  // the resolving step and judged by where they end.
  if (ec || fs::is_symlink(status)) return std::nullopt;
  auto real = kit::resolve_real_path(candidate);
  // Containment is tested on resolved paths: "../other/a.png" leaves the session folder and gives
  // no image, while an absolute path inside the folder is accepted.
  if (!real || !utils::path_is_within(*real, *real_folder)) return std::nullopt;
  return kit::file_image_source(mime, *real, kMaxImageBytes);
}

QuorelSession session_row(const fs::path& folder, const std::string& key, VibeSessionMeta meta) {
  QuorelSession s;
  // Copied here and moved on the next line; in the other order this field would receive a
  // moved-from string.
  s.session_id = meta.session_id;
  s.actual_session_id = std::move(meta.session_id);
  s.file_path = utils::path_to_string(folder);
  s.project_name = name_of(key);
  s.message_count = meta.message_count;
  s.first_message_time = std::move(meta.start_time);
  s.last_message_time = std::move(meta.end_time);
  // Set by add_log_summary, so the meta has to pass through it before a row is built. Unlike
  // `end_time` it can come from the log's modification time, and the session list is sorted by it.
  s.last_modified = std::move(meta.last_activity);
  s.has_tool_use = meta.has_tool_use;
  s.has_errors = false;
  s.summary = std::move(meta.title);
  s.is_renamed = meta.title_is_manual;
  s.provider = std::string(kId);
  s.storage_type = "jsonl";
  return s;
}

// The operations report a missing base folder as an error, where `detect` reports no provider.
Result<fs::path> base_or_error(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Vibe base path not found");
  return std::move(*base);
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) { return resolve_base_folder(kBaseFolder, ctx); }

// Gives the project and the session folder that a meta file or log belongs to. Whichever of the
// two files is named, the project comes from the `meta.json` in the same folder.
std::optional<Classification> classify_path(const ReaderContext& ctx, const fs::path& path) {
  std::string name = path.filename().string();
  if (name != "meta.json" && name != "messages.jsonl") return std::nullopt;
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  // Both sides go through canonical_or_self, so a store reached through a link can still be
  // matched against its root.
  fs::path root = canonical_or_self(sessions_root(*base));
  fs::path folder = canonical_or_self(path).parent_path();
  auto rel = kit::relative_components(folder, root);
  // The session folder must lie directly below the root: `<root>/s1/meta.json` has one component
  // and passes, `<root>/s1/sub/meta.json` has two and does not.
  if (!rel || rel->size() != 1) return std::nullopt;
  fs::path meta = folder / "meta.json";
  if (kit::is_link_by_own_metadata(meta)) return std::nullopt;
  auto text = utils::read_regular_file(meta);
  if (!text) return std::nullopt;
  // `at` throws when a member is missing or the value is not an object; the handler turns that
  // into "not classified", the same answer as for text that does not parse.
  try {
    SortedJson j;
    if (utils::json_parse::parse(text.value(), j)) return std::nullopt;
    const auto& wd = j.at("environment").at("working_directory");
    if (!wd.is_string()) return std::nullopt;
    return Classification{std::string(kScheme) + wd.get<std::string>(), folder.string()};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

Result<Json> read_json_file(const fs::path& path) {
  return kit::read_json_file(path, kit::JsonFileTexts{.link = "Refusing to read symlinked Vibe JSON file"});
}

namespace {
// Shared by read_jsonl_values and the search's read_log_lines, so that loading a session and
// searching it split a log into the same lines.
constexpr kit::JsonlOptions kLogOptions{.trim_unicode_space = true};
}  // namespace

Result<std::vector<Json>> read_jsonl_values(const fs::path& path) {
  return kit::read_jsonl_values(path, kit::JsonlTexts{.link = "Refusing to read symlinked Vibe JSONL file"},
                                kLogOptions);
}

// Brings a time to the kit's common form. "2025-01-02T03:04:05" has 19 characters and a 'T' at
// index 10, so after the first parse fails for want of an offset it is read again as
// "2025-01-02T03:04:05Z".
std::string normalize_timestamp(std::string_view text) {
  auto at = utils::parse_rfc3339(text);
  // Without an offset the time is UTC; only the "T" form is read so.
  const bool bare = text.size() >= 19 && text[10] == 'T' && text.back() != 'Z' && text.back() != 'z';
  if (!at && bare) at = utils::parse_rfc3339(std::string(text) + "Z");
  // Text that is no time is kept as written, so callers must not assume the result parses.
  if (!at) return std::string(text);
  return kit::instant_text(*at).value_or(std::string(text));
}

std::optional<std::string> file_modified_text(const fs::path& path) { return kit::file_mtime_text(path); }

// Gives a title from one user line. None for missing or blank text, which lets add_log_summary go
// on to the next user line.
std::optional<std::string> first_user_text(const Json& line) {
  const Json* content = json_member(line, "content");
  if (!content) return std::nullopt;
  std::string text;
  if (content->is_string()) {
    text = content->get<std::string>();
  } else if (content->is_array()) {
    for (const Json& item : *content)
      if (const auto* t = json_string_member(item, "text")) {
        // The first item with a `text` string settles it: if that one is blank, later items are
        // not tried and the line gives no title.
        text = *t;
        break;
      }
  } else {
    return std::nullopt;
  }
  auto trimmed = utils::trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  return kit::cut_chars(trimmed, kTitleChars, kit::Ellipsis::Dots);
}

namespace {

// What the meta file gives of a session's summary; none where
// read_session_meta gives none for the folder or its meta file.
std::optional<VibeSessionMeta> meta_file_summary(const fs::path& folder) {
  if (!is_real_directory(folder)) return std::nullopt;
  const fs::path meta_file = folder / "meta.json";
  // The log must exist too, although only the meta file is read here; load_sessions_at relies on
  // this to rule out folders before it parses a log.
  if (!is_real_file(meta_file) || !is_real_file(folder / "messages.jsonl")) return std::nullopt;
  auto meta = read_json_file(meta_file);
  if (!meta) return std::nullopt;
  const auto* id = json_string_member(*meta, "session_id");
  // The lists require an id, while session_messages falls back to the folder's name when it opens
  // a session without one.
  if (!id) return std::nullopt;
  VibeSessionMeta out;
  out.session_id = *id;
  if (const Json* env = json_member(*meta, "environment"))
    if (const auto* wd = json_string_member(*env, "working_directory")) out.working_directory = *wd;
  if (const auto* t = json_string_member(*meta, "title"))
    if (auto trimmed = utils::trim_unicode_whitespace(*t); !trimmed.empty()) out.title = std::string(trimmed);
  const auto* source = json_string_member(*meta, "title_source");
  out.title_is_manual = source && *source == "manual";
  if (const auto* start = json_string_member(*meta, "start_time")) out.start_time = normalize_timestamp(*start);
  const auto* end = json_string_member(*meta, "end_time");
  // A missing end time takes the start time. With neither, both stay empty and last_activity_of
  // turns to the log's modification time.
  out.end_time = end ? normalize_timestamp(*end) : out.start_time;
  return out;
}

// Used for the rows of the lists and for the search's ordering alike; the two orders agree only
// while both take their time from here.
std::string last_activity_of(const VibeSessionMeta& meta, const fs::path& folder) {
  if (!meta.end_time.empty()) return meta.end_time;
  return file_modified_text(folder / "messages.jsonl").value_or(std::string());
}

// The log's part of a session's summary added to what its meta file gave;
// false where the log gives none (unreadable, or no message).
bool add_log_summary(VibeSessionMeta& meta, const fs::path& folder) {
  // The count is added to what `meta` already holds, so each summary may pass through here only
  // once. On false the summary is half filled and the callers drop it.
  auto lines = read_jsonl_values(folder / "messages.jsonl");
  if (!lines) return false;
  std::optional<std::string> first_text;
  for (const Json& line : *lines) {
    const auto* role = json_string_member(line, "role");
    // System lines are skipped before anything else, so neither their text nor any `tool_calls`
    // they carry affect the summary.
    if (role && *role == "system") continue;
    // These are the roles session_messages turns into messages, one for each line, so the count
    // matches what opening the session shows: a system, a user, an assistant and a tool line give
    // 3.
    if (role && (*role == "user" || *role == "assistant" || *role == "tool")) ++meta.message_count;
    if (role && *role == "tool") {
      meta.has_tool_use = true;
      continue;
    }
    if (const Json* calls = json_member(line, "tool_calls"); calls && calls->is_array() && !calls->empty())
      meta.has_tool_use = true;
    // Tried again on each user line until one gives text, so a blank first message does not leave
    // the session untitled.
    if (role && *role == "user" && !first_text) first_text = first_user_text(line);
  }
  if (meta.message_count == 0) return false;
  meta.last_activity = last_activity_of(meta, folder);
  // The title from the meta file wins; the first user text only fills a gap.
  if (!meta.title) meta.title = std::move(first_text);
  return true;
}

}  // namespace

// Both halves must succeed, which is what makes a session "listed". The meta file goes first, so a
// folder it rules out costs no log parsing.
std::optional<VibeSessionMeta> read_session_meta(const fs::path& folder) {
  auto out = meta_file_summary(folder);
  if (!out || !add_log_summary(*out, folder)) return std::nullopt;
  return out;
}

// Turns a line's content into a list of blocks: missing or null gives an empty list, an array is
// converted item by item, a string becomes one text block, and another value becomes its JSON
// text, so the number 42 shows as "42".
Json content_blocks(const Json* content) {
  Json blocks = Json::array();
  if (!content || content->is_null()) return blocks;
  if (content->is_array()) {
    for (const Json& item : *content) blocks.push_back(convert_content_item(item));
    return blocks;
  }
  Json block = Json::object();
  block["text"] = content->is_string() ? content->get<std::string>() : content->dump();
  block["type"] = "text";
  blocks.push_back(std::move(block));
  return blocks;
}

// Only items of type "think" change: {"type":"think","think":"x"} becomes
// {"thinking":"x","type":"thinking"}, with empty text when `think` is no string. Other items are
// returned as they are.
Json convert_content_item(const Json& item) {
  const auto* type = json_string_member(item, "type");
  if (!type || *type != "think") return item;
  const auto* think = json_string_member(item, "think");
  Json block = Json::object();
  block["thinking"] = think ? *think : std::string();
  block["type"] = "thinking";
  return block;
}

std::vector<Json> image_blocks(const Json& line, const fs::path& session_folder) {
  std::vector<Json> out;
  const Json* images = json_member(line, "images");
  if (!images || !images->is_array()) return out;
  for (const Json& image : *images) {
    const auto* mime_text = json_string_member(image, "mime_type");
    // A log need not spell this default, so conversion_text_may_hold has to list the same text.
    const std::string mime = mime_text ? *mime_text : std::string("image/png");
    const Json* data = image_field(image, "inline", "data");
    const Json* path = image_field(image, "file", "path");
    std::optional<Json> source;
    // Inline data wins; the type and the Base64 alphabet are checked, as
    // the page shows the source as a data address.
    if (data && data->is_string())
      source = kit::inline_image_source(mime, data->get_ref<const std::string&>());
    else if (path && path->is_string())
      source = file_image(mime, path->get_ref<const std::string&>(), session_folder);
    // A source that cannot be used drops this image alone. String data that is refused does not
    // fall back to the path.
    if (!source) continue;
    Json block = Json::object();
    block["source"] = std::move(*source);
    block["type"] = "image";
    out.push_back(std::move(block));
  }
  return out;
}

namespace {

// The lines of a session's log, as the caller reads them.
using LogLines = std::function<Result<std::vector<Json>>(const fs::path& log)>;

// Converts one session for both loading and search, which differ only in the `read_log` they pass
// in.
Result<std::vector<QuorelMessage>> session_messages(const fs::path& base, std::string_view session_path,
                                                    const LogLines& read_log) {
  if (!kit::is_absolute_text(session_path)) return Error("Vibe session path must be absolute");
  const fs::path path{std::string(session_path)};
  // The session path itself may not be a link; links in its parent folders are resolved below and
  // then judged by the containment test.
  if (kit::is_link_by_own_metadata(path) || !utils::is_directory_followed(path))
    return Error("Vibe session path is not a directory");
  auto root = kit::resolve_real_path(sessions_root(base));
  if (!root) return Error("Failed to resolve Vibe sessions root: " + root.message());
  auto resolved = kit::resolve_real_path(path);
  if (!resolved) return Error("Failed to resolve Vibe session path: " + resolved.message());
  const fs::path folder = std::move(resolved).value();
  // Compared after both paths are resolved, so ".." or a linked parent cannot lead to a folder
  // outside the sessions root. From here on only the resolved folder is read.
  if (!utils::path_is_within(folder, *root)) return Error("Vibe session path is outside Vibe sessions directory");

  LRV_TRY_ASSIGN(Json meta, read_json_file(folder / "meta.json"));
  // The id is also the stem of generated message ids, so it must not stay empty for want of a
  // member: the folder's name stands in, or a fixed text when that name is not UTF-8.
  std::string session_id;
  if (const auto* id = json_string_member(meta, "session_id"))
    session_id = *id;
  else if (auto name = folder.filename().string(); utils::is_valid_utf8(name))
    session_id = std::move(name);
  else
    session_id = "vibe-session";
  const auto* start = json_string_member(meta, "start_time");
  // Each message of the session carries this one start time; the lines are not asked for times of
  // their own.
  const std::string timestamp = start ? normalize_timestamp(*start) : std::string();

  LRV_TRY_ASSIGN(std::vector<Json> lines, read_log(folder / "messages.jsonl"));
  std::vector<QuorelMessage> out;
  std::uint64_t n = 0;
  for (const Json& line : lines) {
    const auto* role_text = json_string_member(line, "role");
    const std::string role = role_text ? *role_text : std::string();
    if (role == "system") continue;
    // Counts every line that is not a system line, also those dropped below for their role. For
    // session "S", the roles system, user, other, assistant without ids give "S-1" and "S-3".
    // Moving this step would change ids that callers may already hold.
    ++n;
    // A present `message_id` is used alone, whatever its kind.
    const Json* id_value = json_member(line, "message_id");
    if (!id_value) id_value = json_member(line, "id");
    std::string uuid = id_value && id_value->is_string() ? id_value->get<std::string>()
                                                         : session_id + "-" + std::to_string(n);
    Json blocks;
    if (role == "assistant" || role == "user") {
      blocks = content_blocks(json_member(line, "content"));
      for (auto& image : image_blocks(line, folder)) blocks.push_back(std::move(image));
    }
    if (role == "assistant") {
      if (const auto* reasoning = json_string_member(line, "reasoning_content");
          reasoning && !utils::trim_unicode_whitespace(*reasoning).empty()) {
        Json thinking = Json::object();
        thinking["thinking"] = *reasoning;
        thinking["type"] = "thinking";
        // Reasoning goes to the front, so an assistant message reads as reasoning, content,
        // images, then tool calls.
        blocks.insert(blocks.begin(), std::move(thinking));
      }
      if (const Json* calls = json_member(line, "tool_calls"); calls && calls->is_array())
        for (const Json& call : *calls) blocks.push_back(kit::function_call_block(call));
    } else if (role == "tool") {
      const Json* content = json_member(line, "content");
      const auto* call_id = json_string_member(line, "tool_call_id");
      Json result = Json::object();
      // A tool's content is passed on in whatever shape the log has, not through content_blocks; a
      // missing one becomes null.
      result["content"] = content ? *content : Json(nullptr);
      result["tool_use_id"] = call_id ? *call_id : std::string();
      result["type"] = "tool_result";
      blocks = Json::array({std::move(result)});
    } else if (role != "user") {
      // Lines of other roles give no message, though they have already advanced the number used
      // for generated ids.
      continue;
    }
    out.push_back(records::new_quorel_message(std::string(kId), std::move(uuid), session_id, timestamp, role, role,
                                              std::move(blocks), std::nullopt));
  }
  return out;
}

}  // namespace

Result<std::vector<QuorelMessage>> load_messages_at(const fs::path& base, std::string_view session_path) {
  return session_messages(base, session_path, [](const fs::path& log) { return read_jsonl_values(log); });
}

namespace {

// The session folders of the store, none without a sessions root.
Result<std::vector<fs::path>> store_folders(const fs::path& base) {
  const std::string base_text = utils::path_to_string(base);
  // An empty or relative base is an error, while a base without a sessions root is simply an empty
  // store.
  if (utils::trim_unicode_whitespace(base_text).empty() || !base.is_absolute())
    return Error("Vibe base path must be a non-empty absolute path");
  const fs::path root = sessions_root(base);
  if (kit::is_link_by_own_metadata(root) || !utils::is_directory_followed(root)) return std::vector<fs::path>{};
  return session_folders(root);
}

}  // namespace

// Builds the projects from the listed sessions, fed in listing order because the grouping is by
// first seen. placed_projects reproduces the resulting order for the search, so a change to either
// must be made in both.
Result<std::vector<QuorelProject>> scan_projects_at(const fs::path& base) {
  LRV_TRY_ASSIGN(auto folders, store_folders(base));
  kit::ProjectGroups groups(kit::ProjectGroups::Order::FirstSeen);
  for (const auto& folder : folders)
    if (auto meta = read_session_meta(folder)) groups.add(group_key(*meta), meta->message_count, meta->last_activity);
  return std::move(groups).rows(kScheme, {.provider = kId, .storage_type = "jsonl"});
}

// The key is accepted with or without the scheme and must equal the whole working directory text,
// not a prefix of it.
Result<std::vector<QuorelSession>> load_sessions_at(const fs::path& base, std::string_view project_path) {
  std::string_view key = project_path;
  if (key.starts_with(kScheme)) key.remove_prefix(kScheme.size());
  LRV_TRY_ASSIGN(auto folders, session_folders(sessions_root(base)));
  std::vector<QuorelSession> rows;
  for (const auto& folder : folders) {
    // The meta file alone names a session's project, so only the project's
    // own logs are read.
    auto meta = meta_file_summary(folder);
    if (!meta) continue;
    std::string own = group_key(*meta);
    // The key is compared first, so the log of another project's session is not parsed. `own` is a
    // copy, which keeps it valid when the meta is moved into the row.
    if (own != key || !add_log_summary(*meta, folder)) continue;
    rows.push_back(session_row(folder, own, std::move(*meta)));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a log's bytes spell: block kinds, the stand-in name of a
// call and the type of an image without one, each a string of its own.
bool conversion_text_may_hold(std::string_view lowered) {
  // A block kind or default added to the conversion has to be added here, or the screen may pass
  // over a log that holds a hit. The texts must be lower case, as the query is: "think" lies
  // within "thinking", so that query lets every log through the screen.
  constexpr std::string_view kOwnTexts[] = {"text", "thinking", "tool_use", "tool_result", "image", "base64",
                                            "image/png"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered);
}

// Whether the lowered query could lie in the Base64 text of an image file,
// which no log spells.
bool base64_may_hold(std::string_view lowered) {
  // The query is already lowered, so capitals need no test. "cat9" could lie in Base64 text, "two
  // words" could not because of the space, and an empty query passes.
  return std::all_of(lowered.begin(), lowered.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' || c == '=';
  });
}

// Whether each folder's log could give a hit: a log that is not a file,
// cannot be read or is not UTF-8 gives none, as the lists leave it out.
std::vector<bool> screened_logs(const std::vector<fs::path>& folders, const std::string& lowered) {
  // Without the screen (a query the literal engine refuses) every log
  // passes, and every one passes it for a query the conversion's own texts
  // could hold.
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  // An image file's Base64 text is absent from the log, so its bytes cannot rule out such a hit.
  // For a query that could match one, a log passes as soon as it may hold the word "images".
  const bool image_query = base64_may_hold(lowered);
  const auto image_screen = kit::TextScreen::build("images");
  const auto screened = kit::parallel_map(
      folders,
      [&](const fs::path& folder) {
        if (!is_real_directory(folder) || !is_real_file(folder / "messages.jsonl")) return false;
        const kit::ThreadFileBytes read(folder / "messages.jsonl");
        if (!read.bytes()) return false;
        const std::string_view bytes = *read.bytes();
        // Content of other kinds is written back as JSON text.
        const bool may_hold = !screen || screen->some_message_may_hold_written_back(bytes) ||
                              (image_query && (!image_screen || image_screen->some_message_may_hold(bytes)));
        // The UTF-8 check walks the whole log, so it runs only for logs that could hold a hit.
        return may_hold && kit::valid_utf8(bytes);
      },
      kit::search_threads());
  std::vector<bool> out;
  out.reserve(folders.size());
  // An entry without a result counts as not passed, the same as a false one.
  for (const auto& passed : screened) out.push_back(passed && *passed);
  return out;
}

// A session whose meta file the lists read: where its project is and the
// time the session list orders it by.
struct MetaSession {
  // An index into the folder list the search works on, so it has meaning only beside that same
  // list.
  std::size_t folder = 0;
  std::string key;
  std::string activity;
};

// A project that may hold a hit, placed as the scan places its row: by
// its newest listed session's time, then by where its first listed session
// stands in the listing.
struct Placed {
  std::string time;
  std::size_t first = 0;
  std::vector<MetaSession> sessions;  // the ones that may hold a hit, in session list order
};

const std::string& activity_of(const MetaSession& s) { return s.activity; }

// `sessions`: every session of one project that has a meta file, in listing
// order; `listed(folder)` whether the session list takes it. None when it
// takes none.
std::optional<Placed> place_project(const std::vector<MetaSession>& sessions,
                                    const std::function<bool(std::size_t folder)>& listed) {
  // Sorted in a copy, because `first` below needs the listing order. For sessions A, B, C with
  // times 1, 3, 2 where B is not listed, the newest listed is C, so the time is 2, and the first
  // is A.
  std::vector<MetaSession> newest = sessions;
  kit::sort_newest_first_by_text(newest, activity_of);
  // Asking `listed` can parse a log, so the search goes from the newest down and stops at the
  // first one taken.
  const auto latest = std::find_if(newest.begin(), newest.end(), [&](const MetaSession& s) { return listed(s.folder); });
  if (latest == newest.end()) return std::nullopt;
  const auto first = std::find_if(sessions.begin(), sessions.end(), [&](const MetaSession& s) { return listed(s.folder); });
  // The sessions are left empty; placed_projects fills in those whose logs passed.
  return Placed{.time = latest->activity, .first = first->folder, .sessions = {}};
}

// The projects holding a session whose log passed, in the scan's order,
// each with those sessions in its session list's order. It rests on every
// session's meta file, and on which sessions the lists take, found by
// parsing only the logs that can decide a place.
std::vector<Placed> placed_projects(const std::vector<fs::path>& folders, const std::vector<bool>& passed) {
  std::vector<std::size_t> all(folders.size());
  std::iota(all.begin(), all.end(), std::size_t{0});
  const auto metas = kit::parallel_map(
      all,
      [&](std::size_t i) -> std::optional<MetaSession> {
        auto meta = meta_file_summary(folders[i]);
        if (!meta) return std::nullopt;
        return MetaSession{.folder = i, .key = group_key(*meta), .activity = last_activity_of(*meta, folders[i])};
      },
      kit::search_threads());
  std::vector<std::string> keys;
  // The map has no order of its own, so `keys` keeps the projects in the order they were first
  // seen.
  std::unordered_map<std::string, std::vector<MetaSession>> by_key;
  for (const auto& meta : metas) {
    if (!meta || !*meta) continue;
    auto [it, fresh] = by_key.try_emplace((*meta)->key);
    if (fresh) keys.push_back((*meta)->key);
    it->second.push_back(**meta);
  }
  // Projects without a passed log are removed before any place is worked out, as working one out
  // parses logs.
  std::erase_if(keys, [&](const std::string& key) {
    const auto& sessions = by_key[key];
    return std::none_of(sessions.begin(), sessions.end(), [&](const MetaSession& s) { return passed[s.folder]; });
  });
  auto placed = kit::parallel_map(
      keys,
      [&](const std::string& key) {
        // Several threads look into this map at once; `at` does not insert, so the shared map
        // stays unchanged.
        const auto& sessions = by_key.at(key);
        // place_project may ask twice about one folder, and each answer can cost parsing a log, so
        // answers are kept. The table belongs to one project and is not shared between threads.
        std::unordered_map<std::size_t, bool> taken;
        auto place = place_project(sessions, [&](std::size_t folder) {
          auto [it, fresh] = taken.try_emplace(folder);
          if (fresh) it->second = read_session_meta(folders[folder]).has_value();
          return it->second;
        });
        if (!place) return place;
        // Whether the lists take these sessions is not asked: one without a counted message
        // converts to no messages and so cannot add a hit.
        for (const auto& s : sessions)
          if (passed[s.folder]) place->sessions.push_back(s);
        // Sorts the same text, from the same listing order, as load_sessions_at, so hits follow
        // the session list.
        kit::sort_newest_first_by_text(place->sessions, activity_of);
        return place;
      },
      kit::search_threads());
  std::vector<Placed> projects;
  // The outer optional is the parallel step's result, the inner one is empty when the lists take
  // none of the project's sessions.
  for (auto& place : placed)
    if (place && *place) projects.push_back(std::move(**place));
  // Times are compared as text, newest first. A folder belongs to one project only, so `first`
  // differs between projects and settles every tie: with equal times, first 2 comes before first
  // 5.
  std::sort(projects.begin(), projects.end(),
            [](const Placed& a, const Placed& b) { return a.time != b.time ? a.time > b.time : a.first < b.first; });
  return projects;
}

// A log read, not mapped: mappings made and dropped on many threads at once
// wait on each other.
Result<std::vector<Json>> read_log_lines(const fs::path& log) {
  // Owns the bytes the lines are parsed from, so it has to live until json_values returns.
  const kit::ThreadFileBytes read(log);
  if (kit::is_link_by_own_metadata(log) || !read.bytes() || !kit::valid_utf8(*read.bytes()))
    return Error("Failed to read Vibe log");
  return kit::json_values(*read.bytes(), kLogOptions);
}

}  // namespace

Result<std::vector<QuorelMessage>> search_at(const fs::path& base, std::string_view query, std::uint64_t limit) {
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // Returns before any folder is listed when there is nothing to collect.
  if (hits.full()) return std::move(hits).take();
  LRV_TRY_ASSIGN(const auto folders, store_folders(base));
  // A session whose log cannot give a hit is not parsed.
  const auto passed = screened_logs(folders, utils::to_lower_unicode(query));
  // With no log left, the meta files need not be read either.
  if (std::find(passed.begin(), passed.end(), true) == passed.end()) return std::move(hits).take();
  const auto projects = placed_projects(folders, passed);
  // Holds pointers into `projects`, which must outlive the walk and stay unchanged. The order of
  // this list is the order in which hits are offered.
  std::vector<const MetaSession*> walk;
  for (const auto& project : projects)
    for (const auto& s : project.sessions) walk.push_back(&s);
  kit::offer_file_messages(hits, walk.size(), [&](std::size_t i) -> std::vector<QuorelMessage> {
    // A log that cannot be read is one the session list leaves out.
    auto messages = session_messages(base, utils::path_to_string(folders[walk[i]->folder]), read_log_lines);
    if (!messages) return {};
    // session_messages is not told the project, so the name is set here, from the same key the
    // session rows use.
    for (auto& m : *messages) m.project_name = name_of(walk[i]->key);
    return std::move(messages).value();
  });
  return std::move(hits).take();
}

// A base folder is enough to report the provider; the last value says whether there is a sessions
// root in it.
std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(*base),
                      utils::is_directory_followed(sessions_root(*base))};
}

namespace {

// Fits classify_path to the signature the provider table expects; the last argument plays no part.
std::optional<Classification> classify(const ReaderContext& ctx, const fs::path& path, std::string_view) {
  return classify_path(ctx, path);
}

Result<std::vector<QuorelProject>> scan_op(const ReaderContext& ctx) {
  LRV_TRY_ASSIGN(auto base, base_or_error(ctx));
  return scan_projects_at(base);
}
Result<std::vector<QuorelSession>> sessions_op(const ReaderContext& ctx, std::string_view project_path, bool) {
  LRV_TRY_ASSIGN(auto base, base_or_error(ctx));
  return load_sessions_at(base, project_path);
}
Result<std::vector<QuorelMessage>> messages_op(const ReaderContext& ctx, std::string_view session_path) {
  LRV_TRY_ASSIGN(auto base, base_or_error(ctx));
  return load_messages_at(base, session_path);
}
Result<std::vector<QuorelMessage>> search_op(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                             const records::SearchFilters&) {
  LRV_TRY_ASSIGN(auto base, base_or_error(ctx));
  return search_at(base, query, limit);
}

constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_op,
    .load_sessions = sessions_op,
    .load_messages = messages_op,
    .search = search_op,
};

}  // namespace

namespace {
constexpr std::string_view kSchemes[] = {"vibe://"};
constexpr StatsPathTests kStatsPaths{.session_in_roots = true};
constexpr ResumeCommand kResume[] = {{"vibe --resume ", "vibe", "--resume"}};
}  // namespace

// Built once, on the first call, and kept until the program ends, so callers may hold the
// reference. The tables it points to are constants of this namespace and live as long.
const ProviderParts& parts() {
  static const ProviderParts p{.base_folder = kBaseFolder,
                               .classify = classify,
                               .reader = &kReader,
                               .project_schemes = kSchemes,
                               .session_schemes = kSchemes,
                               .stats_paths = &kStatsPaths,
                               .resume = kResume};
  return p;
}

}  // namespace lorevane::providers::vibe
