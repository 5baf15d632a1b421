/*
 * Turns JSON Lines transcripts into project, session and message rows, reading the disk afresh on
 * each call and keeping nothing in between. The walk goes from the base folder to project folders
 * to transcripts, and each transcript is then taken line by line. Opening a session and searching
 * both number messages through for_each_message, so a hit carries the same uuid as the message on
 * its page. Paths handed in by a caller must pass ensure_inside_projects_root and a link check
 * before any transcript is read.
 */
#include "providers/cursor_agent/reader.hpp"

#include <sys/stat.h>

#include "providers/cursor_agent/cursor_agent.hpp"
#include "providers/kit/json_files.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/listing.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/search.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/text_screen.hpp"
#include "providers/kit/time_text.hpp"
#include "utils/fs.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/value_search.hpp"

namespace lorevane::providers::cursor_agent {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;
using records::QuorelSession;

namespace {

constexpr std::string_view kDisplayName = "Cursor Agent";
constexpr std::string_view kStorageType = "json";
constexpr std::string_view kRedacted = "[REDACTED]";
// Lets scan_projects estimate a message count from file size without opening the file: 4,000 bytes
// count as 10 messages, 399 bytes as none.
constexpr std::uint64_t kBytesPerMessage = 400;
// Applies to titles drawn from a transcript; those from the chats folder are used uncut.
constexpr std::size_t kTitleChars = 80;

fs::path transcript_dir(const fs::path& project) { return project / "agent-transcripts"; }

// File names are plain bytes, so one that is not UTF-8 is replaced whole by the fallback, not
// repaired.
std::string utf8_or(const fs::path& p, std::string_view fallback) {
  std::string text = p.filename().string();
  return utils::is_valid_utf8(text) ? text : std::string(fallback);
}

// Names that are not UTF-8 all get the same id, so the file path is what tells such sessions
// apart. The stem loses just the last extension: "a.b.jsonl" gives "a.b".
std::string session_id_of(const fs::path& transcript) {
  std::string stem = transcript.stem().string();
  return utils::is_valid_utf8(stem) ? stem : std::string(kit::kUnknown);
}

// Points into the line and is valid as long as the line is. Null also when content is not a list,
// so a plain string there yields no message and no title.
const Json* content_of(const Json& line) {
  const Json* message = kit::json_member(line, "message");
  const Json* content = message ? kit::json_member(*message, "content") : nullptr;
  return content && content->is_array() ? content : nullptr;
}

// A missing or non-string type gives an empty view, which matches none of the names compared
// against.
std::string_view type_of(const Json& part) {
  const std::string* type = kit::json_string_member(part, "type");
  return type ? std::string_view(*type) : std::string_view();
}

std::string text_of(const Json& part) {
  const std::string* text = kit::json_string_member(part, "text");
  return text ? *text : std::string();
}

// The marker must be the whole text apart from outer white space: " [REDACTED] " matches, "see
// [REDACTED]" does not and stays as ordinary text.
bool is_redacted_text(std::string_view text) { return utils::trim_unicode_whitespace(text) == kRedacted; }

// The role of a line that counts: "user" or "assistant".
std::optional<std::string> role_of(const Json& line) {
  const std::string* role = kit::json_string_member(line, "role");
  if (!role || (*role != "user" && *role != "assistant")) return std::nullopt;
  return *role;
}

// Appends one text for each piece that has something to show, in part order; types not named here
// add nothing. The user flag matters for text parts alone, whose wrapper tags are removed.
void contribute(const Json& parts, bool user, std::vector<std::string>& out) {
  for (const Json& part : parts) {
    const std::string_view type = type_of(part);
    if (type == "text") {
      const std::string text = text_of(part);
      if (is_redacted_text(text)) continue;
      std::string given = user ? unwrap_user_query(text) : text;
      if (!utils::trim_unicode_whitespace(given).empty()) out.push_back(std::move(given));
    } else if (type == "command_output") {
      const std::string* output = kit::json_string_member(part, "output");
      if (!output) continue;
      if (auto trimmed = utils::trim_unicode_whitespace(*output); !trimmed.empty())
        out.push_back("[shell]\n" + std::string(trimmed));
    } else if (type == "tool_result") {
      // A result may hold both a nested list and an output, and then adds both, nested texts
      // first. The flag is passed down, so text nested in a user line is unwrapped too.
      if (const Json* nested = kit::json_member(part, "content"); nested && nested->is_array())
        contribute(*nested, user, out);
      const std::string* output = kit::json_string_member(part, "output");
      if (!output) continue;
      if (auto trimmed = utils::trim_unicode_whitespace(*output); !trimmed.empty())
        out.push_back("[tool output]\n" + std::string(trimmed));
    }
  }
}

// The lines of a transcript: split at line feeds, a carriage return before
// one dropped, trimmed; those that are JSON.
template <class Fn>
void for_each_json_line(std::string_view text, Fn&& fn) {
  while (!text.empty()) {
    std::string_view line = utils::take_line(text);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = utils::trim_unicode_whitespace(line);
    if (line.empty()) continue;
    auto value = kit::parse_json_text(line);
    // A line that does not parse is skipped, so a half-written last line costs nothing else. The
    // callback ends the walk by returning false.
    if (value && !fn(*value)) return;
  }
}

utils::IoResult<std::string> read_transcript(const fs::path& path) {
  return kit::read_file_capped(path, kMaxTranscriptBytes);
}

// The title of a first user line: its text parts (not "[REDACTED]") joined
// by spaces, unwrapped; none when they hold no text.
std::optional<std::string> line_title(const Json& line) {
  const Json* parts = content_of(line);
  if (!parts) return std::nullopt;
  // Parts are joined before unwrapping, so a tag opened in one part may close in a later one.
  // "Fix", "[REDACTED]" and "the bug" give "Fix the bug".
  std::string joined;
  for (const Json& part : *parts) {
    if (type_of(part) != "text") continue;
    const std::string text = text_of(part);
    if (is_redacted_text(text)) continue;
    if (!joined.empty()) joined += ' ';
    joined += text;
  }
  if (joined.empty()) return std::nullopt;
  // Unwrapping comes before the cut, so tags use up none of the 80 characters.
  return kit::cut_chars(unwrap_user_query(joined), kTitleChars, kit::Ellipsis::Char);
}

struct TranscriptSummary {
  std::uint64_t lines = 0;
  std::optional<std::string> title;
};

// Counts the user and assistant lines that are not redacted and takes the title from the first
// user line that gives one. The callback returns true throughout because the count needs the whole
// text, even once a title is found.
TranscriptSummary summarise(std::string_view text) {
  TranscriptSummary s;
  bool titled = false;
  for_each_json_line(text, [&](const Json& line) {
    auto role = role_of(line);
    if (!role || is_redacted_line(line)) return true;
    ++s.lines;
    if (titled || *role != "user") return true;
    if (auto title = line_title(line)) {
      s.title = std::move(title);
      titled = true;
    }
    return true;
  });
  return s;
}

// The directory test meets the condition scan_chat_titles sets its caller. Without a home or a
// chats folder there is no map, and sessions fall back to titles from their own text.
std::optional<std::unordered_map<std::string, std::string>> chat_titles(const ReaderContext& ctx) {
  if (!ctx.home) return std::nullopt;
  const fs::path chats = *ctx.home / ".cursor" / "chats";
  if (!is_real_directory(chats)) return std::nullopt;
  return scan_chat_titles(chats);
}

// Every message of a transcript's text, numbered as the page numbers them:
// a redacted line or a produced message takes the next index.
template <class Fn>
void for_each_message(std::string_view text, const std::string& session_id, const std::string& timestamp, Fn&& fn) {
  std::uint64_t index = 0;
  for_each_json_line(text, [&](const Json& line) {
    if (!role_of(line)) return true;
    if (is_redacted_line(line)) {
      // Redacted lines leave a gap in the numbers: a user text, a redacted line and an assistant
      // text give the uuids "<session>-0" and "<session>-2". A line that yields no message uses up
      // no number.
      ++index;
      return true;
    }
    auto message = line_to_message(line, session_id, timestamp, index);
    if (!message) return true;
    ++index;
    return fn(line, std::move(*message));
  });
}

}  // namespace

// The folder is checked on each call and may itself be a link to a directory, which is why the
// containment check resolves it as well.
std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  auto base = resolve_base_folder(kBaseFolder, ctx);
  if (!base || !utils::is_directory_followed(*base)) return std::nullopt;
  return base;
}

