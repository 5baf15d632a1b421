#pragma once
// Looking after existing archives: a new name (and with it a new id and
// folder name), removal, and the list of an archive's sessions with their
// sub-agent files.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/archive/store.hpp"

namespace lorevane::commands::archive {

struct ArchivedSubagent {
  std::string file_name;
  std::uint64_t size_bytes = 0;
  std::uint64_t message_count = 0;
  bool operator==(const ArchivedSubagent&) const = default;
};

struct ArchivedSession {
  std::string session_id;
  std::string file_name;
  std::string original_file_path;
  std::uint64_t message_count = 0;
  std::string first_message_time;
  std::string last_message_time;
  std::optional<std::string> summary;
  std::uint64_t size_bytes = 0;
  std::uint32_t subagent_count = 0;
  std::uint64_t subagent_size_bytes = 0;
  std::vector<ArchivedSubagent> subagents;
  bool operator==(const ArchivedSession&) const = default;
};

Json to_json(const ArchivedSession& s);

// The id keeps its 8-digit tail under the new name's slug; a name without a
// slug keeps the id. The folder moves only to a free name; what was changed
// is undone when a later step fails. Gives the new id.
Result<std::string> rename_archive(const std::filesystem::path& archives, std::string_view archive_id,
                                   std::string_view new_name);

// Removes the root entry, then the folder, without following any link in it.
Result<void> delete_archive(const std::filesystem::path& archives, std::string_view archive_id);

// The `.jsonl` files of the archive's `sessions` folder, newest first. A
// per-archive manifest older than version 2 gets the titles read from the
// files written back (unless `cache_titles` is false), so the next listing
// reads them from the manifest.
Result<std::vector<ArchivedSession>> get_archive_sessions(const std::filesystem::path& archives,
                                                          std::string_view archive_id, bool cache_titles);

Result<Json> rename_archive_cmd(const Args& args, App& app);
Result<Json> delete_archive_cmd(const Args& args, App& app);
Result<Json> get_archive_sessions_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::archive
