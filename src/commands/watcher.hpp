#pragma once
// The file watcher: while it runs, changes to session logs below the watched
// `projects` folders become "session-file-changed" events for the page.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app.hpp"
#include "providers/registry.hpp"
#include "records/custom_path_param.hpp"

namespace lorevane::platform {
class DebouncedWatcher;
}

namespace lorevane::commands::watcher {

struct FileChangeEvent {
  std::string projectPath;
  std::string sessionPath;
  std::string eventType = "session-file-changed";
};
Json to_json(const FileChangeEvent& e);

// Size in bytes and modification time in nanoseconds since the epoch.
using FileSignature = std::pair<std::uint64_t, std::uint64_t>;
std::optional<FileSignature> file_signature(const std::filesystem::path& path);

// (project path, session path) of a changed path, when the shape of some
// provider's store is known for it; the rows of the reader table decide,
// keeping what they learn in `caches` (the app state's).
using Classification = providers::Classification;
std::optional<Classification> classify_changed_path(const std::filesystem::path& path,
                                                    providers::ProcessCaches& caches);

// Classifies and filters one changed path: nothing when its shape is unknown
// or its file kept its size and time since last seen.
std::optional<FileChangeEvent> build_file_change_event(const std::filesystem::path& path,
                                                      providers::ProcessCaches& caches);
// Records the signatures of the session files already below `root`.
void seed_file_signatures(const std::filesystem::path& root, providers::ProcessCaches& caches);

// The running watcher: its watches and the debounce loop.
class RunningWatcher {
 public:
  explicit RunningWatcher(std::unique_ptr<platform::DebouncedWatcher> w);
  ~RunningWatcher();
  platform::DebouncedWatcher& watcher() { return *watcher_; }

 private:
  std::unique_ptr<platform::DebouncedWatcher> watcher_;
};

// The watcher slot: nothing, or the running watcher.
struct FileWatcherState {
  std::mutex mutex;
  std::unique_ptr<RunningWatcher> running;
};

// Starts (or replaces) the watcher; "watcher-started" or an error text.
Result<std::string> start_file_watcher(App& app, const std::string& quorel_folder_path,
                                       const std::vector<records::CustomQuorelPathParam>& custom_paths,
                                       std::chrono::milliseconds debounce = std::chrono::milliseconds(500));
Result<void> stop_file_watcher(App& app);

Result<Json> start_file_watcher_cmd(const Args& args, App& app);
Result<Json> stop_file_watcher_cmd(const Args& args, App& app);

}  // namespace lorevane::commands::watcher
