#pragma once
// File edits as session logs record them: the structured tool results and
// tool uses of a primary-provider log, and the tool calls of other
// providers' messages, turned into one record per changed file. With the
// path forms in which edits are grouped and matched.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "utils/json.hpp"

namespace lorevane::commands::session::edits {

// What `content_after_change` holds.
enum class FileContentKind {
  Full,         // the whole file after the change
  Patch,        // an apply-patch text, possibly over several files
  Fragment,     // only the new text of the edited region
  Unavailable,  // no trustworthy after-state
};
std::string_view to_text(FileContentKind kind);

struct RecentFileEdit {
  std::string file_path;
  std::string timestamp;
  std::string session_id;
  std::string operation_type;  // "edit" or "write"
  std::string content_after_change;
  std::optional<std::string> original_content;
  std::uint64_t lines_added = 0;
  std::uint64_t lines_removed = 0;
  std::optional<std::string> cwd;
  std::optional<std::string> message_uuid;
  std::optional<bool> exists_on_disk;
  FileContentKind content_kind = FileContentKind::Full;
  bool operator==(const RecentFileEdit&) const = default;
};

// Twelve keys in field order; `original_content` and `cwd` null when
// absent, `message_uuid` and `exists_on_disk` left out when absent.
Json to_json(const RecentFileEdit& edit);

// Lines of a text: a final LF starts no further line; "" has 0.
std::uint64_t count_lines(std::string_view text);

// `old` replaced by `replacement`: the first occurrence, or with `all` every
// non-overlapping one from the left. An empty `old` matches at every
// character boundary (first only: at the start).
std::string apply_text_edit(std::string_view text, std::string_view old, std::string_view replacement, bool all);

struct SessionEditScan {
  std::vector<RecentFileEdit> edits;  // line order
  std::unordered_map<std::string, std::uint64_t> cwd_counts;
};

// The edits one log line records, in form order (a creation result, a
// multi-edit or single-edit result, a Write tool use), and its `cwd`. None
// when the line does not read as a log entry.
struct LineEdits {
  std::vector<RecentFileEdit> edits;
  std::optional<std::string> cwd;
};
std::optional<LineEdits> extract_line_edits(std::string_view line);

// Every line of one log, mapped. None when the file cannot be opened as a
// regular file or mapped.
std::optional<SessionEditScan> extract_session_edits(const std::filesystem::path& path);

// One tool call of another provider: none, one record, or for an
// apply-patch one record per file it names. Tool names match without regard
// to ASCII case; paths are resolved against `cwd`.
std::vector<RecentFileEdit> parse_tool_edit_input(std::string_view tool_name, const Json& input,
                                                  std::string_view timestamp, std::string_view session_id,
                                                  std::string_view message_uuid, const std::optional<std::string>& cwd);

// The files an apply-patch text names, each once, in order of appearance.
std::vector<std::string> patch_target_paths(std::string_view patch);

// Components split at "/" and "\", "." dropped, ".." taking back the last
// one, each lower-cased (full Unicode): the grouping form of a path.
std::vector<std::string> normalize_edit_path(std::string_view path);
// The same without lower-casing: two spellings stay two files, as on this
// system's disks.
std::vector<std::string> exact_edit_path(std::string_view path);
// normalize_edit_path joined with "/".
std::string edit_path_key(std::string_view path);
bool same_edit_path(std::string_view a, std::string_view b);
// More components than `base` and beginning with them.
bool is_strictly_inside(std::string_view path, const std::vector<std::string>& base);

// A path absolute here ("/x") or on a Windows machine ("C:/x", "C:\x",
// "\\server\x") is kept; any other is joined to `cwd` when one is known.
bool is_absolute_edit_path(std::string_view path);
std::string resolve_edit_path(std::string_view path, const std::optional<std::string>& cwd);

}  // namespace lorevane::commands::session::edits
