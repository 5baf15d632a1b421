/*
 * Renames a session by editing its log of JSON lines. The path is first checked against the
 * allowed roots, which yields a record with the file's device and inode; later opens compare
 * against that record and refuse a file that was swapped in between. A title that is not blank is
 * appended as new entries, leaving the old lines alone. A blank title resets: earlier rename
 * entries are taken out, or a leading "[tag]" is cut from the first prompt, and the whole log is
 * replaced through a temporary file. Both ways read and scan the log first and make the search
 * cache forget it after writing.
 */
#include "providers/quorel/rename.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include <fmt/format.h>

#include "providers/quorel/folders.hpp"
#include "providers/quorel/projects.hpp"
#include "providers/quorel/session_caches.hpp"
#include "providers/quorel/session_ids.hpp"
#include "platform/known_folders.hpp"
#include "records/message.hpp"
#include "utils/fs.hpp"
#include "utils/json_parse.hpp"
#include "utils/line_readers.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;

// Three kinds have a fixed text and ignore `detail`. The switch has no default, so a compiler can
// warn when a new kind is added without a text.
std::string rename_error_text(RenameError kind, std::string_view detail) {
  switch (kind) {
    case RenameError::SessionNotFound: return fmt::format("Session file not found: {}", detail);
    case RenameError::PermissionDenied: return fmt::format("Permission denied: {}", detail);
    case RenameError::InvalidSessionPath: return fmt::format("Invalid session path: {}", detail);
    case RenameError::InvalidJson: return fmt::format("Invalid JSON format: {}", detail);
    case RenameError::Io: return fmt::format("I/O error: {}", detail);
    case RenameError::EmptyFile: return "Session file is empty";
    case RenameError::NoUserMessage: return "No user message found in session";
    case RenameError::UnsupportedContent: return "Message content format not supported (array content)";
    case RenameError::InvalidTitle: return fmt::format("Invalid title: {}", detail);
  }
  return {};
}

namespace {

Error denied(std::string_view rule) { return rename_error(RenameError::PermissionDenied, rule); }
Error io_failure(int err) { return rename_error(RenameError::Io, utils::io_error(err).message); }
// Stands for two cases: the opened file is not the one that was checked, and a reset that found
// the log changed on each of its attempts.
Error changed_meanwhile() { return rename_error(RenameError::Io, "session file changed during rewrite"); }

// The parts of a path that name something: repeated separators and "." parts
// do not count.
std::vector<std::string> path_parts(const fs::path& path) {
  // `/a//./b/` gives "/", "a" and "b". A ".." is kept as a part, so callers that must not climb
  // have to refuse it themselves.
  std::vector<std::string> parts;
  for (const auto& part : path) {
    const std::string& s = part.native();
    if (s.empty() || s == ".") continue;
    parts.push_back(s);
  }
  return parts;
}

}  // namespace

