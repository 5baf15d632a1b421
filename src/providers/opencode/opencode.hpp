#pragma once
// OpenCode (and Kilo, which shares its database layout): the shapes of its
// JSON storage and database files for the file watcher, and the cache that
// maps a session to the project holding it.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

#include "providers/context.hpp"
#include "providers/registry.hpp"
#include "utils/lru.hpp"

namespace lorevane::providers::opencode {

// Storage root and session id to project id, least recently used dropped
// first; kept in the context's caches.
struct ProjectCache : utils::LruCache<std::string, std::string> {
  static constexpr std::size_t kCapacity = 10'000;
  ProjectCache() : LruCache(kCapacity) {}
};

std::optional<std::string> find_opencode_project(const ReaderContext& ctx, const std::filesystem::path& storage_root,
                                                 const std::string& session_id);
void remember_opencode_project(const ReaderContext& ctx, const std::filesystem::path& storage_root,
                               const std::string& session_id, const std::string& project_id);

// `storage/session/<project>/<session>.json` and `storage/message/<session>/…`:
// "opencode://<project>" and "opencode://<project>/<session>".
std::optional<Classification> classify_storage_path(const ReaderContext& ctx, const std::filesystem::path& path);
// `opencode.*` and `kilo.*` database files: "opencode://*" or "kilo://*".
std::optional<Classification> classify_database_path(const std::filesystem::path& path);

const ProviderParts& parts();

}  // namespace lorevane::providers::opencode