std::string unwrap_user_query(std::string_view text) {
  constexpr std::string_view kOpen = "<user_query>";
  constexpr std::string_view kClose = "</user_query>";
  // Text before the opening tag is discarded. "<t>9</t><user_query>fix  <b>it</b></user_query> x"
  // is narrowed to "fix  <b>it</b>", loses its tags and ends as "fix it".
  if (const auto open = text.find(kOpen); open != std::string_view::npos) {
    text.remove_prefix(open + kOpen.size());
    if (const auto close = text.find(kClose); close != std::string_view::npos) text = text.substr(0, close);
  }
  std::string untagged;
  untagged.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '<') {
      untagged += text[i];
      continue;
    }
    // Anything from "<" to the next ">" counts as a tag, even in prose: "if a < b and c > d"
    // becomes "if a d".
    const auto close = text.find('>', i);
    if (close == std::string_view::npos) break;
    // Rests on the ">" itself; the loop's own step then moves past it.
    i = close;
  }
  return kit::collapse_words(untagged);
}

bool is_redacted_line(const Json& line) {
  const Json* parts = content_of(line);
  // An empty list must be turned away here, or the loop below would find no objection and call the
  // line redacted, which would give it an index.
  if (!parts || parts->empty()) return false;
  for (const Json& part : *parts) {
    const std::string_view type = type_of(part);
    if (type == "redacted") continue;
    if (type == "text" && is_redacted_text(text_of(part))) continue;
    return false;
  }
  return true;
}

