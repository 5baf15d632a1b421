#include "providers/antigravity/roots.hpp"

#include <algorithm>
#include <system_error>

#include "providers/antigravity/antigravity.hpp"
#include "utils/fs.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;

// The folders among a folder's entries, by the entries' own kind (a link is
// never one), sorted by name. A failed listing gives none; an entry that
// cannot be read is passed over.
std::vector<fs::path> own_folders(const fs::path& dir) {
  std::vector<fs::path> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) return out;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind_ec;
    auto status = it->symlink_status(kind_ec);
    if (kind_ec || status.type() != fs::file_type::directory) continue;
    out.push_back(it->path());
  }
  std::sort(out.begin(), out.end(),
            [](const fs::path& a, const fs::path& b) { return a.filename().native() < b.filename().native(); });
  return out;
}

// The components that name something; "." and the empty one after a
// trailing separator say nothing.
std::vector<fs::path> components(const fs::path& p) {
  std::vector<fs::path> out;
  for (const auto& c : p)
    if (!c.empty() && c != ".") out.push_back(c);
  return out;
}

bool starts_with_components(const fs::path& path, const fs::path& prefix) {
  auto a = components(path);
  auto b = components(prefix);
  return a.size() >= b.size() && std::equal(b.begin(), b.end(), a.begin());
}

}  // namespace

std::optional<fs::path> home_root_dir(const ReaderContext& ctx) {
  if (!ctx.home) return std::nullopt;
  return *ctx.home / fs::path(kBaseFolder.under_home);
}

std::vector<fs::path> find_editor_monitor_dirs(const ReaderContext& ctx) {
  std::vector<fs::path> out;
  auto roaming = config_home(ctx);
  if (!roaming) return out;
  for (const auto& editor : own_folders(*roaming)) {
    const fs::path storage = editor / "User" / "globalStorage";
    if (!utils::exists_followed(storage)) continue;
    std::error_code ec;
    auto own = fs::symlink_status(storage, ec);
    if (!ec && own.type() == fs::file_type::symlink) continue;
    for (const auto& extension : own_folders(storage))
      if (utils::exists_followed(extension / kStateFileName)) out.push_back(extension);
  }
  return out;
}

std::optional<fs::path> get_root_dir(const ReaderContext& ctx) {
  if (auto existing = resolve_base_folder(kBaseFolder, ctx)) return existing;
  auto editors = find_editor_monitor_dirs(ctx);
  if (!editors.empty()) return editors.front();
  return home_root_dir(ctx);
}

std::optional<fs::path> find_root_for_path(const ReaderContext& ctx, const fs::path& path) {
  if (auto home_root = home_root_dir(ctx); home_root && starts_with_components(path, *home_root)) return home_root;
  fs::path dir = path;
  if (!utils::is_directory_followed(path)) {
    dir = path.parent_path();
    // A bare name has no parent: the working folder of this process is no root.
    if (dir.empty() || dir == path) return std::nullopt;
  }
  for (;;) {
    if (utils::exists_followed(token_monitor_cache_dir(dir))) return dir;
    fs::path parent = dir.parent_path();
    if (parent.empty() || parent == dir) return std::nullopt;
    dir = std::move(parent);
  }
}

fs::path token_monitor_cache_dir(const fs::path& root) { return root / ".token-monitor" / "rpc-cache" / "v1"; }

}  // namespace lorevane::providers::antigravity
