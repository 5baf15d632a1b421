#pragma once
// Looking into the archive store: the messages of one archived session, and
// how many bytes each archive takes on disk. Neither writes anything.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app.hpp"
#include "commands/archive/store.hpp"
#include "records/message.hpp"

namespace lorevane::providers::quorel {
struct SessionCaches;
}

namespace lorevane::commands::archive {

// The archived file `sessions/<sessionFileName>` of an archive, checked
// step by step: the id, the name (no separator or "..", a `.jsonl` name in
// any case), the archive and sessions folders and the file, none a link.
Result<std::filesystem::path> archived_session_path(const std::filesystem::path& archives, std::string_view archive_id,
                                                    std::string_view session_file_name);

// The messages of that file and of the earlier files of its compaction chain.
Result<std::vector<records::QuorelMessage>> load_archive_session_messages(providers::quorel::SessionCaches& caches,
                                                                          const std::filesystem::path& archives,
                                                                          std::string_view archive_id,
                                                                          std::string_view session_file_name);

struct ArchiveUsage {
  std::string archive_id;
  std::string archive_name;
  std::uint64_t size_bytes = 0;
  std::uint32_t session_count = 0;
  bool operator==(const ArchiveUsage&) const = default;
};

struct ArchiveStorageStats {
  std::uint64_t total_bytes = 0;
  std::uint64_t archive_count = 0;
  std::uint64_t session_count = 0;
  std::vector<ArchiveUsage> per_archive;
  bool operator==(const ArchiveStorageStats&) const = default;
};

Json to_json(const ArchiveStorageStats& stats);

// Bytes of the files below a folder, links skipped whatever they point to;
// a folder that cannot be listed counts 0.
std::uint64_t directory_size(const std::filesystem::path& folder);

// One row per root-manifest entry, measured now; session counts as recorded.
Result<ArchiveStorageStats> get_archive_disk_usage(const std::filesystem::path& archives);

Result<Json> load_archive_session_messages_cmd(const Args& args, App& app);
Result<Json> get_archive_disk_usage_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::archive
