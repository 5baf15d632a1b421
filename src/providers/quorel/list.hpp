#pragma once
// The sessions of one project folder, whole or one page at a time. Rows come
// from the project's metadata cache where it is fresh; only the files that
// need it are classified, in parallel, and the cache is written back.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "providers/quorel/session_caches.hpp"
#include "records/pages.hpp"
#include "records/session.hpp"
#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::providers::quorel {

using records::SessionPage;

Json to_json(const SessionPage& page);

inline constexpr std::uint64_t kDefaultSessionPageSize = 250;
inline constexpr std::uint64_t kMaxSessionPageSize = 500;

// Every session row of the folder, newest last message first. A folder that
// `check_project_path` refuses against `roots` lists nothing (and is logged).
std::vector<records::QuorelSession> list_project_sessions(SessionCaches& caches, const std::string& project_path,
                                                          bool exclude_sidechain,
                                                          const std::vector<std::filesystem::path>& roots);

// One page. Every file keeps one sort key, its modification time, whether
// or not it has been read, so following `nextOffset` through the pages of an
// unchanged folder yields each session exactly once. The folder is checked
// against `roots` first; a refused one is the call's error.
Result<SessionPage> list_project_sessions_page(SessionCaches& caches, std::string_view project_path,
                                               bool exclude_sidechain, std::optional<std::uint64_t> offset,
                                               std::optional<std::uint64_t> limit,
                                               const std::vector<std::filesystem::path>& roots);

}  // namespace lorevane::providers::quorel