std::optional<QuorelMessage> line_to_message(const Json& line, std::string_view session_id,
                                             std::string_view timestamp, std::uint64_t index) {
  auto role = role_of(line);
  const Json* parts = content_of(line);
  if (!role || !parts) return std::nullopt;
  std::vector<std::string> texts;
  contribute(*parts, *role == "user", texts);
  // Returning nothing here tells for_each_message to leave the index for the next message.
  if (texts.empty()) return std::nullopt;
  std::string joined;
  for (const auto& t : texts) {
    // Contributed texts are not blank, so joined is empty just before the first one and no stray
    // line feed is added.
    if (!joined.empty()) joined += '\n';
    joined += t;
  }
  Json content = Json::array({Json{{"type", "text"}, {"text", std::move(joined)}}});
  return records::new_quorel_message(std::string(kId), std::string(session_id) + "-" + std::to_string(index),
                                     std::string(session_id), std::string(timestamp), *role, *role,
                                     std::move(content), std::nullopt);
}

// Both sides are resolved before they are compared, so ".." steps or links that lead out of the
// root are caught, and a root that is itself a link still matches its own contents.
Result<void> ensure_inside_projects_root(const ReaderContext& ctx, std::string_view path) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor projects path not found");
  auto root = kit::resolve_real_path(*base);
  if (!root) return Error("Failed to resolve Cursor base: " + root.message());
  auto real = kit::resolve_real_path(fs::path(std::string(path)));
  if (!real) return Error("Failed to resolve session path: " + real.message());
  if (!utils::path_is_within(*real, *root)) return Error("Path is outside the Cursor projects root: " + std::string(path));
  return ok();
}

std::string file_time_text(const fs::path& path) { return kit::file_mtime_seconds_text(path, kit::EpochZero::Now); }

std::vector<fs::path> list_project_dirs(const fs::path& base) { return kit::list_folders(base); }

std::vector<fs::path> list_transcripts(const fs::path& project_dir) {
  std::vector<fs::path> out;
  for_each_entry(transcript_dir(project_dir), [&](const fs::directory_entry& level) {
    if (!is_real_directory(level.path())) return;
    for_each_entry(level.path(), [&](const fs::directory_entry& entry) {
      if (entry.path().extension() != ".jsonl") return;
      std::error_code ec;
      // An entry whose own kind cannot be read is listed all the same.
      if (entry.symlink_status(ec).type() == fs::file_type::symlink && !ec) return;
      out.push_back(entry.path());
    });
  });
  return out;
}

