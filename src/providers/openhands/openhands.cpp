/*
 * Reads sessions stored as folders of numbered JSON event files and presents them as one project
 * with session rows and messages. Session ids are the folder names, and the event files of each
 * are sorted by number before anything is read from them. Loading and searching both pass each
 * event with its position in that sorted list to `convert_event`, so a message has the same id
 * either way. Every call reads the disk afresh, and event files that cannot be read or parsed are
 * skipped.
 */
#include "providers/openhands/openhands.hpp"

#include <algorithm>
#include <charconv>

#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::openhands {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kProjectName = "OpenHands";
constexpr std::size_t kTitleChars = 80;

using kit::json_member;
using kit::json_string_member;

// These actions give no message in `convert_event` and do not count as tool use. The first is the
// string "null", not a JSON null.
bool is_quiet_action(std::string_view action) {
  return action == "null" || action == "system" || action == "change_agent_state";
}

// A quiet or "message" action does not settle the answer; the event can still count through its
// "observation" member.
bool uses_tools(const Json& event) {
  if (const auto* action = json_string_member(event, "action"))
    if (!is_quiet_action(*action) && *action != "message") return true;
  return json_member(event, "observation") != nullptr;
}

std::optional<std::int64_t> event_number(std::string_view stem) {
  // `from_chars` accepts a leading minus but no plus, so the plus is removed by hand. After a plus
  // no second sign is allowed: "+7" gives 7 and "-3" gives -3, but "+-3" and "--3" are refused.
  const bool plus = !stem.empty() && stem.front() == '+';
  if (plus) stem.remove_prefix(1);
  std::string_view digits = !plus && !stem.empty() && stem.front() == '-' ? stem.substr(1) : stem;
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::int64_t n = 0;
  auto [end, ec] = std::from_chars(stem.data(), stem.data() + stem.size(), n);
  // Digits alone do not ensure a fit: 9223372036854775808 is one past the largest value and gives
  // none.
  if (ec != std::errc() || end != stem.data() + stem.size()) return std::nullopt;
  return n;
}

// An unreadable file reads as no event.
std::optional<std::string> read_event_bytes(const fs::path& file) {
  auto bytes = kit::read_file_capped(file, kit::kMaxJsonFileBytes);
  if (!bytes) return std::nullopt;
  return std::move(bytes).value();
}

// Text that is not UTF-8 and broken JSON read as no event.
std::optional<Json> parse_event(std::string_view bytes) {
  if (!utils::is_valid_utf8(bytes)) return std::nullopt;
  auto value = kit::parse_json_text(bytes);
  if (!value) return std::nullopt;
  return std::move(value).value();
}

std::optional<Json> read_event(const fs::path& file) {
  auto bytes = read_event_bytes(file);
  if (!bytes) return std::nullopt;
  return parse_event(*bytes);
}

std::string compact_text(const Json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); }

