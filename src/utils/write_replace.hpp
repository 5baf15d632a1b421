#pragma once
// Write-then-replace: a file is written whole to a temporary file in its
// target's folder, synced, and renamed over the target in one step, so a
// reader (or a crash) finds the old file or the new one, never none. A file
// it replaces keeps its permission bits (and owner, where possible).
#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string_view>

#include "utils/fs.hpp"
#include "utils/result.hpp"

namespace lorevane::utils {

// The words of the three ways writing a temporary file fails. Each is a
// format text: `{0}` is the temporary path, `{1}` the system's error text.
struct TempFileTexts {
  std::string_view create = "Failed to create temp file: {1}";
  std::string_view write = "Failed to write temp file: {1}";
  std::string_view sync = "Failed to sync temp file: {1}";
};

// Which step of writing a temporary file failed, and the errno value.
struct TempWriteFailure {
  enum Step { create, write, sync } step;
  int err;
};

// Creates `temp` as a new file (any file already there is removed first;
// links are never followed, and a file that appears in between is refused,
// not opened), writes `bytes` and syncs it. With `mode` the file gets exactly
// those permission bits from its first byte (the file it replaces keeps its
// own), else the defaults under the umask. On failure the partial temporary
// file is removed. Callers that word their own messages use this; the others
// use write_temp_file.
std::optional<TempWriteFailure> write_temp_file_raw(const std::filesystem::path& temp, std::string_view bytes,
                                                    std::optional<mode_t> mode = std::nullopt);

// write_temp_file_raw with the messages of `texts`.
Result<void> write_temp_file(const std::filesystem::path& temp, std::string_view bytes,
                             const TempFileTexts& texts = {}, std::optional<mode_t> mode = std::nullopt);

// What replace_file does with a target that is a symbolic link.
enum class LinkTarget {
  refuse,   // the write must not land elsewhere: fail
  replace,  // the link itself gives way to the new file; what it named stays as it was
};

// Renames `temp` over `target` atomically and syncs the folder. The
// temporary file is removed when the replace fails.
Result<void> replace_file(const std::filesystem::path& temp, const std::filesystem::path& target,
                          LinkTarget links = LinkTarget::refuse);

// Both steps through a `Replacement`, with `temp`'s name as the temporary
// name (it must lie in `target`'s folder); `mode` as for ReplaceOptions.
Result<void> write_and_replace(const std::filesystem::path& temp, const std::filesystem::path& target,
                               std::string_view bytes, const TempFileTexts& texts = {},
                               std::optional<mode_t> mode = std::nullopt);

// How a `Replacement` treats the file it replaces and the one it makes.
struct ReplaceOptions {
  // The permission bits of a file that replaces none (a link counts as
  // none), under the umask. A file that replaces a regular file takes that
  // file's bits and, where the system lets this process, its owner, so a
  // private file stays private.
  mode_t new_mode = 0666;
  // Bits the file gets whatever it replaces, the umask aside: the program's
  // own private files.
  std::optional<mode_t> mode;
  LinkTarget links = LinkTarget::refuse;
  // Whether the file and the folder entry are synced to the disk; a cache
  // that can be rebuilt is not.
  bool sync = true;
  // Whatever already has the temporary name is removed first (a planted
  // link, a file a failed run left). Off where the name is drawn at random
  // and a taken one is drawn again.
  bool clear_temp = true;
  // The words of the failures: `{0}` the temporary path, `{1}` the system's
  // error text, `{2}` the target's path, `{3}` the temporary path as a
  // quoted text (backslashes and quotes escaped).
  TempFileTexts texts;
  std::string_view rename = "Failed to rename {0} to {2}: {1}";
};

// The one write-then-replace of the program: a new file written beside its
// target, in the target's folder and through that folder's descriptor, then
// renamed over the target in one step. Every step after the folder is
// opened names its files relative to that descriptor, so a folder on the
// way swapped for a link cannot redirect the write; the temporary file is
// created new, never through a link. Until `commit` succeeds the target is
// untouched, and the temporary file is removed when the replacement fails or
// is dropped.
class Replacement {
 public:
  // Opens `target`'s folder (links on the way followed) and creates `temp`,
  // a name in that folder.
  static Result<Replacement> begin(const std::filesystem::path& target, std::string temp_name,
                                   const ReplaceOptions& options = {});
  // The same in the folder open on `folder` (the descriptor is taken over);
  // `folder_path` only names it in messages.
  static Result<Replacement> begin_in(UniqueFd folder, const std::filesystem::path& folder_path,
                                      std::string target_name, std::string temp_name,
                                      const ReplaceOptions& options = {});

  Replacement(Replacement&&) noexcept;
  Replacement& operator=(Replacement&&) noexcept;
  ~Replacement();

  // Appends to the temporary file; short writes are continued.
  Result<void> write(std::string_view bytes);
  // Syncs and closes the temporary file, gives it the mode and owner it is
  // to have, and renames it over the target.
  Result<void> commit();
  // Removes the temporary file; the target stays as it was.
  void abandon();

  const std::filesystem::path& temp_path() const { return temp_path_; }
  const std::filesystem::path& target_path() const { return target_path_; }

 private:
  Replacement() = default;
  Error failure(std::string_view text, int err);

  UniqueFd folder_;
  UniqueFd file_;
  std::string target_name_;
  std::string temp_name_;
  std::filesystem::path temp_path_;
  std::filesystem::path target_path_;
  ReplaceOptions options_;
  std::optional<struct ::stat> replaced_;  // the regular file found in the target's place
  bool open_ = false;                      // a temporary file of ours exists
};

// The temporary name beside `target`: its extension (what follows the last
// dot that is not the name's first character) replaced by `extension`, or
// `extension` appended to a name without one. Never the target itself: a
// target that already ends so gets `extension` appended to its whole name.
std::filesystem::path temp_path_beside(const std::filesystem::path& target, std::string_view extension);

}  // namespace lorevane::utils
