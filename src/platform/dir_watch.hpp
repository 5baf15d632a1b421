#pragma once
// Recursive, debounced directory watching over inotify. New sub-folders are
// watched as they appear (and files already in them reported); a lost-event
// overflow makes the watcher walk its roots again and report every file, so
// the consumer's change filter can find what was missed.
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "utils/result.hpp"

namespace lorevane::platform {

struct WatchBatch {
  std::vector<std::filesystem::path> paths;  // changed paths, first change first
  std::optional<std::string> error;          // a watcher error instead of paths
};

using WatchHandler = std::function<void(const WatchBatch&)>;

class DebouncedWatcher {
 public:
  // A path is reported once it has been quiet for `timeout`; a path that
  // keeps changing is still reported every four timeouts.
  static Result<std::unique_ptr<DebouncedWatcher>> create(std::chrono::milliseconds timeout, WatchHandler handler);
  ~DebouncedWatcher();  // stops the watch; a batch being handled may finish

  // Watches `root` and every folder below it (links are not followed).
  Result<void> watch_recursive(const std::filesystem::path& root);

  struct Impl;

 private:
  explicit DebouncedWatcher(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace lorevane::platform
