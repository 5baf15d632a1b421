/*
 * Works out which folders sessions may be read from. session_roots gathers projects folders from
 * the configured folder, the custom folders and the home folder, in that order and without
 * duplicates. projects_root_of vets the first two kinds, and config_folder has by then checked the
 * configured text itself.
 */
#include "providers/quorel/folders.hpp"

#include <sys/stat.h>

#include <algorithm>

#include "utils/paths.hpp"
#include "utils/project_paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::quorel {
namespace fs = std::filesystem;

namespace {

bool lstat_is(const fs::path& p, mode_t kind) {
  struct ::stat st {};
  return ::lstat(p.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == kind;
}

// The `projects` folder of a primary-provider data folder, as written and
// canonical, when the folder is absolute, not a link, and holds a real
// `projects` folder that stays inside it.
std::optional<std::pair<fs::path, fs::path>> projects_root_of(const fs::path& folder) {
  // A folder that does not exist passes the link test, since lstat fails, and is refused at the
  // projects test.
  if (!folder.is_absolute() || lstat_is(folder, S_IFLNK)) return std::nullopt;
  fs::path projects = folder / "projects";
  if (!lstat_is(projects, S_IFDIR)) return std::nullopt;
  auto cf = utils::real_path(folder);
  auto cp = utils::real_path(projects);
  if (!cf || !cp || !utils::path_is_within(*cp, *cf)) return std::nullopt;
  return std::pair{projects.lexically_normal(), *cp};
}

}  // namespace

std::optional<std::string> default_folder(const ReaderContext& ctx) {
  auto folder = resolve_base_folder(kBaseFolder, ctx);
  if (!folder) return std::nullopt;
  return utils::path_to_string(*folder);
}

std::optional<std::string> config_folder(const ReaderContext& ctx) {
  auto raw = ctx.env_value("QUOREL_CONFIG_DIR");
  if (!raw || !utils::is_valid_utf8(*raw)) return std::nullopt;
  std::string text(utils::trim_unicode_whitespace(*raw));
  if (text.empty()) return std::nullopt;
  if (text == "~" || text.starts_with("~/")) {
    // With home /home/u, ~/work becomes /home/u/work; substr(2) drops the slash because joining an
    // absolute path would discard home. Without a home the tilde stays and the absolute test
    // refuses it.
    if (ctx.home)
      text = text == "~" ? utils::path_to_string(*ctx.home) : utils::path_to_string(*ctx.home / text.substr(2));
  }
  fs::path path(text);
  if (!path.is_absolute()) return std::nullopt;
  if (!utils::validate_custom_quorel_path(path)) return std::nullopt;
  return text;
}

std::vector<fs::path> session_roots(const ReaderContext& ctx) {
  std::vector<fs::path> roots;
  auto add = [&](const fs::path& p) {
    if (std::find(roots.begin(), roots.end(), p) == roots.end()) roots.push_back(p);
  };
  auto add_folder = [&](const fs::path& folder) {
    if (auto r = projects_root_of(folder)) {
      add(r->first);
      add(r->second);
    }
  };
  if (auto configured = config_folder(ctx)) add_folder(*configured);
  for (const auto& c : ctx.custom_folders) add_folder(c);
  if (ctx.home) {
    fs::path projects = *ctx.home / ".quorel" / "projects";
    // Listed even when it does not exist yet; the canonical form joins only when it resolves.
    add(projects.lexically_normal());
    if (auto c = utils::real_path(projects)) add(*c);
  }
  return roots;
}

}  // namespace lorevane::providers::quorel
