/*
 * Turns the composers in Cursor's databases into project rows, and resolves project paths back to
 * workspaces. scan_projects reads the global database, groups its composers by normalised
 * workspace id and makes one row per group; only when that gives no row does it scan the folders
 * of workspaceStorage. A project path given by a caller is first tried as an id path and otherwise
 * goes through checked_storage_folder, which must come before anything in that folder is read. The
 * statistics scan reads the same global composers but names each one separately and has no
 * fallback. No state is kept between calls.
 */
#include "providers/cursor/projects.hpp"

#include <unordered_map>

#include "providers/cursor/composers.hpp"
#include "providers/cursor/messages.hpp"
#include "providers/kit/json_members.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/project_rows.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/fs.hpp"
#include "utils/log.hpp"
#include "utils/paths.hpp"

namespace lorevane::providers::cursor {
namespace fs = std::filesystem;
using records::QuorelMessage;
using records::QuorelProject;

namespace {

constexpr std::size_t kFallbackThreads = 8;
constexpr kit::ProjectOwner kOwner{.provider = kId, .storage_type = kStorageType, .git_info = false};

// The last component of a folder text, a Windows one included; "" for none.
std::string folder_name(std::string_view folder) { return kit::last_component_text(folder, ""); }

// The first of: the last component of the folder workspace.json names, that
// of the composers' own folder, the workspace id.
std::string display_name(const std::optional<std::string>& named, std::string_view own_folder, std::string_view id) {
  // An empty name counts as no name, so a folder text without a last component passes the choice
  // on to the next candidate instead of giving a blank title.
  if (named)
    if (std::string name = folder_name(*named); !name.empty()) return name;
  if (std::string name = folder_name(own_folder); !name.empty()) return name;
  return std::string(id);
}

std::optional<std::string> named_folder(const fs::path& storage) {
  return read_workspace_folder(storage / "workspace.json");
}

// The composers of one workspace id, as the main scan counts them.
struct Bucket {
  std::string id;
  std::uint64_t count = 0;
  // Greatest composer_timestamp so far, in milliseconds; it stays 0 when no composer has a later
  // time.
  std::uint64_t latest = 0;
  std::string folder;  // the first non-empty folder of its composers
};

// One pass over the composers. The map holds positions rather than pointers because the vector
// moves its buckets as it grows, and the vector keeps the order in which ids first appear.
std::vector<Bucket> buckets_of(const std::vector<ComposerRow>& composers) {
  std::vector<Bucket> buckets;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& row : composers) {
    auto [raw_id, folder] = composer_workspace(row.record);
    std::string id = normalize_workspace_id(raw_id);
    // The size before the insertion is the position the new bucket will get, so a fresh id must be
    // appended at once. For the ids a, b, a the positions are 0, 1 and again 0, where the count
    // becomes 2. The map copies its key, which leaves id free to be moved.
    auto [it, fresh] = index.try_emplace(id, buckets.size());
    if (fresh) buckets.emplace_back().id = std::move(id);
    Bucket& b = buckets[it->second];
    ++b.count;
    b.latest = std::max(b.latest, composer_timestamp(row.record));
    // A composer without a folder leaves the field open for a later one of the same workspace.
    if (b.folder.empty()) b.folder = std::move(folder);
  }
  return buckets;
}

QuorelProject bucket_row(const fs::path& base, Bucket b) {
  // No messages are read for a project row, so the message count stays 0.
  kit::SessionTotals totals{.session_count = b.count, .message_count = 0, .last_modified = millis_time_text(b.latest)};
  kit::ProjectPlace place;
  // Tested first, so that the name of the unassigned group is never looked up as a folder below
  // workspaceStorage.
  if (b.id == kUnassigned) {
    place.name = std::string(kDisplayName);
    place.path = std::string(kUnassignedPath);
  } else if (auto storage = storage_folder_of(base, b.id)) {
    auto named = named_folder(*storage);
    // The name has to be built before actual_path is set, because that step moves the text out of
    // named or b.folder.
    place.name = display_name(named, b.folder, b.id);
    place.path = std::string(kScheme) + utils::path_to_string(*storage);
    place.actual_path = named ? std::move(*named) : std::move(b.folder);
  } else {
    place.name = display_name(std::nullopt, b.folder, b.id);
    place.path = std::string(kScheme) + std::string(kWorkspacePrefix) + b.id;
    place.actual_path = std::move(b.folder);
  }
  return kit::project_row(std::move(place), std::move(totals), kOwner);
}

// The entries of workspaceStorage in listing order; the system's text when
// it cannot be listed.
Result<std::vector<fs::path>> storage_entries(const fs::path& root) {
  std::error_code ec;
  fs::directory_iterator it(root, ec);
  if (ec) return Error(utils::io_error(ec.value()).message);
  std::vector<fs::path> out;
  // Uses increment(ec) because ++ would throw on a failure. An error part way ends the loop, and
  // the entries read so far are still returned.
  for (fs::directory_iterator end; !ec && it != end; it.increment(ec)) out.push_back(it->path());
  return out;
}

Result<std::vector<QuorelProject>> fallback_scan(const fs::path& base) {
  const fs::path root = workspace_storage_root(base);
  // A missing workspaceStorage means no projects, not an error.
  if (!utils::is_directory_followed(root)) return std::vector<QuorelProject>{};
  LRV_TRY_ASSIGN(auto entries, storage_entries(root));
  auto scanned = kit::parallel_map(
      entries, [](const fs::path& folder) { return scan_workspace_folder(folder); }, kFallbackThreads);
  std::vector<QuorelProject> rows;
  // Each result has two layers: an error is logged, an empty optional is dropped silently, and
  // only a real row is kept. One unreadable workspace therefore does not cost the others their
  // rows.
  for (auto& row : scanned) {
    if (!row)
      utils::log::warn(kLogTarget, "Skipping Cursor workspace folder: {}", row.error());
    else if (*row)
      rows.push_back(std::move(**row));
  }
  return rows;
}

}  // namespace

