/*
 * Reads chat sessions kept as one JSON file each and turns them into project rows, session rows,
 * messages and search hits. Scans and session lists go through session_facts, which only counts
 * messages, while opening a session and searching go through parse_session_file, which converts
 * them. Both walk the same history with the same rules for ids, titles and roles, so a change to
 * one has to be made in the other or the counts stop matching the messages. Files are read side by
 * side and their results gathered in listing order. At the end the functions are bound to each
 * variant as plain function pointers for the provider tables.
 */
#include "providers/continue_format/continue_format.hpp"

#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/record_elements.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/tool_calls.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::continue_format {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;
using kit::Element;

namespace {

constexpr std::size_t kSummaryChars = 80;
// Session files read side by side in a scan or a list.
constexpr std::size_t kReadThreads = 8;

using kit::json_member;
using kit::json_string_member;

std::string not_found(const ContinueVariant& v) { return std::string(v.display_name) + " sessions path not found"; }

// The whole file as UTF-8 text; the error is the system's words.
Result<std::string> read_text(const fs::path& path) {
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes) return Error(bytes.message());
  // The parsers and the rows take UTF-8 only, so other bytes are refused here before a parse.
  if (!utils::is_valid_utf8(*bytes)) return Error(std::string(kit::kNotUtf8));
  return std::move(*bytes);
}

// Stands in for a session id the file does not give: "/s/abc.json" gives "abc". A stem that is
// empty or not UTF-8 gives kUnknown, so the id stays valid text.
std::string fallback_id(const fs::path& path) {
  std::string stem = path.stem().string();
  return stem.empty() || !utils::is_valid_utf8(stem) ? std::string(kit::kUnknown) : stem;
}

// One listed file read, timed and its facts taken; none when any step fails.
std::optional<ContinueSessionFacts> read_session_facts(const fs::path& path, std::string& modified) {
  auto text = read_text(path);
  if (!text) return std::nullopt;
  // Set only once the text was read, so `modified` means something only when facts are returned or
  // the parse itself failed.
  modified = modified_time_text(path);
  return session_facts(*text, fallback_id(path));
}

// `take(path, session, modified)` of every listed file that reads as a
// session with messages, files side by side; what it gives (an optional),
// in file order.
template <class Take>
auto taken_from_sessions(const std::vector<fs::path>& files, Take&& take) {
  using Kept = typename std::invoke_result_t<Take&, const fs::path&, ContinueSessionFacts&&, std::string&&>::value_type;
  auto read = kit::parallel_map(
      files,
      [&](const fs::path& path) -> std::optional<Kept> {
        std::string modified;
        auto session = read_session_facts(path, modified);
        // A session without a kept message is left out here, so it neither creates a project in a
        // scan nor shows up in a session list.
        if (!session || session->message_count == 0) return std::nullopt;
        return take(path, std::move(*session), std::move(modified));
      },
      kReadThreads);
  std::vector<Kept> out;
  // Two layers can be empty: the slot of the parallel run, and the optional inside it, which is
  // none for an unreadable file or one that `take` declined. Both must hold a value before the
  // double dereference.
  for (auto& r : read)
    if (r && *r) out.push_back(std::move(**r));
  return out;
}

// A missing and an empty workspace fall into one group. The scan and load_sessions both take their
// key from here, which is what lets a project path from the scan find its sessions again.
std::string group_key(const std::optional<std::string>& workspace) {
  return workspace && !workspace->empty() ? *workspace : std::string(kit::kUnknown);
}

bool is_tool_part(const Json& part) {
  const auto* type = json_string_member(part, "type");
  return type && (*type == "toolUse" || *type == "tool_use");
}

// Any of the signs is enough: recorded call states on the item, or a tool part within an array
// content. Calls listed in `toolCalls` are not looked at here; parse_session_file learns of those
// from with_tool_calls.
bool uses_tools(const Json& item, const Json* content) {
  if (const Json* states = json_member(item, "toolCallStates"); states && states->is_array() && !states->empty())
    return true;
  if (!content || !content->is_array()) return false;
  for (const Json& part : *content)
    if (is_tool_part(part)) return true;
  return false;
}

