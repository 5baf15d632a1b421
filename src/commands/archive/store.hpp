#pragma once
// The archive store under ~/.lorevane/archives: the root manifest listing
// every archive, one folder per archive named by its id with its own
// manifest, the id and slug rules, and the helpers every archive command
// shares. Nothing is cached: each operation reads the manifests from disk and
// writes them back whole, under the store lock when it changes them.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/fs.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"
#include "utils/write_replace.hpp"

namespace lorevane::commands::archive {

inline constexpr std::string_view kLogTarget = "lorevane_lib::commands::archive";
inline constexpr std::string_view kRootManifestName = "archive-manifest.json";
inline constexpr std::string_view kArchiveManifestName = "manifest.json";
inline constexpr std::string_view kLockFileName = ".lock";
inline constexpr int kArchiveManifestVersion = 2;

struct ArchiveEntry {
  std::string id;
  std::string name;
  std::optional<std::string> description;
  std::string created_at;
  std::string source_provider;
  std::string source_project_path;
  std::string source_project_name;
  std::uint32_t session_count = 0;
  std::uint64_t total_size_bytes = 0;
  bool include_subagents = false;
  bool operator==(const ArchiveEntry&) const = default;
};

struct ArchiveManifest {
  std::uint32_t version = 1;
  std::vector<ArchiveEntry> archives;
  bool operator==(const ArchiveManifest&) const = default;
};

// Keys in record order; `description` written as null when absent.
Json to_json(const ArchiveEntry& entry);
Json to_json(const ArchiveManifest& manifest);
// The root manifest's text: the reader's description of a fault, with line
// and column. Unknown keys are passed over.
Result<ArchiveManifest> parse_archive_manifest(std::string_view text);

// What a session log holds, as the archive lists show it.
struct SessionFileSummary {
  std::uint64_t message_count = 0;
  std::string first_timestamp;  // empty when none
  std::string last_timestamp;   // empty when none
  std::optional<std::string> title;
  bool operator==(const SessionFileSummary&) const = default;
};

// --- folders ---------------------------------------------------------------

// <home>/.lorevane/archives, not created; "Could not find home directory".
Result<std::filesystem::path> archives_dir();
// Creates the folder (and any above it) when missing.
Result<void> ensure_archives_dir(const std::filesystem::path& archives);
// The folder of a valid id inside `archives`.
Result<std::filesystem::path> archive_dir_for_id(const std::filesystem::path& archives, std::string_view id);

// --- ids -------------------------------------------------------------------

Result<void> validate_archive_id(std::string_view id);
// ASCII letters, digits and "_" kept, every other character a "-", runs of
// "-" collapsed and trimmed, at most 50 characters. May be empty.
std::string slugify_archive_name(std::string_view name);
// A bare lower-case UUID, the id of an archive whose name had no slug.
bool is_uuid_id(std::string_view id);

// --- manifests -------------------------------------------------------------

// A missing manifest reads as version 1 without archives; nothing is created.
Result<ArchiveManifest> load_archive_manifest(const std::filesystem::path& archives);
// Written indented through a temporary file; creates the folder when missing.
Result<void> save_archive_manifest(const std::filesystem::path& archives, const ArchiveManifest& manifest);

// `target` replaced whole through `<target>.json.<uuid>.tmp` beside it, a
// failure worded by `texts`.
Result<void> replace_manifest_file(const std::filesystem::path& target, std::string_view bytes,
                                   const utils::TempFileTexts& texts);
// The same with the texts of a per-archive manifest rewrite.
Result<void> write_bytes_atomically(const std::filesystem::path& target, std::string_view bytes);

// A value written as a per-archive manifest is: indented, keys sorted.
std::string archive_manifest_text(const Json& value);

// Sets `archiveId` (and `name`) in a per-archive manifest. A missing file is
// left missing; a top level that is neither an object nor null is refused
// and nothing is written.
Result<void> rewrite_archive_manifest_file(const std::filesystem::path& path, std::string_view new_id,
                                           const std::optional<std::string>& new_name);

// Serialises every change of a manifest in this process and with other
// processes: a process-wide mutex and an exclusive flock on `archives/.lock`,
// a file of its own because the manifests are replaced by rename. Held for
// the object's life; a lock is never taken twice on one thread.
class StoreLock {
 public:
  static Result<StoreLock> acquire(const std::filesystem::path& archives);
  StoreLock(StoreLock&& other) noexcept;
  StoreLock& operator=(StoreLock&&) = delete;
  StoreLock(const StoreLock&) = delete;
  ~StoreLock();

 private:
  explicit StoreLock(utils::UniqueFd fd) : fd_(std::move(fd)) {}
  utils::UniqueFd fd_;
};

// --- checks ----------------------------------------------------------------

// The path is a regular file (links not followed). `label` begins the texts:
// "{label} not found: {path}", "{label} must not be a symlink: {path}",
// "{label} is not a file: {path}", "Failed to inspect {label}: {error}".
Result<void> check_existing_file(const std::filesystem::path& path, std::string_view label);
// True for a folder, false when nothing is there; a link or another kind of
// entry is an error.
Result<bool> check_existing_dir(const std::filesystem::path& path, std::string_view label);

// --- session files ---------------------------------------------------------

// Counts, times and title of a session log. Never fails: a file that cannot
// be opened gives the empty summary, and a line that is not UTF-8 or a read
// failure ends the reading with what was gathered.
SessionFileSummary summarize_archived_session(const std::filesystem::path& path);
// The message count alone, by the same rules.
std::uint64_t count_session_messages(const std::filesystem::path& path);

}  // namespace lorevane::commands::archive