fs::path workspace_storage_root(const fs::path& base) { return base / "workspaceStorage"; }

std::optional<fs::path> storage_folder_of(const fs::path& base, std::string_view id) {
  // These tests must precede the join. The id ".." would lead to the base folder, an id with a
  // leading slash would replace the root altogether, and a NUL would cut the name short in system
  // calls.
  if (id.empty() || id == "." || id == ".." || id.find('/') != std::string_view::npos ||
      id.find('\0') != std::string_view::npos)
    return std::nullopt;
  fs::path folder = workspace_storage_root(base) / std::string(id);
  if (!kit::is_entry_kind(folder, kit::EntryKind::Directory) || kit::is_link_by_own_metadata(folder))
    return std::nullopt;
  return folder;
}

Result<fs::path> checked_storage_folder(const ReaderContext& ctx, std::string_view folder_text) {
  if (!kit::is_absolute_text(folder_text)) return Error(std::string(kMustBeAbsolute));
  auto base = get_base_path(ctx);
  if (!base) return Error(std::string(kOutsideStorage));
  // The checks hold for the guarded path, so callers must go on with the returned path and not
  // with folder_text. Below root R, R/abc passes, while R/abc/x fails because its parent is R/abc.
  auto guarded = kit::guard_store_path(folder_text, workspace_storage_root(*base), kit::EntryKind::Directory);
  // Only a workspace's own folder: not the root itself, nor anything deeper.
  if (!guarded || guarded->path.parent_path() != guarded->root) return Error(std::string(kOutsideStorage));
  return guarded->path;
}

std::optional<std::string> storage_folder_name(const fs::path& storage) {
  auto named = named_folder(storage);
  if (!named) return std::nullopt;
  std::string name = folder_name(*named);
  // An empty name becomes none so that a caller's value_or takes effect, as in target_of.
  if (name.empty()) return std::nullopt;
  return name;
}

std::string_view without_scheme(std::string_view path) {
  // The result is a view into the caller's text and must not outlive it.
  if (path.starts_with(kScheme)) path.remove_prefix(kScheme.size());
  return path;
}

std::optional<std::string_view> workspace_id_of_path(std::string_view path) {
  return kit::segment_after(without_scheme(path), kWorkspacePrefix, "/");
}

Result<std::optional<std::vector<ComposerRow>>> global_composer_rows(const fs::path& base) {
  const fs::path db_path = global_db_path(base);
  // A missing file gives an empty optional, which differs from an empty list, the result for a
  // database without usable composers.
  if (!kit::is_entry_kind(db_path, kit::EntryKind::File)) return std::optional<std::vector<ComposerRow>>{};
  auto db = kit::SqliteDb::open_read_only(db_path, kit::kBusyTimeout, kLogTarget);
  if (!db) return Error("Failed to open Cursor global DB: " + db.error());
  auto rows = scan_composer_rows(*db, db_path);
  if (!rows) return Error("Query failed: " + rows.error());
  return std::optional<std::vector<ComposerRow>>(std::move(*rows));
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  // Without a base folder there is no entry at all; with one but no global database there is an
  // entry marked as not available.
  if (!base) return std::nullopt;
  return ProviderInfo{std::string(kId), std::string(kDisplayName), utils::path_to_string(*base),
                      kit::is_entry_kind(global_db_path(*base), kit::EntryKind::File)};
}

