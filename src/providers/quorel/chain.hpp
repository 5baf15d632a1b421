#pragma once
// Compaction chains. After a compaction the assistant goes on in a new file of
// the same folder whose "compact_boundary" line names, by `logicalParentUuid`,
// a message of the earlier file. These functions link such files so that a
// session reads as one conversation, and tell the session lists which earlier
// files are wholly taken over by a later one.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <utility>
#include <vector>

#include "records/session.hpp"
#include "utils/lru.hpp"

namespace lorevane::providers::quorel {

// A chain holds the requested file and at most this many predecessors.
inline constexpr std::size_t kMaxChainPredecessors = 50;

struct FileTime {
  std::int64_t sec = 0;
  std::int64_t nsec = 0;
  bool operator==(const FileTime&) const = default;
  auto operator<=>(const FileTime&) const = default;
};

struct ChainFolderEntry {
  std::filesystem::path path;
  std::uint64_t length = 0;
  std::optional<FileTime> modified;
  bool operator==(const ChainFolderEntry&) const = default;
};

// Every regular `.jsonl` file of a folder, sorted by path: any file added,
// removed, resized or touched changes it.
using FolderSignature = std::vector<ChainFolderEntry>;

// Map from a session path to its chain and the folder signature it was
// found under. A stored chain is reused only while the signature holds.
class SessionChainCache {
 public:
  static constexpr std::size_t kCapacity = 4096;
  explicit SessionChainCache(std::size_t capacity = kCapacity) : entries_(capacity) {}
  std::optional<std::vector<std::filesystem::path>> lookup(const std::string& key, const FolderSignature& sig);
  void store(const std::string& key, FolderSignature sig, std::vector<std::filesystem::path> chain);
  void clear() { entries_.clear(); }
  std::size_t size() const { return entries_.size(); }

 private:
  using Stored = std::shared_ptr<const std::pair<FolderSignature, std::vector<std::filesystem::path>>>;
  utils::LruCache<std::string, Stored> entries_;
};

// A folder's superseded set and the signature it was found under: every
// session list asks for it, and working it out maps every file.
using SupersededCache =
    utils::LruCache<std::string, std::shared_ptr<const std::pair<FolderSignature, std::set<std::filesystem::path>>>>;

// The regular `.jsonl` files of a folder (links not followed), in listing
// order. Entries whose attributes cannot be read are passed over; an
// unreadable folder gives nothing, and its error in `error` when asked.
std::optional<std::vector<std::filesystem::path>> list_folder_jsonl_files(const std::filesystem::path& folder,
                                                                          std::error_code* error = nullptr);

// None when the folder or any of its entries cannot be read.
std::optional<FolderSignature> chain_folder_signature(const std::filesystem::path& folder);

// The first boundary parent uuid of a file that does not point back into the
// file itself.
// Parses only the lines whose bytes could change the answer.
std::optional<std::string> find_boundary_parent_uuid(const std::filesystem::path& file);
// The same answer from parsing every line; the reference the scan above is
// tested against.
std::optional<std::string> find_boundary_parent_uuid_by_full_parse(const std::filesystem::path& file);

// What the bytes of one log line tell the boundary scan: whether they spell
// the boundary marker, or hold a \u escape that may spell one of its
// characters. A boundary line does one or the other.
struct BoundaryBytes {
  bool spelled = false;
  bool escaped = false;
  bool marked() const { return spelled || escaped; }
};
BoundaryBytes boundary_bytes(std::string_view line);

// The same answer as find_boundary_parent_uuid(file), given the file's lines
// that boundary_bytes marks, in file order, from a pass that has read the
// file already; `spelled` tells whether any of them spells the marker.
std::optional<std::string> find_boundary_parent_uuid(const std::filesystem::path& file,
                                                     const std::vector<std::string_view>& marked, bool spelled);

// The first `.jsonl` file of the folder, in listing order and not in
// `visited`, whose bytes hold `"uuid":"<uuid>"`.
std::optional<std::filesystem::path> find_predecessor_file(const std::filesystem::path& folder, std::string_view uuid,
                                                           const std::set<std::filesystem::path>& visited);

// Whether a non-sidechain "user" or "assistant" line follows the line that
// carries `uuid`.
bool has_conversation_after(const std::filesystem::path& file, std::string_view uuid);

// The chain of `session_path`, oldest first, ending with `session_path`
// itself. Never fails: a failure ends the walk where it happens.
std::vector<std::filesystem::path> resolve_session_chain(const std::filesystem::path& session_path,
                                                         SessionChainCache& cache);
// The same with the boundary of each file found by `boundary_of`, which
// answers as find_boundary_parent_uuid does.
using BoundaryFinder = std::function<std::optional<std::string>(const std::filesystem::path&)>;
std::vector<std::filesystem::path> resolve_session_chain(const std::filesystem::path& session_path,
                                                         SessionChainCache& cache, const BoundaryFinder& boundary_of);

// The files of a folder that a later file continues and in which nobody spoke
// after the continued message. Of files that continue each other in a
// circle, the newest is never part of the set, so a circle never leaves the
// lists entirely.
// Kept in `cache` while the folder's signature holds.
std::set<std::filesystem::path> find_superseded_predecessors(const std::filesystem::path& folder,
                                                             SupersededCache& cache);

// Rows that share an `actual_session_id` share its summary: rows without one
// take the last recorded summary of that id.
void share_session_summaries(std::vector<records::QuorelSession>& rows);

}  // namespace lorevane::providers::quorel
