#pragma once
// Aider keeps one `.aider.chat.history.md` in each working folder it ran
// in. With no store of its own, the reader walks a few folders under the
// home, to a bounded depth, for that file: each folder holding one is a
// project, each section of the file a session. Reads only, keeps nothing.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "providers/aider/history.hpp"
#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "stats/requests.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::aider {

// A root is depth 0; history files are found at most this many folders below.
inline constexpr int kMaxDepth = 4;
inline constexpr std::size_t kMaxFilesPerRoot = 100;

// The existing ones of home's "client", "projects", "code", "src", "dev",
// "work" and "repos" (links followed), then home itself; none without a home.
std::vector<std::filesystem::path> candidate_roots(const ReaderContext& ctx);

// Not hidden, and not a dependency or build output folder (exact case).
bool should_descend(std::string_view folder_name);

// Appends the history files below `folder` in listing order, stopping at
// kMaxFilesPerRoot. Links are neither entered nor reported.
void find_history_files(const std::filesystem::path& folder, std::vector<std::filesystem::path>& found, int depth);

// Whether a listed entry is a folder holding a history file (links followed).
bool entry_holds_history(const std::filesystem::directory_entry& entry);

// A history file the page names must be one the walk could reach: below a
// root, at most kMaxDepth folders down, through folders it would enter.
Result<void> validate_history_path(const ReaderContext& ctx, std::string_view path);

ProviderInfo detect(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
// "aider://<folder>" or the bare folder; newest section first.
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
// Every session of the project with its messages, as the session list and
// `load_messages` give them, from one read of the history file.
Result<std::vector<stats::SessionMessages>> project_sessions(const ReaderContext& ctx, std::string_view project_path);
// What the project's sessions add to the global statistics, as counted from
// the session lists of the scan's projects, each history file read once.
std::vector<stats::cache::GlobalStatsPartial> global_partials(const ReaderContext& ctx,
                                                              const stats::ProviderGlobalRequest& request);
// The limit is tested after each hit, so 0 still gives the first one; the
// registry's cut holds callers to the limit.
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);

const ProviderParts& parts();

}  // namespace lorevane::providers::aider
