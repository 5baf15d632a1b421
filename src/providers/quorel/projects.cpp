/*
 * Builds the list of projects in a Quorel folder and checks which folders may be scanned for it.
 * Each entry under `projects` becomes at most one row: its session files are stat'ed for times and
 * sizes, and a few leading lines are read to learn the working directory the project stands for.
 * Message counts are estimated from file sizes, so a listing does not parse whole logs. Folders
 * reached by several names are listed once, and the rows come out newest first.
 */
#include "providers/quorel/projects.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <set>

#include "platform/known_folders.hpp"
#include "providers/quorel/folders.hpp"
#include "records/log_views.hpp"
#include "utils/fs.hpp"
#include "platform/git.hpp"
#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"
#include "utils/time_format.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;

namespace {

bool followed_stat(const fs::path& p, struct stat& st) { return ::stat(p.c_str(), &st) == 0; }
// Looks at the path itself, not at what it leads to; a path that cannot be examined counts as no
// link.
bool is_link(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// The last component of a path, as a path's own file name is meant: trailing
// separators and "." steps do not count; none after "..".
std::optional<std::string> last_component(const fs::path& p) {
  // "/a/b/./" gives "b" and "/a/../b" gives "b", while "/a/.." and "/" give nothing.
  std::optional<std::string> last;
  for (const auto& part : p) {
    const auto& s = part.native();
    if (s.empty() || s == "." || s == "/") continue;
    last = s;
  }
  if (last && *last == "..") return std::nullopt;
  return last;
}

// A modification time with nanoseconds, ordered.
struct FileTime {
  // The defaulted comparison goes by declaration order, so seconds must stay ahead of nanoseconds.
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  auto operator<=>(const FileTime&) const = default;
};
FileTime mtime_of(const struct stat& st) { return {st.st_mtim.tv_sec, st.st_mtim.tv_nsec}; }

// The newest working directory found so far; `cwd` means something only once `time` is set.
struct CwdSlot {
  std::optional<FileTime> time;
  std::string cwd;
};

constexpr std::size_t kCwdBuffer = 8192;
constexpr int kCwdLines = 100;

// The first non-blank `cwd` among the first 100 non-empty lines. A line that
// is not UTF-8, or a read error, ends the search with nothing.
std::optional<std::string> read_first_cwd(const fs::path& file) {
  auto fd = utils::open_regular_file(file);
  if (!fd) return std::nullopt;
  // Bytes read but not yet split into lines; a line longer than the buffer gathers here over
  // several reads.
  std::string pending;
  char buf[kCwdBuffer];
  int parsed = 0;
  bool eof = false;
  // Each turn either reads more bytes or takes one line off `pending`, so only turns that take a
  // non-blank line count towards the limit.
  while (parsed < kCwdLines) {
    auto nl = pending.find('\n');
    if (nl == std::string::npos && !eof) {
      ssize_t got = ::read(fd->get(), buf, sizeof buf);
      if (got < 0) {
        if (errno == EINTR) continue;
        return std::nullopt;
      }
      if (got == 0)
        eof = true;
      else
        pending.append(buf, static_cast<std::size_t>(got));
      continue;
    }
    if (nl == std::string::npos && pending.empty()) return std::nullopt;
    // At the end of the file the remainder is a line of its own, even without a line feed;
    // `pending` is then emptied, so the next turn finds nothing and stops.
    std::string line = nl == std::string::npos ? std::move(pending) : pending.substr(0, nl);
    pending = nl == std::string::npos ? std::string() : pending.substr(nl + 1);
    if (!utils::is_valid_utf8(line)) return std::nullopt;
    std::string_view trimmed = utils::trim_unicode_whitespace(line);
    if (trimmed.empty()) continue;
    // Counted before parsing, so lines that do not parse or carry no `cwd` use up the limit as
    // well.
    ++parsed;
    auto entry = records::parse_cwd_entry(trimmed);
    if (!entry || !entry->cwd) continue;
    std::string_view cwd = utils::trim_unicode_whitespace(*entry->cwd);
    if (!cwd.empty()) return std::string(cwd);
  }
  return std::nullopt;
}

// A file is opened only when it is newer than the slot's, and the slot changes only when a `cwd`
// was found. Files timed 10, 12 and 11, of which the second has none, leave the slot at 11. On
// equal times the first one offered stays.
void offer_cwd(CwdSlot& slot, FileTime time, const fs::path& file) {
  if (slot.time && !(time > *slot.time)) return;
  if (auto cwd = read_first_cwd(file)) {
    slot.time = time;
    slot.cwd = std::move(*cwd);
  }
}

// Direct child folders of `projects`, real folders first, then links that
// lead to folders, each group in listing order.
std::vector<fs::path> project_entries(const fs::path& projects) {
  // Kept apart because walk_quorel_projects keeps the first entry for each real path: a folder's
  // own name then wins over a link to it. A listing that fails part way still gives the entries
  // seen so far.
  std::vector<fs::path> real, linked;
  std::error_code ec;
  fs::directory_iterator it(projects, ec);
  if (ec) return {};
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& p = it->path();
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      real.push_back(p);
    else if (S_ISLNK(st.st_mode) && utils::is_directory_followed(p))
      linked.push_back(p);
  }
  real.insert(real.end(), linked.begin(), linked.end());
  return real;
}

std::optional<records::QuorelProject> scan_project(const fs::path& folder) {
  records::QuorelProject row;
  std::string folder_name = utils::path_to_string(folder.filename());
  row.path = utils::path_to_string(folder);

  std::optional<FileTime> newest;
  CwdSlot top_level, nested;
  for (const fs::path& file : utils::list_project_session_files(folder)) {
    auto rel = file.lexically_relative(folder);
    // One component means the file lies directly in the folder: "a.jsonl" is a session,
    // "s1/sub/a.jsonl" is not.
    bool is_top = std::distance(rel.begin(), rel.end()) == 1;
    // Counted before the stat, so a file that cannot be examined is still a session but adds no
    // messages and no time.
    if (is_top) ++row.session_count;
    struct stat st {};
    if (!followed_stat(file, st)) continue;
    FileTime t = mtime_of(st);
    if (!newest || t > *newest) newest = t;
    auto size = static_cast<std::uint64_t>(st.st_size);
    // One message per 1000 bytes, rounded up and at least one: 0 bytes count as 1, 1000 as 1, 1001
    // as 2. Nested files add to the sum too.
    row.message_count += std::max<std::uint64_t>(1, (size + 999) / 1000);
    offer_cwd(is_top ? top_level : nested, t, file);
  }
  // A folder with nothing but nested files gives no row.
  if (row.session_count == 0) return std::nullopt;
  row.last_modified = newest ? utils::format_rfc3339(newest->sec, static_cast<std::uint32_t>(newest->nsec))
                             : utils::now_rfc3339();
  if (!folder.is_absolute()) return std::nullopt;

  // From the surest source to the weakest: the sessions index, the newest top-level log with a
  // `cwd`, the newest nested one, and last what the folder path itself resolves to.
  if (auto indexed = utils::read_sessions_index_original_path(row.path))
    row.actual_path = *indexed;
  else if (top_level.time)
    row.actual_path = top_level.cwd;
  else if (nested.time)
    row.actual_path = nested.cwd;
  else
    row.actual_path = utils::resolve_project_actual_path(row.path);

  std::string_view trimmed = utils::trim_unicode_whitespace(row.actual_path);
  std::optional<std::string> name;
  if (!trimmed.empty()) name = last_component(fs::path(std::string(trimmed)));
  // The folder's own name stands in when the path is blank, ends in "..", has no component or is
  // not UTF-8 at its end.
  row.name = name && !name->empty() && utils::is_valid_utf8(*name) ? *name : utils::project_display_name(folder_name);
  row.git_info = platform::detect_git_worktree(row.actual_path);
  return row;
}

}  // namespace

