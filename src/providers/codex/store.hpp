#pragma once
// The Codex store: its home folder, the rollout files below `sessions` and
// `archived_sessions` (plain JSONL or zstd-compressed), a rollout's working
// folder read without converting it, the projects the rollouts group into,
// and the check of a session path that arrives from the page.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/kit/json_files.hpp"
#include "providers/registry.hpp"
#include "utils/fs.hpp"

namespace lorevane::providers::codex {

inline constexpr std::string_view kId = "codex";
inline constexpr std::string_view kDisplayName = "Codex CLI";
inline constexpr std::string_view kProjectPrefix = "codex://";
inline constexpr std::string_view kUnknownProject = "unknown";

// A decoded rollout larger than this fails to read, so a small compressed
// file cannot take all of memory.
inline constexpr std::uint64_t kMaxRolloutBytes = 512ull * 1024 * 1024;

// `CODEX_HOME` when it is valid UTF-8 and exists (links followed), else
// `~/.codex` when it exists.
std::optional<std::filesystem::path> get_base_path(const ReaderContext& ctx);

std::optional<ProviderInfo> detect(const ReaderContext& ctx);

Result<std::filesystem::path> sessions_dir(const ReaderContext& ctx);
Result<std::filesystem::path> archived_sessions_dir(const ReaderContext& ctx);
// The two folders, live first, that are directories (links followed).
Result<std::vector<std::filesystem::path>> session_dirs(const ReaderContext& ctx);

// The exact, case-sensitive name test: "rollout-" … ".jsonl" or ".jsonl.zst".
bool is_rollout_file_name(const std::filesystem::path& path);
// The name test, and a compressed rollout loses to a plain entry beside it.
bool is_rollout_file(const std::filesystem::path& path);

// A rollout's bytes: a mapping of a plain file, or the decoded text of a
// compressed one. Either way one byte range.
class RolloutBytes {
 public:
  RolloutBytes(utils::MappedFile mapped) : mapped_(std::move(mapped)) {}  // NOLINT: implicit by design
  RolloutBytes(std::string decoded) : decoded_(std::move(decoded)), is_decoded_(true) {}  // NOLINT
  // Bytes in a buffer the caller keeps.
  static RolloutBytes borrowed(std::string_view bytes) {
    RolloutBytes b{utils::MappedFile()};
    b.borrowed_ = bytes;
    b.is_borrowed_ = true;
    return b;
  }
  std::string_view bytes() const {
    if (is_borrowed_) return borrowed_;
    return is_decoded_ ? std::string_view(decoded_) : mapped_.bytes();
  }

 private:
  utils::MappedFile mapped_;
  std::string decoded_;
  std::string_view borrowed_;
  bool is_decoded_ = false;
  bool is_borrowed_ = false;
};

Result<RolloutBytes> read_rollout(const std::filesystem::path& path);
// Same as read_rollout, with a cap of its own (tests use small caps).
Result<RolloutBytes> read_rollout(const std::filesystem::path& path, std::uint64_t max_decoded_bytes);
// Same as read_rollout, a plain rollout read into `buffer` (kept for the
// next file of a pass over many) instead of mapped.
Result<RolloutBytes> read_rollout(const std::filesystem::path& path, kit::ReadBuffer& buffer);

// Whether `line` holds `"type"` : `"<value>"` (JSON white space allowed
// around the colon). Only spares a parse; a line that passes is still parsed.
bool line_has_type(std::string_view line, std::string_view value);

// The first "session_meta" line's string `payload.cwd`, else the last
// "turn_context" line's. This one rule decides a rollout's project for the
// scan, the session list and the search.
Result<std::optional<std::string>> read_session_meta(const std::filesystem::path& path);
// The same over a rollout's text already read.
std::optional<std::string> session_meta_folder(std::string_view text);

// The same rule fed one line at a time, in file order, for passes that read
// every line anyway.
class SessionMetaReader {
 public:
  // False once a "session_meta" line named the folder: later lines change nothing.
  bool read_meta_line(std::string_view line);
  const std::optional<std::string>& folder() const { return meta_ ? meta_ : turn_; }

 private:
  std::optional<std::string> meta_;
  std::optional<std::string> turn_;
};

struct RolloutFileInfo {
  std::optional<std::string> cwd;
  std::string modified;
  std::uint64_t estimated_messages = 0;
};
Result<RolloutFileInfo> read_session_meta_with_mtime(const std::filesystem::path& path);

// One message per 1000 bytes, rounded up, at least 1; 0 when the size cannot be read.
std::uint64_t estimate_messages(const std::filesystem::path& path);
// The file time text, or the current time when the file cannot be examined.
std::string file_modified_text(const std::filesystem::path& path);

Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelProject>> scan_rollouts(const std::filesystem::path& base);

// The rollouts below `folder`, walked without following links; regular files only.
std::vector<std::filesystem::path> walk_rollouts(const std::filesystem::path& folder);
// walk_rollouts of each folder, joined in order: the same list, with the
// dated folders below them walked on up to `max_threads` threads.
std::vector<std::filesystem::path> walk_rollouts(const std::vector<std::filesystem::path>& folders,
                                                 std::size_t max_threads);

// The canonical path of a session inside one of the session folders;
// `shown` is quoted by the outside error.
Result<std::filesystem::path> resolve_session_path(const ReaderContext& ctx, const std::filesystem::path& path,
                                                   std::string_view shown);
// The real paths of the session folders there are, which a session's
// real path must be within; an error when there is none.
Result<std::vector<std::filesystem::path>> session_roots(const ReaderContext& ctx);
// `real` when it lies within one of `roots`; `shown` is quoted otherwise.
Result<std::filesystem::path> session_path_within(std::filesystem::path real,
                                                  const std::vector<std::filesystem::path>& roots,
                                                  std::string_view shown);
bool owns_session_path(const ReaderContext& ctx, std::string_view path);

}  // namespace lorevane::providers::codex
