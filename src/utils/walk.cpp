/*
 * Lists what stands in project folders and names a folder from its path text. The recursive walk
 * takes its steps from TreeWalk, which knows only names and descriptors, and keeps a stack of
 * paths beside it to turn each step into a full path. Errors met below the root become texts in
 * the result and the listing goes on. The session file list is that walk filtered once more by
 * each file's own metadata.
 */
#include "utils/walk.hpp"

#include <fmt/format.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/tree_walk.hpp"

namespace lorevane::utils {
namespace fs = std::filesystem;

bool has_jsonl_extension(const fs::path& p) { return p.filename().extension() == ".jsonl"; }

namespace {

std::string walk_error(const fs::path& p, const std::error_code& ec) {
  return fmt::format("IO error for operation on {}: {}", path_to_string(p), io_error(ec.value()).message);
}

void collect(const fs::path& p, bool is_link, EntryNameTest named, ProjectFileWalk& out) {
  if (!named(p)) return;
  (is_link ? out.symlinked_files : out.files).push_back(p);
}

}  // namespace

ProjectFileWalk walk_project_files(const fs::path& folder, EntryNameTest named) {
  ProjectFileWalk out;
  // The system would read such a text only up to the NUL: every entry below
  // would name the root again, and the walk would never end.
  if (has_nul(folder.native())) {
    out.errors.push_back(walk_error(folder, std::make_error_code(std::errc::invalid_argument)));
    return out;
  }
  std::error_code ec;
  // The root is judged by what it leads to.
  auto root_status = fs::status(folder, ec);
  if (ec) {
    out.errors.push_back(walk_error(folder, ec));
    return out;
  }
  // The root is tested by name too, and is filed as no link even when it is one;
  // list_project_session_files drops such a root by its own metadata.
  collect(folder, false, named, out);
  if (!fs::is_directory(root_status)) return out;

  auto error_at = [&](const fs::path& p, int err) { out.errors.push_back(walk_error(p, std::error_code(err, std::generic_category()))); };
  UniqueDir root = UniqueDir::open(folder);
  if (!root) {
    error_at(folder, errno);
    return out;
  }
  out.folders.push_back(folder);
  // Must stay level with the walk's own stack: pushed only after `enter` succeeded, popped at each
  // end step. Otherwise entries would get the path of the wrong folder.
  std::vector<fs::path> open{folder};  // the paths of the folders being listed
  TreeWalk walk(std::move(root));
  while (const TreeWalk::Step* step = walk.next()) {
    if (step->end) {
      // This folder can be read no further; its parent goes on.
      if (step->error != 0) error_at(open.back(), step->error);
      open.pop_back();
      continue;
    }
    fs::path entry = open.back() / std::string(step->name);
    if (step->error != 0) {
      error_at(entry, step->error);
      continue;
    }
    const bool is_link = S_ISLNK(step->st.st_mode);
    // Collected before the folder test, so a folder whose name passes `named` stands in `files` as
    // well.
    collect(entry, is_link, named, out);
    if (!S_ISDIR(step->st.st_mode)) continue;
    // Has to run before the next call of `next`, as it opens the folder that the current step
    // names.
    if (int err = walk.enter(); err != 0) {
      error_at(entry, err);
      continue;
    }
    out.folders.push_back(entry);
    open.push_back(std::move(entry));
  }
  return out;
}

std::vector<fs::path> list_project_session_files(const fs::path& folder, EntryNameTest named) {
  std::vector<fs::path> out;
  for (auto& p : walk_project_files(folder, named).files) {
    std::error_code ec;
    // The walk tested names only, and the entry may have changed since; one that is gone by now is
    // left out without an error.
    auto st = fs::symlink_status(p, ec);
    if (ec || fs::is_directory(st) || fs::is_symlink(st)) continue;
    out.push_back(std::move(p));
  }
  return out;
}

IoResult<ChildFolderList> list_child_folders(const fs::path& folder) {
  if (has_nul(folder.native())) return io_error(EINVAL);
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return io_error(ec.value());
  ChildFolderList out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code entry_ec;
    auto st = it->symlink_status(entry_ec);
    if (entry_ec) {
      out.errors.push_back(fmt::format("{}: {}", path_to_string(folder), io_error(entry_ec.value()).message));
      continue;
    }
    if (fs::is_symlink(st)) {
      // The status call follows the link. A link that leads nowhere is no folder and is dropped
      // without an error text.
      if (fs::is_directory(fs::status(it->path(), entry_ec))) out.symlinked_folders.push_back(it->path());
    } else if (fs::is_directory(st)) {
      out.folders.push_back(it->path());
    }
  }
  // A failed increment ends the loop early; the folders found before it are kept.
  if (ec) out.errors.push_back(fmt::format("{}: {}", path_to_string(folder), io_error(ec.value()).message));
  std::sort(out.folders.begin(), out.folders.end());
  std::sort(out.symlinked_folders.begin(), out.symlinked_folders.end());
  return out;
}

std::optional<std::string> last_path_component(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  std::vector<fs::path> parts;
  for (const auto& part : fs::path(trimmed)) {
    // "/a/repo/." splits into "/", "a", "repo" and "."; a trailing slash gives an empty part. Both
    // kinds are skipped, which leaves "repo" last.
    if (part.empty() || part == ".") continue;
    parts.push_back(part);
  }
  if (parts.empty()) return std::nullopt;
  const fs::path& last = parts.back();
  if (last == ".." || last.has_root_directory() || last.has_root_name()) return std::nullopt;
  std::string name = last.native();
  // A name that to_valid_utf8 would change is refused rather than returned altered.
  if (name.empty() || to_valid_utf8(name) != name) return std::nullopt;
  return name;
}

}  // namespace lorevane::utils
