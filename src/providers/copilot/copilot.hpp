#pragma once
// The Copilot family as one provider: the session-state store's CLI and
// desktop sessions and the VS Code chats, merged into one project per
// working folder whose "copilot://" path lists the projects of each source.
// Also the test of a Copilot CLI session log, which the statistics ask for.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "providers/copilot/project_ref.hpp"
#include "records/session.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::copilot {

// "events.jsonl" whose canonical path lies under the canonical CLI
// session-state folder.
bool is_cli_events_path(const std::filesystem::path& path, const ReaderContext& ctx);

// A project row of one source, held with its kind until the merge.
struct TaggedRow {
  SourceKind kind = SourceKind::Cli;
  records::QuorelProject row;
};

// The folder a row stands for: "file://" dropped when the text holds at
// least that much, then every trailing "/".
std::string merge_key(std::string_view actual_path);

// One row per key, in the order the keys first arrive; within a group the
// newest member (stable, by time text) is the primary. Rows newest first.
std::vector<records::QuorelProject> merge_projects(std::vector<TaggedRow> rows);

// The merged projects of the local stores; never fails.
std::vector<records::QuorelProject> scan_projects(const ReaderContext& ctx);
// The same over one WSL distribution's Copilot home and one editor user
// data folder (either may be missing), every row carrying `label`.
std::vector<records::QuorelProject> scan_wsl_home(const ReaderContext& ctx,
                                                  const std::optional<std::filesystem::path>& copilot_home,
                                                  const std::optional<std::filesystem::path>& user_data_dir,
                                                  const std::string& label);

// The sessions of a merged path, or of a plain folder (matched against
// every source's projects); a failing source is left out. Never fails.
std::vector<records::QuorelSession> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                  bool exclude_sidechain);
// A chat file under an editor's workspace storage goes to the VS Code
// reader, anything else to the CLI reader, with its errors.
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);

// Hits of the three sources, each cut at `limit`, newest first, at most
// `limit` (0: none). Never fails.
std::vector<records::QuorelMessage> search(const ReaderContext& ctx, std::string_view query, std::uint64_t limit);
std::vector<records::QuorelMessage> search_wsl_home(const ReaderContext& ctx,
                                                    const std::optional<std::filesystem::path>& copilot_home,
                                                    const std::optional<std::filesystem::path>& user_data_dir,
                                                    std::string_view query, std::uint64_t limit);

// A Linux path inside a distribution as the path this machine reads it
// by; none when it does not lead there.
using WslPathMap = std::function<std::optional<std::string>(std::string_view distro, std::string_view linux_path)>;

// Every home of the context's WSL roots: its Copilot home and editor server
// folders mapped by `map`, then scanned or searched as the distribution's
// sources (the first server folder, "VS Code Server" before the others,
// with the Copilot home; each other one alone, labelled by its name).
std::vector<records::QuorelProject> scan_wsl_homes(const ReaderContext& ctx, const WslPathMap& map);
std::vector<records::QuorelMessage> search_wsl_homes(const ReaderContext& ctx, const WslPathMap& map,
                                                     std::string_view query, std::uint64_t limit);

}  // namespace lorevane::providers::copilot
