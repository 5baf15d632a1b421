#pragma once
// The sessions of one project folder, whole or one page at a time. Rows come
// from the project's metadata cache where it is fresh; only the files that
// need it are classified, in parallel, and the cache is written back.
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app.hpp"
#include "records/pages.hpp"
#include "records/session.hpp"

namespace lorevane::commands::session {

using records::SessionPage;

Json to_json(const SessionPage& page);

inline constexpr std::uint64_t kDefaultSessionPageSize = 250;
inline constexpr std::uint64_t kMaxSessionPageSize = 500;

// Files that gave no session, with the (seconds, size) they had then, per
// project text, so that a page skips them while they stay unchanged even
// when the cache cannot be written. Lives in the app state's caches.
class EmptySessionFileRegistry {
 public:
  bool holds(const std::string& project, const std::string& file, std::uint64_t seconds, std::uint64_t size);
  void record(const std::string& project, const std::string& file, std::uint64_t seconds, std::uint64_t size);
  void forget(const std::string& project, const std::string& file);

 private:
  std::mutex mutex_;
  std::unordered_map<std::string, std::unordered_map<std::string, std::pair<std::uint64_t, std::uint64_t>>> projects_;
};

EmptySessionFileRegistry& empty_session_file_registry(App& app);

// Every session row of the folder, newest last message first. A folder that
// `check_project_path` refuses against `roots` lists nothing (and is logged).
std::vector<records::QuorelSession> list_project_sessions(const std::string& project_path, bool exclude_sidechain,
                                                          const std::vector<std::filesystem::path>& roots);

// One page. Every file keeps one sort key, its modification time, whether
// or not it has been read, so following `nextOffset` through the pages of an
// unchanged folder yields each session exactly once. The folder is checked
// against `roots` first; a refused one is the call's error.
Result<SessionPage> list_project_sessions_page(std::string_view project_path, bool exclude_sidechain,
                                               std::optional<std::uint64_t> offset,
                                               std::optional<std::uint64_t> limit,
                                               const std::vector<std::filesystem::path>& roots,
                                               EmptySessionFileRegistry& registry);

Result<Json> load_project_sessions_cmd(const Args& args, App& app);
Result<Json> load_project_sessions_page_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::session
