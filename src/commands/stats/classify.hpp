#pragma once
// Which provider's data a bare statistics path names: session files and
// project paths (many of them virtual `scheme://` paths), the enumeration
// that decision yields, the `activeProviders` argument parsed into it, and
// the session files of a primary-provider project folder. Reads no session
// content; only path texts, base folders and file-system entries.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"

namespace lorevane::commands::stats {

// The statistics numbering of the providers; the text form is the id.
enum class StatsProvider : std::uint8_t {
  quorel, aider, amazonq, cline, codebuddy, codex, continue_, forgecode,
  kilo, opencode, openhands, openinterpreter, pearai, qwen, trae, vibe,
  zed, crush, cursor_agent, goose, kiro, llm, grok, kimi,
  antigravity, copilot, ompi, pi, gemini, cursor, zcode,
};

inline constexpr std::size_t kStatsProviderCount = 31;

// Ids by number.
extern const std::array<std::string_view, kStatsProviderCount> kStatsProviderIds;

std::string_view stats_provider_id(StatsProvider p);
// Exact byte comparison.
std::optional<StatsProvider> stats_provider_from_id(std::string_view id);

// Component-wise prefix test; false without a base.
bool path_starts_with_base(const std::filesystem::path& path, const std::optional<std::filesystem::path>& base);
// Relative paths joined to the current folder; unchanged when it cannot be read.
std::filesystem::path absolute_path(const std::filesystem::path& path);
// "rollout-…" (at least 8 bytes) with extension "jsonl" in any ASCII case.
bool is_codex_rollout_name(std::string_view file_name);
// "events.jsonl" whose canonical path lies under the canonical Copilot CLI
// session-state folder.
bool is_copilot_cli_events_path(const std::filesystem::path& path, const providers::ReaderContext& ctx);

// `quorel` is the fallback of both.
StatsProvider classify_session_provider(std::string_view path, const providers::ReaderContext& ctx);
StatsProvider classify_project_provider(std::string_view path, const providers::ReaderContext& ctx);

// Exact byte comparison, no trimming: the number of each known id joins
// `known`; every other text moves to `unknown`, in order.
void match_provider_ids(std::vector<std::string>&& ids, std::set<StatsProvider>& known,
                        std::vector<std::string>& unknown);
// No list: every provider. Unknown texts are logged and skipped.
std::set<StatsProvider> parse_active_providers(std::optional<std::vector<std::string>> ids);

// The `.jsonl` regular files below a project folder, any depth, links not
// followed (logged), sorted by path so that equal figures keep one order
// whatever the file system's listing order.
// What a listing read besides its files: the folders it listed, and
// whether the next listing must look again whatever their stamps (it
// logged a link or an error, or a folder was missing).
struct ListingTrace {
  std::vector<std::filesystem::path> folders;
  bool recheck = false;
};
std::vector<std::filesystem::path> collect_session_files(const std::filesystem::path& project_folder,
                                                         ListingTrace* trace = nullptr);

}  // namespace lorevane::commands::stats
