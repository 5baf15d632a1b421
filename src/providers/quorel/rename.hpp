#pragma once
// A primary-provider session's own title, which lives in the session log: a
// rename appends a "Session renamed to: ..." notice and a custom-title
// entry; a reset takes them out again, or drops a leading "[tag]" from the
// first prompt of a log never renamed.
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "records/session_rename.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

// The failures of a native rename or reset; callers show their texts.
enum class RenameError {
  SessionNotFound,     // "Session file not found: <path>"
  PermissionDenied,    // "Permission denied: <rule>"
  InvalidSessionPath,  // "Invalid session path: <detail>"
  InvalidJson,         // "Invalid JSON format: <detail>"
  Io,                  // "I/O error: <system description>"
  EmptyFile,           // "Session file is empty"
  NoUserMessage,       // "No user message found in session"
  UnsupportedContent,  // "Message content format not supported (array content)"
  InvalidTitle,        // "Invalid title: <detail>"
};

std::string rename_error_text(RenameError kind, std::string_view detail = {});
inline Error rename_error(RenameError kind, std::string_view detail = {}) {
  return Error(rename_error_text(kind, detail));
}

using records::SessionRenameResult;
struct SessionCaches;

// ---------------------------------------------------------------------------
// Which logs may be rewritten
// ---------------------------------------------------------------------------

// The data folders whose `projects` logs may be renamed, built afresh on
// every call: `~/.quorel` of the context's home unless it is a link, then
// the user's extra folders as saved on disk (given), then the context's
// QUOREL_CONFIG_DIR; extra folders that fail their check are left out, and
// no folder twice.
std::vector<std::filesystem::path> rename_roots(const ReaderContext& ctx,
                                                const std::vector<std::string>& saved_custom_folders);

// Appends `folder` unless it is a symbolic link or already listed.
void add_session_root(std::vector<std::filesystem::path>& roots, const std::filesystem::path& folder);

// A log that passed the check: the `projects` folder that holds it and the
// identity of the file the walk met, so that the rewrite opens that file.
struct CheckedSessionLog {
  std::filesystem::path path;
  std::filesystem::path projects;
  dev_t device = 0;
  ino_t inode = 0;
};

// `<root>/projects/<project>/.../<id>.jsonl` with an id of letters, digits,
// `_` and `-`, compared case-sensitively against `roots`; no link below the
// `projects` folder (the project folder itself may link to a folder inside
// it), a regular file at the end. Errors are "Permission denied: <rule>" or
// "I/O error: ...".
Result<CheckedSessionLog> validate_quorel_session_path(std::string_view path,
                                                       const std::vector<std::filesystem::path>& roots);

// ---------------------------------------------------------------------------
// Reading and rewriting a log's title
// ---------------------------------------------------------------------------

// What one pass over a log's lines collects.
struct SessionLogContext {
  std::optional<std::string> first_user_text;
  std::optional<std::string> previous_title;
  std::optional<std::string> last_uuid;
  std::optional<std::string> session_id;
  std::optional<std::string> cwd;
  std::optional<std::string> entrypoint;
  std::optional<std::string> user_type;
  std::optional<std::string> version;
  std::optional<std::string> git_branch;
};

// The lines of a log split at LF, a CR before the LF dropped, a last line
// without LF kept, empty lines kept. "I/O error" when a line is not UTF-8,
// "Session file is empty" for no lines.
Result<std::vector<std::string>> split_session_lines(std::string_view bytes);

// One pass in file order; fails with "No user message found in session" when
// no user line has a text. `session_id` falls back to the file stem.
Result<SessionLogContext> scan_session_context(const std::vector<std::string>& lines,
                                               const std::filesystem::path& path);

// The title a rename notice or a custom-title entry carries, trimmed.
std::optional<std::string> find_previous_title(const SortedJson& line);
// The text of a line's message: a string message, a string content, or the
// first text block of a content list.
std::optional<std::string> message_text(const SortedJson& line);
// `type` "user" and `isMeta` not true.
bool is_user_line(const SortedJson& line);
// The part after the first "]" of a text that begins with "[", leading white
// space removed; any other text unchanged.
std::string strip_title_prefix(std::string_view text);
// Puts `text` where message_text found the message's text; false when the
// line has no such place.
bool replace_first_user_text(SortedJson& line, std::string_view text);

// The two entries a rename appends, compact with their keys in byte order.
// `timestamp` and `uuid` are passed in so the entry is reproducible.
std::string build_rename_entry(const SessionLogContext& context, std::string_view title, std::string_view timestamp,
                               std::string_view uuid);
std::string build_custom_title_entry(std::string_view session_id, std::string_view title);

// Renames (a title not blank after trimming) or resets the log at `path`,
// which passed the check. A rename appends both entries in one write at the
// file's end, so lines the assistant appends meanwhile are kept and earlier
// bytes stay as they were. A reset rewrites the log through a temporary
// file and starts over when the log changed while it worked. The search
// cache forgets the log after a change. `file_path` of the result is
// `path_as_sent`.
Result<SessionRenameResult> rewrite_session_title(SessionCaches& caches, const CheckedSessionLog& log,
                                                  std::string_view path_as_sent, std::string_view title);

// A primary-provider log: the check above against the context's roots
// (its extra folders as saved), then the rewrite through its caches.
Result<SessionRenameResult> rename_primary_log(const ReaderContext& ctx, std::string_view path, std::string_view title);

}  // namespace lorevane::providers::quorel
