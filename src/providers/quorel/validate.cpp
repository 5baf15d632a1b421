/*
 * Finds the row of one session file after checking that the file lies in the given project. The
 * checks run from text to disk: the shape of both paths, the parent folder's real location, the
 * file's own type, then its real location. The row comes from the project's cache when the file's
 * stamp matches, else from classifying the file.
 */
#include "providers/quorel/validate.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "providers/quorel/classify.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;
using records::QuorelSession;


Result<std::optional<QuorelSession>> validate_session_file_path(std::string_view project_path,
                                                                std::string_view file_path, bool exclude_sidechain) {
  const std::string trimmed(utils::trim_unicode_whitespace(project_path));
  if (trimmed.empty()) return Error("project_path is required");
  const fs::path project(trimmed);
  if (!project.is_absolute()) return Error("project_path must be an absolute path");
  const fs::path file{std::string(file_path)};
  if (!file.is_absolute() || file.extension() != ".jsonl") return Error("file_path must be an absolute .jsonl path");

  auto canonical_project = utils::real_path(project);
  if (!canonical_project) return Error("Failed to resolve project_path: " + utils::io_error(errno).message);
  // The parent is resolved first so that a file missing inside the project can be reported as
  // absent, while anything under another folder is an error.
  const fs::path parent = file.parent_path();
  if (parent.empty()) return Error("file_path is outside the project");
  auto canonical_parent = utils::real_path(parent);
  if (!canonical_parent || !utils::path_is_within(*canonical_parent, *canonical_project))
    return Error("file_path is outside the project");

  struct ::stat st {};
  if (::lstat(file.c_str(), &st) != 0) {
    if (errno == ENOENT) return std::optional<QuorelSession>{};
    return Error("Failed to read session file: " + utils::io_error(errno).message);
  }
  if (S_ISLNK(st.st_mode)) return Error("Session file cannot be a symlink");
  if (S_ISDIR(st.st_mode)) return Error("Session file is not a regular file");
  auto canonical_file = utils::real_path(file);
  if (!canonical_file) return Error("Failed to resolve file_path: " + utils::io_error(errno).message);
  if (!utils::path_is_within(*canonical_file, *canonical_project)) return Error("file_path is outside the project");

  std::optional<QuorelSession> row;
  std::uint64_t sidechains = 0;
  const auto cache = load_session_cache(project);
  auto it = cache.entries.find(utils::path_to_string(file));
  const auto stamp = session_file_stamp(file);
  // Both time and size must match; an entry without a session is a remembered "no row", not a
  // reason to classify again.
  if (it != cache.entries.end() && stamp && stamp->first == it->second.modified_time &&
      stamp->second == it->second.file_size) {
    if (!it->second.session) return std::optional<QuorelSession>{};
    row = it->second.session;
    sidechains = it->second.sidechain_count;
  } else {
    auto meta = classify_session_file(file, std::nullopt);
    if (!meta) return std::optional<QuorelSession>{};
    row = std::move(meta->session);
    sidechains = meta->sidechain_count;
  }
  if (exclude_sidechain) {
    // Tested before subtracting, so the count cannot fall below one: 7 messages with 2 sidechains
    // leave 5, while 2 with 2 give no row.
    if (row->message_count <= sidechains) return std::optional<QuorelSession>{};
    row->message_count -= sidechains;
  }
  return row;
}

}  // namespace lorevane::providers::quorel
