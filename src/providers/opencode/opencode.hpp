#pragma once
// OpenCode (and Kilo, which shares its database layout): the provider
// operations over its own base folder and `opencode.db`, the shapes of its
// JSON storage and database files for the file watcher, and the cache that
// maps a session to the project holding it.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/context.hpp"
#include "providers/opencode/rows.hpp"
#include "providers/registry.hpp"
#include "records/message.hpp"
#include "records/project.hpp"
#include "records/session.hpp"
#include "utils/lru.hpp"
#include "utils/result.hpp"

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

// The operations on the OpenCode base folder; without one the scan fails
// with "OpenCode base path not found", the others with "OpenCode not found".
// The exclude-sidechain flag has no effect: OpenCode sessions have none.
Result<std::vector<records::QuorelProject>> scan_projects(const ReaderContext& ctx);
Result<std::vector<records::QuorelSession>> load_sessions(const ReaderContext& ctx, std::string_view project_path,
                                                          bool exclude_sidechain);
Result<std::vector<records::QuorelMessage>> load_messages(const ReaderContext& ctx, std::string_view session_path);
Result<std::vector<records::QuorelMessage>> search(const ReaderContext& ctx, std::string_view query,
                                                   std::uint64_t limit);
// The child sessions of one session; empty without a base folder.
std::vector<OpenCodeChildSession> subagent_sessions(const ReaderContext& ctx, std::string_view project_id,
                                                    std::string_view session_id);

// The statistics' names for a store whose paths begin with `scheme`: a
// session belongs to "<scheme><project>" ("<scheme>unknown" for another
// path), and a project without a scanned name is named by its path less the
// scheme.
std::string stats_project_of(std::string_view scheme, std::string_view session_path);
std::string project_name_fallback(std::string_view scheme, std::string_view project_path);

const ProviderParts& parts();

}  // namespace lorevane::providers::opencode
