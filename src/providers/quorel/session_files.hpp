#pragma once
// The session files below a primary-provider projects folder as a walk finds
// them: every regular ".jsonl" file at any depth, symbolic links neither
// followed nor listed, a sub-folder's files where the sub-folder stands.
// Each comes with its size and modification time read during the call,
// unless the caller reads them itself.
//
// What each folder holds is remembered between calls, per projects folder: a
// folder is listed again only when its own metadata (device, inode, link
// count, modification and change times) differs from when it was listed, or
// when its last change came so shortly before that listing that a later
// change could carry the same time. A repeated search over an unchanged tree
// then costs one metadata read per folder and per file, and no listing.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/lru.hpp"
#include "utils/time_format.hpp"

namespace lorevane::providers::quorel {

struct FileStamp {
  std::uint64_t size = 0;
  std::optional<utils::Instant> modified;
  bool operator==(const FileStamp&) const = default;
};

inline constexpr std::uint32_t kNotFound = UINT32_MAX;

struct SessionFile {
  std::string_view path;          // owned by the list's `listing`
  std::optional<FileStamp> stamp;  // none when its metadata cannot be read
  std::uint32_t found = kNotFound;  // what the call's `FileFound` answered for it
  std::uint32_t place = 0;          // its path's place among the listing's, below `places`
};

// Called for each session file as the walk reads it from its folder, on the
// walking thread and with the folder still open (`folder` and `name` reach
// the file without resolving the whole path again), so that work on the
// file overlaps the rest of the walk. Not called for the files of a folder
// whose remembered listing is reused. Calls come from several threads at
// once; the answer becomes the file's `found`.
using FileFound = std::function<std::uint32_t(int folder, const char* name, std::string_view path)>;

struct FolderListing;

struct SessionFileList {
  std::shared_ptr<const FolderListing> listing;
  std::vector<SessionFile> files;
  std::size_t places = 0;          // paths in the listing, its files' and others'
  std::size_t listed_folders = 0;  // folders read from the disk by this call
};

// How long after its last change a folder's listing is taken as final. It
// covers timestamp granularity (two seconds on some file systems) and the
// lag of the kernel's coarse clock.
inline constexpr std::chrono::nanoseconds kFolderSettle = std::chrono::seconds(3);

// What each projects folder held at its last walk, for the next walk of it.
// A few roots are enough (the primary folder, custom folders, WSL homes):
// the least recently used makes room.
class SessionListings : public utils::LruCache<std::string, std::shared_ptr<const FolderListing>> {
 public:
  SessionListings() : LruCache(kRoots) {}

 private:
  static constexpr std::size_t kRoots = 16;
};

// The session files below `projects`; an empty list when it cannot be opened.
// Without `stamps` no file's metadata is read and every stamp is none: for a
// caller that reads each file's metadata itself when it opens the file.
SessionFileList list_session_files(SessionListings& listings, const std::filesystem::path& projects,
                                   std::chrono::nanoseconds settle = kFolderSettle, bool stamps = true,
                                   const FileFound* found = nullptr);

// The same walk with nothing remembered or kept.
SessionFileList walk_session_files(const std::filesystem::path& projects);

}  // namespace lorevane::providers::quorel
