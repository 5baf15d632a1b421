/*
 * Turns a path text or a query into the desktop agent's session rows, messages and search hits. A
 * path is first tied to a root by resolve_desktop_root, and only then are files below it opened.
 * Rows and hits come from the loaded state, walked in key order and then sorted by time. Messages
 * come from a session's usage file; the trajectory summary stands in when there is no such file or
 * it holds no usage records, and browser actions from the logs are added last. The functions share
 * no stored state, so each call reads its sources again.
 */
#include "providers/antigravity/desktop.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

#include "providers/antigravity/format.hpp"
#include "providers/antigravity/roots.hpp"
#include "providers/antigravity/state.hpp"
#include "providers/antigravity/state_sync.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::antigravity {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelSession;

namespace {

constexpr std::string_view kProvider = "antigravity";
constexpr std::string_view kEpoch = "1970-01-01T00:00:00Z";
// A log line must hold this call text as well as the session id before browser_actions tries to
// parse its argument.
constexpr std::string_view kOverlay = "window.updateActuationOverlay(";

// Components of a path text with either separator; a leading separator is
// a component of its own, so "/a" and "a" differ.
std::vector<std::string_view> text_components(std::string_view text) {
  // The parts are views into `text`, so the caller's text must outlive them. "/a//b/./" gives "/",
  // "a", "b": empty parts are dropped, and so is a "." once something stands before it. "./a"
  // keeps its "." because the list is still empty there.
  std::vector<std::string_view> out;
  if (!text.empty() && (text.front() == '/' || text.front() == '\\')) out.push_back("/");
  std::size_t start = 0;
  // The bound includes text.size() so that the part after the last separator is also taken; when
  // it is empty it is dropped like the others.
  while (start <= text.size()) {
    std::size_t end = text.find_first_of("/\\", start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(start, end - start);
    if (!part.empty() && !(part == "." && !out.empty())) out.push_back(part);
    start = end + 1;
  }
  return out;
}

// Whole components are compared, so "/data/ab" does not start with "/data/a", as a plain text
// prefix test would claim.
bool text_starts_with_components(std::string_view path, std::string_view prefix) {
  const auto a = text_components(path);
  const auto b = text_components(prefix);
  // The size test must come first: std::equal walks the full length of `b` and would read past the
  // end of a shorter `a`.
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

// A candidate file by its own metadata: present, no folder, no link.
bool accepted_file(const fs::path& p) {
  std::error_code ec;
  // symlink_status looks at the entry itself, so a link shows up as a link and is refused instead
  // of being judged by its target.
  const auto st = fs::symlink_status(p, ec);
  return !ec && st.type() != fs::file_type::not_found && st.type() != fs::file_type::directory &&
         st.type() != fs::file_type::symlink;
}

Json text_block(std::string text) { return Json{{"type", "text"}, {"text", std::move(text)}}; }

// The records of a usage file whose "recordType" is "usage", in file order.
std::vector<Json> usage_records(std::string_view text) {
  std::vector<Json> out;
  kit::for_each_line(text, [&](std::string_view line) {
    auto value = kit::parse_json_text(line);
    // A line that does not parse is dropped without an error, so a broken line costs only itself
    // and not the rest of the file.
    if (!value) return true;
    const std::string* type = kit::json_string_member(*value, "recordType");
    if (type && *type == "usage") out.push_back(std::move(*value));
    return true;
  });
  return out;
}

// Follows raw.chatModel.chatStartMetadata.createdAt and gives null as soon as one step is missing.
// The text belongs to `record`, so use the pointer only while the record lives.
const std::string* created_at(const Json& record) {
  const Json* at = &record;
  for (std::string_view key : {"raw", "chatModel", "chatStartMetadata"}) {
    at = kit::json_member(*at, key);
    if (!at) return nullptr;
  }
  return kit::json_string_member(*at, "createdAt");
}

std::uint32_t token_count(const Json& record, std::string_view key) {
  // A missing count reads as 0; the 64-bit value is narrowed here because the token fields of a
  // message take 32 bits.
  return kit::saturate32(kit::json_count_at(record, key).value_or(0));
}

std::string read_failure(std::string_view detail) { return "Failed to read usage.jsonl: " + std::string(detail); }

// The first `count` characters of a text.
std::string_view first_chars(std::string_view text, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted, so the cut falls
    // on the first byte of a character and never splits one. For "aéb" and a count of 2 the loop
    // stops at byte 3 and returns "aé"; a shorter text comes back whole.
    if ((static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
    if (seen++ == count) break;
  }
  return text.substr(0, at);
}

// The step count is only a detail of a row, so a missing, unreadable, non-UTF-8 or unparsable
// manifest gives 0 instead of failing the whole list.
std::uint64_t manifest_step_count(const fs::path& folder) {
  const fs::path file = folder / "manifest.json";
  if (!utils::exists_followed(file)) return 0;
  auto bytes = kit::read_file_capped(file, kit::kMaxJsonFileBytes);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return 0;
  auto value = kit::parse_json_text(*bytes);
  if (!value) return 0;
  return kit::json_count_at(*value, "stepCount").value_or(0);
}

std::string_view tool_of_display(std::string_view display) {
  static constexpr std::pair<std::string_view, std::string_view> kTools[] = {
      {"Clicking...", "BrowserClick"},
      {"Opening URL...", "BrowserOpenUrl"},
      {"Getting DOM...", "BrowserGetDom"},
      {"Taking screenshot...", "BrowserScreenshot"},
      {"Getting console logs...", "BrowserGetConsoleLogs"},
      {"Scrolling mouse wheel...", "BrowserScrollMouseWheel"},
  };
  // The display text must match exactly; for other texts the result is empty, and browser_actions
  // leaves that line out.
  for (const auto& [text, tool] : kTools)
    if (text == display) return tool;
  return {};
}

// The keys of the state's sessions in byte order, so equal times keep one order.
template <class Map>
std::vector<const typename Map::value_type*> by_key(const Map& map) {
  // Holds pointers to the map's own entries to avoid copying sessions, so the map must stay alive
  // and unchanged while the list is in use.
  std::vector<const typename Map::value_type*> out;
  for (const auto& entry : map) out.push_back(&entry);
  std::sort(out.begin(), out.end(), [](auto* a, auto* b) { return a->first < b->first; });
  return out;
}

}  // namespace

bool paths_equal(std::string_view a, std::string_view b) {
  // The byte test is a shortcut that spares the splitting, since equal texts always have equal
  // components.
  return a == b || text_components(a) == text_components(b);
}

bool is_known_root(const ReaderContext& ctx, const fs::path& folder) {
  // Both sides are resolved before the comparison, so a root reached through a link still matches.
  // A folder that cannot be resolved is not a known root.
  auto real = utils::real_path(folder);
  if (!real) return false;
  auto same = [&](const fs::path& root) {
    auto r = utils::real_path(root);
    return r && *r == *real;
  };
  // The home root is tried first, so the search for editor folders runs only when it does not
  // match.
  if (auto home = home_root_dir(ctx); home && same(*home)) return true;
  const auto editors = find_editor_monitor_dirs(ctx);
  return std::any_of(editors.begin(), editors.end(), same);
}

std::optional<fs::path> resolve_desktop_root(const ReaderContext& ctx, std::string_view path) {
  // A request cache above the path names its root only when that root is
  // one the provider reads: a page path must not open a folder of its choosing.
  if (auto found = find_root_for_path(ctx, fs::path(std::string(path)));
      found && utils::exists_followed(token_monitor_cache_dir(*found)) && is_known_root(ctx, *found))
    return found;
  // From here the decision rests on the path's text alone, so a path that no longer exists can
  // still belong to the root. The root is returned, not the path.
  auto root = get_root_dir(ctx);
  if (!root) return std::nullopt;
  const std::string root_text = utils::path_to_string(*root);
  if (paths_equal(path, root_text) || text_starts_with_components(path, root_text)) return root;
  return std::nullopt;
}

std::optional<fs::path> load_usage_records(const ReaderContext& ctx, std::string_view session_path) {
  const fs::path session{std::string(session_path)};
  // The root test is made on the resolved path, so a link inside a root that leads elsewhere is
  // judged by where it ends.
  if (auto real = utils::real_path(session); real && resolve_desktop_root(ctx, utils::path_to_string(*real))) {
    fs::path candidate = *real / "usage.jsonl";
    if (accepted_file(candidate)) return candidate;
  }
  auto root = resolve_desktop_root(ctx, session_path);
  if (!root) return std::nullopt;
  // The fallback takes only the session's name from the path: for ".../abc" it looks at
  // abc/usage.jsonl in the root's request cache. This also serves a session whose own folder is
  // gone.
  const std::string name = kit::last_component_text(session_path, "");
  // With an empty name the joined path would point at a usage.jsonl directly in the cache folder,
  // which belongs to no session.
  if (name.empty()) return std::nullopt;
  fs::path candidate = token_monitor_cache_dir(*root) / name / "usage.jsonl";
  if (!accepted_file(candidate)) return std::nullopt;
  return candidate;
}

UsageSummary summarize_usage_file(const fs::path& path) {
  UsageSummary summary;
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes || !utils::is_valid_utf8(*bytes)) return summary;
  // The largest value marks "no time seen yet", so that std::min works from the first record on;
  // it is turned back into 0 at the end.
  std::uint64_t first = std::numeric_limits<std::uint64_t>::max();
  for (const Json& record : usage_records(*bytes)) {
    // Counted before the time is looked at, so a record without a usable time still counts as a
    // call.
    ++summary.record_count;
    const std::string* at = created_at(record);
    auto instant = at ? utils::parse_rfc3339(*at) : std::nullopt;
    // Times before 1970 are skipped because the cast to unsigned below would turn them into huge
    // values.
    if (!instant || instant->seconds < 0) continue;
    // Two seconds and 345000000 nanoseconds become 2 * 1000 + 345 = 2345. The records need not be
    // in time order, as the minimum and maximum are kept.
    const std::uint64_t ms = static_cast<std::uint64_t>(instant->seconds) * 1000 + instant->nanos / 1000000;
    first = std::min(first, ms);
    summary.last_ms = std::max(summary.last_ms, ms);
  }
  summary.first_ms = first == std::numeric_limits<std::uint64_t>::max() ? 0 : first;
  return summary;
}

std::string record_time_text(std::string_view text) {
  auto at = utils::parse_rfc3339(text);
  if (!at) return std::string(kEpoch);
  // The reader took the offset already; it is the text's last six
  // characters unless the text ends in Z.
  std::int64_t offset = 0;
  std::string suffix = "Z";
  // Text that failed to parse has already returned, which is what makes back() and the fixed digit
  // positions below valid.
  if (text.back() != 'Z' && text.back() != 'z' && text.size() >= 6) {
    std::string_view o = text.substr(text.size() - 6);
    const int sign = o[0] == '-' ? -1 : 1;
    // "-05:30" gives -(5 * 3600 + 30 * 60) = -19800 seconds. An offset of zero, such as "+00:00",
    // leaves the suffix at "Z".
    offset = sign * (((o[1] - '0') * 10 + (o[2] - '0')) * 3600 + ((o[4] - '0') * 10 + (o[5] - '0')) * 60);
    if (offset != 0) suffix = std::string(o);
  }
  // Adding the offset to the UTC seconds gives the local clock time. The formatter's own
  // six-character offset is then cut off and the record's put in its place, so
  // "2024-05-01T10:00:00.25-05:30" becomes "2024-05-01T10:00:00-05:30".
  auto local = utils::format_rfc3339_seconds(at->seconds + offset);
  if (!local || local->size() < 6) return std::string(kEpoch);
  local->resize(local->size() - 6);
  return *local + suffix;
}

std::vector<std::string> browser_actions(const ReaderContext& ctx, std::string_view session_id) {
  std::vector<std::string> actions;
  auto config = config_home(ctx);
  if (!config) return actions;
  auto folders = kit::list_folders(*config / "Antigravity" / "logs");
  // The actions are returned in the order they are read, so sorting the folders keeps that order
  // the same from call to call.
  std::sort(folders.begin(), folders.end());
  // The closing quote is part of the search text, so the id "ab" does not match a line about
  // "abc".
  const std::string needle = "\"cascadeId\":\"" + std::string(session_id) + "\"";
  for (const auto& folder : folders) {
    const fs::path log = folder / "ls-main.log";
    if (!utils::exists_followed(log)) continue;
    auto bytes = kit::read_file_capped(log, kit::kMaxJsonFileBytes);
    if (!bytes || !utils::is_valid_utf8(*bytes)) continue;
    for (std::string_view text = *bytes; !text.empty();) {
      std::string_view line = utils::take_line(text);
      if (line.ends_with('\r')) line.remove_suffix(1);
      // Two plain text searches sort out the other lines before the costlier JSON parse.
      if (line.find(needle) == std::string_view::npos || line.find(kOverlay) == std::string_view::npos) continue;
      const std::size_t open = line.find('{');
      const std::size_t close = line.rfind("})");
      if (open == std::string_view::npos || close == std::string_view::npos || close <= open) continue;
      // The payload runs from the first "{" to the "}" of the last "})", both included: in
      // x({"a":1}) these are at 2 and 8, so 8 + 1 - 2 = 7 characters are parsed.
      auto payload = kit::parse_json_text(line.substr(open, close + 1 - open));
      if (!payload) continue;
      const std::string* display = kit::json_string_member(*payload, "displayString");
      if (!display) continue;
      if (std::string_view tool = tool_of_display(*display); !tool.empty()) actions.emplace_back(tool);
    }
  }
  return actions;
}

std::vector<QuorelMessage> messages_from_trajectory_summary(const ReaderContext& ctx, std::string_view session_id) {
  std::vector<QuorelMessage> out;
  const auto summaries = antigravity_state_sync::load_trajectory_summaries(ctx);
  const auto it = summaries.find(std::string(session_id));
  // An unknown session gives an empty list and not an error, so desktop_messages can return this
  // result directly from each of its fallbacks.
  if (it == summaries.end()) return out;
  const auto& s = it->second;
  const std::string at = millis_to_rfc3339(s.updated_ms);
  // The kind becomes part of the message id, which keeps the two messages of a session apart; both
  // carry the summary's update time.
  auto add = [&](std::string_view kind, const std::string& text) {
    Json content = Json::array({text_block(text)});
    out.push_back(records::new_quorel_message(std::string(kProvider),
                                              std::string(session_id) + "-state-sync-" + std::string(kind),
                                              std::string(session_id), at, "assistant", "assistant",
                                              std::move(content), std::nullopt));
  };
  if (s.task_label) add("task", *s.task_label);
  if (s.last_message) add("message", *s.last_message);
  return out;
}

Result<std::vector<QuorelSession>> desktop_sessions(const ReaderContext& ctx, std::string_view project_path) {
  auto root = resolve_desktop_root(ctx, project_path);
  // A path that belongs to no root is answered with an empty list, not an error.
  if (!root) return std::vector<QuorelSession>{};
  LRV_TRY_ASSIGN(const AntigravityState state, load_state(ctx, *root));
  const auto summaries = antigravity_state_sync::load_trajectory_summaries(ctx);
  std::vector<QuorelSession> rows;
  for (const auto* entry : by_key(state.sessions)) {
    const auto& [id, session] = *entry;
    const SessionTotals& latest = session.latest;
    const fs::path folder{latest.file_path};
    const UsageSummary usage = summarize_usage_file(folder / "usage.jsonl");
    std::string title = latest.label;
    std::uint64_t steps = 0;
    // The editor's summary takes precedence over the state's label and the manifest. An empty
    // title there keeps the label, and the manifest is read only for a session without a summary.
    if (auto s = summaries.find(id); s != summaries.end()) {
      steps = s->second.step_count;
      if (!s->second.title.empty()) title = s->second.title;
    } else {
      steps = manifest_step_count(folder);
    }
    QuorelSession row;
    row.session_id = id;
    row.actual_session_id = id;
    row.file_path = latest.file_path;
    row.project_name = "Antigravity";
    // What counts is whether the state has a message count, so a stored 0 is kept; the number of
    // usage records is used only when there is none.
    row.message_count = latest.message_count ? *latest.message_count : usage.record_count;
    // A 0 from the usage summary means that no record had a usable time, so the state's own times
    // are used instead.
    row.first_message_time = millis_to_rfc3339(usage.first_ms ? usage.first_ms : session.lifecycle.last_seen_at);
    row.last_message_time = millis_to_rfc3339(usage.last_ms ? usage.last_ms : latest.last_modified_ms);
    row.last_modified = row.last_message_time;
    row.summary = fmt::format("{} ({} calls \u00b7 {} steps \u00b7 in={} out={} total={})", title, row.message_count,
                              steps, format_token_count(latest.input_tokens), format_token_count(latest.output_tokens),
                              format_token_count(latest.total_tokens));
    row.provider = std::string(kProvider);
    rows.push_back(std::move(row));
  }
  // Comparing times as text works here because millis_to_rfc3339 writes every one of them.
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

Result<std::vector<QuorelMessage>> desktop_messages(const ReaderContext& ctx, std::string_view session_path) {
  const std::string id = kit::last_component_text(session_path, "");
  // Nothing is read at a path outside the data folders: its last component
  // names a session only as the editor's trajectory summaries know it.
  if (!resolve_desktop_root(ctx, session_path)) return messages_from_trajectory_summary(ctx, id);
  auto usage = load_usage_records(ctx, session_path);
  if (!usage) return messages_from_trajectory_summary(ctx, id);
  auto bytes = kit::read_file_capped(*usage, kit::kMaxJsonFileBytes);
  // Having no usage file leads to the fallback above, but a file that was found and cannot be read
  // is reported as an error.
  if (!bytes) return Error(read_failure(bytes.message()));
  if (!utils::is_valid_utf8(*bytes)) return Error(read_failure(kit::kNotUtf8));

  std::vector<QuorelMessage> out;
  // Each record becomes a pair: a user message naming the call and its model, and an assistant
  // message with the token counts. Session "s1" with sequence 3 gives the ids "s1-3-u" and
  // "s1-3-a"; a missing sequence reads as 0.
  for (const Json& record : usage_records(*bytes)) {
    const std::uint64_t sequence = kit::json_count_at(record, "sequence").value_or(0);
    const std::string* model_text = kit::json_string_member(record, "model");
    const std::string model = model_text ? *model_text : std::string(kit::kUnknown);
    const std::string* at = created_at(record);
    const std::string time = at ? record_time_text(*at) : std::string(kEpoch);
    const std::string prefix = id + "-" + std::to_string(sequence);
    const std::uint32_t in = token_count(record, "inputTokens"), output = token_count(record, "outputTokens"),
                        cr = token_count(record, "cacheReadTokens"), cw = token_count(record, "cacheWriteTokens");

    auto user = records::new_quorel_message(std::string(kProvider), prefix + "-u", id, time, "user", "user",
                                            Json::array({text_block(fmt::format("#{} {}", sequence, model))}), model);
    auto assistant = records::new_quorel_message(
        std::string(kProvider), prefix + "-a", id, time, "assistant", "assistant",
        Json::array({text_block(fmt::format("in={} out={} cr={} cw={}", in, output, cr, cw))}), model);
    // Must happen before `user` is moved into the list below, as its uuid is read here.
    assistant.parent_uuid = user.uuid;
    records::TokenUsage usage;
    usage.input_tokens = in;
    usage.output_tokens = output;
    usage.cache_creation_input_tokens = cw;
    usage.cache_read_input_tokens = cr;
    assistant.usage = usage;
    out.push_back(std::move(user));
    out.push_back(std::move(assistant));
  }
  if (out.empty()) return messages_from_trajectory_summary(ctx, id);

  const auto actions = browser_actions(ctx, id);
  if (actions.empty()) return out;
  // The actions carry no link to a single usage record, so all of them go to the last assistant
  // message, found by searching from the end.
  auto last = std::find_if(out.rbegin(), out.rend(), [](const QuorelMessage& m) { return m.type == "assistant"; });
  if (last == out.rend()) return out;
  // Works on a copy that keeps the token text already there; the tool blocks follow it with ids
  // numbered from 0, such as "s1-tool-0".
  Json content = last->content && last->content->is_array() ? *last->content : Json::array();
  for (std::size_t n = 0; n < actions.size(); ++n)
    content.push_back(Json{{"type", "tool_use"}, {"id", id + "-tool-" + std::to_string(n)}, {"name", actions[n]},
                           {"input", Json::object()}, {"is_error", false}});
  last->content = std::move(content);
  return out;
}

Result<std::vector<QuorelMessage>> desktop_search(const ReaderContext& ctx, std::string_view query,
                                                  std::uint64_t limit) {
  std::vector<QuorelMessage> hits;
  auto root = get_root_dir(ctx);
  if (!root) return hits;
  LRV_TRY_ASSIGN(const AntigravityState state, load_state(ctx, *root));
  // Query and searched texts are lowered in the same way, so letter case does not matter.
  const std::string needle = utils::to_lower_unicode(query);
  auto holds = [&](std::string_view text) { return utils::to_lower_unicode(text).find(needle) != std::string::npos; };
  for (const auto* entry : by_key(state.sessions)) {
    const SessionTotals& latest = entry->second.latest;
    std::string text;
    // Id and label are tried before the model names, so a session matching both ways gives one hit
    // with its full id. A match by model alone shows only the id's first 8 characters and says why
    // it matched.
    if (holds(latest.session_id) || holds(latest.label)) {
      text = "Session: " + latest.session_id;
    } else if (latest.model_totals &&
               std::any_of(latest.model_totals->begin(), latest.model_totals->end(),
                           [&](const auto& model) { return holds(model.first); })) {
      text = "Session: " + std::string(first_chars(latest.session_id, 8)) + " (matched model)";
    } else {
      continue;
    }
    hits.push_back(records::new_quorel_message(std::string(kProvider), "ag-search-" + latest.session_id + "-0",
                                               latest.session_id, millis_to_rfc3339(latest.last_modified_ms),
                                               "assistant", "assistant", Json::array({text_block(std::move(text))}),
                                               std::nullopt));
  }
  kit::sort_newest_first_by_text(hits, [](const QuorelMessage& m) -> const std::string& { return m.timestamp; });
  // The cut comes after the sort, so the limit keeps the newest hits and not the first by key; a
  // limit of 0 leaves none.
  if (hits.size() > limit) hits.resize(limit);
  return hits;
}

}  // namespace lorevane::providers::antigravity