// An assistant message's own content followed by its calls as tool-use
// blocks (a text content becomes a text block); none without calls.
std::optional<Json> with_tool_calls(const Json& message, const Json* content) {
  const Json* calls = json_member(message, "toolCalls");
  if (!calls || !calls->is_array() || calls->empty()) return std::nullopt;
  Json blocks = Json::array();
  // The content goes in first, so the calls follow what the assistant said. For a content
  // "Looking" and two calls the result is three blocks: one text, then two tool uses. A null or
  // empty string content adds no block.
  if (content && content->is_array()) {
    blocks = *content;
  } else if (content && content->is_string() && !content->get_ref<const std::string&>().empty()) {
    blocks.push_back(Json{{"text", *content}, {"type", "text"}});
  }
  for (const Json& call : *calls) blocks.push_back(kit::function_call_block(call));
  return blocks;
}

// A "tool" item's output as the result of the call it answers, inside the
// message that made the call; an item that answers no call shown is dropped.
void attach_tool_result(std::vector<QuorelMessage>& messages, const Json& message) {
  // Without an id there is no call to match the output to, so the item is dropped.
  const auto* call_id = json_string_member(message, "toolCallId");
  if (!call_id || call_id->empty()) return;
  const Json* content = json_member(message, "content");
  // An output without content still becomes a result, with an empty string, so the call is shown
  // as answered.
  kit::append_to_call(messages, *call_id,
                      Json{{"content", content ? *content : Json("")}, {"tool_use_id", *call_id}, {"type", "tool_result"}});
}

// A user content's text: a non-empty string, or the text parts joined by
// single spaces; none leaves the choice to a later user item.
std::optional<std::string> user_text(const Json* content) {
  if (!content) return std::nullopt;
  // A string content is taken whole. In an array, parts without a string "text" are passed over,
  // so "fix", an image and "tests" give "fix tests".
  if (content->is_string()) {
    const auto& text = content->get_ref<const std::string&>();
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  }
  if (!content->is_array()) return std::nullopt;
  std::string joined;
  for (const Json& part : *content)
    if (const auto* text = json_string_member(part, "text")) {
      if (!joined.empty()) joined += ' ';
      joined += *text;
    }
  return joined.empty() ? std::nullopt : std::optional<std::string>(std::move(joined));
}

// The order of choice is the stored title, then the first user text, then the session id, so a row
// has a summary even when the file names none. Words are collapsed before the cut, so the
// character limit applies to the collapsed text.
std::string summary_of(const ContinueSessionFacts& s) {
  if (s.title) return *s.title;
  if (s.first_user_text) return kit::cut_chars(kit::collapse_words(*s.first_user_text), kSummaryChars, kit::Ellipsis::Char);
  return s.session_id;
}

QuorelSession session_row(const ContinueVariant& v, const fs::path& path, const std::string& key,
                          const std::string& modified, ContinueSessionFacts&& s) {
  QuorelSession row;
  // The file path serves as the row's session id, and it is what load_messages takes to open the
  // session. The id written in the file goes to actual_session_id.
  row.session_id = row.file_path = utils::path_to_string(path);
  row.project_name = kit::last_component_text(key, "");
  row.message_count = s.message_count;
  // Messages have no time of their own, so the file's time fills all three fields.
  row.first_message_time = row.last_message_time = row.last_modified = modified;
  row.has_tool_use = s.has_tool_use;
  row.has_errors = false;
  row.summary = summary_of(s);
  row.is_renamed = s.title.has_value();
  // This move empties the id and has to stay after summary_of, which may fall back to it.
  row.actual_session_id = std::move(s.session_id);
  row.provider = std::string(v.id);
  row.storage_type = "json";
  return row;
}

bool kept_role(std::string_view role) { return role == "user" || role == "assistant" || role == "system"; }

// The same test as the Json overload, for a part read in place. The two must accept the same type
// names, or a list and an opened session would disagree about tool use.
bool is_tool_part(Element part) {
  const auto type = kit::element_string_member(part, "type");
  return type && (*type == "toolUse" || *type == "tool_use");
}

// A non-empty array.
bool has_items(std::optional<Element> value) {
  simdjson::dom::array items;
  return value && value->get(items) == simdjson::SUCCESS && items.size() > 0;
}

