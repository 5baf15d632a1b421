// Project and session rows of the Cline family, made from the task indexes
// alone: task files are not opened, and the message counts come from the
// items' token totals.
#include <unordered_map>

#include "providers/cline/cline.hpp"
#include "providers/cline/cli.hpp"
#include "providers/kit/counts.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::cline {
namespace fs = std::filesystem;
using records::QuorelProject;
using records::QuorelSession;

namespace {

// The thread limit for reading extension folders side by side in scan_projects.
constexpr std::size_t kMaxScanThreads = 8;

// The scan and load_sessions must both group by this key, or a listed project would open without
// its tasks. Tasks that name no workspace share the kUnknown group.
std::string group_key(const Json& item) { return item_workspace(item).value_or(std::string(kit::kUnknown)); }

// The reverse of parse_cline_path. The rest is a workspace for a project row and a task id for a
// session row.
std::string virtual_path(const fs::path& dir, std::string_view rest) {
  return std::string(kScheme) + utils::path_to_string(dir) + ":" + std::string(rest);
}

// A missing count and a count of 0 both answer false.
bool is_positive_count(const Json& item, std::string_view key) {
  auto n = kit::json_count_at(item, key);
  return n && *n > 0;
}

// A task text that is empty does not count as a title, so the search moves on to the first of the
// three fallback members that is a string.
std::optional<std::string> task_title(const Json& item) {
  if (const auto* task = kit::json_string_member(item, "task"); task && !task->empty())
    return truncate_text(*task, kTitleChars, "...");
  for (std::string_view key : {"modelId", "apiConfigName", "mode"})
    if (const auto* text = kit::json_string_member(item, key)) return *text;
  return std::nullopt;
}

// Running totals for one workspace of one extension folder, turned into a project row once the
// whole index has been read.
struct Group {
  std::uint64_t items = 0;
  std::uint64_t counted = 0;  // items whose `tokensIn` is a count
  double newest = 0;          // the largest numeric `ts`, from 0
};

}  // namespace

// Groups keep the order in which their workspaces first appear; the map only leads from a key to
// its place in the vector.
std::vector<QuorelProject> scan_extension_dir(const ClineExtensionDir& dir) {
  std::vector<std::pair<std::string, Group>> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const Json& item : read_task_history(dir.path)) {
    std::string key = group_key(item);
    // The key is copied into the map and so can still be moved into the group below. The place
    // groups.size() is right because a new group is appended at once.
    auto [at, added] = index.try_emplace(key, groups.size());
    if (added) groups.emplace_back(std::move(key), Group{});
    // Taken afresh for each item, as an append may move the vector's elements.
    Group& g = groups[at->second].second;
    ++g.items;
    if (kit::json_count_at(item, "tokensIn")) ++g.counted;
    if (const Json* ts = kit::json_member(item, "ts"); ts && ts->is_number() && ts->get<double>() > g.newest)
      g.newest = ts->get<double>();
  }
  std::vector<QuorelProject> out;
  out.reserve(groups.size());
  for (auto& [workspace, g] : groups) {
    QuorelProject p;
    p.name = workspace_name(workspace);
    p.path = virtual_path(dir.path, workspace);
    p.actual_path = workspace;
    p.session_count = g.items;
    // Two messages for each counted task: with 5 tasks, 3 of them with a tokensIn count, the row
    // shows 5 sessions and 6 messages.
    p.message_count = 2 * g.counted;
    // A group without a positive ts keeps 0 and gets the timestamp of the epoch.
    p.last_modified = millis_timestamp(millis_from(g.newest));
    p.provider = std::string(kId);
    p.storage_type = std::string(kStorageType);
    p.custom_directory_label = dir.label;
    out.push_back(std::move(p));
  }
  return out;
}

// Rows of the command line's sessions are appended after those of the extension folders; there is
// no sort across the two.
std::vector<QuorelProject> scan_projects(const ReaderContext& ctx) {
  const auto dirs = discovered_extension_dirs(ctx);
  auto per_dir = kit::parallel_map(dirs, [](const ClineExtensionDir& d) { return scan_extension_dir(d); },
                                   kMaxScanThreads);
  std::vector<QuorelProject> out;
  for (auto& rows : kit::successes(std::move(per_dir)))
    for (auto& row : rows) out.push_back(std::move(row));
  if (auto sessions = get_base_path(ctx))
    for (auto& row : scan_cli_projects(*sessions)) out.push_back(std::move(row));
  return out;
}

// An item without a string id gives no row, as neither its virtual path nor its own id could be
// filled in.
std::optional<QuorelSession> build_task_session(const fs::path& extension_dir, std::string_view project_name,
                                                const Json& item) {
  const auto* id = kit::json_string_member(item, "id");
  if (!id) return std::nullopt;
  const std::string when = millis_timestamp(ts_millis(item));
  QuorelSession s;
  s.session_id = virtual_path(extension_dir, *id);
  s.actual_session_id = *id;
  s.file_path = s.session_id;
  s.project_name = std::string(project_name);
  // The whole test comes before the choice: 2 when either token total is above zero, otherwise 0.
  s.message_count = is_positive_count(item, "tokensIn") || is_positive_count(item, "tokensOut") ? 2 : 0;
  // The only time read from the item is its ts, so the first, last and modified times are the
  // same.
  s.first_message_time = when;
  s.last_message_time = when;
  s.last_modified = when;
  s.has_tool_use = true;
  s.summary = task_title(item);
  s.provider = std::string(kId);
  s.storage_type = std::string(kStorageType);
  return s;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  // Tested before parse_cline_path, which knows only the extension form of a path. These projects
  // are read by the command line reader, and without a sessions folder the list is empty.
  if (project_path.starts_with(kSdkScheme)) {
    auto sessions = get_base_path(ctx);
    if (!sessions) return std::vector<QuorelSession>{};
    return load_cli_sessions(*sessions, project_path.substr(kSdkScheme.size()));
  }
  LRV_TRY_ASSIGN(auto split, parse_cline_path(project_path));
  auto& [dir, workspace] = split;
  // The folder comes from the caller's text, so it must match a discovered one before any index in
  // it is read.
  LRV_TRY(check_extension_dir(ctx, dir));
  const std::string name = workspace_name(workspace);
  std::vector<QuorelSession> rows;
  for (const Json& item : read_task_history(dir)) {
    // The index covers every workspace of the extension, so the items of other projects are
    // filtered out here.
    if (group_key(item) != workspace) continue;
    if (auto row = build_task_session(dir, name, item)) rows.push_back(std::move(*row));
  }
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

}  // namespace lorevane::providers::cline