// Whether texts the conversion writes itself could hold the lowered query,
// whatever an event file's bytes spell: the block kinds, the empty
// content and cause of a bare observation, and the event position standing
// in for a missing id. The id, cause and non-text output written back as
// compact JSON are the file's to tell (kit::json_text_may_make).
bool conversion_text_may_hold(std::string_view lowered) {
  constexpr std::string_view kOwnTexts[] = {"text", "tool_use", "tool_result"};
  if (lowered.empty() || kit::some_text_holds(kOwnTexts, lowered)) return true;
  // A query of digits alone, such as "12", might match a position used as an id, which the file's
  // bytes need not contain.
  return std::all_of(lowered.begin(), lowered.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The id becomes a path component below the base folder. The allowed characters include no
// separator, so "a/b" is refused, and the names "." and ".." are excluded separately because their
// characters would pass.
bool valid_session_id(std::string_view id) {
  if (id.empty() || id == "." || id == "..") return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

// The events folder of a session the page names: the session folder must
// be a real folder, and its events must resolve inside the sessions folder.
std::optional<fs::path> session_events(const fs::path& base, std::string_view id) {
  const fs::path folder = base / std::string(id);
  std::error_code ec;
  // `symlink_status` does not follow links, so a session folder that is itself a link is refused.
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory || ec) return std::nullopt;
  const fs::path events = folder / "events";
  if (!utils::is_directory_followed(events)) return std::nullopt;
  // Both paths are resolved before the comparison. Otherwise a base folder reached through a link
  // would not contain its own events. An `events` folder that is a link passes only if its target
  // lies inside the base.
  auto real_base = kit::resolve_real_path(base);
  auto real_events = kit::resolve_real_path(events);
  if (!real_base || !real_events || !utils::path_is_within(*real_events, *real_base)) return std::nullopt;
  return std::move(real_events).value();
}

std::string folder_time(const fs::path& folder) { return kit::file_mtime_seconds_text(folder); }

// Builds the row in one pass over the events, which must already be in number order: the first and
// last timestamps are those met first and last, not the smallest and greatest. The pass cannot
// stop once a title is found, because the last timestamp and tool use may come from later events.
QuorelSession session_row(const fs::path& base, const std::string& id, const std::vector<fs::path>& events) {
  std::optional<std::string> first;
  std::optional<std::string> last;
  std::optional<std::string> title;
  bool tools = false;
  for (const auto& file : events) {
    auto event = read_event(file);
    if (!event) continue;
    if (const auto* ts = json_string_member(*event, "timestamp")) {
      if (!first) first = *ts;
      last = *ts;
    }
    tools = tools || uses_tools(*event);
    if (title) continue;
    const auto* action = json_string_member(*event, "action");
    const auto* source = json_string_member(*event, "source");
    const Json* args = json_member(*event, "args");
    const auto* content = args ? json_string_member(*args, "content") : nullptr;
    // The title comes from the first user message with string content, with its words collapsed
    // and cut to `kTitleChars` characters.
    if (action && *action == "message" && source && *source == "user" && content)
      title = kit::cut_chars(kit::collapse_words(*content), kTitleChars, kit::Ellipsis::Char);
  }
  const fs::path folder = base / id;
  std::optional<std::string> summary = std::move(title);
  // A title in the metadata that is not blank wins over the one taken from the messages, and is
  // used as written, neither trimmed nor cut. Metadata that is absent or unreadable leaves the
  // derived title in place.
  if (auto meta = kit::read_json_file(folder / "metadata.json"))
    if (const auto* t = json_string_member(*meta, "title"); t && !utils::trim_unicode_whitespace(*t).empty()) summary = *t;
  const std::string fallback = folder_time(folder);
  QuorelSession s;
  s.session_id = std::string(kScheme) + id;
  s.actual_session_id = id;
  s.file_path = s.session_id;
  s.project_name = std::string(kProjectName);
  // Counts event files, not converted messages, so files with quiet actions or broken JSON are
  // included.
  s.message_count = events.size();
  // The folder's own time stands in only when no event gave a timestamp; one timestamp is enough
  // to fill both ends.
  s.first_message_time = first.value_or(fallback);
  s.last_message_time = last.value_or(fallback);
  s.last_modified = s.last_message_time;
  s.has_tool_use = tools;
  s.summary = std::move(summary);
  s.provider = std::string(kId);
  s.storage_type = "json";
  return s;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base || !utils::is_directory_followed(*base)) return std::nullopt;
  return base;
}

// A name that is not UTF-8 gives none, and `list_session_ids` then leaves the folder out.
std::optional<std::string> session_dir_name(const fs::path& folder) {
  std::string name = folder.filename().string();
  if (!utils::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// Pairs the file with its number for sorting: "12.json" gives 12, while "notes.json" and "12.txt"
// give none.
std::optional<std::pair<std::int64_t, fs::path>> event_file_key(const fs::directory_entry& entry) {
  const fs::path& path = entry.path();
  if (path.extension() != ".json") return std::nullopt;
  auto n = event_number(path.stem().string());
  if (!n) return std::nullopt;
  return std::pair{*n, path};
}

std::vector<std::string> list_session_ids(const fs::path& base) {
  std::vector<std::string> out;
  for (const auto& folder : kit::list_folders(base)) {
    if (!utils::is_directory_followed(folder / "events")) continue;
    if (auto name = session_dir_name(folder)) out.push_back(std::move(*name));
  }
  return out;
}

std::vector<fs::path> list_event_files(const fs::path& events) {
  std::vector<std::pair<std::int64_t, fs::path>> keyed;
  std::error_code ec;
  // A folder that cannot be opened gives an empty list, and an error during the walk ends it with
  // the files found so far.
  for (fs::directory_iterator it(events, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code kind_ec;
    // Only regular files count, judged without following links, so a link to an event file is left
    // out.
    if (it->symlink_status(kind_ec).type() != fs::file_type::regular || kind_ec) continue;
    if (auto key = event_file_key(*it)) keyed.push_back(std::move(*key));
  }
  // Sorting by number puts "9.json" before "10.json", which sorting by name would reverse. Names
  // with equal numbers, such as "1.json" and "01.json", keep the order in which the folder listed
  // them.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<fs::path> out;
  out.reserve(keyed.size());
  for (auto& [n, path] : keyed) out.push_back(std::move(path));
  return out;
}

// The id is written as compact JSON, so the number 5 gives 5, but a string id keeps its quotes.
// `convert_event` writes "cause" the same way, which lets a result's `tool_use_id` equal the id of
// its call.
std::string event_id_text(const Json& event, std::uint64_t position) {
  if (const Json* id = json_member(event, "id")) return id->dump();
  return std::to_string(position);
}

QuorelMessage make_openhands_message(std::string uuid, std::string session_id, std::string timestamp, std::string role,
                                     std::vector<Json> blocks) {
  Json content = Json::array();
  for (auto& b : blocks) content.push_back(std::move(b));
  return records::new_quorel_message(std::string(kId), std::move(uuid), std::move(session_id), std::move(timestamp),
                                     role, role, std::move(content), std::nullopt);
}

// Block keys in ascending byte order, as every block the readers build.
std::optional<QuorelMessage> convert_event(const Json& event, std::string_view session_id, std::uint64_t position) {
  const std::string* source = json_string_member(event, "source");
  const std::string* ts = json_string_member(event, "timestamp");
  const std::string id_text = event_id_text(event, position);
  std::string uuid = std::string(session_id) + "-" + id_text;
  std::string timestamp = ts ? *ts : std::string();
  const Json* args = json_member(event, "args");
  // An event with a string "action" is settled in this branch, which returns on every path, so an
  // "observation" beside it is not converted.
  if (const std::string* action = json_string_member(event, "action")) {
    if (is_quiet_action(*action)) return std::nullopt;
    if (*action == "message") {
      const std::string* text = args ? json_string_member(*args, "content") : nullptr;
      // The event's own "message" is used only when "content" is missing or not a string. An empty
      // "content" is not replaced, and the event gives no message.
      if (!text) text = json_string_member(event, "message");
      if (!text || text->empty()) return std::nullopt;
      Json block = {{"text", *text}, {"type", "text"}};
      // Any source other than "user", including none, makes the message the assistant's.
      return make_openhands_message(std::move(uuid), std::string(session_id), std::move(timestamp),
                                    source && *source == "user" ? "user" : "assistant", {std::move(block)});
    }
    std::vector<Json> blocks;
    // The thought goes in front of the call, so one event can give two blocks in a single message.
    if (const std::string* thought = args ? json_string_member(*args, "thought") : nullptr; thought && !thought->empty())
      blocks.push_back(Json{{"text", *thought}, {"type", "text"}});
    Json call = Json::object();
    call["id"] = id_text;
    // An action without arguments still gets an empty object as its input.
    call["input"] = args ? *args : Json::object();
    call["name"] = *action;
    call["type"] = "tool_use";
    blocks.push_back(std::move(call));
    return make_openhands_message(std::move(uuid), std::string(session_id), std::move(timestamp), "assistant",
                                  std::move(blocks));
  }
  // An observation becomes a tool result with the user role. For example, observation "error" with
  // content "no such file" and cause 5 gives that text, `is_error` true and `tool_use_id` "5".
  if (const std::string* observation = json_string_member(event, "observation")) {
    const Json* output = json_member(event, "content");
    const Json* cause = json_member(event, "cause");
    Json result = Json::object();
    // A string is taken as it is, without quotes; any other value is written as compact JSON, and
    // a missing one gives empty text.
    result["content"] = output ? compact_text(*output) : std::string();
    result["is_error"] = *observation == "error";
    result["tool_use_id"] = cause ? cause->dump() : std::string();
    result["type"] = "tool_result";
    return make_openhands_message(std::move(uuid), std::string(session_id), std::move(timestamp), "user",
                                  {std::move(result)});
  }
  return std::nullopt;
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  // An existing base folder is enough for the provider to be returned, but it is available only if
  // some session has an `events` folder.
  return ProviderInfo{std::string(kId), std::string(kProjectName), utils::path_to_string(*base),
                      !list_session_ids(*base).empty()};
}

std::vector<QuorelProject> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  const auto ids = list_session_ids(*base);
  if (ids.empty()) return {};
  kit::SessionTotals totals;
  for (const auto& id : ids) {
    const fs::path folder = *base / id;
    // The time is that of the session folder, not of its `events` folder or the files inside.
    totals.add(list_event_files(folder / "events").size(), folder_time(folder));
  }
  return {kit::project_row({.name = std::string(kProjectName),
                            .path = std::string(kProjectPath),
                            .actual_path = std::string(kProjectName)},
                           std::move(totals), {.provider = kId, .storage_type = "json"})};
}

std::vector<QuorelSession> load_sessions(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  std::vector<QuorelSession> rows;
  for (const auto& id : list_session_ids(*base)) {
    auto events = list_event_files(*base / id / "events");
    // A session whose `events` folder holds no event file gets no row.
    if (events.empty()) continue;
    rows.push_back(session_row(*base, id, events));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  std::string_view id = session_path;
  // The scheme is optional, so a bare session id is accepted as well.
  if (id.starts_with(kScheme)) id.remove_prefix(kScheme.size());
  // This check has to come before the id is joined to the base folder in `session_events`.
  if (!valid_session_id(id)) return Error("Invalid OpenHands session id: " + std::string(id));
  auto base = get_base_path(ctx);
  if (!base) return Error("OpenHands sessions path not found");
  auto events = session_events(*base, id);
  if (!events) return Error("OpenHands session not found: " + std::string(id));
  std::vector<QuorelMessage> out;
  const auto files = list_event_files(*events);
  // The position also advances over files that are skipped. If the second of three files is
  // broken, the third still has position 2, so its fallback id does not depend on whether its
  // neighbours can be read.
  for (std::uint64_t position = 0; position < files.size(); ++position) {
    auto event = read_event(files[position]);
    if (!event) continue;
    if (auto m = convert_event(*event, id, position)) out.push_back(std::move(*m));
  }
  return out;
}

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  auto base = get_base_path(ctx);
  if (!base) return {};
  kit::SearchHits hits(query, limit, kit::ZeroLimit::NoHit);
  // An event file whose bytes cannot give a hit is not parsed. Without the
  // screen (a query the literal engine refuses) every file is.
  const std::string lowered = utils::to_lower_unicode(query);
  // The second argument tells the screen whether text added by the conversion could match. Without
  // it, a query such as "tool_use" could be ruled out by bytes that lack it although the converted
  // message holds it.
  const auto screen = kit::TextScreen::build(lowered, conversion_text_may_hold(lowered));
  for (const auto& id : list_session_ids(*base)) {
    const auto files = list_event_files(*base / id / "events");
    for (std::uint64_t position = 0; position < files.size(); ++position) {
      // Tested before each file, so a full result costs no further reading.
      if (hits.full()) return std::move(hits).take();
      auto bytes = read_event_bytes(files[position]);
      if (!bytes) continue;
      // The screen works on the raw bytes and only rules files out. Whether a message really
      // matches is decided by `offer` after conversion.
      if (screen && !screen->some_message_may_hold_written_back(*bytes)) continue;
      auto event = parse_event(*bytes);
      if (!event) continue;
      // The position counts every listed file, as in `load_messages`, so a hit carries the id that
      // loading the session gives. A true result from `offer` ends the whole search, not just this
      // session.
      if (auto m = convert_event(*event, id, position); m && hits.offer(std::move(*m), kProjectName))
        return std::move(hits).take();
    }
  }
  return std::move(hits).take();
}

namespace {

// `scan_projects` has no error to report; the wrapper only supplies the `Result` type that the
// table below uses.
Result<std::vector<QuorelProject>> scan_op(const ReaderContext& ctx) { return scan_projects(ctx); }
// Every session belongs to the one project.
Result<std::vector<QuorelSession>> sessions_op(const ReaderContext& ctx, std::string_view, bool) {
  return load_sessions(ctx);
}

// The table goes into `parts()` by address, so it needs static storage.
constexpr ReaderOps kReader{
    .detect = detect,
    .scan_projects = scan_op,
    .load_sessions = sessions_op,
    .load_messages = load_messages,
    .search = search_unfiltered<search>,
};

}  // namespace

namespace {
constexpr std::string_view kSchemes[] = {"openhands://"};
}  // namespace

const ProviderParts& parts() {
  // Built once on the first call and then shared, so the returned reference stays valid until the
  // program ends. Projects and sessions use the same scheme list.
  static const ProviderParts p{
      .base_folder = kBaseFolder, .reader = &kReader, .project_schemes = kSchemes, .session_schemes = kSchemes};
  return p;
}

}  // namespace lorevane::providers::openhands