// uses_tools and with_tool_calls of an item, read from its elements.
bool item_uses_tools(Element item, std::string_view role, Element message, std::optional<Element> content) {
  // `toolCalls` counts only for the assistant, as parse_session_file turns only an assistant's
  // calls into blocks. The other two signs count for any kept role.
  if (role == "assistant" && has_items(kit::element_member(message, "toolCalls"))) return true;
  if (has_items(kit::element_member(item, "toolCallStates"))) return true;
  simdjson::dom::array parts;
  if (!content || content->get(parts) != simdjson::SUCCESS) return false;
  for (Element part : parts)
    if (is_tool_part(part)) return true;
  return false;
}

// user_text of a content read from its element.
std::optional<std::string> element_user_text(std::optional<Element> content) {
  if (!content) return std::nullopt;
  std::string_view text;
  if (content->get(text) == simdjson::SUCCESS)
    return text.empty() ? std::nullopt : std::optional<std::string>(text);
  simdjson::dom::array parts;
  if (content->get(parts) != simdjson::SUCCESS) return std::nullopt;
  std::string joined;
  for (Element part : parts)
    if (auto piece = kit::element_string_member(part, "text")) {
      if (!joined.empty()) joined += ' ';
      joined += *piece;
    }
  return joined.empty() ? std::nullopt : std::optional<std::string>(std::move(joined));
}

}  // namespace

std::optional<fs::path> sessions_folder(const ReaderContext& ctx, const ContinueVariant& variant) {
  // The variable replaces the data folder, not the "sessions" folder: " /data/cont " gives
  // "/data/cont/sessions". A value that is blank or not UTF-8 is passed over and the home is used.
  if (!variant.env_var.empty())
    if (auto value = ctx.env_value(variant.env_var); value && utils::is_valid_utf8(*value))
      if (auto trimmed = utils::trim_unicode_whitespace(*value); !trimmed.empty())
        return fs::path(std::string(trimmed)) / "sessions";
  if (!ctx.home) return std::nullopt;
  return *ctx.home / variant.folder / "sessions";
}

// The gate for the reading operations: they start here and report "not found", no provider or no
// hits when the folder is not a directory.
std::optional<fs::path> get_base_path(const ReaderContext& ctx, const ContinueVariant& variant) {
  auto folder = sessions_folder(ctx, variant);
  if (!folder || !utils::is_directory_followed(*folder)) return std::nullopt;
  return fs::path(utils::path_to_string(*folder));
}

std::vector<fs::path> list_session_files(const fs::path& folder) {
  auto files = kit::list_files(folder, ".json");
  std::erase_if(files, [](const fs::path& p) { return p.filename() == "sessions.json"; });
  return files;
}

std::string modified_time_text(const fs::path& path) {
  return kit::file_mtime_seconds_text(path, kit::EpochZero::Now);
}

std::optional<ParsedContinueSession> parse_session_file(std::string_view text, std::string_view provider_id,
                                                        std::string_view fallback, std::string_view modified) {
  auto doc = kit::parse_json_text(text);
  // Only a text that is no JSON object gives none. An object with missing or mistyped members
  // still gives a session, with those members left at their fallback.
  if (!doc || !doc->is_object()) return std::nullopt;
  const Json& root = *doc;
  ParsedContinueSession s;
  const auto* id = json_string_member(root, "sessionId");
  s.session_id = id && !id->empty() ? *id : std::string(fallback);
  // White space is trimmed only for the test; the title is kept as stored.
  if (const auto* title = json_string_member(root, "title"); title && !utils::trim_unicode_whitespace(*title).empty())
    s.title = *title;
  if (const auto* workspace = json_string_member(root, "workspaceDirectory")) s.workspace_directory = *workspace;

  const Json* history = json_member(root, "history");
  // Without a history array the session stands with its id and title but no messages.
  if (!history || !history->is_array()) return s;
  for (const Json& item : *history) {
    const Json* message = json_member(item, "message");
    const auto* role = message ? json_string_member(*message, "role") : nullptr;
    // Handled before the role filter, which would drop it. The result is attached to the messages
    // gathered so far, so the call has to come earlier in the history than its output.
    if (role && *role == "tool") {
      attach_tool_result(s.messages, *message);
      continue;
    }
    if (!role || (*role != "user" && *role != "assistant" && *role != "system")) continue;
    const Json* content = json_member(*message, "content");
    // Set once, by the first user item that has text; a user item with only images, for example,
    // leaves it to the next.
    if (!s.first_user_text && *role == "user") s.first_user_text = user_text(content);
    auto calls = *role == "assistant" ? with_tool_calls(*message, content) : std::nullopt;
    if (calls || uses_tools(item, content)) s.has_tool_use = true;
    // The number in the message id is the count of messages kept so far, so dropped items and tool
    // outputs use none. In session "abc" a user, a tool and an assistant item give "abc-0" and
    // "abc-1".
    auto m = records::new_quorel_message(std::string(provider_id), s.session_id + "-" + std::to_string(s.messages.size()),
                                         s.session_id, std::string(modified), *role, *role,
                                         calls ? std::move(*calls) : content ? *content : Json(), std::nullopt);
    // The constructor call was given a null in place of the missing content. Clearing it keeps "no
    // content" apart from a content stored as null.
    if (!content && !calls) m.content.reset();
    s.messages.push_back(std::move(m));
  }
  return s;
}

