#pragma once
// What the primary provider's session reading keeps between calls. One set
// lives in the app state's caches (the reader row and the command bodies
// reach the same one); a test makes its own and starts from empty.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "providers/quorel/chain.hpp"
#include "providers/quorel/page_index.hpp"
#include "providers/quorel/search_cache.hpp"
#include "providers/quorel/session_files.hpp"

namespace lorevane::providers::quorel {

// Files that gave no session, with the (seconds, size) they had then, per
// project text, so that a page skips them while they stay unchanged even
// when the cache cannot be written.
class EmptySessionFileRegistry {
 public:
  bool holds(const std::string& project, const std::string& file, std::uint64_t seconds, std::uint64_t size);
  void record(const std::string& project, const std::string& file, std::uint64_t seconds, std::uint64_t size);
  void forget(const std::string& project, const std::string& file);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>> projects_;
};

struct SessionCaches {
  // Folders whose superseded set is kept.
  static constexpr std::size_t kSupersededFolders = 1024;

  SessionChainCache chains;  // kCapacity session paths, least recently used out
  SupersededCache superseded{kSupersededFolders};
  PageIndexCache page_index;  // kByteBudget bytes of line indexes
  SearchCache search;         // kCapacity queries within kByteBudget bytes
  EmptySessionFileRegistry empty_files;
  SessionListings listings;  // the last walks of a few projects folders
};

}  // namespace lorevane::providers::quorel