void add_session_root(std::vector<fs::path>& roots, const fs::path& folder) {
  struct ::stat st {};
  // A folder that is itself a link is left out. If lstat fails, for instance because the folder
  // does not exist, it is still added; a path below it then fails later in the check.
  if (::lstat(folder.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return;
  auto parts = path_parts(folder);
  // Compared by parts, so `/h/.quorel` and `/h/.quorel/` count as one root and the first spelling
  // stays.
  for (const auto& r : roots)
    if (path_parts(r) == parts) return;
  roots.push_back(folder);
}

// The order is the home folder, the extra folders, then the configured one. It matters because the
// path check settles on the first root that holds the path.
std::vector<fs::path> rename_roots(const ReaderContext& ctx, const std::vector<std::string>& saved_custom_folders) {
  std::vector<fs::path> roots;
  if (ctx.home) add_session_root(roots, *ctx.home / ".quorel");
  for (const auto& c : saved_custom_folders)
    if (utils::validate_custom_quorel_path(fs::path(c))) add_session_root(roots, fs::path(c));
  // Trimmed, "~" expanded and screened like an extra folder.
  if (auto configured = config_folder(ctx)) add_session_root(roots, fs::path(*configured));
  return roots;
}

// Checks the text before the disk, so a path outside the roots is refused without being looked up.
// From the project folder on, the path is walked one part at a time with lstat, since a single
// stat of the whole path would follow links unnoticed.
Result<CheckedSessionLog> validate_quorel_session_path(std::string_view text, const std::vector<fs::path>& roots) {
  // A NUL byte would end the C string early, and the system calls would then see another path than
  // the one checked here.
  if (auto nul = utils::nul_refusal(text, "File path")) return denied(*nul);
  const fs::path path{std::string(text)};
  if (!path.is_absolute()) return denied("File path must be absolute");
  const std::string stem = utils::path_to_string(path.filename().stem());
  // A path that ends in a separator has an empty filename.
  if (path.filename().empty() || stem.empty()) return denied("Invalid filename");
  if (!is_plain_session_id(stem))
    return denied("Filename must contain only alphanumeric characters, underscores, and hyphens");
  if (path.extension() != ".jsonl") return denied("Session file must have a .jsonl extension");

  // The first root whose projects folder holds the path, part by part and
  // case-sensitively: on this system two spellings are two folders.
  const auto parts = path_parts(path);
  std::optional<fs::path> projects;
  std::vector<std::string> rest;
  for (const auto& root : roots) {
    fs::path candidate = utils::strip_verbatim_prefix(root / "projects");
    auto prefix = path_parts(candidate);
    // The strict size test leaves at least one part for `rest` and keeps std::equal from reading
    // past the end of `parts`. With root `/h/.quorel`, the path `/h/.quorel/projects/app/s.jsonl`
    // leaves "app" and "s.jsonl", while `/h/.quorel/projects2/app/s.jsonl` does not match, as it
    // could with a plain text prefix.
    if (prefix.size() < parts.size() && std::equal(prefix.begin(), prefix.end(), parts.begin())) {
      projects = candidate;
      rest.assign(parts.begin() + static_cast<std::ptrdiff_t>(prefix.size()), parts.end());
      break;
    }
  }
  if (!projects)
    return denied(
        "File path must be within the projects/ folder of ~/.quorel or a registered custom Quorel directory");
  // At least a project folder and a file are needed. The parts were compared without resolving
  // "..", so one left here could lead back out of the folder.
  if (rest.size() < 2 || std::any_of(rest.begin(), rest.end(), [](const std::string& p) { return p == ".."; }))
    return denied("Invalid session path under projects/");

  struct ::stat st {};
  // A failing lstat is not reported here; the lookup of the project folder just below fails as
  // well and gives the system's error.
  if (::lstat(projects->c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return denied("projects/ must not be a symlink");

  fs::path walked = *projects / rest.front();
  if (::lstat(walked.c_str(), &st) != 0) return io_failure(errno);
  // The project folder is the one level where a link is accepted, provided that it resolves to a
  // directory. Where it leads is checked further down with the real paths.
  if (S_ISLNK(st.st_mode)) {
    struct ::stat target {};
    if (::stat(walked.c_str(), &target) != 0 || !S_ISDIR(target.st_mode))
      return denied("Project directory symlink does not resolve to a directory");
  } else if (!S_ISDIR(st.st_mode)) {
    return denied("Project path is not a directory");
  }
  // Runs at least once, because `rest` has two or more parts. Afterwards `st` describes the last
  // part, the log itself, and the checks and the result below depend on that.
  for (std::size_t i = 1; i < rest.size(); ++i) {
    walked /= rest[i];
    if (::lstat(walked.c_str(), &st) != 0) return io_failure(errno);
    if (S_ISLNK(st.st_mode)) return denied("Symlinks are not allowed below the project directory");
  }
  if (!S_ISREG(st.st_mode)) return denied("Session path is not a regular file");

  // A linked project folder may only lead to another folder of projects/.
  auto real_projects = utils::real_path(*projects);
  auto real_file = utils::real_path(walked);
  if (!real_projects || !real_file || !utils::path_is_within(*real_file, *real_projects))
    return denied("Project directory symlink leads outside projects/");
  // Device and inode come from the lstat of the log, so the opening code can tell whether it got
  // this very file.
  return CheckedSessionLog{walked, *projects, st.st_dev, st.st_ino};
}

// ---------------------------------------------------------------------------
// Lines and their titles
// ---------------------------------------------------------------------------

Result<std::vector<std::string>> split_session_lines(std::string_view bytes) {
  // Checked before anything is split, because a reset writes the lines back and the entries are
  // built from texts found in them.
  if (!utils::is_valid_utf8(bytes)) return rename_error(RenameError::Io, "session file is not valid UTF-8");
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\nb\n" gives "a" and "b": a final newline adds no empty line, while an empty line in the
  // middle is kept as one.
  while (start < bytes.size()) {
    std::size_t lf = bytes.find('\n', start);
    std::size_t end = lf == std::string_view::npos ? bytes.size() : lf;
    std::string_view line = bytes.substr(start, end - start);
    // A carriage return counts as part of the line ending only before a newline; on an unfinished
    // last line it stays.
    if (lf != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    lines.emplace_back(line);
    start = lf == std::string_view::npos ? bytes.size() : lf + 1;
  }
  // Only a file of zero bytes gets here without lines; a lone newline already counts as one empty
  // line.
  if (lines.empty()) return rename_error(RenameError::EmptyFile);
  return lines;
}

namespace {

// A line whose numbers the writer below would not give back as written is
// left as it stands.
std::optional<SortedJson> parse_line(std::string_view line) {
  SortedJson v;
  // The parser's return value is true on failure, so either condition means the line is not to be
  // interpreted.
  if (utils::json_parse::parse(line, v) || utils::json_parse::holds_number_text(v)) return std::nullopt;
  return v;
}

// Null for a missing key and also for a value that is no object, so callers can ask without
// testing first. The pointer leads into `v` and is good only while `v` lives unchanged.
const SortedJson* member(const SortedJson& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::optional<std::string> string_member(const SortedJson& v, const char* key) {
  const SortedJson* m = member(v, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

bool member_is(const SortedJson& v, const char* key, std::string_view want) {
  const SortedJson* m = member(v, key);
  return m && m->is_string() && m->get_ref<const std::string&>() == want;
}

// Type and subtype must both match before the text is looked at; a prompt that merely quotes a
// rename message is therefore not taken for one.
std::optional<std::string> rename_notice_title(const SortedJson& line) {
  if (!member_is(line, "type", "system") || !member_is(line, "subtype", "local_command")) return std::nullopt;
  const SortedJson* content = member(line, "content");
  if (!content || !content->is_string()) return std::nullopt;
  return utils::rename_name_from_text(content->get_ref<const std::string&>());
}

// Trimmed, with a blank title counting as none. `plan_reset` compares this result with the
// previous title, which was read through this same function, so both sides are trimmed alike.
std::optional<std::string> custom_title(const SortedJson& line) {
  if (!member_is(line, "type", "custom-title")) return std::nullopt;
  auto title = string_member(line, "customTitle");
  if (!title) return std::nullopt;
  std::string trimmed(utils::trim_unicode_whitespace(*title));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

bool non_empty(const std::optional<std::string>& s) { return s && !s->empty(); }

// The latest title found wins over the first prompt, which serves as the title of a session never
// renamed.
Result<std::string> effective_previous_title(const SessionLogContext& c) {
  if (c.previous_title) return *c.previous_title;
  if (non_empty(c.first_user_text)) return *c.first_user_text;
  return rename_error(RenameError::NoUserMessage);
}

// Without an indent argument the value comes out as one line, as the log needs, with newlines
// inside texts escaped. It throws on text that is not valid UTF-8, which is why callers wrap it in
// a try.
std::string dump_sorted(const SortedJson& v) { return v.dump(); }

}  // namespace

// No line can be both forms, since one needs the type "system" and the other "custom-title".
std::optional<std::string> find_previous_title(const SortedJson& line) {
  if (auto t = rename_notice_title(line)) return t;
  return custom_title(line);
}

// Only a boolean true in `isMeta` rules a line out; a missing value, false or the text "true" does
// not.
bool is_user_line(const SortedJson& line) {
  if (!member_is(line, "type", "user")) return false;
  const SortedJson* meta = member(line, "isMeta");
  return !(meta && meta->is_boolean() && meta->get<bool>());
}

// The text may be the message itself, its `content`, or the first text block in a `content` array.
// An array without such a block, say with images only, gives none.
std::optional<std::string> message_text(const SortedJson& line) {
  const SortedJson* message = member(line, "message");
  if (!message) return std::nullopt;
  if (message->is_string()) return message->get<std::string>();
  const SortedJson* content = member(*message, "content");
  if (!content) return std::nullopt;
  if (content->is_string()) return content->get<std::string>();
  if (!content->is_array()) return std::nullopt;
  for (const auto& block : *content)
    if (member_is(block, "type", "text"))
      if (auto text = string_member(block, "text")) return text;
  return std::nullopt;
}

// Takes the same three shapes as `message_text` and edits the line in place. On false nothing was
// changed.
bool replace_first_user_text(SortedJson& line, std::string_view text) {
  if (!line.is_object()) return false;
  auto it = line.find("message");
  if (it == line.end()) return false;
  SortedJson& message = *it;
  if (message.is_string()) {
    message = std::string(text);
    return true;
  }
  if (!message.is_object()) return false;
  auto content = message.find("content");
  if (content == message.end()) return false;
  if (content->is_string()) {
    *content = std::string(text);
    return true;
  }
  if (!content->is_array()) return false;
  for (auto& block : *content)
    if (member_is(block, "type", "text")) {
      block["text"] = std::string(text);
      return true;
    }
  return false;
}

// "[fix]  Add tests " becomes "Add tests ". Only the first bracket goes, so "[a][b] c" becomes
// "[b] c", and a text without a closing bracket is returned whole.
std::string strip_title_prefix(std::string_view text) {
  if (!text.starts_with('[')) return std::string(text);
  auto close = text.find(']');
  if (close == std::string_view::npos) return std::string(text);
  std::string_view rest = text.substr(close + 1);
  // Leading white space only: trim both ends of the rest and put back what
  // trailed.
  std::string_view trimmed = utils::trim_unicode_whitespace(rest);
  if (trimmed.empty()) return {};
  // The trimmed view points into `rest`, so the distance between their starts is the length of the
  // leading white space: 2 for "  Add tests ", and the copy from there keeps the trailing space.
  return std::string(rest.substr(static_cast<std::size_t>(trimmed.data() - rest.data())));
}

// For the single fields and the title the last line that has a value wins, while the prompt is
// taken from the first user line with text. Lines that cannot be parsed are passed over, so one
// damaged line does not block a rename.
Result<SessionLogContext> scan_session_context(const std::vector<std::string>& lines, const fs::path& path) {
  SessionLogContext c;
  for (const auto& text : lines) {
    auto line = parse_line(text);
    if (!line) continue;
    auto take = [&](const char* key, std::optional<std::string>& field) {
      // A line without the key, or with a value that is no text, leaves the earlier value
      // standing.
      if (auto v = string_member(*line, key)) field = std::move(v);
    };
    take("uuid", c.last_uuid);
    take("sessionId", c.session_id);
    take("cwd", c.cwd);
    take("entrypoint", c.entrypoint);
    take("userType", c.user_type);
    take("version", c.version);
    take("gitBranch", c.git_branch);
    if (auto title = find_previous_title(*line)) c.previous_title = std::move(title);
    if (!non_empty(c.first_user_text) && is_user_line(*line)) c.first_user_text = message_text(*line);
  }
  if (!c.session_id) {
    // The file name stands in for a missing session id. It ends up inside a JSON entry, so a name
    // that is not UTF-8 is not used.
    std::string stem = path.stem().native();
    if (utils::is_valid_utf8(stem)) c.session_id = std::move(stem);
  }
  // Demanded even when a title was found: a log without a prompt cannot be renamed.
  if (!non_empty(c.first_user_text)) return rename_error(RenameError::NoUserMessage);
  return c;
}

// Type, subtype and the wording of `content` have to stay in line with what `rename_notice_title`
// looks for, or a later reset would not recognise the entry. Values the log never gave are left
// out, except for the two with a default and the parent, which is written as null.
std::string build_rename_entry(const SessionLogContext& c, std::string_view title, std::string_view timestamp,
                               std::string_view uuid) {
  SortedJson e = SortedJson::object();
  e["content"] = fmt::format("<local-command-stdout>Session renamed to: {}</local-command-stdout>", title);
  if (c.cwd) e["cwd"] = *c.cwd;
  e["entrypoint"] = c.entrypoint.value_or("cli");
  if (c.git_branch) e["gitBranch"] = *c.git_branch;
  e["isMeta"] = false;
  e["isSidechain"] = false;
  e["level"] = "info";
  // Links the entry to the last line that carried a uuid. Both branches are wrapped because the
  // conditional needs one common type.
  e["parentUuid"] = c.last_uuid ? SortedJson(*c.last_uuid) : SortedJson(nullptr);
  if (c.session_id) e["sessionId"] = *c.session_id;
  e["subtype"] = "local_command";
  e["timestamp"] = std::string(timestamp);
  e["type"] = "system";
  e["userType"] = c.user_type.value_or("external");
  e["uuid"] = std::string(uuid);
  if (c.version) e["version"] = *c.version;
  return dump_sorted(e);
}

// The counterpart of `custom_title`, which reads this type and key back.
std::string build_custom_title_entry(std::string_view session_id, std::string_view title) {
  SortedJson e = SortedJson::object();
  e["customTitle"] = std::string(title);
  e["sessionId"] = std::string(session_id);
  e["type"] = "custom-title";
  return dump_sorted(e);
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------
namespace {

using utils::UniqueFd;

// Device and inode together identify a file whatever its name, so a log replaced under the same
// path is noticed.
bool same_file(const struct ::stat& st, const CheckedSessionLog& log) {
  return S_ISREG(st.st_mode) && st.st_dev == log.device && st.st_ino == log.inode;
}

// Compared down to the nanosecond, because a rewrite of equal length would not show in the size.
bool same_time(const struct ::stat& a, const struct ::stat& b) {
  return a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// The log the check met, opened without following a link, and its bytes.
struct OpenedLog {
  // Kept open after reading: once the log is replaced, this handle is the only way left to reach
  // the old file here.
  UniqueFd fd;
  struct ::stat st {};
  std::string bytes;
};

Result<OpenedLog> open_log(const CheckedSessionLog& log) {
  OpenedLog out;
  // O_NOFOLLOW makes the open fail if the log became a link after the check, and O_NONBLOCK keeps
  // it from hanging if a pipe took its place.
  out.fd = UniqueFd(::open(log.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!out.fd) return io_failure(errno);
  // Asked of the handle and before reading, so it describes the file really opened, and a write
  // during the read shows up later as a changed time or size.
  if (::fstat(out.fd.get(), &out.st) != 0) return io_failure(errno);
  if (!same_file(out.st, log)) return changed_meanwhile();
  auto bytes = utils::read_to_end(out.fd);
  if (!bytes) return rename_error(RenameError::Io, bytes.message());
  out.bytes = std::move(bytes).value();
  return out;
}

std::string now_timestamp() {
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return utils::format_iso_timestamp(ms.count());
}

// Reads the log only to learn the previous title and the values to repeat in the new entries; the
// existing bytes are never rewritten.
Result<SessionRenameResult> append_rename(SearchCache& search, const CheckedSessionLog& log,
                                          std::string_view path_as_sent, const std::string& title) {
  LRV_TRY_ASSIGN(auto opened, open_log(log));
  LRV_TRY_ASSIGN(auto lines, split_session_lines(opened.bytes));
  LRV_TRY_ASSIGN(auto context, scan_session_context(lines, log.path));
  LRV_TRY_ASSIGN(auto previous, effective_previous_title(context));

  std::string entries;
  try {
    entries = build_rename_entry(context, title, now_timestamp(), records::new_uuid_v4()) + "\n";
    // The second entry needs a session id. Both go into one block, so they are written together.
    if (context.session_id) entries += build_custom_title_entry(*context.session_id, title) + "\n";
  } catch (const std::exception& e) {
    return rename_error(RenameError::InvalidJson, e.what());
  }

  // With O_APPEND the write lands at the end the file has at that moment, so lines added since the
  // log was read are not overwritten.
  UniqueFd out(::open(log.path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!out) return io_failure(errno);
  struct ::stat st {};
  if (::fstat(out.get(), &st) != 0) return io_failure(errno);
  // The name may have come to mean another file between the two opens, and then the entries would
  // go to a log that was not checked.
  if (!same_file(st, log)) return changed_meanwhile();
  // The entries start a line of their own, however the log ends now.
  if (st.st_size > 0) {
    // The reading handle is the same file; the appending one cannot read.
    char last = 0;
    ssize_t n = ::pread(opened.fd.get(), &last, 1, st.st_size - 1);
    if (n < 0) return io_failure(errno);
    // A log ending in "}" gets a newline first; one that already ends in a newline gets none,
    // which avoids an empty line.
    if (n == 1 && last != '\n') entries.insert(entries.begin(), '\n');
  }
  // A short append would leave a fragment the assistant's next line fuses
  // onto: the block lands whole or not at all.
  if (auto w = utils::append_whole_block(out.get(), entries); !w) return rename_error(RenameError::Io, w.message());
  if (::fsync(out.get()) != 0) return io_failure(errno);
  // Dropped only after the data has reached the disk, and under the path as the page sent it, not
  // the checked one.
  search.forget_file(path_as_sent);
  return SessionRenameResult{true, std::move(previous), title, std::string(path_as_sent)};
}

// What a reset leaves: the kept lines, the new title, whether to write.
struct ResetPlan {
  std::vector<std::string> lines;
  std::string new_title;
  bool write = false;
};

// Works on memory alone: drops rename entries, finds the prompt among what is left, and decides
// whether the file needs writing at all.
Result<ResetPlan> plan_reset(std::vector<std::string> lines, const std::string& previous) {
  ResetPlan plan;
  bool dropped = false;
  for (auto& text : lines) {
    // A line that does not parse falls through and is kept as it stands.
    if (auto line = parse_line(text)) {
      if (rename_notice_title(*line)) {
        dropped = true;
        continue;
      }
      // Rename notices go whatever title they carry, but a custom title only if it equals the
      // previous one.
      if (auto t = custom_title(*line); t && *t == previous) {
        dropped = true;
        continue;
      }
    }
    plan.lines.push_back(std::move(text));
  }
  std::optional<std::size_t> index;
  std::optional<SortedJson> user;
  std::string text;
  // Searches the kept lines, not the original ones, because `index` is used below to overwrite an
  // entry of `plan.lines`.
  for (std::size_t i = 0; i < plan.lines.size() && !index; ++i) {
    auto line = parse_line(plan.lines[i]);
    if (!line || !is_user_line(*line)) continue;
    auto t = message_text(*line);
    if (!non_empty(t)) continue;
    index = i;
    user = std::move(line);
    text = std::move(*t);
  }
  if (!index) return rename_error(RenameError::NoUserMessage);
  // Taking the rename entries out brings the prompt back as the title; only
  // a log never renamed loses its "[tag]".
  plan.new_title = dropped ? text : strip_title_prefix(text);
  plan.write = dropped;
  // Only here is a line rebuilt from its JSON; the others go back with the text they had.
  if (plan.new_title != text) {
    if (!replace_first_user_text(*user, plan.new_title)) return rename_error(RenameError::UnsupportedContent);
    try {
      plan.lines[*index] = dump_sorted(*user);
    } catch (const std::exception& e) {
      return rename_error(RenameError::InvalidJson, e.what());
    }
    plan.write = true;
  }
  return plan;
}

// `s.jsonl` becomes `s.jsonl.<nanoseconds>.tmp`. The ending differs from "jsonl", so `classify`
// does not take the temporary file for a session log. A clock set before 1970 counts as 0.
fs::path temp_path_for(const fs::path& log) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch());
  long long stamp = std::max<long long>(0, ns.count());
  return fs::path(log.native() + "." + std::to_string(stamp) + ".tmp");
}

// Bytes that reached the old file after `*copied` (a writer that opened it
// before the replace) are carried over to the end of the new one.
void carry_late_lines(const OpenedLog& old, const fs::path& path, off_t* copied) {
  struct ::stat st {};
  // `*copied` is the offset in the old file up to which the new log has its content. With 100
  // copied and the old file grown to 130, the last 30 bytes are carried over and the offset
  // becomes 130.
  if (::fstat(old.fd.get(), &st) != 0 || st.st_size <= *copied) return;
  std::string tail(static_cast<std::size_t>(st.st_size - *copied), '\0');
  ssize_t n = ::pread(old.fd.get(), tail.data(), tail.size(), *copied);
  if (n <= 0) return;
  // The read may return less than asked for; the offset then moves by that much only, and a later
  // call picks up the remainder.
  tail.resize(static_cast<std::size_t>(n));
  UniqueFd out(::open(path.c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  // A failure is not reported, as the title is already changed by then. The offset stays, so the
  // next call tries the same bytes again.
  if (!out || !utils::write_whole_fd(out.get(), tail)) return;
  ::fsync(out.get());
  *copied += n;
}

// Each attempt opens, reads and plans afresh, since the prompt and the rename entries may differ
// in a log that has grown.
Result<SessionRenameResult> reset_title(SearchCache& search, const CheckedSessionLog& log,
                                        std::string_view path_as_sent) {
  constexpr int kTries = 3;
  for (int attempt = 0; attempt < kTries; ++attempt) {
    LRV_TRY_ASSIGN(auto opened, open_log(log));
    LRV_TRY_ASSIGN(auto lines, split_session_lines(opened.bytes));
    LRV_TRY_ASSIGN(auto context, scan_session_context(lines, log.path));
    LRV_TRY_ASSIGN(auto previous, effective_previous_title(context));
    LRV_TRY_ASSIGN(auto plan, plan_reset(std::move(lines), previous));
    SessionRenameResult result{true, previous, plan.new_title, std::string(path_as_sent)};
    // Nothing to take out or cut: the log is not touched and the cached search data stays valid.
    if (!plan.write) return result;

    std::string content;
    // Each line gets a plain newline, so the new log ends in one and former "\r\n" endings become
    // "\n".
    for (const auto& line : plan.lines) {
      content += line;
      content += '\n';
    }
    // The new log keeps the mode and owner of the one it replaces.
    auto replacement = utils::Replacement::begin(log.path, temp_path_for(log.path).filename().native());
    if (!replacement) return rename_error(RenameError::Io, replacement.error());
    if (auto w = replacement->write(content); !w) return rename_error(RenameError::Io, w.error());
    // Lines the assistant appended while we worked would be lost by the
    // replace: start over from the grown log instead.
    struct ::stat now {}, entry {};
    // Size and time are asked of the open handle, and the name is looked up separately: the handle
    // alone would not show that the path now leads to another file. In that case the next attempt
    // fails in `open_log`.
    if (::fstat(opened.fd.get(), &now) != 0 || ::lstat(log.path.c_str(), &entry) != 0 ||
        now.st_size != static_cast<off_t>(opened.bytes.size()) || !same_time(now, opened.st) ||
        !same_file(entry, log))
      continue;
    // From here on the path leads to a new file, so `log` no longer describes it; another rename
    // needs a fresh path check.
    if (auto r = replacement->commit(); !r) return rename_error(RenameError::Io, r.error());
    // A writer that opened the log just before the replace writes into the
    // old file: look once at once and once after it had a moment to finish.
    off_t copied = static_cast<off_t>(opened.bytes.size());
    carry_late_lines(opened, log.path, &copied);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    carry_late_lines(opened, log.path, &copied);
    search.forget_file(path_as_sent);
    return result;
  }
  return changed_meanwhile();
}

}  // namespace

Result<SessionRenameResult> rewrite_session_title(SessionCaches& caches, const CheckedSessionLog& log,
                                                  std::string_view path_as_sent, std::string_view title) {
  // Trimming comes first and decides the way: a title of spaces only is a reset, "abc\n" passes as
  // "abc", and "a\nb" is refused because of the newline inside.
  const std::string trimmed(utils::trim_unicode_whitespace(title));
  if (trimmed.empty()) return reset_title(caches.search, log, path_as_sent);
  if (trimmed.find_first_of("\r\n") != std::string::npos)
    return rename_error(RenameError::InvalidTitle, "Title cannot contain newline characters");
  return append_rename(caches.search, log, path_as_sent, trimmed);
}

Result<SessionRenameResult> rename_primary_log(const ReaderContext& ctx, std::string_view path, std::string_view title) {
  // The roots are put together anew on each call, so a change to the extra folders in the context
  // counts at the next rename.
  LRV_TRY_ASSIGN(auto log, validate_quorel_session_path(path, rename_roots(ctx, ctx.custom_folders)));
  return rewrite_session_title(ctx.cache().get<SessionCaches>(), log, path, title);
}

}  // namespace lorevane::providers::quorel