Result<std::vector<QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor not found");
  // A global database that exists but cannot be opened or queried ends the scan here; the fallback
  // does not stand in for it.
  LRV_TRY_ASSIGN(auto composers, global_composer_rows(*base));
  std::vector<QuorelProject> rows;
  if (composers)
    for (auto& bucket : buckets_of(*composers)) rows.push_back(bucket_row(*base, std::move(bucket)));
  // Also reached when the database exists but holds only archived or empty composers, since
  // scan_composer_rows leaves those out.
  if (rows.empty()) {
    LRV_TRY_ASSIGN(rows, fallback_scan(*base));
  }
  // Rows from both sources get last_modified from millis_time_text, so the text comparison meets a
  // single format.
  kit::sort_newest_first_by_text(rows, [](const QuorelProject& p) -> const std::string& { return p.last_modified; });
  return rows;
}

Result<std::optional<QuorelProject>> scan_workspace_folder(const fs::path& folder) {
  using Row = std::optional<QuorelProject>;
  // The fallback passes in every entry of workspaceStorage, plain files too, so an unsuitable
  // entry gives no row rather than an error.
  if (kit::is_link_by_own_metadata(folder) || !utils::is_directory_followed(folder)) return Row{};
  // A folder whose workspace.json cannot even be looked at is reported, not
  // taken for one without it.
  std::error_code ec;
  // A missing file can set ec as well, so the status type is tested beside it: not_found goes on
  // to named_folder, other failures are reported.
  const auto status = fs::status(folder / "workspace.json", ec);
  if (ec && status.type() != fs::file_type::not_found)
    return Error(utils::path_to_string(folder) + ": " + utils::io_error(ec.value()).message);
  auto named = named_folder(folder);
  if (!named) return Row{};
  auto composers = load_legacy_composers(folder / "state.vscdb");
  if (!composers) return Error(utils::path_to_string(folder) + ": " + composers.error());
  // This comes before archived composers are skipped, so a list of only archived ones still gives
  // a row, with session_count 0.
  if (composers->empty()) return Row{};

  kit::SessionTotals totals;
  std::uint64_t latest = 0;
  for (const Json& composer : *composers) {
    // Only a boolean true marks a composer as archived; a missing, null or text value does not.
    if (const Json* archived = kit::json_member(composer, "isArchived");
        archived && archived->is_boolean() && archived->get<bool>())
      continue;
    ++totals.session_count;
    // A composer without a usable time still counts as a session. Times 1000, none and 3000 give a
    // count of 3 and a latest of 3000.
    if (const Json* updated = kit::json_member(composer, "lastUpdatedAt"))
      latest = std::max(latest, json_number_u64(*updated).value_or(0));
  }
  totals.last_modified = millis_time_text(latest);
  // Taken before *named is moved into actual_path below.
  std::string name = folder_name(*named);
  return Row(kit::project_row({.name = std::move(name),
                               .path = std::string(kScheme) + utils::path_to_string(folder),
                               .actual_path = std::move(*named)},
                              std::move(totals), kOwner));
}

std::optional<std::string> read_workspace_json(const ReaderContext& ctx, std::string_view project_path) {
  // Tried first because "workspace/<id>" is not an absolute path and checked_storage_folder would
  // refuse it.
  if (auto id = workspace_id_of_path(project_path)) {
    std::string normal = normalize_workspace_id(*id);
    return normal == kUnassigned ? std::string(kDisplayName) : normal;
  }
  auto folder = checked_storage_folder(ctx, without_scheme(project_path));
  if (!folder) return std::nullopt;
  return storage_folder_name(*folder);
}

Result<std::vector<std::pair<std::string, std::vector<QuorelMessage>>>> scan_projects_with_stats(
    const ReaderContext& ctx) {
  using Entries = std::vector<std::pair<std::string, std::vector<QuorelMessage>>>;
  auto base = get_base_path(ctx);
  if (!base) return Error("Cursor not found");
  LRV_TRY_ASSIGN(auto composers, global_composer_rows(*base));
  Entries out;
  if (!composers) return out;
  for (const auto& row : *composers) {
    // Works from the record already in memory. Composers without messages are skipped before any
    // folder lookup is made for them.
    auto messages = messages_from_headers(row.id, row.record);
    if (messages.empty()) continue;
    auto [raw_id, folder] = composer_workspace(row.record);
    const std::string id = normalize_workspace_id(raw_id);
    std::string name;
    if (id == kUnassigned) {
      name = std::string(kDisplayName);
    } else {
      // Follows the naming order of bucket_row, with this composer's own folder in place of the
      // first one in its group.
      auto storage = storage_folder_of(*base, id);
      name = display_name(storage ? named_folder(*storage) : std::nullopt, folder, id);
    }
    // Entries are per composer, so the same project name can occur several times.
    out.emplace_back(name + " [cursor]", std::move(messages));
  }
  return out;
}

}  // namespace lorevane::providers::cursor