// The light counterpart of parse_session_file: it walks the elements in place and builds no
// messages. The outcome stays none when the text does not parse or its root is no object, because
// `out` is filled only past that test.
std::optional<ContinueSessionFacts> session_facts(const std::string& text, std::string_view fallback) {
  std::optional<ContinueSessionFacts> out;
  kit::with_json_element(text, [&](Element root) {
    if (!root.is_object()) return;
    ContinueSessionFacts& s = out.emplace();
    const auto id = kit::element_string_member(root, "sessionId");
    // Copied into strings, as the views end with the parsed document when the callback returns.
    s.session_id = std::string(id && !id->empty() ? *id : fallback);
    if (auto title = kit::element_string_member(root, "title"); title && !utils::trim_unicode_whitespace(*title).empty())
      s.title = std::string(*title);
    if (auto workspace = kit::element_string_member(root, "workspaceDirectory")) s.workspace_directory = std::string(*workspace);
    const auto history = kit::element_member(root, "history");
    simdjson::dom::array items;
    if (!history || history->get(items) != simdjson::SUCCESS) return;
    for (Element item : items) {
      const auto message = kit::element_member(item, "message");
      const auto role = message ? kit::element_string_member(*message, "role") : std::nullopt;
      // A "tool" item joins the call it answers: no message of its own.
      if (!role || !kept_role(*role)) continue;
      const auto content = kit::element_member(*message, "content");
      if (!s.first_user_text && *role == "user") s.first_user_text = element_user_text(content);
      // Once one item shows tool use, the rest are not searched for it.
      if (!s.has_tool_use) s.has_tool_use = item_uses_tools(item, *role, *message, content);
      // Counts exactly the items parse_session_file would push, whether or not they have content.
      ++s.message_count;
    }
  });
  return out;
}

// The folder alone is enough for the provider to be reported; the last field tells whether it
// holds at least one session file, without reading any.
std::optional<ProviderInfo> detect(const ReaderContext& ctx, const ContinueVariant& variant) {
  auto base = get_base_path(ctx, variant);
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(variant.id), std::string(variant.display_name), utils::path_to_string(*base),
                      !list_session_files(*base).empty()};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx, const ContinueVariant& variant) {
  auto base = get_base_path(ctx, variant);
  if (!base) return Error(not_found(variant));
  kit::ProjectGroups groups(kit::ProjectGroups::Order::FirstSeen);
  struct Counted {
    std::string key;
    std::size_t messages;
    std::string modified;
  };
  // Only the key, the count and the time of each session are kept, so the parsed facts are
  // released file by file.
  auto counted = taken_from_sessions(list_session_files(*base),
                                     [](const fs::path&, ContinueSessionFacts&& s, std::string&& modified) {
                                       return std::optional<Counted>(
                                           Counted{group_key(s.workspace_directory), s.message_count, std::move(modified)});
                                     });
  // Grouping runs after the parallel read, on this thread and in listing order. That keeps the
  // first-seen order of the projects independent of which file was read first, and `groups` needs
  // no lock.
  for (const auto& c : counted) groups.add(c.key, c.messages, c.modified);
  return std::move(groups).rows(variant.uri_scheme, {.provider = variant.id, .storage_type = "json"});
}

