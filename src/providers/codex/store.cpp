#include "providers/codex/store.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <memory>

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
// entries above them one by one. The listing's own entry types serve where
// it gives them.
void split_walk(const fs::path& folder, int depth, std::vector<WalkPiece>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  while (!ec && it != fs::directory_iterator()) {
    std::error_code entry_ec;
    const auto status = it->symlink_status(entry_ec);
    fs::path entry = it->path();
    it.increment(ec);
    if (entry_ec) continue;
    if (!fs::is_directory(status)) out.push_back({std::move(entry), false});
    else if (depth > 1) split_walk(entry, depth - 1, out);
    else out.push_back({std::move(entry), true});
  }
}

struct CloseDir {
  void operator()(DIR* d) const { ::closedir(d); }
};

// The rollouts below the folder open as `fd` (which this takes), as
// walk_rollouts lists them: each folder's entries in the listing's order,
// a subfolder's where it is met, never through a link. Each entry is
// looked at through its folder's descriptor, once, and only when its name
// or an unknown type asks for it. The open folders are kept on a list of
// their own, so depth costs no stack.
void walk_folder(int fd, fs::path folder, std::vector<WalkedRollout>& out) {
  struct Open {
    std::unique_ptr<DIR, CloseDir> listing;
    fs::path path;
  };
  std::vector<Open> open;
  auto enter = [&](int dir, fs::path path) {
    if (DIR* listing = ::fdopendir(dir)) open.push_back({std::unique_ptr<DIR, CloseDir>(listing), std::move(path)});
    else ::close(dir);
  };
  enter(fd, std::move(folder));
  while (!open.empty()) {
    const dirent* e = ::readdir(open.back().listing.get());
    if (!e) {
      open.pop_back();
      continue;
    }
    const std::string_view name = e->d_name;
    if (name == "." || name == ".." || e->d_type == DT_LNK) continue;
    const int at = ::dirfd(open.back().listing.get());
    const bool named = is_rollout_file_name(fs::path(std::string(name)));
    struct stat st {};
    if (e->d_type != DT_DIR && !named && e->d_type != DT_UNKNOWN) continue;
    if (e->d_type != DT_DIR && ::fstatat(at, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (e->d_type == DT_DIR || S_ISDIR(st.st_mode)) {
      const int child = ::openat(at, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (child >= 0) enter(child, open.back().path / std::string(name));
      continue;
    }
    if (!named || !S_ISREG(st.st_mode)) continue;
    // A compressed rollout beside its plain twin is passed over.
    struct stat twin {};
    if (name.ends_with(".zst") &&
        ::fstatat(at, std::string(name.substr(0, name.size() - 4)).c_str(), &twin, AT_SYMLINK_NOFOLLOW) == 0)
      continue;
    out.push_back({open.back().path / std::string(name), static_cast<std::uintmax_t>(st.st_size)});
  }
}

}  // namespace

std::vector<WalkedRollout> walk_rollout_entries(const std::vector<fs::path>& folders, std::size_t max_threads) {
  // Year, month and day: a day's folder is one thread's work.
  constexpr int kSplitDepth = 3;
  std::vector<WalkPiece> pieces;
  for (const auto& folder : folders) {
    std::error_code ec;
    if (fs::is_directory(fs::status(folder, ec))) split_walk(folder, kSplitDepth, pieces);
  }
  std::vector<std::vector<WalkedRollout>> found(pieces.size());
  kit::for_each_shared(pieces.size(), max_threads, [&](std::size_t, std::size_t i) {
    const WalkPiece& piece = pieces[i];
    if (piece.folder) {
      const int fd = ::open(piece.path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (fd >= 0) walk_folder(fd, piece.path, found[i]);
      return;
    }
    struct stat st {};
    if (is_rollout_file(piece.path) && ::lstat(piece.path.c_str(), &st) == 0 && S_ISREG(st.st_mode))
      found[i].push_back({piece.path, static_cast<std::uintmax_t>(st.st_size)});
  });
  std::vector<WalkedRollout> out;
  for (auto& files : found)
    for (auto& file : files) out.push_back(std::move(file));
  return out;
}

std::vector<fs::path> walk_rollouts(const std::vector<fs::path>& folders, std::size_t max_threads) {
  std::vector<fs::path> out;
  for (auto& entry : walk_rollout_entries(folders, max_threads)) out.push_back(std::move(entry.path));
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
