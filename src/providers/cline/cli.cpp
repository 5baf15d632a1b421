/*
 * Turns the command-line client's session folders into project rows, session rows and messages.
 * list_cli_sessions yields the metadata that scanning groups by cwd, loading filters by cwd and
 * searching walks in turn; read_cli_transcript then supplies the entries, parsed anew at each use.
 * Scanning and session rows count an unreadable transcript as empty and the search passes over it,
 * while loading one session's messages returns the error. Session ids become path components, so
 * they are checked before a file is opened by them.
 */
#include "providers/cline/cli.hpp"

#include <unordered_map>

#include "providers/cline/cline.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/env_text.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/fs.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::cline {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kCliLabel = "Cline";

std::optional<fs::path> candidate_folder(const ReaderContext& ctx) {
  if (auto dir = kit::trimmed_env_text(ctx, "CLINE_SESSION_DATA_DIR")) return fs::path(*dir);
  if (auto dir = kit::trimmed_env_text(ctx, "CLINE_DATA_DIR")) return fs::path(*dir) / "sessions";
  if (auto dir = kit::trimmed_env_text(ctx, "CLINE_DIR")) return fs::path(*dir) / "data" / "sessions";
  if (ctx.home) return *ctx.home / ".cline" / "data" / "sessions";
  return std::nullopt;
}

