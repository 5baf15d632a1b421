/*
 * Turns project rows, git details and commits into JSON objects. Writing a project row also looks
 * at the file system, so the same row can give different JSON once its folder appears or goes
 * away.
 */
#include "records/project.hpp"

#include <sys/stat.h>

#include <string>

#include "utils/text.hpp"

namespace lorevane::records {

std::string_view worktree_type_name(WorktreeType t) {
  switch (t) {
    case WorktreeType::Main:
      return "main";
    case WorktreeType::Linked:
      return "linked";
    // Leaves the switch to share the final return, which also covers a value outside the enum.
    case WorktreeType::NotGit:
      break;
  }
  return "not_git";
}

Json to_json(const GitInfo& g) {
  Json o = Json::object();
  o["worktree_type"] = worktree_type_name(g.worktree_type);
  if (g.main_project_path) o["main_project_path"] = *g.main_project_path;
  return o;
}

bool actual_path_unavailable(std::string_view actual_path) {
  std::string_view p = utils::trim_unicode_whitespace(actual_path);
  if (p.empty() || p.find("://") != std::string_view::npos) return false;
  if (p.front() != '/') return false;
  struct stat st {};
  std::string path(p);
  // stat follows symbolic links, so a link to a folder passes; any stat failure, denied access
  // included, counts as unavailable.
  return ::stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

Json to_json(const QuorelProject& p) {
  Json o = Json::object();
  o["name"] = p.name;
  o["path"] = p.path;
  o["actual_path"] = p.actual_path;
  o["session_count"] = p.session_count;
  o["message_count"] = p.message_count;
  o["last_modified"] = p.last_modified;
  if (actual_path_unavailable(p.actual_path)) o["path_status"] = "unavailable";
  if (p.git_info) o["git_info"] = to_json(*p.git_info);
  if (p.provider) o["provider"] = *p.provider;
  if (p.storage_type) o["storage_type"] = *p.storage_type;
  if (p.custom_directory_label) o["custom_directory_label"] = *p.custom_directory_label;
  return o;
}

Json to_json(const GitCommit& c) {
  Json o = Json::object();
  o["hash"] = c.hash;
  o["author"] = c.author;
  o["date"] = c.date;
  o["message"] = c.message;
  o["timestamp"] = c.timestamp;
  return o;
}

}  // namespace lorevane::records
