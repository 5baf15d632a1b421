/*
 * Lists the sessions of one project path. load_sessions first resolves the path to a workspace id,
 * a project name and the workspace's own composer list; if that list is empty it takes the global
 * composers with the same id. Either way composer_to_session turns each record into a row or drops
 * it, and the rows are sorted by time at the end.
 */
#include "providers/cursor/sessions.hpp"

#include "providers/cursor/composers.hpp"
#include "providers/cursor/projects.hpp"
#include "providers/cursor/store.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/sort.hpp"

namespace lorevane::providers::cursor {
namespace fs = std::filesystem;
using records::QuorelSession;

namespace {

// The project a path names: its workspace id, its name, and the
// workspace's own composer list (empty for an id path).
struct Target {
  std::string id;
  std::string project_name;
  std::vector<Json> legacy;
};

Result<Target> target_of(const ReaderContext& ctx, std::string_view project_path) {
  if (auto id = workspace_id_of_path(project_path)) {
    // The display name of an id path is its id, "Cursor" for the bucket.
    Target t;
    // workspace_id_of_path returns the id as written, while global_composers_of compares
    // normalised ids.
    t.id = normalize_workspace_id(*id);
    t.project_name = read_workspace_json(ctx, project_path).value_or(t.id);
    return t;
  }
  LRV_TRY_ASSIGN(fs::path folder, checked_storage_folder(ctx, without_scheme(project_path)));
  Target t;
  // The storage folder's own name serves as the workspace id, which the later search of the global
  // database needs.
  t.id = normalize_workspace_id(folder.filename().string());
  t.project_name = storage_folder_name(folder).value_or(std::string(kDisplayName));
  // A database that cannot be opened or decoded ends the call; a missing one leaves the list empty
  // and so leads to the global composers.
  LRV_TRY_ASSIGN(t.legacy, load_legacy_composers(folder / "state.vscdb"));
  return t;
}

// The global composers of workspace `id`, each an object carrying its id.
Result<std::vector<Json>> global_composers_of(const ReaderContext& ctx, const std::string& id) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor not found");
  LRV_TRY_ASSIGN(auto rows, global_composer_rows(*base));
  std::vector<Json> out;
  if (!rows) return out;
  for (auto& row : *rows) {
    // Both sides are normalised, so the unassigned id matches the composers that normalise to it.
    if (normalize_workspace_id(composer_workspace(row.record).first) != id) continue;
    // composer_to_session drops a record without a composerId text, so the id from the database
    // key is filled in. An empty text is left as it is and gives no row.
    if (row.record.is_object() && !kit::json_string_member(row.record, "composerId"))
      row.record["composerId"] = row.id;
    out.push_back(std::move(row.record));
  }
  return out;
}

}  // namespace

std::optional<QuorelSession> composer_to_session(std::string_view project_name, const Json& composer) {
  const std::string* id = kit::json_string_member(composer, "composerId");
  if (!id || id->empty()) return std::nullopt;
  if (const Json* archived = kit::json_member(composer, "isArchived");
      archived && archived->is_boolean() && archived->get<bool>())
    return std::nullopt;
  QuorelSession s;
  s.session_id = std::string(kScheme) + *id;
  s.actual_session_id = *id;
  s.file_path = s.session_id;
  s.project_name = std::string(project_name);
  s.message_count = 0;
  // One time text fills all three time fields, so the later sort by last_modified orders by this
  // value.
  s.first_message_time = composer_time_text(composer);
  s.last_message_time = s.first_message_time;
  s.last_modified = s.first_message_time;
  const std::string* mode = kit::json_string_member(composer, "unifiedMode");
  s.has_tool_use = mode && *mode == "agent";
  s.has_errors = false;
  const std::string* name = kit::json_string_member(composer, "name");
  s.summary = name ? *name : std::string("Untitled");
  s.is_renamed = false;
  s.provider = std::string(kId);
  s.storage_type = std::string(kStorageType);
  return s;
}

Result<std::vector<QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path) {
  LRV_TRY_ASSIGN(Target target, target_of(ctx, project_path));
  std::vector<Json> composers = std::move(target.legacy);
  // The test looks at the raw list, before archived composers are dropped: a list of only archived
  // ones gives no rows and the global database is not read.
  if (composers.empty()) {
    LRV_TRY_ASSIGN(composers, global_composers_of(ctx, target.id));
  }
  std::vector<QuorelSession> rows;
  rows.reserve(composers.size());
  for (const Json& composer : composers)
    if (auto row = composer_to_session(target.project_name, composer)) rows.push_back(std::move(*row));
  kit::sort_newest_first_by_text(rows, [](const QuorelSession& s) -> const std::string& { return s.last_modified; });
  return rows;
}

}  // namespace lorevane::providers::cursor
