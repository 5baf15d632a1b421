/*
 * Unpacks the arguments of the project commands, calls the provider's functions and turns their
 * results into JSON; only `git_log` does more work of its own. The handlers keep no state and
 * leave the `App` unused. A refused scan folder or a git run that exits with a failure gives an
 * empty list, whereas a bad repository path or a git that cannot be run is an error.
 */
#include "commands/project_commands.hpp"

#include <cerrno>
#include <filesystem>

#include "platform/git.hpp"
#include "providers/quorel/folders.hpp"
#include "providers/quorel/projects.hpp"
#include "records/list_json.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"

namespace lorevane::commands::project {
namespace fs = std::filesystem;
using namespace providers::quorel;

Result<std::vector<records::GitCommit>> git_log(std::string_view actual_path, std::uint64_t limit) {
  // git would read the history of the part before the NUL.
  if (auto nul = utils::nul_refusal(actual_path, "Path")) return Error(std::move(*nul));
  fs::path path{std::string(actual_path)};
  if (!path.is_absolute()) return Error("Path must be absolute");
  if (!utils::is_directory_followed(path)) return Error("Path does not exist or is not a directory");
  // Cleared first so that the message below cannot come from an older failure.
  errno = 0;
  auto real = utils::real_path(path);
  if (!real) return Error("Invalid path: " + utils::io_error(errno).message);

  // The switches override the user's git configuration: signature lines, external diffs, text
  // conversion or colour codes would otherwise mix with the format that `parse_git_log` expects. A
  // `limit` of 0 asks git for no commits.
  auto out = platform::run_git(*real, {"log", "--no-show-signature", "--no-ext-diff", "--no-textconv", "--no-color",
                                    "-n", std::to_string(limit), std::string(platform::kGitLogFormat)});
  if (!out) return Error("Failed to execute git log: " + std::move(out).take_error().message);
  if (out->exit_code != 0) return std::vector<records::GitCommit>{};
  return platform::parse_git_log(out->out);
}

Result<Json> get_quorel_folder_path_cmd(const Args&, App&) {
  LRV_TRY_ASSIGN(auto path, quorel_folder_path());
  return Json(path);
}

Result<Json> detect_quorel_config_dir_cmd(const Args&, App&) {
  // No configured folder is a normal answer and reaches the page as null, not as an error.
  auto dir = providers::quorel::config_folder(providers::ReaderContext::process());
  return dir ? Json(*dir) : Json(nullptr);
}

Result<Json> validate_quorel_folder_cmd(const Args& args, App&) {
  auto path = args.required<std::string>("path");
  return Json(validate_quorel_folder(path));
}

Result<Json> validate_custom_quorel_dir_cmd(const Args& args, App&) {
  auto path = args.required<std::string>("path");
  return Json(validate_custom_quorel_dir(path));
}

Result<Json> scan_projects_cmd(const Args& args, App&) {
  auto quorel_path = args.required<std::string>("quorelPath");
  const auto ctx = providers::ReaderContext::process();
  // The check comes before anything under the folder is walked, and the page cannot tell a refused
  // folder from one without projects.
  if (!acceptable_scan_folder(ctx, quorel_path)) return Json::array();
  return records::to_json(walk_quorel_projects(named_or_default_folder(ctx, quorel_path).value_or("")));
}

Result<Json> get_git_log_cmd(const Args& args, App&) {
  auto actual_path = args.required<std::string>("actualPath");
  auto limit = args.required<std::uint64_t>("limit");
  LRV_TRY_ASSIGN(auto commits, git_log(actual_path, limit));
  return records::to_json(commits);
}

}  // namespace lorevane::commands::project