// Binds the variant so that the function has the ScanFn signature that Ops takes as a template
// argument.
Result<std::vector<QuorelProject>> scan_continue_projects(const ReaderContext& ctx) {
  return scan_projects(ctx, kContinue);
}

Result<std::vector<QuorelProject>> scan_pearai_projects(const ReaderContext& ctx) { return scan_projects(ctx, kPearai); }

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, const ContinueVariant& variant,
                                                 std::string_view project_path) {
  auto base = get_base_path(ctx, variant);
  if (!base) return Error(not_found(variant));
  std::string_view target = project_path;
  if (target.starts_with(variant.uri_scheme)) target.remove_prefix(variant.uri_scheme.size());
  auto rows = taken_from_sessions(
      list_session_files(*base),
      [&](const fs::path& path, ContinueSessionFacts&& s, std::string&& modified) -> std::optional<QuorelSession> {
        std::string key = group_key(s.workspace_directory);
        if (key != target) return std::nullopt;
        return session_row(variant, path, key, modified, std::move(s));
      });
  // The rows arrive in listing order, which says nothing about age, so they are sorted by the file
  // time.
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

// Opens one session by a path from the caller, which must lead into the variant's sessions folder.
// The checks go from existence to containment to links, and the file is read only after all of
// them passed.
Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, const ContinueVariant& variant,
                                                 std::string_view session_path) {
  const fs::path path{std::string(session_path)};
  if (!utils::exists_followed(path)) return Error("Session file not found: " + std::string(session_path));
  auto base = get_base_path(ctx, variant);
  if (!base) return Error(not_found(variant));
  // Both sides are resolved before they are compared. With only one resolved, a sessions folder
  // that is itself reached through a link would seem not to contain its own files, and ".." parts
  // could hide where the path leads.
  auto root = kit::resolve_real_path(*base);
  if (!root) return Error("Failed to resolve " + std::string(variant.display_name) + " base: " + root.message());
  auto resolved = kit::resolve_real_path(path);
  if (!resolved) return Error("Failed to resolve session path: " + resolved.message());
  if (!utils::path_is_within(*resolved, *root))
    return Error("Path is outside the " + std::string(variant.display_name) + " sessions root: " +
                 std::string(session_path));
  // Asked of the path as given, since the resolved one no longer shows the link. This also refuses
  // a link whose target lies inside the folder, which the containment check lets through.
  if (kit::is_link_by_own_metadata(path)) return Error("Session file must not be a symlink");
  // The resolved path holds no link that could be swapped to lead out after the checks.
  auto text = read_text(*resolved);
  if (!text) return Error("Failed to read session file: " + text.error());
  // The fallback id comes from the given path, while the time comes from the file that was read.
  auto parsed = parse_session_file(*text, variant.id, fallback_id(path), modified_time_text(*resolved));
  // A file that was read but is no JSON object opens as an empty session, not as an error.
  if (!parsed) return std::vector<QuorelMessage>{};
  return std::move(parsed->messages);
}

namespace {

// Whether the lowered query could lie in a text the conversion writes
// itself, whatever a session's bytes spell: the kinds of the blocks it
// makes and the stand-in name of a call without one, each a string of its
// own.
bool conversion_text_may_hold(std::string_view lowered) {
  // These strings appear in converted messages even when the file never spells them, for example
  // "tool_use" for a call stored under `toolCalls`. Screening the raw bytes for such a query would
  // miss hits. A new literal written by the conversion has to be added here.
  constexpr std::string_view kOwnTexts[] = {"text", "tool_use", "tool_result", "tool"};
  return lowered.empty() || kit::some_text_holds(kOwnTexts, lowered);
}

}  // namespace

