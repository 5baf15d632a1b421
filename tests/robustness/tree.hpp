#pragma once
// Folder trees as the harness handles them: copied with their holes, links
// and times, removed whatever a mutant left in them (FIFOs, link loops,
// folders without rights), and recorded entry by entry so that a run that
// wrote anywhere, even a file it put back, shows as a difference.
#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace lorevane::robustness {
namespace fs = std::filesystem;

// Copies `from` into `to` (created if missing; entries already there are
// merged into), keeping sparse files sparse, links as links and every
// entry's modification time, folders' after their contents.
void copy_tree(const fs::path& from, const fs::path& to);

// Removes `path` and everything below it; missing is fine.
void remove_tree(const fs::path& path);

std::string read_file(const fs::path& path);
// Replaces the bytes of `path` (created with its folders when missing).
void write_file(const fs::path& path, std::string_view bytes);

// One entry as lstat shows it. The change time moves with every write,
// rename, link or mode change, so equal stamps mean untouched bytes.
struct EntryStamp {
  mode_t type = 0;  // S_IFREG, S_IFDIR, ...
  std::uint64_t inode = 0;
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  std::int64_t ctime_ns = 0;
  std::string link;  // the target of a symbolic link
  bool operator==(const EntryStamp&) const = default;
};
// Every entry below a folder by its path relative to it ("" the folder).
using Snapshot = std::map<std::string, EntryStamp>;

Snapshot snapshot(const fs::path& root);

// What changed between two snapshots, one text per entry ("new file x",
// "x: time changed"...), leaving out entries whose name `own` takes (the
// program's own files), and the time of a folder that changed with them.
std::vector<std::string> differences(const Snapshot& before, const Snapshot& after,
                                     bool (*own)(std::string_view name));

}  // namespace lorevane::robustness
