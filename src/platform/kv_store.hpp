#pragma once
// The page's key-value store files: JSON objects in the app's data folder,
// loaded by name, changed in memory and written whole on save through a
// temporary file and a rename, so a crash never leaves half a file.
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "utils/json.hpp"
#include "utils/result.hpp"

namespace lorevane::platform {

// `$XDG_DATA_HOME/<identifier>` (or `~/.local/share/<identifier>`).
Result<std::string> app_data_dir(std::string_view identifier);

class KvStores {
 public:
  explicit KvStores(std::string dir) : dir_(std::move(dir)) {}

  // The page names a store by a plain file name inside the data folder; a
  // name that could reach elsewhere is refused. Loading the same name again
  // answers the same resource id. Keys of `defaults` fill what the file lacks.
  Result<std::uint64_t> load(std::string_view name, const Json& defaults);
  // [value, exists]
  Result<Json> get(std::uint64_t rid, std::string_view key) const;
  Result<void> set(std::uint64_t rid, std::string_view key, Json value);
  Result<void> save(std::uint64_t rid) const;

 private:
  struct Store {
    std::string path;
    Json data;
  };
  Result<const Store*> find(std::uint64_t rid) const;

  std::string dir_;
  mutable std::mutex mutex_;
  std::uint64_t next_rid_ = 1;
  std::map<std::uint64_t, Store> stores_;
};

}  // namespace lorevane::platform