// No value means there is no base folder; a value with available false means the folder exists but
// holds no transcript. The search stops at the first project that has one.
std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  bool available = false;
  for (const fs::path& project : list_project_dirs(*base)) {
    if (!utils::is_directory_followed(transcript_dir(project))) continue;
    if (!list_transcripts(project).empty()) {
      available = true;
      break;
    }
  }
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(*base), available};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor projects path not found");
  std::vector<QuorelProject> rows;
  for (const fs::path& project : list_project_dirs(*base)) {
    if (!utils::is_directory_followed(transcript_dir(project))) continue;
    kit::SessionTotals totals;
    // Starts below zero so that a file dated exactly at the epoch can still become the newest.
    std::int64_t newest = -1;
    fs::path newest_file;
    for (const fs::path& transcript : list_transcripts(project)) {
      struct stat st {};
      if (::stat(transcript.c_str(), &st) == 0) {
        // An over-cap transcript is no session of any list.
        if (static_cast<std::uint64_t>(st.st_size) > kMaxTranscriptBytes) continue;
        // The division is made per file and drops each remainder: two files of 700 bytes add 1
        // each, 2 in all, where their sum would give 3.
        totals.message_count += static_cast<std::uint64_t>(st.st_size) / kBytesPerMessage;
        if (st.st_mtim.tv_sec > newest) {
          newest = st.st_mtim.tv_sec;
          newest_file = transcript;
        }
      }
      // Also reached when stat fails: such a transcript counts as a session but adds no messages
      // and no date.
      ++totals.session_count;
    }
    if (totals.session_count == 0) continue;
    totals.last_modified = newest_file.empty() ? kit::now_text(kit::Digits::WholeSeconds) : file_time_text(newest_file);

    const std::string folder_name = utf8_or(project, "Unknown");
    kit::ProjectPlace place{.name = folder_name, .path = utils::path_to_string(project), .actual_path = {}};
    std::optional<std::string> decoded = utils::decode_project_dir_name(folder_name);
    // A name without its leading dash is tried with one.
    if (!decoded && !folder_name.starts_with('-')) decoded = utils::decode_project_dir_name("-" + folder_name);
    if (decoded) {
      // The name must be taken before the next line moves the decoded path away. If neither
      // spelling decodes, the row keeps the folder's own name and path.
      place.name = kit::last_component_text(*decoded, folder_name);
      place.actual_path = std::move(*decoded);
    } else {
      place.actual_path = place.path;
    }
    rows.push_back(kit::project_row(std::move(place), std::move(totals),
                                    {.provider = kId, .storage_type = kStorageType, .git_info = false}));
  }
  // Comparing as text gives time order as long as the values share one fixed-width format.
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  if (utils::trim_unicode_whitespace(project_path).empty()) return Error("project_path is required");
  const fs::path project{std::string(project_path)};
  std::vector<QuorelSession> rows;
  // A project folder that is gone gives an empty list, not an error. This has to come before the
  // containment check, which fails on a path it cannot resolve.
  if (!utils::is_directory_followed(project)) return rows;
  LRV_TRY(ensure_inside_projects_root(ctx, project_path));
  // The containment check resolves links, so a link to another folder inside the root would pass
  // it; this test refuses that case.
  if (kit::is_link_by_own_metadata(project))
    return Error("Project path must not be a symlink: " + std::string(project_path));
  if (!utils::is_directory_followed(transcript_dir(project))) return rows;
  // Read once for the whole project, not once per transcript.
  const auto titles = chat_titles(ctx);
  const std::string project_name = utf8_or(project, "Unknown");
  for (const fs::path& transcript : list_transcripts(project)) {
    auto text = read_transcript(transcript);
    if (!text) continue;
    TranscriptSummary summary = summarise(*text);
    // A transcript with nothing but redacted lines or other roles is no session here, though
    // scan_projects, which does not open files, still counts it.
    if (summary.lines == 0) continue;
    QuorelSession s;
    s.session_id = utils::path_to_string(transcript);
    s.actual_session_id = session_id_of(transcript);
    s.file_path = s.session_id;
    s.project_name = project_name;
    s.message_count = summary.lines;
    // All three times are the file's modification time, and the sort below therefore runs on it.
    s.first_message_time = file_time_text(transcript);
    s.last_message_time = s.first_message_time;
    s.last_modified = s.first_message_time;
    if (titles)
      if (auto it = titles->find(s.actual_session_id); it != titles->end()) {
        s.summary = it->second;
        s.is_renamed = true;
      }
    // The chat title comes first, then the first user text, then the id, so summary is set on each
    // row.
    if (!s.summary) s.summary = summary.title ? std::move(*summary.title) : s.actual_session_id;
    s.provider = std::string(kId);
    s.storage_type = std::string(kStorageType);
    rows.push_back(std::move(s));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

// Checks that the path exists, lies inside the root and is not a link, in that order, and then
// reads. Unlike the lists, which pass over an unreadable transcript, this reports it as an error.
Result<std::vector<QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path) {
  const fs::path path{std::string(session_path)};
  std::error_code ec;
  (void)fs::status(path, ec);
  if (ec) return Error("Session file not found: " + std::string(session_path));
  LRV_TRY(ensure_inside_projects_root(ctx, session_path));
  if (kit::is_link_by_own_metadata(path)) return Error("Session file must not be a symlink");
  auto text = read_transcript(path);
  if (!text) return Error("Failed to read session file: " + text.message());
  const std::string session_id = session_id_of(path);
  // One file time is given to all messages of the session, so their order rests on position and
  // not on timestamps.
  const std::string timestamp = file_time_text(path);
  std::vector<QuorelMessage> out;
  for_each_message(*text, session_id, timestamp, [&](const Json&, QuorelMessage&& m) {
    out.push_back(std::move(m));
    return true;
  });
  return out;
}

