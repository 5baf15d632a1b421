#include "providers/codex/store.hpp"

#include <algorithm>
#include <map>
#include <sys/stat.h>

#include "providers/kit/json_files.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;

namespace {

// A folder that is itself a directory, not a link to one.
bool is_real_directory(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

std::optional<fs::path> get_base_path(const ReaderContext& ctx) {
  if (auto v = ctx.env_value("CODEX_HOME"); v && utils::is_valid_utf8(*v) && utils::exists_followed(*v))
    return fs::path(*v);
  if (!ctx.home) return std::nullopt;
  fs::path fallback = *ctx.home / ".codex";
  if (!utils::exists_followed(fallback)) return std::nullopt;
  return fallback;
}

std::optional<ProviderInfo> detect(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return std::nullopt;
  bool available =
      utils::is_directory_followed(*base / "sessions") || utils::is_directory_followed(*base / "archived_sessions");
  return ProviderInfo{std::string(kId), std::string(kDisplayName), base->string(), available};
}

Result<fs::path> sessions_dir(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Codex not found");
  return *base / "sessions";
}

Result<fs::path> archived_sessions_dir(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Codex not found");
  return *base / "archived_sessions";
}

Result<std::vector<fs::path>> session_dirs(const ReaderContext& ctx) {
  auto live = sessions_dir(ctx);
  if (!live) return std::move(live).take_error();
  auto archived = archived_sessions_dir(ctx);
  if (!archived) return std::move(archived).take_error();
  std::vector<fs::path> out;
  for (const fs::path* dir : {&*live, &*archived})
    if (utils::is_directory_followed(*dir)) out.push_back(*dir);
  return out;
}

namespace {

// A piece of a walk: a folder walked whole, or one entry judged alone.
struct WalkPiece {
  fs::path path;
  bool folder = false;
};

// The walk of `folder` cut into pieces, in the walk's order: the folders
// `depth` levels down (a day's folder of the dated layout) whole, and the
// entries above them one by one.
void split_walk(const fs::path& folder, int depth, std::vector<WalkPiece>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  while (!ec && it != fs::directory_iterator()) {
    fs::path entry = it->path();
    it.increment(ec);
    std::error_code entry_ec;
    const auto status = fs::symlink_status(entry, entry_ec);
    if (entry_ec) continue;
    if (!fs::is_directory(status)) out.push_back({std::move(entry), false});
    else if (depth > 1) split_walk(entry, depth - 1, out);
    else out.push_back({std::move(entry), true});
  }
}

}  // namespace

std::vector<fs::path> walk_rollouts(const std::vector<fs::path>& folders, std::size_t max_threads) {
  // Year, month and day: a day's folder is one thread's work.
  constexpr int kSplitDepth = 3;
  std::vector<WalkPiece> pieces;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (fs::is_directory(fs::status(folder, ec))) split_walk(folder, kSplitDepth, pieces);
  }
  std::vector<std::vector<fs::path>> found(pieces.size());
  kit::for_each_shared(pieces.size(), max_threads, [&](std::size_t, std::size_t i) {
    const WalkPiece& piece = pieces[i];
    if (piece.folder) {
      found[i] = walk_rollouts(piece.path);
      return;
    }
    std::error_code ec;
    if (is_rollout_file(piece.path) && fs::symlink_status(piece.path, ec).type() == fs::file_type::regular)
      found[i].push_back(piece.path);
  });
  std::vector<fs::path> out;
  for (auto& files : found)
    for (auto& file : files) out.push_back(std::move(file));
  return out;
}

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx) {
  auto base = get_base_path(ctx);
  if (!base) return Error("Codex base path not found");
  return scan_rollouts(*base);
}

Result<std::vector<records::QuorelProject>> scan_rollouts(const fs::path& base) {
  std::string base_text = base.string();
  if (utils::trim_unicode_whitespace(base_text).empty() || !base.is_absolute())
    return Error("Codex base path must be a non-empty absolute path");

  // Keys in first-seen order, so rows with equal times keep the walk order.
  std::vector<records::QuorelProject> rows;
  std::map<std::string, std::size_t, std::less<>> row_of_key;
  for (const char* name : {"sessions", "archived_sessions"}) {
    fs::path dir = base / name;
    if (!is_real_directory(dir)) continue;
    for (const auto& file : walk_rollouts(dir)) {
      auto info = read_session_meta_with_mtime(file);
      if (!info) continue;
      std::string key = info->cwd ? *info->cwd : std::string(kUnknownProject);
      auto [it, added] = row_of_key.try_emplace(key, rows.size());
      if (added) {
        records::QuorelProject row;
        row.name = utils::to_valid_utf8(kit::last_component_text(key, key));
        row.path = std::string(kProjectPrefix) + key;
        row.actual_path = key;
        row.provider = std::string(kId);
        rows.push_back(std::move(row));
      }
      auto& row = rows[it->second];
      ++row.session_count;
      row.message_count += info->estimated_messages;
      if (info->modified > row.last_modified) row.last_modified = info->modified;
    }
  }
  kit::sort_newest_first_by_text(rows, [](const records::QuorelProject& p) -> const std::string& {
    return p.last_modified;
  });
  return rows;
}

Result<fs::path> resolve_session_path(const ReaderContext& ctx, const fs::path& path, std::string_view shown) {
  // A link in place of the rollout could point anywhere the folders allow;
  // only the folders on the way may be links.
  if (kit::is_link_by_own_metadata(path)) return Error("Session file cannot be a symlink");
  auto real = kit::resolve_real_path(path);
  if (!real) return Error("Failed to resolve session path: " + real.message());
  LRV_TRY_ASSIGN(auto roots, session_roots(ctx));
  return session_path_within(std::move(real).value(), roots, shown);
}

Result<std::vector<fs::path>> session_roots(const ReaderContext& ctx) {
  auto live = sessions_dir(ctx);
  if (!live) return std::move(live).take_error();
  auto archived = archived_sessions_dir(ctx);
  if (!archived) return std::move(archived).take_error();
  std::vector<fs::path> roots;
  for (const fs::path* dir : {&*live, &*archived}) {
    if (!utils::is_directory_followed(*dir)) continue;
    auto root = kit::resolve_real_path(*dir);
    if (!root) return Error("Failed to resolve Codex session directory: " + root.message());
    roots.push_back(std::move(root).value());
  }
  if (roots.empty()) return Error("No Codex session directories found");
  return roots;
}

Result<fs::path> session_path_within(fs::path real, const std::vector<fs::path>& roots, std::string_view shown) {
  if (utils::path_is_within_any(real, roots)) return real;
  return Error("Session path is outside Codex session directories: " + std::string(shown));
}

bool owns_session_path(const ReaderContext& ctx, std::string_view path) {
  fs::path p{std::string(path)};
  auto resolved = resolve_session_path(ctx, p, path);
  return resolved && is_rollout_file_name(*resolved);
}

}  // namespace lorevane::providers::codex
