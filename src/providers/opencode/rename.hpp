#pragma once
// A new title for an OpenCode session kept in the `storage` tree: the
// top-level "title" of `storage/session/<project>/<session>.json`, the
// rest of the document written back compactly with its keys in byte
// order. Sessions the database alone holds have no such file.
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <string_view>

#include "providers/context.hpp"
#include "records/session_rename.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::opencode {

struct OpenCodeSessionRef {
  std::string project_id;
  std::string session_id;
  bool operator==(const OpenCodeSessionRef&) const = default;
};

// "opencode://<project>/<session>[/…]", the scheme exact, both one plain
// path component; else "Invalid session path: <path>".
Result<OpenCodeSessionRef> parse_opencode_session_path(std::string_view session_path);

// The document in its written form: no blanks between tokens, the keys of
// every object in ascending byte order (of duplicate keys the last one),
// integers exactly as read, other numbers and strings as the JSON writer
// writes them. The error is the reader's description of the fault.
Result<std::string> canonical_json(std::string_view text);

// Replaces `file` by `bytes` through a temporary file beside it, unless
// it is no longer the file, of the size and modification time, that
// `read_at` found: then "I/O error: Session file changed while renaming",
// and the file stays as it is.
Result<void> replace_if_unchanged(const std::filesystem::path& file, const struct ::stat& read_at,
                                  std::string_view bytes);

// Sets the trimmed title, or removes "title" for an empty one. The file is
// replaced only when its size and modification time are still those it
// was read with; "I/O error: Session file changed while renaming" else.
Result<records::SessionRenameResult> rename_session_title(const ReaderContext& ctx, std::string_view session_path,
                                                          std::string_view new_title);

}  // namespace lorevane::providers::opencode
