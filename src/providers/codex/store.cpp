#include "providers/codex/store.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <sys/stat.h>

#include "providers/kit/json_files.hpp"
#include "providers/kit/parallel.hpp"
#include "providers/kit/path_guard.hpp"
#include "providers/kit/path_shapes.hpp"
#include "providers/kit/sort.hpp"
#include "providers/kit/text.hpp"
#include "providers/kit/time_text.hpp"
#include "providers/kit/zstd.hpp"
#include "utils/lines.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"
#include "utils/walk.hpp"

namespace lorevane::providers::codex {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kPlainSuffix = ".jsonl";
constexpr std::string_view kZstSuffix = ".jsonl.zst";

bool has_zst_name(const fs::path& path) {
  std::string name = path.filename().string();
  return utils::is_valid_utf8(name) && name.size() >= kZstSuffix.size() && name.ends_with(kZstSuffix);
}

// A folder that is itself a directory, not a link to one.
bool is_real_directory(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string cap_text(std::uint64_t bytes) {
  constexpr std::uint64_t kMiB = 1024ull * 1024;
  if (bytes % kMiB == 0) return std::to_string(bytes / kMiB) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::optional<std::string> json_string(const Json& obj, std::string_view key) {
  if (!obj.is_object()) return std::nullopt;
  auto it = obj.find(key);
  if (it == obj.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// The string `payload.cwd` of a line whose `type` is `kind`.
std::optional<std::string> line_cwd(std::string_view line, std::string_view kind) {
  auto parsed = kit::parse_json_text(line);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  if (json_string(*parsed, "type") != kind) return std::nullopt;
  auto payload = parsed->find("payload");
  if (payload == parsed->end()) return std::nullopt;
  return json_string(*payload, "cwd");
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

bool is_rollout_file_name(const fs::path& path) {
  std::string name = path.filename().string();
  if (!utils::is_valid_utf8(name) || name.size() < 8 || !name.starts_with("rollout-")) return false;
  return name.ends_with(kPlainSuffix) || (name.size() >= kZstSuffix.size() && name.ends_with(kZstSuffix));
}

bool is_rollout_file(const fs::path& path) {
  if (!is_rollout_file_name(path)) return false;
  if (!has_zst_name(path)) return true;
  std::string plain = path.string();
  plain.resize(plain.size() - 4);  // the final ".zst"
  struct stat st {};
  return ::lstat(plain.c_str(), &st) != 0;
}

Result<RolloutBytes> read_rollout(const fs::path& path) { return read_rollout(path, kMaxRolloutBytes); }

Result<RolloutBytes> read_rollout(const fs::path& path, kit::ReadBuffer& buffer) {
  if (has_zst_name(path)) return read_rollout(path, kMaxRolloutBytes);
  auto bytes = kit::read_file_reusing(path, buffer);
  if (!bytes) return Error(bytes.message());
  return RolloutBytes::borrowed(*bytes);
}

Result<RolloutBytes> read_rollout(const fs::path& path, std::uint64_t max_decoded_bytes) {
  auto fd = utils::open_regular_file(path);
  if (!fd) return Error(fd.message());
  if (!has_zst_name(path)) {
    auto mapped = utils::MappedFile::map(*fd);
    if (!mapped) return Error(mapped.message());
    return RolloutBytes(std::move(mapped).value());
  }
  fd->reset();
  auto decoded = kit::zstd_decode_file(path, max_decoded_bytes);
  if (!decoded) {
    if (decoded.error().starts_with("decoded data is larger than"))
      return Error("Failed to decompress rollout: decompressed size exceeds " + cap_text(max_decoded_bytes));
    return Error("Failed to decompress rollout: " + decoded.error());
  }
  return RolloutBytes(std::move(decoded).value());
}

bool line_has_type(std::string_view line, std::string_view value) {
  constexpr std::string_view kKey = "\"type\"";
  auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  for (std::size_t at = line.find(kKey); at != std::string_view::npos; at = line.find(kKey, at + 1)) {
    std::size_t i = at + kKey.size();
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size() || line[i] != ':') continue;
    ++i;
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size() || line[i] != '"') continue;
    ++i;
    if (line.substr(i, value.size()) != value) continue;
    i += value.size();
    if (i < line.size() && line[i] == '"') return true;
  }
  return false;
}

bool SessionMetaReader::read_meta_line(std::string_view line) {
  if (meta_) return false;
  if (line_has_type(line, "session_meta")) {
    if (auto cwd = line_cwd(line, "session_meta")) {
      meta_ = std::move(cwd);
      return false;
    }
  }
  if (line_has_type(line, "turn_context")) {
    if (auto cwd = line_cwd(line, "turn_context")) turn_ = std::move(cwd);
  }
  return true;
}

Result<std::optional<std::string>> read_session_meta(const fs::path& path) {
  auto bytes = read_rollout(path);
  if (!bytes) return std::move(bytes).take_error();
  return session_meta_folder(bytes->bytes());
}

std::optional<std::string> session_meta_folder(std::string_view text) {
  SessionMetaReader reader;
  while (!text.empty()) {
    std::size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!reader.read_meta_line(line)) break;
  }
  return reader.folder();
}

std::uint64_t estimate_messages(const fs::path& path) {
  std::error_code ec;
  auto size = fs::file_size(path, ec);
  if (ec) return 0;
  return std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::ceil(static_cast<double>(size) / 1000.0)));
}

std::string file_modified_text(const fs::path& path) {
  return kit::file_mtime_text(path, kit::Digits::Fewest, kit::WhenUnreadable::Now);
}

Result<RolloutFileInfo> read_session_meta_with_mtime(const fs::path& path) {
  auto cwd = read_session_meta(path);
  if (!cwd) return std::move(cwd).take_error();
  return RolloutFileInfo{std::move(*cwd), file_modified_text(path), estimate_messages(path)};
}

std::vector<fs::path> walk_rollouts(const fs::path& folder) {
  std::vector<fs::path> out;
  for (auto& file : utils::list_project_session_files(folder, is_rollout_file)) {
    std::error_code ec;
    if (fs::symlink_status(file, ec).type() == fs::file_type::regular)
      out.push_back(std::move(file));
  }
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
