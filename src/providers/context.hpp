#pragma once
// What a provider reader reads the machine through: the home folder, the
// environment and the process's caches. Every reader operation takes one,
// so tests run readers on fixture homes side by side in one process.
#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "records/custom_path_param.hpp"
#include "wsl/wsl.hpp"

namespace lorevane::providers {

// Caches that outlive one call, one of each type, made on first use. A
// reader keeps its own cache type in its folder and asks for it here.
class ProcessCaches {
 public:
  template <class T>
  T& get() {
    std::lock_guard lock(mutex_);
    auto& slot = slots_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>();
    return *static_cast<T*>(slot.get());
  }

 private:
  std::mutex mutex_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> slots_;
};

// The value of an environment variable when it is set and not empty.
using EnvLookup = std::function<std::optional<std::string>(std::string_view name)>;

// The folders one request names on top of what each reader finds itself.
struct RequestRoots {
  // The primary provider's data folder as the page names it, read in place
  // of its default one; none: the default.
  std::optional<std::string> data_folder;
  // The primary provider's extra data folders as the page sent them, each
  // with the label its projects carry; unchecked.
  std::vector<records::CustomQuorelPathParam> extra_folders;
  // The homes inside WSL distributions, for the readers whose stores may lie
  // there; set only while those readers read them.
  std::vector<wsl::WslHome> wsl_homes;
};

struct ReaderContext {
  std::optional<std::filesystem::path> home;
  EnvLookup env;
  // The caches that outlive this context (the app state's); when none are
  // given, the context and its copies share caches of their own, which end
  // with them.
  ProcessCaches* caches = nullptr;
  // The primary provider's extra data folders the user registered.
  std::vector<std::string> custom_folders;
  // What the request at hand adds; empty outside the scan, the search
  // across providers and the global statistics summary.
  RequestRoots roots;

  std::optional<std::string> env_value(std::string_view name) const { return env ? env(name) : std::nullopt; }
  ProcessCaches& cache() const { return caches ? *caches : *own_caches_; }

  // This process: $HOME, its environment and the app state's caches.
  static ReaderContext process(ProcessCaches& caches, std::vector<std::string> custom_folders = {});
  // This process's home and environment, for reads that keep nothing
  // between calls.
  static ReaderContext process(std::vector<std::string> custom_folders = {});

 private:
  std::shared_ptr<ProcessCaches> own_caches_ = std::make_shared<ProcessCaches>();
};

// Where a provider keeps its data: the first of `env` that is set, else
// `under_home` below the home folder.
struct BaseFolderRule {
  enum class Check {
    None,             // the path as formed
    Exists,           // only when it exists (links followed)
    ExistsCanonical,  // only when it exists, in canonical form
    Directory,        // only when it is a folder (links followed)
  };
  // A set variable whose folder fails the check: no base folder, or the
  // folder below the home in its place.
  enum class Missing { NoFolder, TryHome };
  std::array<std::string_view, 3> env{};
  std::string_view under_home;
  Check check = Check::None;
  Missing missing = Missing::NoFolder;
  // False: the folder below the home is taken as formed, there or not; the
  // check then holds the variables only.
  bool check_home = true;
  // A variable whose text is not valid UTF-8 fails the check.
  bool env_utf8 = false;
};

std::optional<std::filesystem::path> resolve_base_folder(const BaseFolderRule& rule, const ReaderContext& ctx);

// The user's roaming application-data folder, where editors keep their
// user folders: $XDG_CONFIG_HOME when it is absolute, else ~/.config;
// none without either.
std::optional<std::filesystem::path> config_home(const ReaderContext& ctx);
// The local application-data folder: $XDG_DATA_HOME when it is absolute,
// else ~/.local/share; none without either.
std::optional<std::filesystem::path> data_home(const ReaderContext& ctx);

// `p` in canonical form when that succeeds, else `p` as given.
std::filesystem::path canonical_or_self(const std::filesystem::path& p);

}  // namespace lorevane::providers
