/*
 * Reduces a session log to one list row plus the facts a cache entry needs, and loads, compares
 * and stores those entries. classify_session_file feeds lines to a PassState, which parses them in
 * full until it knows the session id, a first time and a title source, or has used up its line
 * budget, and then stays with cheaper tests. The offset a pass ends with goes into the cache
 * entry, and resume_state_from turns that entry back into the starting state of a later pass. The
 * extract functions choose the short texts that can serve as a title.
 */
#include "providers/quorel/classify.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "providers/kit/text.hpp"
#include "records/log_views.hpp"
#include "utils/fs.hpp"
#include "utils/line_readers.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"
#include "utils/walk.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using records::CachedSessionMetadata;
using records::QuorelSession;
using records::SessionMetadataCache;

namespace {

// Full parses stop after this many non-blank lines even when the header of a
// log is still incomplete.
constexpr std::uint64_t kFullParseLines = 100;
constexpr std::size_t kPreviewChars = 100;

// Lines of these types are not counted as messages and do not move the last message time. An
// unlisted type still counts if the line has a session id or a timestamp.
bool is_ignored_type(std::string_view type) {
  static constexpr std::string_view kIgnored[] = {"progress",   "pr-link",         "agent-name",
                                                  "last-prompt", "queue-operation", "file-history-snapshot"};
  for (auto t : kIgnored)
    if (type == t) return true;
  return false;
}

bool contains(std::string_view hay, std::string_view needle) { return hay.find(needle) != std::string_view::npos; }

std::optional<std::string> trimmed_nonempty(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = utils::trim_unicode_whitespace(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Facts gathered while the lines go by in file order. The first_ fields, session_id, entrypoint,
// summary and cwd keep the first value found; last_ts, last_user, ai_title and rename_name take
// the latest. Once quick is set nothing clears it, and from then on user and assistant texts,
// session_id, first_ts and cwd stay as they are.
struct PassState {
  std::optional<std::string> session_id, first_ts, last_ts, entrypoint, summary, rename_name;
  std::optional<std::string> first_user, last_user, first_assistant, project_name;
  std::optional<std::string> ai_title, cwd;
  std::uint64_t messages = 0;
  std::uint64_t sidechains = 0;
  bool has_tool_use = false;
  bool has_errors = false;
  std::uint64_t nonblank = 0;
  bool quick = false;

  // Needs a fresh state and a reader that stands at the saved offset, because the counts go on
  // from the earlier totals. ai_title and cwd have no counterpart in the resume state and stay
  // empty.
  void start_from(const SessionResumeState& r) {
    session_id = r.actual_session_id;
    first_ts = r.first_message_time;
    last_ts = r.last_message_time;
    entrypoint = r.entrypoint;
    // This is the title the earlier pass chose for the row, so an ai title picked then lives on
    // here as a summary.
    summary = r.summary;
    rename_name = r.rename_name;
    first_user = r.first_user_content;
    last_user = r.last_user_content;
    first_assistant = r.first_assistant_text;
    project_name = r.project_name;
    messages = r.message_count;
    sidechains = r.sidechain_count;
    has_tool_use = r.has_tool_use;
    has_errors = r.has_errors;
    quick = true;
  }

  // Expects one of the two title types, since whatever is not ai-title is read as a custom title.
  // Custom titles and rename commands share rename_name, so the later one in the log wins.
  void take_title_line(std::string_view type, const std::optional<std::string>& ai,
                       const std::optional<std::string>& custom) {
    if (type == "ai-title") {
      if (auto t = trimmed_nonempty(ai)) ai_title = std::move(t);
    } else if (auto t = trimmed_nonempty(custom)) {
      rename_name = std::move(t);
    }
  }

  void count(const std::optional<bool>& is_sidechain) {
    ++messages;
    if (is_sidechain == true) ++sidechains;
  }

  // Works from the narrow classifier and parses the whole entry just for renames and a first
  // summary. The type tests come in the same order as in full_line, so both leave the same types
  // uncounted.
  void quick_line(std::string_view line) {
    auto q = records::parse_quick_line_classifier(line);
    if (!q) return;
    const auto& type = q->type;
    if (type == "system") {
      if (!contains(line, "Session renamed to: ")) return;
      auto e = records::parse_session_metadata_entry(line);
      if (e && e->subtype == "local_command" && e->content)
        if (auto name = utils::rename_name_from_content(*e->content)) rename_name = std::move(name);
      return;
    }
    if (type == "summary") {
      if (summary) return;
      if (auto e = records::parse_session_metadata_entry(line)) summary = e->summary;
      return;
    }
    if (type == "ai-title" || type == "custom-title") return take_title_line(type, q->ai_title, q->custom_title);
    if (is_ignored_type(type)) return;
    // Such a line is no message. It must leave before last_ts moves, or a line flagged as meta
    // would make the session look more recent than its last message.
    if ((!q->session_id && !q->timestamp) || q->is_meta == true) return;
    if (q->timestamp) last_ts = q->timestamp;
    if (!entrypoint && q->entrypoint) entrypoint = q->entrypoint;
    // The quotes belong to the needles. Inside a JSON string they are escaped, so a message that
    // merely quotes "toolUse" has a backslash before the closing quote and does not match.
    if (!has_tool_use)
      has_tool_use = contains(line, "\"toolUse\"") || contains(line, "\"toolUseResult\"") ||
                     contains(line, "\"tool_use\"");
    if (!has_errors) has_errors = contains(line, "\"stderr\"") && !contains(line, "\"stderr\":\"\"");
    count(q->is_sidechain);
  }

  // Reads message content, which quick_line never does, so the user and assistant texts come from
  // lines handled here. A line that does not parse changes nothing, though it has used up one line
  // of the budget.
  void full_line(std::string_view line) {
    auto parsed = records::parse_session_metadata_entry(line);
    if (!parsed) return;
    const auto& e = *parsed;
    if (!cwd)
      if (auto c = trimmed_nonempty(e.cwd)) cwd = std::move(c);
    const auto& type = e.type;
    if (type == "system") {
      if (e.subtype == "local_command" && e.content)
        if (auto name = utils::rename_name_from_content(*e.content)) rename_name = std::move(name);
      return;
    }
    if (type == "summary") {
      if (!summary) summary = e.summary;
      return;
    }
    if (type == "ai-title" || type == "custom-title") return take_title_line(type, e.ai_title, e.custom_title);
    if (is_ignored_type(type)) return;
    if ((!e.session_id && !e.timestamp) || e.is_meta == true) return;
    if (e.timestamp) {
      if (!first_ts) first_ts = e.timestamp;
      last_ts = e.timestamp;
    }
    if (!session_id && e.session_id) session_id = e.session_id;
    if (!entrypoint && e.entrypoint) entrypoint = e.entrypoint;
    const Json* content = e.message && e.message->content ? &*e.message->content : nullptr;
    if (!has_tool_use) {
      has_tool_use = e.tool_use || e.tool_use_result;
      if (!has_tool_use && type == "assistant" && content && content->is_array())
        for (const auto& block : *content)
          if (block.is_object() && block.contains("type") && block["type"] == "tool_use") {
            has_tool_use = true;
            break;
          }
    }
    if (!has_errors && e.tool_use_result && e.tool_use_result->is_object()) {
      auto it = e.tool_use_result->find("stderr");
      has_errors = it != e.tool_use_result->end() && it->is_string() && !it->get_ref<const std::string&>().empty();
    }
    if (type == "user" && content) {
      auto t = extract_user_text(*content);
      if (!first_user) {
        // Plain text has to be a real prompt to become first_user. A string that is just a
        // command-name tag around /clear yields /clear, which may become last_user but leaves
        // first_user open for a later line.
        if (!content->is_string() || is_meaningful_prompt(content->get_ref<const std::string&>())) first_user = t;
      }
      if (t) last_user = std::move(t);
    }
    if (type == "assistant" && content && !first_assistant) first_assistant = extract_assistant_text(*content);
    count(e.is_sidechain);
    // Checked after the line is counted, so the switch takes effect with the next line. An
    // assistant text is not waited for: if none came before, first_assistant stays empty.
    if (session_id && first_ts && (first_user || summary)) quick = true;
  }

  void line(std::string_view line) {
    if (utils::trim_unicode_whitespace(line).empty()) return;
    ++nonblank;
    // The 100th non-blank line can still be parsed in full, the 101st cannot.
    if (quick || nonblank > kFullParseLines)
      quick_line(line);
    else
      full_line(line);
  }
};

// Takes the first source that gives a name: the original path in the sessions index, the cwd seen
// in this pass, the name carried over from an earlier pass, then the folder's own name. A
// continuation has no cwd and so relies on the carried name.
std::string project_name_for(const fs::path& path, const PassState& st) {
  const fs::path parent = path.parent_path();
  if (auto original = utils::read_sessions_index_original_path(utils::path_to_string(parent)))
    if (auto name = utils::last_path_component(*original)) return *name;
  if (st.cwd)
    if (auto name = utils::last_path_component(*st.cwd)) return *name;
  if (st.project_name) return *st.project_name;
  const std::string folder = parent.filename().string();
  if (folder.empty() || utils::to_valid_utf8(folder) != folder) return utils::project_display_name("Unknown");
  return utils::project_display_name(folder);
}

// The continuation only makes sense from a line boundary of an unchanged
// prefix: the byte before the offset must be the line feed the earlier pass
// ended on.
bool resumable_at(int fd, std::uint64_t offset, std::uint64_t size) {
  // Offset 0 has no byte before it and would wrap below; one past the size means the file shrank.
  // An offset equal to the size is accepted: for 500 and 500 the byte at 499 is checked.
  if (offset == 0 || offset > size) return false;
  char c = 0;
  // pread leaves the file position alone, so a refused continuation still reads from the start.
  return ::pread(fd, &c, 1, static_cast<off_t>(offset - 1)) == 1 && c == '\n';
}

std::uint64_t now_nanos() {
  auto d = std::chrono::system_clock::now().time_since_epoch();
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns > 0 ? static_cast<std::uint64_t>(ns) : 0;
}

// The first `{"type":"text","text":...}` element of a content array for
// which `take` gives a preview.
template <class Take>
std::optional<std::string> first_text_block(const Json& content, Take take) {
  if (!content.is_array()) return std::nullopt;
  for (const auto& block : content) {
    if (!block.is_object()) continue;
    auto type = block.find("type");
    auto text = block.find("text");
    if (type == block.end() || text == block.end() || *type != "text" || !text->is_string()) continue;
    if (auto t = take(text->get_ref<const std::string&>())) return t;
  }
  return std::nullopt;
}

}  // namespace

// Counts and offset must come from the same entry, since the counts cover the lines before that
// offset. Without a row the message count stays 0, so list_project_sessions asks for a row first.
SessionResumeState resume_state_from(const CachedSessionMetadata& entry) {
  SessionResumeState r;
  if (entry.session) {
    const auto& s = *entry.session;
    r.last_message_time = s.last_message_time;
    r.actual_session_id = s.actual_session_id;
    r.first_message_time = s.first_message_time;
    r.summary = s.summary;
    r.entrypoint = s.entrypoint;
    r.project_name = s.project_name;
    r.message_count = s.message_count;
  }
  r.first_user_content = entry.first_user_content;
  r.last_user_content = entry.last_user_content;
  r.first_assistant_text = entry.first_assistant_text;
  r.rename_name = entry.rename_name;
  r.last_byte_offset = entry.last_byte_offset;
  r.sidechain_count = entry.sidechain_count;
  r.has_tool_use = entry.has_tool_use;
  r.has_errors = entry.has_errors;
  return r;
}

MetadataStamp read_file_stamp(const fs::path& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  MetadataStamp s;
  s.size = static_cast<std::uint64_t>(st.st_size);
  if (st.st_mtim.tv_sec >= 0) s.seconds = static_cast<std::uint64_t>(st.st_mtim.tv_sec);
  return s;
}

// cache_entry_for stores an unknown time as 0, so the test for a known one keeps an unreadable
// file from matching such an entry.
bool entry_is_fresh(const CachedSessionMetadata& entry, const MetadataStamp& stamp) {
  return stamp.seconds && *stamp.seconds == entry.modified_time && stamp.size == entry.file_size;
}

CachedSessionMetadata cache_entry_for(const std::optional<SessionFileMetadata>& meta, const MetadataStamp& stamp) {
  CachedSessionMetadata e;
  e.modified_time = stamp.seconds.value_or(0);
  e.file_size = stamp.size;
  // An entry without a session records that the file had no row at this time and size, which lets
  // the paged list skip it unread.
  if (!meta) return e;
  e.session = meta->session;
  e.last_byte_offset = meta->last_byte_offset;
  e.sidechain_count = meta->sidechain_count;
  e.has_tool_use = meta->has_tool_use;
  e.has_errors = meta->has_errors;
  e.first_user_content = meta->first_user_content;
  e.last_user_content = meta->last_user_content;
  e.first_assistant_text = meta->first_assistant_text;
  e.rename_name = meta->rename_name;
  return e;
}

SessionMetadataCache load_session_cache(const fs::path& project_folder) {
  auto text = utils::read_regular_file(project_folder / records::kSessionCacheFileName);
  if (!text) {
    SessionMetadataCache empty;
    empty.version = 0;
    return empty;
  }
  return records::usable_session_cache(*text);
}

bool save_session_cache(const fs::path& project_folder, const SessionMetadataCache& cache,
                        const std::vector<fs::path>& allowed_roots) {
  if (!project_folder.is_absolute()) return false;
  struct ::stat st {};
  if (::lstat(project_folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  auto canonical = utils::real_path(project_folder);
  if (!canonical) return false;
  bool allowed = false;
  for (const auto& root : allowed_roots) {
    // Roots are resolved too, so one reached through a link still compares equal with the
    // canonical folder. A root that does not resolve admits nothing.
    auto r = utils::real_path(root);
    if (r && utils::path_is_within(*canonical, *r)) allowed = true;
  }
  if (!allowed) return false;

  // Everything below goes through the checked folder's descriptor, so a
  // component swapped for a link after the check cannot redirect the write.
  utils::UniqueFd dir(::open(canonical->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) return false;
  const std::string text = records::session_metadata_cache_text(cache);
  const std::string target(records::kSessionCacheFileName);
  // A cache the next list rebuilds is not worth a sync.
  utils::ReplaceOptions options;
  options.new_mode = 0644;
  options.links = utils::LinkTarget::replace;
  options.sync = false;
  auto replacement = utils::Replacement::begin_in(std::move(dir), *canonical, target,
                                                  target + "." + std::to_string(now_nanos()) + ".tmp", options);
  return replacement && replacement->write(text) && replacement->commit();
}

SessionMetadataCache load_project_cache(SessionCaches& caches, const fs::path& project_folder) {
  // The key is the path's text, so loading and saving must use the same spelling. The double
  // dereference returns a copy, which the caller may change without touching the shared one.
  if (caches.caches_in_memory)
    if (auto kept = caches.memory_caches.get(utils::path_to_string(project_folder))) return **kept;
  return load_session_cache(project_folder);
}

void save_project_cache(SessionCaches& caches, const fs::path& project_folder, const SessionMetadataCache& cache,
                        const std::vector<fs::path>& allowed_roots) {
  if (!caches.caches_in_memory) {
    // The result is dropped: a cache that cannot be written costs a later list another pass, not
    // an error.
    save_session_cache(project_folder, cache, allowed_roots);
    return;
  }
  // About what an entry costs in memory, its texts and the map's node.
  constexpr std::size_t kEntryBytes = 1024;
  caches.memory_caches.put(utils::path_to_string(project_folder), std::make_shared<const SessionMetadataCache>(cache),
                           cache.entries.size() * kEntryBytes);
}

std::optional<SessionFileMetadata> classify_session_file(const fs::path& path,
                                                         const std::optional<SessionResumeState>& resume) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return std::nullopt;
  struct ::stat st {};
  const bool have_meta = ::fstat(fd->get(), &st) == 0;
  const std::uint64_t size = have_meta ? static_cast<std::uint64_t>(st.st_size) : 0;
  const std::string last_modified =
      have_meta ? utils::format_rfc3339(st.st_mtim.tv_sec, static_cast<std::uint32_t>(st.st_mtim.tv_nsec))
                : utils::now_rfc3339();
  const std::string path_text = utils::path_to_string(path);

  PassState state;
  std::uint64_t start = 0;
  // The saved counts are used just when reading really goes on from the offset. Otherwise the
  // state stays empty and the file is read from 0, since old counts plus a whole read would count
  // messages twice.
  if (resume && have_meta && resumable_at(fd->get(), resume->last_byte_offset, size)) {
    start = resume->last_byte_offset;
    if (::lseek(fd->get(), static_cast<off_t>(start), SEEK_SET) < 0) return std::nullopt;
    state.start_from(*resume);
  }
  // Without metadata the size is unknown: read to the end, claim no bytes.
  const std::uint64_t limit = have_meta ? size - start : UINT64_MAX;
  // Hands the descriptor over, so fd must not be used below. With size 5000 and start 4200 the
  // reader may take 800 bytes; lines appended meanwhile are left for a later pass.
  utils::LenientLines lines(std::move(fd).value(), 64 * 1024, limit);
  while (auto line = lines.next()) state.line(*line);

  // The count includes messages carried over, so a continuation that adds none still gives a row.
  if (state.messages == 0) return std::nullopt;

  SessionFileMetadata out;
  auto& row = out.session;
  row.session_id = path_text;
  row.file_path = path_text;
  row.actual_session_id = state.session_id.value_or("unknown-session");
  row.project_name = project_name_for(path, state);
  row.message_count = state.messages;
  row.first_message_time = state.first_ts ? *state.first_ts : utils::now_rfc3339();
  row.last_message_time = state.last_ts ? *state.last_ts : utils::now_rfc3339();
  row.last_modified = last_modified;
  row.has_tool_use = state.has_tool_use;
  row.has_errors = state.has_errors;
  // The first title present wins. A rename is shown even if there is a summary, and first_user
  // serves when rename, ai title and summary are all missing.
  for (const auto* title : {&state.rename_name, &state.ai_title, &state.summary, &state.first_user,
                            &state.first_assistant, &state.last_user})
    if (*title) {
      row.summary = **title;
      break;
    }
  row.is_renamed = state.rename_name.has_value();
  row.entrypoint = state.entrypoint;

  // These moves empty the state's texts, so they must follow the title choice and is_renamed.
  out.first_user_content = std::move(state.first_user);
  out.last_user_content = std::move(state.last_user);
  out.first_assistant_text = std::move(state.first_assistant);
  out.rename_name = std::move(state.rename_name);
  out.sidechain_count = state.sidechains;
  // This is the size seen at the start, even if the last line was cut short there. resumable_at
  // then finds no line feed before the offset, and the next pass reads the whole file.
  out.last_byte_offset = size;
  out.has_tool_use = state.has_tool_use;
  out.has_errors = state.has_errors;
  return out;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> session_file_stamp(const fs::path& path) {
  struct ::stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_mtim.tv_sec < 0) return std::nullopt;
  return std::pair{static_cast<std::uint64_t>(st.st_mtim.tv_sec), static_cast<std::uint64_t>(st.st_size)};
}

std::optional<std::int64_t> parse_rfc3339_seconds(std::string_view text) {
  auto instant = utils::parse_rfc3339(text);
  if (!instant) return std::nullopt;
  return instant->seconds;
}

// Parsed seconds are used rather than text, so times written with different zone offsets still
// order by instant.
std::int64_t session_recency_key(const QuorelSession& row) {
  if (auto s = parse_rfc3339_seconds(row.last_message_time)) return *s;
  if (auto s = parse_rfc3339_seconds(row.last_modified)) return *s;
  return 0;
}

std::string truncate_preview(std::string_view text) { return providers::kit::cut_chars(text, kPreviewChars); }

bool is_meaningful_prompt(std::string_view text) {
  auto t = utils::trim_unicode_whitespace(text);
  if (t.empty() || t.starts_with('<')) return false;
  for (std::string_view p : {"Session Cleared", "session cleared", "Caveat:", "Tool execution"})
    if (t.starts_with(p)) return false;
  return true;
}

std::optional<std::string> extract_user_text(const Json& content) {
  if (content.is_string()) {
    const auto& s = content.get_ref<const std::string&>();
    if (is_meaningful_prompt(s)) return truncate_preview(s);
    // Gives the trimmed text between two tags as a view into s, so it must not outlive content. A
    // missing tag or a blank inside gives no piece.
    auto piece = [&](std::string_view open, std::string_view close) -> std::optional<std::string_view> {
      auto a = s.find(open);
      if (a == std::string::npos) return std::nullopt;
      std::string_view after = std::string_view(s).substr(a + open.size());
      auto b = after.find(close);
      if (b == std::string_view::npos) return std::nullopt;
      auto inner = utils::trim_unicode_whitespace(after.substr(0, b));
      if (inner.empty()) return std::nullopt;
      return inner;
    };
    auto name = piece("<command-name>", "</command-name>");
    auto args = piece("<command-args>", "</command-args>");
    if (!name && !args) return std::nullopt;
    // A name /review with arguments src gives "/review src"; arguments alone come without a
    // leading space.
    std::string joined = name ? std::string(*name) : std::string();
    if (args) joined += (name ? " " : "") + std::string(*args);
    return truncate_preview(joined);
  }
  return first_text_block(content, [](const std::string& s) -> std::optional<std::string> {
    if (is_meaningful_prompt(s)) return truncate_preview(s);
    return std::nullopt;
  });
}

std::optional<std::string> extract_assistant_text(const Json& content) {
  auto long_enough = [](const std::string& s) -> std::optional<std::string> {
    auto t = utils::trim_unicode_whitespace(s);
    // The length is in bytes after trimming: "Done." with 5 is passed over, as is a text of
    // exactly 10, and 11 is enough.
    if (t.size() > 10) return truncate_preview(t);
    return std::nullopt;
  };
  if (content.is_string()) return long_enough(content.get_ref<const std::string&>());
  return first_text_block(content, long_enough);
}

}  // namespace lorevane::providers::quorel