std::vector<QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit) {
  auto base = get_base_path(ctx);
  // A zero limit is turned away here because the callback tests the limit after adding a hit and
  // would return one.
  if (!base || limit == 0) return {};
  struct Transcript {
    fs::path path;
    std::string project_name;
  };
  // The files are gathered first so that the callback can address them by index. It reads this
  // list, the needle and the screen without changing them.
  std::vector<Transcript> walk;
  for (const fs::path& project : list_project_dirs(*base)) {
    if (!utils::is_directory_followed(transcript_dir(project))) continue;
    const std::string project_name = utf8_or(project, "");
    for (fs::path& transcript : list_transcripts(project)) walk.push_back({std::move(transcript), project_name});
  }
  const std::string needle = utils::to_lower_unicode(query);
  // A hit is a message whose line holds the query in one of its strings: a
  // transcript whose bytes, once or twice decoded, cannot spell it in any
  // line is not parsed. Without the screen (a query the literal engine
  // refuses) every one is.
  const auto screen = kit::TextScreen::build(needle);
  return kit::take_file_hits(walk.size(), limit, [&](std::size_t i) {
    std::vector<QuorelMessage> hits;
    const kit::ThreadFileBytes read(walk[i].path);
    // Applies the same size cap as the lists, so a hit does not come from a session they leave
    // out.
    if (!read.bytes() || read.bytes()->size() > kMaxTranscriptBytes) return hits;
    if (screen && !screen->some_message_may_hold(*read.bytes())) return hits;
    const std::string session_id = session_id_of(walk[i].path);
    const std::string timestamp = file_time_text(walk[i].path);
    for_each_message(*read.bytes(), session_id, timestamp, [&](const Json& line, QuorelMessage&& m) {
      // The whole line is searched, not just the message text, so a hit may lie in a field the
      // message does not show. Lines that do not match have already taken their index, which keeps
      // the uuids right.
      if (!utils::json_value_contains(line, needle)) return true;
      m.project_name = walk[i].project_name;
      hits.push_back(std::move(m));
      // No file needs to give more than the overall limit, so its walk ends there.
      return hits.size() < limit;
    });
    return hits;
  });
}

}  // namespace lorevane::providers::cursor_agent
