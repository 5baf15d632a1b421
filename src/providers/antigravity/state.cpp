/*
 * Finds a root's sessions by trying sources in order and stopping at the first that holds any: the
 * root's state file merged with its archives, a scan of its conversation folders, then each editor
 * monitor folder. read_state_file reports why a file failed, but the readers built on it drop that
 * reason and treat a bad file as absent. load_state therefore fails only through the scan.
 */
#include "providers/antigravity/state.hpp"

#include <algorithm>
#include <system_error>
#include <utility>

#include "providers/antigravity/files.hpp"
#include "providers/antigravity/roots.hpp"
#include "providers/antigravity/scan.hpp"
#include "providers/kit/json_files.hpp"
#include "utils/fs.hpp"
#include "utils/paths.hpp"
#include "utils/text.hpp"

namespace lorevane::providers::antigravity {
namespace {
namespace fs = std::filesystem;

bool is_archive_name(const std::string& name) {
  return name.starts_with(kArchivePrefix) && lower_extension(name) == "json";
}

AntigravityState merged_at(const fs::path& folder) {
  return merge_states(read_archived_states(folder), read_current_state(folder));
}

}  // namespace

// The UTF-8 check comes before parsing, so bad bytes are reported as a read failure and not as a
// parse failure.
Result<AntigravityState> read_state_file(const fs::path& path) {
  const std::string shown = utils::path_to_string(path);
  auto bytes = kit::read_file_capped(path, kit::kMaxJsonFileBytes);
  if (!bytes) return Error("Failed to read " + shown + ": " + bytes.message());
  if (!utils::is_valid_utf8(*bytes)) return Error("Failed to read " + shown + ": " + std::string(kit::kNotUtf8));
  auto state = read_record<AntigravityState>(*bytes);
  if (!state) return Error("Failed to parse " + shown + ": " + state.error());
  return state;
}

// A damaged state file looks the same as a missing one to merge_states, which then works from the
// archives alone.
std::optional<AntigravityState> read_current_state(const fs::path& folder) {
  const fs::path file = folder / kStateFileName;
  if (!is_own_regular_file(file)) return std::nullopt;
  auto state = read_state_file(file);
  if (!state) return std::nullopt;
  return std::move(*state);
}

std::vector<AntigravityState> read_archived_states(const fs::path& folder) {
  std::vector<std::pair<std::string, AntigravityState>> found;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  // An error from opening or from advancing ends the loop; archives read before it are kept.
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::string name = utils::to_valid_utf8(it->path().filename().native());
    if (!is_archive_name(name) || !is_own_regular_file(it->path())) continue;
    auto state = read_state_file(it->path());
    if (state) found.emplace_back(std::move(name), std::move(*state));
  }
  // This order decides which archive wins in merge_states. It compares bytes, not numbers:
  // "...archive-10.json" sorts before "...archive-9.json", so 9 overrides 10.
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<AntigravityState> out;
  out.reserve(found.size());
  for (auto& [name, state] : found) out.push_back(std::move(state));
  return out;
}

// With sessions a and b in an archive and b and c in the current state, a comes from the archive,
// b and c from the current state. Without a current state the poll time keeps its default.
AntigravityState merge_states(std::vector<AntigravityState> archived, std::optional<AntigravityState> current) {
  AntigravityState out;
  for (auto& state : archived)
    for (auto& [id, session] : state.sessions) out.sessions.insert_or_assign(id, std::move(session));
  if (current) {
    for (auto& [id, session] : current->sessions) out.sessions.insert_or_assign(id, std::move(session));
    out.last_poll_at = current->last_poll_at;
  }
  return out;
}

Result<AntigravityState> load_state(const ReaderContext& ctx, const fs::path& root) {
  if (utils::exists_followed(root)) {
    AntigravityState merged = merged_at(root);
    // A state without sessions is dropped here together with its poll time.
    if (!merged.sessions.empty()) return merged;
    auto scanned = scan_conversations(root);
    // A scan error ends the search at once, so the editor folders are not tried after it.
    if (!scanned) return scanned;
    if (!scanned->sessions.empty()) return scanned;
  }
  for (const auto& folder : find_editor_monitor_dirs(ctx)) {
    AntigravityState merged = merged_at(folder);
    if (!merged.sessions.empty()) return merged;
  }
  return AntigravityState{};
}

}  // namespace lorevane::providers::antigravity