Result<std::string> quorel_folder_path() {
  auto home = platform::home_dir();
  if (!home) return Error("HOME_DIRECTORY_NOT_FOUND:Could not determine home directory");
  fs::path folder = *home / ".quorel";
  std::string shown = utils::path_to_string(folder);
  if (!utils::exists_followed(folder)) return Error("QUOREL_FOLDER_NOT_FOUND:Quorel folder not found at " + shown);
  // Existing is not enough: opening the folder shows that it can be listed. The part of each
  // message before the colon is a code.
  if (!utils::UniqueDir::open(folder))
    return Error(std::string("PERMISSION_DENIED:Cannot access Quorel folder. Please check permissions."));
  return shown;
}

bool validate_quorel_folder(const fs::path& path) {
  // Every check below would look at the part before the NUL.
  if (utils::has_nul(path.native())) return false;
  if (!utils::exists_followed(path)) return false;
  // Either the folder itself or its parent may be given: "/home/u/.quorel" and "/home/u" both lead
  // to a check of "/home/u/.quorel/projects".
  if (last_component(path) == ".quorel") return utils::is_directory_followed(path / "projects");
  if (!utils::is_directory_followed(path / ".quorel")) return false;
  return utils::is_directory_followed(path / ".quorel" / "projects");
}

bool validate_custom_quorel_dir(const fs::path& path) { return utils::validate_custom_quorel_path(path).ok(); }

bool acceptable_scan_folder(const ReaderContext& ctx, std::string_view quorel_path) {
  // Empty means no folder was named; named_or_default_folder then puts the default one in its
  // place.
  if (quorel_path.empty()) return true;
  if (utils::has_nul(quorel_path)) return false;
  // The folders the program found itself are taken as they are, links
  // included: a linked `~/.quorel` is an ordinary set-up.
  if (quorel_path == default_folder(ctx) || quorel_path == config_folder(ctx)) return true;
  fs::path path{std::string(quorel_path)};
  if (!path.is_absolute()) return false;
  for (const auto& part : path)
    if (part == "..") return false;
  return !is_link(path);
}

std::optional<std::string> named_or_default_folder(const ReaderContext& ctx, std::string_view quorel_path) {
  if (quorel_path.empty()) return default_folder(ctx);
  return std::string(quorel_path);
}

std::vector<records::QuorelProject> walk_quorel_projects(std::string_view quorel_path) {
  if (quorel_path.empty()) return {};
  fs::path projects = fs::path(std::string(quorel_path)) / "projects";
  if (!utils::exists_followed(projects)) return {};

  std::vector<records::QuorelProject> rows;
  std::set<fs::path> taken;
  for (const fs::path& entry : project_entries(projects)) {
    // When the real path cannot be found, the entry's own path serves as its key, so it is still
    // listed.
    fs::path key = utils::real_path(entry).value_or(entry);
    if (!taken.insert(key).second) continue;
    if (auto row = scan_project(entry)) rows.push_back(std::move(*row));
  }
  // Times are compared as text, so they must be written in a form that sorts as time does. Equal
  // ones keep the order of project_entries.
  std::stable_sort(rows.begin(), rows.end(),
                   [](const auto& a, const auto& b) { return a.last_modified > b.last_modified; });
  return rows;
}

}  // namespace lorevane::providers::quorel
