/*
 * Narrows a session's sub-agent transcripts to those reached from its folder by real names. The
 * first function checks the path lexically, then stats it one component at a time; the second
 * keeps those results that are neither folders nor links.
 */
#include "providers/quorel/subagent_files.hpp"

#include <sys/stat.h>

#include <iterator>

#include "utils/project_paths.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;

namespace {

bool own_stat(const fs::path& p, struct stat& st) { return ::lstat(p.c_str(), &st) == 0; }

// Component-wise: "/a/bc" is not inside "/a/b".
bool is_within(const fs::path& path, const fs::path& root) {
  auto p = path.begin();
  for (auto r = root.begin(); r != root.end(); ++r, ++p) {
    if (r->empty() && std::next(r) == root.end()) break;  // a root written with a trailing '/'
    if (p == path.end() || *p != *r) return false;
  }
  return true;
}

}  // namespace

std::vector<fs::path> list_subagent_files_under_base(const fs::path& session_path) {
  fs::path base = session_path.parent_path();
  if (base.empty()) return {};
  std::vector<fs::path> kept;
  for (const fs::path& file : utils::list_subagent_files(session_path)) {
    if (!is_within(file, base)) continue;
    fs::path rest = file.lexically_relative(base);
    if (rest.empty()) continue;
    bool plain = true;
    // For base `/p` and file `/p/s/a.jsonl` the loop stats `/p/s`, then `/p/s/a.jsonl`; the base
    // itself is not checked, and a link at either step drops the file.
    fs::path step = base;
    for (const auto& part : rest) {
      if (part.empty() || part == "." || part == ".." || part.has_root_directory()) {
        plain = false;
        break;
      }
      step /= part;
      struct stat st {};
      if (!own_stat(step, st) || S_ISLNK(st.st_mode)) {
        plain = false;
        break;
      }
    }
    if (plain) kept.push_back(file);
  }
  return kept;
}

std::vector<fs::path> list_subagent_session_files(const fs::path& session_path) {
  std::vector<fs::path> files = list_subagent_files_under_base(session_path);
  std::erase_if(files, [](const fs::path& f) {
    // The first pass lets folders through, and an entry may have changed since, so each is looked
    // at again.
    struct stat st {};
    return !own_stat(f, st) || S_ISDIR(st.st_mode) || S_ISLNK(st.st_mode);
  });
  return files;
}

}  // namespace lorevane::providers::quorel