std::vector<QuorelMessage> search(const ReaderContext& ctx, const ContinueVariant& variant, std::string_view query,
                                  std::uint64_t limit) {
  auto base = get_base_path(ctx, variant);
  if (!base) return {};
  const auto files = list_session_files(*base);
  kit::SearchHits hits(query, limit, kit::ZeroLimit::FirstHit);
  // A session whose bytes cannot give a hit is not parsed; without the
  // screen (a query the literal engine refuses) every one is.
  const std::string lowered = utils::to_lower_unicode(query);
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  kit::offer_file_messages(hits, files.size(), [&](std::size_t i) -> std::vector<QuorelMessage> {
    const kit::ThreadFileBytes read(files[i]);
    // The same size cap and UTF-8 rule as read_text, so a file that load_messages would refuse
    // gives no hits either.
    if (!read.bytes() || read.bytes()->size() > kit::kMaxJsonFileBytes || !kit::valid_utf8(*read.bytes())) return {};
    // Rules a file out on its raw bytes, before the costly parse. A file that passes may still
    // hold no hit; the messages themselves decide.
    if (screen && !screen->some_message_may_hold(*read.bytes())) return {};
    auto s = parse_session_file(*read.bytes(), variant.id, fallback_id(files[i]), modified_time_text(files[i]));
    if (!s) return {};
    const std::string project =
        s->workspace_directory ? kit::last_component_text(*s->workspace_directory, *s->workspace_directory) : "";
    // The parser does not know the project name, so it is set here for hits, which are shown apart
    // from their project.
    for (auto& m : s->messages) m.project_name = project;
    return std::move(s->messages);
  });
  return std::move(hits).take();
}

namespace {

using ScanFn = Result<std::vector<QuorelProject>> (*)(const ReaderContext&);

// Turns the functions that take a variant into ones without it, as ReaderOps holds plain
// functions. The variant is a template argument, so each assistant gets its own set and nothing is
// stored at run time.
template <const ContinueVariant& V, ScanFn Scan>
struct Ops {
  static std::optional<ProviderInfo> find(const ReaderContext& ctx) { return detect(ctx, V); }
  // The unnamed flag has no effect for this format.
  static Result<std::vector<QuorelSession>> sessions(const ReaderContext& ctx, std::string_view project, bool) {
    return load_sessions(ctx, V, project);
  }
  static Result<std::vector<QuorelMessage>> messages(const ReaderContext& ctx, std::string_view session) {
    return load_messages(ctx, V, session);
  }
  // The filters are not applied here; the query and the limit alone decide the hits.
  static Result<std::vector<QuorelMessage>> hits(const ReaderContext& ctx, std::string_view query, std::uint64_t limit,
                                                 const records::SearchFilters&) {
    return search(ctx, V, query, limit);
  }
  static constexpr ReaderOps kReader{
      .detect = find, .scan_projects = Scan, .load_sessions = sessions, .load_messages = messages, .search = hits};
};

}  // namespace

namespace {

// Uses the folder as formed, not get_base_path, so the root is named even while the directory does
// not exist. Without a home or a usable variable the list is empty.
template <const ContinueVariant& V>
std::vector<fs::path> store_roots(const ReaderContext& ctx) {
  auto folder = sessions_folder(ctx, V);
  return folder ? std::vector<fs::path>{*folder} : std::vector<fs::path>{};
}

constexpr std::string_view kContinueSchemes[] = {"continue://"};
constexpr std::string_view kPearaiSchemes[] = {"pearai://"};
constexpr StatsPathTests kStatsPaths{.session_in_roots = true};

}  // namespace

const ProviderParts& continue_parts() {
  // Built on the first call and kept for the life of the process, so the returned reference stays
  // valid. No base folder rule is given, because sessions_folder trims the variable and appends
  // "sessions" itself.
  static const ProviderParts p{.base_folder = std::nullopt,
                               .reader = &Ops<kContinue, scan_continue_projects>::kReader,
                               .project_schemes = kContinueSchemes,
                               .session_schemes = kContinueSchemes,
                               .store_roots = store_roots<kContinue>,
                               .stats_paths = &kStatsPaths};
  return p;
}

const ProviderParts& pearai_parts() {
  // The same parts bound to the other variant. Its env_var is empty, so its root always comes from
  // the home.
  static const ProviderParts p{.base_folder = std::nullopt,
                               .reader = &Ops<kPearai, scan_pearai_projects>::kReader,
                               .project_schemes = kPearaiSchemes,
                               .session_schemes = kPearaiSchemes,
                               .store_roots = store_roots<kPearai>,
                               .stats_paths = &kStatsPaths};
  return p;
}

}  // namespace lorevane::providers::continue_format