// The member trimmed, when it is a string that is not blank.
std::optional<std::string> trimmed_text(const Json* value) {
  if (!value || !value->is_string()) return std::nullopt;
  auto t = utils::trim_unicode_whitespace(value->get_ref<const std::string&>());
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

const Json* pointer_member(const Json& obj, std::string_view outer, std::string_view inner) {
  const Json* o = kit::json_member(obj, outer);
  return o ? kit::json_member(*o, inner) : nullptr;
}

// is_regular_file follows links, so a link to a regular file would pass it; the link test has to
// look at the path itself.
bool is_real_file(const fs::path& p) {
  std::error_code ec;
  return !kit::is_link_by_own_metadata(p) && fs::is_regular_file(p, ec);
}

// Brings both forms of content to a block list: the string "hi" becomes one text block holding
// "hi". Content that is missing or of another kind gives an empty list, so the entry still makes a
// message.
Json content_blocks(const Json& entry) {
  const Json* content = kit::json_member(entry, "content");
  if (content && content->is_string()) return Json::array({Json{{"text", *content}, {"type", "text"}}});
  if (content && content->is_array()) return *content;
  return Json::array();
}

// A count that cannot be read stays none and does not become 0, which keeps "not reported" apart
// from "zero".
std::optional<std::uint32_t> token_count(const Json& metrics, std::string_view key) {
  auto n = kit::json_count_at(metrics, key);
  if (!n) return std::nullopt;
  return kit::saturate32(*n);
}

// Looks at entries of every role, and only at array content, since plain string content holds no
// blocks to test.
bool has_block(const std::vector<Json>& entries, bool (*test)(const Json& block)) {
  for (const Json& entry : entries) {
    const Json* content = kit::json_member(entry, "content");
    if (!content || !content->is_array()) continue;
    for (const Json& block : *content)
      if (test(block)) return true;
  }
  return false;
}

bool is_tool_use(const Json& block) {
  const auto* type = kit::json_string_member(block, "type");
  return type && *type == "tool_use";
}
// Only a boolean true marks an error; a result whose is_error is the string "true" or the number 1
// does not count.
bool is_error_result(const Json& block) {
  const auto* type = kit::json_string_member(block, "type");
  const Json* error = kit::json_member(block, "is_error");
  return type && *type == "tool_result" && error && error->is_boolean() && error->get<bool>();
}

// The first non-blank text block of a user entry, trimmed.
std::optional<std::string> first_user_text(const std::vector<Json>& entries) {
  for (const Json& entry : entries) {
    const auto* role = kit::json_string_member(entry, "role");
    if (!role || *role != "user") continue;
    for (const Json& block : content_blocks(entry)) {
      const auto* type = kit::json_string_member(block, "type");
      if (!type || *type != "text") continue;
      if (auto text = trimmed_text(kit::json_member(block, "text"))) return text;
    }
  }
  return std::nullopt;
}

// Drops the error on purpose of the caller's totals: a session whose transcript cannot be read is
// still listed, with no messages.
std::vector<Json> entries_or_none(const fs::path& sessions, std::string_view id) {
  auto entries = read_cli_transcript(sessions, id);
  return entries ? std::move(entries).value() : std::vector<Json>{};
}

// Falls back from the end time to the start time to an empty text. The reference points into
// `meta` unless both are missing, so `meta` must outlive it; the static string serves that last
// case.
const std::string& last_time(const ClineSessionMeta& meta) {
  static const std::string kNone;
  return meta.ended_at ? *meta.ended_at : meta.started_at ? *meta.started_at : kNone;
}

// Reads the whole transcript once and takes the count, both flags and the fallback summary from
// it. The count is of raw entries, whatever their role.
QuorelSession session_row(const fs::path& sessions, const ClineSessionMeta& meta, std::string_view project_name) {
  const auto entries = entries_or_none(sessions, meta.id);
  QuorelSession s;
  s.session_id = std::string(kSdkScheme) + meta.id;
  s.actual_session_id = meta.id;
  // The virtual path stands in for a file path: load_messages recognises the prefix, strips it and
  // looks the session up by the remaining id.
  s.file_path = s.session_id;
  s.project_name = std::string(project_name);
  s.message_count = entries.size();
  s.first_message_time = meta.started_at.value_or("");
  s.last_message_time = last_time(meta);
  s.last_modified = s.last_message_time;
  s.has_tool_use = has_block(entries, is_tool_use);
  s.has_errors = has_block(entries, is_error_result);
  // The transcript is searched for a summary only when the metadata has no title; with neither,
  // the summary stays unset.
  auto summary = meta.title ? meta.title : first_user_text(entries);
  if (summary) s.summary = truncate_text(*summary, kTitleChars, "...");
  s.provider = std::string(kId);
  s.storage_type = std::string(kStorageType);
  return s;
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto dir = candidate_folder(ctx);
  if (!dir || !utils::is_directory_followed(*dir) || kit::is_link_by_own_metadata(*dir)) return std::nullopt;
  return dir;
}

// The id is used as a folder name and as the stem of file names. Refusing dots and separators
// keeps it a single component: "..", "a/b" and "a.json" all fail.
bool is_valid_cli_session_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// Does not check `id` itself: list_cli_sessions does so before the call, and load_cli_messages
// calls only after read_cli_transcript has accepted it. A missing, linked or unparsable file gives
// none, but missing members do not: an empty object still gives a session, with cwd "unknown".
std::optional<ClineSessionMeta> read_cli_session_metadata(const fs::path& session_dir, std::string_view id) {
  const fs::path file = session_dir / (std::string(id) + ".json");
  if (!is_real_file(file)) return std::nullopt;
  auto value = kit::read_json_file(file);
  if (!value) return std::nullopt;
  ClineSessionMeta meta;
  meta.id = std::string(id);
  auto cwd = trimmed_text(kit::json_member(*value, "cwd"));
  // A blank cwd counts as missing here, because trimmed_text rejects it, so workspace_root gets
  // its turn.
  if (!cwd) cwd = trimmed_text(kit::json_member(*value, "workspace_root"));
  meta.cwd = cwd.value_or(std::string(kit::kUnknown));
  meta.title = trimmed_text(pointer_member(*value, "metadata", "title"));
  meta.started_at = trimmed_text(kit::json_member(*value, "started_at"));
  meta.ended_at = trimmed_text(kit::json_member(*value, "ended_at"));
  return meta;
}

std::vector<ClineSessionMeta> list_cli_sessions(const fs::path& sessions) {
  std::vector<ClineSessionMeta> out;
  std::error_code ec;
  // A sessions folder that cannot be opened sets the error and gives an empty list; an error
  // part-way ends the walk and keeps the sessions found so far.
  for (fs::directory_iterator it(sessions, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path& p = it->path();
    const std::string name = p.filename().string();
    if (!is_valid_cli_session_id(name) || kit::is_link_by_own_metadata(p) || !utils::is_directory_followed(p))
      continue;
    if (auto meta = read_cli_session_metadata(p, name)) out.push_back(std::move(*meta));
  }
  return out;
}

Result<std::vector<Json>> read_cli_transcript(const fs::path& sessions, std::string_view id) {
  const std::string sid(id);
  // Must come before the id is joined to a path. Id "a1" then leads to a1/a1.messages.json under
  // the sessions folder.
  if (!is_valid_cli_session_id(id)) return Error("Invalid Cline session id: " + sid);
  const fs::path dir = sessions / sid;
  const fs::path file = dir / (sid + ".messages.json");
  // The folder needs its own link test, as is_real_file looks only at the last component of the
  // file's path.
  if (kit::is_link_by_own_metadata(dir) || !is_real_file(file))
    return Error("Cline transcript not found for session " + sid);
  const kit::JsonFileTexts texts{.link = {},
                                 .read_failed = "Failed to read Cline transcript: ",
                                 .parse_failed = "Failed to parse Cline transcript: "};
  LRV_TRY_ASSIGN(auto value, kit::read_json_file(file, texts));
  const Json* messages = kit::json_member(value, "messages");
  if (!messages || !messages->is_array()) return std::vector<Json>{};
  return messages->get<std::vector<Json>>();
}

// Walks back from the end, first over trailing separators and then over the name. For
// "/home/u/app/" `end` goes from 12 to 11 and `start` stops at 8, giving "app". Both kinds of
// slash count on every platform.
std::string cli_project_name(std::string_view cwd) {
  auto is_sep = [](char c) { return c == '/' || c == '\\'; };
  std::size_t end = cwd.size();
  while (end > 0 && is_sep(cwd[end - 1])) --end;
  std::size_t start = end;
  while (start > 0 && !is_sep(cwd[start - 1])) --start;
  // Equal only when the text is empty or all separators, so "/" is its own name.
  if (start == end) return std::string(cwd);
  return std::string(cwd.substr(start, end - start));
}

std::vector<QuorelMessage> convert_cli_transcript(const std::vector<Json>& entries, std::string_view session_id,
                                                  std::string_view start_time) {
  std::vector<QuorelMessage> out;
  std::string carried(start_time);
  // The index counts skipped entries too, so a uuid made from it depends on the entry's place in
  // the transcript: the third entry of session "s1" without an id is "s1-2" even if the first two
  // were dropped.
  for (std::size_t index = 0; index < entries.size(); ++index) {
    const Json& entry = entries[index];
    const auto* role = kit::json_string_member(entry, "role");
    // Leaves before the time is read, so the timestamp of a skipped entry is not carried forward.
    if (!role || (*role != "user" && *role != "assistant")) continue;
    const auto* id = kit::json_string_member(entry, "id");
    std::string uuid = id ? *id : std::string(session_id) + "-" + std::to_string(index);
    const Json* ts = kit::json_member(entry, "ts");
    auto millis = ts ? kit::json_count(*ts) : std::nullopt;
    std::string timestamp = millis ? millis_timestamp(*millis) : carried;
    const Json* model = pointer_member(entry, "modelInfo", "id");
    auto m = records::new_quorel_message(std::string(kId), std::move(uuid), std::string(session_id), timestamp,
                                         *role, *role, content_blocks(entry),
                                         model && model->is_string() ? std::optional(model->get<std::string>())
                                                                     : std::nullopt);
    if (const Json* metrics = kit::json_member(entry, "metrics")) {
      records::TokenUsage usage;
      usage.input_tokens = token_count(*metrics, "inputTokens");
      usage.output_tokens = token_count(*metrics, "outputTokens");
      usage.cache_creation_input_tokens = token_count(*metrics, "cacheWriteTokens");
      usage.cache_read_input_tokens = token_count(*metrics, "cacheReadTokens");
      // Set whenever the entry has metrics, even if none of the four counts could be read.
      m.usage = std::move(usage);
      if (const Json* cost = kit::json_member(*metrics, "cost"); cost && cost->is_number())
        m.cost_usd = cost->get<double>();
    }
    // Moved only now, after the message has been built from it.
    carried = std::move(timestamp);
    out.push_back(std::move(m));
  }
  return out;
}

// Groups sessions by their exact cwd text, in the order each cwd is first met. The map holds
// positions in `groups` and not pointers, because the vector may move its elements as it grows.
std::vector<QuorelProject> scan_cli_projects(const fs::path& sessions) {
  struct Group {
    std::uint64_t sessions = 0;
    std::uint64_t messages = 0;
    std::string newest;
  };
  std::vector<std::pair<std::string, Group>> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& meta : list_cli_sessions(sessions)) {
    // For a new cwd the stored value is the position that the next line fills; for a known one it
    // is ignored. Folders /a, /b, /a give positions 0, 1, 0, so /a ends with two sessions.
    auto [at, added] = index.try_emplace(meta.cwd, groups.size());
    if (added) groups.emplace_back(meta.cwd, Group{});
    Group& g = groups[at->second].second;
    ++g.sessions;
    g.messages += entries_or_none(sessions, meta.id).size();
    // Times are compared as text, which follows time order only while they share one format. An
    // empty time never replaces another.
    if (last_time(meta) > g.newest) g.newest = last_time(meta);
  }
  std::vector<QuorelProject> out;
  for (auto& [cwd, g] : groups) {
    QuorelProject p;
    p.name = cli_project_name(cwd);
    p.path = std::string(kSdkScheme) + cwd;
    p.actual_path = cwd;
    p.session_count = g.sessions;
    p.message_count = g.messages;
    p.last_modified = std::move(g.newest);
    p.provider = std::string(kId);
    p.storage_type = std::string(kStorageType);
    p.custom_directory_label = std::string(kCliLabel);
    out.push_back(std::move(p));
  }
  return out;
}

// `cwd` must equal the metadata's text exactly, as scan_cli_projects gives it in actual_path: "/a"
// and "/a/" are separate projects that share the name "a".
std::vector<QuorelSession> load_cli_sessions(const fs::path& sessions, std::string_view cwd) {
  const std::string name = cli_project_name(cwd);
  std::vector<QuorelSession> rows;
  for (const auto& meta : list_cli_sessions(sessions))
    if (meta.cwd == cwd) rows.push_back(session_row(sessions, meta, name));
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

Result<std::vector<QuorelMessage>> load_cli_messages(const fs::path& sessions, std::string_view id) {
  // Read first because it checks the id and decides success. Missing metadata costs only the start
  // time, leaving entries before the first timestamp with an empty one.
  LRV_TRY_ASSIGN(auto entries, read_cli_transcript(sessions, id));
  auto meta = read_cli_session_metadata(sessions / std::string(id), id);
  const std::string start = meta && meta->started_at ? *meta->started_at : "";
  return convert_cli_transcript(entries, id, start);
}

void search_cli_sessions(const fs::path& sessions, kit::SearchHits& hits) {
  for (const auto& meta : list_cli_sessions(sessions)) {
    if (hits.full()) return;
    auto entries = read_cli_transcript(sessions, meta.id);
    // One unreadable transcript does not end the search; the remaining sessions are still tried.
    if (!entries) continue;
    const std::string project = cli_project_name(meta.cwd);
    for (auto& m : convert_cli_transcript(*entries, meta.id, meta.started_at.value_or("")))
      if (hits.offer(std::move(m), project)) return;
  }
}

}  // namespace lorevane::providers::cline
